/*
 * Sends drags, file panel choices and sample requests to the add-file drop zone and checks which
 * files reach the import sheet and which are reported as failed. The fixture shows the zone in a
 * main window. A test then sends it enter and drop events or calls its add methods, and reads the
 * import, failure or alert sheet that opened. Posted notifications and delegate calls are compared
 * after finishImport has run the import sheet to its end. Utilities holds the main window and the
 * current sheet as shared state, so tear-down has to clear both for the next test.
 */
#include "CustomUI/View/AddFileView.h"
#include "ViewController/AddFileViewController/AddFileImportFlow.h"

#include "ImportSheetSupport.h"

#include <QFileInfo>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <ZuDizudor/VySelectView.h>

#include "Bundle.h"

#include "AppearanceSwitch.h"
#include "CustomUI/View/ShadowPanelView.h"
#include "ViewController/AddFileViewController/ImportFailDetailWindowController.h"
#include "ViewController/AddFileViewController/SubmitFormatWindowController.h"
#include "WindowController/AlertWindowController.h"

using namespace ImportSheetTest;

namespace {

// Keeps calls in the order they came, the added flag first and the drag flag second. A successful
// drop is {true, true} and a successful choice in the file panel is {true, false}. Comparing the
// whole list also catches a call too many.
class RecordingAddDelegate : public AddFileViewDelegate
{
public:
    void isGetFileInfo(bool added, bool fromDrag) override { calls << std::make_pair(added, fromDrag); }
    QList<std::pair<bool, bool>> calls;
};

class DropZone : public Fixture
{
protected:
    QMainWindow window;
    // Belongs to window, its parent, so the fixture never deletes it.
    AddFileView* zone = nullptr;
    // Declared after window, so it is destroyed before the zone that points to it. That is why
    // TearDown takes the pointer back from the zone.
    RecordingAddDelegate delegate;

    void SetUp() override
    {
        Fixture::SetUp();
        window.resize(800, 600);
        zone = new AddFileView(&window);
        AddFileImportFlow::attach(zone);
        window.setCentralWidget(zone);
        zone->setFileDelegate(&delegate);
        Utilities::setMainWindow(&window);
        Utilities::setCurrentSheet(nullptr);
        window.show();
    }
    // Sheets go first, while the zone and the window they were opened over still exist. The
    // delegate and the shared pointers follow, and the base fixture ends last.
    void TearDown() override
    {
        // Close whatever sheet a test left open.
        for (int i = 0; i < 5; ++i) {
            // Closing one sheet can leave another one current, so the top is read again on each
            // pass. Five passes bound the loop if a sheet does not go away.
            QWidget* top = Utilities::currentSheet();
            if (!top || top == &window)
                break;
            // Other widgets, such as a file panel, have no closeSheetWindow, so for them only the
            // shared pointer is cleared.
            if (auto* sheet = qobject_cast<SheetWindowController*>(top))
                sheet->closeSheetWindow();
            else
                Utilities::setCurrentSheet(nullptr);
            TestSupport::flushEvents();
        }
        zone->setFileDelegate(nullptr);
        Utilities::setCurrentSheet(nullptr);
        Utilities::setMainWindow(nullptr);
        Fixture::TearDown();
    }

    QString mkdir(const QString& rel)
    {
        // mkpath also makes missing parents, so "drop/Clip.app/Contents" takes one call. A failure
        // is recorded, but the path is still returned.
        EXPECT_TRUE(QDir(files.path()).mkpath(rel));
        return files.filePath(rel);
    }

    // Turns the paths into file URLs. The caller owns the result and must keep it alive while a
    // drag event points to it.
    static std::unique_ptr<QMimeData> mime(const QStringList& paths)
    {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls << QUrl::fromLocalFile(p);
        data->setUrls(urls);
        return data;
    }

    // Sends an enter and a drop as a file manager would; answers whether each was accepted and
    // the drop's action.
    struct DragResult
    {
        bool enterAccepted = false;
        bool dropAccepted = false;
        Qt::DropAction action = Qt::IgnoreAction;
    };
    // Both events share one data object, which they do not own, so it has to outlive them. The
    // drop is sent even when the enter was refused, so dropAccepted shows the zone's own decision
    // about the drop. By default three actions are offered, which leaves the choice to the zone.
    DragResult drag(const QStringList& paths, Qt::DropActions offered = Qt::CopyAction | Qt::LinkAction | Qt::MoveAction)
    {
        DragResult r;
        auto data = mime(paths);
        const QPoint at(zone->width() / 2, zone->height() / 2);
        QDragEnterEvent enter(at, offered, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(zone, &enter);
        r.enterAccepted = enter.isAccepted();
        QDropEvent drop(QPointF(at), offered, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(zone, &drop);
        r.dropAccepted = drop.isAccepted();
        r.action = drop.dropAction();
        // Work the drop has queued runs here, so callers can look for sheets as soon as this
        // returns.
        TestSupport::flushEvents();
        return r;
    }

    // Lets a running import sheet end.
    void finishImport()
    {
        // Does nothing when no import sheet is open. Otherwise current must be set before
        // finish(), which works on the sheet held there.
        if (zone->importWindow()) {
            current = zone->importWindow();
            finish();
        }
    }
};

// The walk does not filter by type: notes.txt is listed, and sorting out unsupported files comes
// later. Hidden files, hidden folders and the .app package disappear together with their contents.
// The link to a folder is listed as itself and not followed, so o.mp4 does not appear.
TEST_F(DropZone, TheWalkSkipsHiddenItemsAndPackagesListsLinksAndDropsDuplicates)
{
    const QString folder = mkdir("drop");
    write("drop/a.MP4");
    write("drop/.hidden.mp4");
    write("drop/notes.txt");
    mkdir("drop/Clip.app/Contents");
    write("drop/Clip.app/Contents/inner.mp4");
    mkdir("drop/.cache");
    write("drop/.cache/c.mp4");
    mkdir("drop/sub");
    write("drop/sub/b.mp4");
    const QString outside = mkdir("outside");
    write("outside/o.mp4");
    ASSERT_TRUE(QFile::link(outside, files.filePath("drop/link")));

    const QString a = files.filePath("drop/a.MP4");
    // The file a.MP4 is reached three times: directly, through its folder, and through a path with
    // ".." in it. It is listed once, at its first place. The path none.mp4 does not exist and is
    // still passed on.
    const QStringList got = DragView::getAllFiles({a, folder, a + "/../a.MP4", files.filePath("none.mp4")});
    const QStringList expected{a, files.filePath("drop/link"), files.filePath("drop/notes.txt"),
                               files.filePath("drop/sub/b.mp4"), files.filePath("none.mp4")};
    EXPECT_EQ(got, expected);
}

TEST_F(DropZone, AcceptedExtensionsFollowTheToolAndPage)
{
    struct Row { quint64 function; qint64 page; const char* name; bool accepted; };
    // The same name can change its answer with the page: x.fcp passes for function 0 on page 0 but
    // not on page 1, and x.cr3 for function 1 on page 0 but not on page 2. Upper-case extensions
    // pass, while a name without an extension or with a bare final dot is refused.
    const Row rows[] = {
        {0, 0, "x.fcp", true},   {0, 0, "x.MP4", true},    {0, 0, "noext", false},  {0, 0, "x.", false},
        {0, 1, "x.fcp", false},  {0, 1, "x.hevc", true},   {1, 0, "x.cr3", true},   {1, 2, "x.cr3", false},
        {1, 2, "x.JPEG", true},  {6, 0, "x.pages", true},  {7, 0, "x.ape", true},   {7, 0, "x.mp4", false},
        {8, 0, "x.mp4", true},   {8, 0, "x.rsv", false},   {6, 0, "noext", false},
    };
    for (const Row& r : rows) {
        // The page is the third argument for function 0 and the fourth for function 1, and the one
        // not in use is 0. Functions 6 to 8 pass 0 for both.
        EXPECT_EQ(DragView::acceptsPath(QString("/d/") + r.name, r.function, r.function == 0 ? r.page : 0,
                                        r.function == 1 ? r.page : 0),
                  r.accepted)
            << r.function << "/" << r.page << " " << r.name;
    }
}

TEST_F(DropZone, AFolderOnTheVideoRepairPageImportsTheVideoAndReportsTheText)
{
    const QString folder = mkdir("drop");
    write("drop/a.MP4");
    write("drop/.hidden.mp4");
    write("drop/notes.txt");
    mkdir("drop/Clip.app");
    write("drop/Clip.app/inner.mp4");
    const DragResult r = drag({folder});
    EXPECT_TRUE(r.enterAccepted);
    EXPECT_TRUE(r.dropAccepted);
    // With the same three actions on offer a single file is answered with a copy, but this folder
    // with a link.
    EXPECT_EQ(r.action, Qt::LinkAction);
    ASSERT_NE(zone->importWindow(), nullptr);
    // The walk found a.MP4 and notes.txt, and the zone parted them by type before the import ran.
    // The hidden file and the package are in neither list, so they are not reported as failures.
    EXPECT_EQ(zone->importWindow()->filePaths(), QStringList{files.filePath("drop/a.MP4")});
    EXPECT_EQ(zone->importWindow()->notSupportedPaths(), QStringList{files.filePath("drop/notes.txt")});
    EXPECT_TRUE(zone->importWindow()->isFromDrag());
    finishImport();
    ASSERT_EQ(postNames(), QStringList{kImportFileFailedDetailNotification});
    // Reason 2 is the unsupported format. The file refused at the drop is the last item of the
    // notification that follows the import.
    EXPECT_EQ(itemsOf(posts[0]).last(), (ImportFailItem{files.filePath("drop/notes.txt"), 2}));
    EXPECT_EQ(delegate.calls, (QList<std::pair<bool, bool>>{{true, true}}));
}

TEST_F(DropZone, TheSameFileTwiceOrWithItsFolderIsImportedOnce)
{
    const QString folder = mkdir("drop");
    const QString a = write("drop/a.mp4");
    // Three dropped paths lead to one file, twice by name and once through the folder, so a single
    // path may reach the import sheet.
    const DragResult r = drag({a, a, folder});
    EXPECT_TRUE(r.dropAccepted);
    ASSERT_NE(zone->importWindow(), nullptr);
    EXPECT_EQ(zone->importWindow()->filePaths(), QStringList{a});
    finishImport();
}

// A source that offers only a move is answered with one (the file is read, never moved).
TEST_F(DropZone, OneFileAsksToCopyAndAMoveOnlySourceIsAnsweredWithAMove)
{
    const QString a = write("a.mp4");
    DragResult r = drag({a}, Qt::MoveAction);
    EXPECT_TRUE(r.enterAccepted);
    EXPECT_TRUE(r.dropAccepted);
    EXPECT_EQ(r.action, Qt::MoveAction);
    ASSERT_NE(zone->importWindow(), nullptr);
    EXPECT_EQ(zone->importWindow()->filePaths(), QStringList{a});
    finishImport();
    // The move was only the answer to the source, so the file must still be in its place after the
    // import.
    EXPECT_TRUE(QFileInfo(a).isFile());
    r = drag({a});
    EXPECT_TRUE(r.enterAccepted);
    EXPECT_EQ(r.action, Qt::CopyAction);
    finishImport();
}

// With no usable file there is no import sheet to wait for, so the zone opens the failure sheet
// directly after the drop.
TEST_F(DropZone, OnlyTextOnTheRepairPageOpensTheFailureSheetWithoutAnImport)
{
    const QString notes = write("notes.txt");
    drag({notes});
    EXPECT_EQ(zone->importWindow(), nullptr);
    ASSERT_NE(zone->importFailWindow(), nullptr);
    EXPECT_EQ(zone->importFailWindow()->failItems(), (QList<ImportFailItem>{{notes, 2}}));
    EXPECT_TRUE(zone->importFailWindow()->isAllFail());
    // The refused path is now on the failure sheet and no longer kept by the zone.
    EXPECT_TRUE(zone->invalidDragPaths().isEmpty());

    // Asking for the format opens the format sheet half a second after the failure sheet ended.
    QTest::mouseClick(zone->importFailWindow()->submitFormatSelectedView(), Qt::LeftButton);
    // Two waits of 500 ms follow each other on the manual clock. The first runs from the click to
    // the end of the failure sheet, the second from there to the format sheet. The check between
    // them shows that the format sheet does not come early.
    clock->advance(500ms);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return zone->importFailWindow() == nullptr; }));
    EXPECT_EQ(zone->submitWindow(), nullptr);
    clock->advance(500ms);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return zone->submitWindow() != nullptr; }));
}

// A drop of nothing usable is never dropped without a word, on the enhancement pages either.
TEST_F(DropZone, OnlyTextOnTheEnhancementPageOpensTheFailureSheetWithoutAnImport)
{
    setPage(VideoRepair, 1);
    const QString notes = write("notes.txt");
    drag({notes});
    EXPECT_EQ(zone->importWindow(), nullptr);
    ASSERT_NE(zone->importFailWindow(), nullptr);
    EXPECT_EQ(zone->importFailWindow()->failItems(), (QList<ImportFailItem>{{notes, ImportFailItem::NotSupported}}));
}

TEST_F(DropZone, TwoPhotosOnTheColorizationPageRaiseTheAlertAndImportNothing)
{
    setPage(PhotoRepair, 2);
    drag({write("a.jpg"), write("b.jpg")});
    EXPECT_EQ(zone->importWindow(), nullptr);
    // The alert is not kept by the zone, so it is found as the current sheet.
    auto* alert = qobject_cast<AlertWindowController*>(Utilities::currentSheet());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->middleLabel()->text(), "For the time being, only single file coloring is supported");
    // The alert must be gone before the next drop, because a drag over an open sheet is refused.
    alert->closeSheetWindow();
    TestSupport::flushEvents();

    // One photo and one text file: the photo is imported.
    engine().setFileType(5);
    const QString one = bmpHeader("one.jpg", 64, 64);
    // Two files are dropped but only one is a photo. The single-file limit therefore counts what
    // is left after unsupported files are taken out.
    drag({one, write("c.txt")});
    ASSERT_NE(zone->importWindow(), nullptr);
    EXPECT_EQ(zone->importWindow()->filePaths(), QStringList{one});
    finishImport();
}

TEST_F(DropZone, ADragOverAnOpenSheetIsRefused)
{
    QDialog sheet(&window);
    Utilities::setCurrentSheet(&sheet);
    const DragResult r = drag({write("a.mp4")});
    EXPECT_FALSE(r.enterAccepted);
    EXPECT_FALSE(r.dropAccepted);
    // A refused enter must not leave the zone in its dragged-over state.
    EXPECT_FALSE(zone->dragEnter());
    EXPECT_EQ(zone->importWindow(), nullptr);
    // The dialog is local to this test, so the shared pointer has to be cleared before it is
    // destroyed.
    Utilities::setCurrentSheet(nullptr);
}

TEST_F(DropZone, ASampleAddAfterADropIsNotFromDrag)
{
    drag({write("a.mp4")});
    ASSERT_NE(zone->importWindow(), nullptr);
    finishImport();
    ASSERT_EQ(delegate.calls.size(), 1);
    EXPECT_EQ(delegate.calls[0], std::make_pair(true, true));

    // The earlier drop set the drag flag, and adding a sample has to reset it. Tool 0 with sample
    // 1 stands for "Can't play 1" with extension mp4, the file expected below.
    zone->addFileTestEnhanceImage(0, 1);
    ASSERT_NE(zone->importWindow(), nullptr);
    EXPECT_FALSE(zone->importWindow()->isFromDrag());
    EXPECT_FALSE(zone->isDragAddFile());
    EXPECT_EQ(zone->importWindow()->filePaths().value(0),
              Bundle::resourceDirectory() + "/Can't play 1.mp4");
    finishImport();
    ASSERT_EQ(delegate.calls.size(), 2);
    EXPECT_FALSE(delegate.calls[1].second);
}

TEST_F(DropZone, ThePanelImportsThreeClipsAndReportsTheOneAlreadyListed)
{
    const QString listed = write("d.mp4");
    // Puts d.mp4 in the list beforehand, so choosing it again in the panel fails with reason 1,
    // already listed.
    ASSERT_NE(engine().importFile(listed, false), nullptr);
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4"})
        write(name);

    // Cancelled: nothing is added and the owner hears nothing.
    zone->addFile();
    auto* panel = qobject_cast<QFileDialog*>(Utilities::currentSheet());
    ASSERT_NE(panel, nullptr);
    panel->reject();
    TestSupport::flushEvents();
    EXPECT_EQ(zone->importWindow(), nullptr);
    EXPECT_TRUE(delegate.calls.isEmpty());

    zone->addFile();
    panel = qobject_cast<QFileDialog*>(Utilities::currentSheet());
    ASSERT_NE(panel, nullptr);
    panel->setDirectory(files.path());
    // Several names go into the dialog's name field as quoted strings separated by spaces,
    // relative to the directory set just before.
    panel->selectFile(QStringLiteral("\"a.mp4\" \"b.mp4\" \"c.mp4\" \"d.mp4\""));
    // accept() is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(panel, "accept");
    ASSERT_NE(zone->importWindow(), nullptr);
    EXPECT_FALSE(zone->importWindow()->isFromDrag());
    EXPECT_EQ(zone->buttonFilePaths().size(), 4);
    finishImport();
    ASSERT_EQ(postNames(), QStringList{kImportFileFailedDetailNotification});
    EXPECT_EQ(itemsOf(posts[0]), (QList<ImportFailItem>{{listed, 1}}));
    EXPECT_FALSE(posts[0].userInfo.value("noneSuccessItems").toBool());
    // Three clips from the panel join the one listed at the start, which makes 4. The duplicate
    // adds nothing.
    EXPECT_EQ(engine().repairVideoModels().size(), 4);
    EXPECT_EQ(delegate.calls, (QList<std::pair<bool, bool>>{{true, false}}));
}

TEST_F(DropZone, SampleTable)
{
    EXPECT_EQ(AddFileView::sampleResource(0, 1), (std::pair<QString, QString>{"Can't play 1", "mp4"}));
    EXPECT_EQ(AddFileView::sampleResource(1, 9), (std::pair<QString, QString>{"Half picture", "jpg"}));
    EXPECT_EQ(AddFileView::sampleResource(6, 2), (std::pair<QString, QString>{"Mendcraft2", "pdf"}));
    EXPECT_EQ(AddFileView::sampleResource(7, 3), (std::pair<QString, QString>{"AudioRepair2", "wav"}));
    // A pair without a sample gives two empty strings.
    EXPECT_EQ(AddFileView::sampleResource(8, 1), (std::pair<QString, QString>{}));
}

TEST_F(DropZone, TheHintTheToastAndTheDarkFill)
{
    zone->updateHint();
    EXPECT_EQ(zone->text()->text(), "Drag and drop videos here to repair");
    setPage(PhotoRepair, 1);
    zone->updateHint();
    EXPECT_EQ(zone->text()->text(), "Drag and drop photo here");

    ShadowPanelView toast;
    toast.setSuccessCount(1);
    EXPECT_EQ(toast.label()->text(), "1 file(s) successfully added");

    // This colour counts only in the light appearance. Under dark the zone answers 20, 23, 45, and
    // under light 1, 2, 3 comes back, so the set colour is kept meanwhile.
    zone->setFillColor(QColor(1, 2, 3));
    {
        AppearanceSwitch dark(true);
        EXPECT_EQ(zone->borderFillColor(), QColor(20, 23, 45));
    }
    AppearanceSwitch light(false);
    EXPECT_EQ(zone->borderFillColor(), QColor(1, 2, 3));
    EXPECT_EQ(DragView::borderDashPattern(), (QList<qreal>{6, 6}));
}

} // namespace
