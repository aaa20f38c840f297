/*
 * Checks the application's named colours and a few small helpers: text field styling, link opening
 * and localisation. The colour tests walk a table of ColorRepair accessors and compare what each
 * returns in light and dark. Which appearance counts as current is steered through the window
 * colour of the application palette, which the Palette guard changes and later restores. The link
 * test swaps in its own open handler, so nothing reaches the real desktop.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QUrl>

#include "Utilities/ColorRepair.h"
#include "Utilities/Localization.h"
#include "Utilities/TextFieldConfig.h"
#include "Utilities/URLOpen.h"
#include "Workspace.h"
#include <ZuDizudor/VyTDarkMode.h>

namespace {

// Scope guard for the application palette. A dark or light window colour is what makes the colours
// under test resolve to their dark or light value.
class Palette {
public:
    // The member initialiser copies the palette before the body changes it; the other way round
    // the destructor would restore the test's own colours.
    explicit Palette(bool dark) : m_saved(QApplication::palette()) { apply(dark); }
    ~Palette() { QApplication::setPalette(m_saved); }
    // Static, so a test can change the appearance in mid-scope without a second guard. The guard
    // already alive still restores the palette it saved at its start.
    static void apply(bool dark)
    {
        // Starts from the current palette, so roles other than Window keep their colours.
        QPalette p = QApplication::palette();
        p.setColor(QPalette::Window, dark ? QColor(30, 31, 34) : QColor(240, 240, 240));
        QApplication::setPalette(p);
    }

private:
    QPalette m_saved;
};

// Pairs an accessor with its own spelling. The text is compared with the name the returned colour
// carries, so it must match the function letter for letter, odd spellings included.
struct Accessor {
    const char* name;
    VyTColor (*get)();
};

// clang-format off
const Accessor kAccessors[] = {
    {"fontColor1", &ColorRepair::fontColor1},
    {"fontColor2", &ColorRepair::fontColor2},
    {"fontColor3", &ColorRepair::fontColor3},
    {"fontColor4", &ColorRepair::fontColor4},
    {"testColor", &ColorRepair::testColor},
    {"addFileBackGroundColor", &ColorRepair::addFileBackGroundColor},
    {"backgroundColor1", &ColorRepair::backgroundColor1},
    {"addViewColor", &ColorRepair::addViewColor},
    {"cellBackgroundColor", &ColorRepair::cellBackgroundColor},
    {"dividerLineColor1", &ColorRepair::dividerLineColor1},
    {"dividerLineColor2", &ColorRepair::dividerLineColor2},
    {"dividerLineColor3", &ColorRepair::dividerLineColor3},
    {"cellBackgroundHighlightColor", &ColorRepair::cellBackgroundHighlightColor},
    {"progressBackgroundColor", &ColorRepair::progressBackgroundColor},
    {"exportWindowCancelBtnBgColor", &ColorRepair::exportWindowCancelBtnBgColor},
    {"exportWindowCancelBtnBorderColor", &ColorRepair::exportWindowCancelBtnBorderColor},
    {"exportWindowCancelBtnTextColor", &ColorRepair::exportWindowCancelBtnTextColor},
    {"buyComboBoxBgColor", &ColorRepair::buyComboBoxBgColor},
    {"buyComboBoxBgHighlightColor", &ColorRepair::buyComboBoxBgHighlightColor},
    {"buyWindowBgColor", &ColorRepair::buyWindowBgColor},
    {"cellImgBgColor", &ColorRepair::cellImgBgColor},
    {"cellImgBorderColor", &ColorRepair::cellImgBorderColor},
    {"mainCardColor1", &ColorRepair::mainCardColor1},
    {"alertBtnTitleL", &ColorRepair::alertBtnTitleL},
    {"alertBtnColorL", &ColorRepair::alertBtnColorL},
    {"alertBtnBorderL", &ColorRepair::alertBtnBorderL},
    {"mainTitleColor", &ColorRepair::mainTitleColor},
    {"itemSelectColor", &ColorRepair::itemSelectColor},
    {"mainCardColor2", &ColorRepair::mainCardColor2},
    {"mainCardColor3", &ColorRepair::mainCardColor3},
    {"mainCardColor4", &ColorRepair::mainCardColor4},
    {"proRepairColor4", &ColorRepair::proRepairColor4},
    {"proRepairColor5", &ColorRepair::proRepairColor5},
    {"proRepairColor6", &ColorRepair::proRepairColor6},
    {"proRepairColor7", &ColorRepair::proRepairColor7},
    {"proRepairColor8", &ColorRepair::proRepairColor8},
    {"backBtnColor1", &ColorRepair::backBtnColor1},
    {"backBtnColor2", &ColorRepair::backBtnColor2},
    {"backBtnColor3", &ColorRepair::backBtnColor3},
    {"repairProgressBgColor", &ColorRepair::repairProgressBgColor},
    {"cycleProgressColor", &ColorRepair::cycleProgressColor},
    {"cycleProgressBgColor", &ColorRepair::cycleProgressBgColor},
    {"alertBackgroundColor", &ColorRepair::alertBackgroundColor},
    {"aboutSubColor", &ColorRepair::aboutSubColor},
    {"alertMiddleText", &ColorRepair::alertMiddleText},
    {"upgradeColor1", &ColorRepair::upgradeColor1},
    {"alertBtnColorL_hover", &ColorRepair::alertBtnColorL_hover},
    {"fileRepairBackgroundColor", &ColorRepair::fileRepairBackgroundColor},
    {"mainViewBorderColor", &ColorRepair::mainViewBorderColor},
    {"buyComboBoxBorderColor", &ColorRepair::buyComboBoxBorderColor},
    {"previewCellBgColor", &ColorRepair::previewCellBgColor},
    {"scrollerColor", &ColorRepair::scrollerColor},
    {"proRepairColor11", &ColorRepair::proRepairColor11},
    {"proRepairColor10", &ColorRepair::proRepairColor10},
    {"leftColor", &ColorRepair::leftColor},
    {"backgroundColor4", &ColorRepair::backgroundColor4},
    {"enhanceSelectBgColor", &ColorRepair::enhanceSelectBgColor},
    {"modelTextColor", &ColorRepair::modelTextColor},
    {"AIColoringHover2", &ColorRepair::AIColoringHover2},
    {"AIColoringHover1", &ColorRepair::AIColoringHover1},
    {"AIColoringHover3", &ColorRepair::AIColoringHover3},
    {"AIColoringNormal3", &ColorRepair::AIColoringNormal3},
    {"AIColoringNormal2", &ColorRepair::AIColoringNormal2},
    {"AIColoringNormal1", &ColorRepair::AIColoringNormal1},
    {"enhancePathComboboxBgColor", &ColorRepair::enhancePathComboboxBgColor},
    {"enhancingCircleColor", &ColorRepair::enhancingCircleColor},
    {"enhanceViewAddBgColor", &ColorRepair::enhanceViewAddBgColor},
    {"enhanceViewAddBgHoverColor", &ColorRepair::enhanceViewAddBgHoverColor},
    {"enhanceViewAddTextColor", &ColorRepair::enhanceViewAddTextColor},
    {"warnErrColor", &ColorRepair::warnErrColor},
    {"enhanceModelSpecifyColor", &ColorRepair::enhanceModelSpecifyColor},
    {"alerBorderColor", &ColorRepair::alerBorderColor},
    {"aiexpend_panelshadow", &ColorRepair::aiexpend_panelshadow},
    {"aiexpend_panelbg", &ColorRepair::aiexpend_panelbg},
    {"submitFormatFontColor", &ColorRepair::submitFormatFontColor},
    {"submitFormatBorderColor", &ColorRepair::submitFormatBorderColor},
    {"submitListBgColor", &ColorRepair::submitListBgColor},
    {"submitListBgColor2", &ColorRepair::submitListBgColor2},
    {"submitFormatBorColor", &ColorRepair::submitFormatBorColor},
    {"importFailBgColor", &ColorRepair::importFailBgColor},
    {"repairRecordCellColor", &ColorRepair::repairRecordCellColor},
    {"repairRecordCellHoverColor", &ColorRepair::repairRecordCellHoverColor},
    {"repairEntryCardColor", &ColorRepair::repairEntryCardColor},
    {"repairEntryCardBorderColor", &ColorRepair::repairEntryCardBorderColor},
    {"repairCountVIewBgColor", &ColorRepair::repairCountVIewBgColor},
    {"repairRecordScrollerColor", &ColorRepair::repairRecordScrollerColor},};
// clang-format on

TEST(ColorRepair, EveryAccessorIsValidInLightAndDark)
{
    // Reloads the colour table first, so the values come from a fresh table and not from what
    // earlier tests left behind.
    VyTDarkMode::reloadColorTable();
    // Counts the rows of the table above, so adding or removing a row means changing this number
    // too. It cannot notice an accessor that was never listed.
    EXPECT_EQ(std::size(kAccessors), 86u);
    for (const Accessor& a : kAccessors) {
        const VyTColor c = a.get();
        // Light and dark are asked for explicitly, so this check does not depend on the palette in
        // force. The name is printed on failure because the loop carries on with the remaining
        // accessors.
        EXPECT_TRUE(c.color(false).isValid()) << a.name;
        EXPECT_TRUE(c.color(true).isValid()) << a.name;
        const QString name = QString::fromLatin1(a.name);
        // Seven and eight answer the same colour as proRepairColor6, as the next test shows, so
        // their own names are not demanded here.
        if (name != u"proRepairColor7" && name != u"proRepairColor8") {
            EXPECT_EQ(c.name(), name);
        }
    }
}

TEST(ColorRepair, SevenAndEightAreSix)
{
    const VyTColor six = ColorRepair::proRepairColor6();
    EXPECT_TRUE(ColorRepair::proRepairColor7().isEqual(six));
    EXPECT_TRUE(ColorRepair::proRepairColor8().isEqual(six));
}

TEST(ColorRepair, ThemeColourIsFixedAndNamedColoursFollowTheAppearance)
{
    {
        // The inner scope ends the light guard before the dark one is made, so each of them saves
        // and restores the original palette.
        Palette light(false);
        EXPECT_EQ(ColorRepair::themeColor().color(), QColor(48, 133, 255));
        // Without an argument, color() picks by the current appearance, whereas light() and dark()
        // are fixed. The same accessor therefore has to match light() here and dark() in the block
        // below.
        EXPECT_EQ(ColorRepair::fontColor1().color(), ColorRepair::fontColor1().light());
        // The first colour is for light and the second for dark. The answer is a plain QColor
        // settled at the moment of the call, so it has to be asked for again after a switch.
        EXPECT_EQ(ColorRepair::cgColorWithLightModeColor(Qt::white, Qt::black), QColor(Qt::white));
    }
    {
        Palette dark(true);
        EXPECT_EQ(ColorRepair::themeColor().color(), QColor(48, 133, 255));
        EXPECT_EQ(ColorRepair::themeColor().color().alpha(), 255);
        EXPECT_EQ(ColorRepair::fontColor1().color(), ColorRepair::fontColor1().dark());
        EXPECT_EQ(ColorRepair::cgColorWithLightModeColor(Qt::white, Qt::black), QColor(Qt::black));
    }
}

TEST(TextFieldConfig, LabelLookFollowsTheAppearance)
{
    // Made before the label, so the label is configured while light is current and the later
    // switch is a real change.
    Palette light(false);
    QLabel label(QStringLiteral("12 files"));
    // A new QLabel has no frame, so it gets one first; otherwise the NoFrame check would pass even
    // if defaultConfig did nothing.
    label.setFrameShape(QFrame::Box);
    TextFieldConfig::defaultConfig(&label);
    EXPECT_EQ(label.frameShape(), QFrame::NoFrame);
    EXPECT_EQ(label.font().pixelSize(), 12);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), ColorRepair::fontColor1().light());
    // A fully transparent window colour together with no automatic fill lets whatever lies behind
    // the label show through.
    EXPECT_EQ(label.palette().color(QPalette::Window).alpha(), 0);
    EXPECT_FALSE(label.autoFillBackground());

    // Only the palette changes here and defaultConfig is not called again, so the label has to
    // pick up the dark text colour by itself.
    Palette::apply(true);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), ColorRepair::fontColor1().dark());

    QLineEdit field;
    // Configured while dark is already current, so it needs the dark colour at once. A new
    // QLineEdit has a frame and can be edited, so both checks below show a real change.
    TextFieldConfig::defaultConfig(&field);
    EXPECT_FALSE(field.hasFrame());
    EXPECT_TRUE(field.isReadOnly());
    EXPECT_EQ(field.palette().color(QPalette::Text), ColorRepair::fontColor1().dark());
}

TEST(URLOpen, HandsTheLinkToTheDesktop)
{
    QList<QUrl> opened;
    // Captures the local list by reference, so the handler must not stay installed after this test
    // returns.
    Workspace::setOpenHandlerForTesting([&opened](const QUrl& url) {
        opened.append(url);
        return true;
    });
    URLOpen::open(QUrl(QStringLiteral("https://example.org/support")));
    // Removed before the assertion below, because a failing ASSERT_EQ leaves the test at once and
    // would skip the removal.
    Workspace::setOpenHandlerForTesting({});
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl(QStringLiteral("https://example.org/support")));
}

TEST(Localization, UntranslatedKeyIsItsOwnText)
{
    // A key without a translation comes back unchanged. Both ways of passing it are covered, a
    // plain literal and a QString, the latter with accented letters that have to survive.
    EXPECT_EQ(localizedString("Repair All"), QStringLiteral("Repair All"));
    EXPECT_EQ(localizedString(QStringLiteral("Préférences")), QStringLiteral("Préférences"));
}

} // namespace
