#include "NalWalkSource.h"

#include "AudioFrameScan.h"
#include "SpanReader.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <numeric>
#include <set>
#include <cerrno>
#include <cstring>
#include <future>
#include <thread>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mathematics.h>
}

namespace {

// A NAL larger than this is taken as a misread length, not as picture data.
constexpr uint64_t maxNalLength = 64u << 20;

// How far the walk goes between two reports of its progress.
constexpr uint64_t progressStep = 1u << 20;

// The sound a camera stores between two pictures: about a second of it, tens of kilobytes.
constexpr uint64_t maxSoundRun = 256u << 10;

// How much the searches that read the mapped file pass before they let go of what they read.
constexpr uint64_t releaseStep = 4u << 20;

// What of each unit the reading of order counts needs: slice headers (up to the reference marking
// of H.264) and parameter sets, not the picture data after them.
constexpr uint32_t orderCountHead = 4096;

// Both codecs keep at most 16 pictures waiting for display; an order deeper than that comes from
// a misread slice header.
constexpr int64_t maxReorder = 16;

// The reordering a run may show: what the sample's stream declares (its decoder's reorder depth),
// so that one damaged slice header cannot delay every picture of the file.
int64_t reorderLimit(const AVCodecParameters* sample)
{
    return sample->video_delay > 0 ? std::min<int64_t>(sample->video_delay, maxReorder) : maxReorder;
}

// Every test below reads a NAL's first bytes: the header checks make sure there are enough of them
// (two for H.264, three for H.265) before any other test looks.
using NalBytes = std::span<const uint8_t>;

bool h264HeaderOk(NalBytes p)
{
    const uint64_t len = p.size();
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

bool hevcHeaderOk(NalBytes p)
{
    if (p.size() < 3 || (p[0] & 0x80))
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

bool isSlice(NalBytes p, bool hevc)
{
    if (hevc)
        return ((p[0] >> 1) & 0x3f) < 32;
    const int type = p[0] & 0x1f;
    return type == 1 || type == 5;
}

bool isFirstSlice(NalBytes p, bool hevc)
{
    // H.264: first_mb_in_slice is ue(v), 0 coded as a single 1 bit; H.265: a flag after the header.
    return hevc ? (p[2] & 0x80) != 0 : (p[1] & 0x80) != 0;
}

// Reads exp-Golomb codes from the first bytes of a NAL; emulation bytes are rare this early and
// only make a real unit look implausible, never the reverse.
struct BitReader
{
    NalBytes p;
    uint64_t at = 0;
    bool ok = true;
    unsigned bit()
    {
        if (at >= uint64_t(p.size()) * 8) {
            ok = false;
            return 0;
        }
        const unsigned b = (p[size_t(at >> 3)] >> (7 - (at & 7))) & 1;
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
bool plausibleFirstSlice(NalBytes p, bool hevc)
{
    if (!isSlice(p, hevc) || !isFirstSlice(p, hevc))
        return false;
    const size_t skip = hevc ? 2 : 1;
    BitReader r{p.subspan(skip, std::min<size_t>(p.size() - skip, 16))};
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

bool isKey(NalBytes p, bool hevc)
{
    if (hevc) {
        const int type = (p[0] >> 1) & 0x3f;
        return type >= 16 && type <= 21;
    }
    return (p[0] & 0x1f) == 5;
}

// Parameter sets, SEI and delimiters that open the next access unit when they follow a slice.
bool opensUnit(NalBytes p, bool hevc)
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
                         std::vector<Unit>* units, const SoundTest& isSound, const Progress& passed)
{
    const auto ls = uint64_t(lengthSize);
    const SpanReader bytes(data, size);
    uint64_t farthest = 0; // the end of the farthest bytes looked at
    auto validAt = [&](uint64_t pos, uint64_t* lenOut) {
        farthest = std::max(farthest, pos + ls + 16);
        uint64_t len = 0;
        if (!bytes.be(pos, unsigned(ls), len) || len == 0 || len > maxNalLength)
            return false;
        const NalBytes h = bytes.slice(pos + ls, len);
        if (h.empty() || !(hevc ? hevcHeaderOk(h) : h264HeaderOk(h)))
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
    uint64_t resyncFrom = 0;   // where the walk lost the units
    bool soundLooked = false; // since then, the run of sound that begins there was looked for
    uint64_t largest = 0;
    // A unit taken on its header alone may not swallow more than this: a misread length would
    // otherwise skip real pictures.
    constexpr uint64_t headerOnlyLimit = 256 * 1024;
    auto followed = [&](uint64_t at, int count) {
        for (int i = 0; i < count; ++i) {
            uint64_t nextLen = 0;
            if (at + ls >= size)
                return true;
            if (!validAt(at, &nextLen))
                return false;
            at += ls + nextLen;
        }
        return true;
    };
    // Where the unit after a run of sound frames beginning at `at` starts (0 when no such run):
    // the chunk of sound an interleaved file stores after a picture. The unit is found first
    // (cheap), the frames are then checked by decoding.
    auto afterSound = [&](uint64_t at) -> uint64_t {
        if (!isSound)
            return 0;
        const uint64_t limit = at + std::min(maxSoundRun, size - at);
        for (uint64_t next = at + 1; next + ls < limit; ++next) {
            uint64_t len = 0;
            if (!validAt(next, &len))
                continue;
            // Looking past a length larger than the stream has shown would map pages far ahead for
            // every unit-like run of sound bytes: such a unit must read as a picture at once.
            if (!plausibleFirstSlice(bytes.slice(next + ls, len), hevc)
                && (len > std::max(headerOnlyLimit, 2 * largest) || !followed(next + ls + len, 1)))
                continue;
            if (isSound(at, next))
                return next;
        }
        return 0;
    };
    // Whether [from, to) is the sound stored between two pictures (a stretch longer than that is
    // not decoded to find out).
    auto soundBetween = [&](uint64_t from, uint64_t to) {
        return isSound && to - from <= maxSoundRun && isSound(from, to);
    };
    // As followed, where a run of sound may stand between two units.
    auto followedThroughSound = [&](uint64_t at, int count) {
        for (int i = 0; i < count; ++i) {
            uint64_t nextLen = 0;
            if (at + ls >= size)
                return true;
            if (validAt(at, &nextLen)) {
                at += ls + nextLen;
                continue;
            }
            at = afterSound(at);
            if (at == 0)
                return false;
        }
        return true;
    };
    uint64_t reported = 0;
    while (pos + ls < size) {
        if (passed && pos - reported >= progressStep) {
            passed(pos, std::min(farthest, size));
            reported = pos;
        }
        uint64_t len = 0;
        bool ok = validAt(pos, &len);
        // A unit much larger than those seen so far may be a misread length: the sound or other
        // data between the pictures read as one, ending by chance where something unit-like
        // begins, would skip hundreds of real pictures. It is taken when two units follow it (or
        // the data ends there), or sound and then a unit: a really large picture (the first of a
        // file, a scene change) is as often followed by its sound as by the next picture.
        const bool large = ok && len > std::max(headerOnlyLimit, 2 * largest);
        if (ok && (resyncing || large)) {
            const uint64_t after = pos + ls + len;
            if (resyncing) {
                // After damage one plausible header is too easily found by chance: the next unit
                // must follow it (or the data must end there).
                // A large one found after sound frames is judged as one after a unit.
                ok = large ? followed(after, 2)
                        || (soundBetween(resyncFrom, pos) && followedThroughSound(after, 2))
                           : (followed(after, 1) || plausibleFirstSlice(bytes.slice(pos + ls, len), hevc));
                // Between two pictures an interleaved file stores whole sound frames: a header
                // found inside them is sound read as a unit (it would swallow the pictures in its
                // length), and the real unit begins where the frames end.
                if (ok && !large && isSound && !soundLooked && pos - resyncFrom <= maxSoundRun
                    && !isSound(resyncFrom, pos)) {
                    soundLooked = true;
                    const uint64_t real = afterSound(resyncFrom);
                    if (real > pos) {
                        pos = real;
                        continue;
                    }
                }
            } else {
                ok = followed(after, 2) || followedThroughSound(after, 2);
            }
        }
        if (!ok) {
            if (!resyncing) {
                if (current.nalCount > 0)
                    closeUnit(); // a unit that lost its tail is ended; the decode check judges it
                resyncFrom = pos;
                soundLooked = false;
            }
            ++pos;
            resyncing = true;
            continue;
        }
        resyncing = false;
        const NalBytes h = bytes.slice(pos + ls, len);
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

NalWalkSource::NalWalkSource(const QString& damaged, const AVCodecParameters* sample, int frameRateNum, int frameRateDen,
                             const AVCodecParameters* sampleAudio, const QString& spoolFolder, size_t spoolRecords)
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
    if (map == MAP_FAILED) {
        ::close(fd);
        return;
    }
    m_fd = fd;
    m_data = static_cast<const uint8_t*>(map);
    m_size = uint64_t(st.st_size);

    // The media data box, when its header survived: walk its payload only.
    const SpanReader file(m_data, m_size);
    uint64_t begin = 0;
    uint64_t end = m_size;
    const std::optional<uint64_t> hit = file.find(4, "mdat", 4);
    uint32_t boxSize = 0;
    if (hit && file.be32(*hit - 4, boxSize)) {
        const uint64_t at = *hit - 4;
        uint64_t header = 8;
        uint64_t box = boxSize;
        uint64_t large = 0;
        if (boxSize == 1 && file.be64(at + 8, large)) {
            header = 16;
            box = large;
        }
        begin = at + header;
        if (box >= header && box <= m_size - at)
            end = at + box;
        if (begin > end)
            begin = end;
    }
    SoundTest isSound;
    AudioFrameScan::Scanner scanner(sampleAudio);
    if (AudioFrameScan::recognisable(sampleAudio)) {
        isSound = [&](uint64_t from, uint64_t to) {
            const std::vector<AudioFrameScan::Frame> frames
                = scanner.find(file, {AudioFrameScan::Range{begin + from, begin + to}});
            uint64_t covered = 0;
            for (const AudioFrameScan::Frame& f : frames)
                covered += f.size;
            return !frames.empty() && frames.front().offset == begin + from && covered == to - from;
        };
    }
    QElapsedTimer stage;
    stage.start();
    // What the walk has passed it does not read again: its pages leave the process's memory. So do
    // those far ahead, where it only peeked at the end of a length read by chance.
    const uint64_t lookBack = maxSoundRun;
    const uint64_t lookAhead = progressStep + maxSoundRun;
    // Only what was looked at is let go: a let-go reaching to the end of the file at every step
    // would cost the walk time growing with the square of the file's length.
    uint64_t releasedTo = 0;
    walk(m_data + begin, end - begin, m_hevc, m_lengthSize, &m_nals, &m_units, isSound, [&](uint64_t at, uint64_t farthest) {
        if (at > lookBack) {
            release(std::max(begin + releasedTo, begin), begin + at - lookBack);
            releasedTo = at - lookBack;
        }
        if (farthest > at + lookAhead)
            release(begin + at + lookAhead, begin + farthest);
    });
    release(0, m_size);
    m_timings.walk = stage.restart();
    for (Nal& n : m_nals)
        n.offset += begin;
    if (m_units.empty())
        return;

    std::vector<bool> keys(m_units.size());
    for (size_t i = 0; i < m_units.size(); ++i)
        keys[i] = m_units[i].key;
    int64_t delay = 0;
    // The sound between the pictures is searched meanwhile: neither search needs the other.
    std::future<void> sound = std::async(std::launch::async, [&] { findAudio(sampleAudio, begin, end); });
    std::vector<int64_t> counts = readOrderCounts(&m_restartable);
    m_timings.orderCounts = stage.restart();
    m_unreadable.assign(m_units.size(), false);
    for (size_t i = 0; i < counts.size(); ++i) {
        // A picture whose slice header does not read is damage; it keeps its decoding place.
        if (counts[i] == unknownOrder) {
            m_unreadable[i] = true;
            counts[i] = i > 0 ? counts[i - 1] : 0;
        }
    }
    const std::vector<int64_t> ranks = presentationRanks(counts, keys, reorderLimit(sample), &delay);
    sound.get();
    m_timings.soundSearch = stage.restart();
    assignTimes(ranks, delay, begin);
    spool(spoolFolder, spoolRecords);
}

void NalWalkSource::spool(const QString& folder, size_t records)
{
    m_intactUnitCount = size_t(std::count(m_unreadable.begin(), m_unreadable.end(), false));
    m_soundSamples = 0;
    for (const AudioFrame& f : m_audio)
        m_soundSamples += f.samples;
    m_unitSpool = std::make_unique<IndexSpool>(folder, sizeof(UnitRecord), records);
    m_nalSpool = std::make_unique<IndexSpool>(folder, sizeof(Nal), records);
    m_audioSpool = std::make_unique<IndexSpool>(folder, sizeof(AudioFrame), records);
    bool ok = true;
    for (size_t u = 0; u < m_units.size() && ok; ++u) {
        const Unit& unit = m_units[u];
        const UnitRecord r{unit.firstNal, unit.nalCount, m_unreadable[u] ? 1u : 0u, m_pts[u], m_dts[u]};
        ok = m_unitSpool->append(&r);
    }
    for (size_t i = 0; i < m_nals.size() && ok; ++i)
        ok = m_nalSpool->append(&m_nals[i]);
    for (size_t i = 0; i < m_audio.size() && ok; ++i)
        ok = m_audioSpool->append(&m_audio[i]);
    ok = ok && m_unitSpool->finish() && m_nalSpool->finish() && m_audioSpool->finish();
    if (!ok) {
        // The disk filled up under the spool: the index stays in memory (which cannot fail so).
        spool(QString(), records);
        return;
    }
    m_unitCount = m_units.size();
    m_audioCount = m_audio.size();
    m_keys.assign(m_unitCount, false);
    for (size_t u = 0; u < m_unitCount; ++u)
        m_keys[u] = m_units[u].key;
    std::vector<Unit>().swap(m_units);
    std::vector<Nal>().swap(m_nals);
    std::vector<AudioFrame>().swap(m_audio);
    std::vector<int64_t>().swap(m_pts);
    std::vector<int64_t>().swap(m_dts);
    std::vector<bool>().swap(m_unreadable);
}

bool NalWalkSource::loadUnit(size_t unit, UnitRecord* record, std::vector<Nal>* nals) const
{
    if (!m_unitSpool || !m_unitSpool->read(unit, 1, record) || record->nalCount == 0)
        return false;
    nals->resize(record->nalCount);
    return m_nalSpool->read(size_t(record->firstNal), record->nalCount, nals->data());
}

double NalWalkSource::soundSeconds() const
{
    return m_audioRate > 0 ? double(m_soundSamples) / m_audioRate : 0.0;
}

NalWalkSource::~NalWalkSource()
{
    if (m_data)
        ::munmap(const_cast<uint8_t*>(m_data), size_t(m_size));
    if (m_fd >= 0)
        ::close(m_fd);
    avcodec_parameters_free(&m_par);
    avcodec_parameters_free(&m_audioPar);
}

std::vector<int64_t> NalWalkSource::presentationRanks(const std::vector<int64_t>& orderCounts,
                                                      const std::vector<bool>& keys, int64_t maxLag, int64_t* delay)
{
    const size_t n = std::min(orderCounts.size(), keys.size());
    std::vector<int64_t> placed(n);
    int64_t deepest = 0;
    std::vector<size_t> order;
    std::set<int64_t> seen;
    for (size_t start = 0; start < n;) {
        // A run ends at the next keyframe, or where an order count repeats: pictures of a run
        // whose keyframe was lost with the damage follow, counting from the start again.
        size_t end = start + 1;
        seen.clear();
        seen.insert(orderCounts[start]);
        while (end < n && !keys[end] && seen.insert(orderCounts[end]).second)
            ++end;
        order.resize(end - start);
        std::iota(order.begin(), order.end(), start);
        const bool known = std::none_of(orderCounts.begin() + ptrdiff_t(start), orderCounts.begin() + ptrdiff_t(end),
                                        [](int64_t c) { return c == unknownOrder; });
        if (known)
            std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return orderCounts[a] < orderCounts[b]; });
        int64_t lag = 0;
        for (size_t r = 0; r < order.size(); ++r) {
            placed[order[r]] = int64_t(start + r);
            lag = std::max(lag, int64_t(order[r]) - int64_t(start + r));
        }
        if (lag > maxLag) {
            for (size_t i = start; i < end; ++i)
                placed[i] = int64_t(i);
            lag = 0;
        }
        deepest = std::max(deepest, lag);
        start = end;
    }
    if (delay)
        *delay = deepest;
    return placed;
}

bool NalWalkSource::fillNals(const Nal* nals, uint32_t count, AVPacket* pkt, uint32_t headBytes) const
{
    auto kept = [headBytes](const Nal& n) { return std::min(n.length, headBytes); };
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i)
        total += uint64_t(m_lengthSize) + kept(nals[i]);
    if (total > uint64_t(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE)
        return false;
    if (av_new_packet(pkt, int(total)) < 0)
        return false;
    uint8_t* out = pkt->data;
    for (uint32_t i = 0; i < count; ++i) {
        const Nal& n = nals[i];
        const uint32_t length = kept(n);
        for (int b = m_lengthSize - 1; b >= 0; --b)
            *out++ = uint8_t(length >> (8 * b));
        if (!readAt(n.offset, length, out)) {
            av_packet_unref(pkt);
            return false;
        }
        out += length;
    }
    return true;
}

bool NalWalkSource::readAt(uint64_t offset, uint32_t length, uint8_t* out) const
{
    if (offset > m_size || length > m_size - offset)
        return false;
    for (uint32_t done = 0; done < length;) {
        const ssize_t got = ::pread(m_fd, out + done, length - done, off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += uint32_t(got);
    }
    return true;
}

void NalWalkSource::release(uint64_t from, uint64_t to) const
{
    // The mapping is read-only: dropped pages are read again from the page cache if needed. The
    // pages around the range go too, as the kernel maps them in with the ones touched.
    static const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
    constexpr uint64_t around = 64 << 10;
    from = from > around ? (from - around) / page * page : 0;
    to = std::min(m_size, to + around);
    if (!m_data || to <= from)
        return;
    ::madvise(const_cast<uint8_t*>(m_data) + from, size_t(to - from), MADV_DONTNEED);
}

uint64_t NalWalkSource::unitBegin(size_t unit) const
{
    return m_nals[m_units[unit].firstNal].offset - uint64_t(m_lengthSize);
}

uint64_t NalWalkSource::unitEnd(size_t unit) const
{
    const Nal& last = m_nals[m_units[unit].firstNal + m_units[unit].nalCount - 1];
    return last.offset + last.length;
}

// The codec's own parser reads the slice headers (under the sample's parameter sets and any the
// data repeats) and keeps the state that order counts are derived from across pictures.
std::vector<int64_t> NalWalkSource::readOrderCounts(std::vector<bool>* restartable) const
{
    std::vector<int64_t> counts(m_units.size(), unknownOrder);
    restartable->assign(m_units.size(), false);
    AVCodecParserContext* parser = av_parser_init(m_par->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(nullptr);
    AVPacket* pkt = av_packet_alloc();
    if (parser && ctx && pkt && avcodec_parameters_to_context(ctx, m_par) >= 0) {
        parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
        for (size_t i = 0; i < m_units.size(); ++i) {
            // The order count is in the slice header: the first bytes of each unit are enough, and
            // the rest of the picture is neither copied nor read from the file.
            if (!fillNals(&m_nals[m_units[i].firstNal], m_units[i].nalCount, pkt, orderCountHead))
                continue;
            uint8_t* out = nullptr;
            int outSize = 0;
            parser->output_picture_number = INT_MIN;
            av_parser_parse2(parser, ctx, &out, &outSize, pkt->data, pkt->size, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            if (parser->output_picture_number != INT_MIN)
                counts[i] = parser->output_picture_number;
            // An intra picture, or one that a recovery point marks (the parser calls both kinds of
            // key frames as it calls IDR pictures).
            (*restartable)[i] = parser->pict_type == AV_PICTURE_TYPE_I || parser->key_frame == 1;
            av_packet_unref(pkt);
        }
    }
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    if (parser)
        av_parser_close(parser);
    return counts;
}

void NalWalkSource::findAudio(const AVCodecParameters* sampleAudio, uint64_t begin, uint64_t end)
{
    if (!AudioFrameScan::recognisable(sampleAudio))
        return;
    // What lies between the picture units: the sound chunks of an interleaved file.
    std::vector<AudioFrameScan::Range> gaps;
    uint64_t at = begin;
    const auto ls = uint64_t(m_lengthSize);
    for (const Nal& n : m_nals) {
        if (n.offset - ls > at)
            gaps.push_back({at, n.offset - ls});
        at = n.offset + n.length;
    }
    if (end > at)
        gaps.push_back({at, end});
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    // Per share of the search: how far it let go of what it passed.
    std::vector<uint64_t> released(threads, UINT64_MAX);
    const std::vector<AudioFrameScan::Frame> found = AudioFrameScan::findSideBySide(
        SpanReader(m_data, m_size), gaps, sampleAudio, threads,
        [this, &released](unsigned share, const AudioFrameScan::Range& r) {
            // Let go of what the search passed a few megabytes at a time: each call costs the
            // process more than reading the pages again.
            uint64_t& from = released[share];
            if (from == UINT64_MAX)
                from = r.begin;
            if (r.end > from + releaseStep) {
                release(from, r.end);
                from = r.end;
            }
        });
    release(0, m_size);
    if (found.empty())
        return;
    m_audioPar = avcodec_parameters_alloc();
    if (!m_audioPar || avcodec_parameters_copy(m_audioPar, sampleAudio) < 0) {
        avcodec_parameters_free(&m_audioPar);
        return;
    }
    m_audioPar->codec_tag = 0;
    m_audioRate = sampleAudio->sample_rate;
    m_audio.reserve(found.size());
    for (const AudioFrameScan::Frame& f : found)
        m_audio.push_back(AudioFrame{f.offset, f.size, f.samples, 0});
}

void NalWalkSource::assignTimes(const std::vector<int64_t>& ranks, int64_t delay, uint64_t begin)
{
    const AVRational frame{m_rateDen, m_rateNum};
    const AVRational sample{1, m_audioRate};
    m_pts.assign(m_units.size(), 0);
    m_dts.assign(m_units.size(), 0);
    int64_t nextSlot = 0;     // first presentation slot free for the next run
    int64_t runStart = 0;     // presentation slot of the current run's first picture
    size_t runFirst = 0;      // its unit
    int64_t lastDts = INT64_MIN;
    int64_t audioClock = 0;   // samples
    bool videoLost = false;   // bytes were lost since the current run began
    bool audioLost = false;   // since the last sound frame
    uint64_t covered = begin; // end of the last unit or frame, in file order
    size_t a = 0;
    for (size_t u = 0; u < m_units.size() || a < m_audio.size();) {
        const bool takeAudio = a < m_audio.size() && (u >= m_units.size() || m_audio[a].offset < unitBegin(u));
        const uint64_t from = takeAudio ? m_audio[a].offset : unitBegin(u);
        if (from > covered)
            videoLost = audioLost = true;
        if (takeAudio) {
            AudioFrame& f = m_audio[a++];
            // The sound lost with the damage is not known: it resumes with the pictures.
            if (audioLost && lastDts != INT64_MIN)
                audioClock = std::max(audioClock, av_rescale_q(lastDts, frame, sample));
            audioLost = false;
            f.pts = audioClock;
            audioClock += f.samples;
            covered = std::max(covered, f.offset + f.size);
            continue;
        }
        if (u == 0 || m_units[u].key) {
            runStart = nextSlot;
            // Pictures lost with the damage: the run starts where the sound has got to. (The
            // sound next to a picture in the file is about its decoding time.)
            if (u > 0 && videoLost && !m_audio.empty())
                runStart = std::max(runStart, av_rescale_q_rnd(audioClock, sample, frame, AV_ROUND_UP) + delay);
            runFirst = u;
            videoLost = false;
        }
        const int64_t rank = ranks[u] - int64_t(runFirst);
        const int64_t index = int64_t(u - runFirst);
        m_pts[u] = runStart + rank;
        m_dts[u] = runStart + index - delay;
        lastDts = m_dts[u];
        nextSlot = std::max(nextSlot, runStart + index + 1);
        covered = std::max(covered, unitEnd(u));
        ++u;
    }
}

const AVCodecParameters* NalWalkSource::parameters(int stream) const
{
    return stream == 1 && m_audioPar ? m_audioPar : m_par;
}

bool NalWalkSource::rewind()
{
    m_cursor = 0;
    m_audioCursor = 0;
    return true;
}

int NalWalkSource::next(AVPacket* pkt)
{
    // In file order, as the two streams were interleaved.
    AudioFrame f{};
    if (m_audioCursor < m_audioCount && m_audioSpool->read(m_audioCursor, 1, &f)) {
        bool audioFirst = m_cursor >= m_unitCount;
        if (!audioFirst) {
            UnitRecord r{};
            Nal first{};
            if (m_unitSpool->read(m_cursor, 1, &r) && m_nalSpool->read(size_t(r.firstNal), 1, &first))
                audioFirst = f.offset < first.offset - uint64_t(m_lengthSize);
        }
        if (audioFirst) {
            ++m_audioCursor;
            if (av_new_packet(pkt, int(f.size)) < 0)
                return AVERROR(ENOMEM);
            if (!readAt(f.offset, f.size, pkt->data)) {
                av_packet_unref(pkt);
                return AVERROR_EOF;
            }
            pkt->stream_index = 1;
            pkt->pts = pkt->dts = f.pts;
            pkt->duration = f.samples;
            pkt->flags |= AV_PKT_FLAG_KEY;
            return 0;
        }
    }
    if (m_cursor >= m_unitCount)
        return AVERROR_EOF;
    if (packetAt(0, m_cursor, pkt) < 0)
        return AVERROR_EOF;
    ++m_cursor;
    return 0;
}

int NalWalkSource::packetAt(int stream, size_t index, AVPacket* pkt) const
{
    if (stream != 0 || index >= m_unitCount)
        return AVERROR(EINVAL);
    // Read on every check thread at once: each keeps its own copy of the unit's NALs.
    thread_local std::vector<Nal> nals;
    UnitRecord r{};
    if (!loadUnit(index, &r, &nals) || !fillNals(nals.data(), r.nalCount, pkt))
        return AVERROR(ENOMEM);
    pkt->stream_index = 0;
    pkt->pts = r.pts;
    pkt->dts = r.dts;
    pkt->duration = 1;
    if (m_keys[index])
        pkt->flags |= AV_PKT_FLAG_KEY;
    if (r.corrupt)
        pkt->flags |= AV_PKT_FLAG_CORRUPT;
    return 0;
}
