// The file table of the repaired-results page: reloads, order, ticks and the select-all box, the
// label, advanced repair (the busy alert, the rows handed to the sheet, the ticks after it), rows
// whose model the engine let go, and a selection that follows its row through a re-sort.
#include "RepairedResultsTestSupport.h"

#include <QLabel>
#include <QTest>

#include <ZuDizudor/VyTButton.h>
#include <ZuDizudor/VyTView.h>

#include "CustomUI/Button/CheckBoxBtn.h"
#include "CustomUI/View/TrackingAreaView.h"
#include "Model/PreviewViewModel.h"
#include "WindowController/AlertWindowController.h"
#include "WindowController/ExportWindowController.h"
#include "WindowController/ProRepairWindowController.h"

namespace {

using RepairedResultsTest::Page;
using RepairedResultsTest::engineList;

// Adds nothing to Page except a suite name for the tests below.
class RepairedFileList : public Page
{
};

// The empty list is reloaded first, so the same page is then seen changing from its empty view to
// a table, and the first reload that finds files is the one that makes the selection.
TEST_F(RepairedFileList, RepeatedReloadsAddNoRowsAndAnEmptyListShowsTheEmptyView)
{
    makePage(VideoRepair);
    m_page->reloadData();
    EXPECT_TRUE(m_page->emptyView()->isVisible());
    EXPECT_EQ(m_page->emptyText()->text(), QStringLiteral("No repaired files"));
    EXPECT_EQ(m_page->emptyView()->geometry().top(), 5);

    repaired(VideoRepair, "a.mp4", 1);
    repaired(VideoRepair, "b.mp4", 1);
    repaired(PhotoRepair, "other-kind.jpg", 1); // another kind's list
    // Three reloads run over the same two video files: a reload that appended to the rows would
    // end with six.
    for (int i = 0; i < 3; ++i)
        m_page->reloadData();
    EXPECT_EQ(m_page->repairedViewModels().size(), 2);
    EXPECT_FALSE(m_page->emptyView()->isVisible());
    EXPECT_EQ(m_page->tableView()->numberOfRows(), 2);
    // The comparison is between shared pointers, so the page must hold the very row object that
    // stands in its list, not an equal copy.
    EXPECT_EQ(m_page->selectedFileModel(), row(0)) << "the first reload that finds files selects row 0";
    EXPECT_EQ(m_page->tableView()->selectedRow(), 0);
}

// One ordering case. The name becomes the last part of the test's name, so it has to be unique and
// made of letters, digits or underscores.
struct OrderCase
{
    const char* name;
    quint64 tool;
    // As these tests use the values, 0 is repaired by advanced repair, 1 is repaired, 2 is failed
    // and 3 is failed by advanced repair too.
    QList<std::pair<const char*, quint64>> files; // name, fix result, in list order
    QStringList expected;
};

// Page is already a gtest fixture, so WithParamInterface is all it needs to offer GetParam().
class RowOrder : public RepairedResultsTest::Page, public ::testing::WithParamInterface<OrderCase>
{
};

TEST_P(RowOrder, SortsByFixResultThenCapableFilesFirst)
{
    const OrderCase& c = GetParam();
    makePage(c.tool);
    // The files enter the engine's list in the order of the case. In each case that order differs
    // from the expected one, so a page that did not sort would fail.
    for (const auto& [name, fixResult] : c.files)
        repaired(c.tool, QString::fromLatin1(name), fixResult);
    m_page->reloadData();
    EXPECT_EQ(rowNames(), c.expected);
}

// The fix result is the first key, lower values on top; files that tie on it are split by whether
// their extension suits the tool's advanced repair. In mp4BeforeZip all three results are 1, so
// y.mp4 moves up and x.zip stays ahead of z.zip. In runTogetherEntriesMatch sr2 counts as capable
// for audio, so c.sr2 passes a.ogg. In noExtensionIsNotCapable the upper-case MKV still counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowOrder,
    ::testing::Values(
        OrderCase{"results", VideoRepair, {{"d.mp4", 3}, {"c.mp4", 2}, {"b.mp4", 1}, {"a.mp4", 0}},
                  {"a.mp4", "b.mp4", "c.mp4", "d.mp4"}},
        OrderCase{"mp4BeforeZip", VideoRepair, {{"x.zip", 1}, {"y.mp4", 1}, {"z.zip", 1}}, {"y.mp4", "x.zip", "z.zip"}},
        OrderCase{"psdBeforeDocxOnDocuments", DocumentRepair, {{"a.docx", 2}, {"b.psd", 2}, {"c.mp4", 2}},
                  {"b.psd", "a.docx", "c.mp4"}},
        OrderCase{"runTogetherEntriesMatch", AudioRepair, {{"a.ogg", 1}, {"b.mp3", 1}, {"c.sr2", 1}},
                  {"b.mp3", "c.sr2", "a.ogg"}},
        OrderCase{"noExtensionIsNotCapable", VideoRepair, {{"noext", 2}, {"e.MKV", 2}}, {"e.MKV", "noext"}}),
    [](const auto& info) { return std::string(info.param.name); });

// supportsAdvancedRepair is static and works from the path and the tool alone, so no page or
// fixture is needed and the paths need not exist.
TEST(RepairedFileExtensionTest, ExtensionsAreSearchedInTheToolsText)
{
    struct Case
    {
        const char* path;
        quint64 tool;
        bool capable;
    };
    // The same extension can differ by tool: mp4 is capable for video but not for documents, psd
    // the other way round. A piece of an entry is enough, so "a.m" passes for video. A plain text
    // search would find an empty extension in any text, so "noext" has to be turned down
    // separately.
    const Case cases[] = {
        {"a.mp4", VideoRepair, true},  {"a.MOV", VideoRepair, true},  {"a.jpg", PhotoRepair, true},
        {"a.sr2", PhotoRepair, true},  {"a.mp3", AudioRepair, true},  {"a.ogg", AudioRepair, false},
        {"a.psd", DocumentRepair, true}, {"a.mp4", DocumentRepair, false}, {"a.docx", DocumentRepair, false},
        {"a.psd", VideoRepair, false}, {"noext", VideoRepair, false}, {"a.m", VideoRepair, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RepairedFileViewController::supportsAdvancedRepair(QString::fromLatin1(c.path), c.tool), c.capable)
            << c.path << " on tool " << c.tool;
}

// One eligible row is ticked through select-all, then a file with each of the four fix results
// arrives before the next reload. That reload has to tick the new eligible rows without another
// click.
TEST_F(RepairedFileList, ARowRepairedWhileSelectAllIsOnIsTickedOnlyWhenEligible)
{
    makePage(VideoRepair);
    repaired(VideoRepair, "a.mp4", 1);
    m_page->reloadData();
    // The action is called directly, not through a click, so the box gets its new state first. The
    // states are 1 for on, 0 for off and -1 for mixed.
    m_page->selectAllBtn()->setState(1);
    m_page->selectAllAction(m_page->selectAllBtn());
    ASSERT_EQ(m_page->selectAllBtn()->state(), 1);

    struct Case
    {
        const char* name;
        quint64 fixResult;
        qint64 tick;
    };
    // Fix results 0 and 1 make a row eligible for a tick; 2 and 3 do not.
    const Case cases[] = {{"b.mp4", 0, 1}, {"c.mp4", 1, 1}, {"d.mp4", 2, 0}, {"e.mp4", 3, 0}};
    for (const Case& c : cases)
        repaired(VideoRepair, QString::fromLatin1(c.name), c.fixResult);
    m_page->reloadData();
    for (const auto& vm : m_page->repairedViewModels()) {
        const QString name = QFileInfo(vm->filePath()).fileName();
        // Rows are matched to cases by file name because sorting mixes a.mp4 in among them. It has
        // no case of its own, so the search ends at std::end and the expected tick is the 1 it had
        // before the reload.
        const auto it = std::find_if(std::begin(cases), std::end(cases), [&](const Case& c) { return name == c.name; });
        const qint64 expected = it == std::end(cases) ? 1 : it->tick;
        EXPECT_EQ(vm->selectState(), expected) << name.toStdString();
        for (const auto& p : vm->previewModels())
            EXPECT_EQ(p->selectState(), expected) << "a ticked row ticks its result files";
    }
    EXPECT_EQ(m_page->selectAllBtn()->state(), 1) << "the failed rows do not count";
    // Three is a.mp4, which kept its tick, plus b.mp4 and c.mp4; d.mp4 and e.mp4 are left out of
    // the count and of the label's number.
    EXPECT_EQ(m_page->selectCount(), 3u);
    EXPECT_EQ(m_page->selectAllText()->text(), QStringLiteral("Select all files repaired successfully(3)"));
}

// The page starts with failed rows only, where there is nothing to tick, and then gains two
// eligible rows whose boxes are clicked one at a time.
TEST_F(RepairedFileList, TheBoxAndTheExportButtonFollowTheTicks)
{
    makePage(VideoRepair);
    repaired(VideoRepair, "failed.wmv", 2);
    repaired(VideoRepair, "advanced-failed.mp4", 3);
    m_page->reloadData();
    EXPECT_FALSE(m_page->selectAllBtn()->isEnabled()) << "only failed rows";
    EXPECT_EQ(m_page->selectAllBtn()->state(), 0);
    EXPECT_FALSE(m_page->exportBtn()->isEnabled());
    EXPECT_EQ(m_page->exportBtn()->text(), QStringLiteral("Export Selected"));
    EXPECT_EQ(m_page->selectAllText()->text(), QStringLiteral("Select all files repaired successfully(0)"));

    repaired(VideoRepair, "a.mp4", 1);
    repaired(VideoRepair, "b.mp4", 0);
    m_page->reloadData();
    // The steps below address rows by index, so the order is asserted first: rows 0 and 1 are the
    // eligible ones, rows 2 and 3 the failed ones.
    ASSERT_EQ(rowNames(), (QStringList{"b.mp4", "a.mp4", "failed.wmv", "advanced-failed.mp4"}));
    EXPECT_TRUE(m_page->selectAllBtn()->isEnabled());

    // Each step clicks one row's box; the header box, the count and the button follow.
    struct Step
    {
        int row;
        int box;
        quint64 count;
    };
    // Ticking row 0 leaves one of two eligible rows on, so the box is mixed (-1). Ticking row 1
    // completes the set (1). Clicking row 0 again goes back to mixed, and clicking row 1 again
    // clears everything (0). The failed rows never keep the box from reaching 1.
    const Step steps[] = {{0, -1, 1}, {1, 1, 2}, {0, -1, 1}, {1, 0, 0}};
    for (const Step& s : steps) {
        // The cell is fetched anew at each step, so no step relies on a cell from before the last
        // click.
        TableCellView* c = cell(s.row);
        ASSERT_NE(c, nullptr);
        QTest::mouseClick(c->checkBox(), Qt::LeftButton);
        EXPECT_EQ(m_page->selectAllBtn()->state(), s.box) << "after clicking row " << s.row;
        EXPECT_EQ(m_page->selectCount(), s.count);
        // A mixed box is -1 and so not 0: one ticked row is enough to enable the export button.
        EXPECT_EQ(m_page->exportBtn()->isEnabled(), s.box != 0);
    }

    // A mixed box counts as on: select-all ticks every eligible row and leaves the failed ones.
    QTest::mouseClick(cell(0)->checkBox(), Qt::LeftButton);
    ASSERT_EQ(m_page->selectAllBtn()->state(), -1);
    // The state is not set by hand here, so the action itself meets the mixed box and has to
    // resolve it to on.
    m_page->selectAllAction(m_page->selectAllBtn());
    EXPECT_EQ(m_page->selectAllBtn()->state(), 1);
    EXPECT_EQ(row(0)->selectState(), 1);
    EXPECT_EQ(row(1)->selectState(), 1);
    EXPECT_EQ(row(2)->selectState(), 0);
    EXPECT_EQ(m_page->selectCount(), 2u);
    // The page's index and the table's highlighted row are separate values, and ticking must not
    // pull them apart.
    EXPECT_EQ(m_page->tableView()->selectedRow(), int(m_page->tableViewSelectedIndex()));
}

// The label is pressed in three situations in turn: no rows, failed rows only, and one eligible
// row.
TEST_F(RepairedFileList, TheLabelTogglesTheBoxOnlyWhenItCan)
{
    makePage(VideoRepair);
    // The click goes to the tracking view of the label, not to the box, so the label's own path is
    // what changes the state.
    const auto press = [this] { QTest::mouseClick(m_page->selectAllTextTrack(), Qt::LeftButton); };
    press(); // empty list
    EXPECT_EQ(m_page->selectAllBtn()->state(), 0);

    repaired(VideoRepair, "failed.wmv", 2);
    m_page->reloadData();
    press(); // box disabled
    EXPECT_EQ(m_page->selectAllBtn()->state(), 0);
    EXPECT_EQ(row(0)->selectState(), 0);

    repaired(VideoRepair, "a.mp4", 1);
    m_page->reloadData();
    press();
    EXPECT_EQ(m_page->selectAllBtn()->state(), 1);
    // Row 0 is now a.mp4: its result 1 sorts above the 2 of failed.wmv, which was row 0 before
    // this reload.
    EXPECT_EQ(m_page->repairedViewModels().at(0)->selectState(), 1);
    press();
    EXPECT_EQ(m_page->selectAllBtn()->state(), 0);
    EXPECT_EQ(m_page->repairedViewModels().at(0)->selectState(), 0);
}

// The chosen row decides the extension, and the sheet receives the rows that share it whatever
// their fix result, b.mov with its successful 1 included.
TEST_F(RepairedFileList, AdvancedRepairOfAnUpperCaseMovHandsEveryMovRowToTheSheet)
{
    makePage(VideoRepair);
    const auto chosen = repaired(VideoRepair, "A.MOV", 2);
    repaired(VideoRepair, "b.mov", 1);
    repaired(VideoRepair, "c.Mov", 3);
    repaired(VideoRepair, "d.mp4", 2);
    repaired(VideoRepair, "e.movx", 2);
    m_page->reloadData();
    // The row is looked up by its model because sorting has moved it: b.mov (1) now stands above
    // A.MOV (2), although A.MOV was repaired first.
    std::shared_ptr<RepairedFileViewModel> chosenRow;
    for (const auto& vm : m_page->repairedViewModels())
        if (vm->model() == chosen)
            chosenRow = vm;
    // startProRepair takes no argument, so the row it works on has to be set beforehand.
    m_page->setProRepairFileModel(chosenRow);
    m_page->startProRepair();
    auto* sheet = top<ProRepairWindowController>();
    ASSERT_NE(sheet, nullptr);
    QStringList handed;
    for (const auto& vm : sheet->repairedViewModels())
        handed << QFileInfo(vm->filePath()).fileName();
    // Letter case is ignored, but the extension must match as a whole: e.movx stays out even
    // though it begins with mov and has the same result as A.MOV.
    EXPECT_EQ(handed, (QStringList{"b.mov", "A.MOV", "c.Mov"})) << "in row order";
    EXPECT_EQ(sheet->selectedFileModel(), chosenRow);
}

// Each kind has a busy flag of its own in the engine, so the check is run once per kind with a
// fresh page.
TEST_F(RepairedFileList, AdvancedRepairWhileTheKindIsRepairingShowsTheWaitAlert)
{
    struct Case
    {
        RepairFileType kind;
        // The setter of the kind's busy flag, held as a pointer to member so that one loop can
        // serve all four kinds.
        void (RepairFileManager::*busy)(bool);
    };
    const Case cases[] = {{VideoRepair, &RepairFileManager::setRepairingVideo},
                          {PhotoRepair, &RepairFileManager::setRepairingImage},
                          {DocumentRepair, &RepairFileManager::setRepairingDocumnet},
                          {AudioRepair, &RepairFileManager::setRepairingAudio}};
    for (const Case& c : cases) {
        auto& engine = RepairFileManager::defaultManager();
        (engine.*c.busy)(true);
        makePage(c.kind);
        // The same a.mp4 serves each kind, DocumentRepair too, where mp4 is not an advanced-repair
        // extension: the alert depends on the flag, not on the file.
        repaired(c.kind, "a.mp4", 2);
        m_page->reloadData();
        m_page->setProRepairFileModel(row(0));
        m_page->startProRepair();
        auto* alert = top<AlertWindowController>();
        ASSERT_NE(alert, nullptr) << "kind " << c.kind;
        EXPECT_EQ(alert->alertStyle(), 0u);
        EXPECT_TRUE(alert->findChildren<QLabel*>().size() > 0);
        // The message is searched for among all labels of the alert, and one label has to match
        // the whole text.
        bool found = false;
        for (QLabel* label : alert->findChildren<QLabel*>())
            found |= label->text() == QStringLiteral("Please wait for all files to be repaired before performing advanced repair.");
        EXPECT_TRUE(found);
        alert->closeAction();
        TestSupport::flushEvents();
        (engine.*c.busy)(false);
        // The page is torn down by hand so that the next kind can make its own. The pointer is
        // cleared after the delete so that nothing later uses a dangling page, and the engine's
        // list is emptied separately because it outlives the page.
        settlePreview();
        delete m_page;
        m_page = nullptr;
        engineList(c.kind).clear();
    }
}

// The sheet is opened twice for the same failed row and closed once with each answer. The new
// results get their tick only after answer 1.
TEST_F(RepairedFileList, AfterAdvancedRepairAnsweredOneTheNewResultsAreTickedUnderSelectAll)
{
    makePage(VideoRepair);
    repaired(VideoRepair, "a.mp4", 1);
    const auto failed = repaired(VideoRepair, "b.mp4", 2);
    m_page->reloadData();
    m_page->selectAllBtn()->setState(1);
    m_page->selectAllAction(m_page->selectAllBtn());
    ASSERT_EQ(row(1)->selectState(), 0);
    // The row is kept as a pointer, not an index, because with fix result 0 b.mp4 would sort above
    // a.mp4.
    const auto failedRow = row(1);

    // Answer 0 goes first, while the row is still unticked; after answer 1 it is ticked.
    for (const qint64 response : {qint64(0), qint64(1)}) {
        m_page->setProRepairFileModel(failedRow);
        m_page->startProRepair();
        auto* sheet = top<ProRepairWindowController>();
        ASSERT_NE(sheet, nullptr);
        // The advanced repair produced files.
        failed->setFixResult(0);
        // The new file is added while the sheet is open, so the page finds it when the sheet
        // closes.
        failedRow->proFixModels() << std::make_shared<PreviewViewModel>(output("b-pro.mp4", VideoRepair));
        // The qualified call runs the base class's rightButtonAction directly, past any override
        // in the sheet's class; closeAction stands for answer 0.
        if (response == 1)
            sheet->SheetWindowController::rightButtonAction();
        else
            sheet->closeAction();
        TestSupport::flushEvents();
        // No reload is called here, so the tick can come only from what the page does with the
        // sheet's answer.
        EXPECT_EQ(failedRow->selectState(), response) << "response " << response;
        // The model goes back to failed so that the second pass starts from the same state as the
        // first.
        failed->setFixResult(2);
    }
    EXPECT_EQ(m_page->tableView()->selectedRow(), int(m_page->tableViewSelectedIndex()));
}

// ---- Rows whose model is gone --------------------------------------------------------------------

TEST_F(RepairedFileList, ARowWhoseModelWasReleasedIsDroppedAndNeverExported)
{
    makePage(VideoRepair);
    // These pointers are not const because the test has to give up its own share of each model.
    // The rows do not keep a model alive, so it goes once the engine and the test have both let
    // go.
    auto a = repaired(VideoRepair, "a.mp4", 1);
    auto b = repaired(VideoRepair, "b.mp4", 1);
    auto c = repaired(VideoRepair, "c.mp4", 2);
    m_page->reloadData();
    m_page->selectAllBtn()->setState(1);
    m_page->selectAllAction(m_page->selectAllBtn());
    // Select c (row 2), then the engine lets go of b and c.
    m_page->tableViewSelectionDidChange(2);
    ASSERT_EQ(m_page->selectedFileModel()->model(), c);
    const auto rowB = row(1);
    // Leaving the engine's list is only half of the release: b and c still hold the models until
    // they are reset below.
    engineList(VideoRepair).removeOne(b);
    engineList(VideoRepair).removeOne(c);
    b.reset();
    c.reset();
    // 0 is also the value of an exportable file, so the fix result alone cannot tell a dead row
    // from a good one.
    ASSERT_EQ(rowB->fixResult(), 0u) << "a row without its model reads as advanced-repaired";

    // Before the reload the dead row is still listed: "Export Selected" skips it.
    m_page->exportAction();
    choose(m_dir.path());
    TestSupport::flushEvents();
    auto* sheet = top<ExportWindowController>();
    ASSERT_NE(sheet, nullptr);
    // b.mp4 was ticked but has no model, and c.mp4 failed and was never ticked, so a.mp4 alone
    // remains.
    EXPECT_EQ(sheet->repairedFileModels(), (QList<std::shared_ptr<RepairedFileModel>>{a}));
    sheet->closeAction();
    TestSupport::flushEvents();

    m_page->reloadData();
    EXPECT_EQ(rowNames(), QStringList{"a.mp4"});
    // The selected row 2 is gone together with its model, so the selection falls back to row 0.
    EXPECT_EQ(m_page->tableViewSelectedIndex(), 0u);
    EXPECT_EQ(m_page->tableView()->selectedRow(), 0);
    EXPECT_EQ(m_page->selectedFileModel()->model(), a);
    EXPECT_EQ(row(0)->selectState(), 1) << "the live row keeps its tick";
    EXPECT_EQ(m_page->selectAllBtn()->state(), 1);

    // The engine empties its list (going home): no rows, the empty view, nothing to export.
    engineList(VideoRepair).clear();
    // The row object is kept past its model so that a dead row can still be passed to export and
    // advanced repair below.
    const auto rowA = row(0);
    // The weak pointer has to be taken before the reset; it shows when the model goes without
    // keeping it alive.
    const std::weak_ptr<RepairedFileModel> released = a;
    a.reset();
    // The export above copies on a worker that holds the model until the copy ends: the model is
    // gone only then, and the reload must come after that.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return released.expired(); }, 60000)) << "the export let go of the model";
    // The row is set before the reload and its model is already gone, so startProRepair below has
    // to cope with a dead row.
    m_page->setProRepairFileModel(rowA);
    m_page->reloadData();
    EXPECT_TRUE(m_page->repairedViewModels().isEmpty());
    EXPECT_TRUE(m_page->emptyView()->isVisible());
    EXPECT_FALSE(m_page->selectAllBtn()->isEnabled());
    // The refusal has to come before the folder panel opens, not after a folder was chosen.
    m_page->exportRow(rowA);
    EXPECT_EQ(panel(), nullptr) << "nothing left to export";
    m_page->startProRepair();
    EXPECT_EQ(top<ProRepairWindowController>(), nullptr) << "no advanced repair for a row without its model";
}

TEST_F(RepairedFileList, TheSelectionFollowsItsRowWhenAnotherSortsAboveIt)
{
    makePage(VideoRepair);
    repaired(VideoRepair, "a.mp4", 1);
    repaired(VideoRepair, "b.mp4", 1);
    auto c = repaired(VideoRepair, "c.mp4", 2);
    m_page->reloadData();
    // The click goes to the table itself; the two asserts below confirm that this point lies in
    // row 1.
    QTest::mouseClick(m_page->tableView(), Qt::LeftButton, {}, QPoint(300, 72 + 30));
    TestSupport::flushEvents();
    ASSERT_EQ(QFileInfo(m_page->selectedFileModel()->filePath()).fileName(), QStringLiteral("b.mp4"));
    ASSERT_EQ(m_page->tableViewSelectedIndex(), 1u);

    // Advanced repair turns c into a result: it sorts first, above the selected b.
    c->setFixResult(0);
    repaired(VideoRepair, "d.mp4", 0); // and a new row sorts above too
    m_page->reloadData();
    ASSERT_EQ(rowNames(), (QStringList{"c.mp4", "d.mp4", "a.mp4", "b.mp4"}));
    // c.mp4 and d.mp4, both with result 0, now stand above a.mp4 and b.mp4 with result 1, so b.mp4
    // has moved from index 1 to 3.
    EXPECT_EQ(m_page->tableViewSelectedIndex(), 3u);
    EXPECT_EQ(m_page->tableView()->selectedRow(), 3) << "the table highlights the previewed row";
    EXPECT_EQ(QFileInfo(m_page->selectedFileModel()->filePath()).fileName(), QStringLiteral("b.mp4"));
    EXPECT_EQ(m_page->previewFileName()->text(), QStringLiteral("b.mp4"));

    // A click on the row now at b's old index selects that row.
    QTest::mouseClick(m_page->tableView(), Qt::LeftButton, {}, QPoint(300, 72 + 30));
    TestSupport::flushEvents();
    EXPECT_EQ(QFileInfo(m_page->selectedFileModel()->filePath()).fileName(), QStringLiteral("d.mp4"));
    EXPECT_EQ(m_page->tableView()->selectedRow(), 1);
}

} // namespace
