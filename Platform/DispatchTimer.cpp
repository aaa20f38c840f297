#include "DispatchTimer.h"

#include "DispatchInternals.h"
#include "DispatchQueue.h"

#include <atomic>
#include <mutex>

struct DispatchTimer::Private {
    std::mutex mutex; // guards jobId; start/cancel may come from any thread
    DispatchQueue* queue = nullptr;
    std::chrono::milliseconds interval{1};
    std::function<void()> block;
    std::atomic<bool> active{false};
    // Bumped by every start and cancel: a tick posted for an earlier run is dropped.
    std::atomic<quint64> generation{0};
    quint64 jobId = 0;
};

DispatchTimer::DispatchTimer(DispatchQueue& queue, std::chrono::milliseconds interval, std::function<void()> block)
    : d(std::make_shared<Private>())
{
    d->queue = &queue;
    d->interval = std::max(interval, std::chrono::milliseconds(1));
    d->block = std::move(block);
}

DispatchTimer::~DispatchTimer()
{
    cancel();
}

void DispatchTimer::start()
{
    std::lock_guard lock(d->mutex);
    if (d->active)
        return;
    const quint64 generation = ++d->generation;
    d->active = true;

    const std::weak_ptr<Private> weak = d;
    DispatchQueue* queue = d->queue;
    // The scheduled job keeps a serial queue alive while the timer is active.
    const std::shared_ptr<DispatchQueue> keep = queue->weak_from_this().lock();
    auto tick = [weak, generation] {
        // The timer may be gone or cancelled by the time the queue gets to the tick.
        const std::shared_ptr<Private> p = weak.lock();
        if (!p || !p->active || p->generation != generation || !p->block)
            return;
        p->block();
    };
    const std::shared_ptr<DispatchClock> clock = DispatchClock::currentShared();
    d->jobId = DispatchInternals::schedule(*clock, DispatchInternals::later(clock->now(), d->interval), d->interval,
                                           [queue, keep, tick] { queue->async(tick); });
}

void DispatchTimer::cancel()
{
    quint64 job = 0;
    {
        std::lock_guard lock(d->mutex);
        if (!d->active)
            return;
        d->active = false;
        ++d->generation;
        job = d->jobId;
        d->jobId = 0;
    }
    // Outside the lock: the job may hold the queue's last reference, whose release joins its thread.
    DispatchInternals::unschedule(job);
}

bool DispatchTimer::isActive() const
{
    return d->active;
}
