// The local fallback of a cloud run whose network stayed down: the same video is enhanced by the
// local engine (quality mode, twice the size, the general model) in a folder of its own under the
// frame cache; once it is made, the server is asked once, briefly, whether the cloud job finished
// meanwhile, and a finished cloud result with a usable link replaces the local one only when it
// downloads in time and in full. Also the two presentations of a run (cloud, local) and the
// return of the auto-export switch after a cloud run.
//
// Engine reports carry the run id they were started with; the reconciliation's replies carry the
// generation. A manual re-check that moves the run back to the cloud changes both, so late
// callbacks change nothing. Everything here runs on the main thread except the engine's presence
// check and unpacking.
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileViewControllerCloudSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QRandomGenerator>
#include <QStackedWidget>

#include <cmath>

#include "Dispatch.h"
#include "Manager/Request/Request.h"
#include "Model/CloudEnhance/CloudEnhanceModel.h"
#include "Model/CloudEnhance/CloudEnhanceProgressRecords.h"
#include "Model/CloudEnhanceResultFiles.h"
#include "Model/CloudEnhanceProgressSnapshot.h"
#include "Model/FileModel.h"
#include "Model/ImageSizeSelectItem.h"
#include "Model/ModelHttpHelper.h"
#include "Model/QeZirozazevData.h"
#include "Utilities/Localization.h"
#include "Utilities/QeLog.h"
#include "Utilities/Utilities.h"
#include "ViewController/EnhancedFileViewController/CloudEnhanceLocalProgressDelegate.h"
#include "ViewController/EnhancedFileViewController/CloudVideoEnhancingView.h"
#include "ViewController/EnhancedFileViewController/EnhancementLoadingImageView.h"
#include "ViewController/EnhancedFileViewController/VideoEnhanceConfigurationView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceExportView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceItemView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceModelView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceSizeView.h"
#include "CustomUI/View/LayerImageView.h"
#include <ZuDizudor/VyTButton.h>

namespace {

using namespace CloudPage;

const char* const kNoModel = "Unable to built the AI model due to network error. Please check your network connection and try again later.";
const char* const kNoSpace = "Enhancement failed due to insufficient disk space. Please free up your disk or try again";
const char* const kNoExportSpace = "Failed to export files due to unsufficient disk space. Please free up your disk or choose another disk.";

constexpr double kFreeSpaceFactor = 4.5;
constexpr qint64 kLocalDisplayCap = 99;
constexpr int kReconcileStatusTimeoutSeconds = 5;
constexpr double kReconcileDownloadTimeoutSeconds = 30;
// The general model on video, as the page's own local run asks the engine for it.
constexpr qint32 kGeneralVideoModelType = 7;

QString runFolderName(const QUuid& runID)
{
    return runID.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

QString EnhancedFileViewController::cloudEnhanceFallbackFolder(const QUuid& runID)
{
    return ModelHttpHelper::mccachePath() + QStringLiteral("/CloudEnhanceFallback/") + runFolderName(runID);
}

// ---- Start ---------------------------------------------------------------------------------------

void EnhancedFileViewController::startCloudEnhanceLocalFallback(const CloudContextPtr& context)
{
    if (!context || m_cloudEnhanceTaskContext != context || context->execution != Execution::checkingNetwork || context->isCancelled)
        return;
    context->execution = Execution::local;
    for (Op slot : {Op::networkCheck, Op::networkDelay, Op::networkMonitor})
        context->cancelOperation(slot);
    cloudLog(QStringLiteral("[fallback] the network stayed down; enhancing locally in quality mode at twice the size jobID=%1")
                 .arg(context->exportJobID.value_or(QStringLiteral("none"))));

    if (!ModelHttpHelper::videoModIsExists()) {
        failCloudEnhance(context, QString::fromLatin1(kNoModel));
        return;
    }
    // The run id names the folder the engine writes into: its volume must hold 4.5 times the source.
    const QUuid runID = QUuid::createUuid();
    context->localRunID = runID;
    const double needed = double(context->model->inputFileSize()) * kFreeSpaceFactor;
    if (double(Utilities::freeDiskSpaceForPath(cloudEnhanceFallbackFolder(runID))) < needed) {
        failCloudEnhance(context, QString::fromLatin1(kNoSpace));
        return;
    }

    Page self = this;
    const WeakContext weak = context;
    DispatchQueue::global().async([self, weak, runID] {
        bool present = ModelHttpHelper::qezirozazevIsExists();
        if (!present) {
            ModelHttpHelper::unzipQezirozazev();
            present = ModelHttpHelper::qezirozazevIsExists();
        }
        DispatchQueue::main().async([self, weak, runID, present] {
            const ContextPtr context = weak.lock();
            if (!self || !context || self->m_cloudEnhanceTaskContext != context || context->execution != Execution::local
                || context->localRunID != runID || context->isCancelled || context->hasFailed)
                return;
            if (present)
                self->launchCloudEnhanceLocalFallback(context, runID);
            else
                self->failCloudEnhance(context, QString::fromLatin1(kFailed));
        });
    });
}

// ---- Launch --------------------------------------------------------------------------------------

void EnhancedFileViewController::launchCloudEnhanceLocalFallback(const CloudContextPtr& context, const QUuid& runID)
{
    const QString folder = cloudEnhanceFallbackFolder(runID);
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        failCloudEnhance(context, QStringLiteral("The folder of the local run could not be made."));
        return;
    }
    const std::shared_ptr<FileModel> file = context->model->model;
    auto job = std::make_shared<QeZirozazevData>();
    job->setSid(qint64(QRandomGenerator::global()->bounded(2147483646)) + 2);
    job->setInpath(file ? file->filePath() : QString());
    job->setOutpath(ModelHttpHelper::videoExtensionCheck(folder + QLatin1Char('/') + context->model->originalFileName()));
    const QSizeF size = file ? file->size() : QSizeF();
    const auto twice = [](double side) { return std::isfinite(side) && side > 0 ? 2 * qint64(std::ceil(side)) : 0; };
    job->setWidth(twice(size.width()));
    job->setHeight(twice(size.height()));
    job->setScale(2);
    job->setType(kGeneralVideoModelType);
    job->setInPicZoomOutValue(0);
    job->setIsPhoto(false);
    job->setNeedStop(false);
    job->setNeedDeleteTempFile(false);
    context->localData = job;
    context->isLocalFinished = false;

    auto delegate = CloudEnhanceLocalProgressDelegate::create();
    Page self = this;
    const WeakContext weak = context;
    delegate->onProgress = [self, weak, runID](bool end, qint64 code, double progress) {
        const ContextPtr context = weak.lock();
        if (self && context)
            self->handleCloudEnhanceLocalProgress(context, runID, end, code, progress);
    };
    context->localProgressDelegate = delegate;

    applyCloudEnhanceExecutionUI(context, false);
    cloudLog(QStringLiteral("[fallback] local run started sid=%1 size=%2x%3").arg(job->sid()).arg(job->width()).arg(job->height()));
    ModelHttpHelper::asynStartVideo(job, delegate);
}

void EnhancedFileViewController::handleCloudEnhanceLocalProgress(const CloudContextPtr& context, const QUuid& runID, bool end, qint64 code,
                                                                 double progress)
{
    if (m_cloudEnhanceTaskContext != context || context->execution != Execution::local || context->localRunID != runID
        || context->isCancelled || context->hasFailed)
        return;
    if (end) {
        context->isLocalFinished = true;
        reconcileCloudEnhanceFallbackResult(context, code);
        return;
    }
    if (std::isfinite(progress))
        updateCloudEnhanceProgress(std::min<qint64>(qint64(std::trunc(std::clamp(progress, 0.0, 100.0))), kLocalDisplayCap));
    if (m_rightPrewImageView && !m_rightPrewImageView->image().isNull())
        updateEnhancingVideoFrameCount();
    else
        updateTableSelectionVideo();
}

// ---- Reconciliation ------------------------------------------------------------------------------

void EnhancedFileViewController::reconcileCloudEnhanceFallbackResult(const CloudContextPtr& context, qint64 resultCode)
{
    using CloudEnhanceRunRules::FallbackEnd;
    const FallbackEnd end = CloudEnhanceRunRules::fallbackEnd(*context, resultCode);
    if (end == FallbackEnd::failed || end == FallbackEnd::noOutput) {
        completeCloudEnhanceLocalFallback(context, end == FallbackEnd::failed ? resultCode : -1);
        return;
    }
    // The local video exists: from now on nothing may drop it, a re-check included.
    context->execution = Execution::reconciling;
    if (m_cloudRetryBtn)
        m_cloudRetryBtn->hide();
    if (end == FallbackEnd::keepLocal) {
        completeCloudEnhanceLocalFallback(context, 0);
        return;
    }
    const std::optional<QString> jobID = context->exportJobID;
    Page self = this;
    const WeakContext weak = context;
    const qint64 generation = context->generation;
    const QString queried = *jobID;
    auto mark = CloudEnhanceTaskContext::makeCancellationMark();
    auto applies = [self, weak, generation, mark]() -> ContextPtr {
        const ContextPtr context = weak.lock();
        if (mark->isCancelled() || !self || !context || self->m_cloudEnhanceTaskContext != context
            || context->execution != Execution::reconciling || context->generation != generation || context->isCancelled || context->hasFailed)
            return nullptr;
        return context;
    };
    auto request = Request::queryCloudEnhanceExportTaskProgress(
        queried, kReconcileStatusTimeoutSeconds, [self, applies, queried](const Api::Result<CloudEnhanceExportTaskProgressResponse>& result) {
            const ContextPtr context = applies();
            if (!context)
                return;
            context->clearCancellationHandler(Op::reconcile);
            if (!result.isSuccess()) {
                cloudLog(QStringLiteral("[fallback] status query failed; the local result stays"));
                self->completeCloudEnhanceLocalFallback(context, 0);
                return;
            }
            const CloudEnhanceExportTaskProgressResponse& reply = result.value();
            const std::optional<QUrl> url = reply.resultURL();
            if (!CloudEnhanceRunRules::reconciliationTakesCloudResult(reply, queried)) {
                cloudLog(QStringLiteral("[fallback] no usable cloud result (status=%1); the local result stays")
                             .arg(Request::cloudEnhanceSafeLogText(reply.status)));
                self->completeCloudEnhanceLocalFallback(context, 0);
                return;
            }
            context->outputFileSize = reply.outputFileSize;
            self->installCloudEnhanceFallbackCloudResult(*url, queried, context);
        });
    context->setCancellationHandler(Op::reconcile, CloudEnhanceTaskContext::requestCancellationHandler(mark, request));
}

// ---- End with the local result -------------------------------------------------------------------

void EnhancedFileViewController::completeCloudEnhanceLocalFallback(const CloudContextPtr& context, qint64 resultCode)
{
    if (!context || m_cloudEnhanceTaskContext != context || context->isCancelled)
        return;
    const std::shared_ptr<QeZirozazevData> job = context->localData;
    const std::shared_ptr<FileModel> file = context->model->model;
    setJob(job);
    if (file) {
        file->setData(job);
        file->setEnhancedFilePaths(job ? job->outpath() : QString());
    }
    cloudLog(QStringLiteral("[fallback] ends with the local result code=%1").arg(resultCode));
    if (resultCode != 0)
        resetCloudFallbackExportPermission();
    context->cancel();
    if (m_cloudEnhanceTaskContext == context)
        m_cloudEnhanceTaskContext.reset();
    if (m_cloudRetryBtn)
        m_cloudRetryBtn->hide();
    finishEnhancement(resultCode);
}

// ---- Presentation of a run -----------------------------------------------------------------------

void EnhancedFileViewController::applyCloudEnhanceExecutionUI(const CloudContextPtr& context, bool useCloud)
{
    if (!context)
        return;
    const std::shared_ptr<FileModel> file = context->model->model;
    stopVideoPreviewPlayback();
    if (m_videoEnhanceConfigurationView)
        m_videoEnhanceConfigurationView->setMode(useCloud ? VideoEnhanceMode::cloud : VideoEnhanceMode::quality);

    if (m_qualityFirstView)
        m_qualityFirstView->setIsSelected(!useCloud);
    if (m_speedFirstVIew)
        m_speedFirstVIew->setIsSelected(false);
    if (m_model1)
        m_model1->setIsSelected(true);
    if (m_model2)
        m_model2->setIsSelected(false);
    if (m_model3)
        m_model3->setIsSelected(false);
    if (file)
        file->setSelectedModel(4);
    if (m_itemView && m_model1)
        m_itemView->setType(m_model1->modelType());

    if (useCloud) {
        if (file)
            file->setSizeItem(context->originalSizeItem);
        setJob(context->cloudData);
        if (m_itemView)
            m_itemView->setPixelStr(m_videoEnhanceConfigurationView ? m_videoEnhanceConfigurationView->selectedCloudResolution().title()
                                                                    : QStringLiteral("2x"));
    } else {
        if (m_pixelx1View)
            m_pixelx1View->setIsSelected(false);
        if (m_pixelx4View)
            m_pixelx4View->setIsSelected(false);
        if (m_pixelx2View)
            m_pixelx2View->setIsSelected(true);
        if (file) {
            const QSizeF size = file->size();
            file->setSizeItem(makeSizeItem(size.width() * 2, size.height() * 2, 2));
        }
        setJob(context->localData);
        if (m_itemView)
            m_itemView->setPixelStr(QStringLiteral("2x"));
    }

    if (file) {
        file->setData(m_job);
        file->setIsEnhanced(false);
        file->setIsCompleteEnhanced(false);
        file->setEnhancedFilePaths(m_job ? m_job->outpath() : QString());
    }
    if (m_autoExportView)
        m_autoExportView->setIsAutoExport(true);

    if (m_rightPrewImageView)
        m_rightPrewImageView->setImage(QImage());
    if (m_rightEnhancedResolutionLable && file)
        m_rightEnhancedResolutionLable->setText(pixelText(file->sizeItem() ? file->sizeItem()->size() : file->size()));

    showEnhancingViewForCurrentMode();
    if (m_cloudRetryBtn)
        m_cloudRetryBtn->hide();
    if (m_cloudVideoEnhancingView)
        m_cloudVideoEnhancingView->stopAnimating();
    if (m_animeView)
        m_animeView->stopAnimating();

    if (useCloud) {
        if (m_cloudVideoEnhancingView)
            m_cloudVideoEnhancingView->startAnimating();
        showCloudEnhancePreviewPlaceholder(file);
        startScanAnimation();
    } else {
        // The local output not yet made: the re-check may still move the run back to the cloud.
        if (m_cloudRetryBtn && !context->isLocalFinished)
            m_cloudRetryBtn->show();
        if (m_enhancingTip)
            m_enhancingTip->setText(localizedString("This may take some time but it's always worth the wait."));
        if (m_animeView)
            m_animeView->startAnimating();
        stopScanAnimation();
        if (m_previewBox && m_videoPrewView)
            m_previewBox->setCurrentWidget(m_videoPrewView);
        updateTableSelectionVideo();
    }
    updateCloudEnhanceProgress(context->displayedProgress);
}

// ---- Giving the auto-export switch back ----------------------------------------------------------

void EnhancedFileViewController::resetCloudFallbackExportPermission()
{
    m_cloudEnhancePreflightID.reset();
    if (const std::shared_ptr<Request::Cancellable> preflight = std::exchange(m_cloudEnhancePreflightRequest, nullptr))
        preflight->cancel();
    if (isCloudVideoEnhancementSelected())
        return;
    if (const std::optional<bool> saved = std::exchange(m_localAutoExportStateBeforeCloud, std::nullopt))
        m_autoExportView->setIsAutoExport(*saved);
}

// ---- The cloud result wins -----------------------------------------------------------------------

void EnhancedFileViewController::installCloudEnhanceFallbackCloudResult(const QUrl& remoteURL, const QString& jobID,
                                                                        const CloudContextPtr& context)
{
    cloudLog(QStringLiteral("[fallback] the cloud job finished jobID=%1 url=%2").arg(jobID, safeURL(remoteURL)));
    const QString safeJobID = jobIDForDownload(jobID);
    if (!canAutomaticallyDownloadCloudEnhanceResult(context)) {
        // No room for the download: the result stays on the server until the user exports it.
        context->resultRemoteURL = remoteURL;
        context->hasReceivedExportCompletion = true;
        context->isExportFinished = true;
        context->requiresExportJob = true;
        context->requiresPreviewJob = false;
        applyCloudEnhanceExecutionUI(context, true);
        finishCloudEnhance(context);
        showError(QString::fromLatin1(kNoExportSpace));
        return;
    }
    const QString destination = cloudEnhanceResultDestinationURL(remoteURL, safeJobID, context);
    if (destination.isEmpty()) {
        completeCloudEnhanceLocalFallback(context, 0);
        return;
    }
    Page self = this;
    const WeakContext weak = context;
    const qint64 generation = context->generation;
    const std::optional<qint64> reported = context->outputFileSize;
    auto mark = CloudEnhanceTaskContext::makeCancellationMark();
    auto request = Request::downloadCloudEnhanceResult(
        remoteURL, destination, kReconcileDownloadTimeoutSeconds, {},
        [self, weak, generation, mark, reported](const Api::Result<QString>& result) {
            const ContextPtr context = weak.lock();
            if (mark->isCancelled() || !self || !context || self->m_cloudEnhanceTaskContext != context
                || context->execution != Execution::reconciling || context->generation != generation || context->isCancelled
                || context->hasFailed)
                return;
            context->clearCancellationHandler(Op::resultDownload);
            if (!result.isSuccess()) {
                cloudLog(QStringLiteral("[fallback] the cloud result did not download: %1; the local result stays")
                             .arg(safeText(cloudEnhanceErrorMessage(result.error()))));
                self->completeCloudEnhanceLocalFallback(context, 0);
                return;
            }
            // A body cut short on a connection closed without a length is no result.
            const qint64 size = QFileInfo(result.value()).size();
            if (reported && *reported > 0 && size != *reported) {
                cloudLog(QStringLiteral("[fallback] the cloud result has %1 bytes, %2 expected; the local result stays").arg(size).arg(*reported));
                QFile::remove(result.value());
                self->completeCloudEnhanceLocalFallback(context, 0);
                return;
            }
            context->downloadedResultURL = QUrl::fromLocalFile(result.value());
            context->isExportFinished = true;
            if (!context->isPreviewFinished && context->cloudData) {
                context->cloudData->setInpathTemp(QString());
                context->cloudData->setOutpathTemp(QString());
            }
            self->applyCloudEnhanceExecutionUI(context, true);
            self->finishCloudEnhance(context);
        });
    context->setCancellationHandler(Op::resultDownload, CloudEnhanceTaskContext::requestCancellationHandler(mark, request));
}
