#include "AudioFrameScan.h"

#include "SpanReader.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

namespace AudioFrameScan {

namespace {

// A camera writes about a second of sound per chunk (tens of kilobytes for AAC); a longer stretch
// is damage or another track, and copying all of it for the decoder would make memory grow with
// the file.
constexpr uint64_t maxStretch = 4u << 20;

struct CodecContextFree
{
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFree
{
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree
{
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

bool plausibleFrameLength(int samples)
{
    // AAC: 1024 (960 in some broadcast profiles), twice that with SBR.
    return samples == 1024 || samples == 960 || samples == 2048 || samples == 1920;
}

} // namespace

bool recognisable(const AVCodecParameters* sample)
{
    return sample && sample->codec_type == AVMEDIA_TYPE_AUDIO && sample->codec_id == AV_CODEC_ID_AAC
        && sample->extradata_size >= 2 && sample->sample_rate > 0 && sample->ch_layout.nb_channels > 0;
}

struct Scanner::Private
{
    std::unique_ptr<AVCodecContext, CodecContextFree> ctx;
    std::unique_ptr<AVPacket, PacketFree> pkt;
    std::unique_ptr<AVFrame, FrameFree> frame;
    int channels = 0;
};

Scanner::Scanner(const AVCodecParameters* sample)
    : d(std::make_unique<Private>())
{
    if (!recognisable(sample))
        return;
    const AVCodec* codec = avcodec_find_decoder(sample->codec_id);
    if (!codec)
        return;
    std::unique_ptr<AVCodecContext, CodecContextFree> ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), sample) < 0)
        return;
    ctx->thread_count = 1;
    // Most stretches tried are not sound at all: their decode errors are expected, not news.
    ctx->log_level_offset = AV_LOG_DEBUG - AV_LOG_ERROR;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return;
    d->pkt.reset(av_packet_alloc());
    d->frame.reset(av_frame_alloc());
    if (!d->pkt || !d->frame)
        return;
    d->ctx = std::move(ctx);
    d->channels = sample->ch_layout.nb_channels;
}

Scanner::~Scanner() = default;

std::vector<Frame> find(const SpanReader& file, const std::vector<Range>& ranges, const AVCodecParameters* sample,
                        const Searched& searched)
{
    return Scanner(sample).find(file, ranges, searched);
}

std::vector<Frame> Scanner::find(const SpanReader& file, const std::vector<Range>& ranges, const Searched& searched,
                                 Pace* pace, std::vector<Pace>* seen)
{
    std::vector<Frame> frames;
    if (file.size() == 0 || !d->ctx)
        return frames;
    AVCodecContext* const ctx = d->ctx.get();
    AVPacket* const pkt = d->pkt.get();
    AVFrame* const frame = d->frame.get();

    const int channels = d->channels;
    Pace held = pace ? *pace : Pace{};
    struct Decoded
    {
        int remaining; // bytes of the stretch left when this frame began
        int samples;
        int rate;
    };
    std::vector<Decoded> decoded;
    for (const Range& r : ranges) {
        if (r.end <= r.begin)
            continue;
        const uint64_t length = std::min(r.end - r.begin, maxStretch);
        const std::span<const uint8_t> stretch = file.slice(r.begin, length);
        if (stretch.empty())
            continue;
        if (av_new_packet(pkt, int(length)) < 0)
            break;
        std::memcpy(pkt->data, stretch.data(), stretch.size());
        if (searched)
            searched(r);
        // Each stretch is judged on its own, as the walk judges one: nothing of the one before
        // carries over.
        avcodec_flush_buffers(ctx);
        decoded.clear();
        bool clean = true;
        int s = avcodec_send_packet(ctx, pkt);
        av_packet_unref(pkt);
        if (s < 0)
            clean = false;
        while (clean) {
            const int g = avcodec_receive_frame(ctx, frame);
            if (g == AVERROR(EAGAIN) || g == AVERROR_EOF)
                break;
            if (g < 0) {
                clean = false;
                break;
            }
            // The frame's packet size is what was left of the stretch when it was decoded, so the
            // difference between two frames is the first one's length.
            const bool fitsButPace = frame->pkt_size > 0 && frame->pkt_size <= int(length)
                && (decoded.empty() || frame->pkt_size < decoded.back().remaining)
                && frame->ch_layout.nb_channels == channels && plausibleFrameLength(frame->nb_samples)
                && !(frame->flags & AV_FRAME_FLAG_CORRUPT) && frame->decode_error_flags == 0;
            const Pace its{frame->nb_samples, frame->sample_rate};
            if (fitsButPace && seen && std::find(seen->begin(), seen->end(), its) == seen->end())
                seen->push_back(its);
            const bool fits = fitsButPace && (held.frameLength == 0 || its.frameLength == held.frameLength)
                && (held.sampleRate == 0 || its.sampleRate == held.sampleRate);
            if (!fits) {
                clean = false;
                av_frame_unref(frame);
                break;
            }
            decoded.push_back(Decoded{frame->pkt_size, frame->nb_samples, frame->sample_rate});
            av_frame_unref(frame);
        }
        // The first frame must start the stretch, and a stretch cut short by the cap ends unclean.
        if (!decoded.empty() && decoded.front().remaining != int(length))
            decoded.clear();
        if (length < r.end - r.begin)
            clean = false;
        // A frame is kept when its end is known: the next frame began there, or the stretch ended
        // cleanly with it. So a single frame before an error, too likely chance, is never kept.
        const size_t confirmed = clean ? decoded.size() : (decoded.empty() ? 0 : decoded.size() - 1);
        const uint64_t stretchEnd = r.begin + length;
        for (size_t i = 0; i < confirmed; ++i) {
            const int next = i + 1 < decoded.size() ? decoded[i + 1].remaining : 0;
            frames.push_back(Frame{stretchEnd - uint64_t(decoded[i].remaining), uint32_t(decoded[i].remaining - next),
                                   decoded[i].samples});
            held = Pace{decoded[i].samples, decoded[i].rate};
        }
    }
    if (pace)
        *pace = held;
    return frames;
}

std::vector<Frame> findSideBySide(const SpanReader& file, const std::vector<Range>& ranges,
                                  const AVCodecParameters* sample, unsigned threads, const SearchedIn& searched,
                                  uint64_t leastShare)
{
    // Shares of about the same number of bytes, counted as the search reads them.
    auto searchedBytes = [](const Range& r) { return r.end > r.begin ? std::min(r.end - r.begin, maxStretch) : 0; };
    uint64_t total = 0;
    for (const Range& r : ranges)
        total += searchedBytes(r);
    const size_t shares = size_t(std::clamp<uint64_t>(total / std::max<uint64_t>(leastShare, 1), 1, std::max(1u, threads)));
    if (shares <= 1) {
        return find(file, ranges, sample, [&](const Range& r) {
            if (searched)
                searched(0, r);
        });
    }
    std::vector<std::vector<Range>> parts(shares);
    uint64_t taken = 0;
    for (const Range& r : ranges) {
        const size_t part = std::min(shares - 1, size_t(taken * shares / std::max<uint64_t>(total, 1)));
        parts[part].push_back(r);
        taken += searchedBytes(r);
    }
    struct Found
    {
        std::vector<Frame> frames;
        Pace pace;
        std::vector<Pace> seen;
    };
    auto search = [&](size_t part) {
        Found f;
        f.frames = Scanner(sample).find(
            file, parts[part],
            [&](const Range& r) {
                if (searched)
                    searched(unsigned(part), r);
            },
            &f.pace, &f.seen);
        return f;
    };
    std::vector<std::future<Found>> later;
    for (size_t part = 1; part < shares; ++part)
        later.push_back(std::async(std::launch::async, search, part));
    Found first = search(0);
    std::vector<Frame> frames = std::move(first.frames);
    Pace held = first.pace;
    // Each share after the first began without the pace its predecessors settled on. Its frames
    // stand where every frame it decoded that fitted but for its pace had that pace anyway (or
    // none was settled on yet): held to it, it would have kept the same. Otherwise it is searched
    // again, held to the pace.
    for (size_t part = 1; part < shares; ++part) {
        Found f = later[part - 1].get();
        if (held.frameLength == 0) {
            held = f.pace;
        } else if (!std::all_of(f.seen.begin(), f.seen.end(), [&](const Pace& p) { return p == held; })) {
            Pace again = held;
            f.frames = Scanner(sample).find(file, parts[part], {}, &again);
        }
        frames.insert(frames.end(), f.frames.begin(), f.frames.end());
    }
    return frames;
}

} // namespace AudioFrameScan
