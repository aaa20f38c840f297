/*
 * Paints an image scaled to the whole widget inside a rounded clip, then strokes the border. The
 * setters store their value and call update(), so several changes in a row can share one repaint.
 */
#include "RoundedImageView.h"

#include <QPainter>
#include <QPainterPath>

RoundedImageView::RoundedImageView(QWidget* parent) : QWidget(parent) {}

void RoundedImageView::setImage(const QImage& image)
{
    m_image = image;
    update();
}

void RoundedImageView::setCornerRadius(double radius)
{
    m_cornerRadius = qMax(0.0, radius);
    update();
}

void RoundedImageView::setBorder(const QColor& color, double width)
{
    m_borderColor = color;
    m_borderWidth = qMax(0.0, width);
    update();
}

void RoundedImageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    painter.setClipPath(clip);
    if (!m_image.isNull())
        painter.drawImage(QRectF(rect()), m_image);
    if (m_borderWidth > 0 && m_borderColor.isValid() && m_borderColor.alpha() > 0) {
        // A pen is centred on its path, so the path moves in by half the width to keep the whole
        // stroke inside the view: width 4 insets by 2.
        const double inset = m_borderWidth / 2;
        QPainterPath edge;
        edge.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), m_cornerRadius, m_cornerRadius);
        painter.strokePath(edge, QPen(m_borderColor, m_borderWidth));
    }
}
