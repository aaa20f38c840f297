/*
 * Checks the structure of a PNG or JPEG held in a read buffer and records defects as findings.
 * Each analyzer tests the signature, gives up with a note when the buffer is shorter than the
 * file, walks the chunks or segments while filling a local walk struct, then judges that struct
 * for what was absent or contradictory. A timed-out walk must skip that last step, or unread parts
 * would be called missing. For images the evidence code, not the hint passed to AddFinding, picks
 * the issue type, so a new code needs a row in the classifier's image table.
 */
#include "ImageWalks.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "AnalysisStages.h"
#include "ByteReader.h"
#include "Crc32.h"
#include "IssueClassifier.h"

namespace qe_repair_report {
namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// The span must hold at least four bytes, as its size is not tested here; the walk passes
// first(4).
bool TypeIs(std::span<const uint8_t> type, const char (&name)[5])
{
    return std::memcmp(type.data(), name, 4) == 0;
}

// The colour type and bit depth pairs a PNG decoder must accept; anything else cannot be
// decoded as declared.
bool ValidPngColorFormat(uint8_t colorType, uint8_t depth)
{
    // Palette images (3) stop at 8 bits because their samples are indexes into at most 256
    // entries. For example type 2 with depth 4 is refused, while type 0 with depth 4 passes.
    switch (colorType) {
    case 0:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6:
        return depth == 8 || depth == 16;
    default:
        return false;
    }
}

struct PngWalk {
    bool ihdrSeen = false;
    bool idatSeen = false;
    bool iendSeen = false;
    bool previousWasIdat = false;
    bool srgbSeen = false;
    bool iccpSeen = false;
    bool animationSeen = false;  // acTL, fcTL or fdAT anywhere
    bool iendLengthInvalid = false;
    uint32_t width = 0;
    uint32_t height = 0;
    // Counts groups of adjacent IDAT chunks, not chunks: IDAT IDAT tEXt IDAT gives 2.
    uint32_t idatRuns = 0;
    uint64_t offset = 8;
    uint64_t chunks = 0;
};

void PngEndChecks(const PngWalk& walk, uint64_t fileSize, Analysis& analysis)
{
    if (!walk.ihdrSeen)
        AddFinding(analysis, "header_corrupt", Confidence::High, Severity::Critical,
                   "png.ihdr.missing");
    if (!walk.idatSeen)
        AddFinding(analysis, "data_damaged", Confidence::High, Severity::Critical,
                   "png.idat.missing");
    if (!walk.iendSeen)
        AddFinding(analysis, "stream_incomplete", Confidence::High, Severity::Critical,
                   "png.iend.missing");
    if (walk.idatRuns >= 2)
        AddFinding(analysis, "stream_incomplete", Confidence::High, Severity::Major,
                   "png.idat.not_consecutive");
    if (walk.srgbSeen && walk.iccpSeen)
        AddFinding(analysis, "color_space_corrupt", Confidence::High, Severity::Minor,
                   "png.color_profile.conflicting_chunks");
    // Without IEND the offset merely marks where the walk stopped, so bytes behind it say nothing
    // about trailing data.
    if (walk.iendSeen && walk.offset != fileSize)
        AddFinding(analysis, "stream_incomplete", Confidence::Medium, Severity::Minor,
                   "png.trailing_data.after_iend");
}

// Returns false when the deadline cut the walk short.
bool WalkPngChunks(const ByteReader& bytes, uint64_t fileSize, PngWalk& walk, Analysis& analysis,
                   const Deadline& deadline)
{
    // Twelve bytes are the smallest chunk: length, type and CRC of four bytes each. Testing the
    // offset first keeps the unsigned subtraction from wrapping. Fewer than 12 bytes left end the
    // loop without a truncation finding.
    while (walk.offset <= fileSize && fileSize - walk.offset >= 12) {
        if (deadline.Passed()) {
            MarkTimeout(analysis);
            return false;
        }
        uint32_t length32 = 0;
        bytes.be32(walk.offset, length32);
        // 64-bit: a length from 0xFFFFFFF4 up would wrap a 32-bit length + 12.
        const uint64_t length = length32;
        if (fileSize - walk.offset < length + 12) {
            AddFinding(analysis, "stream_incomplete", Confidence::High, Severity::Critical,
                       "png.chunk.truncated");
            // True even though the walk ended early: only a time-out suppresses the end checks, so
            // a truncated file also gets png.iend.missing.
            return true;
        }
        // The CRC covers type and data but not the length field. With IHDR at offset 8 and length
        // 13, this slice is bytes 12 to 28, the stored CRC sits at 29 and the next chunk starts at
        // 33.
        const std::span<const uint8_t> typeAndData = bytes.slice(walk.offset + 4, length + 4);
        uint32_t storedCrc = 0;
        if (typeAndData.size() != length + 4 || !bytes.be32(walk.offset + 8 + length, storedCrc)) {
            // The buffer is the file here, so this only guards a caller passing a short buffer.
            AddFinding(analysis, "stream_incomplete", Confidence::High, Severity::Critical,
                       "png.chunk.truncated");
            return true;
        }
        // A mismatch does not stop the walk, as the length still leads to the next chunk.
        if (Crc32(typeAndData) != storedCrc)
            AddFinding(analysis, "data_damaged", Confidence::High, Severity::Major,
                       "png.chunk.crc_mismatch");

        const std::span<const uint8_t> type = typeAndData.first(4);
        const ByteReader data(typeAndData.subspan(4));
        if (TypeIs(type, "IHDR")) {
            // IHDR has to be the very first chunk, appear once and be 13 bytes long. A misplaced
            // or odd-sized one still counts as seen, so png.ihdr.missing is not added on top.
            if (walk.chunks != 0 || walk.ihdrSeen || length != 13)
                AddFinding(analysis, "header_corrupt", Confidence::High, Severity::Major,
                           "png.ihdr.order_or_size_invalid");
            walk.ihdrSeen = true;
            if (length == 13) {
                uint32_t width = 0;
                uint32_t height = 0;
                uint8_t depth = 0;
                uint8_t colorType = 0;
                data.be32(0, width);
                data.be32(4, height);
                data.u8(8, depth);
                data.u8(9, colorType);
                walk.width = width;
                walk.height = height;
                if (width == 0 || height == 0)
                    AddFinding(analysis, "header_corrupt", Confidence::High, Severity::Major,
                               "png.ihdr.dimensions_invalid");
                if (!ValidPngColorFormat(colorType, depth))
                    AddFinding(analysis, "color_space_corrupt", Confidence::High,
                               Severity::Minor, "png.ihdr.color_format_invalid");
            }
        } else if (TypeIs(type, "PLTE") && walk.idatSeen) {
            AddFinding(analysis, "codec_format_corrupt", Confidence::High, Severity::Major,
                       "png.plte.after_idat");
        } else if (TypeIs(type, "sRGB")) {
            walk.srgbSeen = true;
        } else if (TypeIs(type, "iCCP")) {
            walk.iccpSeen = true;
        } else if (TypeIs(type, "acTL") || TypeIs(type, "fcTL") || TypeIs(type, "fdAT")) {
            walk.animationSeen = true;
        }

        // A run begins when an IDAT follows something else, so the flag has to be updated for each
        // chunk, including those no branch above handles.
        const bool isIdat = TypeIs(type, "IDAT");
        if (isIdat) {
            if (!walk.previousWasIdat)
                ++walk.idatRuns;
            walk.idatSeen = true;
        }
        walk.previousWasIdat = isIdat;

        const bool isIend = TypeIs(type, "IEND");
        if (isIend) {
            walk.iendSeen = true;
            walk.iendLengthInvalid = length != 0;
            if (walk.iendLengthInvalid)
                AddFinding(analysis, "stream_incomplete", Confidence::High, Severity::Major,
                           "png.iend.size_invalid");
        }
        // Done before leaving on IEND, so the offset then equals the file size exactly when
        // nothing follows IEND.
        walk.offset += length + 12;
        ++walk.chunks;
        if (isIend)
            break;
    }
    return true;
}

// --- JPEG -----------------------------------------------------------------------------------

bool IsStartOfFrame(uint8_t marker)
{
    // C4 (DHT), C8 (JPG) and CC (DAC) share the range but are not frames.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
           marker != 0xCC;
}

struct JpegWalk {
    bool sofSeen = false;
    bool sosSeen = false;
    bool eoiSeen = false;
    bool thumbnailInvalid = false;
    std::unordered_set<unsigned> iccSequences;
    unsigned iccTotal = 0;
};

// Garbage between segments is searched byte by byte; reading the clock for each byte would cost
// more than the search, so it is read once per block of this many bytes examined.
constexpr uint64_t kClockStride = 4096;

enum class JpegEnd { Finished, TimedOut };

// After SOS: the entropy-coded data ends at the first FF that (after any FF fill) is followed by
// a byte other than a stuffed 00 or a restart marker. Returns that FF's position, or the end.
uint64_t SkipEntropyCodedData(std::span<const uint8_t> data, uint64_t pos)
{
    const uint64_t end = data.size();
    // FF 00 and FF D3 belong to the scan and are stepped over, while FF FF D9 returns the first
    // FF, which lets the segment loop skip the fill and read the marker D9 itself.
    while (pos < end) {
        const void* found = std::memchr(data.data() + pos, 0xFF, static_cast<size_t>(end - pos));
        if (found == nullptr)
            return end;
        const uint64_t ff = static_cast<uint64_t>(static_cast<const uint8_t*>(found) - data.data());
        uint64_t next = ff + 1;
        while (next < end && data[next] == 0xFF)
            ++next;
        if (next >= end)
            return end;
        const uint8_t byte = data[next];
        if (byte != 0x00 && !(byte >= 0xD0 && byte <= 0xD7))
            return ff;
        pos = next + 1;
    }
    return end;
}

// Needs data whose first two bytes were already accepted as SOI. Stray bytes between segments are
// passed over without a finding. After SOS the scan data is skipped and the loop goes on, so
// tables and further scans of a progressive file are read too.
JpegEnd WalkJpegSegments(std::span<const uint8_t> data, JpegWalk& walk, Analysis& analysis,
                         const Deadline& deadline)
{
    const ByteReader bytes(data);
    const uint64_t end = data.size();
    uint64_t pos = 2;
    uint64_t examined = 0;

    // False once the deadline has passed, read on the first and then every kClockStride-th
    // byte examined outside entropy-coded data.
    auto mayExamine = [&]() { return examined++ % kClockStride != 0 || !deadline.Passed(); };

    for (;;) {
        // Search for FF.
        for (;;) {
            if (pos >= end)
                return JpegEnd::Finished;
            if (!mayExamine()) {
                MarkTimeout(analysis);
                return JpegEnd::TimedOut;
            }
            if (data[pos] == 0xFF)
                break;
            ++pos;
        }
        // Skip fill bytes; the first byte that is not FF is the marker.
        ++pos;
        for (;;) {
            if (pos >= end)
                return JpegEnd::Finished;
            if (!mayExamine()) {
                MarkTimeout(analysis);
                return JpegEnd::TimedOut;
            }
            if (data[pos] != 0xFF)
                break;
            ++pos;
        }
        const uint8_t marker = data[pos];
        ++pos;

        // These markers stand alone: no length field follows, so reading one would take unrelated
        // bytes for a size.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (marker == 0xD9) {
            walk.eoiSeen = true;
            return JpegEnd::Finished;
        }

        uint16_t length = 0;
        // No finding of its own when the data ends inside the length field: EOI was not reached,
        // so JpegEndChecks reports jpeg.eoi.missing.
        if (!bytes.be16(pos, length))
            return JpegEnd::Finished;
        // The length counts its own two bytes, so anything below 2 is impossible and would
        // underflow the payload size below. A length of 17 means 15 payload bytes from pos + 2,
        // and pos + 17 is where the next marker is sought.
        if (length < 2 || length > end - pos) {
            AddFinding(analysis, "stream_incomplete", Confidence::High, Severity::Critical,
                       "jpeg.segment.truncated");
            return JpegEnd::Finished;
        }
        const ByteReader payload(bytes.slice(pos + 2, length - 2u));

        if (IsStartOfFrame(marker)) {
            walk.sofSeen = true;
            uint16_t height = 0;
            uint16_t width = 0;
            uint8_t components = 0;
            if (payload.size() < 6 || !payload.be16(1, height) || !payload.be16(3, width) ||
                !payload.u8(5, components) || height == 0 || width == 0 || components == 0)
                AddFinding(analysis, "codec_format_corrupt", Confidence::High, Severity::Major,
                           "jpeg.sof.parameters_invalid");
        } else if (marker == 0xE2 && payload.size() >= 14 &&
                   payload.matches(0, "ICC_PROFILE\0", 12)) {
            // Behind the 12-byte identifier come this segment's number and the total; the size
            // test of 14 covers both bytes. The largest total wins when segments disagree.
            walk.iccSequences.insert(payload.bytes()[12]);
            walk.iccTotal = std::max<unsigned>(walk.iccTotal, payload.bytes()[13]);
        } else if (marker == 0xE1 && payload.size() >= 14 && payload.matches(0, "Exif\0\0", 6)) {
            // The TIFF block starts after the six identifier bytes, and its offsets count from
            // there. Of several Exif segments the last one with a verdict decides.
            const std::optional<bool> verdict =
                ExifThumbnailInvalid(payload.bytes().subspan(6));
            if (verdict)
                walk.thumbnailInvalid = *verdict;
        }

        pos += length;
        if (marker == 0xDA) {
            walk.sosSeen = true;
            pos = SkipEntropyCodedData(data, pos);
        }
    }
}

void JpegEndChecks(const JpegWalk& walk, Analysis& analysis)
{
    if (!walk.sofSeen)
        AddFinding(analysis, "codec_format_corrupt", Confidence::High, Severity::Major,
                   "jpeg.sof.missing");
    if (!walk.sosSeen)
        AddFinding(analysis, "data_damaged", Confidence::High, Severity::Critical,
                   "jpeg.sos.missing");
    if (!walk.eoiSeen)
        AddFinding(analysis, "stream_incomplete", Confidence::High, Severity::Critical,
                   "jpeg.eoi.missing");
    if (walk.thumbnailInvalid)
        AddFinding(analysis, "thumbnail_missing", Confidence::High, Severity::Minor,
                   "jpeg.exif.ifd1_thumbnail_invalid");
    // Compares the number of distinct sequence numbers with the declared total: segments 1 and 3
    // of 3 give 2 against 3 and are reported. Without ICC segments the total is 0 and the test is
    // skipped.
    if (walk.iccTotal > 0 && walk.iccTotal != walk.iccSequences.size())
        AddFinding(analysis, "color_space_corrupt", Confidence::High, Severity::Minor,
                   "jpeg.icc.segment_sequence_incomplete");
}

}  // namespace

std::optional<bool> ExifThumbnailInvalid(std::span<const uint8_t> tiff)
{
    const ByteReader bytes(tiff);
    const uint64_t size = tiff.size();
    bool bigEndian = false;
    if (bytes.matches(0, "MM", 2))
        bigEndian = true;
    else if (!bytes.matches(0, "II", 2))
        return std::nullopt;
    uint16_t magic = 0;
    uint32_t ifd0 = 0;
    if (!bytes.u16(2, bigEndian, magic) || magic != 42 || !bytes.u32(4, bigEndian, ifd0))
        return std::nullopt;

    // IFD0: its count, its entries and the link after them must lie inside the block.
    uint16_t count0 = 0;
    if (!bytes.u16(ifd0, bigEndian, count0))
        return std::nullopt;
    // An IFD is a two-byte count, 12 bytes per entry and a four-byte link to the next. With IFD0
    // at 8 and 2 entries the link is at 8 + 2 + 24 = 34.
    const uint64_t linkOffset = uint64_t{ifd0} + 2 + 12 * uint64_t{count0};
    uint32_t link = 0;
    if (!bytes.u32(linkOffset, bigEndian, link))
        return std::nullopt;
    if (link == 0)
        return std::nullopt;

    uint16_t count1 = 0;
    // A link that leads outside the block or to an empty IFD1 promises a thumbnail that cannot be
    // found, which is a verdict and not an unusable block.
    if (!bytes.u16(link, bigEndian, count1) || count1 == 0)
        return true;
    uint32_t thumbnailOffset = 0;
    uint32_t thumbnailLength = 0;
    for (uint64_t i = 0; i < count1; ++i) {
        const uint64_t entry = uint64_t{link} + 2 + 12 * i;
        if (!bytes.has(entry, 12))
            break;
        uint16_t tag = 0;
        uint32_t value = 0;
        bytes.u16(entry, bigEndian, tag);
        bytes.u32(entry + 8, bigEndian, value);
        // The two tags hold the thumbnail's offset and byte length. Either one absent leaves its
        // zero, which makes the reference invalid below.
        if (tag == 0x0201)
            thumbnailOffset = value;
        else if (tag == 0x0202)
            thumbnailLength = value;
    }
    // Summed in 64 bits: an offset near 2^32 must not wrap into a thumbnail that seems to fit.
    const bool valid = thumbnailOffset != 0 && thumbnailLength != 0 &&
                       uint64_t{thumbnailOffset} + thumbnailLength <= size;
    // In a block of 1000 bytes, offset 600 with length 400 ends exactly at 1000 and is valid;
    // length 401 is not.
    return !valid;
}

void AnalyzePng(ReadBuffer buffer, uint64_t fileSize, Analysis& analysis,
                const Deadline& deadline)
{
    PngWalkFacts facts;
    AnalyzePng(buffer, fileSize, analysis, deadline, facts);
}

void AnalyzePng(ReadBuffer buffer, uint64_t fileSize, Analysis& analysis,
                const Deadline& deadline, PngWalkFacts& facts)
{
    // Cleared first, so every early return leaves default facts and none from a previous file.
    facts = PngWalkFacts{};
    // Remembered because a note added during the walk, such as one for an unmapped evidence code,
    // rules out framedStill.
    const size_t notesBefore = analysis.notes.size();
    const ByteReader bytes(buffer);
    if (!bytes.matches(0, kPngSignature, sizeof kPngSignature)) {
        AddFinding(analysis, "header_corrupt", Confidence::High, Severity::Critical,
                   "png.signature.invalid");
        return;
    }
    // Above 16 MiB the buffer is head and tail only: chunk CRCs cannot be checked.
    if (buffer.size() < fileSize) {
        analysis.level = 1;
        analysis.notes.emplace_back("analysis.full_file_required_for_crc");
        return;
    }
    PngWalk walk;
    // 20 bytes are the signature plus the smallest chunk. A shorter file skips the walk, and the
    // end checks then report IHDR, IDAT and IEND all missing.
    if (fileSize >= 20 && !WalkPngChunks(bytes, fileSize, walk, analysis, deadline))
        return;
    PngEndChecks(walk, fileSize, analysis);
    // Every chunk up to IEND lay inside the file and IEND ends it: FFmpeg's PNG parser would
    // cut exactly this file as one picture.
    facts.framedStill = analysis.notes.size() == notesBefore && walk.iendSeen &&
                        !walk.iendLengthInvalid && walk.offset == fileSize &&
                        buffer.size() == fileSize && !walk.animationSeen;
    facts.width = walk.width;
    facts.height = walk.height;
}

void AnalyzeJpeg(ReadBuffer buffer, uint64_t fileSize, Analysis& analysis,
                 const Deadline& deadline)
{
    if (buffer.size() < 3 || buffer[0] != 0xFF || buffer[1] != 0xD8) {
        AddFinding(analysis, "header_corrupt", Confidence::High, Severity::Critical,
                   "jpeg.soi.invalid");
        return;
    }
    if (buffer.size() < fileSize) {
        analysis.level = 1;
        analysis.notes.emplace_back("analysis.full_file_required_for_jpeg");
        return;
    }
    JpegWalk walk;
    if (WalkJpegSegments(buffer.first(static_cast<size_t>(fileSize)), walk, analysis, deadline) ==
        JpegEnd::TimedOut)
        return;
    JpegEndChecks(walk, analysis);
}

}  // namespace qe_repair_report
