#pragma once
// A plain label whose text colour is a light/dark pair, applied again when the appearance flips.
// Main thread.
#include <QLabel>

#include <ZuDizudor/VyTColor.h>

class ThemeTextField : public QLabel
{
    Q_OBJECT

public:
    explicit ThemeTextField(QWidget* parent = nullptr);

    VyTColor textColor() const { return m_textColor; }
    void setTextColor(const VyTColor& color);
    // The colour shown now.
    QColor shownTextColor() const;

private:
    void applyColor();

    VyTColor m_textColor;
};
