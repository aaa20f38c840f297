/*
 * Provides the private log folder and a writer for single log lines. logPath chooses the folder,
 * creates it and checks its owner and mode on every call, returning an empty string on failure.
 * writeData does not use that folder itself: it hands the line to Qt's message logging.
 */
#include "VyLog.h"

#include "Paths.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex g_mutex;
QString g_testPath;

// The logs name files of the user and may hold paths of their documents: nobody else reads them.
bool ensurePrivateFolder(const QString& path)
{
    if (!QDir().mkpath(path))
        return false;
    // Owner and mode are read and changed through one descriptor, so they concern the same folder
    // even if the path is replaced meanwhile. O_NOFOLLOW refuses a symbolic link as the last
    // component.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid();
    // The mask includes the setuid, setgid and sticky bits, so 02700 is reset to 0700 as well.
    if (ok && (st.st_mode & 07777) != 0700)
        ok = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return ok;
}

} // namespace

VyLog& VyLog::shared()
{
    static VyLog instance;
    return instance;
}

QString VyLog::logPath() const
{
    std::lock_guard lock(g_mutex);
    QString path = g_testPath;
    if (path.isEmpty()) {
        QString app = QCoreApplication::applicationName();
        if (app.isEmpty() || app.contains(QLatin1Char('/')) || app.startsWith(QLatin1Char('.')))
            app = QStringLiteral("Mendquill");
        // Earlier versions kept the logs in a data folder named after the application.
        path = Paths::dataSubdirectory(QStringLiteral("Logs"), app,
                                       {QStringLiteral("*.log"), QStringLiteral("*.log.*"),
                                        QStringLiteral("com.quennard.Kestmod")});
        if (path.isEmpty())
            return {};
    }
    if (!ensurePrivateFolder(path)) {
        qWarning().noquote() << "Cannot use the log folder" << path;
        return {};
    }
    return path;
}

void VyLog::writeData(const QString& line)
{
    QString text = line;
    // Keeps one call on one log line; a CR LF pair becomes two spaces.
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    QMessageLogger("VyLog", 0, "VyLog::writeData").info().noquote() << text;
}

void VyLog::setLogPathForTesting(const QString& path)
{
    std::lock_guard lock(g_mutex);
    g_testPath = path;
}

