// A cancelled work item never runs, even once its deadline passed and it waits in its queue.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include "DispatchClock.h"
#include "DispatchQueue.h"
#include "DispatchWorkItem.h"

namespace {

using namespace std::chrono_literals;

TEST(DispatchWorkItem, RunsOnceUnlessCancelledBeforeItRuns)
{
    auto clock = std::make_shared<ManualClock>();
    DispatchClock::setCurrent(clock);
    int runs = 0;
    auto kept = DispatchWorkItem::create([&] { ++runs; });
    auto cancelledEarly = DispatchWorkItem::create([&] { runs += 10; });
    auto cancelledWhileQueued = DispatchWorkItem::create([&] { runs += 100; });
    kept->asyncAfter(DispatchQueue::main(), 350ms);
    cancelledEarly->asyncAfter(DispatchQueue::main(), 350ms);
    cancelledWhileQueued->asyncAfter(DispatchQueue::main(), 350ms);
    clock->advance(100ms);
    cancelledEarly->cancel();
    clock->advance(250ms); // all three now posted to the main queue
    cancelledWhileQueued->cancel();
    QCoreApplication::processEvents();
    kept->perform();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(cancelledWhileQueued->isCancelled());
    DispatchClock::setCurrent(nullptr);
}

} // namespace
