/*
 * Exercises the queues, delayed blocks, timers and semaphores, mostly on a clock that the test
 * moves by hand. The usual course is to queue work, advance the clock, and then flush the target
 * queue before looking at results: an empty sync for a serial queue, event processing for the main
 * one. Worker threads and the test share locals by reference, so each test waits for the work to
 * end before its locals go. The last two tests use no fixture and run in real time.
 */
#include "Dispatch.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using TestSupport::waitUntil;

namespace {

// Every test here runs on a ManualClock, so time only moves when the test says so.
class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_clock = std::make_shared<ManualClock>();
        // Installed before the test body creates a queue, timer or semaphore, so their deadlines
        // count from this clock.
        DispatchClock::setCurrent(m_clock);
    }
    void TearDown() override
    {
        DispatchClock::setCurrent(nullptr);
        m_clock.reset();
    }

    // Lets the main queue run what was posted to it.
    static void drainMainQueue() { QCoreApplication::processEvents(); }

    std::shared_ptr<ManualClock> m_clock;
};

TEST_F(DispatchTest, SerialQueueRunsBlocksOneAtATimeInOrder)
{
    auto queue = DispatchQueue::createSerial(QStringLiteral("com.repair.test.order"));
    std::vector<int> seen;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    for (int i = 0; i < 500; ++i) {
        queue->async([&, i] {
            // fetch_add returns the count before the increment, so anything but 0 means that
            // another block is between its two counter steps.
            if (running.fetch_add(1) != 0)
                overlapped = true;
            seen.push_back(i);
            running.fetch_sub(1);
        });
    }
    // The empty block goes in behind the 500 others, so its return means they have all run. The
    // plain vector can be read from here on.
    queue->sync([] {});

    ASSERT_EQ(seen.size(), 500u);
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(seen[i], i);
    EXPECT_FALSE(overlapped);
}

TEST_F(DispatchTest, SyncOnItsOwnQueueRunsInline)
{
    auto queue = DispatchQueue::createSerial(QStringLiteral("com.repair.test.reentrant"));
    bool inner = false;
    bool wasCurrent = false;
    queue->sync([&] {
        wasCurrent = queue->isCurrent();
        // Waiting in line here would deadlock, as the outer block occupies the queue until the
        // inner one is done.
        queue->sync([&] { inner = true; });
    });
    EXPECT_TRUE(inner);
    EXPECT_TRUE(wasCurrent);
    EXPECT_FALSE(queue->isCurrent());
}

TEST_F(DispatchTest, ReleasingASerialQueueRunsWhatWasQueued)
{
    // Declared outside the scope because the queued blocks still write to it while the queue is
    // being released.
    std::atomic<int> ran{0};
    {
        auto queue = DispatchQueue::createSerial(QStringLiteral("com.repair.test.drain"));
        for (int i = 0; i < 100; ++i)
            queue->async([&] {
                std::this_thread::yield();
                ++ran;
            });
    }
    // Read without waiting, so releasing the last reference has to block until the queued blocks
    // have run.
    EXPECT_EQ(ran.load(), 100);
}

TEST_F(DispatchTest, SerialQueueReleasedFromItsOwnBlockEndsCleanly)
{
    auto queue = DispatchQueue::createSerial(QStringLiteral("com.repair.test.self"));
    std::weak_ptr<DispatchQueue> weak = queue;
    std::atomic<bool> ran{false};
    // The block holds the last reference, so the queue is destroyed on its own thread.
    queue->async([keep = queue, &ran] { ran = true; });
    queue.reset();
    EXPECT_TRUE(waitUntil([&] { return ran.load() && weak.expired(); }));
}

TEST_F(DispatchTest, ExceptionsReachSyncCallersAndDoNotStopTheQueue)
{
    auto queue = DispatchQueue::createSerial(QStringLiteral("com.repair.test.throw"));
    EXPECT_THROW(queue->sync([] { throw std::runtime_error("broken"); }), std::runtime_error);
    // No caller waits for this block, so its exception has nowhere to go; the next sync shows that
    // the queue's thread survived it.
    queue->async([] { throw std::runtime_error("broken too"); });
    bool ranAfter = false;
    queue->sync([&] { ranAfter = true; });
    EXPECT_TRUE(ranAfter);
}

TEST_F(DispatchTest, MainQueueRunsBlocksOnTheMainThread)
{
    QThread* const mainThread = QCoreApplication::instance()->thread();
    std::atomic<QThread*> asyncThread{nullptr};
    std::atomic<QThread*> syncThread{nullptr};
    std::atomic<bool> syncReturned{false};

    // The block for the main queue is posted from another thread, so it cannot pass by simply
    // running inline.
    DispatchQueue::global().async([&] {
        DispatchQueue::main().async([&] { asyncThread = QThread::currentThread(); });
    });
    auto queue = DispatchQueue::createSerial(QStringLiteral("com.repair.test.tomain"));
    queue->async([&] {
        DispatchQueue::main().sync([&] {
            syncThread = QThread::currentThread();
            EXPECT_TRUE(DispatchQueue::isMainThread());
            EXPECT_TRUE(DispatchQueue::main().isCurrent());
        });
        syncReturned = true;
    });

    // The main thread must keep handling events here. A sync on the serial queue would deadlock,
    // as that queue is itself waiting for the main thread.
    ASSERT_TRUE(waitUntil([&] { return asyncThread.load() && syncReturned.load(); }));
    EXPECT_EQ(asyncThread.load(), mainThread);
    EXPECT_EQ(syncThread.load(), mainThread);

    // Called on the main thread itself, sync must not wait for the event loop it is blocking.
    bool inline_ = false;
    DispatchQueue::main().sync([&] { inline_ = true; });
    EXPECT_TRUE(inline_);
}

TEST_F(DispatchTest, AsyncAfterFiresWhenTheClockPassesItsTimeAndNotBefore)
{
    bool fired = false;
    DispatchQueue::main().asyncAfter(900s, [&] { fired = true; });

    // One millisecond short of 900 s, so the drain finds nothing due; the next step lands exactly
    // on the deadline, which counts as passed.
    m_clock->advance(899'999ms);
    drainMainQueue();
    EXPECT_FALSE(fired);

    m_clock->advance(1ms);
    drainMainQueue();
    EXPECT_TRUE(fired);
}

TEST_F(DispatchTest, DelayedWorkRunsInDeadlineOrder)
{
    auto queue = DispatchQueue::createSerial(QStringLiteral("com.repair.test.delayed"));
    std::vector<QString> order;
    queue->asyncAfter(20s, [&] { order.push_back(QStringLiteral("late")); });
    queue->asyncAfter(10s, [&] { order.push_back(QStringLiteral("early")); });
    queue->asyncAfter(10s, [&] { order.push_back(QStringLiteral("early, queued second")); });

    // One jump passes all three deadlines, so the order must come from the deadlines (10, 10, 20
    // s) and, between equals, from the order of queuing.
    m_clock->advance(30s);
    queue->sync([] {});
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("early"), QStringLiteral("early, queued second"),
                                           QStringLiteral("late")}));
}

TEST_F(DispatchTest, TimerTicksOncePerIntervalPassedUntilCancelled)
{
    auto queue = DispatchQueue::createSerial(QStringLiteral("com.repair.test.timer"));
    std::atomic<int> ticks{0};
    DispatchTimer timer(*queue, 10s, [&] { ++ticks; });
    timer.start();
    EXPECT_TRUE(timer.isActive());

    m_clock->advance(9s);
    queue->sync([] {});
    EXPECT_EQ(ticks.load(), 0);

    m_clock->advance(26s); // 35 s: the ticks due at 10, 20 and 30 s
    queue->sync([] {});
    EXPECT_EQ(ticks.load(), 3);

    // 35 + 5 = 40 s: ticks stay on multiples of the interval from the start, so the late flush at
    // 35 s did not push the fourth one to 45 s.
    m_clock->advance(5s);
    queue->sync([] {});
    EXPECT_EQ(ticks.load(), 4);

    timer.cancel();
    EXPECT_FALSE(timer.isActive());
    // Ten more intervals pass, and the count must stay at 4.
    m_clock->advance(100s);
    queue->sync([] {});
    EXPECT_EQ(ticks.load(), 4);
}

TEST_F(DispatchTest, TickAlreadyQueuedIsDroppedWhenTheTimerGoes)
{
    int ticks = 0;
    auto timer = std::make_unique<DispatchTimer>(DispatchQueue::main(), 1s, [&] { ++ticks; });
    timer->start();
    m_clock->advance(1s); // the tick is now waiting on the main queue
    // Destroying the timer must also disarm the tick already posted, since the drain below would
    // otherwise run it.
    timer.reset();
    drainMainQueue();
    EXPECT_EQ(ticks, 0);
}

TEST_F(DispatchTest, SemaphoreWaitTimesOutWhenTheClockPassesTheLimit)
{
    DispatchSemaphore semaphore;
    // Atomic because it is read while the thread still runs; acquired is a plain bool and is read
    // only after the join.
    std::atomic<bool> finished{false};
    bool acquired = true;
    std::thread waiter([&] {
        acquired = semaphore.wait(900s);
        finished = true;
    });
    // The wait must be registered before the clock moves. If the 899 s passed first, the limit
    // would lie at 1799 s, and the join would hang.
    ASSERT_TRUE(waitUntil([&] { return m_clock->waitingCount() == 1; }));

    m_clock->advance(899s);
    EXPECT_FALSE(finished.load());

    m_clock->advance(1s);
    waiter.join();
    EXPECT_FALSE(acquired);
    // A wait that timed out must also take itself off the clock.
    EXPECT_EQ(m_clock->waitingCount(), 0u);
}

TEST_F(DispatchTest, SemaphoreSignalEndsATimedWait)
{
    DispatchSemaphore semaphore;
    bool acquired = false;
    std::thread waiter([&] { acquired = semaphore.wait(900s); });
    ASSERT_TRUE(waitUntil([&] { return m_clock->waitingCount() == 1; }));
    // The clock never moves in this test, so only the signal can end the wait.
    semaphore.signal();
    waiter.join();
    EXPECT_TRUE(acquired);
}

TEST_F(DispatchTest, SemaphoreCountsSignalsAndNeverWaitsOnAZeroLimit)
{
    // The count goes from 1 to 0 with the first wait, and the second fails at once. Two signals
    // raise it to 2, the next two waits take both, and the negative limit then fails like a zero
    // one.
    DispatchSemaphore semaphore(1);
    EXPECT_TRUE(semaphore.wait(0ms));
    EXPECT_FALSE(semaphore.wait(0ms));
    semaphore.signal();
    semaphore.signal();
    EXPECT_TRUE(semaphore.wait(1ms));
    // This wait has no limit and would hang if the two signals had been merged into one.
    semaphore.wait();
    EXPECT_FALSE(semaphore.wait(-5ms));
}

TEST(DispatchSystemClockTest, SemaphoreWaitTimesOutOnTheSystemClock)
{
    // The count starts at 0 and nobody signals, so the 20 ms really elapse.
    DispatchSemaphore semaphore;
    EXPECT_FALSE(semaphore.wait(20ms));
}

TEST(DispatchSystemClockTest, AsyncAfterFiresOnTheSystemClock)
{
    std::atomic<bool> fired{false};
    DispatchQueue::global().asyncAfter(5ms, [&] { fired = true; });
    EXPECT_TRUE(waitUntil([&] { return fired.load(); }));
}

} // namespace
