/*
 * Turns a progress fraction into a filled width and paints that much of the bar over the base
 * view's track. dotRect() places the dot, and filledWidth() follows it while the dot is shown, so
 * the tip of the fill and the dot move together.
 */
#include "GradientProgressView.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
constexpr double kDot = 6;
} // namespace

GradientProgressView::GradientProgressView(QWidget* parent)
    : VyTView(parent), m_startColor(0, 122, 255), m_endColor(52, 199, 89)
{
}

GradientProgressView::GradientProgressView(const QRect& frame, QWidget* parent) : GradientProgressView(parent)
{
    setGeometry(frame);
}

void GradientProgressView::setProgress(double progress)
{
    m_progress = std::isnan(progress) ? 0.0 : qBound(0.0, progress, 1.0);
    update();
}

QRectF GradientProgressView::dotRect() const
{
    // One pixel stays free at either end: at width 108 the dot travels 100, so progress 0.5 puts
    // it at x = 51.
    const double travel = qMax(0.0, width() - kDot - 2);
    return {1 + m_progress * travel, (height() - kDot) / 2, kDot, kDot};
}

double GradientProgressView::filledWidth() const
{
    // The fill ends one pixel past the dot, so at progress 0 it is already 8 wide, and at 1 it
    // reaches the full width.
    if (m_isDrawWhitePoint)
        return dotRect().x() + kDot + 1;
    return width() * m_progress;
}

void GradientProgressView::paintEvent(QPaintEvent* event)
{
    VyTView::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double fill = filledWidth();
    if (fill > 0) {
        const QRectF filled(0, 0, qMin(fill, double(width())), height());
        QLinearGradient gradient(filled.left(), 0, filled.right(), 0);
        gradient.setColorAt(0, m_startColor);
        gradient.setColorAt(1, m_endColor);
        QPainterPath path;
        path.addRoundedRect(filled, cornerRadius(), cornerRadius());
        painter.fillPath(path, gradient);
    }
    if (m_isDrawWhitePoint) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(dotRect());
    }
}
