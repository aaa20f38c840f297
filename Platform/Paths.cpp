#include "Paths.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include <cstdio>

#include <dirent.h>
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

// Deep enough for anything a repair or an unpacked package makes; a deeper tree is not ours.
constexpr int kMaxRemovalDepth = 64;

std::vector<std::string> entryNames(int dirFd)
{
    std::vector<std::string> names;
    const int listFd = ::dup(dirFd); // fdopendir owns what it is given
    if (listFd < 0)
        return names;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return names;
    }
    // The copy shares its reading position with dirFd, which an earlier listing left at the end.
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// Empties the open folder. Every entry is looked at without following links, and a link is
// removed as a link, so nothing outside the folder is ever touched.
bool removeContents(int dirFd, int depth)
{
    if (depth > kMaxRemovalDepth)
        return false;
    bool ok = true;
    for (const std::string& name : entryNames(dirFd)) {
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = ok && errno == ENOENT;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const int child = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                ok = false;
                continue;
            }
            // A folder of ours made read-only could not be emptied otherwise.
            if (st.st_uid == ::geteuid())
                ::fchmod(child, 0700);
            ok = removeContents(child, depth + 1) && ok;
            ::close(child);
            ok = ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) == 0 && ok;
        } else if (::unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT) {
            ok = false;
        }
    }
    return ok;
}

// What earlier builds left as their private root: owned by us and 0700, holding the temporary
// folder "T" (0700, ours) and, beside it, only the folders placed in the temporary folder's parent.
bool looksLikeOurOldRoot(int rootFd)
{
    struct stat st {};
    if (::fstat(rootFd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0700)
        return false;
    bool hasTemporary = false;
    for (const std::string& name : entryNames(rootFd)) {
        struct stat entry {};
        if (::fstatat(rootFd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(entry.st_mode)
            || entry.st_uid != ::geteuid())
            return false;
        if (name == "T") {
            if ((entry.st_mode & 07777) != 0700)
                return false;
            hasTemporary = true;
        }
    }
    return hasTemporary;
}

// The temporary folder's name while it is being removed.
constexpr char kAsidePrefix[] = "T.removing-";

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

QString Paths::privateRoot()
{
    std::lock_guard lock(g_mutex);
    if (!g_testRoot.isEmpty()) {
        QDir().mkpath(QFileInfo(g_testRoot).absolutePath());
        return ensurePrivateDirectory(g_testRoot) ? g_testRoot : QString();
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
            const QString root = cache + QStringLiteral("/mendquill");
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

QString Paths::dataDirectory()
{
    // The XDG rule: a relative value is invalid and ignored.
    QString base = QDir::cleanPath(qEnvironmentVariable("XDG_DATA_HOME"));
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = homeDirectory() + QStringLiteral("/.local/share");
    const QString dir = base + QStringLiteral("/mendquill");
    QDir().mkpath(base);
    std::lock_guard lock(g_mutex);
    return ensurePrivateDirectory(dir) ? dir : QString();
}

QString Paths::dataSubdirectory(const QString& name, const QString& appFolder, const QStringList& knownNames)
{
    const QString data = dataDirectory();
    if (data.isEmpty())
        return {};
    const QString target = data + QLatin1Char('/') + name;
    const QString oldApp = QFileInfo(data).absolutePath() + QLatin1Char('/') + appFolder;
    // Held through the move: a second caller waits for the folder rather than making an empty one.
    static std::mutex onceMutex;
    static QSet<QString> tried;
    std::lock_guard lock(onceMutex);
    if (appFolder.isEmpty() || appFolder.contains(QLatin1Char('/')) || tried.contains(oldApp + QLatin1Char('/') + name))
        return target;
    tried.insert(oldApp + QLatin1Char('/') + name);
    // The same folder when the application folder is spelt as ours.
    if (QDir::cleanPath(oldApp) == QDir::cleanPath(data))
        return target;
    const QString old = oldApp + QLatin1Char('/') + name;
    const QFileInfo oldInfo(old);
    if (oldInfo.isDir() && !oldInfo.isSymLink()) {
        moveFolderIfOurs(old, target, knownNames);
        // Removed only when nothing is left in it; rmdir refuses anything else.
        ::rmdir(QFile::encodeName(oldApp).constData());
    }
    return target;
}

bool Paths::moveFolderIfOurs(const QString& from, const QString& to, const QStringList& knownNames)
{
    if (from.isEmpty() || to.isEmpty())
        return false;
    const QByteArray source = QFile::encodeName(QDir::cleanPath(from));
    const QByteArray target = QFile::encodeName(QDir::cleanPath(to));
    const int fd = ::open(source.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::vector<QRegularExpression> patterns;
    for (const QString& name : knownNames)
        patterns.emplace_back(QRegularExpression::wildcardToRegularExpression(name));
    const auto known = [&](const std::string& name) {
        const QString text = QFile::decodeName(QByteArray::fromStdString(name));
        for (const QRegularExpression& pattern : patterns) {
            if (pattern.match(text).hasMatch())
                return true;
        }
        return false;
    };
    struct stat st {};
    bool ours = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    const std::vector<std::string> names = ours ? entryNames(fd) : std::vector<std::string>{};
    ours = ours && !names.empty();
    for (const std::string& name : names) {
        struct stat entry {};
        if (!ours)
            break;
        ours = ::fstatat(fd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0
               && (S_ISDIR(entry.st_mode) || S_ISREG(entry.st_mode)) && entry.st_uid == ::geteuid() && known(name);
    }
    ::close(fd);
    if (!ours) {
        qInfo().noquote() << "Kept" << from << ": it is not a folder of ours";
        return false;
    }
    // An empty folder in the way (made by an earlier start) gives way; rmdir refuses anything else.
    struct stat existing {};
    if (::lstat(target.constData(), &existing) == 0 && S_ISDIR(existing.st_mode))
        ::rmdir(target.constData());
    QDir().mkpath(QFileInfo(to).absolutePath());
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) != 0) {
        qWarning().noquote() << "Could not move" << from << "to" << to << ":" << qt_error_string(errno);
        return false;
    }
    const int moved = ::open(target.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (moved >= 0) {
        ::fchmod(moved, 0700);
        ::close(moved);
    }
    qInfo().noquote() << "Moved" << from << "to" << to;
    return true;
}

bool Paths::emptyTemporaryDirectory()
{
    const bool setAside = setTemporaryDirectoryAside();
    return removeTemporaryDirectoriesSetAside() && setAside;
}

bool Paths::setTemporaryDirectoryAside()
{
    const QString root = privateRoot();
    if (root.isEmpty())
        return true;
    const int rootFd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (rootFd < 0)
        return false;
    // Whatever asks for the temporary folder from now on gets a fresh one.
    const std::string aside = kAsidePrefix + std::to_string(QRandomGenerator::global()->generate64());
    const bool ok = ::renameat2(rootFd, "T", rootFd, aside.c_str(), RENAME_NOREPLACE) == 0 || errno == ENOENT;
    ::close(rootFd);
    if (!ok)
        qWarning().noquote() << "Could not set the temporary folder in" << root << "aside:" << qt_error_string(errno);
    return ok;
}

bool Paths::removeTemporaryDirectoriesSetAside()
{
    const QString root = privateRoot();
    if (root.isEmpty())
        return true;
    const int rootFd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (rootFd < 0)
        return false;
    // Trees set aside by a run that ended before finishing go as well.
    bool ok = true;
    for (const std::string& name : entryNames(rootFd)) {
        if (name.rfind(kAsidePrefix, 0) != 0)
            continue;
        struct stat st {};
        if (::fstatat(rootFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)
            || st.st_uid != ::geteuid())
            continue;
        const int fd = ::openat(rootFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            ok = false;
            continue;
        }
        ::fchmod(fd, 0700);
        ok = removeContents(fd, 0) && ok;
        ::close(fd);
        ok = ::unlinkat(rootFd, name.c_str(), AT_REMOVEDIR) == 0 && ok;
    }
    ::close(rootFd);
    if (!ok)
        qWarning().noquote() << "Could not empty all of the temporary folder in" << root;
    return ok;
}

bool Paths::removeLeftoverRuntimeRoot()
{
    const QString runtime = QDir::cleanPath(qEnvironmentVariable("XDG_RUNTIME_DIR"));
    // Earlier builds used the runtime folder only when nobody else could write into it; in any
    // other folder a "mendquill" was never made by us.
    if (runtime.isEmpty() || !isPrivateParent(runtime))
        return false;
    const QString old = runtime + QStringLiteral("/mendquill");

    const int parentFd = ::open(QFile::encodeName(runtime).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return false;
    bool removed = false;
    const int rootFd = ::openat(parentFd, "mendquill", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (rootFd >= 0) {
        struct stat oldStat {};
        struct stat currentStat {};
        const QString current = privateRoot();
        // The cache folder may itself lie in the runtime folder: never remove the root in use.
        const bool inUse = ::fstat(rootFd, &oldStat) == 0 && !current.isEmpty()
                           && ::stat(QFile::encodeName(current).constData(), &currentStat) == 0
                           && sameFile(oldStat, currentStat);
        if (!inUse && looksLikeOurOldRoot(rootFd)) {
            removed = removeContents(rootFd, 0) && ::unlinkat(parentFd, "mendquill", AT_REMOVEDIR) == 0;
            if (removed)
                qInfo().noquote() << "Removed the private folder an earlier version left at" << old;
            else
                qWarning().noquote() << "Could not remove all of the private folder an earlier version left at" << old;
        } else if (!inUse) {
            qInfo().noquote() << "Kept" << old << ": it is not a private folder of ours";
        }
        ::close(rootFd);
    }
    ::close(parentFd);
    return removed;
}

void Paths::setPrivateRootForTesting(const QString& path)
{
    std::lock_guard lock(g_mutex);
    g_testRoot = path.isEmpty() ? QString() : QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
}
