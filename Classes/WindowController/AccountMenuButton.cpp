/*
 * Provides a flat button that paints only its own hover fill and carries an icon and an eliding
 * title as child labels. Pointer movement and appearance changes both lead to updateHighlight(),
 * which picks the fill and repaints only if it changed. The artwork and title text are set in
 * updateAppearance(), so a new row stays blank until its owner calls that.
 */
#include "WindowController/AccountMenuButton.h"

#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "CustomUI/Text/ElidingLabel.h"
#include "Utilities/ImageNamed.h"

namespace {
constexpr int kIconLeading = 8;
constexpr int kIconSize = 24;
constexpr int kTitleGap = 4;
constexpr int kTitleTrailing = 8;
constexpr qreal kCornerRadius = 8;
} // namespace

AccountMenuButton::AccountMenuButton(const QString& title, const QString& imageName, QWidget* parent)
    : QPushButton(parent), m_menuTitle(title), m_imageName(imageName)
{
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
    setToolTip(title);
    setCursor(Qt::ArrowCursor);

    m_iconView = new QLabel(this);
    m_iconView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_iconView->setScaledContents(true); // the artwork is square
    m_menuTitleLabel = new ElidingLabel(this);
    QFont font = m_menuTitleLabel->font();
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    m_menuTitleLabel->setFont(font);
    // Gives the children a first position; later sizes are handled by resizeEvent().
    layoutContent();
}

void AccountMenuButton::updateAppearance(bool isDark)
{
    // Stored before updateHighlight() runs below, which reads it, so a row that is hovered during
    // the switch changes shade at once.
    m_isUsingDarkAppearance = isDark;
    // One name for both appearances; the bundle may hold a dark variant of the artwork.
    m_iconView->setPixmap(QPixmap::fromImage(imageNamed(m_imageName, isDark)));
    m_menuTitleLabel->setText(m_menuTitle);
    QPalette palette = m_menuTitleLabel->palette();
    palette.setColor(QPalette::WindowText, isDark ? QColor(Qt::white) : QColor(22, 24, 33));
    m_menuTitleLabel->setPalette(palette);
    updateHighlight();
}

void AccountMenuButton::updateHighlight()
{
    QColor color(Qt::transparent);
    if (m_isHovered)
        color = m_isUsingDarkAppearance ? QColor(44, 44, 68) : QColor(236, 236, 243);
    if (color != m_backgroundColor) {
        m_backgroundColor = color;
        update();
    }
}

void AccountMenuButton::setHovered(bool hovered)
{
    if (hovered == m_isHovered)
        return;
    m_isHovered = hovered;
    updateHighlight();
}

void AccountMenuButton::enterEvent(QEnterEvent* event)
{
    QPushButton::enterEvent(event);
    setHovered(true);
}

void AccountMenuButton::leaveEvent(QEvent* event)
{
    QPushButton::leaveEvent(event);
    setHovered(false);
}

void AccountMenuButton::paintEvent(QPaintEvent*)
{
    // The base paintEvent() is not called, so an unhovered row draws no button frame; the child
    // labels paint themselves.
    if (m_backgroundColor.alpha() == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(shape, m_backgroundColor);
}

void AccountMenuButton::resizeEvent(QResizeEvent* event)
{
    QPushButton::resizeEvent(event);
    layoutContent();
}

void AccountMenuButton::layoutContent()
{
    const int h = height();
    m_iconView->setGeometry(kIconLeading, (h - kIconSize) / 2, kIconSize, kIconSize);
    // The title starts at 8 + 24 + 4 = 36. In a row 240 wide it gets 240 - 36 - 8 = 196, and qMax
    // stops a very narrow row from giving a negative width.
    const int titleLeft = kIconLeading + kIconSize + kTitleGap;
    const int titleHeight = m_menuTitleLabel->fontMetrics().height() + 2;
    m_menuTitleLabel->setGeometry(titleLeft, (h - titleHeight) / 2, qMax(0, width() - titleLeft - kTitleTrailing),
                                  titleHeight);
}
