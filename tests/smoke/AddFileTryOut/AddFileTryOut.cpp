// Adds files the way a new user does, in the application's own main window, and grabs the screen
// at each step:
//   tests/support/with-xvfb -s "-screen 0 1440x900x24" <build>/bin/AddFileTryOut <folder for the grabs>
// On the video tool two good clips, an empty clip and a text file go in through the open panel
// (the import sheet, the failure sheet, the format-request sheet behind "Submit Request" and the
// list are grabbed), then the same mix is dropped on the repair list. On the photo tool the
// samples are pressed: this build's bundle is the real one except that the "Can't open" sample is
// an empty file, as a damaged installation would leave it (a shipped sample always imports, and
// a sample import is one file of a supported type). The drop is delivered to the zone as the
// window system's drop events. Exits non-zero when a step does not happen.
#include "Bundle.h"
#include "CustomUI/Button/ImgGradientTextButton.h"
#include "CustomUI/View/AddFileView.h"
#include "CustomUI/Text/GAReportTextField.h"
#include "Manager/RepairFileManager.h"
#include "Model/FileViewModel.h"
#include "FileDrop.h"
#include "PrivateHome.h"
#include "RealFixtures.h"
#include "TryOutSupport.h"
#include "ViewController/AddFileViewController/AddFileViewController.h"
#include "ViewController/AddFileViewController/ImportFailDetailWindowController.h"
#include "ViewController/AddFileViewController/ImportFailurePresenter.h"
#include "ViewController/AddFileViewController/SubmitFormatWindowController.h"
#include "ViewController/RepairEntryViewController/RepairEntryViewController.h"
#include "ViewController/RepairFileCollectionVC/FileCollectionViewController.h"
#include "WindowController/ImportWindowController.h"

#include <ZuDizudor/VySelectView.h>
#include <ZuDizudor/VyTButton.h>

#include <QPointer>
#include <QTimer>
#include <QTemporaryDir>
#include <QUrl>

using namespace TryOut;

namespace {

// A bundle root like the built one, its programs, libraries and resources linked, except that
// one resource is an empty file.
bool bundleWithEmptyResource(const QString& root, const QString& emptied)
{
    const QString real = Bundle::rootDirectory();
    const QString share = root + QStringLiteral("/share/mendquill");
    QDir().mkpath(share);
    for (const char* dir : {"bin", "libexec", "lib"}) {
        if (QFileInfo::exists(real + QLatin1Char('/') + QLatin1String(dir)))
            QFile::link(real + QLatin1Char('/') + QLatin1String(dir), root + QLatin1Char('/') + QLatin1String(dir));
    }
    const QDir realShare(real + QStringLiteral("/share/mendquill"));
    for (const QString& entry : realShare.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (entry != emptied && !QFile::link(realShare.filePath(entry), share + QLatin1Char('/') + entry))
            return false;
    }
    QFile file(share + QLatin1Char('/') + emptied);
    return realShare.exists(emptied) && file.open(QIODevice::WriteOnly);
}

// The failure sheet a page opened, once it is on screen; says what it lists.
ImportFailDetailWindowController* failureSheet(ImportFailurePresenter* presenter)
{
    if (!waitFor([presenter] { return presenter->importWindow() && presenter->importWindow()->isVisible(); }, 20000))
        return nullptr;
    ImportFailDetailWindowController* sheet = presenter->importWindow();
    for (const ImportFailItem& item : sheet->failItems())
        step(QStringLiteral("failure sheet: %1 - %2").arg(QFileInfo(item.path).fileName(), ImportFailDetailWindowController::reasonText(item.reason)));
    return sheet;
}

QStringList listed(const FileViewModelList& models)
{
    QStringList names;
    for (const auto& model : models.snapshot())
        names << QFileInfo(model->filePath()).fileName();
    names.sort();
    return names;
}

// Picks several files of one folder in the open panel on screen, as a user does by typing or
// ticking their names.
bool pickFiles(const QString& folder, const QStringList& names, const QString& grabName)
{
    if (!waitFor([] { return shown<QFileDialog>() != nullptr; }, 10000))
        return false;
    QFileDialog* dialog = shown<QFileDialog>();
    dialog->setDirectory(folder);
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name)
        return false;
    QStringList quoted;
    for (const QString& n : names)
        quoted << QLatin1Char('"') + n + QLatin1Char('"');
    name->setFocus();
    name->setText(quoted.join(QLatin1Char(' ')));
    grabScreen(grabName);
    QTest::keyClick(name, Qt::Key_Return);
    return waitFor([] { return shown<QFileDialog>() == nullptr; }, 10000);
}

bool closeFailureSheet(ImportFailurePresenter* presenter)
{
    presenter->importWindow()->closeSheetWindow();
    return waitFor([presenter] { return presenter->importWindow() == nullptr; }, 5000);
}

// Leaves a tool for the home page by the title bar's back button, confirming when asked.
bool backHome(MainWindowControler& controller, HomeViewController* home)
{
    click(controller.mainViewController()->backBtnView());
    if (waitFor([] { return shown<AlertWindowController>() != nullptr; }, 2000)) {
        AlertWindowController* alert = shown<AlertWindowController>();
        step(QStringLiteral("back asks: %1").arg(alertText(alert)));
        click(alert->leftButton()->text().contains(QLatin1String("Cancel")) ? alert->rightButton() : alert->leftButton());
    }
    return waitFor([home] { return home->entryViewController()->isVisible() && !home->isInputBlocked(); }, 5000);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/mendquill-tryout-XXXXXX"));
    if (!home.isValid() || argc != 2)
        return 2;
    TestSupport::usePrivateHome(home.path());
    QApplication app(argc, argv);
    useFolders(home.path());
    outputFolder() = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outputFolder());

    const auto [sampleName, sampleExtension] = AddFileView::sampleResource(PhotoRepair, 2);
    if (!bundleWithEmptyResource(home.filePath(QStringLiteral("bundle")), sampleName + QLatin1Char('.') + sampleExtension))
        return fail("a bundle with one empty sample");
    Bundle::setRootDirectory(home.filePath(QStringLiteral("bundle")));

    // The user's folder: two holiday clips, a clip a failed copy left empty, and a text file.
    const QString clips = home.filePath(QStringLiteral("Videos"));
    QDir().mkpath(clips);
    const QStringList good{QStringLiteral("Beach.mp4"), QStringLiteral("Birthday.mp4")};
    for (const QString& name : good) {
        if (!RealFixtures::writeClip(clips + QLatin1Char('/') + name, {}))
            return fail("clips written");
    }
    if (!RealFixtures::writeAll(clips + QStringLiteral("/Empty copy.mp4"), {})
        || !RealFixtures::writeAll(clips + QStringLiteral("/Packing list.txt"), "sun cream\nhat\n"))
        return fail("the empty and the text file written");
    const QString dropped = home.filePath(QStringLiteral("Dropped"));
    QDir().mkpath(dropped);
    if (!RealFixtures::writeClip(dropped + QStringLiteral("/Harbour.mp4"), {}) || !RealFixtures::writeAll(dropped + QStringLiteral("/Harbour (empty).mp4"), {})
        || !RealFixtures::writeAll(dropped + QStringLiteral("/Itinerary.odt"), "not a video"))
        return fail("the dropped files written");

    MainWindowControler controller;
    const MainWindow main = openMainWindow(controller);
    if (!main.home || !waitFor([&] { return !main.home->isInputBlocked(); }, 10000))
        return fail("the main window opens");
    RepairEntryViewController* entry = main.home->entryViewController();
    grabScreen(QStringLiteral("0-home"));

    // Video tool: the open panel.
    std::printf("== video tool, open panel\n");
    click(entry->videoRepairBtn());
    if (!waitFor([&] { return main.home->addFileViewController() && main.home->addFileViewController()->isVisible(); }, 5000))
        return fail("the video card opens its add-files page");
    AddFileViewController* page = main.home->addFileViewController();
    grabScreen(QStringLiteral("1-add-files"));
    click(page->addButton());
    // The import sheet is on screen for a moment only: it is drawn on its own halfway through.
    bool grabbedImport = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        ImportWindowController* import = page->addFileView() ? page->addFileView()->importWindow() : nullptr;
        if (!import || grabbedImport)
            return;
        grabbedImport = true;
        QObject::connect(import, &ImportWindowController::progressChanged, [import, done = false](double fraction, const QString&) mutable {
            if (done || fraction < 0.5)
                return;
            done = true;
            const QString path = outputFolder() + QStringLiteral("/2b-import-sheet.png");
            std::printf("%s %s\n", import->grab().save(path) ? "grabbed" : "could not grab", qPrintable(path));
        });
    });
    watcher.start(1);
    if (!pickFiles(clips, {good[0], good[1], QStringLiteral("Empty copy.mp4"), QStringLiteral("Packing list.txt")}, QStringLiteral("2a-open-panel")))
        return fail("the open panel takes the four files");
    ImportFailDetailWindowController* sheet = failureSheet(page->importFailurePresenter());
    watcher.stop();
    if (!sheet)
        return fail("the failure sheet opens after the panel's import");
    grabScreen(QStringLiteral("3a-failure-sheet-panel"));
    const int panelFailures = int(sheet->failItems().size());
    click(sheet->submitFormatSelectedView());
    if (!waitFor([&] { return page->importFailurePresenter()->submitWindow() && page->importFailurePresenter()->submitWindow()->isVisible(); }, 5000))
        return fail("Submit Request opens the format-request sheet");
    SubmitFormatWindowController* request = page->importFailurePresenter()->submitWindow();
    request->inputLabel()->setFocus();
    QTest::keyClicks(request->inputLabel(), QStringLiteral("txt"));
    grabScreen(QStringLiteral("3b-format-request"));
    request->closeBtnAction();
    waitFor([&] { return page->importFailurePresenter()->submitWindow() == nullptr; }, 5000);
    FileCollectionViewController* list = page->collectionViewController();
    if (!list || !waitFor([&] { return list->isVisible(); }, 5000))
        return fail("the good clips open the repair list");
    grabScreen(QStringLiteral("3c-list-after-panel"));
    step(QStringLiteral("listed: %1").arg(listed(RepairFileManager::defaultManager().fileRepairVideoModels()).join(QStringLiteral(", "))));
    if (panelFailures != 2 || RepairFileManager::defaultManager().fileRepairVideoModels().size() != 2)
        return fail("two listed and two in the failure sheet after the panel");

    // The same mix dropped on the list.
    std::printf("== video tool, drop on the list\n");
    TestSupport::dropFiles(list->dropView(),
                           {dropped + QStringLiteral("/Harbour.mp4"), dropped + QStringLiteral("/Harbour (empty).mp4"),
                            dropped + QStringLiteral("/Itinerary.odt")},
                           [] { grabScreen(QStringLiteral("4-drop-over-list"), 300); });
    sheet = failureSheet(page->importFailurePresenter());
    if (!sheet)
        return fail("the failure sheet opens after the drop");
    grabScreen(QStringLiteral("5a-failure-sheet-drop"));
    const int dropFailures = int(sheet->failItems().size());
    if (!closeFailureSheet(page->importFailurePresenter()))
        return fail("the failure sheet closes");
    grabScreen(QStringLiteral("5b-list-after-drop"));
    step(QStringLiteral("listed: %1").arg(listed(RepairFileManager::defaultManager().fileRepairVideoModels()).join(QStringLiteral(", "))));
    if (dropFailures != 2 || RepairFileManager::defaultManager().fileRepairVideoModels().size() != 3)
        return fail("three listed and two in the failure sheet after the drop");

    // Photo tool: the samples, the empty one first (the zone stays), then a good one.
    std::printf("== photo tool, samples\n");
    if (!backHome(controller, main.home))
        return fail("back to the home page");
    click(entry->photoRepairbtnView());
    if (!waitFor([&] { return main.home->addFileViewController() && main.home->addFileViewController()->isVisible()
                              && main.home->addFileViewController()->fileType() == PhotoRepair; }, 5000))
        return fail("the photo card opens its add-files page");
    page = main.home->addFileViewController();
    grabScreen(QStringLiteral("6-photo-add-files"));
    click(page->sampleButton(2));
    sheet = failureSheet(page->importFailurePresenter());
    if (!sheet)
        return fail("the failure sheet opens after the empty sample");
    grabScreen(QStringLiteral("7a-failure-sheet-sample"));
    const int sampleFailures = int(sheet->failItems().size());
    if (!closeFailureSheet(page->importFailurePresenter()))
        return fail("the failure sheet closes");
    grabScreen(QStringLiteral("7b-zone-after-empty-sample"));
    click(page->sampleButton(1));
    if (!waitFor([&] { return page->collectionViewController() && page->collectionViewController()->isVisible(); }, 10000))
        return fail("the good sample opens the repair list");
    grabScreen(QStringLiteral("7c-list-after-good-sample"));
    step(QStringLiteral("listed: %1").arg(listed(RepairFileManager::defaultManager().fileRepairImageModels()).join(QStringLiteral(", "))));
    if (sampleFailures != 1 || RepairFileManager::defaultManager().fileRepairImageModels().size() != 1)
        return fail("one sample listed and one in the failure sheet");

    RepairFileManager::defaultManager().killAllServer();
    std::printf("try-out passed\n");
    return 0;
}
