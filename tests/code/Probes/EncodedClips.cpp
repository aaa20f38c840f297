/*
 * Encodes painted frames, and a generated tone if asked, into a media file through FFmpeg's
 * encoders and muxers. Both public writers take the same path: open the output, add the streams,
 * write the header, then paint, send and drain frame by frame, flush the encoders and write the
 * trailer. Streams have to exist before the header is written, and an encoder has to be open
 * before its parameters are copied to its stream. A Writer on the stack holds all the FFmpeg
 * objects, so a return at any step releases what was opened so far.
 */
#include "EncodedClips.h"

#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace qe_repair_report_tests {
namespace {

constexpr int kWidth = 96;
constexpr int kHeight = 64;
constexpr int kSampleRate = 48000;

// Owns everything one writer opens; the output file is closed before the context goes.
struct Writer {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    // Allocated with the Writer itself; OpenWriter checks all three for null before anything uses
    // them.
    AVFrame* frame = av_frame_alloc();
    AVFrame* sound = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();

    Writer() = default;
    // The destructor frees raw pointers, so a copy would free them a second time.
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer()
    {
        av_packet_free(&packet);
        av_frame_free(&sound);
        av_frame_free(&frame);
        avcodec_free_context(&audio);
        avcodec_free_context(&video);
        // OpenWriter opens a file only for muxers without AVFMT_NOFILE, so only those are closed
        // here. If the open failed, pb is null and avio_closep does nothing.
        if (format != nullptr && !(format->oformat->flags & AVFMT_NOFILE))
            avio_closep(&format->pb);
        // This also frees the streams, which is why videoStream and audioStream are not released
        // separately. A null context is accepted.
        avformat_free_context(format);
    }
};

// Moving bars over a drifting gradient: the encoder finds motion to predict, so it writes
// real P- and B-pictures that reference one another.
void PaintPicture(AVFrame* frame, int index)
{
    for (int y = 0; y < frame->height; ++y) {
        for (int x = 0; x < frame->width; ++x) {
            // Bars are 8 pixels wide and move 2 pixels to the left per frame, so after 4 frames
            // dark and light have changed places. Luma stays within 60 to 91 in one kind of bar
            // and 160 to 191 in the other.
            const bool bar = ((x + index * 2) / 8) % 2 == 0;
            frame->data[0][y * frame->linesize[0] + x] =
                static_cast<uint8_t>((bar ? 60 : 160) + ((x + y + index) & 31));
        }
    }
    // The chroma planes of YUV420P have half the size in both directions, rounded up. Their values
    // stay within 128 to 143.
    for (int plane = 1; plane < 3; ++plane) {
        for (int y = 0; y < (frame->height + 1) / 2; ++y) {
            for (int x = 0; x < (frame->width + 1) / 2; ++x)
                frame->data[plane][y * frame->linesize[plane] + x] =
                    static_cast<uint8_t>(128 + (((x + index) * plane) & 15));
        }
    }
}

void PaintBgra(AVFrame* frame, int index)
{
    for (int y = 0; y < frame->height; ++y) {
        uint8_t* row = frame->data[0] + y * frame->linesize[0];
        for (int x = 0; x < frame->width; ++x) {
            row[4 * x + 0] = static_cast<uint8_t>(x * 4 + index * 20);
            row[4 * x + 1] = static_cast<uint8_t>(y * 4);
            // Red switches between 0 and 200 in columns 8 pixels wide and swaps with each frame,
            // so neighbouring animation frames differ clearly.
            row[4 * x + 2] = static_cast<uint8_t>(((x / 8 + index) % 2) * 200);
            row[4 * x + 3] = 255;
        }
    }
}

bool Drain(Writer& writer, AVCodecContext* codec, AVStream* stream)
{
    for (;;) {
        const int received = avcodec_receive_packet(codec, writer.packet);
        // EAGAIN means the encoder wants another frame, EOF that a flush is complete. Both end the
        // loop as a success; other negative codes are failures.
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return true;
        if (received < 0)
            return false;
        // The muxer may replace the stream's time base when it writes the header, so it is read
        // here for each packet. With 1/25 in the encoder and 1/90000 in the stream, pts 1 becomes
        // 3600.
        av_packet_rescale_ts(writer.packet, codec->time_base, stream->time_base);
        writer.packet->stream_index = stream->index;
        // The call takes over the packet's data and leaves the packet blank, so the same one can
        // be used for the next round.
        if (av_interleaved_write_frame(writer.format, writer.packet) < 0)
            return false;
    }
}

bool OpenWriter(Writer& writer, const std::string& path, const char* muxer)
{
    if (writer.frame == nullptr || writer.sound == nullptr || writer.packet == nullptr ||
        avformat_alloc_output_context2(&writer.format, nullptr, muxer, path.c_str()) < 0)
        return false;
    return (writer.format->oformat->flags & AVFMT_NOFILE) ||
           avio_open(&writer.format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
}

bool AddVideo(Writer& writer, const char* encoderName, AVPixelFormat pixelFormat,
              AVRational timeBase, int keyframeInterval, AVDictionary** options)
{
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName);
    if (encoder == nullptr)
        return false;
    writer.videoStream = avformat_new_stream(writer.format, nullptr);
    writer.video = avcodec_alloc_context3(encoder);
    if (writer.videoStream == nullptr || writer.video == nullptr)
        return false;
    writer.video->width = kWidth;
    writer.video->height = kHeight;
    writer.video->pix_fmt = pixelFormat;
    writer.video->time_base = timeBase;
    writer.video->framerate = av_inv_q(timeBase);
    // With 0 the encoder's own default interval stays.
    if (keyframeInterval > 0)
        writer.video->gop_size = keyframeInterval;
    // Has to be set before avcodec_open2: the encoder then puts its headers into extradata, which
    // the copy of the parameters hands on to the muxer.
    if (writer.format->oformat->flags & AVFMT_GLOBALHEADER)
        writer.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(writer.video, encoder, options) < 0 ||
        avcodec_parameters_from_context(writer.videoStream->codecpar, writer.video) < 0)
        return false;
    writer.videoStream->time_base = timeBase;
    writer.frame->format = pixelFormat;
    writer.frame->width = kWidth;
    writer.frame->height = kHeight;
    // Rows may be padded for alignment, so the painters step by linesize and not by width.
    return av_frame_get_buffer(writer.frame, 0) >= 0;
}

bool AddAac(Writer& writer)
{
    const AVCodec* encoder = avcodec_find_encoder_by_name("aac");
    if (encoder == nullptr)
        return false;
    writer.audioStream = avformat_new_stream(writer.format, nullptr);
    writer.audio = avcodec_alloc_context3(encoder);
    if (writer.audioStream == nullptr || writer.audio == nullptr)
        return false;
    writer.audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
    writer.audio->sample_rate = kSampleRate;
    writer.audio->bit_rate = 64000;
    av_channel_layout_default(&writer.audio->ch_layout, 2);
    writer.audio->time_base = AVRational{1, kSampleRate};
    if (writer.format->oformat->flags & AVFMT_GLOBALHEADER)
        writer.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(writer.audio, encoder, nullptr) < 0 ||
        avcodec_parameters_from_context(writer.audioStream->codecpar, writer.audio) < 0)
        return false;
    writer.audioStream->time_base = writer.audio->time_base;
    writer.sound->format = AV_SAMPLE_FMT_FLTP;
    // The encoder sets frame_size when it opens, so the sound buffer can only be sized after that.
    writer.sound->nb_samples = writer.audio->frame_size;
    writer.sound->sample_rate = kSampleRate;
    if (av_channel_layout_copy(&writer.sound->ch_layout, &writer.audio->ch_layout) < 0)
        return false;
    return av_frame_get_buffer(writer.sound, 0) >= 0;
}

// A quiet tone, one encoder frame at a time, up to the given sample.
bool WriteSoundUpTo(Writer& writer, int64_t& nextSample, int64_t untilSample)
{
    // Writes whole encoder frames, so it can run past untilSample. With frames of 1024 samples and
    // a target of 1920 it stops at 2048, and the next call goes on from there.
    while (nextSample < untilSample) {
        if (av_frame_make_writable(writer.sound) < 0)
            return false;
        for (int channel = 0; channel < 2; ++channel) {
            auto* samples = reinterpret_cast<float*>(writer.sound->data[channel]);
            // A sawtooth with a period of 96 samples, which is 500 Hz at 48000. Values run from
            // -48 / 480 = -0.1 to just under 0.1.
            for (int i = 0; i < writer.sound->nb_samples; ++i)
                samples[i] = static_cast<float>(((nextSample + i) % 96) - 48) / 480.0f;
        }
        writer.sound->pts = nextSample;
        nextSample += writer.sound->nb_samples;
        if (avcodec_send_frame(writer.audio, writer.sound) < 0 ||
            !Drain(writer, writer.audio, writer.audioStream))
            return false;
    }
    return true;
}

}  // namespace

bool WriteEncodedClip(const std::string& path, const ClipSpec& recipe)
{
    Writer writer;
    if (!OpenWriter(writer, path, recipe.muxer.c_str()))
        return false;
    AVDictionary* options = nullptr;
    // What `-preset veryfast -crf 24` asks of libx264; everything else is the encoder's own,
    // its B-frames included.
    if (recipe.videoEncoder == "libx264") {
        av_dict_set(&options, "preset", "veryfast", 0);
        av_dict_set(&options, "crf", "24", 0);
        // One thread: libx264's own threads now and then leave an allocation behind at close
        // (the leak checker of the sanitizer build reports it), and the clips are tiny.
        av_dict_set(&options, "threads", "1", 0);
    }
    const bool video = AddVideo(writer, recipe.videoEncoder.c_str(), AV_PIX_FMT_YUV420P,
                                AVRational{1, recipe.framesPerSecond}, recipe.keyframeInterval,
                                &options);
    // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed before the
    // result is looked at.
    av_dict_free(&options);
    if (!video || (recipe.withAac && !AddAac(writer)))
        return false;
    if (avformat_write_header(writer.format, nullptr) < 0)
        return false;

    int64_t nextSample = 0;
    const int frames = recipe.seconds * recipe.framesPerSecond;
    for (int index = 0; index < frames; ++index) {
        // The encoder may still hold a reference to the last picture's buffer; painting over it
        // would change a frame not yet encoded.
        if (av_frame_make_writable(writer.frame) < 0)
            return false;
        PaintPicture(writer.frame, index);
        writer.frame->pts = index;
        if (avcodec_send_frame(writer.video, writer.frame) < 0 ||
            !Drain(writer, writer.video, writer.videoStream))
            return false;
        // Sound follows each picture up to that picture's end, which keeps the streams close
        // together for the interleaving. The target is worked out from the start, so rounding does
        // not add up: at 25 pictures a second it is 1920, then 3840.
        if (writer.audio != nullptr &&
            !WriteSoundUpTo(writer, nextSample,
                            int64_t{index + 1} * kSampleRate / recipe.framesPerSecond))
            return false;
    }
    // A null frame starts the flush. Pictures held back for B-frames come out only now, so they
    // would be lost without it.
    if (avcodec_send_frame(writer.video, nullptr) < 0 ||
        !Drain(writer, writer.video, writer.videoStream))
        return false;
    if (writer.audio != nullptr &&
        (avcodec_send_frame(writer.audio, nullptr) < 0 ||
         !Drain(writer, writer.audio, writer.audioStream)))
        return false;
    return av_write_trailer(writer.format) >= 0;
}

bool WriteWebp(const std::string& path, const WebpSpec& recipe)
{
    Writer writer;
    if (!OpenWriter(writer, path, "webp"))
        return false;
    AVDictionary* options = nullptr;
    if (recipe.lossless)
        av_dict_set(&options, "lossless", "1", 0);
    // libwebp encodes one picture on its own, while libwebp_anim gathers the frames and hands over
    // the finished animation at the flush below.
    const char* encoder = recipe.frames > 1 ? "libwebp_anim" : "libwebp";
    const bool video =
        AddVideo(writer, encoder, AV_PIX_FMT_BGRA, AVRational{1, 10}, 0, &options);
    av_dict_free(&options);
    if (!video)
        return false;
    // Plays for ever, as "-loop 0" asks.
    AVDictionary* muxerOptions = nullptr;
    av_dict_set(&muxerOptions, "loop", "0", 0);
    const int header = avformat_write_header(writer.format, &muxerOptions);
    av_dict_free(&muxerOptions);
    if (header < 0)
        return false;
    for (int index = 0; index < recipe.frames; ++index) {
        if (av_frame_make_writable(writer.frame) < 0)
            return false;
        PaintBgra(writer.frame, index);
        writer.frame->pts = index;
        if (avcodec_send_frame(writer.video, writer.frame) < 0 ||
            !Drain(writer, writer.video, writer.videoStream))
            return false;
    }
    if (avcodec_send_frame(writer.video, nullptr) < 0 ||
        !Drain(writer, writer.video, writer.videoStream))
        return false;
    return av_write_trailer(writer.format) >= 0;
}

}  // namespace qe_repair_report_tests
