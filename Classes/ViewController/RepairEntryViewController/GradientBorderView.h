#pragma once
// The small repair cards' button face: a rounded (8-point) gradient fill with a 2-point gradient
// ring inside its edge, whose colours follow the pointer and the appearance. The pointer is
// tracked over the view's current bounds; the page's hover blocks also call mouseEntered() and
// mouseExited(). Main thread.
#include <QWidget>

#include "GradientFill.h"

class GradientBorderView : public QWidget
{
    Q_OBJECT

public:
    explicit GradientBorderView(QWidget* parent = nullptr);
    GradientBorderView(const QRect& frame, QWidget* parent);

    bool isMouseInside() const { return m_isMouseInside; }
    void mouseEntered();
    void mouseExited();

    // Picks the colours for the pointer and the appearance now and repaints.
    void setupGradient();
    // Fill and ring as they are now.
    GradientFill gradientLayer() const { return m_gradientLayer; }

    // The colours of a state.
    static GradientFill fillFor(bool inside, bool dark);

protected:
    void addTrackingArea();
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_isMouseInside = false;
    GradientFill m_gradientLayer;
};
