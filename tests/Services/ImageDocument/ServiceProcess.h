#pragma once
// A repair service executable started as the application starts it (its end of a socket pair on
// descriptor 3), with a private folder tree laid out as the application lays it out: the service
// temporary folder inside "T", the save folder beside "T", and a folder for the user's files.
#include "XPCWire.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ImageDocumentTests {

// A safety net against a hung service, not a speed target.
constexpr int kAnswerLimitMs = 30000;

class ServiceProcess
{
public:
    ServiceProcess(const QString& name, const QString& init, const QString& folderName)
    {
        m_root.setAutoRemove(true);
        temporaryFolder = m_root.filePath(QStringLiteral("T/") + folderName);
        saveFolder = m_root.filePath(folderName);
        userFolder = m_root.filePath(QStringLiteral("user"));
        QDir().mkpath(temporaryFolder);
        QDir().mkpath(saveFolder);
        QDir().mkpath(userFolder);
        QDir().mkpath(m_root.filePath(QStringLiteral("logs")));

        int fds[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
        const int childFd = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
        ::close(fds[1]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, childFd, 3);
        const QByteArray path = QFile::encodeName(QStringLiteral(MQ_BUILD_ROOT "/libexec/mendquill/") + name);
        char* argv[] = {const_cast<char*>(path.constData()), nullptr};
        ::posix_spawn(&m_pid, path.constData(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(childFd);
        m_sock = fds[0];
        initialised = call(init, {QStringLiteral("/res"), m_root.filePath(QStringLiteral("logs")), temporaryFolder}) == QJsonArray{0};
    }

    ~ServiceProcess()
    {
        if (m_sock >= 0)
            ::close(m_sock);
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }

    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // The reply values, or an empty array when the service answered nothing.
    QJsonArray call(const QString& method, const QJsonArray& args)
    {
        const QJsonObject request{{"id", ++m_id}, {"method", method}, {"args", args}};
        if (!XPCWire::writeAll(m_sock, XPCWire::encode(request)))
            return {};
        char buffer[4096];
        for (;;) {
            QJsonObject message;
            if (m_reader.next(&message) == XPCWire::FrameReader::Result::Message)
                return message.value(QStringLiteral("reply")).toArray();
            pollfd p{m_sock, POLLIN, 0};
            if (::poll(&p, 1, kAnswerLimitMs) != 1)
                return {};
            const ssize_t n = ::read(m_sock, buffer, sizeof buffer);
            if (n <= 0)
                return {};
            m_reader.append(buffer, n);
        }
    }

    QString root() const { return m_root.path(); }
    QString userFile(const QString& name) const { return userFolder + QLatin1Char('/') + name; }
    QString saveFile(const QString& name) const { return saveFolder + QLatin1Char('/') + name; }

    // Every file and folder below the root except the service log, relative to the root.
    QSet<QString> tree() const
    {
        QSet<QString> entries;
        QDirIterator it(m_root.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = QDir(m_root.path()).relativeFilePath(it.next());
            if (!path.startsWith(QLatin1String("logs")))
                entries.insert(path);
        }
        return entries;
    }

    QString temporaryFolder;
    QString saveFolder;
    QString userFolder;
    bool initialised = false;

private:
    QTemporaryDir m_root;
    pid_t m_pid = 0;
    int m_sock = -1;
    qint64 m_id = 0;
    XPCWire::FrameReader m_reader;
};

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QByteArray digest(const QString& path)
{
    return QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256);
}

} // namespace ImageDocumentTests
