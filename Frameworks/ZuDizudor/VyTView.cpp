/*
 * Paints a rounded rectangle from the stored colours, border width and radius. Each setter stores
 * its value and asks for a repaint; drawBackground() does the drawing with the caller's painter
 * and restores that painter's state afterwards.
 */
#include "VyTView.h"

#include <QPainter>
#include <QPainterPath>

VyTView::VyTView(QWidget* parent) : QWidget(parent) {}

void VyTView::setBackgroundColor(const VyTColor& color)
{
    m_backgroundColor = color;
    update();
}

void VyTView::setBorderColor(const VyTColor& color)
{
    m_borderColor = color;
    update();
}

void VyTView::setBorderWidth(double width)
{
    m_borderWidth = qMax(0.0, width);
    update();
}

void VyTView::setCornerRadius(double radius)
{
    m_cornerRadius = qMax(0.0, radius);
    update();
}

void VyTView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawBackground(painter);
}

void VyTView::drawBackground(QPainter& painter) const
{
    const QColor fill = m_backgroundColor.color();
    const QColor border = m_borderColor.color();
    const bool drawBorder = m_borderWidth > 0 && border.isValid() && border.alpha() > 0;
    if ((!fill.isValid() || fill.alpha() == 0) && !drawBorder)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, m_cornerRadius > 0);
    // A pen is centred on its path, so the path moves in by half the border width to keep the
    // stroke inside the view: a 2 px border on a 100 px wide view runs from x = 1 to x = 99.
    const double inset = drawBorder ? m_borderWidth / 2 : 0;
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath path;
    path.addRoundedRect(r, m_cornerRadius, m_cornerRadius);
    if (fill.isValid() && fill.alpha() > 0)
        painter.fillPath(path, fill);
    if (drawBorder)
        painter.strokePath(path, QPen(border, m_borderWidth));
    painter.restore();
}
