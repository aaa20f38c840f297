#pragma once
// Named notifications. A post runs the matching observers synchronously on the poster's thread,
// in the order they were added. An observer removed while a post runs (by itself or by another
// observer) is not called afterwards; one added while a post runs waits for the next post.
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class NotificationCenter {
public:
    using Observer = quint64;
    using Block = std::function<void(const QString& name, const QVariantMap& userInfo, const void* object)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    static NotificationCenter& defaultCenter();

    // object filters the posts delivered: only those with this object, nullptr = any.
    Observer addObserver(const QString& name, Block block, const void* object = nullptr);
    // Removing an unknown or already removed observer does nothing. A block already running on
    // another thread finishes.
    void removeObserver(Observer observer);
    void post(const QString& name, const QVariantMap& userInfo = {}, const void* object = nullptr);

    struct Private;

private:
    std::unique_ptr<Private> d;
};
