// The start of a cloud run (token, upload, job creation), its standard failure, the user's stop,
// the reply guard, and the progress of the export job as the user sees it.
#include "Manager/CloudEnhanceRun.h"
#include "Manager/CloudEnhanceRunSupport.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Manager/API/Api.h"
#include "Manager/CloudEnhancePendingResult.h"
#include "Model/CloudEnhance/CloudEnhanceModel.h"
#include "Model/CloudEnhance/CloudEnhanceProgressEvent.h"
#include "Model/CloudEnhanceProgressSnapshot.h"
#include "Model/CloudEnhanceResultFiles.h"
#include "Model/FileModel.h"
#include "Model/ImageSizeSelectItem.h"
#include "Model/QeZirozazevData.h"
#include "Utilities/Utilities.h"

using namespace CloudRun;

// These English texts travel unchanged as statusKey in the state handed to the observer. failedKey
// also serves as the reason when an error or a failed event brings no text of its own.
const char* const CloudEnhanceRun::failedKey = "Enhancement failed. Please try again.";
const char* const CloudEnhanceRun::unavailableKey = "Network error. Cloud Enhancement is unavailable.";
const char* const CloudEnhanceRun::unableToExportKey = "Network error. Unable to export video.";
const char* const CloudEnhanceRun::noExportSpaceKey =
    "Failed to export files due to unsufficient disk space. Please free up your disk or choose another disk.";
const char* const CloudEnhanceRun::exportFailedKey = "Export failed. Please try again.";

// m_self holds the run's own address. Callbacks that may outlive the run capture a Handle to it
// and ask alive() for the run before they touch it.
CloudEnhanceRun::CloudEnhanceRun(CloudEnhanceRunObserver& observer)
    : m_observer(observer), m_self(std::make_shared<CloudEnhanceRun*>(this))
{
}

CloudEnhanceRun::~CloudEnhanceRun()
{
    // Replies and timers still under way find no run from here on.
    m_self.reset();
}

// Compares the context by identity, so the context of a replaced run fails the test even if it was
// never cancelled. A null context is never current.
bool CloudEnhanceRun::isCurrent(const ContextPtr& context) const
{
    return context && m_context == context && !context->isCancelled && !context->hasFailed;
}

// The busy flag is released before the observer is told, so an observer reacting to an end phase
// already finds the application free and may start the next run from there.
void CloudEnhanceRun::setPhase(Phase phase, const QString& statusKey)
{
    m_state.phase = phase;
    m_state.statusKey = statusKey;
    // The application's busy flag is the run's from its start to its end.
    if (phase == Phase::succeeded || phase == Phase::failed || phase == Phase::cancelled || phase == Phase::localEnded)
        releaseBusyFlag();
    m_observer.cloudEnhanceRunChanged(m_state);
}

void CloudEnhanceRun::releaseBusyFlag()
{
    // The flag in Utilities is shared by the whole application. The exchange clears it at most
    // once per run, and only if this run set it, so a late second call cannot clear a flag that
    // somebody else has set since.
    if (std::exchange(m_holdsBusyFlag, false))
        Utilities::setIsEnhancing(false);
}

// Changes the text only: the phase stays, and with it the busy flag, and the observer is told
// through its own call.
void CloudEnhanceRun::notice(const QString& statusKey)
{
    m_state.statusKey = statusKey;
    m_observer.cloudEnhanceRunNotice(m_state);
}

void CloudEnhanceRun::setJob(std::shared_ptr<QeZirozazevData> job)
{
    m_state.job = std::move(job);
    m_observer.cloudEnhanceRunJobChanged(m_state);
}

// ---- Reply guard ---------------------------------------------------------------------------------

void CloudEnhanceRun::performUpdate(Handle run, std::weak_ptr<CloudEnhanceTaskContext> context, qint64 generation, Update update,
                                    std::shared_ptr<const CloudEnhanceTaskContext::CancellationMark> cancelled)
{
    // Everything is decided when the block runs on the main thread, not when it was posted: the
    // run may be replaced, paused or cancelled meanwhile.
    auto apply = [run = std::move(run), context = std::move(context), generation, update = std::move(update),
                  cancelled = std::move(cancelled)] {
        CloudEnhanceRun* self = alive(run);
        const ContextPtr current = context.lock();
        // A reply is dropped when the run or its context is gone, or when acceptsReply() turns
        // down its generation or cancellation mark.
        if (!self || !current || !CloudEnhanceRunRules::acceptsReply(self->m_context.get(), *current, generation, cancelled.get()))
            return;
        if (update)
            update(*self, current);
    };
    // On the main thread the update runs inside this call, so a caller must expect the run to have
    // moved on, or even ended, when performUpdate() returns.
    if (DispatchQueue::isMainThread())
        apply();
    else
        DispatchQueue::main().async(std::move(apply));
}

// ---- Start ---------------------------------------------------------------------------------------

void CloudEnhanceRun::checkService(const std::shared_ptr<FileModel>& file)
{
    // One check at a time, and none while the application is enhancing or fixing; such a call is
    // ignored without telling the observer.
    if (m_serviceCheckID || Utilities::isEnhancing() || Utilities::isFixing() || !file)
        return;
    // The id ties an answer to its check. abandon() clears it, so the answer of an abandoned check
    // no longer matches and is ignored.
    const QUuid id = QUuid::createUuid();
    m_serviceCheckID = id;
    m_state.checkingService = true;
    const Handle self = m_self;
    // Held weakly, so a check does not keep a closed file alive; if the file is gone, the check's
    // state is still cleared but the observer hears nothing.
    std::weak_ptr<FileModel> probed = file;
    // Only the cloud API itself is probed; the shipped placeholder host answers false at once.
    auto request = Request::checkCloudEnhanceNetwork(std::nullopt, [self, probed, id](bool available) {
        CloudEnhanceRun* run = alive(self);
        if (!run || run->m_serviceCheckID != id)
            return;
        // All traces of the check are cleared before the observer is called, so the observer can
        // start a run or another check from inside the call.
        run->m_serviceCheckID.reset();
        run->m_state.checkingService = false;
        run->m_serviceCheck.reset();
        if (const std::shared_ptr<FileModel> file = probed.lock())
            run->m_observer.cloudEnhanceServiceChecked(file, available);
    });
    // The answer may have come inside the call above and cleared the id; storing the request then
    // would keep a finished check around.
    if (m_serviceCheckID == id)
        m_serviceCheck = request;
}

void CloudEnhanceRun::start(const Settings& settings)
{
    // The previous run goes first, together with its busy flag and pending result. This happens
    // even when the settings hold no file, in which case nothing new starts.
    abandon();
    dropPendingResult();
    const std::shared_ptr<FileModel>& file = settings.file;
    if (!file)
        return;
    m_settings = settings;
    const std::optional<Resolution>& resolution = settings.resolution;
    QSizeF size;
    std::optional<QString> identifier;
    // The output size comes from the file's own size item if it has one; a chosen resolution then
    // adds only its identifier. With neither, the source size is doubled, so 1920x1080 becomes
    // 3840x2160. With a resolution alone, both its size and its identifier are taken.
    if (const std::shared_ptr<ImageSizeSelectItem> item = file->sizeItem()) {
        size = item->size();
        if (resolution)
            identifier = resolution->identifier;
    } else if (!resolution) {
        size = file->size() * 2;
    } else {
        size = resolution->outputSize;
        identifier = resolution->identifier;
    }
    auto model = std::make_shared<CloudEnhanceModel>(file, std::nullopt, size, identifier);
    const ContextPtr context = CloudEnhanceTaskContext::create(model);
    m_context = context;
    context->originalSizeItem = file->sizeItem();
    context->cloudData = std::make_shared<QeZirozazevData>();
    // The state starts afresh before the job is set, so the observer's first call for this run
    // does not carry the percentage or status text of the last one.
    m_state = CloudEnhanceRunState();
    setJob(context->cloudData);
    // The context, the state and the file share this one data object.
    file->setData(context->cloudData);
    // Flag and ownership mark are set together, before the observer hears of the new phase;
    // without the mark, releaseBusyFlag() would leave the application busy for good.
    Utilities::setIsEnhancing(true);
    m_holdsBusyFlag = true;
    setPhase(Phase::cloud);
    cloudLog(QStringLiteral("[start] file=%1 size=%2x%3 resolution=%4")
            .arg(model->originalFileName())
            .arg(model->outputResolution.width)
            .arg(model->outputResolution.height)
            .arg(identifier.value_or(QStringLiteral("none"))));
    // The monitor comes before the first request because that request can fail inside its own
    // call; started afterwards, the monitor would be attached to a run that has already ended.
    startCloudEnhanceNetworkMonitor(context);
    requestCloudEnhanceSTSToken(context);
}

void CloudEnhanceRun::requestCloudEnhanceSTSToken(const ContextPtr& context)
{
    if (!context)
        return;
    const GuardedRequest request(m_self, context, Op::uploadURL);
    // A missing or empty source completes inside the call, before the handler is registered:
    // the run has failed by then and the late registration only cancels a finished request.
    request.send(Request::getCloudEnhanceSTSToken(*context->model, [request](const Api::Result<CloudEnhanceSTSTokenResponse>& result) {
        request.reply([result](CloudEnhanceRun& run, const ContextPtr& context) {
            if (!result.isSuccess()) {
                run.failCloudEnhance(context, result.error());
                return;
            }
            // The key goes into the model before the upload starts, as the upload and the later
            // export job are both requested from that same model.
            context->model->applySTSObjectKey(result.value().objectKey);
            run.uploadCloudEnhanceFile(result.value(), context);
        });
    }));
}

void CloudEnhanceRun::uploadCloudEnhanceFile(const CloudEnhanceSTSTokenResponse& response, const ContextPtr& context)
{
    context->uploadRemoteURL = response.endpointURL();
    const GuardedRequest request(m_self, context, Op::upload);
    // The upload fills the first 10 percent of the shown progress: a fraction of 0.46 gives 4.6,
    // rounded to 5. Fractions outside 0 to 1 are clamped, while NaN and infinity are dropped,
    // since they have no meaningful rounded value.
    auto progress = [request](double fraction) {
        request.report([fraction](CloudEnhanceRun& run, const ContextPtr&) {
            if (!std::isfinite(fraction))
                return;
            run.updateCloudEnhanceProgress(qint64(std::lround(std::clamp(fraction, 0.0, 1.0) * 10)));
        });
    };
    request.send(Request::uploadCloudEnhanceFile(*context->model, response, progress,
                                                 [request](std::optional<Api::NetworkError> error) {
        request.reply([error](CloudEnhanceRun& run, const ContextPtr& context) {
            if (error) {
                run.failCloudEnhance(context, *error);
                return;
            }
            // The upload is marked as done and its address forgotten before the job is created, so
            // the context no longer describes an upload under way when the next step looks at it.
            context->isUploaded = true;
            context->uploadRemoteURL.reset();
            run.updateCloudEnhanceProgress(10);
            run.createCloudEnhanceJobs(context);
        });
    }));
}

// Continues from whatever the context already holds, so a repeated call does not create a second
// job. A run that is ready is finished; a known job is followed, or its result fetched if the link
// is there; only without a job id is a creation request sent.
void CloudEnhanceRun::createCloudEnhanceJobs(const ContextPtr& context)
{
    if (!isCurrent(context))
        return;
    if (context->isReadyToFinish()) {
        finishCloudEnhance(context);
        return;
    }
    context->requiresExportJob = true;
    context->requiresPreviewJob = false;
    if (const std::optional<QString> jobID = context->exportJobID) {
        if (context->isExportFinished())
            return;
        // Without a result link the job still has to be followed: by polling if the context has
        // fallen back to that, otherwise by the progress stream.
        if (!context->resultRemoteURL) {
            if (context->isUsingExportTaskProgressFallback())
                pollCloudEnhanceExportJob(*jobID, context);
            else
                monitorCloudEnhanceExportJob(*jobID, context);
        } else {
            handleCompletedCloudEnhanceResult(*context->resultRemoteURL, jobIDForDownload(*jobID), context);
        }
        return;
    }
    if (context->exportCreationStarted)
        return; // a creation request is already out
    context->exportCreationStarted = true;

    const GuardedRequest request(m_self, context, Op::createExport);
    request.send(Request::createCloudEnhanceExportJob(*context->model, [request](const Api::Result<CloudEnhanceCreateExportJobResponse>& result) {
        request.reply([result](CloudEnhanceRun& run, const ContextPtr& context) {
            if (result.isSuccess()) {
                const QString jobID = result.value().jobID;
                // Stored before the monitoring starts, because progress events are matched against
                // this id and a stop by the user needs it to cancel the job on the server.
                context->exportJobID = jobID;
                cloudLog(QStringLiteral("[createExportJob] jobID=%1").arg(jobID));
                run.monitorCloudEnhanceExportJob(jobID, context);
                return;
            }
            const Api::NetworkError& error = result.error();
            // Lost on its way back: the network-loss handling looks the job up once the
            // service answers again.
            if (run.handleCloudEnhanceNetworkError(error, context))
                return;
            // A server error is an answer, so the run fails at once. The kinds left after this
            // (custom, unknown, decodingError) do not tell whether the job was created.
            if (error.kind == Api::NetworkError::Kind::serverError) {
                run.failCloudEnhance(context, error);
                return;
            }
            // The job may exist although its id never arrived: the job list tells.
            cloudLog(QStringLiteral("[createExportJob] reply unusable, looking the job up: %1").arg(safeText(cloudEnhanceErrorMessage(error))));
            run.recoverCloudEnhanceExportRecord(context);
        });
    }));
}

// ---- Failure, stop -------------------------------------------------------------------------------

QString CloudEnhanceRun::cloudEnhanceErrorMessage(const Api::NetworkError& error)
{
    // unknown() and decodingError() carry no message, so their texts are supplied here. The return
    // after the switch covers a value outside the enumeration.
    switch (error.kind) {
    case Api::NetworkError::Kind::serverError:
    case Api::NetworkError::Kind::connectionError:
    case Api::NetworkError::Kind::custom:
        return error.message;
    case Api::NetworkError::Kind::unknown:
        return QString::fromLatin1(failedKey);
    case Api::NetworkError::Kind::decodingError:
        return QStringLiteral("The server response could not be parsed. Please try again.");
    }
    return QString::fromLatin1(failedKey);
}

void CloudEnhanceRun::failCloudEnhance(const ContextPtr& context, const Api::NetworkError& error)
{
    // Network loss has first claim: when its handling takes the error over, the run is not failed
    // here.
    if (handleCloudEnhanceNetworkError(error, context))
        return;
    failCloudEnhance(context, cloudEnhanceErrorMessage(error));
}

void CloudEnhanceRun::failCloudEnhance(const ContextPtr& context, const QString& message)
{
    // A second failure of the same run, or one of a run already replaced, ends here, so the
    // observer hears of one failure only.
    if (!isCurrent(context))
        return;
    context->hasFailed = true; // from now on the guard drops every reply of the run
    cloudLog(QStringLiteral("[failure] reason=%1").arg(safeText(message)));
    // The user always sees the standard text; the reason stays in the log.
    endRun(context, Phase::failed, QString::fromLatin1(failedKey));
}

// The common end of a run. A null context is allowed and only sets the phase, so a stop without a
// run still reports "cancelled" to the observer.
void CloudEnhanceRun::endRun(const ContextPtr& context, Phase phase, const QString& statusKey)
{
    if (context)
        context->cancel();
    // The context is let go only if it is still the run's own; ending an older one must not detach
    // its successor. The phase follows last, so the observer meets a run without a context.
    if (context && m_context == context)
        m_context.reset();
    setPhase(phase, statusKey);
}

// Ends the run silently: unlike endRun() it sets no phase and does not call the observer. start()
// relies on this to replace a run without an extra "cancelled" showing up in between.
void CloudEnhanceRun::abandon()
{
    m_serviceCheckID.reset();
    m_state.checkingService = false;
    // The id is already cleared at this point, so an answer delivered from inside cancel() is
    // ignored.
    if (const std::shared_ptr<Request::Cancellable> check = std::exchange(m_serviceCheck, nullptr))
        check->cancel();
    // The local copy keeps the context alive while cancel() runs, and the comparison afterwards
    // leaves a context alone that was put in its place meanwhile.
    if (const ContextPtr context = m_context) {
        context->cancel();
        if (m_context == context)
            m_context.reset();
    }
    releaseBusyFlag();
}

void CloudEnhanceRun::stop()
{
    const ContextPtr context = m_context;
    cloudLog(QStringLiteral("[stop] by the user, jobID=%1").arg(context ? context->exportJobID.value_or(QStringLiteral("none")) : QStringLiteral("none")));
    // The server is asked to cancel only a job that has an id and has neither finished nor
    // reported completion; otherwise the stop is purely local.
    if (context && context->exportJobID && !context->isExportFinished() && !context->hasReceivedExportCompletion()) {
        // Nothing waits for the server's answer; it is only logged.
        const Handle self = m_self;
        // Tells whether the answer came inside the call. In that case the callback has already
        // reset the member, and storing the request below would keep a finished one.
        auto answered = std::make_shared<bool>(false);
        auto request = Request::cancelCloudEnhanceExportJob(*context->exportJobID, [self, answered](const Api::Result<CloudEnhanceCancelExportJobResponse>& result) {
            *answered = true;
            if (CloudEnhanceRun* run = alive(self))
                run->m_userCancellationRequest.reset();
            if (result.isSuccess())
                cloudLog(QStringLiteral("[cancelExportJob] success=%1 message=%2").arg(yesNo(result.value().success), safeText(result.value().message.value_or(QString()))));
            else
                cloudLog(QStringLiteral("[cancelExportJob] failed: %1").arg(safeText(cloudEnhanceErrorMessage(result.error()))));
        });
        // Held by the run, not by the context, which endRun() below cancels and lets go.
        if (!*answered)
            m_userCancellationRequest = request;
    }
    endRun(context, Phase::cancelled, QString());
}

// ---- Progress ------------------------------------------------------------------------------------

void CloudEnhanceRun::handleCloudEnhanceProgressEvent(const CloudEnhanceProgressEvent& event, JobKind kind, const ContextPtr& context)
{
    // Takes one event of the progress stream in a fixed order: unreadable events, heartbeats and
    // events of another job are dropped first, then the file size is noted, then failure, progress
    // and completion are handled. An event can carry both progress and completion, so progress
    // does not end the handling.
    if (!context)
        return;
    QString decodeError;
    const std::optional<CloudEnhanceProgressSnapshot> snapshot = CloudEnhanceProgressSnapshot::fromEvent(event, &decodeError);
    if (!snapshot) {
        cloudLog(QStringLiteral("Ignored an invalid progress event: %1").arg(decodeError));
        return;
    }
    if (snapshot->isHeartbeat())
        return;
    const std::optional<QString>& expectedJobID = context->exportJobID;
    if (!snapshot->belongsToJob(expectedJobID)) {
        cloudLog(QStringLiteral("Ignored a progress event of job %1 while following job %2").arg(*snapshot->jobID, *expectedJobID));
        return;
    }
    // Only a positive size replaces the noted one; an event without a size, or with 0, leaves an
    // earlier value in place.
    if (snapshot->outputFileSize && *snapshot->outputFileSize > 0)
        context->outputFileSize = snapshot->outputFileSize;

    const bool exportWithJob = kind == JobKind::exportJob && expectedJobID.has_value();
    // A reported failure of an export job with a known id is not final here: it goes to
    // resolveCloudEnhanceExportFailure(). Without such a job the run fails directly.
    if (snapshot->isFailed()) {
        const QString reason = nonemptyCloudEnhanceText(snapshot->message).value_or(QString::fromLatin1(failedKey));
        if (exportWithJob)
            resolveCloudEnhanceExportFailure(*expectedJobID, reason, ProgressMode::serverSentEvents, context);
        else
            failCloudEnhance(context, reason);
        return;
    }
    if (snapshot->progress)
        setCloudEnhanceJobProgress(*snapshot->progress, kind, context);
    if (!snapshot->isCompleted())
        return;
    if (!exportWithJob) {
        markCloudEnhanceJobFinished(kind, context);
        return;
    }
    // The job id is copied: the calls below may end the run and clear the context's fields.
    const QString jobID = *expectedJobID;
    // Completion counts only with a usable result link, since the next step needs it; without one
    // the event is treated like a failed export.
    if (!snapshot->resultURL || !isUsableCloudEnhanceResultURL(*snapshot->resultURL)) {
        resolveCloudEnhanceExportFailure(jobID, QStringLiteral("The progress stream reported completion without a valid result link"),
                             ProgressMode::serverSentEvents, context);
        return;
    }
    // Completion is recorded before the stream and its timeout are cancelled, so a stream that
    // ends during the cancellation meets an export already marked as completed.
    context->exportFollowing = CloudEnhanceTaskContext::ExportFollowing::completed;
    context->cancelOperation(Op::exportStreamRequest);
    context->cancelOperation(Op::exportProgressTimeout);
    handleCompletedCloudEnhanceResult(*snapshot->resultURL, jobIDForDownload(jobID), context);
}

void CloudEnhanceRun::setCloudEnhanceJobProgress(qint64 progress, JobKind kind, const ContextPtr& context)
{
    if (!context)
        return;
    // Only the export job's progress is shown (no preview job is made).
    if (kind == JobKind::exportJob)
        context->exportProgress = mergedCloudEnhanceJobProgress(context->exportProgress, progress);
    updateCloudEnhanceProgress(cloudEnhanceDisplayedJobPercentage(context->exportProgress, context->requiresExportJob));
}

void CloudEnhanceRun::markCloudEnhanceJobFinished(JobKind kind, const ContextPtr& context)
{
    if (!context || m_context != context || context->isCancelled || context->hasFailed)
        return;
    // Tested before the finished mark, so a run whose export is already marked but which only now
    // became ready can still be finished; otherwise a repeated call does nothing.
    if (context->isReadyToFinish()) {
        finishCloudEnhance(context);
        return;
    }
    if (context->isExportFinished())
        return;
    // Both ways of following the job are shut down, polling with its delay as well as the stream
    // with its timeout, so the caller need not know which one was in use.
    context->exportFollowing = CloudEnhanceTaskContext::ExportFollowing::finished;
    context->exportProgress = 100;
    context->cancelOperation(Op::exportPollDelay);
    context->cancelOperation(Op::exportPollRequest);
    context->cancelOperation(Op::exportStreamRequest);
    context->cancelOperation(Op::exportProgressTimeout);
    // Setting the mark can be what makes the run ready, hence the second test. If something is
    // still outstanding, the 100 percent of the job is merely shown.
    if (context->isReadyToFinish())
        finishCloudEnhance(context);
    else
        setCloudEnhanceJobProgress(context->exportProgress, kind, context);
}

// The end of the stream is expected only after completion has been recorded. Any earlier end, even
// one without an error, is passed on as a failed export, provided a job id is known.
void CloudEnhanceRun::handleCloudEnhanceStreamCompletion(const std::optional<Api::NetworkError>& error, JobKind, const ContextPtr& context)
{
    if (!context || context->isExportFinished() || context->hasReceivedExportCompletion())
        return;
    if (error) {
        // When the network-loss handling takes the error, the export is not treated as failed.
        if (handleCloudEnhanceNetworkError(*error, context) || !context->exportJobID)
            return;
        resolveCloudEnhanceExportFailure(*context->exportJobID, cloudEnhanceErrorMessage(*error), ProgressMode::serverSentEvents, context);
        return;
    }
    if (!context->exportJobID)
        return;
    resolveCloudEnhanceExportFailure(*context->exportJobID, QStringLiteral("The progress stream ended without a completed status"),
                         ProgressMode::serverSentEvents, context);
}

// Records the percentage without telling the observer. With a context, the value already shown is
// weighed in and remembered there; without one the number is just limited, so 130 becomes 100 and
// -5 becomes 0.
qint64 CloudEnhanceRun::noteProgress(qint64 percent)
{
    qint64 shown = std::clamp<qint64>(percent, 0, 100);
    if (m_context) {
        shown = shownCloudEnhancePercentage(m_context->displayedProgress, percent);
        m_context->displayedProgress = shown;
    }
    m_state.percent = shown;
    return shown;
}

// The recording comes first because the observer is handed the state, which must already hold the
// new percentage.
void CloudEnhanceRun::updateCloudEnhanceProgress(qint64 percent)
{
    noteProgress(percent);
    m_observer.cloudEnhanceRunProgressed(m_state);
}
