/*
 * Checks a list that several threads share: snapshots are whole, concurrent appends are not lost,
 * and changes are announced through a Qt signal on the main thread. The entries are shared
 * pointers, so the tests can tell equal values from the same object. Worker threads are joined
 * before their totals are checked, and the signal test then runs the event loop to receive what
 * was queued.
 */
#include "Manager/SyncList.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <atomic>
#include <memory>
#include <thread>

#include "TestSupport.h"

namespace {

using IntList = SyncList<std::shared_ptr<int>>;

TEST(SyncListTest, SnapshotsStayConsistentWhileAnotherThreadChangesTheList)
{
    IntList list;
    std::atomic<bool> stop{false};
    std::atomic<int> inconsistent{0};
    std::atomic<int> snapshots{0};
    // Every state the writer leaves is a list of one value repeated; a torn read would mix them.
    std::thread reader([&] {
        while (!stop) {
            const auto items = list.snapshot();
            // A snapshot taken after a clear is empty and skips this loop, so first is not called
            // on an empty list.
            for (const auto& item : items)
                if (*item != *items.first())
                    ++inconsistent;
            ++snapshots;
        }
    });
    std::thread writer([&] {
        // Keep writing until the reader has looked often enough (bounded in case it never runs).
        for (int round = 0; round < 2000 || (snapshots < 500 && round < 2000000); ++round) {
            QList<std::shared_ptr<int>> same;
            const auto value = std::make_shared<int>(round);
            for (int k = 0; k < 16; ++k)
                same.append(value);
            list.replaceAll(same);
            list.clear();
        }
        // Ends the reader's loop, so it must be set once writing is over or the second join would
        // never return.
        stop = true;
    });
    writer.join();
    reader.join();
    EXPECT_EQ(inconsistent, 0);
    // Guards against a pass in which the reader never looked at the list.
    EXPECT_GT(snapshots, 0);
}

TEST(SyncListTest, ConcurrentAppendsAreAllKeptAndIdentityDecidesContains)
{
    IntList list;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i)
                list.append(std::make_shared<int>(i));
        });
    for (auto& t : threads)
        t.join();
    // Four threads with 500 appends each; a lost update would leave fewer than 2000.
    EXPECT_EQ(list.size(), 2000);

    auto a = std::make_shared<int>(1);
    // Holds the same number as the first pointer but is another object, so contains must not find
    // it.
    auto twin = std::make_shared<int>(1);
    EXPECT_TRUE(list.appendIfAbsent(a));
    EXPECT_FALSE(list.appendIfAbsent(a));
    EXPECT_TRUE(list.contains(a));
    EXPECT_FALSE(list.contains(twin));
    EXPECT_FALSE(list.removeAt(-1));
    // The size is one past the last valid index, so this and -1 test both edges; each is refused
    // with false.
    EXPECT_FALSE(list.removeAt(list.size()));
    EXPECT_FALSE(list.at(99999).has_value());
    EXPECT_TRUE(list.removeOne(a));
    list.prepend(a);
    EXPECT_EQ(list.indexOf(a), 0);
}

TEST(SyncListTest, ChangesAreAnnouncedOnTheMainThreadCoalesced)
{
    IntList list;
    QSignalSpy spy(&list, &SyncListNotifier::changed);
    std::thread worker([&] {
        for (int i = 0; i < 10; ++i)
            list.append(std::make_shared<int>(i));
    });
    worker.join();
    EXPECT_EQ(spy.count(), 0); // queued, never inside the writer's call
    ASSERT_TRUE(TestSupport::waitUntil([&] { return spy.count() >= 1; }));
    // Delivers whatever is still queued, so the count taken below is settled before the list is
    // cleared.
    QCoreApplication::processEvents();
    // Ten appends may be merged into fewer signals, so anything from 1 to 10 is accepted.
    EXPECT_LE(spy.count(), 10);
    const int before = spy.count();
    list.clear();
    list.clear(); // nothing to clear: no announcement
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), before + 1);
}

} // namespace
