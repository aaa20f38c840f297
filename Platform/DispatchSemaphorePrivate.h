#pragma once
// A semaphore's shared state; a waiter keeps it alive while it waits.
#include <condition_variable>
#include <mutex>

struct DispatchSemaphorePrivate {
    std::mutex mutex;
    std::condition_variable changed; // a signal, or a ManualClock advance
    long count = 0;
};
