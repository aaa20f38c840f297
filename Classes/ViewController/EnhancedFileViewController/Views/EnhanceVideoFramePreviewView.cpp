/*
 * Shows one source and result pair at a time and steps through the pairs by slider or timer. Each
 * look asks the provider for the current source and lists its frames again, so pairs written
 * during a run turn up without any notification. Drawing goes through displayFrame(), which also
 * moves the slider and the counter to the pair it drew. Playback keeps its own state in a shared
 * object and lasts only as long as the view holds its timer; moving the slider or showing the
 * first pair ends it.
 */
#include "ViewController/EnhancedFileViewController/Views/EnhanceVideoFramePreviewView.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <tuple>

#include "CustomUI/View/LayerImageView.h"
#include "Dispatch.h"
#include "Utilities/ImageNamed.h"
#include "ViewController/EnhancedFileViewController/Views/EnhancePreviewBar.h"
#include <ZuDizudor/VyTButton.h>

namespace {

constexpr qint64 kMaximumFrames = VideoEnhancementPreviewSource::maximumFrameCount;

// A frame read no larger than the view shows it: a 2560 x 1440 frame decoded whole on every
// tick would stall the main thread. A view not laid out yet gets a modest size.
QImage readScaled(const QString& path, const QWidget& view)
{
    // The size is asked for before decoding, so the reader can scale while it reads. The bound is
    // in device pixels: a 480 x 270 view at a ratio of 2 gets up to 960 x 540.
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    QSize bound = view.size() * view.devicePixelRatioF();
    if (bound.width() < 16 || bound.height() < 16)
        bound = QSize(960, 540);
    // Images are only ever reduced here. The minimum of 1 guards extreme shapes: 5000 x 2 scaled
    // into 960 x 540 would come out with a height of 0.
    if (size.isValid() && (size.width() > bound.width() || size.height() > bound.height()))
        reader.setScaledSize(size.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    // An unreadable file gives a null image, which displayFrame() checks for.
    return reader.read();
}

QLabel* captionLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

// The pair the slider points at: its 0 to 1 stands for the pairs it was last set up with,
// rounded to the nearest, then kept inside the current list.
qint64 sliderIndex(double value, qint64 sliderCount, qint64 frameCount)
{
    // With 5 pairs the span is 4, so 0.5 points at index 2. If the list has grown to 9 since, the
    // result is still 2, the pair the user saw there; if it has shrunk to 2, the clamp gives 1. A
    // value that is not finite counts as 0, and an empty list also gives 0, so callers check for
    // emptiness first.
    const qint64 span = std::max<qint64>(sliderCount, 1) - 1;
    const double scaled = std::isfinite(value) ? value * double(span) : 0.0;
    return std::clamp<qint64>(qint64(std::llround(scaled)), 0, std::max<qint64>(frameCount - 1, 0));
}

} // namespace

// What a running playback keeps besides its timer, shared between the start and the ticks.
struct EnhanceVideoFramePreviewView::Playback
{
    // The source as it was at the start; each tick compares it with the current one to notice that
    // the job has changed.
    VideoEnhancementPreviewSource source;
    Frames frames;
    qint64 nextIndex = 0;
    // Weak, because the timer's block owns this object: a strong pointer back would form a cycle
    // that keeps both alive.
    std::weak_ptr<DispatchTimer> timer;
};

EnhanceVideoFramePreviewView::EnhanceVideoFramePreviewView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("videoPrewView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    buildSides();
    buildControls();
    connect(m_playButton, &QAbstractButton::clicked, this, [this] { togglePlayback(); });
    // This callback is not a Qt connection with a receiver, so nothing disconnects it when the
    // view goes; the guarded pointer makes a late call do nothing.
    QPointer<EnhanceVideoFramePreviewView> self = this;
    m_slider->setValueChanged([self](double) {
        if (self)
            self->sliderChanged();
    });
    updateControls(0, 0);
}

EnhanceVideoFramePreviewView::~EnhanceVideoFramePreviewView()
{
    if (m_playbackTimer)
        m_playbackTimer->cancel();
}

void EnhanceVideoFramePreviewView::buildSides()
{
    auto* sides = new QHBoxLayout;
    // Builds one column, captions above the image. The two labels come back through the reference
    // parameters, the caption bar and the image as a pair. Equal stretches give both sides the
    // same share of the width.
    const auto side = [this, sides](const char* infoName, const char* typeName, const char* resolutionName,
                                    const char* imageName, QLabel*& type, QLabel*& resolution) {
        auto* column = new QVBoxLayout;
        auto* info = new QWidget(this);
        info->setObjectName(QLatin1String(infoName));
        auto* infoLayout = new QHBoxLayout(info);
        infoLayout->setContentsMargins(4, 2, 4, 2);
        type = captionLabel(info, typeName);
        resolution = captionLabel(info, resolutionName);
        infoLayout->addWidget(type);
        infoLayout->addStretch(1);
        infoLayout->addWidget(resolution);
        auto* image = new LayerImageView(this);
        image->setObjectName(QLatin1String(imageName));
        image->setImageScaling(LayerImageView::Scaling::ProportionallyUpOrDown);
        image->setMinimumSize(64, 36);
        column->addWidget(info);
        column->addWidget(image, 1);
        sides->addLayout(column, 1);
        return std::pair{info, image};
    };
    std::tie(m_leftInfoView, m_leftImageView) = side("leftEnhancedInfoView", "leftEnhancedTypeLable", "leftEnhancedResolutionLable",
                                                     "leftPrewImageView", m_leftTypeLabel, m_leftResolutionLabel);
    std::tie(m_rightInfoView, m_rightImageView) =
        side("rightEnhancedInfoView", "rightEnhancedTypeLable", "rightEnhancedResolutionLable", "rightPrewImageView",
             m_rightTypeLabel, m_rightResolutionLabel);
    static_cast<QVBoxLayout*>(layout())->addLayout(sides, 1);
}

void EnhanceVideoFramePreviewView::buildControls()
{
    auto* controls = new QHBoxLayout;
    m_playButton = new VyTButton(this);
    m_playButton->setObjectName(QStringLiteral("playIconBtn"));
    m_playButton->setFixedSize(24, 24);
    setPlayIconImage(QStringLiteral("StartPlayingIcon"));
    m_slider = new EnhancePreviewBar(this);
    m_slider->setObjectName(QStringLiteral("videoSlider"));
    m_slider->setFixedHeight(24);
    m_slider->setTrackColor(VyTColor(QColor(0xC9, 0xCD, 0xD4)));
    m_slider->setThumbSize(QSizeF(24, 14));
    m_frameCountLabel = captionLabel(this, "frameCountLable");
    m_frameCountLabel->setMinimumWidth(48);
    m_frameCountLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    controls->addWidget(m_playButton);
    controls->addWidget(m_slider, 1);
    controls->addWidget(m_frameCountLabel);
    static_cast<QVBoxLayout*>(layout())->addLayout(controls);
}

void EnhanceVideoFramePreviewView::setPlayIconImage(const QString& name)
{
    const QImage image = imageNamed(name);
    // The same image serves all four button states, so the icon does not change on hover or press.
    m_playButton->setButtonStateImages({image, image, image, image});
    m_playButton->setProperty("imageName", name);
}

std::optional<VideoEnhancementPreviewSource> EnhanceVideoFramePreviewView::source() const
{
    return m_sourceProvider ? m_sourceProvider() : std::nullopt;
}

EnhanceVideoFramePreviewView::Frames EnhanceVideoFramePreviewView::currentFrames() const
{
    const std::optional<VideoEnhancementPreviewSource> current = source();
    return current ? current->frames() : Frames();
}

void EnhanceVideoFramePreviewView::setCaptions(const QString& before, const QString& beforeSize, const QString& after,
                                               const QString& afterSize)
{
    m_leftTypeLabel->setText(before);
    m_rightTypeLabel->setText(after);
    m_leftResolutionLabel->setText(beforeSize);
    m_rightResolutionLabel->setText(afterSize);
}

void EnhanceVideoFramePreviewView::updateControls(qint64 frameCount, qint64 index)
{
    // Index 2 of 5 pairs puts the slider at 2/4 = 0.5 and the counter at "3/5". A single pair has
    // no span to divide by, so the slider stays at 0 with "1/1". An index past the end is drawn
    // back to the last pair, and a count of 0 gives position 0 and "0/0".
    const qint64 n = std::min(frameCount, kMaximumFrames);
    const qint64 position = std::max<qint64>(0, std::min(n - 1, index));
    // Remembered so that sliderIndex() later reads the slider against the count it was set for,
    // not against a list that has grown meanwhile.
    m_sliderCount = std::max<qint64>(n, 0);
    m_slider->setValue(n > 1 ? double(position) / double(n - 1) : 0.0);
    m_slider->setEnabled(frameCount > 0);
    m_playButton->setEnabled(frameCount > 0);
    m_frameCountLabel->setText(n > 0 ? QStringLiteral("%1/%2").arg(position + 1).arg(n) : QStringLiteral("0/0"));
}

void EnhanceVideoFramePreviewView::displayFrame(qint64 index, const Frames& frames)
{
    if (index < 0 || index >= kMaximumFrames || index >= frames.size())
        return;
    const VideoEnhancementPreviewSource::Frame& frame = frames.at(index);
    // Both images are read before either view is touched, so a pair with one unreadable half never
    // leaves frames of two different pairs side by side.
    const QImage source = readScaled(frame.inputURL, *m_leftImageView);
    if (source.isNull())
        return;
    const QImage enhanced = readScaled(frame.outputURL, *m_rightImageView);
    if (enhanced.isNull())
        return;
    m_leftImageView->setImage(source);
    m_rightImageView->setImage(enhanced);
    m_displayedInputURL = frame.inputURL;
    updateControls(frames.size(), index);
}

void EnhanceVideoFramePreviewView::showFirstPair()
{
    // Playback stops first, so no later tick draws over the reset. The images are cleared and the
    // controls set before the first pair is tried, because displayFrame() changes nothing on
    // failure and would otherwise leave the old job's frames and count.
    stopPlayback();
    m_leftImageView->setImage(QImage());
    m_rightImageView->setImage(QImage());
    m_displayedInputURL.clear();
    m_rightInfoView->show();
    m_leftInfoView->show();
    const Frames frames = currentFrames();
    updateControls(frames.size(), 0);
    displayFrame(0, frames);
}

void EnhanceVideoFramePreviewView::updateFrameCount()
{
    const Frames frames = currentFrames();
    qint64 position = 0;
    // The shown pair is found again by its input path, not by its former index. If the third of 5
    // is still third among 9, the counter goes from "3/5" to "3/9" and the slider from 0.5 to
    // 0.25. A pair no longer listed counts as position 0.
    if (!m_displayedInputURL.isEmpty()) {
        const auto shown = std::find_if(frames.cbegin(), frames.cend(),
                                        [this](const auto& frame) { return frame.inputURL == m_displayedInputURL; });
        if (shown != frames.cend())
            position = shown - frames.cbegin();
    }
    updateControls(frames.size(), position);
}

void EnhanceVideoFramePreviewView::sliderChanged()
{
    stopPlayback();
    const Frames frames = currentFrames();
    if (frames.isEmpty()) {
        updateControls(0, 0);
        return;
    }
    // Once drawn, the pair sets the slider to its exact position, so a drag between two pairs
    // snaps to the nearer one.
    displayFrame(sliderIndex(m_slider->value(), m_sliderCount, frames.size()), frames);
}

void EnhanceVideoFramePreviewView::togglePlayback()
{
    // The timer doubles as the playing flag, so a second press stops.
    if (m_playbackTimer) {
        stopPlayback();
        return;
    }
    const std::optional<VideoEnhancementPreviewSource> current = source();
    if (!current)
        return;
    Frames frames = current->frames();
    if (frames.isEmpty())
        return;
    // Playback starts at the slider's pair, drawn at once; the first tick takes the next one. From
    // the last pair, start + 1 equals the list's size and the first tick wraps to 0.
    const qint64 start = sliderIndex(m_slider->value(), m_sliderCount, frames.size());
    displayFrame(start, frames);
    auto playback = std::make_shared<Playback>(Playback{*current, std::move(frames), start + 1, {}});
    setPlayIconImage(QStringLiteral("stopIcon"));

    // Ticks run on the main queue: the timer holds the view weakly and draws only while it is
    // still the view's timer, so a stopped or replaced playback never draws.
    QPointer<EnhanceVideoFramePreviewView> self = this;
    auto timer = std::make_shared<DispatchTimer>(DispatchQueue::main(), std::chrono::milliseconds(250), [self, playback] {
        const std::shared_ptr<DispatchTimer> own = playback->timer.lock();
        if (!self || !own || self->m_playbackTimer != own) {
            if (own)
                own->cancel();
            return;
        }
        // The local pointer own keeps the timer alive during the call, even when the tick stops
        // playback and drops the view's reference.
        self->tick(playback);
    });
    // Both references must be in place before start(): a tick that finds no timer in the playback,
    // or a different one in the view, draws nothing.
    playback->timer = timer;
    m_playbackTimer = timer;
    timer->start();
}

void EnhanceVideoFramePreviewView::tick(const std::shared_ptr<Playback>& playback)
{
    // A source that has gone or belongs to another job ends playback and leaves the last drawn
    // pair in place.
    const std::optional<VideoEnhancementPreviewSource> current = source();
    if (!current || !(*current == playback->source)) {
        stopPlayback();
        return;
    }
    // During a run new pairs join until the preview holds all it can show.
    if (playback->frames.size() < kMaximumFrames)
        playback->frames = playback->source.frames();
    if (playback->frames.isEmpty()) {
        // Stopped before the owner's block runs, so the owner finds the view idle. Without a block
        // the view resets itself.
        stopPlayback();
        if (m_playbackEmptied)
            m_playbackEmptied();
        else
            showFirstPair();
        return;
    }
    // Loops to the start: after index 4 of 5 the next is 5, which becomes 0. This also catches a
    // list that has become shorter.
    if (playback->nextIndex >= playback->frames.size())
        playback->nextIndex = 0;
    displayFrame(playback->nextIndex, playback->frames);
    // Advances even when the pair could not be drawn, so one unreadable pair costs a tick and does
    // not hold up the playback.
    ++playback->nextIndex;
}

void EnhanceVideoFramePreviewView::stopPlayback()
{
    // Without a running timer only the icon is set again, so callers need not check whether
    // playback is on.
    if (m_playbackTimer) {
        m_playbackTimer->cancel();
        m_playbackTimer.reset();
    }
    setPlayIconImage(QStringLiteral("StartPlayingIcon"));
}
