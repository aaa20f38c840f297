// The page's side of a local run: the order of the start checks and the enhancing look, the
// look of each phase of the LocalEnhanceRun, the user's stop and the retry.
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"

#include <QDateTime>
#include <QFileInfo>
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
#include "Model/QeZirozazevData.h"
#include "Utilities/Localization.h"
#include "Utilities/Utilities.h"
#include "ViewController/EnhancedFileViewController/CloudVideoEnhancingView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceExportView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceSizeView.h"
#include "WindowController/AlertWindowController.h"
#include "WindowController/ExportWindowController.h"
#include <ZuDizudor/VyTButton.h>


namespace {

// Carries an enhancement on the page from the start button to its end look. startEnhance picks the
// cloud or the local way; beginEnhancement makes the remaining checks, puts up the enhancing look
// and hands the file to m_localRun. Its states come back through localEnhanceRunChanged and
// localEnhanceRunProgressed, and a local end is shown by presentEnhancementEnd. Two flags guard
// the order: m_isEnhancing holds while a run is on, and m_isStopEnhance from a confirmed stop
// until endRunState clears both. startEnhance refuses while either is set.
void showAlert(const QString& key, quint64 type)
{
    // Nothing waits for the answer: the callers have already given up the start.
    AlertWindowController::alertWithMiddleMessage(localizedString(key), localizedString("OK"), QString(), type)
        ->beginSheetCompletionHandler(nullptr);
}

} // namespace

// ---- Start -----------------------------------------------------------------------------------

void EnhancedFileViewController::startEnhance()
{
    // While a stopped job winds down the settings are masked: nothing starts under the mask.
    if (m_isEnhancing || m_isStopEnhance)
        return;
    // An empty key means free. passesStartChecks asks again after the model check, so
    // beginEnhancement does not lean on this answer.
    if (const QString busy = LocalEnhanceRun::busyRefusal(); !busy.isEmpty()) {
        showAlert(busy, 0);
        return;
    }
    if (isCloudVideoEnhancementSelected()) {
        startCloudEnhance(); // the 30-minute rule, then the network probe
        return;
    }
    // A cloud preflight still out is dropped and the auto-export switch is the user's again.
    resetCloudFallbackExportPermission();
    // The local way goes straight on; beginEnhancement itself handles both kinds and asks for the
    // mode again.
    beginEnhancement();
}

// Changes nothing in the page's look before the checks have passed, so a refused start leaves the
// settings as they were. The look and m_isEnhancing are set before the run starts, because a run
// can end within its own start call.
void EnhancedFileViewController::beginEnhancement()
{
    const std::shared_ptr<FileModel> file = fileAt(m_currentRow);
    if (!file)
        return; // the list was emptied: there is nothing to enhance
    // Read once and copied into the delayed call, so the whole start follows one choice even if
    // the mode changes meanwhile.
    const bool cloud = isCloudVideoEnhancementSelected();
    if (!passesStartChecks(*file, cloud))
        return;
    configureEnhancingView();
    showEnhancingViewForCurrentMode();
    setEnhancingControls(true);
    m_isEnhancing = true;
    // The wish to start is now fulfilled. Left set, it would make the end of a later download call
    // startEnhance again.
    m_needStartEnhance = false;
    reportStartGA(*file);
    QPointer<EnhancedFileViewController> self = this;
    // The run may fail or be stopped within these 300 ms. The flag is therefore checked again, or
    // the animation would start over an end look.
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
    // Cancelled before the start so that the count begins afresh, together with the zeroed time
    // above.
    m_timer->cancel();
    m_timer->start();
    refreshIKImageView();
    if (cloud) {
        showCloudEnhancePreviewPlaceholder(file);
        startCloudEnhance(file);
        return;
    }
    enhanceCurrentFile();
    // enhanceCurrentFile can finish the run before it returns, for instance when the row's file is
    // gone; the flag then is false and no frame preview opens over the end look.
    if (!isImageType() && m_isEnhancing)
        showRunFramePreview();
}

// Returns true when nothing stands in the way. Each refusal has its own answer to the user, so the
// caller just returns. The order matters: the first check that fails is the one the user sees, and
// a missing package is dealt with before any alert.
bool EnhancedFileViewController::passesStartChecks(const FileModel& file, bool cloud)
{
    // A cloud run needs no model package and no room for frames, but a signed-in user.
    if (!cloud && !checkAndDownloadModelIfNeeded()) {
        // Keeps the wish to start: progress() calls startEnhance once the download has ended with
        // code 0.
        m_needStartEnhance = true;
        return false;
    }
    if (const QString busy = LocalEnhanceRun::busyRefusal(); !busy.isEmpty()) {
        showAlert(busy, 0);
        return false;
    }
    // A cloud run needs no room here; a local one checks no sign-in: the source comes first.
    if (const QString refused = LocalEnhanceRun::sourceRefusal(file.filePath(), !cloud); !refused.isEmpty()) {
        showAlert(refused, 6);
        return false;
    }
    // Unlike a missing package, a missing sign-in is not noted in m_needStartEnhance.
    if (cloud && !ApiCloudEnhance::identity().isLogin) {
        RegisterManager::defaultManager().show();
        return false;
    }
    return true;
}

void EnhancedFileViewController::reportStartGA(const FileModel& file)
{
    GABuriedManager& ga = GABuriedManager::defaultManager();
    const QString name = QFileInfo(file.filePath()).fileName();
    ga.enhanceStartGA(m_fileType, name);
    // A demo file counts as a start and gets a start time, but sends no details of model, size and
    // mode.
    if (!GABuriedManager::isDemoFile(name)) {
        const QString mode = currentEnhancementModeIdentifier();
        // With selected model 2 the first entry reads "Model2"; a colorizer page reports "General"
        // whatever the file's model is.
        m_enhanceGA = {isColorizer() ? QStringLiteral("General") : QStringLiteral("Model%1").arg(file.selectedModel()),
                       QStringLiteral("2X"), mode};
        ga.triggerEnhanceGA(m_enhanceGA);
    }
    ga.setEnhanceStartTime(double(QDateTime::currentSecsSinceEpoch()));
}

// Collects the panel's choices into a value at the start, so a switch changed later does not reach
// the run already going.
LocalEnhanceRun::Settings EnhancedFileViewController::localRunSettings() const
{
    LocalEnhanceRun::Settings settings;
    settings.photo = isImageType();
    settings.outputPath = enhancementOutputPath(m_currentRow, QString());
    // Just a video is taken apart into frames, so a photo run leaves both frame paths at their
    // defaults.
    if (!settings.photo) {
        settings.inputFramesPath = enhancementOutputPath(m_currentRow, QStringLiteral("inpathTemp"));
        settings.outputFramesPath = enhancementOutputPath(m_currentRow, QStringLiteral("outpathTemp"));
    }
    settings.speedFirst = m_speedFirstVIew->isSelected();
    settings.wholeVideo = m_autoExportView->isAutoExport();
    settings.modeIdentifier = currentEnhancementModeIdentifier();
    return settings;
}

void EnhancedFileViewController::enhanceCurrentFile()
{
    const std::shared_ptr<FileModel> file = fileAt(m_currentRow);
    if (!file) {
        // beginEnhancement has already put up the enhancing look and set its flag. A bare return
        // would leave the page stuck there, so the run is ended as stopped.
        finishEnhancement(LocalEnhanceRun::stoppedCode);
        return;
    }
    m_localRun->start(file, localRunSettings());
}

// ---- The run's phases ------------------------------------------------------------------------

void EnhancedFileViewController::localEnhanceRunChanged(const LocalEnhanceRunState& state)
{
    using Phase = LocalEnhanceRunState::Phase;
    switch (state.phase) {
    case Phase::preparing:
        // The page must hold the run's job before the end arrives: presentEnhancementEnd takes an
        // empty m_job for a run that has lost its file and shows no result.
        setJob(m_localRun->job());
        break;
    case Phase::running:
        // Applies to photos alone. The delayed call of beginEnhancement starts the same animation,
        // and either may come first.
        if (isImageType())
            startScanAnimation();
        break;
    case Phase::succeeded:
    case Phase::failed:
        presentEnhancementEnd(state);
        break;
    case Phase::idle:
    case Phase::stopping:
        break; // the stop's look is the page's own answer to the question
    }
}

void EnhancedFileViewController::localEnhanceRunProgressed(const LocalEnhanceRunState& state)
{
    m_enhanceProgress->setText(QString::number(state.percent) + QLatin1Char('%'));
    if (!isImageType()) {
        // The first pair shows as soon as it exists; after that the shown pair stays and the
        // count grows.
        if (!videoPreviewDisplayedInputURL().isEmpty())
            updateEnhancingVideoFrameCount();
        else
            updateTableSelectionVideo();
    }
}

// ---- Reports and end -------------------------------------------------------------------------

void EnhancedFileViewController::engineReport(const std::shared_ptr<QeZirozazevData>& job, bool end, qint64 code,
                                              double progress)
{
    // Once the page is being left, reports go no further and can no longer change its look.
    if (!m_isBackMainView)
        m_localRun->engineReport(job, end, code, progress);
}

// Returns the page to idle and has to be reached by each end of a local run: a flag left set would
// make startEnhance refuse from then on. It also clears the stop mark, so whoever needs to know
// about a stop must read it before.
void EnhancedFileViewController::endRunState()
{
    m_isEnhancing = false;
    m_isStopEnhance = false;
    m_timer->cancel();
    m_elapsedTime = 0;
    m_enhanceStopMaskView->hide();
    setEnhancingControls(false);
}

void EnhancedFileViewController::setEnhancingControls(bool running)
{
    m_changeFileBtn->setEnabled(!running);
    // Naming QWidget* as the element type lets accessors of different widget classes share one
    // list.
    for (QWidget* control : std::initializer_list<QWidget*>{zoomInBtn(), zoomOutBtn(), zoomText(), imageSlider()})
        control->setVisible(!running);
    // The drop zone goes away during a run so that no file is dropped in the middle of it; a page
    // may have no zone.
    if (m_addFileView)
        m_addFileView->setVisible(!running);
}

// For ends that the page itself decides, such as a missing file. It builds the state that
// m_localRun would have delivered, so both kinds of end take the same path. The stop flag goes in
// here, while it is still set.
void EnhancedFileViewController::finishEnhancement(qint64 resultCode, const std::shared_ptr<EnhancdModel>& record)
{
    LocalEnhanceRunState end = LocalEnhanceRun::endState(m_job, resultCode, isImageType(), m_isStopEnhance, false);
    end.record = record;
    presentEnhancementEnd(end);
}

void EnhancedFileViewController::presentEnhancementEnd(const LocalEnhanceRunState& end)
{
    // The stop question may still be open when the run ends by itself; there is nothing left to
    // cancel.
    if (m_alert)
        m_alert->closeSheetWindow();
    m_enhanceProgress->setText(QStringLiteral("100%"));
    m_enhanceStopMaskView->hide();
    stopScanAnimation();
    m_animeView->stopAnimating();
    const std::shared_ptr<FileModel> file = fileAt(m_currentRow);
    // Own references keep the file and the job alive through the calls below, even if one of them
    // replaces m_job or empties the list.
    const std::shared_ptr<QeZirozazevData> job = m_job;
    if (!file || !job) {
        // The file went during the run: nothing to record, but the page is free again.
        endRunState();
        showConfigurationView();
        return;
    }
    const bool succeeded = end.phase == LocalEnhanceRunState::Phase::succeeded;
    GABuriedManager& ga = GABuriedManager::defaultManager();
    const QString name = QFileInfo(file->filePath()).fileName();
    ga.enhanceFinishedGA(m_fileType, name, succeeded);
    if (succeeded) {
        ga.enhanceFinishedSuccessGA(m_fileType, name);
        // Frees the page first: this brings back the zoom controls, which the comparison needs,
        // before the result is laid out.
        endRunState();
        presentEnhancementResult(end.record);
        return;
    }
    // Failures and stops alone get here, since a success has returned above.
    LocalEnhanceRun::releaseEngineAfter(end, isImageType());
    // An empty key means there is nothing to tell.
    if (!end.statusKey.isEmpty())
        showError(end.statusKey);
    // From here on m_isStopEnhance is false, which is why the next test asks the end state, not
    // the flag.
    endRunState();
    // The failure look: the enhancing panel with its retry.
    if (!end.stoppedByUser)
        showEnhancingViewForCurrentMode();
    showEnhancementFailure();
}

void EnhancedFileViewController::presentEnhancementResult(const std::shared_ptr<EnhancdModel>& record)
{
    // Counterpart of the "0/1" that updateFileInfo sets for a fresh file.
    m_enhanceCountText->setText(QStringLiteral("1/1"));
    showConfigurationView();
    m_enhanceExportBtn->setText(localizedString("Export"));
    m_enhanceExportBtn->setProperty("exportAction", true);
    const bool photo = isImageType();
    // The run has recorded the result in its file.
    if (record)
        m_enhancdModel.append(record);
    if (photo)
        showImageEnhancementResult();
    else
        showVideoEnhancementResult();
    if (m_autoExportView->isAutoExport()) {
        // No chosen folder and an empty one are treated alike: the export goes beside the source,
        // so /videos/clip.mp4 gives /videos. Reading the first file is allowed because
        // presentEnhancementEnd has just found one in the list.
        QString folder = m_autoExportView->selectPath().value_or(QString());
        if (folder.isEmpty())
            folder = QFileInfo(fileModels().constFirst()->filePath()).absolutePath();
        openExportSheet(folder);
    }
}

// ---- Stop and retry --------------------------------------------------------------------------

void EnhancedFileViewController::stopEnhance()
{
    // Asks and changes nothing else: the run goes on behind the question, and handleStopAnswer
    // acts on the reply.
    if (!m_isEnhancing)
        return;
    const QString question = localizedString("Are you sure you want to cancel the enhancement?");
    // A cloud run also says what a stop loses.
    AlertWindowController* sheet = m_cloudRun->context() || isCloudVideoEnhancementSelected()
        ? AlertWindowController::alertWithMessage(
              question, localizedString("The enhancement may be interrupted and the enhanced files will not be saved if you return."),
              localizedString("OK"), localizedString("Cancel"), 5)
        : AlertWindowController::alertWithMiddleMessage(question, localizedString("OK"), localizedString("Cancel"), 5);
    // Kept so that presentEnhancementEnd can close the question if the run ends first.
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
    // The run counts as over for the page at once, so a delayed animation no longer starts and a
    // second stop asks nothing. m_isStopEnhance, set just below, still blocks a new start until
    // the engine is done.
    m_isEnhancing = false;
    setEnhancingControls(false);
    m_isStopEnhance = true;
    const std::shared_ptr<FileModel> file = fileAt(m_currentRow);
    GABuriedManager& ga = GABuriedManager::defaultManager();
    ga.enhanceStopGA(m_fileType, file ? QFileInfo(file->filePath()).fileName() : QString());
    if (isImageType()) {
        originImg()->zoomImageToFit();
        Utilities::setIsEnhancedFile(true);
    }
    stopScanAnimation();
    if (!isImageType())
        updateTableSelectionVideo();
    m_animeView->stopAnimating();
    if (m_cloudVideoEnhancingView)
        m_cloudVideoEnhancingView->stopAnimating();
    // A cloud run leaves here: neither m_localRun nor the mask below takes part in it.
    if (m_cloudRun->context() || isCloudVideoEnhancementSelected()) {
        cancelCloudEnhanceByUserAndRestoreUI();
        return;
    }
    m_localRun->stop();
    showConfigurationView();
    // The mask stays until the engine client reports the job's end.
    m_enhanceStopMaskView->setGeometry(m_enhanceStopMaskView->parentWidget()->rect());
    // The mask is fitted to its parent anew at each stop, as the page may have been resized, and
    // raised so that it covers the settings just shown.
    m_enhanceStopMaskView->raise();
    m_enhanceStopMaskView->show();
    ga.stopEnhanceGA({QStringLiteral("Local"), QStringLiteral("0")});
    // Without this the mask and m_isStopEnhance would stay for good. It comes last because
    // finishing hides the mask that was shown a moment ago.
    if (!m_localRun->awaitsEnd()) // no job ever started: nothing will report an end
        finishEnhancement(LocalEnhanceRun::stoppedCode);
}

// Checks the package before startEnhance does, so that a missing one leaves the enhancing view
// unconfigured and brings up the download panel.
void EnhancedFileViewController::retryBtnClick()
{
    // A cloud run needs no local model package.
    if (!isCloudVideoEnhancementSelected() && !checkAndDownloadModelIfNeeded()) {
        // As in passesStartChecks, the retry then follows by itself after a successful download.
        m_needStartEnhance = true;
        return;
    }
    configureEnhancingView();
    startEnhance();
}
