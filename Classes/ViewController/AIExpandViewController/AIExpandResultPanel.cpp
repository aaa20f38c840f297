/*
 * Paints a floating card with a soft shadow, using stacked translucent rounded rectangles instead
 * of a blur. contentRect() cuts the shadow margin off the widget, and both the painting and the
 * page's placing of children depend on it.
 */
#include "ViewController/AIExpandViewController/AIExpandResultPanel.h"

#include <QPainter>
#include <QPainterPath>

#include "Utilities/ColorRepair.h"

namespace {
constexpr double kRadius = 8;
constexpr int kShadowOffset = 6;
constexpr int kShadowBlur = 12;
} // namespace

AIExpandResultPanel::AIExpandResultPanel(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

QRect AIExpandResultPanel::contentRect() const
{
    return rect().adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
}

void AIExpandResultPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = contentRect();
    // The shadow: RGB 19, 19, 20 at 0.2 under an opacity of 0.5, spread over the blur radius in
    // rings that fade outwards.
    QColor shadow(19, 19, 20);
    for (int ring = kShadowBlur; ring >= 1; --ring) {
        // The twelve ring weights add up to 6, and 6 x 2 / 12 is 1, so the rings together reach
        // about 0.2 x 0.5 = 0.1 where all overlap. The outermost ring ends 6 + 12 / 2 = 12 px
        // below the card, within the 18 px margin.
        shadow.setAlphaF(0.2 * 0.5 * 2.0 / kShadowBlur * (1.0 - double(ring) / (kShadowBlur + 1)));
        QPainterPath path;
        path.addRoundedRect(card.translated(0, kShadowOffset).adjusted(-ring / 2.0, -ring / 2.0, ring / 2.0, ring / 2.0),
                            kRadius + ring / 2.0, kRadius + ring / 2.0);
        painter.fillPath(path, shadow);
    }
    QPainterPath cardPath;
    // The half-pixel inset puts the 1 px border line on whole pixels.
    cardPath.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    painter.fillPath(cardPath, ColorRepair::aiexpend_panelbg().color());
    painter.setPen(QPen(ColorRepair::alerBorderColor().color(), 1));
    painter.drawPath(cardPath);
}
