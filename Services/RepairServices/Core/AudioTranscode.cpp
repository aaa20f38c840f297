/*
 * Decodes the sound of a packet source and encodes it again for the container that the output name
 * implies. transcodeFile first probes which streams decode at all, then writeStreams runs their
 * packets through one chain per stream: decoder, resampler, sample fifo, encoder, muxer. Damaged
 * packets and frames are dropped on the way, and since output timestamps are a running sample
 * count, the sound closes up over the gap. Encoders must exist before the header is written, and
 * finish() must run before the output is ended, because each stage can hold samples back.
 */
#include "AudioTranscode.h"

#include "SafeOutput.h"

#include <QByteArray>
#include <QDebug>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace AudioTranscode {

namespace {

// Encoders without a frame size of their own (PCM) take the sound in pieces of this many samples.
constexpr int pcmChunk = 4096;
// libswresample's own limit on channels.
constexpr int maxChannels = 64;
// Lossy encoders get this much per channel, up to the cap: plenty for sound we re-encode once.
constexpr int64_t bitRatePerChannel = 64000;
constexpr int64_t maxBitRate = 320000;

using MediaIO::avError;
using MediaIO::CodecContextPtr;
using MediaIO::FramePtr;
using MediaIO::OutputContextPtr;
using MediaIO::PacketPtr;
using MediaIO::WriteResult;

// WAV's format tags name nearly every codec, but players read PCM and a few old codecs from it.
bool isPcmContainer(const AVOutputFormat* f)
{
    // AIFF is not matched here; encoderFor recognises it by its PCM default codec instead.
    return av_match_name(f->name, "wav,w64") != 0;
}

bool playsFromWav(AVCodecID id)
{
    switch (id) {
    case AV_CODEC_ID_ADPCM_MS:
    case AV_CODEC_ID_ADPCM_IMA_WAV:
    case AV_CODEC_ID_GSM_MS:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3:
        return true;
    default: {
        // The prefix also covers A-law and mu-law, whose descriptors are named pcm_alaw and
        // pcm_mulaw.
        const AVCodecDescriptor* desc = avcodec_descriptor_get(id);
        return desc && av_strstart(desc->name, "pcm_", nullptr);
    }
    }
}

bool isPcm(AVCodecID id)
{
    const AVCodecDescriptor* desc = avcodec_descriptor_get(id);
    return desc && av_strstart(desc->name, "pcm_", nullptr);
}

bool accepts(const AVOutputFormat* fmt, AVCodecID id)
{
    // The query answers with a negative code when the muxer cannot tell. That counts as accepted
    // here, and the header has the last word.
    return avformat_query_codec(fmt, id, FF_COMPLIANCE_NORMAL) != 0;
}

// A lossless source deeper than 16 bits keeps 24 bits in a PCM container.
AVCodecID pcmFor(AVCodecID containerDefault, const AVCodecParameters* source)
{
    const AVCodecDescriptor* desc = avcodec_descriptor_get(source->codec_id);
    // PCM parameters may leave the raw depth at zero, so it is then taken from the codec itself. A
    // 24-bit FLAC source gives deep and keeps 24 bits; AAC is lossy, so it gets 16 whatever depth
    // it reports.
    int bits = source->bits_per_raw_sample;
    if (bits <= 0 && isPcm(source->codec_id))
        bits = av_get_bits_per_sample(source->codec_id);
    const bool deep = desc && (desc->props & AV_CODEC_PROP_LOSSLESS) && bits > 16;
    // A big-endian default, as AIFF has, must stay big-endian; other PCM defaults are replaced by
    // little-endian ones.
    if (containerDefault == AV_CODEC_ID_PCM_S16BE)
        return deep ? AV_CODEC_ID_PCM_S24BE : AV_CODEC_ID_PCM_S16BE;
    return deep ? AV_CODEC_ID_PCM_S24LE : AV_CODEC_ID_PCM_S16LE;
}

const AVCodec* usableEncoder(const AVOutputFormat* fmt, AVCodecID id)
{
    if (id == AV_CODEC_ID_NONE || !accepts(fmt, id))
        return nullptr;
    const AVCodec* codec = avcodec_find_encoder(id);
    // Experimental encoders (the built-in Opus and Vorbis) write files other decoders may refuse.
    if (!codec || (codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL))
        return nullptr;
    return codec;
}

// The codec a container is written with when the source's cannot stay: the container's own
// (PCM for WAV and AIFF, MP3 for .mp3, Vorbis for Ogg...), else AAC where the container takes it.
const AVCodec* encoderFor(const AVOutputFormat* fmt, const AVCodecParameters* source, bool preferAac)
{
    AVCodecID wanted = fmt->audio_codec;
    if (preferAac && accepts(fmt, AV_CODEC_ID_AAC))
        wanted = AV_CODEC_ID_AAC;
    else if (isPcmContainer(fmt) || isPcm(wanted))
        wanted = pcmFor(wanted, source);
    if (const AVCodec* codec = usableEncoder(fmt, wanted))
        return codec;
    // Reached when the wanted codec has no encoder in this build, or only an experimental one. The
    // result is null when AAC does not fit either, and create() then gives up.
    return usableEncoder(fmt, AV_CODEC_ID_AAC);
}

// A layout of unspecified order gives only a channel count, which neither compares with an
// encoder's list nor tells the resampler how to mix. Two such channels become stereo, and so does
// a missing count. The caller must uninit the result.
void normalisedLayout(const AVChannelLayout& in, AVChannelLayout* out)
{
    if (in.nb_channels > 0 && in.order != AV_CHANNEL_ORDER_UNSPEC && av_channel_layout_check(&in)) {
        av_channel_layout_copy(out, &in);
        return;
    }
    av_channel_layout_default(out, in.nb_channels > 0 ? in.nb_channels : 2);
}

// The source's layout when the encoder takes it, else one of its with as many channels, else
// stereo (or mono for mono sound), else its first.
void chooseLayout(const AVCodec* codec, const AVChannelLayout& source, AVChannelLayout* out)
{
    AVChannelLayout src{};
    normalisedLayout(source, &src);
    const AVChannelLayout* list = codec->ch_layouts;
    if (!list) {
        av_channel_layout_copy(out, &src);
        av_channel_layout_uninit(&src);
        return;
    }
    const AVChannelLayout* same = nullptr;
    const AVChannelLayout* count = nullptr;
    const AVChannelLayout* plain = nullptr;
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    const AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    const AVChannelLayout& fallback = src.nb_channels == 1 ? mono : stereo;
    // The list ends with an entry of zero channels. One pass notes the first hit for each rank:
    // with 5.1 sound and an encoder that lists mono and stereo, only plain is set, and the
    // resampler mixes down to stereo.
    for (const AVChannelLayout* l = list; l->nb_channels != 0; ++l) {
        if (!same && av_channel_layout_compare(l, &src) == 0)
            same = l;
        if (!count && l->nb_channels == src.nb_channels)
            count = l;
        if (!plain && av_channel_layout_compare(l, &fallback) == 0)
            plain = l;
    }
    const AVChannelLayout* pick = same ? same : count ? count : plain ? plain : list;
    av_channel_layout_copy(out, pick);
    av_channel_layout_uninit(&src);
}

// Keeps the source's rate if the encoder lists it, else takes the next higher one so that no high
// frequencies are lost, else the highest there is. With 44100, 48000 and 32000 listed, 22050
// becomes 32000 and 96000 becomes 48000.
int chooseRate(const AVCodec* codec, int source)
{
    if (source <= 0)
        source = 44100;
    const int* list = codec->supported_samplerates;
    if (!list || !*list)
        return source;
    int above = 0;
    int highest = 0;
    for (const int* r = list; *r; ++r) {
        if (*r == source)
            return source;
        if (*r > source && (above == 0 || *r < above))
            above = *r;
        highest = std::max(highest, *r);
    }
    return above ? above : highest;
}

AVSampleFormat chooseFormat(const AVCodec* codec, int source)
{
    const AVSampleFormat* list = codec->sample_fmts;
    // An encoder without a list gets the decoder's format as it is; a negative source means that
    // the format is not known.
    if (!list || *list == AV_SAMPLE_FMT_NONE)
        return source >= 0 ? AVSampleFormat(source) : AV_SAMPLE_FMT_FLTP;
    for (const AVSampleFormat* f = list; *f != AV_SAMPLE_FMT_NONE; ++f) {
        if (*f == source)
            return *f;
    }
    // No match costs only a conversion, which the resampler does in any case.
    return *list;
}

CodecContextPtr openDecoder(const AVCodecParameters* par, AVRational timeBase)
{
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec || codec->type != AVMEDIA_TYPE_AUDIO)
        return {};
    CodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), par) < 0)
        return {};
    // Timestamps of packets are in the source's unit; the decoder needs it when it shifts them for
    // samples it skips.
    ctx->pkt_timebase = timeBase;
    // As the checked remux does: damage the decoder can see is reported, so its packet is dropped.
    ctx->err_recognition |= AV_EF_CRCCHECK | AV_EF_BITSTREAM;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return {};
    return ctx;
}

// The probe and the encoding share this test, so a stream that passed the probe has at least one
// frame that take() does not turn away as damaged. The channel limit keeps out frames the
// resampler could not be set up for.
bool frameIsClean(const AVFrame* f)
{
    return !(f->flags & AV_FRAME_FLAG_CORRUPT) && f->decode_error_flags == 0 && f->nb_samples > 0
        && f->ch_layout.nb_channels > 0 && f->ch_layout.nb_channels <= maxChannels;
}

bool isSound(const AVCodecParameters* par)
{
    return par && par->codec_type == AVMEDIA_TYPE_AUDIO && par->codec_id != AV_CODEC_ID_NONE;
}

} // namespace

bool containerKeeps(const AVOutputFormat* fmt, int codecId)
{
    const auto id = AVCodecID(codecId);
    if (!fmt || !accepts(fmt, id))
        return false;
    // The muxer would take AAC in a WAV under its format tag, for instance, but the answer here is
    // no, so that such sound is re-encoded.
    return !isPcmContainer(fmt) || playsFromWav(id);
}

// Asks the muxer itself by writing a header into memory. Some limits, such as the number of
// streams, show only there and not when each codec is queried alone.
bool headerAccepts(const AVOutputFormat* fmt, const AVCodecParameters* const* streams, int count)
{
    if (!fmt || count <= 0)
        return false;
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, fmt, nullptr, nullptr) < 0 || !raw)
        return false;
    OutputContextPtr oc(raw);
    for (int i = 0; i < count; ++i) {
        AVStream* st = avformat_new_stream(oc.get(), nullptr);
        if (!st || avcodec_parameters_copy(st->codecpar, streams[i]) < 0)
            return false;
        // A tag copied from another container could make the muxer refuse a codec it does carry.
        st->codecpar->codec_tag = 0;
        st->time_base = AVRational{1, streams[i]->sample_rate > 0 ? streams[i]->sample_rate : 90000};
    }
    // A memory buffer stands in for the file: only the header's verdict is wanted.
    if (avio_open_dyn_buf(&oc->pb) < 0)
        return false;
    const int header = avformat_write_header(oc.get(), nullptr);
    // A trailer may follow only a header that succeeded; it lets the muxer release what it set up.
    if (header >= 0)
        av_write_trailer(oc.get());
    uint8_t* bytes = nullptr;
    avio_close_dyn_buf(oc->pb, &bytes);
    av_free(bytes);
    // The buffer is already closed and freed, so the context must not keep a pointer to it when it
    // is released.
    oc->pb = nullptr;
    return header >= 0;
}

// The chain of one stream. The fifo holds sound already in the encoder's format, rate and layout,
// so sections of differing source formats can follow one another in it. oc and stream belong to
// the caller's output context and are not freed here.
struct StreamEncoder::Private
{
    AVFormatContext* oc = nullptr;
    AVStream* stream = nullptr;
    CodecContextPtr dec;
    CodecContextPtr enc;
    AVRational sourceTimeBase{1, 1};
    StreamEncoder::Options options;

    // The resampler is set up for the decoded frames' format; a change mid-stream (damage, a
    // new section) drains it and sets up another.
    SwrContext* swr = nullptr;
    AVChannelLayout swrLayout{};
    int swrRate = 0;
    int swrFormat = -1;
    AVAudioFifo* fifo = nullptr;
    uint8_t** buffer = nullptr;
    int bufferSamples = 0;

    PacketPtr packet{av_packet_alloc()};
    FramePtr decoded{av_frame_alloc()};
    FramePtr pending{av_frame_alloc()};

    bool started = false;
    bool closed = false; // no frame may follow: the limit was reached or a short frame went out
    int64_t position = 0; // next output timestamp, in samples
    // Measured on the output's timeline like position, so a start offset that is kept uses up part
    // of it.
    int64_t limit = std::numeric_limits<int64_t>::max();
    // Real sound handed to the encoder. Unlike position it leaves out the start offset and padding
    // silence, so zero means that nothing was written.
    int64_t samples = 0;

    ~Private()
    {
        swr_free(&swr);
        av_channel_layout_uninit(&swrLayout);
        if (fifo)
            av_audio_fifo_free(fifo);
        freeBuffer();
    }

    void freeBuffer()
    {
        if (buffer) {
            // All planes lie in one block that starts at the first pointer, and the pointer array
            // is a block of its own, hence two frees.
            av_freep(&buffer[0]);
            av_freep(&buffer);
        }
        bufferSamples = 0;
    }

    // Only ever grows, and drops the old contents when it does. That is fine because convert()
    // empties the buffer into the fifo before it returns.
    bool reserve(int count)
    {
        if (count <= bufferSamples)
            return true;
        freeBuffer();
        if (av_samples_alloc_array_and_samples(&buffer, nullptr, enc->ch_layout.nb_channels, count, enc->sample_fmt, 0) < 0) {
            buffer = nullptr;
            return false;
        }
        bufferSamples = count;
        return true;
    }

    int writePackets()
    {
        for (;;) {
            const int r = avcodec_receive_packet(enc.get(), packet.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return 0;
            if (r < 0)
                return r;
            // The muxer may have replaced the stream's time base when it wrote the header. With
            // 1/1000 there, a packet at sample 48000 of 48 kHz sound is written at 1000.
            av_packet_rescale_ts(packet.get(), enc->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // The muxer takes over the packet's data and leaves it blank, so it can be reused for
            // the next one.
            const int w = av_interleaved_write_frame(oc, packet.get());
            if (w < 0) {
                qWarning().noquote() << "writing re-encoded sound failed:" << avError(w);
                return w;
            }
        }
    }

    // Hands the buffered sound to the encoder in its frame size; at the end also the rest.
    int encodeBuffered(bool atEnd)
    {
        const int chunk = enc->frame_size > 0 ? enc->frame_size : pcmChunk;
        const int caps = enc->codec->capabilities;
        const bool fixedSize = enc->frame_size > 0 && !(caps & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
        const bool shortLastAllowed = (caps & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
        while (!closed) {
            const int have = av_audio_fifo_size(fifo);
            // With a frame size of 1024 and 2500 samples waiting, two frames go out and 452 stay
            // for the next call. At the end those 452 go out too, short or filled up with silence
            // as the encoder demands.
            if (have == 0 || (have < chunk && !atEnd))
                break;
            int count = std::min(have, chunk);
            // The limit cuts inside a frame: at position 95232 with a limit of 96000, a frame of
            // 1024 is reduced to 768 and becomes the last.
            if (limit - position < count)
                count = int(std::max<int64_t>(0, limit - position));
            if (count == 0) {
                closed = true;
                break;
            }
            AVFrame* f = pending.get();
            f->nb_samples = fixedSize && count < chunk && !shortLastAllowed ? chunk : count;
            f->format = enc->sample_fmt;
            f->sample_rate = enc->sample_rate;
            // Each round gets a new buffer, because the encoder may still hold a reference to the
            // one before.
            if (av_channel_layout_copy(&f->ch_layout, &enc->ch_layout) < 0 || av_frame_get_buffer(f, 0) < 0) {
                av_frame_unref(f);
                return AVERROR(ENOMEM);
            }
            if (f->nb_samples > count)
                av_samples_set_silence(f->extended_data, count, f->nb_samples - count, enc->ch_layout.nb_channels, enc->sample_fmt);
            if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(f->extended_data), count) < count) {
                av_frame_unref(f);
                return AVERROR_BUG;
            }
            f->pts = position;
            // Padding moves the timeline on but is not counted as sound.
            position += f->nb_samples;
            samples += count;
            // A frame shorter than the encoder's size may only be its last.
            if (count < chunk)
                closed = true;
            const int sent = avcodec_send_frame(enc.get(), f);
            av_frame_unref(f);
            if (sent < 0)
                return sent;
            if (const int w = writePackets(); w < 0)
                return w;
        }
        // What is left lies beyond the limit and will not be encoded.
        if (closed)
            av_audio_fifo_reset(fifo);
        return 0;
    }

    // Converts what the resampler holds (nothing more when f is null) into the buffer.
    bool convert(const AVFrame* f)
    {
        if (!swr)
            return true;
        // This is an upper bound that includes samples held from earlier calls, so one conversion
        // takes out all that is ready. Without a frame, swr_convert flushes the resampler's tail.
        const int room = swr_get_out_samples(swr, f ? f->nb_samples : 0);
        if (room <= 0)
            return true;
        if (!reserve(room))
            return false;
        const int made = swr_convert(swr, buffer, room, f ? const_cast<const uint8_t**>(f->extended_data) : nullptr,
                                     f ? f->nb_samples : 0);
        if (made < 0)
            return false;
        return made == 0 || av_audio_fifo_write(fifo, reinterpret_cast<void**>(buffer), made) >= made;
    }

    bool configureFor(const AVFrame* f)
    {
        AVChannelLayout layout{};
        normalisedLayout(f->ch_layout, &layout);
        const int rate = f->sample_rate > 0 ? f->sample_rate : dec->sample_rate;
        // The usual case, since the format rarely changes between frames. The layout made for the
        // comparison must be released here, as nothing takes it over.
        if (swr && swrFormat == f->format && swrRate == rate && av_channel_layout_compare(&swrLayout, &layout) == 0) {
            av_channel_layout_uninit(&layout);
            return true;
        }
        // Must come before the resampler is freed, or its tail would be lost; it also puts that
        // tail into the fifo ahead of the new section's sound.
        convert(nullptr); // the old set-up's last samples
        swr_free(&swr);
        av_channel_layout_uninit(&swrLayout);
        swrFormat = -1;
        if (rate <= 0 || swr_alloc_set_opts2(&swr, &enc->ch_layout, enc->sample_fmt, enc->sample_rate, &layout,
                                             AVSampleFormat(f->format), rate, 0, nullptr) < 0
            || swr_init(swr) < 0) {
            swr_free(&swr);
            av_channel_layout_uninit(&layout);
            return false;
        }
        // A plain struct copy hands over whatever the layout owns, so it is not released here but
        // with swrLayout.
        swrLayout = layout;
        swrRate = rate;
        swrFormat = f->format;
        return true;
    }

    // Returns 0 also for a frame that is dropped, since damage must not end the job. A negative
    // result means that the encoder or the output failed.
    int take(AVFrame* f)
    {
        if (closed || !frameIsClean(f) || !configureFor(f))
            return 0;
        if (!started) {
            started = true;
            if (options.keepSourceStart && f->best_effort_timestamp != AV_NOPTS_VALUE) {
                // Only the first usable frame sets the start; gaps after it are not reproduced. A
                // timestamp of 90000 in units of 1/90000 is one second, so at 48 kHz position
                // begins at 48000. The cap of 1e9 seconds keeps the rounding within 64 bits.
                const double at = double(f->best_effort_timestamp) * av_q2d(sourceTimeBase);
                if (std::isfinite(at) && at > 0)
                    position = std::min<int64_t>(limit, std::llround(std::min(at, 1e9) * enc->sample_rate));
            }
        }
        if (!convert(f))
            return 0; // this frame is lost; the sound closes up around it
        return encodeBuffered(false);
    }

    int receiveDecoded()
    {
        for (;;) {
            const int r = avcodec_receive_frame(dec.get(), decoded.get());
            if (r < 0)
                return 0; // more input wanted, the end, or a frame that failed: nothing to write
            const int w = take(decoded.get());
            av_frame_unref(decoded.get());
            if (w < 0)
                return w;
        }
    }
};

StreamEncoder::StreamEncoder()
    : d(std::make_unique<Private>())
{
}

StreamEncoder::~StreamEncoder() = default;

// Builds the whole chain and adds its stream to oc, which must not have its header yet. Null means
// that some link is not available; a stream may already have been added by then, so the caller
// should abandon oc.
std::unique_ptr<StreamEncoder> StreamEncoder::create(const AVCodecParameters* source, int sourceTimeBaseNum,
                                                     int sourceTimeBaseDen, AVFormatContext* oc, const Options& options)
{
    if (!isSound(source) || !oc || !oc->oformat || sourceTimeBaseNum <= 0 || sourceTimeBaseDen <= 0)
        return {};
    std::unique_ptr<StreamEncoder> self(new StreamEncoder());
    Private& p = *self->d;
    p.oc = oc;
    p.options = options;
    p.sourceTimeBase = AVRational{sourceTimeBaseNum, sourceTimeBaseDen};
    if (!p.packet || !p.decoded || !p.pending)
        return {};
    // Opened before the encoder is chosen, because an open decoder can know the channels, rate and
    // sample format better than the container does. The container's values serve only where it
    // reports none.
    p.dec = openDecoder(source, p.sourceTimeBase);
    if (!p.dec)
        return {};
    const AVCodec* codec = encoderFor(oc->oformat, source, options.preferAac);
    if (!codec)
        return {};
    p.enc.reset(avcodec_alloc_context3(codec));
    if (!p.enc)
        return {};
    AVCodecContext* enc = p.enc.get();
    chooseLayout(codec, p.dec->ch_layout.nb_channels > 0 ? p.dec->ch_layout : source->ch_layout, &enc->ch_layout);
    enc->sample_rate = chooseRate(codec, p.dec->sample_rate > 0 ? p.dec->sample_rate : source->sample_rate);
    enc->sample_fmt = chooseFormat(codec, p.dec->sample_fmt);
    enc->time_base = AVRational{1, enc->sample_rate};
    const AVCodecDescriptor* desc = avcodec_descriptor_get(codec->id);
    // Stereo gets 128000; six channels would need 384000 and are held to 320000. Lossless encoders
    // and PCM have no use for a target.
    if (desc && (desc->props & AV_CODEC_PROP_LOSSY))
        enc->bit_rate = std::min<int64_t>(maxBitRate, bitRatePerChannel * enc->ch_layout.nb_channels);
    // Such containers, MP4 among them, store the codec configuration in their header. The flag
    // must be set before the encoder opens, so that the configuration is there when the parameters
    // are copied to the stream.
    if (oc->oformat->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (const int r = avcodec_open2(enc, codec, nullptr); r < 0) {
        qWarning().noquote() << "the" << codec->name << "encoder does not open:" << avError(r);
        return {};
    }
    // Only a starting size: the fifo grows when more is written to it.
    p.fifo = av_audio_fifo_alloc(enc->sample_fmt, enc->ch_layout.nb_channels, std::max(enc->frame_size, pcmChunk));
    if (!p.fifo)
        return {};
    p.stream = avformat_new_stream(oc, nullptr);
    if (!p.stream || avcodec_parameters_from_context(p.stream->codecpar, enc) < 0)
        return {};
    p.stream->time_base = enc->time_base;
    return self;
}

int StreamEncoder::outputStream() const
{
    return d->stream->index;
}

int StreamEncoder::codecId() const
{
    return d->enc->codec_id;
}

void StreamEncoder::setMaxSeconds(double seconds)
{
    // Two seconds at 48 kHz make a limit of 96000 samples. A negative or non-finite value leaves
    // the limit as it was, and the cap keeps the product within 64 bits.
    if (std::isfinite(seconds) && seconds >= 0)
        d->limit = std::llround(std::min(seconds, 1e9) * d->enc->sample_rate);
}

bool StreamEncoder::full() const
{
    return d->closed || d->position >= d->limit;
}

int64_t StreamEncoder::samplesWritten() const
{
    return d->samples;
}

int StreamEncoder::push(const AVPacket* packet)
{
    // Damaged packets are skipped like missing ones. Once the stream is full nothing more is
    // decoded, so callers may go on pushing at no cost.
    if (full() || !packet || packet->size <= 0 || (packet->flags & AV_PKT_FLAG_CORRUPT))
        return 0;
    // A packet the decoder refuses is dropped; what it already gave back is still good.
    if (avcodec_send_packet(d->dec.get(), packet) == AVERROR(EAGAIN)) {
        if (const int w = d->receiveDecoded(); w < 0)
            return w;
        avcodec_send_packet(d->dec.get(), packet);
    }
    return d->receiveDecoded();
}

// Empties the stages in the order the sound passes them: decoder, resampler, fifo, encoder.
// Another order would leave samples behind in an earlier stage. The decoder and encoder are at
// their end afterwards, so no packet may follow.
int StreamEncoder::finish()
{
    avcodec_send_packet(d->dec.get(), nullptr);
    if (const int w = d->receiveDecoded(); w < 0)
        return w;
    // A closed stream needs no resampler tail, as it would be thrown away.
    if (!d->closed && !d->convert(nullptr))
        return AVERROR(ENOMEM);
    if (const int w = d->encodeBuffered(true); w < 0)
        return w;
    avcodec_send_frame(d->enc.get(), nullptr);
    return d->writePackets();
}

namespace {

// Writes the given streams to partial from the start. Refused means that an encoder or the muxer
// would not take this set of streams, which transcodeFile may answer with a smaller set; after
// Failed it does not try again.
WriteResult writeStreams(MediaIO::PacketSource& src, const std::vector<int>& streams, const AVOutputFormat* fmt,
                         const QString& partial)
{
    OutputContextPtr oc = MediaIO::newOutput(fmt, partial);
    if (!oc || av_dict_copy(&oc->metadata, src.tags(-1), 0) < 0)
        return WriteResult::Failed;
    // Indexed by source stream, so that a packet finds its encoder directly. Streams left out stay
    // null and their packets are skipped.
    std::vector<std::unique_ptr<StreamEncoder>> encoders(size_t(src.streamCount()));
    for (int i : streams) {
        encoders[size_t(i)] = StreamEncoder::create(src.parameters(i), src.timeBaseNum(i), src.timeBaseDen(i), oc.get(), {});
        if (!encoders[size_t(i)])
            return WriteResult::Refused;
        if (av_dict_copy(&oc->streams[encoders[size_t(i)]->outputStream()]->metadata, src.tags(i), 0) < 0)
            return WriteResult::Failed;
    }
    // The header describes every stream, so it can be written only after all encoders have added
    // theirs.
    if (const WriteResult started = MediaIO::startOutput(oc.get(), "refuses the re-encoded sound:", src.tagLayout());
        started != WriteResult::Done)
        return started;
    // The probe, or an earlier attempt with more streams, has already read packets from the
    // source.
    if (!src.rewind())
        return WriteResult::Failed;
    PacketPtr pkt(av_packet_alloc());
    if (!pkt)
        return WriteResult::Failed;
    // Any negative answer ends the reading, and what was read up to there is still finished and
    // kept.
    while (src.next(pkt.get()) >= 0) {
        const int si = pkt->stream_index;
        StreamEncoder* e = si >= 0 && size_t(si) < encoders.size() ? encoders[size_t(si)].get() : nullptr;
        const int w = e ? e->push(pkt.get()) : 0;
        av_packet_unref(pkt.get());
        if (w < 0)
            return WriteResult::Failed;
    }
    int64_t total = 0;
    for (auto& e : encoders) {
        if (!e)
            continue;
        if (e->finish() < 0)
            return WriteResult::Failed;
        total += e->samplesWritten();
    }
    // Packets may have passed without one usable frame, which leaves a container with no sound in
    // it.
    if (total == 0)
        return WriteResult::Empty;
    return MediaIO::endOutput(oc.get());
}

// The sound streams of which at least one frame decodes cleanly; reading stops as soon as each
// has shown one, so a healthy file is barely read.
std::vector<int> decodableStreams(MediaIO::PacketSource& src)
{
    const int n = src.streamCount();
    std::vector<CodecContextPtr> decoders(static_cast<size_t>(n));
    // Open decoders that have not yet shown a clean frame. With two streams of which one never
    // decodes, it stays at 1 and the source is read to its end.
    int waiting = 0;
    for (int i = 0; i < n; ++i) {
        if (isSound(src.parameters(i))) {
            decoders[size_t(i)] = openDecoder(src.parameters(i), AVRational{src.timeBaseNum(i), src.timeBaseDen(i)});
            waiting += decoders[size_t(i)] ? 1 : 0;
        }
    }
    std::vector<bool> clean(static_cast<size_t>(n), false);
    PacketPtr pkt(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!pkt || !frame)
        return {};
    auto receive = [&](int i) {
        AVCodecContext* dec = decoders[size_t(i)].get();
        while (avcodec_receive_frame(dec, frame.get()) >= 0) {
            // The flag is checked first because one packet can yield several frames, and each
            // stream may lower the count only once.
            if (!clean[size_t(i)] && frameIsClean(frame.get())) {
                clean[size_t(i)] = true;
                --waiting;
            }
            av_frame_unref(frame.get());
        }
    };
    while (waiting > 0 && src.next(pkt.get()) >= 0) {
        const int si = pkt->stream_index;
        if (si >= 0 && si < n && decoders[size_t(si)] && !clean[size_t(si)] && pkt->size > 0
            && !(pkt->flags & AV_PKT_FLAG_CORRUPT)) {
            AVCodecContext* dec = decoders[size_t(si)].get();
            if (avcodec_send_packet(dec, pkt.get()) == AVERROR(EAGAIN)) {
                receive(si);
                avcodec_send_packet(dec, pkt.get());
            }
            receive(si);
        }
        av_packet_unref(pkt.get());
    }
    // A decoder can hold its first frame back until more input comes, so a very short stream may
    // show its only frame when flushed.
    for (int i = 0; i < n && waiting > 0; ++i) {
        if (decoders[size_t(i)] && !clean[size_t(i)]) {
            avcodec_send_packet(decoders[size_t(i)].get(), nullptr);
            receive(i);
        }
    }
    std::vector<int> out;
    for (int i = 0; i < n; ++i) {
        if (clean[size_t(i)])
            out.push_back(i);
    }
    return out;
}

} // namespace

int transcodeFile(MediaIO::PacketSource& src, const QString& outPath, const QString& temporaryFolder, QString* written,
                  const MediaIO::Verify& verify)
{
    const QByteArray outName = QFile::encodeName(outPath);
    // Only the name's extension decides the container; the file does not have to exist.
    const AVOutputFormat* fmt = av_guess_format(nullptr, outName.constData(), nullptr);
    if (!fmt)
        return MediaIO::Unreadable;
    bool anySound = false;
    for (int i = 0; i < src.streamCount(); ++i)
        anySound = anySound || isSound(src.parameters(i));
    if (!anySound || !src.rewind())
        return MediaIO::Unreadable;
    // Done before the output is opened, so a source without usable sound never gets as far as
    // writing. It also keeps a dead stream from taking a place in the output.
    const std::vector<int> streams = decodableStreams(src);
    if (streams.empty())
        return MediaIO::NothingRecoverable;

    SafeOutput output(temporaryFolder);
    if (!output.isOpen())
        return MediaIO::NotWritable;
    WriteResult result = writeStreams(src, streams, fmt, output.partialPath());
    // WAV, MP3, ADTS and the like carry one stream.
    if (result == WriteResult::Refused && streams.size() > 1)
        result = writeStreams(src, {streams.front()}, fmt, output.partialPath());
    return MediaIO::commitOutput(result, output, outPath, written, verify);
}

} // namespace AudioTranscode
