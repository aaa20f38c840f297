/*
 * Draws a rounded track over the whole widget and then the knob on top, taking the knob's position
 * and length from the style and fixing only its width.
 */
#include "RepairFileScroller.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionSlider>

#include "Utilities/ColorRepair.h"

RepairFileScroller::RepairFileScroller(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

QRectF RepairFileScroller::baseKnobRect() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
}

QRectF RepairFileScroller::knobRect() const
{
    // A style slider 15 wide and 40 high is drawn 6 by 40 at the same left edge.
    const QRectF r = baseKnobRect();
    return {r.x(), r.y(), 6, r.height()};
}

void RepairFileScroller::adjustScrollerSize()
{
    // Stored only; knobRect() and the painting do not read it.
    setKnobProportion(0.1);
}

void RepairFileScroller::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), 2.8, 2.8);
    painter.fillPath(track, ColorRepair::cellBackgroundColor().color());
    QPainterPath knob;
    knob.addRoundedRect(knobRect(), 2.8, 2.8);
    painter.fillPath(knob, ColorRepair::scrollerColor().color());
}
