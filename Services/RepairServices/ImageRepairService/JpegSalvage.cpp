#include "JpegSalvage.h"

#include <QDebug>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace JpegSalvage {

namespace {

unsigned at(const QByteArray& b, qsizetype i)
{
    return i < b.size() ? uchar(b[i]) : 0;
}

unsigned be16(const QByteArray& b, qsizetype i)
{
    return (at(b, i) << 8) | at(b, i + 1);
}

// Markers that may stand between two scans of one picture.
bool isBetweenScans(unsigned m)
{
    return m == 0xC4 || m == 0xDB || m == 0xDD || m == 0xDA || m == 0xDC || m == 0xFE || (m >= 0xE0 && m <= 0xEF);
}

// True when the segment at p (its 0xFF) starts a run of well-formed segments that ends in a scan
// header fitting the frame's components, or in the end-of-image marker.
bool startsRealSegments(const QByteArray& b, qsizetype p, const QList<int>& componentIds)
{
    for (int guard = 0; guard < 64; ++guard) {
        if (at(b, p) != 0xFF)
            return false;
        while (at(b, p + 1) == 0xFF && p + 1 < b.size())
            ++p;
        const unsigned m = at(b, p + 1);
        if (m == 0xD9)
            return true;
        if (!isBetweenScans(m) || p + 4 > b.size())
            return false;
        const unsigned length = be16(b, p + 2);
        if (length < 2 || p + 2 + qsizetype(length) > b.size())
            return false;
        if (m == 0xDA) {
            const unsigned n = at(b, p + 4);
            if (n < 1 || n > 4 || length != 6 + 2 * n)
                return false;
            for (unsigned i = 0; i < n; ++i)
                if (!componentIds.contains(int(at(b, p + 5 + 2 * i))))
                    return false;
            return true;
        }
        p += 2 + qsizetype(length);
    }
    return false;
}

// libjpeg's fatal errors jump back; its warnings (damaged data) are only counted.
struct Errors
{
    jpeg_error_mgr base;
    jmp_buf jump;
};

[[noreturn]] void onError(j_common_ptr info)
{
    char message[JMSG_LENGTH_MAX];
    info->err->format_message(info, message);
    qInfo().noquote() << "libjpeg:" << message;
    std::longjmp(reinterpret_cast<Errors*>(info->err)->jump, 1);
}

void onMessage(j_common_ptr info, int level)
{
    if (level < 0)
        ++info->err->num_warnings;
}

void setUp(Errors& errors, jpeg_decompress_struct* info)
{
    jpeg_std_error(&errors.base);
    errors.base.error_exit = onError;
    errors.base.emit_message = onMessage;
    info->err = &errors.base;
    jpeg_create_decompress(info);
}

// How sharply the 8x8 block at (x0, y0) breaks with the pixels above and left of it, beyond what
// the picture's own slope across the edge explains: near zero for a photo, large for noise.
double edgeBreak(const std::vector<uchar>& pixels, int width, int height, int channels, int x0, int y0)
{
    double top = -1, left = -1;
    double sum = 0;
    int count = 0;
    auto p = [&](int x, int y, int c) { return int(pixels[(size_t(y) * size_t(width) + size_t(x)) * size_t(channels) + size_t(c)]); };
    if (y0 >= 2 && y0 + 1 < height) {
        for (int x = x0; x < std::min(x0 + 8, width); ++x)
            for (int c = 0; c < channels; ++c) {
                const int jump = std::abs(p(x, y0, c) - p(x, y0 - 1, c));
                const int slope = (std::abs(p(x, y0 + 1, c) - p(x, y0, c)) + std::abs(p(x, y0 - 1, c) - p(x, y0 - 2, c))) / 2;
                sum += std::max(0, jump - slope);
                ++count;
            }
        top = sum / count;
        sum = 0;
        count = 0;
    }
    if (x0 >= 2 && x0 + 1 < width) {
        for (int y = y0; y < std::min(y0 + 8, height); ++y)
            for (int c = 0; c < channels; ++c) {
                const int jump = std::abs(p(x0, y, c) - p(x0 - 1, y, c));
                const int slope = (std::abs(p(x0 + 1, y, c) - p(x0, y, c)) + std::abs(p(x0 - 1, y, c) - p(x0 - 2, y, c))) / 2;
                sum += std::max(0, jump - slope);
                ++count;
            }
        left = sum / count;
    }
    // Noise breaks with both neighbours; a sound block below or beside a damaged one breaks only
    // with that one.
    if (top >= 0 && left >= 0)
        return std::min(top, left);
    return std::max({top, left, 0.0});
}

// One Huffman table as a decoder walks it: for each code length, the first code, how many codes
// it has and where their values start.
struct HuffmanTable
{
    bool defined = false;
    int first[17] = {};
    int count[17] = {};
    int offset[17] = {};
    uchar values[256] = {};
};

bool readTable(const QByteArray& b, qsizetype p, qsizetype end, HuffmanTable* table, qsizetype* next)
{
    if (p + 16 > end)
        return false;
    int total = 0, code = 0;
    for (int length = 1; length <= 16; ++length) {
        table->count[length] = int(at(b, p + length - 1));
        table->first[length] = code;
        table->offset[length] = total;
        total += table->count[length];
        code = (code + table->count[length]) << 1;
    }
    if (total > 256 || p + 16 + total > end)
        return false;
    for (int i = 0; i < total; ++i)
        table->values[i] = uchar(at(b, p + 16 + i));
    table->defined = true;
    *next = p + 16 + total;
    return true;
}

// Reads the bits of one restart interval's data, stuffed bytes undone.
class Bits
{
public:
    Bits(const QByteArray& b, qsizetype from, qsizetype to) : m_b(b), m_p(from), m_end(to) {}
    int bit()
    {
        if (m_left == 0) {
            if (m_p >= m_end)
                return -1;
            m_byte = at(m_b, m_p);
            m_p += m_byte == 0xFF ? 2 : 1;
            m_left = 8;
        }
        --m_left;
        return int((m_byte >> m_left) & 1);
    }
    bool skip(int n)
    {
        for (int i = 0; i < n; ++i)
            if (bit() < 0)
                return false;
        return true;
    }
    int decode(const HuffmanTable& t)
    {
        int code = 0;
        for (int length = 1; length <= 16; ++length) {
            const int b = bit();
            if (b < 0)
                return -1;
            code = (code << 1) | b;
            if (code - t.first[length] < t.count[length])
                return t.values[t.offset[length] + code - t.first[length]];
        }
        return -1;
    }
    // What a writer leaves after the last unit: fewer than eight fill bits, all ones, and no byte.
    bool endsClean()
    {
        const bool fill = m_left == 0 || (m_byte & ((1u << m_left) - 1)) == (1u << m_left) - 1;
        return fill && m_p >= m_end;
    }

private:
    const QByteArray& m_b;
    qsizetype m_p;
    qsizetype m_end;
    unsigned m_byte = 0;
    int m_left = 0;
};

// True when one block's codes are ones a writer makes: known codes, sizes in range, and no run
// past the block's 64 coefficients.
bool readBlock(Bits& bits, const HuffmanTable& dc, const HuffmanTable& ac)
{
    const int s = bits.decode(dc);
    if (s < 0 || s > 11 || !bits.skip(s))
        return false;
    for (int k = 1; k < 64;) {
        const int rs = bits.decode(ac);
        if (rs < 0)
            return false;
        const int r = rs >> 4, size = rs & 15;
        if (size == 0) {
            if (r != 15)
                return true;
            k += 16;
            continue;
        }
        k += r;
        if (k > 63 || size > 10 || !bits.skip(size))
            return false;
        ++k;
    }
    return true;
}

} // namespace

QList<JpegTranscode::LostUnits> brokenIntervals(const QByteArray& jpeg, bool* judged)
{
    *judged = false;
    HuffmanTable dc[4], ac[4];
    struct Component
    {
        int id = 0, h = 1, v = 1, dcTable = 0, acTable = 0;
    };
    QList<Component> frame, scan;
    int width = 0, height = 0, interval = 0;
    qsizetype p = 2, scanStart = -1;
    if (at(jpeg, 0) != 0xFF || at(jpeg, 1) != 0xD8)
        return {};
    while (scanStart < 0) {
        if (at(jpeg, p) != 0xFF || p + 4 > jpeg.size())
            return {};
        const unsigned m = at(jpeg, p + 1), length = be16(jpeg, p + 2);
        const qsizetype end = p + 2 + qsizetype(length);
        if (length < 2 || end > jpeg.size())
            return {};
        if (m == 0xC4) {
            for (qsizetype q = p + 4; q < end;) {
                const unsigned tc = at(jpeg, q) >> 4, th = at(jpeg, q) & 15;
                if (tc > 1 || th > 3 || !readTable(jpeg, q + 1, end, tc ? &ac[th] : &dc[th], &q))
                    return {};
            }
        } else if (m == 0xDD && length == 4) {
            interval = int(be16(jpeg, p + 4));
        } else if (m == 0xC0 || m == 0xC1) {
            height = int(be16(jpeg, p + 5));
            width = int(be16(jpeg, p + 7));
            for (unsigned i = 0, n = at(jpeg, p + 9); i < n; ++i)
                frame.append({int(at(jpeg, p + 10 + 3 * i)), int(at(jpeg, p + 11 + 3 * i) >> 4), int(at(jpeg, p + 11 + 3 * i) & 15)});
        } else if ((m >= 0xC2 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) || m == 0xD8) {
            return {}; // progressive, lossless or arithmetic coding: not read here
        } else if (m == 0xDA) {
            for (unsigned i = 0, n = at(jpeg, p + 4); i < n; ++i) {
                const int id = int(at(jpeg, p + 5 + 2 * i)), tables = int(at(jpeg, p + 6 + 2 * i));
                for (const Component& c : frame)
                    if (c.id == id)
                        scan.append({id, c.h, c.v, tables >> 4, tables & 15});
            }
            scanStart = end;
        }
        p = end;
    }
    if (interval <= 0 || width <= 0 || height <= 0 || frame.isEmpty() || scan.size() != frame.size())
        return {};
    for (Component& c : scan) {
        if (c.h < 1 || c.v < 1 || c.h > 4 || c.v > 4 || c.dcTable > 3 || c.acTable > 3 || !dc[c.dcTable].defined || !ac[c.acTable].defined)
            return {};
        if (scan.size() == 1)
            c.h = c.v = 1; // one component is coded block by block
    }
    int maxH = 1, maxV = 1;
    for (const Component& c : frame) {
        maxH = std::max(maxH, c.h);
        maxV = std::max(maxV, c.v);
    }
    const int unitW = scan.size() == 1 ? 8 : 8 * maxH, unitH = scan.size() == 1 ? 8 : 8 * maxV;
    const int units = ((width + unitW - 1) / unitW) * ((height + unitH - 1) / unitH);

    // The intervals in order, each ending at the next marker; a restart marker names its place
    // among the eight, so a lost one is noticed by the next one's number.
    QList<JpegTranscode::LostUnits> lost;
    const auto lose = [&](int index, int count) {
        const int first = index * interval, end = std::min(units, (index + count) * interval);
        if (!lost.isEmpty() && lost.last().end >= first)
            lost.last().end = std::max(lost.last().end, end);
        else
            lost.append({first, end});
    };
    int intervals = 0, broken = 0;
    qsizetype from = scanStart;
    for (int index = 0; index * interval < units;) {
        qsizetype to = from;
        while (to + 1 < jpeg.size() && !(at(jpeg, to) == 0xFF && at(jpeg, to + 1) != 0 && at(jpeg, to + 1) != 0xFF))
            ++to;
        const unsigned marker = to + 1 < jpeg.size() ? at(jpeg, to + 1) : 0;
        const bool restart = marker >= 0xD0 && marker <= 0xD7;
        const bool last = (index + 1) * interval >= units;
        // How many intervals the data up to this marker spans: more than one where the damage
        // took markers; none new where it made one that repeats the last.
        const int ahead = restart ? int((marker - 0xD0 + 8 - unsigned(index % 8)) % 8) : 0;
        if (restart && ahead == 7) {
            ++broken;
            lose(std::max(0, index - 1), 1);
            from = to + 2;
            continue;
        }
        bool sound = ahead == 0 && (last ? marker == 0xD9 : restart);
        Bits bits(jpeg, from, to);
        for (int u = 0; sound && u < std::min(interval, units - index * interval); ++u)
            for (const Component& c : scan)
                for (int k = 0; sound && k < c.h * c.v; ++k)
                    sound = readBlock(bits, dc[c.dcTable], ac[c.acTable]);
        sound = sound && bits.endsClean();
        ++intervals;
        if (!sound) {
            ++broken;
            lose(index, ahead + 1);
        }
        if (!restart) {
            if (!last)
                lose(index + 1, units); // the data ends, or breaks off at another marker
            break;
        }
        index += ahead + 1;
        from = to + 2;
    }
    // A writer that fills otherwise than the standard says would fail every interval: not a file
    // this reading can judge.
    *judged = intervals > 0 && broken * 2 <= intervals;
    return *judged ? lost : QList<JpegTranscode::LostUnits>{};
}

QByteArray withoutFalseMarkers(const QByteArray& jpeg, int* count)
{
    *count = 0;
    QByteArray b = jpeg;
    // The header up to the first scan, walked by its lengths; the frame gives the component ids.
    QList<int> ids;
    bool restarts = false;
    qsizetype p = 2;
    if (at(b, 0) != 0xFF || at(b, 1) != 0xD8)
        return b;
    for (;;) {
        if (at(b, p) != 0xFF || p + 4 > b.size())
            return b;
        const unsigned m = at(b, p + 1), length = be16(b, p + 2);
        if (length < 2)
            return b;
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC)
            for (unsigned i = 0, n = at(b, p + 9); i < n; ++i)
                ids.append(int(at(b, p + 10 + 3 * i)));
        restarts = restarts || (m == 0xDD && be16(b, p + 4) != 0);
        p += 2 + qsizetype(length);
        if (m == 0xDA)
            break;
    }
    if (ids.isEmpty())
        return b;
    while (p + 1 < b.size()) {
        if (at(b, p) != 0xFF) {
            ++p;
            continue;
        }
        const unsigned m = at(b, p + 1);
        if (m == 0x00 || m == 0xFF || (restarts && m >= 0xD0 && m <= 0xD7)) {
            p += m == 0xFF ? 1 : 2;
            continue;
        }
        bool real = false;
        if (m == 0xD9) {
            // The end, unless a scan of this picture still follows it.
            real = true;
            for (qsizetype q = b.indexOf("\xFF\xDA", p + 2); q >= 0 && real; q = b.indexOf("\xFF\xDA", q + 2))
                real = !startsRealSegments(b, q, ids);
        } else if (m != 0xD8 && !(m >= 0xD0 && m <= 0xD7)) {
            real = startsRealSegments(b, p, ids);
        }
        if (real && m == 0xD9)
            break;
        if (real) {
            // Past the segments between the scans, into the next scan's data.
            for (;;) {
                const unsigned marker = at(b, p + 1);
                p += 2 + qsizetype(be16(b, p + 2));
                if (marker == 0xDA)
                    break;
                while (at(b, p + 1) == 0xFF)
                    ++p;
            }
            continue;
        }
        b[p] = '\0';
        ++*count;
        p += 2;
    }
    return b;
}

int dataFaults(const QByteArray& jpeg)
{
    Errors errors;
    jpeg_decompress_struct info;
    setUp(errors, &info);
    if (setjmp(errors.jump)) {
        const int faults = int(errors.base.num_warnings) + 1;
        jpeg_destroy_decompress(&info);
        return faults;
    }
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.constData()), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    // Through to the end-of-image marker: data left over after the last unit, or too little for
    // it, is only noticed there.
    jpeg_read_coefficients(&info);
    jpeg_finish_decompress(&info);
    const int faults = int(errors.base.num_warnings);
    jpeg_destroy_decompress(&info);
    return faults;
}

bool looksLikeScanData(const QByteArray& bytes)
{
    // Entropy-coded data uses nearly every byte value, and every 0xFF in it is stuffed or a
    // marker; zeros, text or random bytes are not a picture's data, whatever header is lent.
    const qsizetype length = std::min<qsizetype>(bytes.size(), 64 * 1024);
    if (length < 256)
        return false;
    bool seen[256] = {};
    int distinct = 0, unstuffed = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const unsigned v = at(bytes, i);
        distinct += seen[v] ? 0 : 1;
        seen[v] = true;
        if (v == 0xFF && i + 1 < length) {
            const unsigned next = at(bytes, i + 1);
            if (next != 0x00 && next != 0xFF && !(next >= 0xC0 && next <= 0xFE))
                ++unstuffed;
        }
    }
    return distinct >= 160 && unstuffed * 2000 <= length;
}

Damage findDamage(const QByteArray& jpeg)
{
    Damage damage;
    Errors errors;
    jpeg_decompress_struct info;
    setUp(errors, &info);
    std::vector<uchar> pixels;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return Damage{};
    }
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.constData()), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    if (info.num_components != 1 && info.num_components != 3) {
        jpeg_destroy_decompress(&info);
        return Damage{};
    }
    info.out_color_space = info.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&info);
    const int width = int(info.output_width), height = int(info.output_height), channels = int(info.output_components);
    pixels.resize(size_t(width) * size_t(height) * size_t(channels));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels.data() + size_t(info.output_scanline) * size_t(width) * size_t(channels);
        jpeg_read_scanlines(&info, &row, 1);
    }
    const bool single = info.num_components == 1;
    damage.readable = true;
    damage.height = height;
    damage.unitHeight = single ? DCTSIZE : DCTSIZE * info.max_v_samp_factor;
    const int unitWidth = single ? DCTSIZE : DCTSIZE * info.max_h_samp_factor;
    damage.unitsAcross = (width + unitWidth - 1) / unitWidth;
    const int unitsDown = (height + damage.unitHeight - 1) / damage.unitHeight;
    damage.units = damage.unitsAcross * unitsDown;
    // A progressive file's scans each restart in their own units: no picking up after damage there.
    const int interval = info.progressive_mode ? 0 : int(info.restart_interval);
    jpeg_abort_decompress(&info);
    jpeg_destroy_decompress(&info);

    // Each unit's sharpest block edge; noise stands out from the picture's ordinary edges.
    std::vector<double> score(size_t(damage.units), 0.0);
    for (int u = 0; u < damage.units; ++u) {
        const int ux = (u % damage.unitsAcross) * unitWidth, uy = (u / damage.unitsAcross) * damage.unitHeight;
        for (int y = uy; y < std::min(uy + damage.unitHeight, height); y += 8)
            for (int x = ux; x < std::min(ux + unitWidth, width); x += 8)
                score[size_t(u)] = std::max(score[size_t(u)], edgeBreak(pixels, width, height, channels, x, y));
    }
    // A photo's own sharpest edges score as high as the weaker noise does: damage is where a unit
    // scores far above anything a picture makes, reaching back over the weaker noisy units before it.
    std::vector<double> sorted = score;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double median = sorted[sorted.size() / 2];
    const double strong = std::max(40.0, median * 8), weak = std::max(12.0, median * 4);
    const auto damagedFrom = [&](int u) {
        if (score[size_t(u)] <= weak)
            return false;
        // Forward over weak units, with gaps of two at most, to a strong one.
        for (int k = u, gap = 0; k < damage.units && gap <= 2; ++k) {
            if (score[size_t(k)] > strong)
                return true;
            gap = score[size_t(k)] > weak ? 0 : gap + 1;
        }
        return false;
    };
    for (int u = 0; u < damage.units;) {
        while (u < damage.units && !damagedFrom(u))
            ++u;
        if (u >= damage.units)
            break;
        // Without restart markers nothing after the damage decodes in step again. With them, the
        // decoder picks up at the next marker it finds, which may lie past a marker the damage
        // took: a damaged interval is lost whole, however sound some of its units look.
        const int first = interval > 0 ? u / interval * interval : u;
        const int end = interval > 0 ? std::min(damage.units, (u / interval + 1) * interval) : damage.units;
        if (!damage.lost.isEmpty() && damage.lost.last().end >= first)
            damage.lost.last().end = end;
        else
            damage.lost.append({first, end});
        u = end;
    }
    return damage;
}

} // namespace JpegSalvage
