/*
 * Makes the label transparent to the mouse in both constructors, with or without initial text.
 */
#include "NoHitTextField.h"

NoHitTextField::NoHitTextField(QWidget* parent) : QLabel(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

NoHitTextField::NoHitTextField(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}
