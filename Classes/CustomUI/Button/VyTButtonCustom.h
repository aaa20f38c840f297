#pragma once
// The application's house styles for VyTButton: one call per preset, after the button is built.
// A preset sets only its own settings and leaves the others as they were. The width operations
// treat a fixed width (setFixedWidth) as the button's width constraint; call one after every
// change of the title. Main thread.
//
// Two values live on each button as dynamic properties: "correctsHoverStateAfterScrolling"
// (bool, default false) and "defaultWidth" (double, 0 = not captured yet).

#include <QString>

class VyTButton;

class VyTButtonCustom {
public:
    VyTButtonCustom() = delete;

    // Solid and outlined presets.
    static void setUIFillThemeColor(VyTButton& button);
    static void setUIBorderThemeColor(VyTButton& button);
    static void setUIBorderGrayColor(VyTButton& button);
    static void setExportCancelBtn(VyTButton& button);
    static void setUIGrayColor(VyTButton& button);
    static void setLeftBtnColorNew(VyTButton& button);
    static void setRightBtnColorNew(VyTButton& button);

    // Gradient presets.
    static void setUIGradient(VyTButton& button);
    static void setUIGradient2(VyTButton& button);
    static void setUIGradient3(VyTButton& button);

    // Image presets: state images name_normal/_hover/_click/_unenable, and name/name_h/name_h/name.
    static void setUIImage(VyTButton& button, const QString& name);
    static void setUIImage2(VyTButton& button, const QString& name);

    // Icon-and-text presets.
    static void setBackBtn(VyTButton& button, const QString& name);
    static void setUIElement(VyTButton& button, const QString& name);
    static void setStartBtn(VyTButton& button, const QString& name);
    static void setUIGradientAndImage(VyTButton& button, const QString& name);

    // Widens the button to its title (measured + 10), never below the width it had at its first
    // call, and never shrinks it back.
    static void updateLayout(VyTButton& button);
    // Title width in the bold 14 px system font + 48 (updateLayout2) or + 24 (updateLayout3);
    // grows and shrinks with the title.
    static void updateLayout2(VyTButton& button);
    static void updateLayout3(VyTButton& button);
    // Title width in the button's font + 16; 16 for an empty title.
    static double getWidthWithTitle(const VyTButton& button);
    // A button pinned to both sides of its parent takes its width from them: the width
    // operations above leave it alone.
    static void setWidthFromEdges(VyTButton& button, bool fromEdges);
    static bool widthFromEdges(const VyTButton& button);
    static double defaultWidth(const VyTButton& button);
    static void setDefaultWidth(VyTButton& button, double width);

    // Opt-in fix for a hover look left behind when a list scrolls under a resting pointer.
    static void setCorrectsHoverStateAfterScrolling(VyTButton& button, bool corrects);
    static bool correctsHoverStateAfterScrolling(const VyTButton& button);
    // Drops the hover or pressed look unless the pointer is over the button's visible part.
    static void mc_correctHoverStateForCurrentMouseLocation(VyTButton& button);
    // Installs the correction for every VyTButton, once per process.
    static void MCInstallVyTButtonTrackingAreaHook();
    static int trackingAreaHookInstallCount();
};
