// The title bar's Home control: which sheet it asks with, from what is running and what would be
// lost, and where it goes.
#include "HomeTestSupport.h"

#include <QLabel>
#include <QTest>

#include <ZuDizudor/VySelectView.h>
#include <ZuDizudor/VyTButton.h>

#include "CustomUI/Button/CheckBoxBtn.h"
#include "Model/FileModel.h"
#include "ViewController/AIEnhanceAddFileViewController/AIEnhanceAddFileViewController.h"
#include "ViewController/AddFileViewController/AddFileViewController.h"
#include "ViewController/AiEnhancerViewController/AiEnhancerViewController.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"

namespace {

using namespace HomeTest;

// Expected on the photo pages whether or not something runs, and on the video pages during a run.
const char* const kEnhanceInterrupted = "The enhancement may be interrupted and the enhanced files will not be saved if you return.";
// Expected only on a video page with no enhancement running.
const char* const kEnhanceNotSaved = "Enhanced results will not be saved after returning to the home page.";

// Fills the engine's lists or counts by hand, so the question about lost results can be provoked
// without a repair taking place.
class BackActionTest : public HomeFixture
{
protected:
    bool onToolPage() const
    {
        // The page may not exist yet, so the null check has to come first. isHidden() looks at the
        // page's own state, not at whether its window is on screen.
        return home()->addFileViewController() && !home()->addFileViewController()->isHidden();
    }
};

TEST_F(BackActionTest, EmptyListGoesHomeAtOnceWithoutSheetOrEvent)
{
    home()->entryRepairFile(DocumentRepair);
    ASSERT_TRUE(onToolPage());
    // Checked beforehand so that the hidden button further down is known to be the work of
    // backAction().
    ASSERT_FALSE(main->backBtnView()->isHidden());

    main->backAction();

    EXPECT_EQ(topAlert(), nullptr);
    // Click_Home is counted when a question comes up, as the next tests show; going home directly
    // from an empty list leaves it at 0.
    EXPECT_EQ(eventCount("Click_Home"), 0);
    EXPECT_FALSE(onToolPage());
    // This is the value the container also has right after its start, so no tool counts as open
    // any more.
    EXPECT_EQ(NavigationItemView::currentFunction(), 8u);
    EXPECT_TRUE(main->backBtnView()->isHidden());
    EXPECT_TRUE(main->appNameView()->isHidden());
    EXPECT_TRUE(homeSettled());
}

TEST_F(BackActionTest, UnexportedResultsAskAndATickedCancelStillSilencesTheQuestion)
{
    home()->entryRepairFile(VideoRepair);
    // One result that has not been exported is enough to make the Home control ask.
    engine().repairedVideoModels().append(unexportedResult(VideoRepair, QStringLiteral("/videos/a.mp4")));

    main->backAction();
    AlertWindowController* alert = topAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->messageTextField()->text(), "Back to the home page?");
    EXPECT_EQ(alert->rightButton()->text(), "Cancel");
    EXPECT_FALSE(alert->noPromptCheckBox()->isHidden());
    EXPECT_EQ(eventCount("Click_Home"), 1);
    // The box is ticked before the sheet is answered. The choice is kept although the answer is
    // Cancel, so staying on the page and silencing the question are independent of each other.
    QTest::mouseClick(alert->noPromptCheckBox(), Qt::LeftButton);
    QTest::mouseClick(alert->rightButton(), Qt::LeftButton); // Cancel
    flush();
    EXPECT_TRUE(onToolPage());
    EXPECT_EQ(NavigationItemView::currentFunction(), 0u);
    EXPECT_TRUE(MainViewController::skipRepairBackHomePrompt());

    // Asked no more for the rest of the run: straight home.
    main->backAction();
    EXPECT_EQ(topAlert(), nullptr);
    EXPECT_FALSE(onToolPage());
    EXPECT_EQ(NavigationItemView::currentFunction(), 8u);
    EXPECT_TRUE(homeSettled());
    // The unexported result is dropped on the way home even though no sheet asked about it.
    EXPECT_TRUE(engine().repairedVideoModels().isEmpty());
}

TEST_F(BackActionTest, UnexportedResultsHomeChoiceGoesHomeAndAnUntickedSheetAsksAgain)
{
    home()->entryRepairFile(PhotoRepair);
    engine().repairedImageModels().append(unexportedResult(PhotoRepair, QStringLiteral("/photos/a.jpg")));
    main->backAction();
    ASSERT_NE(topAlert(), nullptr);
    // On this sheet the left button goes home and the right one cancels. The enhancement sheet
    // further down has them the other way round, so a test must pick the button by sheet.
    QTest::mouseClick(topAlert()->leftButton(), Qt::LeftButton); // "Home_inquiry"
    flush();
    EXPECT_FALSE(onToolPage());
    // Going home without the tick leaves the flag off, which is why the second round with a new
    // result has to ask again.
    EXPECT_FALSE(MainViewController::skipRepairBackHomePrompt());
    EXPECT_TRUE(homeSettled());

    home()->entryRepairFile(PhotoRepair);
    engine().repairedImageModels().append(unexportedResult(PhotoRepair, QStringLiteral("/photos/b.jpg")));
    main->backAction();
    EXPECT_NE(topAlert(), nullptr);
}

struct EnhancePageCase
{
    const char* name;
    RepairFileType function;
    // 1 or 2. The test stores it as the page type of the tool's own kind and also derives the
    // workspace's file type from it.
    qint64 pageType;
    bool enhancing;
    // The exact second line of the sheet, the only text that differs between the cases.
    const char* subMessage;
};

class EnhancePageBackTest : public BackActionTest, public ::testing::WithParamInterface<EnhancePageCase> {};

// The photo pages always warn that the enhancement may be interrupted; the video pages only while
// one runs.
TEST_P(EnhancePageBackTest, WarnsThenGoesToTheAiEnhancerPage)
{
    const EnhancePageCase& c = GetParam();
    // The tool and its page type are set before the page is entered and before backAction(), which
    // picks the sheet by them. Video and photo keep separate page types, so only the one of the
    // tested kind is written.
    NavigationItemView::setCurrentFunction(c.function);
    if (c.function == VideoRepair)
        Utilities::setVideoPageType(c.pageType);
    else
        Utilities::setImagePageType(c.pageType);
    home()->entryAiEnhancerFile(c.function);
    // The enhancement workspace opened from the add-file page, set up on a file of the tool.
    EnhancedFileViewController workspace;
    auto file = FileModel::create();
    file->setFilePath(QStringLiteral("/nonexistent/clip.jpg"));
    workspace.setFileModels(QList<std::shared_ptr<FileModel>>{file});
    // Video pages give 2 or 3 and photo pages 4 or 5: for a photo with page type 2 this is 4 + (2
    // - 1) = 5.
    workspace.setFileType(c.function == VideoRepair ? 2 + (c.pageType - 1) : 4 + (c.pageType - 1));
    workspace.view();
    Utilities::setIsEnhancing(c.enhancing);
    // Something in the kind's lists, so there is something to lose.
    if (c.function == VideoRepair)
        engine().setRepairVideoCount(1);
    else
        engine().setRepairImageCount(1);

    main->backAction();
    AlertWindowController* alert = topAlert();
    ASSERT_NE(alert, nullptr);
    // The question mark is the full-width U+FF1F, written as an escape because it is easily
    // mistaken for the ASCII one, which would not match.
    EXPECT_EQ(alert->messageTextField()->text(), QStringLiteral("Return to Home\uFF1F"));
    EXPECT_EQ(alert->subTextField()->text(), c.subMessage);
    EXPECT_EQ(alert->rightButton()->text(), "Home"); // "Home_inquiry"
    EXPECT_EQ(alert->leftButton()->text(), "Cancel"); // "Cancel_cancel"
    EXPECT_EQ(eventCount("Click_Home"), 1);

    QTest::mouseClick(alert->rightButton(), Qt::LeftButton);
    flush();
    EXPECT_EQ(NavigationItemView::currentFunction(), 8u);
    // From an enhancement page, home means the AI enhancer page and not the repair cards.
    EXPECT_FALSE(home()->aiEnhancerViewController()->isHidden());
    // The workspace stands on its own in this test, yet it still learns that the user has gone
    // back.
    EXPECT_TRUE(workspace.isBack());
    // Another tool's run is not the workspace's to stop; its own runs are tested with the page.
    EXPECT_EQ(Utilities::isEnhancing(), c.enhancing);
    // The flag is shared by the whole process and sidebar clicks are dropped while it is set, so
    // it must not stay on for later tests.
    Utilities::setIsEnhancing(false);
    EXPECT_TRUE(homeSettled());
    EXPECT_TRUE(home()->AIAddFileViewController()->isHidden());
}

// The two photo cases expect the same text although one is idle and one is running; the two video
// cases differ.
INSTANTIATE_TEST_SUITE_P(
    Pages, EnhancePageBackTest,
    ::testing::Values(EnhancePageCase{"photoEnhanceIdle", PhotoRepair, 1, false, kEnhanceInterrupted},
                      EnhancePageCase{"photoColorizeRunning", PhotoRepair, 2, true, kEnhanceInterrupted},
                      EnhancePageCase{"videoEnhanceIdle", VideoRepair, 1, false, kEnhanceNotSaved},
                      EnhancePageCase{"videoColorizeRunning", VideoRepair, 2, true, kEnhanceInterrupted}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BackActionTest, EnhancePageCancelStaysOnThePage)
{
    NavigationItemView::setCurrentFunction(PhotoRepair);
    Utilities::setImagePageType(1);
    home()->entryAiEnhancerFile(PhotoRepair);
    engine().setRepairImageCount(1);
    main->backAction();
    ASSERT_NE(topAlert(), nullptr);
    // Left is Cancel on this sheet. The add-file page stays up and the photo tool stays the
    // current one.
    QTest::mouseClick(topAlert()->leftButton(), Qt::LeftButton);
    flush();
    EXPECT_FALSE(home()->AIAddFileViewController()->isHidden());
    EXPECT_EQ(NavigationItemView::currentFunction(), 1u);
}

// A running expansion is checked although no result is in the lists, so the refusal does not
// depend on something being lost. It offers no way to leave: the left button is hidden, and the
// right one only closes the sheet.
TEST_F(BackActionTest, RunningImageExpansionRefuses)
{
    NavigationItemView::setCurrentFunction(PhotoRepair);
    home()->entryRepairFile(PhotoRepair);
    Utilities::setIsAIExpandingPhoto(1);
    main->backAction();
    AlertWindowController* alert = topAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->middleLabel()->text(), "AI expanding image, please try again later.");
    EXPECT_TRUE(alert->leftButton()->isHidden());
    QTest::mouseClick(alert->rightButton(), Qt::LeftButton);
    flush();
    EXPECT_TRUE(onToolPage());
    EXPECT_EQ(NavigationItemView::currentFunction(), 1u);
    // A refusal does not count as a use of the Home control, unlike the sheets that ask.
    EXPECT_EQ(eventCount("Click_Home"), 0);
}

} // namespace
