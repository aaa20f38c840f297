// The workspace's preview box and what it shows: the source photo, the split and side-by-side
// comparison of a photo result with both sizes, the source video in its player, and the model
// description card shown when the pointer rests on a model tile.
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QAudioOutput>
#include <QMediaPlayer>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>

#include "CustomUI/Button/VyTButtonCustom.h"
#include "CustomUI/View/ZoomImageView.h"
#include "ViewController/EnhancedFileViewController/CloudEnhancePreviewPlaceholderView.h"
#include "Dispatch.h"
#include "Model/FileModel.h"
#include "Model/ImageSizeSelectItem.h"
#include "Model/QeZirozazevData.h"
#include "Utilities/ImageNamed.h"
#include "Utilities/Localization.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileViewControllerPrivate.h"
#include "ViewController/EnhancedFileViewController/VideoEnhanceConfigurationView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceImageSplitView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceItemView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceModelSpecifyView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceModelView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceSizeView.h"
#include <ZuDizudor/VyTButton.h>
#include <ZuDizudor/VyTView.h>

namespace {

constexpr std::chrono::milliseconds kHoverDelay{500};
// The split view draws view-sized renditions scaled by at most 3: a longer side than this is
// never needed on screen, so a large result is read scaled instead of held whole.
constexpr int kSplitImageMaxSide = 4096;

template <class T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QLabel* infoLabel(QWidget* parent, const char* name, bool bold)
{
    auto* label = named(new QLabel(parent), name);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(12);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    return label;
}

// A dark pill in the top left corner of a panel holding a caption and a size.
VyTView* infoPill(QWidget* parent, const char* name, QLabel* type, QLabel* resolution)
{
    auto* pill = named(new VyTView(parent), name);
    pill->setBackgroundColor(QColor(0, 0, 0, 140));
    pill->setCornerRadius(4);
    auto* row = new QHBoxLayout(pill);
    row->setContentsMargins(8, 3, 8, 3);
    row->setSpacing(6);
    type->setParent(pill);
    resolution->setParent(pill);
    row->addWidget(type);
    row->addWidget(resolution);
    pill->move(12, 12);
    pill->setAttribute(Qt::WA_TransparentForMouseEvents);
    return pill;
}

// An image for the split view: unreadable gives a null image, a large one a copy of at most
// kSplitImageMaxSide a side, read as the zoom views read theirs (whose copies reach four times the
// bounds they are given).
QImage readSplitImage(const QString& path)
{
    if (path.isEmpty())
        return {};
    constexpr int bound = kSplitImageMaxSide / 4;
    return ZoomImageView::readDisplayCopy(path, QSize(bound, bound), nullptr);
}

// A click on the source video plays or pauses it; the page answers for the player it holds now.
class ClickToPlay : public QObject
{
public:
    ClickToPlay(QObject* parent, std::function<void()> toggle) : QObject(parent), m_toggle(std::move(toggle)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            m_toggle();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_toggle;
};

void setText(QLabel* label, const QString& text)
{
    if (label)
        label->setText(text);
}

} // namespace

// ---- Building --------------------------------------------------------------------------------

void EnhancedFileViewController::buildResultPanels()
{
    // The source photo.
    m_previewBoxView = named(new QWidget(m_previewBox), "previewBoxView");
    auto* single = new QVBoxLayout(m_previewBoxView);
    single->setContentsMargins(0, 0, 0, 0);
    m_originImg = named(new ZoomImageView(m_previewBoxView), "originImg");
    single->addWidget(m_originImg);
    m_previewBox->addWidget(m_previewBoxView);

    // Side by side: each picture in its own container, with its caption and size on top.
    m_previewSubfieldView = named(new QWidget(m_previewBox), "previewSubfieldView");
    auto* pair = new QHBoxLayout(m_previewSubfieldView);
    pair->setContentsMargins(0, 0, 0, 0);
    pair->setSpacing(2);
    const auto container = [this, pair](const char* name, const char* imageName, ZoomImageView*& image) {
        auto* box = named(new QWidget(m_previewSubfieldView), name);
        box->setMinimumWidth(1);
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        image = named(new ZoomImageView(box), imageName);
        layout->addWidget(image);
        pair->addWidget(box, 1);
        return box;
    };
    m_leftImageContainer = container("leftImageContainer", "leftPreviewImage", m_leftPreviewImage);
    m_rightImageContainer = container("rightImageContainer", "rightPreviewImage", m_rightPreviewImage);
    m_infoTypeLable = infoLabel(nullptr, "infoTypeLable", true);
    m_infoResolutionLable = infoLabel(nullptr, "infoResolutionLable", false);
    m_infoTypeEnhancedLable = infoLabel(nullptr, "infoTypeEnhancedLable", true);
    m_infoResolutionEnhancedLable = infoLabel(nullptr, "infoResolutionEnhancedLable", false);
    infoPill(m_leftImageContainer, "pixelInfoView", m_infoTypeLable, m_infoResolutionLable)->raise();
    infoPill(m_rightImageContainer, "enhancedPixelInfoVIew", m_infoTypeEnhancedLable, m_infoResolutionEnhancedLable)
        ->raise();
    m_previewBox->addWidget(m_previewSubfieldView);

    // Split: the result behind, the source left of the divider.
    m_previewSplitView = named(new EnhanceImageSplitView(m_previewBox), "previewSplitView");
    m_splitInfoTypeLable = infoLabel(nullptr, "splitInfoTypeLable", true);
    m_splitInfoResolutionLable = infoLabel(nullptr, "splitInfoResolutionLable", false);
    m_splitInfoTypeEnhancedLable = infoLabel(nullptr, "splitInfoTypeEnhancedLable", true);
    m_splitInfoResolutionEnhancedLable = infoLabel(nullptr, "splitInfoResolutionEnhancedLable", false);
    VyTView* before = infoPill(m_previewSplitView, "splitPixelInfoView", m_splitInfoTypeLable, m_splitInfoResolutionLable);
    VyTView* after = infoPill(m_previewSplitView, "splitEnhancedPixelInfoVIew", m_splitInfoTypeEnhancedLable,
                              m_splitInfoResolutionEnhancedLable);
    m_previewSplitView->setPixelInfoView(before);
    m_previewSplitView->setEnhancedPixelInfoVIew(after);
    // The source's caption in the top left corner, the result's in the top right one.
    auto* captions = new QHBoxLayout;
    captions->addWidget(before, 0, Qt::AlignTop);
    captions->addStretch(1);
    captions->addWidget(after, 0, Qt::AlignTop);
    auto* splitLayout = new QVBoxLayout(m_previewSplitView);
    splitLayout->setContentsMargins(12, 12, 12, 12);
    splitLayout->addLayout(captions);
    splitLayout->addStretch(1);
    m_previewBox->addWidget(m_previewSplitView);

    // The source video.
    m_leftVideoView = named(new QWidget(m_previewBox), "leftVideoView");
    auto* video = new QVBoxLayout(m_leftVideoView);
    video->setContentsMargins(0, 0, 0, 0);
    m_leftAVPlayer = named(new QVideoWidget(m_leftVideoView), "leftAVPlayer");
    video->addWidget(m_leftAVPlayer);
    m_leftAVPlayer->setCursor(Qt::PointingHandCursor);
    m_leftAVPlayer->installEventFilter(new ClickToPlay(m_leftAVPlayer, [this] {
        if (!m_leftPlayer)
            return;
        if (m_leftPlayer->playbackState() == QMediaPlayer::PlayingState) {
            m_leftPlayer->pause();
            return;
        }
        // Sound only once the user plays: a page that only shows the video needs no sound device.
        if (!m_leftPlayer->audioOutput())
            m_leftPlayer->setAudioOutput(new QAudioOutput(m_leftPlayer));
        m_leftPlayer->play();
    }));
    m_previewBox->addWidget(m_leftVideoView);
}

void EnhancedFileViewController::buildResultControls()
{
    // The comparison buttons close the zoom bar, behind a thin divider line.
    if (auto* bar = qobject_cast<QHBoxLayout*>(m_zoomView->layout())) {
        m_zoomDivieLine = named(new QWidget(m_zoomView), "zoomDivieLine");
        m_zoomDivieLine->setFixedSize(1, 16);
        m_zoomDivieLine->setAutoFillBackground(true);
        QPalette palette = m_zoomDivieLine->palette();
        palette.setColor(QPalette::Window, QColor(0, 0, 0, 40));
        m_zoomDivieLine->setPalette(palette);
        m_subfieldBtn = named(new VyTButton(m_zoomView), "subfieldBtn");
        m_splitBtn = named(new VyTButton(m_zoomView), "splitBtn");
        for (VyTButton* button : {m_subfieldBtn, m_splitBtn})
            button->setFixedSize(28, 28);
        bar->addWidget(m_zoomDivieLine);
        bar->addWidget(m_subfieldBtn);
        bar->addWidget(m_splitBtn);
    }
    m_subfieldBtn->hide();
    m_splitBtn->hide();
    m_zoomDivieLine->hide();
    connect(m_subfieldBtn, &QAbstractButton::clicked, this, &EnhancedFileViewController::imagePreviewMode1BtnClick);
    connect(m_splitBtn, &QAbstractButton::clicked, this, &EnhancedFileViewController::imagePreviewMode2BtnClick);

    // The description card floats over the page, left of the settings.
    m_modelSpecifyView = named(new EnhanceModelSpecifyView(this), "modelSpecifyView");
    m_modelSpecifyView->hide();
}

void EnhancedFileViewController::setUpResultDisplay()
{
    m_isHoverModel1 = m_isHoverModel2 = m_isHoverModel3 = false;
    m_modelSpecifyView->setFileType(quint64(std::max<qint64>(0, m_fileType)));
    m_modelSpecifyView->hide();
    configureHover(m_model1, 1);
    configureHover(m_model2, 2);
    configureHover(m_model3, 3);
    m_subfieldBtn->setButtonStateImages(buttonImages({QStringLiteral("enhanceView.imgPreview1"),
                                                      QStringLiteral("enhanceView.imgPreview1_hover"),
                                                      QStringLiteral("enhanceView.imgPreview1_selected"),
                                                      QStringLiteral("enhanceView.imgPreview1")}));
    m_splitBtn->setButtonStateImages(buttonImages({QStringLiteral("enhanceView.imgPreview2"),
                                                   QStringLiteral("enhanceView.imgPreview2_hover"),
                                                   QStringLiteral("enhanceView.imgPreview2_selected"),
                                                   QStringLiteral("enhanceView.imgPreview2")}));
    m_subfieldBtn->hide();
    m_splitBtn->hide();
    m_zoomDivieLine->hide();
    m_zoomInTrailConst = 0;
    if (isImageType())
        m_previewBox->setCurrentWidget(m_previewBoxView);
    else
        showSourceVideo(fileAt(0));
}

QLabel* EnhancedFileViewController::tipsTextLabel() const
{
    return m_tipsView->findChild<QLabel*>();
}

// ---- Showing a file and its result -----------------------------------------------------------

void EnhancedFileViewController::updateFileInfo()
{
    const QList<std::shared_ptr<FileModel>> files = fileModels();
    if (files.isEmpty())
        return;
    const std::shared_ptr<FileModel> file = files.first();
    const QSizeF size = file->size();

    QImage thumbnail = file->thumbnail();
    if (thumbnail.isNull())
        thumbnail = imageNamed(QStringLiteral("photoMissImage"));
    m_itemView->setImage(thumbnail);

    m_pixelx1View->sizeLabel()->setText(pixelText(size));
    m_pixelx2View->sizeLabel()->setText(pixelText(size * 2));
    m_pixelx4View->sizeLabel()->setText(pixelText(size * 4));
    if (m_videoEnhanceConfigurationView)
        m_videoEnhanceConfigurationView->updateSourceSize(size);

    file->setSelectedModel(m_traits->defaultModel);
    m_enhancingInfo1->setText(QFileInfo(file->filePath()).fileName());
    file->setSizeItem(ImageSizeSelectItem::itemWithSize(size * 2, 2));

    if (isImageType()) {
        m_previewBox->setCurrentWidget(m_previewBoxView);
        openImageView(m_originImg, file->filePath());
    } else {
        stopVideoPreviewPlayback();
        showSourceVideo(file);
    }

    m_watermark->hide();
    m_tipsView->hide();
    m_subfieldBtn->hide();
    m_splitBtn->hide();
    m_zoomDivieLine->hide();
    m_zoomInTrailConst = 0;

    m_enhanceExportBtn->setText(localizedString(m_traits->startTitleKey));
    VyTButtonCustom::updateLayout2(*m_enhanceExportBtn);
    m_enhanceExportBtn->setProperty("exportAction", false);
    m_enhanceCountText->setText(QStringLiteral("0/1"));
}

void EnhancedFileViewController::showImageEnhancementResult()
{
    if (!m_job || m_job->inpath().isEmpty())
        return;
    m_previewBox->setCurrentWidget(m_previewSplitView);
    m_previewSplitView->setOverlayImage(readSplitImage(m_job->inpath()));
    m_previewSplitView->setBackgroundImage(readSplitImage(m_job->outpath()));

    setText(tipsTextLabel(), localizedString("Click Save to get the enhanced photo without watermark."));
    m_tipsView->show();
    m_watermark->show();
    m_zoomView->show();
    m_subfieldBtn->show();
    m_splitBtn->show();
    m_zoomDivieLine->show();
    m_zoomInTrailConst = kComparisonButtonsRoom;

    const std::shared_ptr<FileModel> first = fileAt(0);
    const std::shared_ptr<FileModel> current = fileAt(m_currentRow);
    const QSizeF source = first ? first->size() : QSizeF();
    const QSizeF result = current && current->sizeItem() ? current->sizeItem()->size() : source * 2;
    const QString before = localizedString("Before");
    const QString after = localizedString("After");
    for (QLabel* label : {m_infoTypeLable, m_splitInfoTypeLable})
        label->setText(before);
    for (QLabel* label : {m_infoResolutionLable, m_splitInfoResolutionLable})
        label->setText(pixelText(source));
    for (QLabel* label : {m_infoTypeEnhancedLable, m_splitInfoTypeEnhancedLable})
        label->setText(after);
    for (QLabel* label : {m_infoResolutionEnhancedLable, m_splitInfoResolutionEnhancedLable})
        label->setText(pixelText(result));
    for (QLabel* label : {m_infoTypeLable, m_infoTypeEnhancedLable, m_splitInfoTypeLable, m_splitInfoTypeEnhancedLable})
        label->show();
    // The side-by-side captions float in their containers: they take the size of their texts.
    for (QLabel* label : {m_infoTypeLable, m_infoTypeEnhancedLable})
        label->parentWidget()->adjustSize();
}

void EnhancedFileViewController::imagePreviewMode1BtnClick()
{
    m_previewBox->setCurrentWidget(m_previewSubfieldView);
    updateTableSelectionImage();
    m_zoomText->setText(QStringLiteral("100%"));
    refreshIKImageView();
}

void EnhancedFileViewController::imagePreviewMode2BtnClick()
{
    m_previewBox->setCurrentWidget(m_previewSplitView);
    m_zoomText->setText(QStringLiteral("100%"));
    if (!m_previewSplitView)
        return;
    m_previewSplitView->setScaleValue(1.0);
    if (m_job && !m_job->inpath().isEmpty())
        m_previewSplitView->setOverlayImage(readSplitImage(m_job->inpath()));
    // Without a result path the background stays as it was.
    const std::shared_ptr<FileModel> current = fileAt(m_currentRow);
    if (current && !current->enhancedFilePaths().isEmpty())
        m_previewSplitView->setBackgroundImage(readSplitImage(current->enhancedFilePaths()));
}

void EnhancedFileViewController::updateTableSelectionImage()
{
    setImageSliderValue(0);
    m_zoomIncrementValue = 0;
    const std::shared_ptr<FileModel> first = fileAt(0);
    openImageView(m_leftPreviewImage, first ? first->filePath() : QString());
    const std::shared_ptr<FileModel> file = fileAt(m_currentRow);
    if (!file)
        return;
    const QString result = file->enhancedFilePaths();
    if (!result.isEmpty() && QFileInfo(result).isFile()) {
        openImageView(m_rightPreviewImage, result);
        file->setIsEnhanced(true);
        m_leftPreviewImage->show();
        return;
    }
    file->setIsEnhanced(false);
    // A result that went must not stay on screen beside its source.
    m_rightPreviewImage->setImage(QImage());
    m_leftPreviewImage->setHidden(m_leftPreviewImage->image().isNull());
}

// ---- Video -----------------------------------------------------------------------------------

void EnhancedFileViewController::showSourceVideo(const std::shared_ptr<FileModel>& file)
{
    stopVideoPreviewPlayback();
    if (m_cloudEnhancePreviewPlaceholderView)
        m_cloudEnhancePreviewPlaceholderView->stopScanAnimation();
    m_previewBox->setCurrentWidget(m_leftVideoView);
    if (m_leftPlayer) {
        m_leftPlayer->stop();
        delete m_leftPlayer;
        m_leftPlayer = nullptr;
    }
    if (!file)
        return;
    // Paused, not playing: the first picture shows and nothing plays until the user clicks.
    auto* player = new QMediaPlayer(this);
    player->setObjectName(QStringLiteral("leftPlayer"));
    player->setVideoOutput(m_leftAVPlayer);
    player->setSource(QUrl::fromLocalFile(file->filePath()));
    player->pause();
    m_leftPlayer = player;
}

void EnhancedFileViewController::showCloudEnhanceCompletedPreview(const std::shared_ptr<FileModel>& file)
{
    showSourceVideo(file);
    m_tipsView->hide();
}

void EnhancedFileViewController::showCloudEnhancePreviewPlaceholder(const std::shared_ptr<FileModel>& file)
{
    stopVideoPreviewPlayback();
    if (m_leftPlayer)
        m_leftPlayer->pause();
    if (!m_cloudEnhancePreviewPlaceholderView) {
        m_cloudEnhancePreviewPlaceholderView = new CloudEnhancePreviewPlaceholderView(m_previewBox->rect(), m_previewBox);
        m_previewBox->addWidget(m_cloudEnhancePreviewPlaceholderView);
    }
    CloudEnhancePreviewPlaceholderView* placeholder = m_cloudEnhancePreviewPlaceholderView;
    placeholder->stopScanAnimation();
    placeholder->updateThumbnail(file ? file->thumbnail() : QImage());
    m_previewBox->setCurrentWidget(placeholder);
    placeholder->startScanAnimation();
}

// ---- Model description card ------------------------------------------------------------------

void EnhancedFileViewController::configureHover(EnhanceModelView* tile, qint64 flag)
{
    if (!tile)
        return;
    bool EnhancedFileViewController::*hover = flag == 1   ? &EnhancedFileViewController::m_isHoverModel1
                                              : flag == 2 ? &EnhancedFileViewController::m_isHoverModel2
                                                          : &EnhancedFileViewController::m_isHoverModel3;
    QPointer<EnhancedFileViewController> self = this;
    QPointer<EnhanceModelView> weakTile = tile;
    tile->setMouseEntered([self, weakTile, hover] {
        if (!self || !weakTile)
            return;
        self.data()->*hover = true;
        DispatchQueue::main().asyncAfter(kHoverDelay, [self, weakTile, hover] {
            if (!self || !weakTile || !(self.data()->*hover))
                return;
            self->m_modelSpecifyView->setModelType(weakTile->modelType());
            self->m_modelSpecifyView->show();
            self->m_modelSpecifyView->raise();
            self->m_modelSpecifyView->showEnhancePlayerView();
        });
    });
    tile->setMouseExited([self, hover] {
        if (!self)
            return;
        self->m_modelSpecifyView->hide();
        self->m_modelSpecifyView->showEnhanceImg();
        self.data()->*hover = false;
    });
}

// ---- Helpers ---------------------------------------------------------------------------------

QList<QImage> EnhancedFileViewController::buttonImages(const QStringList& names)
{
    QList<QImage> images;
    for (const QString& name : names) {
        const QImage image = imageNamed(name);
        if (!image.isNull())
            images.append(image);
    }
    return images;
}
