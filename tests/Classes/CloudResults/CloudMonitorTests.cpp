// Following the export job on the test clock: the stream's no-data time-out, the job list's
// decision about a suspected failure, polling, and stale timers. The run is driven without its
// page: nothing here looks at what the page draws.
#include "CloudResultsSupport.h"

#include <cmath>
#include <limits>

#include "Model/CloudEnhance/CloudEnhanceProgressRecords.h"

namespace {

using namespace CloudResultsTest;

const QByteArray kHeartbeat = rawEvent("heartbeat", R"({"type":"heartbeat"})");

class CloudMonitorTest : public ResultsFixture {};

struct QuietCase {
    const char* name;
    QByteArray eventAt3589; // pushed just before the time-out would fire
    bool resolvesAt3590;
};

class QuietStreamTest : public CloudMonitorTest, public ::testing::WithParamInterface<QuietCase> {};

TEST_P(QuietStreamTest, OnlyJobDataPostponesTheFailureCheck)
{
    // A heartbeat every 30 s keeps the connection alive (it ends after a minute of silence).
    QList<QByteArray> events{progressEvent(0)};
    for (int i = 0; i < 119; ++i)
        events << kHeartbeat;
    events << GetParam().eventAt3589;
    for (int i = 0; i < 125; ++i)
        events << kHeartbeat;
    service->streamEvents = events;
    openRun();
    startAndReachStream();
    // The first event is applied before the clock moves.
    ASSERT_TRUE(pump([&] { return logsContain(R"("overall_progress":0,)"); }));
    settle();
    // Heartbeats for `seconds`, one every 30 s, the rest as a last step.
    // Each heartbeat is taken by the stream (its arrival counted as the connection's progress)
    // before the clock moves on: a minute of silence on the clock ends the connection.
    auto pushAndWait = [&] {
        const qint64 taken = URLSession::streamedByteCount();
        if (service->http().pushChunk() > 0) {
            EXPECT_TRUE(pump([&] { return URLSession::streamedByteCount() > taken; })) << "the heartbeat arrives";
        }
        settle(4);
    };
    // The clock moves only while the stream is the one request under way: a reachability probe
    // still out when 30 s pass would time out and pause the run. Then what fell due runs.
    auto advanceWithOnlyTheStream = [&](std::chrono::milliseconds by, int settleRounds = 20) {
        EXPECT_TRUE(pump([] { return URLSession::runningTaskCount() <= 1; })) << "only the stream is under way";
        clock->advance(by);
        settle(settleRounds);
    };
    auto quietFor = [&](int seconds) {
        for (; seconds >= 30; seconds -= 30) {
            // Before the next heartbeat goes out a few rounds do.
            advanceWithOnlyTheStream(30s, 4);
            pushAndWait();
        }
        advanceWithOnlyTheStream(std::chrono::seconds(seconds));
    };
    quietFor(3589);
    EXPECT_EQ(lists(), 0) << "no check before 3590 s";
    pushAndWait();
    advanceWithOnlyTheStream(1s);
    if (GetParam().resolvesAt3590) {
        ASSERT_TRUE(pump([&] { return lists() == 1; }));
        // The job is listed as processing: polling starts at once.
        EXPECT_TRUE(pump([&] { return polls() == 1; }));
        EXPECT_TRUE(context->isUsingExportTaskProgressFallback());
    } else {
        settle();
        EXPECT_EQ(lists(), 0);
        quietFor(3588);
        EXPECT_EQ(lists(), 0) << "postponed by a whole time-out";
        advanceWithOnlyTheStream(1s);
        EXPECT_TRUE(pump([&] { return lists() == 1; }));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Events, QuietStreamTest,
    ::testing::Values(QuietCase{"heartbeat", rawEvent("heartbeat", R"({"type":"heartbeat"})"), true},
                      QuietCase{"envelopeWithoutData", rawEvent("progress", R"({"type":"progress","job_id":"job-1"})"), true},
                      QuietCase{"unreadable", rawEvent("progress", "not json"), true},
                      QuietCase{"jobData", progressEvent(20), false}),
    [](const auto& info) { return std::string(info.param.name); });

struct ListCase {
    const char* name;
    FakeHttp::Response list;
    bool fails;
};

class JobListTest : public CloudMonitorTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(JobListTest, TheJobListDecidesAStreamThatEndedEarly)
{
    service->streamEvents = {progressEvent(0), kHeartbeat};
    service->script(kListPath, {GetParam().list});
    openRun();
    startAndReachStream();
    service->http().pushChunk(); // the stream ends without a completed status
    ASSERT_TRUE(pump([&] { return lists() == 1; }));
    if (GetParam().fails) {
        EXPECT_TRUE(failedWithStandardMessage());
        EXPECT_EQ(polls(), 0);
    } else {
        EXPECT_TRUE(pump([&] { return polls() == 1; })) << "polled at once";
        EXPECT_TRUE(headless->cloudEnhanceTaskContext());
        EXPECT_EQ(sheetText(), "");
    }
}

QJsonObject record(const QString& status, const QString& message = QString(), const QString& jobID = kJobID)
{
    QJsonObject r{{"recordId", "record-1"}, {"jobId", jobID}, {"status", status}, {"retryCount", 0}, {"inputObjectKey", kObjectKey}};
    if (!message.isNull())
        r.insert("errorMessage", message);
    return r;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, JobListTest,
    ::testing::Values(ListCase{"failedWithoutMessage", jsonReply(QJsonObject{{"records", QJsonArray{record("Failed", "")}}}), true},
                      ListCase{"cancelled", jsonReply(QJsonObject{{"records", QJsonArray{record(" CANCELLED ")}}}), true},
                      ListCase{"http500", statusReply(500), true},
                      ListCase{"running", jsonReply(QJsonObject{{"records", QJsonArray{record("running")}}}), false},
                      ListCase{"noRecordOfTheJob", jsonReply(QJsonObject{{"records", QJsonArray{record("failed", "x", "job-9")}}}), false},
                      ListCase{"undecodable", statusReply(200, "not json"), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CloudMonitorTest, ASecondCheckWhileOneRunsIsIgnored)
{
    FakeHttp::Response held = jsonReply(QJsonObject{{"records", QJsonArray{record("running")}}});
    held.hold = true;
    service->script(kListPath, {held});
    openRun();
    startAndReachStream();
    headless->resolveCloudEnhanceExportFailure(kJobID, "first", CloudEnhanceTaskContext::ExportProgressMode::serverSentEvents, context);
    headless->resolveCloudEnhanceExportFailure(kJobID, "second", CloudEnhanceTaskContext::ExportProgressMode::polling, context);
    settle();
    EXPECT_EQ(lists(), 1);
    EXPECT_FALSE(context->hasCancellationHandler(CloudEnhanceTaskContext::Operation::exportStreamRequest)) << "the stream stops for the check";
    service->http().releaseHeld();
    EXPECT_TRUE(pump([&] { return polls() == 1; })) << "the first check's stream mode polls at once";
}

// Polling, reached through a stream that ended early and a job list that lists the job as running.
class PollingTest : public CloudMonitorTest {
protected:
    void reachPolling(const QList<FakeHttp::Response>& polls)
    {
        service->streamEvents = {progressEvent(0), kHeartbeat};
        service->script(kTaskPath, polls);
        openRun();
        startAndReachStream();
        service->http().pushChunk(); // the stream ends without a completed status
        ASSERT_TRUE(pump([&] { return this->polls() >= 1; }));
        settle();
    }
    // The next poll is waiting for its 30 s.
    bool pollScheduled()
    {
        return pump([&] { return !context || context->hasCancellationHandler(CloudEnhanceTaskContext::Operation::exportPollDelay); });
    }
    // 30 s on, and the poll they bring answered and applied.
    void nextPoll()
    {
        ASSERT_TRUE(pollScheduled());
        const int before = polls();
        clock->advance(30s);
        ASSERT_TRUE(pump([&] { return polls() > before; }));
        pollScheduled();
    }
};

TEST_F(PollingTest, RepliesThatChangeNothingPollAgainAfter30Seconds)
{
    reachPolling({taskReply("completed", 100, "https://cdn.example.com/r.mp4", "job-9"),
                  taskReply("completed", 100, ""),
                  taskReply("completed", 100, "file:///etc/passwd"),
                  taskReply("Done", 100, "ftp://cdn.example.com/r.mp4")});
    for (int n = 2; n <= 4; ++n) {
        ASSERT_TRUE(pollScheduled());
        advance(29s);
        EXPECT_EQ(polls(), n - 1);
        advance(1s);
        EXPECT_TRUE(pump([&] { return polls() == n; })) << n;
    }
    ASSERT_TRUE(pollScheduled());
    EXPECT_TRUE(headless->cloudEnhanceTaskContext()) << "no result came from any of them";
    EXPECT_EQ(lists(), 1);
}

class FailedStatusTest : public PollingTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FailedStatusTest, AFailedStatusAsksTheJobList)
{
    service->script(kListPath, {jsonReply(QJsonObject{{"records", QJsonArray{record("running")}}}),
                                jsonReply(QJsonObject{{"records", QJsonArray{record("failed", "gpu lost")}}})});
    reachPolling({taskReply(QString::fromLatin1(GetParam()), 30)});
    EXPECT_TRUE(pump([&] { return lists() == 2; }));
    EXPECT_TRUE(failedWithStandardMessage());
    EXPECT_TRUE(logsContain("gpu lost"));
}

INSTANTIATE_TEST_SUITE_P(Statuses, FailedStatusTest, ::testing::Values("FAILED", " failed ", "Failure"));

TEST_F(PollingTest, PercentagesRoundHalfAwayFromZero)
{
    reachPolling({taskReply("processing", 42.4), taskReply("processing", 42.5)});
    EXPECT_TRUE(pump([&] { return context->exportProgress == 42; })) << context->exportProgress;
    nextPoll();
    EXPECT_EQ(context->exportProgress, 43);
}

TEST_F(PollingTest, APercentageThatIsNoNumberOrDoesNotFitChangesNothingElse)
{
    reachPolling({taskReply("processing", 42)});
    ASSERT_TRUE(pump([&] { return context->exportProgress == 42; }));
    // JSON carries no NaN: such values reach the page only from a reader, so they are handed in.
    for (double value : {std::nan(""), std::numeric_limits<double>::infinity(), 1e300, -1e300}) {
        CloudEnhanceExportTaskProgressResponse reply;
        reply.jobID = kJobID;
        reply.status = QStringLiteral("processing");
        reply.progressPercentage = value;
        int continued = 0;
        headless->handleCloudEnhanceExportTaskProgress(reply, kJobID, context, [&continued] { ++continued; });
        EXPECT_EQ(context->exportProgress, 42) << value;
        EXPECT_EQ(continued, 1) << "the rest of the reply is applied: " << value;
    }
}

TEST_F(PollingTest, AJobThatNeverMovesFailsAfter3590Seconds)
{
    service->route(kTaskPath, [](const FakeHttp::Request&) { return taskReply("processing", 10); });
    reachPolling({});
    // 119 more polls, 30 s apart: the last one, at 3570 s, still keeps the run.
    for (int i = 0; i < 119; ++i)
        ASSERT_NO_FATAL_FAILURE(nextPoll());
    EXPECT_EQ(polls(), 120);
    EXPECT_TRUE(headless->cloudEnhanceTaskContext());
    ASSERT_TRUE(pollScheduled());
    advance(30s);
    EXPECT_TRUE(failedWithStandardMessage());
    EXPECT_TRUE(logsContain("neither progress nor a status change"));
}

TEST_F(PollingTest, AMovingJobKeepsPolling)
{
    int percent = 10;
    service->route(kTaskPath, [&percent](const FakeHttp::Request&) { return taskReply("processing", percent++ % 90); });
    reachPolling({});
    for (int i = 0; i < 130; ++i)
        ASSERT_NO_FATAL_FAILURE(nextPoll());
    EXPECT_TRUE(headless->cloudEnhanceTaskContext()) << "progress keeps the run going";
}

TEST_F(CloudMonitorTest, ALateTimeOutDoesNothing)
{
    openRun();
    startAndReachStream();
    ++context->exportAttempt; // a new attempt: the armed time-out is stale
    advance(3600s);
    EXPECT_EQ(lists(), 0);
    --context->exportAttempt;
    headless->scheduleCloudEnhanceExportProgressTimeout(kJobID, CloudEnhanceTaskContext::ExportProgressMode::serverSentEvents, context);
    const auto following = context->exportFollowing;
    context->exportFollowing = CloudEnhanceTaskContext::ExportFollowing::finished;
    advance(3600s);
    EXPECT_EQ(lists(), 0);
    context->exportFollowing = following;
}

// The stream's time-out was armed when the run ended; its 3590 s pass afterwards without effect.
class EndedRunTest : public CloudMonitorTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(EndedRunTest, ALateTimeOutAfterTheRunEndedDoesNothing)
{
    openRun();
    startAndReachStream();
    ASSERT_TRUE(context->hasCancellationHandler(CloudEnhanceTaskContext::Operation::exportProgressTimeout));
    const std::string how = GetParam();
    if (how == "stop") {
        headless->stopEnhance(); // the user's stop, once the question is answered with OK
        ASSERT_TRUE(ended());
        // The job's server-side cancel goes out once; nothing waits for its answer.
        ASSERT_TRUE(pump([&] { return service->count(QStringLiteral("/v1/job/cancel")) == 1; }));
    } else if (how == "failure") {
        headless->failCloudEnhance(context, QStringLiteral("ended on purpose"));
        ASSERT_TRUE(failedWithStandardMessage());
        headless->closeMessages(); // the sheet closed
    } else {
        headless->cancelCloudEnhanceRequests(); // a new run or the page left
    }
    ASSERT_FALSE(headless->cloudEnhanceTaskContext());
    ASSERT_TRUE(context->isCancelled);
    settle();
    const QStringList before = service->calls();
    const int probes = service->probes();
    const bool enhancing = headless->isEnhancing();
    advance(3600s);
    advance(3600s);
    EXPECT_EQ(service->calls(), before);
    EXPECT_EQ(service->probes(), probes);
    EXPECT_EQ(lists(), 0);
    EXPECT_EQ(sheetText(), "");
    EXPECT_EQ(headless->isEnhancing(), enhancing);
    EXPECT_FALSE(headless->cloudEnhanceTaskContext());
}

INSTANTIATE_TEST_SUITE_P(Ends, EndedRunTest, ::testing::Values("stop", "failure", "cancel"));

TEST_F(CloudMonitorTest, PollingWhileStreamingDoesNothing)
{
    openRun();
    startAndReachStream();
    headless->pollCloudEnhanceExportJob(kJobID, context);
    headless->pollCloudEnhanceExportJob(QStringLiteral("job-9"), context);
    settle();
    EXPECT_EQ(polls(), 0);
}


TEST_F(CloudMonitorTest, ALossDuringACheckResumesWithOneStatusRead)
{
    FakeHttp::Response held = jsonReply(QJsonObject{{"records", QJsonArray{record("failed", "stale")}}});
    held.hold = true;
    service->script(kListPath, {held});
    openRun();
    startAndReachStream();
    headless->resolveCloudEnhanceExportFailure(kJobID, "suspected", CloudEnhanceTaskContext::ExportProgressMode::serverSentEvents, context);
    ASSERT_TRUE(pump([&] { return lists() == 1; }));
    // Down for the first re-check (due at once), so that the pause can be seen before the return.
    service->down = true;
    path->push(NetworkPathMonitor::Status::unsatisfied);
    ASSERT_TRUE(pump([&] { return context->execution == CloudEnhanceTaskContext::Execution::checkingNetwork; }));
    EXPECT_FALSE(context->isResolvingExportFailure()) << "the pause ends the check";
    service->http().releaseHeld(); // the stale "failed" answer of the paused check
    headless->closeMessages(); // the loss's message closed
    service->down = false;
    // The network is back: one status read, then the stream again (streaming mode).
    ASSERT_TRUE(pump([&] { return service->count(kStreamPath) == 2; }, 1000ms));
    EXPECT_EQ(polls(), 1);
    EXPECT_EQ(lists(), 1);
    EXPECT_TRUE(headless->cloudEnhanceTaskContext()) << "the stale failure was not applied";
    EXPECT_FALSE(context->isUsingExportTaskProgressFallback());
}

TEST_F(PollingTest, ALossDuringACheckWhilePollingResumesWithOneStatusReadThenPolls)
{
    FakeHttp::Response held = jsonReply(QJsonObject{{"records", QJsonArray{record("failed", "stale")}}});
    held.hold = true;
    // The stream's early end is not confirmed (polling), then a poll reports a failure: a second
    // check, held until the network is gone.
    service->script(kListPath, {jsonReply(QJsonObject{{"records", QJsonArray{record("running")}}}), held});
    reachPolling({taskReply("FAILED", 30), taskReply("processing", 40), taskReply("processing", 50)});
    ASSERT_TRUE(pump([&] { return lists() == 2; }));
    ASSERT_TRUE(context->isResolvingExportFailure());
    // Down for the first re-check (due at once), so that the pause can be seen before the return.
    service->down = true;
    path->push(NetworkPathMonitor::Status::unsatisfied);
    ASSERT_TRUE(pump([&] { return context->execution == CloudEnhanceTaskContext::Execution::checkingNetwork; }));
    EXPECT_FALSE(context->isResolvingExportFailure()) << "the pause ends the check";
    service->http().releaseHeld(); // the stale "failed" answer of the paused check
    headless->closeMessages(); // the loss's message closed
    service->down = false;
    // The network is back: one status read ("processing"), then the next poll 30 s later.
    ASSERT_TRUE(pump([&] { return polls() == 2; }, 1000ms));
    ASSERT_TRUE(pollScheduled());
    EXPECT_EQ(polls(), 2);
    EXPECT_EQ(lists(), 2);
    EXPECT_EQ(service->count(kStreamPath), 1) << "the stream is not opened again";
    EXPECT_TRUE(context->isUsingExportTaskProgressFallback());
    EXPECT_EQ(context->exportProgress, 40);
    ASSERT_EQ(headless->cloudEnhanceTaskContext(), context) << "the stale failure was not applied";
    ASSERT_NO_FATAL_FAILURE(nextPoll());
    EXPECT_EQ(polls(), 3);
    EXPECT_TRUE(headless->cloudEnhanceTaskContext());
}

} // namespace
