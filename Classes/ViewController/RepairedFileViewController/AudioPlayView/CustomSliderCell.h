#pragma once
// A slider drawn flat: a dark rounded bar with the part up to the value in near-white, and the
// standard knob. Horizontal or vertical. A slider whose maximum equals its minimum shows an empty
// bar. Main thread.
#include <QSlider>

class CustomSliderCell : public QSlider {
    Q_OBJECT
public:
    explicit CustomSliderCell(Qt::Orientation orientation, QWidget* parent = nullptr);

    // The filled part of bar R for the given range and value; the fraction is clamped to 0..1.
    static QRectF fillRect(const QRectF& bar, double value, double minimum, double maximum,
                           Qt::Orientation orientation);

protected:
    void paintEvent(QPaintEvent* event) override;
};
