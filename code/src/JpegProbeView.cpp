#include "JpegProbeView.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "RepairReport.h"

namespace qe_repair_report {
namespace {

constexpr uint8_t kStartOfImage = 0xD8;
constexpr uint8_t kEndOfImage = 0xD9;
constexpr uint8_t kStartOfScan = 0xDA;
constexpr uint8_t kComment = 0xFE;

// Markers without a length field: TEM, RST0-7, SOI, EOI. None belongs in a header, and none can
// be stepped over by its length.
bool IsStandalone(uint8_t marker)
{
    return marker == 0x01 || (marker >= 0xD0 && marker <= kEndOfImage);
}

void Keep(std::vector<FileExtent>& extents, uint64_t offset, uint64_t length)
{
    if (length == 0)
        return;
    if (!extents.empty() && extents.back().offset + extents.back().length == offset)
        extents.back().length += length;
    else
        extents.push_back({offset, length});
}

}  // namespace

std::vector<FileExtent> JpegProbeExtents(const BinaryFile& file)
{
    const uint64_t size = file.size();
    const std::vector<FileExtent> whole = {{0, size}};
    uint8_t head[4];
    if (size < 4 || !file.readExactAt(0, head, 2) || head[0] != 0xFF || head[1] != kStartOfImage)
        return whole;

    std::vector<FileExtent> extents;
    bool leftOut = false;
    uint64_t position = 2;
    Keep(extents, 0, 2);
    for (uint32_t segments = 0; segments < kMaxJpegHeaderSegments; ++segments) {
        // A segment's header: FF, the marker, a big-endian length that counts itself.
        if (size - position < 4 || !file.readExactAt(position, head, 4))
            break;
        const uint8_t marker = head[1];
        if (head[0] != 0xFF || marker == 0xFF || marker == 0x00 || marker == kStartOfScan ||
            IsStandalone(marker))
            break;
        const uint64_t length = (uint64_t{head[2]} << 8) | head[3];
        if (length < 2 || length > size - position - 2)
            break;
        const uint64_t segment = 2 + length;
        if (marker == kComment && length - 2 > kLongestKeptJpegComment)
            leftOut = true;
        else
            Keep(extents, position, segment);
        position += segment;
    }
    if (!leftOut)
        return whole;
    Keep(extents, position, size - position);
    return extents;
}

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
        const uint64_t within = offset - m_starts[index];
        const size_t wanted =
            static_cast<size_t>(std::min<uint64_t>(length - done, extent.length - within));
        const int64_t got = m_file.readAt(extent.offset + within, out + done, wanted);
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
