/*
 * Picks fill and ring colours for each of the four states of pointer and appearance. The base
 * class calls fillFor again whenever one of them changes, so the result must depend on the two
 * arguments alone.
 */
#include "GradientBorderView.h"

GradientBorderView::GradientBorderView(QWidget* parent) : GradientFaceView(&GradientBorderView::fillFor, parent) {}

GradientBorderView::GradientBorderView(const QRect& frame, QWidget* parent) : GradientBorderView(parent)
{
    setGeometry(frame);
}

GradientFill GradientBorderView::fillFor(bool inside, bool dark)
{
    const QColor whiteStrong(255, 255, 255, qRound(255 * 0.15));
    const QColor whiteWeak(255, 255, 255, qRound(255 * 0.05));
    GradientFill look;
    if (inside && dark) {
        // The only state whose fill runs left to right; the others keep GradientFill's default,
        // top to bottom.
        look.fill = {QColor(98, 174, 255), QColor(39, 128, 255)};
        look.fillStart = GradientFill::leftToRightStart;
        look.fillEnd = GradientFill::leftToRightEnd;
        look.border = {whiteStrong, whiteWeak};
    } else if (inside) {
        // Light: the fill stays white; only the ring changes.
        look.fill = {Qt::white, Qt::white};
        // Equal stops paint one solid colour through the same gradient code.
        look.border = {QColor(89, 169, 255), QColor(89, 169, 255)};
    } else if (dark) {
        look.fill = {QColor(53, 67, 105), QColor(43, 46, 71), QColor(38, 42, 67)};
        look.border = {whiteStrong, whiteWeak};
    } else {
        look.fill = {Qt::white, Qt::white, Qt::white};
        look.border = {QColor(57, 133, 255), QColor(57, 133, 255)};
    }
    look.borderStart = GradientFill::topToBottomStart;
    look.borderEnd = GradientFill::topToBottomEnd;
    return look;
}
