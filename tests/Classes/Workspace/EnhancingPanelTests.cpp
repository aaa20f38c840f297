// The workspace's enhancing panel: its texts per tool, the elapsed-time clock, the scan line over
// the preview, and the failure look with its Retry and Cancel.
#include "WorkspaceSupport.h"

#include "CustomUI/View/ScanView.h"
#include "Utilities/ColorRepair.h"
#include "ViewController/EnhancedFileViewController/CloudEnhancePreviewPlaceholderView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceExportView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhancePreviewBoxView.h"
#include <ZuDizudor/VyTButton.h>

#include <QVariantAnimation>

using namespace WorkspaceTest;

namespace {

class EnhancingPanelTest : public Fixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        // Every tool's package, so that any page may start.
        for (const char* entry : {"KX_ANIMEx4", "KX_ANIMEx4.zip", "KX_FACE_DETECTOR.zip", "KX_FAST2x2", "KX_FAST2x2.zip",
                                  "KX_FAST2x4", "KX_FAST2x4.zip", "KX_FAST_FACE", "KX_FAST_FACE.zip"})
            QFile(ModelHttpHelper::dataPath() + "/mds/" + entry).open(QIODevice::WriteOnly);
    }

    // A QLabel draws its text in the palette's WindowText colour, so this is the colour the panel
    // gave the label.
    static QColor textColor(QLabel* label) { return label->palette().color(QPalette::WindowText); }
};

// The type is the tool number handed to page(); the two texts are the ones that differ between
// tools.
struct TextCase
{
    const char* name;
    qint64 type;
    const char* title;
    const char* label1;
};

// The fixture already derives from the gtest base, so WithParamInterface adds the parameter alone;
// TestWithParam would bring in that base a second time.
class EnhancingTextTest : public EnhancingPanelTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(EnhancingTextTest, TheRunningLookNamesTheToolAndTheFile)
{
    const TextCase& c = GetParam();
    auto workspace = page(c.type, {photo("Holiday at the sea.jpg")});
    // The cloud run's network re-check, shown while the local engine stands in (no local run came
    // before): a titled button from the start.
    EXPECT_EQ(workspace->cloudRetryBtn()->text(), "Retry");
    // Puts the panel into its running look without starting a run, so the counters below must show
    // their starting values: none of one file, no time and no progress.
    workspace->configureEnhancingView();
    EXPECT_EQ(workspace->enhancingTitle()->text(), c.title);
    EXPECT_EQ(workspace->enhancingLabel1()->text(), c.label1);
    EXPECT_EQ(textColor(workspace->enhancingTitle()), QColor(48, 133, 255));
    EXPECT_EQ(workspace->enhancingTip()->text(), "This may take some time but it's always worth the wait.");
    EXPECT_EQ(textColor(workspace->enhancingTip()), QColor(48, 133, 255));
    EXPECT_EQ(workspace->enhancingLabel2()->text(), "Processed:");
    EXPECT_EQ(workspace->enhancingLabel3()->text(), "Time elapsed:");
    EXPECT_EQ(workspace->enhancingInfo1()->text(), "Holiday at the sea.jpg");
    EXPECT_EQ(workspace->enhancingInfo1()->toolTip(), "Holiday at the sea.jpg");
    EXPECT_EQ(workspace->enhancingInfo2()->text(), "0/1");
    EXPECT_EQ(workspace->enhancingInfo3()->text(), "00:00:00");
    EXPECT_EQ(workspace->enhanceProgress()->text(), "0%");
    EXPECT_FALSE(workspace->enhanceProgress()->isHidden());
    EXPECT_TRUE(workspace->enhanceRetryBtn()->isHidden());
    EXPECT_EQ(workspace->enhanceRetryBtn()->text(), "Retry");
    EXPECT_TRUE(workspace->cloudRetryBtn()->isHidden());
    EXPECT_EQ(workspace->cloudRetryBtn()->text(), "Retry");
    // The hint must be wider than the bare word, which fails if the button is measured without its
    // title or without room around it.
    EXPECT_GT(workspace->cloudRetryBtn()->sizeHint().width(), workspace->cloudRetryBtn()->fontMetrics().horizontalAdvance("Retry"));
    EXPECT_TRUE(workspace->enhanceErrorIcon()->isHidden());
    EXPECT_EQ(workspace->stopCancelBtn()->text(), "Stop");
    EXPECT_TRUE(workspace->loadingImage()->isHidden());
}

// Video and photo tools come in pairs: types 2 and 4 share the enhancing words, 3 and 5 the
// colorizing ones.
INSTANTIATE_TEST_SUITE_P(Tools, EnhancingTextTest,
                         ::testing::Values(TextCase{"videoEnhancer", 2, "Enhancing...", "Enhancing:"},
                                           TextCase{"videoColorizer", 3, "Colorizing...", "Colorizing:"},
                                           TextCase{"photoEnhancer", 4, "Enhancing...", "Enhancing:"},
                                           TextCase{"photoColorizer", 5, "Colorizing...", "Colorizing:"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EnhancingPanelTest, TheClockCountsWholeHoursWithoutWrapping)
{
    struct Row
    {
        qint64 seconds;
        const char* text;
    };
    // 3725 is 1 x 3600 + 2 x 60 + 5, hence 01:02:05. 360000 is exactly 100 hours: the hours take a
    // third digit and neither start again after a day nor get cut to two.
    for (const Row& row : {Row{0, "00:00:00"}, Row{59, "00:00:59"}, Row{3725, "01:02:05"}, Row{86399, "23:59:59"},
                           Row{360000, "100:00:00"}})
        EXPECT_EQ(EnhancedFileViewController::elapsedTimeText(row.seconds), row.text) << row.seconds;

    auto workspace = page(4, {photo("a.jpg")});
    // One second short of the 3725 above, as the tick itself adds the last one.
    workspace->setElapsedTime(3724);
    workspace->updateEnhancingTime();
    EXPECT_EQ(workspace->elapsedTime(), 3724) << "the tick takes effect on a later turn";
    // The tick is queued, so the label changes only once the events have run.
    TestSupport::flushEvents();
    EXPECT_EQ(workspace->enhancingInfo3()->text(), "01:02:05");
    // This is 99:59:59, so a single tick must carry through seconds, minutes and hours and widen
    // the hours to three digits.
    workspace->setElapsedTime(359999);
    workspace->updateEnhancingTime();
    TestSupport::flushEvents();
    EXPECT_EQ(workspace->enhancingInfo3()->text(), "100:00:00");

    // The run's 1 s timer on the test clock.
    workspace->setElapsedTime(0);
    workspace->progressTimer()->start();
    for (int i = 0; i < 3; ++i) {
        // Each second is advanced and flushed by itself, so every tick is handled before the next
        // falls due; three rounds must give exactly three seconds.
        clock->advance(1s);
        TestSupport::flushEvents();
    }
    workspace->progressTimer()->cancel();
    EXPECT_EQ(workspace->enhancingInfo3()->text(), "00:00:03");
}

// The scan line and the cloud placeholder are the preview box's: they are tried on the box alone.
TEST_F(EnhancingPanelTest, TheScanLineSweepsThePreviewEveryTwoSecondsUntilStopped)
{
    EnhancePreviewBoxView previewBox;
    previewBox.resize(700, 560);
    previewBox.show();
    TestSupport::flushEvents();
    ScanView* line = previewBox.scanView();
    const int box = previewBox.height();
    // The positions below are compared within 2 pixels, which says something only if the sweep is
    // much longer than that.
    ASSERT_GT(box, 100);
    EXPECT_TRUE(line->isHidden());

    previewBox.startScanAnimation();
    EXPECT_FALSE(line->isHidden());
    EXPECT_EQ(line->parentWidget(), &previewBox);
    EXPECT_EQ(line->width(), previewBox.width());
    // Minus its own height puts the line wholly above the top edge, so it slides into view and
    // does not pop up inside the picture.
    const int top = -line->height();
    EXPECT_EQ(line->y(), top) << "starts just above the preview";
    struct Step
    {
        std::chrono::milliseconds advance;
        double fraction;
    };
    // The advances add up over a 2000 ms loop: 500 ms is 0.25, 1000 is 0.5 and 1900 is 0.95. At
    // 2500 the loop has begun again and stands at 500, so 0.25, and a further 2000 ms is one whole
    // loop, which ends at the same place.
    for (const Step& step : {Step{500ms, 0.25}, Step{500ms, 0.5}, Step{900ms, 0.95}, Step{600ms, 0.25}, Step{2000ms, 0.25}}) {
        clock->advance(step.advance);
        TestSupport::flushEvents();
        // The path runs evenly from above the top edge to the box's full height, where the line
        // has just left at the bottom. With a box of 560 and a line of 60, fraction 0.25 gives -60
        // + 155 = 95.
        const int expected = top + int((box - top) * step.fraction);
        EXPECT_NEAR(line->y(), expected, 2) << "fraction " << step.fraction;
    }
    // In Qt a loop count of -1 means that the animation repeats until it is stopped.
    EXPECT_EQ(previewBox.animation()->loopCount(), -1);
    EXPECT_EQ(previewBox.animation()->duration(), 2000);

    previewBox.stopScanAnimation();
    EXPECT_TRUE(line->isHidden());
    const int stoppedAt = line->y();
    clock->advance(700ms);
    TestSupport::flushEvents();
    EXPECT_EQ(line->y(), stoppedAt) << "nothing moves it after the stop";
}

// Only one bar may sweep at a time. A start on the box goes to the placeholder while that is shown
// and to the box's own line otherwise, and it must end a sweep still running on the other.
TEST_F(EnhancingPanelTest, OverTheCloudPlaceholderOnlyThePlaceholdersBarSweeps)
{
    auto clip = standInClip();
    EnhancePreviewBoxView previewBox;
    previewBox.resize(700, 560);
    previewBox.show();
    TestSupport::flushEvents();
    previewBox.showPlaceholder(clip->thumbnail());
    CloudEnhancePreviewPlaceholderView* placeholder = previewBox.placeholder();
    // The placeholder sweeps as soon as it is shown, before any start on the box, which is why an
    // animation is already expected here.
    ASSERT_TRUE(placeholder);
    const auto first = placeholder->scanAnimation();
    ASSERT_TRUE(first);

    // Time passes first, so the restart meets a sweep that is already under way.
    clock->advance(300ms);
    previewBox.startScanAnimation();
    EXPECT_TRUE(previewBox.scanView()->isHidden()) << "the box's line stays hidden";
    ASSERT_TRUE(placeholder->scanAnimation());
    EXPECT_NE(placeholder->scanAnimation(), first) << "the placeholder's sweep restarts, one at a time";
    EXPECT_FALSE(placeholder->scanView()->isHidden());
    const int lineAt = previewBox.scanView()->y();
    clock->advance(700ms);
    TestSupport::flushEvents();
    EXPECT_EQ(previewBox.scanView()->y(), lineAt) << "nothing moves the box's line";
    EXPECT_TRUE(previewBox.scanView()->isHidden());

    // Another preview in the box: the placeholder's bar stops and the box's line sweeps.
    previewBox.showSourceVideo(clip->filePath());
    placeholder->startScanAnimation(); // out of sight, still sweeping
    previewBox.startScanAnimation();
    EXPECT_FALSE(placeholder->scanAnimation());
    EXPECT_TRUE(placeholder->scanView()->isHidden());
    EXPECT_FALSE(previewBox.scanView()->isHidden());
    previewBox.stopScanAnimation();
}

// The page's scan is the box's.
TEST_F(EnhancingPanelTest, ThePagesScanLineIsThePreviewBoxs)
{
    auto workspace = page(4, {photo("a.jpg")});
    EXPECT_EQ(workspace->scanView()->parentWidget(), workspace->previewBox());
    // isHidden() tells whether the line itself was hidden, whatever its parents do. isVisible()
    // would also be false just because the page is not on screen.
    EXPECT_TRUE(workspace->scanView()->isHidden());
    workspace->startScanAnimation();
    EXPECT_FALSE(workspace->scanView()->isHidden());
    workspace->stopScanAnimation();
    EXPECT_TRUE(workspace->scanView()->isHidden());
}

// Goes through the panel's whole failure path: a failed run, a Retry that fails again, then
// Cancel. The one button changes its text between Stop and Cancel, and its click follows the look
// the panel is in.
TEST_F(EnhancingPanelTest, AFailureTurnsThePanelRedRetryRestoresStopAndCancelReturnsToTheSettings)
{
    auto workspace = page(4, {photo("a.jpg")});
    workspace->resize(1000, 700);
    workspace->show();
    // The engine's script must be in place before the start, since the run plays it. It holds
    // nothing but an end, and that end brings up the failure look.
    startEngine({ended(391)});
    workspace->startEnhance();
    EXPECT_EQ(workspace->stopCancelBtn()->text(), "Stop");
    clock->advance(300ms);
    TestSupport::flushEvents();
    EXPECT_FALSE(workspace->scanView()->isHidden()) << "the scan starts with the photo job";
    ASSERT_TRUE(runEnded(*workspace));
    // Guards the call below, which would otherwise go through a null pointer.
    ASSERT_NE(topAlert(), nullptr);
    topAlert()->closeAction();
    TestSupport::flushEvents();

    EXPECT_TRUE(workspace->scanView()->isHidden()) << "the end stops the scan";
    // A failed run stays on the enhancing view, because Retry and Cancel are there; it does not
    // fall back to the settings by itself.
    EXPECT_EQ(workspace->rightBox()->currentWidget(), workspace->enhancingView());
    EXPECT_EQ(workspace->enhancingTitle()->text(), "Enhancement failed");
    EXPECT_EQ(workspace->enhancingTip()->text(), "Enhancement failed. Please try again.");
    EXPECT_EQ(textColor(workspace->enhancingTitle()), ColorRepair::warnErrColor().color());
    EXPECT_EQ(textColor(workspace->enhancingTip()), ColorRepair::warnErrColor().color());
    EXPECT_TRUE(workspace->enhanceProgress()->isHidden());
    EXPECT_FALSE(workspace->enhanceErrorIcon()->isHidden());
    // The picture is told by the name kept in a property, so no pixels need comparing.
    EXPECT_EQ(workspace->enhanceErrorIcon()->property("imageName").toString(), "enhance_error");
    EXPECT_FALSE(workspace->enhanceRetryBtn()->isHidden());
    EXPECT_EQ(workspace->stopCancelBtn()->text(), "Cancel");
    // Saves a picture for the eye only when the variable names a folder; the result of the test
    // does not depend on it.
    if (const QString grabs = qEnvironmentVariable("MQ_GRAB_DIR"); !grabs.isEmpty())
        workspace->grab().save(grabs + "/failure-look.png");

    // Retry: a new start in the running look.
    startEngine({running(10), ended(391)});
    // click() runs the connected slots before it returns, so the checks follow without a flush.
    workspace->enhanceRetryBtn()->click();
    EXPECT_TRUE(workspace->isEnhancing());
    EXPECT_EQ(workspace->stopCancelBtn()->text(), "Stop");
    EXPECT_EQ(workspace->enhancingTitle()->text(), "Enhancing...");
    EXPECT_TRUE(workspace->enhanceRetryBtn()->isHidden());
    EXPECT_TRUE(workspace->enhanceErrorIcon()->isHidden());
    EXPECT_FALSE(workspace->enhanceProgress()->isHidden());
    ASSERT_TRUE(runEnded(*workspace));
    // The second failure raises its alert again. It has to be closed before Cancel, or the last
    // check would find this alert and take it for a question.
    topAlert()->closeAction();
    TestSupport::flushEvents();

    // Cancel of the failure look: the settings again, and no stop question.
    workspace->stopCancelBtn()->click();
    EXPECT_EQ(workspace->rightBox()->currentWidget(), workspace->setupView());
    EXPECT_EQ(topAlert(), nullptr);
}

} // namespace
