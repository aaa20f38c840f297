// The page's side of a cloud run of the video tool: the network preflight, the start with what the
// page has chosen, the stop, and how the page looks when the run fails, is stopped or ends. The
// run itself (token, upload, job, network loss and resume, fallback, result) is CloudEnhanceRun.
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"

#include <QLabel>

#include "DispatchTimer.h"
#include "Manager/GA/GABuriedManager.h"
#include "Manager/Request/Request.h"
#include "Model/FileModel.h"
#include "Model/ModelHttpHelper.h"
#include "Utilities/QeLog.h"
#include "Utilities/Utilities.h"
#include "ViewController/EnhancedFileViewController/CloudVideoEnhancingView.h"
#include "ViewController/EnhancedFileViewController/EnhancementLoadingImageView.h"
#include "ViewController/EnhancedFileViewController/VideoEnhanceConfigurationView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceExportView.h"
#include <ZuDizudor/VyTButton.h>

// ---- Preflight -----------------------------------------------------------------------------------

void EnhancedFileViewController::checkNetworkBeforeCloudEnhancement()
{
    // A request made while an enhancement is under way is dropped without a message. Otherwise the
    // check gets the file of the current row, and its outcome is handled in
    // cloudEnhanceServiceChecked.
    if (!m_isEnhancing)
        m_cloudRun->checkService(fileAt(m_currentRow));
}

void EnhancedFileViewController::cloudEnhanceServiceChecked(const std::shared_ptr<FileModel>& file, bool available)
{
    // The answer counts only if the page is still open, cloud mode is still selected and the
    // current row still holds the checked file. The files are compared as shared pointers, so it
    // must be the same FileModel object, not just an equal one. Without this, a late answer could
    // start a run for a row the user has left.
    if (m_isBackMainView || !isCloudVideoEnhancementSelected() || fileAt(m_currentRow) != file)
        return;
    QeCloudEnhanceLogInfo(QStringLiteral("[preflight] available=%1").arg(available ? QStringLiteral("true") : QStringLiteral("false")));
    if (available) {
        beginEnhancement();
        return;
    }
    if (m_cloudRetryBtn)
        m_cloudRetryBtn->hide();
    // The error comes last, once the settings are back on screen and match the mode.
    showConfigurationView();
    updateUIWhenModeChanged();
    showError(QString::fromLatin1(CloudEnhanceRun::unavailableKey));
}

// ---- Start, failure, stop ------------------------------------------------------------------------

void EnhancedFileViewController::startCloudEnhance(const std::shared_ptr<FileModel>& file)
{
    // Drops the previous run and its fallback export permission first, so the new run inherits
    // neither.
    cancelCloudEnhanceRequests();
    CloudEnhanceRun::Settings settings;
    settings.file = file;
    // Without a file or a configuration view, the resolution keeps the default that Settings gives
    // it.
    if (file && m_videoEnhanceConfigurationView) {
        const VideoEnhanceResolutionPreset preset = m_videoEnhanceConfigurationView->selectedCloudResolution();
        settings.resolution = CloudEnhanceRun::Resolution{preset.outputSize(file->size()), preset.cacheIdentifier()};
    }
    settings.autoExport = m_autoExportView && m_autoExportView->isAutoExport();
    settings.exportFolder = cloudEnhanceExportFolder();
    settings.cacheFolder = m_enhancedFolderPath;
    // The fallback mode is always quality, whatever is chosen on the page.
    settings.fallbackModeIdentifier = VideoEnhanceMode(VideoEnhanceMode::quality).cacheIdentifier();
    m_cloudRun->start(settings);
    // The run is started even with a null file, but such a start is not counted.
    if (!file)
        return;
    // finishCloudEnhanceUI sets this counter back to zero but leaves m_enhanceCount alone.
    ++m_currentEnhanceCount;
    ++m_enhanceCount;
}

// Only asks the run to stop. The page goes back to the settings when the run reports the cancelled
// phase to cloudEnhanceRunChanged.
void EnhancedFileViewController::cancelCloudEnhanceByUserAndRestoreUI() { m_cloudRun->stop(); }

void EnhancedFileViewController::cancelCloudEnhanceRequests()
{
    resetCloudFallbackExportPermission();
    m_cloudRun->abandon();
}

void EnhancedFileViewController::finishCloudEnhanceUI()
{
    // Once this is false, checkNetworkBeforeCloudEnhancement accepts requests again.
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

void EnhancedFileViewController::checkCloudEnhanceNetworkManually() { m_cloudRun->checkNetworkManually(); }

// ---- The run's changes ---------------------------------------------------------------------------

void EnhancedFileViewController::cloudEnhanceRunChanged(const CloudEnhanceRunState& state)
{
    using Phase = CloudEnhanceRunState::Phase;
    switch (state.phase) {
    case Phase::failed:
    case Phase::cancelled:
        resetCloudFallbackExportPermission();
        // Both endings share one path: failed passes true and shows the status text, cancelled
        // passes false and returns to the settings silently.
        showCloudEnhanceEnd(state, state.phase == Phase::failed);
        break;
    case Phase::reconciling:
        // The local video exists: a re-check can no longer move the run back to the cloud.
        if (m_cloudRetryBtn)
            m_cloudRetryBtn->hide();
        break;
    case Phase::localEnded:
        // With error code 0 the export permission is still in place when finishEnhancement runs;
        // any other code withdraws it first.
        if (state.errorCode != 0)
            resetCloudFallbackExportPermission();
        if (m_cloudRetryBtn)
            m_cloudRetryBtn->hide();
        finishEnhancement(state.errorCode, state.record);
        break;
    case Phase::succeeded:
        showCloudEnhanceSucceeded(state);
        break;
    // These phases need no change here; they are listed so that the switch names them explicitly.
    case Phase::idle:
    case Phase::cloud:
    case Phase::checkingNetwork:
    case Phase::local:
        break;
    }
}

// The settings again after a run that ended without a result; a failure also says so.
void EnhancedFileViewController::showCloudEnhanceEnd(const CloudEnhanceRunState& state, bool failed)
{
    if (failed && m_cloudRetryBtn)
        m_cloudRetryBtn->hide();
    // Clears the running state before the settings are shown and updated for the mode.
    finishCloudEnhanceUI();
    showConfigurationView();
    updateUIWhenModeChanged();
    if (failed)
        showError(state.statusKey);
}

// Shows the text only: the running state, timer and animations are left as they are, unlike in
// showCloudEnhanceEnd.
void EnhancedFileViewController::cloudEnhanceRunNotice(const CloudEnhanceRunState& state) { showError(state.statusKey); }
void EnhancedFileViewController::cloudEnhanceRunJobChanged(const CloudEnhanceRunState& state) { setJob(state.job); }
QString EnhancedFileViewController::cloudEnhanceCacheFolder() const
{
    // An empty enhanced folder path means the general cache path is used instead.
    return m_enhancedFolderPath.isEmpty() ? ModelHttpHelper::mccachePath() : m_enhancedFolderPath;
}
