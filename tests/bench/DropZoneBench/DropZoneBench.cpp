// Two measurements of adding files:
//  1. the walk and filter of a dropped folder tree (by default 100,000 files in folders of 1,000,
//     a tenth of them text files the video repair page rejects): main-thread CPU time and this
//     process's peak memory growth, against a plain recursive walk of the same tree;
//  2. a batch of photos (by default 2,000) through the import sheet into the photo list, with a
//     10 ms main-thread timer recording the longest gap between its ticks (a stall) and the
//     resident memory at points of the import.
//
//   DropZoneBench [--files 100000] [--photos 2000]
//
// Everything is written below a fresh temporary folder, which also serves as the home folder.
#include "Bundle.h"
#include "CustomUI/View/DragView.h"
#include "Manager/RepairFileManager.h"
#include "Paths.h"
#include "PrivateHome.h"
#include "RealFixtures.h"
#include "TestPaths.h"
#include "Utilities/Utilities.h"
#include "CustomUI/View/NavigationItemView.h"
#include "WindowController/ImportWindowController.h"
#include "XPCConnection.h"
#include "ProcessStatus.h"

#include <ZoDuzeDod/VyLog.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>

extern "C" {
#include <libavutil/log.h>
}

namespace {

// Builds a throwaway home in main, then times a folder walk and a photo import inside it, each
// skipped when its count is 0 or less. The walk compares a bare iteration with the drop zone's
// collecting and filtering of the same tree. The import drives a real sheet from a hand-run event
// loop, while a timer on that thread notes how late its ticks come. Both set the process-wide
// current function and page type before they start, and both read memory figures from the process
// status.
double threadCpuSeconds()
{
    timespec t{};
    // This clock advances only while the calling thread runs, so waiting for the disk and work on
    // other threads are left out.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Lets the filter be called as a drop calls it.
class Zone : public DragView
{
public:
    QStringList rejected;
    using DragView::filteredFiles;

protected:
    // Replaces the base class's reaction to refused files, and each call overwrites the previous
    // list.
    void dragInvalideFileList(const QStringList& paths) override { rejected = paths; }
};

bool makeTree(const QString& root, int files)
{
    for (int i = 0; i < files; ++i) {
        // File 2010 gives f002/n2010.txt and file 2011 gives f002/c2011.mp4; all are empty, since
        // only names are needed.
        const QString folder = root + QStringLiteral("/f%1").arg(i / 1000, 3, 10, QLatin1Char('0'));
        // The folder is made once, at the first of its thousand files, so the numbers must run
        // upwards without gaps.
        if (i % 1000 == 0 && !QDir().mkpath(folder))
            return false;
        QFile f(folder + (i % 10 == 0 ? QStringLiteral("/n%1.txt") : QStringLiteral("/c%1.mp4")).arg(i));
        if (!f.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}

void walkBenchmark(const QString& root, int files)
{
    if (!makeTree(root, files)) {
        std::printf("could not make the tree\n");
        return;
    }
    NavigationItemView::setCurrentFunction(0);
    Utilities::setVideoPageType(0);

    double cpu = threadCpuSeconds();
    // VmHWM is the highest resident size so far and does not drop when memory is freed, so a phase
    // that stays below an earlier peak shows no growth.
    qint64 peak = ProcessStatus::kib("VmHWM:");
    qint64 plainCount = 0;
    // Holds one entry at a time and keeps no list, which makes it the floor for both time and
    // memory.
    QDirIterator it(root, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++plainCount;
    }
    std::printf("plain walk: %lld files, %.3f s main-thread CPU, peak %lld KiB (was %lld)\n",
                static_cast<long long>(plainCount), threadCpuSeconds() - cpu,
                static_cast<long long>(ProcessStatus::kib("VmHWM:")), static_cast<long long>(peak));

    Zone zone;
    // Both readings are taken afresh after the zone is built, so neither the plain walk nor the
    // widget's construction is charged to the drop.
    cpu = threadCpuSeconds();
    peak = ProcessStatus::kib("VmHWM:");
    QElapsedTimer wall;
    wall.start();
    const QStringList all = DragView::getAllFiles({root});
    const QStringList accepted = zone.filteredFiles(all);
    std::printf("drop walk and filter: %lld found, %lld accepted, %lld rejected, %.3f s main-thread CPU "
                "(%.3f s wall), peak %lld KiB (was %lld)\n",
                static_cast<long long>(all.size()), static_cast<long long>(accepted.size()),
                static_cast<long long>(zone.rejected.size()), threadCpuSeconds() - cpu, wall.elapsed() / 1000.0,
                static_cast<long long>(ProcessStatus::kib("VmHWM:")), static_cast<long long>(peak));
}

void importBenchmark(QApplication& app, const QString& home, int photos)
{
    // Registered before the sheet exists, so that the service name already leads to the test
    // program when the import begins.
    XPCConnection::registerService(QStringLiteral("com.quennard.Mendaloft.ImageRepairService"),
                                   QString::fromUtf8(mqTestBinDir()) + QStringLiteral("/FakeRepairService"));
    const QString folder = home + QStringLiteral("/photos");
    QDir().mkpath(folder);
    QStringList paths;
    for (int i = 0; i < photos; ++i) {
        paths << folder + QStringLiteral("/IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
        if (!RealFixtures::writePhoto(paths.last(), i)) {
            std::printf("could not write the photos\n");
            return;
        }
    }
    NavigationItemView::setCurrentFunction(1);
    Utilities::setImagePageType(0);
    QMainWindow window;
    window.resize(800, 600);
    window.show();
    Utilities::setMainWindow(&window);

    QElapsedTimer gap;
    gap.start();
    qint64 longest = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // The figure includes the timer's own 10 ms: an idle loop gives about 10, and a block of
        // 250 ms shows as roughly 250 to 260.
        longest = std::max(longest, gap.restart());
    });
    // Started before the sheet is created, so the main-thread cost of building it counts as a gap
    // too, though the wall clock leaves it out.
    ticker.start();

    bool done = false;
    auto* sheet = ImportWindowController::importWindowController(paths);
    QObject::connect(sheet, &ImportWindowController::progressChanged, [&](double, const QString& index) {
        const qint64 d = index.section(QLatin1Char('/'), 0, 0).toLongLong();
        // With 2,000 photos a line appears at multiples of 500; below 4 photos the quarter is 0,
        // and the lower bound of 1 avoids a division by zero.
        if (d % std::max(1, photos / 4) == 0)
            std::printf("  %s: resident %lld KiB\n", qPrintable(index), static_cast<long long>(ProcessStatus::kib("VmRSS:")));
    });
    QElapsedTimer wall;
    wall.start();
    // The result code is ignored: whichever way the sheet finishes, the call ends the loop below.
    sheet->beginSheetCompletionHandler([&](qint64) { done = true; });
    while (!done)
        app.processEvents(QEventLoop::AllEvents, 50);
    ticker.stop();
    std::printf("import sheet: %d photos in %.2f s, %lld listed, longest main-thread gap %lld ms, "
                "resident %lld KiB, peak %lld KiB\n",
                photos, wall.elapsed() / 1000.0,
                static_cast<long long>(RepairFileManager::defaultManager().repairImageModels().size()),
                static_cast<long long>(longest), static_cast<long long>(ProcessStatus::kib("VmRSS:")),
                static_cast<long long>(ProcessStatus::kib("VmHWM:")));
    // Emptied only after the summary has read the list's size.
    RepairFileManager::defaultManager().removeAll();
    RepairFileManager::defaultManager().killAllServer();
    // The window is a local, so the shared pointer to it is cleared before it is destroyed.
    Utilities::setMainWindow(nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    // Declared before the application object, so it is destroyed after it, and the folder is
    // removed last.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/mendquill-drop-bench-XXXXXX"));
    if (!home.isValid())
        return 2;
    TestSupport::usePrivateHome(home.path());
    // The platform is chosen while QApplication is constructed, so this has to come first; a value
    // from the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    av_log_set_level(AV_LOG_QUIET);

    QApplication app(argc, argv);
    Bundle::setRootDirectory(QString::fromUtf8(mqBuildRoot()));
    int files = 100000;
    int photos = 2000;
    // Qt has already taken out the options it handles itself, such as -platform, so they do not
    // reach the usage message.
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--files") && i + 1 < args.size()) {
            // Text that is not a number becomes 0, which skips the walk; an option without a value
            // ends in the usage branch.
            files = args[++i].toInt();
        } else if (args[i] == QLatin1String("--photos") && i + 1 < args.size()) {
            photos = args[++i].toInt();
        } else {
            std::fprintf(stderr, "usage: DropZoneBench [--files 100000] [--photos 2000]\n");
            return 2;
        }
    }
    Paths::setPrivateRootForTesting(home.filePath(QStringLiteral("private")));
    VyLog::shared().setLogPathForTesting(home.filePath(QStringLiteral("Logs")));

    // The walk runs first because the import's higher peak could hide its memory growth.
    if (files > 0)
        walkBenchmark(home.filePath(QStringLiteral("tree")), files);
    if (photos > 0)
        importBenchmark(app, home.path(), photos);
    return 0;
}
