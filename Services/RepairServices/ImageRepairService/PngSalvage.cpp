#include "PngSalvage.h"

#include "DeflateResume.h"

#include <QDebug>
#include <QHash>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <array>
#include <optional>
#include <vector>
#include <zlib.h>

namespace PngSalvage {

namespace {

const char kSignature[] = "\x89PNG\r\n\x1a\n";

// Larger pictures are not photos a user repairs; the raw rows must fit in memory.
constexpr qint64 kMaxRawBytes = 1LL << 30;
// Past this, reading on after damage (the bytes with their known flags, and a copy of the data as
// stored) would need more memory than a photo is worth.
constexpr qint64 kLargestResumed = 128LL * 1024 * 1024;

quint32 be32(const QByteArray& b, qsizetype i)
{
    const auto* p = reinterpret_cast<const uchar*>(b.constData() + i);
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

void putBe32(QByteArray& b, quint32 v)
{
    b.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

quint32 crcOf(const char* data, qsizetype length)
{
    return quint32(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data), uInt(length)));
}

void appendChunk(QByteArray& out, const char type[4], const QByteArray& data)
{
    putBe32(out, quint32(data.size()));
    const qsizetype start = out.size();
    out.append(type, 4).append(data);
    putBe32(out, crcOf(out.constData() + start, out.size() - start));
}

struct Header
{
    quint32 width = 0;
    quint32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    int interlace = 0;

    int channels() const
    {
        switch (colourType) {
        case 0: return 1;
        case 2: return 3;
        case 3: return 1;
        case 4: return 2;
        case 6: return 4;
        default: return 0;
        }
    }
    bool valid() const
    {
        static const struct { int type; int depths; } allowed[] = {
            {0, 1 | 2 | 4 | 8 | 16}, {2, 8 | 16}, {3, 1 | 2 | 4 | 8}, {4, 8 | 16}, {6, 8 | 16}};
        for (const auto& a : allowed)
            if (a.type == colourType && (a.depths & bitDepth) && (bitDepth & (bitDepth - 1)) == 0)
                return width > 0 && height > 0 && width <= 0x7FFFFFFF && height <= 0x7FFFFFFF && interlace <= 1;
        return false;
    }
    qint64 rowBytes() const { return rowBytesFor(width); }
    qint64 rowBytesFor(quint32 pixels) const { return (qint64(pixels) * channels() * bitDepth + 7) / 8; }
    int pixelBytes() const { return std::max(1, channels() * bitDepth / 8); }
};

int paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

// Undoes one row's filter in place against the row above (zeros for the first). False for a
// filter type no writer uses: the data is damaged from there on.
bool unfilter(int type, uchar* row, const uchar* above, qint64 length, int bpp)
{
    switch (type) {
    case 0:
        return true;
    case 1:
        for (qint64 i = bpp; i < length; ++i)
            row[i] = uchar(row[i] + row[i - bpp]);
        return true;
    case 2:
        for (qint64 i = 0; i < length; ++i)
            row[i] = uchar(row[i] + above[i]);
        return true;
    case 3:
        for (qint64 i = 0; i < length; ++i)
            row[i] = uchar(row[i] + ((i >= bpp ? row[i - bpp] : 0) + above[i]) / 2);
        return true;
    case 4:
        for (qint64 i = 0; i < length; ++i)
            row[i] = uchar(row[i] + paeth(i >= bpp ? row[i - bpp] : 0, above[i], i >= bpp ? above[i - bpp] : 0));
        return true;
    default:
        return false;
    }
}

// The palette index to leave the lost rows with: a transparent entry, else black, else the first.
int fillIndex(const QByteArray& palette, const QByteArray& transparency)
{
    for (qsizetype i = 0; i < transparency.size(); ++i)
        if (uchar(transparency[i]) == 0)
            return int(i);
    for (qsizetype i = 0; i + 2 < palette.size(); i += 3)
        if (palette[i] == 0 && palette[i + 1] == 0 && palette[i + 2] == 0)
            return int(i / 3);
    return 0;
}

// CRC-32 as PNG computes it, byte-wise, for undoing it one byte at a time.
const quint32* crcTable()
{
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table.data();
}

// Sets right the one damaged byte of an IDAT chunk's data whose CRC fails, where one byte
// explains the failure (a flipped bit, a byte overwritten). CRC-32 is linear: a byte that differs
// by v at k bytes from the end changes the CRC by table[v] carried through k zero bytes, and
// carrying is undone a byte at a time, so every place is tried in one pass from the end.
bool correctOneByte(QByteArray* data, quint32 stored)
{
    constexpr qsizetype kLargest = 4 * 1024 * 1024; // larger chunks are not worth a pass
    if (data->isEmpty() || data->size() > kLargest)
        return false;
    const quint32* table = crcTable();
    // The table's top bytes are all different: they tell which entry a carry step used.
    std::array<int, 256> entryOfTop{};
    for (int i = 0; i < 256; ++i)
        entryOfTop[table[i] >> 24] = i;
    QHash<quint32, int> valueOf;
    for (int v = 1; v < 256; ++v)
        valueOf.insert(table[v], v);
    const QByteArray body = QByteArray("IDAT", 4) + *data;
    quint32 difference = crcOf(body.constData(), body.size()) ^ stored;
    for (qsizetype k = 0; k < data->size(); ++k) {
        if (const auto it = valueOf.constFind(difference); it != valueOf.constEnd()) {
            const qsizetype at = data->size() - 1 - k;
            (*data)[at] = char(uchar((*data)[at]) ^ uchar(*it));
            return true;
        }
        const int i = entryOfTop[difference >> 24];
        difference = ((difference ^ table[i]) << 8) | quint32(i);
    }
    return false;
}

// How many row starts noise may pass unseen before its first sign in the pixel data. Damaged
// deflate data decodes to noise before it shows: as a filter type no writer uses at the start of a
// row, or as a code that cannot be read. Noise takes its bytes from the stream's own codes, so it
// passes a row start as one of the five filter types about as often as the picture's stored bytes
// are 0 to 4 (`small`: one in five in a photo filtered against its neighbours, whose differences
// are small numbers; one in fifty unfiltered). The count is where the chance of passing that many
// more starts falls under one in a thousand.
int rowStartsNoiseMayPass(double small)
{
    constexpr double kChance = 1e-3;
    constexpr int kMost = 16;
    const double pass = std::clamp(small, 5.0 / 256, 0.9);
    int starts = 0;
    for (double p = pass; p >= kChance && starts < kMost; p *= pass)
        ++starts;
    return starts;
}

// Damaged codes that fall back into step often do so a few bytes off: from the damage on, every
// row's filter byte is found that many bytes away from where it belongs, until a misplaced one is
// not a filter type (brokenRow). Where such a shift shows in the rows from brokenRow on, the
// damage ends after the start of the last row before them whose shifted place holds no filter
// type: the rows from that one on are not kept, however like the picture they look. Rows are those
// of one pass, from base in the stored data. Returns the number of rows that may be kept
// (brokenRow when no shift shows).
int rowsBeforeShift(const QByteArray& filtered, qint64 base, qint64 produced, qint64 stride, int brokenRow)
{
    constexpr int kLargestShift = 32;
    constexpr int kRowsThatShow = 8; // rows after the break that must all agree on one shift
    const auto at = [&](qint64 i) {
        i += base;
        return i >= base && i < produced && i < filtered.size() ? int(uchar(filtered[i])) : 255;
    };
    for (int shift = 1; shift <= kLargestShift; ++shift) {
        for (const int delta : {shift, -shift}) {
            bool shows = true;
            for (int r = brokenRow; r < brokenRow + kRowsThatShow && shows; ++r)
                shows = base + (r + 1) * stride + delta <= produced && at(r * stride + delta) <= 4;
            if (!shows)
                continue;
            int j = brokenRow - 1;
            while (j >= 0 && at(j * stride + delta) <= 4)
                --j;
            return std::max(j, 0);
        }
    }
    return brokenRow;
}

// One pass of the stored rows: every row of a plain picture, or one of the seven interlaced
// passes, each of the pixels from (xStart, yStart) on at steps of (xStep, yStep).
struct Pass
{
    quint32 xStart = 0, yStart = 0, xStep = 1, yStep = 1;
    quint32 width = 0, height = 0;
    qint64 rowBytes = 0;
    qint64 offset = 0; // where its rows begin in the inflated data
};

std::vector<Pass> passesOf(const Header& h)
{
    static const quint32 adam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    std::vector<Pass> passes;
    qint64 offset = 0;
    for (int i = 0; i < (h.interlace ? 7 : 1); ++i) {
        Pass p;
        if (h.interlace) {
            p.xStart = adam7[i][0];
            p.yStart = adam7[i][1];
            p.xStep = adam7[i][2];
            p.yStep = adam7[i][3];
        }
        p.width = h.width > p.xStart ? (h.width - p.xStart + p.xStep - 1) / p.xStep : 0;
        p.height = h.height > p.yStart ? (h.height - p.yStart + p.yStep - 1) / p.yStep : 0;
        if (p.width == 0)
            p.height = 0; // an empty pass stores no rows, not even their filter bytes
        p.rowBytes = h.rowBytesFor(p.width);
        p.offset = offset;
        offset += qint64(p.height) * (p.rowBytes + 1);
        passes.push_back(p);
    }
    return passes;
}

// Copies the first `rows` unfiltered rows of an interlaced pass to their places in image (rows
// without filters, each behind its filter byte).
void placePass(const Header& h, const Pass& pass, int rows, const QByteArray& raw, QByteArray* image)
{
    const qint64 stride = h.rowBytes() + 1;
    const int bits = h.channels() * h.bitDepth;
    for (int y = 0; y < rows; ++y) {
        const auto* from = reinterpret_cast<const uchar*>(raw.constData()) + pass.offset + qint64(y) * (pass.rowBytes + 1) + 1;
        uchar* to = reinterpret_cast<uchar*>(image->data()) + qint64(pass.yStart + quint32(y) * pass.yStep) * stride + 1;
        for (quint32 x = 0; x < pass.width; ++x) {
            const quint64 target = pass.xStart + quint64(x) * pass.xStep;
            if (bits >= 8) {
                std::memcpy(to + target * quint64(bits / 8), from + quint64(x) * quint64(bits / 8), size_t(bits / 8));
                continue;
            }
            const quint64 fromBit = quint64(x) * quint64(bits), toBit = target * quint64(bits);
            const int mask = (1 << bits) - 1;
            const int value = (from[fromBit / 8] >> (8 - bits - int(fromBit % 8))) & mask;
            uchar& byte = to[toBit / 8];
            const int shift = 8 - bits - int(toBit % 8);
            byte = uchar((byte & ~(mask << shift)) | (value << shift));
        }
    }
}

// The rows after damage in the middle of a plain picture's data, where the deflate stream can be
// read again to its end: from where the chunks that fail their CRC end, or from a later block. Those bytes end where the picture ends, which places
// them; their row starts must all hold filter types, or the place is a false one. A row is kept
// only where every byte of it is known: decoded from the resumed data itself, through filters
// whose rows above and to the left are known too. Rows before `headRows` are not touched.
void resumeAfterDamage(const QByteArray& compressed, qint64 firstDamagedChunk, qint64 damagedChunksEnd, bool codeBroke,
                       const Header& h, int headRows, const QByteArray& filtered, QByteArray* image, std::vector<bool>* keptRow)
{
    const qint64 stride = h.rowBytes() + 1;
    const qint64 total = qint64(h.height) * stride;
    if (compressed.size() < 2 + 4 || total > kLargestResumed || (uchar(compressed[1]) & 0x20) != 0)
        return;
    // The deflate data sits between the zlib header and the stream's checksum.
    const auto* data = reinterpret_cast<const uint8_t*>(compressed.constData()) + 2;
    const int64_t size = compressed.size() - 2;
    // Damaged codes often fall back into step and decode on to the end with a wrong length: the
    // blocks after the damage are then read as they are, and the search finds them all the same.
    const DeflateResume::Head head = DeflateResume::scanHead(data, size);
    // From the block in which the sound rows end: a block that began before them is sound.
    const qint64 soundEnd = qint64(headRows) * stride;
    int64_t from = 0;
    for (size_t i = 0; i < head.blockStartBits.size(); ++i)
        if (head.blockStartOutput[i] <= soundEnd)
            from = head.blockStartBits[i] + 1;
    if (!codeBroke) {
        // The damage decoded without a fault: reading from any block before its end would decode
        // through it as well. Only the chunks that fail their CRC say where it may be, and reading
        // again begins after the last of them.
        if (damagedChunksEnd < 0)
            return;
        from = std::max<int64_t>(from, (damagedChunksEnd - 2) * 8);
    }
    const auto filterTypesAligned = [&](const DeflateResume::Tail& tail) {
        // The stream's checksum follows its final block, and nothing else.
        if (tail.endByte + 4 != size)
            return false;
        const qint64 start = total - qint64(tail.bytes.size());
        if (start < soundEnd)
            return false;
        int known = 0, rowsThere = 0;
        for (qint64 y = (start + stride - 1) / stride; y < h.height; ++y) {
            const DeflateResume::Byte type = tail.bytes[size_t(y * stride - start)];
            ++rowsThere;
            if (type == DeflateResume::Unknown)
                continue;
            if (type > 4)
                return false;
            ++known;
        }
        return known >= std::min(rowsThere, 2) && known > 0;
    };
    // Where the chunks that fail their CRC say where the damage ends, the stream is read again
    // right there, inside the block the damage lies in, with the codes of one of the last blocks
    // begun before it: decoding with codes other than the block's own does not run on in step to
    // the stream's end with every row's filter type in place. Else from the first block that
    // begins after the damage.
    std::optional<DeflateResume::Tail> tail;
    int64_t blockHeader = -1;
    const int64_t damageTo = (damagedChunksEnd - 2) * 8;
    if (firstDamagedChunk >= 0 && damagedChunksEnd >= firstDamagedChunk) {
        constexpr int kBlocksTried = 4;
        int tried = 0;
        for (size_t i = head.blockStartBits.size(); i-- > 0 && tried < kBlocksTried && !tail;) {
            if (head.blockStartBits[i] >= damageTo)
                continue;
            ++tried;
            tail = DeflateResume::resumeInBlock(data, size, head.blockStartBits[i], damageTo, {}, total);
            if (tail && !filterTypesAligned(*tail))
                tail.reset();
            if (tail)
                blockHeader = head.blockStartBits[i];
        }
    }
    if (!tail)
        tail = DeflateResume::resume(data, size, from, size * 8, total, filterTypesAligned);
    if (!tail)
        return;
    // Only rows filtered on their own (None, Sub) can begin again: every other one stands on the
    // row above it, and that one on the lost rows.
    bool standsAlone = false;
    for (qint64 y = (total - qint64(tail->bytes.size()) + stride - 1) / stride; y < h.height && !standsAlone; ++y) {
        const DeflateResume::Byte type = tail->bytes[size_t(y * stride - (total - qint64(tail->bytes.size())))];
        standsAlone = type == 0 || type == 1;
    }
    if (!standsAlone)
        return;
    // Bits that only look like a block header can decode to an end-of-block code that happens to
    // fall where a true block begins, and run on from there in step; nothing in the bytes tells
    // such a first block from a true one. So what is read again begins with the second block,
    // where the first is not also the last (random bits do not end exactly with the stream).
    int64_t resumeBit = tail->startBit;
    qint64 length = qint64(tail->bytes.size());
    if (blockHeader < 0 && tail->blockStartBits.size() >= 2) {
        resumeBit = tail->blockStartBits[1];
        length -= tail->blockStartOutput[1];
    }
    const qint64 start = total - length;
    // Placed, the resumed data may copy from the sound rows before the damage as well.
    std::vector<DeflateResume::Byte> window;
    if (!filtered.isEmpty() && start - 32768 < soundEnd)
        for (qint64 at = std::max<qint64>(0, start - 32768); at < start; ++at)
            window.push_back(at < soundEnd && at < filtered.size() ? DeflateResume::Byte(uchar(filtered[at])) : DeflateResume::Unknown);
    if (blockHeader >= 0)
        tail = DeflateResume::resumeInBlock(data, size, blockHeader, damageTo, window, total);
    else
        tail = DeflateResume::decodeWithWindow(data, size, resumeBit, window, total);
    if (!tail || qint64(tail->bytes.size()) != length || !filterTypesAligned(*tail))
        return;
    const qint64 rowBytes = h.rowBytes();
    const int bpp = h.pixelBytes();
    std::vector<uchar> above(size_t(rowBytes), 0), line(size_t(rowBytes), 0);
    std::vector<bool> aboveKnown(size_t(rowBytes), false), known(size_t(rowBytes), false);
    int resumed = 0;
    for (qint64 y = (start + stride - 1) / stride; y < h.height; ++y) {
        const DeflateResume::Byte* row = tail->bytes.data() + (y * stride - start);
        const int type = row[0];
        bool whole = type <= 4;
        for (qint64 i = 0; i < rowBytes; ++i) {
            const DeflateResume::Byte stored = row[1 + i];
            const bool leftKnown = i < bpp || known[size_t(i - bpp)];
            const bool upLeftKnown = i < bpp || aboveKnown[size_t(i - bpp)];
            bool k = type <= 4 && stored != DeflateResume::Unknown;
            if (type == 1 || type == 3 || type == 4)
                k = k && leftKnown;
            if (type >= 2 && type <= 4)
                k = k && aboveKnown[size_t(i)];
            if (type == 4)
                k = k && upLeftKnown;
            known[size_t(i)] = k;
            line[size_t(i)] = uchar(stored);
            whole = whole && k;
        }
        // Unknown bytes take part in the arithmetic but their results stay unknown.
        if (type <= 4)
            unfilter(type, line.data(), above.data(), rowBytes, bpp);
        if (whole) {
            uchar* target = reinterpret_cast<uchar*>(image->data()) + y * stride;
            target[0] = 0;
            std::memcpy(target + 1, line.data(), size_t(rowBytes));
            (*keptRow)[size_t(y)] = true;
            ++resumed;
        }
        above.swap(line);
        aboveKnown.swap(known);
    }
    qInfo() << "the pixel data reads again after the damage:" << resumed << "more rows kept whole";
}

} // namespace

bool looksLikePng(const QByteArray& bytes)
{
    return bytes.startsWith(QByteArray(kSignature, 8)) || (bytes.size() >= 16 && bytes.mid(12, 4) == "IHDR");
}

bool salvage(const QByteArray& bytes, Result* result)
{
    if (!looksLikePng(bytes))
        return false;
    Header h;
    bool haveHeader = false;
    QByteArray kept;       // complete chunks before the pixel data, as they were
    QByteArray palette, transparency;
    QByteArray compressed; // the pixel data up to the break
    bool inPixelData = false;
    qsizetype firstUnsure = -1; // where the data of the first chunk that failed its CRC starts
    qsizetype damagedChunksEnd = -1; // where the data of the last chunk that failed its CRC ends
    qsizetype pos = 8;
    while (bytes.size() - pos >= 8) {
        const quint32 length = be32(bytes, pos);
        const QByteArray type = bytes.mid(pos + 4, 4);
        if (length > 0x7FFFFFFF)
            break;
        const qsizetype dataStart = pos + 8;
        const qsizetype available = bytes.size() - dataStart;
        const bool whole = available >= qsizetype(length) + 4;
        const bool crcOk = whole && crcOf(bytes.constData() + pos + 4, qsizetype(length) + 4) == be32(bytes, dataStart + length);
        if (type == "IDAT") {
            inPixelData = true;
            // Readers ignore a pixel-data checksum and so does the salvage: the zlib stream inside
            // says for itself how far its data is sound, and a chunk whose only fault is its CRC
            // (rewritten on the way out) keeps every pixel.
            QByteArray data = bytes.mid(dataStart, std::min<qsizetype>(available, qsizetype(length)));
            if (whole && !crcOk) {
                if (correctOneByte(&data, be32(bytes, dataStart + length))) {
                    qInfo() << "an IDAT chunk fails its CRC by one damaged byte, now set right";
                    if (firstUnsure < 0)
                        firstUnsure = compressed.size(); // sure only once the whole stream checks out
                } else {
                    qInfo() << "an IDAT chunk fails its CRC; its data is kept as far as it inflates";
                    if (firstUnsure < 0)
                        firstUnsure = compressed.size();
                }
            }
            compressed.append(data);
            if (whole && !crcOk)
                damagedChunksEnd = compressed.size();
            if (!whole)
                break; // the file is cut inside this chunk
            pos = dataStart + qsizetype(length) + 4;
            continue;
        }
        if (!whole || (inPixelData && type != "IDAT"))
            break;
        if (type == "IHDR") {
            if (!crcOk || length != 13 || haveHeader)
                return false;
            h.width = be32(bytes, dataStart);
            h.height = be32(bytes, dataStart + 4);
            h.bitDepth = uchar(bytes[dataStart + 8]);
            h.colourType = uchar(bytes[dataStart + 9]);
            h.interlace = uchar(bytes[dataStart + 12]);
            if (!h.valid() || bytes[dataStart + 10] != 0 || bytes[dataStart + 11] != 0)
                return false;
            haveHeader = true;
        } else if (!haveHeader) {
            return false;
        } else if (crcOk && type != "IEND") {
            if (type == "PLTE")
                palette = bytes.mid(dataStart, length);
            else if (type == "tRNS")
                transparency = bytes.mid(dataStart, length);
            kept.append(bytes.constData() + pos, qsizetype(length) + 12);
        } else if (type == "PLTE") {
            return false; // a palette that fails its CRC would colour every pixel wrongly
        }
        pos = dataStart + qsizetype(length) + 4;
    }
    if (!haveHeader || compressed.isEmpty() || (h.colourType == 3 && palette.isEmpty()))
        return false;
    const std::vector<Pass> passes = passesOf(h);
    qint64 rawSize = 0;
    for (const Pass& p : passes)
        rawSize += qint64(p.height) * (p.rowBytes + 1);
    const qint64 stride = h.rowBytes() + 1;
    if (rawSize > kMaxRawBytes || qint64(h.height) * stride > kMaxRawBytes)
        return false;

    QByteArray raw(qsizetype(rawSize), '\0');
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return false;
    zs.next_in = reinterpret_cast<Bytef*>(compressed.data());
    zs.avail_in = uInt(compressed.size());
    zs.next_out = reinterpret_cast<Bytef*>(raw.data());
    zs.avail_out = uInt(raw.size());
    // What inflates from the data before any chunk that failed its CRC is sure.
    qint64 sure = 0;
    int status = Z_OK;
    if (firstUnsure >= 0) {
        zs.avail_in = uInt(firstUnsure);
        status = inflate(&zs, Z_SYNC_FLUSH);
        sure = qint64(zs.total_out);
        zs.avail_in = uInt(compressed.size() - firstUnsure);
    }
    if (status == Z_OK || status == Z_BUF_ERROR)
        status = inflate(&zs, Z_SYNC_FLUSH);
    const qint64 produced = qint64(zs.total_out);
    const bool checkFailed = status == Z_DATA_ERROR && zs.msg && std::strcmp(zs.msg, "incorrect data check") == 0;
    inflateEnd(&zs);
    // Data that ends is cut. Damaged data decodes to noise for a while before it breaks the code
    // (or a row's filter), so rows shortly before the break may be noise.
    const bool codeBroke = status != Z_STREAM_END && status != Z_OK && status != Z_BUF_ERROR && !checkFailed;
    const bool complete = status == Z_STREAM_END && produced == raw.size();
    if (!complete)
        qInfo() << "the pixel data breaks off after" << produced << "of" << raw.size() << "bytes";

    // The data as stored, for telling where damage shows in the filter types and for reading on
    // after damage in the middle: copies there may reach back into the rows before it.
    QByteArray filtered;
    if (!complete && rawSize <= kLargestResumed) {
        filtered = raw;
        filtered.detach();
    }

    // The rows of every pass in the order they are stored, undone from their filters until the
    // data ends or a row's filter is one no writer uses.
    std::vector<int> keptInPass(passes.size(), 0);
    qint64 smallBytes = 0, storedBytes = 0; // stored bytes of the rows read, and those from 0 to 4
    int brokenPass = -1;
    bool badFilter = false;
    for (size_t p = 0; p < passes.size() && brokenPass < 0; ++p) {
        const Pass& pass = passes[p];
        const qint64 passStride = pass.rowBytes + 1;
        QByteArray above(qsizetype(pass.rowBytes), '\0');
        for (quint32 y = 0; y < pass.height; ++y) {
            const qint64 at = pass.offset + qint64(y) * passStride;
            if (at + passStride > produced) {
                brokenPass = int(p);
                break;
            }
            uchar* line = reinterpret_cast<uchar*>(raw.data()) + at;
            if (line[0] <= 4) {
                for (qint64 i = 1; i <= pass.rowBytes; ++i)
                    smallBytes += line[i] <= 4;
                storedBytes += pass.rowBytes;
            }
            if (!unfilter(line[0], line + 1, reinterpret_cast<const uchar*>(above.constData()), pass.rowBytes, h.pixelBytes())) {
                brokenPass = int(p);
                badFilter = true;
                break;
            }
            line[0] = 0;
            std::memcpy(above.data(), line + 1, size_t(pass.rowBytes));
            keptInPass[p] = int(y) + 1;
        }
    }
    // The row whose filter type or code first showed the damage, in the pass it belongs to.
    const int firstSign = brokenPass >= 0 ? keptInPass[size_t(brokenPass)] : 0;
    if (brokenPass >= 0 && (badFilter || codeBroke)) {
        // Damage, not a cut: the rows shortly before its first sign may be noise. A bad filter
        // type: the noise began before that row, in the row above at the latest. A broken code:
        // within the row it broke in at the latest. Before that, as far back as the row starts it
        // may have passed unseen, counted back through the passes in the order they are stored.
        // Rows inflated from the chunks before the first that fails its CRC are sound whatever
        // follows.
        int drop = rowStartsNoiseMayPass(storedBytes > 0 ? double(smallBytes) / double(storedBytes) : 1.0) + (badFilter ? 1 : 0);
        for (int p = brokenPass; p >= 0 && drop > 0; --p) {
            const Pass& pass = passes[size_t(p)];
            const int soundRows = int(std::clamp<qint64>((sure - pass.offset) / (pass.rowBytes + 1), 0, pass.height));
            int& kept = keptInPass[size_t(p)];
            const int dropped = std::min(drop, kept);
            kept = std::max(std::min(kept, soundRows), kept - drop);
            drop -= dropped;
            if (sure > pass.offset)
                break; // every row stored before this pass's first is sound
        }
        for (size_t later = size_t(brokenPass) + 1; later < passes.size(); ++later)
            keptInPass[later] = 0;
    } else if (brokenPass >= 0) {
        for (size_t later = size_t(brokenPass) + 1; later < passes.size(); ++later)
            keptInPass[later] = 0;
    }
    if (badFilter && !filtered.isEmpty())
        keptInPass[size_t(brokenPass)] = std::min(keptInPass[size_t(brokenPass)],
                                                  rowsBeforeShift(filtered, passes[size_t(brokenPass)].offset, produced,
                                                                  passes[size_t(brokenPass)].rowBytes + 1, firstSign));
    if (firstUnsure >= 0 && !complete && !codeBroke && !badFilter) {
        // The damaged chunk's data inflated without a break, yet the stream's own checksum fails:
        // the damage changed pixels without breaking anything, anywhere in that chunk.
        for (size_t p = 0; p < passes.size(); ++p) {
            const qint64 whole = std::clamp<qint64>((sure - passes[p].offset) / (passes[p].rowBytes + 1), 0, passes[p].height);
            keptInPass[p] = std::min(keptInPass[p], int(whole));
        }
    }

    // The picture as rows without filters: what the passes kept, the rest left empty.
    QByteArray image;
    std::vector<bool> keptRow(h.height, false);
    if (h.interlace == 0) {
        image = raw;
        std::fill(keptRow.begin(), keptRow.begin() + keptInPass[0], true);
        // Data damaged in the middle: where the stream can be read again after the damage, the
        // rows it holds whole are kept as well.
        if (!complete && h.height > 1)
            resumeAfterDamage(compressed, firstUnsure, damagedChunksEnd, codeBroke, h, keptInPass[0], filtered, &image, &keptRow);
        for (quint32 y = 0; y < h.height; ++y)
            if (!keptRow[y])
                std::memset(image.data() + qint64(y) * stride, 0, size_t(stride));
    } else {
        image = QByteArray(qsizetype(qint64(h.height) * stride), '\0');
        // Lost pixels of a palette picture: its chosen entry rather than whatever entry 0 is.
        if (h.colourType == 3 && h.bitDepth == 8)
            for (quint32 y = 0; y < h.height; ++y)
                std::memset(image.data() + qint64(y) * stride + 1, fillIndex(palette, transparency), size_t(h.rowBytes()));
        for (size_t p = 0; p < passes.size(); ++p)
            placePass(h, passes[p], keptInPass[p], raw, &image);
        for (quint32 y = 0; y < h.height; ++y) {
            bool whole = true;
            for (size_t p = 0; p < passes.size() && whole; ++p) {
                const Pass& pass = passes[p];
                if (pass.width > 0 && y >= pass.yStart && (y - pass.yStart) % pass.yStep == 0)
                    whole = int((y - pass.yStart) / pass.yStep) < keptInPass[p];
            }
            keptRow[y] = whole;
        }
    }
    int rows = 0;
    while (rows < int(h.height) && keptRow[size_t(rows)])
        ++rows;
    qint64 anyKept = std::count(keptRow.begin(), keptRow.end(), true);
    for (int k : keptInPass)
        anyKept += k;
    if (anyKept == 0)
        return false;
    if (h.colourType == 3 && h.bitDepth == 8 && h.interlace == 0) {
        const int index = fillIndex(palette, transparency);
        if (index != 0)
            for (quint32 y = 0; y < h.height; ++y)
                if (!keptRow[y])
                    std::memset(image.data() + qint64(y) * stride + 1, index, size_t(h.rowBytes()));
    }

    uLongf packedSize = compressBound(uLong(image.size()));
    QByteArray packed(qsizetype(packedSize), '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(image.constData()),
                  uLong(image.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        return false;
    packed.truncate(qsizetype(packedSize));

    QByteArray header;
    putBe32(header, h.width);
    putBe32(header, h.height);
    header.append(char(h.bitDepth)).append(char(h.colourType)).append('\0').append('\0').append('\0');
    QByteArray out(kSignature, 8);
    appendChunk(out, "IHDR", header);
    out.append(kept);
    appendChunk(out, "IDAT", packed);
    appendChunk(out, "IEND", QByteArray());
    result->png = out;
    result->width = int(h.width);
    result->height = int(h.height);
    result->intactRows = rows;
    return true;
}

} // namespace PngSalvage
