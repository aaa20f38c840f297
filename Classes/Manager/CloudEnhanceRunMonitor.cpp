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

constexpr int kResumeStatusTimeout = 15;

// The run's current context, following jobID, neither cancelled nor failed.
bool isFollowing(const CloudEnhanceRun& run, const ContextPtr& context, const QString& jobID)
{
    return run.isCurrent(context) && context->exportJobID && *context->exportJobID == jobID;
}

// A percentage rounded half away from zero; nothing for a value that is not finite or does not fit.
std::optional<qint64> roundedPercentage(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double rounded = std::round(value);
    if (rounded < double(std::numeric_limits<qint64>::min()) || rounded >= 9223372036854775808.0)
        return std::nullopt;
    return qint64(rounded);
}

} // namespace

// ---- Event stream -------------------------------------------------------------------------------

void CloudEnhanceRun::monitorExportJob(const QString& jobID, const ContextPtr& context)
{
    if (!isFollowing(*this, context, jobID) || context->isUsingExportTaskProgressFallback || context->hasReceivedExportCompletion
        || context->isResolvingExportFailure)
        return;
    const ReplyGuard guard(m_self, context);
    const qint64 attempt = context->exportAttempt;
    auto stillFollowed = [jobID, attempt](const ContextPtr& context) {
        return context->exportAttempt == attempt && context->exportJobID == jobID && !context->hasReceivedExportCompletion
            && !context->isResolvingExportFailure;
    };
    cloudLog(QStringLiteral("[export] following jobID=%1 by its event stream").arg(jobID));
    auto stream = Request::queryCloudEnhanceExportJobProgress(
        jobID,
        [guard, stillFollowed, jobID](const CloudEnhanceProgressEvent& event) {
            guard.update([event, stillFollowed, jobID](CloudEnhanceRun& run, const ContextPtr& context) {
                if (!stillFollowed(context))
                    return;
                // Only job data is a sign of life: heartbeats and empty events leave the time-out alone.
                const std::optional<CloudEnhanceProgressSnapshot> snapshot = CloudEnhanceProgressSnapshot::fromEvent(event);
                if (snapshot && snapshot->hasPayloadData && !snapshot->isHeartbeat())
                    run.scheduleExportProgressTimeout(jobID, ProgressMode::serverSentEvents, context);
                run.handleProgressEvent(event, JobKind::exportJob, context);
            });
        },
        [guard, stillFollowed](std::optional<Api::NetworkError> error) {
            guard.update([error, stillFollowed](CloudEnhanceRun& run, const ContextPtr& context) {
                if (!stillFollowed(context))
                    return;
                context->clearCancellationHandler(Op::exportStreamRequest);
                context->cancelOperation(Op::exportProgressTimeout);
                run.handleStreamCompletion(error, JobKind::exportJob, context);
            });
        });
    guard.registerRequest(context, Op::exportStreamRequest, stream);
    // The stream may have ended inside the call (a refused address): arm the time-out only for a
    // stream that is still open.
    if (context->hasCancellationHandler(Op::exportStreamRequest))
        scheduleExportProgressTimeout(jobID, ProgressMode::serverSentEvents, context);
}

void CloudEnhanceRun::scheduleExportProgressTimeout(const QString& jobID, ProgressMode progressMode,
                                                    const ContextPtr& context)
{
    if (!isFollowing(*this, context, jobID))
        return;
    const Handle self = m_self;
    const WeakContext weak = context;
    const qint64 generation = context->generation;
    const qint64 attempt = context->exportAttempt;
    scheduleOnMain(context, Op::exportProgressTimeout, cloudEnhanceProgressTimeout, [self, weak, generation, attempt, jobID, progressMode] {
        const ContextPtr context = timerContext(self, weak, generation);
        if (!context || context->exportAttempt != attempt || context->exportJobID != jobID || context->isExportFinished
            || context->isResolvingExportFailure)
            return;
        context->clearCancellationHandler(Op::exportProgressTimeout);
        alive(self)->resolveExportFailure(
            jobID, QStringLiteral("The progress stream delivered no usable data for %1 s").arg(cloudEnhanceProgressTimeout.count()),
            progressMode, context);
    });
}

// ---- Polling ------------------------------------------------------------------------------------

void CloudEnhanceRun::startExportTaskProgressFallback(const QString& jobID, const ContextPtr& context)
{
    if (!isFollowing(*this, context, jobID))
        return;
    if (!context->isUsingExportTaskProgressFallback)
        context->exportPollChangedAt.reset();
    context->isUsingExportTaskProgressFallback = true;
    context->isResolvingExportFailure = false;
    context->cancelOperation(Op::exportStreamRequest);
    context->cancelOperation(Op::exportProgressTimeout);
    cloudLog(QStringLiteral("[export] jobID=%1 followed by polling from now on").arg(jobID));
    pollExportJob(jobID, context);
}

void CloudEnhanceRun::pollExportJob(const QString& jobID, const ContextPtr& context)
{
    if (!isFollowing(*this, context, jobID) || !context->isUsingExportTaskProgressFallback || context->isResolvingExportFailure)
        return;
    context->clearCancellationHandler(Op::exportPollDelay);
    if (!context->exportPollChangedAt)
        context->exportPollChangedAt = DispatchClock::current().now();
    const ReplyGuard guard(m_self, context);
    const qint64 attempt = context->exportAttempt;
    auto request = Request::queryCloudEnhanceExportTaskProgress(
        jobID, [guard, attempt, jobID](const Api::Result<CloudEnhanceExportTaskProgressResponse>& result) {
            guard.update([result, attempt, jobID](CloudEnhanceRun& run, const ContextPtr& context) {
                if (context->exportAttempt != attempt || context->exportJobID != jobID || context->isResolvingExportFailure)
                    return;
                context->clearCancellationHandler(Op::exportPollRequest);
                if (!result.isSuccess()) {
                    if (run.handleNetworkError(result.error(), context))
                        return;
                    run.resolveExportFailure(jobID, errorMessage(result.error()), ProgressMode::polling, context);
                    return;
                }
                run.handleExportTaskProgress(result.value(), jobID, context, [&run, jobID, context] {
                    run.scheduleNextExportPoll(jobID, context);
                });
            });
        });
    guard.registerRequest(context, Op::exportPollRequest, request);
}

void CloudEnhanceRun::scheduleNextExportPoll(const QString& jobID, const ContextPtr& context)
{
    if (!isFollowing(*this, context, jobID))
        return;
    if (CloudEnhanceRunRules::pollingStalled(*context, DispatchClock::current().now())) {
        fail(context, QStringLiteral("The export job %1 showed neither progress nor a status change for %2 s of polling")
                          .arg(jobID)
                          .arg(cloudEnhanceProgressTimeout.count()));
        return;
    }
    const Handle self = m_self;
    const WeakContext weak = context;
    const qint64 generation = context->generation;
    scheduleOnMain(context, Op::exportPollDelay, CloudEnhanceRunRules::exportPollInterval, [self, weak, generation, jobID] {
        const ContextPtr context = timerContext(self, weak, generation);
        if (!context || !context->isUsingExportTaskProgressFallback)
            return;
        context->clearCancellationHandler(Op::exportPollDelay);
        alive(self)->pollExportJob(jobID, context);
    });
}

void CloudEnhanceRun::handleExportTaskProgress(const CloudEnhanceExportTaskProgressResponse& response,
                                               const QString& expectedJobID, const ContextPtr& context,
                                               const std::function<void()>& continueMonitoring)
{
    if (!isFollowing(*this, context, expectedJobID))
        return;
    auto keepPolling = [this, &expectedJobID, &context] {
        if (context->isUsingExportTaskProgressFallback)
            scheduleNextExportPoll(expectedJobID, context);
        else
            startExportTaskProgressFallback(expectedJobID, context);
    };
    if (response.jobID != expectedJobID) {
        cloudLog(QStringLiteral("[export] ignored the progress of job %1 while following %2").arg(safeText(response.jobID), expectedJobID));
        keepPolling();
        return;
    }
    if (response.outputFileSize && *response.outputFileSize > 0)
        context->outputFileSize = response.outputFileSize;

    const QString status = normalizedCloudEnhanceTaskStatus(response.status);
    const std::optional<qint64> percentage = roundedPercentage(response.progressPercentage);
    CloudEnhanceRunRules::notePolledProgress(*context, percentage, status, DispatchClock::current().now());
    if (percentage)
        setJobProgress(*percentage, JobKind::exportJob, context);

    if (cloudEnhanceFailedTaskStatuses().contains(status)) {
        QString reason = nonemptyCloudEnhanceText(response.errorMessage).value_or(QString());
        if (reason.isEmpty() && response.detail)
            reason = nonemptyCloudEnhanceText(response.detail->failureMessage()).value_or(QString());
        if (reason.isEmpty())
            reason = QString::fromLatin1(failedKey);
        resolveExportFailure(expectedJobID, reason, ProgressMode::polling, context);
        return;
    }
    if (cloudEnhanceCompletedTaskStatuses().contains(status)) {
        const std::optional<QUrl> link = response.resultURL();
        if (link && isUsableCloudEnhanceResultURL(*link)) {
            context->hasReceivedExportCompletion = true;
            handleCompletedResult(*link, jobIDForDownload(response.jobID), context);
            return;
        }
        cloudLog(QStringLiteral("[export] jobID=%1 completed without a usable result link (%2); polling on")
                     .arg(expectedJobID, safeURL(link)));
        keepPolling();
        return;
    }
    if (continueMonitoring)
        continueMonitoring();
}

// ---- After the network came back ----------------------------------------------------------------

void CloudEnhanceRun::synchronizeExportAfterNetworkRecovery(const QString& jobID, const ContextPtr& context)
{
    if (!isFollowing(*this, context, jobID) || context->execution != Execution::cloud)
        return;
    // Time without the network is no sign of a stuck job.
    context->exportPollChangedAt.reset();
    context->cancelOperation(Op::exportResumeStatusRequest);
    const ReplyGuard guard(m_self, context);
    const qint64 attempt = context->exportAttempt;
    auto request = Request::queryCloudEnhanceExportTaskProgress(
        jobID, kResumeStatusTimeout,
        [guard, attempt, jobID](const Api::Result<CloudEnhanceExportTaskProgressResponse>& result) {
            guard.update([result, attempt, jobID](CloudEnhanceRun& run, const ContextPtr& context) {
                if (context->exportAttempt != attempt || context->exportJobID != jobID)
                    return;
                context->clearCancellationHandler(Op::exportResumeStatusRequest);
                if (!result.isSuccess()) {
                    const Api::NetworkError& error = result.error();
                    if (run.handleNetworkError(error, context))
                        return;
                    if (error.kind == Api::NetworkError::Kind::serverError) {
                        run.fail(context, errorMessage(error));
                        return;
                    }
                    if (context->isUsingExportTaskProgressFallback)
                        run.scheduleNextExportPoll(jobID, context);
                    else
                        run.startExportTaskProgressFallback(jobID, context);
                    return;
                }
                run.handleExportTaskProgress(result.value(), jobID, context, [&run, jobID, context] {
                    if (context->isUsingExportTaskProgressFallback)
                        run.scheduleNextExportPoll(jobID, context);
                    else
                        run.monitorExportJob(jobID, context);
                });
            });
        });
    guard.registerRequest(context, Op::exportResumeStatusRequest, request);
}

// ---- A suspected failure ------------------------------------------------------------------------

void CloudEnhanceRun::resolveExportFailure(const QString& jobID, const QString& message,
                                           ProgressMode progressMode, const ContextPtr& context)
{
    if (!isFollowing(*this, context, jobID) || context->isResolvingExportFailure)
        return;
    context->isResolvingExportFailure = true;
    context->cancelOperation(Op::exportPollDelay);
    context->cancelOperation(Op::exportPollRequest);
    context->cancelOperation(Op::exportStreamRequest);
    context->cancelOperation(Op::exportProgressTimeout);
    cloudLog(QStringLiteral("[export] jobID=%1 may have failed (%2); asking the job list").arg(jobID, safeText(message)));
    const ReplyGuard guard(m_self, context);
    const qint64 attempt = context->exportAttempt;
    auto request = Request::queryCloudEnhanceExportJobList(
        [guard, attempt, jobID, message, progressMode](const Api::Result<CloudEnhanceExportJobListResponse>& result) {
            guard.update([result, attempt, jobID, message, progressMode](CloudEnhanceRun& run, const ContextPtr& context) {
                if (!context->isResolvingExportFailure || context->exportAttempt != attempt || context->exportJobID != jobID)
                    return;
                context->clearCancellationHandler(Op::exportStatusRequest);
                if (!result.isSuccess()) {
                    const Api::NetworkError& error = result.error();
                    // The flag stays set until the network-loss handling pauses the run's requests.
                    if (run.handleNetworkError(error, context))
                        return;
                    context->isResolvingExportFailure = false;
                    if (error.kind == Api::NetworkError::Kind::serverError) {
                        run.fail(context, errorMessage(error));
                        return;
                    }
                    run.continueExportMonitoring(jobID, std::nullopt, QStringLiteral("job list unusable: %1").arg(errorMessage(error)),
                                                 progressMode, context);
                    return;
                }
                for (const CloudEnhanceExportJobListResponse::Record& record : result.value().records) {
                    if (record.jobID != jobID)
                        continue;
                    const std::optional<QString> recordMessage = nonemptyCloudEnhanceText(record.errorMessage);
                    if (record.status.trimmed().compare(QLatin1String("failed"), Qt::CaseInsensitive) == 0) {
                        context->isResolvingExportFailure = false;
                        run.fail(context, recordMessage.value_or(message));
                        return;
                    }
                    if (isFailedCloudEnhanceTaskStatus(record.status)) {
                        context->isResolvingExportFailure = false;
                        run.fail(context, recordMessage.value_or(
                                              QStringLiteral("The export job ended with the status \"%1\"").arg(safeText(record.status))));
                        return;
                    }
                    run.continueExportMonitoring(jobID, record.status, message, progressMode, context);
                    return;
                }
                run.continueExportMonitoring(jobID, std::nullopt, message, progressMode, context);
            });
        });
    guard.registerRequest(context, Op::exportStatusRequest, request);
}

void CloudEnhanceRun::continueExportMonitoring(const QString& jobID, const std::optional<QString>& status,
                                               const QString& reason, ProgressMode progressMode,
                                               const ContextPtr& context)
{
    if (!isFollowing(*this, context, jobID))
        return;
    context->isResolvingExportFailure = false;
    cloudLog(QStringLiteral("[export] jobID=%1 not confirmed as failed (status %2, %3); polling")
                 .arg(jobID, status ? safeText(*status) : QStringLiteral("none"), safeText(reason)));
    if (context->isUsingExportTaskProgressFallback || progressMode == ProgressMode::polling) {
        if (!context->isUsingExportTaskProgressFallback)
            context->exportPollChangedAt.reset();
        context->isUsingExportTaskProgressFallback = true;
        scheduleNextExportPoll(jobID, context);
        return;
    }
    startExportTaskProgressFallback(jobID, context);
}
