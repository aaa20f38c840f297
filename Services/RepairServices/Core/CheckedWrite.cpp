#include "MediaIO.h"

#include "DecoderLogWatch.h"
#include "DigestTable.h"
#include "MediaCheck.h"
#include "MediaIOInternal.h"
#include "MediaWrite.h"
#include "SafeOutput.h"

#include <QByteArray>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <future>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace MediaIO {

namespace {

// First pass: decode every kept stream and flag what fails; false when the check could not be
// made.
bool checkStreams(PacketSource& src, const std::vector<bool>& keep, const QString& temporaryFolder,
                  DecoderLogWatch& logWatch, std::vector<std::vector<unsigned char>>& flags,
                  std::vector<DigestTable>& digests, const QElapsedTimer& stage, qint64* indexedMs)
{
    const int n = src.streamCount();
    // Pictures of an indexed source are checked group by group on every core; the rest in order,
    // read through the source's own order on a thread of its own meanwhile (the side-by-side check
    // only takes packets by place). A stream whose indexed check could not have its packets is
    // then checked in order after all.
    std::vector<bool> indexed(size_t(n), false);
    std::vector<bool> inOrder(size_t(n), false);
    for (int i = 0; i < n; ++i) {
        const AVCodecParameters* par = src.parameters(i);
        indexed[size_t(i)] = keep[size_t(i)] && par->codec_type == AVMEDIA_TYPE_VIDEO && src.indexedPackets(i) > 0;
        inOrder[size_t(i)] = keep[size_t(i)] && !indexed[size_t(i)];
    }
    std::future<bool> ordered;
    const bool anyInOrder = std::find(inOrder.begin(), inOrder.end(), true) != inOrder.end();
    const bool anyIndexed = std::find(indexed.begin(), indexed.end(), true) != indexed.end();
    if (anyInOrder) {
        ordered = std::async(anyIndexed ? std::launch::async : std::launch::deferred,
                             [&] { return checkInOrder(src, inOrder, logWatch, flags); });
    }
    std::vector<bool> again(size_t(n), false);
    for (int i = 0; i < n; ++i) {
        if (indexed[size_t(i)]
            && !checkIndexed(src, i, src.parameters(i), logWatch, flags[size_t(i)], digests[size_t(i)], temporaryFolder)) {
            digests[size_t(i)].reset();
            again[size_t(i)] = true;
        }
    }
    *indexedMs = stage.elapsed();
    if (ordered.valid() && !ordered.get())
        return false;
    if (std::find(again.begin(), again.end(), true) != again.end()) {
        if (!src.rewind() || !checkInOrder(src, again, logWatch, flags))
            return false;
    }
    return true;
}

} // namespace

int writeChecked(PacketSource& src, const QString& outPath, const QString& temporaryFolder,
                 const WriteOptions& options, QString* written)
{
    const int n = src.streamCount();
    std::vector<bool> keep(size_t(n), false);
    bool any = false;
    for (int i = 0; i < n; ++i) {
        keep[size_t(i)] = isMediaStream(src.parameters(i), options.audioOnly);
        any = any || keep[size_t(i)];
    }
    if (!any)
        return Unreadable;

    // Made before the long check, so a folder that cannot take it fails the job at once. Unnamed:
    // a job cut short by the end of the connection or a kill leaves nothing in the folder.
    SafeOutput output(temporaryFolder, SafeOutput::Mode::Unnamed);
    if (!output.isOpen())
        return NotWritable;

    // First pass: decode every kept stream and flag what fails. The watch outlives the decoders.
    QElapsedTimer stage;
    stage.start();
    DecoderLogWatch logWatch;
    std::vector<std::vector<unsigned char>> flags(static_cast<size_t>(n));
    std::vector<DigestTable> digests(static_cast<size_t>(n));
    qint64 indexedMs = 0;
    if (!checkStreams(src, keep, temporaryFolder, logWatch, flags, digests, stage, &indexedMs))
        return NotWritable;

    // Streams with nothing clean are left out, so a container is not asked for an empty track.
    bool anyClean = false;
    for (int i = 0; i < n; ++i) {
        bool clean = false;
        for (unsigned char fl : flags[size_t(i)])
            clean = clean || !(fl & Bad);
        keep[size_t(i)] = keep[size_t(i)] && clean;
        anyClean = anyClean || (keep[size_t(i)] && src.parameters(i)->codec_type != AVMEDIA_TYPE_SUBTITLE);
    }
    if (!anyClean)
        return NothingRecoverable;

    const QByteArray outName = QFile::encodeName(outPath);
    const AVOutputFormat* fmt = av_guess_format(nullptr, outName.constData(), nullptr);
    const AVOutputFormat* matroska = av_guess_format("matroska", nullptr, nullptr);
    const QFileInfo outInfo(outPath);
    const QString matroskaPath = outInfo.path() + QLatin1Char('/') + outInfo.completeBaseName() + QStringLiteral(".mkv");
    QString finalPath = outPath;
    if (!fmt) {
        if (!options.matroskaFallback)
            return Unreadable;
        fmt = matroska;
        finalPath = matroskaPath;
    }
    const qint64 checkMs = stage.restart();
    std::vector<std::vector<bool>> bridged =
        options.carryDamagedGroups ? bridgedGroups(src, keep, flags) : std::vector<std::vector<bool>>(flags.size());
    startBridgesAtDamage(src, flags, bridged);
    CheckedPictures copiedAsChecked;
    WriteResult result = writePass(src, keep, flags, bridged, digests, fmt, output.partialPath(), &copiedAsChecked);
    if (result == WriteResult::Refused && options.matroskaFallback && fmt != matroska) {
        fmt = matroska;
        finalPath = matroskaPath;
        result = writePass(src, keep, flags, bridged, digests, fmt, output.partialPath(), &copiedAsChecked);
    }
    digests.clear();
    qInfo().noquote() << QStringLiteral("checked by decoding in %1 ms (pictures side by side in %2 ms), written in %3 ms")
                             .arg(checkMs)
                             .arg(indexedMs)
                             .arg(stage.elapsed());
    return commitOutput(result, output, finalPath, written, options.verify, copiedAsChecked);
}

int repairFile(const QString& source, const QString& outPath, const QString& temporaryFolder,
               const WriteOptions& options, QString* written)
{
    if (!isReadableRegularFile(source))
        return Unreadable;
    FileSource src(source);
    if (!src.isOpen())
        return Unreadable;
    return writeChecked(src, outPath, temporaryFolder, options, written);
}


} // namespace MediaIO
