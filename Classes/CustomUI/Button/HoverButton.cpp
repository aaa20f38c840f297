/*
 * Uses the border width as the hover flag: entering sets it to 1, leaving to 0, and both request a
 * repaint.
 */
#include "HoverButton.h"

#include <QPainter>

#include "Utilities/ColorRepair.h"

HoverButton::HoverButton(QWidget* parent) : QPushButton(parent) {}

HoverButton::HoverButton(const QRect& frame, QWidget* parent) : QPushButton(parent)
{
    setGeometry(frame);
}

void HoverButton::paintEvent(QPaintEvent* event)
{
    // The base class paints first, so the outline lies on top.
    QPushButton::paintEvent(event);
    if (m_borderWidth <= 0)
        return;
    QPainter painter(this);
    // A pen is centred on its path; insetting by half the width, 0.5 for 1 px, keeps the whole
    // line inside the widget.
    const double half = m_borderWidth / 2;
    painter.setPen(QPen(ColorRepair::themeColor().color(), m_borderWidth));
    painter.drawRect(QRectF(rect()).adjusted(half, half, -half, -half));
}

void HoverButton::enterEvent(QEnterEvent* event)
{
    QPushButton::enterEvent(event);
    m_borderWidth = 1;
    update();
}

void HoverButton::leaveEvent(QEvent* event)
{
    QPushButton::leaveEvent(event);
    m_borderWidth = 0;
    update();
}
