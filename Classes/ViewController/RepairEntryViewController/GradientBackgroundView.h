#pragma once
// The AI enhancer page's gradient button face.
#include "GradientFaceView.h"

class GradientBackgroundView : public GradientFaceView
{
    Q_OBJECT

public:
    explicit GradientBackgroundView(QWidget* parent = nullptr);
    GradientBackgroundView(const QRect& frame, QWidget* parent);

    // The colours of a state.
    static GradientFill fillFor(bool inside, bool dark);
};
