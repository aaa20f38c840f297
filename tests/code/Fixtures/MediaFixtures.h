#pragma once

// Real media files made with FFmpeg's own encoders and muxers, for tests that need a file a
// demuxer or decoder accepts: a few frames of native mpeg4 muxed as MP4, MOV, AVI or Matroska,
// VP8 in WebM, and single PNG and JPEG frames. Header-only; include it from any tests/code
// folder as "../Fixtures/MediaFixtures.h" (the test executables link FFmpeg through the
// analyzer core). Each writer returns false when FFmpeg refuses, so a test can report that.

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

namespace qe_fixtures {

enum class MediaContainer { Mp4, Mov, Avi, Mkv, WebM };

namespace media_detail {

inline const char* MuxerName(MediaContainer c)
{
    switch (c) {
    case MediaContainer::Mp4: return "mp4";
    case MediaContainer::Mov: return "mov";
    case MediaContainer::Avi: return "avi";
    case MediaContainer::Mkv: return "matroska";
    case MediaContainer::WebM: return "webm";
    }
    return "mp4";
}

// A moving gradient, so consecutive frames differ and inter frames carry data.
inline void PaintFrame(AVFrame* frame, int index)
{
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane == 0 ? frame->width : (frame->width + 1) / 2;
        const int h = plane == 0 ? frame->height : (frame->height + 1) / 2;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                frame->data[plane][y * frame->linesize[plane] + x] =
                    static_cast<uint8_t>(plane == 0 ? x * 3 + y * 2 + index * 5 : 128 + plane * 7);
        }
    }
}

struct CodecGuard {
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    AVFormatContext* format = nullptr;
    ~CodecGuard()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&ctx);
        if (format != nullptr) {
            if (format->pb != nullptr && !(format->oformat->flags & AVFMT_NOFILE))
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

}  // namespace media_detail

// Writes frames of width x height video to path. MP4, MOV, AVI and Matroska carry native mpeg4
// (every keyInterval-th frame a key frame); WebM carries VP8.
inline bool WriteVideoFile(const std::string& path, MediaContainer container, int frames = 10,
                           int width = 64, int height = 48, int keyInterval = 5)
{
    using namespace media_detail;
    av_log_set_level(AV_LOG_ERROR);
    CodecGuard g;
    if (avformat_alloc_output_context2(&g.format, nullptr, MuxerName(container), path.c_str()) < 0)
        return false;
    const AVCodec* codec = container == MediaContainer::WebM
                               ? avcodec_find_encoder_by_name("libvpx")
                               : avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (codec == nullptr)
        return false;
    AVStream* stream = avformat_new_stream(g.format, nullptr);
    g.ctx = avcodec_alloc_context3(codec);
    if (stream == nullptr || g.ctx == nullptr)
        return false;
    g.ctx->width = width;
    g.ctx->height = height;
    g.ctx->time_base = AVRational{1, 25};
    g.ctx->framerate = AVRational{25, 1};
    g.ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    g.ctx->gop_size = keyInterval;
    g.ctx->max_b_frames = 0;
    g.ctx->bit_rate = 200000;
    if (container == MediaContainer::WebM) {
        av_opt_set(g.ctx->priv_data, "deadline", "realtime", 0);
        av_opt_set_int(g.ctx->priv_data, "cpu-used", 8, 0);
    }
    if (g.format->oformat->flags & AVFMT_GLOBALHEADER)
        g.ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(g.ctx, codec, nullptr) < 0)
        return false;
    if (avcodec_parameters_from_context(stream->codecpar, g.ctx) < 0)
        return false;
    stream->time_base = g.ctx->time_base;
    if (avio_open(&g.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
        return false;
    if (avformat_write_header(g.format, nullptr) < 0)
        return false;

    g.frame = av_frame_alloc();
    g.packet = av_packet_alloc();
    if (g.frame == nullptr || g.packet == nullptr)
        return false;
    g.frame->format = g.ctx->pix_fmt;
    g.frame->width = width;
    g.frame->height = height;
    if (av_frame_get_buffer(g.frame, 0) < 0)
        return false;

    auto drain = [&]() -> bool {
        for (;;) {
            const int r = avcodec_receive_packet(g.ctx, g.packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0)
                return false;
            av_packet_rescale_ts(g.packet, g.ctx->time_base, stream->time_base);
            g.packet->stream_index = stream->index;
            if (av_interleaved_write_frame(g.format, g.packet) < 0)
                return false;
        }
    };
    for (int i = 0; i < frames; ++i) {
        if (av_frame_make_writable(g.frame) < 0)
            return false;
        PaintFrame(g.frame, i);
        g.frame->pts = i;
        if (avcodec_send_frame(g.ctx, g.frame) < 0 || !drain())
            return false;
    }
    if (avcodec_send_frame(g.ctx, nullptr) < 0 || !drain())
        return false;
    return av_write_trailer(g.format) == 0;
}

// One frame through FFmpeg's png (rgb24) or mjpeg (yuvj420p) encoder, written as the bare
// image file the encoder produces.
inline bool WriteImageFile(const std::string& path, bool png, int width = 32, int height = 24)
{
    using namespace media_detail;
    av_log_set_level(AV_LOG_ERROR);
    CodecGuard g;
    const AVCodec* codec = avcodec_find_encoder(png ? AV_CODEC_ID_PNG : AV_CODEC_ID_MJPEG);
    if (codec == nullptr || (g.ctx = avcodec_alloc_context3(codec)) == nullptr)
        return false;
    g.ctx->width = width;
    g.ctx->height = height;
    g.ctx->time_base = AVRational{1, 25};
    g.ctx->pix_fmt = png ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_YUVJ420P;
    if (avcodec_open2(g.ctx, codec, nullptr) < 0)
        return false;
    g.frame = av_frame_alloc();
    g.packet = av_packet_alloc();
    if (g.frame == nullptr || g.packet == nullptr)
        return false;
    g.frame->format = g.ctx->pix_fmt;
    g.frame->width = width;
    g.frame->height = height;
    if (av_frame_get_buffer(g.frame, 0) < 0)
        return false;
    if (png) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width * 3; ++x)
                g.frame->data[0][y * g.frame->linesize[0] + x] =
                    static_cast<uint8_t>(x * 5 + y * 9);
    } else {
        PaintFrame(g.frame, 0);
    }
    g.frame->pts = 0;
    if (avcodec_send_frame(g.ctx, g.frame) < 0 || avcodec_receive_packet(g.ctx, g.packet) < 0)
        return false;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr)
        return false;
    const bool ok = std::fwrite(g.packet->data, 1, static_cast<size_t>(g.packet->size), out) ==
                    static_cast<size_t>(g.packet->size);
    return std::fclose(out) == 0 && ok;
}

}  // namespace qe_fixtures
