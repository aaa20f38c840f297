// Drives the enhancement workspace on the real engine: photos of 512 x 512 one after another at
// X2, then a 720p clip (preview run, then the full run, speed first). Prints the time per photo
// and per frame, the peak memory of the application and of the engine's processes, the peak size
// of the private temporary folder and the longest stall of the main thread. For each clip run it
// also prints where the processor time went (the application, and of it the main thread; the
// repair services that split and join; the engine's server and engines) and when the engine ran
// within the run, so that a slow run on a busy machine can be told from work of our own; 0 photos
// runs the clip alone, and a fourth argument orders its runs ("pfp"). With a folder in
// MQ_WORKSPACE_GRABS, the window of the first photo's run is grabbed before, during and after it.
// EnhanceWorkspaceBench --zoom measures the photo preview's zoom and pan alone (see zoombench).
#include "Bundle.h"
#include "Dispatch.h"
#include "Model/FileModel.h"
#include "Model/EnhancdModel.h"
#include "Model/ModelHttpHelper.h"
#include "Model/QeZirozazevData.h"
#include "Paths.h"
#include "RealFixtures.h"
#include "UserDefaults.h"
#include "Utilities/Utilities.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"
#include "CustomUI/View/LayerImageView.h"
#include "ViewController/EnhancedFileViewController/VideoEnhancementPreviewSource.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceExportView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceSizeView.h"
#include "CustomUI/View/ZoomImageView.h"
#include "WindowController/AlertWindowController.h"
#include "WindowController/ExportWindowController.h"
#include "ProcessStatus.h"

#include <ZuDizudor/VyTButton.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QStackedWidget>
#include <QMouseEvent>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <ctime>
#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// The children of a process, from the kernel's list kept per thread (a child belongs to the thread
// that forked it): no walk over every process of the machine.
QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> children;
    for (const QString& task : QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile list(QStringLiteral("/proc/%1/task/%2/children").arg(pid).arg(task));
        if (!list.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& word : list.readAll().split(' ')) {
            if (const qint64 child = word.trimmed().toLongLong(); child > 0)
                children.append(child);
        }
    }
    return children;
}

// The resident memory of a process and all its descendants.
long treeKiB(qint64 root)
{
    if (root <= 0)
        return 0;
    long total = long(std::max<qint64>(0, ProcessStatus::kib("VmRSS", root)));
    for (const qint64 child : childrenOf(root))
        total += treeKiB(child);
    return total;
}

qint64 folderBytes(const QString& root)
{
    qint64 total = 0;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

// Processor seconds of a process (user and system) and, with children, of the children it has
// reaped, from /proc/<pid>/stat; 0 when it cannot be read.
double statSeconds(qint64 pid, bool withReaped)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // After "pid (comm) ": state, ppid, ... utime is the 14th field of the line, the 12th here.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 15)
        return 0;
    double ticks = fields.at(11).toDouble() + fields.at(12).toDouble();
    if (withReaped)
        ticks += fields.at(13).toDouble() + fields.at(14).toDouble();
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// The processor seconds of a process tree: every live process's own, plus what each has reaped.
// A child counts once: while it lives by its own figure, once reaped in its parent's.
double treeSeconds(qint64 root, qint64 skip = -1)
{
    if (root <= 0)
        return 0;
    double total = statSeconds(root, true);
    for (const qint64 child : childrenOf(root)) {
        if (child != skip)
            total += treeSeconds(child, skip);
    }
    return total;
}

double rusageSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double threadCpuMs();

// The bench's own sampling thread's processor seconds, left out of the application's figure.
std::atomic<double> samplerSeconds{0};

// Where the processor time of a run went: the application's own threads (and of them the main
// thread), the repair services it started (split and join), and the engine's server with every
// engine it ran. The difference of two readings is a run's share.
struct ProcessorTime
{
    double application = 0;
    double mainThread = 0;
    double services = 0;
    double engine = 0;

    static ProcessorTime now()
    {
        ProcessorTime t;
        t.application = rusageSeconds(RUSAGE_SELF) - samplerSeconds.load();
        t.mainThread = threadCpuMs() / 1000.0;
        const qint64 server = ModelHttpHelper::websocketProcessId();
        t.engine = treeSeconds(server);
        // The services: reaped ones in this process's children figure, live ones by their own.
        t.services = treeSeconds(::getpid(), server) - statSeconds(::getpid(), true) + rusageSeconds(RUSAGE_CHILDREN);
        return t;
    }
    ProcessorTime operator-(const ProcessorTime& o) const
    {
        return {application - o.application, mainThread - o.mainThread, services - o.services, engine - o.engine};
    }
    QString text(int frames = 0) const
    {
        QString s = QStringLiteral("processor time: application %1 s (main thread %2 s), repair services %3 s, engine %4 s")
                        .arg(application, 0, 'f', 1)
                        .arg(mainThread, 0, 'f', 1)
                        .arg(services, 0, 'f', 1)
                        .arg(engine, 0, 'f', 1);
        if (frames > 0)
            s += QStringLiteral(" (a frame: application %1 s, engine %2 s)").arg(application / frames, 0, 'f', 2).arg(engine / frames, 0, 'f', 2);
        return s;
    }
};

double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

// The main thread's stalls are measured on it; the memory and folder samples are taken on a
// thread of their own, so that walking /proc and the frame folders does not count as a stall.
struct Meter
{
    QElapsedTimer sinceTick;
    qint64 longestStallMs = 0;
    double longestBusyMs = 0;
    double lastCpu = 0;
    std::atomic<long> enginePeakKiB{0};
    std::atomic<qint64> temporaryPeak{0};
    std::atomic<bool> stopping{false};
    // When an engine ran during the current run, in ms since markRun(): first and last seen, and
    // the time between samples that both saw one.
    std::atomic<qint64> runStartedMs{0};
    std::atomic<qint64> engineFirstMs{-1};
    std::atomic<qint64> engineLastMs{-1};
    std::atomic<qint64> engineAliveMs{0};
    std::thread sampler;
    QTimer timer;

    static qint64 clockMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    void markRun()
    {
        engineFirstMs = -1;
        engineLastMs = -1;
        engineAliveMs = 0;
        runStartedMs = clockMs();
    }
    QString engineTimeline(double runSeconds) const
    {
        if (engineFirstMs < 0)
            return QStringLiteral("no engine seen");
        return QStringLiteral("the engine ran from %1 s to %2 s of the run's %3 s (%4 s with an engine alive)")
            .arg(engineFirstMs / 1000.0, 0, 'f', 1)
            .arg(engineLastMs / 1000.0, 0, 'f', 1)
            .arg(runSeconds, 0, 'f', 1)
            .arg(engineAliveMs / 1000.0, 0, 'f', 1);
    }

    void start()
    {
        sinceTick.start();
        timer.setInterval(10);
        lastCpu = threadCpuMs();
        QObject::connect(&timer, &QTimer::timeout, [this] {
            longestStallMs = std::max(longestStallMs, sinceTick.restart() - 10);
            // The main thread's own work between two ticks: on a busy machine a late tick may
            // only mean the thread waited for a processor.
            const double cpu = threadCpuMs();
            longestBusyMs = std::max(longestBusyMs, cpu - lastCpu);
            lastCpu = cpu;
        });
        timer.start();
        const QString temporary = Paths::temporaryDirectory();
        sampler = std::thread([this, temporary] {
            bool engineWasAlive = false;
            qint64 lastSample = clockMs();
            while (!stopping) {
                const qint64 server = ModelHttpHelper::websocketProcessId();
                const bool engineAlive = server > 0 && !childrenOf(server).isEmpty(); // the server's children are engines
                const qint64 sample = clockMs();
                if (engineAlive) {
                    const qint64 at = sample - runStartedMs;
                    if (engineFirstMs < 0)
                        engineFirstMs = at;
                    engineLastMs = at;
                    if (engineWasAlive)
                        engineAliveMs += sample - lastSample;
                }
                engineWasAlive = engineAlive;
                lastSample = sample;
                enginePeakKiB = std::max(enginePeakKiB.load(), treeKiB(server));
                temporaryPeak = std::max(temporaryPeak.load(), folderBytes(temporary));
                samplerSeconds = threadCpuMs() / 1000.0;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
    }
    void stop()
    {
        stopping = true;
        if (sampler.joinable())
            sampler.join();
    }
    ~Meter() { stop(); }
    void resetStall()
    {
        longestStallMs = 0;
        longestBusyMs = 0;
        lastCpu = threadCpuMs();
        sinceTick.restart();
    }
};

// Runs the event loop until the run ends, looking every 20 ms: the main thread sleeps between
// events, as the application's does, instead of spinning beside the engine.
bool waitForEnd(EnhancedFileViewController& page, int limitSeconds)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer look;
    look.setInterval(20);
    bool ended = false;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        ended = !page.isEnhancing() && !Utilities::isEnhancing();
        if (ended || clock.elapsed() > limitSeconds * 1000LL)
            loop.quit();
    });
    look.start();
    loop.exec();
    return ended;
}

// The engine on its own, started directly with a job's arguments: its seconds from start to end.
double engineAlone(const QString& type, const QString& in, const QString& out, const QString& model, QSize size, int zoomOut)
{
    QProcess engine;
    engine.setProgram(ModelHttpHelper::qezirozazevPath());
    engine.setArguments({"--type", type, "--in", in, "--out", out, "--model", model, "--width", QString::number(size.width()),
                         "--height", QString::number(size.height()), "--scale", "2", "--zoom-out", QString::number(zoomOut)});
    QElapsedTimer t;
    t.start();
    engine.start();
    if (!engine.waitForFinished(3600 * 1000) || !engine.readAllStandardOutput().contains("endCode 0"))
        return -1;
    return t.elapsed() / 1000.0;
}

std::shared_ptr<FileModel> fileFor(const QString& path, QSizeF size, int number)
{
    auto file = FileModel::create();
    file->setFilePath(path);
    file->setSize(size);
    file->setFileNum(number);
    return file;
}

// A private home in dir, a free port for the engine, the engine and both model packages
// installed as the application installs them.
bool installEngine(const QTemporaryDir& dir)
{
    qputenv("HOME", dir.filePath("home").toUtf8());
    Paths::setPrivateRootForTesting(dir.filePath("private"));
    UserDefaults::setStorageDirectory(dir.filePath("settings"));
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    UserDefaults::standard().setValue(QStringLiteral("AIEngineServerAddress"), QString::number(probe.serverPort()));
    probe.close();
    const QString packages = Bundle::resourceDirectory() + QStringLiteral("/downloads/extra/");
    if (!ModelHttpHelper::unzipQezirozazev()
        || !ModelHttpHelper::unzipArchive(packages + "mds_photo_mac.zip", ModelHttpHelper::dataPath())) {
        std::fprintf(stderr, "the engine or its photo package is not built\n");
        return false;
    }
    // The video package unpacks into "mds 2"; installed, its models sit in "mds" beside the photo ones.
    const QString data = ModelHttpHelper::dataPath();
    if (ModelHttpHelper::unzipArchive(packages + "mds_video_mac.zip", data)) {
        for (const QString& entry : QDir(data + "/mds 2").entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            QDir().rename(data + "/mds 2/" + entry, data + "/mds/" + entry); // entries both packages hold stay as they are
    }
    return true;
}

} // namespace

// The video frame preview's frame source, alone: EnhanceWorkspaceBench --preview-frames.
// frames() over folders of 18,000 source and 18,000 enhanced frames, as a 10-minute 30 fps
// clip leaves them, named "<number>.jpg" as the splitter and the engine name them. frames()
// reads only names and file attributes, so each frame is a small stand-in file: a 2560 x 1440
// frame's pixels would change nothing it reads. Two layouts: every enhanced frame present (the
// walk over the enhanced names ends after 60 matches), and the first 60 enhanced frames still
// missing (the walk reads every enhanced name). Prints the median and the slowest of 25 calls.
namespace previewframes {

void writeStandIns(const QString& folder, int count, int skipFirst)
{
    QDir().mkpath(folder);
    for (int i = 1 + skipFirst; i <= count; ++i) {
        QFile frame(folder + QStringLiteral("/%1.jpg").arg(i));
        if (frame.open(QIODevice::WriteOnly))
            frame.write("\xff\xd8\xff\xd9");
    }
}

int run()
{
    constexpr int kFrames = 18000;
    QTemporaryDir dir;
    writeStandIns(dir.filePath("in"), kFrames, 0);
    writeStandIns(dir.filePath("out"), kFrames, 0);
    writeStandIns(dir.filePath("late"), kFrames, 60);
    // The first round also warms the folders' entries in the kernel's caches, as a preview
    // that has been playing has them; the figures of the second round are the ones to read.
    for (const auto& [label, output] : {std::pair{"every enhanced frame present (first round)", "out"},
                                        std::pair{"first 60 enhanced frames missing (first round)", "late"},
                                        std::pair{"every enhanced frame present", "out"},
                                        std::pair{"first 60 enhanced frames missing", "late"}}) {
        const VideoEnhancementPreviewSource source(dir.filePath("in"), dir.filePath(output));
        QList<qint64> micros;
        qsizetype pairs = 0;
        for (int i = 0; i < 25; ++i) {
            QElapsedTimer timer;
            timer.start();
            pairs = source.frames().size();
            micros.append(timer.nsecsElapsed() / 1000);
        }
        std::sort(micros.begin(), micros.end());
        std::printf("frames() over %d + %d frames, %s: %lld pairs, median %.2f ms, slowest %.2f ms\n", kFrames, kFrames,
                    label, static_cast<long long>(pairs), micros.at(micros.size() / 2) / 1000.0, micros.last() / 1000.0);
    }
    return 0;
}

} // namespace previewframes


// The frame preview playing while a real 720p clip is enhanced: EnhanceWorkspaceBench --playback
// [seconds of play, 300] [clip seconds, 1] [clip frames a second, 5]. A preview run, speed
// first, auto export off, in a shown window; as soon as the first pair of frames exists, Play,
// and the preview plays over the pairs that exist (joined by new ones as the engine finishes
// them) for the given time or until the run ends, restarted should anything stop it. Prints the
// main thread's longest stall while playing (wall clock, and how much of it was the thread's own
// work), how many gaps went over 50 ms, the changes of the shown pair and the pairs played, and
// then the work of one tick timed alone.
namespace playback {

int run(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int playSeconds = argc > 2 ? std::max(1, atoi(argv[2])) : 300;
    const int clipSeconds = argc > 3 ? std::max(1, atoi(argv[3])) : 1;
    const int clipRate = argc > 4 ? std::max(1, atoi(argv[4])) : 5;
    QTemporaryDir dir;
    if (!installEngine(dir) || !ModelHttpHelper::videoModIsExists()) {
        std::fprintf(stderr, "the video package is not installed\n");
        return 1;
    }
    const QString clip = dir.filePath("src/clip.mp4");
    QDir().mkpath(dir.filePath("src"));
    RealFixtures::ClipSpec clipSpec;
    clipSpec.seconds = clipSeconds;
    clipSpec.width = 1280;
    clipSpec.height = 720;
    clipSpec.framesPerSecond = clipRate;
    if (!RealFixtures::writeClip(clip, clipSpec)) {
        std::fprintf(stderr, "no clip written\n");
        return 1;
    }
    QWidget window;
    window.resize(1200, 800);
    Utilities::setMainWindow(&window);
    EnhancedFileViewController page(&window);
    page.setFileModels(QList<std::shared_ptr<FileModel>>{fileFor(clip, QSizeF(1280, 720), 1)});
    page.setFileType(2);
    page.view();
    page.resize(window.size());
    window.show();
    page.speedFirstVIew()->setIsSelected(true);
    page.qualityFirstView()->setIsSelected(false);
    page.autoExportView()->setIsAutoExport(false);

    Meter meter;
    meter.start();
    QElapsedTimer run;
    run.start();
    page.startEnhance();
    const auto pairs = [&page] {
        const std::optional<VideoEnhancementPreviewSource> source = page.videoPreviewSource();
        return source ? source->frames().size() : qsizetype(0);
    };
    while (page.isEnhancing() && pairs() == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (pairs() == 0) {
        std::fprintf(stderr, "the run ended before a pair of frames existed\n");
        return 1;
    }
    std::printf("clip %d s 720p at %d fps, speed first: first pair after %.1f s\n", clipSeconds, clipRate, run.elapsed() / 1000.0);
    std::fflush(stdout);

    // Every gap between two 10 ms ticks over 50 ms is counted; the meter keeps the longest.
    int gapsOver50 = 0;
    int busyOver50 = 0;
    QStringList busyNotes;
    QElapsedTimer sinceLast;
    sinceLast.start();
    double lastCpu = threadCpuMs();
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (sinceLast.restart() > 60)
            ++gapsOver50;
        const double cpu = threadCpuMs();
        if (cpu - lastCpu > 50) {
            ++busyOver50;
            // When it came: during the run or at its end, and what the preview showed.
            busyNotes << QStringLiteral("%1 ms at %2 s (%3, counter %4)")
                             .arg(cpu - lastCpu, 0, 'f', 0)
                             .arg(run.elapsed() / 1000.0, 0, 'f', 1)
                             .arg(page.isEnhancing() ? QStringLiteral("run going") : QStringLiteral("run ended"),
                                  page.frameCountLable()->text());
        }
        lastCpu = cpu;
    });
    int ticks = 0;
    int restarts = 0;
    QString shown;
    qsizetype mostPairs = 0;
    page.startPlayingPreview();
    meter.resetStall();
    watch.start();
    QElapsedTimer playing;
    playing.start();
    while (playing.elapsed() < playSeconds * 1000LL && (page.isEnhancing() || Utilities::isEnhancing())) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
        if (page.videoPreviewDisplayedInputURL() != shown) {
            shown = page.videoPreviewDisplayedInputURL();
            ++ticks;
        }
        if (!page.isPreviewPlaying()) {
            ++restarts;
            page.startPlayingPreview();
        }
        mostPairs = std::max(mostPairs, page.frameCountLable()->text().section(QLatin1Char('/'), 1).toLongLong());
    }
    watch.stop();
    std::printf("played %.1f s (%s): the shown pair changed %d times over up to %lld pairs, %d restarts; longest stall %lld ms "
                "(main thread busy at most %.0f ms of it); gaps over 50 ms: %d (of them busy over 50 ms: %d)\n",
                playing.elapsed() / 1000.0, page.isEnhancing() ? "run still going" : "run ended", ticks,
                static_cast<long long>(mostPairs), restarts, static_cast<long long>(meter.longestStallMs), meter.longestBusyMs,
                gapsOver50, busyOver50);
    if (!busyNotes.isEmpty())
        std::printf("  main thread busy over 50 ms: %s\n", qPrintable(busyNotes.join(QStringLiteral("; "))));
    std::fflush(stdout);
    page.stopVideoPreviewPlayback();

    // A tick's own work, timed alone on the run's folders: frames() afresh, then the pair read
    // scaled to the two frame views, as the page reads it.
    if (const std::optional<VideoEnhancementPreviewSource> source = page.videoPreviewSource()) {
        const auto readScaled = [](const QString& path, const QWidget* view) {
            QImageReader reader(path);
            reader.setAutoTransform(true);
            const QSize size = reader.size();
            const QSize bound = view->size() * view->devicePixelRatioF();
            if (size.isValid() && bound.width() >= 16 && (size.width() > bound.width() || size.height() > bound.height()))
                reader.setScaledSize(size.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
            return reader.read();
        };
        QList<double> framesMs;
        QList<double> tickMs;
        for (int i = 0; i < 40; ++i) {
            QElapsedTimer t;
            t.start();
            const auto frames = source->frames();
            framesMs << t.nsecsElapsed() / 1e6;
            if (!frames.isEmpty()) {
                const auto& pair = frames.at(i % frames.size());
                readScaled(pair.inputURL, page.leftPrewImageView());
                readScaled(pair.outputURL, page.rightPrewImageView());
            }
            tickMs << t.nsecsElapsed() / 1e6;
        }
        std::sort(framesMs.begin(), framesMs.end());
        std::sort(tickMs.begin(), tickMs.end());
        std::printf("one tick's work alone (frames() and the pair read scaled to %dx%d): median %.1f ms, slowest %.1f ms; "
                    "of it frames(): median %.2f ms, slowest %.2f ms\n",
                    page.rightPrewImageView()->width(), page.rightPrewImageView()->height(), tickMs.at(tickMs.size() / 2),
                    tickMs.last(), framesMs.at(framesMs.size() / 2), framesMs.last());
        std::fflush(stdout);
    }
    if (page.isEnhancing()) {
        page.stopEnhance();
        if (auto* question = qobject_cast<AlertWindowController*>(Utilities::currentSheet()))
            question->rightButtonAction(); // "OK"
    }
    waitForEnd(page, 120);
    meter.stop();
    ModelHttpHelper::killWebsocket();
    QThread::msleep(300);
    return 0;
}

} // namespace playback

// The photo preview's zoom and pan, alone: EnhanceWorkspaceBench --zoom. A 7680 x 4320 JPEG and
// a 15360 x 8640 PNG result (written by a child process, so that making them counts nothing
// here) opened side by side in a 1200 x 800 window, then 100 zoom steps up the slider and 100
// drag steps, each painted at once. Prints the time to open the pair, the median and slowest
// step of each kind, all on the main thread, and the application's peak memory. The pictures
// live in a temporary folder removed at the end.
namespace zoombench {

int writeFixtures(const QString& folder)
{
    {
        QImage source(7680, 4320, QImage::Format_RGB32);
        for (int y = 0; y < source.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(source.scanLine(y));
            for (int x = 0; x < source.width(); ++x)
                line[x] = qRgb((x / 30) % 256, (y / 17) % 256, ((x + y) / 50) % 256);
        }
        if (!source.save(folder + "/source.jpg", "JPG", 90))
            return 1;
    }
    QImage result(15360, 8640, QImage::Format_RGB32);
    for (int y = 0; y < result.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x)
            line[x] = qRgb((x / 60) % 256, (y / 34) % 256, ((x + y) / 100) % 256);
    }
    QImageWriter writer(folder + "/result.png", "png");
    writer.setQuality(80); // a fast zlib level: the bench reads the file, it does not keep it
    return writer.write(result) ? 0 : 1;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

int run(const char* self)
{
    QTemporaryDir dir; // under the system's temporary folder; removed on return
    QElapsedTimer made;
    made.start();
    if (QProcess::execute(QString::fromLocal8Bit(self), {"--zoom-fixtures", dir.path()}) != 0) {
        std::fprintf(stderr, "could not write the pictures\n");
        return 1;
    }
    std::printf("pictures written in %.1f s (result %.0f MiB on disk)\n", made.elapsed() / 1000.0,
                QFileInfo(dir.filePath("result.png")).size() / 1048576.0);
    qputenv("HOME", dir.filePath("home").toUtf8());
    Paths::setPrivateRootForTesting(dir.filePath("private"));
    UserDefaults::setStorageDirectory(dir.filePath("settings"));
    const long before = long(ProcessStatus::kib("VmHWM"));

    QWidget window;
    window.resize(1200, 800);
    Utilities::setMainWindow(&window);
    EnhancedFileViewController page(&window);
    page.resize(window.size());
    page.setFileModels(QList<std::shared_ptr<FileModel>>{fileFor(dir.filePath("source.jpg"), QSizeF(7680, 4320), 1)});
    page.setFileType(4);
    page.view();
    window.show();
    page.previewBox()->setCurrentWidget(page.previewSubfieldView());
    QCoreApplication::processEvents();

    // Wall time, and the main thread's own processor time: on a busy machine the thread also
    // waits for a processor, which the second figure leaves out.
    QElapsedTimer open;
    open.start();
    const double openCpu = threadCpuMs();
    page.openImageView(page.leftPreviewImage(), dir.filePath("source.jpg"));
    const double sourceMs = open.nsecsElapsed() / 1e6;
    page.openImageView(page.rightPreviewImage(), dir.filePath("result.png"));
    page.previewSubfieldView()->repaint();
    const double openMs = open.nsecsElapsed() / 1e6;
    std::printf("side by side in %d x %d containers: opened in %.0f ms (%.0f ms of processor time), the JPEG source in"
                " %.0f ms (display copies %d x %d and %d x %d)\n",
                page.leftImageContainer()->width(), page.leftImageContainer()->height(), openMs, threadCpuMs() - openCpu, sourceMs,
                page.leftPreviewImage()->image().width(), page.leftPreviewImage()->image().height(),
                page.rightPreviewImage()->image().width(), page.rightPreviewImage()->image().height());

    QList<double> zoom;
    for (int i = 0; i < 100; ++i) {
        QElapsedTimer step;
        step.start();
        page.imageBlowUp();
        page.previewSubfieldView()->repaint();
        zoom << step.nsecsElapsed() / 1e6;
    }
    std::printf("100 zoom steps to %s: median %.1f ms, slowest %.1f ms\n", qPrintable(page.zoomText()->text()), median(zoom),
                *std::max_element(zoom.begin(), zoom.end()));

    QWidget* surface = page.leftImageContainer();
    const QPointF centre = QRectF(surface->rect()).center();
    const auto send = [surface](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, surface->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(surface, &event);
    };
    send(QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
    QList<double> drag;
    for (int i = 0; i < 100; ++i) {
        // Back and forth, so that every step moves the pictures.
        const double dx = (i / 25) % 2 == 0 ? -8 : 8;
        const QPointF at = centre + QPointF(dx * (i % 25 + 1), dx * (i % 25 + 1) / 2);
        QElapsedTimer step;
        step.start();
        send(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
        page.previewSubfieldView()->repaint();
        drag << step.nsecsElapsed() / 1e6;
    }
    send(QEvent::MouseButtonRelease, centre, Qt::LeftButton, Qt::NoButton);
    std::printf("100 drag steps: median %.1f ms, slowest %.1f ms\n", median(drag), *std::max_element(drag.begin(), drag.end()));
    std::printf("application peak %ld MiB (%ld MiB before the pictures were opened)\n", long(ProcessStatus::kib("VmHWM") / 1024),
                before / 1024);
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) > 0)
        std::printf("machine load %.1f %.1f %.1f on %d processors\n", load[0], load[1], load[2], QThread::idealThreadCount());
    Utilities::setMainWindow(nullptr);
    return 0;
}

} // namespace zoombench

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--preview-frames") == 0)
        return previewframes::run();
    if (argc > 1 && qstrcmp(argv[1], "--playback") == 0)
        return playback::run(argc, argv);
    if (argc > 2 && qstrcmp(argv[1], "--zoom-fixtures") == 0) {
        QCoreApplication app(argc, argv);
        return zoombench::writeFixtures(QString::fromLocal8Bit(argv[2]));
    }
    if (argc > 1 && qstrcmp(argv[1], "--zoom") == 0) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return zoombench::run(argv[0]);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int photos = argc > 1 ? std::max(0, atoi(argv[1])) : 12; // 0: the clip only
    const int clipSeconds = argc > 2 ? std::max(0, atoi(argv[2])) : 10; // 0: photos only
    const int clipRate = argc > 3 ? std::max(1, atoi(argv[3])) : 25;
    // The clip's runs in order, "p" a preview run and "f" a full run: "pf" unless given.
    QString clipRuns = argc > 4 ? QString::fromLocal8Bit(argv[4]).toLower() : QStringLiteral("pf");
    clipRuns.remove(QRegularExpression(QStringLiteral("[^pf]")));

    QTemporaryDir dir;
    if (!installEngine(dir))
        return 1;
    const bool video = ModelHttpHelper::videoModIsExists();
    if (!video)
        std::fprintf(stderr, "the video package is not installed: no clip runs\n");
    QWidget window;
    window.resize(1200, 800);
    Utilities::setMainWindow(&window);
    Meter meter;
    meter.start();

    std::printf("photos of 512 x 512 at X2\n");
    QDir().mkpath(dir.filePath("src"));
    EnhancedFileViewController photoPage(&window);
    QList<double> seconds;
    for (int i = 0; i < photos; ++i) {
        QImage image(512, 512, QImage::Format_RGB32);
        auto* random = QRandomGenerator::global();
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 512; ++x)
                image.setPixel(x, y, qRgb((x + i * 7) % 256, (y * 3) % 256, int(random->bounded(32)) + 100));
        const QString path = dir.filePath(QStringLiteral("src/photo%1.jpg").arg(i));
        image.save(path, "JPG", 90);
        auto file = fileFor(path, QSizeF(512, 512), i + 1);
        if (i == 0) {
            photoPage.setFileModels(QList<std::shared_ptr<FileModel>>{file});
            photoPage.setFileType(4);
            photoPage.view();
        } else {
            photoPage.importFileFinished(file);
        }
        const QString grabs = qEnvironmentVariable("MQ_WORKSPACE_GRABS");
        if (i == 0 && !grabs.isEmpty()) {
            photoPage.resize(window.size());
            window.show();
            QCoreApplication::processEvents();
            window.grab().save(grabs + "/workspace-before.png");
        }
        meter.resetStall();
        QElapsedTimer run;
        run.start();
        photoPage.startEnhance();
        if (i == 0 && !grabs.isEmpty()) {
            while (photoPage.isEnhancing() && photoPage.enhanceProgress()->text() == QLatin1String("0%"))
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            window.grab().save(grabs + "/workspace-during.png");
        }
        const bool ended = waitForEnd(photoPage, 600);
        if (i == 0 && !grabs.isEmpty())
            window.grab().save(grabs + "/workspace-after.png");
        seconds << run.elapsed() / 1000.0;
        std::printf("  photo %2d: %.2f s%s, longest stall %lld ms (main thread busy at most %.0f ms of it)\n", i + 1,
                    seconds.last(), ended && file->isEnhanced() ? "" : " (FAILED)", static_cast<long long>(meter.longestStallMs),
                    meter.longestBusyMs);
        std::fflush(stdout);
    }

    if (!seconds.isEmpty()) {
        // The last photo again, through the engine alone, with the job the page sent.
        const auto job = photoPage.job();
        const QString out = dir.filePath("engine-alone.jpg");
        const double own = job ? engineAlone("photo", job->inpath(), out, ModelHttpHelper::modName(job->type()),
                                             QSize(int(job->width()), int(job->height())), int(job->inPicZoomOutValue()))
                               : -1;
        double worst = 0;
        for (int i = 1; i < seconds.size(); ++i)
            worst = std::max(worst, seconds[i] - own);
        std::printf("  engine alone on one photo: %.2f s; photos 2 to %d exceed it by at most %.2f s\n", own,
                    int(seconds.size()), worst);
        std::fflush(stdout);
    }

    if (video && clipSeconds > 0) {
        const QString clip = dir.filePath("src/clip.mp4");
        RealFixtures::ClipSpec clipSpec;
        clipSpec.seconds = clipSeconds;
        clipSpec.width = 1280;
        clipSpec.height = 720;
        clipSpec.framesPerSecond = clipRate;
        if (RealFixtures::writeClip(clip, clipSpec)) {
            const int frames = clipSeconds * clipSpec.framesPerSecond;
            EnhancedFileViewController clipPage(&window);
            auto file = fileFor(clip, QSizeF(1280, 720), 1);
            clipPage.setFileModels(QList<std::shared_ptr<FileModel>>{file});
            clipPage.setFileType(2);
            clipPage.view();
            clipPage.speedFirstVIew()->setIsSelected(true);
            clipPage.qualityFirstView()->setIsSelected(false);
            for (const QChar kind : clipRuns) {
                const bool full = kind == u'f';
                const qsizetype records = file->enhancdModels().size();
                clipPage.autoExportView()->setIsAutoExport(full);
                meter.resetStall();
                meter.markRun();
                const ProcessorTime before = ProcessorTime::now();
                QElapsedTimer run;
                run.start();
                clipPage.startEnhance();
                const bool ended = waitForEnd(clipPage, 3600);
                const double s = run.elapsed() / 1000.0;
                // The engine's server reaps a finished engine a moment after its last report.
                QThread::msleep(500);
                const ProcessorTime spent = ProcessorTime::now() - before;
                const bool succeeded = ended && file->enhancdModels().size() == records + 1 && clipPage.enhanceRetryBtn()->isHidden();
                std::printf("clip %d s 720p, %s run: %.1f s%s (%.3f s per frame of the whole clip), longest stall %lld ms"
                            " (main thread busy at most %.0f ms of it)\n",
                            clipSeconds, full ? "full" : "preview", s, succeeded ? "" : " (FAILED)", s / frames,
                            static_cast<long long>(meter.longestStallMs), meter.longestBusyMs);
                std::printf("  %s\n  %s\n", qPrintable(spent.text(frames)), qPrintable(meter.engineTimeline(s)));
                std::fflush(stdout);
            }
            // The first run's split frames again, through the engine alone with the last run's job.
            const auto job = clipPage.job();
            QString frameFolder;
            int split = 0;
            for (const auto& record : file->enhancdModels()) {
                split = int(QDir(record->inTempPath()).entryList({"*.jpg"}, QDir::Files).size());
                if (split > 0) {
                    frameFolder = record->inTempPath();
                    break;
                }
            }
            const QString out = dir.filePath("engine-alone-frames");
            QDir().mkpath(out);
            const double aloneBefore = rusageSeconds(RUSAGE_CHILDREN);
            const double own = job && split > 0 ? engineAlone("video", frameFolder, out, ModelHttpHelper::modName(job->type()),
                                                              QSize(int(job->width()), int(job->height())), int(job->inPicZoomOutValue()))
                                                : -1;
            const double aloneSeconds = rusageSeconds(RUSAGE_CHILDREN) - aloneBefore;
            std::printf("  engine alone on the %d split frames: %.1f s, %.3f s per frame; processor time %.1f s (%.2f s a frame)\n",
                        split, own, split > 0 ? own / split : 0.0, aloneSeconds, split > 0 ? aloneSeconds / split : 0.0);
            std::fflush(stdout);
        }
    }
    meter.stop();
    std::printf("application peak %ld MiB, engine peak %ld MiB, temporary folder peak %.1f MiB\n",
                long(ProcessStatus::kib("VmHWM") / 1024), meter.enginePeakKiB.load() / 1024, meter.temporaryPeak.load() / 1048576.0);
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) > 0)
        std::printf("machine load %.1f %.1f %.1f on %d processors\n", load[0], load[1], load[2], QThread::idealThreadCount());
    ModelHttpHelper::killWebsocket();
    QThread::msleep(300);
    return 0;
}
