/*
 * Chooses a row's colour, judging the alternate by its current appearance.
 */
#include "VyTableRowView.h"

VyTableRowView::VyTableRowView(QWidget* parent)
    : QWidget(parent)
{
}

VyTColor VyTableRowView::effectiveColor() const
{
    return m_alternateColor.color().isValid() ? m_alternateColor : m_backgroundColor;
}
