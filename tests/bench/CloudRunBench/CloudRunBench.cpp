// A whole cloud run of the video page on loopback: Start, the network check, the upload of a
// generated clip to s3rver, the job on a scripted service and its stream to the finish. Prints
// the speed from Start to the finish, the peak memory over idle and the longest stall of the
// main thread; then a run whose stream carries many progress events, with the memory at the
// stream's start and end.
//
//   CloudRunBench [--mib 1024] [--events 100000]
#include "Bundle.h"
#include "Manager/API/ApiCloudEnhance.h"
#include "Model/FileModel.h"
#include "NetworkPathMonitor.h"
#include "Paths.h"
#include "S3rverProcess.h"
#include "UserDefaults.h"
#include "Utilities/QeLogSetup.h"
#include "Utilities/Utilities.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"
#include "ViewController/EnhancedFileViewController/VideoEnhanceConfigurationView.h"
#include "BenchCloudService.h"
#include "BenchFiles.h"
#include "ProcessStatus.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <malloc.h>
#include <cstdio>

namespace {

// Bytes the allocator has handed out and not had back (both its heaps and its own mappings).
qint64 heapInUseKiB()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64((info.uordblks + info.hblkhd) / 1024);
}

// Events of the job; the completed one links to a closed port (the run's download is not measured).
QByteArray progressEvent(double percent, bool completed)
{
    return BenchCloudService::progressEvent(percent, completed ? QStringLiteral("http://127.0.0.1:9/results/job-1.mp4") : QString());
}

// The main thread's time on a processor and waiting for one, in ns, as the scheduler counts it.
struct SchedTimes {
    qint64 running = 0;
    qint64 waiting = 0;
};
SchedTimes schedTimes()
{
    QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> fields = stat.readAll().trimmed().split(' ');
    return {fields.value(0).toLongLong(), fields.value(1).toLongLong()};
}

// The longest gap between ticks of a 5 ms timer on the main thread while it runs, and how the
// thread spent it: running, waiting for a processor (a busy machine), or neither (blocked).
struct StallMeter {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    SchedTimes lastTimes;
    qint64 longest = 0;
    qint64 longestEndedAt = 0;
    SchedTimes longestTimes;
    void start()
    {
        clock.start();
        last = 0;
        longest = 0;
        lastTimes = schedTimes();
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            const SchedTimes times = schedTimes();
            if (now - last > longest) {
                longest = now - last;
                longestEndedAt = now;
                longestTimes = {times.running - lastTimes.running, times.waiting - lastTimes.waiting};
            }
            last = now;
            lastTimes = times;
        });
        timer.start(5);
    }
    void stop() { timer.stop(); }
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Upload records and caches go into a folder of the run's own.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    QApplication app(argc, argv);
    qint64 mib = 1024;
    int events = 100000;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--mib"))
            mib = args[i + 1].toLongLong();
        else if (args[i] == QLatin1String("--events"))
            events = args[i + 1].toInt();
    }

    TestSupport::S3rverProcess s3rver;
    if (!s3rver.isRunning()) {
        std::fprintf(stderr, "s3rver is not installed in %s: run ./setup\n", qPrintable(TestSupport::S3rverProcess::installDirectory()));
        return 1;
    }
    QTemporaryDir work;
    Paths::setPrivateRootForTesting(work.filePath(QStringLiteral("private")));
    UserDefaults::setStorageDirectory(work.filePath(QStringLiteral("settings")));
    QDir().mkpath(work.filePath(QStringLiteral("settings")));
    ApiCloudEnhance::setIdentitySource([] { return ApiCloudEnhance::Identity{true, QStringLiteral("bench-user-token"), QStringLiteral("1234")}; });

    // The service: the token names s3rver; the stream is the test's to choose per run.
    QList<QByteArray> stream;
    qint64 streamStartKiB = 0;
    qint64 streamStartHeapKiB = 0;
    FakeHttp::Server service([&](const FakeHttp::Request& request) -> FakeHttp::Response {
        if (auto answer = BenchCloudService::answerTokenOrJob(request, s3rver, QStringLiteral("bench/clip.mp4")))
            return *answer;
        if (request.path == QLatin1String("/v1/job/job-1/stream")) {
            streamStartKiB = ProcessStatus::kib("VmRSS:");
            streamStartHeapKiB = heapInUseKiB();
            FakeHttp::Response r;
            r.contentType = "text/event-stream";
            r.chunks = stream;
            return r;
        }
        return BenchCloudService::noRecords();
    });
    service.setKeepsRequests(false);
    BenchCloudService::useService(work.filePath(QStringLiteral("settings")), service.baseURL());

    const QString source = work.filePath(QStringLiteral("clip.mp4"));
    BenchFiles::writeFile(source, mib);
    auto file = FileModel::create();
    file->setFilePath(source);
    file->setSize(QSizeF(1920, 1080));
    file->setFileNum(1);
    file->setEnhanceDuration(10);
    auto page = std::make_unique<EnhancedFileViewController>();
    page->setFileModels(QList<std::shared_ptr<FileModel>>{file});
    page->setFileType(2);
    page->view();
    page->videoEnhanceConfigurationView()->setMode(VideoEnhanceMode::cloud);

    int pushed = 0;
    qint64 afterTenPiecesKiB = 0;
    auto runToTheEnd = [&] {
        page->startEnhance();
        // Streams with several pieces get one piece a turn.
        while (page->isEnhancing() || page->isCloudEnhancePreflightInFlight() || page->cloudEnhanceTaskContext()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // The next piece once the last one left this process: the service's own buffer
            // (in the same process) must not grow ahead of the reader.
            if (service.unsentBytes() == 0 && service.pushChunk() > 0 && ++pushed == 10)
                afterTenPiecesKiB = ProcessStatus::kib("VmRSS:");
        }
    };

    // 0. The system's network back end, which the video page loads once it is set up (over the
    // system bus when NetworkManager answers, else GIO's modules): timed apart from the run.
    {
        QElapsedTimer first;
        first.start();
        NetworkPathMonitor::prepareSystemSource();
        std::printf("network back end loaded in %lld ms on the main thread\n", static_cast<long long>(first.elapsed()));
    }
    // The page's own set-up (its preview, the engine's files) goes on in the background for a
    // moment after it opens; a user presses Start later than that.
    {
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    // 1. The whole clip through a run.
    stream = {progressEvent(0, false) + progressEvent(50, false) + progressEvent(100, false) + progressEvent(100, true)};
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const qint64 idleKiB = ProcessStatus::kib("VmRSS:");
    ProcessStatus::resetPeak();
    StallMeter stalls;
    stalls.start();
    QStringList trace;
    QeLog::setLineObserver([&](QeLog::Level, const QString& line) {
        if (trace.size() < 400)
            trace << QStringLiteral("%1 %2").arg(stalls.clock.elapsed() / 1000.0, 0, 'f', 2).arg(line.left(140));
    });
    QElapsedTimer timer;
    timer.start();
    runToTheEnd();
    const double seconds = timer.elapsed() / 1000.0;
    stalls.stop();
    QeLog::setLineObserver({});
    const double mb = double(mib) * 1048576.0 / 1e6;
    std::printf("run of %lld MiB from Start to the finish: %.1f s, %.1f MB/s (shown %s)\n", static_cast<long long>(mib), seconds, mb / seconds,
                qPrintable(page->enhanceProgress()->text()));
    std::printf("peak memory over idle: %.1f MiB\n", double(ProcessStatus::kib("VmHWM:") - idleKiB) / 1024.0);
    std::printf("longest main-thread stall: %lld ms, ending %.2f s after Start (in it the thread ran %.1f ms, waited for a processor "
                "%.1f ms, was blocked %.1f ms)\n",
                static_cast<long long>(stalls.longest), stalls.longestEndedAt / 1000.0, stalls.longestTimes.running / 1e6,
                stalls.longestTimes.waiting / 1e6,
                std::max(0.0, double(stalls.longest) - (stalls.longestTimes.running + stalls.longestTimes.waiting) / 1e6));
    if (qEnvironmentVariableIsSet("MQ_BENCH_TRACE")) {
        for (const QString& line : trace)
            std::printf("%s\n", qPrintable(line));
    }
    std::printf("stored object size: %lld bytes (source %lld)\n", static_cast<long long>(QFileInfo(s3rver.dataDirectory() + "/" + s3rver.bucket() + "/bench/clip.mp4._S3rver_object").size()),
                static_cast<long long>(QFileInfo(source).size()));

    // 2. Many progress events in one stream, 1000 to a piece.
    stream.clear();
    QByteArray piece;
    for (int i = 0; i < events; ++i) {
        piece += progressEvent(double(i) * 99.0 / events, false);
        if ((i + 1) % 1000 == 0) {
            stream << piece;
            piece.clear();
        }
    }
    stream << piece + progressEvent(100, true);
    BenchFiles::writeFile(source, 1); // a small clip: this run measures the stream
    pushed = 0;
    runToTheEnd();
    const qint64 endKiB = ProcessStatus::kib("VmRSS:");
    std::printf("%d stream events: memory at the stream's start %.1f MiB, after its first 10000 events %.1f MiB, at the end %.1f MiB "
                "(change from the start %.1f MiB, from the first 10000 %.1f MiB)\n",
                events, streamStartKiB / 1024.0, afterTenPiecesKiB / 1024.0, endKiB / 1024.0, (endKiB - streamStartKiB) / 1024.0,
                (endKiB - afterTenPiecesKiB) / 1024.0);
    const qint64 endHeapKiB = heapInUseKiB();
    std::printf("%d stream events: heap in use at the stream's start %.1f MiB, at the end %.1f MiB (change %.2f MiB)\n", events,
                streamStartHeapKiB / 1024.0, endHeapKiB / 1024.0, (endHeapKiB - streamStartHeapKiB) / 1024.0);
    // What the resident figure holds beyond the heap in use: pages the allocator keeps free for
    // later (the stream's pieces pass through buffers of a few hundred KiB on both sides).
    malloc_trim(0);
    const qint64 trimmedKiB = ProcessStatus::kib("VmRSS:");
    std::printf("%d stream events: memory at the end once the allocator returned its free pages %.1f MiB (change from the start %.1f MiB)\n",
                events, trimmedKiB / 1024.0, (trimmedKiB - streamStartKiB) / 1024.0);
    Utilities::setIsEnhancing(false);
    page.reset();
    return 0;
}
