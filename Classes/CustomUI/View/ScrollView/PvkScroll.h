#pragma once
// A scroller drawn entirely from its properties: a flat or gradient track with an optional
// border, and a rounded knob of knobSize() thickness (the style's knob less 4 px a side without
// one) centred across the scroller. Gradients run from top to bottom. An absent value falls
// back as each property says. Setting a property stores it only: call update() to redraw.
// Main thread.

#include <QColor>
#include <QBrush>
#include <QScrollBar>

#include <optional>

#include <ZuDizudor/VyTColor.h>

class PvkScroll : public QScrollBar {
    Q_OBJECT
public:
    using Gradient = QGradientStops;

    explicit PvkScroll(Qt::Orientation orientation, QWidget* parent = nullptr);

    // Thickness a scroll view gives this scroller; not used in drawing.
    std::optional<double> scrollerSize;
    std::optional<VyTColor> fillColor;
    std::optional<Gradient> fillGradient;
    std::optional<VyTColor> fillBorderColor;
    std::optional<double> fillBorderWidth;
    std::optional<double> knobSize;
    std::optional<double> knobRadius;
    std::optional<VyTColor> knobBorderColor;
    std::optional<double> knobBorderWidth;
    std::optional<VyTColor> knobFillColor;
    std::optional<Gradient> knobFillGradient;

    // The bounds are taller than wide.
    bool isVertical() const { return height() > width(); }

    QRectF baseKnobRect() const;
    QRectF knobRect() const;
    double knobCornerRadius() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void drawKnob(QPainter& painter) const;
};
