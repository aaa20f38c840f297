#pragma once
// The library's base view: a background colour, a border and a corner radius, drawn in the
// view's paint step. Subclasses that paint call VyTView::paintEvent (or drawBackground) first.
// Colours are resolved while painting, so they follow the appearance.

#include <QWidget>

#include "VyTColor.h"

class QPainter;

class VyTView : public QWidget {
    Q_OBJECT
public:
    explicit VyTView(QWidget* parent = nullptr);

    VyTColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const VyTColor& color);
    VyTColor borderColor() const { return m_borderColor; }
    void setBorderColor(const VyTColor& color);
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double width);
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);

protected:
    void paintEvent(QPaintEvent* event) override;
    void drawBackground(QPainter& painter) const;

private:
    VyTColor m_backgroundColor;
    VyTColor m_borderColor;
    double m_borderWidth = 0;
    double m_cornerRadius = 0;
};
