#pragma once
// The library's flat progress bar: a rounded track in the background colour and a bar in the
// progress colour whose width is the value's share of min..max. The value is kept within
// min..max; NaN counts as min. Colours are resolved while painting, so they follow the appearance.

#include <QWidget>

#include "VyTColor.h"

class VyTProgress : public QWidget {
    Q_OBJECT
public:
    explicit VyTProgress(QWidget* parent = nullptr);

    double minValue() const { return m_minValue; }
    void setMinValue(double value);
    double maxValue() const { return m_maxValue; }
    void setMaxValue(double value);
    double progressValue() const { return m_progressValue; }
    void setProgressValue(double value);

    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    VyTColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const VyTColor& color);
    VyTColor progressColor() const { return m_progressColor; }
    void setProgressColor(const VyTColor& color);

    // The filled share of the track, 0 to 1.
    double fraction() const;

signals:
    // Every value set, after clamping, also when a window closes before it is painted.
    void progressValueChanged(double value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double clamped(double value) const;

    double m_minValue = 0;
    double m_maxValue = 1;
    double m_progressValue = 0;
    double m_cornerRadius = 0;
    VyTColor m_backgroundColor;
    VyTColor m_progressColor;
};
