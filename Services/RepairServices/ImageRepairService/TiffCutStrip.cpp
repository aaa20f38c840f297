/*
 * Decodes the start of a TIFF strip as far as its bytes go. decode() turns away empty input and
 * passes the rest to a decoder for its compression, each a single pass that shares no state with
 * the others. Data that stops early or breaks a rule gives a shorter array, not an error, so a
 * caller has to cut the result to whole rows itself. decodes() must list the same compressions as
 * the switch in decode().
 */
#include "TiffCutStrip.h"

#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <vector>

namespace TiffCutStrip {

namespace {

QByteArray packBits(const uchar* data, qint64 size, qint64 maxBytes)
{
    QByteArray out;
    qint64 at = 0;
    while (at < size && out.size() < maxBytes) {
        // The signed count picks the run: 2 copies the next three bytes, -2 repeats the next byte
        // three times (1 - n), and -128 yields nothing.
        const int n = static_cast<signed char>(data[at++]);
        if (n >= 0) {
            // A literal run cut short still holds its first bytes as written.
            const qint64 take = std::min<qint64>({qint64(n) + 1, size - at, maxBytes - out.size()});
            out.append(reinterpret_cast<const char*>(data + at), take);
            at += take;
        } else if (n != -128) {
            if (at >= size)
                break;
            out.append(std::min<qint64>(1 - n, maxBytes - out.size()), char(data[at++]));
        }
    }
    return out;
}

// TIFF's LZW: codes most significant bit first, from 9 bits up to 12, one wider as soon as the
// next free entry would need it (libtiff's "early change"); 256 clears the table, 257 ends.
QByteArray lzw(const uchar* data, qint64 size, qint64 maxBytes)
{
    constexpr int kClear = 256, kEnd = 257, kFirst = 258, kMaxWidth = 12, kTable = 1 << kMaxWidth;
    // The old LZW of libtiff before 5.0 wrote codes least significant bit first; its data starts
    // with a clear code written that way, which is not decoded here.
    if (size >= 2 && data[0] == 0 && (data[1] & 1))
        return {};
    // A string is kept as a chain: its last byte plus the code of the string before it. First byte
    // and length are stored too, so adding an entry needs no walk down the chain.
    struct Entry
    {
        int prefix = -1;
        uchar last = 0;
        uchar first = 0;
        int length = 0;
    };
    std::vector<Entry> table(kTable);
    for (int c = 0; c < 256; ++c)
        table[size_t(c)] = {-1, uchar(c), uchar(c), 1};
    QByteArray out;
    std::vector<uchar> string;
    const auto put = [&](int code) {
        const int length = table[size_t(code)].length;
        string.resize(size_t(length));
        // The chain runs from the last byte to the first, so the string is filled from its end.
        for (int c = code, i = length - 1; c >= 0 && i >= 0; c = table[size_t(c)].prefix, --i)
            string[size_t(i)] = table[size_t(c)].last;
        out.append(reinterpret_cast<const char*>(string.data()), qsizetype(string.size()));
    };
    int width = 9, next = kFirst, old = -1;
    qint64 bit = 0;
    const qint64 bits = size * 8;
    // A code with fewer than width bits left is dropped, not padded.
    while (bit + width <= bits && out.size() < maxBytes) {
        int code = 0;
        for (int i = 0; i < width; ++i, ++bit)
            code = (code << 1) | ((data[bit >> 3] >> (7 - (bit & 7))) & 1);
        if (code == kClear) {
            width = 9;
            next = kFirst;
            old = -1;
            continue;
        }
        if (code == kEnd)
            break;
        // The first code after a clear has no string before it to extend, so it adds no entry and
        // must be a plain byte.
        if (old < 0) {
            if (code > 255)
                break;
            put(code);
            old = code;
            continue;
        }
        if (code > next || (code == next && next >= kTable))
            break; // no writer sends a code it has not made
        if (next < kTable) {
            // When code equals next, it names the entry being made here: the old string followed
            // by its own first byte.
            const uchar first = code < next ? table[size_t(code)].first : table[size_t(old)].first;
            table[size_t(next)] = {old, first, table[size_t(old)].first, table[size_t(old)].length + 1};
            ++next;
        }
        put(code);
        old = code;
        // With 9 bits the limit is 510, so once next reaches 511 codes are read with 10.
        if (next > (1 << width) - 2 && width < kMaxWidth)
            ++width;
    }
    // The last string may run past maxBytes, as the loop checks only between codes.
    out.truncate(std::min<qint64>(out.size(), maxBytes));
    return out;
}

QByteArray inflateSome(const uchar* data, qint64 size, qint64 maxBytes)
{
    QByteArray out(qsizetype(maxBytes), '\0');
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return {};
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = uInt(std::min<qint64>(size, UINT32_MAX));
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    // The return code is not needed: total_out counts the bytes produced even when the input ends
    // early or turns out damaged.
    inflate(&zs, Z_SYNC_FLUSH);
    out.truncate(qsizetype(zs.total_out));
    inflateEnd(&zs);
    return out;
}

} // namespace

bool decodes(int compression)
{
    return compression == COMPRESSION_NONE || compression == COMPRESSION_PACKBITS || compression == COMPRESSION_LZW
        || compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE;
}

QByteArray decode(int compression, const uchar* data, qint64 size, qint64 maxBytes)
{
    if (size <= 0 || maxBytes <= 0)
        return {};
    switch (compression) {
    case COMPRESSION_NONE:
        return QByteArray(reinterpret_cast<const char*>(data), qsizetype(std::min(size, maxBytes)));
    case COMPRESSION_PACKBITS:
        return packBits(data, size, maxBytes);
    case COMPRESSION_LZW:
        return lzw(data, size, maxBytes);
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        return inflateSome(data, size, maxBytes);
    default:
        return {};
    }
}

} // namespace TiffCutStrip
