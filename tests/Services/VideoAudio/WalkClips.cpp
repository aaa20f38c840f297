/*
 * Encodes synthetic pictures and a two-tone sound into a clip, and decodes finished clips to find
 * which pictures lie in a given byte range. write opens the container, then the encoders, then
 * sends pictures and sound in turn, and ends with a flush and the trailer; that order is needed
 * because each step uses what the one before set up. Both queries run the same decoding loop with
 * their own callback and pick pictures by packet position, which ties a shown picture to its bytes
 * in the file.
 */
#include "WalkClips.h"

#include "MediaFixtures.h"

#include <QCryptographicHash>
#include <QFile>

#include <cmath>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace WalkClips {

namespace {

// These also set the encoders' time bases, so a picture's pts is its index and a sound frame's pts
// is its first sample's number.
constexpr int rate = 25;
constexpr int soundRate = 44100;

struct ContextFree
{
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using Context = std::unique_ptr<AVCodecContext, ContextFree>;

struct FormatFree
{
    void operator()(AVFormatContext* c) const
    {
        // avformat_free_context does not close the output file, so this comes first; pb is still
        // null if write gave up before opening it.
        if (c->pb)
            avio_closep(&c->pb);
        avformat_free_context(c);
    }
};

// Returns an empty pointer if the encoder is absent from the FFmpeg in use or refuses its
// settings; write then returns false.
Context openVideo(const Spec& recipe, bool globalHeader)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(recipe.encoder);
    if (!codec)
        return {};
    Context ctx(avcodec_alloc_context3(codec));
    ctx->width = recipe.width;
    ctx->height = recipe.height;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->time_base = AVRational{1, rate};
    ctx->framerate = AVRational{rate, 1};
    ctx->gop_size = recipe.keyint;
    if (globalHeader)
        ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ctx->thread_count = 1; // the same bytes on every machine
    av_opt_set(ctx->priv_data, "preset", recipe.preset, 0);
    if (recipe.profile)
        av_opt_set(ctx->priv_data, "profile", recipe.profile, 0);
    // With keyint 150 this begins "keyint=150:min-keyint=150:scenecut=0". Scene cut detection is
    // off so that a sudden change, such as the burst picture, does not bring in a key frame of its
    // own.
    const QByteArray keys = QByteArray("keyint=") + QByteArray::number(recipe.keyint) + ":min-keyint="
        + QByteArray::number(recipe.keyint) + ":scenecut=0" + (recipe.lossless ? ":qp=0" : "") + (recipe.openGop ? ":open-gop=1" : "");
    // Each encoder knows just one of these two options; setting the other returns an error, which
    // is ignored, so no branch on the encoder is needed.
    av_opt_set(ctx->priv_data, "x264-params", keys.constData(), 0);
    av_opt_set(ctx->priv_data, "x265-params", (keys + ":log-level=error").constData(), 0);
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return {};
    return ctx;
}

Context openSound(bool globalHeader)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    Context ctx(avcodec_alloc_context3(codec));
    ctx->sample_rate = soundRate;
    ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&ctx->ch_layout, 2);
    ctx->bit_rate = 128000;
    ctx->time_base = AVRational{1, soundRate};
    if (globalHeader)
        ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Opening also fills in frame_size, the number of samples write puts in each sound frame.
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return {};
    return ctx;
}

// Moving shapes over a fine texture, so that pictures differ as a camera's do; a burst picture
// is noise throughout.
void paint(AVFrame* frame, int index, bool burst)
{
    // Seeded from the index alone, so a burst picture has the same noise on every run.
    uint32_t seed = 0x9e3779b9u * uint32_t(index + 1);
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return uint8_t(seed >> 24);
    };
    for (int y = 0; y < frame->height; ++y) {
        uint8_t* row = frame->data[0] + y * frame->linesize[0];
        for (int x = 0; x < frame->width; ++x) {
            // Squares of 24 pixels that move 3 pixels left and 1 up per picture: at x = 0, y = 0
            // picture 0 gives 0 and picture 8 gives 24 / 24 + 8 / 24 = 1, so 60. The luma below
            // peaks at 40 + 60 + 16 + 49 = 165 and cannot wrap.
            const int shape = ((x + index * 3) / 24 + (y + index) / 24) % 2 ? 60 : 0;
            row[x] = burst ? noise() : uint8_t(40 + shape + ((x * 7 + y * 13) % 17) + (index % 50));
        }
    }
    for (int plane = 1; plane < 3; ++plane) {
        for (int y = 0; y < frame->height / 2; ++y) {
            uint8_t* row = frame->data[plane] + y * frame->linesize[plane];
            for (int x = 0; x < frame->width / 2; ++x)
                row[x] = burst ? noise() : uint8_t(128 + (plane == 1 ? y : x) / 4 + index % 20);
        }
    }
}

bool drain(AVFormatContext* oc, AVCodecContext* enc, AVStream* st, AVPacket* pkt)
{
    return MediaFixtures::drainEncoder(oc, enc, st, pkt);
}

} // namespace

// False if any step fails; a partial file may then remain at path.
bool write(const QString& path, const Spec& recipe)
{
    const QByteArray name = QFile::encodeName(path);
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, recipe.muxer, name.constData()) < 0)
        return false;
    std::unique_ptr<AVFormatContext, FormatFree> oc(raw);
    // Read before the encoders open, because that is when they decide whether parameter sets go
    // into extradata or into the stream.
    const bool globalHeader = (oc->oformat->flags & AVFMT_GLOBALHEADER) != 0;
    Context video = openVideo(recipe, globalHeader);
    Context sound = openSound(globalHeader);
    if (!video || !sound)
        return false;
    AVStream* vs = avformat_new_stream(oc.get(), nullptr);
    AVStream* as = avformat_new_stream(oc.get(), nullptr);
    if (!vs || !as || avcodec_parameters_from_context(vs->codecpar, video.get()) < 0
        || avcodec_parameters_from_context(as->codecpar, sound.get()) < 0)
        return false;
    // Only a request: avformat_write_header may replace a stream's time base with one the
    // container prefers.
    vs->time_base = video->time_base;
    as->time_base = sound->time_base;
    AVDictionary* options = nullptr;
    if (recipe.indexInFront)
        av_dict_set(&options, "movflags", "+faststart", 0);
    const bool opened = avio_open(&oc->pb, name.constData(), AVIO_FLAG_WRITE) >= 0
                        && avformat_write_header(oc.get(), &options) >= 0;
    // avformat_write_header leaves unused entries in the dictionary, so it is freed on success and
    // failure alike.
    av_dict_free(&options);
    if (!opened)
        return false;

    std::unique_ptr<AVPacket, void (*)(AVPacket*)> pkt(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    int64_t samples = 0;
    bool ok = true;
    for (int i = 0; ok && i < recipe.seconds * rate; ++i) {
        // Pictures and sound share this frame and av_frame_unref clears its fields, so they are
        // set again each time. The buffer is new too, since the encoder may still hold a reference
        // to the last one.
        frame->width = recipe.width;
        frame->height = recipe.height;
        frame->format = AV_PIX_FMT_YUV420P;
        ok = av_frame_get_buffer(frame.get(), 0) >= 0;
        if (ok)
            paint(frame.get(), i, i == recipe.burstPicture);
        frame->pts = i;
        ok = ok && avcodec_send_frame(video.get(), frame.get()) >= 0 && drain(oc.get(), video.get(), vs, pkt.get());
        av_frame_unref(frame.get());
        // Compares samples / 44100 with (i + 1) / 25 in whole numbers. With 1024 samples a frame,
        // picture 0 is followed by two sound frames: 0 and 25600 are below 44100, 51200 is not.
        while (ok && samples * rate < int64_t(i + 1) * soundRate) {
            frame->nb_samples = sound->frame_size;
            frame->format = sound->sample_fmt;
            av_channel_layout_copy(&frame->ch_layout, &sound->ch_layout);
            ok = av_frame_get_buffer(frame.get(), 0) >= 0;
            for (int c = 0; ok && c < 2; ++c) {
                auto* data = reinterpret_cast<float*>(frame->data[c]);
                // The phase runs on from samples, so the tones (440 and 550 Hz) continue unbroken
                // across frames.
                for (int s = 0; s < frame->nb_samples; ++s)
                    data[s] = float(0.3 * std::sin(2 * M_PI * (440.0 + 110 * c) * double(samples + s) / soundRate));
            }
            frame->pts = samples;
            samples += frame->nb_samples;
            ok = ok && avcodec_send_frame(sound.get(), frame.get()) >= 0 && drain(oc.get(), sound.get(), as, pkt.get());
            av_frame_unref(frame.get());
        }
    }
    // A null frame makes an encoder release the pictures or sound it still holds back; these must
    // be drained before the trailer is written.
    avcodec_send_frame(video.get(), nullptr);
    avcodec_send_frame(sound.get(), nullptr);
    ok = ok && drain(oc.get(), video.get(), vs, pkt.get()) && drain(oc.get(), sound.get(), as, pkt.get());
    return ok && av_write_trailer(oc.get()) >= 0;
}

namespace {

// Calls take(frame, seconds) for every picture of the file's video, in the order a player shows
// them.
template <typename Take>
void decodePictures(const QString& path, Take take)
{
    AVFormatContext* fmt = nullptr;
    // A failed open frees the context itself. Here, as on later failures, take is simply never
    // called.
    if (avformat_open_input(&fmt, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return;
    const AVCodec* codec = nullptr;
    const int vi = avformat_find_stream_info(fmt, nullptr) >= 0 ? av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0) : -1;
    Context dec(vi >= 0 ? avcodec_alloc_context3(codec) : nullptr);
    if (dec && avcodec_parameters_to_context(dec.get(), fmt->streams[vi]->codecpar) >= 0
        && avcodec_open2(dec.get(), codec, nullptr) >= 0) {
        AVPacket* pkt = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        auto receive = [&] {
            // One packet may yield no picture or several, because decoding order differs from
            // display order.
            while (avcodec_receive_frame(dec.get(), frame) >= 0) {
                take(frame, double(frame->best_effort_timestamp) * av_q2d(fmt->streams[vi]->time_base));
                // The picture is valid only during take, which must copy whatever it wants to
                // keep.
                av_frame_unref(frame);
            }
        };
        while (av_read_frame(fmt, pkt) >= 0) {
            if (pkt->stream_index == vi && avcodec_send_packet(dec.get(), pkt) >= 0)
                receive();
            av_packet_unref(pkt);
        }
        avcodec_send_packet(dec.get(), nullptr);
        receive();
        av_packet_free(&pkt);
        av_frame_free(&frame);
    }
    avformat_close_input(&fmt);
}

} // namespace

QList<QByteArray> picturesWithin(const QString& path, qint64 from, qint64 to, double shownFrom)
{
    QList<QByteArray> out;
    decodePictures(path, [&](const AVFrame* frame, double time) {
        // For the range [1000, 5000), a packet at 1000 counts with 4000 bytes but not with 4001.
        if (frame->pkt_pos < from || frame->pkt_pos + frame->pkt_size > to || time < shownFrom)
            return;
        QCryptographicHash hash(QCryptographicHash::Sha1);
        // Hashed row by row, since linesize may exceed the width and the padding must not affect
        // the digest.
        for (int y = 0; y < frame->height; ++y)
            hash.addData(QByteArrayView(frame->data[0] + y * frame->linesize[0], frame->width));
        out.append(hash.result());
    });
    return out;
}

KeyFrame nextKeyFrame(const QString& path, qint64 offset)
{
    KeyFrame found;
    decodePictures(path, [&](const AVFrame* frame, double time) {
        // Pictures arrive in display order, so the smallest position is kept instead of the first
        // match.
        if (frame->key_frame && frame->pkt_pos >= offset && (found.offset < 0 || frame->pkt_pos < found.offset))
            found = KeyFrame{frame->pkt_pos, time};
    });
    return found;
}

} // namespace WalkClips
