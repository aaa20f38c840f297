/*
 * Checks the structure of ISO base media, AVI and Matroska files by reading element headers and
 * seeking over payloads, so media data is not loaded. Each format has a Walk function that opens
 * the file and fills a state with what it saw, and an Evaluate function that turns this state into
 * findings afterwards. The ISO and AVI walks recurse into containers, while the Matroska walk
 * covers the top level and the Segment's direct children. A declared size is compared with the
 * room left in the enclosing range before the walk moves by it. A passed deadline marks the
 * analysis and ends the walk with the state gathered so far.
 */
#include "ContainerWalks.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "IssueClassifier.h"
#include "RepairReport.h"

namespace qe_repair_report {
namespace {

// Packs four characters with the first in the highest byte, the order in which Be32 reads them
// from a file: "moov" gives 0x6D6F6F76. Being constexpr, it can serve as a case label, and the
// array reference of length 5 admits a four-character literal with its terminating zero but no
// shorter or longer one.
constexpr uint32_t FourCc(const char (&text)[5])
{
    return (uint32_t{static_cast<uint8_t>(text[0])} << 24) |
           (uint32_t{static_cast<uint8_t>(text[1])} << 16) |
           (uint32_t{static_cast<uint8_t>(text[2])} << 8) | uint32_t{static_cast<uint8_t>(text[3])};
}

// Like the two helpers after it, this checks no length: the caller must have read enough bytes at
// p, four here and eight for Be64.
uint32_t Be32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint64_t Be64(const uint8_t* p)
{
    return (uint64_t{Be32(p)} << 32) | Be32(p + 4);
}

uint32_t Le32(const uint8_t* p)
{
    return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

// Box nesting below 16 levels and RIFF lists below 12: real files stay far shallower, and the
// limits bound the recursion whatever a file declares.
constexpr uint32_t kMaxIsoDepth = 15;
constexpr uint32_t kMaxAviDepth = 11;

// Chunk offset tables are read in blocks of this size, with the deadline checked per block: a
// declared table of gigabytes then costs at most one block past the budget.
constexpr size_t kOffsetBlockBytes = 64 * 1024;

// Reads count big-endian offsets of entrySize bytes from offset on and sets invalidChunkOffset
// at the first one at or beyond fileSize.
void CheckChunkOffsets(const BinaryFile& file, uint64_t offset, uint64_t count,
                       uint32_t entrySize, uint64_t fileSize, IsoBmffState& state,
                       Analysis& analysis, const Deadline& deadline)
{
    std::vector<uint8_t> block;
    // Whole entries per block: 16,384 of 4 bytes or 8,192 of 8 bytes, so no entry is ever split
    // between two reads.
    const uint64_t perBlock = kOffsetBlockBytes / entrySize;
    while (count > 0) {
        if (deadline.Passed()) {
            MarkTimeout(analysis);
            return;
        }
        const uint64_t entries = std::min(count, perBlock);
        block.resize(static_cast<size_t>(entries * entrySize));
        // A failed read ends the check without a flag, because the entries not read say nothing
        // about the offsets.
        if (!file.readExactAt(offset, block.data(), block.size()))
            return;
        for (uint64_t i = 0; i < entries; ++i) {
            const uint8_t* p = block.data() + i * entrySize;
            const uint64_t chunkOffset = entrySize == 8 ? Be64(p) : Be32(p);
            // Offsets count from the start of the file, not of the box. One equal to fileSize is
            // already bad, as no byte lies there.
            if (chunkOffset >= fileSize) {
                state.invalidChunkOffset = true;
                return;
            }
        }
        offset += block.size();
        count -= entries;
    }
}

// The count of a sample table box and its entries: the count must not exceed the whole
// entries that the payload holds after its fixed fields.
void CheckSampleTable(const BinaryFile& file, uint32_t type, uint64_t payload,
                      uint64_t payloadSize, uint64_t fileSize, IsoBmffState& state,
                      Analysis& analysis, const Deadline& deadline)
{
    // Large enough for the longest fixed part read here, the 12 bytes of stsz; the other tables
    // need 8. Both begin with 4 bytes of version and flags, so the fields of interest start at
    // head + 4.
    uint8_t head[12];
    const auto readHead = [&](size_t length) { return file.readExactAt(payload, head, length); };

    uint32_t entrySize = 0;
    bool offsets = false;
    switch (type) {
    case FourCc("stco"): entrySize = 4; offsets = true; break;
    case FourCc("co64"): entrySize = 8; offsets = true; break;
    case FourCc("stsc"): entrySize = 12; break;
    case FourCc("stts"):
    case FourCc("ctts"): entrySize = 8; break;
    case FourCc("stsz"): {
        if (payloadSize < 12 || !readHead(12))
            return;
        // A non-zero sample size means every sample has it and no table follows.
        if (Be32(head + 4) != 0)
            return;
        // The division drops a partial last entry. With a 52-byte payload, (52 - 12) / 4 leaves
        // room for 10 entries, so a count of 11 is reported as truncated.
        if ((payloadSize - 12) / 4 < Be32(head + 8))
            state.sampleTableTruncated = true;
        return;
    }
    default: return;
    }
    // A payload too short for its fixed fields, or one that cannot be read, is passed over without
    // setting a flag.
    if (payloadSize < 8 || !readHead(8))
        return;
    const uint64_t count = Be32(head + 4);
    if ((payloadSize - 8) / entrySize < count) {
        // The return keeps CheckChunkOffsets from running past the box and taking the bytes that
        // follow it for offsets.
        state.sampleTableTruncated = true;
        return;
    }
    if (offsets)
        CheckChunkOffsets(file, payload + 8, count, entrySize, fileSize, state, analysis,
                          deadline);
}

}  // namespace

// Decides which boxes ParseIsoBoxes enters. A type that is not listed is still counted and stepped
// over by its size, but its payload is not read as boxes. Adding a type is right only if its child
// boxes start directly after the box header.
bool IsoContainer(uint32_t type)
{
    static constexpr std::array<uint32_t, 11> kContainers = {
        FourCc("moov"), FourCc("trak"), FourCc("mdia"), FourCc("minf"),
        FourCc("stbl"), FourCc("edts"), FourCc("dinf"), FourCc("udta"),
        FourCc("moof"), FourCc("traf"), FourCc("mvex")};
    return std::find(kContainers.begin(), kContainers.end(), type) != kContainers.end();
}

// Walks the sibling boxes between start and end and calls itself for containers, with the
// container's payload as the new range. fileSize is passed along unchanged because chunk offsets
// are judged against the whole file. Past the depth limit the loop does not start, and the caller
// goes on with the next sibling. Fewer than 8 bytes left at the end of a range are ignored.
void ParseIsoBoxes(const BinaryFile& file, uint64_t start, uint64_t end, uint64_t fileSize,
                   uint32_t depth, IsoBmffState& state, Analysis& analysis,
                   const Deadline& deadline)
{
    uint64_t pos = start;
    while (depth <= kMaxIsoDepth && pos <= end && end - pos >= 8) {
        if (deadline.Passed()) {
            MarkTimeout(analysis);
            return;
        }
        uint8_t header[16];
        if (!file.readExactAt(pos, header, 8))
            break;
        const uint32_t size32 = Be32(header);
        const uint32_t type = Be32(header + 4);
        uint64_t headerSize = 8;
        uint64_t size = size32;
        // A 32-bit size of 1 means that the real size follows the type as 64 bits, which makes the
        // header 16 bytes long. A size of 0 means that the box reaches to the end of the enclosing
        // range.
        if (size32 == 1) {
            if (!file.readExactAt(pos + 8, header + 8, 8)) {
                state.invalidBoxSize = true;
                break;
            }
            size = Be64(header + 8);
            headerSize = 16;
        } else if (size32 == 0) {
            size = end - pos;
        }
        // The lower bound guarantees progress: a box claiming 4 bytes would otherwise put the next
        // read inside its own header. The upper bound is tested by subtraction, since pos + size
        // could wrap with a 64-bit size. Only this level stops; the caller's own box had a valid
        // size, so it can continue behind it.
        if (size < headerSize || size > end - pos) {
            state.invalidBoxSize = true;
            break;
        }
        // Stops at the maximum, because a signed overflow would be undefined.
        if (state.validBoxCount < std::numeric_limits<int32_t>::max())
            ++state.validBoxCount;
        // The flags are set after the size test, so a box that runs past its range counts as an
        // invalid size and not as present.
        switch (type) {
        case FourCc("ftyp"): state.ftypSeen = true; break;
        case FourCc("moov"): state.moovSeen = true; break;
        case FourCc("mdat"): state.mdatSeen = true; break;
        case FourCc("moof"): state.moofSeen = true; break;
        case FourCc("trak"): state.trakSeen = true; break;
        case FourCc("stbl"): state.stblSeen = true; break;
        default: break;
        }
        CheckSampleTable(file, type, pos + headerSize, size - headerSize, fileSize, state,
                         analysis, deadline);
        if (IsoContainer(type))
            ParseIsoBoxes(file, pos + headerSize, pos + size, fileSize, depth + 1, state,
                          analysis, deadline);
        pos += size;
    }
    analysis.bytesRead += pos - start;
}

// Works like ParseIsoBoxes, but on RIFF chunks and without a table check. The test pos <= end
// matters for the first call: a declared RIFF size of 0 gives an end of 8 with a start of 12, and
// end - pos would wrap.
void ParseAviChunks(const BinaryFile& file, uint64_t start, uint64_t end, uint32_t depth,
                    AviState& state, Analysis& analysis, const Deadline& deadline)
{
    uint64_t pos = start;
    while (depth <= kMaxAviDepth && pos <= end && end - pos >= 8) {
        if (deadline.Passed()) {
            MarkTimeout(analysis);
            return;
        }
        uint8_t header[8];
        if (!file.readExactAt(pos, header, 8))
            break;
        // Identifiers are read big-endian to match FourCc, although the sizes in RIFF are
        // little-endian.
        const uint32_t id = Be32(header);
        const uint64_t size = Le32(header + 4);
        // Chunks are padded to an even length.
        const uint64_t span = 8 + size + (size & 1);
        if (span > end - pos) {
            state.chunkSizeOutOfRange = true;
            break;
        }
        if (id == FourCc("idx1"))
            state.idx1Seen = true;
        else if (id == FourCc("indx"))
            state.indxSeen = true;
        // The four bytes of the list type belong to the declared size, so a smaller list has none
        // to read. The children start behind it at pos + 12 and end at pos + 8 + size, which
        // leaves out the padding byte.
        if ((id == FourCc("LIST") || id == FourCc("RIFF")) && size >= 4) {
            uint8_t listType[4];
            if (file.readExactAt(pos + 8, listType, 4)) {
                // The frames themselves: nothing below movi says more about the structure.
                if (Be32(listType) == FourCc("movi"))
                    state.moviSeen = true;
                else
                    ParseAviChunks(file, pos + 12, pos + 8 + size, depth + 1, state, analysis,
                                   deadline);
            }
        }
        pos += span;
    }
    analysis.bytesRead += pos - start;
}

// Reads an EBML variable-length integer, whose first set bit tells its length: 0x1A is 00011010 in
// binary, so four bytes. An identifier keeps that marker bit and a size drops it, so the size
// bytes 0x40 0x02 give 2. The outputs are written only on success.
bool ReadEbmlVint(const BinaryFile& file, uint64_t offset, bool isId, uint64_t& value,
                  uint32_t& length, bool& unknownSize)
{
    uint8_t bytes[8];
    // A zero first byte would mean more than 8 bytes. Refusing it also makes sure that the loop
    // below finds a set bit.
    if (!file.readExactAt(offset, bytes, 1) || bytes[0] == 0)
        return false;
    uint32_t n = 1;
    while ((bytes[0] & (0x80u >> (n - 1))) == 0)
        ++n;
    if (isId && n > 4)
        return false;
    const uint8_t valueBits = static_cast<uint8_t>((1u << (8 - n)) - 1);
    uint64_t result = isId ? bytes[0] : (bytes[0] & valueBits);
    // A size whose value bits are all ones means "unknown", as in the single byte 0xFF. With n = 8
    // the first byte holds no value bits, so this starts true and the seven bytes after it decide.
    bool allOnes = !isId && (bytes[0] & valueBits) == valueBits;
    if (n > 1 && !file.readExactAt(offset + 1, bytes + 1, n - 1))
        return false;
    for (uint32_t i = 1; i < n; ++i) {
        result = (result << 8) | bytes[i];
        allOnes = allOnes && bytes[i] == 0xFF;
    }
    value = result;
    length = n;
    unknownSize = allOnes;
    return true;
}

IsoBmffState WalkIsoBmff(const std::string& path, uint64_t fileSize, Analysis& analysis,
                         const Deadline& deadline)
{
    IsoBmffState state;
    // A file that cannot be opened fails its first read: the walk then sees nothing.
    const BinaryFile file = OpenUtf8Binary(path);
    ParseIsoBoxes(file, 0, fileSize, fileSize, 0, state, analysis, deadline);
    return state;
}

void EvaluateIsoBmff(const IsoBmffState& state, Analysis& analysis)
{
    if (!state.ftypSeen)
        AddFinding(analysis, "header_corrupt", Confidence::High, Severity::Critical,
                   "isobmff.ftyp.missing");
    // A fragmented file describes its samples in moof boxes, so either box counts as movie
    // metadata. For the same reason a track without stbl is reported below only when no moof was
    // seen.
    if (!state.moovSeen && !state.moofSeen)
        AddFinding(analysis, "index_damaged", Confidence::High, Severity::Major,
                   "isobmff.movie_metadata.missing");
    if (!state.mdatSeen)
        AddFinding(analysis, "stream_damaged", Confidence::High, Severity::Critical,
                   "isobmff.mdat.missing");
    if (state.invalidBoxSize)
        AddFinding(analysis, "index_damaged", Confidence::High, Severity::Critical,
                   "isobmff.box.invalid_size");
    if (state.sampleTableTruncated)
        AddFinding(analysis, "index_damaged", Confidence::High, Severity::Major,
                   "isobmff.sample_table.truncated");
    if (state.invalidChunkOffset)
        AddFinding(analysis, "index_damaged", Confidence::High, Severity::Major,
                   "isobmff.sample_table.invalid_chunk_offset");
    if (state.trakSeen && !state.stblSeen && !state.moofSeen)
        AddFinding(analysis, "index_damaged", Confidence::High, Severity::Major,
                   "isobmff.sample_table.missing");
    if (state.validBoxCount == 0)
        AddFinding(analysis, "index_damaged", Confidence::High, Severity::Critical,
                   "isobmff.no_valid_boxes");
}

AviState WalkAvi(const std::string& path, uint64_t fileSize, Analysis& analysis,
                 const Deadline& deadline)
{
    AviState state;
    const BinaryFile file = OpenUtf8Binary(path);
    uint8_t header[12];
    if (!file.readExactAt(0, header, sizeof header) || Be32(header) != FourCc("RIFF") ||
        Be32(header + 8) != FourCc("AVI "))
        return state;
    state.headerValid = true;
    // 64-bit: a declared size from 0xFFFFFFF8 up would wrap a 32-bit end to a few bytes.
    const uint64_t riffEnd = uint64_t{Le32(header + 4)} + 8;
    if (riffEnd > fileSize)
        AddFinding(analysis, "index_damaged", Confidence::High, Severity::Major,
                   "avi.riff.size_out_of_range");
    // Starts behind the 12 bytes checked above. The end is the smaller limit: with a declared end
    // of 1,000 in a file of 900 bytes the walk stops at 900, and a chunk reaching beyond that sets
    // chunkSizeOutOfRange.
    ParseAviChunks(file, 12, std::min(riffEnd, fileSize), 0, state, analysis, deadline);
    return state;
}

void EvaluateAvi(const AviState& state, Analysis& analysis)
{
    // Without the RIFF header nothing was walked, so there is nothing more to say.
    if (!state.headerValid) {
        AddFinding(analysis, "header_corrupt", Confidence::High, Severity::Critical,
                   "avi.riff.header_invalid");
        return;
    }
    if (state.chunkSizeOutOfRange)
        AddFinding(analysis, "index_damaged", Confidence::High, Severity::Major,
                   "avi.chunk.size_out_of_range");
    if (!state.moviSeen)
        AddFinding(analysis, "stream_damaged", Confidence::High, Severity::Critical,
                   "avi.movi.missing");
    // Either kind of index is enough.
    if (!state.idx1Seen && !state.indxSeen)
        AddFinding(analysis, "index_damaged", Confidence::Medium, Severity::Major,
                   "avi.index.not_found");
}

namespace {

// Identifiers with their marker bits included, the form ReadEbmlVint returns when isId is true.
constexpr uint64_t kEbmlHeaderId = 0x1A45DFA3;
constexpr uint64_t kSegmentId = 0x18538067;
constexpr uint64_t kTracksId = 0x1654AE6B;
constexpr uint64_t kClusterId = 0x1F43B675;
constexpr uint64_t kCuesId = 0x1C53BB6B;

// dataStart is an offset in the file, not in the element. When unknownSize is set, size holds only
// the all-ones pattern and must not be used as a length.
struct EbmlElementHeader {
    uint64_t id = 0;
    uint64_t size = 0;
    bool unknownSize = false;
    uint64_t dataStart = 0;
};

bool ReadElementHeader(const BinaryFile& file, uint64_t pos, EbmlElementHeader& element)
{
    uint64_t id = 0;
    uint32_t idLength = 0;
    bool ignored = false;
    if (!ReadEbmlVint(file, pos, true, id, idLength, ignored))
        return false;
    uint32_t sizeLength = 0;
    if (!ReadEbmlVint(file, pos + idLength, false, element.size, sizeLength, element.unknownSize))
        return false;
    element.id = id;
    element.dataStart = pos + idLength + sizeLength;
    return true;
}

// The Segment's direct children, from its data start to its end. Only presence matters here;
// the walk never enters a cluster.
void WalkSegmentChildren(const BinaryFile& file, uint64_t start, uint64_t segmentEnd,
                         MatroskaState& state, Analysis& analysis, const Deadline& deadline)
{
    uint64_t pos = start;
    while (pos < segmentEnd) {
        if (deadline.Passed()) {
            MarkTimeout(analysis);
            return;
        }
        EbmlElementHeader child;
        if (!ReadElementHeader(file, pos, child)) {
            state.boundaryInvalid = true;
            return;
        }
        // A header that itself runs past the Segment's end leaves no room for any data.
        if (child.dataStart > segmentEnd ||
            (!child.unknownSize && child.size > segmentEnd - child.dataStart)) {
            state.boundaryInvalid = true;
            return;
        }
        if (child.id == kTracksId)
            state.tracksSeen = true;
        else if (child.id == kClusterId)
            state.clusterSeen = true;
        else if (child.id == kCuesId)
            state.cuesSeen = true;
        // A child of unknown size gives no position for its next sibling, so it is taken to fill
        // the rest of the Segment; after such a cluster no later Cues are looked for. Otherwise
        // pos grows by at least the two bytes of the shortest header, so the loop ends.
        pos = child.unknownSize ? segmentEnd : child.dataStart + child.size;
    }
}

}  // namespace

MatroskaState WalkMatroska(const std::string& path, uint64_t fileSize, Analysis& analysis,
                           const Deadline& deadline)
{
    MatroskaState state;
    const BinaryFile file = OpenUtf8Binary(path);
    uint64_t pos = 0;
    while (pos < fileSize) {
        if (deadline.Passed()) {
            MarkTimeout(analysis);
            // Leaves the loop instead of returning, so that position and bytesRead are still
            // recorded.
            break;
        }
        EbmlElementHeader element;
        // The element's fields are looked at only if its header could be read. Testing dataStart
        // first keeps the subtraction from wrapping. A Segment whose known size runs past the
        // file's end stops here, before it is marked as seen or entered.
        if (!ReadElementHeader(file, pos, element) ||
            (!element.unknownSize &&
             (element.dataStart > fileSize || element.size > fileSize - element.dataStart))) {
            state.boundaryInvalid = true;
            break;
        }
        if (element.id == kEbmlHeaderId)
            state.ebmlHeaderSeen = true;
        else if (element.id == kSegmentId)
            state.segmentSeen = true;
        const uint64_t next = element.unknownSize ? fileSize : element.dataStart + element.size;
        if (element.id == kSegmentId)
            WalkSegmentChildren(file, element.dataStart, next, state, analysis, deadline);
        pos = next;
    }
    // After an invalid boundary this is the start of the top-level element that failed, not the
    // place inside it.
    state.position = pos;
    analysis.bytesRead += pos;
    return state;
}

void EvaluateMatroska(const MatroskaState& state, Analysis& analysis)
{
    if (!state.ebmlHeaderSeen)
        AddFinding(analysis, "header_corrupt", Confidence::High, Severity::Critical,
                   "matroska.ebml.header_missing");
    if (!state.tracksSeen || !state.segmentSeen)
        AddFinding(analysis, "index_damaged", Confidence::High, Severity::Major,
                   "matroska.segment_or_tracks_missing");
    if (!state.clusterSeen)
        AddFinding(analysis, "stream_damaged", Confidence::High, Severity::Critical,
                   "matroska.cluster.missing");
    if (state.boundaryInvalid)
        AddFinding(analysis, "index_damaged", Confidence::High, Severity::Major,
                   "matroska.element.boundary_invalid");
    // Cues serve seeking and the format does not require them, so their absence is a note and not
    // a finding.
    if (!state.cuesSeen)
        analysis.notes.emplace_back("matroska.cues.absent_optional");
}

}  // namespace qe_repair_report
