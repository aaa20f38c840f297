/*
 * Applies ready-made looks, title-fitted widths and a hover correction to buttons handed in by
 * reference. The look functions only call setters on the button, so a second look replaces just
 * what it sets itself. What has to be remembered per button, namely its designed width, whether
 * its parent sets the width and whether hover is corrected, is stored as a property on the button.
 * The correction is driven by one shared hook, installed on first demand, which consults that
 * property before acting.
 */
#include "VyTButtonCustom.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetricsF>
#include <QRegion>

#include <atomic>
#include <cmath>
#include <mutex>

#include <ZuDizudor/VyTButton.h>

#include "Utilities/ColorRepair.h"
#include "Utilities/ImageNamed.h"

namespace {

// Keys of the properties kept on each button; one that was never set reads as false or 0, which
// the getters below rely on.
const char* const kCorrectsHover = "correctsHoverStateAfterScrolling";
const char* const kDefaultWidth = "defaultWidth";
const char* const kWidthFromEdges = "widthFromEdges";

std::atomic<int> s_hookInstallCount{0};

QColor rgb(int r, int g, int b, double alpha = 1.0)
{
    QColor c(r, g, b);
    c.setAlphaF(float(alpha));
    return c;
}

const QColor kClear = Qt::transparent;
const QColor kWhite = Qt::white;

// The fitted widths all pass through here, so one flag is enough to keep the updateLayout
// functions from pinning a button that its parent stretches.
void setWidthConstraint(VyTButton& button, double width)
{
    if (VyTButtonCustom::widthFromEdges(button))
        return; // the button holds no width of its own: its parent's layout sets it
    button.setFixedWidth(int(std::ceil(width)));
}

// Measures in the bold 14 px application font whatever font the button has, unlike
// getWidthWithTitle().
double boldTitleWidth(const VyTButton& button)
{
    QFont font = QApplication::font();
    font.setPixelSize(14);
    font.setBold(true);
    return QFontMetricsF(font).horizontalAdvance(button.text());
}

// The hook is installed for the class and not for one button, so the property decides which
// buttons are corrected.
void trackingAreaHook(VyTButton& button)
{
    if (VyTButtonCustom::correctsHoverStateAfterScrolling(button))
        VyTButtonCustom::mc_correctHoverStateForCurrentMouseLocation(button);
}

// The order is normal, hover, pressed, disabled; callers pass the names in it and hand the
// resulting list on unchanged.
QList<QImage> fourImages(const QString& normal, const QString& hover, const QString& pressed, const QString& disabled)
{
    return {imageNamed(normal), imageNamed(hover), imageNamed(pressed), imageNamed(disabled)};
}

} // namespace

void VyTButtonCustom::setUIFillThemeColor(VyTButton& button)
{
    button.setButtonStyle(0);
    button.setCornerRadius(6);
    button.setPadding({0, 24, 0, 24});
    const QColor title = rgb(251, 251, 252);
    button.setTitleColorWithNormal(title, title, title, title);
    button.setButtonStateColorWithNormal(ColorRepair::themeColor(), rgb(89, 169, 255), rgb(32, 109, 255),
                                         rgb(48, 133, 255, 0.4));
}

void VyTButtonCustom::setUIBorderThemeColor(VyTButton& button)
{
    button.setButtonStyle(0);
    button.setCornerRadius(6);
    const VyTColor theme = ColorRepair::themeColor();
    button.setTitleColorWithNormal(theme, theme, theme, rgb(48, 133, 255, 0.4));
    // Only the second of the four fills has any opacity, so otherwise the border and the title
    // carry this look.
    button.setButtonStateColorWithNormal(kClear, rgb(47, 105, 255, 0.15), kClear, kClear);
    button.setButtonBorderColorWithNormal(theme, rgb(89, 169, 255), rgb(32, 109, 255), rgb(48, 133, 255, 0.4));
}

void VyTButtonCustom::setUIBorderGrayColor(VyTButton& button)
{
    button.setButtonStyle(0);
    button.setCornerRadius(6);
    const QColor gray = rgb(126, 129, 145);
    const QColor faded = rgb(126, 129, 145, 0.7);
    button.setTitleColorWithNormal(gray, gray, gray, faded);
    button.setButtonStateColorWithNormal(kClear, rgb(126, 129, 145, 0.15), kClear, kClear);
    button.setButtonBorderColorWithNormal(gray, gray, gray, faded);
}

void VyTButtonCustom::setExportCancelBtn(VyTButton& button)
{
    button.setButtonStyle(0);
    button.setCornerRadius(6);
    const VyTColor text = ColorRepair::exportWindowCancelBtnTextColor();
    const VyTColor fill = ColorRepair::exportWindowCancelBtnBgColor();
    const VyTColor border = ColorRepair::exportWindowCancelBtnBorderColor();
    button.setTitleColorWithNormal(text, text, text, text);
    button.setButtonStateColorWithNormal(fill, fill, fill, fill);
    button.setButtonBorderColorWithNormal(border, border, border, border);
}

void VyTButtonCustom::setUIGrayColor(VyTButton& button)
{
    button.setButtonStyle(0);
    button.setCornerRadius(4);
    button.setTitleColors({ColorRepair::themeColor()});
    button.setButtonStateColors({rgb(221, 230, 255)});
}

void VyTButtonCustom::setLeftBtnColorNew(VyTButton& button)
{
    button.setButtonStyle(0);
    button.setCornerRadius(4);
    button.setTitleColors({ColorRepair::alertBtnTitleL()});
    const VyTColor fill = ColorRepair::alertBtnColorL();
    const VyTColor hover = ColorRepair::alertBtnColorL_hover();
    const VyTColor border = ColorRepair::alertBtnBorderL();
    button.setButtonStateColorWithNormal(fill, hover, fill, fill);
    // The second border colour equals the second fill, so the outline melts into the fill in that
    // state.
    button.setButtonBorderColorWithNormal(border, hover, border, border);
}

void VyTButtonCustom::setRightBtnColorNew(VyTButton& button)
{
    button.setButtonStyle(0);
    button.setCornerRadius(4);
    button.setTitleColors({rgb(251, 251, 252)});
    button.setTitleColorWithNormal(kWhite, kWhite, kWhite, kWhite);
    button.setButtonStateColorWithNormal(rgb(48, 133, 255), rgb(89, 169, 255), rgb(32, 109, 255),
                                         rgb(48, 133, 255, 0.5));
}

void VyTButtonCustom::setUIGradient(VyTButton& button)
{
    button.setButtonStyle(3);
    button.setCornerRadius(4);
    button.setTitleColors({kWhite});
    button.setTitleColorWithNormal(kWhite, kWhite, kWhite, kWhite);
    button.setGradientLocations({0, 1});
    const QList<VyTColor> active{rgb(79, 128, 253), rgb(47, 105, 255)};
    button.setButtonGradientColorsWithNormal(active, active, active, {rgb(152, 164, 193), rgb(151, 163, 192)});
}

void VyTButtonCustom::setUIGradient2(VyTButton& button)
{
    button.setButtonStyle(1);
    button.setCornerRadius(6);
    button.setTitleColors({kWhite});
    button.setTitleColorWithNormal(kWhite, kWhite, kWhite, kWhite);
    button.setGradientLocations({0, 1});
    const QList<VyTColor> colors{rgb(98, 174, 255), rgb(39, 128, 255)};
    button.setButtonGradientColorsWithNormal(colors, colors, colors, colors);
}

void VyTButtonCustom::setUIGradient3(VyTButton& button)
{
    button.setButtonStyle(3);
    button.setCornerRadius(6);
    button.setTitleColors({kWhite});
    button.setTitleColorWithNormal(kWhite, kWhite, kWhite, ColorRepair::proRepairColor11());
    button.setGradientLocations({0, 1});
    button.setButtonGradientColorsWithNormal({rgb(48, 133, 255)}, {rgb(89, 169, 255)}, {rgb(32, 109, 255)},
                                             {rgb(48, 133, 255, 0.5)});
}

// For the name "save" this loads save_normal, save_hover, save_click and save_unenable.
void VyTButtonCustom::setUIImage(VyTButton& button, const QString& name)
{
    button.setButtonStyle(0);
    button.setButtonStateImages(fourImages(name + QStringLiteral("_normal"), name + QStringLiteral("_hover"),
                                           name + QStringLiteral("_click"), name + QStringLiteral("_unenable")));
}

// Needs two images only: for "save", that one for normal and disabled, and save_h for hover and
// pressed.
void VyTButtonCustom::setUIImage2(VyTButton& button, const QString& name)
{
    button.setButtonStyle(0);
    const QString hover = name + QStringLiteral("_h");
    button.setButtonStateImages(fourImages(name, hover, hover, name));
}

void VyTButtonCustom::setBackBtn(VyTButton& button, const QString& name)
{
    button.setButtonStyle(2);
    button.setButtonIcons(fourImages(name, name, name, name));
    const QColor blue = rgb(47, 105, 255);
    button.setTitleColors({blue, blue, blue, blue});
    button.setIconInsets({0, 0, 0, 0});
    button.setTextInsets({0, 0, 0, 0});
}

void VyTButtonCustom::setUIElement(VyTButton& button, const QString& name)
{
    button.setButtonStyle(2);
    button.setButtonIcons(fourImages(name + QStringLiteral("_normal"), name + QStringLiteral("_hover"),
                                     name + QStringLiteral("_click"), name + QStringLiteral("_unenable")));
    button.setTitleColors({rgb(0, 0, 0, 0.88), rgb(47, 105, 255), rgb(34, 89, 229), rgb(192, 197, 208)});
    button.setIconInsets({0, 0, 0, 0});
    button.setTextInsets({0, 0, 0, 0});
}

void VyTButtonCustom::setStartBtn(VyTButton& button, const QString& name)
{
    button.setButtonStyle(2);
    button.setButtonIcons(fourImages(name, name, name, name));
    const QColor blue = rgb(62, 116, 255);
    button.setTitleColors({blue, blue, blue, blue});
    // The arrow sits at the right end: its inset comes from the width at this moment.
    button.setIconInsets({0, double(button.width()) - 24, 0, 0});
    button.setTextInsets({0, 0, 0, 24});
}

// Fit the width before calling this: the icon inset is taken from the present width, 120 giving
// 120 - 24 = 96, and does not follow a later change.
void VyTButtonCustom::setUIGradientAndImage(VyTButton& button, const QString& name)
{
    button.setButtonStyle(8);
    button.setButtonIcons(fourImages(name, name, name, name));
    const QColor title = rgb(251, 251, 252);
    button.setTitleColors({title, title, title, title});
    button.setIconInsets({0, double(button.width()) - 24, 0, 0});
    button.setTextInsets({0, 0, 0, 24});
    button.setGradientButton(true);
    button.setGradientLocations({0, 1});
    const QList<VyTColor> colors{rgb(98, 174, 255), rgb(39, 128, 255)};
    button.setButtonGradientColorsWithNormal(colors, colors, colors, colors);
}

// Unless a designed width was set before, the first call records the present one, ahead of any
// widening, so later calls compare with the design and not with an earlier result. Designed at 100
// with a title of 84, the need is 84 + 16 + 10 = 110 and the button is fixed at 110; a need of 100
// or less sets nothing.
void VyTButtonCustom::updateLayout(VyTButton& button)
{
    double designed = defaultWidth(button);
    // Written this way round so that an unset width, which reads as 0, and a NaN are both
    // replaced.
    if (!(designed > 0)) {
        designed = button.width();
        setDefaultWidth(button, designed);
    }
    const double needed = getWidthWithTitle(button) + 10;
    if (needed > designed)
        setWidthConstraint(button, needed);
}

// Sets the width on each call, so it can also shrink the button: a title of 61.2 gives 62 + 48 =
// 110.
void VyTButtonCustom::updateLayout2(VyTButton& button)
{
    setWidthConstraint(button, std::ceil(boldTitleWidth(button)) + 48);
}

void VyTButtonCustom::updateLayout3(VyTButton& button)
{
    setWidthConstraint(button, std::ceil(boldTitleWidth(button)) + 24);
}

// Uses the button's own font; an empty title still gets the 16 that is added to the others.
double VyTButtonCustom::getWidthWithTitle(const VyTButton& button)
{
    if (button.text().isEmpty())
        return 16;
    return std::ceil(QFontMetricsF(button.font()).horizontalAdvance(button.text())) + 16;
}

// Turning it on also lifts the limits an earlier setFixedWidth() left, as that pins minimum and
// maximum alike. Turning it off clears the flag only; the button stays stretchable until a width
// is fixed again.
void VyTButtonCustom::setWidthFromEdges(VyTButton& button, bool fromEdges)
{
    button.setProperty(kWidthFromEdges, fromEdges);
    if (fromEdges) {
        button.setMinimumWidth(0);
        button.setMaximumWidth(QWIDGETSIZE_MAX);
        button.setSizePolicy(QSizePolicy::Expanding, button.sizePolicy().verticalPolicy());
    }
}

bool VyTButtonCustom::widthFromEdges(const VyTButton& button)
{
    return button.property(kWidthFromEdges).toBool();
}

double VyTButtonCustom::defaultWidth(const VyTButton& button)
{
    return button.property(kDefaultWidth).toDouble();
}

void VyTButtonCustom::setDefaultWidth(VyTButton& button, double width)
{
    button.setProperty(kDefaultWidth, width);
}

// Switching the correction off leaves the hook installed: the property alone then silences it for
// this button.
void VyTButtonCustom::setCorrectsHoverStateAfterScrolling(VyTButton& button, bool corrects)
{
    if (corrects)
        MCInstallVyTButtonTrackingAreaHook();
    button.setProperty(kCorrectsHover, corrects);
}

bool VyTButtonCustom::correctsHoverStateAfterScrolling(const VyTButton& button)
{
    return button.property(kCorrectsHover).toBool();
}

// Only ever clears the state: a button that scrolled under the pointer is not put into hover here.
void VyTButtonCustom::mc_correctHoverStateForCurrentMouseLocation(VyTButton& button)
{
    // Hidden (itself or an ancestor) or not on screen: nothing can be under the pointer.
    if (!button.isVisible()) {
        button.resetButtonState();
        return;
    }
    const QPoint local = button.mapFromGlobal(QCursor::pos());
    // visibleRegion() leaves out what ancestors clip away. With a 100 x 30 button scrolled until
    // only its lower 10 rows show, this is (0, 20, 100, 10), and a pointer at (50, 5) counts as
    // outside although rect() contains it.
    const QRect visible = button.rect() & button.visibleRegion().boundingRect();
    if (visible.contains(local))
        return;
    button.resetButtonState();
}

// call_once runs the body a single time even when threads race, and a refused installation is not
// tried again, so the count is 0 or 1.
void VyTButtonCustom::MCInstallVyTButtonTrackingAreaHook()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (VyTButton::installTrackingAreaHook(&trackingAreaHook))
            ++s_hookInstallCount;
    });
}

int VyTButtonCustom::trackingAreaHookInstallCount()
{
    return s_hookInstallCount.load();
}
