// The preview pane of the repaired-results page: the previewer of the page's kind, the facts of
// the result file on show, the failure panel and the invitations to advanced repair.
#include "ViewController/RepairedFileViewController/RepairedFileViewController.h"

#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <ZuDizudor/VyTLinkTextField.h>
#include <ZuDizudor/VyTView.h>

#include "CustomUI/View/QeImageView.h"
#include "CustomUI/View/QuickLookView.h"
#include "CustomUI/View/TrackingAreaView.h"
#include "Manager/FeedbackManager.h"
#include "Model/FileModel.h"
#include "Model/PreviewViewModel.h"
#include "Model/RepairedFileViewModel.h"
#include "Utilities/InfoPlistModel.h"
#include "Utilities/Localization.h"
#include "Utilities/QeLog.h"
#include "Utilities/Utilities.h"
#include "ViewController/RepairedFileViewController/AudioPlayView/AudioPreviewViewController.h"
#include "ViewController/RepairedFileViewController/VideoPlayerViewController/VideoPlayerViewController.h"

namespace {

// Gives the prefix of the picture names, so PhotoRepair leads to "image_fixWarn" and
// "image_fixFail". A value outside the three cases counts as audio.
QString kindOf(quint64 tool)
{
    switch (tool) {
    case VideoRepair: return QStringLiteral("video");
    case PhotoRepair: return QStringLiteral("image");
    case DocumentRepair: return QStringLiteral("document");
    default: return QStringLiteral("audio");
    }
}

// Puts a previewer into the container's vertical layout, which is created on first use. Adding the
// widget reparents it, so the container owns a previewer that was made without a parent. The
// margins belong to the whole layout: a second call would change them for earlier children too. A
// container with another kind of layout would not work here.
void pin(QWidget* container, QWidget* child, int horizontal)
{
    auto* layout = qobject_cast<QVBoxLayout*>(container->layout());
    if (!layout) {
        layout = new QVBoxLayout(container);
        layout->setSpacing(0);
    }
    layout->setContentsMargins(horizontal, 0, horizontal, 0);
    layout->addWidget(child);
}

} // namespace

QString RepairedFileViewController::warningImageName(quint64 currentFunction)
{
    return kindOf(currentFunction) + QStringLiteral("_fixWarn");
}

QString RepairedFileViewController::failureImageName(quint64 currentFunction)
{
    return kindOf(currentFunction) + QStringLiteral("_fixFail");
}

// These sentences, with the button texts below, are shown by updatePreviewView() for a row that
// already has advanced results; other rows are offered advanced repair itself.
QString RepairedFileViewController::sampleText(quint64 currentFunction)
{
    switch (currentFunction) {
    case VideoRepair:
        return localizedString("Unsatisfied with the repair results? Please replace the sample video and try again.");
    case PhotoRepair:
        return localizedString("Unsatisfied with the repair results? Please replace the sample photo and try again.");
    case DocumentRepair:
        return localizedString("Unsatisfied with the repair results? Please replace the sample file and try again.");
    default:
        return localizedString("Unsatisfied with the repair results? Please replace the sample audio file and try again.");
    }
}

QString RepairedFileViewController::sampleButtonText(quint64 currentFunction)
{
    switch (currentFunction) {
    case VideoRepair: return localizedString("Replace Sample Video");
    case PhotoRepair: return localizedString("Replace Sample Photo");
    case DocumentRepair: return localizedString("Replace Sample File");
    default: return localizedString("Replace Sample Audio File");
    }
}

// Builds just the previewer of m_fileType and leaves the other pointers null, which is why the
// rest of the page tests them before use. The kind must be final by now, and a second call would
// build a second previewer.
void RepairedFileViewController::initPreview()
{
    m_splitRigthView->setBackgroundColor(QColor(255, 255, 255));
    switch (m_fileType) {
    case VideoRepair:
        m_fixFailImageView->setImageName(QStringLiteral("video_fixFail"));
        m_player = new VideoPlayerViewController(this);
        pin(m_preViewContainer, m_player->view(), 18);
        break;
    case PhotoRepair:
        m_fixFailImageView->setImageName(QStringLiteral("image_fixWarn"));
        m_previewView = new QuickLookView;
        m_previewView->setObjectName(QStringLiteral("previewView"));
        m_previewView->resize(480, 270);
        m_previewViewIsCompact = false;
        m_previewView->setShouldCloseWithWindow(false);
        pin(m_preViewContainer, m_previewView, 100);
        break;
    case DocumentRepair: {
        // The archive pane covers the whole right side and is no part of a layout; eventFilter()
        // keeps it at that size. It stays hidden until updatePreviewView() meets a zip file.
        m_zipPreviewView->setParent(m_splitRigthView);
        m_zipPreviewView->setGeometry(m_splitRigthView->rect());
        m_zipPreviewView->raise();
        QFont font = m_zipFileSize->font();
        font.setPixelSize(12);
        m_zipFileSize->setFont(font);
        m_zipFileSize->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 0.6);"));
        reloadZipExport();
        m_zipPreviewView->hide();
        m_fixFailImageView->setImageName(QStringLiteral("document_fixWarn"));
        m_previewView = new QuickLookView;
        m_previewView->setObjectName(QStringLiteral("previewView"));
        m_previewView->resize(480, 270);
        m_previewViewIsCompact = true;
        m_previewView->setShouldCloseWithWindow(false);
        pin(m_preViewContainer, m_previewView, 10);
        break;
    }
    default: {
        // When audio can't be played, previewModel() shows the failure panel without choosing a
        // picture, so this one stands until updatePreviewView() sets another.
        m_fixFailImageView->setImageName(QStringLiteral("audio_fixWarn"));
        m_audioPreViewController = new AudioPreviewViewController(this);
        QWidget* audioView = m_audioPreViewController->view();
        audioView->setParent(m_preViewContainer);
        const QRect frame = m_preViewContainer->geometry();
        // Placed by hand with 18 points at the sides and 1 above and below: a container of 400 by
        // 300 gives 364 by 298. Below 36 points of width the result is held at 0. eventFilter()
        // repeats this sum on each resize, so change both together.
        audioView->setGeometry(18, 1, std::max(0, frame.width() - 36), std::max(0, frame.height() - 2));
        // Needed because setParent() hides a widget.
        audioView->show();
        break;
    }
    }
    // The failure panel lies over the preview and the facts; the facts box sits above or below it.
    m_fixFailContainer->setParent(m_splitRigthView);
    // The filters go in after the panes have their parents, since eventFilter() looks at those
    // parents to decide what to resize.
    m_splitRigthView->installEventFilter(this);
    m_fileBox->installEventFilter(this);
    m_preViewContainer->installEventFilter(this);
}

// Stands in for layouts where children are placed by hand. It reacts to resizes only and passes
// the event on, so the watched widgets still handle it themselves.
bool RepairedFileViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        if (watched == m_tableScrollView->viewport()) {
            // The table takes the viewport's width but keeps its own height, which leaves vertical
            // scrolling to the scroll area.
            m_tableView->resize(m_tableScrollView->viewport()->width(), m_tableView->height());
        } else if (watched == m_splitRigthView) {
            // Only the document page moves the archive pane into this view; on other pages it must
            // not be resized from here.
            if (m_zipPreviewView->parentWidget() == m_splitRigthView)
                m_zipPreviewView->setGeometry(m_splitRigthView->rect());
            // The panel reaches from the top to the lower edge of the facts box. QRect::bottom()
            // is y + height - 1, hence the + 1: a box at y 300 with height 134 has bottom 433 and
            // the panel becomes 434 high. The box's own resize below needs the same step, because
            // the strip changes its height.
            m_fixFailContainer->setGeometry(0, 0, m_splitRigthView->width(),
                                            m_fileBox->geometry().bottom() + 1);
        } else if (watched == m_fileBox) {
            layoutFileBox();
            m_fixFailContainer->setGeometry(0, 0, m_splitRigthView->width(), m_fileBox->geometry().bottom() + 1);
        } else if (watched == m_preViewContainer && m_audioPreViewController) {
            m_audioPreViewController->view()->setGeometry(18, 1, std::max(0, m_preViewContainer->width() - 36),
                                                          std::max(0, m_preViewContainer->height() - 2));
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RepairedFileViewController::viewDidAppear()
{
    const quint64 tool = Utilities::currentFunction();
    // Pixel size, device and their icons are left out for documents and audio. This is decided at
    // each appearance from the tool in use then.
    const bool hidden = tool == DocumentRepair || tool == AudioRepair;
    m_previewFilePixelImage->setHidden(hidden);
    m_previewFilePixel->setHidden(hidden);
    m_previewDevice->setHidden(hidden);
    m_cameraIcon->setHidden(hidden);
}

void RepairedFileViewController::viewDidDisappear()
{
    // Video is stopped and audio only paused. On photo and document pages both pointers are null.
    if (m_player)
        m_player->stop();
    if (m_audioPreViewController)
        m_audioPreViewController->pause();
}

// Changes the stacking order only. Under the panel, the facts and invitations are covered; raised,
// they stay visible and clickable. stackUnder() works only between siblings, so both widgets need
// the same parent.
void RepairedFileViewController::placeFileBox(bool belowFailure)
{
    if (belowFailure)
        m_fileBox->stackUnder(m_fixFailContainer);
    else
        m_fileBox->raise();
}

void RepairedFileViewController::updatePreviewView()
{
    // Each update starts without the archive pane, and the zip branch brings it back. If the
    // selected row is gone, the rest of the pane stays as it was.
    m_zipPreviewView->hide();
    const auto row = selectedFileModel();
    if (!row)
        return;
    const quint64 tool = Utilities::currentFunction();
    // Advanced results count only together with result files to show.
    const bool withAdvanced = !row->proFixModels().isEmpty() && !row->previewModels().isEmpty();
    const bool capable = supportsAdvancedRepair(row->filePath(), tool);
    const quint64 fixResult = row->fixResult();
    // Fix results 2 and 3 need advanced results to be shown; other values are shown in any case.
    // So 1 without advanced results goes to the results branch, while 2 without them goes to the
    // failure panel.
    const bool showResults = (fixResult == 2 && withAdvanced) || (fixResult != 2 && (fixResult != 3 || withAdvanced));

    if (showResults) {
        // An archive has its own pane for its outputs, so it returns before the strip, the
        // invitations and the previewer are touched.
        if (QFileInfo(row->filePath()).suffix().toLower() == QLatin1String("zip")) {
            m_zipPreviewView->show();
            m_zipPreviewView->raise();
            reloadZipView();
            return;
        }
        // For audio the panel is left alone, because previewModel() shows or hides it depending on
        // whether the file can be played.
        if (m_fileType != AudioRepair)
            m_fixFailContainer->hide();
        if (withAdvanced) {
            m_proFixLableBottom->setText(sampleText(tool));
            m_advancedRepairTextBottom->setText(sampleButtonText(tool));
            m_proFixLableBottom2->hide();
            m_proFixBtnBottom2->hide();
        } else {
            m_proFixLableBottom->setText(localizedString("Unsatisfied with the repair results? Try Advanced Repair."));
            m_advancedRepairTextBottom->setText(localizedString("Advanced Repair"));
            // These follow the capability of the row at once; the other invitation pair is shown
            // or hidden later, in applyCollectionVisibility().
            m_proFixLableBottom2->setVisible(capable);
            m_proFixBtnBottom2->setVisible(capable);
        }
        // A strip is shown from two results on. The call also matters for a single result, because
        // the queued layout step ends by selecting and previewing the first one.
        setHiddenCollectionView(row->previewModels().size() < 2);
        return;
    }

    // previewModel() skips a model that is already current. Without this reset, going back from a
    // failed row to the result shown before it would load nothing.
    m_currentPreviewModel.reset();
    m_fixFailContainer->show();
    placeFileBox(true);
    m_proFixLableBottom2->hide();
    m_proFixBtnBottom2->hide();
    if (capable) {
        const QStringList languages = preferredLanguages();
        // The emptiness test must come before first(), which is not allowed on an empty list.
        const bool englishAudio = tool == AudioRepair && !languages.isEmpty()
                                  && languages.first().startsWith(QLatin1String("en"))
                                  && !InfoPlistModel::siteTag().contains(QLatin1String("KWT"));
        repairFailTextStringUpdate(
            englishAudio ? localizedString("Repair failed. Please try Advanced Repair with a sample audio file.")
                         : localizedString("Repair failed. Please try Advanced Repair with a sample file."),
            QString());
        m_proFixBtn->show();
        // The warning picture goes with a file that advanced repair can still try, the failure
        // picture with one for which only feedback is left.
        m_fixFailImageView->setImageName(warningImageName(tool));
    } else {
        repairFailTextStringUpdate(
            localizedString("The file cannot be repaired. Please send feedback to us for further help."),
            localizedString("send feedback"));
        m_proFixBtn->hide();
        m_fixFailImageView->setImageName(failureImageName(tool));
    }
}

void RepairedFileViewController::previewModel(const std::shared_ptr<PreviewViewModel>& p)
{
    // Selecting the result on show again does not restart its playback. The current model is held
    // weakly, so once it has been destroyed the comparison is with null and the new one loads.
    if (!p || p == currentPreviewModel())
        return;
    m_currentPreviewModel = p;
    const QString path = p->filePath();
    if (!path.isEmpty()) {
        // The case follows the result's own kind, while the previewers were built for the page's
        // kind. A differing kind finds a null pointer and only its facts are updated.
        switch (p->fileType()) {
        case PhotoRepair:
            m_cameraIcon->setImageName(QStringLiteral("image_camera"));
            if (m_previewView)
                m_previewView->setPreviewItem(path);
            break;
        case DocumentRepair:
            if (m_previewView)
                m_previewView->setPreviewItem(path);
            break;
        case AudioRepair: {
            if (!m_audioPreViewController)
                break;
            // Audio is the one kind that reports whether it could be opened. On failure the panel
            // covers the player and the advanced-repair button is hidden, since the text only asks
            // the user to save the file.
            if (m_audioPreViewController->playFromPath(path, p->thumbnail())) {
                m_fixFailContainer->hide();
                break;
            }
            m_fixFailContainer->show();
            m_proFixBtn->hide();
            repairFailTextStringUpdate(
                localizedString("Preview unavailable. Please save the repaired file(s) on your computer for further review."),
                QString());
            const auto row = selectedFileModel();
            const bool several = row && row->previewModels().size() >= 2;
            // The box goes under the panel only for a single ordinary result. With two or more, or
            // with an advanced result, it stays on top, so the user can still move to another
            // result.
            placeFileBox(!p->isProFixFile() && !several);
            break;
        }
        default:
            m_cameraIcon->setImageName(QStringLiteral("camera"));
            if (m_player)
                m_player->playFile(path);
            break;
        }
    }
    // The name shown is that of the row's file, while size, dimensions and device below come from
    // the result itself.
    if (const auto row = selectedFileModel(); row && !row->filePath().isEmpty()) {
        const QString name = QFileInfo(row->filePath()).fileName();
        m_previewFileName->setText(name);
        m_previewFileName->setToolTip(name);
    }
    if (const auto model = p->model()) {
        if (!model->fileSize().isEmpty())
            m_previewFileSize->setText(model->fileSize());
        if (!model->dimensions().isEmpty())
            m_previewFilePixel->setText(model->dimensions());
        m_previewDevice->setText(!model->deviceModel().isEmpty() ? model->deviceModel() : localizedString("Unknown"));
    }
}

void RepairedFileViewController::repairFailTextStringUpdate(const QString& text, const QString& linkString)
{
    m_repairFailText->setAlignment(Qt::AlignCenter);
    QFont font = m_repairFailText->font();
    font.setPixelSize(14);
    // The pixel size is set on a copy of the label's font and takes effect through this call, not
    // through setFont(). The handler captures nothing of the page, so it needs no QPointer.
    m_repairFailText->drawLinkTextFiledAttributed(
        text, linkString, QColor::fromRgbF(47 / 255.0, 105 / 255.0, 1.0, 1), QColor(Qt::transparent), font, [] {
            QeLogInfo(QStringLiteral("open the feedback window from the repaired-results page"));
            FeedbackManager::showFeedBack();
        });
}
