#include "PartialFile.h"

#include "FileManager.h"

#include <QByteArrayView>
#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kPrefix[] = ".mendquill-partial-";
constexpr int kPrefixLength = int(sizeof kPrefix) - 1;
constexpr int kRandomLength = 6;
// After the random letters: '-' and this many hex digits of the tag.
constexpr int kTagLength = 16;
constexpr int kNameLength = kPrefixLength + kRandomLength + 1 + kTagLength;
// A partial folder is a copy of a repair's result folder, never deeper than FileManager copies.
constexpr int kMaxFolderDepth = 64;

std::atomic_bool g_unnamedAllowed{true};

bool isLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The tag binds the random letters to the folder the partial was made in (its device and inode)
// and to the writer's user: a user's own file cannot carry a matching one by chance (one in 2^64),
// nor does a copy of a leftover moved into another folder.
QByteArray tagOf(std::string_view letters, const struct stat& folder)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView(letters.data(), qsizetype(letters.size())));
    hash.addData(QByteArray::number(qulonglong(folder.st_dev)) + ' ' + QByteArray::number(qulonglong(folder.st_ino)) + ' '
                 + QByteArray::number(qulonglong(::geteuid())));
    return hash.result().toHex().left(kTagLength);
}

bool isPartialName(const char* name)
{
    const std::string_view n(name);
    if (n.size() != size_t(kNameLength) || n.substr(0, size_t(kPrefixLength)) != kPrefix || n[size_t(kPrefixLength + kRandomLength)] != '-')
        return false;
    for (const char c : n.substr(size_t(kPrefixLength), size_t(kRandomLength))) {
        if (!isLetterOrDigit(c))
            return false;
    }
    for (const char c : n.substr(size_t(kPrefixLength + kRandomLength + 1))) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// A partial of ours in the folder described by folder: the name's pattern and its tag.
bool isOwnPartialName(const char* name, const struct stat& folder)
{
    if (!isPartialName(name))
        return false;
    const std::string_view n(name);
    return tagOf(n.substr(size_t(kPrefixLength), size_t(kRandomLength)), folder)
        == QByteArray(name + kPrefixLength + kRandomLength + 1, kTagLength);
}

QByteArray randomName(const struct stat& folder)
{
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray random;
    for (int i = 0; i < kRandomLength; ++i)
        random.append(letters[QRandomGenerator::system()->bounded(int(sizeof letters) - 1)]);
    return kPrefix + random + '-' + tagOf(std::string_view(random.constData(), size_t(random.size())), folder);
}

// Empties the open folder dirFd without following links; false when something stayed.
bool removeContents(int dirFd, int depth)
{
    if (depth > kMaxFolderDepth)
        return false;
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return false;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listFd), &::closedir);
    if (!dir) {
        ::close(listFd);
        return false;
    }
    bool ok = true;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat info {};
        if (::fstatat(listFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            const int sub = ::openat(listFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                ok = false;
                continue;
            }
            ok = removeContents(sub, depth + 1) && ok;
            ::close(sub);
            ok = ::unlinkat(listFd, entry->d_name, AT_REMOVEDIR) == 0 && ok;
        } else {
            ok = ::unlinkat(listFd, entry->d_name, 0) == 0 && ok;
        }
    }
    return ok;
}

// Removes the entry `name` of folderFd when it is still the object open as fd (described by
// info): a name another writer took meanwhile is left alone.
void removeIfSame(int folderFd, const char* name, int fd, const struct stat& info)
{
    struct stat now {};
    if (::fstatat(folderFd, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != info.st_dev || now.st_ino != info.st_ino)
        return;
    if (S_ISDIR(info.st_mode)) {
        removeContents(fd, 0);
        ::unlinkat(folderFd, name, AT_REMOVEDIR);
    } else {
        ::unlinkat(folderFd, name, 0);
    }
}

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

} // namespace

PartialFile::PartialFile(const QString& folder, Kind kind)
    : m_kind(kind)
{
    if (folder.isEmpty()) {
        m_error = ENOENT;
        return;
    }
    removeLeftovers(folder);
    const QByteArray native = QFile::encodeName(folder);
    if (kind == Kind::File && g_unnamedAllowed)
        makeUnnamed(native);
    if (m_fd < 0)
        makeNamed(native);
}

PartialFile::~PartialFile()
{
    if (m_fd < 0)
        return;
    if (!m_unnamed) {
        struct stat info {};
        const QByteArray path = QFile::encodeName(m_path);
        const int folderFd = ::open(folderOf(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folderFd >= 0 && ::fstat(m_fd, &info) == 0)
            removeIfSame(folderFd, nameOf(path).constData(), m_fd, info);
        if (folderFd >= 0)
            ::close(folderFd);
    }
    forget();
}

void PartialFile::makeUnnamed(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
        return; // refused by the file system (or failing anyway): the named way says why
    const QString path = QStringLiteral("/proc/self/fd/") + QString::number(fd);
    // Without /proc the file can be neither reopened nor linked into place.
    if (::access(QFile::encodeName(path).constData(), F_OK) != 0) {
        ::close(fd);
        return;
    }
    // Held for commitReplacing(), which names the file for a moment before the final rename.
    ::flock(fd, LOCK_EX);
    m_fd = fd;
    m_path = path;
    m_unnamed = true;
}

void PartialFile::makeNamed(const QByteArray& folder)
{
    struct stat folderInfo {};
    if (::stat(folder.constData(), &folderInfo) != 0) {
        m_error = errno;
        return;
    }
    // A clean-up elsewhere can open and remove a new partial between its creation and our lock;
    // we then see it gone and make another. A name already there is never taken.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QByteArray path = folder + '/' + randomName(folderInfo);
        int fd = -1;
        if (m_kind == Kind::File) {
            fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        } else if (::mkdir(path.constData(), 0700) == 0) {
            fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                ::rmdir(path.constData());
        }
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            m_error = errno;
            return;
        }
        // Where the file system has no locks the clean-up cannot take one either and removes
        // nothing, so the partial is safe unlocked.
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            m_error = errno;
            ::close(fd);
            return;
        }
        if (info.st_nlink == 0) {
            ::close(fd);
            continue;
        }
        m_fd = fd;
        m_path = QFile::decodeName(path);
        m_error = 0;
        return;
    }
    m_error = EAGAIN;
}

void PartialFile::forget()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_path.clear();
    m_unnamed = false;
}

int PartialFile::commit(const QString& finalPath)
{
    if (m_fd < 0)
        return m_error != 0 ? m_error : EBADF;
    int error = 0;
    if (m_unnamed) {
        // linkat never replaces: an existing name gives EEXIST.
        if (::linkat(AT_FDCWD, QFile::encodeName(m_path).constData(), AT_FDCWD, QFile::encodeName(finalPath).constData(),
                     AT_SYMLINK_FOLLOW)
            != 0)
            error = errno;
    } else {
        error = FileManager::moveItem(m_path, finalPath);
    }
    if (error == 0)
        forget();
    return error;
}

int PartialFile::commitReplacing(const QString& finalPath)
{
    if (m_fd < 0)
        return m_error != 0 ? m_error : EBADF;
    const QByteArray target = QFile::encodeName(finalPath);
    if (!m_unnamed) {
        if (::rename(QFile::encodeName(m_path).constData(), target.constData()) != 0)
            return errno;
        forget();
        return 0;
    }
    // Only a name can be renamed over another: the file takes a partial's name for that moment,
    // still under our lock, so a clean-up leaves it alone while we live and removes it if we die.
    const QByteArray folder = folderOf(target);
    struct stat folderInfo {};
    if (::stat(folder.constData(), &folderInfo) != 0)
        return errno;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QByteArray named = folder + '/' + randomName(folderInfo);
        if (::linkat(AT_FDCWD, QFile::encodeName(m_path).constData(), AT_FDCWD, named.constData(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        if (::rename(named.constData(), target.constData()) != 0) {
            const int error = errno;
            ::unlink(named.constData());
            return error;
        }
        forget();
        return 0;
    }
    return EEXIST;
}

bool PartialFile::isPartialName(const QString& fileName)
{
    return ::isPartialName(QFile::encodeName(fileName).constData());
}

void PartialFile::removeLeftovers(const QString& folder)
{
    const int folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return;
    const int listFd = ::dup(folderFd);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(listFd >= 0 ? ::fdopendir(listFd) : nullptr, &::closedir);
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        ::close(folderFd);
        return;
    }
    const uid_t self = ::geteuid();
    struct stat folderInfo {};
    if (::fstat(folderFd, &folderInfo) != 0) {
        ::close(folderFd);
        return;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        if (!isOwnPartialName(entry->d_name, folderInfo))
            continue;
        // O_NONBLOCK: a FIFO under that name must not hang the open; it is skipped below.
        const int fd = ::openat(folderFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info {};
        // The lock is free only when no writer holds the partial open: its writer is gone.
        if (::fstat(fd, &info) == 0 && info.st_uid == self && (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            removeIfSame(folderFd, entry->d_name, fd, info);
        ::close(fd);
    }
    ::close(folderFd);
}

void PartialFile::setUnnamedAllowedForTesting(bool allowed)
{
    g_unnamedAllowed = allowed;
}
