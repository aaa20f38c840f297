// The page's side of a cloud run's result: the finished look, the export sheet that saves a
// downloaded result, and the Export button's manual export of a result still on the server (a
// folder, then the run's download shown by the export sheet). Deciding, downloading and recording
// the result are the run's (CloudEnhanceRunResult.cpp).
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"
#include "WindowController/ExportFolderCheck.h"

#include <QFileInfo>
#include <QLabel>

#include "CustomUI/Button/VyTButtonCustom.h"
#include "Manager/CloudEnhancePendingResult.h"
#include "Manager/RepairFileManager.h"
#include "Model/CloudEnhance/CloudEnhanceModel.h"
#include "Model/CloudEnhanceResultFiles.h"
#include "Model/FileModel.h"
#include "Utilities/Localization.h"
#include "Utilities/QeLog.h"
#include "ViewController/EnhancedFileViewController/CloudVideoEnhancingView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceExportView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceSizeView.h"
#include "WindowController/ExportWindowController.h"
#include <ZuDizudor/VyTButton.h>

// Gives a finished cloud run its look on the page and gets its result into a folder. An installed
// result can go straight to an export sheet, while one still on the server takes the manual path:
// checks, a folder choice, the same checks on the run again, then a sheet that follows the run's
// download. That download's destination is built from the sheet's own export path, so the path is
// set first. The Export and Replace buttons are locked when the download begins.
QString EnhancedFileViewController::cloudEnhanceExportFolder() const
{
    // An unset path and an empty one both end in the empty string, so callers have a single case
    // to test for no folder.
    if (m_autoExportView && m_autoExportView->selectPath() && !m_autoExportView->selectPath()->isEmpty())
        return *m_autoExportView->selectPath();
    return QString();
}

// ---- Finishing the run --------------------------------------------------------------------------

void EnhancedFileViewController::showCloudEnhanceSucceeded(const CloudEnhanceRunState& state)
{
    stopVideoPreviewPlayback();
    showCloudEnhancePercentage(state.percent);
    if (m_enhancingInfo2)
        m_enhancingInfo2->setText(QStringLiteral("1/1"));
    if (m_cloudVideoEnhancingView)
        m_cloudVideoEnhancingView->updateProcessedValue(QStringLiteral("1/1"));
    // The counters and the percentage are set before the closing step. The configuration view
    // follows here only when the run has neither an output file nor a result on the server.
    finishCloudEnhanceUI();
    // A result in a file or on the server shows its own look once the source records it.
    if (state.outputPath.isEmpty() && !state.resultOnServer)
        showConfigurationView();
}

// The finished look is shown in either case. The sheet opens only when the caller asks for
// auto-export and the page's own switch is still on.
void EnhancedFileViewController::cloudEnhanceRunResultInstalled(const std::shared_ptr<FileModel>& source, bool autoExport)
{
    showCloudEnhanceFinishedLook(source);
    if (!autoExport || !m_autoExportView || !m_autoExportView->isAutoExport())
        return;
    auto* sheet = new ExportWindowController;
    sheet->setFileType(quint64(m_fileType));
    sheet->setIsSpeed(m_speedFirstVIew && m_speedFirstVIew->isSelected());
    QString exportFolder = m_autoExportView->selectPath().value_or(QString());
    // Without a chosen folder the export goes next to the first file in the list: /videos/a.mp4
    // gives /videos. With an empty list the path stays empty.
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

// The page once a cloud result is in or waits on the server: "1/1", the settings, the result's
// preview and Export.
void EnhancedFileViewController::showCloudEnhanceFinishedLook(const std::shared_ptr<FileModel>& source)
{
    m_enhanceCountText->setText(QStringLiteral("1/1"));
    showConfigurationView();
    showCloudEnhanceCompletedPreview(source);
    m_enhanceExportBtn->setText(localizedString("Export"));
    // The layout is updated after the text is set, so that it works with the new caption.
    VyTButtonCustom::updateLayout2(*m_enhanceExportBtn);
    m_enhanceExportBtn->setProperty("exportAction", true);
}

// ---- Manual export of a pending result ----------------------------------------------------------

void EnhancedFileViewController::setCloudEnhanceExportFolderChooserForTesting(CloudEnhanceExportFolderChooser chooser)
{
    m_cloudEnhanceExportFolderChooser = std::move(chooser);
}

// Starts the manual export, which goes ahead only for a complete pending result that is not
// already downloading and whose source is the current file. Otherwise it returns without a
// message.
void EnhancedFileViewController::exportPendingCloudEnhanceResult()
{
    const std::shared_ptr<CloudEnhancePendingResult> pending = m_cloudRun->pendingResult();
    if (m_cloudRun->state().pendingDownload || !pending || !pending->context || !pending->context->model)
        return;
    const std::shared_ptr<FileModel> file = fileAt(m_currentRow);
    // The files are compared by pointer: another model of the same path does not count as the
    // run's source.
    if (!isCloudVideoEnhancementSelected() || !file || file != pending->context->model->model)
        return;
    QPointer<EnhancedFileViewController> self = this;
    // The callback holds the page weakly, because the folder panel may answer after the page is
    // gone. It owns the pending result, so the later comparison is with the one the user started
    // from.
    auto exportTo = [self, pending](const QString& folder) {
        if (self)
            self->exportPendingCloudEnhanceResultTo(pending, folder);
    };
    // An installed chooser replaces the panel entirely and answers within the call. An empty
    // optional means no folder was chosen, and nothing is exported.
    if (m_cloudEnhanceExportFolderChooser) {
        if (const std::optional<QString> folder = m_cloudEnhanceExportFolderChooser())
            exportTo(*folder);
        return;
    }
    RepairFileManager::openFolderPanelCompletionHandler(QStringLiteral("cloudExportFolderPanel"), exportTo,
                                                        window() != this ? window() : nullptr);
}

void EnhancedFileViewController::exportPendingCloudEnhanceResultTo(const std::shared_ptr<CloudEnhancePendingResult>& pending,
                                                                   const QString& folder)
{
    // Checked again because the run may have changed while the folder panel was open: a different
    // pending result, or a download already started, ends the export here.
    if (m_cloudRun->pendingResult() != pending || m_cloudRun->state().pendingDownload)
        return;
    const CloudContextPtr context = pending->context;
    ExportFolderCheck check;
    // Room is asked for one file of the expected result size, not for the size of the source.
    check.hasRoom = [this, context](const QString& chosen) { return hasCloudEnhanceDiskSpace(context->expectedResultSize(), 1, chosen); };
    if (!acceptExportFolder(folder, check))
        return;
    const QString sourcePath = context->model->model->filePath();
    auto* sheet = new ExportWindowController;
    sheet->setFileType(quint64(m_fileType));
    sheet->setExportPath(folder);
    sheet->setFileModels(fileModels());
    m_exportWindowController = sheet;
    // Reads the path back from the sheet instead of using the folder directly, so setExportPath
    // has to come before this line.
    const QString destination = cloudEnhanceExportFilePath(sheet->exportPath(), sourcePath, pending->remoteURL);
    QPointer<EnhancedFileViewController> self = this;
    QPointer<ExportWindowController> weakSheet = sheet;
    QeCloudEnhanceLogInfo(QStringLiteral("[export] saving the pending result to %1").arg(QFileInfo(destination).fileName()));
    // The buttons are locked before the download is requested. Since a refusal completes inside
    // that call, locking them afterwards would undo the unlocking and leave them disabled.
    setCloudEnhanceExportControlsEnabled(false);
    // The sheet is up before the download starts: a refusal completes inside the call. Its Stop
    // acts only on this very download.
    auto download = std::make_shared<std::optional<QUuid>>();
    // Stop shares the download id through a box that is filled only when downloadPendingResult
    // returns. Until then, or if no id comes back, Stop does nothing. The buttons are unlocked
    // here only when the run confirms that it stopped this download.
    sheet->beginCloudEnhanceExportWithFileName(QFileInfo(sourcePath).fileName(), [self, download] {
        if (self && *download && self->m_cloudRun->stopPendingResultDownload(**download))
            self->setCloudEnhanceExportControlsEnabled(true);
    });
    *download = m_cloudRun->downloadPendingResult(destination, [weakSheet](double fraction) {
        if (weakSheet)
            weakSheet->updateCloudEnhanceExportProgress(fraction);
    }, [self, weakSheet](bool success) {
        self->setCloudEnhanceExportControlsEnabled(true);
        if (weakSheet)
            weakSheet->completeCloudEnhanceExportWithSuccess(success);
    });
}

// Export and Replace are switched together, so the source cannot be replaced by that button during
// the download. The state is not counted: one call with true unlocks both, however many calls
// locked them.
void EnhancedFileViewController::setCloudEnhanceExportControlsEnabled(bool enabled)
{
    m_enhanceExportBtn->setEnabled(enabled);
    m_changeFileBtn->setEnabled(enabled);
}
