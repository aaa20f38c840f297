/*
 * Paints a scroll bar from its public optional fields and leaves the knob's place along the bar to
 * the style. paintEvent fills the track, strokes its border and then calls drawKnob, which takes
 * its shape from knobRect and knobCornerRadius. The geometry depends on the current bounds, not on
 * the orientation given to the constructor.
 */
#include "PvkScroll.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionSlider>

namespace {

QLinearGradient topToBottom(const QRectF& r, const QGradientStops& stops)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setStops(stops);
    return g;
}

// Absent, zero and negative values all count as not set, so each of them leads to the caller's
// fallback.
bool positive(const std::optional<double>& value)
{
    return value && *value > 0;
}

} // namespace

PvkScroll::PvkScroll(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent)
{
    const QColor grey = Qt::gray;
    scrollerSize = 16;
    fillColor = VyTColor(QApplication::palette().color(QPalette::Button));
    fillBorderColor = VyTColor(grey);
    fillBorderWidth = 0;
    knobSize = 6;
    // Not positive, so knobCornerRadius() derives the radius from the knob.
    knobRadius = -1;
    knobBorderColor = VyTColor(grey);
    knobBorderWidth = 0;
    knobFillColor = VyTColor(grey);
}

QRectF PvkScroll::baseKnobRect() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
}

// Only the thickness and the cross position are changed. With the default knob size of 6 in a bar
// 16 wide, the knob starts at x = 5. Square bounds take the horizontal branch.
QRectF PvkScroll::knobRect() const
{
    const QRectF r = baseKnobRect();
    if (isVertical()) {
        // A thin scroller leaves no knob rather than one of negative thickness.
        const double w = qMax(positive(knobSize) ? *knobSize : r.width() - 8, 0.0);
        return {(width() - w) / 2, r.y(), w, r.height()};
    }
    const double h = qMax(positive(knobSize) ? *knobSize : r.height() - 8, 0.0);
    return {r.x(), (height() - h) / 2, r.width(), h};
}

double PvkScroll::knobCornerRadius() const
{
    if (positive(knobRadius))
        return *knobRadius;
    // A vertical knob 6 wide gets a radius of 3, which makes its ends half circles.
    return knobRect().width() / 2;
}

void PvkScroll::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    // A valid colour wins over the gradient, and white is used only when neither is set. An
    // invalid colour without a gradient leaves the track unpainted.
    if (fillColor && fillColor->isValid())
        painter.fillRect(bounds, fillColor->color());
    else if (fillGradient)
        painter.fillRect(bounds, topToBottom(bounds, *fillGradient));
    else if (!fillColor)
        painter.fillRect(bounds, Qt::white);
    if (positive(fillBorderWidth)) {
        painter.setPen(QPen(fillBorderColor ? fillBorderColor->color() : QColor(), *fillBorderWidth));
        painter.setBrush(Qt::NoBrush);
        // Shifted up by one, so a pen of width 1 draws the top line outside the widget and the
        // bottom line inside it.
        painter.drawRect(QRectF(0, -1, width(), height()));
    }
    drawKnob(painter);
}

void PvkScroll::drawKnob(QPainter& painter) const
{
    const QRectF knob = knobRect();
    const double radius = knobCornerRadius();
    QPainterPath path;
    path.addRoundedRect(knob, radius, radius);
    if (positive(knobBorderWidth)) {
        // Stroked first: the fill covers the inner half of the border.
        painter.strokePath(path, QPen(knobBorderColor ? knobBorderColor->color() : QColor(), *knobBorderWidth));
    }
    // Any colour that is set wins over the gradient here; its validity is not tested as it is for
    // the track.
    if (knobFillColor)
        painter.fillPath(path, knobFillColor->color());
    else if (knobFillGradient)
        painter.fillPath(path, topToBottom(knob, *knobFillGradient));
    else
        painter.fillPath(path, QColor(Qt::gray));
}
