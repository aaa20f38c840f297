#include "AudioRepair.h"

#include "AudioTranscode.h"
#include "MediaIO.h"
#include "SafeOutput.h"
#include "SpanReader.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <cstring>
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

bool hasSound(MediaIO::FileSource& src)
{
    for (int i = 0; i < src.streamCount(); ++i) {
        if (src.parameters(i)->codec_type == AVMEDIA_TYPE_AUDIO)
            return true;
    }
    return false;
}

// The sound as it is when outPath's container carries it, else re-encoded to a codec it does.
int writeSound(MediaIO::FileSource& src, const QString& outPath, const QString& temporaryFolder, QString* written)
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
        return MediaIO::writeChecked(src, outPath, temporaryFolder, options, written);
    }
    qInfo().noquote() << "the sound is re-encoded for" << fmt->name;
    return AudioTranscode::transcodeFile(src, outPath, temporaryFolder, written);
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
    const int code = writeSound(src, outPath, temporaryFolder, &written);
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
        QFile sampleFile(sample);
        if (sampleFile.open(QIODevice::ReadOnly))
            format = wavFormatChunk(sampleFile.read(headerWindow), &blockAlign);
    }
    bool sourceHasHeader = false;
    {
        QFile in(source);
        int ignored = 0;
        sourceHasHeader = in.open(QIODevice::ReadOnly) && !wavFormatChunk(in.read(headerWindow), &ignored).isEmpty();
    }
    // Headerless PCM is sniffed as one raw format or another: a WAV source without a header
    // takes the sample's whatever a demuxer guesses.
    const QString suffix = QFileInfo(source).suffix().toLower();
    const bool headerLost = !format.isEmpty() && !sourceHasHeader;
    if (!(headerLost && (suffix == QLatin1String("wav") || suffix == QLatin1String("wave")))) {
        MediaIO::FileSource damaged(source);
        if (damaged.isOpen() && hasSound(damaged)) {
            QString written;
            const int code = writeSound(damaged, outPath, temporaryFolder, &written);
            qInfo().noquote() << "proRepairAudio: the damaged file opens; repaired as quick" << code;
            return code;
        }
    }
    if (format.isEmpty())
        return MediaIO::UnusableSample;
    if (!headerLost)
        return MediaIO::Unreadable;

    QFile damaged(source);
    if (!damaged.open(QIODevice::ReadOnly))
        return MediaIO::Unreadable;
    // What is left of a header: the sound starts after its "data" chunk header, if one is found.
    qint64 start = 0;
    const QByteArray head = damaged.read(headerWindow);
    const SpanReader r = readerOf(head);
    if (r.matches(0, "RIFF", 4) || r.matches(8, "WAVE", 4)) {
        const std::optional<quint64> at = r.find(0, "data", 4);
        if (at && r.has(*at, 8))
            start = qint64(*at) + 8;
    }
    const quint64 available = quint64(damaged.size() - start);
    quint64 dataSize = std::min(available, maxRiffData);
    dataSize -= dataSize % quint64(blockAlign);
    if (dataSize == 0)
        return MediaIO::NothingRecoverable;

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
