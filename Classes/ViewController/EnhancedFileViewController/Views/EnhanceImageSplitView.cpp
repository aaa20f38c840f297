/*
 * Paints two images through one zoomed frame and reveals the upper one as far as the divider.
 * m_dividerPosition is kept in unzoomed units, so the line's x in the view is m_dividerPosition *
 * m_scaleValue. New images, zooms and resizes go through invalidate(), and the next paint remakes
 * both renditions; divider moves only call layoutDivider() and update(). Code that changes the
 * position or the scale must call layoutDivider() too, since the line is a child widget with its
 * own geometry.
 */
#include "EnhanceImageSplitView.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

#include <Utilities/ImageNamed.h>

namespace {

// The handle sits 240 px above the divider's lower edge, centred on the line.
constexpr int kHandleSize = 52;
constexpr int kHandleLift = 240;

// As wide as the handle, with the 1 px line down its middle. It lets the mouse through, so a press
// on the handle reaches the split view.
class DividerView : public QWidget {
public:
    explicit DividerView(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRectF(width() / 2.0 - 0.5, 0, 1, height()), Qt::white);
        const QImage handle = imageNamed(QStringLiteral("enhanceView.split"));
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // In a 600 px divider the handle covers y 308 to 360; a divider shorter than 292 px cuts
        // it off at the top.
        painter.drawImage(QRectF(0, height() - kHandleLift - kHandleSize, kHandleSize, kHandleSize), handle);
    }
};

// Largest centred rectangle with the image's aspect inside frame. A 4000 x 2000 image in 800 x 600
// gets k = min(0.2, 0.3) = 0.2, so 800 x 400 starting 100 down. An empty image or frame gives an
// empty rectangle.
QRectF fitted(const QSizeF& image, const QRectF& frame)
{
    if (image.isEmpty() || frame.isEmpty())
        return {};
    const double k = std::min(frame.width() / image.width(), frame.height() / image.height());
    const QSizeF size = image * k;
    return QRectF(frame.center().x() - size.width() / 2, frame.center().y() - size.height() / 2, size.width(),
                  size.height());
}

} // namespace

EnhanceImageSplitView::EnhanceImageSplitView(QWidget* parent) : QWidget(parent)
{
    setUp();
}

EnhanceImageSplitView::EnhanceImageSplitView(const QRect& frame, QWidget* parent) : QWidget(parent)
{
    setUp();
    setGeometry(frame);
    layoutDivider();
}

void EnhanceImageSplitView::setUp()
{
    m_overlayImage = imageNamed(QStringLiteral("img2"));
    m_backgroundImage = imageNamed(QStringLiteral("img1"));
    m_dividerView = new DividerView(this);
    m_dividerView->raise();
    // Without tracking, move events come only while a button is held, and the hover cursor would
    // not change.
    setMouseTracking(true);
    layoutDivider();
}

void EnhanceImageSplitView::setBackgroundImage(const QImage& image)
{
    m_backgroundImage = image;
    invalidate();
}

void EnhanceImageSplitView::setOverlayImage(const QImage& image)
{
    m_overlayImage = image;
    invalidate();
}

// Keeps the line under the last pointer x: with the pointer at 400, a zoom from 1 to 2 changes the
// position from 400 to 200, and 200 * 2 is 400 again. The negated test also turns away NaN.
void EnhanceImageSplitView::setScaleValue(double scaleValue)
{
    if (!(scaleValue > 0) || !std::isfinite(scaleValue))
        return;
    m_scaleValue = scaleValue;
    m_dividerPosition = m_mouseEventPosition / scaleValue;
    invalidate();
    layoutDivider();
}

// Takes unzoomed units and does not limit them. m_mouseEventPosition stays as it was, so the next
// setScaleValue() places the divider from that instead.
void EnhanceImageSplitView::setDividerPosition(double position)
{
    m_dividerPosition = position;
    layoutDivider();
    update();
}

// An 800 x 600 view gives (-400, -300, 1600, 1200) at zoom 2 and (200, 150, 400, 300) at zoom 0.5.
QRectF EnhanceImageSplitView::backgroundFrame() const
{
    const double w = width();
    const double h = height();
    const double s = m_scaleValue;
    return QRectF(w / 2 - w * s / 2, h / 2 - h * s / 2, w * s, h * s);
}

// In an 800 px view at zoom 0.5, position 1000 puts the line at 500 and the mask spans 200 to 500.
// A divider left of the frame gives zero width, not a negative one.
QRectF EnhanceImageSplitView::maskRect() const
{
    const QRectF frame = backgroundFrame();
    const double right = m_dividerPosition * m_scaleValue;
    return QRectF(frame.x(), frame.y(), std::max(0.0, right - frame.x()), frame.height());
}

QRectF EnhanceImageSplitView::dividerFrame() const
{
    const QRectF frame = backgroundFrame();
    const double x = m_dividerPosition * m_scaleValue - 0.5;
    // Zoomed in, the line spans the whole view; zoomed out, the shrunken image it divides.
    if (m_scaleValue >= 1)
        return QRectF(x, 0, 1, height());
    return QRectF(x, frame.y(), 1, frame.height());
}

void EnhanceImageSplitView::layoutDivider()
{
    const QRectF line = dividerFrame();
    const double centre = line.x() + 0.5;
    m_dividerView->setGeometry(QRectF(centre - kHandleSize / 2.0, line.y(), kHandleSize, line.height()).toRect());
}

void EnhanceImageSplitView::invalidate()
{
    m_renditionsValid = false;
    update();
}

// The pixmap has device pixels while the painter works in view units, so the result stays sharp on
// high-density screens. A null image gives a fully transparent pixmap.
QPixmap EnhanceImageSplitView::rendition(const QImage& image) const
{
    const double dpr = devicePixelRatioF();
    QPixmap pixmap(size() * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    if (image.isNull())
        return pixmap;
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF target = fitted(image.deviceIndependentSize(), backgroundFrame());
    const QRectF visible = target.intersected(QRectF(rect()));
    if (visible.isEmpty())
        return pixmap;
    // Only the visible part of the source is scaled: a zoomed 8000 px photo stays cheap.
    const double kx = image.width() / target.width();
    // kx and ky are source pixels per view unit. An 8000 px wide image shown 1600 wide gives kx =
    // 5; if the view shows 800 units starting 400 in, the source part starts at 2000 and is 4000
    // wide.
    const double ky = image.height() / target.height();
    const QRectF source((visible.x() - target.x()) * kx, (visible.y() - target.y()) * ky, visible.width() * kx,
                        visible.height() * ky);
    painter.drawImage(visible, image, source);
    return pixmap;
}

void EnhanceImageSplitView::paintEvent(QPaintEvent*)
{
    // Remaking waits until here, so several setters in a row cost one pass.
    if (!m_renditionsValid) {
        m_backgroundRendition = rendition(m_backgroundImage);
        m_overlayRendition = rendition(m_overlayImage);
        m_renditionsValid = true;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_backgroundRendition);
    // The clip covers the overlay only; the background is already painted in full beneath it.
    painter.setClipRect(maskRect());
    painter.drawPixmap(0, 0, m_overlayRendition);
}

void EnhanceImageSplitView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    invalidate();
    layoutDivider();
}

void EnhanceImageSplitView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const double x = event->position().x();
    m_mouseEventPosition = x;
    m_dividerPosition = x / m_scaleValue;
    layoutDivider();
    update();
}

void EnhanceImageSplitView::mouseMoveEvent(QMouseEvent* event)
{
    const double x = event->position().x();
    if (!(event->buttons() & Qt::LeftButton)) {
        // Over the divider the pointer shows that it can be dragged sideways.
        if (m_dividerView->geometry().contains(event->position().toPoint()))
            setCursor(Qt::SplitHCursor);
        else
            unsetCursor();
        return;
    }
    m_mouseEventPosition = x;
    const double s = m_scaleValue;
    // At zoom 2 in an 800 px view the position stays within 0 to 400, which is 0 to 800 on screen.
    m_dividerPosition = std::max(0.0, std::min(x / s, width() / s));
    layoutDivider();
    update();
}
