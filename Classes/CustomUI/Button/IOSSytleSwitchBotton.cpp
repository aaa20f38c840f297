/*
 * Paints a switch from one flag, two colours and three sizes. trackRect() and knobRect() are
 * computed from these fields on each call, so a setter only has to store its value and request a
 * repaint. After setUp(), the flag changes through setOn() alone.
 */
#include "IOSSytleSwitchBotton.h"

#include <QPainter>
#include <QPainterPath>

IOSSytleSwitchBotton::IOSSytleSwitchBotton(QWidget* parent) : QAbstractButton(parent)
{
    setUp();
}

IOSSytleSwitchBotton::IOSSytleSwitchBotton(const QRect& frame, QWidget* parent) : QAbstractButton(parent)
{
    setUp();
    setGeometry(frame);
}

void IOSSytleSwitchBotton::setUp()
{
    m_on = false;
    m_onColor = QColor(0, 122, 255);     // system blue
    m_offColor = QColor(211, 211, 211);  // light grey
    m_switchWidth = 30;
    m_switchHeight = 16;
    m_sliderDiameter = 12;
}

void IOSSytleSwitchBotton::setOn(bool on)
{
    m_on = on;
    update();
}

void IOSSytleSwitchBotton::setOnColor(const QColor& color)
{
    m_onColor = color;
    update();
}

void IOSSytleSwitchBotton::setOffColor(const QColor& color)
{
    m_offColor = color;
    update();
}

void IOSSytleSwitchBotton::setSwitchWidth(double width)
{
    m_switchWidth = width;
    update();
}

void IOSSytleSwitchBotton::setSwitchHeight(double height)
{
    m_switchHeight = height;
    update();
}

void IOSSytleSwitchBotton::setSliderDiameter(double diameter)
{
    m_sliderDiameter = diameter;
    update();
}

QRectF IOSSytleSwitchBotton::trackRect() const
{
    return {0, 0, m_switchWidth, m_switchHeight};
}

QRectF IOSSytleSwitchBotton::knobRect() const
{
    // Leaves 2 px at either end: with a width of 30 and a knob of 12, x is 16 when on and 2 when
    // off.
    const double x = m_on ? m_switchWidth - m_sliderDiameter - 2 : 2;
    // The top margin is fixed at 2, so the knob is vertically centred only while the height equals
    // the diameter plus 4, as with the defaults 16 and 12. Change the two sizes together.
    return {x, 2, m_sliderDiameter, m_sliderDiameter};
}

QSize IOSSytleSwitchBotton::sizeHint() const
{
    // Fractions are cut off: a width of 30.5 yields 30.
    return {int(m_switchWidth), int(m_switchHeight)};
}

void IOSSytleSwitchBotton::mousePressEvent(QMouseEvent* event)
{
    QAbstractButton::mousePressEvent(event);
    // The owner's action may have moved the switch: show the new position.
    update();
}

void IOSSytleSwitchBotton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    // Half the height makes the track's ends semicircles, 8 px for the default height.
    const double radius = m_switchHeight * 0.5;
    track.addRoundedRect(trackRect(), radius, radius);
    painter.fillPath(track, trackColor());
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(knobRect());
}
