#include "NotificationCenter.h"

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace {

struct Registration {
    QString name;
    NotificationCenter::Block block;
    const void* object = nullptr;
    std::atomic<bool> removed{false};
};

} // namespace

struct NotificationCenter::Private {
    std::mutex mutex;
    Observer nextId = 1;
    // Ordered by id, so observers are called in the order they were added.
    std::map<Observer, std::shared_ptr<Registration>> observers;
};

NotificationCenter::NotificationCenter()
    : d(std::make_unique<Private>())
{
}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Never destroyed: observers may be removed from destructors of other statics at exit.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

NotificationCenter::Observer NotificationCenter::addObserver(const QString& name, Block block, const void* object)
{
    auto registration = std::make_shared<Registration>();
    registration->name = name;
    registration->block = std::move(block);
    registration->object = object;
    std::lock_guard lock(d->mutex);
    const Observer id = d->nextId++;
    d->observers.emplace(id, std::move(registration));
    return id;
}

void NotificationCenter::removeObserver(Observer observer)
{
    std::shared_ptr<Registration> registration; // released unlocked: its block may own anything
    std::lock_guard lock(d->mutex);
    auto it = d->observers.find(observer);
    if (it == d->observers.end())
        return;
    registration = std::move(it->second);
    registration->removed = true;
    d->observers.erase(it);
}

void NotificationCenter::post(const QString& name, const QVariantMap& userInfo, const void* object)
{
    // The snapshot keeps every block alive while it runs, even if its observer removes itself, and
    // lets blocks add or remove observers without deadlocking on the lock.
    std::vector<std::shared_ptr<Registration>> matching;
    {
        std::lock_guard lock(d->mutex);
        for (const auto& [id, registration] : d->observers) {
            if (registration->name == name && (!registration->object || registration->object == object))
                matching.push_back(registration);
        }
    }
    for (const auto& registration : matching) {
        if (!registration->removed && registration->block)
            registration->block(name, userInfo, object);
    }
}
