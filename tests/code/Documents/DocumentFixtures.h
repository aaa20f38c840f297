/*
 * Builds small ZIP archives and compound files as byte strings and reports where their header
 * fields lie, so that callers can patch exact offsets. MakeZip turns a list of parts into archive
 * bytes by way of a temporary file, and ParseZip walks such bytes to recover the offsets. For
 * compound files, CfbBuilder collects entries through chained calls; build() then numbers the
 * sectors, fills in the tables and returns the bytes with a layout of where things went. Both
 * formats share the little-endian helpers, whose bounds checks turn a wrong offset into
 * std::out_of_range.
 */
#pragma once

// Document fixtures made in code: ZIP packages written by libzip, compound files from a small
// byte builder, and the byte patches that damage them. Shared by the tests and the fuzz seeds.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>
#include <zip.h>

namespace qe_repair_report_tests {

// Little-endian patches of a byte string.
inline void PutLe16(std::string& bytes, uint64_t offset, uint16_t value)
{
    // The low byte goes first: 0x1234 at offset 10 puts 0x34 at 10 and 0x12 at 11. The string is
    // never grown, so it must already have its full size.
    for (int i = 0; i < 2; ++i)
        bytes.at(offset + i) = static_cast<char>((value >> (8 * i)) & 0xFF);
}
inline void PutLe32(std::string& bytes, uint64_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.at(offset + i) = static_cast<char>((value >> (8 * i)) & 0xFF);
}
inline void PutLe64(std::string& bytes, uint64_t offset, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        bytes.at(offset + i) = static_cast<char>((value >> (8 * i)) & 0xFF);
}
inline uint32_t GetLe32(const std::string& bytes, uint64_t offset)
{
    uint32_t value = 0;
    // Works from the highest byte down, so 50 4B 05 06 gives 0x06054B50. The cast to uint8_t
    // matters where char is signed: 0xFF would otherwise widen to all ones and wipe out the bits
    // gathered so far.
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<uint8_t>(bytes.at(offset + i));
    return value;
}
inline uint16_t GetLe16(const std::string& bytes, uint64_t offset)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes.at(offset)) |
                                 (static_cast<uint8_t>(bytes.at(offset + 1)) << 8));
}

inline std::string ReadWholeFile(const std::string& path)
{
    // A file that cannot be opened raises no error here; the stream yields no characters and the
    // result is an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---------------------------------------------------------------------------------------------
// ZIP

struct ZipPart {
    std::string name;        // ending in "/" adds a directory
    std::string content;
    // Has no effect on a directory, since MakeZip adds those before it looks at the method.
    bool deflate = false;
};

// The archive libzip writes for parts (and an optional archive comment), as bytes. libzip writes
// nothing for an archive without entries; EmptyZip() gives that one.
inline std::string MakeZip(const std::vector<ZipPart>& parts, const std::string& comment = {})
{
    // mkstemp replaces the X's in place, so this has to be a writable array. It also creates the
    // file; the descriptor is closed at once because libzip opens the file by name.
    char pattern[] = "/tmp/qe-doc-zip-XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    ::close(fd);
    const std::string path = pattern;
    int error = 0;
    // ZIP_TRUNCATE makes libzip ignore the present content, here the zero-byte file that mkstemp
    // left, and start from an empty archive.
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr)
        throw std::runtime_error("zip_open failed");
    for (const ZipPart& part : parts) {
        if (!part.name.empty() && part.name.back() == '/') {
            if (zip_dir_add(archive, part.name.c_str(), ZIP_FL_ENC_RAW) < 0)
                throw std::runtime_error("zip_dir_add failed");
            continue;
        }
        // The source points into part.content without copying it, and the final 0 keeps libzip
        // from freeing that memory. The data is read only in zip_close, so parts must stay alive
        // and unchanged until then. This is why the loop takes references and not copies.
        zip_source_t* source =
            zip_source_buffer(archive, part.content.data(), part.content.size(), 0);
        // ZIP_FL_OVERWRITE lets a later part with the same name replace the earlier one instead of
        // failing.
        const zip_int64_t index =
            zip_file_add(archive, part.name.c_str(), source, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
        if (index < 0) {
            // The archive owns the source only once zip_file_add succeeds; after a failure it
            // still belongs to the caller.
            zip_source_free(source);
            throw std::runtime_error("zip_file_add failed");
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                 part.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    }
    // The end record holds the comment length in 16 bits, so a comment can have at most 65535
    // bytes.
    if (!comment.empty())
        zip_set_archive_comment(archive, comment.data(), static_cast<zip_uint16_t>(comment.size()));
    // This is where the archive is really written; until now libzip has only queued the additions.
    // The file can therefore be read back only after this call.
    if (zip_close(archive) != 0)
        throw std::runtime_error("zip_close failed");
    std::string bytes = ReadWholeFile(path);
    std::filesystem::remove(path);
    return bytes;
}

inline std::string EmptyZip()
{
    // An end record without a comment is 22 bytes long. With only the signature set, the entry
    // counts, directory size and directory offset are all zero.
    std::string bytes(22, '\0');
    PutLe32(bytes, 0, 0x06054b50);
    return bytes;
}

// Where things are in an archive, found from its end record (no comment search needed for the
// fixtures: the last end signature in the file is taken).
struct ZipEntryLayout {
    std::string name;
    uint64_t centralOffset = 0;  // of the central directory header
    uint64_t localOffset = 0;
    // First byte of the entry's data, past the local header with its name and extra field.
    uint64_t dataOffset = 0;
    uint32_t compressedSize = 0;
    uint16_t method = 0;
};

struct ZipLayout {
    uint64_t endOffset = 0;
    uint64_t directoryOffset = 0;
    uint64_t directorySize = 0;
    std::vector<ZipEntryLayout> entries;

    // Returns the first entry with this exact name. The reference points into entries, so it is
    // valid only as long as this layout is; calling entry() on a temporary layout and keeping the
    // result would leave it dangling.
    const ZipEntryLayout& entry(std::string_view name) const
    {
        for (const ZipEntryLayout& e : entries) {
            if (e.name == name)
                return e;
        }
        throw std::runtime_error("no entry " + std::string(name));
    }
};

inline ZipLayout ParseZip(const std::string& bytes)
{
    ZipLayout layout;
    // The explicit length of 4 gives the signature as bytes. Searching from the back finds the end
    // record even if the same four bytes occur in an entry's data, but an archive comment
    // containing them would be taken for the record.
    const size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
    if (end == std::string::npos)
        throw std::runtime_error("no end record");
    layout.endOffset = end;
    // The count drives the walk below, so a count higher than the real number of headers makes it
    // read on into whatever follows the directory.
    const uint16_t total = GetLe16(bytes, end + 10);
    layout.directorySize = GetLe32(bytes, end + 12);
    layout.directoryOffset = GetLe32(bytes, end + 16);
    uint64_t position = layout.directoryOffset;
    for (uint16_t i = 0; i < total; ++i) {
        ZipEntryLayout entry;
        entry.centralOffset = position;
        entry.method = GetLe16(bytes, position + 10);
        entry.compressedSize = GetLe32(bytes, position + 20);
        const uint16_t nameLength = GetLe16(bytes, position + 28);
        const uint16_t extraLength = GetLe16(bytes, position + 30);
        const uint16_t commentLength = GetLe16(bytes, position + 32);
        entry.localOffset = GetLe32(bytes, position + 42);
        entry.name = bytes.substr(position + 46, nameLength);
        // The name and extra lengths are read from the local header, not reused from the central
        // one, because the two extra fields may differ in length. With a local header at 100, a
        // name of 8 bytes and no extra field, the data starts at 100 + 30 + 8 = 138.
        entry.dataOffset = entry.localOffset + 30 + GetLe16(bytes, entry.localOffset + 26) +
                           GetLe16(bytes, entry.localOffset + 28);
        layout.entries.push_back(entry);
        // A central header has 46 fixed bytes followed by name, extra field and comment; leaving
        // out one of the three would misplace every later entry.
        position += 46ull + nameLength + extraLength + commentLength;
    }
    return layout;
}

// The parts of sound packages of each family.
inline std::vector<ZipPart> DocxParts()
{
    return {{"[Content_Types].xml", "<Types/>", true},
            {"_rels/.rels", "<Relationships/>", true},
            {"word/document.xml", "<w:document/>", true},
            {"word/header1.xml", "<w:hdr/>", true},
            {"word/header2.xml", "<w:hdr/>", true},
            {"word/footer1.xml", "<w:ftr/>", true},
            {"word/media/", ""},
            {"word/media/image1.png", "not really a png"},
            {"word/embeddings/object1.bin", "ole"}};
}

inline std::vector<ZipPart> XlsxParts()
{
    return {{"[Content_Types].xml", "<Types/>"},
            {"_rels/.rels", "<Relationships/>"},
            {"xl/workbook.xml", "<workbook/>"},
            {"xl/worksheets/sheet1.xml", "<worksheet/>"},
            {"xl/worksheets/sheet2.xml", "<worksheet/>"},
            {"xl/sharedStrings.xml", "<sst/>"},
            {"xl/charts/chart1.xml", "<chartSpace/>"},
            {"xl/media/image1.png", "img"}};
}

inline std::vector<ZipPart> PptxParts()
{
    return {{"[Content_Types].xml", "<Types/>"},
            {"_rels/.rels", "<Relationships/>"},
            {"ppt/presentation.xml", "<p:presentation/>"},
            {"ppt/slides/slide1.xml", "<p:sld/>"},
            {"ppt/slides/_rels/slide1.xml.rels", "<Relationships/>"},
            {"ppt/notesSlides/notesSlide1.xml", "<p:notes/>"},
            {"ppt/media/image1.png", "img"},
            {"ppt/embeddings/oleObject1.bin", "ole"}};
}

inline std::vector<ZipPart> EpubParts()
{
    // The EPUB container format wants mimetype as the first entry and uncompressed, so keep it at
    // the head of the list and without the deflate flag.
    return {{"mimetype", "application/epub+zip"},
            {"META-INF/container.xml", "<container/>"},
            {"OEBPS/content.opf", "<package/>", true},
            {"OEBPS/chapter1.xhtml", "<html/>", true},
            {"OEBPS/chapter2.html", "<html/>", true},
            {"OEBPS/toc.ncx", "<ncx/>", true},
            {"OEBPS/images/cover.jpg", "jpg"},
            {"OEBPS/images/figure.svg", "<svg/>"}};
}

inline std::vector<ZipPart> PagesParts()
{
    return {{"Index/Document.iwa", "iwa", true},
            {"Index/Metadata.iwa", "iwa", true},
            {"Data/image.png", "img"},
            {"QuickLook/Thumbnail.jpg", "jpg"},
            {"Metadata/Properties.plist", "<plist/>"}};
}

inline std::vector<ZipPart> PlainZipParts()
{
    // Covers a directory entry, an empty file and a run of 3000 equal characters that deflates to
    // very little.
    return {{"readme.txt", "hello, world"},
            {"data/", ""},
            {"data/values.csv", std::string(3000, 'x'), true},
            {"data/empty.txt", ""}};
}

// ---------------------------------------------------------------------------------------------
// Compound files

constexpr uint32_t kCfbFree = 0xFFFFFFFF;
constexpr uint32_t kCfbEnd = 0xFFFFFFFE;
constexpr uint32_t kCfbFatMark = 0xFFFFFFFD;
constexpr uint32_t kCfbDifatMark = 0xFFFFFFFC;

struct CfbEntry {
    std::u16string name;
    uint8_t type = 2;  // 1 storage, 2 stream, 5 root
    uint64_t size = 0;
    // Streams of at least the cutoff get sectors of their own; smaller ones claim mini-stream
    // sector 0, which nothing here checks.
    uint32_t startSector = kCfbEnd;  // set by Build
};

struct CfbLayout {
    std::string bytes;
    uint64_t sectorSize = 512;
    std::vector<uint32_t> fatSectors;
    std::vector<uint32_t> difatSectors;
    std::vector<uint32_t> directorySectors;
    std::vector<CfbEntry> entries;  // with their start sectors

    // The header takes up the space of one whole sector, so sector 0 starts at sectorSize: with
    // 512-byte sectors, sector 0 is at 512 and sector 1 at 1024.
    uint64_t sectorOffset(uint32_t sector) const { return (uint64_t{sector} + 1) * sectorSize; }
    // Runs parallel to entries: index i in both refers to the same directory entry.
    std::vector<uint64_t> entryOffsets;  // of each directory entry, the root first
    // Offset of the FAT entry of sector.
    uint64_t fatEntryOffset(uint32_t sector) const
    {
        // With 512-byte sectors a FAT sector holds 128 entries, so sector 130 is described by the
        // second FAT sector, slot 2, 8 bytes in. A sector beyond the FAT's reach makes at() throw.
        const uint64_t perSector = sectorSize / 4;
        return sectorOffset(fatSectors.at(sector / perSector)) + (sector % perSector) * 4;
    }
};

class CfbBuilder {
public:
    // The sector size is two to the power of shift: 9 gives 512 bytes, 12 gives 4096. build() also
    // picks the major version in the header from it.
    explicit CfbBuilder(unsigned shift = 9) : m_shift(shift) {}

    CfbBuilder& add(std::u16string name, uint8_t type, uint64_t size = 0)
    {
        m_entries.push_back({std::move(name), type, size, kCfbEnd});
        return *this;
    }
    CfbBuilder& stream(std::u16string name, uint64_t size) { return add(std::move(name), 2, size); }
    CfbBuilder& storage(std::u16string name) { return add(std::move(name), 1); }
    // At least this many FAT sectors, the surplus describing free sectors past the end of the
    // file: more than 109 makes a DIFAT chain.
    CfbBuilder& minFatSectors(uint32_t count)
    {
        m_minFatSectors = count;
        return *this;
    }
    // Directory entries per directory sector before the next one starts (to spread the
    // directory over several sectors).
    CfbBuilder& entriesPerDirectorySector(uint32_t count)
    {
        // Zero, the default, means full sectors. The count must not exceed sectorSize / 128, which
        // is 4 for 512-byte sectors, or entries would be written past the end of their sector.
        m_entriesPerDirectorySector = count;
        return *this;
    }

    // Leaves the builder unchanged, so the same builder can be built again or copied and altered.
    CfbLayout build() const
    {
        const uint64_t sectorSize = uint64_t{1} << m_shift;
        const uint32_t perFat = static_cast<uint32_t>(sectorSize / 4);
        const uint32_t perDirectory = m_entriesPerDirectorySector != 0
                                          ? m_entriesPerDirectorySector
                                          : static_cast<uint32_t>(sectorSize / 128);

        std::vector<CfbEntry> entries;
        // The root is put in front here and need not be added by the caller; the entries added
        // come after it in the order of the calls.
        entries.push_back({u"Root Entry", 5, 0, kCfbEnd});
        entries.insert(entries.end(), m_entries.begin(), m_entries.end());

        // Rounds up: seven entries at four per sector take two sectors.
        const uint32_t directorySectors =
            static_cast<uint32_t>((entries.size() + perDirectory - 1) / perDirectory);
        uint32_t dataSectors = 0;
        for (const CfbEntry& e : entries) {
            // Only these streams take up sectors in the file. Storages and smaller streams add
            // nothing but their directory entry.
            if (e.type == 2 && e.size >= kCutoff)
                dataSectors += static_cast<uint32_t>((e.size + sectorSize - 1) / sectorSize);
        }

        uint32_t fat = 1;
        uint32_t difat = 0;
        // FAT and DIFAT sectors need FAT entries of their own, so their numbers depend on each
        // other. Starting from the smallest values, the loop recomputes both until neither
        // changes.
        for (;;) {
            const uint32_t total = fat + difat + directorySectors + dataSectors;
            uint32_t neededFat = std::max<uint32_t>((total + perFat - 1) / perFat, m_minFatSectors);
            // The header lists 109 FAT sectors and a DIFAT sector lists perFat - 1 more, its last
            // slot being the link. For 300 FAT sectors of 512 bytes, 191 are left over, and (191 +
            // 126) / 127 gives 2.
            uint32_t neededDifat = neededFat > 109 ? (neededFat - 109 + perFat - 2) / (perFat - 1) : 0;
            if (neededFat == fat && neededDifat == difat)
                break;
            fat = neededFat;
            difat = neededDifat;
        }

        CfbLayout layout;
        layout.sectorSize = sectorSize;
        // Sectors are numbered in file order: FAT, DIFAT, directory, then stream data. The data
        // loop below carries on from the same counter, so it has to run after these three.
        uint32_t next = 0;
        for (uint32_t i = 0; i < fat; ++i)
            layout.fatSectors.push_back(next++);
        for (uint32_t i = 0; i < difat; ++i)
            layout.difatSectors.push_back(next++);
        for (uint32_t i = 0; i < directorySectors; ++i)
            layout.directorySectors.push_back(next++);
        const uint32_t totalSectors = next + dataSectors;

        // Starting with every entry free is what makes surplus FAT sectors describe free sectors
        // past the end of the file.
        std::vector<uint32_t> fatEntries(uint64_t{fat} * perFat, kCfbFree);
        for (uint32_t s : layout.fatSectors)
            fatEntries[s] = kCfbFatMark;
        for (uint32_t s : layout.difatSectors)
            fatEntries[s] = kCfbDifatMark;
        for (size_t i = 0; i < layout.directorySectors.size(); ++i) {
            // Each directory sector points to the next one and the last ends the chain.
            fatEntries[layout.directorySectors[i]] = i + 1 < layout.directorySectors.size()
                                                         ? layout.directorySectors[i + 1]
                                                         : kCfbEnd;
        }
        // Taken by reference so that the start sectors reach both the directory written below and
        // layout.entries. An empty stream keeps kCfbEnd.
        for (CfbEntry& e : entries) {
            if (e.type != 2 || e.size == 0)
                continue;
            if (e.size < kCutoff) {
                e.startSector = 0;
                continue;
            }
            // A stream of 5000 bytes takes 10 sectors; starting at sector 2 they chain 2, 3, ...
            // 11, with kCfbEnd at 11.
            const uint32_t count = static_cast<uint32_t>((e.size + sectorSize - 1) / sectorSize);
            e.startSector = next;
            for (uint32_t i = 0; i < count; ++i, ++next)
                fatEntries[next] = i + 1 < count ? next + 1 : kCfbEnd;
        }

        std::string& bytes = layout.bytes;
        // The extra sector is the header. The zero fill is relied on later: stream contents, name
        // terminators and unused directory slots are never written separately.
        bytes.assign((uint64_t{totalSectors} + 1) * sectorSize, '\0');
        const uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<char>(signature[i]);
        PutLe16(bytes, 24, 0x003E);
        PutLe16(bytes, 26, m_shift == 12 ? 4 : 3);
        PutLe16(bytes, 28, 0xFFFE);
        PutLe16(bytes, 30, static_cast<uint16_t>(m_shift));
        PutLe16(bytes, 32, 6);
        PutLe32(bytes, 40, m_shift == 12 ? directorySectors : 0);
        PutLe32(bytes, 44, fat);
        PutLe32(bytes, 48, layout.directorySectors.front());
        // Must be the same cutoff that decided above which streams got sectors, or the start
        // sectors would be read against the wrong table.
        PutLe32(bytes, 56, kCutoff);
        PutLe32(bytes, 60, kCfbEnd);
        PutLe32(bytes, 64, 0);
        PutLe32(bytes, 68, difat != 0 ? layout.difatSectors.front() : kCfbEnd);
        PutLe32(bytes, 72, difat);
        // 76 + 4 * 109 = 512, so this list ends exactly at byte 512 of the header.
        for (uint32_t i = 0; i < 109; ++i)
            PutLe32(bytes, 76 + 4ull * i, i < fat ? layout.fatSectors[i] : kCfbFree);

        // DIFAT sectors: the FAT sector numbers past the header's 109, then the link.
        uint32_t listed = std::min<uint32_t>(fat, 109);
        for (size_t d = 0; d < layout.difatSectors.size(); ++d) {
            const uint64_t base = layout.sectorOffset(layout.difatSectors[d]);
            // One slot short of perFat, since the last one holds the link. With 300 FAT sectors of
            // 512 bytes, the first DIFAT sector lists numbers 109 to 235 and the second 236 to
            // 299, followed by free slots.
            for (uint32_t i = 0; i + 1 < perFat; ++i) {
                PutLe32(bytes, base + 4ull * i,
                        listed < fat ? layout.fatSectors[listed] : kCfbFree);
                if (listed < fat)
                    ++listed;
            }
            PutLe32(bytes, base + 4ull * (perFat - 1),
                    d + 1 < layout.difatSectors.size() ? layout.difatSectors[d + 1] : kCfbEnd);
        }

        for (uint32_t i = 0; i < fat; ++i) {
            const uint64_t base = layout.sectorOffset(layout.fatSectors[i]);
            // FAT sector i covers sectors i * perFat up to (i + 1) * perFat - 1, the same mapping
            // that fatEntryOffset uses.
            for (uint32_t j = 0; j < perFat; ++j)
                PutLe32(bytes, base + 4ull * j, fatEntries[uint64_t{i} * perFat + j]);
        }

        // Directory: every slot starts as an unused entry.
        for (uint32_t s : layout.directorySectors) {
            // Goes through the real number of slots, not perDirectory, so that slots skipped by
            // entriesPerDirectorySector are set up as well. The type byte stays zero, which marks
            // them unused.
            for (uint64_t slot = 0; slot < sectorSize / 128; ++slot) {
                const uint64_t base = layout.sectorOffset(s) + slot * 128;
                PutLe32(bytes, base + 68, kCfbFree);
                PutLe32(bytes, base + 72, kCfbFree);
                PutLe32(bytes, base + 76, kCfbFree);
            }
        }
        layout.entries = entries;
        for (size_t i = 0; i < entries.size(); ++i) {
            const CfbEntry& e = entries[i];
            const uint64_t base = layout.sectorOffset(layout.directorySectors[i / perDirectory]) +
                                  (i % perDirectory) * 128;
            layout.entryOffsets.push_back(base);
            // The name field has 64 bytes, so 31 units and a terminator are the most that fit;
            // longer names are cut.
            const size_t units = std::min<size_t>(e.name.size(), 31);
            for (size_t u = 0; u < units; ++u)
                PutLe16(bytes, base + 2 * u, static_cast<uint16_t>(e.name[u]));
            // The length is in bytes and counts the terminator: "Root Entry" has 10 units and
            // gives 22.
            PutLe16(bytes, base + 64, static_cast<uint16_t>((units + 1) * 2));
            bytes[base + 66] = static_cast<char>(e.type);
            bytes[base + 67] = 1;  // black
            // The root's child is the first entry; the rest hang off each other's right side.
            PutLe32(bytes, base + 76, (i == 0 && entries.size() > 1) ? 1 : kCfbFree);
            // The left link at 68 keeps the "none" set above, which makes the siblings a plain
            // list to the right. Storages get no child either, so whatever is added after a
            // storage sits beside it under the root, not inside it.
            PutLe32(bytes, base + 72,
                    (i > 0 && i + 1 < entries.size()) ? static_cast<uint32_t>(i + 1) : kCfbFree);
            PutLe32(bytes, base + 116, e.type == 5 ? kCfbEnd : e.startSector);
            PutLe64(bytes, base + 120, e.size);
        }
        return layout;
    }

    // Streams of exactly this size already get their own sectors.
    static constexpr uint32_t kCutoff = 4096;

private:
    unsigned m_shift;
    uint32_t m_minFatSectors = 0;
    uint32_t m_entriesPerDirectorySector = 0;
    std::vector<CfbEntry> m_entries;
};

// Sound compound documents of each family.
inline CfbBuilder DocBuilder(unsigned shift = 9)
{
    CfbBuilder builder(shift);
    // The two larger streams take 10 and 9 sectors and the summary none. With 512-byte sectors
    // that gives the FAT at sector 0, the directory at 1, and data from 2 to 20. The \x05 escape
    // ends before the S, which is not a hex digit.
    builder.stream(u"WordDocument", 5000).stream(u"1Table", 4200).stream(u"\x05SummaryInformation", 200);
    return builder;
}

inline CfbBuilder HwpBuilder(bool withBodyText = true)
{
    CfbBuilder builder;
    // Root and six entries need two directory sectors at 512 bytes, so this builder also exercises
    // a directory chain; without BodyText it is six entries in all, still two sectors.
    builder.stream(u"FileHeader", 256).stream(u"DocInfo", 600);
    if (withBodyText)
        builder.storage(u"BodyText");
    builder.stream(u"Section0", 5000).stream(u"Section1", 300).stream(u"PrvText", 100);
    return builder;
}

}  // namespace qe_repair_report_tests
