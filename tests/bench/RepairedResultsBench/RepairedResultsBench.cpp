// The repaired-results page with many rows: N repaired videos (default 2,000) in the engine's
// list, the page shown at 1200 x 780, then three steps timed one by one: reloadData over the whole
// list, select all, and one tick in the result strip (which reloads the table and the header).
// Prints the milliseconds per step, the row widgets made against the rows on screen, and the peak
// memory.
//
// With --grabs <folder> it also saves pictures of the page: a video row with three results
// (grabs the screen under Xvfb, where the video surface shows; the widget elsewhere) and a failed
// document row.
//
//   RepairedResultsBench [--models 2000] [--grabs <folder>]
#include "CustomUI/Button/CheckBoxBtn.h"
#include "CustomUI/View/TableView/TableView.h"
#include "Manager/RepairFileManager.h"
#include "Model/FileModel.h"
#include "Model/RepairedFileModel.h"
#include "Model/RepairedFileViewModel.h"
#include "RealFixtures.h"
#include "Utilities/Utilities.h"
#include "ViewController/RepairedFileViewController/RepairedCollectionViewItem.h"
#include "ViewController/RepairedFileViewController/RepairedFileViewController.h"
#include "ProcessStatus.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include <cstdio>

namespace {

// Runs the event loop for at least the given time. The do-while means that settle() with 0 still
// makes one round of three passes, so work that one pass posts can be handled by the next.
void settle(int milliseconds = 0)
{
    QElapsedTimer timer;
    timer.start();
    do {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    } while (timer.elapsed() < milliseconds);
}

// Describes one result file. The size comes from the disk when the file exists and is 4096
// otherwise, so "/bench/out-0-0.mp4" becomes a 4,096-byte file of type "MP4". A file that should
// show its real size must be written before this call.
std::shared_ptr<FileModel> outputFile(const QString& path, RepairFileType kind)
{
    auto file = FileModel::create();
    file->setFilePath(path);
    file->setFileType(kind);
    file->setBytes(QFileInfo(path).exists() ? QFileInfo(path).size() : 4096);
    file->setCurrentFileType(QFileInfo(path).suffix().toUpper());
    return file;
}

// Window id 0 means the whole screen, so the window's own position and size cut it out of the
// picture. An empty screen grab falls back to rendering the widget. The result is false when the
// picture can't be saved.
bool saveGrab(QWidget& window, const QString& path)
{
    QPixmap picture;
    if (QGuiApplication::platformName() == QLatin1String("xcb") && window.windowHandle())
        picture = window.screen()->grabWindow(0, window.geometry().x(), window.geometry().y(), window.width(),
                                              window.height());
    if (picture.isNull())
        picture = window.grab();
    return picture.save(path);
}

// Returns the exit code for main: 0 once both pictures are saved, 1 as soon as one can't be.
int grabs(const QString& folder)
{
    QDir().mkpath(folder);
    QTemporaryDir dir;
    QWidget window;
    window.resize(1200, 780);
    Utilities::setMainWindow(&window);

    // A video row with three results, the second one ticked off.
    auto& videos = RepairFileManager::defaultManager().repairedVideoModels();
    // The list belongs to the shared manager and the page reads its rows from there, so it has to
    // hold just the rows meant for the picture.
    videos.clear();
    auto clip = RepairedFileModel::create();
    clip->setFileType(VideoRepair);
    clip->setFilePath(dir.filePath(QStringLiteral("Holiday at the lake.mp4")));
    // In this function 1 goes with the rows that get result files and 2 with the failed rows,
    // which get none.
    clip->setFixResult(1);
    for (int i = 0; i < 3; ++i) {
        const QString path = dir.filePath(QStringLiteral("Holiday at the lake_%1.mp4").arg(i + 1));
        // The clip has to be on disk before outputFile runs, which looks up its size.
        RealFixtures::writeClip(path, RealFixtures::ClipSpec{2, 320, 180});
        auto file = outputFile(path, VideoRepair);
        file->setDimensions(QStringLiteral("320 x 180"));
        clip->addRepairedFile(file);
    }
    videos.append(clip);
    auto failedClip = RepairedFileModel::create();
    failedClip->setFileType(VideoRepair);
    failedClip->setFilePath(dir.filePath(QStringLiteral("Birthday.wmv")));
    failedClip->setFixResult(2);
    videos.append(failedClip);
    Utilities::setCurrentFunction(VideoRepair);
    {
        // The block ends the page's life before the list is cleared and before a second page is
        // put on the same window.
        RepairedFileViewController page(&window);
        page.setFileType(VideoRepair);
        page.view();
        page.setGeometry(0, 0, 1200, 780);
        window.show();
        page.reloadData();
        // Playback runs through the event loop, so this wait is five times the 300 ms of the
        // document page.
        settle(1500);
        if (!saveGrab(window, folder + QStringLiteral("/video-three-results.png")))
            return 1;
        page.hide();
    }
    videos.clear();

    // A failed document on the document tool: the feedback form.
    auto& documents = RepairFileManager::defaultManager().repairedDocumentModels();
    documents.clear();
    auto text = RepairedFileModel::create();
    text->setFileType(DocumentRepair);
    text->setFilePath(dir.filePath(QStringLiteral("Minutes.txt")));
    text->setFixResult(2);
    documents.append(text);
    auto report = RepairedFileModel::create();
    report->setFileType(DocumentRepair);
    report->setFilePath(dir.filePath(QStringLiteral("Report.pdf")));
    report->setFixResult(1);
    QFile pdf(dir.filePath(QStringLiteral("Report_1.pdf")));
    if (pdf.open(QIODevice::WriteOnly))
        pdf.write(RealFixtures::makePdf(false));
    // Closing flushes the data, so outputFile below finds the full size on disk.
    pdf.close();
    report->addRepairedFile(outputFile(pdf.fileName(), DocumentRepair));
    documents.append(report);
    Utilities::setCurrentFunction(DocumentRepair);
    {
        RepairedFileViewController page(&window);
        page.setFileType(DocumentRepair);
        page.view();
        page.setGeometry(0, 0, 1200, 780);
        window.show();
        // The window is already visible from the first picture, and showing it again does not
        // bring up a child added since, so this page needs its own show().
        page.show();
        page.reloadData();
        settle(300);
        // The failed row sorts below the repaired one: select it.
        page.tableViewSelectionDidChange(1);
        settle(300);
        if (!saveGrab(window, folder + QStringLiteral("/document-failed.png")))
            return 1;
    }
    documents.clear();
    // The window is a local of this function, so the global pointer must not outlive it.
    Utilities::setMainWindow(nullptr);
    std::printf("grabs saved in %s\n", qPrintable(folder));
    return 0;
}

} // namespace

// The environment is set before QApplication is built, because Qt picks its platform plugin there.
// A platform chosen by the caller is kept, which is how the grabs can run on xcb.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int grabsAt = int(args.indexOf(QStringLiteral("--grabs")));
    // Picture mode ends here, before the benchmark rows are made. A --grabs without a folder after
    // it is ignored and the benchmark runs.
    if (grabsAt >= 0 && grabsAt + 1 < args.size())
        return grabs(args.at(grabsAt + 1));
    int models = 2000;
    const int at = int(args.indexOf(QStringLiteral("--models")));
    if (at >= 0 && at + 1 < args.size())
        models = args.at(at + 1).toInt();

    Utilities::setCurrentFunction(VideoRepair);
    auto& list = RepairFileManager::defaultManager().repairedVideoModels();
    const char* extensions[] = {"mp4", "mov", "zip", "wmv"};
    for (int i = 0; i < models; ++i) {
        auto model = RepairedFileModel::create();
        model->setFileType(VideoRepair);
        // Result and extension both follow i % 4, so they stay paired: row 5 is "source-5.mov"
        // with result 1 and the outputs out-5-0.mp4 to out-5-2.mp4. The default 2,000 rows carry
        // 6,000 outputs.
        model->setFixResult(quint64(i % 4));
        model->setFilePath(QStringLiteral("/bench/source-%1.%2").arg(i).arg(QLatin1String(extensions[i % 4])));
        for (int k = 0; k < 3; ++k)
            model->addRepairedFile(outputFile(QStringLiteral("/bench/out-%1-%2.mp4").arg(i).arg(k), VideoRepair));
        list.append(model);
    }

    QWidget window;
    window.resize(1200, 780);
    Utilities::setMainWindow(&window);
    RepairedFileViewController page(&window);
    page.setFileType(VideoRepair);
    page.view();
    page.setGeometry(0, 0, 1200, 780);
    window.show();
    // Handles the events of the first show now, so that they don't count towards the reload.
    settle();

    QElapsedTimer timer;
    timer.start();
    page.reloadData();
    // Read before settle(), so the figure covers the call itself and not the events it leaves
    // behind.
    const double reloadMs = timer.nsecsElapsed() / 1e6;
    settle();

    timer.restart();
    // The action is called directly instead of through a click, so the button's state has to be
    // set by hand first.
    page.selectAllBtn()->setState(1);
    page.selectAllAction(page.selectAllBtn());
    const double selectAllMs = timer.nsecsElapsed() / 1e6;
    settle();

    // Laid out ahead of the timer, so the tick's figure holds only the click handling.
    page.collectionView()->layoutIfNeeded();
    auto* item = static_cast<RepairedCollectionViewItem*>(page.collectionView()->itemAtIndex(0));
    timer.restart();
    // With no item the step is skipped, and the printout marks its near-zero time with "(no strip
    // item)".
    if (item)
        item->checkBoxClick();
    const double tickMs = timer.nsecsElapsed() / 1e6;
    settle();

    // Both ends are included: rows 0 to 9 print as 10 rows shown.
    const auto [first, last] = page.tableView()->visibleRowRange();
    std::printf("models: %d\n", models);
    std::printf("reloadData:   %8.2f ms\n", reloadMs);
    std::printf("select all:   %8.2f ms\n", selectAllMs);
    std::printf("strip tick:   %8.2f ms%s\n", tickMs, item ? "" : " (no strip item)");
    std::printf("rows shown: %d, row widgets made: %d\n", last - first + 1, page.tableView()->allocatedViewCount());
    std::printf("peak memory: %lld KiB\n", static_cast<long long>(ProcessStatus::kib("VmHWM")));
    list.clear();
    Utilities::setMainWindow(nullptr);
    return 0;
}
