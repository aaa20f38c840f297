#include "Accessibility.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

using TestSupport::waitUntil;

namespace {

class ReduceMotionTest : public ::testing::Test {
protected:
    void SetUp() override { Accessibility::setReduceMotionForTesting(std::nullopt); }
    void TearDown() override
    {
        release();
        Accessibility::setReduceMotionReaderForTesting({});
        Accessibility::setReduceMotionForTesting(std::nullopt);
    }
    // A read of the desktop's setting that answers `disabled` once the test releases it (or, so
    // that a fault cannot hang the suite, after 20 s).
    void installHeldReader(bool disabled)
    {
        auto gate = std::make_shared<std::promise<void>>();
        m_gate = gate;
        std::shared_future<void> opened = gate->get_future().share();
        Accessibility::setReduceMotionReaderForTesting([reads = reads, readsDone = readsDone, opened, disabled] {
            ++*reads;
            opened.wait_for(std::chrono::seconds(20));
            ++*readsDone;
            return disabled;
        });
    }
    void release()
    {
        if (auto gate = std::exchange(m_gate, nullptr))
            gate->set_value();
    }

    // Shared with the reads, which may end after the test.
    std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> readsDone = std::make_shared<std::atomic<int>>(0);

private:
    std::shared_ptr<std::promise<void>> m_gate;
};

TEST_F(ReduceMotionTest, AHangingReadDoesNotHoldTheCallerAndOneRunsAtATime)
{
    installHeldReader(true);
    EXPECT_FALSE(Accessibility::shouldReduceMotion()) << "nothing read yet: the card animates";
    ASSERT_TRUE(waitUntil([&] { return *reads == 1; }));
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(Accessibility::shouldReduceMotion());
    EXPECT_EQ(*readsDone, 0) << "every answer came while the read was still held";
    EXPECT_EQ(*reads, 1) << "no second read while one is under way";

    release();
    EXPECT_TRUE(waitUntil([] { return Accessibility::shouldReduceMotion(); })) << "the value read answers later calls";
}

TEST_F(ReduceMotionTest, AChangedSettingIsFollowedByLaterCalls)
{
    auto disabled = std::make_shared<std::atomic<bool>>(true);
    Accessibility::setReduceMotionReaderForTesting([disabled] { return disabled->load(); });
    ASSERT_TRUE(waitUntil([] { return Accessibility::shouldReduceMotion(); }));
    *disabled = false;
    EXPECT_TRUE(waitUntil([] { return !Accessibility::shouldReduceMotion(); }));
}

TEST_F(ReduceMotionTest, TheFixedAnswerWinsAndReadsNothing)
{
    Accessibility::setReduceMotionReaderForTesting([reads = reads] {
        ++*reads;
        return false;
    });
    Accessibility::setReduceMotionForTesting(true);
    EXPECT_TRUE(Accessibility::shouldReduceMotion());
    Accessibility::setReduceMotionForTesting(false);
    EXPECT_FALSE(Accessibility::shouldReduceMotion());
    EXPECT_EQ(*reads, 0);
}

TEST_F(ReduceMotionTest, AReadOfAReplacedReaderIsDropped)
{
    installHeldReader(true);
    EXPECT_FALSE(Accessibility::shouldReduceMotion());
    ASSERT_TRUE(waitUntil([&] { return *reads == 1; }));
    // A new reader while the first is held: its late answer must not count.
    auto newReads = std::make_shared<std::atomic<int>>(0);
    Accessibility::setReduceMotionReaderForTesting([newReads] {
        ++*newReads;
        return false;
    });
    release();
    // The held read lets go of the counters it holds only once its block ended, with its answer
    // stored or dropped: from then on nothing of it can change the value.
    ASSERT_TRUE(waitUntil([&] { return readsDone.use_count() == 1 && reads.use_count() == 1; }));
    EXPECT_EQ(*readsDone, 1);
    EXPECT_FALSE(Accessibility::shouldReduceMotion()) << "the replaced reader's answer was dropped";
    EXPECT_TRUE(waitUntil([&] { return *newReads >= 1; }));
    EXPECT_FALSE(Accessibility::shouldReduceMotion());
}

} // namespace
