/*
 * Walks the header segments of a JPEG from byte 2 and collects the byte ranges to show a decoder.
 * Keep gathers the retained segments, so a skipped comment becomes a gap between ranges. Whatever
 * stops the walk, the remainder from that position is appended unchanged.
 */
#include "JpegProbeView.h"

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

// Grows the last range when the new one starts where it ends: {0, 2} followed by offset 2, length
// 18 gives {0, 20}.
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
        // At least 4 bytes remain here, so the subtraction cannot wrap, and passing this check
        // keeps position within size.
        if (length < 2 || length > size - position - 2)
            break;
        const uint64_t segment = 2 + length;
        // A length of 258 means a 256-byte payload and stays; 259 is left out.
        if (marker == kComment && length - 2 > kLongestKeptJpegComment)
            leftOut = true;
        else
            Keep(extents, position, segment);
        position += segment;
    }
    if (!leftOut)
        return whole;
    // Adds nothing when position has reached the end.
    Keep(extents, position, size - position);
    return extents;
}

}  // namespace qe_repair_report
