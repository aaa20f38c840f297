#include "AudioRepair.h"

#include "AudioTranscode.h"
#include "MediaIO.h"
#include "SafeOutput.h"
#include "SoundWalkSource.h"
#include "SourceFile.h"
#include "SpanReader.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace AudioRepair {

namespace {

// A WAV header is read from the first bytes only; formats with long extension chunks still fit.
constexpr qint64 headerWindow = 64 * 1024;
// RIFF sizes are 32-bit: data beyond that cannot be described by one header.
constexpr quint64 maxRiffData = 0xFFFFFFFFull - 4096;

SpanReader readerOf(const QByteArray& bytes)
{
    return SpanReader(bytes.constData(), quint64(bytes.size()));
}

void putLe32(QByteArray* out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out->append(char((v >> (8 * i)) & 0xff));
}

bool hasSound(const MediaIO::PacketSource& src)
{
    for (int i = 0; i < src.streamCount(); ++i) {
        if (src.parameters(i)->codec_type == AVMEDIA_TYPE_AUDIO)
            return true;
    }
    return false;
}

// The sample frames a FLAC file's frames hold, as its demuxer parses them; -1 when it does not open.
int64_t flacSamples(const QString& path)
{
    AVFormatContext* raw = nullptr;
    const QByteArray name = "file:" + QFile::encodeName(path);
    if (avformat_open_input(&raw, name.constData(), nullptr, nullptr) < 0)
        return -1;
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> in(raw, [](AVFormatContext* c) { avformat_close_input(&c); });
    avformat_find_stream_info(in.get(), nullptr);
    if (in->nb_streams != 1 || in->streams[0]->codecpar->sample_rate <= 0)
        return -1;
    const AVRational samples{1, in->streams[0]->codecpar->sample_rate};
    const AVRational timeBase = in->streams[0]->time_base;
    MediaIO::PacketPtr pkt(av_packet_alloc());
    int64_t total = 0;
    while (pkt && av_read_frame(in.get(), pkt.get()) >= 0) {
        if (pkt->duration > 0)
            total += av_rescale_q(pkt->duration, timeBase, samples);
        av_packet_unref(pkt.get());
    }
    return total;
}

// A FLAC file copied frame by frame keeps its source's STREAMINFO, which still gives the whole
// recording's length and checksum when the end was lost: players would show the old length and
// a checker report the sound corrupt. The length is set to the frames kept and the checksum to
// none (zeros: not computed), as the format allows. False when the header cannot be rewritten.
bool restateFlacLength(const QString& partial)
{
    const int64_t kept = flacSamples(partial);
    if (kept < 0)
        return false;
    if (kept == 0)
        return true; // nothing to state: the check refuses the file
    QFile file(partial);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    // "fLaC", then STREAMINFO's block header and its 34 bytes; the 36-bit length starts at its
    // 14th byte's low nibble, the checksum follows.
    QByteArray head = file.read(42);
    const auto* b = reinterpret_cast<const uchar*>(head.constData());
    if (head.size() != 42 || !head.startsWith("fLaC") || (b[4] & 0x7f) != 0 || b[5] != 0 || b[6] != 0 || b[7] != 34)
        return false;
    const int64_t stated = int64_t(b[21] & 0x0f) << 32 | int64_t(b[22]) << 24 | int64_t(b[23]) << 16 | int64_t(b[24]) << 8 | b[25];
    if (stated == kept)
        return true;
    qInfo().noquote() << "the FLAC header said" << stated << "sample frames;" << kept << "are kept";
    head[21] = char((b[21] & 0xf0) | ((kept >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        head[22 + i] = char((kept >> (24 - 8 * i)) & 0xff);
    std::fill(head.begin() + 26, head.end(), '\0');
    return file.seek(0) && file.write(head) == head.size() && file.flush();
}

// The sound as it is when outPath's container carries it, else re-encoded to a codec it does.
// verify checks the finished file against what the source yields before it is committed.
int writeSound(MediaIO::PacketSource& src, const QString& outPath, const QString& temporaryFolder,
               const MediaIO::Verify& verify, QString* written)
{
    const QByteArray outName = QFile::encodeName(outPath);
    const AVOutputFormat* fmt = av_guess_format(nullptr, outName.constData(), nullptr);
    std::vector<const AVCodecParameters*> sound;
    bool kept = fmt != nullptr;
    for (int i = 0; i < src.streamCount(); ++i) {
        const AVCodecParameters* par = src.parameters(i);
        if (par->codec_type != AVMEDIA_TYPE_AUDIO || par->codec_id == AV_CODEC_ID_NONE)
            continue;
        sound.push_back(par);
        kept = kept && AudioTranscode::containerKeeps(fmt, par->codec_id);
    }
    if (!fmt || sound.empty())
        return MediaIO::Unreadable;
    if (kept && AudioTranscode::headerAccepts(fmt, sound.data(), int(sound.size()))) {
        MediaIO::WriteOptions options;
        options.audioOnly = true;
        options.matroskaFallback = false;
        options.verify = verify;
        if (std::strcmp(fmt->name, "flac") == 0) {
            options.verify = [verify](const QString& partial, const MediaIO::CheckedPictures& checked) {
                return restateFlacLength(partial) ? verify(partial, checked) : int(MediaIO::NotWritable);
            };
        }
        return MediaIO::writeChecked(src, outPath, temporaryFolder, options, written);
    }
    qInfo().noquote() << "the sound is re-encoded for" << fmt->name;
    return AudioTranscode::transcodeFile(src, outPath, temporaryFolder, written, verify);
}

// How the sound data's samples read: integer PCM of 8 to 32 bits or IEEE floats of 32 or 64 bits,
// whose signal can be followed sample to sample; Unknown for the rest (ADPCM, a-law...).
enum class SampleKind { Unknown, Integer, Float };

// A sample scaled to [-1, 1); NaN where the bytes are no number.
double scaledSample(const uchar* p, int bytes, SampleKind kind)
{
    if (kind == SampleKind::Float) {
        if (bytes == 4) {
            float f = 0;
            std::memcpy(&f, p, 4);
            return double(f);
        }
        double d = 0;
        std::memcpy(&d, p, 8);
        return d;
    }
    if (bytes == 1)
        return (double(p[0]) - 128) / 128;
    quint32 v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= quint32(p[i]) << (8 * (4 - bytes + i));
    return double(qint32(v)) / 2147483648.0;
}

// The format chunk's fields the search for the sound needs.
struct PcmFormat
{
    int channels = 0;
    int bitsPerSample = 0;
    quint32 byteRate = 0;
    SampleKind kind = SampleKind::Unknown;
};

PcmFormat pcmFormat(const QByteArray& formatChunk)
{
    PcmFormat f;
    const SpanReader r = readerOf(formatChunk);
    quint16 tag = 0, channels = 0, bits = 0;
    quint32 byteRate = 0;
    if (!r.le16(8, tag) || !r.le16(10, channels) || !r.le32(16, byteRate) || !r.le16(22, bits))
        return f;
    f.channels = channels;
    f.bitsPerSample = bits;
    f.byteRate = byteRate;
    // 0xFFFE: the extensible format, which names its real one in the first two bytes of its
    // sub-format; integer PCM where that is cut off.
    if (tag == 0xFFFE && !r.le16(32, tag))
        tag = 1;
    if (tag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32))
        f.kind = SampleKind::Integer;
    else if (tag == 3 && (bits == 32 || bits == 64))
        f.kind = SampleKind::Float;
    return f;
}

// The offset of a "data" chunk's payload among the first bytes of a file whose header is damaged:
// the chunks after the damage (LIST, fact...) still end in the data chunk's header, whose size is
// a whole number of sample frames (or unknown: 0 or all ones, as a writer that could not seek
// back leaves it). None when no such header is there.
std::optional<qint64> dataChunkPayload(const QByteArray& head, int blockAlign)
{
    const SpanReader r = readerOf(head);
    for (std::optional<quint64> at = r.find(0, "data", 4); at; at = r.find(*at + 1, "data", 4)) {
        quint32 size = 0;
        if (!r.le32(*at + 4, size))
            return std::nullopt;
        if (size == 0 || size == 0xFFFFFFFFu || size % quint32(blockAlign) == 0)
            return qint64(*at) + 8;
    }
    return std::nullopt;
}

// The file's own format chunk where it survived the damage to the chunks before it: its fields
// agree with one another (a frame is the channels' samples side by side). Empty when none did.
QByteArray survivingFormatChunk(const QByteArray& head, int* blockAlign)
{
    const SpanReader r = readerOf(head);
    for (std::optional<quint64> at = r.find(0, "fmt ", 4); at; at = r.find(*at + 1, "fmt ", 4)) {
        quint32 size = 0;
        quint16 tag = 0, channels = 0, align = 0, bits = 0;
        quint32 rate = 0, byteRate = 0;
        if (!r.le32(*at + 4, size) || (size != 16 && size != 18 && size != 40) || !r.has(*at + 8, size))
            continue;
        r.le16(*at + 8, tag);
        r.le16(*at + 10, channels);
        r.le32(*at + 12, rate);
        r.le32(*at + 16, byteRate);
        r.le16(*at + 20, align);
        r.le16(*at + 22, bits);
        const bool consistent = channels >= 1 && channels <= 32 && bits >= 8 && bits <= 64 && bits % 8 == 0
                                && align == channels * (bits / 8) && rate >= 1000 && rate <= 768000
                                && byteRate == rate * align && (tag == 1 || tag == 3 || tag == 0xFFFE);
        if (!consistent)
            continue;
        *blockAlign = align;
        return head.mid(qsizetype(*at), 8 + qsizetype(size));
    }
    return {};
}

// Where the sample frames start when no chunk tells: the byte phase within a frame at which every
// channel's signal runs on most smoothly from one sample to the next (a wrong phase splits samples
// and mixes the channels' bytes into noise).
qint64 framePhase(const QByteArray& head, int blockAlign, const PcmFormat& f)
{
    const int bytes = f.bitsPerSample / 8;
    if (f.kind != SampleKind::Integer || f.channels <= 0 || blockAlign != bytes * f.channels || head.size() < 4 * blockAlign)
        return 0;
    const auto* data = reinterpret_cast<const uchar*>(head.constData());
    qint64 best = 0;
    double bestScore = 0;
    for (int phase = 0; phase < blockAlign; ++phase) {
        const qsizetype frames = (head.size() - phase) / blockAlign;
        double score = 0;
        for (qsizetype n = 1; n < frames; ++n) {
            for (int c = 0; c < f.channels; ++c) {
                const uchar* now = data + phase + n * blockAlign + c * bytes;
                score += std::fabs(scaledSample(now, bytes, f.kind) - scaledSample(now - blockAlign, bytes, f.kind));
            }
        }
        score /= double(std::max<qsizetype>(frames - 1, 1));
        if (phase == 0 || score < bestScore) {
            best = phase;
            bestScore = score;
        }
    }
    return best;
}

enum class Stretch { Silent, Noise, Sound };

// One stretch of a channel: silent (nothing louder than a few steps of 16-bit sound), sound (each
// sample follows from the two before it, as any recorded signal does: a tone, a voice, music), or
// noise (what random bytes or a wrong format read as). The share of the stretch's power that the
// best predictor from the two samples before leaves unexplained tells the last two apart: about
// all of it for noise, little for sound.
Stretch judgeChannel(const uchar* data, qsizetype frames, int blockAlign, int offset, int bytes, SampleKind kind)
{
    double sum = 0;
    for (qsizetype n = 0; n < frames; ++n) {
        const double x = scaledSample(data + n * blockAlign + offset, bytes, kind);
        if (!std::isfinite(x) || std::fabs(x) > 16)
            return Stretch::Noise;
        sum += x;
    }
    const double mean = sum / double(frames);
    double r0 = 0, r1 = 0, r2 = 0, before = 0, beforeThat = 0;
    for (qsizetype n = 0; n < frames; ++n) {
        const double x = scaledSample(data + n * blockAlign + offset, bytes, kind) - mean;
        r0 += x * x;
        if (n >= 1)
            r1 += x * before;
        if (n >= 2)
            r2 += x * beforeThat;
        beforeThat = before;
        before = x;
    }
    if (r0 / double(frames) < 1e-8) // about -80 dB
        return Stretch::Silent;
    const double k1 = r1 / r0;
    const double e1 = r0 * (1 - k1 * k1);
    if (e1 <= r0 * 1e-9)
        return Stretch::Sound;
    const double k2 = (r2 - k1 * r1) / e1;
    const double unexplained = (e1 * (1 - k2 * k2)) / r0;
    return unexplained < 0.6 ? Stretch::Sound : Stretch::Noise;
}

// Whether [start, start + size) of the file holds sound under the format, rather than zeros or
// noise: a file of zeros or of random bytes headed with a sample's format plays as silence or
// hiss, which is nothing recovered. Stretches spread over the data are judged; real silence
// between sounds counts neither way. Enough sound is a second of it, or, in a shorter recording,
// as much as there is of noise.
bool holdsSound(QFile& file, qint64 start, quint64 size, const QByteArray& formatChunk, int blockAlign)
{
    const PcmFormat f = pcmFormat(formatChunk);
    const SampleKind kind = f.kind;
    const int bytes = f.bitsPerSample / 8, channels = f.channels;
    if (kind == SampleKind::Unknown || channels <= 0 || bytes * channels > blockAlign) {
        // Coded sound cannot be followed sample by sample; only bytes all alike are surely nothing.
        if (!file.seek(start))
            return false;
        std::optional<char> first;
        for (quint64 left = size; left > 0;) {
            const QByteArray chunk = file.read(qint64(std::min<quint64>(left, 1 << 20)));
            if (chunk.isEmpty())
                return false;
            if (!first)
                first = chunk.front();
            if (chunk.count(*first) != chunk.size())
                return true;
            left -= quint64(chunk.size());
        }
        return false;
    }
    constexpr quint64 stretchFrames = 2048;
    constexpr quint64 shortest = 64;
    const quint64 frames = size / quint64(blockAlign);
    if (frames < shortest)
        return false;
    const quint64 stretches = std::max<quint64>(frames / stretchFrames, 1);
    const quint64 length = std::min(frames, stretchFrames);
    constexpr quint64 judged = 512;
    const quint64 step = std::max<quint64>(stretches / judged, 1);
    quint64 sound = 0, noise = 0, seen = 0;
    for (quint64 s = 0; s < stretches; s += step) {
        if (!file.seek(start + qint64(s * stretchFrames * quint64(blockAlign))))
            return false;
        const QByteArray chunk = file.read(qint64(length * quint64(blockAlign)));
        if (quint64(chunk.size()) != length * quint64(blockAlign))
            return false;
        ++seen;
        const auto* data = reinterpret_cast<const uchar*>(chunk.constData());
        bool silent = true, heard = false;
        for (int c = 0; c < channels && !heard; ++c) {
            const Stretch st = judgeChannel(data, qsizetype(length), blockAlign, c * bytes, bytes, kind);
            silent = silent && st == Stretch::Silent;
            heard = st == Stretch::Sound;
        }
        sound += heard ? 1 : 0;
        noise += !heard && !silent ? 1 : 0;
    }
    const double rate = f.byteRate > 0 ? double(f.byteRate) / blockAlign : 44100;
    const double soundSeconds = double(sound) / double(seen) * double(frames) / rate;
    qInfo().noquote() << "proRepairAudio: of" << seen << "stretches judged," << sound << "hold sound," << noise << "noise";
    return sound > 0 && (soundSeconds >= 1.0 || sound >= noise);
}

// A sound file whose index is lost (it does not open), rebuilt from the frames found in its media
// data under a sample's sound configuration (AAC from an M4A or MP4 of the same device).
int rebuildFromSample(const QString& source, const QString& sample, const QString& outPath,
                      const QString& temporaryFolder)
{
    MediaIO::FileSource reference(sample);
    const AVCodecParameters* sound = nullptr;
    for (int i = 0; i < reference.streamCount() && !sound; ++i) {
        if (AudioFrameScan::recognisable(reference.parameters(i)))
            sound = reference.parameters(i);
    }
    if (!sound) {
        qInfo().noquote() << "proRepairAudio: the sample is no WAV and holds no AAC sound with its configuration";
        return MediaIO::UnusableSample;
    }
    SoundWalkSource walk(source, sound);
    if (!walk.opened())
        return MediaIO::Unreadable;
    qInfo().noquote() << "proRepairAudio: found" << walk.frameCount() << "sound frames," << walk.seconds() << "s";
    // Nothing decodes under the sample's configuration: the sample does not match the recording.
    if (walk.frameCount() == 0)
        return MediaIO::UnusableSample;
    MediaIO::Yield found;
    found.opened = true;
    found.soundSeconds = walk.seconds();
    QString written;
    const int code = writeSound(walk, outPath, temporaryFolder, MediaIO::verifyAgainst(found, true), &written);
    qInfo().noquote() << "proRepairAudio: rebuilt from the sample's configuration" << code << written;
    return code;
}

} // namespace

QByteArray wavFormatChunk(const QByteArray& head, int* blockAlign)
{
    const SpanReader r = readerOf(head);
    if (!r.matches(0, "RIFF", 4) || !r.matches(8, "WAVE", 4))
        return {};
    quint64 pos = 12;
    // Chunks are walked with their sizes checked against the bytes at hand.
    quint32 size = 0;
    for (int guard = 0; guard < 256 && r.le32(pos + 4, size); ++guard) {
        const quint64 padded = quint64(size) + (size & 1);
        if (r.matches(pos, "fmt ", 4)) {
            quint16 align = 0;
            if (size < 16 || !r.has(pos + 8, size) || !r.le16(pos + 8 + 12, align))
                return {};
            if (align == 0)
                return {};
            *blockAlign = align;
            QByteArray chunk = head.mid(qsizetype(pos), 8 + qsizetype(size));
            if (size & 1)
                chunk.append('\0');
            return chunk;
        }
        if (!r.has(pos + 8, padded))
            return {};
        pos += 8 + padded;
    }
    return {};
}

int quickRepair(const QString& source, const QString& outPath, const QString& temporaryFolder)
{
    if (!MediaIO::isReadableRegularFile(source))
        return MediaIO::Unreadable;
    MediaIO::FileSource src(source);
    if (!src.isOpen())
        return MediaIO::Unreadable;
    QString written;
    const int code = writeSound(src, outPath, temporaryFolder, MediaIO::verifyAgainst(MediaIO::measure(source, true), true),
                                &written);
    qInfo().noquote() << "repairAudio" << code << written;
    return code;
}

int advancedRepair(const QString& source, const QString& sample, const QString& outPath,
                   const QString& temporaryFolder)
{
    if (!MediaIO::isReadableRegularFile(source))
        return MediaIO::Unreadable;
    QByteArray format;
    int blockAlign = 0;
    if (MediaIO::isReadableRegularFile(sample)) {
        QFile sampleFile;
        if (SourceFile::open(sample, &sampleFile))
            format = wavFormatChunk(sampleFile.read(headerWindow), &blockAlign);
    }
    bool sourceHasHeader = false;
    {
        QFile in;
        int ignored = 0;
        sourceHasHeader = SourceFile::open(source, &in) && !wavFormatChunk(in.read(headerWindow), &ignored).isEmpty();
    }
    // Headerless PCM is sniffed as one raw format or another: a WAV source without a header
    // takes the sample's whatever a demuxer guesses.
    const QString suffix = QFileInfo(source).suffix().toLower();
    const bool wavSource = suffix == QLatin1String("wav") || suffix == QLatin1String("wave");
    const bool headerLost = !format.isEmpty() && !sourceHasHeader;
    if (!(headerLost && wavSource)) {
        MediaIO::FileSource damaged(source);
        if (damaged.isOpen() && hasSound(damaged)) {
            QString written;
            const int code = writeSound(damaged, outPath, temporaryFolder,
                                        MediaIO::verifyAgainst(MediaIO::measure(source, true), true), &written);
            qInfo().noquote() << "proRepairAudio: the damaged file opens; repaired as quick" << code;
            return code;
        }
    }
    if (format.isEmpty())
        return rebuildFromSample(source, sample, outPath, temporaryFolder);
    // A WAV sample's format says nothing of the sound in another container.
    if (!wavSource)
        return MediaIO::UnusableSample;
    if (!headerLost)
        return MediaIO::Unreadable;

    QFile damaged;
    if (!SourceFile::open(source, &damaged))
        return MediaIO::Unreadable;
    // The sound starts after the data chunk's header where what is left of the chunks shows it;
    // otherwise at the frame phase the signal itself shows. Never at a fixed offset: writers put
    // chunks of their own (LIST, fact, bext) before the sound.
    const QByteArray head = damaged.read(headerWindow);
    // The file's own format, where it survived, describes its sound better than the sample's.
    int ownAlign = 0;
    if (const QByteArray own = survivingFormatChunk(head, &ownAlign); !own.isEmpty()) {
        qInfo().noquote() << "proRepairAudio: the file's own format chunk survived";
        format = own;
        blockAlign = ownAlign;
    }
    const PcmFormat pcm = pcmFormat(format);
    qint64 start = 0;
    quint32 stated = 0;
    if (const std::optional<qint64> payload = dataChunkPayload(head, blockAlign)) {
        start = *payload;
        readerOf(head).le32(quint64(start - 4), stated);
    } else {
        start = framePhase(head, blockAlign, pcm);
    }
    const quint64 available = quint64(std::max<qint64>(damaged.size() - start, 0));
    quint64 dataSize = std::min(available, maxRiffData);
    // Chunks may follow the sound (a LIST at the end): a size that fits is the sound's own.
    if (stated != 0 && stated != 0xFFFFFFFFu && stated <= dataSize)
        dataSize = stated;
    dataSize -= dataSize % quint64(blockAlign);
    if (dataSize == 0)
        return MediaIO::NothingRecoverable;
    qInfo().noquote() << "proRepairAudio: the sound starts at byte" << start << "and holds" << dataSize << "bytes";
    if (!holdsSound(damaged, start, dataSize, format, blockAlign)) {
        qInfo().noquote() << "proRepairAudio: the data holds silence made of zeros or noise, not sound";
        return MediaIO::NothingRecoverable;
    }

    SafeOutput output(temporaryFolder);
    if (!output.isOpen())
        return MediaIO::NotWritable;
    {
        QFile out(output.partialPath());
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return MediaIO::NotWritable;
        QByteArray header("RIFF");
        putLe32(&header, quint32(4 + format.size() + 8 + dataSize + (dataSize & 1)));
        header.append("WAVE").append(format).append("data");
        putLe32(&header, quint32(dataSize));
        if (out.write(header) != header.size() || !damaged.seek(start))
            return MediaIO::NotWritable;
        quint64 left = dataSize;
        while (left > 0) {
            const QByteArray chunk = damaged.read(qint64(std::min<quint64>(left, 1 << 20)));
            if (chunk.isEmpty() || out.write(chunk) != chunk.size())
                return MediaIO::NotWritable;
            left -= quint64(chunk.size());
        }
        if (dataSize & 1)
            out.write("\0", 1);
        if (!out.flush())
            return MediaIO::NotWritable;
    }
    // The result must play every sample frame taken from the source.
    MediaIO::Yield found;
    found.opened = true;
    found.soundSeconds = pcm.byteRate > 0 ? double(dataSize) / pcm.byteRate : 0;
    if (const int verdict = MediaIO::verifyAgainst(found, true)(output.partialPath(), {}); verdict != MediaIO::Success)
        return verdict;
    switch (output.commit(outPath)) {
    case SafeOutput::Commit::Done:
        qInfo().noquote() << "proRepairAudio: sound data headed with the sample's format";
        return MediaIO::Success;
    case SafeOutput::Commit::Exists:
    case SafeOutput::Commit::Failed:
        break;
    }
    return MediaIO::NotWritable;
}

} // namespace AudioRepair
