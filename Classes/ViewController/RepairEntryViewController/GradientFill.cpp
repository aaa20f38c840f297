#include "GradientFill.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

QBrush gradientBrush(const QList<QColor>& stops, const QPointF& start, const QPointF& end, const QRectF& bounds)
{
    if (stops.size() == 1)
        return QBrush(stops.first());
    QLinearGradient gradient(bounds.left() + start.x() * bounds.width(), bounds.top() + start.y() * bounds.height(),
                             bounds.left() + end.x() * bounds.width(), bounds.top() + end.y() * bounds.height());
    for (qsizetype i = 0; i < stops.size(); ++i)
        gradient.setColorAt(double(i) / double(stops.size() - 1), stops.at(i));
    return QBrush(gradient);
}

} // namespace

void GradientFill::paint(QPainter& painter, const QRectF& bounds, double cornerRadius, double ringWidth) const
{
    if (bounds.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(bounds, cornerRadius, cornerRadius);
    if (!fill.isEmpty())
        painter.fillPath(outline, gradientBrush(fill, fillStart, fillEnd, bounds));
    if (!border.isEmpty() && ringWidth > 0) {
        // A stroke centred on the rounded edge, clipped to the shape: the ring lies inside the
        // edge, half the stroke wide, as a masked layer shows it.
        painter.setClipPath(outline);
        painter.strokePath(outline, QPen(gradientBrush(border, borderStart, borderEnd, bounds), ringWidth));
    }
    painter.restore();
}
