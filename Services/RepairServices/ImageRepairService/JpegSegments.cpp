#include "JpegSegments.h"

namespace JpegSegments {

namespace {

constexpr unsigned char kMarker = 0xFF;
constexpr unsigned char kSoi = 0xD8;
constexpr unsigned char kEoi = 0xD9;
constexpr unsigned char kSos = 0xDA;

// A file's header has a few dozen segments; a walk that meets thousands is reading noise.
constexpr int kMaxSegments = 4096;

unsigned byteAt(const QByteArray& b, qsizetype i)
{
    return static_cast<unsigned char>(b.at(i));
}

bool isStandalone(unsigned m)
{
    return m == 0x01 || (m >= 0xD0 && m <= 0xD7); // TEM, RSTn carry no length
}

bool isFrame(unsigned m)
{
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// A SOS segment's length is fixed by its component count (1 to 4).
bool sosLengthFits(unsigned length, unsigned components)
{
    return components >= 1 && components <= 4 && length == 6 + 2 * components;
}

} // namespace

bool looksLikeJpeg(const QByteArray& bytes)
{
    return bytes.size() >= 3 && byteAt(bytes, 0) == kMarker && byteAt(bytes, 1) == kSoi && byteAt(bytes, 2) == kMarker;
}

Header walk(const QByteArray& bytes)
{
    Header h;
    if (bytes.size() < 4 || byteAt(bytes, 0) != kMarker || byteAt(bytes, 1) != kSoi)
        return h;
    qsizetype pos = 2;
    for (int count = 0; count < kMaxSegments; ++count) {
        if (pos >= bytes.size() || byteAt(bytes, pos) != kMarker)
            return h;
        // Any number of fill bytes may precede a marker.
        while (pos < bytes.size() && byteAt(bytes, pos) == kMarker)
            ++pos;
        if (pos >= bytes.size())
            return h;
        const unsigned marker = byteAt(bytes, pos);
        const qsizetype markerStart = pos - 1;
        ++pos;
        if (marker == 0x00 || marker == kSoi || marker == kEoi)
            return h;
        if (isStandalone(marker))
            continue;
        if (bytes.size() - pos < 2)
            return h;
        const unsigned length = (byteAt(bytes, pos) << 8) | byteAt(bytes, pos + 1);
        if (length < 2 || bytes.size() - pos < qsizetype(length))
            return h;
        if (isFrame(marker))
            h.hasFrame = true;
        if (marker == kSos) {
            if (length < 3 || !sosLengthFits(length, byteAt(bytes, pos + 2)))
                return h;
            h.scanStart = pos + qsizetype(length);
            h.sos = bytes.mid(markerStart, h.scanStart - markerStart);
            h.valid = true;
            return h;
        }
        pos += qsizetype(length);
    }
    return h;
}

bool endsWithEoi(const QByteArray& bytes)
{
    qsizetype end = bytes.size();
    while (end > 0 && (byteAt(bytes, end - 1) == 0x00 || byteAt(bytes, end - 1) == kMarker))
        --end;
    return end >= 2 && byteAt(bytes, end - 2) == kMarker && byteAt(bytes, end - 1) == kEoi;
}

qsizetype damagedScanStart(const QByteArray& damaged, const Header& sample)
{
    if (!sample.valid)
        return -1;
    const Header own = walk(damaged);
    if (own.valid && own.scanStart < damaged.size())
        return own.scanStart;

    const qsizetype copy = damaged.indexOf(sample.sos);
    if (copy >= 0 && copy + sample.sos.size() < damaged.size())
        return copy + sample.sos.size();

    const unsigned components = sample.sos.size() > 4 ? byteAt(sample.sos, 4) : 0;
    for (qsizetype i = damaged.indexOf("\xFF\xDA"); i >= 0; i = damaged.indexOf("\xFF\xDA", i + 1)) {
        if (damaged.size() - i < 5)
            break;
        const unsigned length = (byteAt(damaged, i + 2) << 8) | byteAt(damaged, i + 3);
        if (byteAt(damaged, i + 4) == components && sosLengthFits(length, components)
            && i + 2 + qsizetype(length) < damaged.size())
            return i + 2 + qsizetype(length);
    }

    if (sample.scanStart < damaged.size())
        return sample.scanStart;
    return -1;
}

} // namespace JpegSegments
