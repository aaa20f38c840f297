// Repairs large generated clips with the real video repair service, through the same blocking
// calls the repair loop uses, and prints for each clip the repair time and the service's peak
// resident memory. A service that streams its work keeps that peak flat as the size grows.
//
//   RepairServicesBench [--sizes-mb 256,1024] [--advanced-seconds 60,600] [--video-service PATH]
//                       [--advanced-size 1280x720] [--cut-at 0.9] [--clips H.264,H.265]
//                       [--key-seconds N] [--work DIR] [--keep]
//
// Quick rows: each clip is lossless H.264 noise (so a small number of pictures fills the size
// quickly) with its index in front, then damaged: 64 KiB zeroed in the middle of the media data and
// the last 1 % cut off.
//
// Advanced rows (repair from a sample): 1280x720 clips at 30 pictures a second with AAC sound at
// 128 kb/s, made by the ffmpeg command-line tool (the rows are left out when it is not installed):
// H.264 (libx264 veryfast, 8 Mb/s, a key frame every 250 pictures, or every N seconds with
// --key-seconds, as cameras write them) and H.265 (libx265 ultrafast, 6 Mb/s), each cut at 90 %
// of its bytes so its index is lost, the H.265 one also with 1 MiB zeroed at 40 %; the sample is
// 5 s made the same way. Each row gives the pictures wholly before the cut, the pictures
// recovered, the error lines of one `ffmpeg -v error -i result -f null -` decode of the result
// and its time, which the repair is measured against.
//
// A clip longer than a minute repeats one minute of pictures, copied, so an hour is made in about
// the time a minute takes to encode.
//
// --advanced-size, --cut-at and --clips change the advanced rows' picture size, where they are cut
// and which rows run (by name). With --keep and --work, the clips made are kept there undamaged
// and made again only when missing, so that two runs (two builds) repair the same bytes; each row's
// last result is kept beside them ("-repaired").
//
// --video-service runs another build's video service in place of this build's (to compare before
// and after a change in one run). Nothing outside the work folder (a fresh temporary folder by
// default) is written.
#include "Bundle.h"
#include "Manager/RepairFileManager.h"
#include "Manager/RepairServiceManager.h"
#include "Paths.h"
#include "RealFixtures.h"
#include "TestPaths.h"
#include "XPCConnection.h"
#include "ProcessStatus.h"

#include <unistd.h>

#include <ZoDuzeDod/VyLog.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// Zeroes a stretch in the middle of the media data and cuts the end, in place, without loading
// the whole file.
bool damage(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const QByteArray head = file.read(16 << 20); // the index is in front: mdat starts in here
    const auto [begin, end] = RealFixtures::mdatRange(head);
    if (begin < 0)
        return false;
    const qint64 size = file.size();
    const qint64 middle = begin + (size - begin) / 2;
    if (!file.seek(middle) || file.write(QByteArray(64 << 10, '\0')) != (64 << 10))
        return false;
    return file.resize(size - size / 100);
}

struct Result
{
    qint64 bytes = 0;
    double seconds = 0;
    qint64 peakKiB = -1;
    int outputs = 0;
    qint64 outputBytes = 0;
};

std::optional<Result> benchOne(const QString& work, qint64 megabytes, bool keep)
{
    const QString clip = work + QStringLiteral("/clip-%1MB.mp4").arg(megabytes);
    RealFixtures::ClipSpec params;
    params.width = 640;
    params.height = 480;
    params.withAudio = false;
    params.indexFirst = true;
    params.noiseBytes = megabytes << 20;
    std::printf("generating %lld MB clip...\n", static_cast<long long>(megabytes));
    std::fflush(stdout);
    if (!RealFixtures::writeClip(clip, params) || !damage(clip)) {
        std::fprintf(stderr, "could not make %s\n", qPrintable(clip));
        return std::nullopt;
    }

    RepairFileManager& engine = RepairFileManager::defaultManager();
    engine.killAllServer();
    Result result;
    result.bytes = QFileInfo(clip).size();
    QElapsedTimer timer;
    timer.start();
    const auto outputs = engine.repairVideo(clip);
    result.seconds = double(timer.nsecsElapsed()) / 1e9;
    if (const auto manager = engine.videoService()) {
        if (const auto connection = manager->connectionToService())
            result.peakKiB = ProcessStatus::kib("VmHWM", connection->processIdentifier());
    }
    engine.killAllServer();
    if (outputs) {
        result.outputs = int(outputs->size());
        for (const QString& out : *outputs) {
            result.outputBytes += QFileInfo(out).size();
            if (!keep)
                QFile::remove(out);
        }
    }
    if (!keep)
        QFile::remove(clip);
    return result;
}

// One advanced row: how its clip is encoded and damaged.
struct AdvancedClip
{
    const char* name;
    QStringList videoOptions;
    double zeroedAt = -1; // fraction of the bytes where 1 MiB is zeroed; -1: none
};

QList<AdvancedClip> advancedClips()
{
    const QStringList h264{"-c:v", "libx264", "-preset", "veryfast", "-b:v", "8M"};
    const QStringList h265{"-c:v", "libx265", "-preset", "ultrafast", "-b:v", "6M", "-tag:v", "hvc1",
                           "-x265-params", "log-level=error"};
    return {{"H.264", h264}, {"H.265", h265}, {"H.265 zeroed", h265, 0.4}};
}

// Runs the ffmpeg tool; its error lines in *errors when asked. False when it failed to run or
// answered with an error.
bool runFfmpeg(const QString& ffmpeg, const QStringList& args, QByteArray* errors = nullptr)
{
    QProcess process;
    process.start(ffmpeg, args);
    if (!process.waitForStarted() || !process.waitForFinished(-1))
        return false;
    if (errors)
        *errors = process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

struct AdvancedSettings
{
    QString size = QStringLiteral("1280x720");
    double cutAt = 0.9;
    QStringList clips; // names; empty: all
    int keySeconds = 0; // a key frame every so many seconds; 0: the encoder's own choice
    bool reuse = false;
};

bool makeClip(const QString& ffmpeg, const QString& path, int seconds, const QStringList& videoOptions,
              const AdvancedSettings& settings)
{
    if (settings.reuse && QFileInfo(path).size() > 0)
        return true;
    // Encoding an hour of pictures takes longer than repairing it: a long clip repeats a minute of
    // them, copied (each copy starts at a key frame, so the stream stays valid).
    constexpr int pieceSeconds = 60;
    if (seconds > pieceSeconds) {
        const QString piece = path + QStringLiteral("-piece.mp4");
        AdvancedSettings once = settings;
        once.reuse = false;
        const bool made = makeClip(ffmpeg, piece, pieceSeconds, videoOptions, once)
            && runFfmpeg(ffmpeg, {"-v", "error", "-y", "-stream_loop", QString::number(seconds / pieceSeconds), "-i", piece,
                                  "-c", "copy", "-t", QString::number(seconds), path});
        QFile::remove(piece);
        return made;
    }
    QStringList args{"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=" + settings.size + ":rate=30", "-f", "lavfi",
                     "-i", "sine=frequency=440:sample_rate=48000", "-t", QString::number(seconds)};
    args << videoOptions;
    if (settings.keySeconds > 0)
        args << QStringList{"-g", QString::number(30 * settings.keySeconds)};
    args << QStringList{"-c:a", "aac", "-b:a", "128k", path};
    return runFfmpeg(ffmpeg, args);
}

// Video packets of a readable file, those wholly before `cut` bytes (or all when cut < 0).
int videoPackets(const QString& path, qint64 cut = -1)
{
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return -1;
    const int vi = avformat_find_stream_info(fmt, nullptr) >= 0 ? av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
    int count = 0;
    AVPacket* pkt = av_packet_alloc();
    while (vi >= 0 && av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == vi && (cut < 0 || pkt->pos + pkt->size <= cut))
            ++count;
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return count;
}

// Cuts the file at cutAt of its bytes (its index is at the end) and zeroes 1 MiB where asked, in
// place.
bool damageAdvanced(const QString& path, double cutAt, double zeroedAt, qint64* cut)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    *cut = qint64(double(file.size()) * cutAt);
    if (!file.resize(*cut))
        return false;
    if (zeroedAt >= 0) {
        const QByteArray zeros(1 << 20, '\0');
        if (!file.seek(qint64(double(*cut) * zeroedAt)) || file.write(zeros) != zeros.size())
            return false;
    }
    // On disk before the repair starts, as a user's file is: the copy's write-back is not the
    // repair's to wait for.
    return file.flush() && ::fsync(file.handle()) == 0;
}

struct AdvancedResult
{
    int beforeCut = 0;
    int recovered = 0;
    int errorLines = -1;
    double seconds = 0;
    double decodeSeconds = 0;
    qint64 peakKiB = -1;
    qint64 bytes = 0;
};

std::optional<AdvancedResult> benchAdvanced(const QString& ffmpeg, const QString& work, const AdvancedClip& clip,
                                            int seconds, const AdvancedSettings& settings, bool keep)
{
    const QString stem = QString::fromLatin1(clip.name).replace(QLatin1Char(' '), QLatin1Char('-'))
        + QStringLiteral("-%1s").arg(seconds);
    const QString damaged = work + QLatin1Char('/') + stem + QStringLiteral(".mp4");
    // Rows that differ only in their damage repair copies of one clip.
    // The key frame spacing is in the name, so that --keep never repairs a clip made with another.
    const QString made = work + QLatin1Char('/') + QString::fromLatin1(clip.name).section(QLatin1Char(' '), 0, 0)
        + QStringLiteral("-%1s").arg(seconds)
        + (settings.keySeconds > 0 ? QStringLiteral("-key%1s").arg(settings.keySeconds) : QString());
    const QString whole = made + QStringLiteral("-whole.mp4");
    const QString sample = made + QStringLiteral("-sample.mp4");
    std::printf("generating %s (%d s)...\n", clip.name, seconds);
    std::fflush(stdout);
    AdvancedResult result;
    qint64 cut = 0;
    QFile::remove(damaged);
    if (!makeClip(ffmpeg, whole, seconds, clip.videoOptions, settings)
        || !makeClip(ffmpeg, sample, 5, clip.videoOptions, settings) || !QFile::copy(whole, damaged)) {
        std::fprintf(stderr, "could not make %s\n", qPrintable(damaged));
        return std::nullopt;
    }
    result.beforeCut = videoPackets(damaged, qint64(double(QFileInfo(damaged).size()) * settings.cutAt));
    if (!damageAdvanced(damaged, settings.cutAt, clip.zeroedAt, &cut))
        return std::nullopt;
    result.bytes = cut;

    RepairFileManager& engine = RepairFileManager::defaultManager();
    engine.killAllServer();
    QElapsedTimer timer;
    timer.start();
    const auto outputs = engine.proRepairVideo(damaged, sample, true);
    result.seconds = double(timer.nsecsElapsed()) / 1e9;
    if (const auto manager = engine.videoService()) {
        if (const auto connection = manager->connectionToService())
            result.peakKiB = ProcessStatus::kib("VmHWM", connection->processIdentifier());
    }
    engine.killAllServer();
    if (outputs && !outputs->isEmpty()) {
        const QString out = outputs->first();
        result.recovered = videoPackets(out);
        QByteArray errors;
        timer.restart();
        runFfmpeg(ffmpeg, {"-v", "error", "-i", out, "-f", "null", "-"}, &errors);
        result.decodeSeconds = double(timer.nsecsElapsed()) / 1e9;
        result.errorLines = int(errors.count('\n'));
        // Kept, the result replaces the one of the row's last run beside the clips, so that runs
        // do not pile results up in the service's folder.
        const QString kept = work + QLatin1Char('/') + stem + QStringLiteral("-repaired.") + QFileInfo(out).suffix();
        if (keep)
            QFile::remove(kept);
        for (const QString& o : *outputs) {
            if (!keep || o != out || !QFile::rename(o, kept))
                QFile::remove(o);
        }
    }
    if (!keep) {
        QFile::remove(damaged);
        QFile::remove(whole);
        QFile::remove(sample);
    }
    return result;
}

QString loadAverage()
{
    QFile load(QStringLiteral("/proc/loadavg"));
    return load.open(QIODevice::ReadOnly) ? QString::fromLatin1(load.readAll().split(' ').value(0)) : QStringLiteral("?");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Bundle::setRootDirectory(QString::fromUtf8(mqBuildRoot()));

    QList<qint64> sizes{256, 1024};
    QList<int> advancedSeconds{60};
    QString videoService;
    AdvancedSettings settings;
    QString workArg;
    bool keep = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--sizes-mb") && i + 1 < args.size()) {
            sizes.clear();
            for (const QString& s : args[++i].split(QLatin1Char(','), Qt::SkipEmptyParts))
                if (s.toLongLong() > 0)
                    sizes << s.toLongLong();
        } else if (args[i] == QLatin1String("--advanced-seconds") && i + 1 < args.size()) {
            advancedSeconds.clear();
            for (const QString& s : args[++i].split(QLatin1Char(','), Qt::SkipEmptyParts))
                if (s.toInt() > 0)
                    advancedSeconds << s.toInt();
        } else if (args[i] == QLatin1String("--advanced-size") && i + 1 < args.size()) {
            settings.size = args[++i];
        } else if (args[i] == QLatin1String("--cut-at") && i + 1 < args.size()) {
            settings.cutAt = std::clamp(args[++i].toDouble(), 0.01, 1.0);
        } else if (args[i] == QLatin1String("--clips") && i + 1 < args.size()) {
            settings.clips = args[++i].split(QLatin1Char(','), Qt::SkipEmptyParts);
        } else if (args[i] == QLatin1String("--key-seconds") && i + 1 < args.size()) {
            settings.keySeconds = std::max(0, args[++i].toInt());
        } else if (args[i] == QLatin1String("--video-service") && i + 1 < args.size()) {
            videoService = QFileInfo(args[++i]).absoluteFilePath();
        } else if (args[i] == QLatin1String("--work") && i + 1 < args.size()) {
            workArg = args[++i];
        } else if (args[i] == QLatin1String("--keep")) {
            keep = true;
        } else {
            std::fprintf(stderr, "usage: RepairServicesBench [--sizes-mb 256,1024] [--advanced-seconds 60,600] "
                                 "[--advanced-size 1280x720] [--cut-at 0.9] [--clips H.264,H.265] [--key-seconds N] "
                                 "[--video-service PATH] [--work DIR] [--keep]\n");
            return 2;
        }
    }
    QTemporaryDir temporary(QDir::tempPath() + QStringLiteral("/mendquill-repair-bench-XXXXXX"));
    const QString work = workArg.isEmpty() ? temporary.path() : workArg;
    if (!QDir().mkpath(work))
        return 2;
    temporary.setAutoRemove(!keep);
    settings.reuse = keep && !workArg.isEmpty();
    // The engine's private folders and the service logs go into the work folder too.
    Paths::setPrivateRootForTesting(work + QStringLiteral("/private"));
    VyLog::shared().setLogPathForTesting(work + QStringLiteral("/Logs"));

    if (!videoService.isEmpty())
        XPCConnection::registerService(QStringLiteral("com.quennard.Mendaloft.VideoRepairService"), videoService);

    int failures = 0;
    if (!sizes.isEmpty())
        std::printf("%10s %10s %10s %12s %8s %12s\n", "size MB", "seconds", "MB/s", "peak RSS MB", "outputs", "output MB");
    for (qint64 mb : sizes) {
        const auto r = benchOne(work, mb, keep);
        if (!r) {
            ++failures;
            continue;
        }
        const double mbs = double(r->bytes) / 1048576.0;
        std::printf("%10.0f %10.2f %10.1f %12.1f %8d %12.1f\n", mbs, r->seconds, r->seconds > 0 ? mbs / r->seconds : 0.0,
                    r->peakKiB >= 0 ? double(r->peakKiB) / 1024.0 : -1.0, r->outputs, double(r->outputBytes) / 1048576.0);
        std::fflush(stdout);
        if (r->outputs == 0)
            ++failures;
    }

    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (!advancedSeconds.isEmpty() && ffmpeg.isEmpty())
        std::printf("advanced rows left out: the ffmpeg command-line tool is not installed\n");
    if (!advancedSeconds.isEmpty() && !ffmpeg.isEmpty()) {
        const QString keys = settings.keySeconds > 0 ? QStringLiteral("a key frame every %1 s").arg(settings.keySeconds)
                                                     : QStringLiteral("the encoders' own key frames");
        std::printf("\nadvanced repair from a 5 s sample, %s 30 fps, %s, cut at %.0f %% (ffmpeg: %s)\n",
                    qPrintable(settings.size), qPrintable(keys), settings.cutAt * 100, qPrintable(ffmpeg));
        std::printf("%-14s %5s %8s %10s %10s %8s %9s %7s %8s %6s\n", "clip", "s", "MB", "before cut", "recovered",
                    "errors", "repair s", "ffmpeg s", "ratio", "peak MB");
        for (int seconds : advancedSeconds) {
            for (const AdvancedClip& clip : advancedClips()) {
                if (!settings.clips.isEmpty() && !settings.clips.contains(QLatin1String(clip.name)))
                    continue;
                const QString load = loadAverage();
                const auto r = benchAdvanced(ffmpeg, work, clip, seconds, settings, keep);
                if (!r) {
                    ++failures;
                    continue;
                }
                std::printf("%-14s %5d %8.1f %10d %10d %8d %9.2f %7.2f %8.2f %6.1f  (load %s)\n", clip.name, seconds,
                            double(r->bytes) / 1048576.0, r->beforeCut, r->recovered, r->errorLines, r->seconds,
                            r->decodeSeconds, r->decodeSeconds > 0 ? r->seconds / r->decodeSeconds : 0.0,
                            r->peakKiB >= 0 ? double(r->peakKiB) / 1024.0 : -1.0, qPrintable(load));
                std::fflush(stdout);
                if (r->recovered <= 0)
                    ++failures;
            }
        }
    }
    RepairFileManager::defaultManager().killAllServer();
    return failures == 0 ? 0 : 1;
}
