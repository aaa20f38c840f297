#include "MediaWrite.h"

#include "DigestTable.h"
#include "MediaIOInternal.h"
#include "PictureBridge.h"
#include "SpanReader.h"

#include <QByteArray>
#include <QDebug>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/mem.h>
}

namespace MediaIO {

namespace {

// NAL length size of H.265 packets framed as in MP4 (hvcC configuration), 0 for start codes.
int hevcLengthSize(const AVCodecParameters* par)
{
    if (par->extradata_size >= 23 && par->extradata[0] == 1)
        return (par->extradata[21] & 3) + 1;
    return 0;
}

// Whether an H.265 packet holds a skipped leading picture (RASL): it refers to pictures before
// its keyframe in decoding order, so it cannot decode once those were dropped.
bool isHevcSkippedLeading(const AVPacket* pkt, int lengthSize)
{
    const SpanReader r(pkt->data, pkt->size > 0 ? uint64_t(pkt->size) : 0);
    uint64_t at = 0;
    while (at < r.size()) {
        uint64_t nal = 0;
        uint64_t next = 0;
        if (lengthSize > 0) {
            uint64_t len = 0;
            if (!r.be(at, unsigned(lengthSize), len))
                return false;
            nal = at + uint64_t(lengthSize);
            if (len == 0 || !r.has(nal, len))
                return false;
            next = nal + len;
        } else {
            // Start codes: the NAL begins after the next 00 00 01.
            const std::optional<uint64_t> code = r.find(at, "\0\0\1", 3);
            if (!code || !r.has(*code + 3, 1))
                return false;
            nal = *code + 3;
            next = nal;
        }
        uint8_t header = 0;
        r.u8(nal, header);
        const int type = (header >> 1) & 0x3f;
        if (type < 32) // the first slice decides
            return type == 8 || type == 9;
        at = next;
    }
    return false;
}

// Whether fmt stores the packets of a stream with these parameters as they are given: MP4 and its
// kin and Matroska keep length-prefixed H.264 and H.265 (an avcC or hvcC configuration) unchanged,
// where other containers rewrite them (start codes in a transport stream).
bool storesUnchanged(const AVOutputFormat* fmt, const AVCodecParameters* par)
{
    const bool container = isMovFamily(fmt) || av_match_name(fmt->name, "matroska") != 0;
    const bool lengthPrefixed = (par->codec_id == AV_CODEC_ID_H264 || par->codec_id == AV_CODEC_ID_HEVC)
                                && par->extradata_size > 0 && par->extradata[0] == 1;
    return container && lengthPrefixed;
}

// One write pass (see writePass): the output, then the state of each stream as its packets go by.
class WritePass
{
public:
    WritePass(PacketSource& src, const std::vector<bool>& keep, const std::vector<std::vector<unsigned char>>& flags,
              const std::vector<std::vector<bool>>& bridged, std::vector<DigestTable>& digests,
              const AVOutputFormat* fmt, CheckedPictures* checked)
        : m_src(src)
        , m_keep(keep)
        , m_flags(flags)
        , m_bridged(bridged)
        , m_digests(digests)
        , m_fmt(fmt)
        , m_checked(checked)
    {
    }

    WriteResult run(const QString& partial)
    {
        m_checked->streams.clear();
        if (const WriteResult added = addStreams(partial); added != WriteResult::Done)
            return added;
        if (const WriteResult started = startOutput(m_oc.get(), "refuses the streams:", m_src.tagLayout()); started != WriteResult::Done)
            return started;
        if (!m_src.rewind())
            return WriteResult::Failed;
        startCopy();
        for (;;) {
            const int r = m_src.next(m_pkt.get());
            if (r < 0)
                break;
            if (copyPacket() == WriteResult::Failed)
                return WriteResult::Failed;
        }
        return finish();
    }

private:
    // What became of a packet at the bridges.
    enum class Bridged { No, Taken, Failed };
    // Whether a packet out of a bridge is written: Skip leaves it out without starting a drop.
    enum class Verdict { Write, Drop, Skip };

    bool hasBridgedGroup(int i) const
    {
        const std::vector<bool>& inBridge = m_bridged[size_t(i)];
        return std::find(inBridge.begin(), inBridge.end(), true) != inBridge.end();
    }

    // The output with a stream for each kept stream of the source: Done, or what the write
    // answers.
    WriteResult addStreams(const QString& partial)
    {
        m_oc = newOutput(m_fmt, partial);
        if (!m_oc || av_dict_copy(&m_oc->metadata, m_src.tags(-1), 0) < 0)
            return WriteResult::Failed;

        m_n = m_src.streamCount();
        m_map.assign(size_t(m_n), -1);
        m_recordOf.assign(size_t(m_n), -1);
        for (int i = 0; i < m_n; ++i) {
            if (!m_keep[size_t(i)])
                continue;
            if (const WriteResult added = addStream(i); added != WriteResult::Done)
                return added;
        }
        if (m_oc->nb_streams == 0)
            return WriteResult::Empty;
        return WriteResult::Done;
    }

    WriteResult addStream(int i)
    {
        const AVCodecParameters* par = m_src.parameters(i);
        if (avformat_query_codec(m_fmt, par->codec_id, FF_COMPLIANCE_NORMAL) == 0)
            return WriteResult::Refused;
        AVStream* st = avformat_new_stream(m_oc.get(), nullptr);
        if (!st || avcodec_parameters_copy(st->codecpar, par) < 0 || av_dict_copy(&st->metadata, m_src.tags(i), 0) < 0)
            return WriteResult::Failed;
        st->codecpar->codec_tag = 0;
        st->time_base = AVRational{m_src.timeBaseNum(i), m_src.timeBaseDen(i)};
        m_map[size_t(i)] = st->index;
        const bool anyBridged = hasBridgedGroup(i);
        if (!m_digests[size_t(i)].empty() && !anyBridged && par->codec_type == AVMEDIA_TYPE_VIDEO && storesUnchanged(m_fmt, par)) {
            m_recordOf[size_t(i)] = int(m_checked->streams.size());
            CheckedPictures::Stream record;
            record.index = st->index;
            record.codecId = int(par->codec_id);
            record.configuration = packetDigest(par->extradata, par->extradata_size);
            m_checked->streams.push_back(record);
        }
        if (anyBridged && !addOwnSets(st, par, i))
            return WriteResult::Failed;
        return WriteResult::Done;
    }

    // Puts the bridges' parameter sets into st's configuration as well (see
    // PictureBridge::configurationWithOwnSets); false when out of memory.
    bool addOwnSets(AVStream* st, const AVCodecParameters* par, int i)
    {
        const std::vector<uint8_t> config = PictureBridge::configurationWithOwnSets(par, m_src.timeBaseNum(i), m_src.timeBaseDen(i));
        if (config.empty())
            return true;
        auto* data = static_cast<uint8_t*>(av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!data)
            return false;
        std::copy(config.begin(), config.end(), data);
        av_freep(&st->codecpar->extradata);
        st->codecpar->extradata = data;
        st->codecpar->extradata_size = int(config.size());
        return true;
    }

    void startCopy()
    {
        const auto n = static_cast<size_t>(m_n);
        m_nonStrict = (m_fmt->flags & AVFMT_TS_NONSTRICT) != 0;
        m_counts.assign(n, 0);
        m_dropping.assign(n, false);
        m_lastDts.assign(n, AV_NOPTS_VALUE);
        m_resumed.assign(n, false);
        for (int i = 0; i < m_n; ++i)
            m_dropping[size_t(i)] = m_keep[size_t(i)] && m_src.parameters(i)->codec_type == AVMEDIA_TYPE_VIDEO;
        m_pkt.reset(av_packet_alloc());
        m_bridges.resize(n);
        m_restoreSets.assign(n, false);
        m_groupBefore.resize(n);
        m_groupNow.resize(n);
        m_shownUpTo.assign(n, AV_NOPTS_VALUE);
        m_remember.assign(n, false);
        m_unbridgeable.assign(n, false);
        for (int i = 0; i < m_n; ++i)
            m_remember[size_t(i)] = hasBridgedGroup(i);
    }

    // The packet just read: written, carried into a bridge or left out. Failed, or Done.
    WriteResult copyPacket()
    {
        AVPacket* pkt = m_pkt.get();
        const int si = pkt->stream_index;
        if (si < 0 || si >= m_n || m_map[size_t(si)] < 0) {
            av_packet_unref(pkt);
            return WriteResult::Done;
        }
        const size_t idx = m_counts[size_t(si)]++;
        const auto& f = m_flags[size_t(si)];
        const unsigned char fl = idx < f.size() ? f[idx] : static_cast<unsigned char>(Bad);
        if (m_remember[size_t(si)]) {
            if (fl & Key) {
                m_groupBefore[size_t(si)] = std::move(m_groupNow[size_t(si)]);
                m_groupNow[size_t(si)].clear();
            }
            m_groupNow[size_t(si)].emplace_back(av_packet_clone(pkt));
        }
        switch (throughBridge(si, idx, fl)) {
        case Bridged::Failed:
            return WriteResult::Failed;
        case Bridged::Taken:
            return WriteResult::Done;
        case Bridged::No:
            break;
        }
        if (fl & Omit) {
            av_packet_unref(pkt);
            return WriteResult::Done;
        }
        const Verdict verdict = judge(si, fl);
        if (verdict != Verdict::Write) {
            if (verdict == Verdict::Drop)
                m_dropping[size_t(si)] = true;
            av_packet_unref(pkt);
            return WriteResult::Done;
        }
        if (m_dropping[size_t(si)])
            m_resumed[size_t(si)] = true;
        m_dropping[size_t(si)] = false;
        return writePacket(si, idx, fl);
    }

    // A packet of a bridged group goes into the stream's bridge (opened on the group's first, fed
    // the group before it first); a packet after one ends it.
    Bridged throughBridge(int si, size_t idx, unsigned char fl)
    {
        AVPacket* pkt = m_pkt.get();
        std::unique_ptr<PictureBridge>& bridge = m_bridges[size_t(si)];
        const auto& inBridge = m_bridged[size_t(si)];
        if (idx < inBridge.size() && inBridge[idx] && !m_unbridgeable[size_t(si)]) {
            if (bridge && (fl & Key) && !endBridge(si))
                return Bridged::Failed;
            if (!bridge) {
                // The group's packets before this one were written as they are (see
                // startBridgesAtDamage): the bridge's decoder sees them, and they stay as written.
                // Its timing (the lag of decoding behind presentation) from the group's key frame,
                // or the group's before when a hole took the key frame's timestamps.
                std::vector<PacketPtr>& now = m_groupNow[size_t(si)];
                const AVPacket* timing = pkt;
                for (const auto* group : {&m_groupBefore[size_t(si)], &now}) {
                    const AVPacket* key = group->empty() ? nullptr : group->front().get();
                    if (key && key->pts != AV_NOPTS_VALUE && key->dts != AV_NOPTS_VALUE)
                        timing = key;
                }
                bridge = PictureBridge::open(m_src.parameters(si), m_src.timeBaseNum(si), m_src.timeBaseDen(si), timing,
                                             m_oc.get(), m_map[size_t(si)], m_shownUpTo[size_t(si)]);
                m_unbridgeable[size_t(si)] = !bridge;
                for (const auto* group : {&m_groupBefore[size_t(si)], &now}) {
                    for (size_t k = 0; k < group->size() && (group != &now || k + 1 < now.size()); ++k) {
                        const PacketPtr& before = (*group)[k];
                        if (bridge && before && bridge->push(before.get(), &m_lastDts[size_t(si)]) < 0)
                            return Bridged::Failed;
                    }
                }
            }
            if (bridge) {
                const int pushed = bridge->push(pkt, &m_lastDts[size_t(si)]);
                av_packet_unref(pkt);
                if (pushed < 0) {
                    qWarning().noquote() << "carrying a damaged group over failed:" << avError(pushed);
                    return Bridged::Failed;
                }
                return Bridged::Taken;
            }
        } else if (bridge && !endBridge(si)) {
            return Bridged::Failed;
        }
        return Bridged::No;
    }

    Verdict judge(int si, unsigned char fl)
    {
        const AVPacket* pkt = m_pkt.get();
        bool ok = !(fl & Bad);
        if (ok && m_dropping[size_t(si)] && !(fl & (Key | Restart)))
            ok = false;
        const AVCodecParameters* par = m_src.parameters(si);
        if (ok && !m_dropping[size_t(si)] && m_resumed[size_t(si)] && par->codec_id == AV_CODEC_ID_HEVC) {
            if (isHevcSkippedLeading(pkt, hevcLengthSize(par))) {
                // Left out without starting a drop: the pictures after it do not need it.
                return Verdict::Skip;
            }
            if (!(fl & Key))
                m_resumed[size_t(si)] = false;
        }
        if (ok) {
            // A muxer refuses timestamps that go back; such a packet is treated as damaged.
            const int64_t last = m_lastDts[size_t(si)];
            if (pkt->pts == AV_NOPTS_VALUE && pkt->dts == AV_NOPTS_VALUE)
                ok = false;
            else if (pkt->pts != AV_NOPTS_VALUE && pkt->dts != AV_NOPTS_VALUE && pkt->pts < pkt->dts)
                ok = false;
            else if (pkt->dts != AV_NOPTS_VALUE && last != AV_NOPTS_VALUE && (m_nonStrict ? pkt->dts < last : pkt->dts <= last))
                ok = false;
        }
        return ok ? Verdict::Write : Verdict::Drop;
    }

    WriteResult writePacket(int si, size_t idx, unsigned char fl)
    {
        if (m_restoreSets[size_t(si)]) {
            m_restoreSets[size_t(si)] = false;
            if (!prependContainerSets(si))
                return WriteResult::Failed;
        }
        AVPacket* pkt = m_pkt.get();
        if (const int record = m_recordOf[size_t(si)]; record >= 0) {
            // What the check decoded at this place, not the bytes read now: the result must hold
            // what was checked.
            CheckedPictures::Stream& r = m_checked->streams[size_t(record)];
            uint64_t digest = 0;
            if (!(fl & Unjudged) && m_digests[size_t(si)].at(idx, &digest))
                r.digest = foldDigest(r.digest, digest);
            else
                r.codecId = AV_CODEC_ID_NONE; // not judged by the check: the result's stream is decoded
            ++r.packets;
        }
        if (pkt->dts != AV_NOPTS_VALUE)
            m_lastDts[size_t(si)] = pkt->dts;
        if (pkt->pts != AV_NOPTS_VALUE && (m_shownUpTo[size_t(si)] == AV_NOPTS_VALUE || pkt->pts > m_shownUpTo[size_t(si)]))
            m_shownUpTo[size_t(si)] = pkt->pts;
        AVStream* out = m_oc->streams[m_map[size_t(si)]];
        av_packet_rescale_ts(pkt, AVRational{m_src.timeBaseNum(si), m_src.timeBaseDen(si)}, out->time_base);
        pkt->stream_index = out->index;
        pkt->pos = -1;
        const int w = av_interleaved_write_frame(m_oc.get(), pkt);
        if (w < 0) {
            qWarning().noquote() << "writing a packet failed:" << avError(w);
            return WriteResult::Failed;
        }
        ++m_written;
        return WriteResult::Done;
    }

    // The container's parameter sets put in front of the packet just read; false when out of
    // memory.
    bool prependContainerSets(int si)
    {
        AVPacket* pkt = m_pkt.get();
        const std::vector<uint8_t> sets = PictureBridge::containerParameterSets(m_src.parameters(si));
        PacketPtr joined(av_packet_alloc());
        if (!joined || av_new_packet(joined.get(), int(sets.size()) + pkt->size) < 0
            || av_packet_copy_props(joined.get(), pkt) < 0)
            return false;
        std::copy(sets.begin(), sets.end(), joined->data);
        std::memcpy(joined->data + sets.size(), pkt->data, size_t(pkt->size));
        joined->stream_index = pkt->stream_index;
        av_packet_unref(pkt);
        av_packet_move_ref(pkt, joined.get());
        return true;
    }

    bool endBridge(int si)
    {
        std::unique_ptr<PictureBridge>& b = m_bridges[size_t(si)];
        if (!b)
            return true;
        m_restoreSets[size_t(si)] = PictureBridge::replacesParameterSets(m_src.parameters(si));
        const bool ok = b->finish(&m_lastDts[size_t(si)]) >= 0;
        m_shownUpTo[size_t(si)] = b->shownUpTo();
        m_written += size_t(b->pictures());
        qInfo().noquote() << "a damaged group carried over with" << b->pictures() << "pictures";
        b.reset();
        m_dropping[size_t(si)] = false;
        return ok;
    }

    WriteResult finish()
    {
        for (int i = 0; i < m_n; ++i) {
            if (!endBridge(i))
                return WriteResult::Failed;
        }
        if (m_written == 0)
            return WriteResult::Empty;
        for (const CheckedPictures::Stream& r : m_checked->streams) {
            if (r.codecId == AV_CODEC_ID_NONE)
                qInfo().noquote() << "stream" << r.index << "holds pictures its check could not judge alone: it is decoded whole";
        }
        m_checked->streams.erase(std::remove_if(m_checked->streams.begin(), m_checked->streams.end(),
                                                [](const CheckedPictures::Stream& r) { return r.codecId == AV_CODEC_ID_NONE; }),
                                 m_checked->streams.end());
        return endOutput(m_oc.get());
    }

    PacketSource& m_src;
    const std::vector<bool>& m_keep;
    const std::vector<std::vector<unsigned char>>& m_flags;
    const std::vector<std::vector<bool>>& m_bridged;
    std::vector<DigestTable>& m_digests;
    const AVOutputFormat* m_fmt;
    CheckedPictures* m_checked;

    // Declared in the order they are let go in reverse: the bridges before the packet they were
    // given and the output they write into.
    OutputContextPtr m_oc;
    int m_n = 0;
    std::vector<int> m_map;
    // Per stream: its entry in *m_checked, or -1.
    std::vector<int> m_recordOf;
    bool m_nonStrict = false;
    std::vector<size_t> m_counts;
    std::vector<bool> m_dropping;
    std::vector<int64_t> m_lastDts;
    // After a keyframe that ended a drop, until the first picture that is not a skipped leading one.
    std::vector<bool> m_resumed;
    PacketPtr m_pkt;
    size_t m_written = 0;
    std::vector<std::unique_ptr<PictureBridge>> m_bridges;
    // Per stream: the container's parameter sets go before its next packet (after a bridge whose
    // own took their ids).
    std::vector<bool> m_restoreSets;
    // Per stream with a bridged group: the packets of its previous and its current group (a
    // bridge decodes the previous one first), and the presentation time of the last picture shown.
    std::vector<std::vector<PacketPtr>> m_groupBefore;
    std::vector<std::vector<PacketPtr>> m_groupNow;
    std::vector<int64_t> m_shownUpTo;
    std::vector<bool> m_remember;
    // A stream whose bridge could not be opened (no encoder, an odd picture format) is written as
    // the check left it from then on.
    std::vector<bool> m_unbridgeable;
};

} // namespace

WriteResult writePass(PacketSource& src, const std::vector<bool>& keep,
                      const std::vector<std::vector<unsigned char>>& flags,
                      const std::vector<std::vector<bool>>& bridged,
                      std::vector<DigestTable>& digests, const AVOutputFormat* fmt,
                      const QString& partial, CheckedPictures* checked)
{
    return WritePass(src, keep, flags, bridged, digests, fmt, checked).run(partial);
}

std::vector<std::vector<bool>> bridgedGroups(PacketSource& src, const std::vector<bool>& keep,
                                             const std::vector<std::vector<unsigned char>>& flags)
{
    std::vector<std::vector<bool>> bridged(flags.size());
    for (size_t i = 0; i < flags.size(); ++i) {
        if (!keep[i] || !PictureBridge::possible(src.parameters(int(i))))
            continue;
        const auto& f = flags[i];
        bridged[i].assign(f.size(), false);
        for (size_t begin = 0; begin < f.size();) {
            size_t end = begin + 1;
            while (end < f.size() && !(f[end] & Key))
                ++end;
            // Only damage that pictures after it would be cut for: a file cut inside its last
            // picture loses that picture alone, as it is.
            const auto first = std::find_if(f.begin() + ptrdiff_t(begin), f.begin() + ptrdiff_t(end),
                                            [](unsigned char fl) { return (fl & (Bad | Omit)) != 0; });
            const bool costly = first != f.begin() + ptrdiff_t(end)
                                && std::any_of(first + 1, f.begin() + ptrdiff_t(end),
                                               [](unsigned char fl) { return (fl & Bad) == 0; });
            if (costly)
                std::fill(bridged[i].begin() + ptrdiff_t(begin), bridged[i].begin() + ptrdiff_t(end), true);
            begin = end;
        }
    }
    return bridged;
}

namespace {

// Whether the group [begin, end) of a stream, with the key frame after it, shows its pictures
// about one step apart with none missing between them: a hole that took whole pictures (a transport
// stream's lost packets) leaves pictures after it that refer to them.
bool noPictureMissing(const std::vector<int64_t>& pts, size_t begin, size_t end)
{
    std::vector<int64_t> shown(pts.begin() + ptrdiff_t(std::min(begin, pts.size())),
                               pts.begin() + ptrdiff_t(std::min(end + 1, pts.size())));
    if (shown.size() < 2 || std::find(shown.begin(), shown.end(), AV_NOPTS_VALUE) != shown.end())
        return false;
    std::sort(shown.begin(), shown.end());
    // A step may vary by the rounding of a coarse time base, never by a whole picture.
    int64_t step = INT64_MAX;
    for (size_t k = 1; k < shown.size(); ++k)
        step = std::min(step, shown[k] - shown[k - 1]);
    for (size_t k = 1; k < shown.size(); ++k) {
        if (step <= 0 || 2 * (shown[k] - shown[k - 1]) >= 3 * step)
            return false;
    }
    return true;
}

} // namespace

void startBridgesAtDamage(PacketSource& src, std::vector<std::vector<unsigned char>>& flags,
                          std::vector<std::vector<bool>>& bridged)
{
    std::vector<std::vector<int64_t>> pts(bridged.size());
    // Per packet of a stream with a bridged group: whether no other picture refers to it, and its
    // temporal sub-layer.
    std::vector<std::vector<bool>> unreferenced(bridged.size());
    std::vector<std::vector<unsigned char>> layer(bridged.size());
    std::vector<bool> wanted(bridged.size(), false);
    for (size_t i = 0; i < bridged.size(); ++i)
        wanted[i] = std::find(bridged[i].begin(), bridged[i].end(), true) != bridged[i].end();
    PacketPtr pkt(std::find(wanted.begin(), wanted.end(), true) != wanted.end() ? av_packet_alloc() : nullptr);
    if (!pkt || !src.rewind())
        return;
    while (src.next(pkt.get()) >= 0) {
        const auto si = size_t(pkt->stream_index);
        if (si < pts.size() && wanted[si]) {
            pts[si].push_back(pkt->pts);
            int temporalId = 0;
            unreferenced[si].push_back(PictureBridge::unreferenced(src.parameters(int(si)), pkt->data,
                                                                   pkt->size > 0 ? size_t(pkt->size) : 0, &temporalId));
            layer[si].push_back(static_cast<unsigned char>(temporalId));
        }
        av_packet_unref(pkt.get());
    }
    for (size_t i = 0; i < bridged.size(); ++i) {
        auto& f = flags[i];
        // Pictures left out this way count against the result's check, which allows a result a
        // picture or 2 % fewer than the damaged file shows: at most half of that is spent here,
        // and a group past it is bridged.
        size_t leftOut = 0;
        const size_t canLeaveOut = std::max<size_t>(1, f.size() / 100);
        for (size_t begin = 0; begin < bridged[i].size();) {
            size_t end = begin + 1;
            while (end < f.size() && !(f[end] & Key))
                ++end;
            if (bridged[i][begin]) {
                // Damaged pictures that no other picture uses (of the group's top sub-layer) cost
                // nothing after them: the group stays as it is without them.
                const size_t read = std::min(end, unreferenced[i].size());
                bool aloneDamaged = read == end;
                unsigned char top = 0;
                for (size_t k = begin; k < read; ++k)
                    top = std::max(top, layer[i][k]);
                for (size_t k = begin; k < read && aloneDamaged; ++k) {
                    if (f[k] & Bad)
                        aloneDamaged = (f[k] & Key) == 0 && unreferenced[i][k] && layer[i][k] == top;
                }
                aloneDamaged = aloneDamaged && noPictureMissing(pts[i], begin, end);
                const auto damagedHere = size_t(std::count_if(f.begin() + ptrdiff_t(begin), f.begin() + ptrdiff_t(end),
                                                              [](unsigned char fl) { return (fl & Bad) != 0; }));
                if (aloneDamaged && leftOut + damagedHere <= canLeaveOut) {
                    leftOut += damagedHere;
                    for (size_t k = begin; k < end; ++k) {
                        if (f[k] & Bad)
                            f[k] |= Omit;
                    }
                    std::fill(bridged[i].begin() + ptrdiff_t(begin), bridged[i].begin() + ptrdiff_t(end), false);
                    qInfo().noquote() << "damaged pictures no other picture uses left out of a group kept as it is";
                    begin = end;
                    continue;
                }
                size_t damaged = begin;
                while (damaged < end && !(f[damaged] & (Bad | Omit)))
                    ++damaged;
                const size_t from = PictureBridge::firstBridged(pts[i], begin, damaged, end);
                std::fill(bridged[i].begin() + ptrdiff_t(begin), bridged[i].begin() + ptrdiff_t(from), false);
            }
            begin = end;
        }
    }
}

} // namespace MediaIO
