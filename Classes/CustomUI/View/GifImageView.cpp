/*
 * Decodes a GIF into a list of frames with a parallel list of delays, then steps through them with
 * delayed tasks on the main queue. Each displayNextFrame() shows a frame and has
 * scheduleNextFrame() queue the following call, so the animation is a chain, not a repeating
 * timer. m_timerGeneration controls the chain: a queued task acts only if the number it captured
 * is still current, so raising the number cancels whatever is waiting.
 */
#include "GifImageView.h"

#include <QImageReader>
#include <QPainter>
#include <QPointer>

#include <cmath>

#include <Bundle.h>
#include <Dispatch.h>

namespace {
// Our own resources are small; the cap only stops a broken file from decoding for ever.
constexpr int kMaxFrames = 2000;
constexpr double kDefaultDelaySeconds = 0.1;
} // namespace

GifImageView::GifImageView(QWidget* parent) : QWidget(parent) {}

GifImageView::GifImageView(const QRect& frame, QWidget* parent) : GifImageView(parent)
{
    setGeometry(frame);
}

GifImageView::~GifImageView()
{
    stop();
}

void GifImageView::setImage(const QImage& image)
{
    m_image = image;
    update();
}

void GifImageView::loadGIFWithImageName(const QString& name)
{
    loadGIFWithPath(Bundle::pathForResource(name, QStringLiteral("gif")));
}

void GifImageView::loadGIFWithPath(const QString& path)
{
    m_frames.clear();
    m_delaysMs.clear();
    m_currentFrameIndex = 0;
    if (path.isEmpty())
        return;  // a chain still running finds no frames at its next tick and ends
    QImageReader reader(path, "gif");
    while (m_frames.size() < kMaxFrames && reader.canRead()) {
        const QImage frame = reader.read();
        if (frame.isNull())
            break;
        m_frames.append(frame);
        m_delaysMs.append(reader.nextImageDelay());
    }
    if (m_frames.size() > 1) {
        stop();
        scheduleNextFrame(frameDurationAtIndex(0));
    }
}

double GifImageView::frameDurationAtIndex(qint64 index) const
{
    if (index < 0 || index >= m_delaysMs.size())
        return kDefaultDelaySeconds;
    const int ms = m_delaysMs.at(index);
    // A delay of 0 would spin the main thread.
    return ms > 0 ? ms / 1000.0 : kDefaultDelaySeconds;
}

void GifImageView::stop()
{
    // The queued task stays in the queue; when it fires it finds its number outdated and does
    // nothing.
    ++m_timerGeneration;
    m_timerPending = false;
}

void GifImageView::resume()
{
    displayNextFrame();
}

void GifImageView::displayNextFrame()
{
    m_timerPending = false;
    if (m_frames.isEmpty())
        return;
    // The remainder wraps the index: with 3 frames, index 2 goes to 3 % 3 = 0.
    m_currentFrameIndex = (m_currentFrameIndex + 1) % m_frames.size();
    setImage(m_frames.at(m_currentFrameIndex));
    stop();
    scheduleNextFrame(frameDurationAtIndex(m_currentFrameIndex));
}

void GifImageView::scheduleNextFrame(double seconds)
{
    const quint64 generation = ++m_timerGeneration;
    m_timerPending = true;
    // The pointer turns null when the view is destroyed, so a task that fires later has nothing to
    // call.
    QPointer<GifImageView> self(this);
    const auto delay = std::chrono::milliseconds(std::llround(seconds * 1000));
    DispatchQueue::main().asyncAfter(delay, [self, generation] {
        if (self && self->m_timerGeneration == generation)
            self->displayNextFrame();
    });
}

void GifImageView::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Frames are only ever shrunk: 200 x 100 in a 100 x 100 view is drawn 100 x 50, with 25 points
    // free above and below.
    QSizeF drawn = m_image.deviceIndependentSize();
    if (drawn.width() > width() || drawn.height() > height())
        drawn.scale(QSizeF(width(), height()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn);
    painter.drawImage(target, m_image);
}
