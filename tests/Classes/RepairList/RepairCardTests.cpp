/*
 * Checks the card that shows one file in the repair list, and the collection view that recycles
 * such cards. A test binds a view model to a card, brings it to a numeric status and then looks
 * the controls up by object name to compare visibility, text and spacing. Most of the risk lies in
 * reuse, so several tests bind one card to file after file and look for traces of the previous
 * one. Cards read the current tool and the dispatch clock from global state, so both are set
 * before a card is used and put back afterwards.
 */
#include "ViewController/RepairFileCollectionVC/RepairFileCollectionViewItem.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QSet>
#include <QScrollBar>

#include <ZuDizudor/VyTButton.h>

#include "CustomUI/View/CollectionView/CollectionView.h"
#include "CustomUI/View/GradientProgressView.h"
#include "CustomUI/View/TrackingAreaView.h"
#include "Dispatch.h"
#include "Interface/RepairReportAnalysisResult.h"
#include "Model/FileModel.h"
#include "Model/FileViewModel.h"
#include "Model/RepairedFileModel.h"
#include "TestSupport.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/Localization.h"
#include "Utilities/Utilities.h"

namespace {

// Object names of the controls whose visibility is compared. A control missing from this list is
// never reported, so a new one must be added here before the table can check it.
const QStringList kControls = {"infoView", "statusIcon", "statusText", "deleteBtn", "repairBtn", "proRepairBtn",
                               "feedbackExpertBtn", "progress", "progressText", "repairProgressStatusText",
                               "stopBtn", "previewBtn", "saveBtn", "aiReportBtn"};

std::shared_ptr<FileViewModel> makeFile(RepairFileType kind, const QString& path)
{
    auto model = FileModel::create();
    model->setFilePath(path);
    model->setFileType(kind);
    model->setBytes(2048);
    // View models hold their file weakly, as the engine's lists own it.
    static QList<std::shared_ptr<FileModel>> owned;
    owned.append(model);
    return FileViewModel::create(model);
}

// Brings the view model's presentation to status at once, as a finished run leaves it.
void present(FileViewModel& viewModel, quint64 status)
{
    // Setting the status alone leaves the presentation to catch up over time on the clock. The
    // second call ends that at once, so the card can be checked on the next line.
    viewModel.setStatus(status);
    viewModel.finishRepairProgressPresentationImmediately();
}

// Returns the names in sorted order, joined by spaces, so a failed comparison shows the whole
// difference.
QString visibleControls(RepairFileCollectionViewItem& card)
{
    QStringList shown;
    for (const QString& name : kControls) {
        auto* widget = card.findChild<QWidget*>(name);
        // Asks whether the control would be visible if the card were, since the cards here are
        // never shown on screen.
        if (widget && widget->isVisibleTo(&card))
            shown.append(name);
    }
    shown.sort();
    return shown.join(' ');
}

// One status and what the card must show for it. The fields with defaults are checked only when a
// row sets them.
struct CardRow
{
    const char* name;
    RepairFileType kind;
    const char* path;
    quint64 status;
    int damage; // -1: no source analysis
    QStringList shown;
    const char* statusText;
    const char* deleteBeside = nullptr; // the button the delete button sits 16 beside
    const char* advancedTitle = nullptr; // the advanced button's title, when it shows
    quint64 before = 0;                  // what the file presented before a status above 8
};

class RepairCardStatusTest : public ::testing::TestWithParam<CardRow>
{
protected:
    void SetUp() override { DispatchClock::setCurrent(std::make_shared<ManualClock>()); }
    void TearDown() override
    {
        Utilities::setCurrentFunction(8);
        DispatchClock::setCurrent(nullptr);
    }
};

int deleteGap(RepairFileCollectionViewItem& card, const char* beside)
{
    // right() is the last pixel inside the button, hence the 1: a delete button ending at pixel 83
    // and a neighbour starting at 100 are 16 apart.
    return card.findChild<QWidget*>(beside)->x() - (card.findChild<QWidget*>("deleteBtn")->geometry().right() + 1);
}

// Compares the full set of visible controls, so a button that should have gone fails the test just
// as a missing one does.
TEST_P(RepairCardStatusTest, ShowsTheControlsOfItsStatus)
{
    const CardRow& row = GetParam();
    Utilities::setCurrentFunction(row.kind);
    RepairFileCollectionViewItem card;
    auto file = makeFile(row.kind, row.path);
    // A damage of 0 still attaches an analysis, unlike -1. In the table 0 shows no report button
    // after a failed quick repair, while 1 does.
    if (row.damage >= 0)
        file->setSourceRepairAnalysisResult(std::make_shared<RepairReportAnalysisResult>(quint64(row.damage), QStringList()));
    card.setRepresentedObject(file);
    if (row.status > 8) {
        // No view model presents such a status; the card's own rule is checked.
        present(*file, row.before);
        card.showStatus(row.status);
    } else {
        present(*file, row.status);
    }

    QStringList expected = row.shown;
    expected.sort();
    EXPECT_EQ(visibleControls(card).toStdString(), expected.join(' ').toStdString());
    if (*row.statusText) {
        EXPECT_EQ(card.findChild<QLabel*>("statusText")->text(), localizedString(row.statusText));
    }
    // Any status other than 0 counts as started, including waiting and stopped.
    EXPECT_EQ(card.isStartRepair(), row.status != 0);
    if (row.deleteBeside) {
        EXPECT_EQ(deleteGap(card, row.deleteBeside), 16);
    }
    if (row.advancedTitle) {
        auto* advanced = card.findChild<VyTButton*>("proRepairBtn");
        EXPECT_EQ(advanced->text(), localizedString(row.advancedTitle));
        // The width must be fitted to the title now showing, as "Advanced Repair" and "Change
        // Sample" share one button. The helper's result is cut to whole pixels.
        EXPECT_EQ(advanced->width(), int(RepairFileCollectionViewItem::buttonWidthForTitle(advanced->text())));
    }
}

// A failed card names the cause its service gave, under the file's name; a card bound again to a
// file that succeeded or failed without a cause shows none. Advanced Repair is offered wherever a
// sample could help.
TEST(RepairCardFailureCause, NamesTheServicesReason)
{
    DispatchClock::setCurrent(std::make_shared<ManualClock>());
    Utilities::setCurrentFunction(VideoRepair);
    // The cause depends on status and code together: code -2 is named after a failed quick repair
    // but not after a success, and code 0 names nothing. Code -5 is the one failure here that
    // takes the advanced button away.
    const struct
    {
        quint64 status;
        qint64 code;
        const char* cause; // empty: not shown
        bool offersSample;
    } rows[] = {{7, -1, "The file cannot be read", true},
                {7, -2, "Nothing recoverable was found in the file", true},
                {8, -4, "The sample file does not match this file", true},
                {8, -3, "The repaired file could not be saved", true},
                // No sample makes a file readable: nothing is offered beside Delete.
                {7, -5, "No permission to read", false},
                {8, -5, "No permission to read", false},
                {7, 0, "", true},
                {5, -2, "", false}};
    // One card serves all rows, so a cause or button left over from the row before would show up.
    RepairFileCollectionViewItem card;
    for (const auto& row : rows) {
        auto file = makeFile(VideoRepair, "/v/a.mp4");
        file->setRepairFailureCode(row.code);
        card.setRepresentedObject(file);
        present(*file, row.status);
        auto* cause = card.findChild<QLabel*>("failureCauseText");
        ASSERT_NE(cause, nullptr);
        EXPECT_EQ(cause->isVisibleTo(&card), *row.cause != 0) << row.status << " " << row.code;
        if (*row.cause) {
            EXPECT_EQ(cause->text(), localizedString(row.cause));
        }
        EXPECT_EQ(card.findChild<QWidget*>("proRepairBtn")->isVisibleTo(&card), row.offersSample) << row.status << " " << row.code;
        // Status 5 is left out because a successful card has no delete button to measure.
        if (!row.offersSample && row.status != 5) {
            // With nothing beside it the button ends 24 before the card's edge: on a card 900
            // wide, right() + 1 would be 876.
            const QRect del = card.findChild<QWidget*>("deleteBtn")->geometry();
            EXPECT_EQ(del.right() + 1, card.width() - 24) << "the delete button stands at the trailing inset";
        }
    }
    Utilities::setCurrentFunction(8);
    DispatchClock::setCurrent(nullptr);
}

// A photo whose result had to be saved in another format says so under its status; one whose
// format was kept (under any spelling of its extension) says nothing there.
TEST(RepairCardFormatNote, NamesTheFormatAResultWasSavedIn)
{
    DispatchClock::setCurrent(std::make_shared<ManualClock>());
    Utilities::setCurrentFunction(PhotoRepair);
    // Formats are compared and not spellings: "JPEG" with "jpg" and "tiff" with "tif" give no
    // note. Where they differ, the note names the result's extension in capitals, so a jpg saved
    // as png says "PNG".
    const struct
    {
        const char* source;
        const char* result;
        quint64 status;
        const char* format; // empty: no note
    } rows[] = {{"/p/a.jpg", "/s/1TempJpg.png", 5, "PNG"},
                {"/p/a.heic", "/s/1Temp.jpg", 6, "JPG"},
                {"/p/a.gif", "/s/1Temp.gif", 5, ""},
                {"/p/a.JPEG", "/s/1TempJpg.jpg", 5, ""},
                {"/p/scan.tiff", "/s/1TempJpg.tif", 6, ""}};
    RepairFileCollectionViewItem card;
    for (const auto& row : rows) {
        auto file = makeFile(PhotoRepair, row.source);
        auto repaired = RepairedFileModel::create();
        auto result = FileModel::create();
        result->setFilePath(row.result);
        // The result goes into the list that belongs to the status, advanced for 6 and quick for
        // 5, because the note is about the result that status presents.
        if (row.status == 6)
            repaired->setAdvanceRepairedFiles({result});
        else
            repaired->setRepairedFiles({result});
        file->setRepairedModel(repaired);
        card.setRepresentedObject(file);
        present(*file, row.status);
        // The note uses the same label as the failure cause, so the card has one line under the
        // status for both.
        auto* note = card.findChild<QLabel*>("failureCauseText");
        EXPECT_EQ(note->isVisibleTo(&card), *row.format != 0) << row.source;
        if (*row.format) {
            // The placeholder is filled in after the text is translated, so the lookup key must
            // stay exactly as written.
            EXPECT_EQ(note->text(), localizedString("Saved as %@: the original format cannot hold the repaired picture")
                                        .replace("%@", row.format));
        }
    }
    Utilities::setCurrentFunction(8);
    DispatchClock::setCurrent(nullptr);
}

// Controls shared by both running statuses. There is no delete button among them, so a running
// file can only be stopped.
const QStringList kRunning = {"progress", "progressText", "repairProgressStatusText", "stopBtn"};
// Controls common to failed statuses. The rows add the button that helps in their case.
const QStringList kFailed = {"statusIcon", "statusText", "deleteBtn"};

// After a failed quick repair a docx is offered expert support, but a Keynote file gets Advanced
// Repair, whatever the case of its extension. After a failed advanced repair the docx gets the
// advanced button too, titled "Change Sample". The audio row has damage 40 and still no report
// button. The last row first presents 5, then shows 9: the success text stays while its buttons
// go.
INSTANTIATE_TEST_SUITE_P(Statuses, RepairCardStatusTest, ::testing::Values(
    CardRow{"added", VideoRepair, "/v/a.mp4", 0, -1, {"infoView"}, "", "repairBtn"},
    CardRow{"waiting", VideoRepair, "/v/a.mp4", 1, -1, {"statusIcon", "statusText"}, "Waiting..."},
    CardRow{"stopped", VideoRepair, "/v/a.mp4", 2, -1, {"statusIcon", "statusText", "deleteBtn", "repairBtn"}, "Repair Stopped", "repairBtn"},
    CardRow{"quick-running", PhotoRepair, "/p/a.jpg", 3, -1, kRunning, ""},
    CardRow{"advanced-running", PhotoRepair, "/p/a.jpg", 4, -1, kRunning, ""},
    CardRow{"quick-success", PhotoRepair, "/p/a.jpg", 5, -1, {"statusIcon", "statusText", "previewBtn", "saveBtn", "aiReportBtn"}, "Quick repair successful"},
    CardRow{"advanced-success-audio-no-report", AudioRepair, "/a/a.aac", 6, 40, {"statusIcon", "statusText", "previewBtn", "saveBtn"}, "Advanced repair successful"},
    CardRow{"quick-failed-no-damage", VideoRepair, "/v/a.mp4", 7, 0, kFailed + QStringList{"proRepairBtn"}, "Quick repair failed", "proRepairBtn", "Advanced Repair"},
    CardRow{"quick-failed-damaged", VideoRepair, "/v/a.mp4", 7, 1, kFailed + QStringList{"proRepairBtn", "aiReportBtn"}, "Quick repair failed", "proRepairBtn", "Advanced Repair"},
    CardRow{"quick-failed-docx-support", DocumentRepair, "/d/report.docx", 7, 30, kFailed + QStringList{"feedbackExpertBtn", "aiReportBtn"}, "Quick repair failed", "feedbackExpertBtn"},
    CardRow{"quick-failed-keynote-advanced", DocumentRepair, "/d/Slides.KEY", 7, -1, kFailed + QStringList{"proRepairBtn"}, "Quick repair failed", "proRepairBtn", "Advanced Repair"},
    CardRow{"advanced-failed-docx", DocumentRepair, "/d/report.docx", 8, 100, kFailed + QStringList{"proRepairBtn", "aiReportBtn"}, "Advanced repair failed", "proRepairBtn", "Change Sample"},
    CardRow{"above-8-keeps-only-the-status-line", PhotoRepair, "/p/a.jpg", 9, 50, {"statusIcon", "statusText"}, "Quick repair successful", nullptr, nullptr, 5}),
    [](const auto& info) {
        // GoogleTest allows no hyphens in test names, so they become underscores.
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// Plain fixture for tests that are not driven by the table. The tool is DocumentRepair, so they
// make document files.
class RepairCardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DispatchClock::setCurrent(std::make_shared<ManualClock>());
        Utilities::setCurrentFunction(DocumentRepair);
    }
    void TearDown() override
    {
        Utilities::setCurrentFunction(8);
        DispatchClock::setCurrent(nullptr);
    }
};

// A reused card moves its delete button and refits the advanced button for its new file.
TEST_F(RepairCardTest, AReusedCardPlacesItsButtonsForItsNewFile)
{
    RepairFileCollectionViewItem card;
    auto support = makeFile(DocumentRepair, "/d/report.docx");
    card.setRepresentedObject(support);
    present(*support, 7);
    EXPECT_EQ(deleteGap(card, "feedbackExpertBtn"), 16);

    auto changeSample = makeFile(DocumentRepair, "/d/a.zip");
    // Clearing the card and then binding the next file is the same order a recycled card goes
    // through in a list.
    card.prepareForReuse();
    card.setRepresentedObject(changeSample);
    present(*changeSample, 8);
    // The button belongs to the card and survives reuse, so this pointer stays good for the rest
    // of the test.
    auto* advanced = card.findChild<VyTButton*>("proRepairBtn");
    EXPECT_EQ(advanced->text(), localizedString("Change Sample"));
    EXPECT_EQ(advanced->width(), int(RepairFileCollectionViewItem::buttonWidthForTitle(advanced->text())));
    EXPECT_EQ(deleteGap(card, "proRepairBtn"), 16);

    auto stopped = makeFile(DocumentRepair, "/d/b.zip");
    card.prepareForReuse();
    card.setRepresentedObject(stopped);
    present(*stopped, 2);
    // The neighbour is now a different button, so the delete button's position has to be worked
    // out again for each status.
    EXPECT_EQ(deleteGap(card, "repairBtn"), 16);

    auto quickFailed = makeFile(DocumentRepair, "/d/c.zip");
    card.prepareForReuse();
    card.setRepresentedObject(quickFailed);
    present(*quickFailed, 7);
    // Returns from "Change Sample" to "Advanced Repair", so the refit is checked in both
    // directions and not only on first use.
    EXPECT_EQ(advanced->text(), localizedString("Advanced Repair"));
    EXPECT_EQ(advanced->width(), int(RepairFileCollectionViewItem::buttonWidthForTitle(advanced->text())));
}

// A card given nothing, or reused, keeps no block and no observation of its old file, so no
// button can act on a file the card no longer shows.
TEST_F(RepairCardTest, NilAndReuseDropBlocksAndObservations)
{
    // Binding null and preparing for reuse are two separate ways to let go of a file, and both
    // must clear the same things.
    for (const bool reuse : {false, true}) {
        RepairFileCollectionViewItem card;
        auto old = makeFile(DocumentRepair, "/d/old.docx");
        card.setRepresentedObject(old);
        int deletes = 0;
        card.deleteBlock = [&] { ++deletes; };
        // Both blocks raise the same counter, so a single zero proves that neither was kept.
        card.aiReportBlock = [&](QWidget*) { ++deletes; };
        if (reuse)
            card.prepareForReuse();
        else
            card.setRepresentedObject(nullptr);
        // The actions are called directly, as a click would do, and must cope with having no block
        // to run.
        card.deleteAction();
        card.aiReportAction(nullptr);
        EXPECT_EQ(deletes, 0) << "reuse " << reuse;

        present(*old, 2); // the old file changes: the card must not follow it
        EXPECT_FALSE(card.isStartRepair()) << "reuse " << reuse;
    }
}

TEST_F(RepairCardTest, HoverRevealsDeleteAndRepairOnlyBeforeARun)
{
    // Status 0 is a file not yet started and 5 one that has finished. The highlight applies to
    // both, the extra buttons only to the first.
    for (const quint64 status : {0, 5}) {
        RepairFileCollectionViewItem card;
        auto file = makeFile(DocumentRepair, "/d/a.docx");
        card.setRepresentedObject(file);
        present(*file, status);
        const QString before = visibleControls(card);
        // The first pair of parentheses fetches the stored handler and the second calls it, so no
        // mouse event is needed.
        card.view()->mouseEntered()();
        const QString hovered = visibleControls(card);
        EXPECT_TRUE(card.view()->backgroundColor().isEqual(ColorRepair::cellBackgroundHighlightColor())) << status;
        card.view()->mouseExited()();
        // Leaving must restore exactly the controls shown before, not merely hide the two buttons.
        EXPECT_EQ(visibleControls(card), before) << status;
        EXPECT_TRUE(card.view()->backgroundColor().isEqual(ColorRepair::cellBackgroundColor())) << status;
        if (status == 0) {
            EXPECT_EQ(hovered, "deleteBtn infoView repairBtn");
            EXPECT_EQ(deleteGap(card, "repairBtn"), 16);
        } else {
            EXPECT_EQ(hovered, before);
        }
    }
}

// The bar and percentage follow the presented progress: the stage text changes at 30 and 70, and
// a value above 100 shows a full bar.
TEST_F(RepairCardTest, ProgressTextAndStageFollowThePresentation)
{
    // Replaces the fixture's clock with one the test can reach and advance. TearDown still takes
    // it out.
    auto clock = std::make_shared<ManualClock>();
    DispatchClock::setCurrent(clock);
    RepairFileCollectionViewItem card;
    auto file = makeFile(DocumentRepair, "/d/a.docx");
    card.setRepresentedObject(file);
    // Unlike present(), this lets the progress run, so the percentage follows the clock from here
    // on.
    file->setStatus(3);
    TestSupport::flushEvents();
    auto* percent = card.findChild<QLabel*>("progressText");
    auto* stage = card.findChild<QLabel*>("repairProgressStatusText");
    // Each pair stands on either side of a stage limit: 29 is still the first text and 30 already
    // the second, and the same holds for 69 and 70.
    const struct { int seconds; const char* stage; } rows[] = {
        {29, "Analyzing file structure..."}, {30, "Recovering readable content..."},
        {69, "Recovering readable content..."}, {70, "Validating repair results..."}};
    int elapsed = 0;
    for (const auto& row : rows) {
        // The elapsed time carries over from row to row. Each second is advanced and delivered
        // separately, and adds one percent here, so after 29 seconds the card shows "29%".
        for (; elapsed < row.seconds; ++elapsed) {
            clock->advance(std::chrono::seconds(1));
            TestSupport::flushEvents(1);
        }
        EXPECT_EQ(percent->text(), QStringLiteral("%1%").arg(row.seconds));
        EXPECT_EQ(stage->text(), localizedString(row.stage)) << row.seconds;
    }

    // Bypasses the view model to pass a value out of range: 120 is limited to 100 in both the text
    // and the bar.
    card.updateProgressUIWithProgress(120, 2);
    EXPECT_EQ(percent->text(), "100%");
    EXPECT_DOUBLE_EQ(card.findChild<GradientProgressView*>("progress")->progress(), 1.0);
    // Unbinds the file, whose run has not ended, so the card stops observing it before both are
    // destroyed.
    card.setRepresentedObject(nullptr);
}

TEST_F(RepairCardTest, DoubleClickPreviewsOnlyASuccess)
{
    RepairFileCollectionViewItem card;
    auto file = makeFile(DocumentRepair, "/d/a.docx");
    card.setRepresentedObject(file);
    int previews = 0;
    card.previewBlock = [&] { ++previews; };
    // The success comes last and the counter is never reset, so a total of 1 means that waiting,
    // stopped and failed files did not open a preview.
    for (quint64 status : {1, 2, 7, 5}) {
        present(*file, status);
        card.view()->mouseDoubleClicked()();
    }
    EXPECT_EQ(previews, 1);
}

TEST_F(RepairCardTest, StageTextsAndFeedbackQuestion)
{
    EXPECT_EQ(RepairFileCollectionViewItem::textForProgressStage(1), localizedString("Recovering readable content..."));
    // A stage beyond the known ones gives an empty text instead of repeating the last one.
    EXPECT_TRUE(RepairFileCollectionViewItem::textForProgressStage(3).isEmpty());
    // Support is offered by kind and extension together: a Numbers document is excluded, and a
    // ".txt" path counts only when the file is a document.
    EXPECT_FALSE(RepairFileCollectionViewItem::shouldShowFeedbackExpertButtonForViewModel(makeFile(DocumentRepair, "/d/a.Numbers")));
    EXPECT_FALSE(RepairFileCollectionViewItem::shouldShowFeedbackExpertButtonForViewModel(makeFile(VideoRepair, "/d/a.txt")));
    EXPECT_TRUE(RepairFileCollectionViewItem::shouldShowFeedbackExpertButtonForViewModel(makeFile(DocumentRepair, "/d/a.txt")));
}

// ---- CollectionView -------------------------------------------------------------------------

class CountingSource : public CollectionViewDataSource
{
public:
    qsizetype count = 0;
    int countCalls = 0;
    qsizetype numberOfItems() override
    {
        // The view asks for the count when it reloads, so the number of calls tells how many
        // reloads were really carried out.
        ++countCalls;
        return count;
    }
    CollectionViewItem* itemForIndex(CollectionView& view, qsizetype index) override
    {
        // makeItem may hand back a used item, so the name is written each time. It then says which
        // index the item was last filled for.
        auto* item = view.makeItem("cell", index);
        item->setObjectName(QString::number(index));
        return item;
    }
};

TEST(CollectionViewTest, KeepsOnlyVisibleRowsPlusOneAliveAndCoalescesReloads)
{
    // Declared before the view, so the source outlives the view that holds a pointer to it.
    CountingSource source;
    source.count = 1000;
    CollectionView view;
    view.registerItem("cell", [] { return new CollectionViewItem; });
    view.setDataSource(&source);
    view.setItemSize(QSize(900, 122));
    // 610 is five rows of 122.
    view.resize(900, 610); // five rows fit exactly
    view.show();
    QCoreApplication::processEvents();
    // Showing the view has already asked for the count, so only the calls made from here on are
    // wanted.
    source.countCalls = 0;
    view.reloadData();
    view.reloadData();
    QCoreApplication::processEvents();
    // Both requests are made before the event loop runs, and must be answered by one reload.
    EXPECT_EQ(source.countCalls, 1);
    // The five rows in sight and one more.
    EXPECT_EQ(view.visibleItems().size(), 6);

    // A step of 97 is smaller than a row of 122, so no row is jumped over. It may stop short of
    // the end, which is why the maximum is set once more below.
    for (int value = 0; value <= view.verticalScrollBar()->maximum(); value += 97)
        view.verticalScrollBar()->setValue(value);
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    // After passing all 1000 rows no more than 8 items may exist, which proves that they are
    // recycled and not created row by row.
    EXPECT_LE(view.allocatedItemCount(), 8);
    ASSERT_NE(view.itemAtIndex(999), nullptr);
    EXPECT_EQ(view.itemAtIndex(999)->objectName(), "999");
    // At the end of the scroll range the last row must sit flush with the bottom, with no gap and
    // nothing cut off.
    EXPECT_EQ(view.itemAtIndex(999)->geometry().bottom() + 1, view.viewport()->height());

    // The list shrinks while it is scrolled to the far end, so the old position no longer exists
    // and the view has to return to the top.
    source.count = 3;
    view.reloadData();
    // Carries out the pending reload at once, without running the event loop.
    view.layoutIfNeeded();
    EXPECT_EQ(view.visibleItems().size(), 3);
    EXPECT_EQ(view.itemAtIndex(0)->y(), 0);
}

} // namespace
