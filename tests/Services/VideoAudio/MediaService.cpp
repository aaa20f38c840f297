/*
 * Starts a service process, exchanges framed JSON messages with it over a socket, and reaps it.
 * Requests go out through send, and call then waits for one message back. Destruction closes the
 * socket, then kills whatever has not been reaped.
 */
#include "MediaService.h"
#include "TestPaths.h"

#include "ServiceSocket.h"

#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace MediaFixtures {

namespace {

constexpr int answerLimitMs = 60000; // a safety net against a hung service, not a speed target

} // namespace

Service::Service(const QString& name)
{
    m_sock = TestSupport::spawnService(QString::fromUtf8(mqBuildRoot()) + QStringLiteral("/libexec/mendquill/") + name, &m_pid);
    m_pidfd = int(::syscall(SYS_pidfd_open, m_pid, 0));
}

Service::~Service()
{
    closeConnection();
    kill();
    if (m_pidfd >= 0)
        ::close(m_pidfd);
}

void Service::closeConnection()
{
    if (m_sock >= 0)
        ::close(m_sock);
    m_sock = -1;
}

void Service::kill()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        // Zero marks the child as reaped, so a later call cannot signal a process that reused the
        // number.
        m_pid = 0;
    }
}

bool Service::exitsWithin(int ms)
{
    // A pidfd polls readable once the process ends; waitpid must still collect it.
    pollfd p{m_pidfd, POLLIN, 0};
    if (::poll(&p, 1, ms) != 1)
        return false;
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = 0;
    return true;
}

bool Service::send(const QString& method, const QJsonArray& args)
{
    const QJsonObject request{{"id", m_nextId++}, {"method", method}, {"args", args}};
    return XPCWire::writeAll(m_sock, XPCWire::encode(request));
}

QJsonObject Service::next()
{
    return TestSupport::nextMessage(m_sock, m_reader, answerLimitMs);
}

QJsonArray Service::call(const QString& method, const QJsonArray& args)
{
    if (!send(method, args))
        return {};
    // The next message counts as the answer, whatever its id; without a reply array the result is
    // empty.
    return next().value("reply").toArray();
}

} // namespace MediaFixtures
