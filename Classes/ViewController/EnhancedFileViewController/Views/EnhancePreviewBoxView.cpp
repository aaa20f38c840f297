#include "ViewController/EnhancedFileViewController/Views/EnhancePreviewBoxView.h"

#include <QAudioOutput>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QMouseEvent>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QVideoWidget>

#include <chrono>
#include <functional>

#include "CustomUI/View/ScanView.h"
#include "CustomUI/View/ZoomImageView.h"
#include "Dispatch.h"
#include "DispatchClock.h"
#include "ViewController/EnhancedFileViewController/CloudEnhancePreviewPlaceholderView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceImageSplitView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceVideoFramePreviewView.h"
#include <ZuDizudor/VyTView.h>

namespace {

// The split view draws view-sized renditions scaled by at most 3: a longer side than this is
// never needed on screen, so a large result is read scaled instead of held whole.
constexpr int kSplitImageMaxSide = 4096;
constexpr int kScanDurationMs = 2000;
constexpr int kScanLineHeight = 60;
// About 60 frames a second while the line moves.
constexpr std::chrono::milliseconds kScanFrame{16};

template <class T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QLabel* infoLabel(const char* name, bool bold)
{
    auto* label = named(new QLabel, name);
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

// A click on the source video plays or pauses it; the box answers for the player it holds now.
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

} // namespace

EnhancePreviewBoxView::EnhancePreviewBoxView(QWidget* parent) : QStackedWidget(parent)
{
    setObjectName(QStringLiteral("previewBox"));
    buildSingle();
    buildSideBySide();
    buildSplit();
    buildVideo();
    m_framePreview = new EnhanceVideoFramePreviewView(this);
    addWidget(m_framePreview);
    buildScanLine();
}

EnhancePreviewBoxView::~EnhancePreviewBoxView()
{
    if (m_scanTimer)
        m_scanTimer->cancel();
}

void EnhancePreviewBoxView::buildScanLine()
{
    m_scanView = new ScanView(this);
    m_scanView->setObjectName(QStringLiteral("scanView"));
    m_scanView->hide();
    m_animation = new QVariantAnimation(this);
    m_animation->setObjectName(QStringLiteral("positionAnimation"));
    m_animation->setDuration(kScanDurationMs);
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { m_scanView->move(0, value.toInt()); });
}

void EnhancePreviewBoxView::startScanAnimation()
{
    // While the placeholder is shown, its own bar is the only scan: the line would sweep over it
    // a second time.
    if (m_placeholder && currentWidget() == m_placeholder) {
        if (m_scanTimer)
            m_scanTimer->cancel();
        m_scanTimer.reset();
        m_animation->stop();
        m_scanView->hide();
        m_placeholder->startScanAnimation();
        return;
    }
    if (m_placeholder)
        m_placeholder->stopScanAnimation();
    m_scanView->setGeometry(0, -kScanLineHeight, width(), kScanLineHeight);
    m_scanView->raise();
    m_scanView->show();
    // From just above the box's top to just below its bottom, again and again.
    m_animation->stop();
    m_animation->setStartValue(-kScanLineHeight);
    m_animation->setEndValue(height());
    m_animation->setCurrentTime(0);
    // Time comes from the Dispatch clock, not from Qt's animation timer, so it can be driven.
    const DispatchTime started = DispatchClock::current().now();
    QPointer<EnhancePreviewBoxView> self = this;
    m_scanTimer = std::make_unique<DispatchTimer>(DispatchQueue::main(), kScanFrame, [self, started] {
        if (!self || !self->m_scanTimer)
            return;
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(DispatchClock::current().now() - started);
        self->m_animation->setCurrentTime(int(elapsed.count() % kScanDurationMs));
        if (self->m_scanView->width() != self->width())
            self->m_scanView->resize(self->width(), kScanLineHeight);
        self->m_animation->setEndValue(self->height());
    });
    m_scanTimer->start();
}

void EnhancePreviewBoxView::stopScanAnimation()
{
    if (m_scanTimer)
        m_scanTimer->cancel();
    m_scanTimer.reset();
    m_animation->stop();
    // The window stays resizable throughout: nothing to give back.
    m_scanView->hide();
    if (m_placeholder)
        m_placeholder->stopScanAnimation();
}

void EnhancePreviewBoxView::buildSingle()
{
    m_previewBoxView = named(new QWidget(this), "previewBoxView");
    auto* single = new QVBoxLayout(m_previewBoxView);
    single->setContentsMargins(0, 0, 0, 0);
    m_originImg = named(new ZoomImageView(m_previewBoxView), "originImg");
    single->addWidget(m_originImg);
    addWidget(m_previewBoxView);
}

void EnhancePreviewBoxView::buildSideBySide()
{
    // Each picture in its own container, with its caption and size on top.
    m_previewSubfieldView = named(new QWidget(this), "previewSubfieldView");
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
    m_infoTypeLable = infoLabel("infoTypeLable", true);
    m_infoResolutionLable = infoLabel("infoResolutionLable", false);
    m_infoTypeEnhancedLable = infoLabel("infoTypeEnhancedLable", true);
    m_infoResolutionEnhancedLable = infoLabel("infoResolutionEnhancedLable", false);
    infoPill(m_leftImageContainer, "pixelInfoView", m_infoTypeLable, m_infoResolutionLable)->raise();
    infoPill(m_rightImageContainer, "enhancedPixelInfoVIew", m_infoTypeEnhancedLable, m_infoResolutionEnhancedLable)->raise();
    addWidget(m_previewSubfieldView);
}

void EnhancePreviewBoxView::buildSplit()
{
    // The result behind, the source left of the divider.
    m_previewSplitView = named(new EnhanceImageSplitView(this), "previewSplitView");
    m_splitInfoTypeLable = infoLabel("splitInfoTypeLable", true);
    m_splitInfoResolutionLable = infoLabel("splitInfoResolutionLable", false);
    m_splitInfoTypeEnhancedLable = infoLabel("splitInfoTypeEnhancedLable", true);
    m_splitInfoResolutionEnhancedLable = infoLabel("splitInfoResolutionEnhancedLable", false);
    VyTView* before = infoPill(m_previewSplitView, "splitPixelInfoView", m_splitInfoTypeLable, m_splitInfoResolutionLable);
    VyTView* after =
        infoPill(m_previewSplitView, "splitEnhancedPixelInfoVIew", m_splitInfoTypeEnhancedLable, m_splitInfoResolutionEnhancedLable);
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
    addWidget(m_previewSplitView);
}

void EnhancePreviewBoxView::buildVideo()
{
    m_leftVideoView = named(new QWidget(this), "leftVideoView");
    auto* video = new QVBoxLayout(m_leftVideoView);
    video->setContentsMargins(0, 0, 0, 0);
    m_leftAVPlayer = named(new QVideoWidget(m_leftVideoView), "leftAVPlayer");
    video->addWidget(m_leftAVPlayer);
    m_leftAVPlayer->setCursor(Qt::PointingHandCursor);
    m_leftAVPlayer->installEventFilter(new ClickToPlay(m_leftAVPlayer, [this] { toggleSourceVideo(); }));
    addWidget(m_leftVideoView);
}

void EnhancePreviewBoxView::toggleSourceVideo()
{
    if (!m_leftPlayer)
        return;
    if (m_leftPlayer->playbackState() == QMediaPlayer::PlayingState) {
        m_leftPlayer->pause();
        return;
    }
    // Sound only once the user plays: a box that only shows the video needs no sound device.
    if (!m_leftPlayer->audioOutput())
        m_leftPlayer->setAudioOutput(new QAudioOutput(m_leftPlayer));
    m_leftPlayer->play();
}

void EnhancePreviewBoxView::showComparison(const QString& sourcePath, const QString& resultPath)
{
    setCurrentWidget(m_previewSplitView);
    m_previewSplitView->setOverlayImage(readSplitImage(sourcePath));
    m_previewSplitView->setBackgroundImage(readSplitImage(resultPath));
}

void EnhancePreviewBoxView::showSplit(const QString& sourcePath, const QString& resultPath)
{
    setCurrentWidget(m_previewSplitView);
    m_previewSplitView->setScaleValue(1.0);
    if (!sourcePath.isEmpty())
        m_previewSplitView->setOverlayImage(readSplitImage(sourcePath));
    if (!resultPath.isEmpty())
        m_previewSplitView->setBackgroundImage(readSplitImage(resultPath));
}

void EnhancePreviewBoxView::setComparisonCaptions(const QString& before, const QString& sourceSize, const QString& after,
                                                  const QString& resultSize)
{
    for (QLabel* label : {m_infoTypeLable, m_splitInfoTypeLable})
        label->setText(before);
    for (QLabel* label : {m_infoResolutionLable, m_splitInfoResolutionLable})
        label->setText(sourceSize);
    for (QLabel* label : {m_infoTypeEnhancedLable, m_splitInfoTypeEnhancedLable})
        label->setText(after);
    for (QLabel* label : {m_infoResolutionEnhancedLable, m_splitInfoResolutionEnhancedLable})
        label->setText(resultSize);
    for (QLabel* label : {m_infoTypeLable, m_infoTypeEnhancedLable, m_splitInfoTypeLable, m_splitInfoTypeEnhancedLable})
        label->show();
    // The side-by-side captions float in their containers: they take the size of their texts.
    for (QLabel* label : {m_infoTypeLable, m_infoTypeEnhancedLable})
        label->parentWidget()->adjustSize();
}

void EnhancePreviewBoxView::showSourceVideo(const QString& path)
{
    m_framePreview->stopPlayback();
    if (m_placeholder)
        m_placeholder->stopScanAnimation();
    setCurrentWidget(m_leftVideoView);
    if (m_leftPlayer) {
        m_leftPlayer->stop();
        delete m_leftPlayer;
        m_leftPlayer = nullptr;
    }
    if (path.isEmpty())
        return;
    // Paused, not playing: the first picture shows and nothing plays until the user clicks.
    auto* player = new QMediaPlayer(this);
    player->setObjectName(QStringLiteral("leftPlayer"));
    player->setVideoOutput(m_leftAVPlayer);
    player->setSource(QUrl::fromLocalFile(path));
    player->pause();
    m_leftPlayer = player;
}

void EnhancePreviewBoxView::pauseSourceVideo()
{
    if (m_leftPlayer)
        m_leftPlayer->pause();
}

void EnhancePreviewBoxView::showPlaceholder(const QImage& thumbnail)
{
    m_framePreview->stopPlayback();
    pauseSourceVideo();
    if (!m_placeholder) {
        m_placeholder = new CloudEnhancePreviewPlaceholderView(rect(), this);
        addWidget(m_placeholder);
    }
    m_placeholder->stopScanAnimation();
    m_placeholder->updateThumbnail(thumbnail);
    setCurrentWidget(m_placeholder);
    m_placeholder->startScanAnimation();
}
