/*
 * Writes small synthetic media files, reads media back for checking, and drives a service process
 * over a socket. The writers push generated pictures and a 440 Hz tone through FFmpeg encoders,
 * drain the packets into a muxer and close it through one shared exit path; the WAV writer builds
 * its bytes by hand. The readers decode or demux a whole file and reduce it to counts, hashes or a
 * duration. Decoding collects FFmpeg's log errors in process-wide state, so such runs must not
 * overlap. A service is spawned on construction, answers requests in turn, and is killed and
 * reaped on destruction.
 */
#include "MediaFixtures.h"

#include "ServiceSocket.h"

#include <QDir>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>

#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

extern char** environ;

namespace MediaFixtures {

namespace {

constexpr int answerLimitMs = 60000; // a safety net against a hung service, not a speed target

// Owns the codec context but not the stream, which belongs to the format context. The destructor
// may therefore run after finish() has freed the stream, and a context that was never allocated is
// fine too.
struct Encoder
{
    AVCodecContext* ctx = nullptr;
    AVStream* st = nullptr;
    ~Encoder() { avcodec_free_context(&ctx); }
};

bool drain(AVFormatContext* oc, Encoder& e, AVPacket* pkt)
{
    return drainEncoder(oc, e.ctx, e.st, pkt);
}

// Sets up mono AAC at 44.1 kHz. The stream is added after the encoder is opened, because opening
// fills in the frame size and codec configuration that the stream's parameters need.
bool openAac(AVFormatContext* oc, Encoder& a)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    a.ctx = avcodec_alloc_context3(codec);
    a.ctx->sample_rate = 44100;
    a.ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&a.ctx->ch_layout, 1);
    a.ctx->bit_rate = 64000;
    a.ctx->time_base = AVRational{1, 44100};
    // Containers with this flag keep the codec configuration in their own header rather than in
    // the packets. The encoder has to know that before it is opened.
    if (oc->oformat->flags & AVFMT_GLOBALHEADER)
        a.ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(a.ctx, codec, nullptr) < 0)
        return false;
    a.st = avformat_new_stream(oc, nullptr);
    avcodec_parameters_from_context(a.st->codecpar, a.ctx);
    a.st->time_base = a.ctx->time_base;
    return true;
}

// Encodes one frame of the tone. The counter behind samples is the position in the whole track: it
// sets the sine's phase and the timestamp, then moves on by the frame size, so consecutive frames
// join without a click.
bool sendAudio(Encoder& a, int64_t* samples, AVFrame* frame)
{
    frame->nb_samples = a.ctx->frame_size;
    frame->format = a.ctx->sample_fmt;
    av_channel_layout_copy(&frame->ch_layout, &a.ctx->ch_layout);
    if (av_frame_get_buffer(frame, 0) < 0)
        return false;
    auto* data = reinterpret_cast<float*>(frame->data[0]);
    for (int i = 0; i < frame->nb_samples; ++i)
        data[i] = float(0.3 * std::sin(2 * M_PI * 440.0 * double(*samples + i) / 44100.0));
    frame->pts = *samples;
    *samples += frame->nb_samples;
    const int r = avcodec_send_frame(a.ctx, frame);
    // Drops this side's reference so that the caller can fill the same frame again; the encoder
    // holds its own reference for as long as it needs the data.
    av_frame_unref(frame);
    return r >= 0;
}

// Common exit of the FFmpeg writers, which gives up the format context on success and failure
// alike. Pass false if the header was not written, since a trailer may only follow a header.
bool finish(AVFormatContext* oc, bool ok)
{
    if (ok)
        ok = av_write_trailer(oc) >= 0;
    avio_closep(&oc->pb);
    avformat_free_context(oc);
    return ok;
}

// FFmpeg's log callback is set for the whole process and may be called from decoder threads, hence
// globals behind a mutex.
int g_logProblems = 0;
QStringList* g_logMessages = nullptr;
std::mutex g_logMutex;

void countErrors(void*, int level, const char* fmt, va_list vl)
{
    // FFmpeg's levels fall as severity rises, so this lets errors, fatal errors and panics through
    // and drops warnings and below.
    if (level > AV_LOG_ERROR)
        return;
    char line[512];
    vsnprintf(line, sizeof line, fmt, vl);
    std::lock_guard lock(g_logMutex);
    ++g_logProblems;
    if (g_logMessages)
        g_logMessages->append(QString::fromUtf8(line).trimmed());
}

} // namespace

bool writeClip(const QString& path, bool indexFirst, int seconds, int width, int height, const char* videoEncoder)
{
    const QByteArray name = QFile::encodeName(path);
    AVFormatContext* oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, "mp4", name.constData()) < 0)
        return false;
    Encoder v;
    const AVCodec* x264 = avcodec_find_encoder_by_name(videoEncoder);
    if (!x264)
        return finish(oc, false);
    v.ctx = avcodec_alloc_context3(x264);
    v.ctx->width = width;
    v.ctx->height = height;
    v.ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    v.ctx->time_base = AVRational{1, 25};
    v.ctx->framerate = AVRational{25, 1};
    // With scene cuts turned off below, key pictures fall at a fixed distance of ten pictures, or
    // 0.4 s at 25 per second, whatever the content.
    v.ctx->gop_size = 10;
    v.ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Options an encoder doesn't know are refused without harm, as the results are ignored. That
    // lets the x264 and x265 settings stand side by side for whichever encoder was asked for.
    av_opt_set(v.ctx->priv_data, "preset", "veryfast", 0);
    av_opt_set(v.ctx->priv_data, "x264-params", "scenecut=0:keyint-min=10", 0);
    av_opt_set(v.ctx->priv_data, "x265-params", "scenecut=0:min-keyint=10:log-level=error", 0);
    if (avcodec_open2(v.ctx, x264, nullptr) < 0)
        return finish(oc, false);
    v.st = avformat_new_stream(oc, nullptr);
    avcodec_parameters_from_context(v.st->codecpar, v.ctx);
    v.st->time_base = v.ctx->time_base;
    Encoder a;
    if (!openAac(oc, a) || avio_open(&oc->pb, name.constData(), AVIO_FLAG_WRITE) < 0)
        return finish(oc, false);
    AVDictionary* opts = nullptr;
    // Makes the muxer move the index in front of the media data when the trailer is written;
    // without it the index ends up at the end of the file.
    if (indexFirst)
        av_dict_set(&opts, "movflags", "+faststart", 0);
    const int header = avformat_write_header(oc, &opts);
    av_dict_free(&opts);
    if (header < 0)
        return finish(oc, false);

    std::unique_ptr<AVPacket, void (*)(AVPacket*)> pkt(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    const int frames = seconds * 25;
    int64_t samples = 0;
    bool ok = true;
    for (int i = 0; i < frames && ok; ++i) {
        frame->width = width;
        frame->height = height;
        frame->format = AV_PIX_FMT_YUV420P;
        ok = av_frame_get_buffer(frame.get(), 0) >= 0;
        // The brightness shifts by 5 per picture, so neighbouring pictures differ and can be told
        // apart after decoding. Values wrap at 256: x = 100, y = 50, i = 2 gives 260, stored as 4.
        for (int y = 0; ok && y < height; ++y)
            for (int x = 0; x < width; ++x)
                frame->data[0][y * frame->linesize[0] + x] = uint8_t(x * 2 + y + i * 5);
        for (int y = 0; ok && y < height / 2; ++y)
            for (int x = 0; x < width / 2; ++x) {
                frame->data[1][y * frame->linesize[1] + x] = uint8_t(128 + y + i * 2);
                frame->data[2][y * frame->linesize[2] + x] = uint8_t(64 + x + i * 3);
            }
        frame->pts = i;
        ok = ok && avcodec_send_frame(v.ctx, frame.get()) >= 0 && drain(oc, v, pkt.get());
        av_frame_unref(frame.get());
        // Lets the sound catch up with the end of the current picture, in whole numbers to avoid
        // rounding. Picture 0 ends at sample 1764, so with 1024-sample frames two are sent;
        // picture 1 ends at 3528 and brings the total to four.
        while (ok && samples * 25 < int64_t(i + 1) * 44100)
            ok = sendAudio(a, &samples, frame.get()) && drain(oc, a, pkt.get());
    }
    // A null frame tells an encoder that the input has ended. The packets it still holds back come
    // out in the drains that follow; without this the clip would lose its last pictures and sound.
    avcodec_send_frame(v.ctx, nullptr);
    avcodec_send_frame(a.ctx, nullptr);
    ok = ok && drain(oc, v, pkt.get()) && drain(oc, a, pkt.get());
    return finish(oc, ok);
}

bool drainEncoder(AVFormatContext* oc, AVCodecContext* enc, AVStream* st, AVPacket* pkt)
{
    for (;;) {
        const int r = avcodec_receive_packet(enc, pkt);
        // Both results are normal ends: the encoder wants more input, or it has been flushed
        // completely.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return true;
        if (r < 0)
            return false;
        // Writing the header may change the stream's time base, so timestamps are converted here.
        // If the muxer picked 1/12800, picture 3 at 1/25 becomes 1536.
        av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
        pkt->stream_index = st->index;
        // The muxer takes over the packet's data and leaves the packet blank, so it can be reused
        // without an unref.
        if (av_interleaved_write_frame(oc, pkt) < 0)
            return false;
    }
}

bool writeAdts(const QString& path, int seconds)
{
    const QByteArray name = QFile::encodeName(path);
    AVFormatContext* oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, "adts", name.constData()) < 0)
        return false;
    Encoder a;
    if (!openAac(oc, a) || avio_open(&oc->pb, name.constData(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(oc, nullptr) < 0)
        return finish(oc, false);
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> pkt(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    int64_t samples = 0;
    bool ok = true;
    // Whole frames are sent until the length is reached, so the file runs slightly over: one
    // second takes 44 frames of 1024 samples, or 45056.
    while (ok && samples < int64_t(seconds) * 44100)
        ok = sendAudio(a, &samples, frame.get()) && drain(oc, a, pkt.get());
    avcodec_send_frame(a.ctx, nullptr);
    ok = ok && drain(oc, a, pkt.get());
    return finish(oc, ok);
}

// Writes 16-bit stereo PCM, 88200 bytes per second of sound. With headerless set, the file holds
// nothing but the samples.
bool writeWav(const QString& path, int seconds, bool headerless)
{
    const quint32 rate = 22050, channels = 2, bytes = rate * channels * 2 * quint32(seconds);
    QByteArray out;
    auto le32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i)
            out.append(char(v >> (8 * i)));
    };
    auto le16 = [&](quint16 v) { out.append(char(v)).append(char(v >> 8)); };
    if (!headerless) {
        out.append("RIFF");
        // The RIFF size counts what follows this field: 4 bytes for "WAVE", 24 for the format
        // chunk and 8 for the data chunk's header make 36, plus the samples.
        le32(36 + bytes);
        out.append("WAVEfmt ");
        le32(16);
        le16(1);
        le16(quint16(channels));
        le32(rate);
        le32(rate * channels * 2);
        le16(quint16(channels * 2));
        le16(16);
        out.append("data");
        le32(bytes);
    }
    // The loop runs over single samples, and i / 2 is an integer division, so left and right get
    // the same value: samples 6 and 7 both belong to position 3.
    for (quint32 i = 0; i < bytes / 2; ++i)
        le16(quint16(qint16(8000 * std::sin(double(i / 2) * 0.05))));
    return writeAll(path, out);
}

// Decodes every stream that has a decoder. The problem count adds failed calls, damaged frames and
// logged errors, so one fault can count more than once; compare it with zero rather than an exact
// number. A file that can't be opened leaves opened false.
DecodeReport decodeAll(const QString& path)
{
    DecodeReport report;
    {
        std::lock_guard lock(g_logMutex);
        g_logProblems = 0;
        g_logMessages = &report.messages;
    }
    av_log_set_callback(countErrors);
    AVFormatContext* fmt = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (avformat_open_input(&fmt, name.constData(), nullptr, nullptr) >= 0 && avformat_find_stream_info(fmt, nullptr) >= 0) {
        report.opened = true;
        // Indexed by stream number. A null entry marks a stream without a decoder, whose packets
        // are read and skipped.
        std::vector<AVCodecContext*> decs(fmt->nb_streams, nullptr);
        for (unsigned i = 0; i < fmt->nb_streams; ++i) {
            const AVCodecParameters* par = fmt->streams[i]->codecpar;
            const AVCodec* c = avcodec_find_decoder(par->codec_id);
            if (!c)
                continue;
            decs[i] = avcodec_alloc_context3(c);
            avcodec_parameters_to_context(decs[i], par);
            if (avcodec_open2(decs[i], c, nullptr) < 0)
                ++report.problems;
            if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
                report.width = par->width;
                report.height = par->height;
            }
        }
        AVPacket* pkt = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        auto receive = [&](AVCodecContext* d) {
            for (;;) {
                const int r = avcodec_receive_frame(d, frame);
                if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                    return;
                if (r < 0) {
                    ++report.problems;
                    return;
                }
                // A decoder may patch over damage and still return a frame, so success alone
                // doesn't prove the data was intact.
                if ((frame->flags & AV_FRAME_FLAG_CORRUPT) || frame->decode_error_flags)
                    ++report.problems;
                (d->codec_type == AVMEDIA_TYPE_VIDEO ? report.videoFrames : report.audioFrames)++;
                av_frame_unref(frame);
            }
        };
        for (;;) {
            const int r = av_read_frame(fmt, pkt);
            if (r == AVERROR_EOF)
                break;
            if (r < 0) {
                ++report.problems;
                break;
            }
            if (AVCodecContext* d = decs[size_t(pkt->stream_index)]) {
                if (avcodec_send_packet(d, pkt) < 0)
                    ++report.problems;
                receive(d);
            }
            av_packet_unref(pkt);
        }
        for (AVCodecContext* d : decs) {
            if (d) {
                // Decoders hold frames back for reordering. The null packet releases them, and
                // without it the frame counts would come out short.
                avcodec_send_packet(d, nullptr);
                receive(d);
                avcodec_free_context(&d);
            }
        }
        av_packet_free(&pkt);
        av_frame_free(&frame);
    }
    if (fmt)
        avformat_close_input(&fmt);
    // The callback is put back before the totals are read, and the message pointer is cleared
    // because the list it points to belongs to this call's report.
    av_log_set_callback(av_log_default_callback);
    std::lock_guard lock(g_logMutex);
    report.problems += g_logProblems;
    g_logMessages = nullptr;
    return report;
}

// Lists the decoded pictures with their time in seconds and a hash of their brightness plane; a
// change in colour alone doesn't alter the hash. The list is empty if the file can't be opened or
// has no decodable video.
QList<Picture> pictures(const QString& path)
{
    QList<Picture> out;
    AVFormatContext* fmt = nullptr;
    const QByteArray name = QFile::encodeName(path);
    // Every coded picture, also those an edit list hides at the start.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "ignore_editlist", "1", 0);
    const int opened = avformat_open_input(&fmt, name.constData(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        return out;
    const AVCodec* codec = nullptr;
    const int vi = avformat_find_stream_info(fmt, nullptr) >= 0 ? av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0) : -1;
    AVCodecContext* dec = vi >= 0 ? avcodec_alloc_context3(codec) : nullptr;
    if (dec && avcodec_parameters_to_context(dec, fmt->streams[vi]->codecpar) >= 0 && avcodec_open2(dec, codec, nullptr) >= 0) {
        const AVRational tb = fmt->streams[vi]->time_base;
        AVPacket* pkt = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        auto receive = [&] {
            while (avcodec_receive_frame(dec, frame) >= 0) {
                QCryptographicHash hash(QCryptographicHash::Sha1);
                // Hashed row by row because rows may be padded in memory, and the padding's
                // content would make equal pictures look different. One byte per pixel is assumed,
                // so this fits 8-bit video.
                for (int y = 0; y < frame->height; ++y)
                    hash.addData(QByteArrayView(frame->data[0] + y * frame->linesize[0], frame->width));
                out.append(Picture{double(frame->best_effort_timestamp) * av_q2d(tb), hash.result()});
                av_frame_unref(frame);
            }
        };
        while (av_read_frame(fmt, pkt) >= 0) {
            if (pkt->stream_index == vi && avcodec_send_packet(dec, pkt) >= 0)
                receive();
            av_packet_unref(pkt);
        }
        avcodec_send_packet(dec, nullptr);
        receive();
        av_packet_free(&pkt);
        av_frame_free(&frame);
    }
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return out;
}

// Measures from the first packet's start to the last packet's end. From 0 to a last packet at
// 44032 lasting 1024, in units of 1/44100, that is 45056 units or about 1.02 s.
double audioSpan(const QString& path)
{
    AVFormatContext* fmt = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (avformat_open_input(&fmt, name.constData(), nullptr, nullptr) < 0)
        return 0;
    const int ai = avformat_find_stream_info(fmt, nullptr) >= 0 ? av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) : -1;
    int64_t first = AV_NOPTS_VALUE, end = AV_NOPTS_VALUE;
    AVPacket* pkt = av_packet_alloc();
    while (ai >= 0 && av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == ai && pkt->pts != AV_NOPTS_VALUE) {
            if (first == AV_NOPTS_VALUE)
                first = pkt->pts;
            end = pkt->pts + pkt->duration;
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    // Without an audio stream no packet sets the first timestamp, so this check also keeps the
    // stream index of -1 from being used.
    const double span = first == AV_NOPTS_VALUE ? 0 : double(end - first) * av_q2d(fmt->streams[ai]->time_base);
    avformat_close_input(&fmt);
    return span;
}

// A file that can't be opened gives the same empty result as an empty one.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QStringList treeOf(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(QDir(root).relativeFilePath(it.next()));
    // Directory iteration has no fixed order; sorting lets two listings be compared directly.
    out.sort();
    return out;
}

Service::Service(const QString& name)
{
    m_sock = TestSupport::spawnService(QStringLiteral(MQ_BUILD_ROOT "/libexec/mendquill/") + name, &m_pid);
    // A descriptor for the process can be polled, which gives exitsWithin() a wait with a time
    // limit that waitpid lacks.
    m_pidfd = int(::syscall(SYS_pidfd_open, m_pid, 0));
}

Service::~Service()
{
    closeConnection();
    kill();
    if (m_pidfd >= 0)
        ::close(m_pidfd);
}

void Service::closeConnection()
{
    if (m_sock >= 0)
        ::close(m_sock);
    m_sock = -1;
}

// Reaps the process after killing it so that no zombie stays behind. Clearing the id makes a
// second call do nothing and keeps the signal from reaching another process that later gets the
// same number.
void Service::kill()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = 0;
    }
}

bool Service::exitsWithin(int ms)
{
    // The descriptor becomes readable when the process ends. The exit status is dropped, so a
    // crash counts as an exit just like a normal end.
    pollfd p{m_pidfd, POLLIN, 0};
    if (::poll(&p, 1, ms) != 1)
        return false;
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = 0;
    return true;
}

bool Service::send(const QString& method, const QJsonArray& args)
{
    const QJsonObject request{{"id", m_nextId++}, {"method", method}, {"args", args}};
    return XPCWire::writeAll(m_sock, XPCWire::encode(request));
}

QJsonObject Service::next()
{
    return TestSupport::nextMessage(m_sock, m_reader, answerLimitMs);
}

// Takes the next message as the answer without comparing ids, so replies to earlier send() calls
// must be fetched with next() first. A failed send or a message without a reply gives an empty
// array.
QJsonArray Service::call(const QString& method, const QJsonArray& args)
{
    if (!send(method, args))
        return {};
    return next().value("reply").toArray();
}

} // namespace MediaFixtures
