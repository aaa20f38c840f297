#pragma once
// The colours of the health report. Named entries come from the light/dark table and resolve
// when used, so views that read them while painting follow the appearance. Main thread.
#include <QFont>

#include <ZuDizudor/VyTColor.h>

namespace RepairHealthReportPalette {

VyTColor background();
VyTColor cardBackground();
VyTColor detailsBackground();
VyTColor previewBackground();
VyTColor previewBorderColor();
VyTColor progressTrack();
VyTColor divider();
VyTColor primaryText();
VyTColor secondaryText();
VyTColor closeButtonNormal();
VyTColor closeButtonPressed();
VyTColor closeButtonBorder();
VyTColor closeButtonGlyph();
VyTColor damageRed();
VyTColor repairGreen();
VyTColor warnYellow();
VyTColor damageGradientStart();
VyTColor damageGradientEnd();
VyTColor repairGradientStart();
VyTColor repairGradientEnd();
VyTColor successHintText();
VyTColor failureHintText();

// The system font at a size in points (one point is one device-independent pixel here).
QFont font(int size, QFont::Weight weight = QFont::Normal);

} // namespace RepairHealthReportPalette
