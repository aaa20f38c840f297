/*
 * Paints the icon and title over a gradient whose two end colours are the only state that depends
 * on the pointer. Enter, leave, press and release each call one of the apply functions, which set
 * both ends together through setStartColor() and so request the repaint. iconRect() places the
 * icon, titleRect() hangs the title on it, and updateLayout() has to be called after a text change
 * when the width should follow.
 */
#include "ImgGradientTextButton.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

ImgGradientTextButton::ImgGradientTextButton(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

ImgGradientTextButton::ImgGradientTextButton(const QRect& frame, QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setGeometry(frame);
}

void ImgGradientTextButton::setIconImage(const QImage& image)
{
    m_iconImage = image;
    update();
}

void ImgGradientTextButton::setButtonText(const QString& text)
{
    m_buttonText = text;
    setAccessibleName(text);
    update();
}

void ImgGradientTextButton::setStartColor(const QColor& start, const QColor& end)
{
    m_curStartColor = start;
    m_curEndColor = end;
    update();
}

void ImgGradientTextButton::applyNormalColors()
{
    setStartColor(QColor(98, 174, 255), QColor(39, 128, 255));
}

void ImgGradientTextButton::applyHighlightColors()
{
    setStartColor(QColor(112, 189, 255), QColor(54, 143, 255));
}

void ImgGradientTextButton::applyDownColors()
{
    setStartColor(QColor(84, 160, 241), QColor(25, 114, 241));
}

QFont ImgGradientTextButton::titleFont()
{
    QFont f = QApplication::font();
    f.setPixelSize(16);
    f.setBold(true);
    return f;
}

// 78 is the 24 px minimum on the left, 30 for icon and gap, and 24 on the right. A title of 100
// gives exactly 178 and leaves the width alone; 100.5 gives 178.5 and fixes it at 179.
void ImgGradientTextButton::updateLayout()
{
    const double needed = QFontMetricsF(titleFont()).horizontalAdvance(m_buttonText) + 78;
    if (needed > 178)
        setFixedWidth(int(std::ceil(needed)));
}

// Icon, gap and title are centred as one block: width 200 with a title of 100 gives (200 - 130) *
// 0.5 = 35. A tighter button keeps 24 on the left and lets the title run to the right.
QRectF ImgGradientTextButton::iconRect() const
{
    if (m_iconImage.isNull() || m_buttonText.isEmpty())
        return {};
    const double tw = QFontMetricsF(titleFont()).horizontalAdvance(m_buttonText);
    const double x = qMax((width() - (30 + tw)) * 0.5, 24.0);
    return {x, (height() - 24) * 0.5, 24, 24};
}

QRectF ImgGradientTextButton::titleRect() const
{
    const QRectF icon = iconRect();
    if (icon.isNull())
        return {};
    const QFontMetricsF fm(titleFont());
    return {icon.x() + 30, (height() - fm.height()) * 0.5, fm.horizontalAdvance(m_buttonText), fm.height()};
}

void ImgGradientTextButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath bounds;
    bounds.addRoundedRect(QRectF(rect()), 8, 8);
    painter.setClipPath(bounds);
    QLinearGradient g(0, 0, width(), 0);
    g.setColorAt(0, m_curStartColor);
    g.setColorAt(1, m_curEndColor);
    painter.fillRect(rect(), g);
    const QRectF icon = iconRect();
    if (icon.isNull())
        return;
    painter.drawImage(icon, m_iconImage);
    painter.setFont(titleFont());
    painter.setPen(Qt::white);
    painter.drawText(titleRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_buttonText);
}

void ImgGradientTextButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    applyHighlightColors();
}

void ImgGradientTextButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    applyNormalColors();
}

void ImgGradientTextButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        applyDownColors();
    QAbstractButton::mousePressEvent(event);
}

// Recoloured first, because the base handler can emit clicked() and a slot may set colours of its
// own, which must stay.
void ImgGradientTextButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        applyHighlightColors();
    QAbstractButton::mouseReleaseEvent(event);
}
