/*
 * Makes small media files with a sine tone as their sound, through the libav* encoders and muxers,
 * and reads a file's sound back by decoding it. The writers share one path: begin picks the
 * container, openSound adds a stream per encoder, writeHeader opens the file, sendTone and drain
 * alternate until the wanted length is reached, then a null frame flushes each encoder before the
 * trailer. Streams have to exist before the header is written, and the trailer has to come after
 * the last packet. Failures come back as false, or as a default Sound, while the owning structs
 * release the libav objects.
 */
#include "SoundFixtures.h"

#include "MediaFixtures.h"

#include <QByteArray>
#include <QFile>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

namespace SoundFixtures {

namespace {

// The libav free functions take the address of a pointer and null it. Here that is the deleter's
// own parameter, so each unique_ptr can hand over its raw pointer directly.
struct PacketFree
{
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree
{
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct CodecFree
{
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;

// Owns the muxer context and its open file. The destructor closes the file first, because pb is
// reached through the context; pb is still null if the file was never opened, which avio_closep
// accepts.
struct Output
{
    AVFormatContext* oc = nullptr;
    ~Output()
    {
        if (oc) {
            avio_closep(&oc->pb);
            avformat_free_context(oc);
        }
    }
};

struct Track
{
    CodecPtr ctx;
    // Borrowed: the stream belongs to the format context and is freed with it.
    AVStream* st = nullptr;
};

// One channel per tone, each a little higher, so a swapped or lost channel would sound different.
void fillTone(AVFrame* f, int64_t start, int rate)
{
    const auto fmt = AVSampleFormat(f->format);
    const bool planar = av_sample_fmt_is_planar(fmt) != 0;
    const int channels = f->ch_layout.nb_channels;
    const int bytes = av_get_bytes_per_sample(fmt);
    for (int i = 0; i < f->nb_samples; ++i) {
        for (int c = 0; c < channels; ++c) {
            // start + i counts samples from the beginning of the track, so the wave runs on across
            // frame borders without a click. Channel 0 sounds at 440 Hz, channel 1 at 550 Hz, and
            // the peak is 0.3 of full scale.
            const double v = 0.3 * std::sin(2 * M_PI * (440.0 + 110.0 * c) * double(start + i) / rate);
            // Planar formats keep a buffer per channel, packed ones interleave the channels in
            // data[0]. In packed 16-bit stereo, sample 3 of channel 1 lies at byte (3 * 2 + 1) * 2
            // = 14.
            uint8_t* p = planar ? f->data[c] + i * bytes : f->data[0] + (i * channels + c) * bytes;
            // The layout is already settled in p, so mapping to the packed format lets one case
            // serve both variants of a sample type.
            switch (av_get_packed_sample_fmt(fmt)) {
            // Unsigned 8-bit sound is silent at 128, not 0; with the 0.3 peak the values stay
            // between 90 and 166.
            case AV_SAMPLE_FMT_U8:
                *p = uint8_t(128 + std::lround(v * 127));
                break;
            case AV_SAMPLE_FMT_S16: {
                const auto x = int16_t(std::lround(v * 32767));
                std::memcpy(p, &x, sizeof x);
                break;
            }
            case AV_SAMPLE_FMT_S32: {
                const auto x = int32_t(std::lround(v * 2147483647.0));
                std::memcpy(p, &x, sizeof x);
                break;
            }
            case AV_SAMPLE_FMT_S64: {
                // The factor stays a little under 2^63 (about 9.223e18), since the largest int64_t
                // has no exact double.
                const auto x = int64_t(std::llround(v * 9.2e18));
                std::memcpy(p, &x, sizeof x);
                break;
            }
            case AV_SAMPLE_FMT_FLT: {
                const auto x = float(v);
                std::memcpy(p, &x, sizeof x);
                break;
            }
            case AV_SAMPLE_FMT_DBL:
                std::memcpy(p, &v, sizeof v);
                break;
            default:
                break;
            }
        }
    }
}

// Needs the context from begin, whose container flags it reads, and must run before writeHeader,
// as it adds the stream. Returns false when this libav build lacks the encoder or the encoder
// refuses the settings.
bool openSound(AVFormatContext* oc, Track& t, const char* encoder, int rate, int channels, bool deep = false)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder);
    if (!codec)
        return false;
    t.ctx.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = t.ctx.get();
    c->sample_rate = rate;
    av_channel_layout_default(&c->ch_layout, channels);
    c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    // 24-bit samples travel in the 32-bit format, with bits_per_raw_sample telling how many bits
    // count. An encoder that does not take S32 is turned down by avcodec_open2 below.
    if (deep) {
        c->sample_fmt = AV_SAMPLE_FMT_S32;
        c->bits_per_raw_sample = 24;
    }
    c->time_base = AVRational{1, rate};
    const AVCodecDescriptor* desc = avcodec_descriptor_get(codec->id);
    if (desc && (desc->props & AV_CODEC_PROP_LOSSY))
        c->bit_rate = 128000;
    // Such containers keep the codec's setup data in their own header. The flag must be set before
    // avcodec_open2, which then produces that data as extradata.
    if (oc->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(c, codec, nullptr) < 0)
        return false;
    t.st = avformat_new_stream(oc, nullptr);
    // Copied only after the encoder is open, because opening fills in values such as the
    // extradata.
    if (!t.st || avcodec_parameters_from_context(t.st->codecpar, c) < 0)
        return false;
    // A wish, not a promise: avformat_write_header may choose another time base for the stream.
    t.st->time_base = c->time_base;
    return true;
}

bool drain(AVFormatContext* oc, Track& t, AVPacket* pkt)
{
    return MediaFixtures::drainEncoder(oc, t.ctx.get(), t.st, pkt);
}

// Sends one frame of tone (the encoder's frame size, or 1024 samples) unless *samples reached end.
bool sendTone(Track& t, int64_t* samples, int64_t end, AVFrame* frame)
{
    AVCodecContext* c = t.ctx.get();
    // A frame_size of 0 means the encoder takes frames of any length, as PCM does.
    const int size = c->frame_size > 0 ? c->frame_size : 1024;
    // True for encoders that accept nothing but full frames. Their last frame then runs past end:
    // with 1152 samples a frame, 44100 wanted samples become 39 frames, or 44928 samples. Other
    // encoders get a last frame cut to the 324 samples left.
    const bool whole = c->frame_size > 0 && !(c->codec->capabilities & (AV_CODEC_CAP_VARIABLE_FRAME_SIZE | AV_CODEC_CAP_SMALL_LAST_FRAME));
    // Callers check that *samples is below end before each call; otherwise this size would be zero
    // or negative.
    frame->nb_samples = whole ? size : int(std::min<int64_t>(size, end - *samples));
    frame->format = c->sample_fmt;
    frame->sample_rate = c->sample_rate;
    av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
    // Allocates from nb_samples, format and ch_layout, so those have to be set first.
    if (av_frame_get_buffer(frame, 0) < 0)
        return false;
    fillTone(frame, *samples, c->sample_rate);
    // The encoder's time base is 1/rate, so the timestamp is simply the sample number.
    frame->pts = *samples;
    *samples += frame->nb_samples;
    const int r = avcodec_send_frame(c, frame);
    // The encoder keeps its own reference to the data. Unref also resets the fields, which is why
    // they are set anew for each frame and why one AVFrame can serve sound and pictures in turn.
    av_frame_unref(frame);
    return r >= 0;
}

bool begin(Output& out, const QString& path, const char* muxer)
{
    const QByteArray name = QFile::encodeName(path);
    return avformat_alloc_output_context2(&out.oc, nullptr, muxer, name.constData()) >= 0 && out.oc;
}

// Call once all streams are added. This is the step that creates the file, so an encoder that
// fails to open earlier leaves nothing at path.
bool writeHeader(Output& out, const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    return avio_open(&out.oc->pb, name.constData(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out.oc, nullptr) >= 0;
}

} // namespace

bool writeTone(const QString& path, const char* muxer, const char* encoder, double seconds, int sampleRate, int channels,
               bool deepSamples)
{
    Output out;
    Track a;
    if (!begin(out, path, muxer) || !openSound(out.oc, a, encoder, sampleRate, channels, deepSamples) || !writeHeader(out, path))
        return false;
    PacketPtr pkt(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    const auto end = int64_t(seconds * sampleRate);
    int64_t samples = 0;
    bool ok = true;
    while (ok && samples < end)
        ok = sendTone(a, &samples, end, frame.get()) && drain(out.oc, a, pkt.get());
    // A null frame tells the encoder that no more input comes; the drain after it collects the
    // packets it was still holding back.
    avcodec_send_frame(a.ctx.get(), nullptr);
    ok = ok && drain(out.oc, a, pkt.get()) && av_write_trailer(out.oc) >= 0;
    return ok;
}

bool writeTones(const QString& path, const char* muxer, const QStringList& encoders, double seconds)
{
    constexpr int rate = 44100;
    Output out;
    if (!begin(out, path, muxer))
        return false;
    std::vector<Track> tracks(size_t(encoders.size()));
    for (qsizetype i = 0; i < encoders.size(); ++i) {
        if (!openSound(out.oc, tracks[size_t(i)], encoders[i].toLatin1().constData(), rate, 2))
            return false;
    }
    if (!writeHeader(out, path))
        return false;
    PacketPtr pkt(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    const auto end = int64_t(seconds * rate);
    std::vector<int64_t> samples(tracks.size(), 0);
    bool ok = true;
    // Each pass sends one frame per unfinished track, so the streams lie interleaved in the file.
    // Frame sizes differ between encoders, hence a counter per track: one second takes 39 passes
    // at 1152 samples a frame but 44 at 1024. The loop ends after a pass in which no track had
    // samples left.
    for (bool more = true; ok && more;) {
        more = false;
        for (size_t i = 0; ok && i < tracks.size(); ++i) {
            if (samples[i] < end) {
                ok = sendTone(tracks[i], &samples[i], end, frame.get()) && drain(out.oc, tracks[i], pkt.get());
                more = true;
            }
        }
    }
    for (Track& t : tracks) {
        avcodec_send_frame(t.ctx.get(), nullptr);
        ok = ok && drain(out.oc, t, pkt.get());
    }
    return ok && av_write_trailer(out.oc) >= 0;
}

bool writeClipWithSound(const QString& path, const char* muxer, const char* audioEncoder, int seconds)
{
    constexpr int width = 160, height = 120, fps = 25, rate = 44100;
    Output out;
    if (!begin(out, path, muxer))
        return false;
    Track v;
    const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
    if (!x264)
        return false;
    v.ctx.reset(avcodec_alloc_context3(x264));
    v.ctx->width = width;
    v.ctx->height = height;
    v.ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    v.ctx->time_base = AVRational{1, fps};
    v.ctx->framerate = AVRational{fps, 1};
    v.ctx->gop_size = 10;
    if (out.oc->oformat->flags & AVFMT_GLOBALHEADER)
        v.ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(v.ctx->priv_data, "preset", "veryfast", 0);
    if (avcodec_open2(v.ctx.get(), x264, nullptr) < 0)
        return false;
    // Added before the sound, so the picture is stream 0 and the sound stream 1.
    v.st = avformat_new_stream(out.oc, nullptr);
    avcodec_parameters_from_context(v.st->codecpar, v.ctx.get());
    v.st->time_base = v.ctx->time_base;
    Track a;
    if (!openSound(out.oc, a, audioEncoder, rate, 2) || !writeHeader(out, path))
        return false;

    PacketPtr pkt(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    const int frames = seconds * fps;
    const int64_t end = int64_t(seconds) * rate;
    int64_t samples = 0;
    bool ok = true;
    for (int i = 0; i < frames && ok; ++i) {
        frame->width = width;
        frame->height = height;
        frame->format = AV_PIX_FMT_YUV420P;
        ok = av_frame_get_buffer(frame.get(), 0) >= 0;
        // YUV420P has one full-size brightness plane and two colour planes of half the width and
        // height.
        for (int p = 0; ok && p < 3; ++p) {
            const int h = p == 0 ? height : height / 2;
            // Each row is one flat value, and the pattern moves by 3 per picture, so neighbouring
            // pictures differ. The top brightness row is 60 in picture 0 and 63 in picture 1; the
            // % 64 keeps that plane within 60 to 123.
            for (int y = 0; y < h; ++y)
                std::memset(frame->data[p] + y * frame->linesize[p], 60 + p * 40 + (y + i * 3) % 64, size_t(frame->linesize[p]));
        }
        frame->pts = i;
        ok = ok && avcodec_send_frame(v.ctx.get(), frame.get()) >= 0 && drain(out.oc, v, pkt.get());
        av_frame_unref(frame.get());
        // Lets the sound catch up with the end of picture i, comparing samples / rate with (i + 1)
        // / fps in whole numbers. A picture lasts 1764 samples, so with 1024-sample frames two are
        // sent after picture 0, reaching 2048, and two more after picture 1, reaching 4096. After
        // the last picture the bound equals end, so no sound is left over.
        while (ok && samples < end && samples * fps < int64_t(i + 1) * rate)
            ok = sendTone(a, &samples, end, frame.get()) && drain(out.oc, a, pkt.get());
    }
    avcodec_send_frame(v.ctx.get(), nullptr);
    avcodec_send_frame(a.ctx.get(), nullptr);
    return ok && drain(out.oc, v, pkt.get()) && drain(out.oc, a, pkt.get()) && av_write_trailer(out.oc) >= 0;
}

Sound soundOf(const QString& path)
{
    Sound s;
    AVFormatContext* fmt = nullptr;
    const QByteArray name = QFile::encodeName(path);
    // A file that cannot be opened gives the default Sound with 0 streams; avformat_open_input has
    // already freed the context then.
    if (avformat_open_input(&fmt, name.constData(), nullptr, nullptr) < 0)
        return s;
    avformat_find_stream_info(fmt, nullptr);
    int index = -1;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            ++s.streams;
            if (index < 0)
                index = int(i);
        }
    }
    // Codec, rate and channels come from the stream's parameters, so they are filled even if no
    // decoder opens; seconds then stays 0.
    if (index >= 0) {
        const AVCodecParameters* par = fmt->streams[index]->codecpar;
        s.codec = QString::fromLatin1(avcodec_get_name(par->codec_id));
        s.sampleRate = par->sample_rate;
        s.channels = par->ch_layout.nb_channels;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        CodecPtr dec(codec ? avcodec_alloc_context3(codec) : nullptr);
        if (dec && avcodec_parameters_to_context(dec.get(), par) >= 0 && avcodec_open2(dec.get(), codec, nullptr) >= 0) {
            PacketPtr pkt(av_packet_alloc());
            FramePtr frame(av_frame_alloc());
            int64_t samples = 0;
            auto receive = [&] {
                // Stops on any negative result, whether the decoder wants more input or has
                // reached its end. Emptying it after each packet keeps it ready for the next.
                while (avcodec_receive_frame(dec.get(), frame.get()) >= 0) {
                    samples += frame->nb_samples;
                    av_frame_unref(frame.get());
                }
            };
            while (av_read_frame(fmt, pkt.get()) >= 0) {
                if (pkt->stream_index == index) {
                    avcodec_send_packet(dec.get(), pkt.get());
                    receive();
                }
                av_packet_unref(pkt.get());
            }
            // A null packet makes the decoder give up frames it has delayed; without it the
            // measured length could come out short.
            avcodec_send_packet(dec.get(), nullptr);
            receive();
            // The length comes from samples really decoded, not from the duration the container
            // states: 88200 samples at 44100 Hz make 2 seconds.
            if (s.sampleRate > 0)
                s.seconds = double(samples) / s.sampleRate;
        }
    }
    avformat_close_input(&fmt);
    return s;
}

} // namespace SoundFixtures
