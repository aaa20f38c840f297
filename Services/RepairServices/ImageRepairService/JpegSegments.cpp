/*
 * Finds the header segments of a JPEG held in memory, in two ways. walk follows the segment
 * lengths from SOI and gives up at the first thing out of place, while survey tries the byte
 * positions one after another and keeps a segment only where its contents hold up, so it can pick
 * up again past damage. Both stop at the first accepted SOS. survey carries its findings forward:
 * once a frame is accepted, a scan header is judged against it. Nothing is shared between calls;
 * results are returned by value.
 */
#include "JpegSegments.h"

#include <algorithm>

namespace JpegSegments {

namespace {

constexpr unsigned char kMarker = 0xFF;
constexpr unsigned char kSoi = 0xD8;
constexpr unsigned char kEoi = 0xD9;
constexpr unsigned char kSos = 0xDA;

// A file's header has a few dozen segments; a walk that meets thousands is reading noise.
constexpr int kMaxSegments = 4096;

// Metadata before the scan (Exif, colour profiles, XMP, a maker's previews) stays well under
// this; a search for the header goes no further into a file.
constexpr qsizetype kMaxHeaderSearch = 8 * 1024 * 1024;

// The index must be in range. Without the cast, a platform with signed char would widen 0xFF to
// 0xFFFFFFFF, which never equals kMarker.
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
    // DHT (0xC4), JPG (0xC8) and DAC (0xCC) sit inside the SOF range but describe no frame.
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// A SOS segment's length is fixed by its component count (1 to 4).
bool sosLengthFits(unsigned length, unsigned components)
{
    // Two length bytes, one count, two bytes per component and three closing parameters: three
    // components give 12.
    return components >= 1 && components <= 4 && length == 6 + 2 * components;
}

} // namespace

bool looksLikeJpeg(const QByteArray& bytes)
{
    return bytes.size() >= 3 && byteAt(bytes, 0) == kMarker && byteAt(bytes, 1) == kSoi && byteAt(bytes, 2) == kMarker;
}

// hasFrame may be set in a result that is not valid, so callers test valid first. scanStart may
// equal the file size, when nothing follows the scan header.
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
        // Only the last 0xFF belongs to the marker, which keeps fill bytes out of the stored SOS.
        const qsizetype markerStart = pos - 1;
        ++pos;
        // A stuffed zero, a second SOI or an EOI cannot stand between header segments, so the walk
        // ends as not valid.
        if (marker == 0x00 || marker == kSoi || marker == kEoi)
            return h;
        if (isStandalone(marker))
            continue;
        if (bytes.size() - pos < 2)
            return h;
        const unsigned length = (byteAt(bytes, pos) << 8) | byteAt(bytes, pos + 1);
        // The length counts its own two bytes, so less than 2 is impossible. It is compared with
        // the bytes left, pos being still on the length field.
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
    // Stripping stops at the 0xD9 of an EOI, which is neither padding value: FF D9 00 FF shrinks
    // to FF D9. Empty or all-padding input ends below 2 and gives false.
    qsizetype end = bytes.size();
    while (end > 0 && (byteAt(bytes, end - 1) == 0x00 || byteAt(bytes, end - 1) == kMarker))
        --end;
    return end >= 2 && byteAt(bytes, end - 2) == kMarker && byteAt(bytes, end - 1) == kEoi;
}

namespace {

unsigned be16(const QByteArray& b, qsizetype i)
{
    return (byteAt(b, i) << 8) | byteAt(b, i + 1);
}

constexpr unsigned kDqt = 0xDB;
constexpr unsigned kDht = 0xC4;
constexpr unsigned kDri = 0xDD;

bool isAppOrComment(unsigned m)
{
    return (m >= 0xE0 && m <= 0xEF) || m == 0xFE;
}

bool isProgressive(unsigned sof)
{
    return sof == 0xC2 || sof == 0xC6 || sof == 0xCA || sof == 0xCE;
}

// Table segments may hold several tables each; every byte must belong to one.
bool readQuantTables(const QByteArray& b, qsizetype from, qsizetype end, bool ids[4])
{
    // Gathered apart and merged into ids only after the whole segment has parsed, so a rejected
    // segment leaves the caller's flags as they were.
    bool found[4] = {};
    qsizetype p = from;
    while (p < end) {
        const unsigned pq = byteAt(b, p) >> 4, tq = byteAt(b, p) & 0x0F;
        const qsizetype size = pq == 0 ? 64 : 128;
        // The extra 1 is the byte holding precision and table id; an 8-bit table takes 65 bytes in
        // all.
        if (pq > 1 || tq > 3 || end - p - 1 < size)
            return false;
        for (qsizetype k = 0; k < 64; ++k) {
            const unsigned value = pq == 0 ? byteAt(b, p + 1 + k) : be16(b, p + 1 + 2 * k);
            if (value == 0) // a decoder refuses a zero step
                return false;
        }
        found[tq] = true;
        p += 1 + size;
    }
    for (int i = 0; i < 4; ++i)
        ids[i] = ids[i] || found[i];
    // A segment holding no table at all is refused too.
    return p == end && end > from;
}

bool readHuffmanTables(const QByteArray& b, qsizetype from, qsizetype end, bool dc[4], bool ac[4])
{
    bool foundDc[4] = {}, foundAc[4] = {};
    qsizetype p = from;
    while (p < end) {
        // One class and id byte plus sixteen counts, one for each code length, must be there
        // before they are summed.
        if (end - p < 17)
            return false;
        const unsigned tc = byteAt(b, p) >> 4, th = byteAt(b, p) & 0x0F;
        if (tc > 1 || th > 3)
            return false;
        qsizetype codes = 0;
        for (int k = 1; k <= 16; ++k)
            codes += byteAt(b, p + k);
        // The counts add up to the number of symbol bytes that follow, which must also fit in the
        // segment.
        if (codes == 0 || codes > 256 || end - p - 17 < codes)
            return false;
        (tc == 0 ? foundDc : foundAc)[th] = true;
        p += 17 + codes;
    }
    for (int i = 0; i < 4; ++i) {
        dc[i] = dc[i] || foundDc[i];
        ac[i] = ac[i] || foundAc[i];
    }
    return p == end && end > from;
}

bool scanFitsFrame(const QByteArray& sos, const Frame& frame)
{
    const unsigned count = byteAt(sos, 4);
    // Once length and count agree, the reads below stay inside the segment: three components make
    // 14 bytes, and the last read is at index 13.
    if (count < 1 || count > 4 || !sosLengthFits(be16(sos, 2), count))
        return false;
    for (unsigned k = 0; k < count; ++k) {
        const int id = int(byteAt(sos, 5 + 2 * k));
        const unsigned tables = byteAt(sos, 6 + 2 * k);
        if ((tables >> 4) > 3 || (tables & 0x0F) > 3)
            return false;
        if (frame.valid && std::none_of(frame.components.begin(), frame.components.end(),
                                        [&](const Frame::Component& c) { return c.id == id; }))
            return false;
    }
    const qsizetype tail = 5 + 2 * qsizetype(count);
    const unsigned ss = byteAt(sos, tail), se = byteAt(sos, tail + 1);
    if (ss > 63 || se > 63 || ss > se)
        return false;
    // A sequential scan codes all 64 coefficients in one pass without successive approximation;
    // only a progressive one may carry a part of them.
    if (frame.valid && !isProgressive(frame.marker) && (ss != 0 || se != 63 || byteAt(sos, tail + 2) != 0))
        return false;
    return true;
}

} // namespace

// Two frames that are not valid never match, and components must come in the same order.
bool Frame::matches(const Frame& other) const
{
    if (!valid || !other.valid || marker != other.marker || precision != other.precision || width != other.width
        || height != other.height || components.size() != other.components.size())
        return false;
    for (qsizetype i = 0; i < components.size(); ++i) {
        const Component& a = components[i];
        const Component& b = other.components[i];
        if (a.id != b.id || a.h != b.h || a.v != b.v || a.quantTable != b.quantTable)
            return false;
    }
    return true;
}

// Fields can be partly filled when valid is false, so nothing else may be used before checking it.
Frame parseFrame(const QByteArray& segment)
{
    Frame f;
    if (segment.size() < 10 || byteAt(segment, 0) != kMarker || !isFrame(byteAt(segment, 1)))
        return f;
    const unsigned length = be16(segment, 2);
    const unsigned count = byteAt(segment, 9);
    if (count < 1 || count > 4 || length != 8 + 3 * count || segment.size() < qsizetype(2 + length))
        return f;
    f.marker = byteAt(segment, 1);
    f.precision = int(byteAt(segment, 4));
    f.height = int(be16(segment, 5));
    f.width = int(be16(segment, 7));
    // A zero height, which the standard permits when a DNL segment supplies it later, is refused
    // here.
    if ((f.precision != 8 && f.precision != 12 && f.precision != 16) || f.width == 0 || f.height == 0)
        return f;
    for (unsigned k = 0; k < count; ++k) {
        const qsizetype at = 10 + 3 * qsizetype(k);
        Frame::Component c;
        c.id = int(byteAt(segment, at));
        c.h = int(byteAt(segment, at + 1) >> 4);
        c.v = int(byteAt(segment, at + 1) & 0x0F);
        c.quantTable = int(byteAt(segment, at + 2));
        if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4 || c.quantTable > 3)
            return f;
        f.components.append(c);
    }
    f.valid = true;
    return f;
}

Survey survey(const QByteArray& bytes)
{
    Survey s;
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    int found = 0;
    // Four bytes are the marker and its length. Here kMaxSegments limits accepted segments, not
    // the positions tried.
    while (i + 4 <= size && i < kMaxHeaderSearch && found < kMaxSegments) {
        if (byteAt(bytes, i) != kMarker) {
            ++i;
            continue;
        }
        const unsigned marker = byteAt(bytes, i + 1);
        // An embedded picture (a thumbnail in metadata whose segment is damaged) carries tables
        // and a scan of its own: skip it whole. The file's own SOI is at the very start.
        if (marker == kSoi) {
            if (i == 0) {
                i += 2;
                continue;
            }
            const qsizetype end = bytes.indexOf("\xFF\xD9", i + 2);
            // With no EOI to mark where the embedded picture ends, the search stops and returns
            // what it has so far.
            if (end < 0)
                break;
            i = end + 2;
            continue;
        }
        const unsigned length = be16(bytes, i + 2);
        const qsizetype end = i + 2 + qsizetype(length);
        bool known = true;
        bool fits = length >= 2 && end <= size;
        if (fits) {
            if (marker == kDqt) {
                fits = readQuantTables(bytes, i + 4, end, s.quant);
            } else if (marker == kDht) {
                fits = readHuffmanTables(bytes, i + 4, end, s.dcTable, s.acTable);
            } else if (isFrame(marker)) {
                const Frame frame = parseFrame(bytes.mid(i, end - i));
                // The first valid frame is kept; a later one counts as not fitting and is stepped
                // over.
                fits = frame.valid && !s.frame.valid;
                if (fits)
                    s.frame = frame;
            } else if (marker == kDri) {
                fits = length == 4;
                s.hasRestartInterval = s.hasRestartInterval || fits;
            } else if (marker == kSos) {
                // At least one byte must follow the scan header.
                fits = scanFitsFrame(bytes.mid(i, end - i), s.frame) && end < size;
            } else if (isAppOrComment(marker)) {
                // Free-form contents: believed only when the next segment starts where this ends.
                fits = end + 1 < size && byteAt(bytes, end) == kMarker && byteAt(bytes, end + 1) != 0x00;
                if (fits && marker == 0xE0 && bytes.mid(i + 4, 5) == QByteArray("JFIF\0", 5))
                    s.hasJfif = true;
            } else {
                known = false;
            }
        }
        if (!known || !fits) {
            // Moves one byte, not by the length, since that may itself be damaged and would jump
            // over real segments. This also passes fill bytes: in FF FF DB the second 0xFF is
            // tried next.
            ++i;
            continue;
        }
        ++found;
        s.segments.append({marker, i, bytes.mid(i, end - i)});
        if (marker == kSos) {
            s.scanOffset = i;
            break;
        }
        i = end;
    }
    return s;
}

// Expects table ids of 0 to 3, as scanFitsFrame requires. A header too short for its component
// count yields no tables.
ScanTables scanTables(const QByteArray& sos, bool progressive)
{
    ScanTables t;
    if (sos.size() < 5)
        return t;
    const unsigned count = std::min(4u, byteAt(sos, 4));
    const qsizetype tail = 5 + 2 * qsizetype(count);
    if (sos.size() < tail + 3)
        return t;
    // ss is the first coefficient coded and ah the previous bit position, zero on a first pass. In
    // a progressive file ss 0 with ah 0 marks DC tables, ss 1 marks AC tables, and ss 0 with ah 1
    // marks none, because DC refinement sends raw bits.
    const unsigned ss = byteAt(sos, tail), ah = byteAt(sos, tail + 2) >> 4;
    for (unsigned k = 0; k < count; ++k) {
        const unsigned tables = byteAt(sos, 6 + 2 * k);
        // A progressive scan uses DC tables only for a first DC pass, AC tables only for AC.
        if (!progressive || (ss == 0 && ah == 0))
            t.dc[tables >> 4] = true;
        if (!progressive || ss > 0)
            t.ac[tables & 0x0F] = true;
    }
    return t;
}

} // namespace JpegSegments
