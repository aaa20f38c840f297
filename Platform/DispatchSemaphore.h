#pragma once
// A counting semaphore whose wait can take a time limit measured on DispatchClock::current().
#include <chrono>
#include <memory>

struct DispatchSemaphorePrivate;

class DispatchSemaphore {
public:
    explicit DispatchSemaphore(long value = 0);
    ~DispatchSemaphore();
    DispatchSemaphore(const DispatchSemaphore&) = delete;
    DispatchSemaphore& operator=(const DispatchSemaphore&) = delete;

    void signal();
    void wait(); // forever
    // false on time-out. Under a ManualClock the limit passes only when the clock is advanced
    // past it; a limit of zero or less just tries once.
    bool wait(std::chrono::milliseconds timeout);

private:
    std::shared_ptr<DispatchSemaphorePrivate> d;
};
