// A port on 127.0.0.1 for a server a test launches itself. Taken below the kernel's ephemeral
// range: a port-0 listener or an outgoing connection of a test running beside this one is never
// given it between this choice and the server's start, as it can be a port from that range.
// And a port that refuses every connection for as long as a test holds it.
#pragma once

#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

namespace TestSupport {

inline quint16 serverPort()
{
    int ephemeralLow = 32768;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const int low = QString::fromLatin1(range.readAll()).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).value(0).toInt(&ok);
        if (ok && low > 2048)
            ephemeralLow = low;
    }
    static std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> pick(std::max(1024, ephemeralLow - 12000), ephemeralLow - 1);
    for (int i = 0; i < 200; ++i) {
        const quint16 port = quint16(pick(random));
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port))
            return port;
    }
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A port on 127.0.0.1 that refuses connections: a socket bound to it that never listens. A port
// that was merely free a moment ago may meanwhile be a server's of a test running beside this
// one; this one cannot be taken while it is held. port() is 0 when no socket could be bound.
class RefusingPort
{
public:
    RefusingPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~RefusingPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

} // namespace TestSupport
