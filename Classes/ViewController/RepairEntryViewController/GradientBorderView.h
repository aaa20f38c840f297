#pragma once
// The small repair cards' button face; the page's hover blocks also call mouseEntered() and
// mouseExited().
#include "GradientFaceView.h"

class GradientBorderView : public GradientFaceView
{
    Q_OBJECT

public:
    explicit GradientBorderView(QWidget* parent = nullptr);
    GradientBorderView(const QRect& frame, QWidget* parent);

    // The colours of a state.
    static GradientFill fillFor(bool inside, bool dark);
};
