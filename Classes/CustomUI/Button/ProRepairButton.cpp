/*
 * Hands the base class the same two colours from either constructor; the gradient's end points and
 * the frame differ.
 */
#include "ProRepairButton.h"

ProRepairButton::ProRepairButton(QWidget* parent)
    : GradientPanelButton(parent, QPointF(0, 0), QPointF(1, 0), QColor(255, 236, 191), QColor(255, 208, 99))
{
}

ProRepairButton::ProRepairButton(const QRect& frame, QWidget* parent)
    : GradientPanelButton(parent, QPointF(0, 1), QPointF(0, 0), QColor(255, 236, 191), QColor(255, 208, 99))
{
    setGeometry(frame);
}
