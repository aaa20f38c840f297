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

} // namespace

// Second pass: writes the clean packets of the kept streams into partial in container fmt; the
// packets of bridged groups go through a PictureBridge instead. *checked receives the picture
// streams written exactly as their check decoded them, from the check's digests (a stream with
// none was checked in order and is left out).
WriteResult writePass(PacketSource& src, const std::vector<bool>& keep,
                      const std::vector<std::vector<unsigned char>>& flags,
                      const std::vector<std::vector<bool>>& bridged,
                      std::vector<DigestTable>& digests, const AVOutputFormat* fmt,
                      const QString& partial, CheckedPictures* checked)
{
    checked->streams.clear();
    OutputContextPtr oc = newOutput(fmt, partial);
    if (!oc || av_dict_copy(&oc->metadata, src.tags(-1), 0) < 0)
        return WriteResult::Failed;

    const int n = src.streamCount();
    std::vector<int> map(size_t(n), -1);
    // Per stream: its entry in *checked, or -1.
    std::vector<int> recordOf(size_t(n), -1);
    for (int i = 0; i < n; ++i) {
        if (!keep[size_t(i)])
            continue;
        const AVCodecParameters* par = src.parameters(i);
        if (avformat_query_codec(fmt, par->codec_id, FF_COMPLIANCE_NORMAL) == 0)
            return WriteResult::Refused;
        AVStream* st = avformat_new_stream(oc.get(), nullptr);
        if (!st || avcodec_parameters_copy(st->codecpar, par) < 0 || av_dict_copy(&st->metadata, src.tags(i), 0) < 0)
            return WriteResult::Failed;
        st->codecpar->codec_tag = 0;
        st->time_base = AVRational{src.timeBaseNum(i), src.timeBaseDen(i)};
        map[size_t(i)] = st->index;
        const bool anyBridged = std::find(bridged[size_t(i)].begin(), bridged[size_t(i)].end(), true) != bridged[size_t(i)].end();
        if (!digests[size_t(i)].empty() && !anyBridged && par->codec_type == AVMEDIA_TYPE_VIDEO && storesUnchanged(fmt, par)) {
            recordOf[size_t(i)] = int(checked->streams.size());
            CheckedPictures::Stream record;
            record.index = st->index;
            record.codecId = int(par->codec_id);
            record.configuration = packetDigest(par->extradata, par->extradata_size);
            checked->streams.push_back(record);
        }
        if (anyBridged) {
            const std::vector<uint8_t> config = PictureBridge::configurationWithOwnSets(par, src.timeBaseNum(i), src.timeBaseDen(i));
            if (!config.empty()) {
                auto* data = static_cast<uint8_t*>(av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
                if (!data)
                    return WriteResult::Failed;
                std::copy(config.begin(), config.end(), data);
                av_freep(&st->codecpar->extradata);
                st->codecpar->extradata = data;
                st->codecpar->extradata_size = int(config.size());
            }
        }
    }
    if (oc->nb_streams == 0)
        return WriteResult::Empty;
    if (const WriteResult started = startOutput(oc.get(), "refuses the streams:", src.tagLayout()); started != WriteResult::Done)
        return started;

    if (!src.rewind())
        return WriteResult::Failed;
    const bool nonStrict = (fmt->flags & AVFMT_TS_NONSTRICT) != 0;
    std::vector<size_t> counts(size_t(n), 0);
    std::vector<bool> dropping(size_t(n), false);
    std::vector<int64_t> lastDts(size_t(n), AV_NOPTS_VALUE);
    // After a keyframe that ended a drop, until the first picture that is not a skipped leading one.
    std::vector<bool> resumed(size_t(n), false);
    for (int i = 0; i < n; ++i)
        dropping[size_t(i)] = keep[size_t(i)] && src.parameters(i)->codec_type == AVMEDIA_TYPE_VIDEO;
    PacketPtr pkt(av_packet_alloc());
    size_t written = 0;
    std::vector<std::unique_ptr<PictureBridge>> bridges(static_cast<size_t>(n));
    // Per stream: the container's parameter sets go before its next packet (after a bridge whose
    // own took their ids).
    std::vector<bool> restoreSets(static_cast<size_t>(n), false);
    // Per stream with a bridged group: the packets of its previous and its current group (a
    // bridge decodes the previous one first), and the presentation time of the last picture shown.
    std::vector<std::vector<PacketPtr>> groupBefore(static_cast<size_t>(n));
    std::vector<std::vector<PacketPtr>> groupNow(static_cast<size_t>(n));
    std::vector<int64_t> shownUpTo(static_cast<size_t>(n), AV_NOPTS_VALUE);
    std::vector<bool> remember(static_cast<size_t>(n), false);
    // A stream whose bridge could not be opened (no encoder, an odd picture format) is written as
    // the check left it from then on.
    std::vector<bool> unbridgeable(static_cast<size_t>(n), false);
    for (int i = 0; i < n; ++i)
        remember[size_t(i)] = std::find(bridged[size_t(i)].begin(), bridged[size_t(i)].end(), true) != bridged[size_t(i)].end();
    auto endBridge = [&](int si) {
        std::unique_ptr<PictureBridge>& b = bridges[size_t(si)];
        if (!b)
            return true;
        restoreSets[size_t(si)] = PictureBridge::replacesParameterSets(src.parameters(si));
        const bool ok = b->finish(&lastDts[size_t(si)]) >= 0;
        shownUpTo[size_t(si)] = b->shownUpTo();
        written += size_t(b->pictures());
        qInfo().noquote() << "a damaged group carried over with" << b->pictures() << "pictures";
        b.reset();
        dropping[size_t(si)] = false;
        return ok;
    };
    for (;;) {
        const int r = src.next(pkt.get());
        if (r < 0)
            break;
        const int si = pkt->stream_index;
        if (si < 0 || si >= n || map[size_t(si)] < 0) {
            av_packet_unref(pkt.get());
            continue;
        }
        const size_t idx = counts[size_t(si)]++;
        const auto& f = flags[size_t(si)];
        const unsigned char fl = idx < f.size() ? f[idx] : static_cast<unsigned char>(Bad);
        if (remember[size_t(si)]) {
            if (fl & Key) {
                groupBefore[size_t(si)] = std::move(groupNow[size_t(si)]);
                groupNow[size_t(si)].clear();
            }
            groupNow[size_t(si)].emplace_back(av_packet_clone(pkt.get()));
        }
        const auto& inBridge = bridged[size_t(si)];
        if (idx < inBridge.size() && inBridge[idx] && !unbridgeable[size_t(si)]) {
            if (bridges[size_t(si)] && (fl & Key) && !endBridge(si))
                return WriteResult::Failed;
            if (!bridges[size_t(si)]) {
                bridges[size_t(si)] = PictureBridge::open(src.parameters(si), src.timeBaseNum(si), src.timeBaseDen(si),
                                                          pkt.get(), oc.get(), map[size_t(si)], shownUpTo[size_t(si)]);
                unbridgeable[size_t(si)] = !bridges[size_t(si)];
                for (const PacketPtr& before : groupBefore[size_t(si)]) {
                    if (bridges[size_t(si)] && before && bridges[size_t(si)]->push(before.get(), &lastDts[size_t(si)]) < 0)
                        return WriteResult::Failed;
                }
            }
            if (bridges[size_t(si)]) {
                const int pushed = bridges[size_t(si)]->push(pkt.get(), &lastDts[size_t(si)]);
                av_packet_unref(pkt.get());
                if (pushed < 0) {
                    qWarning().noquote() << "carrying a damaged group over failed:" << avError(pushed);
                    return WriteResult::Failed;
                }
                continue;
            }
        } else if (bridges[size_t(si)] && !endBridge(si)) {
            return WriteResult::Failed;
        }
        if (fl & Omit) {
            av_packet_unref(pkt.get());
            continue;
        }
        bool ok = !(fl & Bad);
        if (ok && dropping[size_t(si)] && !(fl & (Key | Restart)))
            ok = false;
        const AVCodecParameters* par = src.parameters(si);
        if (ok && !dropping[size_t(si)] && resumed[size_t(si)] && par->codec_id == AV_CODEC_ID_HEVC) {
            if (isHevcSkippedLeading(pkt.get(), hevcLengthSize(par))) {
                // Left out without starting a drop: the pictures after it do not need it.
                av_packet_unref(pkt.get());
                continue;
            }
            if (!(fl & Key))
                resumed[size_t(si)] = false;
        }
        if (ok) {
            // A muxer refuses timestamps that go back; such a packet is treated as damaged.
            const int64_t last = lastDts[size_t(si)];
            if (pkt->pts == AV_NOPTS_VALUE && pkt->dts == AV_NOPTS_VALUE)
                ok = false;
            else if (pkt->pts != AV_NOPTS_VALUE && pkt->dts != AV_NOPTS_VALUE && pkt->pts < pkt->dts)
                ok = false;
            else if (pkt->dts != AV_NOPTS_VALUE && last != AV_NOPTS_VALUE && (nonStrict ? pkt->dts < last : pkt->dts <= last))
                ok = false;
        }
        if (!ok) {
            dropping[size_t(si)] = true;
            av_packet_unref(pkt.get());
            continue;
        }
        if (dropping[size_t(si)])
            resumed[size_t(si)] = true;
        dropping[size_t(si)] = false;
        if (restoreSets[size_t(si)]) {
            restoreSets[size_t(si)] = false;
            const std::vector<uint8_t> sets = PictureBridge::containerParameterSets(par);
            PacketPtr joined(av_packet_alloc());
            if (!joined || av_new_packet(joined.get(), int(sets.size()) + pkt->size) < 0
                || av_packet_copy_props(joined.get(), pkt.get()) < 0)
                return WriteResult::Failed;
            std::copy(sets.begin(), sets.end(), joined->data);
            std::memcpy(joined->data + sets.size(), pkt->data, size_t(pkt->size));
            joined->stream_index = pkt->stream_index;
            av_packet_unref(pkt.get());
            av_packet_move_ref(pkt.get(), joined.get());
        }
        if (const int record = recordOf[size_t(si)]; record >= 0) {
            // What the check decoded at this place, not the bytes read now: the result must hold
            // what was checked.
            CheckedPictures::Stream& r = checked->streams[size_t(record)];
            uint64_t digest = 0;
            if (!(fl & Unjudged) && digests[size_t(si)].at(idx, &digest))
                r.digest = foldDigest(r.digest, digest);
            else
                r.codecId = AV_CODEC_ID_NONE; // not judged by the check: the result's stream is decoded
            ++r.packets;
        }
        if (pkt->dts != AV_NOPTS_VALUE)
            lastDts[size_t(si)] = pkt->dts;
        if (pkt->pts != AV_NOPTS_VALUE && (shownUpTo[size_t(si)] == AV_NOPTS_VALUE || pkt->pts > shownUpTo[size_t(si)]))
            shownUpTo[size_t(si)] = pkt->pts;
        AVStream* out = oc->streams[map[size_t(si)]];
        av_packet_rescale_ts(pkt.get(), AVRational{src.timeBaseNum(si), src.timeBaseDen(si)}, out->time_base);
        pkt->stream_index = out->index;
        pkt->pos = -1;
        const int w = av_interleaved_write_frame(oc.get(), pkt.get());
        if (w < 0) {
            qWarning().noquote() << "writing a packet failed:" << avError(w);
            return WriteResult::Failed;
        }
        ++written;
    }
    for (int i = 0; i < n; ++i) {
        if (!endBridge(i))
            return WriteResult::Failed;
    }
    if (written == 0)
        return WriteResult::Empty;
    for (const CheckedPictures::Stream& r : checked->streams) {
        if (r.codecId == AV_CODEC_ID_NONE)
            qInfo().noquote() << "stream" << r.index << "holds pictures its check could not judge alone: it is decoded whole";
    }
    checked->streams.erase(std::remove_if(checked->streams.begin(), checked->streams.end(),
                                          [](const CheckedPictures::Stream& r) { return r.codecId == AV_CODEC_ID_NONE; }),
                           checked->streams.end());
    return endOutput(oc.get());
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

} // namespace MediaIO
