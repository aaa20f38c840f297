// The export job's progress events: which events count, the percentage shown, and the job's end,
// on the run itself; the page's card shows the same percentage.
#include "../Workspace/WorkspaceSupport.h"
#include "CloudRunObserverRecorder.h"

#include "Manager/API/Api.h"
#include "Model/CloudEnhance/CloudEnhanceModel.h"
#include "Model/CloudEnhance/CloudEnhanceProgressEvent.h"
#include "Model/FileModel.h"
#include "Utilities/Utilities.h"
#include "Manager/CloudEnhanceRun.h"
#include "Manager/CloudEnhanceTaskContext.h"
#include "ViewController/EnhancedFileViewController/CloudVideoEnhancingView.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"
#include "WindowController/AlertWindowController.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QStringList>

#include <memory>

namespace {

using Context = CloudEnhanceTaskContext;
using Operation = Context::Operation;
using Kind = Context::JobKind;

// The followed job; events that carry another id must be ignored.
const QString kJobID = QStringLiteral("job-1");

// Builds an event as the stream delivers it, with the name beside a JSON text of the form
// {"type":"progress","data":{...}}. An empty optional leaves its key out altogether, so a missing
// value can be tested apart from a zero.
CloudEnhanceProgressEvent progressEvent(std::optional<double> progress, const QString& stage = QStringLiteral("processing"),
                                        std::optional<QString> jobID = kJobID, std::optional<QString> name = QStringLiteral("progress"),
                                        std::optional<qint64> outputFileSize = std::nullopt)
{
    QJsonObject data{{QStringLiteral("stage"), stage}};
    if (progress)
        data.insert(QStringLiteral("overall_progress"), *progress);
    if (jobID)
        data.insert(QStringLiteral("job_id"), *jobID);
    if (outputFileSize)
        data.insert(QStringLiteral("output_file_size"), *outputFileSize);
    const QJsonObject envelope{{QStringLiteral("type"), QStringLiteral("progress")}, {QStringLiteral("data"), data}};
    return {std::nullopt, std::move(name), QString::fromUtf8(QJsonDocument(envelope).toJson(QJsonDocument::Compact))};
}

// Holds a run without a page, already at the point where its export job is being followed. Tests
// feed it events or call its steps directly, then read the run's state and the context.
class CloudProgressRunTest : public ::testing::Test
{
protected:
    // No page: the run tells a recorder; a finished result stays on the server.
    CloudRunTest::ObserverRecorder observer = [] {
        CloudRunTest::ObserverRecorder recorder;
        recorder.autoExport = false;
        return recorder;
    }();
    // Declared after the recorder it reports to, so it is built later and destroyed earlier.
    CloudEnhanceRun run{observer};
    // A short-lived handle on the run's inner steps, made anew for each call.
    CloudEnhanceRunSteps steps() { return CloudEnhanceRunSteps{run}; }
    std::shared_ptr<Context> context;
    // Names of the operations that were cancelled, in the order their handlers ran.
    QStringList stopped;

    void SetUp() override { newRun(); }

    // Ends the page's run, if any, and gives it a new one whose export job is being followed.
    void newRun()
    {
        // Harmless on the first call, when the run has no context yet; between rows it ends the
        // previous run completely.
        TearDown();
        auto source = std::make_shared<FileModel>();
        source->setFilePath(QStringLiteral("/videos/clip.mp4"));
        context = Context::create(std::make_shared<CloudEnhanceModel>(source));
        // Together these fields describe a run whose upload is done and whose export job exists,
        // so events for that job are accepted without going through the earlier stages.
        context->requiresExportJob = true;
        context->exportJobID = kJobID;
        context->isUploaded = true;
        context->exportCreationStarted = true;
        steps().setContext(context);
    }

    void TearDown() override
    {
        // Cancelled while still attached, then detached; the flush lets work queued by either run
        // before the next run or test starts.
        if (run.context())
            run.context()->cancel();
        steps().setContext(nullptr);
        TestSupport::flushEvents();
    }

    // The percentage the page is told to show.
    QString shown() const { return QString::number(run.state().percent) + QLatin1Char('%'); }

    // Delivers the event as the export job's, for the current context.
    void apply(const CloudEnhanceProgressEvent& event) { steps().handleProgressEvent(event, Kind::exportJob, context); }

    void armExportSlots()
    {
        // Gives each way of following the export job a handler that notes its name, so a test can
        // see which were stopped and in what order.
        for (Operation operation : {Operation::exportPollDelay, Operation::exportPollRequest, Operation::exportStreamRequest,
                                    Operation::exportProgressTimeout}) {
            context->setCancellationHandler(operation, [this, operation] { stopped << Context::operationName(operation); });
        }
    }
};

} // namespace

TEST_F(CloudProgressRunTest, JobProgressShowsTheWeightedPercentageThatNeverGoesDown)
{
    // The job's progress fills the range above 10: shown = 10 + 0.9 × progress, so 50 gives 55 and
    // 60 gives 64. At 100 the sum would be 100, but it is held at 99 until the run itself is done.
    // The array hides the steps() method inside this test.
    const struct {
        std::optional<double> progress;
        const char* shown;
    } steps[] = {
        {0, "10%"}, {50, "55%"}, {60, "64%"},
        // Lower or unusable reports leave what is shown.
        {40, "64%"}, {std::nullopt, "64%"}, {-3, "64%"},
        {99, "99%"}, {100, "99%"}, {250, "99%"},
    };
    for (const auto& step : steps) {
        apply(progressEvent(step.progress));
        // A row without progress is printed as -1 on failure.
        EXPECT_EQ(shown(), QString::fromLatin1(step.shown)) << (step.progress ? *step.progress : -1);
    }
    // The job's own progress is capped at 100, even after a report of 250, and is kept apart from
    // the shown 99. Reaching 100 in the processing stage does not finish the job.
    EXPECT_EQ(context->exportProgress, 100);
    EXPECT_EQ(context->displayedProgress, 99);
    EXPECT_FALSE(context->isExportFinished());
}

TEST_F(CloudProgressRunTest, HeartbeatsOtherJobsAndUnreadableEventsChangeNothing)
{
    // 10 + 0.9 × 20 = 28, the value that must survive the events below.
    apply(progressEvent(20));
    ASSERT_EQ(shown(), QStringLiteral("28%"));
    // Had an 80 been taken from one of these, 82% would be shown. Both heartbeat spellings are
    // told by the event name, even with a completed stage; another job's failure must not fail
    // this run; and a progress given as the text "80" is not a number.
    const CloudEnhanceProgressEvent ignored[] = {
        progressEvent(80, QStringLiteral("processing"), kJobID, QStringLiteral("heart_beat")),
        progressEvent(80, QStringLiteral("completed"), kJobID, QStringLiteral("Heartbeat")),
        progressEvent(80, QStringLiteral("processing"), QStringLiteral("job-2")),
        progressEvent(100, QStringLiteral("failed"), QStringLiteral("job-2")),
        {std::nullopt, QStringLiteral("progress"), QStringLiteral("{not json")},
        {std::nullopt, QStringLiteral("progress"), QStringLiteral(R"({"type":"progress","data":{"overall_progress":"80"}})")},
    };
    for (const auto& event : ignored) {
        apply(event);
        EXPECT_EQ(shown(), QStringLiteral("28%")) << event.data.toStdString();
        EXPECT_EQ(context->exportProgress, 20) << event.data.toStdString();
        EXPECT_FALSE(context->hasFailed || context->isExportFinished() || context->hasReceivedExportCompletion());
        EXPECT_EQ(run.context(), context);
    }
    // An event without a job id is the followed job's.
    apply(progressEvent(80, QStringLiteral("processing"), std::nullopt));
    // 10 + 0.9 × 80 = 82, which also shows that the ignored events left the run still listening.
    EXPECT_EQ(shown(), QStringLiteral("82%"));
}

TEST_F(CloudProgressRunTest, OnlyAPositiveResultSizeIsKept)
{
    // Zero and negative sizes count as unknown and leave the field empty.
    apply(progressEvent(10, QStringLiteral("processing"), kJobID, QStringLiteral("progress"), 0));
    EXPECT_FALSE(context->outputFileSize);
    apply(progressEvent(10, QStringLiteral("processing"), kJobID, QStringLiteral("progress"), -4));
    EXPECT_FALSE(context->outputFileSize);
    apply(progressEvent(10, QStringLiteral("processing"), kJobID, QStringLiteral("progress"), 4096));
    EXPECT_EQ(context->outputFileSize, 4096);
    // A later zero must not wipe out a size already known.
    apply(progressEvent(10, QStringLiteral("processing"), kJobID, QStringLiteral("progress"), 0));
    EXPECT_EQ(context->outputFileSize, 4096);
}

TEST_F(CloudProgressRunTest, ThePercentageIsClampedAndKeptWithinARun)
{
    // Takes the percentage to show directly, without the weighting of job progress. Below zero
    // becomes 0, above 100 becomes 100.
    steps().updateProgress(-5);
    EXPECT_EQ(shown(), QStringLiteral("0%"));
    steps().updateProgress(30);
    // Clamped to 0, which is lower than the 30 already shown, so 30 stays.
    steps().updateProgress(-5);
    EXPECT_EQ(shown(), QStringLiteral("30%"));
    steps().updateProgress(150);
    EXPECT_EQ(shown(), QStringLiteral("100%"));
    EXPECT_EQ(context->displayedProgress, 100);

    // Without a run nothing is kept: each value is shown as asked, clamped.
    context->cancel();
    // The highest value shown belongs to the context, so with none attached a drop from 40 to 0 is
    // accepted.
    steps().setContext(nullptr);
    steps().updateProgress(40);
    EXPECT_EQ(shown(), QStringLiteral("40%"));
    steps().updateProgress(-5);
    EXPECT_EQ(shown(), QStringLiteral("0%"));
}

TEST_F(CloudProgressRunTest, AFinishedJobStopsFollowingOnceAndLaterEndsChangeNothing)
{
    armExportSlots();
    steps().markJobFinished(Kind::exportJob, context);
    EXPECT_TRUE(context->isExportFinished());
    EXPECT_EQ(context->exportProgress, 100);
    // A finished export job still shows 99%, although its own progress is 100.
    EXPECT_EQ(shown(), QStringLiteral("99%"));
    // Comparing the whole list checks the order as well, and that no handler ran twice.
    EXPECT_EQ(stopped, QStringList({"exportPollDelay", "exportPollRequest", "exportStreamRequest", "exportProgressTimeout"}));

    // A second mark, a stream that ends or fails afterwards: nothing more.
    armExportSlots();
    // The slots are armed again and the list emptied, so a second round of stopping could not go
    // unnoticed.
    stopped.clear();
    steps().markJobFinished(Kind::exportJob, context);
    steps().handleStreamCompletion(std::nullopt, Kind::exportJob, context);
    // Even a server error is ignored here, because the job's outcome is already settled.
    steps().handleStreamCompletion(Api::NetworkError::serverError(500, QStringLiteral("internal error")), Kind::exportJob, context);
    EXPECT_TRUE(stopped.isEmpty());
    EXPECT_EQ(run.context(), context);
    EXPECT_FALSE(context->hasFailed || context->isCancelled);

    // A run that is not the page's, or has ended, is not marked.
    const auto other = Context::create(context->model);
    other->requiresExportJob = true;
    steps().markJobFinished(Kind::exportJob, other);
    EXPECT_FALSE(other->isExportFinished());
}

TEST_F(CloudProgressRunTest, AStreamEndAfterTheCompletionArrivedChangesNothing)
{
    // Sets the state a completion event would leave behind, without sending one, so that the
    // stream's end is tested alone.
    context->exportFollowing = CloudEnhanceTaskContext::ExportFollowing::completed;
    armExportSlots();
    // Neither a clean end nor an error may stop the armed operations or fail the run.
    steps().handleStreamCompletion(std::nullopt, Kind::exportJob, context);
    steps().handleStreamCompletion(Api::NetworkError::custom(QStringLiteral("cut")), Kind::exportJob, context);
    EXPECT_TRUE(stopped.isEmpty());
    EXPECT_EQ(run.context(), context);
    EXPECT_FALSE(context->hasFailed || context->isCancelled);
}

// Only an http or https link (any letter case) counts as the job's result; anything else is
// checked against the job list before the run is given up.
TEST_F(CloudProgressRunTest, ACompletionNeedsAnHttpResultLink)
{
    // The scheme decides: capitals are accepted, while another scheme counts the same as no link.
    const struct {
        const char* name;
        const char* link; // nullptr: none
        bool accepted;
    } rows[] = {
        {"https-capitals", "HTTPS://cdn.example.com/out.mp4", true},
        {"http", "http://127.0.0.1:9/out.mp4", true},
        {"ftp", "ftp://cdn.example.com/out.mp4", false},
        {"no-link", nullptr, false},
    };
    for (const auto& row : rows) {
        // A completion or a failure uses up the run, so each row needs its own.
        newRun();
        bool streamStopped = false;
        context->setCancellationHandler(Operation::exportStreamRequest, [&] { streamStopped = true; });
        // Built by hand because progressEvent has no place for a result link. The capital in the
        // stage name checks that its letter case does not matter.
        QJsonObject data{{QStringLiteral("stage"), QStringLiteral("Succeeded")}, {QStringLiteral("overall_progress"), 100},
                         {QStringLiteral("job_id"), kJobID}};
        // The key is left out, not sent empty, when the row has no link.
        if (row.link)
            data.insert(QStringLiteral("final_result_url"), QString::fromLatin1(row.link));
        const QJsonObject envelope{{QStringLiteral("type"), QStringLiteral("progress")}, {QStringLiteral("data"), data}};
        apply({std::nullopt, QStringLiteral("progress"), QString::fromUtf8(QJsonDocument(envelope).toJson(QJsonDocument::Compact))});
        // A succeeded stage with progress 100 is not enough; without a usable link the completion
        // is not recorded.
        EXPECT_EQ(context->hasReceivedExportCompletion(), row.accepted) << row.name;
        EXPECT_TRUE(streamStopped) << row.name; // by the completion, or by the end of a failed run
        TestSupport::flushEvents();
    }
}

namespace {

class CloudProgressCardTest : public WorkspaceTest::Fixture
{
};

} // namespace

// On the video page the cloud card shows the same percentage as the page's label.
TEST_F(CloudProgressCardTest, TheCardFollowsThePercentage)
{
    auto file = standInClip({1920, 1080});
    file->setEnhanceDuration(10);
    const auto workspace = page(2, {file});
    CloudVideoEnhancingView* card = workspace->cloudVideoEnhancingView();
    ASSERT_TRUE(card);
    const auto context = CloudEnhanceTaskContext::create(std::make_shared<CloudEnhanceModel>(file));
    context->requiresExportJob = true;
    // With a context attached the percentage cannot fall, which the -5 and 40 rows depend on.
    CloudEnhanceRunSteps{workspace->cloudRun()}.setContext(context);

    const struct {
        qint64 asked;
        const char* shown;
    } steps[] = {{3, "3%"}, {55, "55%"}, {-5, "55%"}, {40, "55%"}, {150, "100%"}};
    // After 55, both -5 and 40 leave 55 in place, and 150 is cut to 100. The card and the page's
    // label are read after every step, so one lagging behind the other is caught.
    for (const auto& step : steps) {
        CloudEnhanceRunSteps{workspace->cloudRun()}.updateProgress(step.asked);
        EXPECT_EQ(card->progressLabel()->text(), QString::fromLatin1(step.shown)) << step.asked;
        EXPECT_EQ(workspace->enhanceProgress()->text(), QString::fromLatin1(step.shown)) << step.asked;
    }
    // Ended and detached while the page still exists, so the page is not destroyed with a live
    // run.
    context->cancel();
    CloudEnhanceRunSteps{workspace->cloudRun()}.setContext(nullptr);
}
