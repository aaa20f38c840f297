// Makes the sample files into the folder given as the first argument: one row of the table below
// per file. The add-files zone's clips are H.264 and AAC in MP4, one second at 160 x 120; photos
// are JPEGs drawn by Qt; documents are small packages written by libzip and a hand-made PDF. The
// repair samples are then damaged the way their names say, deterministically, so every build
// makes the same bytes. The model card's movies are made from the card covers (SVGs in the image
// folder given as the second argument): three silent seconds at 360 x 244 wiping from the cover
// blurred, or in greys for a colorizer, to the cover itself. Exits non-zero when any file could
// not be made.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <zip.h>

#include <QByteArray>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

// ---- Media -------------------------------------------------------------------------------------

struct Encoder
{
    // The encoder context and the frame belong to this struct, while the stream belongs to the
    // output AVFormatContext and is freed with it.
    AVCodecContext* context = nullptr;
    AVStream* stream = nullptr;
    // One frame is refilled for each picture or block of samples instead of being allocated anew.
    AVFrame* frame = nullptr;
    // Timestamp of the next frame in the codec's time base: a picture number for video, a sample
    // number for audio. After two AAC frames of 1024 samples it is 2048.
    std::int64_t next = 0;
    // Given to packets the encoder leaves without one (codec time base), so the container's
    // length counts the last frame too; 0 leaves them as they come.
    std::int64_t frameDuration = 0;
    // Both calls accept a pointer that is still null, so a writer may return early with a
    // half-filled Encoder.
    ~Encoder()
    {
        av_frame_free(&frame);
        avcodec_free_context(&context);
    }
};

// Hands one frame to the encoder and writes whatever packets it gives back, which may be none or
// several. A null frame tells the encoder that no more input follows and drains the packets it
// still holds; after that it takes no further frames.
bool send(AVFormatContext* out, Encoder& e, AVFrame* frame)
{
    if (avcodec_send_frame(e.context, frame) < 0)
        return false;
    AVPacket* packet = av_packet_alloc();
    bool ok = true;
    for (;;) {
        const int r = avcodec_receive_packet(e.context, packet);
        // EAGAIN means the encoder wants another frame first, EOF that a drain has ended. Both are
        // normal ends of the loop; other negative results are errors.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            break;
        if (r < 0) {
            ok = false;
            break;
        }
        // The fallback length is in codec time base units, so it has to be filled in before the
        // rescaling below.
        if (packet->duration == 0)
            packet->duration = e.frameDuration;
        // The muxer may choose another time base for the stream when the header is written. With a
        // codec at 1/25 and a stream at 1/12800, timestamp 3 becomes 1536; unscaled, the clip
        // would play far too fast.
        av_packet_rescale_ts(packet, e.context->time_base, e.stream->time_base);
        packet->stream_index = e.stream->index;
        // The muxer takes over the packet's data and leaves the packet blank, so the same packet
        // can serve the next round.
        if (av_interleaved_write_frame(out, packet) < 0) {
            ok = false;
            break;
        }
    }
    av_packet_free(&packet);
    return ok;
}

// Sets up a 44.1 kHz stereo encoder, its stream in out and one reusable frame. It must run before
// the container's header is written, since the header describes the streams. On failure the
// caller's Encoder frees whatever was made so far.
bool openAudio(AVFormatContext* out, Encoder& audio, const AVCodec* codec, AVSampleFormat format, int bitRate)
{
    audio.context = avcodec_alloc_context3(codec);
    audio.context->sample_fmt = format;
    audio.context->sample_rate = 44100;
    av_channel_layout_default(&audio.context->ch_layout, 2);
    audio.context->bit_rate = bitRate;
    audio.context->time_base = AVRational{1, 44100};
    // Containers such as MP4 keep the codec's setup data in their header instead of in the
    // packets. The encoder has to know this before it is opened.
    if (out->oformat->flags & AVFMT_GLOBALHEADER)
        audio.context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(audio.context, codec, nullptr) < 0)
        return false;
    audio.stream = avformat_new_stream(out, nullptr);
    // Copied only after the encoder is open, because opening it fills in the setup data the
    // container header needs.
    avcodec_parameters_from_context(audio.stream->codecpar, audio.context);
    audio.stream->time_base = audio.context->time_base;
    audio.frame = av_frame_alloc();
    audio.frame->format = format;
    // The encoder fixes its frame size when it is opened: 1024 samples for AAC, 1152 for MP3. The
    // fallback serves encoders that report 0 because they take any length.
    audio.frame->nb_samples = audio.context->frame_size > 0 ? audio.context->frame_size : 1152;
    audio.frame->sample_rate = 44100;
    av_channel_layout_copy(&audio.frame->ch_layout, &audio.context->ch_layout);
    // The buffer's size follows from the format, sample count and channel layout, so those are set
    // first.
    return av_frame_get_buffer(audio.frame, 0) >= 0;
}

// A tone of the frame's length; planar float or planar 32-bit float both take this.
bool sendTone(AVFormatContext* out, Encoder& audio, double frequency)
{
    // The encoder may still hold a reference to the last frame's samples. This gives the frame a
    // buffer of its own in that case, so that refilling it does not change sound already handed
    // over.
    if (av_frame_make_writable(audio.frame) < 0)
        return false;
    for (int ch = 0; ch < 2; ++ch) {
        auto* samples = reinterpret_cast<float*>(audio.frame->data[ch]);
        // The phase is counted from the start of the clip, not of the frame, so the wave runs on
        // across frame borders without a click.
        for (int s = 0; s < audio.frame->nb_samples; ++s)
            samples[s] = 0.3f * float(std::sin(2 * M_PI * frequency * double(audio.next + s) / 44100.0));
    }
    // The frame is stamped with its first sample's number before the counter moves on: 0, 1024,
    // 2048 and so on for AAC.
    audio.frame->pts = audio.next;
    audio.next += audio.frame->nb_samples;
    return send(out, audio, audio.frame);
}

// The table fills this by position, as in {1, false, true}, so the order of the fields matters.
struct ClipSpec
{
    // 0 is a moving diagonal ramp, 1 a chequerboard that flips, and other values a sine ripple. It
    // also picks the tone's pitch.
    int pattern = 0;       // which moving picture
    // Sets both chroma planes to the neutral 128; the luma is the same as in the coloured clip.
    bool gray = false;     // black and white
    // Puts the moov box before the media data. When false it comes after the media, which the
    // sample that is cut before its index depends on.
    bool indexFirst = true;
};

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kFps = 25;

// Encodes kFps pictures, one second, with a tone beside them. The order is fixed: encoders and
// streams, then the file and its header, then frames, then both drains, then the trailer. A
// failure on the way returns false and may leave a partial file, which main removes.
bool writeClip(const QString& path, const ClipSpec& recipe)
{
    const QByteArray file = QFile::encodeName(path);
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "mp4", file.constData()) < 0 || !out)
        return false;
    // Declared before the encoders and so destroyed after them. It closes the file, if one was
    // opened, before freeing the context that holds its handle; on success this happens after the
    // trailer, so a caller can read the finished file back at once.
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> guard(out, [](AVFormatContext* c) {
        if (c->pb)
            avio_closep(&c->pb);
        avformat_free_context(c);
    });

    Encoder video;
    const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
    // The encoder is asked for by name, so an FFmpeg build without libx264 fails here.
    if (!h264)
        return false;
    video.context = avcodec_alloc_context3(h264);
    video.context->width = kWidth;
    video.context->height = kHeight;
    video.context->pix_fmt = AV_PIX_FMT_YUV420P;
    video.context->time_base = AVRational{1, kFps};
    video.context->framerate = AVRational{kFps, 1};
    video.context->gop_size = kFps;
    // Without B-frames the packets leave in display order. With the key frame interval above, only
    // the first picture has to be a key frame.
    video.context->max_b_frames = 0;
    video.context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "ultrafast", 0);
    const int opened = avcodec_open2(video.context, h264, &options);
    // Options the encoder did not use stay in the dictionary. It is freed before the result is
    // checked, so a failed open does not leak it.
    av_dict_free(&options);
    if (opened < 0)
        return false;
    video.stream = avformat_new_stream(out, nullptr);
    avcodec_parameters_from_context(video.stream->codecpar, video.context);
    video.stream->time_base = video.context->time_base;
    video.frame = av_frame_alloc();
    video.frame->format = AV_PIX_FMT_YUV420P;
    video.frame->width = kWidth;
    video.frame->height = kHeight;
    if (av_frame_get_buffer(video.frame, 0) < 0)
        return false;

    Encoder audio;
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac || !openAudio(out, audio, aac, AV_SAMPLE_FMT_FLTP, 96000))
        return false;

    // The file is created only once both encoders are open, so a missing codec leaves nothing on
    // disk.
    if (avio_open(&out->pb, file.constData(), AVIO_FLAG_WRITE) < 0)
        return false;
    AVDictionary* mux = nullptr;
    // The muxer first writes the index at the end, then moves it to the front while writing the
    // trailer.
    if (recipe.indexFirst)
        av_dict_set(&mux, "movflags", "+faststart", 0);
    const int header = avformat_write_header(out, &mux);
    av_dict_free(&mux);
    if (header < 0)
        return false;

    for (int i = 0; i < kFps; ++i) {
        // As with the audio frame, the encoder may still be reading the previous picture.
        if (av_frame_make_writable(video.frame) < 0)
            return false;
        for (int y = 0; y < kHeight; ++y) {
            std::uint8_t* row = video.frame->data[0] + y * video.frame->linesize[0];
            for (int x = 0; x < kWidth; ++x) {
                // The ramp is x + y + 4i, so it moves by four levels a frame. The chequerboard has
                // 16-pixel squares of 40 or 200 that swap every fifth frame. The ripple stays
                // between 28 and 228.
                const int v = recipe.pattern == 0 ? x + y + i * 4
                            : recipe.pattern == 1 ? ((x / 16 + y / 16 + i / 5) % 2) * 160 + 40
                                                : int(128 + 100 * std::sin((x + i * 3) / 12.0) * std::cos(y / 10.0));
                // The ramp can reach 159 + 119 + 96 = 374, so it first wraps at 256 and is then
                // held in the 16 to 235 range of limited-range luma. A sum of 260 wraps to 4 and
                // is stored as 16.
                row[x] = std::uint8_t(std::clamp(v & 0xff, 16, 235));
            }
        }
        // In 4:2:0 each chroma plane has half the width and half the height of the picture.
        for (int plane = 1; plane < 3; ++plane) {
            for (int y = 0; y < kHeight / 2; ++y) {
                std::uint8_t* row = video.frame->data[plane] + y * video.frame->linesize[plane];
                // The coloured case repeats every 32 steps and drifts with the frame number. Plane
                // 1 runs from 128 up to 176, plane 2 from 128 down to 90.
                for (int x = 0; x < kWidth / 2; ++x)
                    row[x] = recipe.gray ? 128 : std::uint8_t(128 + (plane == 1 ? 50 : -40) * ((x + y + i) % 32) / 32);
            }
        }
        video.frame->pts = video.next++;
        if (!send(out, video, video.frame))
            return false;
        // Adds sound until it reaches the end of the picture just sent, which keeps both streams
        // close together in the file. The first picture ends at 0.04 s: one AAC frame reaches
        // 0.023 s and a second 0.046 s, so two are sent.
        while (double(audio.next) / 44100.0 < double(video.next) / kFps) {
            // The three patterns sound at 330, 440 and 550 Hz.
            if (!sendTone(out, audio, 330.0 + 110.0 * recipe.pattern))
                return false;
        }
    }
    // Both encoders may still hold packets, and those must reach the container before the trailer
    // closes it.
    if (!send(out, video, nullptr) || !send(out, audio, nullptr))
        return false;
    return av_write_trailer(out) == 0;
}

// Follows writeClip's order with a single audio stream. Frames are whole, so the file runs
// slightly past one second: 39 frames of 1152 samples, 44928 in all.
bool writeMp3(const QString& path)
{
    const QByteArray file = QFile::encodeName(path);
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "mp3", file.constData()) < 0 || !out)
        return false;
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> guard(out, [](AVFormatContext* c) {
        if (c->pb)
            avio_closep(&c->pb);
        avformat_free_context(c);
    });
    Encoder audio;
    const AVCodec* lame = avcodec_find_encoder_by_name("libmp3lame");
    if (!lame || !openAudio(out, audio, lame, AV_SAMPLE_FMT_FLTP, 128000))
        return false;
    // The header is tried only once the file is open, and it must be written before the first
    // packet.
    if (avio_open(&out->pb, file.constData(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(out, nullptr) < 0)
        return false;
    while (audio.next < 44100) {
        if (!sendTone(out, audio, 440.0))
            return false;
    }
    return send(out, audio, nullptr) && av_write_trailer(out) == 0;
}

// ---- Model-card movies ------------------------------------------------------------------------

constexpr int kCardWidth = 360;
// Both sides must be even, since fillYuv420 and the 4:2:0 format take pixels in blocks of 2 x 2.
constexpr int kCardHeight = 244;
// Few frames keep the build fast; a wipe reads well at this rate.
constexpr int kCardFps = 10;
// 30 pictures, three seconds.
constexpr int kCardFrames = 3 * kCardFps;

// BT.601 limited range, as the stream is tagged; chroma is the mean of each 2 x 2 block.
void fillYuv420(AVFrame* frame, const QImage& rgb)
{
    // Reads the rows as 32-bit QRgb values, so the picture must be RGB32, of even size and no
    // larger than the frame.
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        // Rows are found through linesize, not the width, because FFmpeg may pad each row for
        // alignment.
        std::uint8_t* luma = frame->data[0] + y * frame->linesize[0];
        // The weights are in 256ths and add up to 220, and the 128 rounds. White gives (220 * 255
        // + 128) >> 8 = 219, plus 16 is 235; black gives 16.
        for (int x = 0; x < rgb.width(); ++x)
            luma[x] = std::uint8_t(((66 * qRed(line[x]) + 129 * qGreen(line[x]) + 25 * qBlue(line[x]) + 128) >> 8) + 16);
    }
    for (int y = 0; y < rgb.height() / 2; ++y) {
        const auto* top = reinterpret_cast<const QRgb*>(rgb.constScanLine(2 * y));
        const auto* bottom = reinterpret_cast<const QRgb*>(rgb.constScanLine(2 * y + 1));
        std::uint8_t* u = frame->data[1] + y * frame->linesize[1];
        std::uint8_t* v = frame->data[2] + y * frame->linesize[2];
        for (int x = 0; x < rgb.width() / 2; ++x) {
            const QRgb px[4] = {top[2 * x], top[2 * x + 1], bottom[2 * x], bottom[2 * x + 1]};
            int r = 0, g = 0, b = 0;
            for (QRgb c : px) {
                r += qRed(c);
                g += qGreen(c);
                b += qBlue(c);
            }
            r /= 4;
            g /= 4;
            b /= 4;
            // Each formula's weights add up to zero, so any grey gives exactly 128, no colour.
            // Pure red gives 90 here and 240 in the next line.
            u[x] = std::uint8_t(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
            v[x] = std::uint8_t(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
        }
    }
}

// A silent H.264 movie of the given pictures (RGB32, kCardWidth x kCardHeight), index first.
bool writeSilentMovie(const QString& path, const std::function<QImage(int)>& pictureAt)
{
    // Asks pictureAt once for each frame number, from 0 to kCardFrames - 1 in order, and encodes
    // the picture before asking for the next. The callback is not kept after the return, so
    // callers may capture their locals by reference.
    const QByteArray file = QFile::encodeName(path);
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "mp4", file.constData()) < 0 || !out)
        return false;
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> guard(out, [](AVFormatContext* c) {
        if (c->pb)
            avio_closep(&c->pb);
        avformat_free_context(c);
    });

    Encoder video;
    // One tick of the 1/kCardFps time base, so the last picture also stays for a tenth of a
    // second.
    video.frameDuration = 1;
    const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
    if (!h264)
        return false;
    video.context = avcodec_alloc_context3(h264);
    video.context->width = kCardWidth;
    video.context->height = kCardHeight;
    video.context->pix_fmt = AV_PIX_FMT_YUV420P;
    // These four tags tell a player how to turn the pixels back into RGB. They must match the
    // matrix and range in fillYuv420, or the colours shift.
    video.context->color_range = AVCOL_RANGE_MPEG;
    video.context->colorspace = AVCOL_SPC_SMPTE170M;
    video.context->color_primaries = AVCOL_PRI_SMPTE170M;
    video.context->color_trc = AVCOL_TRC_SMPTE170M;
    video.context->time_base = AVRational{1, kCardFps};
    video.context->framerate = AVRational{kCardFps, 1};
    // As long as the whole movie, so no second key frame is forced at an interval.
    video.context->gop_size = kCardFrames;
    video.context->max_b_frames = 0;
    video.context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "ultrafast", 0);
    // The bytes x264 produces can depend on its thread count, which otherwise follows the
    // machine's cores. One thread keeps them the same from one machine to another.
    av_dict_set(&options, "threads", "1", 0);
    const int opened = avcodec_open2(video.context, h264, &options);
    av_dict_free(&options);
    if (opened < 0)
        return false;
    video.stream = avformat_new_stream(out, nullptr);
    avcodec_parameters_from_context(video.stream->codecpar, video.context);
    video.stream->time_base = video.context->time_base;
    video.frame = av_frame_alloc();
    video.frame->format = AV_PIX_FMT_YUV420P;
    video.frame->width = kCardWidth;
    video.frame->height = kCardHeight;
    if (av_frame_get_buffer(video.frame, 0) < 0)
        return false;

    if (avio_open(&out->pb, file.constData(), AVIO_FLAG_WRITE) < 0)
        return false;
    AVDictionary* mux = nullptr;
    av_dict_set(&mux, "movflags", "+faststart", 0);
    const int header = avformat_write_header(out, &mux);
    av_dict_free(&mux);
    if (header < 0)
        return false;
    for (int i = 0; i < kCardFrames; ++i) {
        const QImage picture = pictureAt(i);
        // A null picture or one of another size is refused here: a larger one would make
        // fillYuv420 write past the frame's planes.
        if (picture.size() != QSize(kCardWidth, kCardHeight) || av_frame_make_writable(video.frame) < 0)
            return false;
        // Grants the pixel layout fillYuv420 relies on, whatever format the callback returned.
        fillYuv420(video.frame, picture.convertToFormat(QImage::Format_RGB32));
        video.frame->pts = video.next++;
        if (!send(out, video, video.frame))
            return false;
    }
    return send(out, video, nullptr) && av_write_trailer(out) == 0;
}

// Gives a null image when the SVG is missing or cannot be parsed; both callers turn that into a
// failure.
QImage renderSvg(const QString& path)
{
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};
    QImage image(kCardWidth, kCardHeight, QImage::Format_RGB32);
    // A new QImage holds undefined pixels and an SVG may leave parts unpainted, so the ground is
    // made white first.
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(0, 0, kCardWidth, kCardHeight));
    return image;
}

// Half a second of the "before", a two-second wipe from the left, half a second of the "after".
// An enhancement goes from its cover blurred to its cover, so it ends on what the card shows when
// it stops. A colorizer's cover is already in greys: it goes from that cover, in greys, to the
// coloured cover of the same scene, or the movie would show no change at all.
bool writeCardMovie(const QString& path, const QString& coverSvg, const QString& colourSvg)
{
    // The two paths alone decide the kind of movie: the same path twice means an enhancement that
    // starts blurred, two different ones a colorizer that starts in greys.
    const bool colorizer = coverSvg != colourSvg;
    const QImage cover = renderSvg(coverSvg);
    const QImage after = colorizer ? renderSvg(colourSvg) : cover;
    if (cover.isNull() || after.isNull())
        return false;
    // A blur by way of a smooth shrink and growth: soft enough to read as "before", and cheap.
    const QImage before = colorizer
        ? cover.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_RGB32)
        : cover.scaled(kCardWidth / 12, kCardHeight / 12, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
              .scaled(kCardWidth, kCardHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
              .convertToFormat(QImage::Format_RGB32);
    // The captured pictures outlive the call, as all frames are made before writeSilentMovie
    // returns.
    return writeSilentMovie(path, [&](int i) {
        // Half a second of hold, then two seconds of travel. Frames 0 to 5 give 0, frame 15 gives
        // (1.5 - 0.5) / 2 = 0.5 and an edge at 180, and frames 25 to 29 give 1.
        const double progress = std::clamp((double(i) / kCardFps - 0.5) / 2.0, 0.0, 1.0);
        const int edge = int(std::lround(progress * kCardWidth));
        // A shared copy that separates when it is painted on, so the "before" picture stays whole
        // for the next frame.
        QImage frame = before;
        QPainter p(&frame);
        p.drawImage(QRect(0, 0, edge, kCardHeight), after, QRect(0, 0, edge, kCardHeight));
        // The two-pixel line marks the moving edge. It is left out at both ends, so the held
        // frames show the bare pictures.
        if (edge > 0 && edge < kCardWidth)
            p.fillRect(QRect(edge - 1, 0, 2, kCardHeight), Qt::white);
        p.end();
        return frame;
    });
}

// The AI tool pages' previews. An enhancement preview wipes from its scene blurred to the scene,
// as the card movies do. A colorization preview wipes from the scene in greys to its colours
// ("in") or from its colours back to greys ("out"); the dark appearance's variants are the same
// frames under a dark veil, so they sit quietly on a dark page.
bool writeColoringMovie(const QString& path, const QString& sceneSvg, bool out, bool dark)
{
    // Both pictures come from this one drawing, so the shapes match exactly and only the colour
    // changes across the wipe.
    const QImage colour = renderSvg(sceneSvg);
    if (colour.isNull())
        return false;
    // Going through an 8-bit grey format drops the colour; the way back to RGB32 gives both
    // pictures the same format.
    const QImage greys = colour.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_RGB32);
    // These only refer to the two images above, which live until writeSilentMovie has returned.
    const QImage& before = out ? colour : greys;
    const QImage& after = out ? greys : colour;
    return writeSilentMovie(path, [&](int i) {
        const double progress = std::clamp((double(i) / kCardFps - 0.5) / 2.0, 0.0, 1.0);
        const int edge = int(std::lround(progress * kCardWidth));
        QImage frame = before;
        QPainter p(&frame);
        p.drawImage(QRect(0, 0, edge, kCardHeight), after, QRect(0, 0, edge, kCardHeight));
        if (edge > 0 && edge < kCardWidth)
            p.fillRect(QRect(edge - 1, 0, 2, kCardHeight), Qt::white);
        // Painted last, so it also dims the white edge line. At an alpha of 110 out of 255 the red
        // of a white pixel falls from 255 to about 149.
        if (dark)
            p.fillRect(frame.rect(), QColor(10, 16, 40, 110));
        p.end();
        return frame;
    });
}

// ---- Bytes -------------------------------------------------------------------------------------

QByteArray readAll(const QString& path)
{
    // An unreadable file and an empty one look the same to the caller; damage takes both as a
    // failure.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    // Truncating matters when a shortened sample is written over its longer original: without it
    // the old tail would remain.
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Rewrites the file through a change of its bytes; fails when the change finds nothing to change.
bool damage(const QString& path, const std::function<bool(QByteArray&)>& change)
{
    // The steps stop at the first failure, so a change that returns false leaves the file on disk
    // as it was.
    QByteArray bytes = readAll(path);
    return !bytes.isEmpty() && change(bytes) && writeAll(path, bytes);
}

// Overwrites count bytes from the given offset with pseudo-random ones, stopping at the end of the
// array. The length stays the same, so later offsets in the file still hold. The start must not be
// negative.
void scramble(QByteArray& bytes, qsizetype from, qsizetype count)
{
    // The seed is set afresh on each call, so the same range gets the same bytes in every run. It
    // must not be zero: the shifts and XORs below would then give only zeros.
    std::uint32_t s = 0x2545f491u;
    for (qsizetype i = from; i < from + count && i < bytes.size(); ++i) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        bytes[i] = char(s & 0xff);
    }
}

// ---- Photos ------------------------------------------------------------------------------------

QImage picture(int pattern)
{
    // One small scene in three variants, 0 to 2. The pattern picks the sky's colours, moves the
    // circle and the square, and brightens the green ground.
    QImage image(320, 240, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 240);
    sky.setColorAt(0, pattern == 1 ? QColor(255, 170, 90) : QColor(90, 160, 235));
    sky.setColorAt(1, pattern == 2 ? QColor(40, 60, 120) : QColor(235, 240, 250));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 210, 60));
    // The centre goes from (240, 60) for pattern 0 to (160, 80) for pattern 2.
    p.drawEllipse(QPointF(240 - pattern * 40, 60 + pattern * 10), 28, 28);
    p.setBrush(QColor(60, 140 + pattern * 30, 70));
    p.drawRect(0, 170, 320, 70);
    p.setBrush(QColor(150, 90, 60));
    // Drawn after the ground, whose top ten rows it covers, since it spans 120 to 180 and the
    // ground starts at 170.
    p.drawRect(60 + pattern * 50, 120, 60, 60);
    p.end();
    return image;
}

bool writeJpeg(const QString& path, const QImage& image)
{
    // The format is named outright, so it does not depend on the path's extension.
    return image.save(path, "JPEG", 85);
}

// The offset of the first JPEG marker 0xFF <marker>, or -1.
qsizetype jpegMarker(const QByteArray& bytes, unsigned char marker)
{
    // Starts behind the two-byte start-of-image marker and stops one byte early, since each test
    // reads a pair. The casts are needed where char is signed, as 0xFF would compare as -1 there.
    for (qsizetype i = 2; i + 1 < bytes.size(); ++i) {
        if (static_cast<unsigned char>(bytes[i]) == 0xFF && static_cast<unsigned char>(bytes[i + 1]) == marker)
            return i;
    }
    return -1;
}

// ---- Documents ---------------------------------------------------------------------------------

bool writeZip(const QString& path, const QList<std::pair<const char*, QByteArray>>& entries)
{
    // Starts from no file at all, so nothing of an earlier archive can end up in the new one.
    QFile::remove(path);
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    // libzip reads the buffers at zip_close: keep them alive until then.
    QList<QByteArray> keep;
    for (const auto& [name, data] : entries) {
        // Shares the entry's bytes. If the list grows, the QByteArray objects may move but their
        // data does not, so pointers given to libzip earlier stay valid.
        keep << data;
        // The final 0 tells libzip not to free the buffer, which still belongs to the list.
        zip_source_t* source = zip_source_buffer(archive, keep.last().constData(), zip_uint64_t(keep.last().size()), 0);
        if (!source || zip_file_add(archive, name, source, ZIP_FL_OVERWRITE) < 0) {
            // A source passes to the archive only when zip_file_add succeeds, so it has to be
            // freed here. A null source is accepted too.
            zip_source_free(source);
            // Drops the archive without writing anything.
            zip_discard(archive);
            return false;
        }
    }
    // The file is actually written here, so errors in reading the buffers or writing to disk show
    // up only now.
    return zip_close(archive) == 0;
}

// The part name has to match the entry name given to writeZip, with a leading slash added, or a
// reader cannot tell what the part is.
const QByteArray kContentTypesDocx =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)";
// Leads a reader from the package to its main part; the target is relative to the package root.
const QByteArray kRelsDocx =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)";

// Builds the body from 40 numbered paragraphs, 0 to 39, which gives the package some content to
// recover.
QByteArray documentXml()
{
    QByteArray body;
    for (int i = 0; i < 40; ++i)
        body += "<w:p><w:r><w:t>A sample page of a document that needs repair, paragraph " + QByteArray::number(i)
            + ".</w:t></w:r></w:p>";
    // The declaration has to be the very first bytes of the part, so the literal opens directly
    // with it.
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)"
        + body + "</w:body></w:document>";
}

// Compared with the document package, the worksheet needs an entry of its own beside the workbook.
const QByteArray kContentTypesXlsx =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>)";
const QByteArray kRelsXlsx =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)";
// The sheet is named only by the id rId1, which kWorkbookRels resolves to the worksheet part. The
// two ids must agree.
const QByteArray kWorkbook =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)";
// This target is relative to the workbook's folder, so it leads to xl/worksheets/sheet1.xml.
const QByteArray kWorkbookRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)";

QByteArray sheetXml()
{
    QByteArray rows;
    // Rows count from 1, as cell references do. Row 3 holds 51 in A3 and 9 in B3.
    for (int r = 1; r <= 60; ++r)
        rows += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r) + "\"><v>"
            + QByteArray::number(r * 17) + "</v></c><c r=\"B" + QByteArray::number(r) + "\"><v>"
            + QByteArray::number(r * r) + "</v></c></row>";
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
        + rows + "</sheetData></worksheet>";
}

// A one-page PDF with a text stream, its cross-reference table at the right offsets.
QByteArray pdf()
{
    QByteArray content = "BT /F1 18 Tf 72 720 Td (A sample document that needs repair.) Tj ET\n";
    // The object at index i becomes object i + 1, and references such as "4 0 R" rely on that
    // order. Inserting an object means renumbering them.
    QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray out = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // Taken before the object is added, so it points at the object's first byte. The first one
        // is 9, the length of the version line.
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    // The count is one higher than the number of objects because entry 0, the head of the free
    // list, is always there.
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes long, as readers compute its position. Hence the ten
    // padded digits and the space before the line end: offset 9 becomes 0000000009.
    for (qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    // startxref tells a reader where the table begins; readers start from the end of the file and
    // follow this number back.
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// The WAV header and one second of a 16-bit stereo tone.
QByteArray wav()
{
    const int rate = 44100;
    QByteArray data;
    for (int s = 0; s < rate; ++s) {
        // The peak of 9000 fits well within 16 bits. Both channels get the same sample.
        const auto v = qint16(9000 * std::sin(2 * M_PI * 523.0 * s / rate));
        for (int ch = 0; ch < 2; ++ch) {
            // The low byte goes first, as WAV is little-endian; writing byte by byte gives the
            // same file on any machine.
            data += char(v & 0xff);
            data += char((v >> 8) & 0xff);
        }
    }
    auto le32 = [](quint32 v) {
        QByteArray b(4, 0);
        for (int i = 0; i < 4; ++i)
            b[i] = char((v >> (8 * i)) & 0xff);
        return b;
    };
    auto le16 = [](quint16 v) { return QByteArray{char(v & 0xff), char(v >> 8)}; };
    // The 36 counts the header bytes behind the first size field: 4 for WAVE, 24 for the format
    // chunk and 8 for the data chunk's head. With 44100 * 4 = 176400 bytes of sound the RIFF size
    // is 176436. A sample pair takes 4 bytes, which gives both the byte rate and the block size.
    return "RIFF" + le32(quint32(36 + data.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(2) + le32(rate)
        + le32(rate * 4) + le16(4) + le16(16) + "data" + le32(quint32(data.size())) + data;
}

// ---- The table ---------------------------------------------------------------------------------

struct Row
{
    // The file's name inside the output folder, read as UTF-8.
    const char* name;
    // Gets the full path and returns true only when the file is complete. It may leave a partial
    // file behind on failure.
    std::function<bool(const QString& path)> make;
};

// Nothing is drawn or encoded while the list is built; each row only stores how to make its file.
// The SVG paths are worked out here and kept by value, so the rows do not need images afterwards.
QList<Row> table(const QDir& images)
{
    // The returned function keeps its own copy of the recipe, since the argument is gone by the
    // time the row runs.
    const auto clip = [](ClipSpec recipe) { return [recipe](const QString& p) { return writeClip(p, recipe); }; };
    const auto photo = [](int pattern, bool gray) {
        return [pattern, gray](const QString& p) {
            const QImage image = picture(pattern);
            return writeJpeg(p, gray ? image.convertToFormat(QImage::Format_Grayscale8) : image);
        };
    };
    // A card movie from the cover of its name; a colorizer's ends on the coloured cover of the
    // same scene (the enhancement cover drawn with the same shapes).
    const auto card = [&images](const char* cover, const char* colour = nullptr) {
        const auto svg = [&images](const char* name) {
            return images.filePath(QString::fromLatin1(name) + QStringLiteral(".img.svg"));
        };
        // Without a second name both paths are equal, which writeCardMovie takes as an
        // enhancement.
        return [from = svg(cover), to = svg(colour ? colour : cover)](const QString& p) {
            return writeCardMovie(p, from, to);
        };
    };
    const auto scene = [&images](const char* name) {
        // Scenes end in .svg alone, unlike the covers, which end in .img.svg.
        const QString svg = images.filePath(QString::fromLatin1(name) + QStringLiteral(".svg"));
        // Passing the path twice selects the blurred start.
        return [svg](const QString& p) { return writeCardMovie(p, svg, svg); };
    };
    const auto coloring = [&images](const char* name, bool out, bool dark) {
        const QString svg = images.filePath(QString::fromLatin1(name) + QStringLiteral(".svg"));
        return [svg, out, dark](const QString& p) { return writeColoringMovie(p, svg, out, dark); };
    };
    return {
        // Video repair: cut before its index; its index box renamed away; cut in the media.
        {"Can't play 1.mp4",
         [](const QString& p) {
             // The index has to be last in this clip, so that cutting it off leaves all of the
             // media.
             return writeClip(p, {0, false, false})
                 && damage(p, [](QByteArray& b) {
                        // Searched from the end, so that the same four bytes turning up by chance
                        // in the media are passed over.
                        const qsizetype moov = b.lastIndexOf("moov");
                        if (moov < 8)
                            return false;
                        // A box starts with its four-byte size, just before the name. With the
                        // name at 9000 the file is cut at 8996, exactly between media and index.
                        b.truncate(moov - 4);
                        return true;
                    });
         }},
        {"Can't play 2.mp4",
         [](const QString& p) {
             return writeClip(p, {1, false, true}) && damage(p, [](QByteArray& b) {
                        // The index is at the front here, so the first match is the one wanted.
                        const qsizetype moov = b.indexOf("moov");
                        if (moov < 0)
                            return false;
                        // Covers the box's size, its name and the first 56 bytes of what it holds.
                        // The media behind it is untouched.
                        scramble(b, moov - 4, 64);
                        return true;
                    });
         }},
        {"Incomplete playback.mp4",
         [](const QString& p) {
             return writeClip(p, {2, false, true}) && damage(p, [](QByteArray& b) {
                        // The index comes first, so it still describes the whole second while the
                        // tail of the media is gone. The multiplication comes first, because 6 /
                        // 10 alone would be 0 in integers.
                        b.truncate(b.size() * 6 / 10);
                        return true;
                    });
         }},
        // Photo repair: scrambled picture data without its end marker; no frame header; cut in half.
        {"Wrong Color.jpg",
         [](const QString& p) {
             return writeJpeg(p, picture(0)) && damage(p, [](QByteArray& b) {
                        // 0xDA starts the scan, the compressed picture data.
                        const qsizetype scan = jpegMarker(b, 0xDA);
                        // With at least 400 bytes from the marker on, the midpoint lies 200 or
                        // more behind it, past the scan's own header, and the 48 bytes end well
                        // before the end marker.
                        if (scan < 0 || b.size() < scan + 400)
                            return false;
                        // For a scan at 600 in a file of 6600 bytes, bytes 3600 to 3647 are
                        // overwritten.
                        scramble(b, scan + (b.size() - scan) / 2, 48);
                        // Removes the two-byte end-of-image marker.
                        b.chop(2);
                        return true;
                    });
         }},
        {"Can't open.jpg",
         [](const QString& p) {
             return writeJpeg(p, picture(1)) && damage(p, [](QByteArray& b) {
                        // 0xC0 is the frame header of a baseline JPEG, which holds the picture's
                        // size and components.
                        const qsizetype frame = jpegMarker(b, 0xC0);
                        if (frame < 0)
                            return false;
                        // Twelve bytes take in the marker, the length, the sample depth, height,
                        // width and component count, so a decoder no longer learns the picture's
                        // size.
                        scramble(b, frame, 12);
                        return true;
                    });
         }},
        {"Half picture.jpg",
         [](const QString& p) {
             return writeJpeg(p, picture(2)) && damage(p, [](QByteArray& b) {
                        b.truncate(b.size() / 2);
                        return true;
                    });
         }},
        {"VideoEnhance1.mp4", clip({0, false, true})},
        {"VideoEnhance2.mp4", clip({1, false, true})},
        {"VideoEnhance3.mp4", clip({2, false, true})},
        {"VideoColorizer1.mp4", clip({0, true, true})},
        {"VideoColorizer2.mp4", clip({1, true, true})},
        {"VideoColorizer3.mp4", clip({2, true, true})},
        {"PhotoEnhance1.jpg", photo(0, false)},
        {"PhotoEnhance2.jpg", photo(1, false)},
        {"PhotoEnhance3.jpg", photo(2, false)},
        {"PhotoColorizer1.jpg", photo(0, true)},
        {"PhotoColorizer2.jpg", photo(1, true)},
        {"PhotoColorizer3.jpg", photo(2, true)},
        // Documents: a package cut before its directory; a PDF without its end and table; a
        // package whose sheet's local header is overwritten.
        {"Mendcraft1.docx",
         [](const QString& p) {
             return writeZip(p, {{"[Content_Types].xml", kContentTypesDocx}, {"_rels/.rels", kRelsDocx},
                                 {"word/document.xml", documentXml()}})
                 && damage(p, [](QByteArray& b) {
                        // These four bytes open an entry of the zip's central directory. The
                        // search runs from the end, so the cut takes the last entry and the end
                        // record behind it, by which readers find the directory.
                        const qsizetype directory = b.lastIndexOf(QByteArray("PK\x01\x02", 4));
                        if (directory < 0)
                            return false;
                        b.truncate(directory);
                        return true;
                    });
         }},
        {"Mendcraft2.pdf",
         [](const QString& p) {
             QByteArray bytes = pdf();
             // The table's keyword comes before the one in startxref, so the first match is the
             // table. All five objects stay whole.
             bytes.truncate(bytes.indexOf("xref"));
             return writeAll(p, bytes);
         }},
        {"Mendcraft3.xlsx",
         [](const QString& p) {
             return writeZip(p, {{"[Content_Types].xml", kContentTypesXlsx}, {"_rels/.rels", kRelsXlsx},
                                 {"xl/workbook.xml", kWorkbook}, {"xl/_rels/workbook.xml.rels", kWorkbookRels},
                                 {"xl/worksheets/sheet1.xml", sheetXml()}})
                 && damage(p, [](QByteArray& b) {
                        // The sheet's local header (30 bytes before its name) loses its
                        // signature and sizes, so the directory points at nothing readable.
                        const qsizetype sheet = b.indexOf("xl/worksheets/sheet1.xml");
                        // Makes sure the match is the name in a local header and not the same text
                        // elsewhere in the package, before anything is overwritten.
                        if (sheet < 30 || b.mid(sheet - 30, 4) != QByteArray("PK\x03\x04", 4))
                            return false;
                        // Exactly the fixed part of the header; the name and the compressed sheet
                        // behind it stay as they are.
                        scramble(b, sheet - 30, 30);
                        return true;
                    });
         }},
        // Audio: frames overwritten in the middle; a format code no decoder knows.
        {"AudioRepair1.mp3",
         [](const QString& p) {
             return writeMp3(p) && damage(p, [](QByteArray& b) {
                        // The first and last thirds keep their frames. In a file of 15000 bytes,
                        // 5000 to 9999 are overwritten.
                        scramble(b, b.size() / 3, b.size() / 3);
                        return true;
                    });
         }},
        {"AudioRepair2.wav",
         [](const QString& p) {
             QByteArray bytes = wav();
             // Bytes 20 and 21 hold the format code, behind the 12-byte RIFF head and the format
             // chunk's 8-byte head. The 1 for plain PCM is replaced; sizes and samples stay right.
             bytes[20] = char(0x99);
             bytes[21] = char(0x99);
             return writeAll(p, bytes);
         }},
        // The model card's movies, named as the card looks them up, from the covers of the same name.
        {"VideoEnhance.general.mp4", card("VideoEnhance.general")},
        {"VideoColorizer.general.mp4", card("VideoColorizer.general", "VideoEnhance.general")},
        {"ImageEnhance.general.mp4", card("ImageEnhance.general")},
        {"ImageColorizer.general.mp4", card("ImageColorizer.general", "ImageEnhance.general")},
        {"ImageEnhance.denoise.mp4", card("ImageEnhance.denoise")},
        {"VideoEnhance.face.mp4", card("VideoEnhance.face")},
        {"VideoColorizer.face.mp4", card("VideoColorizer.face", "VideoEnhance.face")},
        {"ImageEnhance.face.mp4", card("ImageEnhance.face")},
        {"ImageColorizer.face.mp4", card("ImageColorizer.face", "ImageEnhance.face")},
        {"VideoEnhance.anime.mp4", card("VideoEnhance.anime")},
        // The AI hub's and the add-file pages' previews, from the scenes of the card stills.
        {"video_enhance.mp4", scene("videoEnhance")},
        {"photo_enhance.mp4", scene("photoEnhance")},
        {"video_enhance_small.mp4", scene("videoEnhance")},
        {"photo_enhance_small.mp4", scene("photoEnhance")},
        // Colour-in and colour-out: the hub's video card plays 4 then 3, its photo card 3 then 4;
        // the add-file pages play 1 then 2.
        {"video_coloring1.mp4", coloring("videoEnhance", false, false)},
        {"video_coloring2.mp4", coloring("videoEnhance", true, false)},
        {"video_coloring3.mp4", coloring("videoEnhance", true, false)},
        {"video_coloring4.mp4", coloring("videoEnhance", false, false)},
        {"photo_coloring1.mp4", coloring("photoEnhance", false, false)},
        {"photo_coloring2.mp4", coloring("photoEnhance", true, false)},
        {"photo_coloring3.mp4", coloring("photoEnhance", false, false)},
        {"photo_coloring4.mp4", coloring("photoEnhance", true, false)},
        {"video_coloring1_dark.mp4", coloring("videoEnhance", false, true)},
        {"video_coloring2_dark.mp4", coloring("videoEnhance", true, true)},
        {"video_coloring3_dark.mp4", coloring("videoEnhance", true, true)},
        {"video_coloring4_dark.mp4", coloring("videoEnhance", false, true)},
        {"photo_coloring1_dark.mp4", coloring("photoEnhance", false, true)},
        {"photo_coloring2_dark.mp4", coloring("photoEnhance", true, true)},
        {"photo_coloring3_dark.mp4", coloring("photoEnhance", false, true)},
        {"photo_coloring4_dark.mp4", coloring("photoEnhance", true, true)},
    };
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <output folder> <cover image folder>\n", argv[0]);
        return 2;
    }
    // Drawing needs no screen: run headless unless told otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Reads the platform variable as it is constructed, so the default above has to be set first.
    QGuiApplication app(argc, argv);
    // Keeps the encoders' and muxers' progress notes out of the build output; errors still show.
    av_log_set_level(AV_LOG_ERROR);
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const QDir images(QString::fromLocal8Bit(argv[2]));
    // Succeeds as well when the folder is already there.
    if (!QDir().mkpath(folder.path()))
        return 1;
    int failures = 0;
    // A failed row does not stop the run, so one pass names all samples that could not be made.
    for (const Row& row : table(images)) {
        const QString path = folder.filePath(QString::fromUtf8(row.name));
        if (!row.make(path)) {
            std::fprintf(stderr, "could not make %s\n", row.name);
            // A partial or undamaged file must not stay behind and be taken for a finished sample.
            QFile::remove(path);
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
