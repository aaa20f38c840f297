#include "NalWalkSource.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// A NAL larger than this is taken as a misread length, not as picture data.
constexpr uint64_t maxNalLength = 64u << 20;

uint64_t readLength(const uint8_t* p, int size)
{
    uint64_t v = 0;
    for (int i = 0; i < size; ++i)
        v = (v << 8) | p[i];
    return v;
}

bool h264HeaderOk(const uint8_t* p, uint64_t len)
{
    if (len < 2 || (p[0] & 0x80))
        return false;
    const int type = p[0] & 0x1f;
    const int ref = (p[0] >> 5) & 3;
    switch (type) {
    case 1:
        return len >= 3;
    case 5:
        return len >= 3 && ref != 0;
    case 7:
    case 8:
        return ref != 0;
    case 6:
    case 9:
    case 10:
    case 11:
    case 12:
        return ref == 0;
    default:
        return false;
    }
}

bool hevcHeaderOk(const uint8_t* p, uint64_t len)
{
    if (len < 3 || (p[0] & 0x80))
        return false;
    const int type = (p[0] >> 1) & 0x3f;
    const int layer = ((p[0] & 1) << 5) | (p[1] >> 3);
    const int tidPlus1 = p[1] & 7;
    if (layer != 0 || tidPlus1 == 0)
        return false;
    if ((type >= 16 && type <= 21) || type == 32 || type == 33)
        return tidPlus1 == 1;
    return type <= 9 || (type >= 34 && type <= 40);
}

bool isSlice(const uint8_t* p, bool hevc)
{
    if (hevc)
        return ((p[0] >> 1) & 0x3f) < 32;
    const int type = p[0] & 0x1f;
    return type == 1 || type == 5;
}

bool isFirstSlice(const uint8_t* p, bool hevc)
{
    // H.264: first_mb_in_slice is ue(v), 0 coded as a single 1 bit; H.265: a flag after the header.
    return hevc ? (p[2] & 0x80) != 0 : (p[1] & 0x80) != 0;
}

// Reads exp-Golomb codes from the first bytes of a NAL; emulation bytes are rare this early and
// only make a real unit look implausible, never the reverse.
struct BitReader
{
    const uint8_t* p;
    uint64_t bits;
    uint64_t at = 0;
    bool ok = true;
    unsigned bit()
    {
        if (at >= bits) {
            ok = false;
            return 0;
        }
        const unsigned b = (p[at >> 3] >> (7 - (at & 7))) & 1;
        ++at;
        return b;
    }
    uint32_t ue()
    {
        int zeros = 0;
        while (ok && bit() == 0) {
            if (++zeros > 16) {
                ok = false;
                return 0;
            }
        }
        uint32_t v = 0;
        for (int i = 0; i < zeros; ++i)
            v = (v << 1) | bit();
        return (1u << zeros) - 1 + v;
    }
};

// A first slice whose header starts as a real one does: used to take up the walk again after
// data of another kind (sound between the pictures) where no second unit follows at once.
bool plausibleFirstSlice(const uint8_t* p, uint64_t len, bool hevc)
{
    if (!isSlice(p, hevc) || !isFirstSlice(p, hevc))
        return false;
    const int skip = hevc ? 2 : 1;
    BitReader r{p + skip, std::min<uint64_t>(len - uint64_t(skip), 16) * 8};
    if (hevc) {
        r.bit(); // first_slice_segment_in_pic_flag
        const int type = (p[0] >> 1) & 0x3f;
        if (type >= 16 && type <= 23)
            r.bit(); // no_output_of_prior_pics_flag
        return r.ue() <= 63 && r.ok;
    }
    const uint32_t firstMb = r.ue();
    const uint32_t sliceType = r.ue();
    const uint32_t pps = r.ue();
    if (!r.ok || firstMb != 0 || sliceType > 9 || pps > 31)
        return false;
    return (p[0] & 0x1f) != 5 || sliceType % 5 == 2 || sliceType % 5 == 4;
}

bool isKey(const uint8_t* p, bool hevc)
{
    if (hevc) {
        const int type = (p[0] >> 1) & 0x3f;
        return type >= 16 && type <= 21;
    }
    return (p[0] & 0x1f) == 5;
}

// Parameter sets, SEI and delimiters that open the next access unit when they follow a slice.
bool opensUnit(const uint8_t* p, bool hevc)
{
    if (hevc) {
        const int type = (p[0] >> 1) & 0x3f;
        return type >= 32 && type <= 39;
    }
    const int type = p[0] & 0x1f;
    return type >= 6 && type <= 9;
}

} // namespace

void NalWalkSource::walk(const uint8_t* data, uint64_t size, bool hevc, int lengthSize, std::vector<Nal>* nals,
                         std::vector<Unit>* units)
{
    const auto ls = uint64_t(lengthSize);
    auto validAt = [&](uint64_t pos, uint64_t* lenOut) {
        if (pos + ls >= size)
            return false;
        const uint64_t len = readLength(data + pos, lengthSize);
        if (len == 0 || len > maxNalLength || len > size - pos - ls)
            return false;
        const uint8_t* h = data + pos + ls;
        if (!(hevc ? hevcHeaderOk(h, len) : h264HeaderOk(h, len)))
            return false;
        *lenOut = len;
        return true;
    };

    Unit current{uint32_t(nals->size()), 0, false};
    bool currentHasSlice = false;
    auto closeUnit = [&] {
        if (currentHasSlice && current.nalCount > 0)
            units->push_back(current);
        current = Unit{uint32_t(nals->size()), 0, false};
        currentHasSlice = false;
    };

    uint64_t pos = 0;
    bool resyncing = false;
    uint64_t largest = 0;
    // A unit taken on its header alone may not swallow more than this: a misread length would
    // otherwise skip real pictures.
    constexpr uint64_t headerOnlyLimit = 256 * 1024;
    while (pos + ls < size) {
        uint64_t len = 0;
        bool ok = validAt(pos, &len);
        if (ok && resyncing) {
            // After damage one plausible header is too easily found by chance: the next unit
            // must follow it (or the data must end there).
            const uint64_t after = pos + ls + len;
            uint64_t nextLen = 0;
            ok = after + ls >= size || validAt(after, &nextLen)
                || (len <= std::max(headerOnlyLimit, 2 * largest) && plausibleFirstSlice(data + pos + ls, len, hevc));
        }
        if (!ok) {
            if (!resyncing && current.nalCount > 0)
                closeUnit(); // a unit that lost its tail is ended; the decode check judges it
            ++pos;
            resyncing = true;
            continue;
        }
        resyncing = false;
        const uint8_t* h = data + pos + ls;
        const bool slice = isSlice(h, hevc);
        if (currentHasSlice && ((slice && isFirstSlice(h, hevc)) || (!slice && opensUnit(h, hevc))))
            closeUnit();
        if (nals->size() >= UINT32_MAX)
            break;
        nals->push_back(Nal{pos + ls, uint32_t(len)});
        largest = std::max(largest, len);
        ++current.nalCount;
        if (slice) {
            currentHasSlice = true;
            current.key = current.key || isKey(h, hevc);
        }
        pos += ls + len;
    }
    closeUnit();
}

NalWalkSource::NalWalkSource(const QString& damaged, const AVCodecParameters* sample, int frameRateNum, int frameRateDen)
{
    if (!sample || (sample->codec_id != AV_CODEC_ID_H264 && sample->codec_id != AV_CODEC_ID_HEVC))
        return;
    m_hevc = sample->codec_id == AV_CODEC_ID_HEVC;
    const uint8_t* x = sample->extradata;
    const int xs = sample->extradata_size;
    // avcC and hvcC both begin with configuration version 1; Annex B extradata has none.
    int ls = 0;
    if (!m_hevc && xs >= 7 && x[0] == 1)
        ls = (x[4] & 3) + 1;
    else if (m_hevc && xs >= 23 && x[0] == 1)
        ls = (x[21] & 3) + 1;
    if (ls != 1 && ls != 2 && ls != 4)
        return;
    m_par = avcodec_parameters_alloc();
    if (!m_par || avcodec_parameters_copy(m_par, sample) < 0)
        return;
    m_par->codec_tag = 0;
    m_lengthSize = ls;
    if (frameRateNum > 0 && frameRateDen > 0 && frameRateNum / frameRateDen <= 1000) {
        m_rateNum = frameRateNum;
        m_rateDen = frameRateDen;
    }

    const QByteArray path = QFile::encodeName(damaged);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        ::close(fd);
        return;
    }
    void* map = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED)
        return;
    m_data = static_cast<const uint8_t*>(map);
    m_size = uint64_t(st.st_size);

    // The media data box, when its header survived: walk its payload only.
    uint64_t begin = 0;
    uint64_t end = m_size;
    const void* hit = m_size >= 8 ? ::memmem(m_data + 4, size_t(m_size - 4), "mdat", 4) : nullptr;
    if (hit) {
        const uint64_t at = uint64_t(static_cast<const uint8_t*>(hit) - m_data) - 4;
        const uint64_t boxSize = readLength(m_data + at, 4);
        uint64_t header = 8;
        uint64_t box = boxSize;
        if (boxSize == 1 && at + 16 <= m_size) {
            header = 16;
            box = readLength(m_data + at + 8, 8);
        }
        begin = at + header;
        if (box >= header && box <= m_size - at)
            end = at + box;
        if (begin > end)
            begin = end;
    }
    walk(m_data + begin, end - begin, m_hevc, m_lengthSize, &m_nals, &m_units);
    for (Nal& n : m_nals)
        n.offset += begin;
}

NalWalkSource::~NalWalkSource()
{
    if (m_data)
        ::munmap(const_cast<uint8_t*>(m_data), size_t(m_size));
    avcodec_parameters_free(&m_par);
}

const AVCodecParameters* NalWalkSource::parameters(int) const
{
    return m_par;
}

bool NalWalkSource::rewind()
{
    m_cursor = 0;
    return true;
}

int NalWalkSource::next(AVPacket* pkt)
{
    if (m_cursor >= m_units.size())
        return AVERROR_EOF;
    const Unit& u = m_units[m_cursor];
    uint64_t total = 0;
    for (uint32_t i = 0; i < u.nalCount; ++i)
        total += uint64_t(m_lengthSize) + m_nals[u.firstNal + i].length;
    if (total > uint64_t(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE)
        return AVERROR_EOF;
    if (av_new_packet(pkt, int(total)) < 0)
        return AVERROR(ENOMEM);
    uint8_t* out = pkt->data;
    for (uint32_t i = 0; i < u.nalCount; ++i) {
        const Nal& n = m_nals[u.firstNal + i];
        for (int b = m_lengthSize - 1; b >= 0; --b)
            *out++ = uint8_t(n.length >> (8 * b));
        std::memcpy(out, m_data + n.offset, n.length);
        out += n.length;
    }
    pkt->stream_index = 0;
    pkt->pts = pkt->dts = int64_t(m_cursor);
    pkt->duration = 1;
    if (u.key)
        pkt->flags |= AV_PKT_FLAG_KEY;
    ++m_cursor;
    return 0;
}
