#include "TiffSalvage.h"

#include "ImageRepair.h"
#include "TiffCutStrip.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDebug>

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <optional>
#include <map>
#include <set>
#include <vector>

namespace TiffSalvage {

namespace {

// What libtiff may allocate at once for a damaged file's declared counts and strips.
constexpr tmsize_t kMaxSingleAllocation = 256 * 1024 * 1024;
constexpr int kMaxDirectories = 256;
constexpr quint32 kMaxChunks = 1u << 20;
constexpr int kMaxEntries = 512;

// A file in memory as libtiff's client procedures see it: the source is only read, the result
// only written.
struct MemoryFile
{
    QByteArray bytes;
    qint64 position = 0;
    bool writable = false;
    // Bytes from here on were lent by a sample and hold no pixel of the file: a strip there is
    // lost. -1: every byte is the file's.
    qint64 ownBytes = -1;
};

tmsize_t readMemory(thandle_t handle, void* buffer, tmsize_t size)
{
    auto* f = static_cast<MemoryFile*>(handle);
    const qint64 n = std::clamp<qint64>(f->bytes.size() - f->position, 0, size);
    std::memcpy(buffer, f->bytes.constData() + f->position, size_t(n));
    f->position += n;
    return tmsize_t(n);
}

tmsize_t writeMemory(thandle_t handle, void* buffer, tmsize_t size)
{
    auto* f = static_cast<MemoryFile*>(handle);
    if (!f->writable || size < 0)
        return -1;
    const qint64 end = f->position + size;
    if (end > f->bytes.size()) {
        // libtiff writes a strip at a time: grow geometrically, not by each write.
        if (end > f->bytes.capacity())
            f->bytes.reserve(std::max<qint64>(end, f->bytes.capacity() * 2));
        f->bytes.resize(end, '\0');
    }
    std::memcpy(f->bytes.data() + f->position, buffer, size_t(size));
    f->position = end;
    return size;
}

toff_t seekMemory(thandle_t handle, toff_t offset, int whence)
{
    auto* f = static_cast<MemoryFile*>(handle);
    const qint64 base = whence == SEEK_CUR ? f->position : whence == SEEK_END ? f->bytes.size() : 0;
    const qint64 target = base + qint64(offset);
    if (target < 0)
        return toff_t(-1);
    f->position = target;
    return toff_t(target);
}

int closeMemory(thandle_t) { return 0; }
toff_t sizeOfMemory(thandle_t handle) { return toff_t(static_cast<MemoryFile*>(handle)->bytes.size()); }
int mapNothing(thandle_t, void**, toff_t*) { return 0; }
void unmapNothing(thandle_t, void*, toff_t) {}

int countMessage(TIFF*, void* counter, const char*, const char*, va_list)
{
    ++*static_cast<int*>(counter);
    return 1; // handled: nothing reaches the process-wide handlers
}

// One open TIFF over a memory file, counting libtiff's errors; warnings are dropped.
class Tiff
{
public:
    Tiff(MemoryFile* file, const char* mode)
        : m_options(TIFFOpenOptionsAlloc())
    {
        TIFFOpenOptionsSetMaxSingleMemAlloc(m_options, kMaxSingleAllocation);
        TIFFOpenOptionsSetErrorHandlerExtR(m_options, countMessage, &m_errors);
        TIFFOpenOptionsSetWarningHandlerExtR(m_options, countMessage, &m_warnings);
        file->position = 0;
        m_tiff = TIFFClientOpenExt("memory", mode, file, readMemory, writeMemory, seekMemory, closeMemory, sizeOfMemory,
                                   mapNothing, unmapNothing, m_options);
    }
    ~Tiff()
    {
        if (m_tiff)
            TIFFClose(m_tiff);
        TIFFOpenOptionsFree(m_options);
    }
    Tiff(const Tiff&) = delete;
    Tiff& operator=(const Tiff&) = delete;

    TIFF* get() const { return m_tiff; }
    int errors() const { return m_errors; }
    // Closes a written file, so its last directory is flushed; false when that failed.
    bool close()
    {
        if (!m_tiff)
            return false;
        TIFFClose(m_tiff);
        m_tiff = nullptr;
        return m_errors == 0;
    }

private:
    TIFFOpenOptions* m_options;
    TIFF* m_tiff = nullptr;
    int m_errors = 0;
    int m_warnings = 0;
};

// What one directory holds: for each strip or tile, whether it is whole, and a digest of what it
// decodes to.
struct Page
{
    bool tiled = false;
    std::vector<bool> whole;
    std::vector<QByteArray> digests;
    // For a strip the end of the file cut: the rows it still holds whole, decoded; else empty.
    std::vector<QByteArray> cutRows;
    int wholeCount() const { return int(std::count(whole.begin(), whole.end(), true)); }
    bool keepsAny() const
    {
        return wholeCount() > 0 || std::any_of(cutRows.begin(), cutRows.end(), [](const QByteArray& r) { return !r.isEmpty(); });
    }
};

// The whole rows of strip i, which begins inside the file and runs past its end (fileSize), as
// far as its bytes decode. Only the last strip in the file is read so: a strip that runs into
// another one's bytes has a damaged size, not a cut. A strip placed by a sample's directory
// (lent) is read only where its place does not depend on how the file's strips were compressed.
QByteArray cutStripRows(TIFF* tif, quint32 i, quint32 strips, quint64 fileSize, bool lent)
{
    uint16_t compression = 0, fillOrder = 0, bits = 0, predictor = 0, photometric = 0, planar = 0, samples = 0;
    uint32_t length = 0, rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &predictor);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) || photometric == PHOTOMETRIC_YCBCR)
        return {};
    // Predictors other than none and byte-wise differences, and samples wider than a byte (whose
    // byte order libtiff turns on reading), are left to libtiff: such a strip is lost when cut.
    if (!TiffCutStrip::decodes(compression) || fillOrder != FILLORDER_MSB2LSB || bits > 8 || predictor > 2
        || (predictor == 2 && bits != 8) || length == 0 || samples == 0)
        return {};
    const quint64 offset = TIFFGetStrileOffset(tif, i);
    if (lent && compression != COMPRESSION_NONE && offset != 8)
        return {};
    for (quint32 j = 0; j < strips; ++j) {
        const quint64 other = TIFFGetStrileOffset(tif, j);
        if (j != i && other > offset && other < fileSize)
            return {};
    }
    rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, length);
    const quint32 stripsPerPlane = (length + rowsPerStrip - 1) / rowsPerStrip;
    const uint32_t first = (i % stripsPerPlane) * rowsPerStrip;
    const uint32_t rows = std::min(rowsPerStrip, length - std::min(first, length));
    const tmsize_t rowBytes = TIFFScanlineSize(tif);
    if (rows == 0 || rowBytes <= 0 || qint64(rowBytes) * rows > kMaxSingleAllocation)
        return {};
    const auto* file = static_cast<const MemoryFile*>(TIFFClientdata(tif));
    QByteArray decoded = TiffCutStrip::decode(compression, reinterpret_cast<const uchar*>(file->bytes.constData()) + offset,
                                              qint64(fileSize - offset), qint64(rowBytes) * rows);
    decoded.truncate(decoded.size() / rowBytes * rowBytes);
    if (predictor == 2) {
        const int step = planar == PLANARCONFIG_SEPARATE ? 1 : samples;
        for (qsizetype row = 0; row < decoded.size(); row += rowBytes)
            for (qsizetype k = step; k < rowBytes; ++k)
                decoded[row + k] = char(uchar(decoded[row + k]) + uchar(decoded[row + k - step]));
    }
    return decoded;
}

std::optional<Page> readPage(const Tiff& tiff)
{
    TIFF* tif = tiff.get();
    Page page;
    page.tiled = TIFFIsTiled(tif);
    const quint32 chunks = page.tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    const tmsize_t size = page.tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
    if (chunks == 0 || chunks > kMaxChunks || size <= 0 || size > kMaxSingleAllocation)
        return std::nullopt;
    const auto* file = static_cast<const MemoryFile*>(TIFFClientdata(tif));
    const quint64 fileSize = quint64(file->ownBytes >= 0 ? file->ownBytes : file->bytes.size());
    std::vector<uint8_t> buffer(size_t(size), 0);
    for (quint32 i = 0; i < chunks; ++i) {
        const quint64 offset = TIFFGetStrileOffset(tif, i);
        const quint64 count = TIFFGetStrileByteCount(tif, i);
        const bool inside = offset >= 8 && count > 0 && offset <= fileSize && count <= fileSize - offset;
        bool whole = false;
        QByteArray digest;
        if (inside) {
            const int before = tiff.errors();
            const tmsize_t got = page.tiled ? TIFFReadEncodedTile(tif, i, buffer.data(), size)
                                            : TIFFReadEncodedStrip(tif, i, buffer.data(), size);
            whole = got > 0 && tiff.errors() == before;
            if (whole)
                digest = QCryptographicHash::hash(QByteArrayView(buffer.data(), got), QCryptographicHash::Sha256);
        }
        QByteArray cut;
        if (!page.tiled && !inside && offset >= 8 && offset < fileSize && count > fileSize - offset)
            cut = cutStripRows(tif, i, chunks, fileSize, file->ownBytes >= 0);
        page.whole.push_back(whole);
        page.digests.push_back(digest);
        page.cutRows.push_back(cut);
    }
    return page;
}

// Every directory libtiff reads, in order; stops at the first that does not read.
std::vector<Page> readPages(const Tiff& tiff, bool* allRead)
{
    std::vector<Page> pages;
    *allRead = true;
    TIFF* tif = tiff.get();
    for (int d = 0; d < kMaxDirectories; ++d) {
        const std::optional<Page> page = readPage(tiff);
        if (!page) {
            *allRead = false;
            break;
        }
        pages.push_back(*page);
        const int before = tiff.errors();
        if (!TIFFReadDirectory(tif)) {
            *allRead = *allRead && tiff.errors() == before;
            break;
        }
    }
    return pages;
}

template<typename T>
void copyScalar(TIFF* in, TIFF* out, uint32_t tag)
{
    T value{};
    if (TIFFGetField(in, tag, &value))
        TIFFSetField(out, tag, value);
}

// The tags a directory is rebuilt with: the picture's layout and coding first (the compression
// before the tables that belong to it), then what describes it.
void copyTags(TIFF* in, TIFF* out)
{
    copyScalar<uint16_t>(in, out, TIFFTAG_COMPRESSION);
    for (uint32_t tag : {TIFFTAG_IMAGEWIDTH, TIFFTAG_IMAGELENGTH, TIFFTAG_ROWSPERSTRIP, TIFFTAG_TILEWIDTH, TIFFTAG_TILELENGTH,
                         TIFFTAG_SUBFILETYPE})
        copyScalar<uint32_t>(in, out, tag);
    for (uint32_t tag : {TIFFTAG_BITSPERSAMPLE, TIFFTAG_SAMPLESPERPIXEL, TIFFTAG_PHOTOMETRIC, TIFFTAG_FILLORDER,
                         TIFFTAG_ORIENTATION, TIFFTAG_PLANARCONFIG, TIFFTAG_RESOLUTIONUNIT, TIFFTAG_PREDICTOR,
                         TIFFTAG_SAMPLEFORMAT, TIFFTAG_INKSET, TIFFTAG_YCBCRPOSITIONING, TIFFTAG_THRESHHOLDING})
        copyScalar<uint16_t>(in, out, tag);
    for (uint32_t tag : {TIFFTAG_XRESOLUTION, TIFFTAG_YRESOLUTION, TIFFTAG_XPOSITION, TIFFTAG_YPOSITION})
        copyScalar<float>(in, out, tag);
    for (uint32_t tag : {TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE, TIFFTAG_MODEL, TIFFTAG_SOFTWARE, TIFFTAG_DATETIME,
                         TIFFTAG_ARTIST, TIFFTAG_HOSTCOMPUTER, TIFFTAG_DOCUMENTNAME, TIFFTAG_PAGENAME, TIFFTAG_COPYRIGHT})
        copyScalar<const char*>(in, out, tag);
    for (uint32_t tag : {TIFFTAG_PAGENUMBER, TIFFTAG_YCBCRSUBSAMPLING, TIFFTAG_HALFTONEHINTS}) {
        uint16_t a = 0, b = 0;
        if (TIFFGetField(in, tag, &a, &b))
            TIFFSetField(out, tag, a, b);
    }
    uint16_t count16 = 0;
    uint16_t* values16 = nullptr;
    if (TIFFGetField(in, TIFFTAG_EXTRASAMPLES, &count16, &values16))
        TIFFSetField(out, TIFFTAG_EXTRASAMPLES, count16, values16);
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (TIFFGetField(in, TIFFTAG_COLORMAP, &red, &green, &blue))
        TIFFSetField(out, TIFFTAG_COLORMAP, red, green, blue);
    float* reference = nullptr;
    if (TIFFGetField(in, TIFFTAG_REFERENCEBLACKWHITE, &reference))
        TIFFSetField(out, TIFFTAG_REFERENCEBLACKWHITE, reference);
    for (uint32_t tag : {TIFFTAG_JPEGTABLES, TIFFTAG_ICCPROFILE, TIFFTAG_XMLPACKET, TIFFTAG_PHOTOSHOP}) {
        uint32_t count = 0;
        void* data = nullptr;
        if (TIFFGetField(in, tag, &count, &data))
            TIFFSetField(out, tag, count, data);
    }
}

struct Rewritten
{
    QByteArray bytes;
    std::vector<Page> expected; // what each written page must hold
};

// The pages that keep a whole strip or tile, rewritten: whole ones as their raw bytes, lost ones
// empty.
std::optional<Rewritten> rewrite(MemoryFile* source, const std::vector<Page>& pages)
{
    Tiff in(source, "rm");
    if (!in.get())
        return std::nullopt;
    MemoryFile target;
    target.writable = true;
    Tiff out(&target, TIFFIsBigEndian(in.get()) ? "wb" : "wl");
    if (!out.get())
        return std::nullopt;
    Rewritten r;
    std::vector<uint8_t> raw, empty;
    for (size_t d = 0; d < pages.size(); ++d) {
        if (d > 0 && !TIFFReadDirectory(in.get()))
            break;
        Page page = pages[d];
        if (!page.keepsAny())
            continue;
        copyTags(in.get(), out.get());
        uint32_t length = 0, rowsPerStrip = 0;
        TIFFGetField(out.get(), TIFFTAG_IMAGELENGTH, &length);
        if (!page.tiled && !TIFFGetField(out.get(), TIFFTAG_ROWSPERSTRIP, &rowsPerStrip))
            TIFFSetField(out.get(), TIFFTAG_ROWSPERSTRIP, rowsPerStrip = length);
        rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, std::max<uint32_t>(length, 1));
        const uint32_t stripsPerPlane = (length + rowsPerStrip - 1) / rowsPerStrip;
        for (quint32 i = 0; i < page.whole.size(); ++i) {
            tmsize_t written = -1;
            if (page.whole[i]) {
                const quint64 count = TIFFGetStrileByteCount(in.get(), i);
                raw.resize(size_t(count));
                const tmsize_t got = page.tiled ? TIFFReadRawTile(in.get(), i, raw.data(), tmsize_t(count))
                                                : TIFFReadRawStrip(in.get(), i, raw.data(), tmsize_t(count));
                if (got != tmsize_t(count))
                    return std::nullopt;
                written = page.tiled ? TIFFWriteRawTile(out.get(), i, raw.data(), got) : TIFFWriteRawStrip(out.get(), i, raw.data(), got);
            } else {
                const uint32_t first = (i % std::max<uint32_t>(stripsPerPlane, 1)) * rowsPerStrip;
                const tmsize_t size = page.tiled ? TIFFTileSize(out.get())
                                                 : TIFFVStripSize(out.get(), std::min(rowsPerStrip, length - std::min(first, length)));
                if (size <= 0 || size > kMaxSingleAllocation)
                    return std::nullopt;
                empty.assign(size_t(size), 0);
                const QByteArray& cut = page.cutRows[i];
                if (!cut.isEmpty() && cut.size() <= size) {
                    // The rows a cut strip holds whole, the rest of it empty like a lost strip.
                    std::memcpy(empty.data(), cut.constData(), size_t(cut.size()));
                    page.whole[i] = true;
                    page.digests[i] = QCryptographicHash::hash(QByteArrayView(empty.data(), size), QCryptographicHash::Sha256);
                }
                written = page.tiled ? TIFFWriteEncodedTile(out.get(), i, empty.data(), size)
                                     : TIFFWriteEncodedStrip(out.get(), i, empty.data(), size);
            }
            if (written < 0)
                return std::nullopt;
        }
        if (!TIFFWriteDirectory(out.get()))
            return std::nullopt;
        r.expected.push_back(page);
    }
    if (r.expected.empty() || !out.close())
        return std::nullopt;
    r.bytes = target.bytes;
    return r;
}

// The rewritten file reads without an error, and every strip or tile kept whole decodes as it did.
bool verify(const Rewritten& r)
{
    MemoryFile file{r.bytes};
    Tiff tiff(&file, "rm");
    if (!tiff.get() || tiff.errors() != 0)
        return false;
    bool allRead = false;
    const std::vector<Page> pages = readPages(tiff, &allRead);
    if (!allRead || pages.size() != r.expected.size())
        return false;
    for (size_t d = 0; d < pages.size(); ++d) {
        const Page& want = r.expected[d];
        if (pages[d].whole.size() != want.whole.size() || pages[d].wholeCount() != int(want.whole.size()))
            return false;
        for (size_t i = 0; i < want.whole.size(); ++i)
            if (want.whole[i] && pages[d].digests[i] != want.digests[i])
                return false;
    }
    return true;
}

// A bounds-checked look at classic TIFF structures, in the file's byte order.
struct Bytes
{
    const QByteArray& data;
    bool little;

    bool has(qint64 at, qint64 n) const { return at >= 0 && n >= 0 && at <= data.size() && n <= data.size() - at; }
    quint32 u16(qint64 at) const
    {
        const auto* p = reinterpret_cast<const uchar*>(data.constData() + at);
        return little ? quint32(p[0] | p[1] << 8) : quint32(p[0] << 8 | p[1]);
    }
    quint32 u32(qint64 at) const
    {
        const auto* p = reinterpret_cast<const uchar*>(data.constData() + at);
        return little ? quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24
                      : quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
    }
    // The SHORT or LONG values of the entry at `entry`, or false.
    bool values(qint64 entry, quint32 maxCount, std::vector<quint64>* out) const
    {
        const quint32 type = u16(entry + 2), count = u32(entry + 4);
        const int size = type == 3 ? 2 : type == 4 ? 4 : 0;
        if (size == 0 || count == 0 || count > maxCount)
            return false;
        const qint64 bytes = qint64(count) * size;
        const qint64 at = bytes <= 4 ? entry + 8 : qint64(u32(entry + 8));
        if (!has(at, bytes))
            return false;
        out->clear();
        for (quint32 i = 0; i < count; ++i)
            out->push_back(size == 2 ? u16(at + 2 * i) : u32(at + 4 * i));
        return true;
    }
};

// The tags of the directory at `at` when it is one: sorted entries of known types naming the
// picture's size and strips (or tiles) that lie inside the file; empty otherwise.
std::set<uint32_t> directoryAt(const Bytes& b, qint64 at)
{
    if (!b.has(at, 2))
        return {};
    const quint32 entries = b.u16(at);
    if (entries < 3 || entries > quint32(kMaxEntries) || !b.has(at + 2, qint64(entries) * 12 + 4))
        return {};
    std::set<uint32_t> tags;
    std::vector<quint64> offsets, counts, scratch;
    quint32 previous = 0;
    bool size[2] = {};
    for (quint32 e = 0; e < entries; ++e) {
        const qint64 entry = at + 2 + qint64(e) * 12;
        const quint32 tag = b.u16(entry), type = b.u16(entry + 2);
        if (tag <= previous)
            return {};
        previous = tag;
        // An entry of no known type is one libtiff passes over: the directory lacks that tag.
        if (type == 0 || type > 13)
            continue;
        tags.insert(tag);
        if (tag == TIFFTAG_IMAGEWIDTH || tag == TIFFTAG_IMAGELENGTH)
            size[tag - TIFFTAG_IMAGEWIDTH] = b.values(entry, 1, &scratch) && scratch[0] > 0;
        else if (tag == TIFFTAG_STRIPOFFSETS || tag == TIFFTAG_TILEOFFSETS)
            b.values(entry, kMaxChunks, &offsets);
        else if (tag == TIFFTAG_STRIPBYTECOUNTS || tag == TIFFTAG_TILEBYTECOUNTS)
            b.values(entry, kMaxChunks, &counts);
    }
    if (!size[0] || !size[1] || offsets.empty())
        return {};
    // Strip sizes may be missing (libtiff estimates them); where they are given they must fit.
    if (!counts.empty() && counts.size() != offsets.size())
        return {};
    for (size_t i = 0; i < offsets.size(); ++i) {
        const quint64 count = counts.empty() ? 1 : counts[i];
        if (offsets[i] < 8 || !b.has(qint64(offsets[i]), qint64(count)))
            return {};
    }
    return tags;
}

// The first directory found by its structure, and the copy of the file whose header points at
// it; nullopt when there is none.
struct Found
{
    QByteArray patched;
    std::set<uint32_t> tags;
};

std::optional<Found> findDirectory(const QByteArray& data)
{
    if (data.size() < 8 + 2 + 12)
        return std::nullopt;
    const bool headerSaysBig = data.startsWith("MM");
    for (const bool little : {!headerSaysBig, headerSaysBig}) {
        const Bytes b{data, little};
        for (qint64 at = 8; b.has(at, 2 + 12); at += 2) {
            const std::set<uint32_t> tags = directoryAt(b, at);
            if (tags.empty())
                continue;
            Found f{data, tags};
            const QByteArray header = little ? QByteArray("II*\0", 4) : QByteArray("MM\0*", 4);
            f.patched.replace(0, 4, header);
            for (int i = 0; i < 4; ++i)
                f.patched[4 + i] = char(little ? quint32(at) >> (8 * i) : quint32(at) >> (8 * (3 - i)));
            return f;
        }
    }
    return std::nullopt;
}

// The tags of the first directory the header names, when it reads as one.
std::set<uint32_t> firstDirectoryTags(const QByteArray& data)
{
    if (data.size() < 8)
        return {};
    const Bytes b{data, data.startsWith("II")};
    return directoryAt(b, b.u32(4));
}

// A TIFF whose header is whole but names a first directory past the end of the file, with data
// between the two: a file cut after its strips were written and before its directory.
bool directoryCutOff(const QByteArray& data)
{
    constexpr qint64 kLeastData = 64; // fewer bytes after the header hold no row of a photo
    const bool little = data.startsWith(QByteArray("II*\0", 4));
    if ((!little && !data.startsWith(QByteArray("MM\0*", 4))) || data.size() < 8 + kLeastData)
        return false;
    const Bytes b{data, little};
    if (qint64(b.u32(4)) < data.size())
        return false;
    const QByteArray rest = data.mid(8);
    return rest.count(rest.at(0)) != rest.size(); // not all one filler byte
}

// Salvage of a file whose first directory libtiff can open. Success: *out holds the file itself
// when it reads whole, else the rewrite.
int salvage(const QByteArray& data, QByteArray* out, qint64 ownBytes = -1)
{
    MemoryFile file{data};
    file.ownBytes = ownBytes;
    std::vector<Page> pages;
    bool allRead = false;
    int openErrors = 0;
    {
        Tiff tiff(&file, "rm");
        if (!tiff.get())
            return ImageRepair::NothingRecovered;
        openErrors = tiff.errors();
        pages = readPages(tiff, &allRead);
        openErrors = std::max(openErrors, tiff.errors());
    }
    int whole = 0, total = 0;
    bool keepsAny = false;
    for (const Page& p : pages) {
        whole += p.wholeCount();
        total += int(p.whole.size());
        keepsAny = keepsAny || p.keepsAny();
    }
    if (!keepsAny)
        return ImageRepair::NothingRecovered;
    if (allRead && whole == total && openErrors == 0) {
        *out = data;
        return ImageRepair::Success;
    }
    qInfo() << "the TIFF keeps" << whole << "of its" << total << "strips or tiles whole";
    const std::optional<Rewritten> r = rewrite(&file, pages);
    if (!r || !verify(*r)) {
        qInfo() << "the rewritten TIFF does not read back as the file's strips";
        return ImageRepair::NothingRecovered;
    }
    *out = r->bytes;
    return ImageRepair::Success;
}

int typeSize(quint32 type)
{
    static const int sizes[14] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type < 14 ? sizes[type] : 0;
}

QByteArray ordered(quint32 value, int bytes, bool little)
{
    QByteArray b(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        b[i] = char(little ? value >> (8 * i) : value >> (8 * (bytes - 1 - i)));
    return b;
}

// The file with a new first directory after its end: its own readable entries, and for each tag of
// lend the sample's entry, with the sample's values copied after the file's bytes. Empty when the
// two are not of one byte order or the sample's directory does not read.
QByteArray withLentEntries(const QByteArray& own, qint64 ifd, const QByteArray& sample, const std::set<uint32_t>& lend)
{
    const bool little = own.startsWith("II");
    if (sample.left(4) != own.left(4))
        return {};
    const Bytes mine{own, little}, theirs{sample, little};
    const qint64 sampleIfd = theirs.has(4, 4) ? qint64(theirs.u32(4)) : -1;
    if (!mine.has(ifd, 2) || !theirs.has(sampleIfd, 2))
        return {};
    const quint32 count = mine.u16(ifd), sampleCount = theirs.u16(sampleIfd);
    if (!mine.has(ifd + 2, qint64(count) * 12 + 4) || !theirs.has(sampleIfd + 2, qint64(sampleCount) * 12))
        return {};
    QByteArray out = own;
    std::map<quint32, QByteArray> entries;
    for (quint32 e = 0; e < count; ++e) {
        const qint64 entry = ifd + 2 + qint64(e) * 12;
        if (typeSize(mine.u16(entry + 2)) > 0 && !lend.count(mine.u16(entry)))
            entries[mine.u16(entry)] = own.mid(entry, 12);
    }
    for (quint32 e = 0; e < sampleCount; ++e) {
        const qint64 entry = sampleIfd + 2 + qint64(e) * 12;
        const quint32 tag = theirs.u16(entry);
        const qint64 bytes = qint64(theirs.u32(entry + 4)) * typeSize(theirs.u16(entry + 2));
        if (!lend.count(tag) || entries.count(tag) || bytes <= 0)
            continue;
        QByteArray lent = sample.mid(entry, 12);
        if (bytes > 4) {
            const qint64 from = theirs.u32(entry + 8);
            if (!theirs.has(from, bytes))
                continue;
            if (out.size() & 1)
                out += '\0';
            lent.replace(8, 4, ordered(quint32(out.size()), 4, little));
            out += sample.mid(from, bytes);
        }
        entries[tag] = lent;
    }
    if (out.size() & 1)
        out += '\0';
    const qint64 newIfd = out.size();
    out += ordered(quint32(entries.size()), 2, little);
    for (const auto& [tag, entry] : entries)
        out += entry;
    out += own.mid(ifd + 2 + qint64(count) * 12, 4); // the next directory, as the file names it
    out.replace(4, 4, ordered(quint32(newIfd), 4, little));
    return out;
}

// A file whose directory is lost (a cut took the end, where most writers put it): the sample's
// header and directory, laid over the file's bytes, name where the file's strips are when both
// come from the same writer with the same settings. Strips past the file's end are lost; those
// inside it must decode without an error.
int borrowDirectory(const QByteArray& data, const QByteArray& sample, QByteArray* out)
{
    const bool little = data.startsWith(QByteArray("II*\0", 4));
    if (!little && !data.startsWith(QByteArray("MM\0*", 4))) {
        // Without its own signature the file shows no sign of holding a TIFF's strips at all.
        return repair(data, out);
    }
    if (!sample.startsWith(data.left(4))) {
        qInfo() << "the sample's byte order differs from the file's";
        return ImageRepair::UnusableSample;
    }
    if (sample.size() <= data.size())
        return repair(data, out);
    QByteArray composite = data + sample.mid(data.size());
    composite.replace(0, 8, sample.left(8));
    const int code = salvage(composite, out, data.size());
    if (code == ImageRepair::Success)
        qInfo() << "the TIFF's directory is lost; read its strips through the sample's";
    return code;
}

} // namespace

int repair(const QByteArray& data, QByteArray* out)
{
    if (salvage(data, out) == ImageRepair::Success)
        return ImageRepair::Success;
    // The header's directory is gone or holds nothing whole: look for one by its structure.
    const std::optional<Found> found = findDirectory(data);
    if (!found) {
        if (directoryCutOff(data)) {
            // Most writers put the directory after the strips, so a cut takes it and leaves the
            // strips: bytes whose width, depth and colour model nothing in the file says any more.
            // Guessing them could show a wrong picture as a repaired one; a sample from the same
            // writer says them, so this is a file the advanced repair can read.
            qInfo() << "the TIFF's directory was cut off with the end of the file; its strips need a sample's layout";
            return ImageRepair::Unsupported;
        }
        qInfo() << "no TIFF directory found in the file";
        return ImageRepair::NothingRecovered;
    }
    qInfo() << "the TIFF's first directory was found by its structure";
    return salvage(found->patched, out);
}

int rebuild(const QByteArray& data, const QByteArray& sample, QByteArray* out)
{
    MemoryFile sampleFile{sample};
    Tiff lender(&sampleFile, "rm");
    uint32_t sampleWidth = 0, sampleLength = 0;
    if (!lender.get() || !TIFFGetField(lender.get(), TIFFTAG_IMAGEWIDTH, &sampleWidth)
        || !TIFFGetField(lender.get(), TIFFTAG_IMAGELENGTH, &sampleLength)) {
        qInfo() << "the sample is no readable TIFF";
        return ImageRepair::UnusableSample;
    }
    // Where the file's directory is whole the sample has nothing to lend.
    QByteArray own = data;
    std::set<uint32_t> tags = firstDirectoryTags(data);
    if (tags.empty()) {
        if (const std::optional<Found> found = findDirectory(data)) {
            own = found->patched;
            tags = found->tags;
        }
    }
    if (tags.empty())
        return borrowDirectory(data, sample, out);
    static const std::set<uint32_t> lendable = {TIFFTAG_BITSPERSAMPLE, TIFFTAG_SAMPLESPERPIXEL, TIFFTAG_PHOTOMETRIC,
                                                TIFFTAG_PLANARCONFIG, TIFFTAG_ROWSPERSTRIP, TIFFTAG_FILLORDER,
                                                TIFFTAG_PREDICTOR, TIFFTAG_SAMPLEFORMAT, TIFFTAG_EXTRASAMPLES};
    std::set<uint32_t> missing;
    for (uint32_t tag : lendable)
        if (!tags.count(tag))
            missing.insert(tag);
    // Only the tags that say how the bytes are pixels make a sample worth asking; a directory that
    // names them all is the file's own to read.
    const bool lacksLayout = missing.count(TIFFTAG_BITSPERSAMPLE) || missing.count(TIFFTAG_SAMPLESPERPIXEL)
        || missing.count(TIFFTAG_PHOTOMETRIC);
    if (!lacksLayout)
        return repair(data, out);
    const Bytes header{own, own.startsWith("II")};
    const QByteArray patched = withLentEntries(own, qint64(header.u32(4)), sample, missing);
    if (patched.isEmpty()) {
        qInfo() << "the sample's directory does not lend itself to the file";
        return ImageRepair::UnusableSample;
    }

    // The sample must be the same kind of picture wherever the file still says what it is.
    MemoryFile patchedFile{patched};
    {
        Tiff self(&patchedFile, "rm");
        if (!self.get())
            return ImageRepair::NothingRecovered;
        uint32_t width = 0, length = 0;
        uint16_t compression = 0, sampleCompression = 0, bits = 0, sampleBits = 0;
        TIFFGetField(self.get(), TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(self.get(), TIFFTAG_IMAGELENGTH, &length);
        TIFFGetFieldDefaulted(self.get(), TIFFTAG_COMPRESSION, &compression);
        TIFFGetFieldDefaulted(self.get(), TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(lender.get(), TIFFTAG_COMPRESSION, &sampleCompression);
        TIFFGetFieldDefaulted(lender.get(), TIFFTAG_BITSPERSAMPLE, &sampleBits);
        if (width != sampleWidth || length != sampleLength || compression != sampleCompression || bits != sampleBits) {
            qInfo() << "the sample's compression, size or bit depth differ from the file's";
            return ImageRepair::UnusableSample;
        }
    }
    qInfo() << "the TIFF's directory lacks how its pixels are laid out; taking that from the sample";
    return salvage(patched, out);
}

} // namespace TiffSalvage
