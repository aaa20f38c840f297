// The workspace's video frame preview: source and enhanced frames of the current job side by
// side, the slider, the play button and the counter.
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "CustomUI/View/LayerImageView.h"
#include "Dispatch.h"
#include "Model/FileModel.h"
#include "Model/QeZirozazevData.h"
#include "Utilities/ImageNamed.h"
#include "Utilities/Localization.h"
#include "ViewController/EnhancedFileViewController/Views/EnhancePreviewBar.h"
#include <ZuDizudor/VyTButton.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

using Frames = QList<VideoEnhancementPreviewSource::Frame>;
constexpr qint64 kMaximumFrames = VideoEnhancementPreviewSource::maximumFrameCount;

// A frame read no larger than the view shows it: a 2560 x 1440 frame decoded whole on every
// tick would stall the main thread. A view not laid out yet gets a modest size.
QImage readScaled(const QString& path, const QWidget& view)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    QSize bound = view.size() * view.devicePixelRatioF();
    if (bound.width() < 16 || bound.height() < 16)
        bound = QSize(960, 540);
    if (size.isValid() && (size.width() > bound.width() || size.height() > bound.height()))
        reader.setScaledSize(size.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    return reader.read();
}

QLabel* captionLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

} // namespace

// What a running playback keeps besides its timer, shared between the start and the ticks.
struct EnhancedFileViewController::VideoPreviewPlayback
{
    VideoEnhancementPreviewSource source;
    Frames frames;
    qint64 nextIndex = 0;
    std::weak_ptr<DispatchTimer> timer;
};

void EnhancedFileViewController::buildVideoPreview(QWidget* parent)
{
    m_videoPrewView = new QWidget(parent);
    m_videoPrewView->setObjectName(QStringLiteral("videoPrewView"));
    auto* layout = new QVBoxLayout(m_videoPrewView);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* sides = new QHBoxLayout;
    const auto side = [this, sides](const char* infoName, const char* typeName, const char* resolutionName,
                                    const char* imageName, QLabel*& type, QLabel*& resolution) {
        auto* column = new QVBoxLayout;
        auto* info = new QWidget(m_videoPrewView);
        info->setObjectName(QLatin1String(infoName));
        auto* infoLayout = new QHBoxLayout(info);
        infoLayout->setContentsMargins(4, 2, 4, 2);
        type = captionLabel(info, typeName);
        resolution = captionLabel(info, resolutionName);
        infoLayout->addWidget(type);
        infoLayout->addStretch(1);
        infoLayout->addWidget(resolution);
        auto* image = new LayerImageView(m_videoPrewView);
        image->setObjectName(QLatin1String(imageName));
        image->setImageScaling(LayerImageView::Scaling::ProportionallyUpOrDown);
        image->setMinimumSize(64, 36);
        column->addWidget(info);
        column->addWidget(image, 1);
        sides->addLayout(column, 1);
        return std::pair{info, image};
    };
    std::tie(m_leftEnhancedInfoView, m_leftPrewImageView) =
        side("leftEnhancedInfoView", "leftEnhancedTypeLable", "leftEnhancedResolutionLable", "leftPrewImageView",
             m_leftEnhancedTypeLable, m_leftEnhancedResolutionLable);
    std::tie(m_rightEnhancedInfoView, m_rightPrewImageView) =
        side("rightEnhancedInfoView", "rightEnhancedTypeLable", "rightEnhancedResolutionLable", "rightPrewImageView",
             m_rightEnhancedTypeLable, m_rightEnhancedResolutionLable);
    layout->addLayout(sides, 1);

    auto* controls = new QHBoxLayout;
    m_playIconBtn = new VyTButton(m_videoPrewView);
    m_playIconBtn->setObjectName(QStringLiteral("playIconBtn"));
    m_playIconBtn->setFixedSize(24, 24);
    setPlayIconImage(QStringLiteral("StartPlayingIcon"));
    m_videoSlider = new EnhancePreviewBar(m_videoPrewView);
    m_videoSlider->setObjectName(QStringLiteral("videoSlider"));
    m_videoSlider->setFixedHeight(24);
    m_videoSlider->setTrackColor(VyTColor(QColor(0xC9, 0xCD, 0xD4)));
    m_videoSlider->setThumbSize(QSizeF(24, 14));
    m_frameCountLable = captionLabel(m_videoPrewView, "frameCountLable");
    m_frameCountLable->setMinimumWidth(48);
    m_frameCountLable->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    controls->addWidget(m_playIconBtn);
    controls->addWidget(m_videoSlider, 1);
    controls->addWidget(m_frameCountLable);
    layout->addLayout(controls);
    if (auto* box = qobject_cast<QStackedWidget*>(parent))
        box->addWidget(m_videoPrewView);

    connect(m_playIconBtn, &QAbstractButton::clicked, this, [this] { startPlayingPreview(); });
    QPointer<EnhancedFileViewController> self = this;
    m_videoSlider->setValueChanged([self](double) {
        if (self)
            self->videoSliderChanged();
    });
    updateVideoPreviewControls(0, 0);
}

void EnhancedFileViewController::setPlayIconImage(const QString& name)
{
    const QImage image = imageNamed(name);
    m_playIconBtn->setButtonStateImages({image, image, image, image});
    m_playIconBtn->setProperty("imageName", name);
}

std::optional<VideoEnhancementPreviewSource> EnhancedFileViewController::videoPreviewSource() const
{
    if (!m_job || m_job->inpathTemp().isEmpty() || m_job->outpathTemp().isEmpty())
        return std::nullopt;
    return VideoEnhancementPreviewSource(m_job->inpathTemp(), m_job->outpathTemp());
}

void EnhancedFileViewController::updateVideoPreviewControls(qint64 frameCount, qint64 index)
{
    const qint64 n = std::min(frameCount, kMaximumFrames);
    const qint64 position = std::max<qint64>(0, std::min(n - 1, index));
    m_videoPreviewSliderCount = std::max<qint64>(n, 0);
    m_videoSlider->setValue(n > 1 ? double(position) / double(n - 1) : 0.0);
    m_videoSlider->setEnabled(frameCount > 0);
    m_playIconBtn->setEnabled(frameCount > 0);
    m_frameCountLable->setText(n > 0 ? QStringLiteral("%1/%2").arg(position + 1).arg(n) : QStringLiteral("0/0"));
}

void EnhancedFileViewController::displayVideoPreviewFrame(qint64 index, const Frames& frames)
{
    if (index < 0 || index >= kMaximumFrames || index >= frames.size())
        return;
    const VideoEnhancementPreviewSource::Frame& frame = frames.at(index);
    const QImage source = readScaled(frame.inputURL, *m_leftPrewImageView);
    if (source.isNull())
        return;
    const QImage enhanced = readScaled(frame.outputURL, *m_rightPrewImageView);
    if (enhanced.isNull())
        return;
    m_leftPrewImageView->setImage(source);
    m_rightPrewImageView->setImage(enhanced);
    m_videoPreviewDisplayedInputURL = frame.inputURL;
    updateVideoPreviewControls(frames.size(), index);
}

void EnhancedFileViewController::updateTableSelectionVideo()
{
    stopVideoPreviewPlayback();
    m_leftPrewImageView->setImage(QImage());
    m_rightPrewImageView->setImage(QImage());
    m_videoPreviewDisplayedInputURL.clear();
    // The frame preview is a page of the preview box: showing it makes it the current page.
    m_previewBox->setCurrentWidget(m_videoPrewView);
    m_rightEnhancedInfoView->show();
    m_leftEnhancedInfoView->show();
    const std::optional<VideoEnhancementPreviewSource> source = videoPreviewSource();
    const Frames frames = source ? source->frames() : Frames();
    updateVideoPreviewControls(frames.size(), 0);
    displayVideoPreviewFrame(0, frames);
}

void EnhancedFileViewController::updateEnhancingVideoFrameCount()
{
    const std::optional<VideoEnhancementPreviewSource> source = videoPreviewSource();
    const Frames frames = source ? source->frames() : Frames();
    qint64 position = 0;
    if (!m_videoPreviewDisplayedInputURL.isEmpty()) {
        const auto shown = std::find_if(frames.cbegin(), frames.cend(), [this](const auto& frame) {
            return frame.inputURL == m_videoPreviewDisplayedInputURL;
        });
        if (shown != frames.cend())
            position = shown - frames.cbegin();
    }
    updateVideoPreviewControls(frames.size(), position);
}

// The pair the slider points at: its 0 to 1 stands for the pairs it was last set up with,
// rounded to the nearest, then kept inside the current list.
static qint64 sliderIndex(double value, qint64 sliderCount, qint64 frameCount)
{
    const qint64 span = std::max<qint64>(sliderCount, 1) - 1;
    const double scaled = std::isfinite(value) ? value * double(span) : 0.0;
    return std::clamp<qint64>(qint64(std::llround(scaled)), 0, std::max<qint64>(frameCount - 1, 0));
}

void EnhancedFileViewController::videoSliderChanged()
{
    stopVideoPreviewPlayback();
    const std::optional<VideoEnhancementPreviewSource> source = videoPreviewSource();
    const Frames frames = source ? source->frames() : Frames();
    if (frames.isEmpty()) {
        updateVideoPreviewControls(0, 0);
        return;
    }
    displayVideoPreviewFrame(sliderIndex(m_videoSlider->value(), m_videoPreviewSliderCount, frames.size()), frames);
}

void EnhancedFileViewController::startPlayingPreview()
{
    if (m_videoPreviewPlaybackTimer) {
        stopVideoPreviewPlayback();
        return;
    }
    const std::optional<VideoEnhancementPreviewSource> source = videoPreviewSource();
    if (!source)
        return;
    Frames frames = source->frames();
    if (frames.isEmpty())
        return;
    const qint64 start = sliderIndex(m_videoSlider->value(), m_videoPreviewSliderCount, frames.size());
    displayVideoPreviewFrame(start, frames);
    auto playback = std::make_shared<VideoPreviewPlayback>(VideoPreviewPlayback{*source, std::move(frames), start + 1, {}});
    setPlayIconImage(QStringLiteral("stopIcon"));

    // Ticks run on the main queue: the timer holds the page weakly and draws only while it is
    // still the page's timer, so a stopped or replaced playback never draws.
    QPointer<EnhancedFileViewController> self = this;
    auto timer = std::make_shared<DispatchTimer>(DispatchQueue::main(), std::chrono::milliseconds(250), [self, playback] {
        const std::shared_ptr<DispatchTimer> own = playback->timer.lock();
        if (!self || !own || self->m_videoPreviewPlaybackTimer != own) {
            if (own)
                own->cancel();
            return;
        }
        const std::optional<VideoEnhancementPreviewSource> current = self->videoPreviewSource();
        if (!current || !(*current == playback->source)) {
            self->stopVideoPreviewPlayback();
            return;
        }
        // During a run new pairs join until the preview holds all it can show.
        if (playback->frames.size() < kMaximumFrames)
            playback->frames = playback->source.frames();
        if (playback->frames.isEmpty()) {
            self->stopVideoPreviewPlayback();
            self->updateTableSelectionVideo();
            return;
        }
        if (playback->nextIndex >= playback->frames.size())
            playback->nextIndex = 0;
        self->displayVideoPreviewFrame(playback->nextIndex, playback->frames);
        ++playback->nextIndex;
    });
    playback->timer = timer;
    if (m_videoPreviewPlaybackTimer)
        m_videoPreviewPlaybackTimer->cancel();
    m_videoPreviewPlaybackTimer = timer;
    timer->start();
}

void EnhancedFileViewController::stopVideoPreviewPlayback()
{
    if (m_videoPreviewPlaybackTimer) {
        m_videoPreviewPlaybackTimer->cancel();
        m_videoPreviewPlaybackTimer.reset();
    }
    if (m_playIconBtn)
        setPlayIconImage(QStringLiteral("StartPlayingIcon"));
}

void EnhancedFileViewController::showRunFramePreview()
{
    m_previewBox->setCurrentWidget(m_videoPrewView);
    m_leftEnhancedTypeLable->setText(localizedString("Before"));
    m_rightEnhancedTypeLable->setText(localizedString("After"));
    const QList<std::shared_ptr<FileModel>> files = fileModels();
    m_leftEnhancedResolutionLable->setText(files.isEmpty() ? QString() : pixelText(files.constFirst()->size()));
    const std::shared_ptr<FileModel> file = fileAt(m_currentRow);
    m_rightEnhancedResolutionLable->setText(file ? pixelText(outputSize(*file)) : QString());
    updateTableSelectionVideo();
}

void EnhancedFileViewController::showVideoEnhancementResult()
{
    m_previewBox->setCurrentWidget(m_videoPrewView);
    updateTableSelectionVideo();
    if (auto* tips = m_tipsView->findChild<QLabel*>()) {
        tips->setText(localizedString("You can preview up to 10 frames. Save the video to view the fully enhanced version.")
                          .replace(QStringLiteral("10"), QString::number(kMaximumFrames)));
    }
    m_tipsView->show();
}
