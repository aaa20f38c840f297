/*
 * Paints the thumb in layers from the stored values: the outer glow, the fill over it, then the
 * two inner shadows. The layers share one path, built for each paint, so they line up after a
 * resize.
 */
#include "QeCapsuleThumbView.h"

#include <QPainter>

#include "CustomUI/View/ShadowBlur.h"

namespace {

// The design's offsets point y up; the painter's y points down.
QPointF flipped(const QSizeF& offset)
{
    // The default (2, -2) becomes (2, 2), which is to the right and down on screen.
    return QPointF(offset.width(), -offset.height());
}

} // namespace

QeCapsuleThumbView::QeCapsuleThumbView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QPainterPath QeCapsuleThumbView::capsulePathInBounds(const QRectF& rect) const
{
    // At most half the shorter side: 12 in a rectangle 19 high becomes 9.5, a full half circle.
    // The lower bound covers a rectangle of negative size.
    const double radius = std::max(0.0, std::min(m_cornerRadius, std::min(rect.width(), rect.height()) / 2));
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

void QeCapsuleThumbView::drawOuterShadowAndFill(QPainter& painter, const QPainterPath& shape)
{
    // With neither blur nor offset the shadow would lie exactly under the fill, so it is left out.
    if (m_outerShadowBlur > 0 || !m_outerShadowOffset.isNull())
        painter.drawImage(0, 0, ShadowBlur::shadowImage(shape, size(), m_outerShadowColor, flipped(m_outerShadowOffset),
                                                         m_outerShadowBlur, false));
    painter.fillPath(shape, m_fillColor);
}

void QeCapsuleThumbView::drawInsetShadowWithShape(QPainter& painter, const QPainterPath& shape, const QColor& color,
                                                  const QSizeF& offset, double blur)
{
    if (!(blur > 0))
        return;
    // The clip keeps the shadow inside the capsule, and restoring the painter stops it from
    // reaching later drawing.
    painter.save();
    painter.setClipPath(shape);
    painter.drawImage(0, 0, ShadowBlur::shadowImage(shape, size(), color, flipped(offset), blur, true));
    painter.restore();
}

void QeCapsuleThumbView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset leaves room for the smoothed edge inside the widget.
    const QPainterPath shape = capsulePathInBounds(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    drawOuterShadowAndFill(painter, shape);
    drawInsetShadowWithShape(painter, shape, m_inset1Color, m_inset1Offset, m_inset1Blur);
    drawInsetShadowWithShape(painter, shape, m_inset2Color, m_inset2Offset, m_inset2Blur);
}
