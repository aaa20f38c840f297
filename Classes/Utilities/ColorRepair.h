/*
 * Gives the rest of the program its colours through static functions alone, with no instance, no
 * stored state and no setup call in this class. Callers either take a VyTColor by accessor name
 * or, for a plain QColor, supply both variants and get one back. The private lookup at the end is
 * what ties the named accessors to the table, so code outside cannot ask this class for a colour
 * by an arbitrary string.
 */
#pragma once
// The application's named theme colours. Every accessor but themeColor() answers the colour of
// the same name from the light/dark table (VyTDarkMode), resolved when it is used, so a view that
// reads it while painting follows the appearance. Main thread.

#include <ZuDizudor/VyTColor.h>

class ColorRepair {
public:
    // Creating an object fails at compile time, since there is nothing for one to hold.
    ColorRepair() = delete;

    // The accent colour: RGB 48, 133, 255, opaque, the same in both appearances.
    static VyTColor themeColor();

    // The dark colour when the application's appearance is dark, else the light one.
    static QColor cgColorWithLightModeColor(const QColor& lightModeColor, const QColor& darkModeColor);

    // proRepairColor7 and proRepairColor8 are not colours of their own: both answer proRepairColor6.
    static VyTColor fontColor1();
    // These return by value, so a caller owns its copy and has no lifetime to watch.
    static VyTColor fontColor2();
    static VyTColor fontColor3();
    static VyTColor fontColor4();
    static VyTColor testColor();
    // Callers must use this exact capitalisation, as C++ names are case-sensitive.
    static VyTColor addFileBackGroundColor();
    static VyTColor backgroundColor1();
    static VyTColor addViewColor();
    static VyTColor cellBackgroundColor();
    static VyTColor dividerLineColor1();
    static VyTColor dividerLineColor2();
    static VyTColor dividerLineColor3();
    static VyTColor cellBackgroundHighlightColor();
    static VyTColor progressBackgroundColor();
    static VyTColor exportWindowCancelBtnBgColor();
    static VyTColor exportWindowCancelBtnBorderColor();
    static VyTColor exportWindowCancelBtnTextColor();
    static VyTColor buyComboBoxBgColor();
    static VyTColor buyComboBoxBgHighlightColor();
    static VyTColor buyWindowBgColor();
    static VyTColor cellImgBgColor();
    static VyTColor cellImgBorderColor();
    static VyTColor mainCardColor1();
    static VyTColor alertBtnTitleL();
    static VyTColor alertBtnColorL();
    static VyTColor alertBtnBorderL();
    static VyTColor mainTitleColor();
    static VyTColor itemSelectColor();
    static VyTColor mainCardColor2();
    static VyTColor mainCardColor3();
    static VyTColor mainCardColor4();
    static VyTColor proRepairColor4();
    static VyTColor proRepairColor5();
    static VyTColor proRepairColor6();
    // Kept as a separate function, so callers of 6, 7 and 8 can be given different colours later
    // without being edited.
    static VyTColor proRepairColor7();
    static VyTColor proRepairColor8();
    static VyTColor backBtnColor1();
    static VyTColor backBtnColor2();
    static VyTColor backBtnColor3();
    static VyTColor repairProgressBgColor();
    static VyTColor cycleProgressColor();
    static VyTColor cycleProgressBgColor();
    static VyTColor alertBackgroundColor();
    static VyTColor aboutSubColor();
    static VyTColor alertMiddleText();
    static VyTColor upgradeColor1();
    // The caller chooses between this and alertBtnColorL() itself; neither function knows the
    // pointer state.
    static VyTColor alertBtnColorL_hover();
    static VyTColor fileRepairBackgroundColor();
    static VyTColor mainViewBorderColor();
    static VyTColor buyComboBoxBorderColor();
    static VyTColor previewCellBgColor();
    static VyTColor scrollerColor();
    static VyTColor proRepairColor11();
    static VyTColor proRepairColor10();
    static VyTColor leftColor();
    static VyTColor backgroundColor4();
    static VyTColor enhanceSelectBgColor();
    static VyTColor modelTextColor();
    // Hover and normal variants are separate functions with matching digits, 1 to 3 in each set.
    static VyTColor AIColoringHover2();
    static VyTColor AIColoringHover1();
    static VyTColor AIColoringHover3();
    static VyTColor AIColoringNormal3();
    static VyTColor AIColoringNormal2();
    static VyTColor AIColoringNormal1();
    static VyTColor enhancePathComboboxBgColor();
    static VyTColor enhancingCircleColor();
    static VyTColor enhanceViewAddBgColor();
    static VyTColor enhanceViewAddBgHoverColor();
    static VyTColor enhanceViewAddTextColor();
    static VyTColor warnErrColor();
    static VyTColor enhanceModelSpecifyColor();
    static VyTColor alerBorderColor();
    static VyTColor aiexpend_panelshadow();
    static VyTColor aiexpend_panelbg();
    static VyTColor submitFormatFontColor();
    static VyTColor submitFormatBorderColor();
    static VyTColor submitListBgColor();
    static VyTColor submitListBgColor2();
    // Easy to confuse with submitFormatBorderColor() above; both compile in either place, yet they
    // read different entries.
    static VyTColor submitFormatBorColor();
    static VyTColor importFailBgColor();
    static VyTColor repairRecordCellColor();
    static VyTColor repairRecordCellHoverColor();
    static VyTColor repairEntryCardColor();
    static VyTColor repairEntryCardBorderColor();
    static VyTColor repairCountVIewBgColor();
    static VyTColor repairRecordScrollerColor();
private:
    // Adding a colour takes three steps: a declaration above, a definition that passes its key to
    // this function, and an entry under that key in the table. The compiler checks only the first
    // two.
    static VyTColor named(const QString& name);
};
