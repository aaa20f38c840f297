// The cloud run's decisions as functions of its state and the Dispatch clock, without a page:
// the reply and timer guards, the re-check schedule, the resume step, the record recovery's limit,
// the fallback's end and the reconciliation's answer.
#include "DispatchClock.h"
#include "Manager/CloudEnhanceRunRules.h"
#include "Model/CloudEnhance/CloudEnhanceModel.h"
#include "Model/CloudEnhance/CloudEnhanceProgressRecords.h"
#include "Model/CloudEnhanceProgressSnapshot.h"
#include "Model/FileModel.h"
#include "Model/QeZirozazevData.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

using namespace std::chrono_literals;
using namespace CloudEnhanceRunRules;
using Execution = CloudEnhanceTaskContext::Execution;

// Each call builds a separate run that starts in the cloud at generation 0, which the first checks
// below count on. The path need not exist, since building the run and asking these rules about it
// does not require the source file.
std::shared_ptr<CloudEnhanceTaskContext> newRun()
{
    auto file = FileModel::create();
    file->setFilePath(QStringLiteral("/nowhere/clip.mp4"));
    return CloudEnhanceTaskContext::create(std::make_shared<CloudEnhanceModel>(file));
}

// Both guards are first shown to pass, then one condition at a time is broken and put back before
// the next, so a refusal has a single cause. The reply guard differs from the timer guard in also
// taking the request's cancellation mark.
TEST(CloudEnhanceRunRules, RepliesAndTimersApplyOnlyToTheCurrentRunInTheCloudAtTheirGeneration)
{
    const auto run = newRun();
    const auto other = newRun();
    const auto mark = CloudEnhanceTaskContext::makeCancellationMark();
    EXPECT_TRUE(acceptsReply(run.get(), *run, 0, mark.get()));
    // A null mark means there is no cancellation to look at, not that the reply is refused. The
    // later checks depend on this.
    EXPECT_TRUE(acceptsReply(run.get(), *run, 0, nullptr));
    EXPECT_TRUE(timerApplies(run.get(), *run, 0));
    EXPECT_FALSE(acceptsReply(other.get(), *run, 0, mark.get())) << "another run is the page's";
    EXPECT_FALSE(acceptsReply(nullptr, *run, 0, mark.get())) << "no run is the page's";
    EXPECT_FALSE(timerApplies(other.get(), *run, 0));

    // The generation must match exactly: after this step a reply started at 0 is stale, while one
    // started at 1 passes for the same run.
    ++run->generation; // paused or resumed since the request started
    EXPECT_FALSE(acceptsReply(run.get(), *run, 0, mark.get()));
    EXPECT_FALSE(timerApplies(run.get(), *run, 0));
    EXPECT_TRUE(acceptsReply(run.get(), *run, 1, mark.get()));

    for (const Execution away : {Execution::checkingNetwork, Execution::local, Execution::reconciling}) {
        run->execution = away;
        EXPECT_FALSE(acceptsReply(run.get(), *run, 1, mark.get())) << int(away);
        EXPECT_FALSE(timerApplies(run.get(), *run, 1)) << int(away);
    }
    run->execution = Execution::cloud;

    // The mark stays cancelled from here on, so the checks below pass a null mark. Otherwise their
    // refusals could come from the mark and would prove nothing about the failed and cancelled
    // flags.
    mark->markCancelled();
    EXPECT_FALSE(acceptsReply(run.get(), *run, 1, mark.get())) << "a cancelled request's reply";
    run->hasFailed = true;
    EXPECT_FALSE(acceptsReply(run.get(), *run, 1, nullptr));
    EXPECT_FALSE(timerApplies(run.get(), *run, 1));
    run->hasFailed = false;
    // Cancelling leaves the generation at 1, so the refusals that follow come from the run being
    // cancelled and not from a stale generation.
    run->cancel();
    EXPECT_FALSE(acceptsReply(run.get(), *run, 1, nullptr));
    EXPECT_FALSE(timerApplies(run.get(), *run, 1));
}

// The index is the number of the probe, counted from 0, and the value is the wait before it. The
// first goes out at once and the waits add up to 0 + 3 + 5 + 10 + 15 = 33 seconds; index 5 has no
// delay, which is the sign to stop probing.
TEST(CloudEnhanceRunRules, TheNetworkIsProbedFiveTimesThenTheLocalEngineTakesOver)
{
    const std::optional<std::chrono::seconds> expected[] = {0s, 3s, 5s, 10s, 15s, std::nullopt};
    for (qint64 index = 0; index < qint64(std::size(expected)); ++index)
        EXPECT_EQ(networkRecheckDelay(index), expected[index]) << index;
    // An index below the table also yields no delay instead of reading in front of it.
    EXPECT_EQ(networkRecheckDelay(-1), std::nullopt);
    EXPECT_EQ(networkRecheckCount, 5u);
}

// A run can be resumed while it checks the network or works locally. A finished local video closes
// that door: the two local rows differ in that flag alone and give opposite answers.
TEST(CloudEnhanceRunRules, APausedRunResumesUntilTheLocalVideoExists)
{
    const auto run = newRun();
    const struct
    {
        Execution execution;
        bool localFinished;
        bool resumes;
    } rows[] = {{Execution::cloud, false, false},
                {Execution::checkingNetwork, false, true},
                {Execution::local, false, true},
                {Execution::local, true, false},
                {Execution::reconciling, false, false}};
    for (const auto& row : rows) {
        run->execution = row.execution;
        run->isLocalFinished = row.localFinished;
        EXPECT_EQ(acceptsResume(*run), row.resumes) << int(row.execution) << " " << row.localFinished;
    }
}

// The rows fix the order in which the fields are weighed. A missing upload wins even when a job ID
// is known, then a waiting retry record wins over that job ID, and creation that started without a
// job ID leads to recovery so that a second job is not made blindly.
TEST(CloudEnhanceRunRules, AResumedRunPicksUpWhereItWas)
{
    const struct
    {
        const char* name;
        bool uploaded;
        bool creationStarted;
        std::optional<QString> jobID;
        std::optional<QString> retryRecord;
        ResumeStep step;
    } rows[] = {
        {"notUploaded", false, true, QStringLiteral("j"), std::nullopt, ResumeStep::requestUploadToken},
        {"creationReplyLost", true, true, std::nullopt, std::nullopt, ResumeStep::recoverExportRecord},
        {"retriedRecordWaits", true, false, QStringLiteral("j"), QStringLiteral("r"), ResumeStep::recoverExportRecord},
        {"jobKnown", true, true, QStringLiteral("j"), std::nullopt, ResumeStep::synchronizeExport},
        {"nothingAskedYet", true, false, std::nullopt, std::nullopt, ResumeStep::createJobs},
    };
    for (const auto& row : rows) {
        const auto run = newRun();
        run->isUploaded = row.uploaded;
        run->exportCreationStarted = row.creationStarted;
        run->exportJobID = row.jobID;
        run->pendingRetryRecordID = row.retryRecord;
        EXPECT_EQ(resumeStep(*run), row.step) << row.name;
    }
}

// The limit belongs to the expired side: one millisecond short of five minutes still searches,
// five minutes exactly does not. Both times are passed in, so no clock has to move.
TEST(CloudEnhanceRunRules, TheExportRecordIsLookedForFiveMinutesOnTheDispatchClock)
{
    const DispatchTime start{};
    EXPECT_FALSE(exportRecoveryExpired(start, start));
    EXPECT_FALSE(exportRecoveryExpired(start, start + 5min - 1ms));
    EXPECT_TRUE(exportRecoveryExpired(start, start + 5min));
    EXPECT_EQ(exportRecoveryInterval, 2s);
}

TEST(CloudEnhanceRunRules, PollingFailsOnlyAfterTheJobStoodStillForTheTimeOut)
{
    const auto run = newRun();
    const DispatchTime start{};
    // This question also writes: with no change noted yet, it stores the given time as the start
    // of the wait. Without that, a job that reports nothing would have no moment to count from.
    EXPECT_FALSE(pollingStalled(*run, start)) << "the first poll starts the wait";
    EXPECT_EQ(run->exportPollChangedAt, start);
    notePolledProgress(*run, 10, QStringLiteral("processing"), start + 10s);
    EXPECT_FALSE(pollingStalled(*run, start + 10s + cloudEnhanceProgressTimeout - 1s));
    // The same figures again are no movement; a new status word alone is.
    notePolledProgress(*run, 10, QStringLiteral("processing"), start + 20s);
    // The wait still counts from 10 s, when the figures last changed. Had the repeat at 20 s
    // restarted it, this moment would be 10 s short of the time-out.
    EXPECT_TRUE(pollingStalled(*run, start + 10s + cloudEnhanceProgressTimeout));
    notePolledProgress(*run, 10, QStringLiteral("merging"), start + 30s);
    EXPECT_FALSE(pollingStalled(*run, start + 10s + cloudEnhanceProgressTimeout));
    notePolledProgress(*run, std::nullopt, QStringLiteral("merging"), start + 40s);
    EXPECT_EQ(run->exportPollChangedAt, start + 40s) << "a percentage that went is a change too";
    EXPECT_EQ(exportPollInterval, 30s);
}

// The checks have an order: a nonzero code fails whatever file exists, then the output must exist,
// and the cloud job ID is looked at last. So a known job does not lead to asking the server when
// there is no local video to fall back on.
TEST(CloudEnhanceRunRules, TheLocalFallbacksEndDecidesWhetherTheServerIsAsked)
{
    QTemporaryDir dir;
    const QString made = dir.filePath("local.mp4");
    // Opening for writing creates the file, and the temporary closes it at the end of the
    // statement. It stays empty, so existence is enough for the rule.
    QFile(made).open(QIODevice::WriteOnly);
    const struct
    {
        const char* name;
        qint64 code;
        const char* outpath; // "made": the file that exists; null: no job
        std::optional<QString> jobID;
        FallbackEnd end;
    } rows[] = {
        {"engineFailed", 391, "made", QStringLiteral("j"), FallbackEnd::failed},
        {"stoppedCode", -20202, "made", QStringLiteral("j"), FallbackEnd::failed},
        {"noJob", 0, nullptr, QStringLiteral("j"), FallbackEnd::noOutput},
        {"noOutputPath", 0, "", QStringLiteral("j"), FallbackEnd::noOutput},
        {"outputMissing", 0, "missing", QStringLiteral("j"), FallbackEnd::noOutput},
        {"noCloudJob", 0, "made", std::nullopt, FallbackEnd::keepLocal},
        {"cloudJobKnown", 0, "made", QStringLiteral("j"), FallbackEnd::askServer},
    };
    for (const auto& row : rows) {
        const auto run = newRun();
        run->exportJobID = row.jobID;
        if (row.outpath) {
            run->localData = std::make_shared<QeZirozazevData>();
            const QString name = QString::fromLatin1(row.outpath);
            // An empty name becomes a null path, while "missing" becomes a path inside the
            // temporary folder where nothing was written. Both must end as no output.
            run->localData->setOutpath(name == "made" ? made : name.isEmpty() ? QString() : dir.filePath(name));
        }
        EXPECT_EQ(fallbackEnd(*run, row.code), row.end) << row.name;
    }
}

// The first row meets every condition and each row after it spoils one: the job ID, the status,
// the link's presence or its kind. A refusal therefore points at the condition that was changed.
TEST(CloudEnhanceRunRules, TheCloudResultReplacesTheLocalOneOnlyWhenFinishedAndUsable)
{
    const struct
    {
        const char* name;
        const char* jobID;
        const char* status;
        std::optional<QString> url;
        bool takesCloud;
    } rows[] = {
        {"finished", "j", "completed", QStringLiteral("http://127.0.0.1:9/out.mp4"), true},
        {"anotherJob", "k", "completed", QStringLiteral("http://127.0.0.1:9/out.mp4"), false},
        {"stillRunning", "j", "processing", QStringLiteral("http://127.0.0.1:9/out.mp4"), false},
        {"noLink", "j", "completed", std::nullopt, false},
        {"unusableLink", "j", "completed", QStringLiteral("file:///tmp/out.mp4"), false},
    };
    for (const auto& row : rows) {
        CloudEnhanceExportTaskProgressResponse reply;
        reply.jobID = QString::fromLatin1(row.jobID);
        reply.status = QString::fromLatin1(row.status);
        reply.finalResultURL = row.url;
        EXPECT_EQ(reconciliationTakesCloudResult(reply, QStringLiteral("j")), row.takesCloud) << row.name;
    }
}

} // namespace
