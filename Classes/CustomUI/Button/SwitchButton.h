#pragma once
// A drawn on/off switch filling its bounds: blue when on, grey-blue when off, rounded to half its
// height, the white knob on the right half when on. A click only emits clicked(). Main thread.

#include <QAbstractButton>
#include <QColor>

class SwitchButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SwitchButton(QWidget* parent = nullptr);

    bool on() const { return m_on; }
    bool isOn() const { return m_on; }
    void setOn(bool on);

    QRectF knobRect() const;
    double cornerRadius() const { return height() / 2.0; }
    QColor fillColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_on = false;
};
