// The repair list under load: N generated view models (default 1,000) imported from a pool
// thread, Repair All, every file running for 100 clock seconds and then finished, and a full
// scroll of the list. A watchdog thread posts to the main queue every 5 ms; the longest wait of
// a post is the longest stall of the main thread, printed per phase with the peak memory and the
// number of cards alive.
//
//   RepairListBench [--files 1000]
#include "CustomUI/View/CollectionView/CollectionView.h"
#include "Dispatch.h"
#include "Manager/RepairFileDelegate.h"
#include "Manager/RepairFileManager.h"
#include "Model/FileModel.h"
#include "Model/FileViewModel.h"
#include "Utilities/Utilities.h"
#include "ViewController/RepairFileCollectionVC/FileCollectionViewController.h"
#include "ProcessStatus.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct Watchdog
{
    std::atomic<bool> running{true};
    std::atomic<qint64> longestNs{0};
    std::thread thread;

    Watchdog()
    {
        thread = std::thread([this] {
            while (running) {
                const auto posted = std::chrono::steady_clock::now();
                DispatchQueue::main().async([this, posted] {
                    const qint64 waited = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - posted).count();
                    qint64 seen = longestNs;
                    while (waited > seen && !longestNs.compare_exchange_weak(seen, waited)) {
                    }
                });
                std::this_thread::sleep_for(5ms);
            }
        });
    }
    ~Watchdog()
    {
        running = false;
        thread.join();
    }
    double takeMs() { return double(longestNs.exchange(0)) / 1e6; }
};

void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int files = 1000;
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--files")); at >= 0 && at + 1 < args.size())
        files = args.at(at + 1).toInt();

    auto clock = std::make_shared<ManualClock>();
    DispatchClock::setCurrent(clock);
    Utilities::setCurrentFunction(VideoRepair);
    RepairFileManager& engine = RepairFileManager::defaultManager();
    FileCollectionViewController page(VideoRepair);
    page.resize(1000, 700);
    page.show();
    page.setFileModels(engine.fileRepairVideoModels());
    engine.setVideoDelegate(page.repairDelegate());
    Watchdog watchdog;
    const auto report = [&](const char* phase) {
        std::printf("%-10s longest stall %7.2f ms, peak %lld KiB, cards alive %lld of %lld\n", phase, watchdog.takeMs(),
                    static_cast<long long>(ProcessStatus::kib("VmHWM")), static_cast<long long>(page.collectionView()->allocatedItemCount()),
                    static_cast<long long>(engine.fileRepairVideoModels().size()));
    };

    // Import from a pool thread, as the import sheet does.
    QList<std::shared_ptr<FileModel>> models;
    std::atomic<bool> imported{false};
    DispatchQueue::global().async([&] {
        for (int i = 0; i < files; ++i) {
            auto model = FileModel::create();
            model->setFilePath(QStringLiteral("/bench/clip%1.mp4").arg(i));
            model->setFileType(VideoRepair);
            model->setBytes(1 << 20);
            auto viewModel = FileViewModel::create(model);
            engine.repairVideoModels().append(model);
            engine.fileRepairVideoModels().append(viewModel);
            engine.setRepairVideoCount(engine.repairVideoCount() + 1);
            if (auto delegate = engine.videoDelegate())
                delegate->importFileViewModelFinished(viewModel);
        }
        imported = true;
    });
    while (!imported)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    pump(200);
    report("import");

    // Repair All, every file running: the cards' timers tick on the clock for 100 seconds.
    const auto all = engine.fileRepairVideoModels().snapshot();
    for (const auto& viewModel : all)
        viewModel->setStatus(1);
    page.setRepairingFile(true);
    for (const auto& viewModel : all)
        viewModel->setStatus(3);
    pump(50);
    for (int second = 0; second < 100; ++second) {
        clock->advance(1s);
        pump(10);
    }
    report("running");

    for (const auto& viewModel : all)
        viewModel->setStatus(5);
    clock->advance(10s);
    pump(200);
    report("finished");

    QScrollBar* bar = page.collectionView()->verticalScrollBar();
    for (int value = 0; value <= bar->maximum(); value += 61) {
        bar->setValue(value);
        QCoreApplication::processEvents();
    }
    pump(100);
    report("scroll");
    page.hide();
    engine.setVideoDelegate({});
    engine.removeAll();
    DispatchClock::setCurrent(nullptr);
    return 0;
}
