#pragma once
// Queues of work. main() runs blocks on the Qt main thread's event loop (QApplication or
// QCoreApplication); global() runs them concurrently on a thread pool; a serial queue owns one
// thread and runs its blocks one at a time in the order they were queued.
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    static DispatchQueue& main();
    static DispatchQueue& global();
    // The queue's thread is stopped and joined when the last reference goes, after it has run
    // every block already queued. Pending asyncAfter work and running timers keep a reference.
    static std::shared_ptr<DispatchQueue> createSerial(const QString& label);

    QString label() const;

    void async(std::function<void()> block);
    // Blocks the caller until the block has run; runs it inline when called on this very queue
    // (serial or main) to avoid self-deadlock, and on the caller's thread for the global queue.
    // An exception thrown by the block reaches the caller.
    void sync(std::function<void()> block);
    // Measured on DispatchClock::current(); see ManualClock::advance for the test clock.
    void asyncAfter(std::chrono::milliseconds delay, std::function<void()> block);

    bool isCurrent() const; // the caller runs on this queue
    static bool isMainThread();

    struct Private;

private:
    enum class Kind { Main, Global, Serial };
    DispatchQueue(Kind kind, const QString& label);
    std::shared_ptr<Private> d;
};
