/*
 * Maps a value from 0 to 1 onto the left edge of a thumb, which travels the bar's width less its
 * own, and maps mouse positions back. The geometry setters store a bounded input and call
 * layoutBar(), which places both children from the current state. During a drag the moves write
 * only m_pendingValue and thumbFrame() draws from it; the release commits it to m_value and
 * reports.
 */
#include "EnhancePreviewBar.h"

#include <QMouseEvent>

#include <cmath>

#include <ZuDizudor/VyTView.h>

#include "QeCapsuleThumbView.h"

EnhancePreviewBar::EnhancePreviewBar(QWidget* parent) : QWidget(parent)
{
    setUp();
}

EnhancePreviewBar::EnhancePreviewBar(const QRect& frame, QWidget* parent) : QWidget(parent)
{
    setUp();
    setGeometry(frame);
    // Qt holds back the resize event of a hidden widget until it is shown, so the frame is applied
    // to the children here.
    layoutBar();
}

void EnhancePreviewBar::setUp()
{
    m_trackView = new VyTView(this);
    m_trackView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_thumbView = new QeCapsuleThumbView(this);
    m_thumbView->setCornerRadius(12);
    updateAppearance();
    layoutBar();
}

double EnhancePreviewBar::clamp(double value, double min, double max)
{
    if (value < min)
        return min;
    if (value > max)
        return max;
    return value;
}

// During a drag the thumb stays with the pointer, and the release replaces the value set here.
void EnhancePreviewBar::setValue(double value)
{
    // NaN fails both comparisons in clamp() and would come back unchanged, so it is caught first.
    m_value = std::isnan(value) ? 0 : clamp(value, 0, 1);
    layoutBar();
}

void EnhancePreviewBar::setTrackHeight(double height)
{
    m_trackHeight = std::max(height, 1.0);
    layoutBar();
}

void EnhancePreviewBar::setTrackColor(const VyTColor& color)
{
    m_trackColor = color.isValid() ? color : VyTColor(Qt::transparent);
    updateAppearance();
}

void EnhancePreviewBar::setThumbSize(const QSizeF& size)
{
    m_thumbSize = QSizeF(std::max(size.width(), 8.0), std::max(size.height(), 8.0));
    layoutBar();
}

double EnhancePreviewBar::usableTrackWidth() const
{
    return std::max(0.0, width() - trackLeftPadding() - trackRightPadding());
}

QRectF EnhancePreviewBar::trackRect() const
{
    const double t = std::min(m_trackHeight, double(height()));
    return QRectF(0, (height() - t) / 2, width(), t);
}

double EnhancePreviewBar::maxThumbLeftX() const
{
    return std::max(0.0, width() - m_thumbSize.width());
}

// With a 200-wide bar and a 34-wide thumb the travel is 166, so 0.5 puts the left edge at 83 and
// the centre at 100.
QRectF EnhancePreviewBar::thumbFrame() const
{
    const double maxX = maxThumbLeftX();
    const double v = m_dragging ? m_pendingValue : m_value;
    const double x = maxX == 0 ? 0 : maxX * clamp(v, 0, 1);
    const double h = std::min(m_thumbSize.height(), double(height()));
    return QRectF(x, (height() - h) / 2, m_thumbSize.width(), h);
}

double EnhancePreviewBar::valueForPointX(double x) const
{
    const double maxX = maxThumbLeftX();
    // A bar no wider than its thumb has no travel, and the division below would be by zero.
    if (maxX <= 0)
        return 0;
    return clamp(x - m_thumbSize.width() / 2, 0, maxX) / maxX;
}

void EnhancePreviewBar::updateAppearance()
{
    m_trackView->setBackgroundColor(m_trackColor);
}

void EnhancePreviewBar::fireValueChanged()
{
    // Calling an empty std::function throws, so having no callback is checked for.
    if (m_valueChanged)
        m_valueChanged(m_value);
}

void EnhancePreviewBar::layoutBar()
{
    const QRectF track = trackRect();
    m_trackView->setGeometry(track.toRect());
    m_trackView->setCornerRadius(track.height() / 2);
    m_thumbView->setGeometry(thumbFrame().toRect());
    m_thumbView->update();
}

void EnhancePreviewBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutBar();
}

void EnhancePreviewBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const QPointF p = event->position();
    const QRectF thumb = thumbFrame();
    if (thumb.contains(p)) {
        m_dragging = true;
        m_dragOffsetX = p.x() - thumb.x();
        // thumbFrame() reads the pending value from now on, and a release without a move commits
        // it, so it must start at the current value.
        m_pendingValue = m_value;
        return;
    }
    if (m_clickToSeekEnabled) {
        setValue(valueForPointX(p.x()));
        fireValueChanged();
    }
}

void EnhancePreviewBar::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging)
        return;
    const double maxX = maxThumbLeftX();
    // Subtracting the grab offset keeps the thumb from jumping to centre on the pointer: grabbed
    // 10 in and moved to x 93, it gives 83 / 166 = 0.5.
    m_pendingValue = maxX <= 0 ? 0 : clamp(event->position().x() - m_dragOffsetX, 0, maxX) / maxX;
    layoutBar();
}

void EnhancePreviewBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    const bool wasDragging = m_dragging;
    m_dragging = false;
    m_dragOffsetX = 0;
    // A click that seeked has already reported at the press.
    if (!wasDragging)
        return;
    m_value = clamp(m_pendingValue, 0, 1);
    layoutBar();
    // Reported last, so the callback finds the drag ended and the new value in place.
    fireValueChanged();
}
