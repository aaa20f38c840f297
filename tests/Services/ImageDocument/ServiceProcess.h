#pragma once
// A repair service executable started as the application starts it (its end of a socket pair on
// descriptor 3), with a private folder tree laid out as the application lays it out: the service
// temporary folder inside "T", the save folder beside "T", and a folder for the user's files.
#include "ServiceSocket.h"
#include "TestPaths.h"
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
#include <sys/wait.h>
#include <unistd.h>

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

        m_sock = TestSupport::spawnService(QString::fromUtf8(mqBuildRoot()) + QStringLiteral("/libexec/mendquill/") + name, &m_pid);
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
        return TestSupport::nextMessage(m_sock, m_reader, kAnswerLimitMs).value(QStringLiteral("reply")).toArray();
    }

    QString root() const { return m_root.path(); }
    pid_t pid() const { return m_pid; }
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
