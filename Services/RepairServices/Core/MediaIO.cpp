#include "MediaIO.h"

#include "IndexSpool.h"
#include "MediaInput.h"
#include "PictureBridge.h"
#include "SafeOutput.h"
#include "SpanReader.h"

#include <QByteArray>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHashFunctions>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <numeric>
#include <thread>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/avutil.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

namespace MediaIO {

namespace {

// Consecutive read errors after which a damaged file is taken to end.
constexpr int maxReadErrors = 64;

// Pictures the check decoded are compared with the written file by a digest of each packet
// (its bytes and size), folded in order (see CheckedPictures). The digests are made and compared
// within one run of the service, so the seed only has to be fixed for its lifetime.
constexpr size_t digestSeed = 0x6d656e647175696cULL;

uint64_t packetDigest(const uint8_t* data, int size)
{
    const size_t bytes = size > 0 && data ? size_t(size) : 0;
    return uint64_t(qHashBits(data, bytes, digestSeed)) ^ (uint64_t(bytes) * 0x9e3779b97f4a7c15ULL);
}

uint64_t foldDigest(uint64_t digest, uint64_t packet)
{
    return (((digest << 7) | (digest >> 57)) ^ packet) * 0x100000001b3ULL;
}

// Bad: left out. Key: a drop ends here. Restart: a drop ends here too (a picture inside a group
// from which what follows of its group was checked as written). Omit: left out without starting
// a drop (nothing written after it needs it). Unjudged: no error, but its group's decoder never
// showed it (a leading picture of an open group, which needs the group before it), so the check
// says nothing of how it decodes where it is written.
enum PacketFlag : unsigned char { Bad = 1, Key = 2, Restart = 4, Omit = 8, Unjudged = 16 };

// Text-art and similar "video" that a demuxer finds in any text file is not a picture.
bool isMediaStream(const AVCodecParameters* par, bool audioOnly)
{
    if (!par || par->codec_id == AV_CODEC_ID_NONE)
        return false;
    switch (par->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
        return true;
    case AVMEDIA_TYPE_VIDEO:
        if (audioOnly)
            return false;
        switch (par->codec_id) {
        case AV_CODEC_ID_ANSI:
        case AV_CODEC_ID_BINTEXT:
        case AV_CODEC_ID_XBIN:
        case AV_CODEC_ID_IDF:
        case AV_CODEC_ID_TEXT:
            return false;
        default:
            return par->width > 0 && par->height > 0;
        }
    case AVMEDIA_TYPE_SUBTITLE:
        return !audioOnly;
    default:
        return false;
    }
}

// Decoders report some damage only in their log (a picture whose reference is missing decodes
// from a grey stand-in, unflagged). While a check runs, error lines logged by its decoders are
// counted here, so the packet being decoded counts as failed. So are the H.264 decoder's notes of
// a gap in the pictures' numbering: pictures were lost there, and the ones after it that refer to
// them decode without an error from copies of older ones.
std::mutex g_watchMutex;
struct LoggedDamage
{
    int errors = 0;
    int gaps = 0;
};
std::map<const void*, LoggedDamage> g_decoderErrors; // decoder context -> lines since last asked

constexpr char frameNumberGap[] = "Frame num gap";

void logWatcher(void* avcl, int level, const char* fmt, va_list vl)
{
    const bool error = level <= AV_LOG_ERROR;
    const bool gap = level == AV_LOG_DEBUG && fmt && std::strncmp(fmt, frameNumberGap, sizeof frameNumberGap - 1) == 0;
    if (avcl && (error || gap)) {
        std::lock_guard lock(g_watchMutex);
        const auto it = g_decoderErrors.find(avcl);
        if (it != g_decoderErrors.end())
            ++(error ? it->second.errors : it->second.gaps);
    }
    av_log_default_callback(avcl, level, fmt, vl);
}

class DecoderLogWatch
{
public:
    DecoderLogWatch()
    {
        static std::once_flag installed;
        std::call_once(installed, [] { av_log_set_callback(logWatcher); });
    }
    ~DecoderLogWatch()
    {
        std::lock_guard lock(g_watchMutex);
        for (const void* d : m_watched)
            g_decoderErrors.erase(d);
    }
    DecoderLogWatch(const DecoderLogWatch&) = delete;
    DecoderLogWatch& operator=(const DecoderLogWatch&) = delete;

    void watch(const void* dec)
    {
        std::lock_guard lock(g_watchMutex);
        g_decoderErrors[dec] = LoggedDamage{};
        m_watched.push_back(dec);
    }
    void unwatch(const void* dec)
    {
        std::lock_guard lock(g_watchMutex);
        g_decoderErrors.erase(dec);
        m_watched.erase(std::remove(m_watched.begin(), m_watched.end(), dec), m_watched.end());
    }
    // Whether dec logged an error, or a gap in the numbering unless one is expected (a decoder
    // that starts after the group's first picture finds one there), since the last call.
    bool erred(const void* dec, bool gapExpected = false)
    {
        std::lock_guard lock(g_watchMutex);
        const auto it = g_decoderErrors.find(dec);
        if (it == g_decoderErrors.end())
            return false;
        const LoggedDamage logged = std::exchange(it->second, LoggedDamage{});
        return logged.errors > 0 || (logged.gaps > 0 && !gapExpected);
    }

private:
    std::vector<const void*> m_watched;
};

// A decoder of its own for one decode, watched while it lives and let go before it is freed, so
// that a decoder made later at the same address on another thread is never counted for it.
class WatchedDecoder
{
public:
    WatchedDecoder(CodecContextPtr dec, DecoderLogWatch& watch)
        : m_dec(std::move(dec))
        , m_watch(watch)
    {
        if (m_dec)
            m_watch.watch(m_dec.get());
    }
    ~WatchedDecoder()
    {
        if (m_dec)
            m_watch.unwatch(m_dec.get());
    }
    WatchedDecoder(const WatchedDecoder&) = delete;
    WatchedDecoder& operator=(const WatchedDecoder&) = delete;
    AVCodecContext* get() const { return m_dec.get(); }

private:
    CodecContextPtr m_dec;
    DecoderLogWatch& m_watch;
};

// Picture buffers for the decoders one thread of the check opens, one after another: each group
// has a decoder of its own, and without this each of them would map, fault in and give back a
// fresh set of pictures. Buffers are laid out as libavcodec's own pool lays them out; one handed
// out again still holds the pixels of an earlier picture, which never matters here: the check
// judges whether a picture decodes, never what it shows. Outlives the decoders it serves (their
// frames are unreferenced before they close; the pools are freed once every buffer is back).
class FrameBuffers
{
public:
    FrameBuffers() = default;
    ~FrameBuffers() { reset(); }
    FrameBuffers(const FrameBuffers&) = delete;
    FrameBuffers& operator=(const FrameBuffers&) = delete;

    // For AVCodecContext::get_buffer2, with the context's opaque pointing here.
    static int get(AVCodecContext* ctx, AVFrame* frame, int flags)
    {
        auto* self = static_cast<FrameBuffers*>(ctx->opaque);
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
        if (!self || !desc || (desc->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL))
            || !self->fit(ctx, frame))
            return avcodec_default_get_buffer2(ctx, frame, flags);
        for (int i = 0; i < 4 && self->m_pools[i]; ++i) {
            frame->linesize[i] = self->m_linesize[i];
            frame->buf[i] = av_buffer_pool_get(self->m_pools[i]);
            if (!frame->buf[i]) {
                av_frame_unref(frame);
                return AVERROR(ENOMEM);
            }
            frame->data[i] = frame->buf[i]->data;
        }
        frame->extended_data = frame->data;
        return 0;
    }

private:
    // Pools sized for this frame (as libavcodec aligns its dimensions for the decoder); false
    // when its layout cannot be worked out.
    bool fit(AVCodecContext* ctx, const AVFrame* frame)
    {
        if (frame->format == m_format && frame->width == m_width && frame->height == m_height
            && ctx->codec_id == m_codec)
            return true;
        reset();
        int w = frame->width;
        int h = frame->height;
        int align[AV_NUM_DATA_POINTERS] = {};
        avcodec_align_dimensions2(ctx, &w, &h, align);
        int linesize[4] = {};
        for (bool aligned = false; !aligned;) {
            if (av_image_fill_linesizes(linesize, AVPixelFormat(frame->format), w) < 0)
                return false;
            w += w & ~(w - 1);
            aligned = true;
            for (int i = 0; i < 4; ++i)
                aligned = aligned && (align[i] <= 0 || linesize[i] % align[i] == 0);
        }
        ptrdiff_t strides[4];
        std::copy(linesize, linesize + 4, strides);
        size_t sizes[4] = {};
        if (av_image_fill_plane_sizes(sizes, AVPixelFormat(frame->format), h, strides) < 0)
            return false;
        // libavcodec's own pool pads each plane the same way (its widest stride alignment).
        constexpr size_t padding = 16 + 64 - 1;
        for (int i = 0; i < 4 && sizes[i]; ++i) {
            if (sizes[i] > size_t(INT_MAX) - padding) {
                reset();
                return false;
            }
            m_linesize[i] = linesize[i];
            m_pools[i] = av_buffer_pool_init(sizes[i] + padding, av_buffer_allocz);
            if (!m_pools[i]) {
                reset();
                return false;
            }
        }
        m_format = frame->format;
        m_width = frame->width;
        m_height = frame->height;
        m_codec = ctx->codec_id;
        return true;
    }
    void reset()
    {
        for (AVBufferPool*& pool : m_pools)
            av_buffer_pool_uninit(&pool);
        std::fill(std::begin(m_linesize), std::end(m_linesize), 0);
        m_format = -1;
        m_width = m_height = 0;
        m_codec = AV_CODEC_ID_NONE;
    }

    AVBufferPool* m_pools[4] = {};
    int m_linesize[4] = {};
    int m_format = -1;
    int m_width = 0;
    int m_height = 0;
    AVCodecID m_codec = AV_CODEC_ID_NONE;
};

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

bool frameIsClean(const AVFrame* f)
{
    return !(f->flags & AV_FRAME_FLAG_CORRUPT) && f->decode_error_flags == 0;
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

// Each picture's digest as the check read it, by its place in the stream, until the write folds
// it in: spooled to the temporary folder, so that what the check leaves for the write does not
// grow with the length of the recording. The check's threads store their groups' runs; the write
// reads them back in order, a window at a time.
class DigestTable
{
public:
    // count digests, all 0 until stored.
    void open(const QString& folder, size_t count)
    {
        m_spool = std::make_unique<IndexSpool>(folder, sizeof(uint64_t));
        m_spool->resize(count);
        m_window.clear();
        m_windowBegin = 0;
    }
    void reset() { *this = DigestTable(); }
    bool empty() const { return !m_spool || m_spool->size() == 0; }

    // The digests of places [begin, begin + run.size()) (any thread; each place from one only).
    bool store(size_t begin, const std::vector<uint64_t>& run)
    {
        return m_spool && m_spool->put(begin, run.size(), run.data());
    }
    // The digest at index (one thread; read ahead in order); false when it cannot be had.
    bool at(size_t index, uint64_t* digest)
    {
        if (empty() || index >= m_spool->size())
            return false;
        if (index < m_windowBegin || index >= m_windowBegin + m_window.size()) {
            m_window.resize(std::min<size_t>(window, m_spool->size() - index));
            if (!m_spool->read(index, m_window.size(), m_window.data())) {
                m_window.clear();
                return false;
            }
            m_windowBegin = index;
        }
        *digest = m_window[index - m_windowBegin];
        return true;
    }

private:
    static constexpr size_t window = 4096;
    std::unique_ptr<IndexSpool> m_spool;
    std::vector<uint64_t> m_window;
    size_t m_windowBegin = 0;
};

// The check of an indexed stream: its groups of pictures (key frame to key frame) decoded side by
// side, each by a decoder of its own on one thread, so each group is judged as the one decoder of
// a sequential check judges it (a group starts from its key frame either way). A key frame whose
// group refers back past it (an open group of pictures) is decoded alone by the codec, which
// leaves out the pictures that would need the earlier group; they are marked Unjudged and judged
// when written (see writePass) and by decoding the result. Where a group is damaged, the pictures after the damage that the decoder confirms
// whole are found as well (recoverAfterDamage). digests receives each packet's digest as the check
// read it, kept in digestFolder. False when a packet could not be had or its digest kept: the
// caller then checks sequentially.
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

bool isMovFamily(const AVOutputFormat* f)
{
    return av_match_name(f->name, "mov,mp4,ipod,3gp,3g2,psp,ismv,f4v") != 0;
}

// Per packet of each stream: whether it lies in a group (key frame to key frame) that is carried
// over through a PictureBridge, because damage in it would cost the rest of the group.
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

} // namespace

void CodecContextFree::operator()(AVCodecContext* c) const
{
    avcodec_free_context(&c);
}

void PacketFree::operator()(AVPacket* p) const
{
    av_packet_free(&p);
}

void FrameFree::operator()(AVFrame* f) const
{
    av_frame_free(&f);
}

void OutputContextFree::operator()(AVFormatContext* c) const
{
    if (c->pb)
        avio_closep(&c->pb);
    avformat_free_context(c);
}

QString avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

OutputContextPtr newOutput(const AVOutputFormat* fmt, const QString& partial)
{
    // "file:" keeps a name with a colon from being read as another protocol.
    const QByteArray path = "file:" + QFile::encodeName(partial);
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, fmt, nullptr, path.constData()) < 0 || !raw)
        return {};
    return OutputContextPtr(raw);
}

WriteResult startOutput(AVFormatContext* oc, const char* refusal, PacketSource::TagLayout tagLayout)
{
    // The context keeps the name it was made for.
    if (avio_open(&oc->pb, oc->url, AVIO_FLAG_WRITE) < 0)
        return WriteResult::Failed;
    AVDictionary* options = nullptr;
    if (isMovFamily(oc->oformat))
        av_dict_set(&options, "movflags", "+faststart", 0);
    if (tagLayout.id3v2Version >= 0 && av_match_name(oc->oformat->name, "mp3")) {
        av_dict_set_int(&options, "id3v2_version", tagLayout.id3v2Version, 0);
        av_dict_set_int(&options, "write_id3v1", tagLayout.id3v1 ? 1 : 0, 0);
    }
    const int header = avformat_write_header(oc, &options);
    av_dict_free(&options);
    if (header < 0) {
        qInfo().noquote() << oc->oformat->name << refusal << avError(header);
        return WriteResult::Refused;
    }
    return WriteResult::Done;
}

WriteResult endOutput(AVFormatContext* oc)
{
    if (av_write_trailer(oc) < 0 || avio_closep(&oc->pb) < 0)
        return WriteResult::Failed;
    return WriteResult::Done;
}

int commitOutput(WriteResult result, SafeOutput& output, const QString& finalPath, QString* written,
                 const Verify& verify, const CheckedPictures& checked)
{
    switch (result) {
    case WriteResult::Done:
        break;
    case WriteResult::Refused:
        return Unreadable;
    case WriteResult::Empty:
        return NothingRecoverable;
    case WriteResult::Failed:
        return NotWritable;
    }
    if (verify) {
        if (const int verdict = verify(output.partialPath(), checked); verdict != Success)
            return verdict;
    }
    switch (output.commit(finalPath)) {
    case SafeOutput::Commit::Done:
        if (written)
            *written = finalPath;
        return Success;
    case SafeOutput::Commit::Exists:
        qWarning().noquote() << "not replacing the existing file" << finalPath;
        return NotWritable;
    case SafeOutput::Commit::Failed:
        break;
    }
    return NotWritable;
}

const CheckedPictures::Stream* CheckedPictures::find(int index) const
{
    const auto it = std::find_if(streams.begin(), streams.end(), [index](const Stream& s) { return s.index == index; });
    return it == streams.end() ? nullptr : &*it;
}

Yield measure(const QString& path, bool soundOnly, const CheckedPictures& checked)
{
    Yield yield;
    DecoderLogWatch logWatch;
    const InputPtr fmt = openInput(path);
    if (!fmt)
        return yield;
    logWatch.watch(fmt.get());
    yield.opened = true;
    avformat_find_stream_info(fmt.get(), nullptr);
    if (logWatch.erred(fmt.get()))
        ++yield.problems;

    const unsigned n = fmt->nb_streams;
    // Decoded as a player decodes: the codec's defaults, no stricter checks than it makes.
    std::vector<CodecContextPtr> decoders(n);
    std::vector<int64_t> frames(n, 0);
    std::vector<double> seconds(n, 0); // frame by frame: a stream may change its rate midway
    // Per stream compared with what its check decoded: the entry, and the digest of what it holds.
    std::vector<const CheckedPictures::Stream*> compared(n, nullptr);
    std::vector<uint64_t> digests(n, 0);
    for (unsigned i = 0; i < n; ++i) {
        const AVStream* st = fmt->streams[i];
        const AVCodecParameters* par = st->codecpar;
        const bool picture = par->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC);
        if (!isMediaStream(par, soundOnly) || par->codec_type == AVMEDIA_TYPE_SUBTITLE
            || (par->codec_type == AVMEDIA_TYPE_VIDEO && !picture))
            continue;
        if (const CheckedPictures::Stream* c = picture ? checked.find(int(i)) : nullptr) {
            if (c->codecId == int(par->codec_id) && c->configuration == packetDigest(par->extradata, par->extradata_size)) {
                compared[i] = c;
                continue;
            }
            qInfo().noquote() << "the written pictures of stream" << i << "are not read back as checked: decoded";
        }
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        CodecContextPtr ctx(codec ? avcodec_alloc_context3(codec) : nullptr);
        if (!ctx || avcodec_parameters_to_context(ctx.get(), par) < 0 || avcodec_open2(ctx.get(), codec, nullptr) < 0) {
            ++yield.problems;
            continue;
        }
        logWatch.watch(ctx.get());
        decoders[i] = std::move(ctx);
    }
    PacketPtr pkt(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!pkt || !frame)
        return yield;
    auto receive = [&](unsigned i) {
        AVCodecContext* dec = decoders[i].get();
        for (;;) {
            const int r = avcodec_receive_frame(dec, frame.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                break;
            if (r < 0) {
                ++yield.problems;
                break;
            }
            if (!frameIsClean(frame.get()))
                ++yield.problems;
            ++frames[i];
            if (frame->sample_rate > 0)
                seconds[i] += double(frame->nb_samples) / frame->sample_rate;
            av_frame_unref(frame.get());
        }
        if (logWatch.erred(dec, true))
            ++yield.problems;
    };
    int readErrors = 0;
    for (;;) {
        const int r = av_read_frame(fmt.get(), pkt.get());
        if (r == AVERROR_EOF)
            break;
        if (r < 0) {
            ++yield.problems;
            if (++readErrors > maxReadErrors || avio_feof(fmt->pb))
                break;
            continue;
        }
        readErrors = 0;
        const auto si = unsigned(pkt->stream_index);
        if (si < n && compared[si]) {
            if (pkt->flags & AV_PKT_FLAG_CORRUPT)
                ++yield.problems;
            digests[si] = foldDigest(digests[si], packetDigest(pkt->data, pkt->size));
            ++frames[si];
        } else if (si < n && decoders[si]) {
            int sent = avcodec_send_packet(decoders[si].get(), pkt.get());
            if (sent == AVERROR(EAGAIN)) {
                receive(si);
                sent = avcodec_send_packet(decoders[si].get(), pkt.get());
            }
            if (sent < 0)
                ++yield.problems;
            receive(si);
        }
        av_packet_unref(pkt.get());
        if (logWatch.erred(fmt.get()))
            ++yield.problems;
    }
    for (unsigned i = 0; i < n; ++i) {
        if (const CheckedPictures::Stream* c = compared[i]) {
            if (uint64_t(frames[i]) != c->packets || digests[i] != c->digest) {
                ++yield.problems;
                qWarning().noquote() << "the written pictures of stream" << i << "are not the ones checked:" << frames[i]
                                     << "packets read back of" << c->packets << "written"
                                     << (uint64_t(frames[i]) == c->packets ? "(their bytes differ)" : "");
            }
        } else if (!decoders[i]) {
            continue;
        } else {
            avcodec_send_packet(decoders[i].get(), nullptr);
            receive(i);
        }
        const AVCodecParameters* par = fmt->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO)
            yield.pictures = std::max(yield.pictures, frames[i]);
        else if (par->codec_type == AVMEDIA_TYPE_AUDIO)
            yield.soundSeconds = std::max(yield.soundSeconds, seconds[i]);
    }
    return yield;
}

bool keepsAtLeast(const Yield& result, const Yield& floor, QString* reason)
{
    QString why;
    if (!result.opened)
        why = QStringLiteral("the result does not open");
    else if (result.problems > 0)
        why = QStringLiteral("the result does not decode cleanly (%1 problems)").arg(result.problems);
    else if (double(result.pictures) < std::min(double(floor.pictures) * 0.98, double(floor.pictures) - 1))
        why = QStringLiteral("the result keeps %1 of %2 pictures").arg(result.pictures).arg(floor.pictures);
    else if (result.soundSeconds < std::min(floor.soundSeconds * 0.98, floor.soundSeconds - 0.05))
        why = QStringLiteral("the result keeps %1 of %2 s of sound").arg(result.soundSeconds).arg(floor.soundSeconds);
    else if (result.pictures == 0 && result.soundSeconds <= 0)
        why = QStringLiteral("the result holds nothing");
    if (reason)
        *reason = why;
    return why.isEmpty();
}

Verify verifyAgainst(const Yield& floor, bool soundOnly)
{
    return [floor, soundOnly](const QString& partial, const CheckedPictures& checked) {
        QElapsedTimer timer;
        timer.start();
        const Yield result = measure(partial, soundOnly, checked);
        QString reason;
        if (keepsAtLeast(result, floor, &reason)) {
            qInfo().noquote() << "verified in" << timer.elapsed() << "ms:" << result.pictures << "pictures"
                               << (checked.streams.empty() ? "decoded," : "as checked,") << result.soundSeconds
                               << "s of sound, against" << floor.pictures << "and" << floor.soundSeconds;
            return int(Success);
        }
        qWarning().noquote() << "the result is not kept:" << reason;
        return int(NothingRecoverable);
    };
}

bool isPictureStream(const AVCodecParameters* par)
{
    return par && par->codec_type == AVMEDIA_TYPE_VIDEO && isMediaStream(par, false);
}

bool isReadableRegularFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    // The name may have changed between the two looks: judge what was opened.
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular;
}

struct FileSource::Private
{
    QString path;
    int fd = -1; // the file as it was checked: every rewind reads it again, never the name
    AVFormatContext* fmt = nullptr;
    int readErrors = 0;

    ~Private()
    {
        close();
        if (fd >= 0)
            ::close(fd);
    }

    void close()
    {
        closeInput(&fmt);
    }

    bool open()
    {
        close();
        readErrors = 0;
        // Read-only through the descriptor; nothing here can write to the source.
        if (openInput(&fmt, fd, path) < 0)
            return false;
        avformat_find_stream_info(fmt, nullptr);
        return true;
    }
};

FileSource::FileSource(const QString& path)
    : d(std::make_unique<Private>())
{
    d->path = path;
    d->fd = openChecked(path);
    d->open();
}

FileSource::~FileSource()
{
    d->close();
}

bool FileSource::isOpen() const
{
    return d->fmt != nullptr;
}

bool FileSource::hasVideo() const
{
    if (!d->fmt)
        return false;
    for (unsigned i = 0; i < d->fmt->nb_streams; ++i) {
        const AVStream* st = d->fmt->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)
            && isMediaStream(st->codecpar, false))
            return true;
    }
    return false;
}

int FileSource::streamCount() const
{
    return d->fmt ? int(d->fmt->nb_streams) : 0;
}

const AVCodecParameters* FileSource::parameters(int stream) const
{
    return d->fmt->streams[stream]->codecpar;
}

int FileSource::timeBaseNum(int stream) const
{
    return d->fmt->streams[stream]->time_base.num;
}

int FileSource::timeBaseDen(int stream) const
{
    return d->fmt->streams[stream]->time_base.den;
}

const AVDictionary* FileSource::tags(int stream) const
{
    if (!d->fmt || stream >= int(d->fmt->nb_streams))
        return nullptr;
    return stream < 0 ? d->fmt->metadata : d->fmt->streams[stream]->metadata;
}

PacketSource::TagLayout FileSource::tagLayout() const
{
    TagLayout layout;
    if (!d->fmt || !d->fmt->iformat || !av_match_name(d->fmt->iformat->name, "mp3") || d->fd < 0)
        return layout;
    unsigned char head[4] = {};
    const bool v2 = ::pread(d->fd, head, sizeof head, 0) == ssize_t(sizeof head) && std::memcmp(head, "ID3", 3) == 0;
    // The writer knows versions 3 and 4; a 2.2 tag's frames are rewritten as 2.3's.
    if (v2)
        layout.id3v2Version = head[3] >= 4 ? 4 : 3;
    struct stat st{};
    unsigned char tail[3] = {};
    layout.id3v1 = ::fstat(d->fd, &st) == 0 && st.st_size >= 128
                   && ::pread(d->fd, tail, sizeof tail, st.st_size - 128) == ssize_t(sizeof tail)
                   && std::memcmp(tail, "TAG", 3) == 0;
    // A file with neither keeps whatever tags came from elsewhere (an APE tag) the writer's way.
    if (!v2)
        layout.id3v2Version = layout.id3v1 ? 0 : -1;
    return layout;
}

bool FileSource::rewind()
{
    const int before = streamCount();
    return d->open() && streamCount() == before;
}

// A cut PCM file ends in a packet the demuxer could only partly read, which it flags corrupt;
// the whole samples in it are as good as any before them (a decoder plays them), so the packet is
// cut to whole sample frames and kept.
static void keepWholeSamples(const AVFormatContext* fmt, AVPacket* pkt)
{
    if (!(pkt->flags & AV_PKT_FLAG_CORRUPT) || pkt->stream_index < 0 || unsigned(pkt->stream_index) >= fmt->nb_streams)
        return;
    const AVCodecParameters* par = fmt->streams[pkt->stream_index]->codecpar;
    const bool pcm = par->codec_id >= AV_CODEC_ID_FIRST_AUDIO && par->codec_id < AV_CODEC_ID_ADPCM_IMA_QT;
    if (!pcm || par->block_align <= 0)
        return;
    const int whole = pkt->size - pkt->size % par->block_align;
    if (whole <= 0)
        return;
    av_shrink_packet(pkt, whole);
    pkt->flags &= ~AV_PKT_FLAG_CORRUPT;
}

int FileSource::next(AVPacket* pkt)
{
    if (!d->fmt)
        return AVERROR_EOF;
    for (;;) {
        const int r = av_read_frame(d->fmt, pkt);
        if (r >= 0) {
            d->readErrors = 0;
            keepWholeSamples(d->fmt, pkt);
            return 0;
        }
        if (r == AVERROR_EOF || ++d->readErrors > maxReadErrors)
            return AVERROR_EOF;
        if (avio_feof(d->fmt->pb))
            return AVERROR_EOF;
    }
}

namespace {

// The check of the streams marked in `streams`, decoded in the order src.next() gives from where
// it stands: their flags are set, indexed by each packet's place in its stream. False when the
// decoding could not be set up.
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
        if (par->codec_type != AVMEDIA_TYPE_SUBTITLE)
            decoders[i] = std::make_unique<WatchedDecoder>(openDecoder(par), logWatch);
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

} // namespace

int writeChecked(PacketSource& src, const QString& outPath, const QString& temporaryFolder,
                 const WriteOptions& options, QString* written)
{
    const int n = src.streamCount();
    std::vector<bool> keep(size_t(n), false);
    bool any = false;
    for (int i = 0; i < n; ++i) {
        keep[size_t(i)] = isMediaStream(src.parameters(i), options.audioOnly);
        any = any || keep[size_t(i)];
    }
    if (!any)
        return Unreadable;

    // Made before the long check, so a folder that cannot take it fails the job at once. Unnamed:
    // a job cut short by the end of the connection or a kill leaves nothing in the folder.
    SafeOutput output(temporaryFolder, SafeOutput::Mode::Unnamed);
    if (!output.isOpen())
        return NotWritable;

    // First pass: decode every kept stream and flag what fails. The watch outlives the decoders.
    QElapsedTimer stage;
    stage.start();
    DecoderLogWatch logWatch;
    std::vector<std::vector<unsigned char>> flags(static_cast<size_t>(n));
    std::vector<DigestTable> digests(static_cast<size_t>(n));
    // Pictures of an indexed source are checked group by group on every core; the rest in order,
    // read through the source's own order on a thread of its own meanwhile (the side-by-side check
    // only takes packets by place). A stream whose indexed check could not have its packets is
    // then checked in order after all.
    std::vector<bool> indexed(size_t(n), false);
    std::vector<bool> inOrder(size_t(n), false);
    for (int i = 0; i < n; ++i) {
        const AVCodecParameters* par = src.parameters(i);
        indexed[size_t(i)] = keep[size_t(i)] && par->codec_type == AVMEDIA_TYPE_VIDEO && src.indexedPackets(i) > 0;
        inOrder[size_t(i)] = keep[size_t(i)] && !indexed[size_t(i)];
    }
    std::future<bool> ordered;
    const bool anyInOrder = std::find(inOrder.begin(), inOrder.end(), true) != inOrder.end();
    const bool anyIndexed = std::find(indexed.begin(), indexed.end(), true) != indexed.end();
    if (anyInOrder) {
        ordered = std::async(anyIndexed ? std::launch::async : std::launch::deferred,
                             [&] { return checkInOrder(src, inOrder, logWatch, flags); });
    }
    std::vector<bool> again(size_t(n), false);
    for (int i = 0; i < n; ++i) {
        if (indexed[size_t(i)]
            && !checkIndexed(src, i, src.parameters(i), logWatch, flags[size_t(i)], digests[size_t(i)], temporaryFolder)) {
            digests[size_t(i)].reset();
            again[size_t(i)] = true;
        }
    }
    const qint64 indexedMs = stage.elapsed();
    if (ordered.valid() && !ordered.get())
        return NotWritable;
    if (std::find(again.begin(), again.end(), true) != again.end()) {
        if (!src.rewind() || !checkInOrder(src, again, logWatch, flags))
            return NotWritable;
    }

    // Streams with nothing clean are left out, so a container is not asked for an empty track.
    bool anyClean = false;
    for (int i = 0; i < n; ++i) {
        bool clean = false;
        for (unsigned char fl : flags[size_t(i)])
            clean = clean || !(fl & Bad);
        keep[size_t(i)] = keep[size_t(i)] && clean;
        anyClean = anyClean || (keep[size_t(i)] && src.parameters(i)->codec_type != AVMEDIA_TYPE_SUBTITLE);
    }
    if (!anyClean)
        return NothingRecoverable;

    const QByteArray outName = QFile::encodeName(outPath);
    const AVOutputFormat* fmt = av_guess_format(nullptr, outName.constData(), nullptr);
    const AVOutputFormat* matroska = av_guess_format("matroska", nullptr, nullptr);
    const QFileInfo outInfo(outPath);
    const QString matroskaPath = outInfo.path() + QLatin1Char('/') + outInfo.completeBaseName() + QStringLiteral(".mkv");
    QString finalPath = outPath;
    if (!fmt) {
        if (!options.matroskaFallback)
            return Unreadable;
        fmt = matroska;
        finalPath = matroskaPath;
    }
    const qint64 checkMs = stage.restart();
    const std::vector<std::vector<bool>> bridged =
        options.carryDamagedGroups ? bridgedGroups(src, keep, flags) : std::vector<std::vector<bool>>(flags.size());
    CheckedPictures copiedAsChecked;
    WriteResult result = writePass(src, keep, flags, bridged, digests, fmt, output.partialPath(), &copiedAsChecked);
    if (result == WriteResult::Refused && options.matroskaFallback && fmt != matroska) {
        fmt = matroska;
        finalPath = matroskaPath;
        result = writePass(src, keep, flags, bridged, digests, fmt, output.partialPath(), &copiedAsChecked);
    }
    digests.clear();
    qInfo().noquote() << QStringLiteral("checked by decoding in %1 ms (pictures side by side in %2 ms), written in %3 ms")
                             .arg(checkMs)
                             .arg(indexedMs)
                             .arg(stage.elapsed());
    return commitOutput(result, output, finalPath, written, options.verify, copiedAsChecked);
}

int repairFile(const QString& source, const QString& outPath, const QString& temporaryFolder,
               const WriteOptions& options, QString* written)
{
    if (!isReadableRegularFile(source))
        return Unreadable;
    FileSource src(source);
    if (!src.isOpen())
        return Unreadable;
    return writeChecked(src, outPath, temporaryFolder, options, written);
}

} // namespace MediaIO
