/*
 * Checks the sheet that lists files an import left out: its titles, its table of names and
 * reasons, and the answer it gives when it closes. The tests build the sheet from a list of items
 * and a flag saying whether all of them failed, then read its widgets or click its buttons. The
 * fixture counts completions and keeps the last response: 1 for an ordinary close and -1 for a
 * format request. The request is delayed, so the tests move a manual clock by hand.
 */
#include "ViewController/AddFileViewController/ImportFailDetailWindowController.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QStandardItemModel>
#include <QTest>

#include <QeDataAnalysis/VyGALogManager.h>
#include <ZuDizudor/VySelectView.h>
#include <ZuDizudor/VyTButton.h>

#include "Dispatch.h"
#include "TestSupport.h"
#include "ViewController/AddFileViewController/FailPathCellView.h"

namespace {

using namespace std::chrono_literals;

class FailSheet : public ::testing::Test
{
protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // Becomes null when the sheet is deleted, so TearDown can tell whether one is left to delete.
    QPointer<ImportFailDetailWindowController> sheet;
    int completions = 0;
    qint64 response = 0;

    void SetUp() override
    {
        // The clock must be in place before a sheet starts a delay. The event log is shared
        // between tests, so it is emptied for clickRequests() to count from zero.
        DispatchClock::setCurrent(clock);
        VyGALogManager::shared().clearRecordedEvents();
    }
    // The sheet's completion handler points back to this fixture, so the sheet is deleted and
    // pending events are run while the fixture and its clock are still there.
    void TearDown() override
    {
        if (sheet)
            delete sheet.data();
        TestSupport::flushEvents();
        DispatchClock::setCurrent(nullptr);
    }

    ImportFailDetailWindowController* open(const QList<ImportFailItem>& items, bool allFail)
    {
        sheet = ImportFailDetailWindowController::importWindowController(items, allFail);
        // Counting the calls, and not only keeping the response, shows a sheet that answers twice.
        sheet->beginSheetCompletionHandler([this](qint64 r) {
            ++completions;
            response = r;
        });
        TestSupport::flushEvents();
        return sheet;
    }

    int clickRequests() const
    {
        int n = 0;
        for (const auto& e : VyGALogManager::shared().recordedEvents())
            n += e.action == QLatin1String("Click_RepairFormatUpload_button");
        return n;
    }
};

TEST_F(FailSheet, TitlesFollowWhetherAnythingWasAdded)
{
    const QList<ImportFailItem> items{{"/a/x.mp4", 1}, {"/a/y.mp4", 0}};
    // When nothing was added the title gives the number of items, here 2, and stays centred
    // because the second label is hidden. When other files were added it is offset by 20 to make
    // room for that label.
    open(items, true);
    EXPECT_EQ(sheet->titleLabel()->text(), "2 File(s) Failed to Add");
    EXPECT_TRUE(sheet->subLabel()->isHidden());
    EXPECT_EQ(sheet->titleLabelCenterY(), 0);
    EXPECT_EQ(sheet->submitLabel()->text(), "Submit Request");
    // open() overwrites the only pointer to the sheet, so the first one is deleted here.
    delete sheet.data();

    open(items, false);
    EXPECT_EQ(sheet->titleLabel()->text(), "Some Files Failed to Add");
    EXPECT_FALSE(sheet->subLabel()->isHidden());
    EXPECT_EQ(sheet->subLabel()->text(), "Other files added successfully:");
    EXPECT_EQ(sheet->titleLabelCenterY(), -20);
}

TEST_F(FailSheet, ReasonsAndRowsNamesHeightsAndNoSelection)
{
    const QString longName = QString(QLatin1String("a very long file name that cannot fit on one line of the "
                                                   "file name column at all.mp4"));
    // Rows 0 to 3 carry the known reasons, row 4 an unknown one, row 5 a name too long for one
    // line, and row 6 no path.
    const QList<ImportFailItem> items{
        {"/d/r0.mp4", 0}, {"/d/r1.mp4", 1}, {"/d/r2.txt", 2}, {"/d/r3.mp4", 3}, {"/d/r99.mp4", 99},
        {"/d/" + longName, 2}, {"", 0}};
    open(items, true);
    const QStringList reasons{"Failed to read", "Already in the list", "Format not supported", "File too small", ""};
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        // Row 4 asks for reason 99, which has no text and gives an empty string.
        EXPECT_EQ(ImportFailDetailWindowController::reasonText(quint64(row == 4 ? 99 : row)), reasons[row]);
        auto* reason = qobject_cast<QLabel*>(sheet->tableView()->viewAtColumn("failreasoncell", row));
        ASSERT_NE(reason, nullptr);
        EXPECT_EQ(reason->text(), reasons[row]);
        EXPECT_EQ(sheet->tableView()->rowHeight(row), 32);
    }
    auto* longCell = qobject_cast<FailPathCellView*>(sheet->tableView()->viewAtColumn("failpathcell", 5));
    ASSERT_NE(longCell, nullptr);
    ASSERT_NE(longCell->secondLine(), nullptr);
    // The two lines joined must give back the whole name, so the split may lose no character. The
    // second part is read from a property that holds it in full.
    EXPECT_EQ(longCell->textField()->text() + longCell->secondLine()->property("fullText").toString(), longName);
    EXPECT_EQ(longCell->textField()->toolTip(), longName);
    // A name on two lines makes its row 48 high instead of 32.
    EXPECT_EQ(sheet->tableView()->rowHeight(5), 48);
    auto* shortCell = qobject_cast<FailPathCellView*>(sheet->tableView()->viewAtColumn("failpathcell", 0));
    EXPECT_EQ(shortCell->textField()->text(), "r0.mp4");
    EXPECT_EQ(shortCell->secondLine(), nullptr);
    // An item without a path shows an empty name.
    auto* emptyCell = qobject_cast<FailPathCellView*>(sheet->tableView()->viewAtColumn("failpathcell", 6));
    EXPECT_EQ(emptyCell->textField()->text(), "");

    // Odd rows take the alternate colour.
    EXPECT_FALSE(sheet->tableView()->rowViewAtRow(0)->alternateColor().color().isValid());
    EXPECT_TRUE(sheet->tableView()->rowViewAtRow(1)->alternateColor().color().isValid());

    // Rows cannot be selected or edited.
    auto* model = sheet->tableView()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        EXPECT_FALSE(model->flags(model->index(row, 0)) & Qt::ItemIsSelectable);
        EXPECT_FALSE(model->flags(model->index(row, 1)) & Qt::ItemIsEditable);
    }
    // The flags alone do not prove it, so a selection is also tried through the view and must
    // leave nothing selected.
    sheet->tableView()->selectRow(0);
    EXPECT_TRUE(sheet->tableView()->selectionModel()->selectedIndexes().isEmpty());

    // With no width to fill, both parts are empty: the text is not moved to the second line.
    EXPECT_EQ(ImportFailDetailWindowController::splitTextForFirstLine("abc", QFont(), 0),
              (std::pair<QString, QString>{"", ""}));
    EXPECT_EQ(ImportFailDetailWindowController::splitTextForFirstLine("", QFont(), 100),
              (std::pair<QString, QString>{"", ""}));
}

TEST_F(FailSheet, TheRequestClickAnswersMinusOneHalfASecondLater)
{
    open({{"/a/notes.txt", 2}}, true);
    QTest::mouseClick(sheet->submitFormatSelectedView(), Qt::LeftButton);
    TestSupport::flushEvents();
    EXPECT_EQ(completions, 0);
    // At 499 ms nothing may have been answered, and one more millisecond completes the half
    // second.
    clock->advance(499ms);
    TestSupport::flushEvents();
    EXPECT_EQ(completions, 0);
    clock->advance(1ms);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return completions == 1; }));
    EXPECT_EQ(response, -1);
    EXPECT_EQ(clickRequests(), 1);
}

// The OK click comes while the request is still waiting. The sheet answers 1, and the delayed
// request must neither answer again nor be logged, which shows that logging happens after the
// delay and not at the click.
TEST_F(FailSheet, OkThenThePendingClickGivesOneCompletionWithOne)
{
    open({{"/a/notes.txt", 2}}, true);
    QTest::mouseClick(sheet->submitFormatSelectedView(), Qt::LeftButton);
    QTest::mouseClick(sheet->okBtn(), Qt::LeftButton);
    clock->advance(500ms);
    TestSupport::flushEvents();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(response, 1);
    EXPECT_EQ(clickRequests(), 0);
}

TEST_F(FailSheet, EscapeClosesWithOne)
{
    open({{"/a/notes.txt", 2}}, true);
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return completions == 1; }));
    EXPECT_EQ(response, 1);
}

TEST_F(FailSheet, ImageExpansionVariantHidesTheRequest)
{
    // The variant is set on a sheet that was never begun, so no completion is expected and
    // TearDown deletes it.
    sheet = ImportFailDetailWindowController::importWindowController({{"/a/p.png", 2}}, true);
    sheet->setAIExpandImageType();
    EXPECT_TRUE(sheet->isAiExpand());
    EXPECT_EQ(sheet->titleLabel()->text(), "Failed to expand the image.");
    EXPECT_EQ(sheet->tipLabel()->text(), "Please upload a JPG/JPEG image");
    EXPECT_TRUE(sheet->submitFormatSelectedView()->isHidden());
}

} // namespace
