#include "PngSalvage.h"

#include <QDebug>

#include <cstdlib>
#include <cstring>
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
            if (whole && !crcOk) {
                qInfo() << "an IDAT chunk fails its CRC; keeping the pixel data before it";
                break;
            }
            compressed.append(bytes.constData() + dataStart, std::min<qsizetype>(available, qsizetype(length)));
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
    const int status = inflate(&zs, Z_SYNC_FLUSH);
    const qint64 produced = qint64(zs.total_out);
    inflateEnd(&zs);
    if (status != Z_STREAM_END)
        qInfo() << "the pixel data breaks off after" << produced << "of" << raw.size() << "bytes";
    if (h.interlace != 0 && produced < raw.size())
        return false; // the rows of an interlaced picture are spread over all of its data

    int rows = int(std::min<qint64>(h.height, produced / stride));
    QByteArray above(qsizetype(h.rowBytes()), '\0');
    for (int y = 0; y < rows; ++y) {
        uchar* line = reinterpret_cast<uchar*>(raw.data()) + qint64(y) * stride;
        if (!unfilter(line[0], line + 1, reinterpret_cast<const uchar*>(above.constData()), h.rowBytes(), h.pixelBytes())) {
            rows = y;
            break;
        }
        line[0] = 0;
        std::memcpy(above.data(), line + 1, size_t(h.rowBytes()));
    }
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
