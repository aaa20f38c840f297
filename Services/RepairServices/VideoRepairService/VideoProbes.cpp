/*
 * Reads and writes video through FFmpeg for the service: tells whether a file decodes, reports its
 * properties, saves its pictures as numbered JPEGs and joins such pictures into an H.264 video
 * with the source's sound. The entry points read through VideoInput, which must be opened first
 * and given a decoder before its decode loop runs. Results are written to a SafeOutput partial
 * file and reach their place by a commit, so a failed run commits nothing. The unique_ptr aliases
 * and VideoInput's destructor release FFmpeg objects on early returns; scaler contexts are passed
 * as raw pointers and freed by the function that declared them.
 */
#include "VideoProbes.h"

#include "AudioTranscode.h"
#include "MediaIO.h"
#include "MediaInput.h"
#include "SafeOutput.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace VideoProbes {

namespace {

// FFmpeg's free functions take the address of a pointer and null it, so each deleter hands over
// its own parameter; unique_ptr does not call a deleter for a null pointer.
struct CodecFree
{
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;
struct FrameFree
{
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
struct PacketFree
{
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
struct SwsFree
{
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
// Covers returns taken before or after avio_open: avformat_free_context does not close pb, so that
// has to happen first. After a successful avio_closep in joinFrames pb is null and the file is not
// closed a second time.
struct OutputFree
{
    void operator()(AVFormatContext* c) const
    {
        if (c->pb)
            avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputFree>;

// Limits a frame count read from a file before it sizes anything.
constexpr int64_t maxFrames = 10'000'000;

// An opened file with its main picture stream and a decoder for it.
struct VideoInput
{
    AVFormatContext* fmt = nullptr;
    // Stays -1 when the file has no picture stream; stream() then answers null and openDecoder()
    // false.
    int video = -1;
    CodecPtr dec;

    ~VideoInput()
    {
        MediaIO::closeInput(&fmt);
    }

    // Succeeds for a file without pictures too, which lets duration() serve sound files. Callers
    // that need a picture must check stream() or openDecoder() themselves. Meant to be called once
    // per object.
    bool open(const QString& path)
    {
        if (MediaIO::openInput(&fmt, path) < 0)
            return false;
        // The result is not checked: a file whose streams cannot be fully analysed still opens,
        // with whatever its header gave.
        avformat_find_stream_info(fmt, nullptr);
        for (unsigned i = 0; i < fmt->nb_streams; ++i) {
            const AVStream* st = fmt->streams[i];
            // An attached picture is cover art, a single still inside a sound or video file, and
            // must not be taken for the main stream. The first stream that passes wins.
            if (MediaIO::isPictureStream(st->codecpar) && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
                video = int(i);
                break;
            }
        }
        return true;
    }

    bool openDecoder()
    {
        if (video < 0)
            return false;
        const AVCodecParameters* par = fmt->streams[video]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        if (!codec)
            return false;
        dec.reset(avcodec_alloc_context3(codec));
        if (!dec || avcodec_parameters_to_context(dec.get(), par) < 0)
            return false;
        // Frame threads keep frames back at the end of a damaged stream; slices do not.
        dec->thread_type = FF_THREAD_SLICE;
        // Zero lets libavcodec choose the number of threads itself.
        dec->thread_count = 0;
        return avcodec_open2(dec.get(), codec, nullptr) >= 0;
    }

    const AVStream* stream() const { return video >= 0 ? fmt->streams[video] : nullptr; }

    // Never answers zero or a negative rate: the average rate comes first, then the guessed base
    // rate, then 25. joinFrames relies on this when it inverts the rate for a time base and
    // divides by it.
    AVRational frameRate() const
    {
        const AVStream* st = stream();
        if (st && st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0)
            return st->avg_frame_rate;
        if (st && st->r_frame_rate.num > 0 && st->r_frame_rate.den > 0)
            return st->r_frame_rate;
        return AVRational{25, 1};
    }

    // The container's duration counts in AV_TIME_BASE units, so 12500000 is 12.5 s; the stream's
    // counts in its own time base, so 1152000 at 1/90000 is 12.8 s. 0 means that neither is known.
    double seconds() const
    {
        if (fmt->duration > 0)
            return double(fmt->duration) / AV_TIME_BASE;
        const AVStream* st = stream();
        if (st && st->duration > 0)
            return double(st->duration) * av_q2d(st->time_base);
        return 0;
    }

    // Hands each clean frame to use in display order until use answers false or the stream ends.
    void decode(const std::function<bool(AVFrame*)>& use)
    {
        // Reads from the file's current position and leaves the decoder drained when the stream
        // ends, so it is run once for each opened object.
        PacketPtr pkt(av_packet_alloc());
        FramePtr frame(av_frame_alloc());
        bool more = true;
        auto drain = [&] {
            for (;;) {
                // Any negative answer ends the round: the decoder wants more input, has ended or
                // has failed. The read loop goes on in each case, so one bad packet does not stop
                // the decoding.
                const int r = avcodec_receive_frame(dec.get(), frame.get());
                if (r < 0)
                    return;
                // Damaged frames are passed over without a call to use, so callers that count
                // frames count the clean ones.
                const bool clean = !(frame->flags & AV_FRAME_FLAG_CORRUPT) && frame->decode_error_flags == 0;
                if (clean && !use(frame.get()))
                    more = false;
                av_frame_unref(frame.get());
                if (!more)
                    return;
            }
        };
        int errors = 0;
        while (more) {
            const int r = av_read_frame(fmt, pkt.get());
            if (r < 0) {
                // Up to 64 read errors in a row are skipped to get past a damaged stretch; the
                // 65th ends the loop. A successful read sets the count back, and the end of the
                // file stops it at once.
                if (r == AVERROR_EOF || ++errors > 64 || avio_feof(fmt->pb))
                    break;
                continue;
            }
            errors = 0;
            if (pkt->stream_index == video) {
                // EAGAIN means the decoder did not take the packet because its output is waiting.
                // The frames are fetched first and the same packet is sent again, otherwise its
                // picture would be lost.
                if (avcodec_send_packet(dec.get(), pkt.get()) == AVERROR(EAGAIN)) {
                    drain();
                    avcodec_send_packet(dec.get(), pkt.get());
                }
                drain();
            }
            av_packet_unref(pkt.get());
        }
        // The null packet makes the decoder give out the frames it still holds for reordering.
        // This is skipped when use has already said it wants no more.
        if (more) {
            avcodec_send_packet(dec.get(), nullptr);
            drain();
        }
    }
};

// The first frame of a picture file ("1.jpg" may hold any picture format a demuxer knows).
FramePtr decodePicture(const QString& path)
{
    VideoInput in;
    if (!in.open(path) || !in.openDecoder())
        return {};
    FramePtr out;
    in.decode([&](AVFrame* f) {
        // The clone holds its own reference to the picture data, so it outlives both the unref in
        // decode and the input closed on return.
        out.reset(av_frame_clone(f));
        return false;
    });
    return out;
}

// Converts into a frame of the given size and format, reusing *sws.
FramePtr convert(const AVFrame* src, int width, int height, AVPixelFormat format, SwsContext** sws)
{
    *sws = sws_getCachedContext(*sws, src->width, src->height, AVPixelFormat(src->format), width, height, format,
                                SWS_BICUBIC, nullptr, nullptr, nullptr);
    // sws_getCachedContext returns the same context while sizes and formats stay the same and
    // replaces it otherwise. The caller therefore keeps one pointer across its frames and frees it
    // once at the end.
    if (!*sws)
        return {};
    // The new frame carries no timestamp from src; callers set pts before encoding.
    FramePtr dst(av_frame_alloc());
    dst->width = width;
    dst->height = height;
    dst->format = format;
    if (av_frame_get_buffer(dst.get(), 0) < 0)
        return {};
    sws_scale(*sws, src->data, src->linesize, 0, src->height, dst->data, dst->linesize);
    return dst;
}

// One JPEG file's bytes for a frame.
QByteArray encodeJpeg(const AVFrame* src, SwsContext** sws)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec)
        return {};
    CodecPtr enc(avcodec_alloc_context3(codec));
    enc->width = src->width;
    enc->height = src->height;
    enc->pix_fmt = AV_PIX_FMT_YUVJ420P;
    // The encoder refuses to open without a time base, although a single picture has no timing.
    enc->time_base = AVRational{1, 25};
    // With this flag the encoder works at a fixed quantiser instead of a bit rate: FF_QP2LAMBDA *
    // 2 asks for scale 2, near the fine end. The frame below carries the same value.
    enc->flags |= AV_CODEC_FLAG_QSCALE;
    enc->global_quality = FF_QP2LAMBDA * 2;
    if (avcodec_open2(enc.get(), codec, nullptr) < 0)
        return {};
    FramePtr yuv = convert(src, src->width, src->height, AV_PIX_FMT_YUVJ420P, sws);
    if (!yuv)
        return {};
    yuv->pts = 0;
    yuv->quality = enc->global_quality;
    PacketPtr pkt(av_packet_alloc());
    // One frame in gives one packet out, as JPEG has no dependence between pictures, so no flush
    // is needed. The QByteArray copies the bytes before the packet is freed.
    if (avcodec_send_frame(enc.get(), yuv.get()) < 0 || avcodec_receive_packet(enc.get(), pkt.get()) < 0)
        return {};
    return QByteArray(reinterpret_cast<const char*>(pkt->data), pkt->size);
}

// The mode a file the user saves would get from any program: 0666 less the process's umask (read
// from /proc, as setting and resetting it would race with other threads creating files).
mode_t userFileMode()
{
    // Stands when /proc cannot be read or its line does not parse, giving 0666 & ~022 = 0644.
    mode_t mask = 022;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                // The value is octal: a line with 0077 gives mask 077 and the mode 0600.
                const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    mask = mode_t(value & 0777);
                break;
            }
        }
    }
    return 0666 & ~mask;
}

// Puts the bytes in a partial file and commits it to path, answering a MediaIO code. A commit that
// finds path taken leaves the existing file alone and counts as NotWritable.
int writeFile(const QByteArray& bytes, const QString& path, const QString& temporaryFolder)
{
    SafeOutput out(temporaryFolder);
    if (!out.isOpen())
        return MediaIO::NotWritable;
    {
        // The enclosing block closes the file before commit moves on with it; the flush is checked
        // because a full disk may show up only there.
        QFile f(out.partialPath());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() || !f.flush())
            return MediaIO::NotWritable;
    }
    switch (out.commit(path)) {
    case SafeOutput::Commit::Done:
        return MediaIO::Success;
    case SafeOutput::Commit::Exists:
        qWarning().noquote() << "videoTopic: not replacing" << path;
        return MediaIO::NotWritable;
    case SafeOutput::Commit::Failed:
        break;
    }
    return MediaIO::NotWritable;
}

} // namespace

// Answers 0 as soon as one clean frame has been decoded and -1 otherwise; whatever follows that
// frame is not looked at.
int isGood(const QString& path)
{
    VideoInput in;
    if (!in.open(path) || !in.openDecoder())
        return -1;
    bool decoded = false;
    in.decode([&](AVFrame*) {
        decoded = true;
        return false;
    });
    return decoded ? 0 : -1;
}

// Opens no decoder, so a codec this build cannot decode still gets its size reported. An empty
// object means unreadable or without pictures; a duration of 0 means unknown.
QJsonObject info(const QString& path)
{
    VideoInput in;
    if (!in.open(path) || !in.stream())
        return {};
    const AVCodecParameters* par = in.stream()->codecpar;
    return QJsonObject{{QStringLiteral("width"), par->width}, {QStringLiteral("height"), par->height},
                       {QStringLiteral("duration"), in.seconds()}};
}

// Unlike info() this needs no picture stream. 0.0 stands both for an unreadable file and for an
// unknown length.
double duration(const QString& path)
{
    VideoInput in;
    return in.open(path) ? in.seconds() : 0.0;
}

// Gathers the values in a local object and assigns it at the end, so *meta is unchanged when -1 is
// returned. Keys whose value the file does not give, such as bitRate or the sound's, are left out
// instead of being set to zero.
int metaData(const QString& path, QJsonObject* meta)
{
    VideoInput in;
    if (!in.open(path) || !in.stream())
        return -1;
    const AVStream* st = in.stream();
    const AVCodecParameters* par = st->codecpar;
    QJsonObject m;
    m.insert(QStringLiteral("width"), par->width);
    m.insert(QStringLiteral("height"), par->height);
    m.insert(QStringLiteral("duration"), in.seconds());
    m.insert(QStringLiteral("frameRate"), av_q2d(in.frameRate()));
    m.insert(QStringLiteral("videoCodec"), QString::fromLatin1(avcodec_get_name(par->codec_id)));
    // The name is null when the stream's pixel format is unknown.
    if (const char* pf = av_get_pix_fmt_name(AVPixelFormat(par->format)))
        m.insert(QStringLiteral("pixelFormat"), QString::fromLatin1(pf));
    m.insert(QStringLiteral("container"), QString::fromLatin1(in.fmt->iformat->name));
    if (in.fmt->bit_rate > 0)
        m.insert(QStringLiteral("bitRate"), double(in.fmt->bit_rate));
    const int ai = av_find_best_stream(in.fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (ai >= 0) {
        const AVCodecParameters* a = in.fmt->streams[ai]->codecpar;
        m.insert(QStringLiteral("audioCodec"), QString::fromLatin1(avcodec_get_name(a->codec_id)));
        m.insert(QStringLiteral("sampleRate"), a->sample_rate);
        m.insert(QStringLiteral("channels"), a->ch_layout.nb_channels);
    }
    *meta = m;
    return 0;
}

// Saves count pictures spread over the video, or every clean one when count is 0 or less, as
// 1.jpg, 2.jpg and so on without gaps, the naming joinFrames expects. A failure stops the run but
// leaves the pictures already saved.
int extractFrames(const QString& video, const QString& outDir, int count, const QString& temporaryFolder)
{
    VideoInput in;
    if (!in.open(video) || !in.openDecoder())
        return MediaIO::Unreadable;
    if (outDir.isEmpty() || (!QFileInfo(outDir).isDir() && !QDir().mkpath(outDir)))
        return MediaIO::NotWritable;

    // Spread the frames asked for over the whole video when its length is known.
    int64_t total = in.stream()->nb_frames;
    // Many containers do not state a frame count, so it is estimated from length and rate: 12.5 s
    // at 25 frames per second gives 313. The clamp below also keeps the product in wanted within
    // 64 bits.
    if (total <= 0)
        total = int64_t(std::llround(in.seconds() * av_q2d(in.frameRate())));
    total = std::min(total, maxFrames);
    auto wanted = [&](int64_t index, int written) {
        if (count <= 0)
            return true;
        if (written >= count)
            return false;
        // Covers an unknown total of 0 as well: frames are then taken one after another until
        // count is reached.
        if (total <= count)
            return true;
        // With total 100 and count 4 the pictures are taken at index 0, 25, 50 and 75. When total
        // was estimated too high, the later thresholds are not reached and fewer pictures come
        // out.
        return index >= (int64_t(written) * total) / count;
    };

    SwsContext* sws = nullptr;
    int64_t index = 0;
    int written = 0;
    int code = MediaIO::Success;
    in.decode([&](AVFrame* f) {
        if (wanted(index, written)) {
            const QByteArray jpeg = encodeJpeg(f, &sws);
            if (jpeg.isEmpty()) {
                code = MediaIO::NothingRecoverable;
                return false;
            }
            code = writeFile(jpeg, QDir(outDir).filePath(QString::number(written + 1) + QStringLiteral(".jpg")), temporaryFolder);
            if (code != MediaIO::Success)
                return false;
            ++written;
        }
        // Counts frames that were passed over too, as the thresholds in wanted are places in the
        // whole video. The return value then ends decoding once the last picture is saved.
        ++index;
        return count <= 0 || written < count;
    });
    sws_freeContext(sws);
    if (code != MediaIO::Success)
        return code;
    return written > 0 ? MediaIO::Success : MediaIO::NothingRecoverable;
}

// The lowest rate for pictures of width x height that keeps the source's bits per pixel: the
// source picture stream's rate (the container's, less the sound's, when the stream names none)
// scaled by the pixel counts; 0 when the source tells too little to say.
int64_t pictureRateFloor(const VideoInput& src, int width, int height)
{
    const AVStream* st = src.stream();
    if (!st || st->codecpar->width <= 0 || st->codecpar->height <= 0)
        return 0;
    // For example, a 1920x1080 source at 4 Mb/s joined at 3840x2160 has four times the pixels, so
    // the floor is 16 Mb/s.
    int64_t rate = st->codecpar->bit_rate;
    // Streams that name no rate of their own cannot be subtracted, so their share stays in the
    // figure.
    if (rate <= 0 && src.fmt->bit_rate > 0) {
        rate = src.fmt->bit_rate;
        for (unsigned i = 0; i < src.fmt->nb_streams; ++i) {
            if (int(i) != src.video && src.fmt->streams[i]->codecpar->bit_rate > 0)
                rate -= src.fmt->streams[i]->codecpar->bit_rate;
        }
    }
    if (rate <= 0)
        return 0;
    const double pixels = double(st->codecpar->width) * st->codecpar->height;
    return int64_t(double(rate) * (double(width) * height / pixels));
}

// Takes the pictures from inDir and the frame rate and sound from source, and encodes up to three
// times to reach the source's bits per pixel. Returns that set no code leave the one JoinResult
// starts with; sourceReadable and framesReadable tell which input failed.
JoinResult joinFrames(const QString& source, const QString& inDir, const QString& outPath,
                      const QString& temporaryFolder)
{
    JoinResult result;
    auto src = std::make_unique<VideoInput>();
    result.sourceReadable = src->open(source);
    if (!result.sourceReadable)
        return result;

    QStringList frames;
    const QDir dir(inDir);
    // The sequence ends at the first missing number: with 1.jpg, 2.jpg and 4.jpg two pictures are
    // joined.
    for (int i = 1; i < INT32_MAX; ++i) {
        const QString path = dir.filePath(QString::number(i) + QStringLiteral(".jpg"));
        if (!MediaIO::isReadableRegularFile(path))
            break;
        frames.append(path);
    }
    FramePtr first = frames.isEmpty() ? FramePtr() : decodePicture(frames.first());
    result.framesReadable = first != nullptr;
    if (!first)
        return result;
    // 4:2:0 pictures need even sides, so 1921 becomes 1920, and a side of 1 is raised to 2. The
    // first picture sets the size for the whole video.
    const int width = std::max(2, first->width & ~1);
    const int height = std::max(2, first->height & ~1);
    const int64_t floorRate = pictureRateFloor(*src, width, height);

    const QByteArray outName = QFile::encodeName(outPath);
    const AVOutputFormat* fmt = QFileInfo(outPath).suffix().isEmpty() ? av_guess_format("mp4", nullptr, nullptr)
                                                                      : av_guess_format(nullptr, outName.constData(), nullptr);
    if (!fmt)
        return result;
    // The preset and crf options below are libx264's. avcodec_open2 leaves options an encoder does
    // not know in the dictionary, so another H.264 encoder can still open with them.
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec)
        return result;

    // At constant quality; again at a higher quality when that came out below the source's bits
    // per pixel (smooth, upscaled pictures cost a quality setting few bits, but their detail is
    // what the enhancement was for). Doubling the rate takes about 6 steps of the setting.
    std::unique_ptr<SafeOutput> kept;
    int64_t count = 0;
    int passes = 0;
    for (double quality = 18;;) {
        auto attempt = std::make_unique<SafeOutput>(temporaryFolder);
        SafeOutput& output = *attempt;
        if (!output.isOpen()) {
            result.code = MediaIO::NotWritable;
            return result;
        }
        // The explicit protocol keeps FFmpeg from reading a colon in the path as the end of a
        // protocol name.
        const QByteArray url = "file:" + QFile::encodeName(output.partialPath());
        AVFormatContext* raw = nullptr;
        if (avformat_alloc_output_context2(&raw, fmt, nullptr, url.constData()) < 0 || !raw)
            return result;
        // Declared after attempt and so destroyed before it: on an early return the file is closed
        // before its SafeOutput goes.
        OutputPtr oc(raw);

        const AVRational rate = src->frameRate();
        CodecPtr enc(avcodec_alloc_context3(codec));
        enc->width = width;
        enc->height = height;
        enc->pix_fmt = AV_PIX_FMT_YUV420P;
        // One tick is one frame, so the picture's number serves as its timestamp: at 25 frames per
        // second, pts 50 is 2 s.
        enc->time_base = av_inv_q(rate);
        enc->framerate = rate;
        // Such containers keep the parameter sets in their header, and the encoder must know this
        // before it is opened. The stream's parameters are copied after opening for the same
        // reason, as the extradata exists only then.
        if (fmt->flags & AVFMT_GLOBALHEADER)
            enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* encOptions = nullptr;
        av_dict_set(&encOptions, "preset", "veryfast", 0);
        av_dict_set(&encOptions, "crf", QByteArray::number(quality, 'f', 1).constData(), 0);
        const int opened = avcodec_open2(enc.get(), codec, &encOptions);
        av_dict_free(&encOptions);
        if (opened < 0)
            return result;
        AVStream* vst = avformat_new_stream(oc.get(), nullptr);
        avcodec_parameters_from_context(vst->codecpar, enc.get());
        vst->time_base = enc->time_base;
        vst->avg_frame_rate = rate;

        // The source's sound: AAC copied untouched, anything else encoded to AAC, which every
        // player takes beside H.264. Sound that neither copies nor decodes is left out.
        const int ai = av_find_best_stream(src->fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        AVStream* ast = nullptr;
        std::unique_ptr<AudioTranscode::StreamEncoder> aenc;
        if (ai >= 0) {
            const AVStream* in = src->fmt->streams[ai];
            // Anything but a plain no counts as support, including a negative answer from a muxer
            // that cannot tell.
            if (in->codecpar->codec_id == AV_CODEC_ID_AAC && avformat_query_codec(fmt, AV_CODEC_ID_AAC, FF_COMPLIANCE_NORMAL) != 0) {
                ast = avformat_new_stream(oc.get(), nullptr);
                avcodec_parameters_copy(ast->codecpar, in->codecpar);
                // The tag belongs to the source's container; zero lets the muxer pick the one for
                // its own.
                ast->codecpar->codec_tag = 0;
                ast->time_base = in->time_base;
            } else {
                AudioTranscode::StreamEncoder::Options options;
                options.preferAac = true;
                options.keepSourceStart = true;
                // Must come before avformat_write_header, as the output's streams have to be in
                // place by then.
                aenc = AudioTranscode::StreamEncoder::create(in->codecpar, in->time_base.num, in->time_base.den, oc.get(), options);
                if (!aenc)
                    qInfo().noquote() << "picToVideo: the source's" << avcodec_get_name(in->codecpar->codec_id) << "sound is left out";
            }
        }
        if (avio_open(&oc->pb, url.constData(), AVIO_FLAG_WRITE) < 0) {
            result.code = MediaIO::NotWritable;
            return result;
        }
        AVDictionary* muxOptions = nullptr;
        // movflags is an option of this muxer family. With faststart the index is moved to the
        // front when the trailer is written, so playback can begin before the whole file has
        // arrived.
        if (av_match_name(fmt->name, "mov,mp4,ipod,3gp,3g2,psp,ismv,f4v"))
            av_dict_set(&muxOptions, "movflags", "+faststart", 0);
        const int header = avformat_write_header(oc.get(), &muxOptions);
        av_dict_free(&muxOptions);
        if (header < 0)
            return result;

        PacketPtr pkt(av_packet_alloc());
        bool writeFailed = false;
        int64_t pictureBytes = 0;
        auto drainEncoder = [&] {
            while (avcodec_receive_packet(enc.get(), pkt.get()) >= 0) {
                // Counted before the write, which takes over the packet's data and leaves it
                // blank.
                pictureBytes += pkt->size;
                // Writing the header may have changed the stream's time base: if 1/25 became
                // 1/12800, pts 3 turns into 1536.
                av_packet_rescale_ts(pkt.get(), enc->time_base, vst->time_base);
                pkt->stream_index = vst->index;
                if (av_interleaved_write_frame(oc.get(), pkt.get()) < 0)
                    writeFailed = true;
            }
        };
        SwsContext* sws = nullptr;
        count = 0;
        for (const QString& path : frames) {
            // The picture decoded for its size is used up by the first pass; later passes find
            // first null and decode the file again.
            FramePtr picture = count == 0 && first ? std::move(first) : decodePicture(path);
            if (!picture)
                break; // an unreadable frame ends the sequence like a gap
            // Later pictures of another size are scaled to the first one's, as the encoder's size
            // is fixed.
            FramePtr yuv = convert(picture.get(), width, height, AV_PIX_FMT_YUV420P, &sws);
            if (!yuv)
                break;
            yuv->pts = count++;
            if (avcodec_send_frame(enc.get(), yuv.get()) < 0)
                break;
            drainEncoder();
            if (writeFailed)
                break;
        }
        sws_freeContext(sws);
        // The null frame makes the encoder release the pictures it held for lookahead and
        // reordering; without it the end of the video would be missing.
        avcodec_send_frame(enc.get(), nullptr);
        drainEncoder();

        if ((ast || aenc) && !writeFailed) {
            // The sound waits until the pictures are done because its limit depends on how many
            // were encoded: 250 pictures at 25 per second allow 10 s.
            const double length = double(count) / av_q2d(rate);
            const AVRational inBase = src->fmt->streams[ai]->time_base;
            if (aenc)
                aenc->setMaxSeconds(length);
            int errors = 0;
            for (;;) {
                const int r = av_read_frame(src->fmt, pkt.get());
                if (r < 0) {
                    if (r == AVERROR_EOF || ++errors > 64 || avio_feof(src->fmt->pb))
                        break;
                    continue;
                }
                errors = 0;
                if (aenc) {
                    const int w = pkt->stream_index == ai ? aenc->push(pkt.get()) : 0;
                    av_packet_unref(pkt.get());
                    if (w < 0)
                        writeFailed = true;
                    if (w < 0 || aenc->full())
                        break;
                    continue;
                }
                // A packet without a timestamp can be neither compared with the length nor placed
                // in the output, so it is dropped along with corrupt ones.
                const bool take = pkt->stream_index == ai && pkt->pts != AV_NOPTS_VALUE && pkt->pts * av_q2d(inBase) < length
                    && !(pkt->flags & AV_PKT_FLAG_CORRUPT);
                if (take) {
                    av_packet_rescale_ts(pkt.get(), inBase, ast->time_base);
                    pkt->stream_index = ast->index;
                    // The byte position refers to the source file and means nothing in the output.
                    pkt->pos = -1;
                    if (av_interleaved_write_frame(oc.get(), pkt.get()) < 0) {
                        writeFailed = true;
                        break;
                    }
                }
                av_packet_unref(pkt.get());
            }
        }
        // Whatever the sound encoder still holds has to be written before the trailer.
        if (aenc && !writeFailed && aenc->finish() < 0)
            writeFailed = true;
        // The order matters: the trailer is written only when there are pictures and no write
        // failed, and closing comes last because buffered bytes may fail to reach the disk there.
        if (count == 0 || writeFailed || av_write_trailer(oc.get()) < 0 || avio_closep(&oc->pb) < 0) {
            result.code = count == 0 ? MediaIO::NothingRecoverable : MediaIO::NotWritable;
            return result;
        }
        oc.reset();
        // Replaces the file of the pass before, so the last finished pass is the one committed.
        kept = std::move(attempt);
        // Bits divided by playing time: 5000000 bytes over 250 pictures at 25 per second are 4
        // Mb/s.
        const int64_t pictureRate = int64_t(double(pictureBytes) * 8 * av_q2d(rate) / double(count));
        // Three passes at most: a picture whose finest setting stays below gains nothing from more.
        if (floorRate <= 0 || pictureRate >= floorRate || quality <= 0 || ++passes >= 3)
            break;
        // Two steps more than the ratio asks, as the rate does not follow the setting exactly.
        const double next = std::max(0.0, quality - 6 * std::log2(double(floorRate) / std::max<int64_t>(1, pictureRate)) - 2);
        // For instance, quality 18 giving 4 Mb/s against a floor of 16 Mb/s is a ratio of 4, two
        // doublings, so next is 18 - 12 - 2 = 4. Lower values mean finer pictures and 0 is the
        // limit.
        qInfo().noquote() << "picToVideo: quality" << quality << "gave" << pictureRate / 1000 << "kb/s, below the source's"
                          << floorRate / 1000 << "kb/s for this size; encoding again at" << next;
        quality = next;
        // The sound loop has read the source onwards from its start, so the next pass opens it
        // afresh. If that fails, the pass already finished is kept and committed.
        src = std::make_unique<VideoInput>();
        if (!src->open(source))
            break;
    }
    // Set on every way out of the loop, as each break there comes after kept was filled.
    SafeOutput& output = *kept;
    // The joined video is the user's saved result, not a private partial: it reads like any other
    // file the user saves. Set before the commit, which records the file as it lands.
    ::chmod(QFile::encodeName(output.partialPath()).constData(), userFileMode());
    // Unlike the plain commit in writeFile, this may replace an earlier result of the service;
    // Exists here stands for a file that it did not write.
    switch (output.commitReplacingOwn(outPath)) {
    case SafeOutput::Commit::Done:
        result.code = MediaIO::Success;
        break;
    case SafeOutput::Commit::Exists:
        qWarning().noquote() << "picToVideo: not replacing a file this service did not write:" << outPath;
        result.code = MediaIO::NotWritable;
        break;
    case SafeOutput::Commit::Failed:
        result.code = MediaIO::NotWritable;
        break;
    }
    qInfo().noquote() << "picToVideo" << result.code << count << "frames";
    return result;
}

} // namespace VideoProbes
