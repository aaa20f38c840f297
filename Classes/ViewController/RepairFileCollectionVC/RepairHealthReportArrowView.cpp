/*
 * Fills a small triangle with a rounded tip, repainting when the tip moves or the light/dark
 * appearance changes.
 */
#include "ViewController/RepairFileCollectionVC/RepairHealthReportArrowView.h"

#include <QPainter>
#include <QPainterPath>

#include <ZuDizudor/VyTDarkMode.h>

#include "ViewController/RepairFileCollectionVC/RepairHealthReportPalette.h"

RepairHealthReportArrowView::RepairHealthReportArrowView(QWidget* parent) : QWidget(parent)
{
    connect(&VyTDarkMode::shared(), &VyTDarkMode::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void RepairHealthReportArrowView::setTipX(double tipX)
{
    m_tipX = tipX;
    update();
}

void RepairHealthReportArrowView::paintEvent(QPaintEvent*)
{
    const double x = m_tipX;
    constexpr double k = 0.8954305;
    QPainterPath arrow(QPointF(x - 10, 10));
    arrow.lineTo(x - 2, 2);
    // Both control points lie on the 45-degree lines of the sides, so the curve joins them without
    // a corner. It peaks near y = 1.17, not at 0.
    arrow.cubicTo(QPointF(x - k, k), QPointF(x + k, k), QPointF(x + 2, 2));
    arrow.lineTo(x + 10, 10);
    arrow.closeSubpath();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(arrow, RepairHealthReportPalette::background().color());
}
