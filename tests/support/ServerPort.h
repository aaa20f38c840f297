// A port on 127.0.0.1 for a server a test launches itself. Taken below the kernel's ephemeral
// range: a port-0 listener or an outgoing connection of a test running beside this one is never
// given it between this choice and the server's start, as it can be a port from that range.
#pragma once

#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>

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

} // namespace TestSupport
