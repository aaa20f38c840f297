/*
 * Draws a slider as a flat bar with the part up to the value filled, and leaves the knob to the
 * widget style. paintEvent() takes the bar from the style's groove, and fillRect() works out the
 * filled part without touching any widget.
 */
#include "ViewController/RepairedFileViewController/AudioPlayView/CustomSliderCell.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionSlider>

#include <cmath>

CustomSliderCell::CustomSliderCell(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {}

QRectF CustomSliderCell::fillRect(const QRectF& bar, double value, double minimum, double maximum,
                                  Qt::Orientation orientation)
{
    const double span = maximum - minimum;
    // An empty range (maximum equal to minimum) gives 0 instead of a division by zero.
    double fraction = span > 0 ? (value - minimum) / span : 0;
    if (!std::isfinite(fraction))
        fraction = 0;
    fraction = std::clamp(fraction, 0.0, 1.0);
    // A vertical bar fills from the bottom: with y 0, height 100 and a fraction of 0.25 the fill
    // starts at y 75 and is 25 high.
    if (orientation == Qt::Vertical)
        return QRectF(bar.x(), bar.y() + bar.height() - fraction * bar.height(), bar.width(), fraction * bar.height());
    return QRectF(bar.x(), bar.y(), fraction * bar.width(), bar.height());
}

void CustomSliderCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const bool vertical = orientation() == Qt::Vertical;
    QRectF bar = vertical ? QRectF(groove.center().x() - 2, groove.top(), 4, groove.height())
                          : QRectF(groove.left(), groove.center().y() - 2, groove.width(), 4);
    QPainterPath track;
    track.addRoundedRect(bar, 2, 2);
    painter.fillPath(track, QColor(97, 99, 114));
    const QRectF fill = fillRect(bar, value(), minimum(), maximum(), orientation());
    if (!fill.isEmpty()) {
        QPainterPath filled;
        filled.addRoundedRect(fill, 2, 2);
        painter.fillPath(filled, QColor(251, 251, 252));
    }
    // Limits the style to the knob; otherwise it could paint its own groove over the bar.
    option.subControls = QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
}
