/*
 * Draws a 14-point disc from two flags, hovering and pressing, which the mouse and pointer
 * handlers set before asking for a repaint. The click itself is left to QAbstractButton, to which
 * each handler also passes its event.
 */
#include "ViewController/RepairFileCollectionVC/RepairHealthReportCloseButton.h"

#include <QMouseEvent>
#include <QPainter>

#include "ViewController/RepairFileCollectionVC/RepairHealthReportPalette.h"

RepairHealthReportCloseButton::RepairHealthReportCloseButton(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setFixedSize(14, 14);
}

void RepairHealthReportCloseButton::setHovering(bool hovering)
{
    m_isHovering = hovering;
    update();
}

void RepairHealthReportCloseButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    setHovering(true);
}

void RepairHealthReportCloseButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    setHovering(false);
}

void RepairHealthReportCloseButton::mousePressEvent(QMouseEvent* event)
{
    m_isPressing = true;
    update();
    QAbstractButton::mousePressEvent(event);
}

void RepairHealthReportCloseButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The press look ends before the action runs: the action may close or delete the panel.
    m_isPressing = false;
    update();
    QAbstractButton::mouseReleaseEvent(event);
}

void RepairHealthReportCloseButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(RepairHealthReportPalette::closeButtonBorder().color(), 0.5));
    p.setBrush(m_isPressing ? RepairHealthReportPalette::closeButtonPressed().color()
                            : RepairHealthReportPalette::closeButtonNormal().color());
    // The inset keeps the outline inside the widget: the ellipse runs from 0.5 to 13.5, and half
    // of the 0.5 pen adds 0.25 on each side.
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    if (m_isHovering || m_isPressing) {
        p.setPen(QPen(RepairHealthReportPalette::closeButtonGlyph().color(), 1, Qt::SolidLine, Qt::RoundCap));
        // Both strokes run between 4.5 and 9.5, so they cross at 7, the middle of the 14-point
        // button.
        p.drawLine(QPointF(4.5, 4.5), QPointF(9.5, 9.5));
        p.drawLine(QPointF(9.5, 4.5), QPointF(4.5, 9.5));
    }
}
