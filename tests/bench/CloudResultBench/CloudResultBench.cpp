// A large cloud result fetched from loopback by both downloads of the video page, each through
// the page's own code: the automatic download into the page's cache folder at the end of a cloud
// run with automatic export on (the run uploads the source to s3rver, and the scripted service
// names that very object as the result), and the manual export of a result left on the server,
// started as the Export button starts it, through the export sheet's cloud mode. For each: the
// speed, the peak memory over idle, the processor time (the whole process and the main thread) and
// the load average; then curl on the same object into the same folder as a reference.
//
//   CloudResultBench [--mib 1024]
//
// With MQ_BENCH_PERF=<folder> set, each measured download is also recorded by `perf record -g`
// attached to this process (automatic.data, manual.data in that folder).
#include "Manager/API/ApiCloudEnhance.h"
#include "Model/FileModel.h"
#include "Model/ModelHttpHelper.h"
#include "NetworkPathMonitor.h"
#include "Paths.h"
#include "S3rverProcess.h"
#include "UserDefaults.h"
#include "Utilities/QeLogSetup.h"
#include "Utilities/Utilities.h"
#include "Manager/CloudEnhancePendingResult.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"
#include "ViewController/EnhancedFileViewController/VideoEnhanceConfigurationView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceExportView.h"
#include "WindowController/ExportWindowController.h"
#include "BenchCloudService.h"
#include "BenchFiles.h"
#include "ProcessStatus.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#include <csignal>
#include <pthread.h>
#include <unistd.h>

namespace {

QByteArray fileSHA256(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (file.open(QIODevice::ReadOnly))
        hash.addData(&file);
    return hash.result().toHex();
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    const QList<QByteArray> fields = file.readAll().split(' ');
    return QString::fromLatin1(fields.mid(0, 3).join(' '));
}

double cpuSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Where a measured download starts and what it has cost when it ends.
struct Meter {
    clockid_t mainClock{};
    double wall0 = 0;
    QElapsedTimer timer;
    qint64 idleKiB = 0;
    double process0 = 0;
    double main0 = 0;
    QString loadAtStart;

    double seconds = 0;
    double peakMiB = 0;
    double processCpu = 0;
    double mainCpu = 0;
    QString loadAtEnd;
    bool ended = false;

    void start()
    {
        // What earlier steps left for the disk to write back is not this download's to wait for.
        ::sync();
        loadAtStart = loadAverage();
        idleKiB = ProcessStatus::kib("VmRSS:");
        ProcessStatus::resetPeak();
        process0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        main0 = cpuSeconds(mainClock);
        ended = false;
        timer.start();
    }
    void end()
    {
        if (ended)
            return;
        seconds = double(timer.nsecsElapsed()) / 1e9;
        peakMiB = double(ProcessStatus::kib("VmHWM:") - idleKiB) / 1024.0;
        processCpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0;
        mainCpu = cpuSeconds(mainClock) - main0;
        loadAtEnd = loadAverage();
        ended = true;
    }
    void print(const char* what, qint64 bytes) const
    {
        std::printf("%s: %.1f MB/s (%.2f s), peak memory %.1f MiB over idle, processor %.2f s (main thread %.2f s), "
                    "load %s -> %s\n",
                    what, double(bytes) / 1e6 / seconds, seconds, peakMiB, processCpu, mainCpu, qPrintable(loadAtStart),
                    qPrintable(loadAtEnd));
    }
};

// `perf record` attached to this process while one download runs, when MQ_BENCH_PERF names a folder.
class Profile {
public:
    explicit Profile(const char* name)
    {
        const QString folder = qEnvironmentVariable("MQ_BENCH_PERF");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        m_perf.start(QStringLiteral("perf"), {QStringLiteral("record"), QStringLiteral("-g"), QStringLiteral("-F"), QStringLiteral("499"),
                                              QStringLiteral("-p"), QString::number(::getpid()), QStringLiteral("-o"),
                                              folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".data")});
        m_perf.waitForStarted();
        ::usleep(500000); // until it is attached
    }
    ~Profile()
    {
        if (m_perf.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_perf.processId()), SIGINT);
        m_perf.waitForFinished(30000);
    }

private:
    QProcess m_perf;
};

using BenchCloudService::progressEvent;

// Sleeps until an event comes, as the application's loop does (the overload taking a time drops
// WaitForMoreEvents and spins on the thread that reads).
bool pumpUntil(const std::function<bool()>& done, qint64 limitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void pumpFor(qint64 ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Upload records and caches go into a folder of the run's own.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    QApplication app(argc, argv);
    qint64 mib = 1024;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--mib"))
            mib = args[i + 1].toLongLong();
    }
    const qint64 bytes = mib * 1048576;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Meter meter;
    pthread_getcpuclockid(pthread_self(), &meter.mainClock);
    std::printf("load average at start: %s\n", qPrintable(loadAverage()));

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

    // The service: the token names s3rver and the key the run's upload goes to; the job's stream
    // opens with one event and ends, when the bench pushes it, with the completed job.
    QString objectKey;
    QList<QByteArray> stream;
    std::atomic<bool> streamOpened{false};
    FakeHttp::Server service([&](const FakeHttp::Request& request) -> FakeHttp::Response {
        if (auto answer = BenchCloudService::answerTokenOrJob(request, s3rver, objectKey))
            return *answer;
        if (request.path == QLatin1String("/v1/job/job-1/stream")) {
            streamOpened = true;
            FakeHttp::Response r;
            r.contentType = "text/event-stream";
            r.chunks = stream;
            return r;
        }
        return BenchCloudService::noRecords();
    });
    service.setKeepsRequests(false);
    BenchCloudService::useService(work.filePath(QStringLiteral("settings")), service.baseURL());
    NetworkPathMonitor::prepareSystemSource();

    const QString resultKey = QStringLiteral("bench/result.mp4");
    const QString resultLink = s3rver.endpoint() + QStringLiteral("/") + s3rver.bucket() + QStringLiteral("/") + resultKey;
    stream = {progressEvent(0), progressEvent(100, resultLink, bytes)};

    // The end of the automatic download: the run finishes as soon as the file is in.
    QeLog::setLineObserver([&](QeLog::Level, const QString& line) {
        if (line.contains(QLatin1String("[finish]")))
            meter.end();
        if (qEnvironmentVariableIsSet("MQ_BENCH_TRACE"))
            std::printf("  log: %s\n", qPrintable(line.left(200)));
    });

    auto openPage = [&](const QString& source, bool autoExport) {
        auto file = FileModel::create();
        file->setFilePath(source);
        file->setSize(QSizeF(1920, 1080));
        file->setFileNum(1);
        file->setEnhanceDuration(10);
        auto page = std::make_unique<EnhancedFileViewController>();
        page->setFileModels(QList<std::shared_ptr<FileModel>>{file});
        page->setCurrentRow(0);
        page->setFileType(2);
        page->view();
        page->videoEnhanceConfigurationView()->setMode(VideoEnhanceMode::cloud);
        page->autoExportView()->setIsAutoExport(autoExport);
        // The page's own set-up goes on in the background for a moment after it opens; a user
        // presses Start later than that.
        pumpFor(2000);
        return page;
    };
    // Start pressed; returns once the job's stream is open and its first event shown.
    auto runToTheStream = [&](EnhancedFileViewController& page) {
        streamOpened = false;
        page.startEnhance();
        if (!pumpUntil([&] { return streamOpened.load() && service.unsentBytes() == 0; }, 600000))
            return false;
        pumpFor(500);
        return page.cloudEnhanceTaskContext() != nullptr;
    };
    auto runEnded = [](EnhancedFileViewController& page) {
        return !page.isEnhancing() && !page.cloudEnhanceTaskContext();
    };

    // 1. The automatic download. The run uploads the source, which the service then names as
    // the result: the page downloads it back into its cache folder and the export sheet saves it.
    {
        const QString source = work.filePath(QStringLiteral("clip.mp4"));
        BenchFiles::writeFile(source, mib);
        objectKey = resultKey;
        auto page = openPage(source, true);
        QElapsedTimer upload;
        upload.start();
        if (!runToTheStream(*page)) {
            std::printf("the run did not reach its stream\n");
            return 1;
        }
        std::printf("run with the upload of %lld MiB reached the stream in %.1f s\n", static_cast<long long>(mib), upload.elapsed() / 1000.0);
        const QString cacheFolder = page->enhancedFolderPath().isEmpty() ? ModelHttpHelper::mccachePath() : page->enhancedFolderPath();
        {
            Profile profile("automatic");
            meter.start();
            service.pushChunk();
            if (!pumpUntil([&] { return runEnded(*page); }, 600000)) {
                std::printf("the run did not end\n");
                return 1;
            }
            meter.end(); // when the run ended without finishing (a failed download)
        }
        const QString cached = QDir(cacheFolder).filePath(QStringLiteral("clip_cloud_enhanced_job-1.mp4"));
        meter.print("automatic download into the cache folder", bytes);
        // The export sheet copies the installed file into the source's folder.
        QElapsedTimer copy;
        copy.start();
        ExportWindowController* sheet = page->exportWindowController();
        const bool copied = sheet && pumpUntil([&] { return page->exportWindowController() != sheet || sheet->isFinished(); }, 600000);
        const QString exportFolder = QFileInfo(source).absolutePath() + QStringLiteral("/") + Utilities::bundelName();
        const QString exported = QDir(exportFolder).filePath(QStringLiteral("clip_enhanced.mp4"));
        std::printf("  the sheet's copy into the export folder: %s in %.1f s (%lld bytes)\n", copied ? "ended" : "NOT ended",
                    copy.elapsed() / 1000.0, static_cast<long long>(QFileInfo(exported).size()));
        const QByteArray sourceHash = fileSHA256(source);
        std::printf("  cached result whole: %s; exported copy whole: %s\n", fileSHA256(cached) == sourceHash ? "yes" : "NO",
                    fileSHA256(exported) == sourceHash ? "yes" : "NO");
        page.reset();
        QFile::remove(cached);
        QFile::remove(exported);
        QFile::remove(source);
        Utilities::setIsEnhancing(false);
    }

    // 2. The manual export. A run of a small clip ends with the large result left on the server;
    // Export then saves it into a chosen folder, the sheet in its cloud mode showing the progress.
    const QString exportRoot = work.filePath(QStringLiteral("exports"));
    QDir().mkpath(exportRoot);
    {
        const QString source = work.filePath(QStringLiteral("small.mp4"));
        BenchFiles::writeFile(source, 1);
        objectKey = QStringLiteral("bench/small.mp4");
        auto page = openPage(source, false);
        if (!runToTheStream(*page)) {
            std::printf("the second run did not reach its stream\n");
            return 1;
        }
        service.pushChunk();
        if (!pumpUntil([&] { return runEnded(*page); }, 60000) || !page->pendingCloudEnhanceResult()) {
            std::printf("the second run did not end with a pending result\n");
            return 1;
        }
        page->setCloudEnhanceExportFolderChooserForTesting([&]() -> std::optional<QString> { return exportRoot; });
        pumpFor(500);
        bool ended = false;
        {
            Profile profile("manual");
            meter.start();
            page->exportPendingCloudEnhanceResult();
            ExportWindowController* sheet = page->exportWindowController();
            ended = pumpUntil([&] { return !page->pendingCloudEnhanceResult() || (sheet && sheet->isFinished()); }, 600000);
            meter.end();
        }
        const QString saved = exportRoot + QStringLiteral("/") + Utilities::bundelName() + QStringLiteral("/small_enhanced.mp4");
        if (!ended || page->pendingCloudEnhanceResult())
            std::printf("manual export failed (the result is still pending)\n");
        meter.print("manual export through the export sheet", bytes);
        const QString stored = s3rver.dataDirectory() + QStringLiteral("/") + s3rver.bucket() + QStringLiteral("/") + resultKey + QStringLiteral("._S3rver_object");
        std::printf("  saved file whole: %s\n", fileSHA256(saved) == fileSHA256(stored) ? "yes" : "NO");
        QFile::remove(saved);
        page.reset();
        Utilities::setIsEnhancing(false);
    }
    QeLog::setLineObserver({});

    // 3. curl on the same object into the same folder, as a reference under the same load.
    {
        const QString destination = exportRoot + QStringLiteral("/curl.mp4");
        ::sync();
        const QString load = loadAverage();
        QProcess curl;
        QElapsedTimer timer;
        timer.start();
        curl.start(QStringLiteral("curl"), {QStringLiteral("-sf"), QStringLiteral("-o"), destination, resultLink});
        if (curl.waitForFinished(600000) && curl.exitStatus() == QProcess::NormalExit && curl.exitCode() == 0)
            std::printf("curl, same object: %.1f MB/s (%.2f s), load %s -> %s\n", double(bytes) / 1e6 / (timer.elapsed() / 1000.0),
                        timer.elapsed() / 1000.0, qPrintable(load), qPrintable(loadAverage()));
        else
            std::printf("curl could not fetch the object\n");
        QFile::remove(destination);
    }
    return 0;
}
