/*
 * Counts permits under one mutex: signal() adds one and a wait takes one, sleeping while there is
 * none. Timed waits split by the clock in force: on the system clock the condition variable keeps
 * the limit, while on a ManualClock the wait registers with the clock and rechecks the time
 * whenever advance() notifies it.
 */
#include "DispatchSemaphore.h"

#include "DispatchInternals.h"
#include "DispatchSemaphorePrivate.h"

DispatchSemaphore::DispatchSemaphore(long value)
    : d(std::make_shared<DispatchSemaphorePrivate>())
{
    d->count = value;
}

DispatchSemaphore::~DispatchSemaphore() = default;

void DispatchSemaphore::signal()
{
    std::lock_guard lock(d->mutex);
    ++d->count;
    // Every waiter wakes and rechecks the count; those that find it used up sleep again or time
    // out.
    d->changed.notify_all();
}

void DispatchSemaphore::wait()
{
    const std::shared_ptr<DispatchSemaphorePrivate> s = d;
    std::unique_lock lock(s->mutex);
    s->changed.wait(lock, [&] { return s->count > 0; });
    --s->count;
}

bool DispatchSemaphore::wait(std::chrono::milliseconds timeout)
{
    const std::shared_ptr<DispatchSemaphorePrivate> s = d;
    if (timeout.count() <= 0) {
        std::lock_guard lock(s->mutex);
        if (s->count <= 0)
            return false;
        --s->count;
        return true;
    }

    const std::shared_ptr<DispatchClock> clock = DispatchClock::currentShared();
    ManualClock* manual = DispatchInternals::asManual(clock.get());
    if (!manual) {
        const DispatchTime deadline = DispatchInternals::later(std::chrono::steady_clock::now(), timeout);
        std::unique_lock lock(s->mutex);
        while (s->count <= 0) {
            if (deadline == DispatchTime::max())
                s->changed.wait(lock);
            else if (s->changed.wait_until(lock, deadline) == std::cv_status::timeout && s->count <= 0)
                return false;
        }
        --s->count;
        return true;
    }

    // Registered before taking the semaphore's lock: advance() takes the clock's waiter list
    // first and each semaphore's lock second, never the other way round.
    const DispatchTime deadline = DispatchInternals::later(manual->now(), timeout);
    DispatchInternals::addWaiter(*manual, s);
    bool acquired = true;
    {
        std::unique_lock lock(s->mutex);
        while (s->count <= 0) {
            // The count is tested first, so a signal wins even once the limit has passed. With a
            // limit of 50 ms, advance(30) wakes the wait only to sleep again; a further
            // advance(20) reaches the deadline and gives false.
            if (manual->now() >= deadline) {
                acquired = false;
                break;
            }
            s->changed.wait(lock);
        }
        if (acquired)
            --s->count;
    }
    DispatchInternals::removeWaiter(*manual, s);
    return acquired;
}
