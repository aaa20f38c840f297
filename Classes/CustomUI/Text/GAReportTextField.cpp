/*
 * Tells GABuriedManager of each mouse press, whichever button, before QLineEdit handles it as
 * usual.
 */
#include "CustomUI/Text/GAReportTextField.h"

#include "Manager/GA/GABuriedManager.h"

GAReportTextField::GAReportTextField(QWidget* parent)
    : QLineEdit(parent)
{
}

void GAReportTextField::mousePressEvent(QMouseEvent* event)
{
    GABuriedManager::defaultManager().formatInputStart();
    QLineEdit::mousePressEvent(event);
}
