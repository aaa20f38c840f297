/*
 * Checks that the logging functions record their events in the shared manager in call order, and
 * that nothing is lost when several threads log at once.
 */
#include <QeDataAnalysis/VyGALogManager.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(VyGALogManagerTest, RecordsEveryKindOfEventFromAnyThread)
{
    auto& manager = VyGALogManager::shared();
    manager.clearRecordedEvents();
    VyAsyncGALog("PCInfo", "SysOS", "MacOS_1");
    AsyncGA4Log("Cat", "Act", QStringList{"label"});
    AsyncCoreFuncReport("CoreFuncEvent", "VideoRepair", 0, "Repairing", "CoreFuncStart", QStringList{"a"});
    AsyncCoreFuncReport("event", "", 0, "Home", "Click_Video", std::nullopt);
    auto events = manager.recordedEvents();
    ASSERT_EQ(events.size(), 4);
    EXPECT_EQ(events[0].kind, VyGALogEvent::Kind::Plain);
    EXPECT_EQ(events[1].kind, VyGALogEvent::Kind::GA4);
    EXPECT_EQ(events[2].labels, QStringList{"a"});
    // Labels passed as nullopt stay absent instead of turning into an empty list.
    EXPECT_FALSE(events[3].labels.has_value());

    manager.clearRecordedEvents();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 250; ++i)
                VyAsyncGALog("c", "a", "l");
        });
    // All threads must have finished before the count is read: 4 threads with 250 events each make
    // 1000.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(manager.recordedEvents().size(), 1000);
    manager.clearRecordedEvents();
}

} // namespace
