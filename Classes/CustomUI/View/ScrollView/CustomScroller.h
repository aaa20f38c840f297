#pragma once
// A slim vertical scroller: a 4 px knob set 4 px in from the style's knob, on a clear track.
// The knob is rounded 2.8 px in the "scrollerColor" of the colour table, read while painting.
// Main thread.

#include <QScrollBar>

class CustomScroller : public QScrollBar {
    Q_OBJECT
public:
    explicit CustomScroller(QWidget* parent = nullptr);

    // The style's knob (slider) rectangle, and the one drawn.
    QRectF baseKnobRect() const;
    QRectF knobRect() const;
    // Kept for scroll views that ask for it; Qt sizes the knob from the page step.
    void adjustScrollerSize();
    double knobProportion() const { return m_knobProportion; }
    void setKnobProportion(double proportion) { m_knobProportion = proportion; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_knobProportion = 0;
};
