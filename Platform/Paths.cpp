#include "Paths.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex g_mutex;
QString g_testRoot;
QString g_fallbackRoot; // made once per process when no usable parent exists

// A parent is usable when it is a folder owned by us that nobody else can write into: nobody
// else can then swap our folder inside it. A symbolic link to such a folder is fine.
bool isPrivateParent(const QString& path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Creates the folder 0700 or accepts an existing one only when it is a real folder (not a link)
// owned by us, tightening its mode to 0700.
bool ensurePrivateDirectory(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        qWarning().noquote() << "Cannot create the private folder" << path << ":" << qt_error_string(errno);
        return false;
    }
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        qWarning().noquote() << "Refusing the private folder" << path << ":" << qt_error_string(errno);
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    if (ok && (st.st_mode & 07777) != 0700)
        ok = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    if (!ok)
        qWarning().noquote() << "Refusing the private folder" << path << ": not ours or its mode cannot be set";
    return ok;
}

QString fallbackRootLocked()
{
    if (!g_fallbackRoot.isEmpty() && ensurePrivateDirectory(g_fallbackRoot))
        return g_fallbackRoot;
    // The system's temporary folder is shared: only an unguessable name created 0700 is safe there.
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/mendquill-XXXXXX"));
    if (!::mkdtemp(pattern.data())) {
        qWarning().noquote() << "Cannot create a private temporary folder:" << qt_error_string(errno);
        return {};
    }
    g_fallbackRoot = QFile::decodeName(pattern);
    return g_fallbackRoot;
}

} // namespace

QString Paths::privateRoot()
{
    std::lock_guard lock(g_mutex);
    if (!g_testRoot.isEmpty()) {
        QDir().mkpath(QFileInfo(g_testRoot).absolutePath());
        return ensurePrivateDirectory(g_testRoot) ? g_testRoot : QString();
    }

    const QString runtime = QDir::cleanPath(qEnvironmentVariable("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && isPrivateParent(runtime)) {
        const QString root = runtime + QStringLiteral("/mendquill");
        if (ensurePrivateDirectory(root))
            return root;
    }

    const QString cache = QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation));
    if (!cache.isEmpty()) {
        if (!QFileInfo::exists(cache)) {
            // Made 0700 here: under a umask of 002 a default-made cache folder would be
            // group-writable and then refused as a parent.
            QDir().mkpath(QFileInfo(cache).absolutePath());
            ::mkdir(QFile::encodeName(cache).constData(), 0700);
        }
        if (isPrivateParent(cache)) {
            const QString root = cache + QStringLiteral("/mendquill-private");
            if (ensurePrivateDirectory(root))
                return root;
        }
    }

    return fallbackRootLocked();
}

QString Paths::temporaryDirectory()
{
    const QString root = privateRoot();
    if (root.isEmpty())
        return {};
    const QString dir = root + QStringLiteral("/T");
    std::lock_guard lock(g_mutex);
    return ensurePrivateDirectory(dir) ? dir : QString();
}

QString Paths::homeDirectory()
{
    return QDir::homePath();
}

QString Paths::documentsDirectory()
{
    return homeDirectory() + QStringLiteral("/Documents");
}

QString Paths::applicationSupportDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString Paths::cachesDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
}

void Paths::setPrivateRootForTesting(const QString& path)
{
    std::lock_guard lock(g_mutex);
    g_testRoot = path.isEmpty() ? QString() : QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
}
