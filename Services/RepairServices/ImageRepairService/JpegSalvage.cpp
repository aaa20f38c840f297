#include "JpegSalvage.h"

#include <QDebug>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>
// After jpeglib.h, which it needs: the message codes, to tell data that ran out from bad data.
#include <jerror.h>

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
    int badData = 0; // codes the tables do not hold: the data at hand is damaged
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
    if (level < 0) {
        ++info->err->num_warnings;
        if (info->err->msg_code == JWRN_HUFF_BAD_CODE)
            ++reinterpret_cast<Errors*>(info->err)->badData;
    }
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

namespace {

// The DC coefficient of every block, scaled by its quantiser so that 8 is one grey level, per
// component, as libjpeg reads it past every fault. Empty when the frame cannot be read.
struct DcGrid
{
    struct Component
    {
        int h = 1, v = 1, across = 0, down = 0, q = 1;
        std::vector<int> dc;
        int at(int by, int bx) const { return dc[size_t(by) * size_t(across) + size_t(bx)]; }
    };
    std::vector<Component> components;
};

DcGrid dcGrid(const QByteArray& jpeg)
{
    DcGrid grid;
    Errors errors;
    jpeg_decompress_struct info;
    setUp(errors, &info);
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return DcGrid{};
    }
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.constData()), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&info);
    const bool single = info.num_components == 1;
    for (int c = 0; c < info.num_components; ++c) {
        jpeg_component_info* component = &info.comp_info[c];
        DcGrid::Component out;
        out.h = single ? 1 : component->h_samp_factor;
        out.v = single ? 1 : component->v_samp_factor;
        out.across = int(component->width_in_blocks);
        out.down = int(component->height_in_blocks);
        const int q = component->quant_table ? std::max(1, int(component->quant_table->quantval[0])) : 1;
        out.q = q;
        out.dc.resize(size_t(out.across) * size_t(out.down));
        for (int by = 0; by < out.down; ++by) {
            JBLOCKARRAY row = (*info.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&info), coefficients[c], JDIMENSION(by), 1, FALSE);
            for (int bx = 0; bx < out.across; ++bx)
                out.dc[size_t(by) * size_t(out.across) + size_t(bx)] = int(row[0][bx][0]) * q;
        }
        grid.components.push_back(std::move(out));
    }
    jpeg_abort_decompress(&info);
    jpeg_destroy_decompress(&info);
    return grid;
}

// Where the DC values of a scan without restart markers step by one constant from some unit on.
// Each block's DC is coded as the difference from the one before it, so damaged data that the
// decoder falls back into step after leaves every later block of a component off by the same
// amount: a step along the staircase of block edges between the units before that unit and those
// after it. Across a picture's own block edges the most common step is none (flat paper, sky, a
// wall); along the staircase of damage it is that one amount, in a drawing as in a photo.
struct DcStep
{
    int unit = -1;
    double agreement = 0; // the best component's share of staircase edges that take its step, less those with none
};

// The share of values within tolerance of the most common value at least three grey levels from
// zero, less the share within tolerance of zero.
double stepShare(std::vector<int>& values, int tolerance)
{
    std::sort(values.begin(), values.end());
    const int n = int(values.size());
    int atZero = 0, best = 0;
    for (int i = 0, j = 0; i < n; ++i) {
        atZero += std::abs(values[size_t(i)]) <= tolerance ? 1 : 0;
        // The window [values[i], values[i] + 2 * tolerance], centred where a step would be.
        while (j < n && values[size_t(j)] <= values[size_t(i)] + 2 * tolerance)
            ++j;
        const int centre = values[size_t(i)] + tolerance;
        if (std::abs(centre) >= std::max(24, 3 * tolerance))
            best = std::max(best, j - i);
    }
    return double(best - atZero) / double(n);
}

DcStep findDcStep(const DcGrid& grid, int unitsAcross, int unitsDown)
{
    DcStep best;
    if (unitsDown < 2 || unitsAcross < 4)
        return best;
    // Per component and boundary between unit rows, the step across each block edge.
    std::vector<std::vector<std::vector<int>>> steps(grid.components.size());
    for (size_t c = 0; c < grid.components.size(); ++c) {
        const DcGrid::Component& g = grid.components[c];
        steps[c].resize(size_t(unitsDown));
        for (int row = 1; row < unitsDown; ++row) {
            const int by = row * g.v;
            if (by >= g.down)
                continue;
            std::vector<int>& r = steps[c][size_t(row)];
            r.resize(size_t(std::min(g.across, unitsAcross * g.h)));
            for (int bx = 0; bx < int(r.size()); ++bx) {
                // Beyond the slope above and below the edge, so that shading is no step.
                const int step = g.at(by, bx) - g.at(by - 1, bx);
                const bool up = by >= 2, down = by + 1 < g.down;
                const int above = up ? g.at(by - 1, bx) - g.at(by - 2, bx) : 0;
                const int below = down ? g.at(by + 1, bx) - g.at(by, bx) : 0;
                r[size_t(bx)] = step - (up && down ? (above + below) / 2 : (up ? above : below));
            }
        }
    }
    std::vector<int> values;
    for (int unit = 0; unit < unitsAcross * unitsDown; ++unit) {
        const int row = unit / unitsAcross, column = unit % unitsAcross;
        double agreement = 0;
        for (size_t c = 0; c < grid.components.size(); ++c) {
            const int h = grid.components[c].h;
            values.clear();
            if (row >= 1)
                for (int bx = column * h; bx < int(steps[c][size_t(row)].size()); ++bx)
                    values.push_back(steps[c][size_t(row)][size_t(bx)]);
            if (row + 1 < unitsDown)
                for (int bx = 0; bx < std::min(column * h, int(steps[c][size_t(row + 1)].size())); ++bx)
                    values.push_back(steps[c][size_t(row + 1)][size_t(bx)]);
            // Too few edges (the bottom row's end) make a step of anything.
            if (int(values.size()) < std::max(8, unitsAcross * h / 2))
                continue;
            // Exact for flat areas; a photo's shading spreads the step over a few levels.
            agreement = std::max({agreement, stepShare(values, 8), stepShare(values, 24)});
        }
        if (agreement > best.agreement) {
            best.unit = unit;
            best.agreement = agreement;
        }
    }
    return best;
}

// Counts of whole numbers in a fixed range, each added and removed in turn: the k-th smallest
// and the count within a span, each in logarithmic time (a Fenwick tree over the range).
class ValueCounts
{
public:
    explicit ValueCounts(int limit) : m_limit(limit), m_tree(size_t(2 * limit + 2), 0)
    {
        m_top = 1;
        while (m_top * 2 < int(m_tree.size()))
            m_top *= 2;
    }
    void add(int value, int delta)
    {
        for (int i = index(value); i < int(m_tree.size()); i += i & -i)
            m_tree[size_t(i)] += delta;
        m_size += delta;
    }
    int size() const { return m_size; }
    // The value at position k (from 0) in sorted order.
    int kth(int k) const
    {
        int at = 0;
        for (int step = m_top; step > 0; step /= 2)
            if (at + step < int(m_tree.size()) && m_tree[size_t(at + step)] <= k) {
                at += step;
                k -= m_tree[size_t(at)];
            }
        return at - m_limit;
    }
    // How many values lie in [low, high].
    int countIn(int low, int high) const { return prefix(index(high)) - prefix(index(low) - 1); }

private:
    // Values beyond the range count at its ends: no step that far is told apart from another.
    int index(int value) const { return std::clamp(value, -m_limit, m_limit) + m_limit + 1; }
    int prefix(int i) const
    {
        int sum = 0;
        for (; i > 0; i -= i & -i)
            sum += m_tree[size_t(i)];
        return sum;
    }
    int m_limit;
    std::vector<int> m_tree;
    int m_top = 1;
    int m_size = 0;
};

// The same step, in a picture too busy for the most common step to show it (a dense drawing):
// the unit whose staircase has a median step far beyond the picture's usual step between
// neighbouring blocks, with most of its edges near that median. The staircase moves by one unit
// at a time, a few edges leaving and a few coming in, so its values are kept counted rather than
// gathered and sorted again for every unit.
DcStep findDcShift(const DcGrid& grid, int unitsAcross, int unitsDown)
{
    DcStep best;
    if (unitsDown < 2 || unitsAcross < 4)
        return best;
    for (const DcGrid::Component& g : grid.components) {
        std::vector<std::vector<int>> steps;
        steps.resize(size_t(unitsDown));
        std::vector<int> all;
        for (int row = 1; row < unitsDown; ++row) {
            const int by = row * g.v;
            if (by >= g.down)
                continue;
            for (int bx = 0; bx < std::min(g.across, unitsAcross * g.h); ++bx)
                steps[size_t(row)].push_back(g.at(by, bx) - g.at(by - 1, bx));
            for (int x : steps[size_t(row)])
                all.push_back(std::abs(x));
        }
        if (all.empty())
            continue;
        std::nth_element(all.begin(), all.begin() + all.size() / 2, all.end());
        const int usual = std::max(8, all[all.size() / 2]);
        // The staircase of a unit: the edges of its row from its own column on, and those of the
        // next row before it.
        ValueCounts window(1 << 15);
        for (int unit = 0; unit < unitsAcross * unitsDown; ++unit) {
            const int row = unit / unitsAcross, column = unit % unitsAcross;
            const std::vector<int>& upper = steps[size_t(row)];
            const std::vector<int>* lower = row + 1 < unitsDown ? &steps[size_t(row + 1)] : nullptr;
            // Along a row the staircase moves by one unit's edges; at a row's start, by the rest of
            // the row above.
            const int from = column == 0 ? (unitsAcross - 1) * g.h : (column - 1) * g.h;
            const int to = column == 0 ? int(upper.size()) : column * g.h;
            const std::vector<int>& leaving = column == 0 ? steps[size_t(std::max(0, row - 1))] : upper;
            const std::vector<int>* coming = column == 0 ? (row >= 1 ? &upper : nullptr) : lower;
            for (int bx = from; bx < to || (column == 0 && bx < int(leaving.size())); ++bx) {
                if (row >= 1 && bx < int(leaving.size()))
                    window.add(leaving[size_t(bx)], -1);
                if (coming && bx < int(coming->size()))
                    window.add((*coming)[size_t(bx)], 1);
            }
            const int n = window.size();
            if (n < std::max(8, unitsAcross * g.h / 2))
                continue;
            const int median = window.kth(n / 2);
            if (std::abs(median) < std::max(24, 3 * usual))
                continue;
            const int near = window.countIn(median - 2 * usual, median + 2 * usual);
            const double agreement = double(near) / double(n);
            if (agreement > best.agreement || (agreement == best.agreement && unit < best.unit)) {
                best.unit = unit;
                best.agreement = agreement;
            }
        }
    }
    return best;
}

// The restart intervals whose DC values, from some unit inside them to their end, stand off the
// rows above and below by one amount: damaged data the decoder fell back into step after, which
// reads without a fault. Each interval starts its DC values afresh, so the offset ends with the
// interval; half the difference to the row above less that to the row below cancels the picture's
// own slope. A picture's own band (a ruled line, a line of text) runs along whole rows of units or
// has no one offset: the offset counts only where it starts inside the interval, past units that
// show none, and holds for most of the units after.
QList<JpegTranscode::LostUnits> shiftedIntervals(const DcGrid& grid, int unitsAcross, int unitsDown, int interval)
{
    QList<JpegTranscode::LostUnits> lost;
    const int units = unitsAcross * unitsDown;
    if (unitsDown < 3 || interval <= 0)
        return lost;
    for (const DcGrid::Component& g : grid.components) {
        // Each unit's mean DC, and its offset from the units above and below it.
        std::vector<int> mean(size_t(units), 0);
        for (int u = 0; u < units; ++u) {
            const int bx0 = (u % unitsAcross) * g.h, by0 = (u / unitsAcross) * g.v;
            int sum = 0, count = 0;
            for (int by = by0; by < std::min(g.down, by0 + g.v); ++by)
                for (int bx = bx0; bx < std::min(g.across, bx0 + g.h); ++bx) {
                    sum += g.at(by, bx);
                    ++count;
                }
            mean[size_t(u)] = count > 0 ? sum / count : 0;
        }
        // Each unit's step from the unit above and to the unit below it.
        std::vector<int> up(size_t(units), 0), down(size_t(units), 0);
        std::vector<int> all;
        for (int u = 0; u < units; ++u) {
            up[size_t(u)] = u >= unitsAcross ? mean[size_t(u)] - mean[size_t(u - unitsAcross)] : 0;
            down[size_t(u)] = u + unitsAcross < units ? mean[size_t(u)] - mean[size_t(u + unitsAcross)] : 0;
            if (u >= unitsAcross)
                all.push_back(std::abs(up[size_t(u)]));
        }
        if (all.empty())
            continue;
        std::nth_element(all.begin(), all.begin() + all.size() / 2, all.end());
        const int usual = std::max(8, all[all.size() / 2]);
        const int least = std::max(24, 3 * usual);
        // The steps of the units from a candidate start to the interval's end, kept counted as
        // the start moves back one unit at a time: an interval may span many rows.
        ValueCounts ups(1 << 15), downs(1 << 15);
        for (int first = 0; first < units; first += interval) {
            const int end = std::min(units, first + interval);
            // Only intervals with a row of units above and below them: one side alone cannot tell
            // an offset from a picture's own edge.
            if (first < unitsAcross || end > units - unitsAcross)
                continue;
            // Units before a start that show no offset.
            std::vector<int> quiet(size_t(end - first) + 1, 0);
            for (int k = first; k < end; ++k)
                quiet[size_t(k - first) + 1] = quiet[size_t(k - first)] + (std::abs(up[size_t(k)]) < least || std::abs(down[size_t(k)]) < least ? 1 : 0);
            int found = -1;
            for (int u = end - 1; u > first; --u) {
                ups.add(up[size_t(u)], 1);
                downs.add(down[size_t(u)], 1);
                const int n = end - u;
                if (n < 4)
                    continue;
                // The same offset from the row above and from the row below: not a slope, which
                // steps one way into a unit and on the same way out of it.
                const int above = ups.kth(n / 2), below = downs.kth(n / 2);
                if (std::abs(above) < least || std::abs(below) < least || (above > 0) != (below > 0)
                    || std::abs(above - below) > std::max(std::abs(above), std::abs(below)) / 2)
                    continue;
                const int offset = (above + below) / 2;
                const int nearAbove = ups.countIn(offset - 2 * usual, offset + 2 * usual);
                const int nearBelow = downs.countIn(offset - 2 * usual, offset + 2 * usual);
                if (nearAbove * 10 >= n * 7 && nearBelow * 10 >= n * 7 && quiet[size_t(u - first)] * 10 >= (u - first) * 8)
                    found = u;
            }
            for (int u = end - 1; u > first; --u) {
                ups.add(up[size_t(u)], -1);
                downs.add(down[size_t(u)], -1);
            }
            if (found < 0)
                continue;
            if (!lost.isEmpty() && lost.last().end >= first)
                lost.last().end = std::max(lost.last().end, end);
            else
                lost.append({first, end});
        }
    }
    std::sort(lost.begin(), lost.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<JpegTranscode::LostUnits> merged;
    for (const auto& stretch : lost) {
        if (!merged.isEmpty() && merged.last().end >= stretch.first)
            merged.last().end = std::max(merged.last().end, stretch.end);
        else
            merged.append(stretch);
    }
    return merged;
}

// The first unit holding a block whose DC no writer makes: the mean of 8-bit samples lies
// between 0 and 255, so DC times its quantiser lies within [-1024, 1016] but for rounding. Damaged
// data decodes to such blocks wherever the DC it adds up drifts far enough: the damage starts at
// that unit or before it. -1 when every block is in range.
int firstImpossibleUnit(const DcGrid& grid, int unitsAcross)
{
    int first = -1;
    for (const DcGrid::Component& g : grid.components)
        for (int by = 0; by < g.down; ++by)
            for (int bx = 0; bx < g.across; ++bx) {
                const int dc = g.at(by, bx);
                if (dc > 1016 + g.q || dc < -1024 - g.q) {
                    const int unit = (by / g.v) * unitsAcross + bx / g.h;
                    first = first < 0 ? unit : std::min(first, unit);
                }
            }
    return first;
}

// Where a picture on flat paper changes its paper: the DC value most blocks of a component share
// (paper, a blank screen) up to some unit, and another one from there on, each of them seldom seen
// on the other side. That is the step damage leaves, seen where the blocks along its staircase
// are too busy (lines of text) to show it.
struct PaperChange
{
    int from = -1; // the unit after the last block of the first paper
    int to = -1;   // the unit of the first block of the second
};

PaperChange findPaperChange(const DcGrid& grid, int unitsAcross)
{
    PaperChange found;
    for (const DcGrid::Component& g : grid.components) {
        // The units of the component's blocks in scan order, and the two most common values.
        std::vector<std::pair<int, int>> blocks; // unit, value
        blocks.reserve(g.dc.size());
        for (int by = 0; by < g.down; ++by)
            for (int bx = 0; bx < g.across; ++bx)
                blocks.push_back({(by / g.v) * unitsAcross + bx / g.h, g.at(by, bx)});
        std::sort(blocks.begin(), blocks.end());
        std::vector<int> values;
        for (const auto& b : blocks)
            values.push_back(b.second);
        std::sort(values.begin(), values.end());
        int first = 0, firstCount = 0, second = 0, secondCount = 0;
        for (size_t i = 0; i < values.size();) {
            size_t j = i;
            while (j < values.size() && values[j] == values[i])
                ++j;
            const int count = int(j - i);
            if (count > firstCount) {
                if (std::abs(values[i] - first) >= 24) {
                    second = first;
                    secondCount = firstCount;
                }
                first = values[i];
                firstCount = count;
            } else if (count > secondCount && std::abs(values[i] - first) >= 24) {
                second = values[i];
                secondCount = count;
            }
            i = j;
        }
        const int n = int(blocks.size());
        if (secondCount < std::max(4, n / 50) || firstCount < n / 10)
            continue;
        for (const auto& [before, after] : {std::pair{first, second}, std::pair{second, first}}) {
            // The split that puts the most of "before" before it and of "after" after it.
            const int beforeTotal = before == first ? firstCount : secondCount, afterTotal = before == first ? secondCount : firstCount;
            int bestGain = 0, bestFrom = -1, bestTo = -1, seenBefore = 0, seenAfter = 0;
            for (int i = 0; i < n; ++i) {
                if (i == 0 || blocks[size_t(i)].first != blocks[size_t(i - 1)].first) {
                    const int gain = seenBefore + (afterTotal - seenAfter);
                    if (gain > bestGain) {
                        bestGain = gain;
                        bestFrom = bestTo = blocks[size_t(i)].first;
                    } else if (gain == bestGain && bestFrom >= 0) {
                        bestTo = blocks[size_t(i)].first;
                    }
                }
                seenBefore += blocks[size_t(i)].second == before ? 1 : 0;
                seenAfter += blocks[size_t(i)].second == after ? 1 : 0;
            }
            // Clean: almost none of either value on the wrong side.
            if (bestFrom > 0 && bestGain >= (beforeTotal + afterTotal) * 97 / 100 && (found.from < 0 || bestFrom < found.from))
                found = {bestFrom, bestTo};
        }
    }
    return found;
}

// The row of units in which libjpeg first meets bad data (data running out aside), -1 when it
// meets none. Read scan by scan and row by row, as the data comes: the row is the one the bad
// data lies in, whatever the scan, which the rows of pixels asked for cannot tell (a progressive
// file is read whole before its first row, and upsampling reads a row ahead).
int firstBadRow(const QByteArray& jpeg)
{
    Errors errors;
    jpeg_decompress_struct info;
    setUp(errors, &info);
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return -1;
    }
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.constData()), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    info.buffered_image = TRUE;
    jpeg_start_decompress(&info);
    int row = -1;
    // Each call reads one row of units of one scan at most; a cap in case the data never ends.
    for (long guard = 0; guard < 1L << 24; ++guard) {
        const int state = jpeg_consume_input(&info);
        if (errors.badData > 0) {
            // The row just read, or, when the fault came at a scan's end, its last row.
            row = std::max(0, int(info.input_iMCU_row) - (state == JPEG_ROW_COMPLETED ? 1 : 0));
            row = std::min(row, int(info.total_iMCU_rows) - 1);
            break;
        }
        if (state == JPEG_REACHED_EOI || state == JPEG_SUSPENDED)
            break;
    }
    jpeg_abort_decompress(&info);
    jpeg_destroy_decompress(&info);
    return row;
}

} // namespace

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
    const bool progressive = info.progressive_mode;
    damage.readable = true;
    damage.progressive = progressive;
    damage.faults = int(errors.base.num_warnings);
    damage.height = height;
    damage.unitHeight = single ? DCTSIZE : DCTSIZE * info.max_v_samp_factor;
    const int unitWidth = single ? DCTSIZE : DCTSIZE * info.max_h_samp_factor;
    damage.unitsAcross = (width + unitWidth - 1) / unitWidth;
    const int unitsDown = (height + damage.unitHeight - 1) / damage.unitHeight;
    damage.units = damage.unitsAcross * unitsDown;
    // A progressive file's scans each restart in their own units: no picking up after damage there.
    const int interval = progressive ? 0 : int(info.restart_interval);
    // Data left over before the end-of-image marker shows only at the finish.
    jpeg_finish_decompress(&info);
    damage.faults = int(errors.base.num_warnings);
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

    if (interval > 0) {
        // With restart markers each interval starts afresh: a damaged interval is lost whole,
        // however sound some of its units look, and the decoder picks up at the next marker it
        // finds, which may lie past a marker the damage took.
        if (damage.faults == 0) {
            damage.lost = shiftedIntervals(dcGrid(jpeg), damage.unitsAcross, unitsDown, interval);
            for (const auto& stretch : damage.lost)
                qInfo() << "restart interval at unit" << stretch.first << "of" << damage.units << "stands off its neighbours by one DC offset";
            return damage;
        }
        // A drawing's hard edges break the block grid as sharply as noise does: an interval
        // counts as noise only where most of its units break, far more than the picture's own.
        int noisy = 0;
        for (int u = 0; u < damage.units; ++u)
            noisy += score[size_t(u)] > weak ? 1 : 0;
        const double usual = double(noisy) / double(damage.units);
        const auto noisyInterval = [&](int u) {
            const int first = u / interval * interval, end = std::min(damage.units, first + interval);
            int count = 0;
            for (int k = first; k < end; ++k)
                count += score[size_t(k)] > weak ? 1 : 0;
            const double share = double(count) / double(end - first);
            return share >= 0.3 && share >= 4 * usual;
        };
        for (int u = 0; u < damage.units;) {
            while (u < damage.units && !(damagedFrom(u) && noisyInterval(u)))
                ++u;
            if (u >= damage.units)
                break;
            const int first = u / interval * interval;
            const int end = std::min(damage.units, (u / interval + 1) * interval);
            if (!damage.lost.isEmpty() && damage.lost.last().end >= first)
                damage.lost.last().end = end;
            else
                damage.lost.append({first, end});
            u = end;
        }
        return damage;
    }

    // Without restart markers nothing after the damage decodes in step again: one stretch, from
    // where the damage starts to the end. A drawing's hard edges break the block grid as sharply
    // as noise does, so a break counts only where something stronger bears it out: the DC step
    // that damage leaves behind it, noise that goes on past it, or the fault the decoder met.
    const int unitsAcross = damage.unitsAcross;
    const auto noisyShare = [&](int from, int to) {
        int noisy = 0;
        for (int k = from; k < to; ++k)
            noisy += score[size_t(k)] > weak ? 1 : 0;
        return to > from ? double(noisy) / double(to - from) : 0.0;
    };
    const auto persists = [&](int u) {
        const double after = noisyShare(u, std::min(damage.units, u + 2 * unitsAcross));
        return after >= 0.3 && after >= 4 * noisyShare(0, u);
    };
    const auto noiseNear = [&](int u) {
        for (int k = u; k < std::min(damage.units, u + unitsAcross); ++k)
            if (score[size_t(k)] > weak)
                return true;
        return false;
    };
    int start = -1;
    const DcGrid grid = dcGrid(jpeg);
    // Only weighed where decoding met a fault: not worth its cost on every sound picture.
    const DcStep step = damage.faults > 0 ? findDcStep(grid, unitsAcross, unitsDown) : DcStep{};
    const PaperChange paper = findPaperChange(grid, unitsAcross);
    const DcStep shift = findDcShift(grid, unitsAcross, unitsDown);
    // The end of the row where the decoder met codes its tables do not hold, or the first block
    // no writer makes, whichever comes first: the damage starts there or before it.
    int badRow = damage.faults > 0 ? firstBadRow(jpeg) : -1;
    // A bad code in the first row that left no more mark there than the picture's own edges do
    // (in a scan that refines what earlier scans drew, the decoder drops the rest of the scan)
    // would take the whole picture for what shows no damage.
    bool unmarked = false;
    if (badRow == 0) {
        const double near = noisyShare(0, std::min(damage.units, 2 * unitsAcross)), usual = noisyShare(0, damage.units);
        unmarked = near < 0.2 || near < 2 * usual;
        if (unmarked)
            badRow = -1;
    }
    const int impossible = firstImpossibleUnit(grid, unitsAcross);
    int bound = badRow >= 0 ? std::min(damage.units, (badRow + 1) * unitsAcross) - 1 : -1;
    if (impossible >= 0)
        bound = bound < 0 ? impossible : std::min(bound, impossible);
    const int faultBound = bound >= 0 ? bound + 1 : damage.units;
    // A step along a whole row of block edges is as likely a picture's own straight edge (a
    // horizon, a band of colour) as damage, which starts anywhere along a row: without a fault,
    // a step counts only where it starts inside a row.
    const auto plausible = [&](int unit) { return damage.faults > 0 || bound >= 0 || unit % unitsAcross != 0; };
    // The first unit in [from, to] where noise starts, or to.
    const auto noiseFrom = [&](int from, int to) {
        for (int u = std::max(0, from); u < to; ++u)
            if (damagedFrom(u))
                return u;
        return to;
    };
    const char* reason = "nothing";
    if (paper.from >= 0 && paper.from < faultBound && plausible(paper.to) && (damage.faults > 0 || noiseNear(paper.from))) {
        start = noiseFrom(paper.from, paper.to);
        reason = "a change of paper";
    } else if (shift.unit >= 0 && shift.agreement >= 0.6 && shift.unit < faultBound && plausible(shift.unit)
               && noiseNear(std::max(0, shift.unit - unitsAcross))) {
        start = noiseFrom(shift.unit - unitsAcross, shift.unit);
        reason = "a DC shift";
    } else if (step.unit >= 0 && step.agreement >= 0.3 && damage.faults > 0 && step.unit < faultBound
               && noiseNear(std::max(0, step.unit - unitsAcross))) {
        start = noiseFrom(step.unit - unitsAcross, step.unit);
        reason = "a DC step";
    } else if (bound >= 0) {
        // Back from the bound over the noise that leads up to it (damaged data decodes to noise
        // for a while before it shows), gaps of two at most, no further than a row.
        start = bound;
        for (int k = bound - 1, gap = 0; k >= std::max(0, bound - unitsAcross) && gap <= 2; --k) {
            if (score[size_t(k)] > weak) {
                start = k;
                gap = 0;
            } else {
                ++gap;
            }
        }
        // A bad code tells only its row: the damage may start anywhere in it.
        if (impossible != bound)
            start = std::min(start, bound / unitsAcross * unitsAcross);
        reason = "bad data";
    } else if (damage.faults > 0 && !unmarked) {
        for (int u = 0; u < damage.units && start < 0; ++u)
            if (damagedFrom(u) && persists(u))
                start = u;
        reason = "noise that goes on";
        // Nothing bears a break out: the first one, rather than any noise kept.
        for (int u = 0; u < damage.units && start < 0; ++u)
            if (damagedFrom(u)) {
                start = u;
                reason = "the first noise";
            }
    }
    // Every evidence above tells where the damage shows, not where its data starts: the units of
    // the same row before it decode from data read just before the damage and may already hold its
    // noise faint enough to pass for the picture. The row's pixels are not whole either way.
    start = start >= 0 ? start / unitsAcross * unitsAcross : start;
    if (start >= 0) {
        qInfo().noquote() << "the scan's damage starts at unit" << start << "of" << damage.units << "found by" << reason;
        damage.lost.append({start, damage.units});
    }
    return damage;
}

} // namespace JpegSalvage
