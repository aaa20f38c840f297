// Compound files: the structured-storage container of legacy Word, Excel and PowerPoint
// documents and of HWP word-processor files.
//
// The walk goes header, DIFAT chain, FAT, directory chain, and stops at the first structure that
// is broken, with one finding naming it. Every sector number from the file is checked against
// the sectors the file holds before it is used, sector offsets are computed in 64 bits, and each
// chain keeps a record of the sectors it has visited, so a looping chain ends on its first
// repeat. One sector is held in memory at a time; the FAT is capped at 1,048,576 entries.

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "AnalysisStages.h"
#include "ByteReader.h"
#include "IssueClassifier.h"

namespace qe_repair_report {
namespace {

constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr uint64_t kHeaderSize = 512;
constexpr uint32_t kFreeSector = 0xFFFFFFFF;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kHeaderDifatEntries = 109;
constexpr uint64_t kHeaderDifatOffset = 76;
constexpr uint64_t kDirectoryEntrySize = 128;
// 4 MiB of FAT: enough for a 512 MiB file of 512-byte sectors or 4 GiB of 4,096-byte ones.
constexpr uint64_t kMaxFatEntries = 1048576;

constexpr uint8_t kTypeStorage = 1;
constexpr uint8_t kTypeStream = 2;
constexpr uint8_t kTypeRoot = 5;

// Sectors seen by one chain walk. A bitmap while the file holds few enough sectors for that to
// be small; beyond that a hash set, which grows only with the sectors actually read, so a huge
// sparse file cannot make the walk allocate in proportion to its claimed size.
class VisitedSectors {
public:
    explicit VisitedSectors(uint64_t sectorCount)
    {
        if (sectorCount <= kDenseLimit)
            m_bits.assign(static_cast<size_t>((sectorCount + 63) / 64), 0);
        else
            m_dense = false;
    }

    // Marks sector (below the sector count); false when it was marked before.
    bool insert(uint32_t sector)
    {
        if (!m_dense)
            return m_sparse.insert(sector).second;
        uint64_t& word = m_bits[sector / 64];
        const uint64_t bit = uint64_t{1} << (sector % 64);
        if ((word & bit) != 0)
            return false;
        word |= bit;
        return true;
    }

private:
    static constexpr uint64_t kDenseLimit = uint64_t{1} << 25;  // a bitmap of 4 MiB at most

    bool m_dense = true;
    std::vector<uint64_t> m_bits;
    std::unordered_set<uint32_t> m_sparse;
};

struct Header {
    unsigned shift = 0;
    uint64_t sectorSize = 0;
    uint32_t fatSectorCount = 0;
    uint32_t firstDirectorySector = 0;
    uint32_t miniStreamCutoff = 0;
    uint32_t firstDifatSector = 0;
    uint32_t difatSectorCount = 0;
};

// Flags and counters of the directory walk.
struct DirectoryTally {
    uint64_t streams = 0;
    uint64_t nonEmptyStreams = 0;
    uint64_t sectionStreams = 0;
    bool wordDocument = false;
    bool table = false;
    bool workbook = false;
    bool presentation = false;
    bool pictures = false;
    bool fileHeader = false;
    bool docInfo = false;
    bool preview = false;
    bool bodyText = false;
    bool root = false;
};

enum class Outcome { Continue, Stop };

void Record(Analysis& analysis, const char* hint, Severity severity, const char* evidence)
{
    AddFinding(analysis, hint, Confidence::High, severity, evidence);
}

class CompoundFileWalk {
public:
    CompoundFileWalk(const Header& header, uint64_t fileSize, BinaryFile file, Analysis& analysis,
                     const Deadline& deadline)
        : m_header(header), m_file(std::move(file)), m_analysis(analysis), m_deadline(deadline),
          m_sector(static_cast<size_t>(header.sectorSize))
    {
        m_sectorCount = fileSize < kHeaderSize ? 0 : (fileSize - kHeaderSize) >> header.shift;
        m_fatCapacity = std::min(m_sectorCount, kMaxFatEntries);
        // A FAT sector beyond these adds nothing to the capped FAT: it is counted, not kept.
        const uint64_t entriesPerSector = header.sectorSize / 4;
        m_usableFatSectors = (m_fatCapacity + entriesPerSector - 1) / entriesPerSector;
    }

    Outcome run(std::span<const uint8_t> headerBytes)
    {
        if (collectHeaderFatSectors(headerBytes) == Outcome::Stop)
            return Outcome::Stop;
        if (m_header.difatSectorCount != 0 && walkDifat() == Outcome::Stop)
            return Outcome::Stop;
        if (m_listedFatSectors < m_header.fatSectorCount) {
            Record(m_analysis, "structure_corrupt", Severity::Critical,
                   "cfb.fat.sector_count_mismatch");
            return Outcome::Stop;
        }
        if (readFat() == Outcome::Stop)
            return Outcome::Stop;
        if (walkDirectory() == Outcome::Stop)
            return Outcome::Stop;
        if (!m_tally.root) {
            Record(m_analysis, "structure_corrupt", Severity::Major, "cfb.root_storage.missing");
        }
        return Outcome::Continue;
    }

    const DirectoryTally& tally() const { return m_tally; }

private:
    bool deadlinePassed()
    {
        if (!m_deadline.Passed())
            return false;
        MarkTimeout(m_analysis);
        return true;
    }

    bool readSector(uint32_t sector)
    {
        const uint64_t offset = (uint64_t{sector} + 1) << m_header.shift;
        return m_file.readExactAt(offset, m_sector.data(), m_sector.size());
    }

    // One FAT sector number from the header or a DIFAT sector. The list stops growing once it
    // holds as many as the header announces.
    Outcome addFatSector(uint32_t sector)
    {
        if (sector == kFreeSector)
            return Outcome::Continue;
        if (sector >= m_sectorCount) {
            Record(m_analysis, "structure_corrupt", Severity::Critical,
                   "cfb.difat.fat_sector_out_of_range");
            return Outcome::Stop;
        }
        ++m_listedFatSectors;
        if (m_fatSectors.size() < m_usableFatSectors)
            m_fatSectors.push_back(sector);
        return Outcome::Continue;
    }

    Outcome collectHeaderFatSectors(std::span<const uint8_t> headerBytes)
    {
        const ByteReader reader(headerBytes);
        for (uint32_t i = 0;
             i < kHeaderDifatEntries && m_listedFatSectors < m_header.fatSectorCount; ++i) {
            uint32_t sector = kFreeSector;
            reader.le32(kHeaderDifatOffset + uint64_t{i} * 4, sector);
            if (addFatSector(sector) == Outcome::Stop)
                return Outcome::Stop;
        }
        return Outcome::Continue;
    }

    Outcome walkDifat()
    {
        VisitedSectors visited(m_sectorCount);
        const ByteReader reader(m_sector);
        const uint64_t entries = m_header.sectorSize / 4;
        uint64_t read = 0;
        for (uint32_t current = m_header.firstDifatSector; current != kEndOfChain;) {
            if (deadlinePassed())
                return Outcome::Stop;
            if (current >= m_sectorCount || !visited.insert(current)) {
                Record(m_analysis, "structure_corrupt", Severity::Critical,
                       "cfb.difat.chain_invalid");
                return Outcome::Stop;
            }
            if (!readSector(current)) {
                Record(m_analysis, "structure_corrupt", Severity::Critical,
                       "cfb.difat.read_failed");
                return Outcome::Stop;
            }
            for (uint64_t i = 0; i + 1 < entries && m_listedFatSectors < m_header.fatSectorCount;
                 ++i) {
                uint32_t sector = kFreeSector;
                reader.le32(i * 4, sector);
                if (addFatSector(sector) == Outcome::Stop)
                    return Outcome::Stop;
            }
            uint32_t next = kEndOfChain;
            reader.le32((entries - 1) * 4, next);
            if (++read == m_header.difatSectorCount)
                break;
            current = next;
        }
        return Outcome::Continue;
    }

    // A FAT sector that cannot be read only shortens the FAT: the directory walk then reports
    // the sectors it can no longer follow.
    Outcome readFat()
    {
        m_fat.reserve(static_cast<size_t>(m_fatCapacity));
        const ByteReader reader(m_sector);
        const uint64_t entries = m_header.sectorSize / 4;
        for (const uint32_t sector : m_fatSectors) {
            if (m_fat.size() >= m_fatCapacity)
                break;
            if (deadlinePassed())
                return Outcome::Stop;
            if (!readSector(sector))
                break;
            for (uint64_t i = 0; i < entries && m_fat.size() < m_fatCapacity; ++i) {
                uint32_t next = kFreeSector;
                reader.le32(i * 4, next);
                m_fat.push_back(next);
            }
        }
        return Outcome::Continue;
    }

    Outcome walkDirectory()
    {
        const uint32_t first = m_header.firstDirectorySector;
        if (first == kEndOfChain || first >= m_fat.size()) {
            Record(m_analysis, "structure_corrupt", Severity::Critical,
                   "cfb.directory_sector.out_of_range");
            return Outcome::Stop;
        }
        VisitedSectors visited(std::min<uint64_t>(m_sectorCount, m_fat.size()));
        for (uint32_t current = first; current != kEndOfChain;) {
            if (deadlinePassed())
                return Outcome::Stop;
            if (current >= m_sectorCount || current >= m_fat.size() || !visited.insert(current)) {
                Record(m_analysis, "structure_corrupt", Severity::Critical,
                       "cfb.directory.chain_invalid");
                return Outcome::Stop;
            }
            if (!readSector(current)) {
                Record(m_analysis, "structure_corrupt", Severity::Critical,
                       "cfb.directory.read_failed");
                return Outcome::Stop;
            }
            for (uint64_t offset = 0; offset + kDirectoryEntrySize <= m_sector.size();
                 offset += kDirectoryEntrySize) {
                processEntry(std::span<const uint8_t>(m_sector).subspan(
                    static_cast<size_t>(offset), kDirectoryEntrySize));
            }
            current = m_fat[current];
        }
        return Outcome::Continue;
    }

    // Names are UTF-16LE. Only names of single-byte units are recognised; anything else
    // becomes the empty name, which no rule below matches.
    static std::string DecodeName(const ByteReader& entry, uint16_t nameLength)
    {
        std::string name;
        if (nameLength % 2 != 0 || nameLength < 2 || nameLength > 64)
            return name;
        for (uint64_t offset = 0; offset + 2 <= uint64_t{nameLength} - 2; offset += 2) {
            uint8_t low = 0;
            uint8_t high = 0;
            entry.u8(offset, low);
            entry.u8(offset + 1, high);
            if (low == 0 && high == 0)
                break;
            if (high != 0)
                return {};
            name.push_back(static_cast<char>(low));
        }
        return name;
    }

    void processEntry(std::span<const uint8_t> bytes)
    {
        const ByteReader entry(bytes);
        uint16_t nameLength = 0;
        uint8_t type = 0;
        uint32_t startSector = 0;
        uint32_t sizeLow = 0;
        uint32_t sizeHigh = 0;
        entry.le16(64, nameLength);
        entry.u8(66, type);
        entry.le32(116, startSector);
        entry.le32(120, sizeLow);
        entry.le32(124, sizeHigh);
        const uint64_t size = (uint64_t{sizeHigh} << 32) | sizeLow;

        if (nameLength % 2 != 0 || nameLength > 64 || type > 5) {
            Record(m_analysis, "structure_corrupt", Severity::Major,
                   "cfb.directory.entry_invalid");
        }
        const std::string name = DecodeName(entry, nameLength);
        DirectoryTally& t = m_tally;
        if (type == kTypeStream) {
            ++t.streams;
            if (size != 0)
                ++t.nonEmptyStreams;
            if (name == "WordDocument")
                t.wordDocument = true;
            else if (name == "0Table" || name == "1Table")
                t.table = true;
            else if (name == "Workbook" || name == "Book")
                t.workbook = true;
            else if (name == "PowerPoint Document")
                t.presentation = true;
            else if (name == "Pictures")
                t.pictures = true;
            else if (name == "FileHeader")
                t.fileHeader = true;
            else if (name == "DocInfo")
                t.docInfo = true;
            if (name.starts_with("Section"))
                ++t.sectionStreams;
        }
        if ((type == kTypeStream || type == kTypeStorage) &&
            (name == "PrvText" || name == "PrvImage"))
            t.preview = true;
        if (type == kTypeStorage && name == "BodyText")
            t.bodyText = true;
        if (type == kTypeRoot)
            t.root = true;

        // Streams below the cutoff live in the mini stream, whose sectors are numbered apart.
        if (type == kTypeStream && startSector >= m_sectorCount && size != 0 &&
            size >= m_header.miniStreamCutoff) {
            Record(m_analysis, "content_damaged", Severity::Major,
                   "cfb.stream.start_sector_out_of_range");
        }
    }

    const Header m_header;
    const BinaryFile m_file;
    Analysis& m_analysis;
    const Deadline& m_deadline;
    std::vector<uint8_t> m_sector;  // the one sector being parsed

    uint64_t m_sectorCount = 0;
    uint64_t m_fatCapacity = 0;
    uint64_t m_usableFatSectors = 0;
    uint64_t m_listedFatSectors = 0;     // every valid number the header and DIFAT gave
    std::vector<uint32_t> m_fatSectors;  // the first m_usableFatSectors of them
    std::vector<uint32_t> m_fat;
    DirectoryTally m_tally;
};

void StoreResults(const DirectoryTally& t, Analysis& analysis)
{
    auto& facts = analysis.facts;
    auto& counts = analysis.counts;
    counts["streamCount"] = t.streams;
    counts["nonEmptyStreamCount"] = t.nonEmptyStreams;
    const std::string& extension = analysis.extension;
    if (extension == "doc") {
        facts["contentPresent"] = t.wordDocument;
        facts["mainDocumentStreamPresent"] = t.wordDocument;
        facts["tableStreamPresent"] = t.table;
    } else if (extension == "xls") {
        facts["contentPresent"] = t.workbook;
        facts["workbookStreamPresent"] = t.workbook;
    } else if (extension == "ppt") {
        facts["contentPresent"] = t.presentation;
        facts["powerPointDocumentStreamPresent"] = t.presentation;
        facts["picturesStreamPresent"] = t.pictures;
    } else if (extension == "hwp") {
        facts["contentPresent"] = t.sectionStreams != 0 && t.bodyText;
        facts["fileHeaderStreamPresent"] = t.fileHeader;
        facts["docInfoStreamPresent"] = t.docInfo;
        facts["bodyTextStoragePresent"] = t.bodyText;
        facts["previewPresent"] = t.preview;
        counts["sectionStreamCount"] = t.sectionStreams;
    } else {
        facts["contentPresent"] = t.nonEmptyStreams != 0;
    }
}

}  // namespace

void AnalyzeCfb(const std::string& path, ReadBuffer buffer, uint64_t fileSize,
                Analysis& analysis, const Deadline& deadline)
{
    const ByteReader reader(buffer);
    if (!reader.matches(0, kSignature, sizeof kSignature)) {
        Record(analysis, "header_corrupt", Severity::Critical, "cfb.signature.invalid");
        return;
    }
    if (!reader.has(0, kHeaderSize)) {
        Record(analysis, "structure_corrupt", Severity::Critical, "cfb.header.truncated");
        return;
    }

    uint16_t byteOrder = 0;
    uint16_t shift = 0;
    Header header;
    reader.le16(28, byteOrder);
    reader.le16(30, shift);
    reader.le32(44, header.fatSectorCount);
    reader.le32(48, header.firstDirectorySector);
    reader.le32(56, header.miniStreamCutoff);
    reader.le32(68, header.firstDifatSector);
    reader.le32(72, header.difatSectorCount);
    if (byteOrder != 0xFFFE || (shift != 9 && shift != 12)) {
        Record(analysis, "structure_corrupt", Severity::Major, "cfb.header.parameters_invalid");
        return;
    }
    header.shift = shift;
    header.sectorSize = uint64_t{1} << shift;

    CompoundFileWalk walk(header, fileSize, OpenUtf8Binary(path), analysis, deadline);
    if (walk.run(reader.slice(0, kHeaderSize)) == Outcome::Stop)
        return;
    StoreResults(walk.tally(), analysis);
}

}  // namespace qe_repair_report
