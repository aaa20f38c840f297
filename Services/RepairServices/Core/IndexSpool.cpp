/*
 * Stores record i at byte i * m_recordSize, in a file or, while m_fd is -1, in m_buffer. A spool
 * is filled either by append() and then finish(), or by resize() and then put(). On disk,
 * m_written bounds what read() may fetch. A failed write sets m_failed for good, and later
 * appends, puts and reads return false.
 */
#include "IndexSpool.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

IndexSpool::IndexSpool(const QString& folder, size_t recordSize, size_t bufferRecords)
    : m_recordSize(recordSize)
    , m_bufferRecords(bufferRecords > 0 ? bufferRecords : 1)
{
    // A failed open leaves m_fd at -1, which is the in-memory mode, so it is not an error.
    if (!folder.isEmpty())
        m_fd = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

IndexSpool::~IndexSpool()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool IndexSpool::append(const void* record)
{
    if (m_failed)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(record);
    m_buffer.insert(m_buffer.end(), bytes, bytes + m_recordSize);
    ++m_count;
    if (m_fd >= 0 && m_count - m_written >= m_bufferRecords)
        return flush();
    return true;
}

bool IndexSpool::finish()
{
    if (m_failed)
        return false;
    if (m_fd < 0) {
        m_buffer.shrink_to_fit();
        return true;
    }
    if (!flush())
        return false;
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<uint8_t>().swap(m_buffer);
    return true;
}

bool IndexSpool::flush()
{
    // The buffer starts at record m_written: with 4096 written and 8-byte records, it goes to
    // offset 32768.
    if (!writeAt(m_buffer.data(), m_buffer.size(), off_t(m_written * m_recordSize)))
        return false;
    m_written = m_count;
    m_buffer.clear();
    return true;
}

bool IndexSpool::resize(size_t count)
{
    if (m_failed || m_count != 0)
        return false;
    if (m_fd >= 0 && ::ftruncate(m_fd, off_t(count * m_recordSize)) != 0) {
        // No room for it on disk: the records stay in memory.
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_fd < 0)
        m_buffer.assign(count * m_recordSize, 0);
    m_count = count;
    // ftruncate fills with zeros, so places not yet put can already be read.
    m_written = m_fd >= 0 ? count : 0;
    return true;
}

bool IndexSpool::put(size_t index, size_t count, const void* records)
{
    // Subtracting avoids overflow in index + count: of 10 records, 3 from index 8 are refused, as
    // 3 > 2.
    if (m_failed || index > m_count || count > m_count - index)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(records);
    if (m_fd < 0) {
        std::memcpy(m_buffer.data() + index * m_recordSize, bytes, count * m_recordSize);
        return true;
    }
    return writeAt(bytes, count * m_recordSize, off_t(index * m_recordSize));
}

bool IndexSpool::writeAt(const uint8_t* from, size_t length, off_t at)
{
    while (length > 0) {
        const ssize_t put = ::pwrite(m_fd, from, length, at);
        if (put < 0 && errno == EINTR)
            continue;
        // Zero bytes written also counts as failure, or the loop might never end.
        if (put <= 0) {
            m_failed = true;
            return false;
        }
        from += put;
        length -= size_t(put);
        at += put;
    }
    return true;
}

bool IndexSpool::read(size_t index, size_t count, void* out) const
{
    if (m_failed || index > m_count || count > m_count - index)
        return false;
    if (count == 0)
        return true;
    const size_t length = count * m_recordSize;
    if (m_fd < 0) {
        std::memcpy(out, m_buffer.data() + index * m_recordSize, length);
        return true;
    }
    // Records still in the buffer are refused: with 5000 appended and 4096 written, reading 10
    // from 4090 fails until finish().
    if (index + count > m_written)
        return false;
    auto* into = static_cast<uint8_t*>(out);
    auto at = off_t(index * m_recordSize);
    for (size_t done = 0; done < length;) {
        const ssize_t got = ::pread(m_fd, into + done, length - done, at + off_t(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += size_t(got);
    }
    return true;
}
