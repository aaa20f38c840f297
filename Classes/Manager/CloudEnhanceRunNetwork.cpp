// The network of a running cloud run: the path monitor and the periodic health probe, the loss
// (a run without a job request ends; one with a job pauses and re-checks on the schedule of
// CloudEnhanceRunRules, then hands over to the local engine), the user's re-check, the resume,
// and the recovery of a job whose id never arrived.
#include "Manager/CloudEnhanceRun.h"
#include "Manager/CloudEnhanceRunSupport.h"

#include "Manager/API/Api.h"
#include "Model/CloudEnhance/CloudEnhanceModel.h"
#include "Model/CloudEnhance/CloudEnhanceRecords.h"
#include "Model/ModelHttpHelper.h"

using namespace CloudRun;

namespace {

// The wait runs from the previous probe's answer, not from its sending, so two probes of one chain
// never overlap. A probe that takes 3 s to answer puts the next one 13 s after it was sent.
constexpr std::chrono::seconds kHealthInterval{10};

} // namespace

// ---- Watch ---------------------------------------------------------------------------------------

void CloudEnhanceRun::startCloudEnhanceNetworkMonitor(const ContextPtr& context)
{
    if (!context)
        return;
    // The callbacks hold a handle and a weak pointer, so waiting for the network keeps neither the
    // run nor its context alive. Both are looked up again when a callback fires.
    const Handle self = m_self;
    const WeakContext weak = context;
    auto monitor = Request::monitorCloudEnhanceNetwork([self, weak] {
        CloudEnhanceRun* run = alive(self);
        const ContextPtr context = weak.lock();
        // Once a loss has been taken up, execution is no longer cloud, so a second report of the
        // same loss stops here.
        if (!run || !context || run->m_context != context || context->execution != Execution::cloud)
            return;
        cloudLog(QStringLiteral("[network] path unusable"));
        run->beginCloudEnhanceNetworkRecovery(context);
    });
    // The handler holds the monitor for as long as it sits in the slot. Cancelling
    // Op::networkMonitor is how the pause stops the monitor, and the resume then registers a new
    // one.
    context->setCancellationHandler(Op::networkMonitor, [monitor] { monitor->cancel(); });
    scheduleCloudEnhanceNetworkHealthCheck(context);
}

// Arms one timer for one probe. The chain goes on only because a successful answer calls this
// method again; a failed answer starts the recovery instead, and the resume begins a new chain.
void CloudEnhanceRun::scheduleCloudEnhanceNetworkHealthCheck(const ContextPtr& context)
{
    const Handle self = m_self;
    const WeakContext weak = context;
    // A resume raises the generation and sets execution back to cloud. Without this captured
    // value, a timer or probe from before the pause would pass the other checks and run beside the
    // new chain.
    const qint64 generation = context->generation;
    auto applies = [self, weak, generation]() -> ContextPtr {
        CloudEnhanceRun* run = alive(self);
        const ContextPtr context = weak.lock();
        if (!run || !context || run->m_context != context || context->execution != Execution::cloud
            || context->generation != generation || context->isCancelled)
            return nullptr;
        return context;
    };
    scheduleOnMain(context, Op::networkHealthDelay, kHealthInterval, [self, applies] {
        const ContextPtr context = applies();
        if (!context)
            return;
        context->clearCancellationHandler(Op::networkHealthDelay);
        // The upload address is preferred and the result's address is the fallback. Before either
        // is known the probe is started with no URL.
        const std::optional<QUrl> url = context->uploadRemoteURL ? context->uploadRemoteURL : context->resultRemoteURL;
        auto mark = CloudEnhanceTaskContext::makeCancellationMark();
        auto request = Request::checkCloudEnhanceNetwork(url, [self, applies, url, mark](bool available) {
            const ContextPtr context = applies();
            // The mark belongs to this one request, so an answer that arrives after its
            // cancellation is dropped even while the context itself still applies.
            if (mark->isCancelled() || !context)
                return;
            context->clearCancellationHandler(Op::networkHealthRequest);
            CloudEnhanceRun* run = alive(self);
            if (available) {
                run->scheduleCloudEnhanceNetworkHealthCheck(context);
                return;
            }
            cloudLog(QStringLiteral("[network] health probe failed url=%1").arg(safeURL(url)));
            // Kept so that the re-checks probe the same address that failed here.
            context->failedNetworkURL = url;
            run->beginCloudEnhanceNetworkRecovery(context);
        });
        context->setCancellationHandler(Op::networkHealthRequest, CloudEnhanceTaskContext::requestCancellationHandler(mark, request));
    });
}

// ---- Loss ----------------------------------------------------------------------------------------

bool CloudEnhanceRun::handleCloudEnhanceNetworkError(const Api::NetworkError& error, const ContextPtr& context)
{
    // The result tells the caller who deals with the error. False leaves it to the caller; true
    // means it was taken as a network loss, and the caller must not also fail or finish the job.
    if (!Request::isCloudEnhanceConnectionError(error))
        return false;
    if (context) {
        context->failedNetworkURL = error.url;
        cloudLog(QStringLiteral("[network] connection error url=%1 error=%2").arg(safeURL(error.url), safeText(error.message)));
    }
    beginCloudEnhanceNetworkRecovery(context);
    return true;
}

void CloudEnhanceRun::beginCloudEnhanceNetworkRecovery(const ContextPtr& context)
{
    // Several sources can report one loss: the monitor, the health probe and any request that
    // fails. The first report changes the execution or ends the run, so later ones have no effect.
    if (!isCurrent(context) || context->execution != Execution::cloud)
        return;
    // The job counts as requested once its creation has started, even with no id yet, because the
    // service may already hold it. That case pauses, and the job list can supply the id after the
    // resume.
    if (!context->exportCreationStarted && !context->exportJobID) {
        // Lost during the token request or the upload: the run ends without recovery.
        cloudLog(QStringLiteral("[network] lost before the job was requested; the run ends url=%1").arg(safeURL(context->failedNetworkURL)));
        context->hasFailed = true;
        endRun(context, Phase::failed, QString::fromLatin1(unavailableKey));
        return;
    }
    // Keeps the job record shown at the moment of the loss. finishCloudEnhance clears the
    // temporary paths of this record as well as those of the record shown by then.
    context->cloudData = m_state.job;
    // Changed before the requests are paused, so that callbacks requiring Execution::cloud already
    // do nothing while the pause is carried out.
    context->execution = Execution::checkingNetwork;
    // Ties the automatic re-checks to this loss. An answer that carries an older id is ignored.
    context->networkCheckID = QUuid::createUuid();
    context->pauseCloudRequests();
    context->cancelOperation(Op::networkMonitor);
    cloudLog(QStringLiteral("[network] lost; the run pauses jobID=%1 url=%2")
            .arg(context->exportJobID.value_or(QStringLiteral("none")), safeURL(context->failedNetworkURL)));
    m_state.phase = Phase::checkingNetwork;
    notice(QString::fromLatin1(unableToExportKey));
    scheduleCloudEnhanceNetworkCheck(0, context);
}

// Runs the re-checks one after another. The index is the number of checks that have already
// failed: 0 arms the first, logged as check 1, and its failure calls this again with 1. When the
// rules give no delay for an index, the schedule is used up and the local engine takes over.
void CloudEnhanceRun::scheduleCloudEnhanceNetworkCheck(qint64 index, const ContextPtr& context)
{
    const std::optional<std::chrono::seconds> delay = CloudEnhanceRunRules::networkRecheckDelay(index);
    if (!delay) {
        startCloudEnhanceLocalFallback(context);
        return;
    }
    const Handle self = m_self;
    const WeakContext weak = context;
    const QUuid checkID = context->networkCheckID;
    auto applies = [self, weak, checkID]() -> ContextPtr {
        CloudEnhanceRun* run = alive(self);
        const ContextPtr context = weak.lock();
        // The id is compared as well as the execution, because a resume followed by a new loss
        // brings back checkingNetwork under a different id.
        if (!run || !context || run->m_context != context || context->networkCheckID != checkID
            || context->execution != Execution::checkingNetwork || context->isCancelled)
            return nullptr;
        return context;
    };
    scheduleOnMain(context, Op::networkDelay, *delay, [self, applies, index] {
        const ContextPtr context = applies();
        if (!context)
            return;
        context->clearCancellationHandler(Op::networkDelay);
        auto mark = CloudEnhanceTaskContext::makeCancellationMark();
        auto request = Request::checkCloudEnhanceNetwork(context->failedNetworkURL, [self, applies, index, mark](bool available) {
            const ContextPtr context = applies();
            if (mark->isCancelled() || !context)
                return;
            context->clearCancellationHandler(Op::networkCheck);
            cloudLog(QStringLiteral("[network] check %1/%2 available=%3").arg(index + 1).arg(CloudEnhanceRunRules::networkRecheckCount).arg(yesNo(available)));
            // applies() has just found the run alive, which is why alive(self) is used here
            // without another null check.
            if (available)
                alive(self)->resumeCloudEnhanceAfterNetworkRecovery(context);
            else
                alive(self)->scheduleCloudEnhanceNetworkCheck(index + 1, context);
        });
        context->setCancellationHandler(Op::networkCheck, CloudEnhanceTaskContext::requestCancellationHandler(mark, request));
    });
}

// Probes at once, beside the automatic schedule and without resetting it. The answer is not tied
// to Execution::checkingNetwork as an automatic one is; acceptsResume decides here, and again in
// the resume, whether the run may go back to the cloud.
void CloudEnhanceRun::checkNetworkManually()
{
    const ContextPtr context = m_context;
    if (!isCurrent(context) || !CloudEnhanceRunRules::acceptsResume(*context))
        return;
    context->manualNetworkCheckID = QUuid::createUuid();
    const Handle self = m_self;
    const WeakContext weak = context;
    const QUuid manualID = context->manualNetworkCheckID;
    // If an automatic check resumes the run first, networkCheckID changes and this probe's answer
    // is dropped, so the run is not resumed twice.
    const QUuid checkID = context->networkCheckID;
    auto mark = CloudEnhanceTaskContext::makeCancellationMark();
    // The slot's old handler runs first: an earlier manual probe is cancelled.
    auto request = Request::checkCloudEnhanceNetwork(context->failedNetworkURL, [self, weak, manualID, checkID, mark](bool available) {
        CloudEnhanceRun* run = alive(self);
        const ContextPtr context = weak.lock();
        if (mark->isCancelled() || !run || !context || run->m_context != context || context->networkCheckID != checkID
            || context->manualNetworkCheckID != manualID || context->isCancelled)
            return;
        context->clearCancellationHandler(Op::manualNetworkCheck);
        cloudLog(QStringLiteral("[network] manual check available=%1").arg(yesNo(available)));
        // An unavailable answer changes nothing here: the automatic checks keep their own pace and
        // the user can ask again.
        if (available)
            run->resumeCloudEnhanceAfterNetworkRecovery(context);
    });
    context->setCancellationHandler(Op::manualNetworkCheck, CloudEnhanceTaskContext::requestCancellationHandler(mark, request));
}

// ---- Resume --------------------------------------------------------------------------------------

void CloudEnhanceRun::resumeCloudEnhanceAfterNetworkRecovery(const ContextPtr& context)
{
    // Both the automatic and the manual check end here, so the condition is tested again at the
    // moment of resuming, not only when the probe was sent.
    if (!isCurrent(context) || !CloudEnhanceRunRules::acceptsResume(*context))
        return;
    context->networkCheckID = QUuid::createUuid(); // drops an automatic re-check still in flight
    // These slots are emptied before any cloud work restarts, so that an old check, reconcile or
    // download does not report into the resumed run.
    for (Op slot : {Op::networkCheck, Op::manualNetworkCheck, Op::networkDelay, Op::reconcile, Op::resultDownload})
        context->cancelOperation(slot);
    context->localRunID = QUuid::createUuid(); // drops every callback of a local run
    // The local engine is stopped through its data, so this must come before localData is reset. A
    // local run that has already finished needs no stop.
    if (context->localData && !context->isLocalFinished)
        ModelHttpHelper::stop(context->localData);
    context->localProgressDelegate.reset();
    context->localData.reset();
    context->execution = Execution::cloud;
    // Must be raised before the monitor starts, because the health check captures the generation
    // when it is armed. Raised afterwards, it would make the new timer discard itself.
    ++context->generation;
    // A loss reported by the path monitor sets no URL of its own, so a value left here would have
    // the next loss re-check an address from this one.
    context->failedNetworkURL.reset();
    applyCloudEnhanceExecutionUI(context, true);
    startCloudEnhanceNetworkMonitor(context);
    cloudLog(QStringLiteral("[network] back; the run resumes jobID=%1").arg(context->exportJobID.value_or(QStringLiteral("none"))));

    // The step depends on how far the run had come before the loss, so work already done on the
    // server is picked up where possible instead of being started again.
    switch (CloudEnhanceRunRules::resumeStep(*context)) {
    case CloudEnhanceRunRules::ResumeStep::requestUploadToken:
        requestCloudEnhanceSTSToken(context);
        break;
    case CloudEnhanceRunRules::ResumeStep::recoverExportRecord:
        recoverCloudEnhanceExportRecord(context);
        break;
    case CloudEnhanceRunRules::ResumeStep::synchronizeExport:
        // The id is dereferenced without a test, so resumeStep must return synchronizeExport only
        // for a context that has one.
        synchronizeCloudEnhanceExportAfterNetworkRecovery(*context->exportJobID, context);
        break;
    case CloudEnhanceRunRules::ResumeStep::createJobs:
        createCloudEnhanceJobs(context);
        break;
    }
}

// ---- Job-list recovery ---------------------------------------------------------------------------

void CloudEnhanceRun::recoverCloudEnhanceExportRecord(const ContextPtr& context)
{
    // The time limit starts here. Retries pass the same startedAt on, so the limit covers the
    // whole recovery and not each query.
    recoverCloudEnhanceExportRecord(context, DispatchClock::current().now());
}

void CloudEnhanceRun::recoverCloudEnhanceExportRecord(const ContextPtr& context, DispatchTime startedAt)
{
    if (!isCurrent(context) || context->execution != Execution::cloud)
        return;
    // A query may be started directly while a timer is waiting; dropping the timer keeps a second
    // query from following it.
    context->cancelOperation(Op::exportRecoveryDelay);
    const GuardedRequest request(m_self, context, Op::exportRecoveryRequest);
    request.send(Request::queryCloudEnhanceExportJobList([request, startedAt](const Api::Result<CloudEnhanceExportJobListResponse>& result) {
        request.reply([result, startedAt](CloudEnhanceRun& run, const ContextPtr& context) {
            if (!result.isSuccess()) {
                const Api::NetworkError& error = result.error();
                // The order matters. A connection error pauses the run, an error from the server
                // ends it, and only what remains, such as an unreadable reply, is asked again
                // until the time limit.
                if (run.handleCloudEnhanceNetworkError(error, context))
                    return;
                if (error.kind == Api::NetworkError::Kind::serverError) {
                    run.failCloudEnhance(context, error);
                    return;
                }
                run.retryCloudEnhanceExportRecordRecovery(context, startedAt, QStringLiteral("job list failed: %1").arg(safeText(cloudEnhanceErrorMessage(error))));
                return;
            }
            // A retry is found by the record it was made from, a first export by the key of its
            // uploaded object. With a pending retry of "r1", the first record whose
            // originalRecordID is "r1" matches and inputObjectKey is not looked at.
            const std::optional<QString> retryRecord = context->pendingRetryRecordID;
            const QString objectKey = context->model->objectKey;
            const CloudEnhanceExportJobListResponse::Record* match = nullptr;
            for (const CloudEnhanceExportJobListResponse::Record& record : result.value().records) {
                const std::optional<QString>& key = retryRecord ? record.originalRecordID : record.inputObjectKey;
                if (key && *key == (retryRecord ? *retryRecord : objectKey)) {
                    match = &record;
                    break;
                }
            }
            // An absent record is not a failure yet: the job may have been created without being
            // listed, so the query is repeated.
            if (!match) {
                run.retryCloudEnhanceExportRecordRecovery(context, startedAt, QStringLiteral("the run's record is not listed yet"));
                return;
            }
            // A found retry is a new attempt, so the old one's progress, file and size are
            // dropped. A size left over would be compared with the new download and could reject a
            // complete file.
            if (retryRecord) {
                ++context->exportAttempt;
                context->exportProgress = 0;
                context->exportFollowing = CloudEnhanceTaskContext::ExportFollowing::stream;
                context->downloadedResultURL.reset();
                context->outputFileSize.reset();
            }
            context->exportJobID = match->jobID;
            // Cleared only after a match, so that repeated queries go on looking for the retry and
            // not for the first export.
            context->pendingRetryRecordID.reset();
            cloudLog(QStringLiteral("[recovery] found jobID=%1 status=%2").arg(match->jobID, safeText(match->status)));
            run.synchronizeCloudEnhanceExportAfterNetworkRecovery(match->jobID, context);
        });
    }));
}

void CloudEnhanceRun::retryCloudEnhanceExportRecordRecovery(const ContextPtr& context, DispatchTime startedAt, const QString& reason)
{
    // Tested only after a query has come back without the record, so at least one query is made
    // however late the recovery begins.
    if (CloudEnhanceRunRules::exportRecoveryExpired(startedAt, DispatchClock::current().now())) {
        failCloudEnhance(context, QStringLiteral("The export record was not found within 5 minutes (%1).").arg(reason));
        return;
    }
    cloudLog(QStringLiteral("[recovery] %1; asking again in 2 s").arg(reason));
    scheduleCloudEnhanceExportRecordRecovery(context, startedAt);
}

void CloudEnhanceRun::scheduleCloudEnhanceExportRecordRecovery(const ContextPtr& context)
{
    // Opens a new time limit at once, so the wait before the first query already counts towards
    // it.
    scheduleCloudEnhanceExportRecordRecovery(context, DispatchClock::current().now());
}

void CloudEnhanceRun::scheduleCloudEnhanceExportRecordRecovery(const ContextPtr& context, DispatchTime startedAt)
{
    const Handle self = m_self;
    const WeakContext weak = context;
    // Taken when the timer is armed and handed to timerContext on firing, so the timer is judged
    // against the generation it was armed in.
    const qint64 generation = context->generation;
    scheduleOnMain(context, Op::exportRecoveryDelay, CloudEnhanceRunRules::exportRecoveryInterval, [self, weak, generation, startedAt] {
        const ContextPtr context = timerContext(self, weak, generation);
        if (!context)
            return;
        context->clearCancellationHandler(Op::exportRecoveryDelay);
        alive(self)->recoverCloudEnhanceExportRecord(context, startedAt);
    });
}
