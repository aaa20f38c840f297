#pragma once
// A horizontal slider drawn flat: an 8 px grey bar with radius 3, the part up to the value in
// blue, and a round white knob. A slider whose minimum equals its maximum shows an empty bar.
// Main thread.

#include <QSlider>

class SliderCell : public QSlider {
    Q_OBJECT
public:
    explicit SliderCell(QWidget* parent = nullptr);

    // The bar as the slider lays it out, and the width of its filled part.
    QRectF barRect() const;
    double fillWidth() const;
    QRectF knobRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
