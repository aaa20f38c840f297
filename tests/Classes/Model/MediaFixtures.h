/*
 * Builds its samples at run time with FFmpeg, Qt and libexif. The video and audio writers take the
 * same route: create a muxer, open an encoder, write the header, push generated frames through
 * encodeAndWrite, flush with a null frame and write the trailer. An ok flag runs through both, so
 * a failure skips the remaining work while cleanup still happens. The JPEG builders return bytes
 * in memory, which can be saved as a file or passed on as cover art.
 */
#pragma once
// Small media files made in code for the reader tests: H.264 MP4 with optional model tag and
// rotation, AAC M4A with optional cover art, JPEG with EXIF orientation and camera model.
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libexif/exif-data.h>
}

namespace MediaFixtures {

struct VideoSpec
{
    // Width and height should be even, because the 4:2:0 pixel format stores colour at half
    // resolution in both directions.
    int width = 64;
    int height = 36;
    double durationSeconds = 1.0;
    QString model;     // written as "com.apple.quicktime.model" when not empty
    int rotation = 0;  // clockwise degrees in the display matrix
    // Must be at least 1, since the total duration is divided by it.
    int frames = 1;
};

// Sends one frame and writes every packet the encoder has ready. A null frame starts the flush,
// after which the encoder accepts no more frames.
inline bool encodeAndWrite(AVFormatContext* oc, AVCodecContext* enc, AVStream* st, AVFrame* frame,
                           int64_t packetDuration)
{
    if (avcodec_send_frame(enc, frame) < 0)
        return false;
    AVPacket* pkt = av_packet_alloc();
    int rc = 0;
    // One frame can yield no packet, one or several, so the loop runs until the encoder reports a
    // reason to stop.
    while ((rc = avcodec_receive_packet(enc, pkt)) == 0) {
        // Set in encoder units before the rescale, so that duration and timestamps are converted
        // together to the stream's time base.
        pkt->duration = packetDuration;
        av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
        pkt->stream_index = st->index;
        // This call takes over the packet's data and leaves the packet blank, so the same packet
        // can be filled again on the next pass.
        if (av_interleaved_write_frame(oc, pkt) < 0) {
            av_packet_free(&pkt);
            return false;
        }
    }
    av_packet_free(&pkt);
    // EAGAIN means the encoder wants more input and EOF that the flush is complete; both are
    // normal ends, and other codes are failures.
    return rc == AVERROR(EAGAIN) || rc == AVERROR_EOF;
}

// One H.264 stream (time base 1/1000) whose frames together last durationSeconds.
inline bool writeMp4(const QString& path, const VideoSpec& params)
{
    // This level applies to the whole process and stays in force after the function returns.
    av_log_set_level(AV_LOG_QUIET);
    const QByteArray file = QFile::encodeName(path);
    AVFormatContext* oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, "mp4", file.constData()) < 0)
        return false;
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    bool ok = codec != nullptr;
    AVStream* st = ok ? avformat_new_stream(oc, nullptr) : nullptr;
    AVCodecContext* enc = ok ? avcodec_alloc_context3(codec) : nullptr;
    const int64_t totalMs = llround(params.durationSeconds * 1000.0);
    // Serves both as the spacing of timestamps and as the packet duration: 2000 ms in 4 frames
    // gives 500, with frames at 0, 500, 1000 and 1500.
    const int64_t step = totalMs / params.frames;
    if (st && enc) {
        enc->width = params.width;
        enc->height = params.height;
        enc->pix_fmt = AV_PIX_FMT_YUV420P;
        enc->time_base = AVRational{1, 1000};
        enc->framerate = AVRational{1, 1};
        // Every frame is a key frame and none is a B-frame, so packets come out in display order.
        enc->gop_size = 1;
        enc->max_b_frames = 0;
        // MP4 keeps the codec setup in its header and not in the stream, and the encoder must know
        // this before it is opened.
        if (oc->oformat->flags & AVFMT_GLOBALHEADER)
            enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // The results are ignored, so an encoder that lacks these options simply keeps its own
        // settings.
        av_opt_set(enc->priv_data, "preset", "ultrafast", 0);
        av_opt_set(enc->priv_data, "tune", "zerolatency", 0);
        // Parameters are copied only after opening, because that is when the encoder fills in its
        // setup data.
        ok = avcodec_open2(enc, codec, nullptr) >= 0
             && avcodec_parameters_from_context(st->codecpar, enc) >= 0;
        // Only a request: writing the header may replace it, which is why packets are rescaled to
        // st->time_base.
        st->time_base = AVRational{1, 1000};
        if (ok && params.rotation != 0) {
            auto* matrix = reinterpret_cast<int32_t*>(
                av_stream_new_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, sizeof(int32_t) * 9));
            if (matrix)
                av_display_rotation_set(matrix, double(params.rotation)); // round-trips through mov as clockwise
        }
    } else {
        ok = false;
    }
    AVDictionary* opts = nullptr;
    if (ok && !params.model.isEmpty()) {
        av_dict_set(&oc->metadata, "com.apple.quicktime.model", params.model.toUtf8().constData(), 0);
        // Without this flag the muxer drops metadata keys it does not know, and the model tag
        // would be missing.
        av_dict_set(&opts, "movflags", "use_metadata_tags", 0);
    }
    ok = ok && avio_open(&oc->pb, file.constData(), AVIO_FLAG_WRITE) >= 0;
    ok = ok && avformat_write_header(oc, &opts) >= 0;
    // avformat_write_header leaves unused options in the dictionary, so it must be freed on
    // success as well.
    av_dict_free(&opts);
    AVFrame* frame = av_frame_alloc();
    if (ok) {
        // Format and size have to be set before the buffer is requested, because they determine
        // its layout.
        frame->format = enc->pix_fmt;
        frame->width = enc->width;
        frame->height = enc->height;
        ok = av_frame_get_buffer(frame, 0) >= 0;
    }
    for (int i = 0; ok && i < params.frames; ++i) {
        // The encoder may still hold a reference to the previous picture; this gives the frame its
        // own copy before the pixels are overwritten.
        ok = av_frame_make_writable(frame) >= 0;
        // Brightness rises from left to right: at width 1920, x = 960 gives 960 * 255 / 1920 =
        // 127. Rows lie linesize bytes apart, which can exceed the width.
        for (int y = 0; ok && y < frame->height; ++y)
            for (int x = 0; x < frame->width; ++x)
                frame->data[0][y * frame->linesize[0] + x] = uint8_t((x * 255) / frame->width);
        // 128 is the neutral value in both colour planes, so the picture is grey.
        for (int p = 1; ok && p < 3; ++p)
            for (int y = 0; y < frame->height / 2; ++y)
                std::memset(frame->data[p] + y * frame->linesize[p], 128, size_t(frame->width / 2));
        frame->pts = i * step;
        ok = ok && encodeAndWrite(oc, enc, st, frame, step);
    }
    // The encoder may hold back packets, so it is flushed before the trailer closes the file.
    ok = ok && encodeAndWrite(oc, enc, st, nullptr, step);
    ok = ok && av_write_trailer(oc) >= 0;
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    // The handle is null if the file was never opened, and it must be closed before the context
    // that holds it is freed.
    if (oc->pb)
        avio_closep(&oc->pb);
    avformat_free_context(oc);
    return ok;
}

inline QByteArray jpegBytes(int width, int height, int quality = 60)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}

// A JPEG with an EXIF APP1 segment holding the orientation and, when given, the camera model.
inline QByteArray jpegWithExif(int width, int height, int orientation, const QString& model)
{
    QByteArray jpeg = jpegBytes(width, height);
    ExifData* ed = exif_data_new();
    exif_data_set_byte_order(ed, EXIF_BYTE_ORDER_INTEL);
    ExifMem* mem = exif_mem_new_default();

    ExifEntry* orient = exif_entry_new_mem(mem);
    // The entry has to belong to a directory before it is initialised, because initialisation
    // takes the byte order from the parent data.
    exif_content_add_entry(ed->ifd[EXIF_IFD_0], orient);
    exif_entry_initialize(orient, EXIF_TAG_ORIENTATION);
    exif_set_short(orient->data, EXIF_BYTE_ORDER_INTEL, ExifShort(orientation));
    // The directory holds its own reference, so this releases only the local one.
    exif_entry_unref(orient);

    if (!model.isEmpty()) {
        const QByteArray text = model.toUtf8();
        ExifEntry* entry = exif_entry_new_mem(mem);
        // Taken from the same allocator as the entry, which later frees it. The extra byte holds
        // the terminating zero: "Model X" has 7 characters and takes 8 bytes.
        entry->data = static_cast<unsigned char*>(exif_mem_alloc(mem, ExifLong(text.size() + 1)));
        std::memcpy(entry->data, text.constData(), size_t(text.size()) + 1);
        entry->size = unsigned(text.size() + 1);
        entry->components = static_cast<unsigned long>(text.size() + 1);
        entry->format = EXIF_FORMAT_ASCII;
        entry->tag = EXIF_TAG_MODEL;
        exif_content_add_entry(ed->ifd[EXIF_IFD_0], entry);
        exif_entry_unref(entry);
    }
    unsigned char* data = nullptr;
    unsigned int size = 0;
    // The saved block already starts with the Exif identifier, so it can follow the segment length
    // directly.
    exif_data_save_data(ed, &data, &size);
    QByteArray app1;
    app1.append(char(0xFF)).append(char(0xE1));
    // The length field counts its own two bytes but not the marker: 100 bytes of data give 102,
    // stored high byte first as 0x00 0x66. The sum must fit in 16 bits.
    const int length = int(size) + 2;
    app1.append(char((length >> 8) & 0xFF)).append(char(length & 0xFF));
    app1.append(reinterpret_cast<const char*>(data), int(size));
    free(data);
    exif_mem_unref(mem);
    exif_data_unref(ed);
    jpeg.insert(2, app1); // right after SOI
    return jpeg;
}

// An AAC M4A of about durationSeconds of silence, with the JPEG as cover art when given.
inline bool writeM4a(const QString& path, double durationSeconds, const QByteArray& coverJpeg)
{
    av_log_set_level(AV_LOG_QUIET);
    const QByteArray file = QFile::encodeName(path);
    AVFormatContext* oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, "ipod", file.constData()) < 0)
        return false;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    AVStream* st = avformat_new_stream(oc, nullptr);
    AVCodecContext* enc = codec ? avcodec_alloc_context3(codec) : nullptr;
    bool ok = codec && st && enc;
    if (ok) {
        // Planar float keeps each channel in its own buffer, which is why the silence below is
        // written per channel.
        enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
        enc->sample_rate = 44100;
        av_channel_layout_default(&enc->ch_layout, 2);
        enc->bit_rate = 64000;
        enc->time_base = AVRational{1, 44100};
        if (oc->oformat->flags & AVFMT_GLOBALHEADER)
            enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ok = avcodec_open2(enc, codec, nullptr) >= 0
             && avcodec_parameters_from_context(st->codecpar, enc) >= 0;
        st->time_base = AVRational{1, 44100};
    }
    AVStream* cover = nullptr;
    if (ok && !coverJpeg.isEmpty()) {
        // The cover travels as a second, video-type stream flagged as an attached picture, and it
        // must exist before the header is written.
        cover = avformat_new_stream(oc, nullptr);
        cover->disposition = AV_DISPOSITION_ATTACHED_PIC;
        cover->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        cover->codecpar->codec_id = AV_CODEC_ID_MJPEG;
        // Decoded only to learn the dimensions; the original JPEG bytes are what gets stored.
        QImage probe = QImage::fromData(coverJpeg);
        cover->codecpar->width = probe.width();
        cover->codecpar->height = probe.height();
        cover->time_base = AVRational{1, 90000};
    }
    ok = ok && avio_open(&oc->pb, file.constData(), AVIO_FLAG_WRITE) >= 0;
    ok = ok && avformat_write_header(oc, nullptr) >= 0;
    if (ok && cover) {
        AVPacket* pkt = av_packet_alloc();
        ok = av_new_packet(pkt, int(coverJpeg.size())) >= 0;
        if (ok) {
            std::memcpy(pkt->data, coverJpeg.constData(), size_t(coverJpeg.size()));
            pkt->stream_index = cover->index;
            pkt->flags |= AV_PKT_FLAG_KEY;
            // Unlike the interleaved call, this one leaves the packet with the caller, so it is
            // freed below on both outcomes.
            ok = av_write_frame(oc, pkt) >= 0;
        }
        av_packet_free(&pkt);
    }
    AVFrame* frame = av_frame_alloc();
    if (ok) {
        frame->format = enc->sample_fmt;
        // The encoder fixes its frame size when it is opened, so this must come afterwards.
        frame->nb_samples = enc->frame_size;
        av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
        frame->sample_rate = enc->sample_rate;
        ok = av_frame_get_buffer(frame, 0) >= 0;
    }
    // 3.0 s is 132300 samples. With 1024 samples a frame the loop writes 130 full frames, or
    // 133120 samples, about 3.02 s.
    const int64_t totalSamples = llround(durationSeconds * 44100.0);
    for (int64_t pts = 0; ok && pts < totalSamples; pts += enc->frame_size) {
        ok = av_frame_make_writable(frame) >= 0;
        for (int c = 0; ok && c < 2; ++c)
            std::memset(frame->data[c], 0, size_t(enc->frame_size) * sizeof(float));
        frame->pts = pts;
        ok = ok && encodeAndWrite(oc, enc, st, frame, enc->frame_size);
    }
    ok = ok && encodeAndWrite(oc, enc, st, nullptr, enc->frame_size);
    ok = ok && av_write_trailer(oc) >= 0;
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    if (oc->pb)
        avio_closep(&oc->pb);
    avformat_free_context(oc);
    return ok;
}

// Replaces any existing content and succeeds only if all bytes were accepted. An empty array still
// creates the file and counts as success, since 0 bytes written equals its size.
inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace MediaFixtures
