// ZIP-based document packages: Office Open XML, EPUB, iWork and plain ZIP archives.
//
// The container is read piecewise through positional reads: the tail window that holds the end
// record, then per central-directory entry its fixed part, its name and the local header it
// points at. Entry data is read only for stored entries of at most 16 MiB, to check their CRC,
// and then in 64 KiB pieces, so memory stays flat whatever the directory claims. Deflated data
// is never inflated here: nothing in this check can be made to expand a compression bomb.

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "AnalysisStages.h"
#include "ByteReader.h"
#include "Crc32.h"
#include "IssueClassifier.h"

namespace qe_repair_report {
namespace {

constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr uint32_t kEndRecordSignature = 0x06054b50;

constexpr uint64_t kLocalHeaderSize = 30;
constexpr uint64_t kCentralHeaderSize = 46;
constexpr uint64_t kEndRecordSize = 22;
// The end record may be followed by a comment of up to 65,535 bytes; it lies in this window.
constexpr uint64_t kTailWindowSize = kEndRecordSize + 0xFFFF;

// Larger stored entries are left unverified: reading them would cost more than the budget of a
// whole analysis allows for one entry.
constexpr uint64_t kMaxCrcCheckedSize = 16ull * 1024 * 1024;
constexpr size_t kCrcPieceSize = 64 * 1024;

// Entry names are byte strings: a name may hold any byte, NUL included, and is compared exactly.
using NameSet = std::unordered_set<std::string>;

bool StartsWith(std::string_view name, std::string_view prefix)
{
    return name.size() >= prefix.size() && name.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(std::string_view name, std::string_view suffix)
{
    return name.size() >= suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Names that start with prefix and end with suffix. A null or empty prefix and a null suffix
// match every name.
uint64_t CountPackageEntries(const NameSet& names, const char* prefix, const char* suffix)
{
    const std::string_view prefixText = prefix != nullptr ? prefix : "";
    uint64_t count = 0;
    for (const std::string& name : names) {
        if (!StartsWith(name, prefixText))
            continue;
        if (suffix != nullptr && !EndsWith(name, suffix))
            continue;
        ++count;
    }
    return count;
}

bool Contains(const NameSet& names, std::string_view name)
{
    return names.find(std::string(name)) != names.end();
}

bool AnyStartsWith(const NameSet& names, std::string_view prefix)
{
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& name) { return StartsWith(name, prefix); });
}

// CRC-32 of length bytes at offset, read in pieces. False when any piece cannot be read whole
// (the file shrank, or the disk failed): the entry then counts as not matching.
bool ReadCrc32(const BinaryFile& file, uint64_t offset, uint64_t length, uint32_t& crc,
               uint64_t& bytesRead)
{
    std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(length, kCrcPieceSize)));
    uint32_t running = 0;
    uint64_t done = 0;
    while (done < length) {
        const size_t size = static_cast<size_t>(std::min<uint64_t>(length - done, piece.size()));
        if (!file.readExactAt(offset + done, piece.data(), size))
            return false;
        running = Crc32Update(running, std::span<const uint8_t>(piece.data(), size));
        done += size;
        bytesRead += size;
    }
    crc = running;
    return true;
}

struct EndRecord {
    uint64_t offset = 0;  // in the file
    uint16_t totalEntries = 0;
    uint32_t directorySize = 0;
    uint32_t directoryOffset = 0;
};

// The end record closest to the end of the file. Positions less than 22 bytes before the end
// cannot hold a whole record and are not tested.
bool FindEndRecord(std::span<const uint8_t> window, uint64_t windowOffset, EndRecord& record)
{
    if (window.size() < kEndRecordSize)
        return false;
    const ByteReader reader(window);
    for (uint64_t position = window.size() - kEndRecordSize + 1; position-- > 0;) {
        uint32_t signature = 0;
        if (!reader.le32(position, signature) || signature != kEndRecordSignature)
            continue;
        record.offset = windowOffset + position;
        reader.le16(position + 10, record.totalEntries);
        reader.le32(position + 12, record.directorySize);
        reader.le32(position + 16, record.directoryOffset);
        return true;
    }
    return false;
}

struct WalkResult {
    NameSet names;
    uint64_t entriesProcessed = 0;
    uint64_t fileEntries = 0;
    uint64_t nonEmptyFileEntries = 0;
    bool unverifiedXml = false;
};

// One central-directory entry and the local header and data it points at. Returns false when
// the directory ends here (unreadable, wrong signature, or running past the file).
bool CheckEntry(const BinaryFile& file, uint64_t position, uint64_t fileSize, bool ooxml,
                Analysis& analysis, WalkResult& walk, uint64_t& entrySize)
{
    std::array<uint8_t, kCentralHeaderSize> header{};
    if (!file.readExactAt(position, header.data(), header.size()))
        return false;
    const ByteReader headerReader(header);
    uint32_t signature = 0;
    uint8_t flags = 0;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint32_t compressedSize = 0;
    uint16_t nameLength = 0;
    uint16_t extraLength = 0;
    uint16_t commentLength = 0;
    uint32_t localHeaderOffset = 0;
    headerReader.le32(0, signature);
    headerReader.u8(8, flags);
    headerReader.le16(10, method);
    headerReader.le32(16, crc);
    headerReader.le32(20, compressedSize);
    headerReader.le16(28, nameLength);
    headerReader.le16(30, extraLength);
    headerReader.le16(32, commentLength);
    headerReader.le32(42, localHeaderOffset);
    if (signature != kCentralHeaderSignature)
        return false;

    entrySize = kCentralHeaderSize + nameLength + extraLength + commentLength;
    if (position > fileSize || entrySize > fileSize - position)
        return false;

    std::string name(nameLength, '\0');
    if (nameLength > 0 && !file.readExactAt(position + kCentralHeaderSize, name.data(), nameLength))
        return false;
    const bool directory = !name.empty() && name.back() == '/';
    if (!directory) {
        ++walk.fileEntries;
        if (compressedSize != 0)
            ++walk.nonEmptyFileEntries;
    }

    std::array<uint8_t, kLocalHeaderSize> local{};
    uint32_t localSignature = 0;
    const ByteReader localReader(local);
    if (!file.readExactAt(localHeaderOffset, local.data(), local.size()) ||
        !localReader.le32(0, localSignature) || localSignature != kLocalHeaderSignature) {
        AddFinding(analysis, "structure_corrupt", Confidence::High, Severity::Major,
                   "zip.entry.local_header_invalid");
    } else {
        uint16_t localNameLength = 0;
        uint16_t localExtraLength = 0;
        localReader.le16(26, localNameLength);
        localReader.le16(28, localExtraLength);
        // At most 2^32 + 30 + 2 * 65,535: no sum here can wrap in 64 bits.
        const uint64_t dataStart =
            uint64_t{localHeaderOffset} + kLocalHeaderSize + localNameLength + localExtraLength;
        const bool encrypted = (flags & 0x01) != 0;
        if (dataStart > fileSize || compressedSize > fileSize - dataStart) {
            AddFinding(analysis, "structure_corrupt", Confidence::High, Severity::Critical,
                       "zip.entry.data_out_of_range");
        } else if (encrypted || method != 0 || compressedSize > kMaxCrcCheckedSize) {
            // Only the inflater could tell whether such a part is intact, and its XML is then
            // not looked at either: the report says so once.
            if (ooxml && (EndsWith(name, ".xml") || EndsWith(name, ".rels")))
                walk.unverifiedXml = true;
        } else {
            uint32_t actual = 0;
            if (!ReadCrc32(file, dataStart, compressedSize, actual, analysis.bytesRead) ||
                actual != crc) {
                AddFinding(analysis, "structure_corrupt", Confidence::High, Severity::Major,
                           "zip.entry.crc_mismatch");
            }
        }
    }

    walk.names.insert(std::move(name));
    return true;
}

void StoreOoxmlResults(const NameSet& names, PackageFlavour flavour, Analysis& analysis)
{
    const bool word = flavour == PackageFlavour::Word;
    const bool spreadsheet = flavour == PackageFlavour::Spreadsheet;
    const bool presentation = flavour == PackageFlavour::Presentation;
    if (!Contains(names, "[Content_Types].xml") || !Contains(names, "_rels/.rels")) {
        AddFinding(analysis, "structure_corrupt", Confidence::High, Severity::Major,
                   "ooxml.required_package_part_missing");
    }
    if (word && !Contains(names, "word/document.xml")) {
        AddFinding(analysis, "content_damaged", Confidence::High, Severity::Critical,
                   "ooxml.word.document_part_missing");
    }
    if (presentation && !AnyStartsWith(names, "ppt/slides/slide")) {
        AddFinding(analysis, "content_damaged", Confidence::High, Severity::Critical,
                   "ooxml.presentation.slide_part_missing");
    }
    // Without the workbook part there is no sheet list to miss a sheet from; the missing part
    // is reported as such above or not at all.
    if (spreadsheet && Contains(names, "xl/workbook.xml") &&
        !AnyStartsWith(names, "xl/worksheets/sheet")) {
        AddFinding(analysis, "sheet_missing", Confidence::High, Severity::Major,
                   "ooxml.spreadsheet.worksheet_part_missing");
    }

    auto& facts = analysis.facts;
    auto& counts = analysis.counts;
    if (word) {
        const bool document = Contains(names, "word/document.xml");
        facts["contentPresent"] = document;
        facts["mainDocumentPartPresent"] = document;
        counts["headerPartCount"] = CountPackageEntries(names, "word/header", ".xml");
        counts["footerPartCount"] = CountPackageEntries(names, "word/footer", ".xml");
        counts["mediaPartCount"] = CountPackageEntries(names, "word/media/", nullptr);
        counts["embeddedObjectCount"] = CountPackageEntries(names, "word/embeddings/", nullptr);
    } else if (spreadsheet) {
        const uint64_t worksheets = CountPackageEntries(names, "xl/worksheets/sheet", ".xml");
        counts["worksheetPartCount"] = worksheets;
        facts["contentPresent"] = worksheets != 0;
        facts["workbookPartPresent"] = Contains(names, "xl/workbook.xml");
        facts["sharedStringsPartPresent"] = Contains(names, "xl/sharedStrings.xml");
        counts["chartPartCount"] = CountPackageEntries(names, "xl/charts/chart", ".xml");
        counts["mediaPartCount"] = CountPackageEntries(names, "xl/media/", nullptr);
    } else if (presentation) {
        const uint64_t slides = CountPackageEntries(names, "ppt/slides/slide", ".xml");
        counts["slidePartCount"] = slides;
        facts["contentPresent"] = slides != 0;
        facts["presentationPartPresent"] = Contains(names, "ppt/presentation.xml");
        counts["notesSlidePartCount"] =
            CountPackageEntries(names, "ppt/notesSlides/notesSlide", ".xml");
        counts["mediaPartCount"] = CountPackageEntries(names, "ppt/media/", nullptr);
        counts["embeddedObjectCount"] = CountPackageEntries(names, "ppt/embeddings/", nullptr);
    }
}

void StoreEpubResults(const NameSet& names, Analysis& analysis)
{
    static constexpr std::array<std::string_view, 11> kMediaSuffixes = {
        ".bmp", ".gif", ".jpeg", ".jpg", ".mov", ".mp3", ".mp4", ".png", ".svg", ".tif", ".tiff"};
    const uint64_t contentDocuments =
        CountPackageEntries(names, nullptr, ".html") + CountPackageEntries(names, nullptr, ".xhtml");
    uint64_t media = 0;
    bool toc = false;
    for (const std::string& name : names) {
        if (std::any_of(kMediaSuffixes.begin(), kMediaSuffixes.end(),
                        [&](std::string_view suffix) { return EndsWith(name, suffix); }))
            ++media;
        if (EndsWith(name, "toc.ncx") || EndsWith(name, "nav.xhtml"))
            toc = true;
    }
    analysis.counts["contentDocumentPartCount"] = contentDocuments;
    analysis.counts["mediaPartCount"] = media;
    analysis.facts["contentPresent"] = contentDocuments != 0;
    analysis.facts["tocPartPresent"] = toc;
    if (!Contains(names, "mimetype") || !Contains(names, "META-INF/container.xml")) {
        AddFinding(analysis, "structure_corrupt", Confidence::High, Severity::Major,
                   "epub.required_part_missing");
    }
}

void StoreIworkResults(const NameSet& names, Analysis& analysis)
{
    const uint64_t contentParts = CountPackageEntries(names, nullptr, ".iwa") +
                                  (Contains(names, "index.xml") ? 1 : 0) +
                                  (Contains(names, "index.apxl") ? 1 : 0);
    analysis.counts["contentPartCount"] = contentParts;
    analysis.counts["mediaPartCount"] = CountPackageEntries(names, "Data/", nullptr);
    analysis.facts["contentPresent"] = contentParts != 0;
    analysis.facts["previewPresent"] = AnyStartsWith(names, "QuickLook/");
    if (!Contains(names, "Index/Document.iwa") && !Contains(names, "index.xml") &&
        !Contains(names, "index.apxl")) {
        AddFinding(analysis, "content_damaged", Confidence::Medium, Severity::Major,
                   "iwork.index_part_missing");
    }
}

}  // namespace

void AnalyzeZip(const std::string& path, uint64_t fileSize, Analysis& analysis,
                PackageFlavour flavour, const Deadline& deadline)
{
    const bool ooxml = flavour == PackageFlavour::Word ||
                       flavour == PackageFlavour::Spreadsheet ||
                       flavour == PackageFlavour::Presentation;
    const BinaryFile file = OpenUtf8Binary(path);

    // A file that is shorter now than the driver measured leaves the rest of the window zero.
    const uint64_t windowSize = std::min(fileSize, kTailWindowSize);
    const uint64_t windowOffset = fileSize - windowSize;
    std::vector<uint8_t> window(static_cast<size_t>(windowSize), 0);
    if (windowSize > 0)
        file.readAt(windowOffset, window.data(), window.size());

    uint8_t head[4] = {};
    uint32_t headSignature = 0;
    const bool headValid = file.readExactAt(0, head, sizeof head) &&
                           ByteReader(head).le32(0, headSignature) &&
                           headSignature == kLocalHeaderSignature;

    EndRecord end;
    const bool endFound = FindEndRecord(window, windowOffset, end);
    window = {};

    // An archive without entries is nothing but its end record, so it starts with the end
    // signature rather than a local header: that is a sound file, not a damaged header.
    const bool emptyArchive = endFound && end.offset == 0 && end.totalEntries == 0;
    if (!headValid && !emptyArchive) {
        AddFinding(analysis, "header_corrupt", Confidence::High, Severity::Critical,
                   "zip.local_header.signature_invalid");
    }
    if (!endFound) {
        AddFinding(analysis, "structure_corrupt", Confidence::High, Severity::Critical,
                   "zip.central_directory.eocd_missing");
        return;
    }

    // The real counts and offsets of a ZIP64 archive sit in records this check does not read.
    if (end.totalEntries == 0xFFFF || end.directorySize == 0xFFFFFFFF ||
        end.directoryOffset == 0xFFFFFFFF) {
        analysis.notes.emplace_back("zip64.structural_validation_limited");
        return;
    }

    const uint64_t directoryEnd = uint64_t{end.directoryOffset} + end.directorySize;
    if (directoryEnd > fileSize) {
        AddFinding(analysis, "structure_corrupt", Confidence::High, Severity::Critical,
                   "zip.central_directory.out_of_range");
        return;
    }

    WalkResult walk;
    uint64_t position = end.directoryOffset;
    while (end.totalEntries != 0 && position <= fileSize &&
           kCentralHeaderSize <= fileSize - position) {
        if (deadline.Passed()) {
            MarkTimeout(analysis);
            return;
        }
        uint64_t entrySize = 0;
        if (!CheckEntry(file, position, fileSize, ooxml, analysis, walk, entrySize))
            break;
        ++walk.entriesProcessed;
        if (walk.entriesProcessed == end.totalEntries)
            break;
        position += entrySize;
    }

    if (walk.entriesProcessed != end.totalEntries) {
        AddFinding(analysis, "structure_corrupt", Confidence::High, Severity::Major,
                   "zip.central_directory.entry_count_mismatch");
    }
    analysis.counts["packageEntryCount"] = walk.entriesProcessed;

    const NameSet& names = walk.names;
    if (ooxml) {
        StoreOoxmlResults(names, flavour, analysis);
        if (walk.unverifiedXml)
            analysis.notes.emplace_back("ooxml.xml_semantic_adapter.unavailable");
        return;
    }

    if (flavour == PackageFlavour::Plain) {
        analysis.counts["fileEntryCount"] = walk.fileEntries;
        analysis.counts["nonEmptyEntryCount"] = walk.nonEmptyFileEntries;
        analysis.facts["contentPresent"] = walk.nonEmptyFileEntries != 0;
    } else if (flavour == PackageFlavour::Epub) {
        StoreEpubResults(names, analysis);
    } else if (flavour == PackageFlavour::IWork) {
        StoreIworkResults(names, analysis);
    }
}

}  // namespace qe_repair_report
