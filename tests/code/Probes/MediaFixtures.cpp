/*
 * Produces small media files by driving FFmpeg's encoders and muxers directly. Videos and the
 * cover art file go through OutputFile, which owns the FFmpeg objects, so a writer can return at
 * any failed step and still release them. The muxer needs a fixed order: open the output, add and
 * describe the streams, write the header, then the packets, then the trailer. A still image skips
 * the muxer, since the one packet the encoder returns is already the content of the file.
 */
#include "MediaFixtures.h"

#include <cstring>
#include <fstream>
#include <vector>

#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace qe_repair_report_tests {
namespace {

// One second is 8000 mono samples of two bytes, or 16000 bytes.
constexpr int kAudioRate = 8000;

// Sole owner of its pointers, so pass it by reference: a copy would free them a second time. The
// frame and packet are allocated on construction and can be null, which the writers check for
// those they use.
struct OutputFile {
    AVFormatContext* context = nullptr;
    AVCodecContext* video = nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    ~OutputFile()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&video);
        // The I/O context hangs off the format context and is not freed with it, so it has to be
        // closed first. Formats with AVFMT_NOFILE do their own I/O and had nothing opened here.
        if (context != nullptr && !(context->oformat->flags & AVFMT_NOFILE))
            avio_closep(&context->pb);
        avformat_free_context(context);
    }
};

// A moving gradient, so consecutive frames differ and the encoder makes real P-frames.
void PaintFrame(AVFrame* frame, int index)
{
    // Luma is x + y + 3 * index modulo 256, so pixel (10, 20) of frame 5 is 45. Rows are addressed
    // through linesize because FFmpeg may pad them beyond the width.
    for (int y = 0; y < frame->height; ++y) {
        for (int x = 0; x < frame->width; ++x)
            frame->data[0][y * frame->linesize[0] + x] = static_cast<uint8_t>(x + y + index * 3);
    }
    // The two chroma planes have half the size, rounded up, as 4:2:0 requires. Values stay within
    // 128 to 159: x = 10 in plane 2 of frame 3 gives 128 + 23 = 151.
    for (int plane = 1; plane < 3; ++plane) {
        for (int y = 0; y < (frame->height + 1) / 2; ++y) {
            for (int x = 0; x < (frame->width + 1) / 2; ++x)
                frame->data[plane][y * frame->linesize[plane] + x] =
                    static_cast<uint8_t>(128 + ((x * plane + index) & 31));
        }
    }
}

// Moves all packets the encoder has ready into the muxer. With flush it first sends a null frame,
// which ends the stream: the encoder then gives up what it held back and accepts no more frames.
bool DrainVideo(OutputFile& file, AVStream* stream, bool flush)
{
    if (flush && avcodec_send_frame(file.video, nullptr) < 0)
        return false;
    for (;;) {
        const int received = avcodec_receive_packet(file.video, file.packet);
        // EAGAIN means the encoder wants another frame, EOF that it is fully flushed. Both are a
        // normal end of draining.
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return true;
        if (received < 0)
            return false;
        // The encoder counts in frames, while the muxer may have picked another unit for the
        // stream when the header was written. Without this step the timestamps would be read in
        // the wrong unit.
        av_packet_rescale_ts(file.packet, file.video->time_base, stream->time_base);
        file.packet->stream_index = stream->index;
        // The muxer takes over the packet's data and leaves the packet blank, so the same one can
        // serve the next round.
        if (av_interleaved_write_frame(file.context, file.packet) < 0)
            return false;
    }
}

// PCM needs no encoder, so the samples are written straight into a packet, two bytes each.
bool WriteAudioPacket(OutputFile& file, AVStream* stream, int64_t firstSample, int samples)
{
    if (av_new_packet(file.packet, samples * 2) < 0)
        return false;
    for (int i = 0; i < samples; ++i) {
        // A sawtooth that repeats after 40 samples, 200 Hz at this rate, and runs from -8000 to
        // 7600. Sample 45 gives 5 * 400 - 8000 = -6000.
        const int16_t value = static_cast<int16_t>(((firstSample + i) % 40) * 400 - 8000);
        std::memcpy(file.packet->data + i * 2, &value, 2);
    }
    file.packet->stream_index = stream->index;
    // Sample 320 lies at 0.04 s, which is 40 in a stream that counts milliseconds.
    file.packet->pts = file.packet->dts =
        av_rescale_q(firstSample, AVRational{1, kAudioRate}, stream->time_base);
    file.packet->duration = av_rescale_q(samples, AVRational{1, kAudioRate}, stream->time_base);
    // PCM packets do not depend on one another, so playback can start at any of them.
    file.packet->flags |= AV_PKT_FLAG_KEY;
    return av_interleaved_write_frame(file.context, file.packet) >= 0;
}

// Fills in by hand what an encoder would otherwise supply. The numbers must agree with one
// another: one channel of 16 bits gives blocks of two bytes and 128000 bits per second. The stream
// belongs to the context and is freed with it.
AVStream* AddPcmAudio(AVFormatContext* context)
{
    AVStream* stream = avformat_new_stream(context, nullptr);
    if (stream == nullptr)
        return nullptr;
    AVCodecParameters* parameters = stream->codecpar;
    parameters->codec_type = AVMEDIA_TYPE_AUDIO;
    parameters->codec_id = AV_CODEC_ID_PCM_S16LE;
    parameters->sample_rate = kAudioRate;
    av_channel_layout_default(&parameters->ch_layout, 1);
    parameters->bits_per_coded_sample = 16;
    parameters->block_align = 2;
    parameters->bit_rate = kAudioRate * 16;
    stream->time_base = AVRational{1, kAudioRate};
    return stream;
}

bool OpenOutput(OutputFile& file, const std::string& path, const char* muxer)
{
    if (avformat_alloc_output_context2(&file.context, nullptr, muxer, path.c_str()) < 0)
        return false;
    return (file.context->oformat->flags & AVFMT_NOFILE) ||
           avio_open(&file.context->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
}

// Returns an empty vector when the encoder is unknown or any encoding step fails, so callers need
// to test only for emptiness.
std::vector<uint8_t> EncodeImage(const std::string& encoderName, int width, int height)
{
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName.c_str());
    if (encoder == nullptr)
        return {};
    AVCodecContext* context = avcodec_alloc_context3(encoder);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    std::vector<uint8_t> bytes;
    const bool png = encoderName == "png";
    context->width = width;
    context->height = height;
    context->time_base = AVRational{1, 25};
    // PNG takes packed RGB. The JPEG encoder gets planar 4:2:0 in full range, the layout
    // PaintFrame fills.
    context->pix_fmt = png ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_YUVJ420P;
    frame->format = context->pix_fmt;
    frame->width = width;
    frame->height = height;
    if (avcodec_open2(context, encoder, nullptr) >= 0 && av_frame_get_buffer(frame, 0) >= 0) {
        if (png) {
            for (int y = 0; y < height; ++y) {
                // Counts bytes, three to a pixel, not pixels.
                for (int x = 0; x < width * 3; ++x)
                    frame->data[0][y * frame->linesize[0] + x] = static_cast<uint8_t>(x * 5 + y);
            }
        } else {
            PaintFrame(frame, 0);
        }
        frame->pts = 0;
        // The null frame makes an encoder that buffers its input give up the picture now, so a
        // single receive is enough.
        if (avcodec_send_frame(context, frame) >= 0 && avcodec_send_frame(context, nullptr) >= 0 &&
            avcodec_receive_packet(context, packet) >= 0)
            bytes.assign(packet->data, packet->data + packet->size);
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return bytes;
}

}  // namespace

bool WriteVideo(const std::string& path, const VideoSpec& params)
{
    OutputFile file;
    if (file.frame == nullptr || file.packet == nullptr ||
        !OpenOutput(file, path, params.muxer.c_str()))
        return false;
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVStream* videoStream = avformat_new_stream(file.context, nullptr);
    file.video = encoder ? avcodec_alloc_context3(encoder) : nullptr;
    if (videoStream == nullptr || file.video == nullptr)
        return false;
    file.video->width = 64;
    file.video->height = 64;
    file.video->pix_fmt = AV_PIX_FMT_YUV420P;
    file.video->time_base = AVRational{1, params.framesPerSecond};
    file.video->framerate = AVRational{params.framesPerSecond, 1};
    file.video->gop_size = params.keyframeInterval;
    // Without B-frames the packets leave the encoder in display order.
    file.video->max_b_frames = 0;
    file.video->bit_rate = 200000;
    // Containers such as mp4 keep the codec headers beside the stream, not inside it. The flag has
    // to be set before the encoder is opened, as that is when the headers are made.
    if (file.context->oformat->flags & AVFMT_GLOBALHEADER)
        file.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(file.video, encoder, nullptr) < 0 ||
        avcodec_parameters_from_context(videoStream->codecpar, file.video) < 0)
        return false;
    // Only a suggestion to the muxer, which may replace it in avformat_write_header.
    videoStream->time_base = file.video->time_base;

    AVStream* audioStream = params.withAudio ? AddPcmAudio(file.context) : nullptr;
    if (params.withAudio && audioStream == nullptr)
        return false;

    AVDictionary* options = nullptr;
    if (params.indexInFront)
        av_dict_set(&options, "movflags", "faststart", 0);
    const int header = avformat_write_header(file.context, &options);
    // The muxer removes the options it used and leaves the others in the dictionary, so it is
    // freed on success and failure alike.
    av_dict_free(&options);
    if (header < 0)
        return false;

    file.frame->format = AV_PIX_FMT_YUV420P;
    file.frame->width = 64;
    file.frame->height = 64;
    if (av_frame_get_buffer(file.frame, 0) < 0)
        return false;
    const int frameCount = params.seconds * params.framesPerSecond;
    // At 25 frames per second each frame gets 320 samples. The division rounds down: at 30 it
    // gives 266, so the audio is 20 samples short per second.
    const int samplesPerFrame = kAudioRate / params.framesPerSecond;
    for (int index = 0; index < frameCount; ++index) {
        // The encoder may still hold a reference to the last frame's buffer. Painting into it
        // without this call could change a picture already handed over.
        if (av_frame_make_writable(file.frame) < 0)
            return false;
        PaintFrame(file.frame, index);
        file.frame->pts = index;
        if (avcodec_send_frame(file.video, file.frame) < 0 ||
            !DrainVideo(file, videoStream, false))
            return false;
        if (audioStream != nullptr &&
            !WriteAudioPacket(file, audioStream, int64_t{index} * samplesPerFrame, samplesPerFrame))
            return false;
    }
    // Must come before the trailer, or the packets still inside the encoder would be missing from
    // the file.
    if (!DrainVideo(file, videoStream, true))
        return false;
    return av_write_trailer(file.context) >= 0;
}

bool WriteImage(const std::string& path, const std::string& encoder, int width, int height)
{
    // Encoding comes before the file is opened, so a failed encode neither creates nor empties the
    // target.
    const std::vector<uint8_t> bytes = EncodeImage(encoder, width, height);
    if (bytes.empty())
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool WriteCoverArtOnly(const std::string& path)
{
    const std::vector<uint8_t> cover = EncodeImage("png", 16, 16);
    OutputFile file;
    if (cover.empty() || file.packet == nullptr || !OpenOutput(file, path, "matroska"))
        return false;
    AVStream* audio = AddPcmAudio(file.context);
    AVStream* attachment = avformat_new_stream(file.context, nullptr);
    if (audio == nullptr || attachment == nullptr)
        return false;
    attachment->codecpar->codec_type = AVMEDIA_TYPE_ATTACHMENT;
    attachment->codecpar->codec_id = AV_CODEC_ID_PNG;
    // FFmpeg frees this buffer with the stream, so it has to come from its own allocator. The
    // zeroed padding is there for readers that run past the end, and extradata_size leaves it out.
    attachment->codecpar->extradata =
        static_cast<uint8_t*>(av_mallocz(cover.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (attachment->codecpar->extradata == nullptr)
        return false;
    // An attachment has no packets. The muxer takes its bytes from extradata, so they must be in
    // place before the header is written.
    std::memcpy(attachment->codecpar->extradata, cover.data(), cover.size());
    attachment->codecpar->extradata_size = static_cast<int>(cover.size());
    av_dict_set(&attachment->metadata, "filename", "cover.png", 0);
    av_dict_set(&attachment->metadata, "mimetype", "image/png", 0);
    if (avformat_write_header(file.context, nullptr) < 0)
        return false;
    // 50 packets of 320 samples make 16000 samples, two seconds of sound.
    for (int index = 0; index < 50; ++index) {
        if (!WriteAudioPacket(file, audio, int64_t{index} * 320, 320))
            return false;
    }
    return av_write_trailer(file.context) >= 0;
}

// A keep larger than the file extends it with zero bytes instead of failing.
bool TruncateFile(const std::string& path, uint64_t keep)
{
    return ::truncate(path.c_str(), static_cast<off_t>(keep)) == 0;
}

}  // namespace qe_repair_report_tests
