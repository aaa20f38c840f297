/*
 * Sets the help text as the tooltip when the pointer enters and clears it when it leaves, so the
 * text is fetched through localizedString() anew at each hover.
 */
#include "HelpButton.h"

#include "Utilities/Localization.h"

HelpButton::HelpButton(QWidget* parent) : QPushButton(parent) {}

HelpButton::HelpButton(const QRect& frame, QWidget* parent) : QPushButton(parent)
{
    setGeometry(frame);
}

QString HelpButton::helpText()
{
    return localizedString(
        "Acceleration Mode can increase the image processing speed, but it may affect the processing results.");
}

void HelpButton::enterEvent(QEnterEvent* event)
{
    QPushButton::enterEvent(event);
    setToolTip(helpText());
}

void HelpButton::leaveEvent(QEvent* event)
{
    QPushButton::leaveEvent(event);
    setToolTip({});
}
