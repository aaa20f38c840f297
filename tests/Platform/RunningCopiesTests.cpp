// Two copies of the application share one private folder: a copy that starts or quits while the
// other runs leaves the other's work in place, and the last one to quit empties the folder. The
// second copy is a child process doing what a copy does at start-up and at quit.
#include "Paths.h"
#include "RunningCopies.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

namespace {

bool emptyTemporary()
{
    return RunningCopies::cleanIfAlone([] { Paths::emptyTemporaryDirectory(); });
}

// Work in progress in the temporary folder, as a repair or an enhancement leaves it.
QString writeWork(const QString& name)
{
    const QString folder = Paths::temporaryDirectory() + QStringLiteral("/work");
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly) || file.write("frame") != 5)
        return {};
    return file.fileName();
}

// The other copy: it starts (emptying the temporary folder if it is alone), leaves work of its
// own there and reports "S" or "s" (it cleaned or not); on "q" it quits the same way and reports
// "Q" or "q"; it ends on any other byte or when the test ends.
class OtherCopy {
public:
    bool start(const QString& workName)
    {
        int down[2];
        int up[2];
        if (::pipe(down) != 0 || ::pipe(up) != 0)
            return false;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(down[1]);
            ::close(up[0]);
            // The descriptors copied from the test's process are that copy's locks, not this one's.
            RunningCopies::leaveForTesting();
            const char started = emptyTemporary() ? 'S' : 's';
            writeWork(workName);
            (void)!::write(up[1], &started, 1);
            char word = 0;
            if (::read(down[0], &word, 1) == 1 && word == 'q') {
                const char quit = emptyTemporary() ? 'Q' : 'q';
                (void)!::write(up[1], &quit, 1);
            }
            ::_exit(0);
        }
        ::close(down[0]);
        ::close(up[1]);
        m_down = down[1];
        m_up = up[0];
        return m_pid > 0;
    }
    ~OtherCopy()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_down);
        ::close(m_up);
    }
    // The next report, waiting for it; 0 when the copy ended without one.
    char report()
    {
        char c = 0;
        return ::read(m_up, &c, 1) == 1 ? c : 0;
    }
    void quit()
    {
        const char word = 'q';
        (void)!::write(m_down, &word, 1);
    }
    void crash()
    {
        ::kill(m_pid, SIGKILL);
        waitForEnd();
    }
    void waitForEnd()
    {
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_down = -1;
    int m_up = -1;
};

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
    ASSERT_TRUE(emptyTemporary()) << "alone at start-up";
    const QString mine = writeWork(QStringLiteral("first.png"));
    ASSERT_FALSE(mine.isEmpty());

    OtherCopy other;
    ASSERT_TRUE(other.start(QStringLiteral("second.png")));
    EXPECT_EQ(other.report(), 's') << "the second copy's start-up must not clean";
    EXPECT_TRUE(QFileInfo::exists(mine));
    EXPECT_FALSE(emptyTemporary()) << "neither may the first copy while the second runs";
    EXPECT_TRUE(QFileInfo::exists(QFileInfo(mine).absolutePath() + QStringLiteral("/second.png")));
    other.quit();
    EXPECT_EQ(other.report(), 'q') << "nor the second copy's quit";
    other.waitForEnd();
    EXPECT_TRUE(QFileInfo::exists(mine));

    // The last copy to quit empties the folder.
    EXPECT_TRUE(emptyTemporary());
    EXPECT_FALSE(QFileInfo::exists(mine));
}

TEST_F(RunningCopiesTest, ACopyThatCrashedNoLongerCounts)
{
    OtherCopy other;
    ASSERT_TRUE(other.start(QStringLiteral("crashed.png")));
    ASSERT_EQ(other.report(), 'S') << "the first copy is alone at start-up";
    EXPECT_FALSE(emptyTemporary()) << "another copy runs";
    const QString left = Paths::temporaryDirectory() + QStringLiteral("/work/crashed.png");
    EXPECT_TRUE(QFileInfo::exists(left));

    other.crash();
    EXPECT_TRUE(emptyTemporary());
    EXPECT_FALSE(QFileInfo::exists(left));
}

} // namespace
