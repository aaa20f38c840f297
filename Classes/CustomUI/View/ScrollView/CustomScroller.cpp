/*
 * Replaces the style's painting with a narrow rounded knob, but takes the knob's position and
 * length from the style, so both still follow the bar's range, value and page step.
 */
#include "CustomScroller.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionSlider>

#include "Utilities/ColorRepair.h"

CustomScroller::CustomScroller(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

QRectF CustomScroller::baseKnobRect() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
}

QRectF CustomScroller::knobRect() const
{
    const QRectF r = baseKnobRect();
    // A style knob at x = 0 is drawn from x = 4 to x = 8, however wide the bar is.
    return {r.x() + 4, r.y(), 4, r.height()};
}

void CustomScroller::adjustScrollerSize()
{
    setKnobProportion(0.1);
}

void CustomScroller::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), 2.8, 2.8);
    painter.fillPath(track, Qt::transparent);
    QPainterPath knob;
    knob.addRoundedRect(knobRect(), 2.8, 2.8);
    painter.fillPath(knob, ColorRepair::scrollerColor().color());
}
