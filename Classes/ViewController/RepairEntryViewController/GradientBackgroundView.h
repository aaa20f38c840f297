#pragma once
// The AI enhancer page's gradient button face: a rounded (8-point) gradient fill with a 2-point
// gradient ring inside its edge, whose colours follow the pointer and the appearance. The
// pointer is tracked over the view's current bounds. Main thread.
#include <QWidget>

#include "GradientFill.h"

class GradientBackgroundView : public QWidget
{
    Q_OBJECT

public:
    explicit GradientBackgroundView(QWidget* parent = nullptr);
    GradientBackgroundView(const QRect& frame, QWidget* parent);

    bool isMouseInside() const { return m_isMouseInside; }
    void mouseEntered();
    void mouseExited();

    void setupGradient();
    GradientFill gradientLayer() const { return m_gradientLayer; }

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
