// Advanced repair as a new user meets it, with the real video service, under a display:
//   tests/support/with-xvfb -s "-screen 0 1440x900x24" <build>/bin/AdvancedRepairTryOut <folder for the grabs>
// A clip cut before its index is listed and repaired (the quick repair fails), the card's Advanced
// Repair opens the sample sheet, Browse opens the dialog and a whole clip's name is typed there,
// Start runs the advanced repair and the card turns to success; AI Report opens the report at the
// card and a second press closes it; opened again, its Save asks for a folder and the export
// writes the repaired clip there. Then the results page's run sheet takes a sample through its
// own dialog. Clicks and keys go to the widgets as a user's would; each step is grabbed from the
// screen. Exits non-zero when a step does not happen.
#include "Manager/RepairFileManager.h"
#include "Model/FileViewModel.h"
#include "Model/RepairedFileModel.h"
#include "Model/RepairedFileViewModel.h"
#include "PrivateHome.h"
#include "RealFixtures.h"
#include "TestPaths.h"
#include "TryOutSupport.h"
#include "Utilities/Localization.h"
#include "Utilities/Utilities.h"
#include "CustomUI/View/NavigationItemView.h"
#include "ViewController/RepairFileCollectionVC/FileCollectionViewController.h"
#include "ViewController/RepairFileCollectionVC/RepairFileCollectionViewItem.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportActionButton.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportCardView.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportProgressView.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportViewController.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportWindowController.h"
#include "WindowController/ExportWindowController.h"
#include "WindowController/AdvancedFixWindowController.h"
#include "WindowController/AlertWindowController.h"
#include "WindowController/ProRepairWindowController.h"

#include <ZuDizudor/VyTButton.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

using namespace TryOut;

QString& out = TryOut::outputFolder();

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/mendquill-tryout-XXXXXX"));
    if (!home.isValid() || argc != 2)
        return 2;
    TestSupport::usePrivateHome(home.path());
    QApplication app(argc, argv);
    useFolders(home.path());
    out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);

    const QString clips = home.filePath(QStringLiteral("clips"));
    QDir().mkpath(clips);
    const QString damaged = clips + QStringLiteral("/Holiday.mp4");
    const QString sample = clips + QStringLiteral("/Same camera.mp4");
    RealFixtures::ClipSpec clip;
    clip.seconds = 2;
    if (!RealFixtures::writeClip(damaged, clip) || !RealFixtures::writeAll(damaged, RealFixtures::cutAt(RealFixtures::readAll(damaged), 0.7)))
        return 3;
    clip.seconds = 1;
    if (!RealFixtures::writeClip(sample, clip))
        return 3;

    RepairFileManager& engine = RepairFileManager::defaultManager();
    NavigationItemView::setCurrentFunction(VideoRepair);
    Utilities::setVideoPageType(0);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Video Repair"));
    window.resize(1000, 700);
    auto* page = new FileCollectionViewController(VideoRepair, &window);
    window.setCentralWidget(page);
    page->setFileModels(engine.fileRepairVideoModels());
    engine.setDelegateOf(VideoRepair, page->repairDelegate());
    Utilities::setMainWindow(&window);
    Utilities::setCurrentSheet(&window);
    if (!showWindow(&window))
        return fail("the repair window shows");

    if (!engine.importFile(damaged, true))
        return fail("the clip is listed");
    waitFor([&] { return page->cardAt(0) != nullptr; }, 5000);
    const auto file = engine.fileRepairVideoModels().snapshot().value(0);
    if (!file)
        return fail("the clip is listed");
    click(page->repairAllButton());
    if (!waitFor([&] { return file->displayStatus() == 7 && !page->repairingFile(); }))
        return fail("the quick repair fails");
    grabScreen(QStringLiteral("1-quick-repair-failed"));
    closeAlerts();

    RepairFileCollectionViewItem* card = page->cardAt(0);
    click(card->findChild<QWidget*>(QStringLiteral("proRepairBtn")));
    if (!waitFor([] { return shown<AdvancedFixWindowController>() != nullptr; }, 5000))
        return fail("the sample sheet opens");
    AdvancedFixWindowController* sheet = shown<AdvancedFixWindowController>();
    grabScreen(QStringLiteral("2-sample-sheet"));
    click(sheet->browerBtn());
    if (!pickInDialog(sample) || sheet->refFilePath() != sample)
        return fail("the sample is picked in the dialog");
    grabScreen(QStringLiteral("3-sample-sheet-with-sample"));
    click(sheet->startBtn());
    if (!waitFor([&] { return file->status() >= 6 && !page->hasActiveRepairProgressPresentation(); }, 240000))
        return fail("the advanced repair ends");
    if (file->status() != 6)
        return fail("the advanced repair succeeds");
    grabScreen(QStringLiteral("4-advanced-repair-successful"));
    closeAlerts();
    std::printf("card: %s\n", qPrintable(card->findChild<QLabel*>(QStringLiteral("statusText"))->text()));

    QWidget* report = card->findChild<QWidget*>(QStringLiteral("aiReportBtn"));
    if (!report)
        return fail("the card has an AI Report button");
    click(report);
    if (!waitFor([&] { return page->healthReportWindowController() && page->healthReportWindowController()->isVisible(); }, 5000))
        return fail("AI Report opens the report");
    grabScreen(QStringLiteral("5-health-report"));
    click(report);
    if (!waitFor([&] { return page->healthReportWindowController() == nullptr; }, 5000))
        return fail("a second press closes the report");
    grabScreen(QStringLiteral("6-health-report-closed"));

    // The report's Save: the folder dialog, then the export sheet writes the result there.
    click(report);
    if (!waitFor([&] { return page->healthReportWindowController() && page->healthReportWindowController()->isVisible(); }, 5000))
        return fail("AI Report opens the report again");
    RepairHealthReportViewController* reportView = page->healthReportWindowController()->reportViewController();
    std::printf("report: %s | %s | %s\n", qPrintable(reportView->beforeCard()->progressView()->text()),
                qPrintable(reportView->afterCard()->progressView()->text()), qPrintable(reportView->actionButton()->text()));
    click(reportView->actionButton());
    const QString saved = home.filePath(QStringLiteral("Saved"));
    QDir().mkpath(saved);
    if (!pickInDialog(saved))
        return fail("Save asks for a folder");
    // The export's finish pane shows once the copy is committed: wait for the file itself.
    QStringList written;
    const auto savedFiles = [&] {
        written.clear();
        QDirIterator it(saved, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            written << QDir(saved).relativeFilePath(it.next());
        return !written.isEmpty();
    };
    if (!waitFor(savedFiles, 60000))
        return fail("the repaired clip is in the chosen folder");
    waitFor([] { return false; }, 1000);
    grabScreen(QStringLiteral("6b-report-save-exported"));
    std::printf("saved in the chosen folder: %s\n", qPrintable(written.join(QStringLiteral(", "))));
    if (auto* exportSheet = shown<ExportWindowController>())
        exportSheet->close();
    QApplication::processEvents();

    // The results page's run sheet for the same file, its sample again through its own dialog.
    const auto repaired = file->repairedModel();
    repaired->setFixResult(FixResult::QuickNone);
    auto viewModel = std::make_shared<RepairedFileViewModel>(repaired);
    QPointer<ProRepairWindowController> run = new ProRepairWindowController();
    run->setRepairedViewModels({viewModel});
    run->setSelectedFileModel(viewModel);
    qint64 ended = -2;
    run->beginSheetCompletionHandler([&](qint64 code, bool) { ended = code; });
    grabScreen(QStringLiteral("7-run-sheet"));
    click(run->browerBtn());
    if (!pickInDialog(sample) || run->refFilePath() != sample)
        return fail("the run sheet's sample is picked in the dialog");
    grabScreen(QStringLiteral("8-run-sheet-with-sample"));
    click(run->startButton());
    // The job's first changes wait for the event loop: the progress page as it first shows.
    if (run && run->currentPage() == run->progressContainer()) {
        const QString path = out + QStringLiteral("/9-run-sheet-progress.png");
        std::printf("%s %s\n", run->grab().save(path) ? "grabbed" : "could not grab", qPrintable(path));
    }
    if (!waitFor([&] { return ended != -2; }, 240000))
        return fail("the run sheet ends");
    grabScreen(QStringLiteral("10-run-sheet-ended"));
    closeAlerts();
    engine.killAllServer();
    std::printf("try-out passed\n");
    return 0;
}
