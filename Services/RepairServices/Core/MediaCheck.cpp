#include "MediaCheck.h"

#include "DecoderLogWatch.h"
#include "DigestTable.h"
#include "FrameBuffers.h"
#include "MediaIOInternal.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <numeric>
#include <thread>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace MediaIO {

namespace {

// threads: 0 for as many slice threads as the machine has, 1 for a decoder that runs on the
// caller's thread alone. buffers: where its pictures are kept, when not in its own pool.
CodecContextPtr openDecoder(const AVCodecParameters* par, int threads = 0, FrameBuffers* buffers = nullptr)
{
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec)
        return {};
    CodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), par) < 0)
        return {};
    if (buffers && (codec->capabilities & AV_CODEC_CAP_DR1)) {
        ctx->opaque = buffers;
        ctx->get_buffer2 = FrameBuffers::get;
    }
    // Slices only: frame threads would hand frames back late and blur which packet failed.
    ctx->thread_type = FF_THREAD_SLICE;
    ctx->thread_count = threads;
    ctx->err_recognition |= AV_EF_CRCCHECK | AV_EF_BITSTREAM;
    // The check keeps only whether each picture decodes, never its pixels: the in-loop filters
    // change pixels only, after the bitstream has been read, so leaving them out gives the same
    // verdicts for less work.
    ctx->skip_loop_filter = AVDISCARD_ALL;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return {};
    return ctx;
}


// Drains the decoder; every corrupt frame marks the packet it came from (its position is our
// packet number), an error marks the packet just sent. shown, when given, is set for the packet
// of every frame that came out.
void drain(AVCodecContext* ctx, AVFrame* frame, std::vector<unsigned char>& flags, size_t lastSent,
           std::vector<unsigned char>* shown = nullptr)
{
    for (;;) {
        const int r = avcodec_receive_frame(ctx, frame);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return;
        if (r < 0) {
            if (lastSent < flags.size())
                flags[lastSent] |= Bad;
            return;
        }
        if (shown && frame->pkt_pos >= 0 && size_t(frame->pkt_pos) < shown->size())
            (*shown)[size_t(frame->pkt_pos)] = 1;
        if (!frameIsClean(frame)) {
            const int64_t pos = frame->pkt_pos;
            if (pos >= 0 && size_t(pos) < flags.size())
                flags[size_t(pos)] |= Bad;
            else if (lastSent < flags.size())
                flags[lastSent] |= Bad;
        }
        av_frame_unref(frame);
    }
}


// Whether a packet the demuxer marked corrupt is judged by decoding it, not left out unseen. A
// transport stream marks every sound frame of a PES packet that a hole cut short, though the
// frames before the hole are whole: the parser cuts the frames apart by their own headers, and a
// compressed sound frame carries enough structure for its decoder to refuse the one the hole
// spliced. PCM carries none, and a picture's damage shows only in the pictures after it: those
// stay left out.
bool judgedByItsDecoder(const AVCodecContext* dec)
{
    const bool pcm = dec && dec->codec_id >= AV_CODEC_ID_FIRST_AUDIO && dec->codec_id < AV_CODEC_ID_ADPCM_IMA_QT;
    return dec && dec->codec_type == AVMEDIA_TYPE_AUDIO && !pcm;
}

// Sends one packet of the check to dec and flags it (and any earlier packet a corrupt frame came
// from) in flags, indexed by the packets' places in their stream.
// first: the first packet the decoder is given, after which a gap in the numbering is expected
// when it is not a key frame.
void checkPacket(AVCodecContext* dec, DecoderLogWatch& logWatch, AVPacket* pkt, AVFrame* frame,
                 std::vector<unsigned char>& flags, size_t idx, bool first, std::vector<unsigned char>* shown = nullptr)
{
    unsigned char fl = 0;
    if (pkt->flags & AV_PKT_FLAG_KEY)
        fl |= Key;
    if (pkt->size <= 0 || ((pkt->flags & AV_PKT_FLAG_CORRUPT) && !judgedByItsDecoder(dec)))
        fl |= Bad;
    flags[idx] = fl;
    if (!dec || (fl & Bad))
        return;
    pkt->pos = int64_t(idx);
    int r = avcodec_send_packet(dec, pkt);
    if (r == AVERROR(EAGAIN)) {
        drain(dec, frame, flags, idx, shown);
        r = avcodec_send_packet(dec, pkt);
    }
    if (r < 0)
        flags[idx] |= Bad;
    drain(dec, frame, flags, idx, shown);
    // Pictures are decoded when sent, so what was logged belongs to this packet.
    if (logWatch.erred(dec, first))
        flags[idx] |= Bad;
}

// What became of a packet decoded by decodeAlone.
enum class Decoded : unsigned char {
    Clean,   // its picture came out whole, without an error logged for it
    Unshown, // no error, but the decoder did not show its picture
    Failed,
};

// Decodes the packets at places `order` of the stream, in that order, with a decoder of its own
// that has seen nothing before them; a gap in the numbering is expected before entry gapAt (the
// first after pictures left out). Per entry of order, what became of it; empty when a packet could
// not be had.
std::vector<Decoded> decodeAlone(const PacketSource& src, int stream, const AVCodecParameters* par,
                                 DecoderLogWatch& logWatch, const std::vector<size_t>& order, size_t gapAt,
                                 AVPacket* pkt, AVFrame* frame, FrameBuffers* buffers)
{
    const WatchedDecoder dec(openDecoder(par, 1, buffers), logWatch);
    if (!dec.get())
        return {};
    std::vector<unsigned char> flags(order.size(), 0);
    std::vector<unsigned char> shown(order.size(), 0);
    for (size_t k = 0; k < order.size(); ++k) {
        if (src.packetAt(stream, order[k], pkt) < 0)
            return {};
        if ((pkt->flags & AV_PKT_FLAG_CORRUPT) || pkt->size <= 0) {
            flags[k] |= Bad;
            av_packet_unref(pkt);
            continue;
        }
        pkt->pos = int64_t(k);
        int r = avcodec_send_packet(dec.get(), pkt);
        if (r == AVERROR(EAGAIN)) {
            drain(dec.get(), frame, flags, k, &shown);
            r = avcodec_send_packet(dec.get(), pkt);
        }
        av_packet_unref(pkt);
        if (r < 0)
            flags[k] |= Bad;
        drain(dec.get(), frame, flags, k, &shown);
        if (logWatch.erred(dec.get(), k == gapAt))
            flags[k] |= Bad;
    }
    avcodec_send_packet(dec.get(), nullptr);
    drain(dec.get(), frame, flags, order.empty() ? 0 : order.size() - 1, &shown);
    if (logWatch.erred(dec.get()) && !order.empty())
        flags.back() |= Bad;
    std::vector<Decoded> result(order.size());
    for (size_t k = 0; k < order.size(); ++k)
        result[k] = (flags[k] & Bad) ? Decoded::Failed : shown[k] ? Decoded::Clean : Decoded::Unshown;
    return result;
}

// After damage inside the group [begin, end) (its first failed picture at `damaged`), the pictures
// after the damaged stretch that decode whole without anything before them: those from an intra
// picture or a recovery point on (the decode starts at the first the source names, see
// mayRestartAt), which refer only to pictures after the damage. They are kept
// only when the decoder confirms them twice: decoded alone, from the first of them (nothing they
// show comes from before the damage), and decoded as they will be written, after the group's
// pictures before the damage (a player decodes them without an error; it may leave out a picture
// or two where its count of the order restarts, which is not damage). Then the group's flags
// (groupFlags, the group's own: entry 0 is the packet at begin) from the damage on are set for
// the writer; otherwise they are left as they are, and the writer drops the group's pictures from
// the damage on.
bool recoverAfterDamage(const PacketSource& src, int stream, const AVCodecParameters* par, DecoderLogWatch& logWatch,
                        size_t begin, size_t damaged, size_t end, std::vector<unsigned char>& groupFlags, AVPacket* pkt,
                        AVFrame* frame, FrameBuffers* buffers)
{
    size_t from = damaged + 1;
    while (from < end && !src.mayRestartAt(stream, from))
        ++from;
    if (from == end)
        return false;
    std::vector<size_t> after(end - from);
    std::iota(after.begin(), after.end(), from);
    const std::vector<Decoded> alone = decodeAlone(src, stream, par, logWatch, after, 0, pkt, frame, buffers);
    std::vector<size_t> kept;
    for (size_t k = 0; k < alone.size(); ++k) {
        if (alone[k] == Decoded::Clean)
            kept.push_back(after[k]);
    }
    const size_t before = damaged - begin;
    // A picture kept refers to none left out: each round leaves out what failed without them.
    constexpr int rounds = 3;
    for (int round = 0; round < rounds && !kept.empty(); ++round) {
        std::vector<size_t> written(before + kept.size());
        std::iota(written.begin(), written.begin() + ptrdiff_t(before), begin);
        std::copy(kept.begin(), kept.end(), written.begin() + ptrdiff_t(before));
        const std::vector<Decoded> bare = decodeAlone(src, stream, par, logWatch, kept, 0, pkt, frame, buffers);
        const std::vector<Decoded> asWritten = decodeAlone(src, stream, par, logWatch, written, before, pkt, frame, buffers);
        if (bare.empty() || asWritten.empty())
            return false;
        // The pictures before the damage decoded cleanly in the group's own check: if they do not
        // now, the decoder is not where it was, and nothing after the damage is trusted.
        if (!std::all_of(asWritten.begin(), asWritten.begin() + ptrdiff_t(before),
                         [](Decoded d) { return d == Decoded::Clean; }))
            return false;
        std::vector<size_t> confirmed;
        for (size_t k = 0; k < kept.size(); ++k) {
            if (bare[k] == Decoded::Clean && asWritten[before + k] != Decoded::Failed)
                confirmed.push_back(kept[k]);
        }
        if (confirmed.size() != kept.size()) {
            kept = std::move(confirmed);
            continue;
        }
        auto at = [&](size_t i) -> unsigned char& { return groupFlags[i - begin]; };
        for (size_t i = damaged; i < end; ++i)
            at(i) = static_cast<unsigned char>((at(i) & Key) | Bad | Omit);
        for (size_t i : kept)
            at(i) = static_cast<unsigned char>(at(i) & Key);
        at(damaged) &= static_cast<unsigned char>(~Omit); // the drop starts here
        at(kept.front()) |= Restart;
        return true;
    }
    return false;
}

} // namespace

bool checkIndexed(const PacketSource& src, int stream, const AVCodecParameters* par, DecoderLogWatch& logWatch,
                  std::vector<unsigned char>& flags, DigestTable& digests, const QString& digestFolder)
{
    const size_t n = src.indexedPackets(stream);
    flags.assign(n, 0);
    digests.open(digestFolder, n);
    std::vector<size_t> starts{0};
    for (size_t i = 1; i < n; ++i) {
        if (src.isKeyPacket(stream, i))
            starts.push_back(i);
    }
    starts.push_back(n);
    const size_t groups = starts.size() - 1;
    const size_t workers = std::min<size_t>(groups, std::max(1u, std::thread::hardware_concurrency()));
    std::atomic<size_t> nextGroup{0};
    std::atomic<bool> failed{false};
    std::mutex merge;
    auto work = [&] {
        // Sized by the group, not the stream: a worker's share stays the same however long the clip.
        std::vector<unsigned char> local;
        std::vector<unsigned char> shown;
        std::vector<uint64_t> read;
        // Declared before the decoders that take their pictures from it.
        FrameBuffers buffers;
        PacketPtr pkt(av_packet_alloc());
        FramePtr frame(av_frame_alloc());
        if (!pkt || !frame) {
            failed = true;
            return;
        }
        // Decodes the group [begin, end) into local and shown; false when no decoder could be had.
        // A decoder of its own for each group: one emptied between groups keeps some of what it saw
        // (its reorder depth, what it learnt from damage), and which groups a thread takes differs
        // from run to run, so a group would not be judged the same every time.
        auto decodeGroup = [&](size_t begin, size_t end) {
            const WatchedDecoder dec(openDecoder(par, 1, &buffers), logWatch);
            for (size_t i = begin; i < end; ++i) {
                if (src.packetAt(stream, i, pkt.get()) < 0) {
                    failed = true;
                    break;
                }
                // Each group's places are this thread's alone.
                read[i - begin] = packetDigest(pkt->data, pkt->size);
                checkPacket(dec.get(), logWatch, pkt.get(), frame.get(), local, i - begin, i == begin, &shown);
                av_packet_unref(pkt.get());
            }
            if (!dec.get())
                return false;
            avcodec_send_packet(dec.get(), nullptr);
            drain(dec.get(), frame.get(), local, end - begin - 1, &shown);
            if (logWatch.erred(dec.get()) && end > begin)
                local[end - begin - 1] |= Bad;
            return true;
        };
        for (size_t g = nextGroup++; g < groups && !failed; g = nextGroup++) {
            const size_t begin = starts[g];
            const size_t end = starts[g + 1];
            local.assign(end - begin, 0);
            shown.assign(end - begin, 0);
            read.assign(end - begin, 0);
            if (decodeGroup(begin, end)) {
                for (size_t k = 0; k < local.size(); ++k) {
                    if (!shown[k] && !(local[k] & Bad))
                        local[k] |= Unjudged;
                }
                // The group's decoder is closed by now: a recovery's own decoder does not join it.
                const auto damaged = std::find_if(local.begin(), local.end(),
                                                  [](unsigned char fl) { return (fl & Bad) != 0; });
                const auto at = size_t(damaged - local.begin());
                if (at + 1 < local.size())
                    recoverAfterDamage(src, stream, par, logWatch, begin, begin + at, end, local, pkt.get(), frame.get(), &buffers);
            }
            if (!digests.store(begin, read))
                failed = true;
            std::lock_guard lock(merge);
            std::copy(local.begin(), local.end(), flags.begin() + ptrdiff_t(begin));
        }
    };
    std::vector<std::thread> threads;
    for (size_t w = 1; w < workers; ++w)
        threads.emplace_back(work);
    work();
    for (std::thread& t : threads)
        t.join();
    return !failed;
}

bool checkInOrder(PacketSource& src, const std::vector<bool>& streams, DecoderLogWatch& logWatch,
                  std::vector<std::vector<unsigned char>>& flags)
{
    const size_t n = streams.size();
    std::vector<std::unique_ptr<WatchedDecoder>> decoders(n);
    for (size_t i = 0; i < n; ++i) {
        if (!streams[i])
            continue;
        flags[i].clear();
        const AVCodecParameters* par = src.parameters(int(i));
        // H.264's decoder does not conceal, and so does not flag, a picture whose slice ends early
        // while it runs on slice threads; a player's decoder, on one, does.
        if (par->codec_type != AVMEDIA_TYPE_SUBTITLE)
            decoders[i] = std::make_unique<WatchedDecoder>(openDecoder(par, par->codec_id == AV_CODEC_ID_H264 ? 1 : 0), logWatch);
    }
    auto decoder = [&](size_t i) { return decoders[i] ? decoders[i]->get() : nullptr; };
    PacketPtr pkt(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!pkt || !frame)
        return false;
    while (src.next(pkt.get()) >= 0) {
        const int si = pkt->stream_index;
        if (si < 0 || size_t(si) >= n || !streams[size_t(si)]) {
            av_packet_unref(pkt.get());
            continue;
        }
        auto& f = flags[size_t(si)];
        const size_t idx = f.size();
        f.push_back(0);
        checkPacket(decoder(size_t(si)), logWatch, pkt.get(), frame.get(), f, idx, idx == 0);
        av_packet_unref(pkt.get());
    }
    for (size_t i = 0; i < n; ++i) {
        if (AVCodecContext* dec = decoder(i)) {
            avcodec_send_packet(dec, nullptr);
            drain(dec, frame.get(), flags[i], flags[i].empty() ? 0 : flags[i].size() - 1);
        }
    }
    return true;
}

} // namespace MediaIO
