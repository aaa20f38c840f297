/*
 * Gives labels and read-only line edits one common look. Both defaultConfig overloads ignore null,
 * switch off the widget's frame and editing, and pass it to configure. That sets the font and
 * colours and ties the widget to the appearance signal.
 */
#include "TextFieldConfig.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>

#include <ZuDizudor/VyTDarkMode.h>

#include "ColorRepair.h"

namespace {

void applyLook(QWidget* widget)
{
    QPalette palette = widget->palette();
    const QColor text = ColorRepair::fontColor1().color();
    // Labels draw with WindowText and line edits with Text; setting both lets one function serve
    // the two.
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Window, Qt::transparent);
    palette.setColor(QPalette::Base, Qt::transparent);
    widget->setPalette(palette);
}

void configure(QWidget* widget)
{
    QFont font = QApplication::font();
    font.setPixelSize(12);
    widget->setFont(font);
    widget->setAutoFillBackground(false);
    applyLook(widget);
    // The colour is a light/dark pair: re-apply it when the appearance flips. Once per widget.
    if (!widget->property("mq_defaultConfigured").toBool()) {
        // Marks the widget as connected. A further call still renews font and colours but adds no
        // second connection.
        widget->setProperty("mq_defaultConfigured", true);
        // The widget is the context object, so the connection ends with it and the captured
        // pointer is not used afterwards.
        QObject::connect(&VyTDarkMode::shared(), &VyTDarkMode::appearanceChanged, widget,
                         [widget](bool) { applyLook(widget); });
    }
}

} // namespace

void TextFieldConfig::defaultConfig(QLabel* label)
{
    if (!label)
        return;
    label->setFrameShape(QFrame::NoFrame);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    configure(label);
}

void TextFieldConfig::defaultConfig(QLineEdit* field)
{
    if (!field)
        return;
    field->setFrame(false);
    field->setReadOnly(true);
    configure(field);
}
