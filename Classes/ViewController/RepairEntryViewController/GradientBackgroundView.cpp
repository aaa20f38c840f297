/*
 * Picks the button's colours from pointer and appearance for the base class, which calls fillFor
 * through a plain function pointer and so needs it static and free of state.
 */
#include "GradientBackgroundView.h"

GradientBackgroundView::GradientBackgroundView(QWidget* parent) : GradientFaceView(&GradientBackgroundView::fillFor, parent) {}

GradientBackgroundView::GradientBackgroundView(const QRect& frame, QWidget* parent) : GradientBackgroundView(parent)
{
    setGeometry(frame);
}

GradientFill GradientBackgroundView::fillFor(bool inside, bool dark)
{
    // The alpha values round to 38 (from 38.25) and 13 (from 12.75).
    const QColor whiteStrong(255, 255, 255, qRound(255 * 0.15));
    const QColor whiteWeak(255, 255, 255, qRound(255 * 0.05));
    GradientFill look;
    look.border = {whiteStrong, whiteWeak};
    look.borderStart = GradientFill::topToBottomStart;
    look.borderEnd = GradientFill::topToBottomEnd;
    // Only the dark look at rest gets the three-stop fill. Dark with the pointer inside shares the
    // blue left-to-right fill with both light states, but keeps the top-to-bottom ring.
    if (!inside && dark) {
        look.fill = {QColor(53, 67, 105), QColor(43, 46, 71), QColor(38, 42, 67)};
        look.fillStart = GradientFill::topToBottomStart;
        look.fillEnd = GradientFill::topToBottomEnd;
    } else {
        look.fill = {QColor(98, 174, 255), QColor(39, 128, 255)};
        look.fillStart = GradientFill::leftToRightStart;
        look.fillEnd = GradientFill::leftToRightEnd;
        if (!inside) {
            // Light, pointer outside: the ring runs left to right as well.
            look.borderStart = GradientFill::leftToRightStart;
            look.borderEnd = GradientFill::leftToRightEnd;
        }
    }
    return look;
}
