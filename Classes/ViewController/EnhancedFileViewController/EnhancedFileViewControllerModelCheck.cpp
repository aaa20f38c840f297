// The workspace's model package: the check before a run, the download panel with its progress
// and failure sheet, and the page's cache folder.
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QStackedWidget>

#include <sys/stat.h>

#include <array>

#include "CustomUI/View/GradientProgressView.h"
#include "CustomUI/View/TrackingAreaView.h"
#include "Dispatch.h"
#include "EnhancedFileViewControllerPrivate.h"
#include "Model/ModelHttpHelper.h"
#include "Utilities/Localization.h"
#include "Utilities/Utilities.h"
#include "WindowController/AlertWindowController.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceModelDownloadPanelView.h"
#include <ZuDizudor/VyTButton.h>

namespace {

// How many cache folders of each kind (photo, video) pages have made so far. A page removes its
// folder at teardown only while no later page of its kind has made the folder anew.
std::array<quint64, 2>& cacheFolderGenerations()
{
    static std::array<quint64, 2> generations{};
    return generations;
}

bool pathPresent(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

// ---- Download panel --------------------------------------------------------------------------

void EnhancedFileViewController::buildDownloadPanel()
{
    auto* panel = new EnhanceModelDownloadPanelView(this, m_rightBox);
    m_downloadView = panel;
    m_downloadTitle = panel->title();
    m_downloadProgress = panel->progress();
    m_downloadProgressText = panel->progressText();
}

void EnhancedFileViewController::setDownloadViewVisible(bool visible)
{
    QPointer<EnhancedFileViewController> self = this;
    DispatchQueue::main().async([self, visible] {
        if (!self)
            return;
        self->m_downloadView->setGeometry(self->m_rightBox->geometry());
        self->m_downloadView->setVisible(visible);
        if (visible)
            self->m_downloadView->raise();
        self->m_downloadProgress->setProgress(0);
        self->m_downloadProgressText->setText(QStringLiteral("0%"));
        // No colorization model exists for this engine: a colorizer page never starts.
        self->m_enhanceExportBtn->setEnabled(!visible && self->m_traits->modelPackageAvailable);
    });
}

bool EnhancedFileViewController::checkAndDownloadModelIfNeeded()
{
    m_enhanceExportBtn->setEnabled(false);
    if (!ModelHttpHelper::qezirozazevIsExists()) {
        // Nothing waits for it: a job waits for a running unpack itself.
        DispatchQueue::global().async([] { ModelHttpHelper::unzipQezirozazev(); });
    }
    if (!m_traits->modelPackageAvailable) {
        // Nothing to download: the panel stays hidden and the start button disabled, also after
        // the set-up's queued panel update.
        m_enhanceExportBtn->setToolTip(localizedString("Model package not installed"));
        QPointer<EnhancedFileViewController> self = this;
        DispatchQueue::main().async([self] {
            if (self)
                self->m_enhanceExportBtn->setEnabled(false);
        });
        return false;
    }
    const bool photo = isImageType();
    const bool present = photo ? ModelHttpHelper::photoModIsExists() : ModelHttpHelper::videoModIsExists();
    if (!present) {
        setDownloadViewVisible(true);
        if (!m_downloadListener)
            m_downloadListener = std::make_shared<DownloadListener>(this);
        // Registering again is harmless: the engine client keeps one entry per listener.
        ModelHttpHelper::addDownloadDelegate(m_downloadListener, m_traits->modelPackageKind);
        // A download of the package already running is joined, not started again.
        if (photo)
            ModelHttpHelper::startDownloadPhotoModel();
        else
            ModelHttpHelper::startDownloadVideoModel();
        return false;
    }
    m_enhanceExportBtn->setEnabled(true);
    return true;
}

void EnhancedFileViewController::progress(bool end, qint64 code, qint64 percent, quint64 type)
{
    Q_UNUSED(type) // the page listens to its own kind only
    QPointer<EnhancedFileViewController> self = this;
    DispatchQueue::main().async([self, end, code, percent] {
        if (!self)
            return;
        self->m_downloadProgressText->setText(QString::number(percent) + QLatin1Char('%'));
        self->m_downloadProgress->setProgress(double(percent) / 100.0);
        if (!end)
            return;
        if (code != 0) {
            self->showDownloadFailureAlert();
            return;
        }
        self->setDownloadViewVisible(false);
        if (self->m_needStartEnhance) {
            self->m_needStartEnhance = false;
            self->startEnhance();
        }
    });
}

void EnhancedFileViewController::showDownloadFailureAlert()
{
    if (m_downloadAlert)
        return; // one sheet for the failures of one download
    AlertWindowController* alert = AlertWindowController::alertWithMiddleMessage(
        localizedString("Download failed due to a network error. Please check your network connection and try again."),
        localizedString("Retry"), localizedString("Cancel"), 6);
    m_downloadAlert = alert;
    QPointer<EnhancedFileViewController> self = this;
    alert->beginSheetCompletionHandler([self](qint64 response) {
        if (!self)
            return;
        // Closed means gone, even while the sheet waits for its deletion: a later failure shows anew.
        self->m_downloadAlert.clear();
        // "Cancel" leaves the panel up and the start button disabled.
        if (response == 1)
            self->checkAndDownloadModelIfNeeded();
    });
}

// ---- Cache folder ----------------------------------------------------------------------------

QString EnhancedFileViewController::makeEnhancementCacheFolder()
{
    const QString cache = ModelHttpHelper::mccachePath();
    if (!QFileInfo(cache).isDir()) {
        qWarning().noquote() << "no frame cache to make the enhancement cache folder in:" << cache;
        return {};
    }
    const QString path = cache + QLatin1Char('/') + cacheFolderName(m_fileType);
    const QFileInfo existing(path);
    if (existing.isDir() && !existing.isSymLink()) {
        removeItemNoFollow(path);
        if (pathPresent(path)) {
            qWarning().noquote() << "cannot empty the enhancement cache folder" << path;
            return {};
        }
    } else if (existing.isSymLink()) {
        // A link in the folder's place is removed as a link; what it points to is left alone.
        QFile::remove(path);
    }
    if (pathPresent(path) || !QDir().mkpath(path) || !QFileInfo(path).isDir()) {
        qWarning().noquote() << "cannot make the enhancement cache folder" << path << "(a file of that name may be in the way)";
        return {};
    }
    // Linux hides only names that begin with a dot, and the folder's name is shared with the
    // engine client: like the frame cache around it, it stays as it is, in the private
    // temporary folder.
    m_cacheFolderGeneration = ++cacheFolderGenerations()[isImageType() ? 0 : 1];
    return path;
}

void EnhancedFileViewController::removeOwnCacheFolder()
{
    if (m_enhancedFolderPath.isEmpty() || m_cacheFolderGeneration == 0)
        return;
    // A later page of the kind has made the folder anew: it is that page's now.
    if (cacheFolderGenerations()[isImageType() ? 0 : 1] != m_cacheFolderGeneration)
        return;
    // Renamed aside at once, so a page made next starts from a free name; the contents (up to
    // hundreds of frames) go in the background.
    const QString aside = m_enhancedFolderPath + QStringLiteral(".removing-%1").arg(m_cacheFolderGeneration);
    if (!QFileInfo(m_enhancedFolderPath).isDir() || QFileInfo(m_enhancedFolderPath).isSymLink())
        return;
    if (!QDir().rename(m_enhancedFolderPath, aside)) {
        removeItemNoFollow(m_enhancedFolderPath);
        return;
    }
    DispatchQueue::global().async([aside] { removeItemNoFollow(aside); });
}
