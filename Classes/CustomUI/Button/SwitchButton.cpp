/*
 * Draws the whole switch from one flag: setOn() stores it and requests a repaint, and painting
 * derives the knob and the track colour from it at the current size.
 */
#include "SwitchButton.h"

#include <QPainter>
#include <QPainterPath>

SwitchButton::SwitchButton(QWidget* parent) : QAbstractButton(parent) {}

void SwitchButton::setOn(bool on)
{
    m_on = on;
    update();
}

// At 60 x 30 the knob is 28.5 wide and spans 1.5 to 30 when off, 30 to 58.5 when on.
QRectF SwitchButton::knobRect() const
{
    const double w = width();
    const double h = height();
    return {m_on ? w / 2 : 1.5, 2, w / 2 - 1.5, h - 4};
}

QColor SwitchButton::fillColor() const
{
    QColor c = m_on ? QColor(47, 105, 255) : QColor(0, 0, 61);
    c.setAlphaF(m_on ? 0.7f : 0.3f);
    return c;
}

void SwitchButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath bounds;
    bounds.addRoundedRect(QRectF(rect()), cornerRadius(), cornerRadius());
    painter.setClipPath(bounds);
    painter.fillRect(rect(), fillColor());
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(knobRect());
}
