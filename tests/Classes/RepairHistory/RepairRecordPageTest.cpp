// The history page in both places: filtering, ticking, Delete All and its prompt, Save All into a
// chosen folder, preview, deleting rows (files on disk untouched), the refresh on every show, the
// tooltip after a deletion or a hide, rows under a still pointer, and the repair-entry cards.
#include <QCursor>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <QeDataAnalysis/VyGALogManager.h>
#include <ZuDizudor/VyTButton.h>
#include <ZuDizudor/VyTView.h>

#include "CustomUI/Button/CheckBoxBtn.h"
#include "CustomUI/Text/ElidingLabel.h"
#include "CustomUI/View/ScrollView/PvkScrollView.h"
#include "CustomUI/View/TrackingAreaView.h"
#include "Manager/RepairFileManager.h"
#include "Model/RepairedFileModel.h"
#include "RepairHistoryTestSupport.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/Utilities.h"
#include "ViewController/RepairRecordViewController/RepairEntryCardView.h"
#include "ViewController/RepairRecordViewController/RepairRecordCellView.h"
#include "ViewController/RepairRecordViewController/RepairRecordFilterMenuWindow.h"
#include "ViewController/RepairRecordViewController/RepairRecordTableRowView.h"
#include "ViewController/RepairRecordViewController/RepairRecordTooltip/RepairRecordTooltipBinder.h"
#include "ViewController/RepairRecordViewController/RepairRecordTooltip/RepairRecordTooltipPresenter.h"
#include "ViewController/RepairRecordViewController/RepairRecordViewController.h"
#include "WindowController/AlertWindowController.h"
#include "WindowController/ExportWindowController.h"
#include "ViewController/RepairedFileViewController/FilePreviewWindowController.h"

namespace {

using namespace std::chrono_literals;
using Records = RepairRecordViewController::Records;

// Checks the history page against the list of records held by the default RepairFileManager, which
// this function hands out by reference, so a change made through it is a change to what the page
// reads. A test usually files records, makes a page in the fixture's window, acts on it through
// its accessors and then looks at the list, the current sheet and the logged events. The list, the
// log, the current sheet and the skip-prompt flag are shared by the whole process, so the fixture
// resets them around each test. Delays run on the manual clock and pass when a test calls step().
RepairedFileModelList& engineList()
{
    return RepairFileManager::defaultManager().repairedRecordModels();
}

// Gives one string per logged event with this action, in logging order. An event with a label list
// has it joined with '|', so "1" and "History" become "1|History"; otherwise its single label is
// used.
QStringList labelsOf(const QString& action)
{
    QStringList all;
    for (const auto& event : VyGALogManager::shared().recordedEvents()) {
        if (event.action == action)
            all << (event.labels ? event.labels->join('|') : event.label);
    }
    return all;
}

// Adds a window, a temporary folder and clean shared state to the manual clock. The page is a
// child of the window, so m_page does not own it.
class RepairRecordPage : public RepairHistoryTest::ManualTime
{
protected:
    void SetUp() override
    {
        // The manual clock goes in first, so that it is already current when a test makes its
        // page.
        ManualTime::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        engineList().clear();
        VyGALogManager::shared().clearRecordedEvents();
        // The flag is static and one test turns it on; left set, Delete All would skip the alert
        // that other tests look for.
        RepairRecordViewController::setSkipRemoveAllPrompt(false);
        Utilities::setCurrentSheet(nullptr);
        m_window = std::make_unique<QWidget>();
        m_window->resize(1140, 800);
    }
    // The order matters: an open sheet is closed while its page still exists, then the window
    // takes the page down with it, and the records and the clock go last, when no page can use
    // them.
    void TearDown() override
    {
        if (QWidget* sheet = Utilities::currentSheet())
            sheet->close();
        m_page = nullptr;
        m_window.reset();
        engineList().clear();
        // Hands over an empty function, so a check set by one test does not carry over into the
        // next.
        RepairRecordViewController::setWritableCheckForTesting({});
        RepairRecordViewController::setSkipRemoveAllPrompt(false);
        Utilities::setCurrentSheet(nullptr);
        ManualTime::TearDown();
    }

    // Makes the page in the window and shows it at full size. The entry style and the fixed kind
    // are set before view() is called. The defaults, false and 9, are the pair used for the
    // sidebar page; a repair list passes true and its own kind. A test that calls this twice
    // deletes the first page itself.
    RepairRecordViewController* makePage(bool collectionEntry = false, RepairFileType kind = 9)
    {
        m_page = new RepairRecordViewController(m_window.get());
        m_page->setRepairCollectionEntry(collectionEntry);
        m_page->setFixedRepairFileType(kind);
        m_page->view();
        m_page->setGeometry(0, 0, 1140, 800);
        m_window->show();
        m_page->show();
        // Lets pending show and layout events run before a test reads sizes or visibility.
        QCoreApplication::processEvents();
        return m_page;
    }

    // A record of a kind whose one quick result is a small file in the temporary folder.
    std::shared_ptr<RepairedFileModel> record(RepairFileType kind, const QString& name, quint64 fixResult = 1,
                                              bool file = true)
    {
        auto model = RepairedFileModel::create();
        model->setFileType(kind);
        // The source path is just a name and no such file is written; the rows show it, for
        // example "src-f20.mp4".
        model->setFilePath(m_dir.filePath(QStringLiteral("src-") + name));
        model->setFixResult(fixResult);
        if (file) {
            const QString out = m_dir.filePath(name);
            QFile f(out);
            // EXPECT rather than ASSERT, because an ASSERT returns without a value and so cannot
            // be used in a function that returns one.
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("repaired");
            f.close();
            auto result = FileModel::create();
            result->setFilePath(out);
            result->setFileType(kind);
            // Matches the 8 bytes of "repaired" written above.
            result->setBytes(8);
            model->addRepairedFile(result);
        }
        // The list and the caller share the model, so a test can tick it or read its state later
        // through the returned pointer.
        engineList().append(model);
        return model;
    }

    // Opens the menu and calls its onSelect directly, as if a line had been picked. Callers cast a
    // filter type to RepairFileType, and here just its number counts, as an index into allCases();
    // this works as long as a filter's value equals its position there. No line is really clicked,
    // so the menu has to be closed by hand.
    void chooseFilter(RepairFileType kindFilter)
    {
        m_page->filterButtonAction();
        auto* menu = m_page->filterMenuWindow();
        menu->onSelect(RepairRecordFilter::allCases().at(int(kindFilter)));
        menu->closeMenu();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<QWidget> m_window;
    RepairRecordViewController* m_page = nullptr;
};

// One page setup and whether the empty view, rather than an empty table, is expected. The filter
// is used for the sidebar page alone, since the repair list is narrowed by its fixed kind.
struct EmptyCase
{
    const char* name;
    bool collectionEntry;
    RepairFileType fixedKind;
    RepairRecordFilterType filter; // chosen on the sidebar page
    bool emptyView;
};

TEST_F(RepairRecordPage, FiltersMatchingNothingShowTheEmptyTableOrTheEmptyView)
{
    const EmptyCase cases[] = {
        {"sidebar-video-with-photos", false, 9, RepairRecordFilterType::video, false},
        {"repair-list-photo-with-videos", true, PhotoRepair, RepairRecordFilterType::all, true},
    };
    for (const EmptyCase& c : cases) {
        SCOPED_TRACE(c.name);
        engineList().clear();
        // Stores the kind that the page will not show, so the list has a record while the page has
        // no rows.
        const RepairFileType stored = c.collectionEntry ? VideoRepair : PhotoRepair;
        // The record is ticked on purpose: "Save All(0)" below then shows that a tick on a record
        // outside the page's view is not counted.
        record(stored, QStringLiteral("a.bin"))->setStateValue(1);
        makePage(c.collectionEntry, c.fixedKind);
        if (!c.collectionEntry)
            chooseFilter(RepairFileType(c.filter));
        EXPECT_TRUE(m_page->displayItems().isEmpty());
        EXPECT_EQ(m_page->emptyView()->isVisible(), c.emptyView);
        EXPECT_EQ(m_page->scrollView()->isVisible(), !c.emptyView);
        EXPECT_EQ(m_page->bottomView()->isVisible(), !c.emptyView);
        // Disabled although the list still holds one record, because none of it is on display.
        EXPECT_FALSE(m_page->removeAllButton()->isEnabled());
        EXPECT_EQ(m_page->saveAllButton()->text(), "Save All(0)");
        EXPECT_FALSE(m_page->saveAllButton()->isEnabled());
        EXPECT_EQ(m_page->nameHeaderCheckBox()->state(), 0);
        EXPECT_EQ(m_page->filterBtn()->isVisibleTo(m_page), !c.collectionEntry);
        // Each round makes its own page. Deleting a child also takes it out of its parent, so the
        // window will not delete it a second time, and TearDown just clears the pointer.
        delete m_page;
    }
}

TEST_F(RepairRecordPage, KindsTwoToFiveShowOnlyUnderAll)
{
    // Counts as a row under All, giving 2 with the video, and drops out under Video, leaving 1.
    record(PhotoEnhance, QStringLiteral("e.png"));
    record(VideoRepair, QStringLiteral("v.mp4"));
    makePage();
    EXPECT_EQ(m_page->displayItems().size(), 2);
    chooseFilter(RepairFileType(RepairRecordFilterType::video));
    ASSERT_EQ(m_page->displayItems().size(), 1);
    EXPECT_EQ(m_page->displayItems().first()->fileType(), quint64(VideoRepair));
}

TEST_F(RepairRecordPage, DeleteAllRemovesWhatItsPageOwns)
{
    struct Case
    {
        const char* name;
        bool collectionEntry;
        RepairFileType kind;
        int left;
    };
    // Both rounds file two videos and a photo. The sidebar page shows two of them under its Video
    // filter yet removes all three, because the filter limits the view and not what the page owns;
    // the repair list removes its two videos and leaves the photo.
    const Case cases[] = {
        {"sidebar-filtered-video-removes-every-kind", false, 9, 0},
        {"repair-list-video-removes-only-videos", true, VideoRepair, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engineList().clear();
        VyGALogManager::shared().clearRecordedEvents();
        record(VideoRepair, QStringLiteral("v.mp4"));
        record(PhotoRepair, QStringLiteral("p.jpg"));
        record(VideoRepair, QStringLiteral("w.mp4"));
        makePage(c.collectionEntry, c.kind);
        if (!c.collectionEntry)
            chooseFilter(RepairFileType(RepairRecordFilterType::video));
        m_page->removeAllAction();
        // Delete All does not remove anything yet; it puts up an alert as the current sheet, and
        // the removal follows from its left button.
        auto* alert = qobject_cast<AlertWindowController*>(Utilities::currentSheet());
        ASSERT_NE(alert, nullptr);
        alert->leftButtonAction(); // "Remove"
        QCoreApplication::processEvents();
        EXPECT_EQ(engineList().size(), c.left);
        // The logged count is the number of records removed, not the number of rows shown:
        // "3|History" for the sidebar, "2|History" for the repair list.
        EXPECT_EQ(labelsOf("Click_Remove"), QStringList{QString::number(c.collectionEntry ? 2 : 3) + "|History"});
        for (const char* name : {"v.mp4", "p.jpg", "w.mp4"})
            EXPECT_TRUE(QFile::exists(m_dir.filePath(name))) << "deleting never touches a file";
        delete m_page;
    }
}

TEST_F(RepairRecordPage, DontShowAgainClosedWithCancelRemovesNothingNowAndAsksNoMore)
{
    record(VideoRepair, QStringLiteral("v.mp4"));
    makePage();
    m_page->removeAllAction();
    auto* alert = qobject_cast<AlertWindowController*>(Utilities::currentSheet());
    ASSERT_NE(alert, nullptr);
    // The tick is stored even when the alert is left with Cancel, so the choice not to be asked
    // again is separate from the choice to remove.
    alert->noPromptCheckBox()->click();
    ASSERT_TRUE(alert->noPromptChecked());
    alert->rightButtonAction(); // "Cancel"
    QCoreApplication::processEvents();
    EXPECT_EQ(engineList().size(), 1);
    EXPECT_TRUE(RepairRecordViewController::skipRemoveAllPrompt());
    // With the flag now set, the removal runs inside this call, so the list can be checked at once
    // with no alert to answer.
    m_page->removeAllAction();
    EXPECT_TRUE(engineList().isEmpty()) << "removed without asking";
    EXPECT_TRUE(m_page->emptyView()->isVisible());
}

TEST_F(RepairRecordPage, SelectAllTicksShownRecordsAndKeepsHiddenTicks)
{
    // A ticked photo that the Video filter will hide; it shows that the header check box acts on
    // displayed rows alone.
    auto photo = record(PhotoRepair, QStringLiteral("p.jpg"));
    photo->setStateValue(1);
    auto v1 = record(VideoRepair, QStringLiteral("v1.mp4"));
    auto v2 = record(VideoRepair, QStringLiteral("v2.mp4"));
    v1->setStateValue(1);
    makePage();
    chooseFilter(RepairFileType(RepairRecordFilterType::video));
    EXPECT_EQ(m_page->nameHeaderCheckBox()->state(), 2) << "mixed";
    // From the mixed state a click ticks everything shown: v1 stays ticked and v2 joins it. The
    // next click clears both.
    m_page->nameHeaderCheckBox()->click();
    EXPECT_EQ(v2->stateValue(), 1);
    EXPECT_EQ(m_page->nameHeaderCheckBox()->state(), 1);
    m_page->nameHeaderCheckBox()->click();
    EXPECT_EQ(v1->stateValue(), 0);
    EXPECT_EQ(v2->stateValue(), 0);
    EXPECT_EQ(photo->stateValue(), 1) << "hidden by the filter, keeps its tick";
    chooseFilter(RepairFileType(RepairRecordFilterType::all));
    // Both videos were cleared, so the photo's tick is the one left to count.
    EXPECT_EQ(m_page->saveAllButton()->text(), "Save All(1)");
}

TEST_F(RepairRecordPage, SaveAllAsksForAFolderAndOpensTheExportSheetWithTheTickedRecords)
{
    // Kept in filing order, because the sheet's list is compared as a whole, order included.
    Records ticked;
    for (const char* name : {"a.mp4", "b.jpg", "c.pdf"}) {
        const RepairFileType kind = QString::fromLatin1(name).endsWith("mp4") ? VideoRepair
                                    : QString::fromLatin1(name).endsWith("jpg") ? PhotoRepair
                                                                                : DocumentRepair;
        auto model = record(kind, QString::fromLatin1(name));
        model->setStateValue(1);
        ticked << model;
    }
    record(AudioRepair, QStringLiteral("d.mp3")); // not ticked
    makePage();
    EXPECT_EQ(m_page->saveAllButton()->text(), "Save All(3)");
    const QString folder = m_dir.filePath(QStringLiteral("out"));
    QDir().mkpath(folder);
    // Replaces the check for a writable folder, so the result does not hang on the rights of the
    // temporary folder.
    RepairRecordViewController::setWritableCheckForTesting([](const QString&) { return true; });
    m_page->saveAllAction();
    auto* panel = qobject_cast<QFileDialog*>(Utilities::currentSheet());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
    panel->setDirectory(folder);
    panel->selectFile(folder);
    // QFileDialog declares accept() protected while QDialog has it public. The call is virtual, so
    // the cast gets past the access rule and the file dialog's own version still runs.
    static_cast<QDialog*>(panel)->accept();
    EXPECT_EQ(m_page->exportWindowController(), nullptr) << "opened 0.1 s later";
    // The manual clock stands still until this step, which reaches the 0.1 s delay exactly.
    step(100ms);
    ExportWindowController* sheet = m_page->exportWindowController();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->repairedFileModels(), ticked);
    EXPECT_TRUE(m_page->isExportAll());
    // Saving logs three events under this action; two of them are checked by their text.
    EXPECT_EQ(labelsOf("Click_Save").size(), 3);
    EXPECT_TRUE(labelsOf("Click_Save").contains("Sidebar"));
    EXPECT_TRUE(labelsOf("Click_Save").contains("Normal|Save_ListAll|NotConvert|null|History"));
    sheet->closeSheetWindow();
}

TEST_F(RepairRecordPage, AFolderNotWritableGetsTheMessageAndNoSheet)
{
    record(VideoRepair, QStringLiteral("a.mp4"));
    makePage();
    RepairRecordViewController::setWritableCheckForTesting([](const QString&) { return false; });
    // Exports a single row, so the page must not be marked as exporting everything.
    m_page->exportRepairedFile(0);
    EXPECT_FALSE(m_page->isExportAll());
    auto* panel = qobject_cast<QFileDialog*>(Utilities::currentSheet());
    ASSERT_NE(panel, nullptr);
    panel->selectFile(m_dir.path());
    static_cast<QDialog*>(panel)->accept();
    // Goes well past the 100 ms after which the export sheet would open, so its absence means it
    // was not merely late.
    step(200ms);
    EXPECT_NE(qobject_cast<AlertWindowController*>(Utilities::currentSheet()), nullptr);
    EXPECT_EQ(m_page->exportWindowController(), nullptr);
}

TEST_F(RepairRecordPage, PreviewStatusFollowsTheFixResult)
{
    // Pairs of fix result and expected preview status. The last one, 9, lies outside 0 to 3 and
    // shows that other values fall back to 0.
    const std::pair<quint64, quint64> statuses[] = {{0, 6}, {1, 5}, {2, 7}, {3, 8}, {9, 0}};
    for (const auto& [fix, status] : statuses)
        EXPECT_EQ(RepairRecordViewController::previewStatusForFixResult(fix), status) << fix;

    record(VideoRepair, QStringLiteral("a.mp4"), 1);
    makePage();
    m_page->previewRepairedFile(0);
    auto* preview = qobject_cast<FilePreviewWindowController*>(Utilities::currentSheet());
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isRepairCordEntry());
    EXPECT_TRUE(preview->hideAIActionButtons());
    ASSERT_EQ(labelsOf("Click_Preview").size(), 2);
    EXPECT_TRUE(labelsOf("Click_Preview").last().endsWith("|Fast|History"));
    preview->closeSheetWindow();
}

TEST_F(RepairRecordPage, RowsOutOfRangeAreIgnored)
{
    auto kept = record(VideoRepair, QStringLiteral("a.mp4"));
    makePage();
    // There is one record, so row 0 alone is valid; 1 is the first row past the end and -1 the
    // usual "no row" index.
    for (int row : {-1, 1, 5}) {
        m_page->updateItemSelection(row, true);
        m_page->deleteItem(row);
        m_page->exportRepairedFile(row);
        m_page->previewRepairedFile(row);
    }
    EXPECT_EQ(engineList().size(), 1);
    EXPECT_EQ(kept->stateValue(), 0);
    EXPECT_EQ(Utilities::currentSheet(), nullptr);
    // Nothing is logged either, so the row has to be checked before an event is recorded.
    EXPECT_TRUE(VyGALogManager::shared().recordedEvents().isEmpty());
}

TEST_F(RepairRecordPage, DeletingTheLastRowOfARepairListShowsTheEmptyViewAndKeepsTheFile)
{
    record(VideoRepair, QStringLiteral("a.mp4"));
    makePage(true, VideoRepair);
    // The cast gives null when the row has no cell of this type, which the next line catches
    // before the cell is used.
    auto* cell = qobject_cast<RepairRecordCellView*>(m_page->tableView()->viewAtRow(0, "main"));
    ASSERT_NE(cell, nullptr);
    cell->deleteButton()->click();
    EXPECT_TRUE(engineList().isEmpty());
    EXPECT_TRUE(m_page->emptyView()->isVisible());
    EXPECT_TRUE(QFile::exists(m_dir.filePath("a.mp4")));
    EXPECT_EQ(labelsOf("Click_Remove"), QStringList{"1|History"});
    // Its Go to Repair Files goes straight back to the list.
    QList<RepairFileType> kinds;
    m_page->setRepairFunctionBlock([&](RepairFileType kind) { kinds << kind; });
    // A repair list already has its kind, so the button calls the block with it directly, where
    // the sidebar page opens the panel of cards.
    m_page->goToRepairButton()->click();
    EXPECT_EQ(kinds, QList<RepairFileType>{VideoRepair});
    EXPECT_FALSE(m_page->isRepairEntryPanelShown());
}

TEST_F(RepairRecordPage, ARecordFiledWhileHiddenShowsWhenShownAgain)
{
    record(VideoRepair, QStringLiteral("a.mp4"));
    makePage(true, VideoRepair);
    m_page->filterMenuWindow(); // made with the page
    m_page->hide();
    // Goes straight into the shared list with no word to the page.
    auto later = record(VideoRepair, QStringLiteral("b.mp4"));
    m_page->show();
    // No events are processed in between, so the refresh has to happen within show() itself.
    EXPECT_EQ(m_page->displayItems().size(), 2);
    EXPECT_EQ(m_page->displayItems().last(), later);
}

TEST_F(RepairRecordPage, NoTooltipStaysAfterDeletingTheHoveredRowOrHidingThePage)
{
    record(VideoRepair, QStringLiteral("a.mp4"));
    record(VideoRepair, QStringLiteral("b.mp4"));
    makePage();
    auto* cell = qobject_cast<RepairRecordCellView*>(m_page->tableView()->viewAtRow(0, "main"));
    ASSERT_NE(cell, nullptr);
    // The three points are the local, scene and global positions; the event is sent by hand, so
    // the real pointer plays no part.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), cell->deleteButton()->mapToGlobal(QPointF(2, 2)));
    QCoreApplication::sendEvent(cell->deleteButton(), &enter);
    step(100ms);
    // Deletes the row 100 ms into the hover. The 400 ms step that follows is as long as the wait
    // that brings up the name's tooltip further down, so a tooltip still waiting for the removed
    // row would come out then.
    cell->deleteButton()->click();
    EXPECT_FALSE(RepairRecordTooltipPresenter::shared().isShown());
    step(400ms);
    EXPECT_FALSE(RepairRecordTooltipPresenter::shared().isShown());

    // Looked up again because row 0 now stands for the other record, and the old pointer need not
    // be its cell.
    cell = qobject_cast<RepairRecordCellView*>(m_page->tableView()->viewAtRow(0, "main"));
    ASSERT_NE(cell, nullptr);
    QEnterEvent enterName(QPointF(2, 2), QPointF(2, 2), cell->nameLabel()->mapToGlobal(QPointF(2, 2)));
    QCoreApplication::sendEvent(cell->nameLabel(), &enterName);
    step(400ms);
    ASSERT_TRUE(RepairRecordTooltipPresenter::shared().isShown());
    m_page->hide();
    // Checked before and after more time passes: the tooltip goes at once with the page, and no
    // waiting one brings it back.
    EXPECT_FALSE(RepairRecordTooltipPresenter::shared().isShown());
    step(400ms);
    EXPECT_FALSE(RepairRecordTooltipPresenter::shared().isShown());
}

// The sidebar loads the page hidden, at a widget's default size, and places it only when it is
// chosen: the rows must take the page's width at that first show, not at a later resize.
struct FirstShowCase
{
    const char* name;
    bool shownEmptyFirst; // the page was shown with no records, hidden, and a repair came in
};

// Joins the page fixture to GetParam(), which TEST_P needs.
class RepairRecordFirstShow : public RepairRecordPage, public ::testing::WithParamInterface<FirstShowCase>
{
};

TEST_P(RepairRecordFirstShow, RowsHaveTheirFullWidthAtFirstShow)
{
    // The window is already on screen when the page is made, unlike in makePage(), so the page
    // alone goes from hidden to shown.
    m_window->show();
    m_page = new RepairRecordViewController(m_window.get());
    m_page->view()->hide();
    if (GetParam().shownEmptyFirst) {
        // Deliberately narrower than the later 960: rows that kept the first width would be 852
        // wide instead of 912.
        m_page->setGeometry(0, 0, 900, 700);
        m_page->show();
        QCoreApplication::processEvents();
        m_page->hide();
    }
    record(VideoRepair, QStringLiteral("holiday.mp4"));
    record(PhotoRepair, QStringLiteral("beach.jpg"));
    // Qt holds back the resize event of a hidden widget until it is shown, so the new width
    // reaches the page as part of its first show.
    m_page->setGeometry(0, 0, 960, 700);
    m_page->show();
    QCoreApplication::processEvents();

    TableView* table = m_page->tableView();
    // The table is 48 narrower than the page, which gives 912.
    const int width = 960 - 48;
    EXPECT_EQ(table->width(), width);
    for (int row = 0; row < 2; ++row) {
        auto* cell = qobject_cast<RepairRecordCellView*>(table->viewAtRow(row, "main"));
        ASSERT_NE(cell, nullptr) << row;
        EXPECT_EQ(table->rowViewAtRow(row)->width(), width) << row;
        EXPECT_EQ(cell->width(), width) << row;
        for (QWidget* part : {static_cast<QWidget*>(cell->nameLabel()), static_cast<QWidget*>(cell->typeLabel()),
                              static_cast<QWidget*>(cell->sizeLabel()), static_cast<QWidget*>(cell->saveButton())}) {
            EXPECT_TRUE(part->isVisibleTo(m_page)) << row;
            // geometry() is relative to a widget's parent, so it is measured against the cell's
            // own rectangle to catch parts that are cut off or pushed outside.
            EXPECT_TRUE(cell->rect().contains(part->geometry())) << row;
        }
        EXPECT_FALSE(cell->sizeLabel()->text().isEmpty());
    }
}

// The name becomes part of the test's name, so it has to be unique and made of letters, digits and
// underscores; that is why there are no hyphens here as in the other case tables.
INSTANTIATE_TEST_SUITE_P(Paths, RepairRecordFirstShow,
                         ::testing::Values(FirstShowCase{"loaded_hidden", false}, FirstShowCase{"shown_empty_first", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RepairRecordPage, StripesAndHoverFollowTheListScrollingUnderAStillPointer)
{
    // The records have no result files, as rows are all this needs. Thirty rows of 64 make 1920,
    // more than the page's height of 800, so the list can scroll.
    for (int i = 0; i < 30; ++i)
        record(VideoRepair, QStringLiteral("f%1.mp4").arg(i), 1, false);
    makePage();
    TableView* table = m_page->tableView();
    const auto rowAt = [table](int row) { return qobject_cast<RepairRecordTableRowView*>(table->rowViewAtRow(row)); };
    // Moves the pointer away from the window first, so that no row starts out hovered and the
    // plain stripes can be read: row 0 clear, row 1 tinted.
    QCursor::setPos(m_window->mapToGlobal(QPoint(2000, 2000)));
    ASSERT_NE(rowAt(0), nullptr);
    EXPECT_EQ(rowAt(0)->currentBackgroundColor().color(), QColor(Qt::transparent));
    EXPECT_EQ(rowAt(1)->currentBackgroundColor().color(), ColorRepair::repairRecordCellColor().color());

    // The pointer rests over row 1; scrolling by one row brings row 2 under it.
    QCursor::setPos(rowAt(1)->mapToGlobal(QPoint(300, 32)));
    // Has the row look at the pointer again right away, without waiting for an enter event.
    rowAt(1)->configure(1);
    EXPECT_EQ(rowAt(1)->currentBackgroundColor().color(), ColorRepair::repairRecordCellHoverColor().color());
    auto* cell1 = qobject_cast<RepairRecordCellView*>(table->viewAtRow(1, "main"));
    EXPECT_TRUE(cell1->isHovered());
    // The pointer stays where it is while the rows move up by one height of 64, so the hover has
    // to pass from row 1 to row 2 without any mouse movement.
    m_page->scrollView()->verticalScrollBar()->setValue(64);
    QCoreApplication::processEvents();
    EXPECT_EQ(rowAt(2)->currentBackgroundColor().color(), ColorRepair::repairRecordCellHoverColor().color());
    EXPECT_TRUE(qobject_cast<RepairRecordCellView*>(table->viewAtRow(2, "main"))->isHovered());
    EXPECT_FALSE(qobject_cast<RepairRecordCellView*>(table->viewAtRow(1, "main"))->isHovered());

    // Only the shown rows (plus one) have widgets; a scrolled-in row reuses a cell.
    const int shown = m_page->scrollView()->viewport()->height() / 64 + 2;
    EXPECT_LE(table->shownRows().size(), shown + 1);
    const int made = table->allocatedViewCount();
    m_page->scrollView()->verticalScrollBar()->setValue(64 * 20);
    QCoreApplication::processEvents();
    // Jumping to row 20 replaces the visible rows, yet at most 4 new views may be made; the rest
    // must be reused.
    EXPECT_LE(table->allocatedViewCount(), made + 4);
    auto* reused = qobject_cast<RepairRecordCellView*>(table->viewAtRow(20, "main"));
    ASSERT_NE(reused, nullptr);
    // A reused cell must drop what it held for its former row: the row number, the name and the
    // tooltip text are all checked.
    EXPECT_EQ(reused->row(), 20);
    EXPECT_EQ(reused->nameLabel()->text(), "src-f20.mp4");
    EXPECT_EQ(reused->nameTooltip()->text(), "src-f20.mp4");
}

TEST_F(RepairRecordPage, RepairEntryCardsAndTheMask)
{
    makePage();
    EXPECT_TRUE(m_page->emptyView()->isVisible());
    QList<RepairFileType> kinds;
    m_page->setRepairFunctionBlock([&](RepairFileType kind) { kinds << kind; });
    m_page->goToRepairButton()->click();
    EXPECT_TRUE(m_page->isRepairEntryPanelShown());
    // The panel spans the page along its bottom edge: 270 high, so it starts at 530.
    EXPECT_EQ(m_page->repairEntryPanelView()->geometry(), QRect(0, 800 - 270, 1140, 270));
    // A left margin of 24, four cards of 198 and three gaps of 20 end at 876.
    EXPECT_EQ(m_page->repairEntryCards().last()->geometry().right() + 1, 24 + 4 * 198 + 3 * 20);
    step(150ms);

    // The dimmed area closes the panel and calls nothing.
    QTest::mouseClick(m_page->repairEntryMaskView(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(m_page->isRepairEntryPanelShown()) << "fading out";
    // The panel still counts as shown right after the click, and closes once this time has passed.
    step(160ms);
    EXPECT_FALSE(m_page->isRepairEntryPanelShown());
    EXPECT_TRUE(kinds.isEmpty());
    m_page->hideRepairEntryPanel(); // already closed: nothing

    // "File Repair" calls the block with 6 and closes the panel; hover swaps the picture.
    m_page->showRepairEntryPanel();
    step(150ms);
    // The second card is the one for files; its click must hand DocumentRepair to the block once.
    RepairEntryCardView* fileCard = m_page->repairEntryCards().at(1);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), fileCard->mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(fileCard, &enter);
    EXPECT_EQ(fileCard->shownImageName(), "repairRecord_doc_hover");
    EXPECT_EQ(fileCard->titleLabel()->font().weight(), QFont::DemiBold);
    QTest::mouseClick(fileCard, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(kinds, QList<RepairFileType>{DocumentRepair});
    step(160ms);
    EXPECT_FALSE(m_page->isRepairEntryPanelShown());
}

TEST_F(RepairRecordPage, EntryStyleMovesTheTitle)
{
    makePage(true, VideoRepair);
    EXPECT_EQ(m_page->titleLabel()->y(), 24);
    EXPECT_FALSE(m_page->filterBtn()->isEnabled());
    // makePage() just overwrites the pointer, so without this the first page would stay in the
    // window beside the second.
    delete m_page;
    makePage();
    // The sidebar page places its title 40 lower than the repair list does, and its filter button
    // can be used.
    EXPECT_EQ(m_page->titleLabel()->y(), 64);
    EXPECT_TRUE(m_page->filterBtn()->isEnabled());
}

} // namespace
