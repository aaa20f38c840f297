/*
 * A check box with its own image for state 0, applied once this class's override is in effect.
 */
#include "CheckClearBGBoxBtn.h"

CheckClearBGBoxBtn::CheckClearBGBoxBtn(QWidget* parent) : CheckBoxBtn(parent)
{
    updateStateImage();
}

QString CheckClearBGBoxBtn::offImageName() const
{
    return QStringLiteral("checkbox_off_clear");
}
