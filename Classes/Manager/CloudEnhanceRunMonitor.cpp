// Following a cloud run's export job: the event stream under its no-data time-out, polling of the
// task progress every 30 s once the stream is no longer trusted, the job list deciding a suspected
// failure, and the status sync after the network came back.
//
// Every reply passes performUpdate with the generation captured when its request
// was sent, and is dropped when the run's export attempt or job id changed meanwhile; timers are
// work items in their slot and check the run themselves when they fire. A job that keeps polling
// without any change for cloudEnhanceProgressTimeout ends the run: a job reported as running for
// ever must not hold the page.
#include "Manager/CloudEnhanceRun.h"
#include "Manager/CloudEnhanceRunSupport.h"

#include <cmath>
#include <limits>

#include "DispatchClock.h"
#include "Manager/API/Api.h"
#include "Manager/Request/Request.h"
#include "Model/CloudEnhance/CloudEnhanceProgressEvent.h"
#include "Model/CloudEnhance/CloudEnhanceProgressRecords.h"
#include "Model/CloudEnhance/CloudEnhanceRecords.h"
#include "Model/CloudEnhanceProgressSnapshot.h"
#include "Model/CloudEnhanceResultFiles.h"

using namespace CloudRun;

namespace {

// In seconds, and used for the one status query after the network returns; regular polls call the
// form without a time-out argument.
constexpr int kResumeStatusTimeout = 15;

// The run's current context, following jobID, neither cancelled nor failed.
bool isFollowing(const CloudEnhanceRun& run, const ContextPtr& context, const QString& jobID)
{
    // The entry test of nearly every step here. The null test comes first because the rest
    // dereferences the context. A call for an old job id fails once the context follows another,
    // so steps left over from an earlier export stop by themselves.
    return context && run.context() == context && !context->isCancelled && !context->hasFailed && context->exportJobID
        && *context->exportJobID == jobID;
}

// A percentage rounded half away from zero; nothing for a value that is not finite or does not fit.
std::optional<qint64> roundedPercentage(double value)
{
    // 42.5 gives 43 and -0.5 gives -1. Infinity and NaN are turned away first, since converting
    // them to an integer is undefined.
    if (!std::isfinite(value))
        return std::nullopt;
    const double rounded = std::round(value);
    // The upper bound is 2 to the power of 63, one more than qint64 can hold, and is itself
    // excluded. The largest qint64 has no exact double and rounds up to that value, so a test with
    // "greater than" against it would let an overflow through. The lower bound is exact and
    // allowed.
    if (rounded < double(std::numeric_limits<qint64>::min()) || rounded >= 9223372036854775808.0)
        return std::nullopt;
    return qint64(rounded);
}

} // namespace

// ---- Event stream -------------------------------------------------------------------------------

void CloudEnhanceRun::monitorCloudEnhanceExportJob(const QString& jobID, const ContextPtr& context)
{
    // Once a job is followed by polling it does not go back to the stream, and no stream is opened
    // after completion or while the job list is being asked.
    if (!isFollowing(*this, context, jobID) || context->isUsingExportTaskProgressFallback() || context->hasReceivedExportCompletion()
        || context->isResolvingExportFailure())
        return;
    const qint64 attempt = context->exportAttempt;
    // This test is applied on top of the generation check. It also refuses events that arrive
    // after completion or during a failure check, when another step already decides about the job.
    // The id is captured by value because the caller's string may be gone by then.
    const GuardedRequest stream(m_self, context, Op::exportStreamRequest, [jobID, attempt](const CloudEnhanceTaskContext& context) {
        return context.exportAttempt == attempt && context.exportJobID == jobID && !context.hasReceivedExportCompletion()
            && !context.isResolvingExportFailure();
    });
    cloudLog(QStringLiteral("[export] following jobID=%1 by its event stream").arg(jobID));
    // Single events go through report and the end of the stream through reply. The test after this
    // call relies on an ended stream no longer holding its slot.
    stream.send(Request::queryCloudEnhanceExportJobProgress(
        jobID,
        [stream, jobID](const CloudEnhanceProgressEvent& event) {
            stream.report([event, jobID](CloudEnhanceRun& run, const ContextPtr& context) {
                // Only job data is a sign of life: heartbeats and empty events leave the time-out alone.
                const std::optional<CloudEnhanceProgressSnapshot> snapshot = CloudEnhanceProgressSnapshot::fromEvent(event);
                // Armed again before the event is handled, so that handling which ends the stream
                // or turns to polling can still cancel the new timer. The other way round, a timer
                // could be left behind for a stream no longer in use.
                if (snapshot && snapshot->hasPayloadData && !snapshot->isHeartbeat())
                    run.scheduleCloudEnhanceExportProgressTimeout(jobID, ProgressMode::serverSentEvents, context);
                run.handleCloudEnhanceProgressEvent(event, JobKind::exportJob, context);
            });
        },
        [stream](std::optional<Api::NetworkError> error) {
            stream.reply([error](CloudEnhanceRun& run, const ContextPtr& context) {
                // An ended stream delivers nothing more; a timer left running would report it as
                // silent while its completion is already being handled.
                context->cancelOperation(Op::exportProgressTimeout);
                run.handleCloudEnhanceStreamCompletion(error, JobKind::exportJob, context);
            });
        }));
    // The stream may have ended inside the call (a refused address): arm the time-out only for a
    // stream that is still open.
    if (context->hasCancellationHandler(Op::exportStreamRequest))
        scheduleCloudEnhanceExportProgressTimeout(jobID, ProgressMode::serverSentEvents, context);
}

void CloudEnhanceRun::scheduleCloudEnhanceExportProgressTimeout(const QString& jobID, ProgressMode progressMode,
                                                    const ContextPtr& context)
{
    // Called again for each event with job data, so the time-out counts from the last such event
    // and not from the opening of the stream.
    if (!isFollowing(*this, context, jobID))
        return;
    const Handle self = m_self;
    const WeakContext weak = context;
    const qint64 generation = context->generation;
    const qint64 attempt = context->exportAttempt;
    scheduleOnMain(context, Op::exportProgressTimeout, cloudEnhanceProgressTimeout, [self, weak, generation, attempt, jobID, progressMode] {
        // The job may have finished, been exported anew or come under a failure check since the
        // timer was set; in each case silence on the stream means nothing. A non-null context here
        // also lets alive(self) below be used without a test.
        const ContextPtr context = timerContext(self, weak, generation);
        if (!context || context->exportAttempt != attempt || context->exportJobID != jobID || context->isExportFinished()
            || context->isResolvingExportFailure())
            return;
        // Takes the running work item out of its slot first, because
        // resolveCloudEnhanceExportFailure cancels that same slot.
        context->clearCancellationHandler(Op::exportProgressTimeout);
        // Silence is only a suspicion. The job list is asked before the run is failed, and a job
        // that is not confirmed as failed goes on by polling.
        alive(self)->resolveCloudEnhanceExportFailure(
            jobID, QStringLiteral("The progress stream delivered no usable data for %1 s").arg(cloudEnhanceProgressTimeout.count()),
            progressMode, context);
    });
}

// ---- Polling ------------------------------------------------------------------------------------

void CloudEnhanceRun::startCloudEnhanceExportTaskProgressFallback(const QString& jobID, const ContextPtr& context)
{
    if (!isFollowing(*this, context, jobID))
        return;
    // The stall clock starts afresh only on the change from stream to polling. A repeated call for
    // a job already polled keeps the old time, so it cannot postpone the stall limit.
    if (!context->isUsingExportTaskProgressFallback())
        context->exportPollChangedAt.reset();
    // Must come before the poll below, which returns at once unless the context is in polling
    // mode.
    context->followExportByPolling();
    // The stream and its time-out go together: with the stream alone cancelled, the timer would
    // later raise a suspicion about a job that is being polled normally.
    context->cancelOperation(Op::exportStreamRequest);
    context->cancelOperation(Op::exportProgressTimeout);
    cloudLog(QStringLiteral("[export] jobID=%1 followed by polling from now on").arg(jobID));
    // The first poll goes out immediately; the interval applies only between later ones.
    pollCloudEnhanceExportJob(jobID, context);
}

void CloudEnhanceRun::pollCloudEnhanceExportJob(const QString& jobID, const ContextPtr& context)
{
    if (!isFollowing(*this, context, jobID) || !context->isUsingExportTaskProgressFallback() || context->isResolvingExportFailure())
        return;
    context->clearCancellationHandler(Op::exportPollDelay);
    // An empty time means that polling has just begun or the network has just come back. Starting
    // the clock at the next poll keeps the time before it out of the stall limit.
    if (!context->exportPollChangedAt)
        context->exportPollChangedAt = DispatchClock::current().now();
    const qint64 attempt = context->exportAttempt;
    const GuardedRequest request(m_self, context, Op::exportPollRequest, [attempt, jobID](const CloudEnhanceTaskContext& context) {
        return context.exportAttempt == attempt && context.exportJobID == jobID && !context.isResolvingExportFailure();
    });
    request.send(Request::queryCloudEnhanceExportTaskProgress(
        jobID, [request, jobID](const Api::Result<CloudEnhanceExportTaskProgressResponse>& result) {
            request.reply([result, jobID](CloudEnhanceRun& run, const ContextPtr& context) {
                if (!result.isSuccess()) {
                    // When the error is taken as a loss of the network, no next poll is planned:
                    // the sync after recovery picks the job up again. Any other error is treated
                    // as a suspected failure and goes to the job list.
                    if (run.handleCloudEnhanceNetworkError(result.error(), context))
                        return;
                    run.resolveCloudEnhanceExportFailure(jobID, cloudEnhanceErrorMessage(result.error()), ProgressMode::polling, context);
                    return;
                }
                // The run is captured by reference, which holds because
                // handleCloudEnhanceExportTaskProgress calls this function before it returns and
                // does not store it.
                run.handleCloudEnhanceExportTaskProgress(result.value(), jobID, context, [&run, jobID, context] {
                    run.scheduleNextCloudEnhanceExportPoll(jobID, context);
                });
            });
        }));
}

void CloudEnhanceRun::scheduleNextCloudEnhanceExportPoll(const QString& jobID, const ContextPtr& context)
{
    if (!isFollowing(*this, context, jobID))
        return;
    // Checked before each new wait, so the limit takes effect between polls. This failure skips
    // the job list: the server did answer, it just reported no change for too long.
    if (CloudEnhanceRunRules::pollingStalled(*context, DispatchClock::current().now())) {
        failCloudEnhance(context, QStringLiteral("The export job %1 showed neither progress nor a status change for %2 s of polling")
                          .arg(jobID)
                          .arg(cloudEnhanceProgressTimeout.count()));
        return;
    }
    const Handle self = m_self;
    const WeakContext weak = context;
    const qint64 generation = context->generation;
    // Each poll plans the next one only after its reply, so a slow server does not pile up
    // requests. The slot is cleared before polling because the work item in it is the one now
    // running.
    scheduleOnMain(context, Op::exportPollDelay, CloudEnhanceRunRules::exportPollInterval, [self, weak, generation, jobID] {
        const ContextPtr context = timerContext(self, weak, generation);
        if (!context || !context->isUsingExportTaskProgressFallback())
            return;
        context->clearCancellationHandler(Op::exportPollDelay);
        alive(self)->pollCloudEnhanceExportJob(jobID, context);
    });
}

void CloudEnhanceRun::handleCloudEnhanceExportTaskProgress(const CloudEnhanceExportTaskProgressResponse& response,
                                               const QString& expectedJobID, const ContextPtr& context,
                                               const std::function<void()>& continueMonitoring)
{
    if (!isFollowing(*this, context, expectedJobID))
        return;
    // Used where this reply settles nothing but the job must still be followed. In polling mode it
    // waits one interval; otherwise it changes to polling, which asks again at once. It captures
    // references and is called only inside this method.
    auto keepPolling = [this, &expectedJobID, &context] {
        if (context->isUsingExportTaskProgressFallback())
            scheduleNextCloudEnhanceExportPoll(expectedJobID, context);
        else
            startCloudEnhanceExportTaskProgressFallback(expectedJobID, context);
    };
    // Nothing from a reply about another job is used, not even its size or progress. The next poll
    // still has to be planned, or following would end silently here.
    if (response.jobID != expectedJobID) {
        cloudLog(QStringLiteral("[export] ignored the progress of job %1 while following %2").arg(safeText(response.jobID), expectedJobID));
        keepPolling();
        return;
    }
    // A missing or zero size does not overwrite one already known, which is later needed to judge
    // the download.
    if (response.outputFileSize && *response.outputFileSize > 0)
        context->outputFileSize = response.outputFileSize;

    const QString status = normalizedCloudEnhanceTaskStatus(response.status);
    const std::optional<qint64> percentage = roundedPercentage(response.progressPercentage);
    // Noted before the status is looked at, so replies that complete without a link are counted as
    // well. A job that repeats 40 percent with the same status shows no change; 41 percent or a
    // new status does.
    CloudEnhanceRunRules::notePolledProgress(*context, percentage, status, DispatchClock::current().now());
    // A figure that could not be rounded leaves the shown progress as it is instead of setting it
    // to 0.
    if (percentage)
        setCloudEnhanceJobProgress(*percentage, JobKind::exportJob, context);

    // The reason comes from the first text that is not empty: the reply's error message, then its
    // detail, then the general failure key. Even a failed status is not final here; the job list
    // has the last word.
    if (cloudEnhanceFailedTaskStatuses().contains(status)) {
        QString reason = nonemptyCloudEnhanceText(response.errorMessage).value_or(QString());
        if (reason.isEmpty() && response.detail)
            reason = nonemptyCloudEnhanceText(response.detail->failureMessage()).value_or(QString());
        if (reason.isEmpty())
            reason = QString::fromLatin1(failedKey);
        resolveCloudEnhanceExportFailure(expectedJobID, reason, ProgressMode::polling, context);
        return;
    }
    // A completed job may lack its link for a while, so it is polled further instead of being
    // failed. This cannot go on for ever, because the stall limit ends the run when nothing
    // changes any more.
    if (cloudEnhanceCompletedTaskStatuses().contains(status)) {
        const std::optional<QUrl> link = response.resultURL();
        if (link && isUsableCloudEnhanceResultURL(*link)) {
            // Marked before the result is handled, so whatever the handling starts already finds
            // the export completed.
            context->exportFollowing = CloudEnhanceTaskContext::ExportFollowing::completed;
            handleCompletedCloudEnhanceResult(*link, jobIDForDownload(response.jobID), context);
            return;
        }
        cloudLog(QStringLiteral("[export] jobID=%1 completed without a usable result link (%2); polling on")
                     .arg(expectedJobID, safeURL(link)));
        keepPolling();
        return;
    }
    // Reached when the status is neither a failed nor a completed one, so an unknown status counts
    // as still running. The caller decides how to go on: by the next poll or, after a sync, by the
    // stream.
    if (continueMonitoring)
        continueMonitoring();
}

// ---- After the network came back ----------------------------------------------------------------

void CloudEnhanceRun::synchronizeCloudEnhanceExportAfterNetworkRecovery(const QString& jobID, const ContextPtr& context)
{
    // A run that has moved to the local engine is not taken back to its export job by a returning
    // network.
    if (!isFollowing(*this, context, jobID) || context->execution != Execution::cloud)
        return;
    // Time without the network is no sign of a stuck job.
    context->exportPollChangedAt.reset();
    // The network can come back several times in a row; only the latest query may answer.
    context->cancelOperation(Op::exportResumeStatusRequest);
    const qint64 attempt = context->exportAttempt;
    const GuardedRequest request(m_self, context, Op::exportResumeStatusRequest, [attempt, jobID](const CloudEnhanceTaskContext& context) {
        return context.exportAttempt == attempt && context.exportJobID == jobID;
    });
    request.send(Request::queryCloudEnhanceExportTaskProgress(
        jobID, kResumeStatusTimeout,
        [request, jobID](const Api::Result<CloudEnhanceExportTaskProgressResponse>& result) {
            request.reply([result, jobID](CloudEnhanceRun& run, const ContextPtr& context) {
                if (!result.isSuccess()) {
                    const Api::NetworkError& error = result.error();
                    // The network is gone again, so nothing more is planned until the next
                    // recovery brings the run back here.
                    if (run.handleCloudEnhanceNetworkError(error, context))
                        return;
                    // An error stated by the server ends the run, whereas other errors, such as a
                    // time-out, say nothing about the job, and it is polled further.
                    if (error.kind == Api::NetworkError::Kind::serverError) {
                        run.failCloudEnhance(context, cloudEnhanceErrorMessage(error));
                        return;
                    }
                    if (context->isUsingExportTaskProgressFallback())
                        run.scheduleNextCloudEnhanceExportPoll(jobID, context);
                    else
                        run.startCloudEnhanceExportTaskProgressFallback(jobID, context);
                    return;
                }
                run.handleCloudEnhanceExportTaskProgress(result.value(), jobID, context, [&run, jobID, context] {
                    // A running job goes on the way it was followed before the loss: polling stays
                    // polling, and a run that used the stream opens a new one.
                    if (context->isUsingExportTaskProgressFallback())
                        run.scheduleNextCloudEnhanceExportPoll(jobID, context);
                    else
                        run.monitorCloudEnhanceExportJob(jobID, context);
                });
            });
        }));
}

// ---- A suspected failure ------------------------------------------------------------------------

void CloudEnhanceRun::resolveCloudEnhanceExportFailure(const QString& jobID, const QString& message,
                                           ProgressMode progressMode, const ContextPtr& context)
{
    // A second suspicion during a check is dropped, so a silent stream and a failed status cannot
    // start two checks of one job.
    if (!isFollowing(*this, context, jobID) || context->isResolvingExportFailure())
        return;
    // Set before the cancels below: from here on the tests of the stream and poll requests refuse
    // replies, so one set off by the cancelling cannot start a new step.
    context->beginExportFailureCheck();
    // All ways of following the job stop while the list is asked.
    // continueCloudEnhanceExportMonitoring starts one of them again if the job turns out not to
    // have failed.
    context->cancelOperation(Op::exportPollDelay);
    context->cancelOperation(Op::exportPollRequest);
    context->cancelOperation(Op::exportStreamRequest);
    context->cancelOperation(Op::exportProgressTimeout);
    cloudLog(QStringLiteral("[export] jobID=%1 may have failed (%2); asking the job list").arg(jobID, safeText(message)));
    const qint64 attempt = context->exportAttempt;
    // Unlike the other requests, this one is valid only while the check is on; its reply is
    // dropped once the check has ended.
    const GuardedRequest request(m_self, context, Op::exportStatusRequest, [attempt, jobID](const CloudEnhanceTaskContext& context) {
        return context.isResolvingExportFailure() && context.exportAttempt == attempt && context.exportJobID == jobID;
    });
    request.send(Request::queryCloudEnhanceExportJobList(
        [request, jobID, message, progressMode](const Api::Result<CloudEnhanceExportJobListResponse>& result) {
            request.reply([result, jobID, message, progressMode](CloudEnhanceRun& run, const ContextPtr& context) {
                if (!result.isSuccess()) {
                    const Api::NetworkError& error = result.error();
                    // The check stays on until the network-loss handling pauses the run's requests.
                    if (run.handleCloudEnhanceNetworkError(error, context))
                        return;
                    // Ended before either outcome, because polling refuses to run while a check is
                    // on.
                    context->endExportFailureCheck();
                    if (error.kind == Api::NetworkError::Kind::serverError) {
                        run.failCloudEnhance(context, cloudEnhanceErrorMessage(error));
                        return;
                    }
                    // A list that cannot be read proves no failure, so the job is followed further
                    // without a known status.
                    run.continueCloudEnhanceExportMonitoring(jobID, std::nullopt, QStringLiteral("job list unusable: %1").arg(cloudEnhanceErrorMessage(error)),
                                                 progressMode, context);
                    return;
                }
                // The first record with this job id decides, as each branch below returns. Records
                // of other jobs are skipped.
                for (const CloudEnhanceExportJobListResponse::Record& record : result.value().records) {
                    if (record.jobID != jobID)
                        continue;
                    const std::optional<QString> recordMessage = nonemptyCloudEnhanceText(record.errorMessage);
                    // Trimmed and compared without regard to case, so " Failed " matches too. If
                    // the record has no message, the reason for the suspicion is shown, as the
                    // list has just confirmed it.
                    if (record.status.trimmed().compare(QLatin1String("failed"), Qt::CaseInsensitive) == 0) {
                        context->endExportFailureCheck();
                        run.failCloudEnhance(context, recordMessage.value_or(message));
                        return;
                    }
                    // Other statuses that count as failures name themselves in the text when the
                    // record has no message, because the earlier suspicion may have had a
                    // different cause.
                    if (isFailedCloudEnhanceTaskStatus(record.status)) {
                        context->endExportFailureCheck();
                        run.failCloudEnhance(context, recordMessage.value_or(
                                              QStringLiteral("The export job ended with the status \"%1\"").arg(safeText(record.status))));
                        return;
                    }
                    run.continueCloudEnhanceExportMonitoring(jobID, record.status, message, progressMode, context);
                    return;
                }
                // A job missing from the list is not taken as failed; it is followed further like
                // one with an unreadable list.
                run.continueCloudEnhanceExportMonitoring(jobID, std::nullopt, message, progressMode, context);
            });
        }));
}

void CloudEnhanceRun::continueCloudEnhanceExportMonitoring(const QString& jobID, const std::optional<QString>& status,
                                               const QString& reason, ProgressMode progressMode,
                                               const ContextPtr& context)
{
    if (!isFollowing(*this, context, jobID))
        return;
    // The caller may have ended the check already, but not on each path, and the poll below would
    // return at once if it were still on.
    context->endExportFailureCheck();
    cloudLog(QStringLiteral("[export] jobID=%1 not confirmed as failed (status %2, %3); polling")
                 .arg(jobID, status ? safeText(*status) : QStringLiteral("none"), safeText(reason)));
    // A suspicion raised by a poll waits one interval before the next. Asking at once could make a
    // tight loop of a failing poll, the job list and a poll again.
    if (context->isUsingExportTaskProgressFallback() || progressMode == ProgressMode::polling) {
        // True when the sync after a network recovery found a failed status while the stream was
        // still in use: polling is new then, so the stall clock starts afresh. For a job already
        // polled the old time stays, so repeated unconfirmed failures still reach the stall limit.
        if (!context->isUsingExportTaskProgressFallback())
            context->exportPollChangedAt.reset();
        context->followExportByPolling();
        scheduleNextCloudEnhanceExportPoll(jobID, context);
        return;
    }
    // The suspicion came from the stream, so there was no recent poll to wait for, and the job's
    // status is asked at once.
    startCloudEnhanceExportTaskProgressFallback(jobID, context);
}
