// The page draws each change of its cloud run: one row per phase or report, told to the page as
// the run tells it, and what the user then sees.
#include "../Workspace/WorkspaceSupport.h"

#include <QFile>
#include <QLabel>
#include <QStackedWidget>

#include "CloudRunObserverRecorder.h"
#include "Manager/CloudEnhanceRun.h"
#include "Model/CloudEnhance/CloudEnhanceModel.h"
#include "Model/FileModel.h"
#include "ViewController/EnhancedFileViewController/CloudVideoEnhancingView.h"
#include "ViewController/EnhancedFileViewController/VideoEnhanceConfigurationView.h"
#include <ZuDizudor/VyTButton.h>

namespace {

using Phase = CloudEnhanceRunState::Phase;

class CloudPhasePageTest : public WorkspaceTest::Fixture {
};

// Every row hands a fresh page one state through the observer call the run would make, so the
// drawing is tested without a service or a real job.
TEST_F(CloudPhasePageTest, ThePageDrawsEachPhaseOfItsRun)
{
    const struct Row {
        const char* name;
        // Sets just the fields its case needs on a default state, then makes a single observer
        // call.
        std::function<void(EnhancedFileViewController& page, CloudEnhanceRunState& state)> tell;
        const char* sheet;    // the message shown, "" for none
        const char* percent;  // the percentage label
        bool onSettings;      // the settings panel is back
        bool retryShown;      // the re-check button
    } rows[] = {
        {"progressed", [](auto& page, auto& state) {
             state.phase = Phase::cloud;
             state.percent = 42;
             page.cloudEnhanceRunProgressed(state);
         }, "", "42%", false, false},
        {"network-lost", [](auto& page, auto& state) {
             // A notice puts a message over the page without ending the run: the enhancing view
             // stays and the percentage is left alone.
             state.phase = Phase::checkingNetwork;
             state.statusKey = QString::fromLatin1(CloudEnhanceRun::unableToExportKey);
             page.cloudEnhanceRunNotice(state);
         }, CloudEnhanceRun::unableToExportKey, "0%", false, false},
        {"local", [](auto& page, auto& state) {
             // Work that has moved to this computer is the one case that offers the re-check
             // button.
             state.phase = Phase::local;
             state.percent = 37;
             page.cloudEnhanceRunExecutionChanged(state, page.cloudEnhanceTaskContext());
         }, "", "37%", false, true},
        {"back-in-the-cloud", [](auto& page, auto& state) {
             state.phase = Phase::cloud;
             state.percent = 37;
             page.cloudEnhanceRunExecutionChanged(state, page.cloudEnhanceTaskContext());
         }, "", "37%", false, false},
        {"reconciling", [](auto& page, auto& state) {
             // Shown by hand first, so finding it hidden afterwards proves that this phase hides
             // it.
             page.cloudRetryBtn()->show();
             state.phase = Phase::reconciling;
             page.cloudEnhanceRunChanged(state);
         }, "", "0%", false, false},
        {"failed", [](auto& page, auto& state) {
             page.cloudRetryBtn()->show();
             state.phase = Phase::failed;
             state.statusKey = QString::fromLatin1(CloudEnhanceRun::failedKey);
             page.cloudEnhanceRunChanged(state);
         }, CloudEnhanceRun::failedKey, "0%", true, false},
        {"stopped", [](auto& page, auto& state) {
             // A stop returns to the settings like a failure does, but without a message.
             state.phase = Phase::cancelled;
             page.cloudEnhanceRunChanged(state);
         }, "", "0%", true, false},
        {"succeeded-without-a-result", [](auto& page, auto& state) {
             // The context of this row holds no result, so the page draws 100% and then goes back
             // to the settings instead of staying on the finished run.
             state.phase = Phase::succeeded;
             state.percent = 100;
             page.cloudEnhanceRunChanged(state);
         }, "", "100%", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto file = standInClip({1920, 1080});
        file->setEnhanceDuration(10);
        const auto workspace = page(2, {file});
        // The mode is set before the enhancing view is opened, because that call picks the view by
        // the current mode.
        workspace->videoEnhanceConfigurationView()->setMode(VideoEnhanceMode::cloud);
        workspace->showEnhancingViewForCurrentMode();
        // A known starting text: rows that draw no percentage must leave it at 0%.
        workspace->enhanceProgress()->setText(QStringLiteral("0%"));
        const auto context = CloudEnhanceTaskContext::create(std::make_shared<CloudEnhanceModel>(file));
        // Placed on the run before the row speaks, since the execution rows pass the page's
        // current context back to it.
        CloudEnhanceRunSteps{workspace->cloudRun()}.setContext(context);
        CloudEnhanceRunState state;
        row.tell(*workspace, state);
        TestSupport::flushEvents();
        EXPECT_EQ(WorkspaceTest::alertText(WorkspaceTest::topAlert()), QString::fromLatin1(row.sheet));
        EXPECT_EQ(workspace->enhanceProgress()->text(), QString::fromLatin1(row.percent));
        // The 0% was written to the page's label alone, so the card is compared just for rows that
        // draw a percentage.
        if (QString::fromLatin1(row.percent) != QStringLiteral("0%")) {
            EXPECT_EQ(workspace->cloudVideoEnhancingView()->progressLabel()->text(), QString::fromLatin1(row.percent));
        }
        // Checked both ways: a row that stays in the run fails if the settings panel comes back.
        EXPECT_EQ(workspace->rightBox()->currentWidget() == workspace->videoEnhanceConfigurationView(), row.onSettings);
        // isHidden() reports the button's own state, whereas isVisible() would also be false
        // whenever a parent is not on screen.
        EXPECT_EQ(!workspace->cloudRetryBtn()->isHidden(), row.retryShown);
        if (row.onSettings) {
            EXPECT_FALSE(workspace->isEnhancing());
        }
        // Alerts are closed one by one, with events flushed in between so that the next lookup
        // sees the closing. One left open would be read as the next row's message.
        while (AlertWindowController* alert = WorkspaceTest::topAlert()) {
            alert->closeAction();
            TestSupport::flushEvents();
        }
        // The context is cancelled before it is taken off the run, so no live run remains when the
        // row's page goes away.
        context->cancel();
        CloudEnhanceRunSteps{workspace->cloudRun()}.setContext(nullptr);
    }
}

} // namespace
