// The history page with many records: N records (default 10,000) in the engine's list, the page
// shown at 1140 x 800, then one tick (each tick refreshes the whole page) repeated. Prints the
// milliseconds per refresh, the number of live row widgets against the rows on screen, and the
// peak memory.
//
//   RepairHistoryBench [--records 10000]
#include "CustomUI/View/ScrollView/PvkScrollView.h"
#include "CustomUI/View/TableView/TableView.h"
#include "Manager/RepairFileManager.h"
#include "Model/RepairedFileModel.h"
#include "ViewController/RepairRecordViewController/RepairRecordViewController.h"
#include "ProcessStatus.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>

#include <cstdio>

namespace {

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int records = 10000;
    const QStringList args = app.arguments();
    const int at = int(args.indexOf(QStringLiteral("--records")));
    if (at >= 0 && at + 1 < args.size())
        records = args.at(at + 1).toInt();

    auto& list = RepairFileManager::defaultManager().repairedRecordModels();
    const RepairFileType kinds[] = {VideoRepair, PhotoRepair, DocumentRepair, AudioRepair};
    for (int i = 0; i < records; ++i) {
        auto model = RepairedFileModel::create();
        model->setFileType(kinds[i % 4]);
        model->setFixResult(1);
        model->setFilePath(QStringLiteral("/bench/source-%1.bin").arg(i));
        model->setBytes(1024 * (i + 1));
        list.append(model);
    }

    RepairRecordViewController page;
    page.view();
    page.resize(1140, 800);
    page.show();
    QCoreApplication::processEvents();

    constexpr int rounds = 20;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i)
        page.updateItemSelection(i % 8, i % 2 == 0);
    const double perRefresh = double(timer.nsecsElapsed()) / 1e6 / rounds;

    page.scrollView()->verticalScrollBar()->setValue(page.scrollView()->verticalScrollBar()->maximum() / 2);
    QCoreApplication::processEvents();
    const int onScreen = page.scrollView()->viewport()->height() / RepairRecordViewController::rowHeight + 1;
    std::printf("records %d\n", records);
    std::printf("refresh after one tick: %.2f ms\n", perRefresh);
    std::printf("live rows %lld (rows on screen %d), views made %d\n",
                static_cast<long long>(page.tableView()->shownRows().size()), onScreen,
                page.tableView()->allocatedViewCount());
    std::printf("peak memory %lld KiB\n", static_cast<long long>(ProcessStatus::kib("VmHWM")));
    list.clear();
    return 0;
}
