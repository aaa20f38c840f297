/*
 * Lays byte ranges of one file end to end, in the order given, and reads them as one stream.
 * Construction fixes where each range begins; a read then maps its stream offset to a file offset
 * and crosses range borders as needed.
 */
#include "FileExtents.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "RepairReport.h"

namespace qe_repair_report {

ExtentView::ExtentView(const BinaryFile& file, std::vector<FileExtent> extents)
    : m_file(file), m_extents(std::move(extents))
{
    m_starts.reserve(m_extents.size());
    for (const FileExtent& extent : m_extents) {
        m_starts.push_back(m_size);
        m_size += extent.length;
    }
}

int64_t ExtentView::readAt(uint64_t offset, void* buffer, size_t length) const
{
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < length && offset < m_size) {
        // The last extent that starts at or before offset holds it (extents are not empty).
        const auto next = std::upper_bound(m_starts.begin(), m_starts.end(), offset);
        const size_t index = static_cast<size_t>(std::distance(m_starts.begin(), next)) - 1;
        const FileExtent& extent = m_extents[index];
        // With extents of 100 and 50 bytes, m_starts is {0, 100}; offset 120 picks index 1 and
        // within 20, leaving at most 30 bytes there.
        const uint64_t within = offset - m_starts[index];
        const size_t wanted =
            static_cast<size_t>(std::min<uint64_t>(length - done, extent.length - within));
        const int64_t got = m_file.readAt(extent.offset + within, out + done, wanted);
        // An error after some progress is returned as a short count, not -1.
        if (got < 0)
            return done > 0 ? static_cast<int64_t>(done) : -1;
        done += static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
        if (static_cast<size_t>(got) < wanted)
            break;
    }
    return static_cast<int64_t>(done);
}

}  // namespace qe_repair_report
