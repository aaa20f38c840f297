/*
 * Finds the long empty stretches of a file and presents the rest as one shorter input.
 * CompactInput::of walks the file once, gathers the stretches as file ranges and turns them into
 * segments that lie end to end in view offsets. The reading methods then work in those offsets
 * alone: read looks up the segment under the position and translates it to a file offset, and
 * findAndSkipNextEOL is built on read and unreadCh. The descriptor is borrowed, so it must stay
 * open as long as the view is read.
 */
#include "CompactInput.h"

#include "BudgetedInput.h"
#include "SourceFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

namespace {

// Zeros are looked for in whole blocks, as file systems keep holes: a run is the blocks between
// two that hold a byte, and its edges (less than a block each) stay in the view.
constexpr int64_t kBlock = 4096;
constexpr int64_t kChunk = 256 * kBlock;

bool isZero(const char* block, int64_t length)
{
    uint64_t word = 0;
    for (int64_t i = 0; i + 8 <= length; i += 8) {
        uint64_t w;
        std::memcpy(&w, block + i, 8);
        word |= w;
        if (word)
            return false;
    }
    // The up to seven bytes the word loop left: for a length of 4003 it covers 4000, and bytes
    // 4000 to 4002 are looked at here.
    for (int64_t i = length & ~int64_t(7); i < length; ++i)
        if (block[i])
            return false;
    return true;
}

} // namespace

std::shared_ptr<CompactInput> CompactInput::of(int fd, ReadBudget& budget, const std::string& name)
{
    const int64_t size = SourceFile::size(fd);
    if (size <= 0)
        return nullptr;
    std::vector<std::pair<int64_t, int64_t>> empty; // [begin, end) of each stretch
    // -1 while no run is open. An open run carries on across chunks and holes, so zeros written
    // before a hole, the hole itself and zeros after it count as one run.
    int64_t runStart = -1;
    const auto runEnds = [&](int64_t at) {
        if (runStart >= 0 && at - runStart >= kMinStretch)
            empty.emplace_back(runStart, at);
        runStart = -1;
    };
    std::unique_ptr<char[]> chunk(new char[size_t(kChunk)]);
    int64_t pos = 0;
    while (pos < size) {
        budget.charge(0); // the deadline, not the bytes: each is looked at once, as a hole costs nothing
        // Where the next data begins; a file system that cannot tell has data everywhere.
        off_t data = ::lseek(fd, off_t(pos), SEEK_DATA);
        // ENXIO means no data follows pos: the rest is a hole, and the loop ends with the run
        // still open for runEnds(size) to close.
        if (data < 0)
            data = errno == ENXIO ? off_t(size) : off_t(pos);
        if (data > pos && runStart < 0)
            runStart = pos; // a hole reads as zeros
        if (data >= size)
            break;
        off_t hole = ::lseek(fd, data, SEEK_HOLE);
        if (hole < 0 || hole > size)
            hole = off_t(size);
        for (int64_t at = data; at < hole;) {
            const int64_t length = std::min<int64_t>(kChunk, hole - at);
            if (!SourceFile::readAt(fd, at, chunk.get(), length))
                return nullptr; // the file shrank: the reads that follow will tell
            for (int64_t b = 0; b < length; b += kBlock) {
                const int64_t blockLength = std::min(kBlock, length - b);
                if (isZero(chunk.get() + b, blockLength)) {
                    if (runStart < 0)
                        runStart = at + b;
                } else {
                    runEnds(at + b);
                }
            }
            at += length;
            budget.charge(0);
        }
        pos = hole;
    }
    runEnds(size);
    if (empty.empty())
        return nullptr;

    // 8192 bytes of data, 2 MiB of zeros and 4096 bytes of data become {0, 0, 8192}, {8192, -1, 1}
    // and {8193, 2105344, 4096}, a view of 12289 bytes. View offsets must start at 0 and leave no
    // gap, as read relies on it.
    std::vector<Segment> segments;
    int64_t view = 0;
    int64_t from = 0;
    for (const auto& [begin, end] : empty) {
        if (begin > from) {
            segments.push_back({view, from, begin - from});
            view += begin - from;
        }
        segments.push_back({view, -1, 1});
        view += 1;
        from = end;
    }
    if (from < size)
        segments.push_back({view, from, size - from});
    std::shared_ptr<CompactInput> input(new CompactInput(fd, std::move(segments), name));
    input->m_stretches = empty.size();
    for (const auto& [begin, end] : empty)
        input->m_stretchBytes += end - begin;
    return input;
}

CompactInput::CompactInput(int fd, std::vector<Segment> segments, std::string name)
    : m_fd(fd), m_segments(std::move(segments)), m_name(std::move(name))
{
    if (!m_segments.empty())
        m_size = m_segments.back().viewOffset + m_segments.back().length;
}

qpdf_offset_t CompactInput::findAndSkipNextEOL()
{
    char c = 0;
    for (;;) {
        if (read(&c, 1) == 0)
            return m_pos;
        if (c == '\r' || c == '\n')
            break;
    }
    // The position is already one past the line end. The loop below passes the rest of a run such
    // as \r\n and steps back over the first other byte, so the next read starts with it.
    const qpdf_offset_t result = m_pos - 1;
    while (read(&c, 1) == 1) {
        if (c != '\r' && c != '\n') {
            unreadCh(c);
            break;
        }
    }
    return result;
}

std::string const& CompactInput::getName() const
{
    return m_name;
}

qpdf_offset_t CompactInput::tell()
{
    return m_pos;
}

void CompactInput::seek(qpdf_offset_t offset, int whence)
{
    int64_t base = 0;
    if (whence == SEEK_CUR)
        base = m_pos;
    else if (whence == SEEK_END)
        base = m_size;
    // Both tests come before the sum, so it can neither turn negative nor overflow. A position
    // past the end is let through; read returns 0 there.
    if (offset < -base || (offset > 0 && base > INT64_MAX - offset))
        throw std::runtime_error(m_name + ": seek before the start of the file");
    m_pos = base + offset;
}

void CompactInput::rewind()
{
    m_pos = 0;
}

size_t CompactInput::read(char* buffer, size_t length)
{
    last_offset = m_pos;
    size_t done = 0;
    // A request that spans segments is filled piece by piece. The position is never negative and
    // the first segment starts at 0, so the lookup always has a segment to step back to.
    while (done < length && m_pos < m_size) {
        // The segment holding m_pos: the last that starts at or before it.
        const auto it = std::upper_bound(m_segments.begin(), m_segments.end(), m_pos,
                                         [](int64_t pos, const Segment& s) { return pos < s.viewOffset; }) - 1;
        const int64_t within = m_pos - it->viewOffset;
        const int64_t n = std::min<int64_t>(int64_t(length - done), it->length - within);
        if (it->fileOffset < 0)
            std::memset(buffer + done, '\n', size_t(n));
        else if (!SourceFile::readAt(m_fd, it->fileOffset + within, buffer + done, n))
            throw std::runtime_error(m_name + ": read error");
        done += size_t(n);
        m_pos += n;
    }
    return done;
}

void CompactInput::unreadCh(char)
{
    if (m_pos > 0)
        --m_pos;
}
