/*
 * A check box with its own image for state 0, applied once this class's override is in effect.
 */
#include "CollectionCheckBoxBtn.h"

CollectionCheckBoxBtn::CollectionCheckBoxBtn(QWidget* parent) : CheckBoxBtn(parent)
{
    updateStateImage();
}

QString CollectionCheckBoxBtn::offImageName() const
{
    return QStringLiteral("checkbox_off_gray");
}
