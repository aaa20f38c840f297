/*
 * Runs a service executable as a child process and exchanges framed JSON messages with it over a
 * socket pair. The first send starts the process and a detached I/O thread; a send that wants a
 * reply parks its handlers under a numeric id, where that thread finds them when the answer
 * arrives. When the process dies or breaks the protocol, the thread reaps it, writes a crash
 * report and fails the waiting calls; a later send starts a new process. Invalidation is final.
 * One mutex guards the shared state and is released before handlers run.
 */
#include "XPCConnection.h"

#include "Bundle.h"
#include "Paths.h"
#include "XPCWire.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

// For calls whose process went away or that could not go out; the connection stays usable, and the
// next send may start a new process.
const QString XPCConnection::interruptedError = QStringLiteral("connection interrupted");
// For calls on a connection that is closed for good, a failed start included.
const QString XPCConnection::invalidError = QStringLiteral("connection invalid");

namespace {

// Built on first use, so code that runs during static initialisation elsewhere can already lock
// it.
std::mutex& registryMutex()
{
    static std::mutex m;
    return m;
}

std::map<QString, QString>& registry()
{
    static std::map<QString, QString> r;
    return r;
}

// The descriptor becomes readable when the process exits, so one poll() can watch it beside the
// sockets. On failure it is -1, which poll() skips.
int openPidfd(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

// Waits for a child we closed the connection to; kills it by its own id if it is still alive
// after the grace period. Runs detached so that invalidate() never blocks its caller.
void reapAfterClose(pid_t pid, int pidfd, int graceMs)
{
    std::thread([pid, pidfd, graceMs] {
        // The thread owns pidfd from here on. Without one there is nothing to wait on, so the
        // child is killed at once, with no grace period.
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            int r;
            do {
                r = ::poll(&p, 1, graceMs);
            } while (r < 0 && errno == EINTR);
            // Zero means the time ran out. The id still belongs to our child: the kernel does not
            // reuse it before waitpid() has collected the process.
            if (r == 0)
                ::kill(pid, SIGKILL);
            ::close(pidfd);
        } else {
            ::kill(pid, SIGKILL);
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// How much of a service's standard error a crash report keeps.
constexpr qsizetype stderrTailLimit = 16 * 1024;

std::mutex& crashDirectoryMutex()
{
    static std::mutex m;
    return m;
}

// Unset means the default folder, while a set but empty path turns crash reports off; a plain
// string could not tell the two apart.
std::optional<QString>& crashDirectorySetting()
{
    static std::optional<QString> s;
    return s;
}

void appendTail(QByteArray& tail, const char* data, qsizetype n)
{
    // With 16000 bytes kept and 4096 new ones the tail grows to 20096, so the oldest 3712 are
    // dropped and 16384 remain.
    tail.append(data, n);
    if (tail.size() > stderrTailLimit)
        tail.remove(0, tail.size() - stderrTailLimit);
}

// Output of the service still belongs in our own log, as it did before we read it.
void forwardToStderr(const char* data, ssize_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(STDERR_FILENO, data, size_t(n));
        if (w < 0 && errno == EINTR)
            continue;
        // Gives up on the rest: the copy in our log is best effort, and the caller keeps the tail
        // for the report separately.
        if (w <= 0)
            return;
        data += w;
        n -= w;
    }
}

// What is known of a process once it is gone. dropProcessLocked() fills it under the mutex, so the
// report can be written after the lock is released. The status has a meaning only when reaped is
// true.
struct ServiceEnd
{
    pid_t pid = 0;
    int status = 0;
    bool reaped = false;
    bool killedByUs = false;
    QByteArray stderrTail;
};

QString describeStatus(const ServiceEnd& end)
{
    if (!end.reaped)
        return QStringLiteral("unknown");
    if (WIFSIGNALED(end.status)) {
        const int sig = WTERMSIG(end.status);
        // Null for a number without an abbreviation, such as a real-time signal; the text then
        // carries the number alone.
        const char* abbrev = ::sigabbrev_np(sig);
        QString text = QStringLiteral("signal %1").arg(sig);
        if (abbrev)
            text += QStringLiteral(" (SIG%1)").arg(QString::fromLatin1(abbrev));
        if (end.killedByUs)
            text += QStringLiteral(", sent by the connection after the service");
        return text;
    }
    if (WIFEXITED(end.status))
        return QStringLiteral("exit code %1").arg(WEXITSTATUS(end.status));
    return QStringLiteral("status %1").arg(end.status);
}

// Opens a new report file without replacing one: two deaths in one second get two files.
int createReportFile(const QString& directory, const QString& baseName, QString* path)
{
    // Tries base.crash, then base_2.crash and so on up to base_99.crash.
    for (int n = 1; n < 100; ++n) {
        const QString candidate = directory + QLatin1Char('/') + baseName
            + (n == 1 ? QString() : QStringLiteral("_%1").arg(n)) + QStringLiteral(".crash");
        // O_EXCL makes the check and the creation one step, so two processes that pick the same
        // name cannot both get the file.
        const int fd = ::open(QFile::encodeName(candidate).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            *path = candidate;
            return fd;
        }
        // Only a taken name is worth another try; a missing right or a full disk would fail for
        // the next name too.
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

void writeCrashReport(const QString& serviceName, const QString& executable, const char* why, const ServiceEnd& end)
{
    const QString directory = XPCConnection::crashReportDirectory();
    // An empty folder means reports are off, and without a process id no process was torn down.
    if (directory.isEmpty() || end.pid <= 0)
        return;
    if (!QDir().mkpath(directory)) {
        qWarning() << "XPCConnection: cannot make the crash report folder" << directory;
        return;
    }
    // "a.b.Helper" gives "Helper"; a name that ends in a dot leaves nothing and becomes "Service".
    QString shortName = serviceName.section(QLatin1Char('.'), -1);
    shortName.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (shortName.isEmpty() || shortName.startsWith(QLatin1Char('.')))
        shortName.prepend(QStringLiteral("Service"));
    // Taken once, so the file name and the Date/Time line agree.
    const QDateTime now = QDateTime::currentDateTime();
    QString path;
    const int fd = createReportFile(directory, shortName + QLatin1Char('_') + now.toString(QStringLiteral("yyyy-MM-dd-HHmmss")),
                                    &path);
    if (fd < 0) {
        qWarning() << "XPCConnection: cannot write a crash report in" << directory;
        return;
    }
    QByteArray text;
    text += "Process:      " + QFile::encodeName(shortName) + " [" + QByteArray::number(end.pid) + "]\n";
    text += "Service:      " + serviceName.toUtf8() + "\n";
    text += "Path:         " + QFile::encodeName(executable) + "\n";
    text += "Date/Time:    " + now.toString(Qt::ISODateWithMs).toUtf8() + "\n";
    text += "Termination:  " + describeStatus(end).toUtf8() + "\n";
    text += "Reason:       " + QByteArray(why) + "\n";
    text += "\nStandard error (last " + QByteArray::number(end.stderrTail.size()) + " bytes):\n";
    text += end.stderrTail;
    if (!end.stderrTail.isEmpty() && !end.stderrTail.endsWith('\n'))
        text += '\n';
    bool written = true;
    const char* data = text.constData();
    qsizetype left = text.size();
    // write() may take only part of the text, so the loop goes on from where it stopped.
    while (left > 0) {
        const ssize_t w = ::write(fd, data, size_t(left));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            written = false;
            break;
        }
        data += w;
        left -= w;
    }
    ::close(fd);
    if (written)
        qWarning().noquote() << "XPCConnection: crash report written to" << path;
}

// The handlers of one call that waits for its answer. Whoever takes the entry out of the map under
// the mutex calls one of them, so a reply and a teardown cannot both answer the same call.
struct Pending
{
    XPCConnection::ReplyHandler reply;
    XPCConnection::ErrorHandler error;
};

} // namespace

// The state shared by the public object and the I/O thread. The thread holds its own shared_ptr,
// so this outlives the public object until the loop has ended.
class XPCConnection::Impl : public std::enable_shared_from_this<XPCConnection::Impl>
{
public:
    explicit Impl(QString name)
        : serviceName(std::move(name))
    {
        // Non-blocking, so neither wake() nor the loop's read can stall on it. Several wakes
        // before one read add up in the counter and cost a single turn of the loop.
        wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }

    ~Impl()
    {
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    const QString serviceName;
    // Both handlers are also set and copied under the mutex below, and called after it is
    // released.
    std::function<void()> interruptionHandler;
    std::function<void()> invalidationHandler;

    mutable std::mutex mutex; // guards everything below
    bool invalidated = false;
    bool invalidationReported = false;
    // 0 means no process is running, which is what makes send() start one.
    pid_t pid = 0;
    int sock = -1;
    // A socket that invalidate() shut down while the I/O thread may still be polling it; only
    // that thread closes it, so its number cannot be reused under the thread's feet.
    int retiredSock = -1;
    int pidfd = -1;
    // Read end of the service's standard error; -1 when it is not captured or has closed.
    int errFd = -1;
    int retiredErrFd = -1; // as retiredSock
    QByteArray stderrTail;
    QString executable;
    quint64 generation = 0; // bumped for every process started
    // Goes on counting across restarts, so an id from an earlier process cannot match a newer
    // call.
    qint64 nextId = 1;
    std::map<qint64, Pending> pending;
    bool threadRunning = false;
    // Keeps the frames of concurrent sends from mixing. It is separate from mutex because a write
    // can block on a service that does not read, and the I/O thread needs mutex to deliver replies
    // meanwhile.
    std::mutex writeMutex;
    int wakeFd = -1;

    void wake()
    {
        // Makes a poll() under way return, so the I/O thread picks up the current descriptors.
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t w = ::write(wakeFd, &one, sizeof one);
    }

    // Starts the service process; called with mutex held. False when it cannot start.
    bool startLocked()
    {
        // Looked up at every start, so a newly registered path counts from the next process on.
        const QString executable = XPCConnection::executableForService(serviceName);
        const QFileInfo info(executable);
        if (executable.isEmpty() || !info.isFile() || !info.isExecutable()) {
            qWarning() << "XPCConnection: no executable for service" << serviceName << executable;
            return false;
        }
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            return false;
        // The child's end must not already be descriptor 3, or dup2 would keep its close-on-exec flag.
        int childFd = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
        ::close(fds[1]);
        if (childFd < 0) {
            ::close(fds[0]);
            return false;
        }
        // The service's standard error comes through us, so a crash report can carry its end.
        int errPipe[2] = {-1, -1};
        if (::pipe2(errPipe, O_CLOEXEC) == 0 && errPipe[1] <= 3) {
            // A low number would be overwritten by the descriptor 3 set-up below.
            const int moved = ::fcntl(errPipe[1], F_DUPFD_CLOEXEC, 10);
            ::close(errPipe[1]);
            errPipe[1] = moved;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The service finds its connection at descriptor 3. The copy made by dup2 stays open
        // across exec, while the descriptors made here close.
        posix_spawn_file_actions_adddup2(&actions, childFd, 3);
        if (errPipe[0] >= 0 && errPipe[1] >= 0)
            posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
        const QByteArray path = QFile::encodeName(executable);
        char* argv[] = {const_cast<char*>(path.constData()), nullptr};
        pid_t child = 0;
        // Reports failure through its result and not through errno, hence strerror(rc) below.
        const int rc = ::posix_spawn(&child, path.constData(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(childFd);
        // The parent has to let go of both child ends: while it held a copy, it would never see
        // end-of-file after the service died.
        if (errPipe[1] >= 0)
            ::close(errPipe[1]);
        // Without a usable pipe the service simply keeps our own standard error and nothing is
        // captured; the start itself goes on.
        if (rc != 0 || errPipe[1] < 0) {
            if (errPipe[0] >= 0)
                ::close(errPipe[0]);
            errPipe[0] = -1;
        }
        if (rc != 0) {
            ::close(fds[0]);
            qWarning() << "XPCConnection: cannot start" << executable << ::strerror(rc);
            return false;
        }
        // drainStderrLocked() reads until the pipe is empty while holding the mutex, so an empty
        // pipe must not block it. Only our end changes; the service's writes behave as before.
        if (errPipe[0] >= 0)
            ::fcntl(errPipe[0], F_SETFL, ::fcntl(errPipe[0], F_GETFL) | O_NONBLOCK);
        errFd = errPipe[0];
        stderrTail.clear();
        this->executable = executable;
        pid = child;
        sock = fds[0];
        pidfd = openPidfd(child);
        ++generation;
        // A thread left from an earlier process sleeps in poll() on the old descriptors, so it
        // needs the wake; a new one first waits for the mutex and then sees the finished set-up.
        ensureThreadLocked();
        wake();
        return true;
    }

    void ensureThreadLocked()
    {
        if (threadRunning)
            return;
        // Set and cleared under the mutex, so two loops cannot run at once.
        threadRunning = true;
        // The thread keeps the connection alive until it has seen the last process go.
        std::thread([self = shared_from_this()] { self->ioLoop(); }).detach();
    }

    // Tears down the current process after it died or broke the protocol; called with mutex held.
    // Returns the calls that were waiting for it.
    std::map<qint64, Pending> dropProcessLocked(bool kill, ServiceEnd* end)
    {
        if (sock >= 0)
            ::close(sock);
        sock = -1;
        end->pid = pid;
        end->killedByUs = kill;
        if (pid > 0) {
            // After a lost connection the process may still be running, and the wait below would
            // then hold the mutex for as long as it lived. One that has already exited keeps its
            // own status.
            if (kill)
                ::kill(pid, SIGKILL);
            int status = 0;
            pid_t r;
            while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
            }
            end->reaped = r == pid;
            end->status = status;
        }
        // Comes after the wait, so what the service wrote last before it died is in the tail too.
        drainStderrLocked();
        end->stderrTail = std::exchange(stderrTail, {});
        if (errFd >= 0)
            ::close(errFd);
        errFd = -1;
        if (pidfd >= 0)
            ::close(pidfd);
        pidfd = -1;
        pid = 0;
        // Leaves an empty map for the next process.
        return std::exchange(pending, {});
    }

    // Reads what the service wrote to its standard error and has not been read yet; I/O thread,
    // mutex held. Answers false once the service's end has closed.
    bool drainStderrLocked()
    {
        if (errFd < 0)
            return false;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(errFd, buffer, sizeof buffer);
            if (n > 0) {
                forwardToStderr(buffer, n);
                appendTail(stderrTail, buffer, n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // Empty for now still counts as open; end-of-file or any other error counts as closed.
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }

    static void failAll(const std::map<qint64, Pending>& calls, const QString& error)
    {
        // Runs without the mutex on a map no one else can reach, so an error handler may send
        // again.
        for (const auto& [id, call] : calls) {
            if (call.error)
                call.error(error);
        }
    }

    // Ends process number gen on the I/O thread: tears it down under the mutex, then writes the
    // report and calls the handlers without it.
    void interrupted(quint64 gen, bool kill, const char* why)
    {
        std::map<qint64, Pending> calls;
        std::function<void()> handler;
        ServiceEnd end;
        QString executablePath;
        {
            std::lock_guard lock(mutex);
            // invalidate() may have run since the poll. It moves the generation on and has already
            // taken the waiting calls, so nothing is left to do here.
            if (gen != generation || pid == 0)
                return;
            qWarning() << "XPCConnection:" << serviceName << why;
            calls = dropProcessLocked(kill, &end);
            executablePath = executable;
            handler = interruptionHandler;
        }
        // Whoever hears of the crash can already find its report.
        writeCrashReport(serviceName, executablePath, why, end);
        // The connection's own handler first: by the time a caller learns its call failed, the
        // interruption has been seen.
        if (handler)
            handler();
        failAll(calls, XPCConnection::interruptedError);
    }

    void deliver(const QJsonObject& message)
    {
        const QJsonValue idValue = message.value(QStringLiteral("id"));
        if (!idValue.isDouble()) {
            qWarning() << "XPCConnection:" << serviceName << "dropped a message that is not a reply";
            return;
        }
        // The entry is taken out under the lock and its handler runs after it, so the handler may
        // use the connection again.
        Pending call;
        {
            std::lock_guard lock(mutex);
            const auto it = pending.find(qint64(idValue.toDouble()));
            if (it == pending.end()) {
                qWarning() << "XPCConnection:" << serviceName << "dropped a reply nobody waits for";
                return;
            }
            call = std::move(it->second);
            pending.erase(it);
        }
        // An array, even an empty one, is a result. Otherwise the text under "error" goes to the
        // error handler, or "malformed reply" when there is none.
        const QJsonValue reply = message.value(QStringLiteral("reply"));
        if (reply.isArray()) {
            if (call.reply)
                call.reply(reply.toArray());
        } else if (call.error) {
            const QJsonValue error = message.value(QStringLiteral("error"));
            call.error(error.isString() ? error.toString() : QStringLiteral("malformed reply"));
        }
    }

    // Each turn closes retired descriptors, copies the current ones under the mutex and polls
    // without it. A wake only starts a new turn; otherwise standard error comes first, then the
    // socket, and the exit last.
    void ioLoop()
    {
        XPCWire::FrameReader reader;
        quint64 readerGeneration = 0;
        char buffer[64 * 1024];
        const auto deliverAll = [this](const QJsonObject& message) {
            deliver(message);
            return true;
        };
        for (;;) {
            int sockFd, pidFd, stderrFd;
            quint64 gen;
            {
                std::lock_guard lock(mutex);
                // This thread is not in poll() now, so the numbers can be given back.
                if (retiredSock >= 0) {
                    ::close(retiredSock);
                    retiredSock = -1;
                }
                if (retiredErrFd >= 0) {
                    ::close(retiredErrFd);
                    retiredErrFd = -1;
                }
                // No process can start after invalidation, so the loop is done. Clearing the flag
                // under the mutex tells invalidate() that nobody else would close its descriptors.
                if (invalidated && pid == 0) {
                    threadRunning = false;
                    return;
                }
                sockFd = sock;
                pidFd = pidfd;
                stderrFd = errFd;
                gen = generation;
            }
            // Half a frame left by a dead process must not be joined to the first bytes of the
            // next one.
            if (gen != readerGeneration) {
                reader = XPCWire::FrameReader();
                readerGeneration = gen;
            }
            // poll() ignores negative descriptors, so a missing socket, pidfd or pipe needs no
            // special case; without a process only the wake ends the wait.
            pollfd fds[4] = {{wakeFd, POLLIN, 0}, {sockFd, POLLIN, 0}, {pidFd, POLLIN, 0}, {stderrFd, POLLIN, 0}};
            const int r = ::poll(fds, 4, -1);
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                qWarning("XPCConnection: poll failed");
                return;
            }
            if (fds[0].revents & POLLIN) {
                uint64_t v;
                [[maybe_unused]] ssize_t n = ::read(wakeFd, &v, sizeof v);
                continue; // descriptors may have changed
            }
            if (fds[3].revents & (POLLIN | POLLHUP | POLLERR)) {
                std::lock_guard lock(mutex);
                // The lock was released during the poll, so errFd may have been retired since;
                // then it is left to the next turn.
                if (errFd == stderrFd && generation == gen && !drainStderrLocked()) {
                    // The service closed its standard error; stop watching it.
                    ::close(errFd);
                    errFd = -1;
                }
            }
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                // Read without the mutex: while this thread runs, only it closes the socket, so
                // the number stays valid even if invalidate() has shut the socket down.
                const ssize_t n = ::read(sockFd, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR)
                    continue;
                // Zero is end-of-file. The process may outlive its connection, so it is killed.
                if (n <= 0) {
                    interrupted(gen, true, "service closed the connection");
                    continue;
                }
                reader.append(buffer, n);
                if (!reader.drain(deliverAll))
                    interrupted(gen, true, "service broke the protocol");
                // Goes back to poll() before looking at the exit, so replies still in the socket
                // are delivered ahead of it.
                continue;
            }
            if (fds[2].revents & POLLIN) {
                // Replies written just before the exit are still in the socket: read them first.
                if (sockFd >= 0) {
                    // A second look with no waiting time: data may have arrived after the poll
                    // above returned. Each successful read starts another turn, until nothing is
                    // left.
                    pollfd s{sockFd, POLLIN, 0};
                    if (::poll(&s, 1, 0) > 0 && (s.revents & POLLIN)) {
                        const ssize_t n = ::read(sockFd, buffer, sizeof buffer);
                        if (n > 0) {
                            reader.append(buffer, n);
                            reader.drain(deliverAll);
                            continue;
                        }
                    }
                }
                // The pidfd has already reported the exit, so no kill is needed and the wait
                // returns at once.
                interrupted(gen, false, "service exited");
            }
        }
    }

    // May be called repeatedly and from any thread. The first call takes the connection down; a
    // later one finds no calls to fail and no handler to run.
    void invalidate()
    {
        std::map<qint64, Pending> calls;
        std::function<void()> handler;
        {
            std::lock_guard lock(mutex);
            if (!invalidated) {
                invalidated = true;
                if (sock >= 0) {
                    // Shutting down is enough for the service to see the connection close.
                    ::shutdown(sock, SHUT_RDWR);
                    if (threadRunning)
                        retiredSock = sock;
                    else
                        ::close(sock);
                }
                sock = -1;
                if (errFd >= 0) {
                    if (threadRunning)
                        retiredErrFd = errFd;
                    else
                        ::close(errFd);
                }
                errFd = -1;
                stderrTail.clear();
                // The detached thread now owns the process and its pidfd, so both fields are
                // cleared below without closing anything. The service has 2000 ms to leave by
                // itself.
                if (pid > 0)
                    reapAfterClose(pid, pidfd, 2000);
                else if (pidfd >= 0)
                    ::close(pidfd);
                pid = 0;
                pidfd = -1;
                // Makes an interrupted() call that is on its way for the old process return
                // without effect.
                ++generation;
                calls = std::exchange(pending, {});
            }
            // Marked even when no handler is set, so one installed later is not called for this
            // invalidation.
            if (!invalidationReported) {
                invalidationReported = true;
                handler = invalidationHandler;
            }
            // Lets the loop close the retired descriptors and end.
            if (threadRunning)
                wake();
        }
        // As with an interruption, the connection's handler runs before the waiting calls fail,
        // here on the caller's thread.
        if (handler)
            handler();
        failAll(calls, XPCConnection::invalidError);
    }

    // Decides everything under the mutex, then encodes, writes and calls handlers without it. A
    // one-way message carries no id and leaves no entry, so its sender hears of no failure.
    void send(const QString& method, const QJsonArray& args, ReplyHandler reply, ErrorHandler error, bool wantsReply)
    {
        QJsonObject message{{QStringLiteral("method"), method}, {QStringLiteral("args"), args}};
        bool failedStart = false;
        bool isInvalid = false;
        int fd = -1;
        qint64 id = 0;
        quint64 gen = 0;
        {
            std::lock_guard lock(mutex);
            if (invalidated) {
                isInvalid = true;
            } else if (pid == 0 && !startLocked()) {
                failedStart = true;
            } else {
                if (wantsReply) {
                    // The first call gets 1, the next 2. The service returns the number in its
                    // reply, and deliver() looks the call up by it.
                    id = nextId++;
                    message.insert(QStringLiteral("id"), id);
                    // Entered before the frame goes out; otherwise a quick reply could arrive and
                    // find nobody waiting. From here on the handlers belong to the map.
                    pending[id] = Pending{std::move(reply), std::move(error)};
                }
                // Our own descriptor for the write: the I/O thread may close the socket
                // meanwhile, and a closed number can be handed to a file opened elsewhere.
                fd = ::fcntl(sock, F_DUPFD_CLOEXEC, 0);
                gen = generation;
            }
        }
        if (isInvalid) {
            if (wantsReply && error)
                error(XPCConnection::invalidError);
            return;
        }
        // A failed start ends the connection for good: this caller hears first, then the
        // invalidation handler, and later sends get invalidError.
        if (failedStart) {
            if (wantsReply && error)
                error(XPCConnection::invalidError);
            invalidate();
            return;
        }
        const QByteArray frame = XPCWire::encode(message);
        bool written = false;
        if (fd >= 0) {
            {
                // Held for the whole frame, since one frame may need several writes.
                std::lock_guard lock(writeMutex);
                written = XPCWire::writeAll(fd, frame);
            }
            ::close(fd);
        } else if (wantsReply) {
            // No descriptor to spare: this call cannot go out, and nothing else would fail it.
            ErrorHandler failed;
            {
                std::lock_guard lock(mutex);
                const auto it = pending.find(id);
                // The entry may be gone: a teardown or invalidation in between has taken it and
                // tells the caller itself.
                if (it != pending.end()) {
                    failed = std::move(it->second.error);
                    pending.erase(it);
                }
            }
            if (failed)
                failed(XPCConnection::interruptedError);
        }
        // A failed write means the process is gone: its exit reaches the I/O thread, which then
        // fails this call with the others.
        if (!written)
            qWarning() << "XPCConnection:" << serviceName << "could not send" << method << "(generation" << gen << ")";
    }
};

// Starts nothing; the process comes with the first send.
XPCConnection::XPCConnection(const QString& serviceName)
    : m_impl(std::make_shared<Impl>(serviceName))
{
}

XPCConnection::~XPCConnection()
{
    {
        // The handlers go first, so the invalidation below does not call into an owner that is
        // being destroyed. Calls still waiting fail with invalidError all the same.
        std::lock_guard lock(m_impl->mutex);
        m_impl->interruptionHandler = nullptr;
        m_impl->invalidationHandler = nullptr;
    }
    m_impl->invalidate();
}

void XPCConnection::registerService(const QString& serviceName, const QString& executablePath)
{
    // Affects the next start only; a running process stays. An empty path removes the entry, and
    // the name resolves to the libexec folder again.
    std::lock_guard lock(registryMutex());
    if (executablePath.isEmpty())
        registry().erase(serviceName);
    else
        registry()[serviceName] = executablePath;
}

QString XPCConnection::executableForService(const QString& serviceName)
{
    {
        std::lock_guard lock(registryMutex());
        const auto it = registry().find(serviceName);
        if (it != registry().end())
            return it->second;
    }
    // The name comes from our own code, but it still must not walk out of libexec/.
    const QString last = serviceName.section(QLatin1Char('.'), -1);
    if (last.isEmpty() || last.contains(QLatin1Char('/')) || last.startsWith(QLatin1Char('.')))
        return {};
    return Bundle::libexecDirectory() + QLatin1Char('/') + last;
}

void XPCConnection::setCrashReportDirectory(const QString& path)
{
    std::lock_guard lock(crashDirectoryMutex());
    crashDirectorySetting() = path;
}

QString XPCConnection::crashReportDirectory()
{
    {
        std::lock_guard lock(crashDirectoryMutex());
        // A set path wins even when empty, which writeCrashReport() takes as reports turned off.
        if (crashDirectorySetting())
            return *crashDirectorySetting();
    }
    const QString home = Paths::homeDirectory();
    return home.isEmpty() ? QString() : home + QStringLiteral("/Library/Logs/DiagnosticReports");
}

QString XPCConnection::serviceName() const
{
    return m_impl->serviceName;
}

void XPCConnection::setInterruptionHandler(std::function<void()> handler)
{
    // The handler runs on the I/O thread, so it must bring its own locking or hop to another
    // thread for state it shares.
    std::lock_guard lock(m_impl->mutex);
    m_impl->interruptionHandler = std::move(handler);
}

void XPCConnection::setInvalidationHandler(std::function<void()> handler)
{
    // Runs on whichever thread invalidates, which may be one whose send() could not start the
    // service.
    std::lock_guard lock(m_impl->mutex);
    m_impl->invalidationHandler = std::move(handler);
}

void XPCConnection::send(const QString& method, const QJsonArray& args)
{
    m_impl->send(method, args, nullptr, nullptr, false);
}

void XPCConnection::send(const QString& method, const QJsonArray& args, ReplyHandler reply, ErrorHandler error)
{
    m_impl->send(method, args, std::move(reply), std::move(error), true);
}

void XPCConnection::invalidate()
{
    m_impl->invalidate();
}

bool XPCConnection::isInvalidated() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->invalidated;
}

qint64 XPCConnection::processIdentifier() const
{
    // 0 before the first send, after invalidation, and between a death and the next start.
    std::lock_guard lock(m_impl->mutex);
    return m_impl->pid;
}
