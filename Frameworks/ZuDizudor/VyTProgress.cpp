/*
 * Keeps a value inside a range and paints it as the filled share of a rounded track. The setters
 * for both bounds and for the value pass the stored value through clamped(), but only
 * setProgressValue() emits the signal, so moving a bound can change the value silently.
 */
#include "VyTProgress.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

VyTProgress::VyTProgress(QWidget* parent)
    : QWidget(parent)
{
}

double VyTProgress::clamped(double value) const
{
    if (std::isnan(value))
        return m_minValue;
    // std::clamp needs ordered bounds, so the upper one is raised to the minimum if it lies below:
    // with min 5 and max 2, every value becomes 5.
    return std::clamp(value, m_minValue, std::max(m_minValue, m_maxValue));
}

void VyTProgress::setMinValue(double value)
{
    m_minValue = std::isnan(value) ? 0 : value;
    m_progressValue = clamped(m_progressValue);
    update();
}

void VyTProgress::setMaxValue(double value)
{
    m_maxValue = std::isnan(value) ? m_minValue : value;
    m_progressValue = clamped(m_progressValue);
    update();
}

void VyTProgress::setProgressValue(double value)
{
    m_progressValue = clamped(value);
    update();
    emit progressValueChanged(m_progressValue);
}

void VyTProgress::setCornerRadius(double radius)
{
    m_cornerRadius = radius;
    update();
}

void VyTProgress::setBackgroundColor(const VyTColor& color)
{
    m_backgroundColor = color;
    update();
}

void VyTProgress::setProgressColor(const VyTColor& color)
{
    m_progressColor = color;
    update();
}

double VyTProgress::fraction() const
{
    const double span = m_maxValue - m_minValue;
    // Written as a negation so that a NaN span, as from two infinite bounds, gives 0 like an empty
    // one.
    if (!(span > 0))
        return 0;
    return std::clamp((m_progressValue - m_minValue) / span, 0.0, 1.0);
}

void VyTProgress::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track = rect();
    painter.setBrush(m_backgroundColor.color());
    painter.drawRoundedRect(track, m_cornerRadius, m_cornerRadius);
    const double width = track.width() * fraction();
    if (width <= 0)
        return;
    QPainterPath clip;
    clip.addRoundedRect(track, m_cornerRadius, m_cornerRadius);
    // Keeps a bar narrower than the corner curves inside the track's rounded ends.
    painter.setClipPath(clip);
    painter.setBrush(m_progressColor.color());
    painter.drawRoundedRect(QRectF(track.topLeft(), QSizeF(width, track.height())), m_cornerRadius, m_cornerRadius);
}
