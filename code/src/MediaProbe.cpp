#include "MediaProbe.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>


extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
}

#include "IssueClassifier.h"
#include "JpegProbeView.h"
#include "PngProbeView.h"
#include "RepairReport.h"
#include "VideoEvidence.h"
#include "WebpChecks.h"

namespace qe_repair_report {
namespace {

constexpr AVRational kMicroseconds{1, AV_TIME_BASE};
constexpr uint64_t kMaxPacketsPerPosition = 500;

// Formats whose demuxer allows timestamp discontinuities (AVFMT_TS_DISCONT): their audio and
// video clocks may jump independently, so offsets between them prove nothing.
constexpr int kTimestampDiscontinuityFlag = 0x200;
static_assert(kTimestampDiscontinuityFlag == AVFMT_TS_DISCONT);

using IoOpenFunction = int (*)(AVFormatContext*, AVIOContext**, const char*, int,
                               AVDictionary**);

// Reached through AVFormatContext::opaque. A playlist, a concat list, an image sequence or a
// movie reference names other files; the "file" protocol whitelist alone would still let those
// open any local file. Only the URL the probe was asked to open may be opened, and only for
// reading. A nested demuxer context without this opaque is refused too.
struct OpenOnlyThisUrl {
    std::string url;
    IoOpenFunction defaultOpen = nullptr;
};

int OpenOnlyTheProbedFile(AVFormatContext* context, AVIOContext** pb, const char* url, int flags,
                          AVDictionary** options)
{
    const auto* guard = context ? static_cast<const OpenOnlyThisUrl*>(context->opaque) : nullptr;
    if (guard == nullptr || guard->defaultOpen == nullptr || url == nullptr ||
        guard->url != url || (flags & AVIO_FLAG_WRITE) != 0)
        return AVERROR(EPERM);
    return guard->defaultOpen(context, pb, url, flags, options);
}

// Demuxers that read other files or network streams through a nested format context of their
// own (which the io_open guard above does not reach): a concat list, a playlist, a manifest or a
// session description saved under a media name must not pull in the files it names.
constexpr std::string_view kRefusedDemuxers[] = {"concat", "dash", "hls", "imf",
                                                 "rtp", "rtsp", "sap", "sdp"};

// Every registered demuxer's names except the refused ones, comma separated. Built per call:
// a few hundred names, and nothing stays behind.
std::string DemuxerWhitelist(std::string_view alsoRefused = {})
{
    std::string list;
    void* iterator = nullptr;
    while (const AVInputFormat* demuxer = av_demuxer_iterate(&iterator)) {
        if (demuxer->name == nullptr)
            continue;
        std::string_view names(demuxer->name);
        while (!names.empty()) {
            const size_t comma = names.find(',');
            const std::string_view name = names.substr(0, comma);
            if (!name.empty() && name != alsoRefused &&
                std::find(std::begin(kRefusedDemuxers), std::end(kRefusedDemuxers), name) ==
                    std::end(kRefusedDemuxers)) {
                if (!list.empty())
                    list += ',';
                list += name;
            }
            names = comma == std::string_view::npos ? std::string_view{} : names.substr(comma + 1);
        }
    }
    return list;
}

// A decoder allocates the frame its header declares before it learns whether the file holds
// the data: a 176-byte PNG declaring 128 x 327681 pixels costs 125 MB. So the pixels a decoder
// may set up are tied to the file's size: any file may declare a 4K UHD frame (63.3 MiB at
// 8 bytes per pixel, the widest sample FFmpeg's decoders output), a larger frame needs a byte
// of file per 256 pixels. Real content stays far inside that: an 8K video qualifies from
// 130 KB, a 100-megapixel photo from 390 KB. 256 pixels per byte and 8 bytes per pixel keep
// what the frames of a small file can cost below 2 KiB per byte of it.
constexpr int64_t kPixelsAnyFileMayDeclare = int64_t{3840} * 2160;
constexpr int64_t kPixelsPerFileByte = 256;
// The largest value FFmpeg's max_pixels option takes.
constexpr int64_t kLargestPixelLimit = std::numeric_limits<int>::max();

int64_t DecoderPixelLimit(int64_t fileSize)
{
    const int64_t bySize = fileSize >= kLargestPixelLimit / kPixelsPerFileByte
                               ? kLargestPixelLimit
                               : std::max<int64_t>(fileSize, 0) * kPixelsPerFileByte;
    return std::clamp(bySize, kPixelsAnyFileMayDeclare, kLargestPixelLimit);
}

// The per-stream decoder options avformat_find_stream_info takes: the pixel limit for every
// stream the demuxer has found so far. Freed on every way out (FFmpeg leaves in them what its
// decoders did not consume).
class StreamInfoOptions {
public:
    StreamInfoOptions(unsigned streams, int64_t maxPixels) : m_options(streams, nullptr)
    {
        for (AVDictionary*& options : m_options) {
            if (av_dict_set_int(&options, "max_pixels", maxPixels, 0) < 0)
                m_valid = false;
        }
    }
    StreamInfoOptions(const StreamInfoOptions&) = delete;
    StreamInfoOptions& operator=(const StreamInfoOptions&) = delete;
    ~StreamInfoOptions()
    {
        for (AVDictionary*& options : m_options)
            av_dict_free(&options);
    }
    bool valid() const { return m_valid; }
    AVDictionary** get() { return m_options.empty() ? nullptr : m_options.data(); }

private:
    std::vector<AVDictionary*> m_options;
    bool m_valid = true;
};

bool IsOneOf(std::string_view value, std::initializer_list<std::string_view> set)
{
    return std::find(set.begin(), set.end(), value) != set.end();
}

// FFmpeg reads a view of the file through this instead of opening the file (FileExtents.h).
// Owns the file, the I/O context and its buffer; declared before the format context's owner, so
// it outlives the input that reads through it. Used on the probe's thread only.
class ViewInput {
public:
    ViewInput(BinaryFile file, std::vector<FileExtent> extents, FfmpegInterruptState& interrupt)
        : m_file(std::move(file)), m_view(m_file, std::move(extents)), m_interrupt(interrupt)
    {
        constexpr int kBufferSize = 32768;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
        if (buffer == nullptr)
            return;
        m_context = avio_alloc_context(buffer, kBufferSize, 0, this, Read, nullptr, Seek);
        if (m_context == nullptr) {
            av_free(buffer);
            return;
        }
        m_context->seekable = AVIO_SEEKABLE_NORMAL;
    }
    ViewInput(const ViewInput&) = delete;
    ViewInput& operator=(const ViewInput&) = delete;
    ~ViewInput()
    {
        if (m_context != nullptr) {
            av_freep(&m_context->buffer);
            avio_context_free(&m_context);
        }
    }

    // Null when allocating failed.
    AVIOContext* context() const { return m_context; }

private:
    static int Read(void* opaque, uint8_t* buffer, int size)
    {
        auto* self = static_cast<ViewInput*>(opaque);
        // Nothing blocks in here for long, but a demuxer may read on and on: the deadline ends
        // it as it ends reads of the file itself.
        if (InterruptFfmpeg(&self->m_interrupt) != 0)
            return AVERROR_EXIT;
        if (size <= 0)
            return 0;
        const int64_t got =
            self->m_view.readAt(self->m_position, buffer, static_cast<size_t>(size));
        if (got < 0)
            return AVERROR(EIO);
        if (got == 0)
            return AVERROR_EOF;
        self->m_position += static_cast<uint64_t>(got);
        return static_cast<int>(got);
    }

    static int64_t Seek(void* opaque, int64_t offset, int whence)
    {
        auto* self = static_cast<ViewInput*>(opaque);
        const auto size = static_cast<int64_t>(self->m_view.size());
        int64_t base = 0;
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return size;
        case SEEK_SET:
            break;
        case SEEK_CUR:
            base = static_cast<int64_t>(self->m_position);
            break;
        case SEEK_END:
            base = size;
            break;
        default:
            return AVERROR(EINVAL);
        }
        if (offset < -base || offset > std::numeric_limits<int64_t>::max() - base)
            return AVERROR(EINVAL);
        self->m_position = static_cast<uint64_t>(base + offset);
        return base + offset;
    }

    BinaryFile m_file;
    ExtentView m_view;
    FfmpegInterruptState& m_interrupt;
    AVIOContext* m_context = nullptr;
    uint64_t m_position = 0;
};

// How the probe lets FFmpeg read one file: always through the descriptor the probe checked,
// never by opening the name again (a name swapped for a FIFO in between would block FFmpeg inside
// open(), where no interrupt reaches), and for a JPEG or a PNG only through the parts of it the
// views choose (JpegProbeView.h, PngProbeView.h); and which demuxer, if any, must not read it.
struct ProbeInput {
    std::unique_ptr<ViewInput> view;
    std::string_view refusedDemuxer;
};

ProbeInput PrepareProbeInput(BinaryFile file, std::string_view extension,
                             FfmpegInterruptState& interrupt)
{
    ProbeInput input;
    const bool jpeg = IsOneOf(extension, {"jpg", "jpeg"});
    std::vector<FileExtent> extents;
    if (jpeg) {
        extents = JpegProbeExtents(file);
    } else if (extension == "png") {
        PngProbeView png = PngProbeExtents(file);
        if (!png.animated)
            input.refusedDemuxer = "apng";
        extents = std::move(png.extents);
    } else {
        extents = {FileExtent{0, file.size()}};
    }
    input.view = std::make_unique<ViewInput>(std::move(file), std::move(extents), interrupt);
    return input;
}

std::atomic<testing::MediaOpenHook> g_mediaOpenHook{nullptr};

// FFmpeg keeps one log callback, one log level and one allocation cap per process, shared with the
// host. The library logs nothing, so the lines FFmpeg logs during a probe must not reach the
// host's stderr, yet the host's level and flags must stay as they are. FFmpeg offers no way to
// read the callback in place, so none can be wrapped: the one installed here passes every line to
// FFmpeg's default callback (which honours the host's level and flags), except the lines of a
// probe, told apart by the thread they are logged on (the probe's FFmpeg calls all run on the
// analysing thread: decoders and demuxers start no threads of their own with the options used
// here). A host that installs a callback of its own after its first analysis gets the probe's
// lines too.
thread_local int t_probesRunning = 0;

void DropProbeLines(void* context, int level, const char* format, va_list arguments)
{
    if (t_probesRunning > 0)
        return;
    av_log_default_callback(context, level, format, arguments);
}

// A decoder library may also log from threads it starts itself (libdav1d does, through the
// decoder's context), where the thread mark does not reach: the decoders the probe opens push
// their lines below any level FFmpeg's default callback prints.
constexpr int kQuietLogOffset = 1000;

// Marks the calling thread as running a probe while it lives, and makes the process-wide
// settings above once.
class FfmpegProbeScope {
public:
    FfmpegProbeScope()
    {
        static std::once_flag installed;
        std::call_once(installed, [] {
            av_log_set_callback(DropProbeLines);
            // A few hundred bytes of header can make a demuxer or a decoder reserve gigabytes it
            // never touches; no picture or packet a probe decodes needs one block this large.
            av_max_alloc(kMaxFfmpegAllocation);
        });
        ++t_probesRunning;
    }
    FfmpegProbeScope(const FfmpegProbeScope&) = delete;
    FfmpegProbeScope& operator=(const FfmpegProbeScope&) = delete;
    ~FfmpegProbeScope() { --t_probesRunning; }
};

// Everything the probe allocates from FFmpeg, released on every way out, exceptions included.
struct FfmpegResources {
    AVFormatContext* format = nullptr;
    bool inputOpen = false;
    AVCodecContext* codec = nullptr;

    FfmpegResources() = default;
    FfmpegResources(const FfmpegResources&) = delete;
    FfmpegResources& operator=(const FfmpegResources&) = delete;
    ~FfmpegResources()
    {
        avcodec_free_context(&codec);
        if (inputOpen)
            avformat_close_input(&format);
        else
            avformat_free_context(format);
    }
};

struct PacketAndFrame {
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();

    PacketAndFrame() = default;
    PacketAndFrame(const PacketAndFrame&) = delete;
    PacketAndFrame& operator=(const PacketAndFrame&) = delete;
    ~PacketAndFrame()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
    bool valid() const { return packet != nullptr && frame != nullptr; }
};

// What one sample position saw.
struct PositionResult {
    uint32_t frames = 0;
    uint64_t packetsRead = 0;
    uint64_t bytes = 0;
    uint64_t decodeErrors = 0;
    uint64_t readErrors = 0;
    std::vector<int64_t> videoTimestamps;
    std::vector<int64_t> audioTimestamps;
    VideoPacketEvidence video;
    // Decode errors count against the file: from the start at the first position, and after a
    // seek only once a key frame of the video stream went to the decoder. A seek into a stream
    // without an index lands between key frames, and the pictures before the next one miss
    // their references: what the decoder says about them is the seek's doing, not damage.
    bool decodeErrorsCount = true;
    // The deadline ended the position, not the file: what it lacks says nothing about damage.
    bool stoppedByDeadline = false;
};

struct RunTotals {
    uint32_t seeksAttempted = 0;
    uint32_t seeksFailed = 0;
    uint32_t decodedPositions = 0;
    uint32_t undecodedPositions = 0;
    bool firstPositionDecoded = false;
    uint32_t keyframeRandomAccessFailures = 0;
    uint64_t videoPackets = 0;
    uint64_t timestampedPackets = 0;
    uint64_t keyframes = 0;
    uint64_t dtsRegressions = 0;
    uint64_t negativeDurations = 0;
    std::vector<int64_t> offsets;
};

int64_t ToMicroseconds(int64_t timestamp, AVRational timeBase)
{
    return av_rescale_q(timestamp, timeBase, kMicroseconds);
}

class PositionSampler {
public:
    PositionSampler(AVFormatContext* format, AVCodecContext* codec, int videoIndex,
                    int audioIndex, uint32_t framesPerSample, const Deadline& deadline,
                    const FfmpegInterruptState& interrupt)
        : m_format(format), m_codec(codec), m_videoIndex(videoIndex), m_audioIndex(audioIndex),
          m_framesPerSample(framesPerSample), m_deadline(deadline), m_interrupt(interrupt)
    {
    }

    PositionResult Sample(bool afterSeek)
    {
        PositionResult result;
        result.decodeErrorsCount = !afterSeek;
        PacketAndFrame buffers;
        if (!buffers.valid()) {
            ++result.decodeErrors;
            return result;
        }
        AVPacket* packet = buffers.packet;
        while (result.frames < m_framesPerSample && result.packetsRead < kMaxPacketsPerPosition) {
            if (m_deadline.Passed()) {
                result.stoppedByDeadline = true;
                break;
            }
            const int read = av_read_frame(m_format, packet);
            if (read < 0) {
                const bool timedOut = m_interrupt.fired || m_deadline.Passed();
                if (timedOut)
                    result.stoppedByDeadline = true;
                else if (read != AVERROR_EOF)
                    ++result.readErrors;
                const int drained = avcodec_send_packet(m_codec, nullptr);
                if (drained < 0 && drained != AVERROR_EOF)
                    CountDecodeError(result);
                ReceiveFrames(buffers.frame, result);
                break;
            }
            ++result.packetsRead;
            if (packet->size > 0)
                result.bytes += static_cast<uint64_t>(packet->size);

            if (packet->stream_index == m_videoIndex) {
                HandleVideoPacket(packet, buffers.frame, result);
            } else if (m_audioIndex >= 0 && packet->stream_index == m_audioIndex) {
                const int64_t timestamp =
                    packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
                if (timestamp != AV_NOPTS_VALUE) {
                    result.audioTimestamps.push_back(
                        ToMicroseconds(timestamp, m_format->streams[m_audioIndex]->time_base));
                }
            }
            av_packet_unref(packet);
        }
        return result;
    }

private:
    void HandleVideoPacket(AVPacket* packet, AVFrame* frame, PositionResult& result)
    {
        const bool hasPts = packet->pts != AV_NOPTS_VALUE;
        const bool hasDts = packet->dts != AV_NOPTS_VALUE;
        if (hasPts || hasDts) {
            result.videoTimestamps.push_back(
                ToMicroseconds(hasPts ? packet->pts : packet->dts,
                               m_format->streams[m_videoIndex]->time_base));
        }
        const bool keyframe = (packet->flags & AV_PKT_FLAG_KEY) != 0;
        result.video.Observe(hasPts, hasDts, packet->dts, packet->duration, keyframe);
        if (keyframe)
            result.decodeErrorsCount = true;

        int sent = avcodec_send_packet(m_codec, packet);
        if (sent == AVERROR(EAGAIN)) {
            ReceiveFrames(frame, result);
            sent = avcodec_send_packet(m_codec, packet);
        }
        // A decoder still full because we stopped taking frames at the limit is not an error.
        if (sent < 0 && !(sent == AVERROR(EAGAIN) && result.frames >= m_framesPerSample))
            CountDecodeError(result);
        ReceiveFrames(frame, result);
    }

    static void CountDecodeError(PositionResult& result)
    {
        if (result.decodeErrorsCount)
            ++result.decodeErrors;
    }

    void ReceiveFrames(AVFrame* frame, PositionResult& result)
    {
        while (result.frames < m_framesPerSample) {
            const int received = avcodec_receive_frame(m_codec, frame);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return;
            if (received < 0) {
                CountDecodeError(result);
                return;
            }
            ++result.frames;
            av_frame_unref(frame);
        }
    }

    AVFormatContext* m_format;
    AVCodecContext* m_codec;
    int m_videoIndex;
    int m_audioIndex;
    uint32_t m_framesPerSample;
    const Deadline& m_deadline;
    const FfmpegInterruptState& m_interrupt;
};

void CountStreams(const AVFormatContext* format, Analysis& analysis)
{
    for (unsigned index = 0; index < format->nb_streams; ++index) {
        const AVStream* stream = format->streams[index];
        if (stream == nullptr || stream->codecpar == nullptr)
            continue;
        const AVCodecParameters* parameters = stream->codecpar;
        const bool timeBaseInvalid = stream->time_base.num <= 0 || stream->time_base.den <= 0;
        if (parameters->codec_type == AVMEDIA_TYPE_VIDEO &&
            (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) {
            ++analysis.videoStreamCount;
            if (parameters->codec_id == AV_CODEC_ID_NONE || parameters->width <= 0 ||
                parameters->height <= 0 || timeBaseInvalid)
                AddFinding(analysis, "codec_corrupt", Confidence::High, Severity::Major,
                           "ffmpeg.video_track.parameters_invalid");
        } else if (parameters->codec_type == AVMEDIA_TYPE_AUDIO) {
            ++analysis.audioStreamCount;
            if (parameters->codec_id == AV_CODEC_ID_NONE || parameters->sample_rate <= 0 ||
                timeBaseInvalid)
                AddFinding(analysis, "codec_corrupt", Confidence::Medium, Severity::Major,
                           "ffmpeg.audio_track.parameters_invalid");
        }
    }
}

bool IsAttachedPicture(const AVFormatContext* format, int index)
{
    return (format->streams[index]->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
}

int ChooseVideoStream(AVFormatContext* format)
{
    const int best = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (best < 0)
        return -1;
    if (!IsAttachedPicture(format, best))
        return best;
    for (unsigned index = 0; index < format->nb_streams; ++index) {
        const AVStream* stream = format->streams[index];
        if (stream->codecpar != nullptr && stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !IsAttachedPicture(format, static_cast<int>(index)))
            return static_cast<int>(index);
    }
    return -1;
}

void EvaluateVideoTimeline(const RunTotals& totals, const AVFormatContext* format, bool hasAudio,
                           Analysis& analysis)
{
    const std::string& extension = analysis.extension;
    if (totals.dtsRegressions > 0)
        AddFinding(analysis, "stream_damaged", Confidence::Medium, Severity::Major,
                   "ffmpeg.timeline.dts_regression");
    if (totals.negativeDurations > 0)
        AddFinding(analysis, "stream_damaged", Confidence::High, Severity::Major,
                   "ffmpeg.timeline.packet_duration_invalid");
    if (totals.videoPackets >= 16 && totals.timestampedPackets == 0 &&
        (ExpectsIndexedRandomAccess(extension) ||
         IsOneOf(extension, {"flv", "asf", "wmv", "mxf", "ts", "mts", "m2ts"})))
        AddFinding(analysis, "stream_damaged", Confidence::Medium, Severity::Major,
                   "ffmpeg.timeline.timestamps_missing");
    const bool seekable =
        format->pb != nullptr && (format->pb->seekable & AVIO_SEEKABLE_NORMAL) != 0;
    if (totals.seeksAttempted > 0 && totals.seeksFailed == totals.seeksAttempted && seekable &&
        ExpectsIndexedRandomAccess(extension))
        AddFinding(analysis, "index_damaged", Confidence::Medium, Severity::Major,
                   "ffmpeg.index.random_access_failed");
    if (totals.keyframeRandomAccessFailures > 0 && totals.firstPositionDecoded)
        AddFinding(analysis, "frame_missing", Confidence::Medium, Severity::Major,
                   "ffmpeg.sample.keyframe_random_access_failed");
    else if (totals.videoPackets >= 16 && totals.keyframes == 0)
        analysis.notes.emplace_back("ffmpeg.keyframe.not_observed");

    if (!hasAudio)
        return;
    if (format->iformat != nullptr && (format->iformat->flags & kTimestampDiscontinuityFlag) != 0)
        analysis.notes.emplace_back("ffmpeg.timeline.discontinuity_allowed_sync_not_evaluated");
    else if (totals.offsets.size() < 2)
        analysis.notes.emplace_back("ffmpeg.timeline.audio_video_sync_sampling_insufficient");
    else if (HasAudioVideoDesync(totals.offsets, 1000000))
        AddFinding(analysis, "stream_damaged", Confidence::Medium, Severity::Major,
                   "ffmpeg.timeline.audio_video_desync");
}

// Everything one run of the probe holds. Built in place and never moved: FFmpeg keeps pointers
// to the interrupt state and the guard. The input is declared before the resources, so FFmpeg
// reads through its view until the input closes.
struct ProbeSession {
    explicit ProbeSession(const Deadline& deadline) : interrupt{&deadline, false} {}
    ProbeSession(const ProbeSession&) = delete;
    ProbeSession& operator=(const ProbeSession&) = delete;

    FfmpegInterruptState interrupt;
    OpenOnlyThisUrl guard;
    ProbeInput input;
    FfmpegResources resources;
    int64_t maxPixels = 0;
};

const char* MissingHint(const Analysis& analysis)
{
    return analysis.fileType == "image" ? "codec_format_corrupt" : "codec_corrupt";
}

// Opens the file and reads its stream information. False when the probe ends here (the reason
// is recorded, or the deadline fired).
bool OpenInput(const std::string& path, ProbeSession& session, Analysis& analysis)
{
    // The explicit protocol keeps a ':' in a relative name from selecting another protocol.
    session.guard.url = "file:" + path;
    FfmpegResources& resources = session.resources;
    resources.format = avformat_alloc_context();
    if (resources.format == nullptr) {
        analysis.notes.emplace_back("ffmpeg.allocation_failed");
        return false;
    }
    AVFormatContext* format = resources.format;
    format->interrupt_callback.callback = InterruptFfmpeg;
    format->interrupt_callback.opaque = &session.interrupt;
    format->protocol_whitelist = av_strdup("file");
    if (format->protocol_whitelist == nullptr) {
        analysis.notes.emplace_back("ffmpeg.allocation_failed");
        return false;
    }
    session.guard.defaultOpen = format->io_open;
    format->opaque = &session.guard;
    format->io_open = OpenOnlyTheProbedFile;

    // A FIFO or a device blocks inside open() and read(), where no interrupt callback reaches:
    // only a regular file is read, through the descriptor it was judged by.
    BinaryFile file = OpenUtf8Binary(path);
    if (!file.isOpen()) {
        analysis.notes.emplace_back("ffmpeg.demux.open_failed");
        return false;
    }
    const uint64_t fileSize = file.size();
    if (const testing::MediaOpenHook hook = g_mediaOpenHook.load())
        hook(path);
    // libjxl, through FFmpeg's decoder, asks for more input for ever when a JPEG XL file ends
    // before the 12 bytes its signature check needs, and no interrupt callback reaches inside a
    // decoder. Nothing that short decodes anyway: refuse it as a failed open.
    if (analysis.extension == "jxl" && fileSize < 12) {
        analysis.notes.emplace_back("ffmpeg.demux.open_failed");
        return false;
    }
    session.input = PrepareProbeInput(std::move(file), analysis.extension, session.interrupt);
    format->format_whitelist = av_strdup(DemuxerWhitelist(session.input.refusedDemuxer).c_str());
    if (format->format_whitelist == nullptr) {
        analysis.notes.emplace_back("ffmpeg.allocation_failed");
        return false;
    }
    if (session.input.view->context() == nullptr) {
        analysis.notes.emplace_back("ffmpeg.allocation_failed");
        return false;
    }
    format->pb = session.input.view->context();
    if (avformat_open_input(&resources.format, session.guard.url.c_str(), nullptr, nullptr) < 0) {
        // avformat_open_input frees the context on failure.
        resources.format = nullptr;
        if (!session.interrupt.fired)
            analysis.notes.emplace_back("ffmpeg.demux.open_failed");
        return false;
    }
    resources.inputOpen = true;
    format = resources.format;

    session.maxPixels = DecoderPixelLimit(static_cast<int64_t>(fileSize));
    StreamInfoOptions streamOptions(format->nb_streams, session.maxPixels);
    if (!streamOptions.valid()) {
        analysis.notes.emplace_back("ffmpeg.allocation_failed");
        return false;
    }
    // Once the interrupt has fired, FFmpeg's answers describe the time-out, not the file: stop
    // and record nothing more; the driver marks the analysis partial.
    const int streamInfo = avformat_find_stream_info(format, streamOptions.get());
    if (session.interrupt.fired)
        return false;
    if (streamInfo < 0) {
        AddFinding(analysis, "codec_corrupt", Confidence::High, Severity::Major,
                   "ffmpeg.stream_info.invalid");
        return false;
    }
    return true;
}

struct ChosenStreams {
    int video = -1;
    int audio = -1;  // only for a video file, and only when FFmpeg finds one
};

// Counts and checks the streams and chooses the ones to sample. False when no video stream is
// there to sample.
bool ChooseStreams(ProbeSession& session, Analysis& analysis, ChosenStreams& streams)
{
    AVFormatContext* format = session.resources.format;
    CountStreams(format, analysis);
    streams.video = ChooseVideoStream(format);
    if (streams.video < 0) {
        AddFinding(analysis, MissingHint(analysis), Confidence::High, Severity::Major,
                   "ffmpeg.video_stream.missing");
        return false;
    }
    if (analysis.fileType == "video") {
        const int best =
            av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, streams.video, nullptr, 0);
        streams.audio = best >= 0 ? best : -1;
    }
    return true;
}

// FFmpeg's WebP decoder (5.1) reads no animation frames: it fails on every healthy animated
// WebP ("image data not found"), so for those it is as good as absent. WebpChecks walks their
// chunks instead.
bool DecoderReadsFile(const AVStream* stream, const std::string& path)
{
    if (stream->codecpar->codec_id != AV_CODEC_ID_WEBP)
        return true;
    return !WalkWebp(OpenUtf8Binary(path), nullptr).animated;
}

// Opens the decoder of the chosen video stream, under the file's pixel limit.
bool OpenDecoder(ProbeSession& session, const ChosenStreams& streams, const std::string& path,
                 Analysis& analysis)
{
    const AVStream* videoStream = session.resources.format->streams[streams.video];
    const AVCodec* decoder = avcodec_find_decoder(videoStream->codecpar->codec_id);
    if (decoder == nullptr || !DecoderReadsFile(videoStream, path)) {
        analysis.notes.emplace_back("ffmpeg.decoder.unavailable");
        return false;
    }
    AVCodecContext*& codec = session.resources.codec;
    codec = avcodec_alloc_context3(decoder);
    if (codec == nullptr) {
        analysis.notes.emplace_back("ffmpeg.allocation_failed");
        return false;
    }
    codec->max_pixels = session.maxPixels;
    codec->log_level_offset = kQuietLogOffset;
    if (avcodec_parameters_to_context(codec, videoStream->codecpar) < 0 ||
        avcodec_open2(codec, decoder, nullptr) < 0) {
        AddFinding(analysis, MissingHint(analysis), Confidence::High, Severity::Major,
                   "ffmpeg.decoder.open_failed");
        return false;
    }
    return true;
}

// What the sampling of all positions saw, for the evaluation.
struct SamplingRun {
    RunTotals totals;
    uint32_t positions = 0;
    bool durationKnown = false;
};

SamplingRun SamplePositions(ProbeSession& session, const ChosenStreams& streams,
                            const Options& options, const Deadline& deadline, Analysis& analysis)
{
    AVFormatContext* format = session.resources.format;
    const bool isImage = analysis.fileType == "image";
    SamplingRun run;
    uint32_t positions = isImage ? 1 : std::max(options.samplePoints, 1u);
    const uint32_t framesPerSample = std::max(options.framesPerSample, 1u);
    const int64_t duration = format->duration;
    run.durationKnown = isImage || duration > 0;
    if (positions >= 2 && duration <= 0) {
        analysis.notes.emplace_back("ffmpeg.duration.unavailable_sampling_limited");
        positions = 1;
    }
    run.positions = positions;

    PositionSampler sampler(format, session.resources.codec, streams.video, streams.audio,
                            framesPerSample, deadline, session.interrupt);
    RunTotals& totals = run.totals;
    for (uint32_t index = 0; index < positions; ++index) {
        if (deadline.Passed())
            break;
        ++analysis.sampleCount;
        if (index > 0 && duration > 0) {
            ++totals.seeksAttempted;
            const int64_t target = SampleTarget(duration, index, positions);
            const int seek = avformat_seek_file(format, -1, std::numeric_limits<int64_t>::min(),
                                                target, std::numeric_limits<int64_t>::max(), 0);
            if (session.interrupt.fired)
                break;
            if (seek < 0) {
                analysis.notes.emplace_back("ffmpeg.sample.seek_failed");
                ++totals.seeksFailed;
                continue;
            }
            avcodec_flush_buffers(session.resources.codec);
        }

        PositionResult result = sampler.Sample(index > 0);
        analysis.bytesRead += result.bytes;
        analysis.packetCount += result.packetsRead;
        analysis.keyframeCount += result.video.keyframes;
        analysis.timestampErrorCount += result.video.dtsRegressions + result.video.negativeDurations;
        analysis.decodeErrorCount += result.decodeErrors + result.readErrors;
        totals.videoPackets += result.video.packets;
        totals.timestampedPackets += result.video.timestampedPackets;
        totals.keyframes += result.video.keyframes;
        totals.dtsRegressions += result.video.dtsRegressions;
        totals.negativeDurations += result.video.negativeDurations;

        // Cut short by the deadline before a frame came out: neither decoded nor undecoded,
        // and the time left is gone, so sampling ends here.
        if (result.stoppedByDeadline && result.frames == 0)
            break;

        // A stream without an index is entered between key frames by design: a position after
        // a seek that met no key frame before its end shows nothing about the file, and the
        // absent key frame is no failure of random access either.
        const bool keyframeNotReached = index > 0 && result.frames == 0 &&
                                        result.video.keyframes == 0 &&
                                        !ExpectsIndexedRandomAccess(analysis.extension);
        if (result.frames > 0) {
            ++analysis.decodedSampleCount;
            ++totals.decodedPositions;
            if (index == 0)
                totals.firstPositionDecoded = true;
        } else if (keyframeNotReached) {
            analysis.notes.emplace_back("ffmpeg.sample.keyframe_not_reached");
        } else {
            ++totals.undecodedPositions;
        }
        if (result.readErrors > 0)
            analysis.notes.emplace_back("ffmpeg.packet.read_failed");
        if (result.videoTimestamps.size() >= 2 && result.audioTimestamps.size() >= 2) {
            totals.offsets.push_back(SaturatingSubtract(MedianOf(result.audioTimestamps),
                                                        MedianOf(result.videoTimestamps)));
        }
        if (index > 0 && result.frames == 0 && result.video.packets > 7 &&
            result.video.keyframes == 0 && !keyframeNotReached)
            ++totals.keyframeRandomAccessFailures;
    }
    return run;
}

void Evaluate(const SamplingRun& run, const ProbeSession& session, const ChosenStreams& streams,
              Analysis& analysis)
{
    const RunTotals& totals = run.totals;
    if (analysis.fileType == "video")
        EvaluateVideoTimeline(totals, session.resources.format, streams.audio >= 0, analysis);

    if (totals.undecodedPositions > 0)
        AddFinding(analysis, analysis.fileType == "image" ? "data_damaged" : "stream_damaged",
                   Confidence::High, Severity::Major, "ffmpeg.sample.decode_incomplete");
    if (totals.decodedPositions == run.positions && run.durationKnown && totals.seeksFailed == 0)
        analysis.level = 2;
}

}  // namespace

int InterruptFfmpeg(void* opaque)
{
    auto* state = static_cast<FfmpegInterruptState*>(opaque);
    if (state == nullptr || state->deadline == nullptr)
        return 0;
    if (state->fired || state->deadline->Passed()) {
        state->fired = true;
        return 1;
    }
    return 0;
}

bool ExpectsIndexedRandomAccess(std::string_view extension)
{
    return IsOneOf(extension,
                   {"mp4", "mov", "m4v", "3gp", "3g2", "insv", "avi", "mkv", "webm"});
}

int64_t SampleTarget(int64_t duration, uint32_t index, uint32_t count)
{
    if (index == 0 || duration <= 0)
        return 0;
    // av_rescale_rnd multiplies in 128 bits: a damaged container's huge duration cannot
    // overflow, and every value that fits is the plain duration * i / (n - 1).
    if (index + 1 >= count)
        return av_rescale_rnd(duration, 9, 10, AV_ROUND_ZERO);
    return av_rescale_rnd(duration, index, std::max<int64_t>(int64_t{count} - 1, 1),
                          AV_ROUND_ZERO);
}

bool ProbeFramedStillPng(const std::string& path, ReadBuffer file, const PngWalkFacts& facts,
                        const Deadline& deadline, Analysis& analysis)
{
    const FfmpegProbeScope scope;
    if (!facts.framedStill || file.empty() || deadline.Passed() ||
        file.size() > static_cast<size_t>(std::numeric_limits<int>::max() -
                                           AV_INPUT_BUFFER_PADDING_SIZE))
        return false;
    // A name that reads as a numbered or wildcard sequence makes FFmpeg's image-sequence
    // demuxer outbid the PNG one, and the demuxing probe then sees something else: let it look.
    const size_t separator = path.find_last_of('/');
    const std::string_view name =
        std::string_view(path).substr(separator == std::string::npos ? 0 : separator + 1);
    if (name.find_first_of("%*?[{") != std::string_view::npos)
        return false;
    const int64_t maxPixels = DecoderPixelLimit(static_cast<int64_t>(file.size()));
    if (facts.width == 0 || facts.height == 0 ||
        uint64_t{facts.width} * facts.height > static_cast<uint64_t>(maxPixels))
        return false;

    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_PNG);
    if (decoder == nullptr)
        return false;
    FfmpegResources resources;
    resources.codec = avcodec_alloc_context3(decoder);
    if (resources.codec == nullptr)
        return false;
    resources.codec->max_pixels = maxPixels;
    resources.codec->log_level_offset = kQuietLogOffset;
    if (avcodec_open2(resources.codec, decoder, nullptr) < 0)
        return false;
    PacketAndFrame buffers;
    if (!buffers.valid() || av_new_packet(buffers.packet, static_cast<int>(file.size())) < 0)
        return false;
    std::memcpy(buffers.packet->data, file.data(), file.size());
    buffers.packet->flags |= AV_PKT_FLAG_KEY;

    // Exactly one picture and not one complaint, as the demuxing probe would see it decode;
    // anything less and that probe decides.
    uint32_t frames = 0;
    const auto receiveAll = [&] {
        for (;;) {
            const int received = avcodec_receive_frame(resources.codec, buffers.frame);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return true;
            if (received < 0)
                return false;
            ++frames;
            av_frame_unref(buffers.frame);
        }
    };
    if (avcodec_send_packet(resources.codec, buffers.packet) < 0 || !receiveAll() ||
        avcodec_send_packet(resources.codec, nullptr) < 0 || !receiveAll() || frames != 1)
        return false;

    ++analysis.videoStreamCount;
    ++analysis.sampleCount;
    ++analysis.decodedSampleCount;
    ++analysis.packetCount;
    ++analysis.keyframeCount;
    analysis.bytesRead += file.size();
    analysis.level = 2;
    return true;
}

bool AnalyzeWithFfmpeg(const std::string& path, const Options& options, const Deadline& deadline,
                       Analysis& analysis)
{
    const FfmpegProbeScope scope;
    ProbeSession session(deadline);
    if (!OpenInput(path, session, analysis))
        return true;
    ChosenStreams streams;
    if (!ChooseStreams(session, analysis, streams) || !OpenDecoder(session, streams, path, analysis))
        return true;
    const SamplingRun run = SamplePositions(session, streams, options, deadline, analysis);
    Evaluate(run, session, streams, analysis);
    return true;
}

namespace testing {
MediaOpenHook SetMediaOpenHook(MediaOpenHook hook)
{
    return g_mediaOpenHook.exchange(hook);
}
}  // namespace testing

}  // namespace qe_repair_report
