#include "FileManager.h"

#include "PartialFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <memory>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Large enough for full-speed sequential copies, small enough to keep memory flat.
constexpr size_t kBufferSize = 1 << 20;
// One kernel copy step: a copy of any size keeps going in steps of this many bytes.
constexpr size_t kChunkSize = 8 << 20;
// A result folder deeper than this is not a repair's output; refusing it bounds the recursion.
constexpr int kMaxFolderDepth = 64;

std::mutex& seamMutex()
{
    static std::mutex mutex;
    return mutex;
}

FileManager::WriteSeam& writeSeam()
{
    static FileManager::WriteSeam seam;
    return seam;
}

FileManager::WriteSeam currentSeam()
{
    std::lock_guard lock(seamMutex());
    return writeSeam();
}

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// Closes on scope exit unless released; the close error of a written file is checked apart.
struct Fd
{
    int fd = -1;
    explicit Fd(int value) : fd(value) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int release()
    {
        const int value = fd;
        fd = -1;
        return value;
    }
};

// Copies every byte of the regular file at `from` into `out`, then flushes it to disk.
int copyBytes(const QByteArray& from, int out, const QString& destination)
{
    // O_NONBLOCK keeps a FIFO that replaced a result from blocking the open; it does not change
    // reads of a regular file.
    Fd in(::open(from.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (in.fd < 0)
        return errno == ELOOP ? ENOENT : errno;
    struct stat info {};
    if (::fstat(in.fd, &info) != 0)
        return errno;
    if (!S_ISREG(info.st_mode))
        return ENOENT;
    if (const int error = FileManager::copyContents(in.fd, out, destination))
        return error;
    // Exported files read like any other file of the user's, not like a private temporary.
    if (::fchmod(out, 0644) != 0)
        return errno;
    if (::fsync(out) != 0)
        return errno;
    return 0;
}

// Writes `from` into the new file `to`, which must not exist (inside a folder being built).
int copyFileExclusive(const QByteArray& from, const QByteArray& to, const QString& destination)
{
    Fd out(::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.fd < 0)
        return errno;
    int error = copyBytes(from, out.fd, destination);
    if (::close(out.release()) != 0 && error == 0)
        error = errno;
    return error;
}

// Fills the empty folder `to` with the regular files and folders of `from`.
int copyFolderContents(const QByteArray& from, const QByteArray& to, const QString& destination, int depth)
{
    if (depth > kMaxFolderDepth)
        return ELOOP;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(from.constData()), &::closedir);
    if (!dir)
        return errno;
    while (const dirent* entry = ::readdir(dir.get())) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray source = from + '/' + name;
        const QByteArray target = to + '/' + name;
        struct stat info {};
        if (::lstat(source.constData(), &info) != 0)
            return errno;
        int error = 0;
        if (S_ISDIR(info.st_mode)) {
            if (::mkdir(target.constData(), 0755) != 0)
                return errno;
            error = copyFolderContents(source, target, destination, depth + 1);
        } else if (S_ISREG(info.st_mode)) {
            error = copyFileExclusive(source, target, destination);
        }
        if (error != 0)
            return error;
    }
    return 0;
}

QString folderOf(const QString& destination)
{
    return QFileInfo(destination).absolutePath();
}

// Written unnamed in the destination's folder and linked into place once complete and flushed.
int copyFile(const QString& source, const QString& destination)
{
    PartialFile out(folderOf(destination));
    if (out.error() != 0)
        return out.error();
    int error = copyBytes(encoded(source), out.fd(), destination);
    if (error == 0)
        error = out.commit(destination);
    return error;
}

// Built in a hidden partial folder beside the destination and moved in whole.
int copyFolder(const QString& source, const QString& destination)
{
    PartialFile out(folderOf(destination), PartialFile::Kind::Folder);
    if (out.error() != 0)
        return out.error();
    const QByteArray temp = encoded(out.path());
    int error = copyFolderContents(encoded(source), temp, destination, 0);
    if (error == 0 && ::fchmod(out.fd(), 0755) != 0)
        error = errno;
    if (error == 0)
        error = out.commit(destination);
    return error;
}

} // namespace

int FileManager::copyItem(const QString& source, const QString& destination)
{
    if (source.isEmpty() || destination.isEmpty())
        return ENOENT;
    struct stat info {};
    if (::lstat(encoded(source).constData(), &info) != 0)
        return errno;
    if (fileExists(destination))
        return EEXIST;
    if (S_ISDIR(info.st_mode))
        return copyFolder(source, destination);
    if (S_ISREG(info.st_mode))
        return copyFile(source, destination);
    return ENOENT;
}

int FileManager::moveItem(const QString& source, const QString& destination)
{
    const QByteArray from = encoded(source);
    const QByteArray to = encoded(destination);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    // The file system cannot refuse a replacement by itself: hold the name with an exclusive
    // creation first, then replace only that reservation.
    struct stat info {};
    if (::lstat(from.constData(), &info) != 0)
        return errno;
    const bool folder = S_ISDIR(info.st_mode);
    if (folder) {
        if (::mkdir(to.constData(), 0700) != 0)
            return errno;
    } else {
        const int fd = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return errno;
        ::close(fd);
    }
    if (::rename(from.constData(), to.constData()) != 0) {
        const int error = errno;
        folder ? ::rmdir(to.constData()) : ::unlink(to.constData());
        return error;
    }
    return 0;
}

int FileManager::copyContents(int in, int out, const QString& destination)
{
    const WriteSeam seam = currentSeam();
    qint64 written = 0;
    // The kernel copies between the files itself where it can (no pass through our memory); a
    // file system that cannot gets the plain read and write loop.
    bool kernelCopy = true;
    while (kernelCopy) {
        if (seam) {
            if (const int injected = seam(destination, written))
                return injected;
        }
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kChunkSize, 0);
        if (n > 0) {
            written += n;
            continue;
        }
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        if (written == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EPERM))
            kernelCopy = false;
        else
            return errno;
    }
    if (kernelCopy)
        return 0;
    std::vector<char> buffer(kBufferSize);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        ssize_t done = 0;
        while (done < n) {
            if (seam) {
                if (const int injected = seam(destination, written))
                    return injected;
            }
            const ssize_t w = ::write(out, buffer.data() + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            if (w == 0)
                return ENOSPC;
            done += w;
            written += w;
        }
    }
}

bool FileManager::fileExists(const QString& path)
{
    struct stat info {};
    return !path.isEmpty() && ::lstat(encoded(path).constData(), &info) == 0;
}

void FileManager::setWriteSeamForTesting(WriteSeam seam)
{
    std::lock_guard lock(seamMutex());
    writeSeam() = std::move(seam);
}
