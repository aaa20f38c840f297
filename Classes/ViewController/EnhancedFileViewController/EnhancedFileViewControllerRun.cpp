// The local run of the workspace: the start checks, the engine job, its reports and end, the
// user's stop and the retry.
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QStackedWidget>

#include "CustomUI/SliderCell.h"
#include "CustomUI/View/AddFileView.h"
#include "CustomUI/View/ZoomImageView.h"
#include "ViewController/EnhancedFileViewController/EnhancementLoadingImageView.h"
#include "EnhancedFileViewControllerPrivate.h"
#include "Manager/API/ApiCloudEnhance.h"
#include "Manager/GA/GABuriedManager.h"
#include "Manager/RegisterManager/RegisterManager.h"
#include "Model/EnhancdModel.h"
#include "Model/FileModel.h"
#include "Model/ImageSizeSelectItem.h"
#include "Model/ModelHttpHelper.h"
#include "Model/QeZirozazevData.h"
#include "Paths.h"
#include "Utilities/Localization.h"
#include "Utilities/Utilities.h"
#include "ViewController/EnhancedFileViewController/CloudVideoEnhancingView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceExportView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceSizeView.h"
#include "WindowController/AlertWindowController.h"
#include "WindowController/ExportWindowController.h"
#include "WindowController/MainWindowControler.h"
#include <ZuDizudor/VyTButton.h>

#include <cmath>

namespace {

constexpr qint64 kStoppedCode = -20202;
const char* const kBusy = "Other repair tasks are currently in progress. Please wait for them to finish before continuing.";
const char* const kFailed = "Enhancement failed. Please try again.";

void showAlert(const char* key, quint64 type)
{
    AlertWindowController::alertWithMiddleMessage(localizedString(key), localizedString("OK"), QString(), type)
        ->beginSheetCompletionHandler(nullptr);
}

qint64 fileBytes(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

// Whether the engine can be given this source now: a non-empty readable file and, for a photo,
// one that decodes to a picture with a pixel size.
bool sourceUsable(const QString& path, bool photo)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly) || file.size() <= 0)
        return false;
    if (!photo)
        return true;
    QImageReader reader(path);
    const QSize size = reader.size();
    return reader.canRead() && size.width() > 0 && size.height() > 0;
}

} // namespace

std::pair<qint32, bool> EnhancedFileViewController::engineModelType(qint32 selectedModel, qint64 pageType)
{
    return ExportWindowController::engineType(selectedModel, quint64(pageType));
}

QSizeF EnhancedFileViewController::outputSize(const FileModel& file)
{
    return file.sizeItem() ? file.sizeItem()->size() : file.size() * 2;
}

qint64 EnhancedFileViewController::evenSide(double side)
{
    const qint64 whole = std::isfinite(side) && side > 0 ? qint64(std::ceil(side)) : 0;
    return whole + (whole % 2);
}

// ---- Start -----------------------------------------------------------------------------------

void EnhancedFileViewController::startEnhance()
{
    // While a stopped job winds down the settings are masked: nothing starts under the mask.
    if (m_isEnhancing || m_isStopEnhance)
        return;
    if (Utilities::isFixing() || Utilities::isEnhancing()) {
        showAlert(kBusy, 0);
        return;
    }
    if (isCloudVideoEnhancementSelected()) {
        startCloudEnhance(); // the 30-minute rule, then the network probe
        return;
    }
    // A cloud preflight still out is dropped and the auto-export switch is the user's again.
    resetCloudFallbackExportPermission();
    beginEnhancement();
}

void EnhancedFileViewController::beginEnhancement()
{
    const std::shared_ptr<FileModel> file = fileAt(m_currentRow);
    if (!file)
        return; // the list was emptied: there is nothing to enhance
    // A cloud run needs no model package and no room for frames, but a signed-in user.
    const bool cloud = isCloudVideoEnhancementSelected();
    if (!cloud && !checkAndDownloadModelIfNeeded()) {
        m_needStartEnhance = true;
        return;
    }
    if (Utilities::isFixing() || Utilities::isEnhancing()) {
        showAlert(kBusy, 0);
        return;
    }
    if (!QFileInfo::exists(file->filePath())) {
        showAlert("Enhancement failed due to the source file being missing. Please reimport your video file and try again.", 6);
        return;
    }
    if (cloud && !ApiCloudEnhance::identity().isLogin) {
        RegisterManager::defaultManager().show();
        return;
    }
    // The run writes its outputs and frames under the private temporary folder: that volume
    // must hold 4.5 times the source.
    const qint64 needed = qint64(std::trunc(double(fileBytes(file->filePath())) * 4.5));
    if (!cloud && needed > Utilities::freeDiskSpaceForPath(Paths::temporaryDirectory())) {
        showAlert("Enhancement failed due to insufficient disk space. Please free up your disk or try again", 6);
        return;
    }

    configureEnhancingView();
    showEnhancingViewForCurrentMode();
    setEnhancingControls(true);
    m_isEnhancing = true;
    m_needStartEnhance = false;

    GABuriedManager& ga = GABuriedManager::defaultManager();
    const QString name = QFileInfo(file->filePath()).fileName();
    ga.enhanceStartGA(m_fileType, name);
    if (!GABuriedManager::isDemoFile(name)) {
        const QString mode = currentEnhancementModeIdentifier();
        m_enhanceGA = {isColorizer() ? QStringLiteral("General") : QStringLiteral("Model%1").arg(file->selectedModel()),
                       QStringLiteral("2X"), mode};
        ga.triggerEnhanceGA(m_enhanceGA);
    }
    ga.setEnhanceStartTime(double(QDateTime::currentSecsSinceEpoch()));

    QPointer<EnhancedFileViewController> self = this;
    DispatchQueue::main().asyncAfter(std::chrono::milliseconds(300), [self, cloud] {
        if (self && self->m_isEnhancing) {
            self->startScanAnimation();
            if (cloud && self->m_cloudVideoEnhancingView)
                self->m_cloudVideoEnhancingView->startAnimating();
            else
                self->m_animeView->startAnimating();
        }
    });

    m_enhanceProgress->setText(QStringLiteral("0%"));
    m_enhancingInfo3->setText(QStringLiteral("00:00:00"));
    m_elapsedTime = 0;
    m_timer->cancel();
    m_timer->start();
    refreshIKImageView();
    if (cloud) {
        showCloudEnhancePreviewPlaceholder(file);
        startCloudEnhance(file);
        return;
    }
    enhanceCurrentFile();
    if (!isImageType() && m_isEnhancing)
        showRunFramePreview();
}

void EnhancedFileViewController::enhanceCurrentFile()
{
    const std::shared_ptr<FileModel> file = fileAt(m_currentRow);
    if (!file) {
        finishEnhancement(kStoppedCode);
        return;
    }
    const bool photo = isImageType();
    auto job = std::make_shared<QeZirozazevData>();
    setJob(job);
    m_listener.reset();
    job->setSid(1);
    job->setInpath(file->filePath());
    job->setNeedStop(false);
    const QString out = ModelHttpHelper::videoExtensionCheck(enhancementOutputPath(m_currentRow, QString()));
    file->setEnhancedFilePaths(out);
    job->setOutpath(out);

    // A source that went or cannot be read ends the run at once as a failure: no job starts.
    if (!sourceUsable(file->filePath(), photo)) {
        qWarning() << "enhancement source not usable:" << QFileInfo(file->filePath()).fileName();
        finishEnhancement(kStoppedCode);
        return;
    }
    if (!photo) {
        job->setInpathTemp(enhancementOutputPath(m_currentRow, QStringLiteral("inpathTemp")));
        job->setOutpathTemp(enhancementOutputPath(m_currentRow, QStringLiteral("outpathTemp")));
    }
    const QSizeF size = outputSize(*file);
    job->setWidth(evenSide(size.width()));
    job->setHeight(evenSide(size.height()));
    job->setScale(2);
    const auto [type, faces] = engineModelType(file->selectedModel(), m_fileType);
    job->setType(type);
    job->setFaceRefinement(faces);
    job->setInPicZoomOutValue(m_speedFirstVIew->isSelected() ? 2 : 0);

    m_listener = std::make_shared<JobListener>(this, job);
    Utilities::setIsEnhancing(true);
    if (photo) {
        startScanAnimation();
        job->setIsPhoto(true);
        ModelHttpHelper::startPhotoct(job, m_listener);
    } else {
        job->setIsPhoto(false);
        job->setNeedDeleteTempFile(false);
        file->setData(job);
        if (m_autoExportView->isAutoExport())
            ModelHttpHelper::asynStartVideo(job, m_listener);
        else
            ModelHttpHelper::asynStart10PicVide(job, m_listener);
    }
}

// ---- Reports and end -------------------------------------------------------------------------

void EnhancedFileViewController::engineReport(const std::shared_ptr<QeZirozazevData>& job, bool end, qint64 code,
                                              double progress)
{
    // A job that is no longer the page's (stopped and replaced, or the page left) changes nothing.
    if (m_isBackMainView || job != m_job || !m_listener)
        return;
    if (end) {
        finishEnhancement(code);
        return;
    }
    const qint64 percent = std::isfinite(progress) ? qint64(std::trunc(progress)) : 0;
    m_enhanceProgress->setText(QString::number(percent) + QLatin1Char('%'));
    if (!isImageType()) {
        // The first pair shows as soon as it exists; after that the shown pair stays and the
        // count grows.
        if (!m_videoPreviewDisplayedInputURL.isEmpty())
            updateEnhancingVideoFrameCount();
        else
            updateTableSelectionVideo();
    }
}

void EnhancedFileViewController::endRunState()
{
    Utilities::setIsEnhancing(false);
    m_isEnhancing = false;
    m_isStopEnhance = false;
    m_listener.reset();
    m_timer->cancel();
    m_elapsedTime = 0;
    m_enhanceStopMaskView->hide();
    setEnhancingControls(false);
}

void EnhancedFileViewController::setEnhancingControls(bool running)
{
    m_changeFileBtn->setEnabled(!running);
    m_zoomInBtn->setVisible(!running);
    m_zoomOutBtn->setVisible(!running);
    m_zoomText->setVisible(!running);
    m_imageSlider->setVisible(!running);
    if (m_addFileView)
        m_addFileView->setVisible(!running);
}

void EnhancedFileViewController::finishEnhancement(qint64 resultCode)
{
    if (m_alert)
        m_alert->closeSheetWindow();
    m_enhanceProgress->setText(QStringLiteral("100%"));
    m_enhanceStopMaskView->hide();
    stopScanAnimation();
    m_animeView->stopAnimating();

    const std::shared_ptr<FileModel> file = fileAt(m_currentRow);
    const std::shared_ptr<QeZirozazevData> job = m_job;
    const bool stoppedByUser = m_isStopEnhance;
    const bool jobStarted = m_listener != nullptr;
    if (!file || !job) {
        // The file went during the run: nothing to record, but the page is free again.
        endRunState();
        showConfigurationView();
        return;
    }
    const bool photo = isImageType();
    const bool succeeded = resultCode == 0 && (!photo || QFileInfo(job->outpath()).isFile());
    GABuriedManager& ga = GABuriedManager::defaultManager();
    const QString name = QFileInfo(file->filePath()).fileName();
    ga.enhanceFinishedGA(m_fileType, name, succeeded);

    if (succeeded) {
        Utilities::setIsEnhancing(false);
        file->setIsEnhanced(true);
        file->setIsCompleteEnhanced(true);
        ga.enhanceFinishedSuccessGA(m_fileType, name);
        m_enhanceCountText->setText(QStringLiteral("1/1"));
        showConfigurationView();
        m_enhanceExportBtn->setText(localizedString("Export"));
        m_enhanceExportBtn->setProperty("exportAction", true);
    } else {
        Utilities::setIsEnhancing(false);
        if (stoppedByUser) {
            if (photo && jobStarted)
                ModelHttpHelper::killWebsocket();
        } else {
            if (jobStarted && resultCode != 0 && resultCode != kStoppedCode)
                ModelHttpHelper::killWebsocket();
            showError(QString::fromLatin1(kFailed));
        }
    }
    endRunState();

    if (succeeded) {
        QString path = job->outpath();
        if (path.isEmpty())
            path = file->enhancedFilePaths();
        auto record = std::make_shared<EnhancdModel>(file->selectedModel(), path, true, outputSize(*file));
        record->setEnhancementModeIdentifier(currentEnhancementModeIdentifier());
        if (!photo) {
            record->setInTempPath(job->inpathTemp());
            record->setOutTempPath(job->outpathTemp());
            if (!m_autoExportView->isAutoExport()) {
                // A preview run: the whole video is made by the export.
                file->setIsCompleteEnhanced(false);
                record->setIsEnhanced(false);
                record->setOutFilePath(job->outpathTemp().isEmpty() ? path : job->outpathTemp());
            }
        }
        file->enhancdModels().append(record);
        m_enhancdModel.append(record);
        if (photo)
            showImageEnhancementResult();
        else
            showVideoEnhancementResult();
        if (m_autoExportView->isAutoExport()) {
            QString folder = m_autoExportView->selectPath().value_or(QString());
            if (folder.isEmpty())
                folder = QFileInfo(fileModels().constFirst()->filePath()).absolutePath();
            openExportSheet(folder);
        }
    } else {
        // The failure look: the enhancing panel with its retry.
        if (!stoppedByUser)
            showEnhancingViewForCurrentMode();
        showEnhancementFailure();
    }
}

// ---- Stop and retry --------------------------------------------------------------------------

void EnhancedFileViewController::stopEnhance()
{
    if (!m_isEnhancing)
        return;
    const QString question = localizedString("Are you sure you want to cancel the enhancement?");
    // A cloud run also says what a stop loses.
    AlertWindowController* sheet = m_cloudEnhanceTaskContext || isCloudVideoEnhancementSelected()
        ? AlertWindowController::alertWithMessage(
              question, localizedString("The enhancement may be interrupted and the enhanced files will not be saved if you return."),
              localizedString("OK"), localizedString("Cancel"), 5)
        : AlertWindowController::alertWithMiddleMessage(question, localizedString("OK"), localizedString("Cancel"), 5);
    m_alert = sheet;
    QPointer<EnhancedFileViewController> self = this;
    sheet->beginSheetCompletionHandler([self](qint64 response) {
        if (self)
            self->handleStopAnswer(response);
    });
}

void EnhancedFileViewController::handleStopAnswer(qint64 response)
{
    // The run may have ended while the question was open.
    if (response != 1 || !m_isEnhancing)
        return;
    m_timer->cancel();
    m_elapsedTime = 0;
    Utilities::setIsEnhancing(false);
    m_isEnhancing = false;
    setEnhancingControls(false);
    m_isStopEnhance = true;
    const std::shared_ptr<FileModel> file = fileAt(m_currentRow);
    GABuriedManager& ga = GABuriedManager::defaultManager();
    ga.enhanceStopGA(m_fileType, file ? QFileInfo(file->filePath()).fileName() : QString());
    if (isImageType()) {
        m_originImg->zoomImageToFit();
        MainWindowControler::setIsEnhancedFile(1);
    }
    stopScanAnimation();
    if (!isImageType())
        updateTableSelectionVideo();
    m_animeView->stopAnimating();
    if (m_cloudVideoEnhancingView)
        m_cloudVideoEnhancingView->stopAnimating();
    if (m_cloudEnhanceTaskContext || isCloudVideoEnhancementSelected()) {
        cancelCloudEnhanceByUserAndRestoreUI();
        return;
    }
    if (m_job)
        ModelHttpHelper::stop(m_job);
    showConfigurationView();
    // The mask stays until the engine client reports the job's end.
    m_enhanceStopMaskView->setGeometry(m_enhanceStopMaskView->parentWidget()->rect());
    m_enhanceStopMaskView->raise();
    m_enhanceStopMaskView->show();
    ga.stopEnhanceGA({QStringLiteral("Local"), QStringLiteral("0")});
    if (!m_listener) // no job ever started: nothing will report an end
        finishEnhancement(kStoppedCode);
}

void EnhancedFileViewController::retryBtnClick()
{
    // A cloud run needs no local model package.
    if (!isCloudVideoEnhancementSelected() && !checkAndDownloadModelIfNeeded()) {
        m_needStartEnhance = true;
        return;
    }
    configureEnhancingView();
    startEnhance();
}
