#pragma once
// A repeating timer driven by DispatchClock::current(): the first tick comes one interval after
// start(), then one every interval, each posted onto the queue. On the system clock ticks missed
// while the process was stalled are skipped; on a ManualClock every interval passed ticks.
#include <chrono>
#include <functional>
#include <memory>

class DispatchQueue;

class DispatchTimer {
public:
    // The interval is at least one millisecond. The timer keeps a serial queue alive while active.
    DispatchTimer(DispatchQueue& queue, std::chrono::milliseconds interval, std::function<void()> block);
    ~DispatchTimer(); // cancels
    DispatchTimer(const DispatchTimer&) = delete;
    DispatchTimer& operator=(const DispatchTimer&) = delete;

    void start(); // no effect while already active
    // No tick starts after cancel() returns; a tick already running on another thread finishes.
    void cancel();
    bool isActive() const;

    struct Private;

private:
    std::shared_ptr<Private> d;
};
