/*
 * Paints a ring from one stored value. Setting the value only schedules a repaint, and the
 * geometry is worked out again from the widget's current size at each paint.
 */
#include "CircularProgressView.h"

#include <QPainter>

#include <cmath>

#include "Utilities/ColorRepair.h"

CircularProgressView::CircularProgressView(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(false);
}

CircularProgressView::CircularProgressView(const QRect& frame, QWidget* parent) : CircularProgressView(parent)
{
    setGeometry(frame);
}

void CircularProgressView::setProgress(double progress)
{
    m_progress = progress;
    update();
}

double CircularProgressView::radius() const
{
    // The 2-pixel pen reaches 1 pixel beyond the radius, so 1 is taken off to keep the stroke
    // inside: a 40 by 30 widget gives 14.
    return qMin(width(), height()) / 2.0 - 1;
}

QPointF CircularProgressView::center() const
{
    return {width() / 2.0, height() / 2.0};
}

double CircularProgressView::arcSpanDegrees() const
{
    const double drawn = std::isnan(m_progress) ? 0.0 : qBound(0.0, m_progress, 1.0);
    return -360.0 * drawn;
}

void CircularProgressView::paintEvent(QPaintEvent*)
{
    const double r = radius();
    if (r <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(center().x() - r, center().y() - r, 2 * r, 2 * r);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(ColorRepair::cycleProgressBgColor().color(), 2));
    painter.drawEllipse(circle);
    const double span = arcSpanDegrees();
    if (span != 0) {
        painter.setPen(QPen(ColorRepair::cycleProgressColor().color(), 2));
        // drawArc() counts in sixteenths of a degree: progress 0.25 spans -90 degrees, passed as
        // -1440 from a start of 1440.
        painter.drawArc(circle, int(arcStartDegrees() * 16), int(std::lround(span * 16)));
    }
}
