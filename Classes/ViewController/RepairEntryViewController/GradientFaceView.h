#pragma once
// A rounded (8-point) gradient fill with a 2-point gradient ring inside its edge, whose colours
// follow the pointer and the appearance. The pointer is tracked over the view's current bounds.
// Each button face gives its own colours for the four states. Main thread.
#include <QWidget>

#include "GradientFill.h"

class GradientFaceView : public QWidget
{
    Q_OBJECT

public:
    // The colours of a state: pointer inside or not, dark appearance or not.
    using LookFor = GradientFill (*)(bool inside, bool dark);

    GradientFaceView(LookFor lookFor, QWidget* parent);

    bool isMouseInside() const { return m_isMouseInside; }
    void mouseEntered();
    void mouseExited();

    // Picks the colours for the pointer and the appearance now and repaints.
    void setupGradient();
    // Fill and ring as they are now.
    GradientFill gradientLayer() const { return m_gradientLayer; }

protected:
    void addTrackingArea();
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    LookFor m_lookFor;
    bool m_isMouseInside = false;
    GradientFill m_gradientLayer;
};
