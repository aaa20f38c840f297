/*
 * Plays frame sequences as the pointer comes and goes. Entering or leaving calls loadFrames(),
 * which picks a list and starts a timer; each tick runs updateFrame(), which sets the next image
 * and so triggers a repaint. m_isMouseEnter says where the pointer is now, m_curPlayIsEnter which
 * list is playing. They differ when the pointer crosses during a sequence, and updateFrame()
 * compares them at its end. setType() has to fill the lists before there is anything to play.
 */
#include "AnimatedImage.h"

#include <QPainter>
#include <QPointer>

#include <Dispatch.h>

#include "Utilities/ImageNamed.h"

namespace {

constexpr std::chrono::milliseconds kFrameInterval{33};

// An unlisted type gives an empty string, from which frameNames() makes an empty list.
QString familyFormat(quint64 type)
{
    switch (type) {
    case 0: return QStringLiteral("video-%1");
    case 1: return QStringLiteral("image-%1");
    case 6: return QStringLiteral("doc-%1");
    case 7: return QStringLiteral("audio-%1");
    case 9: return QStringLiteral("add-%1");
    default: return {};
    }
}

QList<QImage> loadImages(const QStringList& names)
{
    QList<QImage> images;
    for (const QString& name : names) {
        const QImage image = imageNamed(name);
        if (!image.isNull())
            images.append(image);
    }
    return images;
}

} // namespace

AnimatedImage::AnimatedImage(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    m_isMouseEnter = false;
}

AnimatedImage::AnimatedImage(const QRect& frame, QWidget* parent) : AnimatedImage(parent)
{
    setGeometry(frame);
}

AnimatedImage::~AnimatedImage() = default;  // the timer cancels itself: no tick after this

void AnimatedImage::setImage(const QImage& image)
{
    m_image = image;
    update();
}

QStringList AnimatedImage::frameNames(quint64 type, bool enter)
{
    const QString format = familyFormat(type);
    QStringList names;
    if (format.isEmpty())
        return names;
    const int first = enter ? 0 : 31;
    const int last = enter ? 25 : 54;
    // Two digits, padded with zero: type 1 and i = 3 give "image-03". That makes 26 enter names
    // and 24 exit names.
    for (int i = first; i <= last; ++i)
        names.append(format.arg(i, 2, 10, QLatin1Char('0')));
    return names;
}

void AnimatedImage::setType(quint64 type)
{
    // Neither the shown image nor a running timer is touched, so the new frames appear with the
    // next tick or sequence.
    m_type = type;
    m_mouseEnterframes = loadImages(frameNames(type, true));
    m_mouseExitedframes = loadImages(frameNames(type, false));
}

bool AnimatedImage::isAnimating() const
{
    return m_frameTimer && m_frameTimer->isActive();
}

const QList<QImage>& AnimatedImage::currentFrames() const
{
    return m_curPlayIsEnter ? m_mouseEnterframes : m_mouseExitedframes;
}

void AnimatedImage::loadFrames()
{
    if (isAnimating())
        return;  // the running sequence finishes first
    // Fixes the side for the whole sequence, so a pointer that crosses midway does not switch
    // lists between frames.
    m_curPlayIsEnter = m_isMouseEnter;
    m_currentFrameIndex = 0;
    // An empty family would tick for ever and hold off every later sequence.
    if (currentFrames().isEmpty())
        return;
    QPointer<AnimatedImage> self(this);
    m_frameTimer = std::make_unique<DispatchTimer>(DispatchQueue::main(), kFrameInterval, [self] {
        if (self)
            self->updateFrame();
    });
    m_frameTimer->start();
}

void AnimatedImage::updateFrame()
{
    const QList<QImage> frames = currentFrames();
    if (frames.isEmpty() || !isAnimating())
        return;
    const qint64 count = frames.size();
    // setType() may have put in a shorter list during play; an index beyond its end starts again
    // at 0.
    if (m_currentFrameIndex < 0 || m_currentFrameIndex >= count)
        m_currentFrameIndex = 0;
    setImage(frames.at(m_currentFrameIndex));
    m_currentFrameIndex = (m_currentFrameIndex + 1) % count;
    // The index has already moved on. With 26 frames, drawing frame 24 moves it to 25, which ends
    // the sequence. With a single frame it wraps to 0, equal to count - 1, so that frame is drawn
    // and the first tick is also the last.
    if (m_currentFrameIndex != count - 1)
        return;
    // The timer must be gone before loadFrames() is called, which returns at once while
    // isAnimating() is true.
    m_frameTimer.reset();
    const bool endedEnter = m_curPlayIsEnter;
    // Only the pointer's final side counts: if it left and came back during the enter sequence,
    // nothing follows.
    if (endedEnter && !m_isMouseEnter)
        loadFrames();
    else if (!endedEnter && m_isMouseEnter)
        loadFrames();
}

void AnimatedImage::mouseEntered()
{
    // A repeated enter without a leave is ignored, so it cannot replay the sequence.
    if (m_isMouseEnter)
        return;
    m_isMouseEnter = true;
    loadFrames();
}

void AnimatedImage::mouseExited()
{
    if (!m_isMouseEnter)
        return;
    m_isMouseEnter = false;
    loadFrames();
}

void AnimatedImage::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    mouseEntered();
}

void AnimatedImage::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    mouseExited();
}

void AnimatedImage::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Scaled down proportionally, centred, never up beyond its own size.
    QSizeF drawn = m_image.deviceIndependentSize();
    // A 200 by 100 image in a 100 by 100 widget becomes 100 by 50 and is drawn at (0, 25).
    if (drawn.width() > width() || drawn.height() > height())
        drawn.scale(QSizeF(width(), height()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn);
    painter.drawImage(target, m_image);
}
