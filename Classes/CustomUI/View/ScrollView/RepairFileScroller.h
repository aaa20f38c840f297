#pragma once
// A slim vertical scroller: a 6 px knob at the style's knob position, on a track in the cell background colour.
// The knob is rounded 2.8 px in the "scrollerColor" of the colour table, read while painting.
// Main thread.

#include <QScrollBar>

class RepairFileScroller : public QScrollBar {
    Q_OBJECT
public:
    explicit RepairFileScroller(QWidget* parent = nullptr);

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
