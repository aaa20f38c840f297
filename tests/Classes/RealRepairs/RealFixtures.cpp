/*
 * Writes small media, image, zip and PDF files for tests and judges such files by reading them
 * back with the matching library. writeClip does the encoding for both media writers: writeAdts
 * makes a clip with it and copies the audio packets out. decodeAll gathers FFmpeg's logged errors
 * through a process-wide callback and shared counters, so two calls must not overlap. Other
 * helpers find byte positions inside MP4 and zip data, build a PDF with a right or wrong table
 * pointer, or cut and list files. Failures come back as return values, with an error text where
 * the caller passes a place for it.
 */
#include "RealFixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <qpdf/QPDF.hh>
#include <zip.h>

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

namespace RealFixtures {

namespace {

// Owns the codec context and the frame. The stream belongs to the output's AVFormatContext and is
// freed with it. Both free calls accept null, so an Encoder left half set up by an early return is
// released correctly.
struct Encoder
{
    AVCodecContext* context = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    std::int64_t next = 0; // pts of the next frame, in the codec time base
    ~Encoder()
    {
        av_frame_free(&frame);
        avcodec_free_context(&context);
    }
};

// Sends one frame and writes each packet the encoder has ready, which may be none or several. A
// null frame starts the flush, after which the encoder accepts no more frames. EAGAIN (wants more
// input) and EOF (flush complete) both end the loop as success.
bool drain(AVFormatContext* out, Encoder& e, AVFrame* frame)
{
    if (avcodec_send_frame(e.context, frame) < 0)
        return false;
    AVPacket* packet = av_packet_alloc();
    bool ok = true;
    for (;;) {
        const int r = avcodec_receive_packet(e.context, packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            break;
        if (r < 0) {
            ok = false;
            break;
        }
        // avformat_write_header may replace the stream's time base, so times are converted for
        // each packet: pts 30 in 1/30 is one second and becomes 15360 in a base of 1/15360.
        av_packet_rescale_ts(packet, e.context->time_base, e.stream->time_base);
        packet->stream_index = e.stream->index;
        // Takes over the packet's data and leaves the packet blank, on failure too, so it can be
        // used again without an unref.
        if (av_interleaved_write_frame(out, packet) < 0) {
            ok = false;
            break;
        }
    }
    av_packet_free(&packet);
    return ok;
}

// Cheap deterministic noise: incompressible enough that lossless H.264 stays large.
std::uint32_t xorshift(std::uint32_t& s)
{
    // A state of 0 would stay 0, so the seed must not be zero. The same seed gives the same
    // sequence.
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

} // namespace

// Encodes generated pictures, and a tone if asked, into the container that the path's suffix
// names. The order is fixed: open codecs, add streams, open the file, write header, frames, flush,
// trailer. With noiseBytes above 0 the size of the output decides the length and seconds is
// ignored. A failure after the file has been opened can leave a partial file.
bool writeClip(const QString& path, const ClipSpec& params)
{
    const QByteArray file = QFile::encodeName(path);
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, nullptr, file.constData()) < 0 || !out)
        return false;
    // Closes the file before freeing the context, since avformat_free_context doesn't do that.
    // This covers each early return below.
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> guard(out, [](AVFormatContext* c) {
        if (c->pb)
            avio_closep(&c->pb);
        avformat_free_context(c);
    });

    Encoder video;
    const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
    if (!h264)
        return false;
    video.context = avcodec_alloc_context3(h264);
    video.context->width = params.width;
    video.context->height = params.height;
    video.context->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one frame, so a frame's pts is simply its number.
    video.context->time_base = AVRational{1, params.framesPerSecond};
    video.context->framerate = AVRational{params.framesPerSecond, 1};
    // Asks for a key frame at least once a second.
    video.context->gop_size = params.framesPerSecond;
    // Without B-frames packets leave the encoder in display order.
    video.context->max_b_frames = 0;
    // Containers such as MP4 keep the codec's parameter sets in their header, not in the stream.
    // The flag has to be set before the codec is opened.
    if (out->oformat->flags & AVFMT_GLOBALHEADER)
        video.context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "ultrafast", 0);
    // qp 0 is lossless, so the noise keeps its full size and the file reaches noiseBytes in few
    // frames.
    if (params.noiseBytes > 0)
        av_dict_set(&options, "qp", "0", 0);
    const int opened = avcodec_open2(video.context, h264, &options);
    // Options the codec didn't take are still in the dictionary; freeing it before the check
    // covers the failure path.
    av_dict_free(&options);
    if (opened < 0)
        return false;
    video.stream = avformat_new_stream(out, nullptr);
    // Comes after avcodec_open2, which fills in the header data copied here.
    avcodec_parameters_from_context(video.stream->codecpar, video.context);
    video.stream->time_base = video.context->time_base;
    video.frame = av_frame_alloc();
    video.frame->format = AV_PIX_FMT_YUV420P;
    video.frame->width = params.width;
    video.frame->height = params.height;
    if (av_frame_get_buffer(video.frame, 0) < 0)
        return false;

    // Declared outside the block so that its codec and frame last until the function ends.
    Encoder audio;
    if (params.withAudio) {
        const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!aac)
            return false;
        audio.context = avcodec_alloc_context3(aac);
        audio.context->sample_fmt = AV_SAMPLE_FMT_FLTP;
        audio.context->sample_rate = 44100;
        av_channel_layout_default(&audio.context->ch_layout, 2);
        audio.context->bit_rate = 96000;
        audio.context->time_base = AVRational{1, 44100};
        if (out->oformat->flags & AVFMT_GLOBALHEADER)
            audio.context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(audio.context, aac, nullptr) < 0)
            return false;
        audio.stream = avformat_new_stream(out, nullptr);
        avcodec_parameters_from_context(audio.stream->codecpar, audio.context);
        audio.stream->time_base = audio.context->time_base;
        audio.frame = av_frame_alloc();
        audio.frame->format = AV_SAMPLE_FMT_FLTP;
        // The AAC encoder takes a fixed number of samples per frame, normally 1024, and frame_size
        // is known once the codec is open.
        audio.frame->nb_samples = audio.context->frame_size;
        audio.frame->sample_rate = 44100;
        av_channel_layout_copy(&audio.frame->ch_layout, &audio.context->ch_layout);
        if (av_frame_get_buffer(audio.frame, 0) < 0)
            return false;
    }

    // Opened after the codecs, so a missing encoder leaves no file behind.
    if (avio_open(&out->pb, file.constData(), AVIO_FLAG_WRITE) < 0)
        return false;
    AVDictionary* muxOptions = nullptr;
    // Makes the muxer move the index in front of the media data when the trailer is written;
    // otherwise an MP4 has it at the end.
    if (params.indexFirst)
        av_dict_set(&muxOptions, "movflags", "+faststart", 0);
    const int header = avformat_write_header(out, &muxOptions);
    av_dict_free(&muxOptions);
    if (header < 0)
        return false;

    std::uint32_t seed = 0x9e3779b9u;
    const std::int64_t frameCount = std::int64_t(params.seconds) * params.framesPerSecond;
    for (std::int64_t i = 0;; ++i) {
        // A plain clip of 4 seconds at 25 frames per second stops after 100 frames. A noise clip
        // stops once the output position has reached noiseBytes; packets still held by the encoder
        // come on top, so the file ends larger than that.
        if (params.noiseBytes > 0 ? avio_tell(out->pb) >= params.noiseBytes : i >= frameCount)
            break;
        // The encoder may still refer to this buffer. The call gives the frame a copy in that
        // case, so new pixels don't alter a picture that is waiting to be encoded.
        if (av_frame_make_writable(video.frame) < 0)
            return false;
        for (int y = 0; y < params.height; ++y) {
            // A row can be longer in memory than the picture is wide, so its start is computed
            // from linesize and not from the width.
            std::uint8_t* row = video.frame->data[0] + y * video.frame->linesize[0];
            // The plain pattern is a diagonal gradient that moves by 3 per frame and wraps at 256:
            // x 100, y 100 in frame 20 gives 260, stored as 4.
            for (int x = 0; x < params.width; ++x)
                row[x] = params.noiseBytes > 0 ? std::uint8_t(xorshift(seed)) : std::uint8_t(x + y + i * 3);
        }
        // In YUV 4:2:0 the two colour planes have half the width and height. Their values stay
        // within 148 to 163 for plane 1 and 168 to 183 for plane 2.
        for (int plane = 1; plane < 3; ++plane) {
            for (int y = 0; y < params.height / 2; ++y) {
                std::uint8_t* row = video.frame->data[plane] + y * video.frame->linesize[plane];
                for (int x = 0; x < params.width / 2; ++x)
                    row[x] = std::uint8_t(128 + plane * 20 + ((x + i) & 15));
            }
        }
        video.frame->pts = video.next++;
        if (!drain(out, video, video.frame))
            return false;
        if (params.withAudio) {
            // Audio up to the video's time, so the two interleave.
            const double until = double(video.next) / params.framesPerSecond;
            // At 25 frames per second the first picture ends at 0.04 s. Two audio frames of 1024
            // samples reach 0.046 s, so two are written before the next picture.
            while (double(audio.next) / 44100.0 < until) {
                if (av_frame_make_writable(audio.frame) < 0)
                    return false;
                for (int ch = 0; ch < 2; ++ch) {
                    auto* samples = reinterpret_cast<float*>(audio.frame->data[ch]);
                    // A 440 Hz tone. The phase comes from the running sample number, so there is
                    // no jump between audio frames.
                    for (int s = 0; s < audio.frame->nb_samples; ++s)
                        samples[s] = 0.3f * float(std::sin(2 * M_PI * 440.0 * double(audio.next + s) / 44100.0));
                }
                audio.frame->pts = audio.next;
                audio.next += audio.frame->nb_samples;
                if (!drain(out, audio, audio.frame))
                    return false;
            }
        }
    }
    // The null frames bring out packets the encoders still hold. Both flushes must come before the
    // trailer, which finishes the file's index.
    if (!drain(out, video, nullptr) || (params.withAudio && !drain(out, audio, nullptr)))
        return false;
    return av_write_trailer(out) == 0;
}

// Goes through a temporary MP4 beside the target and copies its audio packets without encoding
// again. Once that MP4 has been opened, errors are carried in ok instead of returned, so the
// cleanup at the end runs on those paths too.
bool writeAdts(const QString& path, int seconds)
{
    // ADTS is the "adts" muxer; the clip writer does the encoding.
    ClipSpec params;
    params.seconds = seconds;
    params.withAudio = true;
    const QString mp4 = path + QStringLiteral(".tmp.mp4");
    if (!writeClip(mp4, params))
        return false;
    AVFormatContext* in = nullptr;
    const QByteArray inName = QFile::encodeName(mp4);
    if (avformat_open_input(&in, inName.constData(), nullptr, nullptr) < 0)
        return false;
    bool ok = avformat_find_stream_info(in, nullptr) >= 0;
    const int audioIndex = ok ? av_find_best_stream(in, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) : -1;
    AVFormatContext* out = nullptr;
    const QByteArray outName = QFile::encodeName(path);
    ok = ok && audioIndex >= 0 && avformat_alloc_output_context2(&out, nullptr, "adts", outName.constData()) >= 0;
    if (ok) {
        AVStream* stream = avformat_new_stream(out, nullptr);
        avcodec_parameters_copy(stream->codecpar, in->streams[audioIndex]->codecpar);
        // The tag copied from the MP4 need not suit another container; 0 lets the adts muxer use
        // its own.
        stream->codecpar->codec_tag = 0;
        ok = avio_open(&out->pb, outName.constData(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
        AVPacket* packet = av_packet_alloc();
        while (ok && av_read_frame(in, packet) >= 0) {
            if (packet->stream_index == audioIndex) {
                av_packet_rescale_ts(packet, in->streams[audioIndex]->time_base, stream->time_base);
                // The output has a single stream, whatever index the audio had in the MP4.
                packet->stream_index = 0;
                ok = av_write_frame(out, packet) >= 0;
            }
            // Needed for skipped video packets as well, since av_read_frame hands over a reference
            // each time.
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        ok = ok && av_write_trailer(out) == 0;
        avio_closep(&out->pb);
    }
    if (out)
        avformat_free_context(out);
    avformat_close_input(&in);
    QFile::remove(mp4);
    return ok;
}

namespace {

// Guards the list of lines, because FFmpeg may log from its decoding threads.
std::mutex g_logMutex;
std::atomic<int> g_logErrors{0};
QStringList g_logLines;

void countErrors(void*, int level, const char* format, va_list args)
{
    // FFmpeg's levels fall as severity rises, so this drops warnings and chatter and keeps errors,
    // fatal and panic messages.
    if (level > AV_LOG_ERROR)
        return;
    char line[512];
    // Longer messages are cut to 511 characters.
    std::vsnprintf(line, sizeof line, format, args);
    std::lock_guard lock(g_logMutex);
    ++g_logErrors;
    g_logLines << QString::fromUtf8(line).trimmed();
}

} // namespace

// Decodes each audio and video stream to its end and reports frames and problems. Problems come
// from three places: failed calls, frames flagged as damaged and errors FFmpeg logs.
DecodeReport decodeAll(const QString& path)
{
    DecodeReport report;
    {
        std::lock_guard lock(g_logMutex);
        g_logErrors = 0;
        g_logLines.clear();
    }
    // Applies to the whole process, so both return paths put the default callback back.
    av_log_set_callback(countErrors);
    AVFormatContext* in = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (avformat_open_input(&in, name.constData(), nullptr, nullptr) < 0) {
        av_log_set_callback(av_log_default_callback);
        return report;
    }
    report.opened = avformat_find_stream_info(in, nullptr) >= 0;
    // One slot per stream, at the index packets carry. A slot stays null for other kinds of
    // stream, an unknown codec or a decoder that didn't open, and its packets are skipped.
    std::vector<AVCodecContext*> decoders(in->nb_streams, nullptr);
    for (unsigned i = 0; report.opened && i < in->nb_streams; ++i) {
        const AVCodecParameters* par = in->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        if (!codec)
            continue;
        decoders[i] = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decoders[i], par);
        // Also returns frames from before the first key frame, which the decoder would otherwise
        // hold back.
        decoders[i]->flags2 |= AV_CODEC_FLAG2_SHOW_ALL;
        if (avcodec_open2(decoders[i], codec, nullptr) < 0)
            avcodec_free_context(&decoders[i]);
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Takes out the frames that are ready. Needing more input or having reached the end is normal;
    // another error counts as one problem and stops this round.
    const auto receive = [&](AVCodecContext* c) {
        for (;;) {
            const int r = avcodec_receive_frame(c, frame);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return;
            if (r < 0) {
                ++report.problems;
                return;
            }
            // A decoder can patch over damage and still deliver the frame, so its flags are
            // checked as well as the return code.
            if ((frame->flags & AV_FRAME_FLAG_CORRUPT) || frame->decode_error_flags)
                ++report.problems;
            if (c->codec_type == AVMEDIA_TYPE_VIDEO)
                ++report.videoFrames;
            else
                ++report.audioFrames;
            av_frame_unref(frame);
        }
    };
    for (;;) {
        const int r = report.opened ? av_read_frame(in, packet) : AVERROR_EOF;
        if (r == AVERROR_EOF)
            break;
        // Other than the end of file, a read error means the container itself broke off or is
        // damaged.
        if (r < 0) {
            ++report.problems;
            break;
        }
        // A demuxer may add streams while reading, so the index is checked against the slots made
        // at the start.
        AVCodecContext* c = packet->stream_index < int(decoders.size()) ? decoders[packet->stream_index] : nullptr;
        if (c) {
            if (avcodec_send_packet(c, packet) < 0)
                ++report.problems;
            receive(c);
        }
        av_packet_unref(packet);
    }
    for (AVCodecContext* c : decoders) {
        if (!c)
            continue;
        // The null packet makes the decoder give up frames it held for reordering; without it the
        // last ones would be missing from the counts.
        avcodec_send_packet(c, nullptr);
        receive(c);
        avcodec_free_context(&c);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&in);
    av_log_set_callback(av_log_default_callback);
    std::lock_guard lock(g_logMutex);
    // One damaged spot can be counted by its frame and by several log lines, so the total tells
    // zero from nonzero and isn't a number of damaged frames.
    report.problems += g_logErrors;
    report.messages = g_logLines;
    return report;
}

// Returns the start of the media payload and the position just past it, with the end clipped to
// the data for a file that was cut short; {-1, -1} if no mdat box is found.
std::pair<std::int64_t, std::int64_t> mdatRange(const QByteArray& bytes)
{
    // Top-level boxes: 32-bit size, type; size 1 means a 64-bit size follows.
    std::int64_t at = 0;
    // Big-endian. The cast through uint8_t keeps a byte of 0x80 or more from being sign-extended
    // where char is signed.
    const auto u32 = [&](std::int64_t o) {
        return (std::uint32_t(std::uint8_t(bytes[o])) << 24) | (std::uint32_t(std::uint8_t(bytes[o + 1])) << 16)
            | (std::uint32_t(std::uint8_t(bytes[o + 2])) << 8) | std::uint32_t(std::uint8_t(bytes[o + 3]));
    };
    while (at + 8 <= bytes.size()) {
        // The size includes the header. With a 32-byte box first and an mdat box of size 1000 at
        // 32, the payload runs from 40 to 1032.
        std::int64_t size = u32(at);
        std::int64_t header = 8;
        if (size == 1 && at + 16 <= bytes.size()) {
            size = (std::int64_t(u32(at + 8)) << 32) | u32(at + 12);
            header = 16;
        } else if (size == 0) {
            // Size 0 means that the box runs to the end of the file.
            size = bytes.size() - at;
        }
        if (bytes.mid(int(at + 4), 4) == "mdat")
            return {at + header, std::min<std::int64_t>(at + size, bytes.size())};
        // A size below the header length is invalid, and following it could keep the loop on the
        // same spot or move it backwards.
        if (size < header)
            break;
        at += size;
    }
    return {-1, -1};
}

bool writeJpeg(const QString& path, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, Qt::red);
    gradient.setColorAt(1, Qt::blue);
    // A new QImage has undefined pixels; the gradient covers all of them before anything else is
    // drawn.
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::white);
    painter.drawEllipse(width / 4, height / 4, width / 2, height / 2);
    painter.end();
    // The format is named, so the suffix of the path doesn't matter.
    QImageWriter writer(path, "jpeg");
    writer.setQuality(90);
    return writer.write(image);
}

// error may be null and is written just on failure.
bool imageReads(const QString& path, QString* error)
{
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull() && error)
        *error = reader.errorString();
    return !image.isNull();
}

// Replaces an existing archive. Entries are added in the map's key order, so the caller's order of
// insertion has no effect on the archive.
bool writeZip(const QString& path, const QMap<QString, QByteArray>& entries)
{
    int err = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!archive)
        return false;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        // The 0 tells libzip not to free the buffer. It isn't copied either and is read in
        // zip_close, so entries must stay unchanged until then.
        zip_source_t* source = zip_source_buffer(archive, it.value().constData(), zip_uint64_t(it.value().size()), 0);
        const zip_int64_t index = source ? zip_file_add(archive, it.key().toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // The archive takes over a source when adding succeeds, so a failed one is freed here.
            // zip_discard then drops the archive without writing.
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 9);
    }
    // The entries are compressed and written here, so a full disk or a write error shows up at
    // this point.
    return zip_close(archive) == 0;
}

// Adds to entries without clearing it, and what was read before a failure stays in the map. error
// is filled when opening or reading fails, not when an entry's stat or open fails.
bool readZip(const QString& path, QMap<QString, QByteArray>* entries, QString* error)
{
    int err = 0;
    // ZIP_CHECKCONS adds stricter checks, such as comparing each local header with the central
    // directory, and refuses the archive when they disagree.
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!archive) {
        if (error)
            *error = QStringLiteral("zip_open error %1").arg(err);
        return false;
    }
    bool ok = true;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; ok && i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) != 0) {
            ok = false;
            break;
        }
        QByteArray data;
        zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        if (!file) {
            ok = false;
            break;
        }
        char buffer[16384];
        for (;;) {
            // libzip checks the CRC when the entry has been read to its end.
            const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
            if (n < 0) {
                ok = false;
                if (error)
                    *error = QString::fromUtf8(zip_file_strerror(file));
                break;
            }
            if (n == 0)
                break;
            data.append(buffer, int(n));
        }
        zip_fclose(file);
        (*entries)[QString::fromUtf8(st.name)] = data;
    }
    // Nothing was changed, so the archive is dropped and not written back.
    zip_discard(archive);
    return ok;
}

// Searches from the back, because the end record closes the archive and the same bytes could occur
// earlier in the data. The offset is stored at byte 16 of the record, lowest byte first: 34 12 00
// 00 gives 0x1234. Returns -1 when the record is missing or too short.
std::int64_t centralDirectoryOffset(const QByteArray& bytes)
{
    const qsizetype end = bytes.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (end < 0 || end + 20 > bytes.size())
        return -1;
    const auto b = [&](qsizetype o) { return std::uint32_t(std::uint8_t(bytes[o])); };
    return std::int64_t(b(end + 16) | (b(end + 17) << 8) | (b(end + 18) << 16) | (b(end + 19) << 24));
}

// Builds a one-page PDF by hand with correct object offsets. With badStartxref set, the pointer to
// the table is the one thing that differs.
QByteArray makePdf(bool badStartxref)
{
    QByteArray pdf("%PDF-1.4\n");
    QList<qsizetype> offsets;
    const QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
    };
    for (int i = 0; i < objects.size(); ++i) {
        // Noted before the object is added, as the table must point at its "N 0 obj" line. The
        // header is 9 bytes long, so object 1 starts at 9.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const QByteArray content("0 0 m 100 100 l S");
    offsets << pdf.size();
    pdf += "4 0 obj\n<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream\nendobj\n";
    const qsizetype xref = pdf.size();
    // Five entries: the free entry 0 and the four objects.
    pdf += "xref\n0 5\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes, which is why the offset is padded to ten digits and a
    // space precedes the line end.
    for (qsizetype o : offsets)
        pdf += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    // Adding 37 makes the pointer land inside the table and not on the word "xref".
    pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(badStartxref ? xref + 37 : xref) + "\n%%EOF\n";
    return pdf;
}

bool pdfOpensStrictly(const QString& path, QString* error)
{
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        // Without this qpdf would rebuild a broken table by scanning the file, and a damaged PDF
        // could still open.
        pdf.setAttemptRecovery(false);
        pdf.processFile(QFile::encodeName(path).constData());
        // Walks the page tree before the warnings are checked, because that walk can raise some
        // itself. Suppressed warnings aren't printed but are still recorded.
        const bool pages = !pdf.getAllPages().empty();
        if (pdf.anyWarnings() || !pages) {
            if (error)
                *error = pages ? QStringLiteral("warnings") : QStringLiteral("no pages");
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        // qpdf reports a file it can't read by throwing, and the message is passed on.
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
}

// The parts of a small Office-style package. The document text repeats 14 bytes 400 times, 5600 in
// all, so it compresses very well.
const QMap<QString, QByteArray> packageEntries{
    {"[Content_Types].xml", QByteArray("<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>")},
    {"_rels/.rels", QByteArray("<?xml version=\"1.0\"?><Relationships/>")},
    {"word/document.xml", QByteArray("<w:document>").append(QByteArray("holiday notes ").repeated(400)).append("</w:document>")},
};

// Keeps the leading part, rounded down to whole bytes: 1001 bytes at 0.5 leave 500.
QByteArray cutAt(const QByteArray& bytes, double fraction)
{
    return bytes.left(qsizetype(double(bytes.size()) * fraction));
}

// An empty result stands for both an empty file and one that can't be opened.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the file's contents; a short write counts as failure.
bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Lists files and folders, hidden ones included, relative to root. The order of the directory walk
// depends on the file system, so the list is sorted to make two of them comparable.
QStringList treeOf(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext())
        out << base.relativeFilePath(it.next());
    out.sort();
    return out;
}

} // namespace RealFixtures
