/*
 * Paints a badge-shaped background over the base view's painting, with an outline computed from
 * the size alone, so badgePath can be used without a widget.
 */
#include "CustomLabelView.h"

#include <QPainter>

#include "Utilities/ColorRepair.h"

CustomLabelView::CustomLabelView(QWidget* parent) : VyTView(parent) {}

CustomLabelView::CustomLabelView(const QRect& frame, QWidget* parent) : VyTView(parent)
{
    setGeometry(frame);
}

QPainterPath CustomLabelView::badgePath(const QSizeF& size)
{
    // Rounded top-left (8) and bottom-right (6) corners; the other two are square.
    const double w = size.width();
    const double h = size.height();
    // Each radius is capped at half the shorter side so that the arcs fit a small view: 10 by 6
    // gives 3 and 3, 100 by 20 keeps 8 and 6.
    const double top = qMin(8.0, qMin(w, h) / 2);
    const double bottom = qMin(6.0, qMin(w, h) / 2);
    QPainterPath path;
    path.moveTo(0, top);
    // Angle 180 is the left end of the circle; the negative sweep runs clockwise up to the top
    // edge.
    path.arcTo(QRectF(0, 0, 2 * top, 2 * top), 180, -90);
    path.lineTo(w, 0);
    path.lineTo(w, h - bottom);
    path.arcTo(QRectF(w - 2 * bottom, h - 2 * bottom, 2 * bottom, 2 * bottom), 0, -90);
    path.lineTo(0, h);
    path.closeSubpath();
    return path;
}

void CustomLabelView::paintEvent(QPaintEvent* event)
{
    VyTView::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a point in, so the 1-point outline lies inside the view.
    const QPainterPath path = badgePath(QSizeF(size()) - QSizeF(1, 1)).translated(0.5, 0.5);
    painter.fillPath(path, ColorRepair::proRepairColor7().color());
    painter.strokePath(path, QPen(ColorRepair::proRepairColor8().color(), 1));
}
