#include "ExternalAnalyzers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
}

#include "IssueClassifier.h"
#include "JpegProbeView.h"
#include "PngProbeView.h"
#include "RepairReport.h"
#include "VideoEvidence.h"

namespace qe_repair_report {
namespace {

// ---------------------------------------------------------------------------------------------
// FFmpeg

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

// How the probe lets FFmpeg read one file: through a view of it (JpegProbeView.h,
// PngProbeView.h) or, when view is null, by opening the file itself; and which demuxer, if any,
// must not read it.
struct ProbeInput {
    std::unique_ptr<ViewInput> view;
    std::string_view refusedDemuxer;
};

ProbeInput PrepareProbeInput(const std::string& path, std::string_view extension,
                             FfmpegInterruptState& interrupt)
{
    ProbeInput input;
    const bool jpeg = IsOneOf(extension, {"jpg", "jpeg"});
    if (!jpeg && extension != "png")
        return input;
    BinaryFile file = OpenUtf8Binary(path);
    if (!file.isOpen())
        return input;
    std::vector<FileExtent> extents;
    if (jpeg) {
        extents = JpegProbeExtents(file);
    } else {
        PngProbeView png = PngProbeExtents(file);
        if (!png.animated)
            input.refusedDemuxer = "apng";
        extents = std::move(png.extents);
    }
    uint64_t shown = 0;
    for (const FileExtent& extent : extents)
        shown += extent.length;
    if (shown != file.size())
        input.view = std::make_unique<ViewInput>(std::move(file), std::move(extents), interrupt);
    return input;
}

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

    PositionResult Sample()
    {
        PositionResult result;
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
                    ++result.decodeErrors;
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
        result.video.Observe(hasPts, hasDts, packet->dts, packet->duration,
                             (packet->flags & AV_PKT_FLAG_KEY) != 0);

        int sent = avcodec_send_packet(m_codec, packet);
        if (sent == AVERROR(EAGAIN)) {
            ReceiveFrames(frame, result);
            sent = avcodec_send_packet(m_codec, packet);
        }
        // A decoder still full because we stopped taking frames at the limit is not an error.
        if (sent < 0 && !(sent == AVERROR(EAGAIN) && result.frames >= m_framesPerSample))
            ++result.decodeErrors;
        ReceiveFrames(frame, result);
    }

    void ReceiveFrames(AVFrame* frame, PositionResult& result)
    {
        while (result.frames < m_framesPerSample) {
            const int received = avcodec_receive_frame(m_codec, frame);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return;
            if (received < 0) {
                ++result.decodeErrors;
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

bool AnalyzeWithFfmpeg(const std::string& path, const Options& options, const Deadline& deadline,
                       Analysis& analysis)
{
    const bool isImage = analysis.fileType == "image";
    const bool isVideo = analysis.fileType == "video";
    const char* const missingHint = isImage ? "codec_format_corrupt" : "codec_corrupt";

    FfmpegInterruptState interrupt{&deadline, false};
    OpenOnlyThisUrl guard;
    // The explicit protocol keeps a ':' in a relative name from selecting another protocol.
    guard.url = "file:" + path;

    // Before the format context's owner: FFmpeg reads through its view until the input closes.
    ProbeInput input;
    FfmpegResources resources;
    resources.format = avformat_alloc_context();
    if (resources.format == nullptr) {
        analysis.notes.emplace_back("ffmpeg.allocation_failed");
        return true;
    }
    AVFormatContext* format = resources.format;
    format->interrupt_callback.callback = InterruptFfmpeg;
    format->interrupt_callback.opaque = &interrupt;
    format->protocol_whitelist = av_strdup("file");
    if (format->protocol_whitelist == nullptr) {
        analysis.notes.emplace_back("ffmpeg.allocation_failed");
        return true;
    }
    guard.defaultOpen = format->io_open;
    format->opaque = &guard;
    format->io_open = OpenOnlyTheProbedFile;

    // A FIFO or a device blocks inside open() and read(), where no interrupt callback reaches.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        analysis.notes.emplace_back("ffmpeg.demux.open_failed");
        return true;
    }
    // libjxl, through FFmpeg's decoder, asks for more input for ever when a JPEG XL file ends
    // before the 12 bytes its signature check needs, and no interrupt callback reaches inside a
    // decoder. Nothing that short decodes anyway: refuse it as a failed open.
    if (analysis.extension == "jxl" && status.st_size < 12) {
        analysis.notes.emplace_back("ffmpeg.demux.open_failed");
        return true;
    }
    input = PrepareProbeInput(path, analysis.extension, interrupt);
    format->format_whitelist = av_strdup(DemuxerWhitelist(input.refusedDemuxer).c_str());
    if (format->format_whitelist == nullptr) {
        analysis.notes.emplace_back("ffmpeg.allocation_failed");
        return true;
    }
    if (input.view != nullptr) {
        if (input.view->context() == nullptr) {
            analysis.notes.emplace_back("ffmpeg.allocation_failed");
            return true;
        }
        format->pb = input.view->context();
    }
    if (avformat_open_input(&resources.format, guard.url.c_str(), nullptr, nullptr) < 0) {
        // avformat_open_input frees the context on failure.
        resources.format = nullptr;
        if (!interrupt.fired)
            analysis.notes.emplace_back("ffmpeg.demux.open_failed");
        return true;
    }
    resources.inputOpen = true;
    format = resources.format;

    const int64_t maxPixels = DecoderPixelLimit(static_cast<int64_t>(status.st_size));
    StreamInfoOptions streamOptions(format->nb_streams, maxPixels);
    if (!streamOptions.valid()) {
        analysis.notes.emplace_back("ffmpeg.allocation_failed");
        return true;
    }
    // Once the interrupt has fired, FFmpeg's answers describe the time-out, not the file: stop
    // and record nothing more; the driver marks the analysis partial.
    const int streamInfo = avformat_find_stream_info(format, streamOptions.get());
    if (interrupt.fired)
        return true;
    if (streamInfo < 0) {
        AddFinding(analysis, "codec_corrupt", Confidence::High, Severity::Major,
                   "ffmpeg.stream_info.invalid");
        return true;
    }

    CountStreams(format, analysis);

    const int videoIndex = ChooseVideoStream(format);
    if (videoIndex < 0) {
        AddFinding(analysis, missingHint, Confidence::High, Severity::Major,
                   "ffmpeg.video_stream.missing");
        return true;
    }
    int audioIndex = -1;
    if (isVideo) {
        const int best = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, videoIndex, nullptr, 0);
        audioIndex = best >= 0 ? best : -1;
    }

    const AVStream* videoStream = format->streams[videoIndex];
    const AVCodec* decoder = avcodec_find_decoder(videoStream->codecpar->codec_id);
    if (decoder == nullptr) {
        analysis.notes.emplace_back("ffmpeg.decoder.unavailable");
        return true;
    }
    resources.codec = avcodec_alloc_context3(decoder);
    if (resources.codec == nullptr) {
        analysis.notes.emplace_back("ffmpeg.allocation_failed");
        return true;
    }
    resources.codec->max_pixels = maxPixels;
    if (avcodec_parameters_to_context(resources.codec, videoStream->codecpar) < 0 ||
        avcodec_open2(resources.codec, decoder, nullptr) < 0) {
        AddFinding(analysis, missingHint, Confidence::High, Severity::Major,
                   "ffmpeg.decoder.open_failed");
        return true;
    }

    uint32_t positions = isImage ? 1 : std::max(options.samplePoints, 1u);
    const uint32_t framesPerSample = std::max(options.framesPerSample, 1u);
    const int64_t duration = format->duration;
    const bool durationKnown = isImage || duration > 0;
    if (positions >= 2 && duration <= 0) {
        analysis.notes.emplace_back("ffmpeg.duration.unavailable_sampling_limited");
        positions = 1;
    }

    PositionSampler sampler(format, resources.codec, videoIndex, audioIndex, framesPerSample,
                            deadline, interrupt);
    RunTotals totals;
    for (uint32_t index = 0; index < positions; ++index) {
        if (deadline.Passed())
            break;
        ++analysis.sampleCount;
        if (index > 0 && duration > 0) {
            ++totals.seeksAttempted;
            const int64_t target = SampleTarget(duration, index, positions);
            const int seek = avformat_seek_file(format, -1, std::numeric_limits<int64_t>::min(),
                                                target, std::numeric_limits<int64_t>::max(), 0);
            if (interrupt.fired)
                break;
            if (seek < 0) {
                analysis.notes.emplace_back("ffmpeg.sample.seek_failed");
                ++totals.seeksFailed;
                continue;
            }
            avcodec_flush_buffers(resources.codec);
        }

        PositionResult result = sampler.Sample();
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

        if (result.frames > 0) {
            ++analysis.decodedSampleCount;
            ++totals.decodedPositions;
            if (index == 0)
                totals.firstPositionDecoded = true;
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
            result.video.keyframes == 0)
            ++totals.keyframeRandomAccessFailures;
    }

    if (isVideo)
        EvaluateVideoTimeline(totals, format, audioIndex >= 0, analysis);

    if (totals.undecodedPositions > 0)
        AddFinding(analysis, isImage ? "data_damaged" : "stream_damaged", Confidence::High,
                   Severity::Major, "ffmpeg.sample.decode_incomplete");
    if (totals.decodedPositions == positions && durationKnown && totals.seeksFailed == 0)
        analysis.level = 2;
    return true;
}

// ---------------------------------------------------------------------------------------------
// PDFium

namespace {

constexpr unsigned long kPdfiumPasswordError = 4;  // FPDF_ERR_PASSWORD
constexpr int kRenderAnnotations = 0x01;             // FPDF_ANNOT
constexpr int kRenderToBeContinued = 1;              // FPDF_RENDER_TOBECONTINUED
constexpr int kSampleBitmapSize = 64;

template <typename Function>
bool Resolve(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

// The folder of the module (executable or shared library) that holds this code.
std::string ModuleFolder()
{
    Dl_info info{};
    std::string module;
    if (::dladdr(reinterpret_cast<void*>(&SharedPdfium), &info) != 0 && info.dli_fname != nullptr)
        module = info.dli_fname;
    // The main executable may be named as it was started (relative, or a bare name).
    if (module.empty() || module.front() != '/') {
        char executable[PATH_MAX];
        const ssize_t length = ::readlink("/proc/self/exe", executable, sizeof executable - 1);
        if (length <= 0)
            return {};
        module.assign(executable, static_cast<size_t>(length));
    }
    const size_t slash = module.rfind('/');
    return slash == std::string::npos ? std::string{} : module.substr(0, slash);
}

// Initialises PDFium for one probe and releases it on every way out.
class PdfiumLibraryScope {
public:
    explicit PdfiumLibraryScope(const PdfiumApi& api) : m_api(api) { m_api.initLibrary(); }
    ~PdfiumLibraryScope() { m_api.destroyLibrary(); }
    PdfiumLibraryScope(const PdfiumLibraryScope&) = delete;
    PdfiumLibraryScope& operator=(const PdfiumLibraryScope&) = delete;

private:
    const PdfiumApi& m_api;
};

// Owns one PDFium handle and closes it with the given call.
class PdfiumHandle {
public:
    PdfiumHandle(PdfiumApi::Handle handle, void (*close)(PdfiumApi::Handle))
        : m_handle(handle), m_close(close)
    {
    }
    ~PdfiumHandle()
    {
        if (m_handle != nullptr)
            m_close(m_handle);
    }
    PdfiumHandle(const PdfiumHandle&) = delete;
    PdfiumHandle& operator=(const PdfiumHandle&) = delete;
    PdfiumApi::Handle get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }

private:
    PdfiumApi::Handle m_handle;
    void (*m_close)(PdfiumApi::Handle);
};

int PauseAtDeadline(PdfiumApi::Pause* pause)
{
    return static_cast<const Deadline*>(pause->user)->Passed() ? 1 : 0;
}

enum class RenderOutcome { Finished, CutShort };

// Draws the page progressively so a page that would draw for minutes yields at the deadline.
RenderOutcome RenderSample(const PdfiumApi& api, PdfiumApi::Handle page, PdfiumApi::Handle bitmap,
                           const Deadline& deadline)
{
    PdfiumApi::Pause pause;
    pause.needToPauseNow = PauseAtDeadline;
    pause.user = const_cast<Deadline*>(&deadline);
    // Releases the progressive renderer's state of this page, also when cut short.
    const PdfiumHandle renderer(page, api.renderClose);
    int status = api.renderStart(bitmap, page, 0, 0, kSampleBitmapSize, kSampleBitmapSize, 0,
                                 kRenderAnnotations, &pause);
    while (status == kRenderToBeContinued) {
        if (deadline.Passed())
            return RenderOutcome::CutShort;
        status = api.renderContinue(page, &pause);
    }
    return RenderOutcome::Finished;
}

void WithdrawUnconfirmedCatalogFinding(Analysis& analysis)
{
    std::erase_if(analysis.findings, [](const Finding& finding) {
        return finding.issueType == "structure_corrupt" && finding.evidence.size() == 1 &&
               finding.evidence.front() == "pdf.catalog.not_observed";
    });
}

}  // namespace

std::optional<PdfiumApi> LoadPdfium(const std::string& libraryPath)
{
    // A bare name would make the dynamic loader search the system's folders.
    if (libraryPath.find('/') == std::string::npos)
        return std::nullopt;
    // PDFium carries its own FreeType and operator new/delete; bound locally and deeply they
    // cannot take over the host's (Qt draws text with the system's FreeType). AddressSanitizer
    // refuses deep binding.
    int flags = RTLD_NOW | RTLD_LOCAL;
#ifndef MENDQUILL_SANITIZE
    flags |= RTLD_DEEPBIND;
#endif
    void* library = ::dlopen(libraryPath.c_str(), flags);
    if (library == nullptr)
        return std::nullopt;
    PdfiumApi api;
    const bool complete =
        Resolve(library, "FPDF_InitLibrary", api.initLibrary) &&
        Resolve(library, "FPDF_DestroyLibrary", api.destroyLibrary) &&
        Resolve(library, "FPDF_LoadDocument", api.loadDocument) &&
        Resolve(library, "FPDF_GetLastError", api.getLastError) &&
        Resolve(library, "FPDF_GetPageCount", api.getPageCount) &&
        Resolve(library, "FPDF_LoadPage", api.loadPage) &&
        Resolve(library, "FPDF_ClosePage", api.closePage) &&
        Resolve(library, "FPDF_CloseDocument", api.closeDocument) &&
        Resolve(library, "FPDFBitmap_Create", api.bitmapCreate) &&
        Resolve(library, "FPDFBitmap_FillRect", api.bitmapFillRect) &&
        Resolve(library, "FPDFBitmap_Destroy", api.bitmapDestroy) &&
        Resolve(library, "FPDF_RenderPageBitmap_Start", api.renderStart) &&
        Resolve(library, "FPDF_RenderPage_Continue", api.renderContinue) &&
        Resolve(library, "FPDF_RenderPage_Close", api.renderClose);
    // Never closed, even when incomplete: unloading code whose constructors ran is not safe.
    if (!complete)
        return std::nullopt;
    return api;
}

const PdfiumApi* SharedPdfium()
{
    static const std::optional<PdfiumApi> pdfium = [] {
        const std::string folder = ModuleFolder();
        if (folder.empty())
            return std::optional<PdfiumApi>{};
        std::optional<PdfiumApi> api = LoadPdfium(folder + "/libpdfium.so");
        if (!api)
            api = LoadPdfium(folder + "/../lib/libpdfium.so");
        return api;
    }();
    return pdfium ? &*pdfium : nullptr;
}

std::timed_mutex& PdfiumMutex()
{
    static std::timed_mutex mutex;
    return mutex;
}

bool AnalyzeWithPdfium(const std::string& path, const Options&, const Deadline& deadline,
                       Analysis& analysis)
{
    return AnalyzeWithPdfium(path, deadline, analysis, SharedPdfium());
}

bool AnalyzeWithPdfium(const std::string& path, const Deadline& deadline, Analysis& analysis,
                       const PdfiumApi* pdfium)
{
    // Another analysis may hold PDFium for as long as its own budget: wait no longer than ours.
    std::unique_lock lock(PdfiumMutex(), std::defer_lock);
    if (!lock.try_lock_until(deadline.end))
        return true;
    if (deadline.Passed())
        return true;
    if (pdfium == nullptr) {
        analysis.notes.emplace_back("pdfium.library.unavailable");
        return true;
    }
    const PdfiumApi& api = *pdfium;

    const PdfiumLibraryScope library(api);
    const PdfiumHandle document(api.loadDocument(path.c_str(), nullptr), api.closeDocument);
    if (!document) {
        // The last error is only meaningful right after a failure.
        if (api.getLastError() == kPdfiumPasswordError) {
            analysis.notes.emplace_back("pdf.encrypted.password_required");
            analysis.facts["passwordRequired"] = true;
        } else {
            AddFinding(analysis, "structure_corrupt", Confidence::High, Severity::Critical,
                       "pdfium.document.load_failed");
        }
        return true;
    }

    // The catalog was only out of the read buffer's sight: the document loaded.
    WithdrawUnconfirmedCatalogFinding(analysis);

    const int pageCount = api.getPageCount(document.get());
    analysis.facts["contentPresent"] = pageCount > 0;
    analysis.facts["pageTreePresent"] = pageCount > 0;
    analysis.counts["pageCount"] = static_cast<uint64_t>(std::max(pageCount, 0));

    uint64_t sampledPages = 0;
    uint64_t renderedPages = 0;
    if (pageCount <= 0) {
        AddFinding(analysis, "content_damaged", Confidence::High, Severity::Major,
                   "pdfium.page_tree.empty");
    } else {
        std::vector<int> samplePages{0, pageCount / 2, pageCount - 1};
        samplePages.erase(std::unique(samplePages.begin(), samplePages.end()), samplePages.end());
        for (const int pageIndex : samplePages) {
            if (deadline.Passed())
                break;
            ++analysis.sampleCount;
            ++sampledPages;
            const PdfiumHandle page(api.loadPage(document.get(), pageIndex), api.closePage);
            if (!page) {
                AddFinding(analysis, "content_damaged", Confidence::High, Severity::Major,
                           "pdfium.page.load_failed");
                continue;
            }
            const PdfiumHandle bitmap(api.bitmapCreate(kSampleBitmapSize, kSampleBitmapSize, 1),
                                      api.bitmapDestroy);
            if (!bitmap)
                continue;
            api.bitmapFillRect(bitmap.get(), 0, 0, kSampleBitmapSize, kSampleBitmapSize,
                               0xFFFFFFFFul);
            // A page cut short by the deadline is neither rendered nor failed, and no time is
            // left for the next one.
            if (RenderSample(api, page.get(), bitmap.get(), deadline) == RenderOutcome::CutShort)
                break;
            ++analysis.decodedSampleCount;
            ++renderedPages;
        }
        if (analysis.decodedSampleCount == analysis.sampleCount &&
            static_cast<size_t>(analysis.sampleCount) == samplePages.size())
            analysis.level = 2;
    }
    analysis.counts["sampledPageCount"] = sampledPages;
    analysis.counts["renderedSamplePageCount"] = renderedPages;
    return true;
}

}  // namespace qe_repair_report
