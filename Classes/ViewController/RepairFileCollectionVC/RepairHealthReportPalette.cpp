/*
 * Supplies colours from three sources: names looked up through VyTDarkMode, the ColorRepair
 * helpers, and fixed RGB values that are the same in light and dark. Nothing is cached here, so a
 * caller that stores a colour in a palette or view has to fetch it again when the appearance
 * changes.
 */
#include "ViewController/RepairFileCollectionVC/RepairHealthReportPalette.h"

#include <QApplication>

#include <ZuDizudor/VyTDarkMode.h>

#include "Utilities/ColorRepair.h"

namespace RepairHealthReportPalette {

namespace {
VyTColor named(const char* name)
{
    return VyTDarkMode::colorNamed(QLatin1String(name));
}
} // namespace

VyTColor background() { return named("RHRWindowBgColor"); }
VyTColor cardBackground() { return named("RHRCardBgColor"); }
VyTColor detailsBackground() { return named("RHRDetailsBgColor"); }
VyTColor previewBackground() { return ColorRepair::cellImgBgColor(); }
VyTColor previewBorderColor() { return named("RHRPreviewBorderColor"); }
VyTColor progressTrack() { return named("RHRProgressTrackColor"); }
VyTColor divider() { return ColorRepair::dividerLineColor1(); }
VyTColor primaryText() { return ColorRepair::fontColor1(); }
VyTColor secondaryText() { return ColorRepair::fontColor2(); }
VyTColor closeButtonNormal() { return QColor(255, 95, 87); }
VyTColor closeButtonPressed() { return QColor(191, 73, 67); }
VyTColor closeButtonBorder() { return QColor(224, 68, 62); }
// The alpha is 0.7 * 255 = 178.5, rounded to 179.
VyTColor closeButtonGlyph() { return QColor(77, 0, 0, qRound(0.7 * 255)); }
VyTColor damageRed() { return named("damageRedColor"); }
VyTColor repairGreen() { return named("repairGreenColor"); }
VyTColor warnYellow() { return named("warnYellowColor"); }
VyTColor damageGradientStart() { return named("damageGradientStartColor"); }
VyTColor damageGradientEnd() { return named("damageGradientEndColor"); }
VyTColor repairGradientStart() { return named("repairGradientStartColor"); }
VyTColor repairGradientEnd() { return named("repairGradientEndColor"); }
VyTColor successHintText() { return QColor(0, 156, 100); }
VyTColor failureHintText() { return QColor(239, 160, 0); }

// Family and other traits come from the application font; only size and weight are replaced. A
// pixel size, unlike a point size, does not vary with the screen's logical DPI.
QFont font(int size, QFont::Weight weight)
{
    QFont f = QApplication::font();
    f.setPixelSize(size);
    f.setWeight(weight);
    return f;
}

} // namespace RepairHealthReportPalette
