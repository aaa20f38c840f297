#pragma once
// Private plumbing shared by the Dispatch sources; not for use outside Platform/Dispatch*.
#include "DispatchClock.h"

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>

struct DispatchSemaphorePrivate;

struct DispatchInternals {
    // Adds without overflowing: a limit of "forever" (milliseconds::max()) stays at the end of time.
    static DispatchTime later(DispatchTime t, std::chrono::nanoseconds d);
    static DispatchTime later(DispatchTime t, std::chrono::milliseconds d);

    static ManualClock* asManual(DispatchClock* clock);

    // Semaphore waits measuring their limit on a ManualClock, woken by its advance().
    static void addWaiter(ManualClock& clock, const std::shared_ptr<DispatchSemaphorePrivate>& waiter);
    static void removeWaiter(ManualClock& clock, const std::shared_ptr<DispatchSemaphorePrivate>& waiter);

    // Delayed work. post() hands the work to its queue; it is called with no lock held, on the
    // scheduler's thread (system clock) or in ManualClock::advance (test clock). interval > 0
    // repeats. Work scheduled on a ManualClock belongs to that clock's timeline, everything else
    // to the system timeline served by one background thread.
    using Post = std::function<void()>;
    static quint64 schedule(DispatchClock& clock, DispatchTime deadline, std::chrono::nanoseconds interval, Post post);
    static void unschedule(quint64 id);
    static void fireDue(const ManualClock* clock, DispatchTime now);
    static void dropTimeline(const ManualClock* clock);

    // Runs a block so that an exception cannot unwind into a thread loop or Qt's event loop.
    static void runGuarded(const std::function<void()>& block, const QString& label);
};
