/*
 * Paints a flat slider from three geometry helpers that paintEvent() combines. Each helper
 * recomputes from the current size, range and value, so nothing is cached.
 */
#include "SliderCell.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
constexpr double kBarHeight = 8;
constexpr double kKnobSize = 10;
} // namespace

SliderCell::SliderCell(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

QRectF SliderCell::barRect() const
{
    return {0, (height() - kBarHeight) / 2, double(width()), kBarHeight};
}

// Width of the blue part: the value's share of the width less 6, clamped to the bar. With range 0
// to 100, value 50 and width 206 it is 0.5 * 200 = 100.
double SliderCell::fillWidth() const
{
    // Widened to double before subtracting, since a very wide int range would overflow.
    const double span = double(maximum()) - double(minimum());
    if (span <= 0)
        return 0;
    const double fraction = (double(value()) - double(minimum())) / span;
    const double f = fraction * (width() - 6);
    if (!std::isfinite(f))
        return 0;
    return qBound(0.0, f, barRect().width());
}

QRectF SliderCell::knobRect() const
{
    const double span = double(maximum()) - double(minimum());
    const double fraction = span > 0 ? qBound(0.0, (double(value()) - double(minimum())) / span, 1.0) : 0.0;
    // The travel leaves out the knob's own width, so at the maximum its right edge meets the
    // widget's.
    const double x = fraction * qMax(0.0, width() - kKnobSize);
    return {x, (height() - kKnobSize) / 2, kKnobSize, kKnobSize};
}

void SliderCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bar = barRect();
    QPainterPath track;
    track.addRoundedRect(bar, 3, 3);
    painter.fillPath(track, QColor(142, 142, 147));  // system grey
    const double f = fillWidth();
    if (f > 0) {
        QPainterPath filled;
        filled.addRoundedRect(QRectF(bar.x(), bar.y(), f, kBarHeight), 3, 3);
        painter.fillPath(filled, QColor(0, 122, 255));  // system blue
    }
    QPainterPath knob;
    knob.addRoundedRect(knobRect(), kKnobSize / 2, kKnobSize / 2);
    painter.fillPath(knob, Qt::white);
}
