// A cloud run across network trouble and the user's stop, on the test clock: the path seam and
// the service refusing or cutting decide what the run sees. The run is driven without its page
// except where the page's own controls (the card's Stop, the grabs) are the point.
#include "CloudRunSupport.h"

#include "DispatchClock.h"
#include "Manager/API/Api.h"
#include "Model/CloudEnhance/CloudEnhanceModel.h"
#include "Manager/CloudEnhanceTaskContext.h"
#include "ViewController/EnhancedFileViewController/CloudVideoEnhancingView.h"
#include <ZuDizudor/VyTButton.h>

namespace {

using namespace CloudRunTest;
using Execution = CloudEnhanceTaskContext::Execution;
using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::seconds;

const char* const kLostAfterCreation = "Network error. Unable to export video.";
const char* const kUnavailable = "Network error. Cloud Enhancement is unavailable.";
const char* const kFailed = "Enhancement failed. Please try again.";

class NetworkTest : public Fixture {
protected:
    void startAndReachStream()
    {
        pressStart();
        ASSERT_TRUE(pump([&] { return service->count("/v1/job/job-1/stream") > 0; }));
        ASSERT_TRUE(pump([&] { return progressText() == "10%"; })) << qPrintable(progressText());
    }
    bool ended() { return pump([&] { return !isEnhancing() && !currentContext(); }); }
    void closeSheets()
    {
        if (headless)
            headless->closeMessages();
        while (AlertWindowController* alert = WorkspaceTest::topAlert()) {
            alert->closeAction();
            TestSupport::flushEvents();
        }
    }
    // Reachability probes from the moment `lossAt` is set, as seconds after it; the service comes
    // back at probe `backAt` (0: never).
    void watchProbes(int backAt)
    {
        service->observer = [this, backAt](const FakeHttp::Request& request) {
            if (request.method != "HEAD" || !lossAt)
                return;
            // Qt sends a request again once when a kept-alive connection closes unanswered: one
            // probe may arrive twice at the same moment.
            const qint64 at = duration_cast<seconds>(clock->now() - *lossAt).count();
            if (!probeTimes.isEmpty() && probeTimes.last() == at)
                return;
            probeTimes << at;
            if (int(probeTimes.size()) == backAt)
                service->down = false;
        };
    }
    // The stream's first answer is cut as the service goes down; the loss is timed from then.
    void cutTheFirstStream()
    {
        Fixture::cutTheFirstStream([this] { lossAt = clock->now(); });
    }

    // The fake stamps a probe when it arrives: on a busy machine that can be one step of the test
    // clock (1 s) after the page sent it, so each time is good to a second late.
    void expectProbeTimes(const QList<qint64>& expected) const
    {
        ASSERT_EQ(probeTimes.size(), expected.size()) << "probes at " << ::testing::PrintToString(probeTimes);
        for (int i = 0; i < expected.size(); ++i) {
            EXPECT_GE(probeTimes[i], expected[i]) << "probe " << i;
            EXPECT_LE(probeTimes[i], expected[i] + 1) << "probe " << i;
        }
    }

    std::optional<DispatchTime> lossAt;
    QList<qint64> probeTimes;
};

TEST_F(NetworkTest, ALossDuringTheUploadEndsTheRunAndSendsNothingMore)
{
    service->stallStorage();
    openRun();
    pressStart();
    ASSERT_TRUE(pump([&] { return service->http().requestCount() > 2; })) << "the upload is under way";
    settle();
    ASSERT_TRUE(headless->cloudEnhanceTaskContext());
    EXPECT_TRUE(headless->cloudEnhanceTaskContext()->uploadRemoteURL.has_value());
    path->push(NetworkPathMonitor::Status::unsatisfied);
    ASSERT_TRUE(pump([&] { return sheetText() != ""; }));
    EXPECT_EQ(sheetText(), kUnavailable);
    EXPECT_TRUE(onSettings());
    EXPECT_FALSE(headless->isEnhancing());
    EXPECT_FALSE(Utilities::isEnhancing());
    EXPECT_FALSE(headless->cloudEnhanceTaskContext());
    const int sent = service->http().requestCount();
    pump([] { return false; }, milliseconds(1000), 1500);
    EXPECT_EQ(service->http().requestCount(), sent) << "no request after the loss";
    EXPECT_EQ(service->count("/v1/job"), 0);
}

TEST_F(NetworkTest, ALossAfterCreationPausesRechecksAndResumesWhereItStood)
{
    cutTheFirstStream();
    watchProbes(3);
    openRun();
    startAndReachStream();
    ASSERT_TRUE(pump([&] { return sheetText() != ""; }));
    EXPECT_EQ(sheetText(), kLostAfterCreation);
    const auto context = headless->cloudEnhanceTaskContext();
    ASSERT_TRUE(context);
    EXPECT_EQ(context->execution, Execution::checkingNetwork);
    EXPECT_FALSE(context->hasCancellationHandler(CloudEnhanceTaskContext::Operation::exportStreamRequest)) << "the stream is closed";
    EXPECT_TRUE(headless->isEnhancing());
    // The pause is no end: the page is told nothing that would take its cloud card away.
    EXPECT_EQ(headless->phases, QList<CloudEnhanceRunState::Phase>{CloudEnhanceRunState::Phase::cloud}) << "the cloud card stays";
    EXPECT_EQ(headless->run.state().phase, CloudEnhanceRunState::Phase::checkingNetwork);
    closeSheets();

    // The service answers again at the third probe: the stream is opened again.
    ASSERT_TRUE(pump([&] { return service->count("/v1/job/job-1/stream") == 2; }, milliseconds(1000), 30000));
    expectProbeTimes({0, 3, 8});
    EXPECT_EQ(context->execution, Execution::cloud);
    for (int i = 0; i < 3; ++i)
        service->http().pushChunk();
    ASSERT_TRUE(ended());
    EXPECT_EQ(progressText(), "100%");
    EXPECT_EQ(sheetText(), "");
    EXPECT_EQ(service->count("/v1/oss/security-token"), 1);
    EXPECT_EQ(service->count("/v1/job"), 1) << "one job, one upload";
    EXPECT_EQ(service->count("/v1/user/export-records", "GET"), 0);
}

// Without the video package no local run can take over.
TEST_F(NetworkTest, FiveFailedRechecksWithoutTheVideoPackageEndTheRun)
{
    cutTheFirstStream();
    watchProbes(0);
    openRun();
    startAndReachStream();
    ASSERT_TRUE(pump([&] { return sheetText() == kLostAfterCreation; }));
    QFile::remove(ModelHttpHelper::dataPath() + "/mds/KX_FAST2x2");
    closeSheets();
    ASSERT_TRUE(pump([&] { return sheetText() != ""; }, milliseconds(1000), 30000));
    expectProbeTimes({0, 3, 8, 18, 33});
    EXPECT_EQ(sheetText(), kFailed);
    EXPECT_TRUE(onSettings());
    EXPECT_FALSE(headless->isEnhancing());
    EXPECT_FALSE(headless->cloudEnhanceTaskContext());
}

TEST_F(NetworkTest, ACreationReplyCutAfterTheJobWasMadeIsFoundInTheJobList)
{
    FakeHttp::Response cut = jsonReply(QJsonObject{{"data", QJsonObject{{"jobId", kJobID}}}});
    cut.cutAfter = 4;
    service->script("/v1/job", {cut});
    service->records = QJsonArray{QJsonObject{{"recordId", "r-9"}, {"jobId", "job-9"}, {"status", "done"}},
                                  QJsonObject{{"recordId", "r-1"}, {"jobId", kJobID}, {"status", "queued"}, {"inputObjectKey", kObjectKey}}};
    openRun();
    pressStart();
    ASSERT_TRUE(pump([&] { return service->count("/v1/job/job-1/stream") > 0; }, milliseconds(1000)));
    EXPECT_EQ(headless->cloudEnhanceTaskContext()->exportJobID, kJobID);
    for (int i = 0; i < 3; ++i)
        service->http().pushChunk();
    ASSERT_TRUE(ended());
    EXPECT_EQ(service->count("/v1/job"), 1);
    EXPECT_EQ(service->count("/v1/user/export-records", "GET"), 1);
}

TEST_F(NetworkTest, RecordsLackingTheKeyAreAskedForEveryTwoSecondsUntilFiveMinutes)
{
    service->script("/v1/job", {statusReply(200, "not json")});
    service->records = QJsonArray{QJsonObject{{"recordId", "r-1"}, {"jobId", kJobID}, {"status", "processing"}}};
    QList<DispatchTime> asked;
    service->observer = [&](const FakeHttp::Request& request) {
        if (request.method == "GET" && request.path == "/v1/user/export-records")
            asked << clock->now();
    };
    openRun();
    pressStart();
    ASSERT_TRUE(pump([&] { return sheetText() != ""; }, milliseconds(1000), 60000));
    EXPECT_EQ(sheetText(), kFailed);
    EXPECT_FALSE(headless->isEnhancing());
    // The fake stamps a query when it arrives: on a busy machine that can be one step of the test
    // clock (1 s) after the page sent it, so each time is good to a second.
    ASSERT_GE(asked.size(), 2);
    EXPECT_NEAR(duration_cast<seconds>(asked[1] - asked[0]).count(), 2, 1);
    EXPECT_NEAR(duration_cast<seconds>(asked.last() - asked.first()).count(), 300, 1);
    EXPECT_NEAR(asked.size(), 151, 1);
    EXPECT_TRUE(logsContain("not found within 5 minutes"));
}

TEST_F(NetworkTest, TwoConnectionErrorsAtOnceStartOneRecovery)
{
    openRun();
    startAndReachStream();
    const auto context = headless->cloudEnhanceTaskContext();
    const auto error = Api::NetworkError::connectionError(-1004, "Could not connect", QUrl(service->baseURL()));
    EXPECT_TRUE(headless->handleCloudEnhanceNetworkError(error, context));
    const QUuid checkID = context->networkCheckID;
    const qint64 generation = context->generation;
    EXPECT_TRUE(headless->handleCloudEnhanceNetworkError(error, context)) << "still reported as handled";
    EXPECT_EQ(context->networkCheckID, checkID);
    EXPECT_EQ(context->generation, generation);
    settle();
    EXPECT_EQ(openSheets(), 1);
    closeSheets();
    ASSERT_TRUE(pump([&] { return service->count("/v1/job/job-1/stream") == 2; }, milliseconds(1000)));
    EXPECT_EQ(service->probes(), 2) << "the preflight and one re-check";
    for (int i = 0; i < 3; ++i)
        service->http().pushChunk();
    ASSERT_TRUE(ended());
}

TEST_F(NetworkTest, AnAutomaticRecheckAfterAManualResumeIsDropped)
{
    openRun();
    startAndReachStream();
    const auto context = headless->cloudEnhanceTaskContext();
    // The loss is reported by the path while the service does not answer, so the run stays in its
    // check (an answering service could resume it before the test looks); the service is back for
    // the manual check, and the automatic re-check due 3 s later must be dropped.
    service->down = true;
    path->push(NetworkPathMonitor::Status::unsatisfied);
    ASSERT_TRUE(pump([&] { return context->execution == Execution::checkingNetwork && service->probes() >= 2; }));
    service->down = false;
    headless->checkCloudEnhanceNetworkManually();
    ASSERT_TRUE(pump([&] { return service->count("/v1/job/job-1/stream") >= 2; }));
    settle(60);
    EXPECT_EQ(service->count("/v1/job/job-1/stream"), 2) << "one resume only";
    EXPECT_EQ(context->execution, Execution::cloud);
    closeSheets();
    for (int i = 0; i < 3; ++i)
        service->http().pushChunk();
    ASSERT_TRUE(ended());
}

// Pictures of a run for the record, written only when a folder is named: the page at 55 % and
// with the network-loss message.
TEST_F(NetworkTest, GrabsOfARun)
{
    const QString folder = qEnvironmentVariable("MENDQUILL_GRAB_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "MENDQUILL_GRAB_DIR not set";
    QDir().mkpath(folder);
    cutTheFirstStream();
    watchProbes(3);
    openPage();
    workspace->setParent(&main);
    main.resize(1100, 760);
    workspace->resize(1100, 760);
    main.show();
    workspace->show();
    // The first stream is cut after its first event: the second one is held at 55 % for the picture.
    startAndReachStream();
    ASSERT_TRUE(pump([&] { return sheetText() == kLostAfterCreation; }));
    settle(40);
    EXPECT_TRUE(main.grab().save(folder + "/cloud-run-network-lost.png"));
    if (QWidget* sheet = WorkspaceTest::topAlert()) {
        EXPECT_TRUE(sheet->grab().save(folder + "/cloud-run-network-lost-sheet.png"));
    }
    closeSheets();
    ASSERT_TRUE(pump([&] { return service->count("/v1/job/job-1/stream") == 2; }, milliseconds(1000), 30000));
    service->http().pushChunk();
    ASSERT_TRUE(pump([&] { return progressText() == "55%"; }));
    settle(40);
    EXPECT_TRUE(main.grab().save(folder + "/cloud-run-55.png"));
    workspace->cancelCloudEnhanceByUserAndRestoreUI();
    workspace->setParent(nullptr);
}

// ---- Stop ----------------------------------------------------------------------------------------

TEST_F(NetworkTest, StopAfterCreationCancelsTheJobOnTheServerQuietly)
{
    openPage();
    startAndReachStream();
    workspace->cloudVideoEnhancingView()->stopButton()->click();
    ASSERT_TRUE(WorkspaceTest::topAlert());
    WorkspaceTest::topAlert()->rightButtonAction(); // OK
    EXPECT_FALSE(workspace->isEnhancing());
    EXPECT_FALSE(workspace->cloudEnhanceTaskContext());
    EXPECT_TRUE(onSettings());
    ASSERT_TRUE(pump([&] { return service->count("/v1/job/cancel") == 1; }));
    ASSERT_TRUE(quiet());
    EXPECT_EQ(QJsonDocument::fromJson(service->requestsTo("/v1/job/cancel").value(0).body).object().value("job_id").toString(), kJobID);
    EXPECT_EQ(service->count("/v1/job/cancel"), 1);
    EXPECT_EQ(sheetText(), "");

    // A job that already reported its completion is not cancelled on the server.
    workspace->enhanceExportBtn()->click();
    ASSERT_TRUE(pump([&] { return service->count("/v1/job/job-1/stream") == 2; }));
    workspace->cloudEnhanceTaskContext()->exportFollowing = CloudEnhanceTaskContext::ExportFollowing::completed;
    workspace->cancelCloudEnhanceByUserAndRestoreUI();
    ASSERT_TRUE(quiet());
    EXPECT_EQ(service->count("/v1/job/cancel"), 1);
    EXPECT_FALSE(workspace->isEnhancing());
}

TEST_F(NetworkTest, StopDuringTheUploadOrAfterTheFinishCancelsNoJob)
{
    service->stallStorage();
    openRun();
    pressStart();
    ASSERT_TRUE(pump([&] { return service->http().requestCount() > 2; }));
    settle();
    headless->cancelCloudEnhanceByUserAndRestoreUI();
    ASSERT_TRUE(quiet());
    EXPECT_FALSE(headless->isEnhancing());
    EXPECT_EQ(service->count("/v1/job"), 0);
    EXPECT_EQ(service->count("/v1/job/cancel"), 0);
    EXPECT_EQ(sheetText(), "");
}

TEST_F(NetworkTest, RepliesReleasedAfterAStopOrANewRunChangeNothing)
{
    FakeHttp::Response held = jsonReply(QJsonObject{{"data", service->tokenReply()}});
    held.hold = true;
    service->script("/v1/oss/security-token", {held, held});
    openRun();
    pressStart();
    ASSERT_TRUE(pump([&] { return service->count("/v1/oss/security-token") == 1; }));
    headless->cancelCloudEnhanceByUserAndRestoreUI();
    EXPECT_EQ(service->http().releaseHeld(), 1);
    ASSERT_TRUE(quiet()) << "the token's answer was handled";
    EXPECT_EQ(service->count("/v1/job"), 0) << "the stopped run's token started nothing";
    EXPECT_FALSE(headless->isEnhancing());

    // A new run replaces one whose token is still out: the old reply starts nothing.
    pressStart();
    ASSERT_TRUE(pump([&] { return service->count("/v1/oss/security-token") == 2; }));
    const auto first = headless->cloudEnhanceTaskContext();
    headless->start(source);
    EXPECT_TRUE(first->isCancelled);
    ASSERT_TRUE(pump([&] { return service->count("/v1/job/job-1/stream") == 1; }));
    EXPECT_EQ(service->http().releaseHeld(), 1);
    settle(40);
    EXPECT_EQ(service->count("/v1/job"), 1);
    headless->cancelCloudEnhanceByUserAndRestoreUI();
}

TEST_F(NetworkTest, ACreationReplyReleasedAfterAPauseChangesNothing)
{
    FakeHttp::Response held = jsonReply(QJsonObject{{"data", QJsonObject{{"jobId", "job-from-the-held-reply"}}}});
    held.hold = true;
    service->script("/v1/job", {held});
    openRun();
    pressStart();
    ASSERT_TRUE(pump([&] { return service->count("/v1/job") == 1; }));
    const auto context = headless->cloudEnhanceTaskContext();
    // The loss is reported while the service does not answer, so the run stays in its check (the
    // re-check due at once could otherwise resume it before the test looks).
    service->down = true;
    path->push(NetworkPathMonitor::Status::unsatisfied);
    ASSERT_TRUE(pump([&] { return context->execution == Execution::checkingNetwork && service->probes() >= 2; }));
    service->http().releaseHeld();
    closeSheets();
    service->down = false;
    // The service answers the next re-check; the job the paused request made is found in the list.
    ASSERT_TRUE(pump([&] { return service->count("/v1/job/job-1/stream") == 1; }, milliseconds(1000)));
    EXPECT_EQ(context->exportJobID, kJobID) << "the held reply's job id was never taken";
    EXPECT_EQ(service->count("/v1/job"), 1);
    EXPECT_EQ(service->count("/v1/user/export-records", "GET"), 1);
    for (int i = 0; i < 3; ++i)
        service->http().pushChunk();
    ASSERT_TRUE(ended());
}

} // namespace
