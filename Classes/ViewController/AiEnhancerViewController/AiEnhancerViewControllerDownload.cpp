// The AI enhancer page's model-package download panel: the disk rule, the start of a download,
// the progress on the two cards of the package's kind, the Stop question and the end of a
// download. Numbering differs between the calls involved: page types 2 and 3 are the video
// package and 4 and 5 the photo package; the disk rule takes 1 for photo; the listener reports
// type 1 for photo and 0 for video; the client's own calls take 0 for photo and 1 for video.
#include "ViewController/AiEnhancerViewController/AiEnhancerViewController.h"

#include <QDateTime>
#include <QLabel>

#include "Dispatch.h"
#include "Manager/GA/GABuriedManager.h"
#include "Model/ModelHttpHelper.h"
#include "Utilities/Localization.h"
#include "Utilities/Utilities.h"
#include "ViewController/RepairEntryViewController/GradientBackgroundView.h"
#include "WindowController/AlertWindowController.h"
#include <ZuDizudor/VyFileDownloader.h>
#include <ZuDizudor/VySelectView.h>

namespace {

constexpr qint64 kVideoPackageKind = 1; // the client's numbering
constexpr qint64 kPhotoPackageKind = 0;

const QString kKoreanFixVideoErrors = QStringLiteral("동영상 오류 수정");

QString fillPlaceholders(QString format, const QStringList& values)
{
    for (const QString& value : values) {
        const qsizetype at = format.indexOf(QStringLiteral("%@"));
        if (at < 0)
            break;
        format.replace(at, 2, value);
    }
    return format;
}

// At most one failure alert at a time, for the whole process.
QPointer<AlertWindowController>& failureAlert()
{
    static QPointer<AlertWindowController> alert;
    return alert;
}

bool isPhotoPageType(qint64 pageType)
{
    return pageType == 4 || pageType == 5;
}

bool isVideoPageType(qint64 pageType)
{
    return pageType == 2 || pageType == 3;
}

} // namespace

// ---- Disk rule ------------------------------------------------------------------------------

// The package lands in the data folder, so its volume is the one measured and named.
qint64 AiEnhancerViewController::ciPanSizePhoto()
{
    const qint64 free = Utilities::freeDiskSpaceForPath(ModelHttpHelper::dataPath());
    return free - (ModelHttpHelper::videoDownloadFileIsExists() ? kBothPackagesSpace : kPhotoPackageSpace);
}

qint64 AiEnhancerViewController::ciPanSizeVideo()
{
    const qint64 free = Utilities::freeDiskSpaceForPath(ModelHttpHelper::dataPath());
    return free - (ModelHttpHelper::photoDownloadFileIsExists() ? kBothPackagesSpace : kVideoPackageSpace);
}

bool AiEnhancerViewController::sizeDeterminationWithType(quint64 kind)
{
    const qint64 left = kind == 1 ? ciPanSizePhoto() : ciPanSizeVideo();
    if (left > kReserveSpace - 1)
        return true;
    const QString shortfall = Utilities::fileSizeStringFromBytes(quint64(kReserveSpace - left));
    QString message;
    if (localizedString("Fix Video Errors") == kKoreanFixVideoErrors) {
        message = fillPlaceholders(QStringLiteral("필요한 도구 키트를 다운로드하려면 %@ 의 사용 가능한 디스크 공간이 필요합니다. "
                                                  "디스크에 충분한 저장공간을 확보한 후 다시 시도하십시오."),
                                   {shortfall});
    } else {
        message = fillPlaceholders(localizedString("An additional %@ of free disk space is needed to download the "
                                                   "required components. Please free up enough space on %@ drive "
                                                   "and try again."),
                                   {shortfall, Utilities::volumeNameForPath(ModelHttpHelper::dataPath())});
    }
    AlertWindowController::alertWithMiddleMessage(message, localizedString("OK"), QString(), 6)
        ->beginSheetCompletionHandler(nullptr);
    return false;
}

// ---- Start and progress ---------------------------------------------------------------------

void AiEnhancerViewController::startDownloadForType(qint64 pageType)
{
    GABuriedManager::defaultManager().setAIModelStartDownloadTime(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    const std::weak_ptr<GeneralProgress> listener = downloadListener();
    if (isPhotoPageType(pageType))
        DispatchQueue::global().async([listener] { ModelHttpHelper::downloadMds_photo_mac(listener); });
    else if (isVideoPageType(pageType))
        DispatchQueue::global().async([listener] { ModelHttpHelper::downloadMds_video_mac(listener); });
}

bool AiEnhancerViewController::progress(bool isEnd, qint64 isSuccess, qint64 percent, quint64 type)
{
    QPointer<AiEnhancerViewController> self = this;
    DispatchQueue::main().async([self, isEnd, isSuccess, percent, type] {
        if (self)
            self->updateDownloadProgressWithType(type, isEnd, isSuccess, percent);
    });
    return true;
}

void AiEnhancerViewController::updateDownloadProgressWithType(quint64 type, bool isEnd, qint64 isSuccess,
                                                              qint64 percent)
{
    if (!m_viewLoaded)
        return;
    const bool photo = type == 1;
    const QString text = localizedString("Downloading: %ld").replace(QStringLiteral("%ld"), QString::number(percent));
    EnhanceCard& card = enhanceCard(photo);
    card.downloadButtonLabel->setText(text);
    card.downloadButtonView->show();
    card.downloadButton->show();
    card.button->hide();
    applyColoringDownloadLook(coloringCard(photo), true, text);
    if (!isEnd)
        return;
    setDownloadFlag(photo, false);
    if (isSuccess == 0)
        handleDownloadSuccessForType(type);
    else
        handleDownloadFailureWithType(type, isSuccess);
}

// The colorize card shows the download of its package only where colorization exists; otherwise
// it keeps saying that it is not available.
void AiEnhancerViewController::applyColoringDownloadLook(ColoringCard& card, bool downloading,
                                                         const QString& progressText)
{
    if (!colorizationAvailable()) {
        card.downloadLab2->hide();
        card.icon->hide();
        card.downloadLab->setText(localizedString("Not available"));
        card.downloadLab->show();
        return;
    }
    if (downloading) {
        card.downloadLab2->setText(progressText);
        card.downloadLab2->show();
        card.icon->hide();
    } else {
        card.downloadLab2->hide();
        card.icon->show();
    }
}

// The enhance card's button back from the progress button, and the colorize card rendered anew.
void AiEnhancerViewController::showDownloadLook(bool photo, bool downloading)
{
    EnhanceCard& card = enhanceCard(photo);
    renderEnhanceCard(card);
    card.downloadButton->setVisible(downloading);
    card.button->setVisible(!downloading);
    applyColoringDownloadLook(coloringCard(photo), downloading);
    renderColoringCard(coloringCard(photo));
}

void AiEnhancerViewController::handleDownloadSuccessForType(quint64 type)
{
    // The tool is not opened: the user clicks the card again.
    showDownloadLook(type == 1, false);
}

void AiEnhancerViewController::handleDownloadFailureWithType(quint64 type, qint64 errorCode)
{
    Q_UNUSED(errorCode) // every failure shows the same message
    showDownloadLook(type == 1, false);
    reStartDownloadMessage();
}

void AiEnhancerViewController::reStartDownloadMessage()
{
    if (isVideoPageType(m_aGAClickStartDownloadIndex) || isPhotoPageType(m_aGAClickStartDownloadIndex)) {
        const bool photo = isPhotoPageType(m_aGAClickStartDownloadIndex);
        renderEnhanceCard(enhanceCard(photo));
        renderColoringCard(coloringCard(photo));
    }
    if (failureAlert())
        return;
    AlertWindowController* alert = AlertWindowController::alertWithMiddleMessage(
        localizedString("Download failed due to a network error. Please check your network connection and try again."),
        localizedString("OK"), QString(), 6);
    failureAlert() = alert;
    // Closed means gone for this rule, even while the sheet waits for its deletion.
    alert->beginSheetCompletionHandler([](qint64) { failureAlert() = nullptr; });
}

// ---- Stop -----------------------------------------------------------------------------------

void AiEnhancerViewController::stopDownloadMessage()
{
    QPointer<AiEnhancerViewController> self = this;
    AlertWindowController::alertWithMessage(localizedString("Are you sure you want to cancel the download?"),
                                            localizedString("Cancel"), localizedString("Stop"), 5)
        ->beginSheetCompletionHandler([self](qint64 response) {
            if (!self || response == 1)
                return;
            const qint32 pageType = self->m_aGAClickStartDownloadIndex;
            // Paused, not cancelled: the partial file stays and the next start continues it.
            const bool photo = isPhotoPageType(pageType);
            ModelHttpHelper::pauseDownload(photo ? kPhotoPackageKind : kVideoPackageKind);
            EnhanceCard& card = self->enhanceCard(photo);
            card.downloadButton->hide();
            card.button->show();
            self->applyColoringDownloadLook(self->coloringCard(photo), false);
            if (photo)
                ModelHttpHelper::setIsDownloadingPhotoModel(false);
            else
                ModelHttpHelper::setIsDownloadingVideoModel(false);
            self->restoreDownloadStatus();
            GABuriedManager::defaultManager().AIModelDownloadGA(pageType, 1, kStopErrorCode);
        });
}

void AiEnhancerViewController::restoreDownloadStatus()
{
    if (!isVideoPageType(m_aGAClickStartDownloadIndex) && !isPhotoPageType(m_aGAClickStartDownloadIndex))
        return;
    const bool photo = isPhotoPageType(m_aGAClickStartDownloadIndex);
    setDownloadFlag(photo, false);
    showDownloadLook(photo, false);
}

// ---- Downloader objects ---------------------------------------------------------------------

void AiEnhancerViewController::downloadObj(const std::shared_ptr<VyFileDownloader>& downloader)
{
    if (downloader)
        m_downloadObj = downloader;
}

void AiEnhancerViewController::downloadObjPhoto(const std::shared_ptr<VyFileDownloader>& downloader)
{
    if (downloader)
        m_downloadObjPhoto = downloader;
}
