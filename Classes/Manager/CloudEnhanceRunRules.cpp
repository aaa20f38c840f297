/*
 * Answers the questions a cloud run meets on its way: may a reply or timer still act, when to
 * probe the network again, where to resume, and how a local fallback ends. The answers come from
 * the run's fields and the time passed in, and acting on them is left to the caller. Two functions
 * also write to the run: they share the moment of the last polled change, which one moves forward
 * and the other measures from.
 */
#include "Manager/CloudEnhanceRunRules.h"

#include <QFileInfo>
#include <QUrl>

#include <array>

#include "Model/CloudEnhance/CloudEnhanceProgressRecords.h"
#include "Model/CloudEnhanceProgressSnapshot.h"
#include "Model/CloudEnhanceResultFiles.h"
#include "Model/QeZirozazevData.h"

namespace CloudEnhanceRunRules {

namespace {

using Execution = CloudEnhanceTaskContext::Execution;

// The size comes from the header's count, so raising that count without adding a value here would
// leave a zero delay at the end. The waits add up to 0 + 3 + 5 + 10 + 15 = 33 seconds, not
// counting the probes themselves.
constexpr std::array<std::chrono::seconds, networkRecheckCount> kRecheckDelays{
    std::chrono::seconds(0), std::chrono::seconds(3), std::chrono::seconds(5), std::chrono::seconds(10), std::chrono::seconds(15)};

} // namespace

bool acceptsReply(const CloudEnhanceTaskContext* current, const CloudEnhanceTaskContext& run, qint64 generation,
                  const CloudEnhanceTaskContext::CancellationMark* mark)
{
    // A null mark skips this test, and the decision then rests on the run alone.
    if (mark && mark->isCancelled())
        return false;
    // Addresses are compared, so another run with equal fields is refused, and so is everything
    // while `current` is null.
    return current == &run && run.acceptsCloudReply(generation);
}

bool timerApplies(const CloudEnhanceTaskContext* current, const CloudEnhanceTaskContext& run, qint64 generation)
{
    return current == &run && run.execution == Execution::cloud && run.generation == generation && !run.isCancelled && !run.hasFailed;
}

std::optional<std::chrono::seconds> networkRecheckDelay(qint64 index)
{
    // The range is checked while the index is still signed, since -1 cast to size_t would become a
    // huge index. Index 4 yields 15 seconds, index 5 yields nothing.
    if (index < 0 || index >= qint64(kRecheckDelays.size()))
        return std::nullopt;
    return kRecheckDelays[std::size_t(index)];
}

bool acceptsResume(const CloudEnhanceTaskContext& run)
{
    return run.execution == Execution::checkingNetwork || (run.execution == Execution::local && !run.isLocalFinished);
}

ResumeStep resumeStep(const CloudEnhanceTaskContext& run)
{
    if (!run.isUploaded)
        return ResumeStep::requestUploadToken;
    // Tested before the plain job id below, so a waiting retry record wins even when a job id is
    // known. A creation that started without yielding an id must also stop here, or falling
    // through to createJobs would ask for a second export job.
    if ((!run.exportJobID && run.exportCreationStarted) || run.pendingRetryRecordID)
        return ResumeStep::recoverExportRecord;
    if (run.exportJobID)
        return ResumeStep::synchronizeExport;
    return ResumeStep::createJobs;
}

bool exportRecoveryExpired(DispatchTime startedAt, DispatchTime now)
{
    return now - startedAt >= exportRecoveryLimit;
}

void notePolledProgress(CloudEnhanceTaskContext& run, std::optional<qint64> percentage, const QString& status, DispatchTime now)
{
    // An absent percentage differs from 0, and a drop counts as a change just as a rise does.
    // Before the first poll the stored status is empty, so the first reply is recorded whatever it
    // says.
    if (percentage != run.exportPollLastProgress || status != run.exportPollLastStatus) {
        run.exportPollChangedAt = now;
        run.exportPollLastProgress = percentage;
        run.exportPollLastStatus = status;
    }
}

bool pollingStalled(CloudEnhanceTaskContext& run, DispatchTime now)
{
    if (!run.exportPollChangedAt)
        run.exportPollChangedAt = now;
    return now - *run.exportPollChangedAt >= cloudEnhanceProgressTimeout;
}

FallbackEnd fallbackEnd(const CloudEnhanceTaskContext& run, qint64 resultCode)
{
    // A non-zero code decides before the disk is looked at, so a leftover output file cannot turn
    // a failed job into a kept result.
    if (resultCode != 0)
        return FallbackEnd::failed;
    const std::shared_ptr<QeZirozazevData>& job = run.localData;
    // isFile() refuses a directory as well as a missing path.
    if (!job || job->outpath().isEmpty() || !QFileInfo(job->outpath()).isFile())
        return FallbackEnd::noOutput;
    return run.exportJobID ? FallbackEnd::askServer : FallbackEnd::keepLocal;
}

bool reconciliationTakesCloudResult(const CloudEnhanceExportTaskProgressResponse& reply, const QString& queriedJobID)
{
    const std::optional<QUrl> url = reply.resultURL();
    const bool completed = cloudEnhanceCompletedTaskStatuses().contains(normalizedCloudEnhanceTaskStatus(reply.status));
    // The link is tested for presence before it is dereferenced, so the order of these conditions
    // matters.
    return reply.jobID == queriedJobID && completed && url && isUsableCloudEnhanceResultURL(*url);
}

} // namespace CloudEnhanceRunRules
