#pragma once
// A repair service executable started as the application starts it: its end of a socket pair on
// descriptor 3, no shell. Shared by the service tests that talk the wire themselves.
#include "XPCWire.h"

#include <QFile>
#include <QJsonObject>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

extern char** environ;

namespace TestSupport {

// Starts the executable at path; returns our end of its connection and sets *pid.
inline int spawnService(const QString& path, pid_t* pid)
{
    int fds[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
    const int childFd = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
    ::close(fds[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, childFd, 3);
    const QByteArray native = QFile::encodeName(path);
    char* argv[] = {const_cast<char*>(native.constData()), nullptr};
    ::posix_spawn(pid, native.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(childFd);
    return fds[0];
}

// The next whole message on sock, or an empty object when the service closed the connection or
// sent nothing within limitMs.
inline QJsonObject nextMessage(int sock, XPCWire::FrameReader& reader, int limitMs)
{
    char buffer[4096];
    for (;;) {
        QJsonObject message;
        if (reader.next(&message) == XPCWire::FrameReader::Result::Message)
            return message;
        pollfd p{sock, POLLIN, 0};
        if (::poll(&p, 1, limitMs) != 1)
            return {};
        const ssize_t n = ::read(sock, buffer, sizeof buffer);
        if (n <= 0)
            return {};
        reader.append(buffer, n);
    }
}

} // namespace TestSupport
