/*
 * Hands out colours by name: most functions pass a fixed key through one private lookup into the
 * table of VyTDarkMode, so the light and dark values live there and not here. Two functions stand
 * apart, one wrapping a constant and the other picking between two colours its caller supplies.
 * This class caches nothing. The keys are plain strings, so a misspelt one still compiles and can
 * show up only at run time.
 */
#include "ColorRepair.h"

#include <ZuDizudor/VyTDarkMode.h>

// Skips named(), so no table entry can change this colour.
VyTColor ColorRepair::themeColor()
{
    return VyTColor(QColor(48, 133, 255));
}

// Returns a plain QColor chosen at the moment of the call, unlike the VyTColor functions. A caller
// that stores the result keeps the old colour after the appearance switches, and has to call again
// to follow it.
QColor ColorRepair::cgColorWithLightModeColor(const QColor& lightModeColor, const QColor& darkModeColor)
{
    return VyTDarkMode::isDarkMode() ? darkModeColor : lightModeColor;
}

// The single way to the table: a change here reaches every accessor from fontColor1() down.
VyTColor ColorRepair::named(const QString& name)
{
    return VyTDarkMode::colorNamed(name);
}

// clang-format off
VyTColor ColorRepair::fontColor1() { return named(QStringLiteral("fontColor1")); }
// From here on the key repeats the accessor's name letter for letter, except in proRepairColor7()
// and proRepairColor8(). When renaming an accessor, either leave its key alone or rename the table
// entry with it.
VyTColor ColorRepair::fontColor2() { return named(QStringLiteral("fontColor2")); }
VyTColor ColorRepair::fontColor3() { return named(QStringLiteral("fontColor3")); }
VyTColor ColorRepair::fontColor4() { return named(QStringLiteral("fontColor4")); }
VyTColor ColorRepair::testColor() { return named(QStringLiteral("testColor")); }
// The capital G in "BackGround" is part of the key as well, while the neighbouring keys write
// "Background" or "background".
VyTColor ColorRepair::addFileBackGroundColor() { return named(QStringLiteral("addFileBackGroundColor")); }
VyTColor ColorRepair::backgroundColor1() { return named(QStringLiteral("backgroundColor1")); }
VyTColor ColorRepair::addViewColor() { return named(QStringLiteral("addViewColor")); }
VyTColor ColorRepair::cellBackgroundColor() { return named(QStringLiteral("cellBackgroundColor")); }
VyTColor ColorRepair::dividerLineColor1() { return named(QStringLiteral("dividerLineColor1")); }
VyTColor ColorRepair::dividerLineColor2() { return named(QStringLiteral("dividerLineColor2")); }
VyTColor ColorRepair::dividerLineColor3() { return named(QStringLiteral("dividerLineColor3")); }
// A table entry of its own, not derived from cellBackgroundColor: adjusting one leaves the other
// as it was.
VyTColor ColorRepair::cellBackgroundHighlightColor() { return named(QStringLiteral("cellBackgroundHighlightColor")); }
// Three similar keys are looked up separately: this one, repairProgressBgColor and
// cycleProgressBgColor.
VyTColor ColorRepair::progressBackgroundColor() { return named(QStringLiteral("progressBackgroundColor")); }
VyTColor ColorRepair::exportWindowCancelBtnBgColor() { return named(QStringLiteral("exportWindowCancelBtnBgColor")); }
VyTColor ColorRepair::exportWindowCancelBtnBorderColor() { return named(QStringLiteral("exportWindowCancelBtnBorderColor")); }
VyTColor ColorRepair::exportWindowCancelBtnTextColor() { return named(QStringLiteral("exportWindowCancelBtnTextColor")); }
VyTColor ColorRepair::buyComboBoxBgColor() { return named(QStringLiteral("buyComboBoxBgColor")); }
// The related buyComboBoxBorderColor() stands further down, so a restyling of this group has to
// look in both places.
VyTColor ColorRepair::buyComboBoxBgHighlightColor() { return named(QStringLiteral("buyComboBoxBgHighlightColor")); }
VyTColor ColorRepair::buyWindowBgColor() { return named(QStringLiteral("buyWindowBgColor")); }
VyTColor ColorRepair::cellImgBgColor() { return named(QStringLiteral("cellImgBgColor")); }
VyTColor ColorRepair::cellImgBorderColor() { return named(QStringLiteral("cellImgBorderColor")); }
VyTColor ColorRepair::mainCardColor1() { return named(QStringLiteral("mainCardColor1")); }
VyTColor ColorRepair::alertBtnTitleL() { return named(QStringLiteral("alertBtnTitleL")); }
// The hover counterpart is the separate key alertBtnColorL_hover. Nothing here computes one from
// the other.
VyTColor ColorRepair::alertBtnColorL() { return named(QStringLiteral("alertBtnColorL")); }
VyTColor ColorRepair::alertBtnBorderL() { return named(QStringLiteral("alertBtnBorderL")); }
VyTColor ColorRepair::mainTitleColor() { return named(QStringLiteral("mainTitleColor")); }
VyTColor ColorRepair::itemSelectColor() { return named(QStringLiteral("itemSelectColor")); }
// mainCardColor1() is defined a few lines above, apart from 2, 3 and 4.
VyTColor ColorRepair::mainCardColor2() { return named(QStringLiteral("mainCardColor2")); }
VyTColor ColorRepair::mainCardColor3() { return named(QStringLiteral("mainCardColor3")); }
VyTColor ColorRepair::mainCardColor4() { return named(QStringLiteral("mainCardColor4")); }
// The numbers in this family have gaps: the class has 4 to 8, 10 and 11, and no 1 to 3 or 9.
VyTColor ColorRepair::proRepairColor4() { return named(QStringLiteral("proRepairColor4")); }
VyTColor ColorRepair::proRepairColor5() { return named(QStringLiteral("proRepairColor5")); }
VyTColor ColorRepair::proRepairColor6() { return named(QStringLiteral("proRepairColor6")); }
// Passes the key of proRepairColor6(), so editing that one table entry moves three accessors
// together. An entry named proRepairColor7 would not be read from here.
VyTColor ColorRepair::proRepairColor7() { return named(QStringLiteral("proRepairColor6")); }
// Shares the same key too. Giving it a colour of its own takes a new table entry and a changed key
// here.
VyTColor ColorRepair::proRepairColor8() { return named(QStringLiteral("proRepairColor6")); }
VyTColor ColorRepair::backBtnColor1() { return named(QStringLiteral("backBtnColor1")); }
VyTColor ColorRepair::backBtnColor2() { return named(QStringLiteral("backBtnColor2")); }
VyTColor ColorRepair::backBtnColor3() { return named(QStringLiteral("backBtnColor3")); }
VyTColor ColorRepair::repairProgressBgColor() { return named(QStringLiteral("repairProgressBgColor")); }
VyTColor ColorRepair::cycleProgressColor() { return named(QStringLiteral("cycleProgressColor")); }
VyTColor ColorRepair::cycleProgressBgColor() { return named(QStringLiteral("cycleProgressBgColor")); }
VyTColor ColorRepair::alertBackgroundColor() { return named(QStringLiteral("alertBackgroundColor")); }
VyTColor ColorRepair::aboutSubColor() { return named(QStringLiteral("aboutSubColor")); }
VyTColor ColorRepair::alertMiddleText() { return named(QStringLiteral("alertMiddleText")); }
VyTColor ColorRepair::upgradeColor1() { return named(QStringLiteral("upgradeColor1")); }
// The underscore belongs to the key.
VyTColor ColorRepair::alertBtnColorL_hover() { return named(QStringLiteral("alertBtnColorL_hover")); }
VyTColor ColorRepair::fileRepairBackgroundColor() { return named(QStringLiteral("fileRepairBackgroundColor")); }
VyTColor ColorRepair::mainViewBorderColor() { return named(QStringLiteral("mainViewBorderColor")); }
VyTColor ColorRepair::buyComboBoxBorderColor() { return named(QStringLiteral("buyComboBoxBorderColor")); }
VyTColor ColorRepair::previewCellBgColor() { return named(QStringLiteral("previewCellBgColor")); }
VyTColor ColorRepair::scrollerColor() { return named(QStringLiteral("scrollerColor")); }
// 11 comes before 10. The order of these definitions has no effect, since the key alone selects
// the colour.
VyTColor ColorRepair::proRepairColor11() { return named(QStringLiteral("proRepairColor11")); }
VyTColor ColorRepair::proRepairColor10() { return named(QStringLiteral("proRepairColor10")); }
VyTColor ColorRepair::leftColor() { return named(QStringLiteral("leftColor")); }
// Only backgroundColor1() and this one exist in the class; there is no 2 or 3.
VyTColor ColorRepair::backgroundColor4() { return named(QStringLiteral("backgroundColor4")); }
VyTColor ColorRepair::enhanceSelectBgColor() { return named(QStringLiteral("enhanceSelectBgColor")); }
VyTColor ColorRepair::modelTextColor() { return named(QStringLiteral("modelTextColor")); }
// The hover colours run 2, 1, 3 and the normal ones below run 3, 2, 1. Go by the digit in the
// name, not by the position, when editing or copying a line.
VyTColor ColorRepair::AIColoringHover2() { return named(QStringLiteral("AIColoringHover2")); }
VyTColor ColorRepair::AIColoringHover1() { return named(QStringLiteral("AIColoringHover1")); }
VyTColor ColorRepair::AIColoringHover3() { return named(QStringLiteral("AIColoringHover3")); }
VyTColor ColorRepair::AIColoringNormal3() { return named(QStringLiteral("AIColoringNormal3")); }
VyTColor ColorRepair::AIColoringNormal2() { return named(QStringLiteral("AIColoringNormal2")); }
VyTColor ColorRepair::AIColoringNormal1() { return named(QStringLiteral("AIColoringNormal1")); }
VyTColor ColorRepair::enhancePathComboboxBgColor() { return named(QStringLiteral("enhancePathComboboxBgColor")); }
VyTColor ColorRepair::enhancingCircleColor() { return named(QStringLiteral("enhancingCircleColor")); }
VyTColor ColorRepair::enhanceViewAddBgColor() { return named(QStringLiteral("enhanceViewAddBgColor")); }
// Independent of enhanceViewAddBgColor, so both entries need attention when that background
// changes.
VyTColor ColorRepair::enhanceViewAddBgHoverColor() { return named(QStringLiteral("enhanceViewAddBgHoverColor")); }
VyTColor ColorRepair::enhanceViewAddTextColor() { return named(QStringLiteral("enhanceViewAddTextColor")); }
VyTColor ColorRepair::warnErrColor() { return named(QStringLiteral("warnErrColor")); }
VyTColor ColorRepair::enhanceModelSpecifyColor() { return named(QStringLiteral("enhanceModelSpecifyColor")); }
// Spelt "aler" in both the accessor and the key. Correcting only one side here would break the
// match between them.
VyTColor ColorRepair::alerBorderColor() { return named(QStringLiteral("alerBorderColor")); }
// Written in lower case with an underscore, as is its partner below, and the keys follow that
// form.
VyTColor ColorRepair::aiexpend_panelshadow() { return named(QStringLiteral("aiexpend_panelshadow")); }
VyTColor ColorRepair::aiexpend_panelbg() { return named(QStringLiteral("aiexpend_panelbg")); }
VyTColor ColorRepair::submitFormatFontColor() { return named(QStringLiteral("submitFormatFontColor")); }
VyTColor ColorRepair::submitFormatBorderColor() { return named(QStringLiteral("submitFormatBorderColor")); }
VyTColor ColorRepair::submitListBgColor() { return named(QStringLiteral("submitListBgColor")); }
VyTColor ColorRepair::submitListBgColor2() { return named(QStringLiteral("submitListBgColor2")); }
// Not a short form of submitFormatBorderColor: the two are different keys and may hold different
// colours.
VyTColor ColorRepair::submitFormatBorColor() { return named(QStringLiteral("submitFormatBorColor")); }
VyTColor ColorRepair::importFailBgColor() { return named(QStringLiteral("importFailBgColor")); }
VyTColor ColorRepair::repairRecordCellColor() { return named(QStringLiteral("repairRecordCellColor")); }
VyTColor ColorRepair::repairRecordCellHoverColor() { return named(QStringLiteral("repairRecordCellHoverColor")); }
VyTColor ColorRepair::repairEntryCardColor() { return named(QStringLiteral("repairEntryCardColor")); }
VyTColor ColorRepair::repairEntryCardBorderColor() { return named(QStringLiteral("repairEntryCardBorderColor")); }
VyTColor ColorRepair::repairCountVIewBgColor() { return named(QStringLiteral("repairCountVIewBgColor")); }
// Looked up apart from scrollerColor, so changing that entry does not touch this one.
VyTColor ColorRepair::repairRecordScrollerColor() { return named(QStringLiteral("repairRecordScrollerColor")); }
// clang-format on
