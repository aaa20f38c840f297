// Cloud transfers on loopback against s3rver: a multipart upload of a generated file (speed of
// the parts phase, peak memory over idle), optionally cancelled at a percentage and run again
// to resume; a direct download of the stored object (speed, peak memory over idle, and curl's
// speed for the same object as a reference under the same load), then one into a name a folder
// holds; and the progress-stream parser on 64 KiB chunks (alone, and behind the UTF-8 decoder) and
// on a 1 MiB data line fed one byte at a time. Log lines are printed as they come.
//
//   CloudTransferBench [--mib 1024] [--cancel-at 50]
#include "Manager/Request/CloudEnhanceSSEParser.h"
#include "Manager/Request/Request.h"
#include "Model/CloudEnhance/CloudEnhanceModel.h"
#include "Model/FileModel.h"
#include "S3rverProcess.h"
#include "Utilities/QeLogSetup.h"
#include "BenchFiles.h"
#include "ProcessStatus.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>

namespace {

// Peak resident memory since the last reset, in MiB over `idleKiB`.
double peakOverIdleMiB(qint64 idleKiB)
{
    return double(ProcessStatus::kib("VmHWM:") - idleKiB) / 1024.0;
}

QByteArray fileSHA256(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (file.open(QIODevice::ReadOnly))
        hash.addData(&file);
    return hash.result().toHex();
}

struct UploadOutcome {
    std::optional<Api::NetworkError> error;
    double firstFraction = -1;
    double partsSeconds = 0;
    double totalSeconds = 0;
};

UploadOutcome upload(const CloudEnhanceModel& model, const CloudEnhanceSTSTokenResponse& token, int cancelAt)
{
    UploadOutcome out;
    bool done = false;
    QElapsedTimer timer;
    timer.start();
    Request::CancellablePtr handle;
    handle = Request::uploadCloudEnhanceFile(model, token, [&](double fraction) {
        if (out.firstFraction < 0)
            out.firstFraction = fraction;
        if (fraction >= 1.0 && out.partsSeconds == 0)
            out.partsSeconds = timer.elapsed() / 1000.0;
        if (cancelAt > 0 && fraction * 100 >= cancelAt && handle)
            handle->cancel();
    }, [&](std::optional<Api::NetworkError> error) {
        out.error = error;
        done = true;
    });
    // Sleeps until an event comes, as the application's loop does. (The overload taking a time
    // drops WaitForMoreEvents and spins, and the spinning thread is the one that reads.)
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    out.totalSeconds = timer.elapsed() / 1000.0;
    return out;
}

void benchParser()
{
    // About 64 MiB of events, cut into 64 KiB chunks.
    QString event = QStringLiteral("id: 1\nevent: progress\ndata: {\"type\":\"progress\",\"data\":{\"overall_progress\":42.5,\"stage\":\"merge\"}}\n\n");
    QString stream;
    while (stream.size() < 64 * 1024 * 1024)
        stream += event;
    // Cut before the clock starts: the chunks come to the parser made, from the stream's decoder.
    QList<QString> chunks;
    for (qsizetype at = 0; at < stream.size(); at += 64 * 1024)
        chunks.append(stream.mid(at, 64 * 1024));
    const qsizetype streamSize = stream.size();
    // The same stream as it arrives, in 64 KiB pieces of UTF-8, through the decoder as well.
    QList<QByteArray> pieces;
    {
        const QByteArray bytes = stream.toUtf8();
        for (qsizetype at = 0; at < bytes.size(); at += 64 * 1024)
            pieces.append(bytes.mid(at, 64 * 1024));
    }
    stream.clear();
    CloudEnhanceSSEParser parser;
    qsizetype events = 0;
    QElapsedTimer timer;
    timer.start();
    for (const QString& chunk : chunks)
        events += parser.append(chunk).size();
    const double seconds = timer.elapsed() / 1000.0;
    std::printf("parser, 64 KiB chunks: %.1f MB/s (%lld events)\n", streamSize / 1e6 / seconds, static_cast<long long>(events));
    chunks.clear();

    CloudEnhanceSSEParser decoded;
    QStringDecoder decoder(QStringDecoder::Utf8);
    events = 0;
    timer.restart();
    for (const QByteArray& piece : pieces)
        events += decoded.append(decoder(piece)).size();
    const double decodedSeconds = timer.elapsed() / 1000.0;
    std::printf("parser with the UTF-8 decoder, 64 KiB pieces: %.1f MB/s (%lld events)\n", streamSize / 1e6 / decodedSeconds, static_cast<long long>(events));

    CloudEnhanceSSEParser byteByByte;
    const QString line = QStringLiteral("data: ") + QString(1024 * 1024, QLatin1Char('x')) + QStringLiteral("\n\n");
    timer.restart();
    qsizetype found = 0;
    for (const QChar c : line)
        found += byteByByte.append(QString(c)).size();
    std::printf("parser, a 1 MiB data line one byte at a time: %.3f s (%lld event)\n", timer.elapsed() / 1000.0, static_cast<long long>(found));
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qint64 mib = 1024;
    int cancelAt = 0;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--mib"))
            mib = args[i + 1].toLongLong();
        else if (args[i] == QLatin1String("--cancel-at"))
            cancelAt = args[i + 1].toInt();
    }
    QeLog::setLineObserver([](QeLog::Level, const QString& line) { std::printf("  log: %s\n", qPrintable(line)); });

    benchParser();

    TestSupport::S3rverProcess s3rver;
    if (!s3rver.isRunning()) {
        std::fprintf(stderr, "s3rver is not installed in %s: run ./setup\n", qPrintable(TestSupport::S3rverProcess::installDirectory()));
        return 1;
    }
    QTemporaryDir work;
    const QString source = work.filePath(QStringLiteral("bench.mp4"));
    BenchFiles::writeFile(source, mib);
    auto file = std::make_shared<FileModel>();
    file->setFilePath(source);
    const CloudEnhanceModel model(file, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("pad"), QStringLiteral("video/mp4"));
    CloudEnhanceSTSTokenResponse token;
    token.accessKeyId = token.accessKeySecret = QStringLiteral("S3RVER");
    token.securityToken = QStringLiteral("bench-token");
    token.endpoint = s3rver.endpoint();
    token.bucket = s3rver.bucket();
    token.objectKey = QStringLiteral("bench/bench.mp4");
    const double mb = double(mib) * 1048576.0 / 1e6;
    const qint64 parts = (mib + 19) / 20;

    const qint64 idleKiB = ProcessStatus::kib("VmRSS:");
    ProcessStatus::resetPeak();
    if (cancelAt > 0) {
        const UploadOutcome first = upload(model, token, cancelAt);
        std::printf("upload cancelled at %d %%: %s after %.1f s\n", cancelAt, first.error ? qPrintable(first.error->message) : "finished", first.totalSeconds);
    }
    const UploadOutcome run = upload(model, token, 0);
    if (run.error) {
        std::printf("upload failed: %s\n", qPrintable(run.error->message));
        return 1;
    }
    const double resumed = std::max(0.0, run.firstFraction) * double(parts);
    std::printf("upload, parts phase: %.1f MB/s (%.1f s for %lld parts, about %.0f resumed); with assembly %.1f s\n",
                mb * (1.0 - std::max(0.0, run.firstFraction)) / run.partsSeconds, run.partsSeconds, static_cast<long long>(parts), cancelAt > 0 ? resumed : 0.0, run.totalSeconds);
    std::printf("upload memory: %.1f MiB over idle\n", peakOverIdleMiB(idleKiB));
    const QString stored = s3rver.dataDirectory() + QStringLiteral("/") + s3rver.bucket() + QStringLiteral("/bench/bench.mp4._S3rver_object");
    std::printf("stored object whole: %s\n", fileSHA256(stored) == fileSHA256(source) ? "yes" : "NO");

    const QString destination = work.filePath(QStringLiteral("downloaded.mp4"));
    // The upload left gigabytes for the disk to write back; without this the download would be
    // timed against that writeback.
    ::sync();
    ProcessStatus::resetPeak();
    const qint64 downloadIdle = ProcessStatus::kib("VmRSS:");
    bool done = false;
    std::optional<Api::NetworkError> failure;
    QElapsedTimer timer;
    timer.start();
    Request::downloadCloudEnhanceResultDirectly(QUrl(s3rver.endpoint() + QStringLiteral("/") + s3rver.bucket() + QStringLiteral("/bench/bench.mp4")),
                                                destination, mib * 1048576, {}, [&](const Api::Result<QString>& result) {
                                                    if (!result.isSuccess())
                                                        failure = result.error();
                                                    done = true;
                                                });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = timer.elapsed() / 1000.0;
    // Taken before the check below, which reads both files.
    const double downloadPeak = peakOverIdleMiB(downloadIdle);
    if (failure)
        std::printf("direct download failed: %s\n", qPrintable(failure->message));
    else
        std::printf("direct download: %.1f MB/s (%.1f s), whole: %s\n", mb / seconds, seconds, fileSHA256(destination) == fileSHA256(source) ? "yes" : "NO");
    std::printf("download memory: %.1f MiB over idle\n", downloadPeak);

    QFile::remove(destination);

    // The same object fetched by curl into the same folder, when curl is there: a reference taken
    // under the same load.
    ::sync();
    QProcess curl;
    timer.restart();
    curl.start(QStringLiteral("curl"), {QStringLiteral("-sf"), QStringLiteral("-o"), destination,
                                        s3rver.endpoint() + QStringLiteral("/") + s3rver.bucket() + QStringLiteral("/bench/bench.mp4")});
    if (curl.waitForFinished(600000) && curl.exitStatus() == QProcess::NormalExit && curl.exitCode() == 0)
        std::printf("curl, same object: %.1f MB/s (%.1f s)\n", mb / (timer.elapsed() / 1000.0), timer.elapsed() / 1000.0);
    QFile::remove(destination);

    // A folder holding the result's name: the direct download fails with the file system's text
    // and leaves the folder as it was, with nothing beside it.
    const QString taken = work.filePath(QStringLiteral("taken.mp4"));
    QDir().mkpath(taken);
    QFile keep(taken + QStringLiteral("/keep.txt"));
    if (keep.open(QIODevice::WriteOnly))
        keep.write("kept");
    keep.close();
    done = false;
    Request::downloadCloudEnhanceResultDirectly(QUrl(s3rver.endpoint() + QStringLiteral("/") + s3rver.bucket() + QStringLiteral("/bench/bench.mp4")),
                                                taken, mib * 1048576, {}, [&](const Api::Result<QString>& result) {
                                                    std::printf("download into a taken name: %s\n", result.isSuccess() ? "replaced (WRONG)" : qPrintable(result.error().message));
                                                    done = true;
                                                });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const QStringList left = QDir(work.path()).entryList({QStringLiteral(".taken.mp4.*")}, QDir::Files | QDir::Hidden);
    std::printf("the folder untouched: %s; partial files left: %lld\n",
                QFileInfo(taken).isDir() && QDir(taken).entryList(QDir::NoDotAndDotDot | QDir::AllEntries) == QStringList{QStringLiteral("keep.txt")} ? "yes" : "NO",
                static_cast<long long>(left.size()));
    return 0;
}
