/*
 * Opens, measures and reads files through plain descriptors. Both open and readAll start from
 * openReadOnly, so its check that the path leads to a regular file holds for each; size repeats
 * that check on a descriptor, and readAll compares its result with the limit before it allocates.
 * Nothing is kept between calls: whoever calls openReadOnly must close the descriptor it gets.
 */
#include "SourceFile.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SourceFile {

int openReadOnly(const QString& path)
{
    if (path.isEmpty())
        return -1;
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK only for the open itself: a FIFO would otherwise wait for a writer.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // Set after close, which may change errno itself, so a caller that looks at errno finds
        // EINVAL for whatever is no regular file.
        errno = EINVAL;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

bool open(const QString& path, QFile* file)
{
    const int fd = openReadOnly(path);
    if (fd < 0)
        return false;
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

qint64 size(int fd)
{
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return qint64(st.st_size);
}

bool readAt(int fd, qint64 offset, char* buffer, qint64 length)
{
    if (offset < 0 || length < 0)
        return false;
    while (length > 0) {
        // pread may return less than asked: if 60 of 100 bytes come first, the loop next asks for
        // 40 at offset + 60.
        const ssize_t n = ::pread(fd, buffer, size_t(length), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        buffer += n;
        offset += n;
        length -= n;
    }
    return true;
}

bool readAll(const QString& path, qint64 maxBytes, QByteArray* bytes)
{
    const int fd = openReadOnly(path);
    if (fd < 0)
        return false;
    const qint64 total = size(fd);
    bool ok = total >= 0 && total <= maxBytes;
    if (ok) {
        bytes->resize(qsizetype(total));
        ok = total == 0 || readAt(fd, 0, bytes->data(), total);
        // A file that grew while being read is read as far as its size said.
    }
    ::close(fd);
    if (!ok)
        bytes->clear();
    return ok;
}

} // namespace SourceFile
