#pragma once
// A drawn on/off switch: a rounded track with a white knob at one of two positions. A click only
// emits clicked(); the owner decides and calls setOn(). Main thread.

#include <QAbstractButton>
#include <QColor>

class IOSSytleSwitchBotton : public QAbstractButton {
    Q_OBJECT
public:
    explicit IOSSytleSwitchBotton(QWidget* parent = nullptr);
    IOSSytleSwitchBotton(const QRect& frame, QWidget* parent);

    bool isOn() const { return m_on; }
    void setOn(bool on);

    QColor onColor() const { return m_onColor; }
    void setOnColor(const QColor& color);
    QColor offColor() const { return m_offColor; }
    void setOffColor(const QColor& color);
    double switchWidth() const { return m_switchWidth; }
    void setSwitchWidth(double width);
    double switchHeight() const { return m_switchHeight; }
    void setSwitchHeight(double height);
    double sliderDiameter() const { return m_sliderDiameter; }
    void setSliderDiameter(double diameter);

    // Where the track and the knob are drawn, in the widget's coordinates.
    QRectF trackRect() const;
    QRectF knobRect() const;
    QColor trackColor() const { return m_on ? m_onColor : m_offColor; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void setUp();

    bool m_on = false;
    QColor m_onColor;
    QColor m_offColor;
    double m_switchWidth = 30;
    double m_switchHeight = 16;
    double m_sliderDiameter = 12;
};
