/*
 * Keeps a label's colour in step with the appearance by writing the pair's current colour into the
 * palette, when it is set and again on a flip.
 */
#include "ThemeTextField.h"

#include <ZuDizudor/VyTDarkMode.h>

ThemeTextField::ThemeTextField(QWidget* parent) : QLabel(parent)
{
    setTextInteractionFlags(Qt::NoTextInteraction);
    setAutoFillBackground(false);
    connect(&VyTDarkMode::shared(), &VyTDarkMode::appearanceChanged, this, [this](bool) { applyColor(); });
}

void ThemeTextField::setTextColor(const VyTColor& color)
{
    m_textColor = color;
    applyColor();
}

QColor ThemeTextField::shownTextColor() const
{
    return palette().color(QPalette::WindowText);
}

void ThemeTextField::applyColor()
{
    // An invalid colour leaves the palette as it is.
    if (!m_textColor.isValid())
        return;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, m_textColor.color());
    setPalette(p);
}
