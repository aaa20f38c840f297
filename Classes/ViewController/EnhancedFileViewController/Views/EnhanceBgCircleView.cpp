/*
 * Strokes one unfilled ring on each paint; the pen straddles the 138 px outline, so the whole ring
 * needs 142 px.
 */
#include "EnhanceBgCircleView.h"

#include <QPainter>

#include <Utilities/ColorRepair.h>

void EnhanceBgCircleView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ColorRepair::enhancingCircleColor().color(), 4));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF((width() - 138) / 2.0, (height() - 138) / 2.0, 138, 138));
}
