// Another copy of the application sharing this process's private folder, for tests: a child
// process that does what a copy does at start-up and at quit (empty the temporary folder when it
// is alone, through RunningCopies) and leaves work of its own in the temporary folder meanwhile.
#pragma once

#include "Paths.h"
#include "RunningCopies.h"

#include <QDir>
#include <QFile>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport {

// What a copy does at start-up and at quit with the temporary folder; true when it was alone.
inline bool emptyTemporaryIfAlone()
{
    return RunningCopies::cleanIfAlone([] { Paths::emptyTemporaryDirectory(); });
}

// Work in progress in the temporary folder's "work" folder, as a repair or an enhancement leaves
// it; its path, empty when it could not be written.
inline QString writeTemporaryWork(const QString& name)
{
    const QString folder = Paths::temporaryDirectory() + QStringLiteral("/work");
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly) || file.write("frame") != 5)
        return {};
    return file.fileName();
}

// The child starts (reporting 'S' when it was alone, else 's'), leaves its work, and on quit()
// quits the same way (reporting 'Q' or 'q'). It is killed when the object goes.
class OtherRunningCopy {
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
            const char started = emptyTemporaryIfAlone() ? 'S' : 's';
            writeTemporaryWork(workName);
            (void)!::write(up[1], &started, 1);
            char word = 0;
            if (::read(down[0], &word, 1) == 1 && word == 'q') {
                const char quit = emptyTemporaryIfAlone() ? 'Q' : 'q';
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
    ~OtherRunningCopy()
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

} // namespace TestSupport
