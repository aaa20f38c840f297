// A cloud run of the video tool: the network preflight, the start (token, upload, job creation),
// the standard failure, the user's stop, the network watch of a running run, its loss and resume,
// and the recovery of a job whose id never arrived. The export job is followed in
// ...CloudMonitor.cpp, its result handled in ...CloudResult.cpp.
//
// Every reply passes performCloudEnhanceUIUpdate with the generation captured when its request
// was sent, or (probes, timers) checks the context, its check id or generation itself. Log lines
// carry addresses and error texts only in the request layer's safe forms; the bearer token and
// the storage credentials are never logged.
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileViewControllerCloudSupport.h"

#include <QLabel>
#include <QStackedWidget>

#include <array>
#include <chrono>
#include <cmath>

#include "Dispatch.h"
#include "DispatchClock.h"
#include "DispatchWorkItem.h"
#include "Manager/API/Api.h"
#include "Manager/GA/GABuriedManager.h"
#include "Manager/Request/Request.h"
#include "Model/CloudEnhance/CloudEnhanceModel.h"
#include "Model/FileModel.h"
#include "Model/CloudEnhanceResultFiles.h"
#include "Model/ImageSizeSelectItem.h"
#include "Model/ModelHttpHelper.h"
#include "Model/QeZirozazevData.h"
#include "Utilities/QeLog.h"
#include "Utilities/Utilities.h"
#include "ViewController/EnhancedFileViewController/CloudEnhancePendingResult.h"
#include "ViewController/EnhancedFileViewController/CloudVideoEnhancingView.h"
#include "ViewController/EnhancedFileViewController/EnhancementLoadingImageView.h"
#include "ViewController/EnhancedFileViewController/VideoEnhanceConfigurationView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceExportView.h"
#include <ZuDizudor/VyTButton.h>

namespace {

using namespace CloudPage;

const char* const kUnavailable = "Network error. Cloud Enhancement is unavailable.";
const char* const kUnableToExport = "Network error. Unable to export video.";

constexpr std::chrono::seconds kHealthInterval{10};

} // namespace

// ---- Preflight -----------------------------------------------------------------------------------

void EnhancedFileViewController::checkNetworkBeforeCloudEnhancement()
{
    if (m_cloudEnhancePreflightID || m_isEnhancing || Utilities::isEnhancing() || Utilities::isFixing())
        return;
    const std::shared_ptr<FileModel> file = fileAt(m_currentRow);
    if (!file)
        return;
    const QUuid id = QUuid::createUuid();
    m_cloudEnhancePreflightID = id;
    Page self = this;
    std::weak_ptr<FileModel> probed = file;
    // Only the cloud API itself is probed; the shipped placeholder host answers false at once.
    auto request = Request::checkCloudEnhanceNetwork(std::nullopt, [self, probed, id](bool available) {
        if (!self || self->m_cloudEnhancePreflightID != id)
            return;
        self->m_cloudEnhancePreflightID.reset();
        self->m_cloudEnhancePreflightRequest.reset();
        const std::shared_ptr<FileModel> file = probed.lock();
        if (self->m_isBackMainView || !self->isCloudVideoEnhancementSelected() || !file || self->fileAt(self->m_currentRow) != file)
            return;
        cloudLog(QStringLiteral("[preflight] available=%1").arg(yesNo(available)));
        if (available) {
            self->beginEnhancement();
            return;
        }
        if (self->m_cloudRetryBtn)
            self->m_cloudRetryBtn->hide();
        self->showConfigurationView();
        self->updateUIWhenModeChanged();
        self->showError(QString::fromLatin1(kUnavailable));
    });
    if (m_cloudEnhancePreflightID == id)
        m_cloudEnhancePreflightRequest = request;
}

// ---- Start ---------------------------------------------------------------------------------------

void EnhancedFileViewController::startCloudEnhance(const std::shared_ptr<FileModel>& file)
{
    cancelCloudEnhanceRequests();
    if (m_pendingCloudEnhanceDownload)
        m_pendingCloudEnhanceDownload->cancel();
    m_pendingCloudEnhanceDownload.reset();
    m_pendingCloudEnhanceDownloadID.reset();
    m_pendingCloudEnhanceResult.reset();
    if (!file)
        return;

    // A chosen size item wins; the preset then only names the resolution.
    std::optional<VideoEnhanceResolutionPreset> preset;
    if (m_videoEnhanceConfigurationView)
        preset = m_videoEnhanceConfigurationView->selectedCloudResolution();
    QSizeF size;
    std::optional<QString> identifier;
    if (const std::shared_ptr<ImageSizeSelectItem> item = file->sizeItem()) {
        size = item->size();
        if (preset)
            identifier = preset->cacheIdentifier();
    } else if (!preset) {
        size = file->size() * 2;
    } else {
        size = preset->outputSize(file->size());
        identifier = preset->cacheIdentifier();
    }
    auto model = std::make_shared<CloudEnhanceModel>(file, std::nullopt, size, identifier);
    const ContextPtr context = CloudEnhanceTaskContext::create(model);
    m_cloudEnhanceTaskContext = context;
    context->originalSizeItem = file->sizeItem();
    context->cloudData = std::make_shared<QeZirozazevData>();
    setJob(context->cloudData);
    file->setData(m_job);

    Utilities::setIsEnhancing(true);
    ++m_currentEnhanceCount;
    ++m_enhanceCount;
    cloudLog(QStringLiteral("[start] file=%1 size=%2x%3 resolution=%4")
            .arg(model->originalFileName())
            .arg(model->outputResolution.width)
            .arg(model->outputResolution.height)
            .arg(identifier.value_or(QStringLiteral("none"))));
    startCloudEnhanceNetworkMonitor(context);
    requestCloudEnhanceSTSToken(context);
}

void EnhancedFileViewController::requestCloudEnhanceSTSToken(const CloudContextPtr& context)
{
    if (!context)
        return;
    Page self = this;
    const WeakContext weak = context;
    const qint64 generation = context->generation;
    auto mark = CloudEnhanceTaskContext::makeCancellationMark();
    // A missing or empty source completes inside the call, before the handler is registered:
    // the run has failed by then and the late registration only cancels a finished request.
    auto request = Request::getCloudEnhanceSTSToken(*context->model, [self, weak, generation, mark](const Api::Result<CloudEnhanceSTSTokenResponse>& result) {
        performCloudEnhanceUIUpdate(self, weak, generation, [result](EnhancedFileViewController& page, const CloudContextPtr& context) {
            if (!result.isSuccess()) {
                page.failCloudEnhance(context, result.error());
                return;
            }
            context->model->applySTSObjectKey(result.value().objectKey);
            page.uploadCloudEnhanceFile(result.value(), context);
        }, mark);
    });
    context->setCancellationHandler(Op::uploadURL, CloudEnhanceTaskContext::requestCancellationHandler(mark, request));
}

void EnhancedFileViewController::uploadCloudEnhanceFile(const CloudEnhanceSTSTokenResponse& response, const CloudContextPtr& context)
{
    context->uploadRemoteURL = response.endpointURL();
    Page self = this;
    const WeakContext weak = context;
    const qint64 generation = context->generation;
    auto mark = CloudEnhanceTaskContext::makeCancellationMark();
    auto progress = [self, weak, generation, mark](double fraction) {
        performCloudEnhanceUIUpdate(self, weak, generation, [fraction](EnhancedFileViewController& page, const CloudContextPtr&) {
            if (!std::isfinite(fraction))
                return;
            page.updateCloudEnhanceProgress(qint64(std::lround(std::clamp(fraction, 0.0, 1.0) * 10)));
        }, mark);
    };
    auto request = Request::uploadCloudEnhanceFile(*context->model, response, progress,
                                                   [self, weak, generation, mark](std::optional<Api::NetworkError> error) {
        performCloudEnhanceUIUpdate(self, weak, generation, [error](EnhancedFileViewController& page, const CloudContextPtr& context) {
            if (error) {
                page.failCloudEnhance(context, *error);
                return;
            }
            context->isUploaded = true;
            context->uploadRemoteURL.reset();
            page.updateCloudEnhanceProgress(10);
            page.createCloudEnhanceJobs(context);
        }, mark);
    });
    context->setCancellationHandler(Op::upload, CloudEnhanceTaskContext::requestCancellationHandler(mark, request));
}

void EnhancedFileViewController::createCloudEnhanceJobs(const CloudContextPtr& context)
{
    if (!isCurrent(*this, context))
        return;
    if (context->isReadyToFinish()) {
        finishCloudEnhance(context);
        return;
    }
    context->requiresExportJob = true;
    context->requiresPreviewJob = false;
    if (const std::optional<QString> jobID = context->exportJobID) {
        if (context->isExportFinished)
            return;
        if (!context->resultRemoteURL) {
            if (context->isUsingExportTaskProgressFallback)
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

    Page self = this;
    const WeakContext weak = context;
    const qint64 generation = context->generation;
    auto mark = CloudEnhanceTaskContext::makeCancellationMark();
    auto request = Request::createCloudEnhanceExportJob(*context->model, [self, weak, generation, mark](const Api::Result<CloudEnhanceCreateExportJobResponse>& result) {
        performCloudEnhanceUIUpdate(self, weak, generation, [result](EnhancedFileViewController& page, const CloudContextPtr& context) {
            if (result.isSuccess()) {
                const QString jobID = result.value().jobID;
                context->exportJobID = jobID;
                cloudLog(QStringLiteral("[createExportJob] jobID=%1").arg(jobID));
                page.monitorCloudEnhanceExportJob(jobID, context);
                return;
            }
            const Api::NetworkError& error = result.error();
            // Lost on its way back: the network-loss handling looks the job up once the
            // service answers again.
            if (page.handleCloudEnhanceNetworkError(error, context))
                return;
            if (error.kind == Api::NetworkError::Kind::serverError) {
                page.failCloudEnhance(context, error);
                return;
            }
            // The job may exist although its id never arrived: the job list tells.
            cloudLog(QStringLiteral("[createExportJob] reply unusable, looking the job up: %1").arg(safeText(cloudEnhanceErrorMessage(error))));
            page.recoverCloudEnhanceExportRecord(context);
        }, mark);
    });
    context->setCancellationHandler(Op::createExport, CloudEnhanceTaskContext::requestCancellationHandler(mark, request));
}

// ---- Failure, stop, reset ------------------------------------------------------------------------

QString EnhancedFileViewController::cloudEnhanceErrorMessage(const Api::NetworkError& error)
{
    switch (error.kind) {
    case Api::NetworkError::Kind::serverError:
    case Api::NetworkError::Kind::connectionError:
    case Api::NetworkError::Kind::custom:
        return error.message;
    case Api::NetworkError::Kind::unknown:
        return QString::fromLatin1(kFailed);
    case Api::NetworkError::Kind::decodingError:
        return QStringLiteral("The server response could not be parsed. Please try again.");
    }
    return QString::fromLatin1(kFailed);
}

void EnhancedFileViewController::failCloudEnhance(const CloudContextPtr& context, const Api::NetworkError& error)
{
    if (handleCloudEnhanceNetworkError(error, context))
        return;
    failCloudEnhance(context, cloudEnhanceErrorMessage(error));
}

void EnhancedFileViewController::failCloudEnhance(const CloudContextPtr& context, const QString& message)
{
    if (!isCurrent(*this, context))
        return;
    context->hasFailed = true; // from now on the guard drops every reply of the run
    resetCloudFallbackExportPermission();
    cloudLog(QStringLiteral("[failure] reason=%1").arg(safeText(message)));
    context->cancel();
    if (m_cloudEnhanceTaskContext == context)
        m_cloudEnhanceTaskContext.reset();
    if (m_cloudRetryBtn)
        m_cloudRetryBtn->hide();
    finishCloudEnhanceUI();
    showConfigurationView();
    updateUIWhenModeChanged();
    // The user always sees this; the reason stays in the log.
    showError(QString::fromLatin1(kFailed));
}

void EnhancedFileViewController::finishCloudEnhanceUI()
{
    Utilities::setIsEnhancing(false);
    m_isEnhancing = false;
    m_currentEnhanceCount = 0;
    m_isStopEnhance = false;
    setEnhancingControls(false);
    m_enhanceStopMaskView->hide();
    m_timer->cancel();
    m_elapsedTime = 0;
    stopScanAnimation();
    m_animeView->stopAnimating();
    if (m_cloudVideoEnhancingView)
        m_cloudVideoEnhancingView->stopAnimating();
    if (!m_enhanceGA.isEmpty())
        GABuriedManager::defaultManager().resultEnhanceGA(m_enhanceGA);
}

void EnhancedFileViewController::cancelCloudEnhanceRequests()
{
    resetCloudFallbackExportPermission();
    m_cloudEnhancePreflightID.reset();
    if (const std::shared_ptr<Request::Cancellable> preflight = std::exchange(m_cloudEnhancePreflightRequest, nullptr))
        preflight->cancel();
    if (const ContextPtr context = m_cloudEnhanceTaskContext) {
        context->cancel();
        if (m_cloudEnhanceTaskContext == context)
            m_cloudEnhanceTaskContext.reset();
    }
}

void EnhancedFileViewController::cancelCloudEnhanceByUserAndRestoreUI()
{
    const ContextPtr context = m_cloudEnhanceTaskContext;
    cloudLog(QStringLiteral("[stop] by the user, jobID=%1").arg(context ? context->exportJobID.value_or(QStringLiteral("none")) : QStringLiteral("none")));
    if (context && context->exportJobID && !context->isExportFinished && !context->hasReceivedExportCompletion) {
        // Nothing waits for the server's answer; it is only logged.
        Page self = this;
        auto answered = std::make_shared<bool>(false);
        auto request = Request::cancelCloudEnhanceExportJob(*context->exportJobID, [self, answered](const Api::Result<CloudEnhanceCancelExportJobResponse>& result) {
            *answered = true;
            if (self)
                self->m_cloudEnhanceUserCancellationRequest.reset();
            if (result.isSuccess())
                cloudLog(QStringLiteral("[cancelExportJob] success=%1 message=%2").arg(yesNo(result.value().success), safeText(result.value().message.value_or(QString()))));
            else
                cloudLog(QStringLiteral("[cancelExportJob] failed: %1").arg(safeText(cloudEnhanceErrorMessage(result.error()))));
        });
        if (!*answered)
            m_cloudEnhanceUserCancellationRequest = request;
    }
    cancelCloudEnhanceRequests();
    finishCloudEnhanceUI();
    showConfigurationView();
    updateUIWhenModeChanged();
}

// ---- Network watch, loss and resume --------------------------------------------------------------

void EnhancedFileViewController::startCloudEnhanceNetworkMonitor(const CloudContextPtr& context)
{
    if (!context)
        return;
    Page self = this;
    const WeakContext weak = context;
    auto monitor = Request::monitorCloudEnhanceNetwork([self, weak] {
        const ContextPtr context = weak.lock();
        if (!self || !context || self->m_cloudEnhanceTaskContext != context || context->execution != Execution::cloud)
            return;
        cloudLog(QStringLiteral("[network] path unusable"));
        self->beginCloudEnhanceNetworkRecovery(context);
    });
    context->setCancellationHandler(Op::networkMonitor, [monitor] { monitor->cancel(); });
    scheduleCloudEnhanceNetworkHealthCheck(context);
}

void EnhancedFileViewController::scheduleCloudEnhanceNetworkHealthCheck(const CloudContextPtr& context)
{
    Page self = this;
    const WeakContext weak = context;
    const qint64 generation = context->generation;
    auto applies = [self, weak, generation]() -> ContextPtr {
        const ContextPtr context = weak.lock();
        if (!self || !context || self->m_cloudEnhanceTaskContext != context || context->execution != Execution::cloud
            || context->generation != generation || context->isCancelled)
            return nullptr;
        return context;
    };
    scheduleOnMain(context, Op::networkHealthDelay, kHealthInterval, [self, applies] {
        const ContextPtr context = applies();
        if (!context)
            return;
        context->clearCancellationHandler(Op::networkHealthDelay);
        const std::optional<QUrl> url = context->uploadRemoteURL ? context->uploadRemoteURL : context->resultRemoteURL;
        auto mark = CloudEnhanceTaskContext::makeCancellationMark();
        auto request = Request::checkCloudEnhanceNetwork(url, [self, applies, url, mark](bool available) {
            const ContextPtr context = applies();
            if (mark->isCancelled() || !context)
                return;
            context->clearCancellationHandler(Op::networkHealthRequest);
            if (available) {
                self->scheduleCloudEnhanceNetworkHealthCheck(context);
                return;
            }
            cloudLog(QStringLiteral("[network] health probe failed url=%1").arg(safeURL(url)));
            context->failedNetworkURL = url;
            self->beginCloudEnhanceNetworkRecovery(context);
        });
        context->setCancellationHandler(Op::networkHealthRequest, CloudEnhanceTaskContext::requestCancellationHandler(mark, request));
    });
}

bool EnhancedFileViewController::handleCloudEnhanceNetworkError(const Api::NetworkError& error, const CloudContextPtr& context)
{
    if (!Request::isCloudEnhanceConnectionError(error))
        return false;
    if (context) {
        context->failedNetworkURL = error.url;
        cloudLog(QStringLiteral("[network] connection error url=%1 error=%2").arg(safeURL(error.url), safeText(error.message)));
    }
    beginCloudEnhanceNetworkRecovery(context);
    return true;
}

void EnhancedFileViewController::beginCloudEnhanceNetworkRecovery(const CloudContextPtr& context)
{
    if (!isCurrent(*this, context) || context->execution != Execution::cloud)
        return;
    if (!context->exportCreationStarted && !context->exportJobID) {
        // Lost during the token request or the upload: the run ends without recovery.
        cloudLog(QStringLiteral("[network] lost before the job was requested; the run ends url=%1").arg(safeURL(context->failedNetworkURL)));
        context->hasFailed = true;
        cancelCloudEnhanceRequests();
        finishCloudEnhanceUI();
        if (m_cloudRetryBtn)
            m_cloudRetryBtn->hide();
        showConfigurationView();
        updateUIWhenModeChanged();
        showError(QString::fromLatin1(kUnavailable));
        return;
    }
    context->cloudData = m_job;
    context->execution = Execution::checkingNetwork;
    context->networkCheckID = QUuid::createUuid();
    context->pauseCloudRequests();
    context->cancelOperation(Op::networkMonitor);
    cloudLog(QStringLiteral("[network] lost; the run pauses jobID=%1 url=%2")
            .arg(context->exportJobID.value_or(QStringLiteral("none")), safeURL(context->failedNetworkURL)));
    showError(QString::fromLatin1(kUnableToExport));
    scheduleCloudEnhanceNetworkCheck(0, context);
}

void EnhancedFileViewController::scheduleCloudEnhanceNetworkCheck(qint64 index, const CloudContextPtr& context)
{
    const std::optional<std::chrono::seconds> delay = CloudEnhanceRunRules::networkRecheckDelay(index);
    if (!delay) {
        startCloudEnhanceLocalFallback(context);
        return;
    }
    Page self = this;
    const WeakContext weak = context;
    const QUuid checkID = context->networkCheckID;
    auto applies = [self, weak, checkID]() -> ContextPtr {
        const ContextPtr context = weak.lock();
        if (!self || !context || self->m_cloudEnhanceTaskContext != context || context->networkCheckID != checkID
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
            if (available)
                self->resumeCloudEnhanceAfterNetworkRecovery(context);
            else
                self->scheduleCloudEnhanceNetworkCheck(index + 1, context);
        });
        context->setCancellationHandler(Op::networkCheck, CloudEnhanceTaskContext::requestCancellationHandler(mark, request));
    });
}

void EnhancedFileViewController::checkCloudEnhanceNetworkManually()
{
    const ContextPtr context = m_cloudEnhanceTaskContext;
    if (!isCurrent(*this, context) || !CloudEnhanceRunRules::acceptsResume(*context))
        return;
    context->manualNetworkCheckID = QUuid::createUuid();
    Page self = this;
    const WeakContext weak = context;
    const QUuid manualID = context->manualNetworkCheckID;
    const QUuid checkID = context->networkCheckID;
    auto mark = CloudEnhanceTaskContext::makeCancellationMark();
    // The slot's old handler runs first: an earlier manual probe is cancelled.
    auto request = Request::checkCloudEnhanceNetwork(context->failedNetworkURL, [self, weak, manualID, checkID, mark](bool available) {
        const ContextPtr context = weak.lock();
        if (mark->isCancelled() || !self || !context || self->m_cloudEnhanceTaskContext != context || context->networkCheckID != checkID
            || context->manualNetworkCheckID != manualID || context->isCancelled)
            return;
        context->clearCancellationHandler(Op::manualNetworkCheck);
        cloudLog(QStringLiteral("[network] manual check available=%1").arg(yesNo(available)));
        if (available)
            self->resumeCloudEnhanceAfterNetworkRecovery(context);
    });
    context->setCancellationHandler(Op::manualNetworkCheck, CloudEnhanceTaskContext::requestCancellationHandler(mark, request));
}

void EnhancedFileViewController::resumeCloudEnhanceAfterNetworkRecovery(const CloudContextPtr& context)
{
    if (!isCurrent(*this, context) || !CloudEnhanceRunRules::acceptsResume(*context))
        return;
    context->networkCheckID = QUuid::createUuid(); // drops an automatic re-check still in flight
    for (Op slot : {Op::networkCheck, Op::manualNetworkCheck, Op::networkDelay, Op::reconcile, Op::resultDownload})
        context->cancelOperation(slot);
    context->localRunID = QUuid::createUuid(); // drops every callback of a local run
    if (context->localData && !context->isLocalFinished)
        ModelHttpHelper::stop(context->localData);
    context->localProgressDelegate.reset();
    context->localData.reset();
    context->execution = Execution::cloud;
    ++context->generation;
    context->failedNetworkURL.reset();
    applyCloudEnhanceExecutionUI(context, true);
    startCloudEnhanceNetworkMonitor(context);
    cloudLog(QStringLiteral("[network] back; the run resumes jobID=%1").arg(context->exportJobID.value_or(QStringLiteral("none"))));

    switch (CloudEnhanceRunRules::resumeStep(*context)) {
    case CloudEnhanceRunRules::ResumeStep::requestUploadToken:
        requestCloudEnhanceSTSToken(context);
        break;
    case CloudEnhanceRunRules::ResumeStep::recoverExportRecord:
        recoverCloudEnhanceExportRecord(context);
        break;
    case CloudEnhanceRunRules::ResumeStep::synchronizeExport:
        synchronizeCloudEnhanceExportAfterNetworkRecovery(*context->exportJobID, context);
        break;
    case CloudEnhanceRunRules::ResumeStep::createJobs:
        createCloudEnhanceJobs(context);
        break;
    }
}

// ---- Job-list recovery ---------------------------------------------------------------------------

void EnhancedFileViewController::recoverCloudEnhanceExportRecord(const CloudContextPtr& context)
{
    recoverCloudEnhanceExportRecord(context, DispatchClock::current().now());
}

void EnhancedFileViewController::recoverCloudEnhanceExportRecord(const CloudContextPtr& context, DispatchTime startedAt)
{
    if (!isCurrent(*this, context) || context->execution != Execution::cloud)
        return;
    context->cancelOperation(Op::exportRecoveryDelay);
    Page self = this;
    const WeakContext weak = context;
    const qint64 generation = context->generation;
    auto mark = CloudEnhanceTaskContext::makeCancellationMark();
    auto request = Request::queryCloudEnhanceExportJobList([self, weak, generation, mark, startedAt](const Api::Result<CloudEnhanceExportJobListResponse>& result) {
        performCloudEnhanceUIUpdate(self, weak, generation, [result, startedAt](EnhancedFileViewController& page, const CloudContextPtr& context) {
            context->clearCancellationHandler(Op::exportRecoveryRequest);
            if (!result.isSuccess()) {
                const Api::NetworkError& error = result.error();
                if (page.handleCloudEnhanceNetworkError(error, context))
                    return;
                if (error.kind == Api::NetworkError::Kind::serverError) {
                    page.failCloudEnhance(context, error);
                    return;
                }
                page.retryCloudEnhanceExportRecordRecovery(context, startedAt,
                                                           QStringLiteral("job list failed: %1").arg(safeText(cloudEnhanceErrorMessage(error))));
                return;
            }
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
            if (!match) {
                page.retryCloudEnhanceExportRecordRecovery(context, startedAt, QStringLiteral("the run's record is not listed yet"));
                return;
            }
            if (retryRecord) {
                ++context->exportAttempt;
                context->exportProgress = 0;
                context->isExportFinished = false;
                context->hasReceivedExportCompletion = false;
                context->isUsingExportTaskProgressFallback = false;
                context->downloadedResultURL.reset();
                context->outputFileSize.reset();
            }
            context->exportJobID = match->jobID;
            context->pendingRetryRecordID.reset();
            cloudLog(QStringLiteral("[recovery] found jobID=%1 status=%2").arg(match->jobID, safeText(match->status)));
            page.synchronizeCloudEnhanceExportAfterNetworkRecovery(match->jobID, context);
        }, mark);
    });
    context->setCancellationHandler(Op::exportRecoveryRequest, CloudEnhanceTaskContext::requestCancellationHandler(mark, request));
}

void EnhancedFileViewController::retryCloudEnhanceExportRecordRecovery(const CloudContextPtr& context, DispatchTime startedAt, const QString& reason)
{
    if (CloudEnhanceRunRules::exportRecoveryExpired(startedAt, DispatchClock::current().now())) {
        failCloudEnhance(context, QStringLiteral("The export record was not found within 5 minutes (%1).").arg(reason));
        return;
    }
    cloudLog(QStringLiteral("[recovery] %1; asking again in 2 s").arg(reason));
    scheduleCloudEnhanceExportRecordRecovery(context, startedAt);
}

void EnhancedFileViewController::scheduleCloudEnhanceExportRecordRecovery(const CloudContextPtr& context)
{
    scheduleCloudEnhanceExportRecordRecovery(context, DispatchClock::current().now());
}

void EnhancedFileViewController::scheduleCloudEnhanceExportRecordRecovery(const CloudContextPtr& context, DispatchTime startedAt)
{
    Page self = this;
    const WeakContext weak = context;
    const qint64 generation = context->generation;
    scheduleOnMain(context, Op::exportRecoveryDelay, CloudEnhanceRunRules::exportRecoveryInterval, [self, weak, generation, startedAt] {
        const ContextPtr context = weak.lock();
        if (!self || !context || !CloudEnhanceRunRules::timerApplies(self->m_cloudEnhanceTaskContext.get(), *context, generation))
            return;
        context->clearCancellationHandler(Op::exportRecoveryDelay);
        self->recoverCloudEnhanceExportRecord(context, startedAt);
    });
}
