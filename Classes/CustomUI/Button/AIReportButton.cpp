/*
 * Paints a gradient button whose look follows from two flags, hovering and pressing. Mouse and
 * widget events set the flags and ask for a repaint, and paintEvent() reads colours, icon and
 * rectangles afresh through isActive(), so no painted state is stored. Text changes repaint at
 * once, but the owner has to call updateLayout() to fit the width. Geometry and visibility changes
 * re-read the pointer, because the button can move under a pointer that stands still.
 */
#include "AIReportButton.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "Utilities/ImageNamed.h"
#include "Utilities/Localization.h"

namespace {

// Keeps the application's font family but sets the size in pixels, to match the fixed pixel
// metrics of the layout.
QFont systemFont(int pixelSize, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QLinearGradient gradientOver(const QRectF& r, double alpha)
{
    // Unit start (0, 0.285) and end (1, 0.715), measured from the bottom edge upwards.
    QLinearGradient g(QPointF(r.left(), r.top() + (1 - 0.285) * r.height()),
                      QPointF(r.right(), r.top() + (1 - 0.715) * r.height()));
    const QList<QColor> colors = AIReportButton::gradientColors(alpha);
    const QList<double> stops = AIReportButton::gradientLocations();
    // Colours and stops are paired by index, so both lists must keep the same length.
    for (int i = 0; i < colors.size(); ++i)
        g.setColorAt(stops[i], colors[i]);
    return g;
}

} // namespace

AIReportButton::AIReportButton(QWidget* parent) : QAbstractButton(parent)
{
    setupButton();
}

AIReportButton::AIReportButton(const QRect& frame, QWidget* parent) : QAbstractButton(parent)
{
    setupButton();
    // This sets a starting size only; the width becomes fixed in updateLayout().
    setGeometry(frame);
}

void AIReportButton::setupButton()
{
    m_buttonText = localizedString("AI Report");
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(m_buttonText);
    updateAppearance();
}

void AIReportButton::setButtonText(const QString& text)
{
    m_buttonText = text;
    setAccessibleName(text);
    update();
}

void AIReportButton::updateLayout()
{
    const double measured = QFontMetricsF(systemFont(12, QFont::Bold)).horizontalAdvance(m_buttonText);
    // The 32 is what labelRect() takes away: 6 + 16 + 2 before the title and 8 after it. A title
    // measuring 56.3 gives 57 + 32 = 89, which leaves 57 for the text.
    setFixedWidth(int(std::ceil(measured)) + 32);
    update();
    if (parentWidget())
        parentWidget()->updateGeometry();
}

bool AIReportButton::showsBorder() const
{
    // On a smaller button the inner edge of the ring would have no area left.
    return !isActive() && width() > 2 * Metrics::borderWidth && height() > 2 * Metrics::borderWidth;
}

QList<QColor> AIReportButton::gradientColors(double alpha)
{
    QList<QColor> colors{QColor(25, 201, 255), QColor(48, 133, 255), QColor(18, 26, 251)};
    for (QColor& c : colors)
        c.setAlphaF(float(alpha));
    return colors;
}

QList<double> AIReportButton::gradientLocations()
{
    return {0.03192, 0.51596, 1.0};
}

QString AIReportButton::iconName() const
{
    return isActive() ? QStringLiteral("ai_reportBtn_icon_hover") : QStringLiteral("ai_reportBtn_icon");
}

QColor AIReportButton::textColor() const
{
    return isActive() ? QColor(Qt::white) : QColor(48, 133, 255);
}

QFont AIReportButton::labelFont() const
{
    return systemFont(12, QFont::DemiBold);
}

QRectF AIReportButton::iconRect() const
{
    // Centred vertically: a height of 24 puts the icon at y = 4.
    return {Metrics::iconLeading, (height() - Metrics::iconSize) / 2, Metrics::iconSize, Metrics::iconSize};
}

QRectF AIReportButton::labelRect() const
{
    const QFontMetricsF fm(labelFont());
    const double w = fm.horizontalAdvance(m_buttonText);
    const double h = fm.height();
    const double x = Metrics::iconLeading + Metrics::iconSize + Metrics::iconTextSpacing;
    // Zero when the button is narrower than 32, and paintEvent() then draws no title.
    const double room = qMax(width() - x - Metrics::textTrailing, 0.0);
    return {x, std::floor((height() - h) / 2), qMin(room, w), std::ceil(h)};
}

void AIReportButton::updateAppearance()
{
    // Colours and icon are read while painting; one repaint switches the look at once.
    update();
}

void AIReportButton::updateTrackingAreas()
{
    // A hidden button may get no leave event, so the hover flag is cleared here.
    if (!window() || !isVisible()) {
        if (m_isHovering) {
            m_isHovering = false;
            updateAppearance();
        }
        return;
    }
    const QPoint local = mapFromGlobal(pointerPosition());
    // The visible region leaves out parts clipped by a parent, so a pointer over such a part does
    // not count as hovering.
    const bool inside = visibleRegion().contains(local) && rect().contains(local);
    if (inside != m_isHovering) {
        m_isHovering = inside;
        updateAppearance();
    }
}

// Virtual so that a subclass can supply the position in place of the real cursor.
QPoint AIReportButton::pointerPosition() const
{
    return QCursor::pos();
}

bool AIReportButton::event(QEvent* event)
{
    // The base class handles the event first, so the pointer is tested against the updated state.
    // For other events the code below reads only the event and not the button, which a click
    // receiver may have deleted.
    const bool result = QAbstractButton::event(event);
    switch (event->type()) {
    case QEvent::Hide:
    case QEvent::Show:
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::ParentChange:
        updateTrackingAreas();
        break;
    default:
        break;
    }
    return result;
}

void AIReportButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    if (!m_isHovering) {
        m_isHovering = true;
        updateAppearance();
    }
}

void AIReportButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    if (m_isHovering) {
        m_isHovering = false;
        updateAppearance();
    }
}

void AIReportButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_isPressing = true;
        updateAppearance();
    }
    QAbstractButton::mousePressEvent(event);
}

void AIReportButton::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing another button while the left one is held leaves the press in force.
    const bool wasPressing = m_isPressing && event->button() == Qt::LeftButton;
    if (wasPressing) {
        // Cleared before the base call, after which no member may be touched.
        m_isPressing = false;
        updateAppearance();
    }
    // Sends clicked() only for a release inside; the receiver may delete the button.
    QAbstractButton::mouseReleaseEvent(event);
}

void AIReportButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    QPainterPath outer;
    outer.addRoundedRect(bounds, Metrics::cornerRadius, Metrics::cornerRadius);
    // Everything painted from here on, the icon included, is cut to the rounded corners.
    painter.setClipPath(outer);

    painter.fillPath(outer, gradientOver(bounds, isActive() ? 1.0 : 0.08));
    if (showsBorder()) {
        QPainterPath ring;
        // Points inside both rounded rectangles are enclosed twice and stay unfilled, so only the
        // 1 px band between them is painted. The inner radius is 6 - 1 = 5, which keeps the band
        // even around the corners.
        ring.setFillRule(Qt::OddEvenFill);
        ring.addRoundedRect(bounds, Metrics::cornerRadius, Metrics::cornerRadius);
        const double inset = Metrics::borderWidth;
        ring.addRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), Metrics::cornerRadius - inset,
                            Metrics::cornerRadius - inset);
        painter.fillPath(ring, gradientOver(bounds, 1.0));
    }

    const QImage icon = imageNamed(iconName());
    // A missing image leaves the space empty; the title does not move.
    if (!icon.isNull())
        painter.drawImage(iconRect(), icon);

    const QRectF label = labelRect();
    if (label.width() > 0) {
        // Intersecting keeps the rounded clip in force while a title that is too long is cut off
        // at the label's right edge.
        painter.setClipRect(label, Qt::IntersectClip);
        painter.setFont(labelFont());
        painter.setPen(textColor());
        painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_buttonText);
    }
}
