#pragma once
// A block that can be scheduled once and cancelled until it runs. A cancelled item never runs,
// even when its deadline has already passed and it waits in its queue; cancelling also lets go of
// the block (and what it captured) at once. Schedule and cancel on any thread; the block runs on
// the queue it was scheduled on.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

class DispatchQueue;

class DispatchWorkItem : public std::enable_shared_from_this<DispatchWorkItem> {
public:
    static std::shared_ptr<DispatchWorkItem> create(std::function<void()> block);

    // Runs the block on queue after delay, measured on DispatchClock::current().
    void asyncAfter(DispatchQueue& queue, std::chrono::milliseconds delay);
    void cancel();
    bool isCancelled() const;
    // Runs the block now unless cancelled; a performed item does not run again.
    void perform();

private:
    explicit DispatchWorkItem(std::function<void()> block);

    mutable std::mutex m_mutex;
    std::function<void()> m_block;
    bool m_cancelled = false;
};
