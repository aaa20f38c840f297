/*
 * Lays the card at a fixed place inside a see-through panel and, on each paint, draws the card's
 * shadow beneath it from a cached image that is rebuilt when the card reports another colour or
 * blur.
 */
#include "WindowController/AccountMenuPanel.h"

#include <QPainter>
#include <QPainterPath>

#include "CustomUI/View/ShadowBlur.h"
#include "WindowController/AccountMenuCardView.h"

namespace {
constexpr qreal kCardCornerRadius = 12;
// The shadow falls 4 to the right and 8 down.
constexpr QPointF kShadowOffset(4, 8);
} // namespace

AccountMenuPanel::AccountMenuPanel(AccountMenuCardView* card) : m_card(card)
{
    setObjectName(QStringLiteral("AccountMenuPanel"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setFixedSize(AccountMenuMetrics::panelSize);
    card->setParent(this);
    const QSize cardSize = AccountMenuMetrics::cardSize;
    card->setFixedSize(cardSize);
    // The card's top is 219 - 27 - 184 = 8, which leaves 12 left, 20 right, 8 above and 27 below
    // for the shadow.
    card->move(AccountMenuMetrics::cardLeftInset,
               AccountMenuMetrics::panelSize.height() - AccountMenuMetrics::cardBottomInset - cardSize.height());
}

void AccountMenuPanel::paintEvent(QPaintEvent*)
{
    const QColor color = m_card->shadowColor();
    const qreal blur = m_card->shadowBlurRadius();
    // Sizes are fixed, so colour and blur are the whole cache key.
    if (m_shadow.isNull() || color != m_shadowColor || blur != m_shadowBlur) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(m_card->geometry()), kCardCornerRadius, kCardCornerRadius);
        m_shadow = ShadowBlur::shadowImage(shape, size(), color, kShadowOffset, blur, false);
        m_shadowColor = color;
        m_shadowBlur = blur;
    }
    QPainter painter(this);
    // Source mode overwrites with clear pixels; blending transparent over old pixels would leave
    // them standing.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(0, 0, m_shadow);
}
