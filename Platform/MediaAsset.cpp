/*
 * Opens a media file once with libavformat, in the constructor, and answers questions from that
 * one demuxer. The constructor picks the video stream that the size, rotation and first-frame
 * methods use, while the metadata, duration and artwork getters read what probing already
 * gathered. hasDecodableAudio and imageAtTimeZero move the shared read position, so each seeks
 * back to the start and builds its own short-lived decoder. Reads on the demuxer share one
 * interrupt state, whose deadline runs from construction. The EXIF lookup stands apart: it needs
 * no instance and goes through libexif.
 */
#include "MediaAsset.h"

#include <cmath>
#include <cstring>

#include <sys/stat.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
#include <libexif/exif-data.h>
}

#include <QFile>

namespace {

// Caps the packets read while looking for the first frame: a damaged stream may yield nothing
// but undecodable packets, and the deadline alone would let that run for ten seconds.
constexpr int kMaxPacketsForFirstFrame = 2000;

struct InterruptState
{
    std::chrono::steady_clock::time_point deadline;
    bool fired = false;
};

// libav polls this while it waits for input, and a non-zero answer aborts the operation. Once set,
// fired stays set, so later reads on the same file are aborted too and callers can tell a timeout
// from ordinary damage.
int interruptCallback(void* opaque)
{
    auto* state = static_cast<InterruptState*>(opaque);
    if (std::chrono::steady_clock::now() >= state->deadline)
        state->fired = true;
    return state->fired ? 1 : 0;
}

} // namespace

// Lives on the heap, so the address of interrupt stays fixed while the format context holds a raw
// pointer to it. The destructor body closes the context before the fields go, so the callback
// cannot run on a dead state.
struct MediaAsset::Members
{
    InterruptState interrupt;
    AVFormatContext* format = nullptr;
    // -1 means no usable video stream. A value of 0 or more implies a non-null format, which is
    // why the video methods test only this field.
    int videoStream = -1;

    ~Members()
    {
        if (format)
            avformat_close_input(&format);
    }
};

bool MediaAsset::isRegularFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // stat looks the file up without opening it, so the check itself does not block on a FIFO.
    return ::stat(native.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

MediaAsset::MediaAsset(const QString& path, std::chrono::milliseconds deadline)
    : m(std::make_unique<Members>())
{
    if (!isRegularFile(path))
        return;
    // A default time_point is the clock's epoch and would count as long expired, so the deadline
    // must be set before libav first polls the callback.
    m->interrupt.deadline = std::chrono::steady_clock::now() + deadline;

    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx)
        return;
    // The context is allocated by hand because the callback has to be in place before the open,
    // which already reads the file.
    ctx->interrupt_callback.callback = interruptCallback;
    ctx->interrupt_callback.opaque = &m->interrupt;
    const QByteArray native = QFile::encodeName(path);
    // On failure avformat_open_input frees the context itself.
    if (avformat_open_input(&ctx, native.constData(), nullptr, nullptr) < 0)
        return;
    // Stored only after a successful open, so a failed one leaves format null and isOpen() false.
    m->format = ctx;
    // Probing can fail on a damaged file and still leave usable streams, so only a failure after
    // the deadline closes the file. The close also nulls m->format.
    if (avformat_find_stream_info(ctx, nullptr) < 0 && m->interrupt.fired) {
        avformat_close_input(&m->format);
        return;
    }
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* st = ctx->streams[i];
        // Containers present cover art as a video stream, so without the disposition test an audio
        // file with a cover would seem to have a video track.
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO
            && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            m->videoStream = int(i);
            break;
        }
    }
}

// Defined here because unique_ptr needs the complete Members type to delete it.
MediaAsset::~MediaAsset() = default;

bool MediaAsset::isOpen() const
{
    return m->format != nullptr;
}

QString MediaAsset::metadataModel() const
{
    if (!m->format)
        return {};
    QString model;
    const AVDictionaryEntry* entry = nullptr;
    // An empty key with the ignore-suffix flag matches every entry, and passing the previous entry
    // continues from there. The loop does not stop at a match, so with "model" first and
    // "com.apple.quicktime.model" after it, the second value wins.
    while ((entry = av_dict_get(m->format->metadata, "", entry, AV_DICT_IGNORE_SUFFIX))) {
        const QString key = QString::fromUtf8(entry->key);
        if (key.compare(QLatin1String("model"), Qt::CaseInsensitive) == 0
            || key.endsWith(QLatin1String(".model"), Qt::CaseInsensitive))
            model = QString::fromUtf8(entry->value);
    }
    return model;
}

bool MediaAsset::hasVideoTrack() const
{
    return m->videoStream >= 0;
}

QSize MediaAsset::videoNaturalSize() const
{
    if (m->videoStream < 0)
        return {};
    const AVCodecParameters* par = m->format->streams[m->videoStream]->codecpar;
    return QSize(par->width, par->height);
}

int MediaAsset::videoRotation() const
{
    if (m->videoStream < 0)
        return 0;
    const AVStream* st = m->format->streams[m->videoStream];
    const uint8_t* matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!matrix)
        return 0;
    const double angle = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isnan(angle))
        return 0;
    // av_display_rotation_get answers counter-clockwise degrees.
    int clockwise = int(std::lround(-angle)) % 360;
    // C++ keeps the sign in a remainder. A matrix angle of -90 gives 90 directly, while an angle
    // of 90 gives -90, which becomes 270 here.
    if (clockwise < 0)
        clockwise += 360;
    return clockwise;
}

bool MediaAsset::hasDecodableAudio()
{
    if (!m->format)
        return false;
    const AVCodec* codec = nullptr;
    // libav ranks the audio streams and also returns the decoder for its choice; a stream without
    // an available decoder counts as no audio.
    const int stream = av_find_best_stream(m->format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || !codec)
        return false;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool decoded = false;
    // The stream's parameters must be copied in before the decoder opens, since many codecs take
    // their setup data from there.
    if (context && packet && frame
        && avcodec_parameters_to_context(context, m->format->streams[stream]->codecpar) >= 0
        && avcodec_open2(context, codec, nullptr) >= 0) {
        av_seek_frame(m->format, -1, 0, AVSEEK_FLAG_BACKWARD);
        for (int read = 0; !decoded && read < kMaxPacketsForFirstFrame; ++read) {
            if (av_read_frame(m->format, packet) < 0) {
                // The end: whatever the decoder still holds.
                avcodec_send_packet(context, nullptr);
                decoded = avcodec_receive_frame(context, frame) >= 0;
                break;
            }
            // A decoder may need several packets before it yields a frame; until then the receive
            // fails and the loop reads on.
            if (packet->stream_index == stream && avcodec_send_packet(context, packet) >= 0)
                decoded = avcodec_receive_frame(context, frame) >= 0;
            av_packet_unref(packet);
        }
    }
    // The libav free functions accept null, so this cleanup also serves when one of the
    // allocations failed.
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return decoded;
}

double MediaAsset::durationSeconds() const
{
    if (!m->format)
        return 0;
    // The container's duration counts microseconds: 2500000 gives 2.5 seconds.
    if (m->format->duration != AV_NOPTS_VALUE && m->format->duration > 0)
        return double(m->format->duration) / AV_TIME_BASE;
    double longest = 0;
    for (unsigned i = 0; i < m->format->nb_streams; ++i) {
        const AVStream* st = m->format->streams[i];
        // Each stream counts in its own time base, so convert before comparing: 90000 ticks of
        // 1/30000 are 3 seconds.
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
            longest = std::max(longest, st->duration * av_q2d(st->time_base));
    }
    return longest;
}

namespace {

QImage frameToImage(const AVFrame* frame)
{
    if (frame->width <= 0 || frame->height <= 0)
        return {};
    SwsContext* sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format),
                                     frame->width, frame->height, AV_PIX_FMT_BGRA,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws)
        return {};
    // swscale's vector code may write past the end of a row; convert into a buffer allocated with
    // libav's own alignment and padding, then copy the rows out.
    uint8_t* dst[4] = {};
    int dstStride[4] = {};
    QImage image;
    if (av_image_alloc(dst, dstStride, frame->width, frame->height + 1, AV_PIX_FMT_BGRA, 64) >= 0) {
        const int rows = sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
        if (rows > 0) {
            image = QImage(frame->width, frame->height, QImage::Format_RGB32);
            if (!image.isNull()) {
                // Rows are copied one by one because the strides differ: at width 1918 a row holds
                // 7672 bytes of pixels, but the aligned buffer advances 7680.
                for (int y = 0; y < frame->height; ++y)
                    std::memcpy(image.scanLine(y), dst[0] + qsizetype(y) * dstStride[0],
                                size_t(frame->width) * 4);
            }
        }
        av_freep(&dst[0]);
    }
    sws_freeContext(sws);
    return image;
}

} // namespace

QImage MediaAsset::imageAtTimeZero()
{
    if (m->videoStream < 0 || m->interrupt.fired)
        return {};
    AVStream* st = m->format->streams[m->videoStream];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec)
        return {};
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    if (!dec)
        return {};
    QImage result;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // One thread avoids the extra frames of delay that frame threading adds before the first
    // picture comes out.
    dec->thread_count = 1;
    if (pkt && frame && avcodec_parameters_to_context(dec, st->codecpar) >= 0
        && avcodec_open2(dec, codec, nullptr) >= 0) {
        av_seek_frame(m->format, m->videoStream, 0, AVSEEK_FLAG_BACKWARD);
        bool flushed = false;
        for (int n = 0; n < kMaxPacketsForFirstFrame && result.isNull(); ++n) {
            int rc = av_read_frame(m->format, pkt);
            if (rc < 0) {
                // The first failed read flushes the decoder and collects its remaining frames
                // below; a second one means nothing is left.
                if (flushed)
                    break;
                avcodec_send_packet(dec, nullptr); // drain what the decoder holds
                flushed = true;
            } else {
                // Packets of other streams still count towards the cap, because continue advances
                // n.
                if (pkt->stream_index != m->videoStream) {
                    av_packet_unref(pkt);
                    continue;
                }
                avcodec_send_packet(dec, pkt);
                av_packet_unref(pkt);
            }
            // One packet may release several frames. All are taken out, but only the first that
            // converts is kept.
            while (avcodec_receive_frame(dec, frame) == 0) {
                if (result.isNull())
                    result = frameToImage(frame);
                av_frame_unref(frame);
            }
            if (m->interrupt.fired)
                break;
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    return result;
}

QImage MediaAsset::artwork() const
{
    if (!m->format)
        return {};
    for (unsigned i = 0; i < m->format->nb_streams; ++i) {
        const AVStream* st = m->format->streams[i];
        if (!(st->disposition & AV_DISPOSITION_ATTACHED_PIC) || st->attached_pic.size <= 0)
            continue;
        // Wraps the packet's bytes without copying; the stream owns them and outlives the decode
        // in the return statement.
        const QByteArray bytes = QByteArray::fromRawData(
            reinterpret_cast<const char*>(st->attached_pic.data), st->attached_pic.size);
        return QImage::fromData(bytes);
    }
    return {};
}

QString MediaAsset::exifCameraModel(const QString& path)
{
    if (!isRegularFile(path))
        return {};
    const QByteArray native = QFile::encodeName(path);
    ExifData* data = exif_data_new_from_file(native.constData());
    if (!data)
        return {};
    QString model;
    if (ExifEntry* entry = exif_data_get_entry(data, EXIF_TAG_MODEL)) {
        char buffer[256] = {};
        exif_entry_get_value(entry, buffer, sizeof(buffer));
        model = QString::fromUtf8(buffer).trimmed();
    }
    // The entry belongs to data, so its text is copied into model before this releases both.
    exif_data_unref(data);
    return model;
}
