#include "PngSalvage.h"

#include <QDebug>
#include <QHash>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <array>
#include <vector>
#include <zlib.h>

namespace PngSalvage {

namespace {

const char kSignature[] = "\x89PNG\r\n\x1a\n";

// Larger pictures are not photos a user repairs; the raw rows must fit in memory.
constexpr qint64 kMaxRawBytes = 1LL << 30;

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
    qint64 rowBytes() const { return (qint64(width) * channels() * bitDepth + 7) / 8; }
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

// How far one unfiltered row departs from the row above it where it departs most: noise may
// fill only the end of a row, and may copy the picture's own bytes to the wrong place, close in
// value on the whole but not byte for byte.
int departure(const uchar* row, const uchar* above, qint64 length)
{
    int most = 0;
    for (qint64 i = 0; i < length; ++i)
        most = std::max(most, std::abs(int(row[i]) - int(above[i])));
    return most;
}

// The rows to keep of the first `rows` unfiltered ones in raw, when the data was damaged before
// the point where its damage showed: deflate decodes damaged input into noise for a while before
// it meets a code it cannot read. Noise rows stand out from the rows above them far more than a
// picture's rows do from one another; a few such rows at the end are dropped, never more.
int dropNoisyTail(const QByteArray& raw, qint64 stride, int rows)
{
    if (rows < 3)
        return rows;
    const auto* base = reinterpret_cast<const uchar*>(raw.constData());
    const qint64 length = stride - 1;
    std::vector<int> r(size_t(rows), 0);
    for (int y = 1; y < rows; ++y)
        r[size_t(y)] = departure(base + y * stride + 1, base + (y - 1) * stride + 1, length);
    std::vector<int> sorted(r.begin() + 1, r.end());
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const int typical = sorted[sorted.size() / 2];
    constexpr int kMostDropped = 4;
    int kept = rows;
    while (kept > 1 && rows - kept < kMostDropped && r[size_t(kept - 1)] > typical * 2 + 8)
        --kept;
    return kept;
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
    const qint64 stride = h.rowBytes() + 1;
    if (qint64(h.height) * stride > kMaxRawBytes)
        return false;

    QByteArray raw(qsizetype(qint64(h.height) * stride), '\0');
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
    if (h.interlace != 0 && produced < raw.size())
        return false; // the rows of an interlaced picture are spread over all of its data

    int rows = int(std::min<qint64>(h.height, produced / stride));
    bool badFilter = false;
    QByteArray above(qsizetype(h.rowBytes()), '\0');
    for (int y = 0; y < rows; ++y) {
        uchar* line = reinterpret_cast<uchar*>(raw.data()) + qint64(y) * stride;
        if (!unfilter(line[0], line + 1, reinterpret_cast<const uchar*>(above.constData()), h.rowBytes(), h.pixelBytes())) {
            rows = y;
            badFilter = true;
            break;
        }
        line[0] = 0;
        std::memcpy(above.data(), line + 1, size_t(h.rowBytes()));
    }
    if (badFilter && rows > 0)
        rows = dropNoisyTail(raw, stride, rows - 1); // the row before a broken one holds the start of the noise
    else if (codeBroke)
        rows = dropNoisyTail(raw, stride, rows);
    else if (firstUnsure >= 0 && !complete)
        // The damaged chunk's data inflated without a break, yet the stream's own checksum fails:
        // the damage changed pixels without breaking anything, anywhere in that chunk.
        rows = int(std::min<qint64>(rows, sure / stride));
    if (rows == 0)
        return false;
    if (h.interlace != 0) {
        // Whole and interlaced: what failed was elsewhere; a reader decodes the data as it is.
        return false;
    }
    // Rows after the break: zeros are transparent or black, and a palette's chosen entry.
    std::memset(raw.data() + qint64(rows) * stride, 0, size_t(raw.size() - qint64(rows) * stride));
    if (h.colourType == 3) {
        const int index = fillIndex(palette, transparency);
        if (index != 0 && h.bitDepth == 8)
            for (qint64 y = rows; y < h.height; ++y)
                std::memset(raw.data() + y * stride + 1, index, size_t(h.rowBytes()));
    }

    uLongf packedSize = compressBound(uLong(raw.size()));
    QByteArray packed(qsizetype(packedSize), '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.constData()),
                  uLong(raw.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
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
