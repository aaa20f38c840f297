#include "RunningCopies.h"

#include "Paths.h"

#include <QDebug>
#include <QFile>

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

std::mutex g_mutex;
QString g_root;          // the private folder the two descriptors below belong to
int g_runningFd = -1;    // shared for as long as the process runs
int g_cleaningFd = -1;   // held alone around each attempt

// Opens (creating 0600) a lock file in the private folder; never follows a link, and the
// descriptor is not handed to the programs this process starts.
int openLockFile(const QString& root, const char* name)
{
    const QByteArray path = QFile::encodeName(root) + '/' + name;
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        qWarning().noquote() << "Cannot open the lock file" << QFile::decodeName(path) << ":" << qt_error_string(errno);
    return fd;
}

int lockRetrying(int fd, int operation)
{
    int result;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result;
}

void closeLocked()
{
    if (g_runningFd >= 0)
        ::close(g_runningFd);
    if (g_cleaningFd >= 0)
        ::close(g_cleaningFd);
    g_runningFd = g_cleaningFd = -1;
    g_root.clear();
}

// The two descriptors for the current private folder, opened on first use.
bool openLocked()
{
    const QString root = Paths::privateRoot();
    if (root.isEmpty())
        return false;
    if (root == g_root && g_runningFd >= 0 && g_cleaningFd >= 0)
        return true;
    closeLocked();
    g_runningFd = openLockFile(root, "running.lock");
    g_cleaningFd = openLockFile(root, "cleaning.lock");
    if (g_runningFd < 0 || g_cleaningFd < 0) {
        closeLocked();
        return false;
    }
    g_root = root;
    return true;
}

} // namespace

bool RunningCopies::cleanIfAlone(const std::function<void()>& clean)
{
    std::lock_guard lock(g_mutex);
    if (!openLocked())
        return false;
    if (lockRetrying(g_cleaningFd, LOCK_EX) != 0) {
        qWarning().noquote() << "Cannot lock" << g_root << "for cleaning:" << qt_error_string(errno);
        return false;
    }
    // Turning a shared lock into an exclusive one lets the shared one go first, and a refused
    // attempt does not give it back: the cleaning lock keeps every other copy from checking
    // until it is shared again below.
    const bool alone = lockRetrying(g_runningFd, LOCK_EX | LOCK_NB) == 0;
    if (alone && clean)
        clean();
    if (!alone)
        qInfo().noquote() << "Another copy of the application is running: its work in" << g_root << "is left in place";
    if (lockRetrying(g_runningFd, LOCK_SH) != 0)
        qWarning().noquote() << "Cannot share the lock in" << g_root << ":" << qt_error_string(errno);
    lockRetrying(g_cleaningFd, LOCK_UN);
    return alone;
}

void RunningCopies::leaveForTesting()
{
    std::lock_guard lock(g_mutex);
    closeLocked();
}
