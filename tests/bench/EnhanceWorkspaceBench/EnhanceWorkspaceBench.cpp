// Drives the enhancement workspace on the real engine: photos of 512 x 512 one after another at
// X2, then a 720p clip (preview run, then the full run, speed first). Prints the time per photo
// and per frame, the peak memory of the application and of the engine's processes, the peak size
// of the private temporary folder and the longest stall of the main thread. With a folder in
// MQ_WORKSPACE_GRABS, the window of the first photo's run is grabbed before, during and after it.
#include "Bundle.h"
#include "Dispatch.h"
#include "Model/FileModel.h"
#include "Model/ModelHttpHelper.h"
#include "Paths.h"
#include "RealFixtures.h"
#include "UserDefaults.h"
#include "Utilities/Utilities.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"
#include "ViewController/EnhancedFileViewController/VideoEnhancementPreviewSource.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceExportView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceSizeView.h"
#include "WindowController/ExportWindowController.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

long statusKiB(qint64 pid, const char* field)
{
    QFile status(pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLong();
    return 0;
}

// The resident memory of a process and all its descendants.
long treeKiB(qint64 root)
{
    if (root <= 0)
        return 0;
    long total = statusKiB(root, "VmRSS:");
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        if (!number || pid == root)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.value(1).toLongLong() == root)
            total += treeKiB(pid);
    }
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

struct Meter
{
    QElapsedTimer sinceTick;
    qint64 longestStallMs = 0;
    long enginePeakKiB = 0;
    qint64 temporaryPeak = 0;
    int ticks = 0;
    QTimer timer;

    void start()
    {
        sinceTick.start();
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            longestStallMs = std::max(longestStallMs, sinceTick.restart() - 10);
            if (++ticks % 20 == 0) {
                enginePeakKiB = std::max(enginePeakKiB, treeKiB(ModelHttpHelper::websocketProcessId()));
                temporaryPeak = std::max(temporaryPeak, folderBytes(Paths::temporaryDirectory()));
            }
        });
        timer.start();
    }
    void resetStall() { longestStallMs = 0; sinceTick.restart(); }
};

bool waitForEnd(EnhancedFileViewController& page, int limitSeconds)
{
    QElapsedTimer clock;
    clock.start();
    while (page.isEnhancing() || Utilities::isEnhancing()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
        if (clock.elapsed() > limitSeconds * 1000LL)
            return false;
    }
    return true;
}

std::shared_ptr<FileModel> fileFor(const QString& path, QSizeF size, int number)
{
    auto file = FileModel::create();
    file->setFilePath(path);
    file->setSize(size);
    file->setFileNum(number);
    return file;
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

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--preview-frames") == 0)
        return previewframes::run();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int photos = argc > 1 ? std::max(1, atoi(argv[1])) : 12;
    const int clipSeconds = argc > 2 ? std::max(1, atoi(argv[2])) : 10;

    QTemporaryDir dir;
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
        return 1;
    }
    const bool video = ModelHttpHelper::unzipArchive(packages + "mds_video_mac.zip", ModelHttpHelper::dataPath());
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
        std::printf("  photo %2d: %.2f s%s, longest stall %lld ms\n", i + 1, seconds.last(),
                    ended && file->isEnhanced() ? "" : " (FAILED)", static_cast<long long>(meter.longestStallMs));
        std::fflush(stdout);
    }

    if (video) {
        const QString clip = dir.filePath("src/clip.mp4");
        RealFixtures::ClipSpec clipSpec;
        clipSpec.seconds = clipSeconds;
        clipSpec.width = 1280;
        clipSpec.height = 720;
        if (RealFixtures::writeClip(clip, clipSpec)) {
            const int frames = clipSeconds * clipSpec.framesPerSecond;
            EnhancedFileViewController clipPage(&window);
            auto file = fileFor(clip, QSizeF(1280, 720), 1);
            clipPage.setFileModels(QList<std::shared_ptr<FileModel>>{file});
            clipPage.setFileType(2);
            clipPage.view();
            clipPage.speedFirstVIew()->setIsSelected(true);
            clipPage.qualityFirstView()->setIsSelected(false);
            for (const bool full : {false, true}) {
                clipPage.autoExportView()->setIsAutoExport(full);
                meter.resetStall();
                QElapsedTimer run;
                run.start();
                clipPage.startEnhance();
                const bool ended = waitForEnd(clipPage, 3600);
                const double s = run.elapsed() / 1000.0;
                std::printf("clip %d s 720p, %s run: %.1f s%s (%.3f s per frame of the whole clip), longest stall %lld ms\n",
                            clipSeconds, full ? "full" : "preview", s, ended ? "" : " (FAILED)", s / frames,
                            static_cast<long long>(meter.longestStallMs));
                std::fflush(stdout);
            }
        }
    }
    std::printf("application peak %ld MiB, engine peak %ld MiB, temporary folder peak %.1f MiB\n",
                statusKiB(0, "VmHWM:") / 1024, meter.enginePeakKiB / 1024, meter.temporaryPeak / 1048576.0);
    ModelHttpHelper::killWebsocket();
    QThread::msleep(300);
    return 0;
}
