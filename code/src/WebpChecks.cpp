/*
 * Walks the RIFF chunks of a WebP file and reports cut-off data in animated ones. AnalyzeWebp
 * tests the signature on the buffer it is given, then opens the path itself and turns the layout
 * returned by WalkWebp into at most two findings. WalkWebp hands the inside of each ANMF chunk to
 * FrameChunksFit, and both draw on one chunk budget, which bounds the whole walk.
 */
#include "WebpChecks.h"

#include <algorithm>
#include <cstring>

#include "AnalysisStages.h"
#include "ByteReader.h"
#include "IssueClassifier.h"

namespace qe_repair_report {
namespace {

constexpr uint64_t kChunkHeaderSize = 8;
// An ANMF payload starts with its frame's position, size, duration and flags.
constexpr uint64_t kFrameHeaderSize = 16;
constexpr uint8_t kAnimationFlag = 0x02;
// Far above the frames of any real animation; a file that declares more is walked no further.
constexpr uint32_t kMaxChunks = 1u << 20;

struct ChunkHeader {
    char type[4] = {};
    uint32_t size = 0;
};

bool ReadChunkHeader(const BinaryFile& file, uint64_t offset, ChunkHeader& header)
{
    uint8_t bytes[kChunkHeaderSize];
    if (!file.readExactAt(offset, bytes, sizeof bytes))
        return false;
    std::memcpy(header.type, bytes, 4);
    return ByteReader(bytes).le32(4, header.size);
}

// The array type admits only literals of four characters plus the terminator; header.type has no
// terminator, so exactly four bytes are compared.
bool TypeIs(const ChunkHeader& header, const char (&type)[5])
{
    return std::memcmp(header.type, type, 4) == 0;
}

// The chunks inside one ANMF payload: each must end within it.
bool FrameChunksFit(const BinaryFile& file, uint64_t begin, uint64_t end, uint32_t& budget)
{
    uint64_t offset = begin;
    while (offset < end && budget > 0) {
        --budget;
        ChunkHeader header;
        // offset is below end here, so the subtraction cannot wrap.
        if (end - offset < kChunkHeaderSize || !ReadChunkHeader(file, offset, header))
            return false;
        const uint64_t payloadEnd = offset + kChunkHeaderSize + header.size;
        if (payloadEnd > end)
            return false;
        // A payload of odd size is followed by a padding byte that its size leaves out: size 5 at
        // offset 100 ends at 113, and the next chunk starts at 114. If the last padding byte is
        // absent, the loop simply ends.
        offset = payloadEnd + (header.size & 1u);
    }
    // A spent budget also ends here, so chunks that were not looked at do not count as damage.
    return true;
}

}  // namespace

WebpLayout WalkWebp(const BinaryFile& file, const Deadline* deadline)
{
    WebpLayout layout;
    uint8_t head[12];
    uint32_t riffSize = 0;
    if (!file.readExactAt(0, head, sizeof head) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WEBP", 4) != 0 || !ByteReader(head).le32(4, riffSize))
        return layout;
    layout.riff = true;
    // The RIFF size leaves out its own 8-byte header: a size of 100 puts the end at 108, and a
    // file of 100 bytes is then truncated and walked only to 100.
    const uint64_t riffEnd = kChunkHeaderSize + uint64_t{riffSize};
    layout.riffTruncated = riffEnd > file.size();
    const uint64_t end = std::min(riffEnd, file.size());

    uint32_t budget = kMaxChunks;
    uint64_t offset = sizeof head;
    while (offset < end && budget > 0) {
        // Without a deadline only the budget and the end of the data limit the walk.
        if (deadline != nullptr && deadline->Passed())
            return layout;
        --budget;
        ChunkHeader header;
        if (end - offset < kChunkHeaderSize || !ReadChunkHeader(file, offset, header)) {
            layout.chunkTruncated = true;
            break;
        }
        const uint64_t payload = offset + kChunkHeaderSize;
        const uint64_t payloadEnd = payload + header.size;
        // The type is evaluated before the payload's end is checked, so a file cut inside its
        // first frame is still known to be animated and AnalyzeWebp can report it.
        if (TypeIs(header, "VP8X")) {
            uint8_t flags = 0;
            if (header.size >= 1 && payload < end && file.readExactAt(payload, &flags, 1) &&
                (flags & kAnimationFlag) != 0)
                layout.animated = true;
        } else if (TypeIs(header, "ANIM") || TypeIs(header, "ANMF")) {
            layout.animated = true;
        }
        if (payloadEnd > end) {
            layout.chunkTruncated = true;
            break;
        }
        // The size test must come first: with a payload shorter than the frame header,
        // FrameChunksFit would begin past its end and find nothing wrong.
        if (TypeIs(header, "ANMF") &&
            (header.size < kFrameHeaderSize ||
             !FrameChunksFit(file, payload + kFrameHeaderSize, payloadEnd, budget))) {
            layout.chunkTruncated = true;
            break;
        }
        offset = payloadEnd + (header.size & 1u);
    }
    return layout;
}

void AnalyzeWebp(const std::string& path, ReadBuffer buffer, uint64_t fileSize,
                 Analysis& analysis, const Deadline& deadline)
{
    AnalyzeBasicSignature(buffer, fileSize, analysis);
    const BinaryFile file = OpenUtf8Binary(path);
    const WebpLayout layout = WalkWebp(file, &deadline);
    // Still images end here, whatever the walk noted about truncation.
    if (!layout.riff || !layout.animated)
        return;
    if (layout.riffTruncated)
        AddFinding(analysis, "data_incomplete", Confidence::High, Severity::Critical,
                   "webp.riff.size_out_of_range");
    if (layout.chunkTruncated)
        AddFinding(analysis, "data_incomplete", Confidence::High, Severity::Critical,
                   "webp.chunk.truncated");
}

}  // namespace qe_repair_report
