// Two copies of the application share one private folder: a copy that starts or quits while the
// other runs leaves the other's work in place, and the last one to quit empties the folder. The
// second copy is a child process doing what a copy does at start-up and at quit.
#include "OtherRunningCopy.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

namespace {

using TestSupport::emptyTemporaryIfAlone;
using TestSupport::OtherRunningCopy;
using TestSupport::writeTemporaryWork;

class RunningCopiesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_base.isValid());
        RunningCopies::leaveForTesting();
        Paths::setPrivateRootForTesting(m_base.filePath(QStringLiteral("private")));
    }
    void TearDown() override
    {
        RunningCopies::leaveForTesting();
        Paths::setPrivateRootForTesting(QString());
    }

    QTemporaryDir m_base;
};

TEST_F(RunningCopiesTest, ASecondCopyStartingAndQuittingLeavesTheFirstCopysWork)
{
    ASSERT_TRUE(emptyTemporaryIfAlone()) << "alone at start-up";
    const QString mine = writeTemporaryWork(QStringLiteral("first.png"));
    ASSERT_FALSE(mine.isEmpty());

    OtherRunningCopy other;
    ASSERT_TRUE(other.start(QStringLiteral("second.png")));
    EXPECT_EQ(other.report(), 's') << "the second copy's start-up must not clean";
    EXPECT_TRUE(QFileInfo::exists(mine));
    EXPECT_FALSE(emptyTemporaryIfAlone()) << "neither may the first copy while the second runs";
    EXPECT_TRUE(QFileInfo::exists(QFileInfo(mine).absolutePath() + QStringLiteral("/second.png")));
    other.quit();
    EXPECT_EQ(other.report(), 'q') << "nor the second copy's quit";
    other.waitForEnd();
    EXPECT_TRUE(QFileInfo::exists(mine));

    // The last copy to quit empties the folder.
    EXPECT_TRUE(emptyTemporaryIfAlone());
    EXPECT_FALSE(QFileInfo::exists(mine));
}

TEST_F(RunningCopiesTest, ACopyThatCrashedNoLongerCounts)
{
    OtherRunningCopy other;
    ASSERT_TRUE(other.start(QStringLiteral("crashed.png")));
    ASSERT_EQ(other.report(), 'S') << "the first copy is alone at start-up";
    EXPECT_FALSE(emptyTemporaryIfAlone()) << "another copy runs";
    const QString left = Paths::temporaryDirectory() + QStringLiteral("/work/crashed.png");
    EXPECT_TRUE(QFileInfo::exists(left));

    other.crash();
    EXPECT_TRUE(emptyTemporaryIfAlone());
    EXPECT_FALSE(QFileInfo::exists(left));
}

} // namespace
