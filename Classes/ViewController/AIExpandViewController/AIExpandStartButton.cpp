/*
 * Draws a button from its current state on each paint. layoutBoxes() is the single source of the
 * geometry: paintEvent() and the drawn...() queries all go through it, so what they report matches
 * the screen. Hover is tracked in a flag of its own, set by the enter and leave events or directly
 * by a caller, and each change asks for a repaint.
 */
#include "ViewController/AIExpandViewController/AIExpandStartButton.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
constexpr double kRadius = 6;
constexpr double kIcon = 14;
constexpr double kTitleAfterIcon = 20;
constexpr double kLineHeight = 22;
} // namespace

AIExpandStartButton::AIExpandStartButton(QWidget* parent)
    : ImageTextButton(parent)
{
    setCornerRadius(kRadius);
    setAttribute(Qt::WA_Hover);
}

// The base's own text is what gets measured and painted; the plain button text is set beside it
// and is not drawn, since paintEvent() does not call the base.
void AIExpandStartButton::setButtonText(const QString& text)
{
    ImageTextButton::setButtonText(text);
    setText(text);
    setAccessibleName(text);
}

void AIExpandStartButton::setMouseInside(bool inside)
{
    m_mouseInside = inside;
    update();
}

void AIExpandStartButton::enterEvent(QEnterEvent* event)
{
    ImageTextButton::enterEvent(event);
    setMouseInside(true);
}

void AIExpandStartButton::leaveEvent(QEvent* event)
{
    ImageTextButton::leaveEvent(event);
    setMouseInside(false);
}

// The order is the priority: a disabled button ignores the pointer, and a pressed one shows the
// pressed colour although the pointer is inside too.
QColor AIExpandStartButton::currentFillColor() const
{
    if (!isEnabled())
        return bgDisableColor();
    if (isDown())
        return bgClickColor();
    if (m_mouseInside)
        return bgHighlightColor();
    return normalBGColor();
}

QFont AIExpandStartButton::startFont() const
{
    QFont font = this->font();
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    return font;
}

// Example at 300 x 40 with an icon and a title measuring 120: the room is 300 - 32 - 20 = 248, so
// the width stays 120, the total is 140, the icon starts at x 80, y 13 and the title at x 100, y
// 9. Too little room gives width 0, not a negative one.
void AIExpandStartButton::layoutBoxes(QRectF* icon, QRectF* title) const
{
    const QRectF bounds = rect();
    const bool hasIcon = !iconImage().isNull();
    double width = 0;
    if (!buttonText().isEmpty()) {
        const double measured = std::ceil(QFontMetricsF(startFont()).horizontalAdvance(buttonText()));
        width = std::max(0.0, std::min(measured, bounds.width() - 32 - (hasIcon ? 20 : 0)));
    }
    const double total = hasIcon ? kTitleAfterIcon + width : width;
    const double left = std::round((bounds.width() - total) / 2);
    *icon = hasIcon ? QRectF(left, std::round((bounds.height() - kIcon) / 2), kIcon, kIcon) : QRectF();
    *title = QRectF(hasIcon ? left + kTitleAfterIcon : left, std::round((bounds.height() - kLineHeight) / 2), width, kLineHeight);
}

QRectF AIExpandStartButton::drawnIconRect() const
{
    QRectF icon, title;
    layoutBoxes(&icon, &title);
    return icon;
}

QRectF AIExpandStartButton::drawnTitleRect() const
{
    QRectF icon, title;
    layoutBoxes(&icon, &title);
    return title;
}

QString AIExpandStartButton::drawnTitle() const
{
    const QRectF title = drawnTitleRect();
    if (title.width() <= 0)
        return QString();
    return QFontMetricsF(startFont()).elidedText(buttonText(), Qt::ElideRight, title.width());
}

void AIExpandStartButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    const QColor fill = currentFillColor();
    if (fill.isValid())
        painter.fillPath(path, fill);
    // Without a title the icon is left out as well; with a title that has no room, the icon is
    // still drawn.
    if (buttonText().isEmpty())
        return;
    QRectF icon, title;
    layoutBoxes(&icon, &title);
    if (!icon.isEmpty())
        painter.drawImage(icon, iconImage());
    if (title.width() <= 0)
        return;
    painter.setFont(startFont());
    painter.setPen(textColor().color());
    // The line box is 22 high; the text sits 2 above its centre line as the design has it.
    painter.drawText(title.translated(0, -2), Qt::AlignCenter, drawnTitle());
}
