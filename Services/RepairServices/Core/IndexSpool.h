#pragma once
// Records of one fixed size kept out of the process's memory: appended while a table is built
// (or, in a spool given its size up front, put by place from any thread), then read back by place
// from any thread. They go to an unnamed file in the given folder (it is
// gone with the process, however that ends), so the index of a long recording costs disk space,
// not memory, and only a small buffer of it is held at a time. Where no such file can be made,
// the records stay in memory, as they would without a spool.
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <sys/types.h>

class IndexSpool
{
public:
    // folder empty: in memory. bufferRecords: how many records are gathered before a write.
    IndexSpool(const QString& folder, size_t recordSize, size_t bufferRecords = 4096);
    ~IndexSpool();
    IndexSpool(const IndexSpool&) = delete;
    IndexSpool& operator=(const IndexSpool&) = delete;

    bool onDisk() const { return m_fd >= 0; }
    size_t size() const { return m_count; }
    // False once a write failed; the records appended after that are lost.
    bool append(const void* record);
    // Writes what is buffered; reads see every record appended before it.
    bool finish();
    // For a table filled by place rather than in order: count records, all zero, on an empty
    // spool; then put() and read() from any thread (each record put by one only).
    bool resize(size_t count);
    // Writes count records at index on; false when they could not be kept.
    bool put(size_t index, size_t count, const void* records);
    // Copies count records from index on into out (any thread, after finish()).
    bool read(size_t index, size_t count, void* out) const;

private:
    bool flush();
    // Writes length bytes at the file's offset at; false (and failed from then on) when it cannot.
    bool writeAt(const uint8_t* from, size_t length, off_t at);

    int m_fd = -1;
    size_t m_recordSize;
    size_t m_bufferRecords;
    size_t m_count = 0;
    size_t m_written = 0; // records in the file
    std::atomic<bool> m_failed{false};
    // Records not written yet, or every record when in memory.
    std::vector<uint8_t> m_buffer;
};
