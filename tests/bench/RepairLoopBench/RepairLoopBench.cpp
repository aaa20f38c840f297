// Imports generated photos into the photo list and quick-repairs some of them by Repair All
// through the scripted fake service, which answers at once, so that what is measured is the
// engine's own work per file: the import, the source report, the call and its result files, the
// probe of the first output, the bookkeeping and the events. Prints the time per file and this
// process's memory (peak and current) at points over the import and over the batch: a batch that
// releases each file's temporary objects keeps both flat.
//
//   RepairLoopBench [--photos 1000] [--repair 200]
//
// Everything is written below a fresh temporary folder, which also serves as the home folder.
#include "Bundle.h"
#include "Dispatch.h"
#include "Manager/RepairFileDelegate.h"
#include "Manager/RepairFileManager.h"
#include "Model/FileModel.h"
#include "Model/FileViewModel.h"
#include "Model/RepairedFileModel.h"
#include "Paths.h"
#include "PrivateHome.h"
#include "RealFixtures.h"
#include "TestPaths.h"
#include "CustomUI/View/NavigationItemView.h"
#include "XPCConnection.h"
#include "ProcessStatus.h"

#include <ZoDuzeDod/VyLog.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <atomic>
#include <algorithm>
#include <cstdio>

extern "C" {
#include <libavutil/log.h>
}

namespace {

struct Memory
{
    qint64 peakKiB = -1;
    qint64 residentKiB = -1;
};

// This process's high-water mark and current resident set, as the kernel counts them.
Memory memoryNow()
{
    return Memory{ProcessStatus::kib("VmHWM"), ProcessStatus::kib("VmRSS")};
}

void printRow(const char* phase, int files, int inInterval, double intervalSeconds)
{
    const Memory m = memoryNow();
    std::printf("%-8s %6d %14.2f %14.1f %14.1f\n", phase, files,
                inInterval > 0 ? intervalSeconds * 1000.0 / inInterval : 0.0, double(m.peakKiB) / 1024.0,
                double(m.residentKiB) / 1024.0);
    std::fflush(stdout);
}

// Counts finished files on the repair queue and prints a row at each checkpoint.
class BenchDelegate : public RepairFileDelegate
{
public:
    explicit BenchDelegate(QList<int> checkpoints) : m_checkpoints(std::move(checkpoints)) { m_timer.start(); }
    // Main thread, before the batch is queued.
    void startTiming() { m_timer.restart(); }

    void importFileFinished(const std::shared_ptr<FileModel>&) override {}
    void repairFileFinished(const std::shared_ptr<RepairedFileModel>& model) override
    {
        if (model && model->fixResult() == 1)
            ++m_repaired;
        const int done = ++m_finished;
        if (m_checkpoints.contains(done)) {
            const double now = double(m_timer.nsecsElapsed()) / 1e9;
            printRow("repair", done, done - m_lastCount, now - m_lastSeconds);
            m_lastCount = done;
            m_lastSeconds = now;
        }
    }
    void proRepairFileStart(const std::shared_ptr<FileViewModel>&) override {}
    void proRepairFileFinished(const std::shared_ptr<FileViewModel>&) override {}
    void repairFileAllDone() override { m_ended = true; }
    void repairFileStop() override { m_ended = true; }

    bool ended() const { return m_ended; }
    int finished() const { return m_finished; }
    int repaired() const { return m_repaired; }
    double seconds() const { return double(m_timer.nsecsElapsed()) / 1e9; }

private:
    QList<int> m_checkpoints;
    QElapsedTimer m_timer;
    std::atomic<int> m_finished{0};
    std::atomic<int> m_repaired{0};
    std::atomic<bool> m_ended{false};
    int m_lastCount = 0;     // repair queue only
    double m_lastSeconds = 0; // repair queue only
};

} // namespace

int main(int argc, char** argv)
{
    // A home of its own, so that no setting, log or save folder of the real user is touched.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/mendquill-loop-bench-XXXXXX"));
    if (!home.isValid())
        return 2;
    TestSupport::usePrivateHome(home.path());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The engine logs every step, and FFmpeg what it finds in the service's stand-in outputs;
    // here only the numbers are wanted.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    av_log_set_level(AV_LOG_QUIET);

    QApplication app(argc, argv);
    Bundle::setRootDirectory(QString::fromUtf8(mqBuildRoot()));
    int photos = 1000;
    int repairs = 200;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--photos") && i + 1 < args.size()) {
            photos = args[++i].toInt();
        } else if (args[i] == QLatin1String("--repair") && i + 1 < args.size()) {
            repairs = args[++i].toInt();
        } else {
            std::fprintf(stderr, "usage: RepairLoopBench [--photos 1000] [--repair 200]\n");
            return 2;
        }
    }
    repairs = std::min(repairs, photos);
    if (photos <= 0 || repairs <= 0)
        return 2;
    Paths::setPrivateRootForTesting(home.filePath(QStringLiteral("private")));
    VyLog::shared().setLogPathForTesting(home.filePath(QStringLiteral("Logs")));

    // The photo service answers every repair at once with one written picture, and calls every
    // picture coloured.
    const QString script = home.filePath(QStringLiteral("script.json"));
    {
        QFile f(script);
        if (!f.open(QIODevice::WriteOnly))
            return 2;
        const QJsonObject rules{
            {QStringLiteral("repairImage:outPath:withReply:"), QJsonObject{{"write", QJsonArray{"${arg1}"}}}},
            {QStringLiteral("isBlackAndWhiteImage:withReply:"), QJsonObject{{"reply", QJsonArray{false}}}}};
        f.write(QJsonDocument(rules).toJson());
    }
    qputenv("FAKE_REPAIR_SERVICE_SCRIPT", QFile::encodeName(script));
    XPCConnection::registerService(QStringLiteral("com.quennard.Mendaloft.ImageRepairService"),
                                   QString::fromUtf8(mqTestBinDir()) + QStringLiteral("/FakeRepairService"));

    const QString folder = home.filePath(QStringLiteral("photos"));
    QDir().mkpath(folder);
    QStringList paths;
    for (int i = 0; i < photos; ++i) {
        paths << folder + QStringLiteral("/IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
        if (!RealFixtures::writePhoto(paths.last(), i)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(paths.last()));
            return 2;
        }
    }

    RepairFileManager& engine = RepairFileManager::defaultManager();
    NavigationItemView::setCurrentFunction(PhotoRepair);
    // Every 50 files, and the last one.
    QList<int> checkpoints;
    for (int n = 50; n < repairs; n += 50)
        checkpoints << n;
    checkpoints << repairs;
    auto delegate = std::make_shared<BenchDelegate>(checkpoints);
    engine.setImageDelegate(delegate);

    std::printf("%d photos generated; imported and repaired in this process\n", photos);
    std::printf("%-8s %6s %14s %14s %14s\n", "phase", "files", "ms per file", "peak RSS MB", "RSS MB");
    printRow("start", 0, 0, 0);
    QElapsedTimer timer;
    timer.start();
    double last = 0;
    int lastCount = 0;
    for (int i = 0; i < photos; ++i) {
        if (!engine.importFile(paths[i], true)) {
            std::fprintf(stderr, "not imported: %s\n", qPrintable(paths[i]));
            return 1;
        }
        const int done = i + 1;
        if (done == 250 || done == 500 || done == photos || done == 50 || done == 100) {
            const double now = double(timer.nsecsElapsed()) / 1e9;
            printRow("import", done, done - lastCount, now - last);
            last = now;
            lastCount = done;
        }
    }

    // As the list page does: the files to repair are waiting; Repair All over them, dropping the
    // service connection at its end.
    const auto batch = engine.fileRepairImageModels().snapshot().mid(0, repairs);
    for (const auto& viewModel : batch)
        viewModel->setStatus(1);
    engine.setIsSingleMendcraft(false);
    delegate->startTiming();
    engine.startRepairImage(batch, [&engine] { engine.killServer(PhotoRepair); });
    while (!delegate->ended())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    engine.repairQueue().sync([] {});
    std::printf("repaired %d of %d in %.2f s (%.2f ms per file)\n", delegate->repaired(), delegate->finished(),
                delegate->seconds(), delegate->finished() > 0 ? delegate->seconds() * 1000.0 / delegate->finished() : 0.0);
    engine.killAllServer();
    engine.removeAll();
    engine.repairedRecordModels().clear();
    Paths::setPrivateRootForTesting({});
    VyLog::shared().setLogPathForTesting({});
    return delegate->repaired() == repairs ? 0 : 1;
}
