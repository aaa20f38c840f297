/*
 * Paints an icon and a title over a rounded fill and keeps that fill in step with the pointer and
 * the enabled state. Pointer events do not draw: they copy one of the stored state colours into
 * bgColor through setBgColor(), whose update() schedules paintEvent(). Painting asks iconRect()
 * and titleRect() for positions, both worked out afresh from the current size, font and text, so
 * no layout has to be invalidated. The width does not follow a text change by itself;
 * updateLayout() or updateLayout2() has to be called afterwards.
 */
#include "ImageTextButton.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

ImageTextButton::ImageTextButton(QWidget* parent) : QAbstractButton(parent)
{
    setUp();
}

ImageTextButton::ImageTextButton(const QRect& frame, QWidget* parent) : QAbstractButton(parent)
{
    QColor disabled(98, 174, 255);
    disabled.setAlphaF(0.5f);
    m_bgDisableColor = disabled;
    setUp();
    setGeometry(frame);
}

void ImageTextButton::setUp()
{
    setFocusPolicy(Qt::NoFocus);
}

void ImageTextButton::setIconImage(const QImage& image)
{
    m_iconImage = image;
    update();
}

void ImageTextButton::setButtonText(const QString& text)
{
    m_buttonText = text;
    setAccessibleName(text);
    update();
}

void ImageTextButton::setTextColor(const VyTColor& color)
{
    m_textColor = color;
    update();
}

void ImageTextButton::setBgColor(const VyTColor& color)
{
    m_bgColor = color;
    update();
}

// Call this before the button is used: the initial blue is held by bgColor only, and leaving or
// enabling copies normalBGColor over it.
void ImageTextButton::setNormalBGColor(const VyTColor& color)
{
    m_normalBGColor = color;
    setBgColor(color);
}

void ImageTextButton::setImageWidth(double w)
{
    m_imageWidth = w;
    update();
}

void ImageTextButton::setImageHeight(double h)
{
    m_imageHeight = h;
    update();
}

void ImageTextButton::setMinPadding(double padding)
{
    m_minPadding = padding;
    update();
}

void ImageTextButton::setImgTextSpace(double space)
{
    m_imgTextSpace = space;
    update();
}

void ImageTextButton::setCornerRadius(double radius)
{
    m_cornerRadius = radius;
    update();
}

void ImageTextButton::applyHighlightColor()
{
    setBgColor(m_bgHighlightColor);
}

void ImageTextButton::applyNormalColor()
{
    setBgColor(m_normalBGColor);
}

void ImageTextButton::applyDownColor()
{
    setBgColor(m_bgClickColor);
}

// The fields are assigned directly; the repaint for all of them comes from setCornerRadius() at
// the end.
void ImageTextButton::setConfig2()
{
    m_imageWidth = 24;
    m_imageHeight = 24;
    m_minPadding = 0;
    m_imgTextSpace = 0;
    setCornerRadius(4);
}

void ImageTextButton::setConfig3()
{
    m_imageWidth = 24;
    m_imageHeight = 24;
    m_minPadding = 0;
    m_imgTextSpace = 6;
    setCornerRadius(6);
}

// Measures in bold although titleFont() paints in regular weight. The sum is rounded up because a
// widget's width is whole pixels: a title of 60.3 with 48 extra gives 108.3, so 109.
void ImageTextButton::fitWidth(double extra)
{
    QFont bold = QApplication::font();
    bold.setPixelSize(12);
    bold.setBold(true);
    setFixedWidth(int(std::ceil(QFontMetricsF(bold).horizontalAdvance(m_buttonText) + extra)));
}

void ImageTextButton::updateLayout()
{
    fitWidth(48);
}

void ImageTextButton::updateLayout2()
{
    fitWidth(34);
}

QFont ImageTextButton::titleFont() const
{
    QFont f = QApplication::font();
    f.setPixelSize(12);
    return f;
}

// Width 200, icon 18 and a title of 60 give (200 - 84) * 0.5 = 58. At width 90 the same sum is 3,
// so minPadding, 10 by default, wins and the title ends at 94, past the edge.
QRectF ImageTextButton::iconRect() const
{
    if (m_iconImage.isNull() || m_buttonText.isEmpty())
        return {};
    const double tw = QFontMetricsF(titleFont()).horizontalAdvance(m_buttonText);
    // Centred as if the gap were always 6, whatever imgTextSpace says.
    const double x = qMax((width() - (m_imageWidth + 6 + tw)) * 0.5, m_minPadding);
    return {x, (height() - m_imageHeight) * 0.5, m_imageWidth, m_imageHeight};
}

// Starts at the icon's right edge plus imgTextSpace, so after setConfig2() the title touches the
// icon and, given room, the pair sits 3 px left of centre.
QRectF ImageTextButton::titleRect() const
{
    const QRectF icon = iconRect();
    if (icon.isNull())
        return {};
    const QFontMetricsF fm(titleFont());
    const double tw = fm.horizontalAdvance(m_buttonText);
    const double th = fm.height();
    return {icon.x() + m_imageWidth + m_imgTextSpace, (height() - th) * 0.5, tw, th};
}

void ImageTextButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath bounds;
    bounds.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    painter.setClipPath(bounds);
    if (const QColor fill = m_bgColor.color(); fill.isValid())
        painter.fillRect(rect(), fill);
    const QRectF icon = iconRect();
    if (icon.isNull())
        return;
    painter.drawImage(icon, m_iconImage);
    painter.setFont(titleFont());
    painter.setPen(m_textColor.color());
    painter.drawText(titleRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_buttonText);
}

void ImageTextButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    if (isEnabled())
        applyHighlightColor();
}

void ImageTextButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    if (isEnabled())
        applyNormalColor();
}

void ImageTextButton::mousePressEvent(QMouseEvent* event)
{
    if (isEnabled() && event->button() == Qt::LeftButton)
        applyDownColor();
    QAbstractButton::mousePressEvent(event);
}

// The colour is set before the base handler runs, because that can emit clicked(): if a slot
// disables the button, the disabled colour must be the last one set.
void ImageTextButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (isEnabled() && event->button() == Qt::LeftButton)
        applyHighlightColor();
    QAbstractButton::mouseReleaseEvent(event);
}

// isEnabled() already gives the new state here, also when the change came from a parent.
void ImageTextButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        setBgColor(isEnabled() ? m_normalBGColor : m_bgDisableColor);
}
