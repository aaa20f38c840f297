// Walks the history page the way a user does and grabs the window at each step:
//   tests/support/with-xvfb -s "-screen 0 1440x900x24" <build>/bin/RepairHistoryTryOut <folder for the grabs>
// First two damaged files (a clip and a photo, both cut short) are repaired for real on their repair
// lists with Repair All, through the video and photo services; then History is opened in the
// application's window. Exits non-zero when a step does not happen.
#include "Bundle.h"
#include "CustomUI/Button/CheckBoxBtn.h"
#include "Manager/RepairFileManager.h"
#include "Model/FileModel.h"
#include "Model/RepairedFileModel.h"
#include "Paths.h"
#include "PrivateHome.h"
#include "RealFixtures.h"
#include "TestPaths.h"
#include "Utilities/Utilities.h"
#include "CustomUI/View/NavigationItemView.h"
#include "ViewController/NavigationViewController/NavigationViewController.h"
#include "ViewController/RepairFileCollectionVC/FileCollectionViewController.h"
#include "ViewController/HomeViewController/HomeViewController.h"
#include "ViewController/MainViewController/MainViewController.h"
#include "ViewController/RepairRecordViewController/RepairRecordCellView.h"
#include "ViewController/RepairRecordViewController/RepairRecordFilterMenuItemView.h"
#include "ViewController/RepairRecordViewController/RepairRecordFilterMenuWindow.h"
#include "ViewController/RepairRecordViewController/RepairRecordViewController.h"
#include "WindowController/AlertWindowController.h"
#include "WindowController/ExportWindowController.h"
#include "MainWindowControler.h"
#include "WindowController/TitleBarlessWindow.h"

#include <ZoDuzeDod/VyLog.h>
#include <ZuDizudor/VyTButton.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <functional>

namespace {

// Handles events for the whole time asked for, with no early return, so timers, repaints and
// queued calls that a click sets off get to run before the next look at the window. A plain sleep
// would freeze them, since the interface lives on this same thread.
void settle(int ms = 400)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Window id 0 means the whole screen, so menus, panels and sheets in windows of their own are in
// the picture too. The callers ignore the result: a failed grab prints a line but does not change
// the exit code.
bool grab(const QString& path)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const bool ok = screen && screen->grabWindow(0).save(path);
    std::printf("%s %s\n", ok ? "grabbed" : "could not grab", qPrintable(path));
    return ok;
}

// The condition is tested before the clock, so one that already holds returns true at once. It
// runs again on every pass, about every 20 ms or sooner, and must therefore be cheap and change
// nothing.
bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Lists the file on its kind's repair list, presses Repair All and waits until it is repaired,
// as a user does on that page; the engine then files it in the history.
bool repairOnItsList(RepairFileType kind, const QString& path, const QString& grabPath)
{
    RepairFileManager& engine = RepairFileManager::defaultManager();
    NavigationItemView::setCurrentFunction(kind);
    QMainWindow window;
    window.resize(1000, 700);
    window.move(40, 40);
    auto* page = new FileCollectionViewController(kind, &window);
    window.setCentralWidget(page);
    page->setFileModels(kind == VideoRepair ? engine.fileRepairVideoModels() : engine.fileRepairImageModels());
    engine.setDelegateOf(kind, page->repairDelegate());
    Utilities::setMainWindow(&window);
    Utilities::setCurrentSheet(&window);
    window.show();
    // The count is taken before the import because the history grows from call to call: the clip
    // takes it from 0 to 1, and the photo must then wait for 2.
    const qsizetype before = engine.repairedRecordModels().size();
    // The import shows on the page only once events are handled, so the card is awaited for up to
    // 5 seconds before the button is pressed. A refused import returns without waiting.
    if (!engine.importFile(path, true) || !waitFor([&] { return page->cardAt(0) != nullptr; }, 5000))
        return false;
    page->repairAllButton()->click();
    // Both halves are needed: the new record shows that the result was filed, and the page's own
    // state shows that it has finished, since the window and page are destroyed when this function
    // returns.
    const bool repaired = waitFor([&] { return engine.repairedRecordModels().size() == before + 1 && !page->repairingFile(); }, 60000);
    settle();
    grab(grabPath);
    // The window lives on this stack frame, so the shared pointers to it are cleared before it
    // goes.
    Utilities::setMainWindow(nullptr);
    Utilities::setCurrentSheet(nullptr);
    return repaired;
}

} // namespace

// The exit code tells where the walk stopped: 2 for anything before History is open, 3 to 8 for
// the later steps in order, 9 when the final check of records and files fails.
int main(int argc, char** argv)
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/mendquill-tryout-XXXXXX"));
    if (!dir.isValid())
        return 2;
    // The private home, the application object and the test folders are set up in this order,
    // ahead of the first use of the repair engine below. All of them sit under the temporary
    // folder, which is removed when main returns.
    TestSupport::usePrivateHome(dir.path());
    QApplication app(argc, argv);
    Bundle::setRootDirectory(QString::fromUtf8(mqBuildRoot()));
    Paths::setPrivateRootForTesting(dir.filePath(QStringLiteral("private")));
    VyLog::shared().setLogPathForTesting(dir.filePath(QStringLiteral("Logs")));
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(out);

    // A holiday clip and a photo, both cut short, as a full card or a broken copy leaves them.
    const QString holiday = dir.filePath(QStringLiteral("Holiday"));
    QDir().mkpath(holiday);
    const QString clip = holiday + QStringLiteral("/beach-sunset.mp4");
    const QString photo = holiday + QStringLiteral("/family-portrait.jpg");
    RealFixtures::ClipSpec recipe;
    recipe.seconds = 1;
    recipe.indexFirst = true;
    // Each file is first written whole, then read back and overwritten with its shortened bytes.
    if (!RealFixtures::writeClip(clip, recipe) || !RealFixtures::writeAll(clip, RealFixtures::cutAt(RealFixtures::readAll(clip), 0.6))
        || !RealFixtures::writeJpeg(photo, 640, 480) || !RealFixtures::writeAll(photo, RealFixtures::cutAt(RealFixtures::readAll(photo), 0.6)))
        return 2;
    // Kept to compare at the end, when the damaged clip must still match byte for byte.
    const QByteArray clipBytes = RealFixtures::readAll(clip);
    if (!repairOnItsList(VideoRepair, clip, out + QStringLiteral("/0-clip-repaired.png"))
        || !repairOnItsList(PhotoRepair, photo, out + QStringLiteral("/0-photo-repaired.png"))) {
        std::printf("history try-out: a repair did not end\n");
        return 2;
    }
    // A reference to the live list, so the isEmpty() check at the end sees the deletions. The
    // output paths are copied out now because the records that hold them will be gone by then.
    auto& records = RepairFileManager::defaultManager().repairedRecordModels();
    QStringList outputs;
    for (const auto& record : records.snapshot()) {
        for (const auto& result : record->repairedFiles())
            outputs << result->filePath();
    }

    MainWindowControler controller;
    TitleBarlessWindow* window = controller.window();
    window->resize(1280, 800);
    window->move(40, 40);
    window->show();
    settle();
    auto* main = window->findChild<MainViewController*>();
    if (!main || !main->homeViewController())
        return 2;
    // History is opened from the sidebar, as a user does.
    auto* sidebar = window->findChild<NavigationViewController*>();
    NavigationItemView* historyEntry = sidebar ? sidebar->itemWithType(2) : nullptr;
    if (!historyEntry)
        return 2;
    QTest::mouseClick(historyEntry, Qt::LeftButton, {}, historyEntry->rect().center());
    settle();
    auto* page = window->findChild<RepairRecordViewController*>();
    if (!page || page->displayItems().size() != 2)
        return 3;
    grab(out + QStringLiteral("/1-history.png"));

    page->filterButtonAction();
    settle();
    grab(out + QStringLiteral("/2-filter-menu.png"));
    // The entry picked and the type handed to it have to agree. Of the two records only the photo
    // may remain, hence the check for 1.
    page->filterMenuWindow()->itemViews().at(2)->onClick(RepairRecordFilterType::picture);
    settle();
    grab(out + QStringLiteral("/3-filtered-images.png"));
    if (page->displayItems().size() != 1)
        return 4;
    // The filter goes back to all, as the delete step further down needs a second row.
    page->filterButtonAction();
    page->filterMenuWindow()->itemViews().at(0)->onClick(RepairRecordFilterType::all);
    settle();

    auto* cell = qobject_cast<RepairRecordCellView*>(page->tableView()->viewAtRow(0, QStringLiteral("main")));
    if (!cell)
        return 5;
    cell->checkBox()->click();
    settle();
    grab(out + QStringLiteral("/4-ticked.png"));
    page->saveAllButton()->click();
    settle();
    // The panel is found through the current sheet, which works only because the click returns
    // while the panel is still open.
    auto* panel = qobject_cast<QFileDialog*>(Utilities::currentSheet());
    if (!panel)
        return 6;
    grab(out + QStringLiteral("/5-folder-panel.png"));
    const QString target = dir.filePath(QStringLiteral("saved"));
    // The folder has to exist before the panel can accept it as a choice.
    QDir().mkpath(target);
    panel->setDirectory(target);
    panel->selectFile(target);
    // accept() is protected in QFileDialog but public in QDialog, hence the cast; being virtual,
    // it still runs the file dialog's version.
    static_cast<QDialog*>(panel)->accept();
    settle(1500);
    grab(out + QStringLiteral("/6-export-sheet.png"));
    if (ExportWindowController* sheet = page->exportWindowController())
        sheet->closeSheetWindow();
    settle();

    // Rows count from 0, so this is the second record. One stays behind for the delete-all step.
    cell = qobject_cast<RepairRecordCellView*>(page->tableView()->viewAtRow(1, QStringLiteral("main")));
    if (!cell)
        return 7;
    cell->deleteButton()->click();
    settle();
    grab(out + QStringLiteral("/7-one-deleted.png"));

    page->removeAllButton()->click();
    settle();
    auto* alert = qobject_cast<AlertWindowController*>(Utilities::currentSheet());
    if (!alert)
        return 8;
    alert->noPromptCheckBox()->click();
    settle();
    grab(out + QStringLiteral("/8-delete-all-prompt.png"));
    alert->leftButtonAction();
    settle();
    grab(out + QStringLiteral("/9-empty.png"));
    page->goToRepairButton()->click();
    settle(600);
    grab(out + QStringLiteral("/10-repair-cards.png"));
    // Deleting from the history never touches a file: the damaged files and the outputs stay.
    bool ok = records.isEmpty() && RealFixtures::readAll(clip) == clipBytes && QFile::exists(photo) && !outputs.isEmpty();
    for (const QString& output : outputs)
        ok = ok && QFile::exists(output);
    std::printf("%s\n", ok ? "history try-out done" : "history try-out: records or files wrong");
    return ok ? 0 : 9;
}
