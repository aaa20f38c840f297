/*
 * Supplies two blues and a direction to the base class: the first constructor puts the darker blue
 * at the bottom, the second at the top.
 */
#include "ExportButton.h"

ExportButton::ExportButton(QWidget* parent)
    : GradientPanelButton(parent, QPointF(0, 1), QPointF(0, 0), QColor(79, 128, 253), QColor(47, 105, 255))
{
}

ExportButton::ExportButton(const QRect& frame, QWidget* parent)
    : GradientPanelButton(parent, QPointF(0, 0), QPointF(0, 1), QColor(79, 128, 253), QColor(47, 105, 255))
{
    setGeometry(frame);
}
