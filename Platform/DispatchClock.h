#pragma once
// The one clock behind delayed work, timers and semaphore time limits. Production code runs on
// the system steady clock; tests install a ManualClock so that a limit of minutes is exercised in
// microseconds, without sleeping.
#include <chrono>
#include <cstddef>
#include <memory>

using DispatchTime = std::chrono::steady_clock::time_point; // on the DispatchClock's scale

class DispatchClock {
public:
    virtual ~DispatchClock();
    virtual DispatchTime now() const = 0;

    // The clock in force. The reference stays valid until the next setCurrent(); swap clocks only
    // while no other thread is reading the time (tests: in set-up and tear-down).
    static DispatchClock& current();
    // nullptr restores the system clock. Work already scheduled keeps the clock it was scheduled
    // on: a ManualClock's pending work fires only through that clock's advance().
    static void setCurrent(std::shared_ptr<DispatchClock> clock);
    // The clock in force, kept alive for as long as the caller holds it.
    static std::shared_ptr<DispatchClock> currentShared();
};

// Time moves only when a test says so. It starts at the steady clock's reading at construction.
// Destroying it discards the work still scheduled on it (a finished test leaves nothing behind).
class ManualClock : public DispatchClock {
public:
    ManualClock();
    ~ManualClock() override;
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    DispatchTime now() const override;

    // Moves time forward (a negative step is ignored). Before returning, every piece of delayed
    // work and every timer tick now due is posted onto its own queue, in deadline order (a timer
    // whose interval passed several times ticks that many times), and semaphore waits whose limit
    // passed are woken. Posted blocks run later, when their queue gets to them.
    void advance(std::chrono::milliseconds d);

    // How many DispatchSemaphore waits are currently measuring their limit on this clock; lets a
    // test advance only once the waiting thread is really waiting.
    std::size_t waitingCount() const;

    struct Private;

private:
    std::shared_ptr<Private> d;
    friend struct DispatchInternals;
};
