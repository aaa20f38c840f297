// The result of a cloud run. With automatic export on and room on the volumes, the file is
// downloaded into the page's cache folder, recorded as the source's enhancement and saved by the
// export sheet; otherwise the run finishes with the result kept on the server (the pending
// result), and the Export button later downloads it straight into a folder the user chooses,
// the export sheet showing the progress.
//
// The automatic download's completion passes the run's UI-update guard. The manual download
// starts after the run ended, so its callbacks are matched by the download's id and the pending
// result instead. A download whose size differs from the size the service reported is a failed
// one, whichever path it took.
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"
#include "WindowController/ExportFolderCheck.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileViewControllerCloudSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

#include "CustomUI/Button/VyTButtonCustom.h"
#include "Manager/API/Api.h"
#include "Manager/RepairFileManager.h"
#include "Model/CloudEnhance/CloudEnhanceModel.h"
#include "Model/CloudEnhanceResultFiles.h"
#include "Model/EnhancdModel.h"
#include "Model/FileModel.h"
#include "Model/ModelHttpHelper.h"
#include "Model/QeZirozazevData.h"
#include "Utilities/Localization.h"
#include "Utilities/Utilities.h"
#include "ViewController/EnhancedFileViewController/CloudEnhancePendingResult.h"
#include "ViewController/EnhancedFileViewController/CloudVideoEnhancingView.h"
#include "ViewController/EnhancedFileViewController/VideoEnhanceMode.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceExportView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceSizeView.h"
#include "WindowController/ExportWindowController.h"
#include <ZuDizudor/VyTButton.h>

using namespace CloudPage;

namespace {

const char* const kNoSpace = "Failed to export files due to unsufficient disk space. Please free up your disk or choose another disk.";
const char* const kExportFailed = "Export failed. Please try again.";
constexpr double kDownloadTimeout = 3600;

// The service's reported size when it gave one above 0.
std::optional<qint64> reportedSize(const CloudEnhanceTaskContext& context)
{
    return context.outputFileSize && *context.outputFileSize > 0 ? context.outputFileSize : std::nullopt;
}

} // namespace

// ---- Deciding and downloading -------------------------------------------------------------------

void EnhancedFileViewController::handleCompletedCloudEnhanceResult(const QUrl& remoteURL, const QString& jobID, const CloudContextPtr& context)
{
    if (!isCurrent(*this, context) || context->isExportFinished)
        return;
    cloudLog(QStringLiteral("[result] ready jobID=%1 url=%2").arg(jobID, safeURL(remoteURL)));
    context->resultRemoteURL = remoteURL;
    context->stopPreviewRequests();
    context->cancelOperation(Op::exportPollDelay);
    context->cancelOperation(Op::exportPollRequest);
    context->cancelOperation(Op::exportStreamRequest);
    context->cancelOperation(Op::exportProgressTimeout);
    if (!m_autoExportView || !m_autoExportView->isAutoExport()) {
        markCloudEnhanceJobFinished(CloudJobKind::exportJob, context);
        return;
    }
    if (canAutomaticallyDownloadCloudEnhanceResult(context)) {
        downloadCloudEnhanceResult(remoteURL, jobID, context);
        return;
    }
    cloudLog(QStringLiteral("[result] too little room for the automatic download; the result stays on the server"));
    markCloudEnhanceJobFinished(CloudJobKind::exportJob, context);
    showError(QString::fromLatin1(kNoSpace));
}

qint64 EnhancedFileViewController::expectedCloudEnhanceResultSize(const CloudContextPtr& context) const
{
    if (!context)
        return ::expectedCloudEnhanceResultSize(std::nullopt, 0);
    return ::expectedCloudEnhanceResultSize(context->outputFileSize, context->model ? context->model->inputFileSize() : 0);
}

QString EnhancedFileViewController::cloudEnhanceCacheFolder() const
{
    return m_enhancedFolderPath.isEmpty() ? ModelHttpHelper::mccachePath() : m_enhancedFolderPath;
}

bool EnhancedFileViewController::canAutomaticallyDownloadCloudEnhanceResult(const CloudContextPtr& context) const
{
    if (!context || !context->model)
        return false;
    QString exportFolder;
    if (m_autoExportView && m_autoExportView->selectPath() && !m_autoExportView->selectPath()->isEmpty())
        exportFolder = *m_autoExportView->selectPath();
    else
        exportFolder = QFileInfo(context->model->fileURL().toLocalFile()).absolutePath();
    return canStoreCloudEnhanceResult(expectedCloudEnhanceResultSize(context), cloudEnhanceCacheFolder(), exportFolder);
}

QString EnhancedFileViewController::cloudEnhanceResultDestinationURL(const QUrl& remoteURL, const QString& jobID,
                                                                   const CloudContextPtr& context) const
{
    const QString source = context && context->model ? context->model->fileURL().toLocalFile() : QString();
    return cloudEnhanceResultDestinationPath(cloudEnhanceCacheFolder(), source, remoteURL, jobID);
}

void EnhancedFileViewController::downloadCloudEnhanceResult(const QUrl& remoteURL, const QString& jobID, const CloudContextPtr& context)
{
    if (!isCurrent(*this, context))
        return;
    context->stopPreviewRequests();
    context->resultRemoteURL = remoteURL;
    const QString destination = cloudEnhanceResultDestinationURL(remoteURL, jobID, context);
    cloudLog(QStringLiteral("[result] downloading jobID=%1 to %2").arg(jobID, QFileInfo(destination).fileName()));
    Page self = this;
    const WeakContext weak = context;
    const qint64 generation = context->generation;
    auto mark = CloudEnhanceTaskContext::makeCancellationMark();
    auto request = Request::downloadCloudEnhanceResult(
        remoteURL, destination, kDownloadTimeout, nullptr, [self, weak, generation, mark](const Api::Result<QString>& result) {
            performCloudEnhanceUIUpdate(self, weak, generation, [result](EnhancedFileViewController& page, const CloudContextPtr& context) {
                context->clearCancellationHandler(Op::resultDownload);
                if (result.isSuccess()) {
                    const QString path = result.value();
                    const std::optional<qint64> expected = reportedSize(*context);
                    const qint64 size = QFileInfo(path).size();
                    if (!expected || size == *expected) {
                        context->resultRemoteURL.reset();
                        context->downloadedResultURL = QUrl::fromLocalFile(path);
                        page.markCloudEnhanceJobFinished(CloudJobKind::exportJob, context);
                        return;
                    }
                    // A body cut short without a length: ours to remove, the result stays on the server.
                    cloudLog(QStringLiteral("[result] downloaded %1 bytes, the service reported %2").arg(size).arg(*expected));
                    QFile::remove(path);
                } else {
                    const Api::NetworkError& error = result.error();
                    if (page.handleCloudEnhanceNetworkError(error, context))
                        return; // decided again once the job's completion is reported after recovery
                    cloudLog(QStringLiteral("[result] download failed: %1").arg(safeText(cloudEnhanceErrorMessage(error))));
                }
                page.markCloudEnhanceJobFinished(CloudJobKind::exportJob, context);
                page.showError(QString::fromLatin1(kExportFailed));
            }, mark);
        });
    context->setCancellationHandler(Op::resultDownload, CloudEnhanceTaskContext::requestCancellationHandler(mark, request));
}

// ---- Finishing the run --------------------------------------------------------------------------

void EnhancedFileViewController::finishCloudEnhance(const CloudContextPtr& context)
{
    if (!isCurrent(*this, context) || !context->isReadyToFinish())
        return;
    stopVideoPreviewPlayback();
    if (context->cloudData) {
        context->cloudData->setInpathTemp(QString());
        context->cloudData->setOutpathTemp(QString());
    }
    if (m_job) {
        m_job->setInpathTemp(QString());
        m_job->setOutpathTemp(QString());
    }
    std::shared_ptr<CloudEnhancePendingResult> pending;
    if (!context->downloadedResultURL && context->resultRemoteURL)
        pending = std::make_shared<CloudEnhancePendingResult>(context, *context->resultRemoteURL,
                                                              jobIDForDownload(context->exportJobID.value_or(QStringLiteral("job"))));
    const std::optional<QUrl> downloaded = context->downloadedResultURL;
    cloudLog(QStringLiteral("[finish] jobID=%1 result=%2")
                 .arg(context->exportJobID.value_or(QStringLiteral("none")), downloaded ? QStringLiteral("downloaded") : QStringLiteral("on the server")));
    context->cancel();
    if (m_cloudEnhanceTaskContext == context)
        m_cloudEnhanceTaskContext.reset();
    updateCloudEnhanceProgress(100);
    if (m_enhancingInfo2)
        m_enhancingInfo2->setText(QStringLiteral("1/1"));
    if (m_cloudVideoEnhancingView)
        m_cloudVideoEnhancingView->updateProcessedValue(QStringLiteral("1/1"));
    finishCloudEnhanceUI();
    if (downloaded) {
        installCloudEnhanceResult(downloaded->toLocalFile(), context, true);
    } else if (pending) {
        m_pendingCloudEnhanceResult = pending;
        showPendingCloudEnhanceResult(pending);
    } else {
        showConfigurationView();
    }
}

void EnhancedFileViewController::installCloudEnhanceResult(const QString& filePath, const CloudContextPtr& context, bool shouldAutoExport)
{
    if (!context || !context->model || !context->model->model)
        return;
    const std::shared_ptr<FileModel> source = context->model->model;
    source->setEnhancedFilePaths(filePath);
    source->setIsEnhanced(true);
    source->setIsCompleteEnhanced(true);

    std::shared_ptr<QeZirozazevData> data = m_job ? m_job : std::make_shared<QeZirozazevData>();
    data->setInpath(source->filePath());
    data->setOutpath(filePath);
    data->setIsPhoto(false);
    setJob(data);
    source->setData(data);

    const QSizeF size = context->model->outputResolution.nsSize();
    const QString cloudMode = VideoEnhanceMode(VideoEnhanceMode::cloud).cacheIdentifier();
    QList<std::shared_ptr<EnhancdModel>>& results = source->enhancdModels();
    for (qsizetype i = results.size() - 1; i >= 0; --i) {
        const std::shared_ptr<EnhancdModel>& result = results.at(i);
        if (result && result->selectedModel() == source->selectedModel()
            && result->matchesEnhancementResolution(context->model->resolutionIdentifier, size)
            && result->enhancementModeIdentifier() == cloudMode)
            results.removeAt(i);
    }
    auto record = std::make_shared<EnhancdModel>(source->selectedModel(), filePath, true, size);
    record->setEnhancementModeIdentifier(cloudMode);
    record->setEnhancementResolutionIdentifier(context->model->resolutionIdentifier.value_or(QString()));
    record->setInTempPath(data->inpathTemp());
    record->setOutTempPath(data->outpathTemp());
    results.append(record);

    showCloudEnhanceFinishedLook(source);

    if (!shouldAutoExport || !m_autoExportView || !m_autoExportView->isAutoExport())
        return;
    auto* sheet = new ExportWindowController;
    sheet->setFileType(quint64(m_fileType));
    sheet->setIsSpeed(m_speedFirstVIew && m_speedFirstVIew->isSelected());
    QString exportFolder = m_autoExportView->selectPath().value_or(QString());
    if (exportFolder.isEmpty()) {
        const std::shared_ptr<FileModel> first = fileAt(0);
        exportFolder = first ? QFileInfo(first->filePath()).absolutePath() : QString();
    }
    sheet->setExportPath(exportFolder);
    sheet->setEnhancedFolderpath(m_enhancedFolderPath);
    sheet->setFileModels(fileModels());
    m_exportWindowController = sheet;
    sheet->startExportEnhanceImage();
}

void EnhancedFileViewController::showPendingCloudEnhanceResult(const std::shared_ptr<CloudEnhancePendingResult>& result)
{
    if (!result || !result->context || !result->context->model || !result->context->model->model)
        return;
    const std::shared_ptr<FileModel> source = result->context->model->model;
    source->setEnhancedFilePaths(QString());
    source->setIsEnhanced(true);
    source->setIsCompleteEnhanced(false);
    showCloudEnhanceFinishedLook(source);
}

// The page once a cloud result is in or waits on the server: "1/1", the settings, the result's
// preview and Export.
void EnhancedFileViewController::showCloudEnhanceFinishedLook(const std::shared_ptr<FileModel>& source)
{
    m_enhanceCountText->setText(QStringLiteral("1/1"));
    showConfigurationView();
    showCloudEnhanceCompletedPreview(source);
    m_enhanceExportBtn->setText(localizedString("Export"));
    VyTButtonCustom::updateLayout2(*m_enhanceExportBtn);
    m_enhanceExportBtn->setProperty("exportAction", true);
}

// ---- Manual export of a pending result ----------------------------------------------------------

void EnhancedFileViewController::setCloudEnhanceExportFolderChooserForTesting(CloudEnhanceExportFolderChooser chooser)
{
    m_cloudEnhanceExportFolderChooser = std::move(chooser);
}

void EnhancedFileViewController::exportPendingCloudEnhanceResult()
{
    const std::shared_ptr<CloudEnhancePendingResult> pending = m_pendingCloudEnhanceResult;
    if (m_pendingCloudEnhanceDownload || m_pendingCloudEnhanceDownloadID || !pending || !pending->context || !pending->context->model)
        return;
    const std::shared_ptr<FileModel> file = fileAt(m_currentRow);
    if (!isCloudVideoEnhancementSelected() || !file || file != pending->context->model->model)
        return;

    Page self = this;
    auto exportTo = [self, pending](const QString& folder) {
        if (!self || self->m_pendingCloudEnhanceResult != pending || self->m_pendingCloudEnhanceDownloadID)
            return;
        EnhancedFileViewController& page = *self;
        const CloudContextPtr& context = pending->context;
        ExportFolderCheck check;
        check.hasRoom = [&page, &context](const QString& chosen) {
            return hasCloudEnhanceDiskSpace(page.expectedCloudEnhanceResultSize(context), 1, chosen);
        };
        if (!acceptExportFolder(folder, check))
            return;
        const QString sourcePath = context->model->model->filePath();
        auto* sheet = new ExportWindowController;
        sheet->setFileType(quint64(page.m_fileType));
        sheet->setExportPath(folder);
        sheet->setFileModels(page.fileModels());
        page.m_exportWindowController = sheet;
        const QString destination = cloudEnhanceExportFilePath(sheet->exportPath(), sourcePath, pending->remoteURL);
        page.m_enhanceExportBtn->setEnabled(false);
        page.m_changeFileBtn->setEnabled(false);

        const QUuid id = QUuid::createUuid();
        page.m_pendingCloudEnhanceDownloadID = id;
        // The download's callbacks and the sheet's Stop act only on this very download of this result.
        auto isThisDownload = [self, pending, id] {
            return self && self->m_pendingCloudEnhanceDownloadID == id && self->m_pendingCloudEnhanceResult == pending;
        };
        auto endDownload = [self] {
            self->m_pendingCloudEnhanceDownload.reset();
            self->m_pendingCloudEnhanceDownloadID.reset();
            self->m_enhanceExportBtn->setEnabled(true);
            self->m_changeFileBtn->setEnabled(true);
        };
        QPointer<ExportWindowController> weakSheet = sheet;
        cloudLog(QStringLiteral("[export] saving the pending result to %1").arg(QFileInfo(destination).fileName()));
        // The sheet is up before the download starts: a refusal completes inside the call.
        sheet->beginCloudEnhanceExportWithFileName(QFileInfo(sourcePath).fileName(), [self, id, endDownload] {
            if (!self || self->m_pendingCloudEnhanceDownloadID != id)
                return;
            cloudLog(QStringLiteral("[export] the user stopped the download"));
            const std::shared_ptr<Request::Cancellable> request = self->m_pendingCloudEnhanceDownload;
            endDownload();
            if (request)
                request->cancel();
        });
        auto request = Request::downloadCloudEnhanceResultDirectly(
            pending->remoteURL, destination, reportedSize(*context),
            [isThisDownload, weakSheet](double fraction) {
                if (isThisDownload() && weakSheet)
                    weakSheet->updateCloudEnhanceExportProgress(fraction);
            },
            [self, pending, isThisDownload, endDownload, weakSheet](const Api::Result<QString>& result) {
                if (!isThisDownload())
                    return;
                endDownload();
                if (!result.isSuccess()) {
                    cloudLog(QStringLiteral("[export] download failed: %1").arg(safeText(cloudEnhanceErrorMessage(result.error()))));
                    if (weakSheet)
                        weakSheet->completeCloudEnhanceExportWithSuccess(false);
                    return;
                }
                if (weakSheet)
                    weakSheet->completeCloudEnhanceExportWithSuccess(true);
                self->m_pendingCloudEnhanceResult.reset();
                self->installCloudEnhanceResult(result.value(), pending->context, false);
            });
        if (self && self->m_pendingCloudEnhanceDownloadID == id)
            self->m_pendingCloudEnhanceDownload = request;
    };

    if (m_cloudEnhanceExportFolderChooser) {
        if (const std::optional<QString> folder = m_cloudEnhanceExportFolderChooser())
            exportTo(*folder);
        return;
    }
    RepairFileManager::openFolderPanelCompletionHandler(QStringLiteral("cloudExportFolderPanel"), exportTo,
                                                        window() != this ? window() : nullptr);
}
