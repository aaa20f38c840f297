#pragma once
// A cancellable handle over several signal connections, cancelled together: what a view keeps
// while it observes one model, so that rebinding or reuse drops every observation at once.
// Cancelling is idempotent and also happens when the handle is destroyed. Thread of the owner.
#include <QList>
#include <QMetaObject>

class Subscription
{
public:
    Subscription() = default;
    ~Subscription() { cancel(); }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    void add(QMetaObject::Connection connection);
    void cancel();
    bool isCancelled() const { return m_cancelled; }

private:
    QList<QMetaObject::Connection> m_connections;
    bool m_cancelled = false;
};
