// An import that leaves files out tells the user which and why, on the add-files page and on the
// repair list inside it, whichever way the files came: the open panel, a sample button or a drop.
#include "ViewController/AddFileViewController/AddFileViewController.h"

#include "ImportSheetSupport.h"

#include <QDir>
#include <QFileDialog>
#include <QMainWindow>
#include <QTest>
#include <QUrl>

#include <ZuDizudor/VySelectView.h>
#include <ZuDizudor/VyTButton.h>

#include <unistd.h>

#include "Bundle.h"
#include "CustomUI/Button/ImgGradientTextButton.h"
#include "CustomUI/View/AddFileView.h"
#include "CustomUI/View/AnimatedImage.h"
#include "FileDrop.h"
#include "Manager/RepairImporter.h"
#include "Model/FileViewModel.h"
#include "ViewController/AddFileViewController/ImportFailDetailWindowController.h"
#include "ViewController/AddFileViewController/ImportFailurePresenter.h"
#include "ViewController/AddFileViewController/SubmitFormatWindowController.h"
#include "ViewController/RepairFileCollectionVC/FileCollectionViewController.h"

using namespace ImportSheetTest;

namespace {

enum class Route { Panel, Sample, Drop };
// Zone is the drop area of the page itself. List is the repair list inside the page, which has its
// own add button, drop area and failure presenter.
enum class Host { Zone, List };

// One row of the table below. The name becomes part of the test's name, so it has to be unique and
// made of letters, digits and underscores. Sample rows take their extension from the sample table
// and not from this struct.
struct PageCase
{
    const char* name;
    Route route;
    Host host;
    RepairFileType kind;
    const char* extension;
    int sampleTag; // Sample only: the button pressed
};

class AddPageFixture : public Fixture
{
protected:
    QMainWindow window;
    // Deleted in TearDown. A test that deletes it earlier must set it to null.
    AddFileViewController* page = nullptr;
    // The bundle root is global and sample rows change it, so the old value is kept here and put
    // back in TearDown.
    QString bundleBefore;

    void SetUp() override
    {
        Fixture::SetUp();
        bundleBefore = Bundle::rootDirectory();
        window.resize(1000, 700);
        Utilities::setMainWindow(&window);
        Utilities::setCurrentSheet(nullptr);
    }
    void TearDown() override
    {
        // Sheets are closed while the page that opened them still exists. The loop ends at the
        // first current widget that is not a sheet controller, or after five passes.
        for (int i = 0; i < 5; ++i) {
            auto* top = qobject_cast<SheetWindowController*>(Utilities::currentSheet());
            if (!top)
                break;
            top->closeSheetWindow();
            TestSupport::flushEvents();
        }
        delete page;
        Utilities::setCurrentSheet(nullptr);
        Utilities::setMainWindow(nullptr);
        Bundle::setRootDirectory(bundleBefore);
        Fixture::TearDown();
    }

    void openPage(RepairFileType kind)
    {
        // The tool and page are chosen before the page object is built, so it starts with the
        // right kind.
        setPage(kind, 0);
        page = new AddFileViewController;
        page->setFileType(kind);
        window.setCentralWidget(page->view());
        window.show();
        TestSupport::flushEvents();
    }

    // A file this process cannot read. A 000 file is readable to root, so there a kernel file that
    // refuses even root stands in, behind a name of the tool's type; empty when none can be had.
    QString unreadable(const QString& name)
    {
        const QString path = files.filePath(name);
        if (::geteuid() != 0) {
            write(name);
            QFile::setPermissions(path, QFileDevice::Permissions());
        } else if (!QFile::link(QStringLiteral("/proc/sys/vm/drop_caches"), path)) {
            return QString();
        }
        // Whichever way the file was made, the importer's own check decides. If it can still read
        // the file, an empty string tells the caller that no unreadable file is to be had.
        return RepairImporter::mayRead(path) ? QString() : path;
    }

    // Only the file names are typed into the panel, so the files must lie directly in
    // files.path().
    void choose(const QStringList& paths)
    {
        auto* panel = qobject_cast<QFileDialog*>(Utilities::currentSheet());
        ASSERT_NE(panel, nullptr);
        panel->setDirectory(files.path());
        QStringList quoted;
        for (const QString& p : paths)
            quoted << QLatin1Char('"') + QFileInfo(p).fileName() + QLatin1Char('"');
        panel->selectFile(quoted.join(QLatin1Char(' ')));
        // Called by name because accept() is protected in QFileDialog.
        QMetaObject::invokeMethod(panel, "accept");
    }

    // Lets the import sheet on top of the stack run to its end.
    void runImport()
    {
        // Queued events run first so that the import sheet has come to the top. A failed assertion
        // leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
        TestSupport::flushEvents();
        current = qobject_cast<ImportWindowController*>(Utilities::currentSheet());
        ASSERT_NE(current, nullptr) << "no import sheet";
        finish();
        // The test goes on only after current has become null, which means that the import sheet
        // is gone.
        ASSERT_TRUE(advanceUntil([&] { return !current; }));
    }

    static QStringList listedPaths(RepairFileType kind)
    {
        // Kinds other than photo, document and audio fall through to the video list.
        FileViewModelList& models = kind == PhotoRepair     ? engine().fileRepairImageModels()
                                    : kind == DocumentRepair ? engine().fileRepairDocumentModels()
                                    : kind == AudioRepair    ? engine().fileRepairAudioModels()
                                                             : engine().fileRepairVideoModels();
        QStringList out;
        for (const auto& viewModel : models.snapshot())
            out << viewModel->filePath();
        return out;
    }
};

class ImportFailureOnPages : public AddPageFixture, public ::testing::WithParamInterface<PageCase>
{
};

// One body serves all rows. It prepares good files and files that must fail, sends them in by the
// row's route, and runs the import. It then compares the failure sheet with the expected items and
// the tool's list with the good files. A row without failures checks the opposite, that no failure
// sheet opens.
TEST_P(ImportFailureOnPages, TheSheetListsExactlyTheFailedFilesWithTheirReasons)
{
    const PageCase& row = GetParam();
    openPage(row.kind);
    const QString ext = QString::fromLatin1(row.extension);

    QStringList good;
    QList<ImportFailItem> failed;
    QStringList offered;
    if (row.route == Route::Sample) {
        // A bundle of our own whose samples are a good, an empty and an unreadable file.
        QDir(files.path()).mkpath(QStringLiteral("bundle/share/mendquill"));
        // The root is switched before the button is clicked, so the click finds the files written
        // here.
        Bundle::setRootDirectory(files.filePath(QStringLiteral("bundle")));
        // The name comes from the application's own sample table, so the file written is the one
        // the button looks for.
        const auto [name, extension] = AddFileView::sampleResource(row.kind, quint64(row.sampleTag));
        const QString file = QStringLiteral("bundle/share/mendquill/") + name + QLatin1Char('.') + extension;
        // Button 1 gets a file with content, button 2 an empty file, and the remaining one, 3 in
        // the table below, a file that cannot be read.
        if (row.sampleTag == 1) {
            good << write(file);
        } else if (row.sampleTag == 2) {
            failed << ImportFailItem{write(file, {}), ImportFailItem::TooSmall};
        } else {
            // This is the row's only file, so without it nothing is left to test and the row is
            // skipped. The other routes carry on with the rest of their files.
            const QString locked = unreadable(file);
            if (locked.isEmpty())
                GTEST_SKIP() << "no file this user cannot read (running as root without a refusing kernel file)";
            failed << ImportFailItem{locked, ImportFailItem::NoPermission};
        }
    } else {
        // Two good files go with up to three bad ones: empty, unreadable and of an unknown type.
        // The sheet must then say that not everything failed.
        good << write(QStringLiteral("first.") + ext) << write(QStringLiteral("second.") + ext);
        failed << ImportFailItem{write(QStringLiteral("empty.") + ext, {}), ImportFailItem::TooSmall};
        const QString locked = unreadable(QStringLiteral("locked.") + ext);
        if (!locked.isEmpty())
            failed << ImportFailItem{locked, ImportFailItem::NoPermission};
        else
            std::printf("[ note ] no file this user cannot read: the unreadable file is left out\n");
        failed << ImportFailItem{write(QStringLiteral("notes.xyz")), ImportFailItem::NotSupported};
        for (const QString& p : good)
            offered << p;
        for (const ImportFailItem& item : std::as_const(failed))
            offered << item.path;
    }

    FileCollectionViewController* list = nullptr;
    if (row.host == Host::List) {
        // The list is reached by switching the page to its first segment, so this comes before its
        // views are asked for.
        page->segmentedButton(0);
        list = page->collectionViewController();
        ASSERT_NE(list, nullptr);
    }
    AddFileView* zone = row.host == Host::List ? list->dropView() : page->addFileView();
    switch (row.route) {
    case Route::Panel:
        if (row.host == Host::List)
            list->addButton()->click();
        else
            page->addButton()->click();
        choose(offered);
        break;
    case Route::Sample:
        page->sampleButton(row.sampleTag)->click();
        break;
    case Route::Drop:
        // The drop goes to the host's own zone, either the page's or the list's.
        TestSupport::dropFiles(zone, offered);
        break;
    }
    ASSERT_NO_FATAL_FAILURE(runImport());

    ImportFailurePresenter* presenter = page->importFailurePresenter();
    if (failed.isEmpty()) {
        TestSupport::flushEvents();
        EXPECT_EQ(presenter->importWindow(), nullptr);
    } else {
        // The failure sheet opens some time after the import sheet has ended, so the clock is
        // moved until the presenter holds it.
        ASSERT_TRUE(advanceUntil([&] { return presenter->importWindow() != nullptr; })) << "no failure sheet";
        ImportFailDetailWindowController* sheet = presenter->importWindow();
        const QList<ImportFailItem> shown = sheet->failItems();
        // Equal size and every expected item present together mean the same items, whatever their
        // order.
        EXPECT_EQ(shown.size(), failed.size());
        for (const ImportFailItem& item : std::as_const(failed))
            EXPECT_TRUE(shown.contains(item)) << qPrintable(item.path) << " reason " << item.reason;
        // True only for the sample rows whose single file fails, since the other rows with
        // failures also add two good files.
        EXPECT_EQ(sheet->isAllFail(), good.isEmpty());
        for (const ImportFailItem& item : std::as_const(failed))
            EXPECT_FALSE(ImportFailDetailWindowController::reasonText(item.reason).isEmpty());
        if (list) {
            // The list has a presenter of its own, which must stay silent, or the user would see
            // the same failures twice.
            EXPECT_EQ(list->importFailurePresenter()->importWindow(), nullptr) << "one sheet for one import";
        }
    }
    const QStringList listed = listedPaths(row.kind);
    // Compared as sets, because the order of the list does not matter here. A failed file that was
    // listed anyway would show up as a difference.
    EXPECT_EQ(QSet<QString>(listed.begin(), listed.end()), QSet<QString>(good.begin(), good.end()));
}

// The rows cover both hosts. Only zone_sample_good has no failing file, so it is the row that
// checks for the absence of the failure sheet.
INSTANTIATE_TEST_SUITE_P(
    Routes, ImportFailureOnPages,
    ::testing::Values(PageCase{"zone_panel_video", Route::Panel, Host::Zone, VideoRepair, "mp4", 0},
                      PageCase{"zone_drop_video", Route::Drop, Host::Zone, VideoRepair, "mp4", 0},
                      PageCase{"zone_sample_good", Route::Sample, Host::Zone, VideoRepair, "mp4", 1},
                      PageCase{"zone_sample_empty", Route::Sample, Host::Zone, VideoRepair, "mp4", 2},
                      PageCase{"zone_sample_unreadable", Route::Sample, Host::Zone, PhotoRepair, "jpg", 3},
                      PageCase{"list_panel_video", Route::Panel, Host::List, VideoRepair, "mp4", 0},
                      PageCase{"list_panel_photo", Route::Panel, Host::List, PhotoRepair, "jpg", 0},
                      PageCase{"list_panel_document", Route::Panel, Host::List, DocumentRepair, "pdf", 0},
                      PageCase{"list_panel_audio", Route::Panel, Host::List, AudioRepair, "mp3", 0},
                      PageCase{"list_drop_audio", Route::Drop, Host::List, AudioRepair, "mp3", 0}),
    [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

// Several files dropped anywhere on the add page, its picture included, with the one action
// their source offers: the drop is taken with that action and all of them are listed.
struct DropPlace
{
    const char* name;
    bool onPicture;  // else near the zone's edge, clear of everything laid over it
    Qt::DropAction offered;
};

class DropOnAddPage : public AddPageFixture, public ::testing::WithParamInterface<DropPlace>
{
};

// The drop is sent to the window at a point and not straight to the zone, so it also shows that
// widgets lying over the zone do not block it.
TEST_P(DropOnAddPage, IsTakenWithTheOfferedActionAndListsEveryFile)
{
    const DropPlace& row = GetParam();
    openPage(VideoRepair);
    const QStringList dropped{write(QStringLiteral("a.mp4")), write(QStringLiteral("b.mp4")), write(QStringLiteral("c.mp4"))};
    QWidget* picture = page->addIconImage();
    // Both points are turned into window coordinates, the picture's centre or a spot 20 pixels in
    // from the view's top left corner.
    const QPoint at = row.onPicture ? picture->mapTo(&window, picture->rect().center()) : page->view()->mapTo(&window, QPoint(20, 20));
    if (row.onPicture) {
        // Makes sure the picture really is the widget under the point. Otherwise the row could
        // pass without touching it.
        ASSERT_EQ(window.childAt(at), picture);
    }

    const TestSupport::DropAnswer answer = TestSupport::dropFilesAt(&window, at, dropped, row.offered);
    EXPECT_TRUE(answer.entered);
    // Fatal, unlike the check before it, because without an accepted drop no import sheet would
    // follow.
    ASSERT_TRUE(answer.dropped);
    // The source offers a single action, so answering with another one would be an action it never
    // offered.
    EXPECT_EQ(answer.action, row.offered);
    ASSERT_NO_FATAL_FAILURE(runImport());
    const QStringList listed = listedPaths(VideoRepair);
    EXPECT_EQ(QSet<QString>(listed.begin(), listed.end()), QSet<QString>(dropped.begin(), dropped.end()));
}

// Two places times three actions give six rows.
INSTANTIATE_TEST_SUITE_P(
    PlacesAndActions, DropOnAddPage,
    ::testing::Values(DropPlace{"picture_copy", true, Qt::CopyAction}, DropPlace{"picture_move", true, Qt::MoveAction},
                      DropPlace{"picture_link", true, Qt::LinkAction}, DropPlace{"edge_copy", false, Qt::CopyAction},
                      DropPlace{"edge_move", false, Qt::MoveAction}, DropPlace{"edge_link", false, Qt::LinkAction}),
    [](const ::testing::TestParamInfo<DropPlace>& info) { return std::string(info.param.name); });

// One file prefers a copy and two prefer a link. If the preferred action is not offered, copy is
// tried first, then link, then move: two files offered copy or move get a copy, and one file
// offered move or link gets a link. With nothing offered the answer is IgnoreAction.
TEST(DropActions, TheKindsOwnActionWhenOfferedElseCopyLinkOrMove)
{
    const QStringList one{QStringLiteral("/nowhere/a.mp4")};
    const QStringList two{QStringLiteral("/nowhere/a.mp4"), QStringLiteral("/nowhere/b.mp4")};
    const Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    EXPECT_EQ(DragView::actionFor(one, all), Qt::CopyAction);
    EXPECT_EQ(DragView::actionFor(two, all), Qt::LinkAction);
    EXPECT_EQ(DragView::actionFor(two, Qt::CopyAction | Qt::MoveAction), Qt::CopyAction);
    EXPECT_EQ(DragView::actionFor(one, Qt::MoveAction | Qt::LinkAction), Qt::LinkAction);
    EXPECT_EQ(DragView::actionFor(two, Qt::MoveAction), Qt::MoveAction);
    EXPECT_EQ(DragView::actionFor(one, Qt::IgnoreAction), Qt::IgnoreAction);
}

// Asking for a format on the failure sheet opens the format-request sheet behind it; a page that
// has gone opens nothing more.
TEST_F(ImportFailureOnPages, AFormatRequestFollowsAndAGonePageStopsListening)
{
    openPage(VideoRepair);
    const QString unsupported = write(QStringLiteral("notes.xyz"));
    // One good and one unsupported file are dropped, so an import runs first and the failure sheet
    // follows it.
    TestSupport::dropFiles(page->addFileView(), {write(QStringLiteral("clip.mp4")), unsupported});
    ASSERT_NO_FATAL_FAILURE(runImport());
    ImportFailurePresenter* presenter = page->importFailurePresenter();
    ASSERT_TRUE(advanceUntil([&] { return presenter->importWindow() != nullptr; }));
    EXPECT_EQ(presenter->importWindow()->failItems(),
              QList<ImportFailItem>({ImportFailItem{unsupported, ImportFailItem::NotSupported}}));
    QTest::mouseClick(presenter->importWindow()->submitFormatSelectedView(), Qt::LeftButton);
    // advanceUntil moves the clock past the delay after the click and the one before the format
    // sheet opens.
    ASSERT_TRUE(advanceUntil([&] { return presenter->submitWindow() != nullptr; })) << "no format-request sheet";
    presenter->submitWindow()->closeBtnAction();
    ASSERT_TRUE(advanceUntil([&] { return presenter->submitWindow() == nullptr; }));

    delete page;
    // TearDown deletes page again, which does no harm once it is null.
    page = nullptr;
    // The notification is posted by hand, with the same keys an import uses. A presenter still
    // listening after its page was deleted would open a sheet for it.
    NotificationCenter::defaultCenter().post(
        kImportFileFailedDetailNotification,
        {{QStringLiteral("failItems"), QVariantList{QVariant::fromValue(ImportFailItem{unsupported, ImportFailItem::NotSupported})}},
         {QStringLiteral("noneSuccessItems"), false}});
    TestSupport::flushEvents();
    // Checked after the flush, so a sheet opened by a queued call would be seen too.
    EXPECT_EQ(qobject_cast<ImportFailDetailWindowController*>(Utilities::currentSheet()), nullptr);
}

} // namespace
