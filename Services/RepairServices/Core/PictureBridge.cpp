#include "PictureBridge.h"

#include "SpanReader.h"

#include <QDebug>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

namespace {

// Our pictures' parameter sets: ids the source's (0) do not take.
constexpr int bridgeParameterSetId = 1;

// NAL length size of an avcC configuration, 0 when it is none.
int avcLengthSize(const AVCodecParameters* par)
{
    if (par->extradata_size < 7 || par->extradata[0] != 1)
        return 0;
    return (par->extradata[4] & 3) + 1;
}

// Whether a parameter set NAL unit (its header first) names an id other than ours: the id is the
// first unsigned Exp-Golomb value after the header (and, in a sequence parameter set, the
// profile, constraint and level bytes); ours, 1, is coded 010.
bool leavesOurIdFree(const uint8_t* nal, uint64_t length)
{
    const int type = length > 0 ? nal[0] & 0x1f : 0;
    const uint64_t at = type == 7 ? 4 : 1;
    if ((type != 7 && type != 8) || length <= at)
        return true;
    return (nal[at] >> 5) != 0b010;
}

// Whether the stream's parameter sets in its configuration (avcC, or start codes as a transport
// stream's demuxer hands them over) leave our id free.
bool parameterSetIdFree(const AVCodecParameters* par)
{
    const SpanReader r(par->extradata, par->extradata_size > 0 ? uint64_t(par->extradata_size) : 0);
    if (avcLengthSize(par) > 0) {
        uint8_t count = 0;
        uint64_t at = 5;
        for (int set = 0; set < 2; ++set) {
            if (!r.u8(at, count))
                return false;
            ++at;
            for (unsigned k = 0; k < (set == 0 ? count & 0x1fu : count); ++k) {
                uint16_t length = 0;
                if (!r.be16(at, length) || !r.has(at + 2, length)
                    || !leavesOurIdFree(par->extradata + at + 2, length))
                    return false;
                at += 2 + uint64_t(length);
            }
        }
        return true;
    }
    for (std::optional<uint64_t> code = r.find(0, "\0\0\1", 3); code; code = r.find(*code + 3, "\0\0\1", 3)) {
        const uint64_t nal = *code + 3;
        if (r.has(nal, 6) && !leavesOurIdFree(par->extradata + nal, std::min<uint64_t>(6, r.size() - nal)))
            return false;
    }
    return true;
}

// NAL length size of an hvcC configuration, 0 when it is none.
int hvcLengthSize(const AVCodecParameters* par)
{
    if (par->extradata_size < 23 || par->extradata[0] != 1)
        return 0;
    return (par->extradata[21] & 3) + 1;
}

// Whether an H.265 stream is framed by start codes, as a transport stream carries it: its
// configuration, if any, is its parameter sets framed alike.
bool hevcStartCodes(const AVCodecParameters* par)
{
    const SpanReader r(par->extradata, par->extradata_size > 0 ? uint64_t(par->extradata_size) : 0);
    return r.size() == 0 || r.matches(0, "\0\0\1", 3) || r.matches(0, "\0\0\0\1", 4);
}

int lengthSizeOf(const AVCodecParameters* par)
{
    return par->codec_id == AV_CODEC_ID_H264 ? avcLengthSize(par) : hvcLengthSize(par);
}

// The NAL units of an Annex B packet (start codes) written as lengthSize-byte lengths and units
// (lengthSize 0: kept as they are); false when a unit does not fit the length size.
bool toLengthPrefixed(const AVPacket* in, int lengthSize, std::vector<uint8_t>* out)
{
    out->clear();
    if (lengthSize == 0) { // the stream itself is framed by start codes
        out->assign(in->data, in->data + std::max(in->size, 0));
        return !out->empty();
    }
    const uint8_t* p = in->data;
    const size_t n = in->size > 0 ? size_t(in->size) : 0;
    auto startAt = [&](size_t i) { return i + 3 <= n && p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1; };
    size_t i = 0;
    while (i < n && !startAt(i))
        ++i;
    while (i < n) {
        const size_t begin = i + 3;
        size_t end = begin;
        while (end < n && !startAt(end))
            ++end;
        size_t last = end;
        // The zero before a four-byte start code belongs to it, not to this unit.
        while (last > begin && p[last - 1] == 0 && end < n)
            --last;
        const uint64_t length = last - begin;
        if (length > 0) {
            if (lengthSize < 4 && length >= (uint64_t(1) << (8 * lengthSize)))
                return false;
            for (int b = lengthSize - 1; b >= 0; --b)
                out->push_back(uint8_t(length >> (8 * b)));
            out->insert(out->end(), p + begin, p + last);
        }
        i = end;
    }
    return !out->empty();
}

// The encoder of a bridge; globalHeader: its parameter sets in its extradata as well as in the
// stream. An H.264 encoder is told no picture rate (its parameter sets are then the same whatever
// the group's rate, so one copy of them in the container serves every bridge) but the source's
// level; step, one picture's duration, gives an H.265 encoder its rate.
MediaIO::CodecContextPtr openEncoder(const AVCodecParameters* par, AVRational timeBase, int64_t step, bool globalHeader)
{
    const bool hevc = par->codec_id == AV_CODEC_ID_HEVC;
    const AVCodec* codec = avcodec_find_encoder_by_name(hevc ? "libx265" : "libx264");
    MediaIO::CodecContextPtr enc(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!enc)
        return {};
    enc->width = par->width;
    enc->height = par->height;
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    enc->sample_aspect_ratio = par->sample_aspect_ratio;
    enc->time_base = timeBase;
    enc->gop_size = INT32_MAX / 2; // one key frame, at the start
    enc->max_b_frames = 0;         // decoding order is presentation order
    if (globalHeader)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Without a picture rate the encoder warns of the level at every bridge: no news for the log.
    enc->log_level_offset = AV_LOG_VERBOSE - AV_LOG_WARNING;
    av_opt_set(enc->priv_data, "preset", hevc ? "ultrafast" : "veryfast", 0);
    av_opt_set(enc->priv_data, "crf", hevc ? "18" : "16", 0);
    if (hevc) {
        const AVRational rate = av_inv_q(av_mul_q(timeBase, AVRational{int(std::min<int64_t>(step, INT32_MAX)), 1}));
        if (rate.num > 0 && rate.den > 0)
            enc->framerate = rate;
        // H.265's encoder names its parameter sets 0 as the source does: they go into the stream
        // before the group, and the source's go back in before the next one (see
        // containerParameterSets).
        av_opt_set(enc->priv_data, "x265-params", "scenecut=0:bframes=0:open-gop=0:log-level=error", 0);
    } else {
        QByteArray params = QByteArrayLiteral("scenecut=0:bframes=0:sps-id=") + QByteArray::number(bridgeParameterSetId);
        if (par->level > 0 && par->level < 100)
            params += ":level=" + QByteArray::number(par->level);
        av_opt_set(enc->priv_data, "x264-params", params.constData(), 0);
    }
    if (avcodec_open2(enc.get(), codec, nullptr) < 0)
        return {};
    return enc;
}

} // namespace

struct PictureBridge::Private
{
    MediaIO::CodecContextPtr decoder;
    MediaIO::CodecContextPtr encoder;
    MediaIO::PacketPtr encoded;
    AVFormatContext* oc = nullptr;
    int outStream = 0;
    AVRational timeBase{1, 25};
    int lengthSize = 4;
    int64_t lag = 0;         // the source's presentation lag behind decoding, in its time base
    int64_t step = 1;        // one picture's duration, for pictures without a timestamp
    int64_t lastPts = AV_NOPTS_VALUE;
    int64_t pictures = 0;
    std::vector<uint8_t> buffer;

    int encode(AVFrame* f, int64_t* lastDts)
    {
        int r = avcodec_send_frame(encoder.get(), f);
        if (r < 0 && r != AVERROR_EOF)
            return r;
        for (;;) {
            r = avcodec_receive_packet(encoder.get(), encoded.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return 0;
            if (r < 0)
                return r;
            if (!toLengthPrefixed(encoded.get(), lengthSize, &buffer)) {
                av_packet_unref(encoded.get());
                return AVERROR(EINVAL);
            }
            MediaIO::PacketPtr out(av_packet_alloc());
            if (!out || av_new_packet(out.get(), int(buffer.size())) < 0)
                return AVERROR(ENOMEM);
            std::copy(buffer.begin(), buffer.end(), out->data);
            out->flags = encoded->flags & AV_PKT_FLAG_KEY;
            // Decoding times in the source's time base, compared with what the stream wrote last.
            int64_t pts = encoded->pts;
            int64_t dts = pts - lag;
            av_packet_unref(encoded.get());
            if (*lastDts != AV_NOPTS_VALUE && dts <= *lastDts)
                dts = *lastDts + 1;
            if (pts < dts)
                pts = dts;
            *lastDts = dts;
            out->pts = pts;
            out->dts = dts;
            out->duration = step;
            av_packet_rescale_ts(out.get(), timeBase, oc->streams[outStream]->time_base);
            out->stream_index = outStream;
            if ((r = av_interleaved_write_frame(oc, out.get())) < 0)
                return r;
            ++pictures;
        }
    }

    // Pictures out of the decoder wait here in presentation order: after damage the decoder may
    // hand one out later than pictures shown after it.
    std::map<int64_t, MediaIO::FramePtr> waiting;
    static constexpr size_t reorderWindow = 8;

    int encodeFirstWaiting(int64_t* lastDts)
    {
        auto first = waiting.begin();
        MediaIO::FramePtr f = std::move(first->second);
        const int64_t pts = first->first;
        waiting.erase(first);
        // One shown at or before a picture already encoded is one the decoder made twice.
        if (lastPts != AV_NOPTS_VALUE && pts <= lastPts)
            return 0;
        lastPts = pts;
        f->pts = pts;
        f->pict_type = AV_PICTURE_TYPE_NONE;
        return encode(f.get(), lastDts);
    }

    int receive(int64_t* lastDts)
    {
        for (;;) {
            MediaIO::FramePtr f(av_frame_alloc());
            if (!f)
                return AVERROR(ENOMEM);
            const int r = avcodec_receive_frame(decoder.get(), f.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return 0;
            if (r < 0)
                return 0; // what the decoder could not give is not there to carry over
            int64_t pts = f->pts != AV_NOPTS_VALUE ? f->pts : f->best_effort_timestamp;
            if (pts == AV_NOPTS_VALUE)
                pts = (waiting.empty() ? (lastPts == AV_NOPTS_VALUE ? -step : lastPts) : waiting.rbegin()->first) + step;
            waiting.emplace(pts, std::move(f));
            while (waiting.size() > reorderWindow) {
                if (const int e = encodeFirstWaiting(lastDts); e < 0)
                    return e;
            }
        }
    }

    int drainWaiting(int64_t* lastDts)
    {
        while (!waiting.empty()) {
            if (const int e = encodeFirstWaiting(lastDts); e < 0)
                return e;
        }
        return 0;
    }
};

PictureBridge::PictureBridge()
    : d(std::make_unique<Private>())
{
}

PictureBridge::~PictureBridge() = default;

bool PictureBridge::possible(const AVCodecParameters* par)
{
    if (!par || (par->format != AV_PIX_FMT_YUV420P && par->format != AV_PIX_FMT_YUVJ420P)
        || !avcodec_find_decoder(par->codec_id))
        return false;
    if (par->codec_id == AV_CODEC_ID_H264)
        return parameterSetIdFree(par) && avcodec_find_encoder_by_name("libx264");
    if (par->codec_id == AV_CODEC_ID_HEVC)
        return (hvcLengthSize(par) > 0 || hevcStartCodes(par)) && avcodec_find_encoder_by_name("libx265");
    return false;
}

bool PictureBridge::replacesParameterSets(const AVCodecParameters* par)
{
    return par && par->codec_id == AV_CODEC_ID_HEVC;
}

std::vector<uint8_t> PictureBridge::containerParameterSets(const AVCodecParameters* par)
{
    std::vector<uint8_t> out;
    // A stream framed by start codes takes its configuration as it is.
    if (par && par->codec_id == AV_CODEC_ID_HEVC && par->extradata_size > 0 && hevcStartCodes(par))
        return std::vector<uint8_t>(par->extradata, par->extradata + par->extradata_size);
    const int lengthSize = par ? hvcLengthSize(par) : 0;
    if (lengthSize == 0)
        return out;
    const SpanReader r(par->extradata, uint64_t(par->extradata_size));
    uint8_t arrays = 0;
    r.u8(22, arrays);
    uint64_t at = 23;
    for (unsigned a = 0; a < arrays; ++a) {
        uint16_t count = 0;
        if (!r.be16(at + 1, count))
            return {};
        at += 3;
        for (unsigned k = 0; k < count; ++k) {
            uint16_t length = 0;
            if (!r.be16(at, length) || !r.has(at + 2, length) || (lengthSize < 2 && length > 0xff))
                return {};
            for (int b = lengthSize - 1; b >= 0; --b)
                out.push_back(b >= 2 ? 0 : uint8_t(length >> (8 * b)));
            out.insert(out.end(), par->extradata + at + 2, par->extradata + at + 2 + length);
            at += 2 + uint64_t(length);
        }
    }
    return out;
}

size_t PictureBridge::firstBridged(const std::vector<int64_t>& pts, size_t begin, size_t damaged, size_t end)
{
    end = std::min(end, pts.size());
    if (damaged >= end || begin >= damaged)
        return begin;
    // The earliest picture shown from each place on (an unknown time tells nothing).
    std::vector<int64_t> earliest(end - begin + 1, INT64_MAX);
    for (size_t i = end; i-- > begin;)
        earliest[i - begin] = pts[i] == AV_NOPTS_VALUE ? earliest[i - begin + 1] : std::min(pts[i], earliest[i - begin + 1]);
    size_t cut = begin;
    int64_t latest = INT64_MIN; // of the pictures before the place
    for (size_t i = begin; i < damaged; ++i) {
        if (pts[i] == AV_NOPTS_VALUE)
            return cut; // a picture of unknown time is never copied ahead of the bridge
        latest = std::max(latest, pts[i]);
        if (latest < earliest[i + 1 - begin])
            cut = i + 1;
    }
    return cut;
}

bool PictureBridge::unreferenced(const AVCodecParameters* par, const uint8_t* data, size_t size, int* temporalId)
{
    *temporalId = 0;
    if (!par || (par->codec_id != AV_CODEC_ID_H264 && par->codec_id != AV_CODEC_ID_HEVC) || !data)
        return false;
    const bool hevc = par->codec_id == AV_CODEC_ID_HEVC;
    const int lengthSize = hevc && hevcStartCodes(par) ? 0 : lengthSizeOf(par);
    const SpanReader r(data, size);
    bool slices = false;
    bool referenced = false;
    auto look = [&](uint64_t nal) {
        uint8_t header = 0;
        uint8_t second = 0;
        if (!r.u8(nal, header) || (header & 0x80) != 0)
            return false; // forbidden bit set: not a header that can be trusted
        if (hevc) {
            const int type = (header >> 1) & 0x3f;
            if (!r.u8(nal + 1, second) || (second & 7) == 0)
                return false;
            if (type > 21 && type < 32)
                return false; // reserved slice types
            if (type < 32) {
                slices = true;
                *temporalId = std::max(*temporalId, (second & 7) - 1);
                // Sub-layer non-reference: the even types up to 14 (TRAIL_N, TSA_N, STSA_N,
                // RADL_N, RASL_N and reserved ones).
                referenced = referenced || type > 14 || (type & 1) != 0;
            }
        } else {
            const int type = header & 0x1f;
            if (type >= 1 && type <= 5) {
                slices = true;
                referenced = referenced || type == 5 || (header & 0x60) != 0;
            } else if (type == 20 || type == 21 || type == 14) {
                return false; // extensions this does not read
            }
        }
        return true;
    };
    if (lengthSize > 0) {
        for (uint64_t at = 0; at < r.size();) {
            uint64_t length = 0;
            if (!r.be(at, unsigned(lengthSize), length) || length == 0 || !r.has(at + uint64_t(lengthSize), length))
                return false;
            if (!look(at + uint64_t(lengthSize)))
                return false;
            at += uint64_t(lengthSize) + length;
        }
    } else {
        for (std::optional<uint64_t> code = r.find(0, "\0\0\1", 3); code; code = r.find(*code + 3, "\0\0\1", 3)) {
            if (!look(*code + 3))
                return false;
        }
    }
    return slices && !referenced;
}

std::unique_ptr<PictureBridge> PictureBridge::open(const AVCodecParameters* par, int tbNum, int tbDen,
                                                   const AVPacket* key, AVFormatContext* oc, int outStream,
                                                   int64_t shownUpTo)
{
    if (!possible(par) || tbNum <= 0 || tbDen <= 0)
        return {};
    std::unique_ptr<PictureBridge> bridge(new PictureBridge);
    Private& p = *bridge->d;
    p.oc = oc;
    p.outStream = outStream;
    p.timeBase = AVRational{tbNum, tbDen};
    p.lengthSize = lengthSizeOf(par);
    p.lastPts = shownUpTo;
    if (key->pts != AV_NOPTS_VALUE && key->dts != AV_NOPTS_VALUE && key->pts > key->dts)
        p.lag = key->pts - key->dts;
    p.step = key->duration > 0 ? key->duration : std::max<int64_t>(1, av_rescale_q(1, AVRational{1, 25}, p.timeBase));

    const AVCodec* h264 = avcodec_find_decoder(par->codec_id);
    p.decoder.reset(avcodec_alloc_context3(h264));
    if (!p.decoder || avcodec_parameters_to_context(p.decoder.get(), par) < 0)
        return {};
    p.decoder->thread_type = FF_THREAD_SLICE;
    // Every picture the decoder can make is carried over, concealed where it had to be.
    p.decoder->flags |= AV_CODEC_FLAG_OUTPUT_CORRUPT;
    p.decoder->flags2 |= AV_CODEC_FLAG2_SHOW_ALL;
    // Damage is expected here: the decoder's complaints about it are no news.
    p.decoder->log_level_offset = AV_LOG_DEBUG - AV_LOG_ERROR;
    p.decoder->pkt_timebase = p.timeBase;
    if (avcodec_open2(p.decoder.get(), h264, nullptr) < 0)
        return {};

    p.encoder = openEncoder(par, p.timeBase, p.step, false);
    if (!p.encoder)
        return {};
    p.encoded.reset(av_packet_alloc());
    if (!p.encoded)
        return {};
    return bridge;
}

std::vector<uint8_t> PictureBridge::configurationWithOwnSets(const AVCodecParameters* par, int tbNum, int tbDen)
{
    if (!possible(par) || par->codec_id != AV_CODEC_ID_H264 || avcLengthSize(par) == 0 || tbNum <= 0 || tbDen <= 0)
        return {};
    const MediaIO::CodecContextPtr enc = openEncoder(par, AVRational{tbNum, tbDen}, 1, true);
    if (!enc || enc->extradata_size <= 0)
        return {};
    // The encoder's parameter sets, framed by start codes.
    std::vector<std::vector<uint8_t>> sets[2]; // sequence, picture
    const SpanReader headers(enc->extradata, uint64_t(enc->extradata_size));
    for (std::optional<uint64_t> code = headers.find(0, "\0\0\1", 3); code;) {
        const uint64_t nal = *code + 3;
        const std::optional<uint64_t> next = headers.find(nal, "\0\0\1", 3);
        uint64_t end = next ? *next : headers.size();
        while (end > nal && enc->extradata[end - 1] == 0)
            --end;
        uint8_t header = 0;
        if (headers.u8(nal, header) && ((header & 0x1f) == 7 || (header & 0x1f) == 8) && end - nal <= 0xffff)
            sets[(header & 0x1f) == 7 ? 0 : 1].emplace_back(enc->extradata + nal, enc->extradata + end);
        code = next;
    }
    if (sets[0].size() != 1 || sets[1].size() != 1)
        return {};
    // The source's avcC with ours after its own: counts, then each set as a 16-bit length and
    // the unit; whatever follows its picture parameter sets (the High profiles' fields) stays.
    const SpanReader r(par->extradata, uint64_t(par->extradata_size));
    std::vector<uint8_t> out(par->extradata, par->extradata + 5);
    uint64_t at = 5;
    for (int kind = 0; kind < 2; ++kind) {
        uint8_t count = 0;
        if (!r.u8(at, count))
            return {};
        const unsigned own = kind == 0 ? count & 0x1fu : count;
        if (own + 1 > (kind == 0 ? 0x1fu : 0xffu))
            return {};
        out.push_back(kind == 0 ? uint8_t((count & 0xe0) | (own + 1)) : uint8_t(own + 1));
        ++at;
        for (unsigned k = 0; k < own; ++k) {
            uint16_t length = 0;
            if (!r.be16(at, length) || !r.has(at + 2, length))
                return {};
            out.insert(out.end(), par->extradata + at, par->extradata + at + 2 + length);
            at += 2 + uint64_t(length);
        }
        const std::vector<uint8_t>& ours = sets[kind].front();
        out.push_back(uint8_t(ours.size() >> 8));
        out.push_back(uint8_t(ours.size() & 0xff));
        out.insert(out.end(), ours.begin(), ours.end());
    }
    out.insert(out.end(), par->extradata + at, par->extradata + par->extradata_size);
    return out;
}

int PictureBridge::push(const AVPacket* pkt, int64_t* lastDts)
{
    MediaIO::PacketPtr copy(av_packet_clone(pkt));
    if (!copy)
        return AVERROR(ENOMEM);
    copy->flags &= ~AV_PKT_FLAG_CORRUPT;
    int r = avcodec_send_packet(d->decoder.get(), copy.get());
    if (r == AVERROR(EAGAIN)) {
        if ((r = d->receive(lastDts)) < 0)
            return r;
        avcodec_send_packet(d->decoder.get(), copy.get());
    }
    return d->receive(lastDts);
}

int PictureBridge::finish(int64_t* lastDts)
{
    avcodec_send_packet(d->decoder.get(), nullptr);
    if (const int r = d->receive(lastDts); r < 0)
        return r;
    if (const int r = d->drainWaiting(lastDts); r < 0)
        return r;
    return d->encode(nullptr, lastDts);
}

int64_t PictureBridge::pictures() const
{
    return d->pictures;
}

int64_t PictureBridge::shownUpTo() const
{
    return d->lastPts;
}
