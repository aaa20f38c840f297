/*
 * Paints a scroll bar as a bare knob: the style supplies the slider rectangle, knobRect() cuts it
 * down to a thin bar and knobColor() picks the fill from the flag that the enter and leave events
 * set.
 */
#include "QeScroller.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionSlider>

QeScroller::QeScroller(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent)
{
    // Hover must not repaint by itself: the highlight shows with the next redraw.
    setAttribute(Qt::WA_Hover, false);
}

QRectF QeScroller::baseKnobRect() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
}

QRectF QeScroller::knobRect() const
{
    // The bar keeps the right or bottom edge of the style's rectangle: a slider at x 0 and 15 wide
    // becomes x 7 and 8 wide.
    QRectF r = baseKnobRect();
    if (isHoriz()) {
        r.setY(r.y() + r.height() - 8);
        r.setHeight(8);
    } else {
        r.setX(r.x() + r.width() - 8);
        r.setWidth(8);
    }
    return r;
}

QColor QeScroller::knobColor() const
{
    // Tested before the highlight, so the pointer has no effect on this colour.
    if (!isHoriz() && m_isZip)
        return {191, 205, 242};
    QColor grey(33, 33, 33);
    grey.setAlphaF(m_highlight ? 0.2f : 0.1f);
    return grey;
}

void QeScroller::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath knob;
    knob.addRoundedRect(knobRect(), 4, 4);
    painter.fillPath(knob, knobColor());
}

void QeScroller::enterEvent(QEnterEvent* event)
{
    QScrollBar::enterEvent(event);
    m_highlight = true;
}

void QeScroller::leaveEvent(QEvent* event)
{
    QScrollBar::leaveEvent(event);
    m_highlight = false;
}
