/*
 * Repaints after the base class has handled the pointer entering or leaving, and takes no keyboard
 * focus from Tab or clicks.
 */
#include "ViewController/RepairFileCollectionVC/RepairHealthReportActionButton.h"

RepairHealthReportActionButton::RepairHealthReportActionButton(QWidget* parent) : VyTButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void RepairHealthReportActionButton::enterEvent(QEnterEvent* event)
{
    VyTButton::enterEvent(event);
    update();
}

void RepairHealthReportActionButton::leaveEvent(QEvent* event)
{
    VyTButton::leaveEvent(event);
    update();
}
