/*
 * Checks the style presets, the width helpers and the hover correction that VyTButtonCustom
 * applies to a VyTButton. A table runs presets on a new button and compares style, radius and the
 * colours of four states, while image presets run against a temporary bundle whose files are told
 * apart by colour. The width tests follow how a designed width is captured and widened, and when
 * the parent's layout decides instead. The hover tests scroll a button from under a resting
 * pointer. The bundle root is shared state, so its fixture sets it back.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QCursor>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QFontMetricsF>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <array>
#include <cmath>
#include <functional>
#include <optional>

#include "AppearanceSwitch.h"
#include "Bundle.h"
#include "CustomUI/Button/VyTButtonCustom.h"
#include "TestSupport.h"
#include "Utilities/ColorRepair.h"
#include <ZuDizudor/VyTButton.h>
#include <ZuDizudor/VyTDarkMode.h>

namespace {

// Alpha is given as a share from 0 to 1, so 0.4 becomes 102 of 255.
QColor rgb(int r, int g, int b, double a = 1.0)
{
    QColor c(r, g, b);
    c.setAlphaF(float(a));
    return c;
}

using Four = std::array<VyTColor, 4>;

Four all(const VyTColor& c)
{
    return {c, c, c, c};
}

// Same colour in both appearances (a named colour compares by its light and dark values).
void expectSameColour(const VyTColor& actual, const VyTColor& expected, const char* what, int state)
{
    // Validity is compared by itself, since an invalid QColor reads as opaque black through rgba()
    // and could pass for a real black.
    EXPECT_EQ(actual.isValid(), expected.isValid()) << what << " state " << state;
    EXPECT_EQ(actual.light().rgba(), expected.light().rgba()) << what << " state " << state;
    EXPECT_EQ(actual.dark().rgba(), expected.dark().rgba()) << what << " state " << state;
}

// One expected result per preset. A missing value has a meaning of its own: without a radius the
// button must keep the one it had, without fills or borders those colours must be invalid, and
// without gradients they are not looked at. Qt::transparent is a valid colour, so a list of it is
// not the same as a missing list.
struct PresetCase {
    const char* name;
    std::function<void(VyTButton&)> apply;
    int style;
    std::optional<double> radius;
    Four titles;
    std::optional<Four> fills;
    std::optional<Four> borders;
    std::optional<std::array<QList<VyTColor>, 4>> gradients;
};

class Preset : public ::testing::TestWithParam<PresetCase> {};

TEST_P(Preset, SetsStyleRadiusAndEveryStateSetting)
{
    const PresetCase& c = GetParam();
    VyTButton button;
    // A radius none of the rows expect, so a preset that fails to set its own shows up as 99.
    button.setCornerRadius(99);
    c.apply(button);
    EXPECT_EQ(button.buttonStyle(), c.style);
    EXPECT_DOUBLE_EQ(button.cornerRadius(), c.radius.value_or(99));
    // The place in each expected list is the number of the state, so the order of the four entries
    // matters.
    for (int s = 0; s < 4; ++s) {
        const auto state = VyTButtonState(s);
        expectSameColour(button.titleColor(state), c.titles[s], "title", s);
        if (c.fills)
            expectSameColour(button.buttonStateColor(state), (*c.fills)[s], "fill", s);
        else
            EXPECT_FALSE(button.buttonStateColor(state).isValid()) << "fill state " << s;
        if (c.borders)
            expectSameColour(button.buttonBorderColor(state), (*c.borders)[s], "border", s);
        else
            EXPECT_FALSE(button.buttonBorderColor(state).isValid()) << "border state " << s;
        if (c.gradients) {
            const QList<VyTColor> got = button.buttonGradientColors(state);
            // Stops the test on a difference in length, since the loop below indexes both lists
            // with one counter.
            ASSERT_EQ(got.size(), (*c.gradients)[s].size()) << "gradient state " << s;
            for (int i = 0; i < got.size(); ++i)
                expectSameColour(got[i], (*c.gradients)[s][i], "gradient", s);
        }
    }
    if (c.gradients) {
        EXPECT_EQ(button.gradientLocations(), (QList<double>{0, 1}));
    }
}

const VyTColor kTheme = VyTColor(QColor(48, 133, 255));
const QColor kGray = rgb(126, 129, 145);

// In the setUIBorderThemeColor row, for example, the fill is transparent except in state 1, where
// it is a blue at 0.15, while the border is solid in states 0 to 2 and drops to 0.4 in state 3.
// The setUIGradient row repeats one pair of colours for the first three states and has another
// pair for the last; setUIGradient3 has a single colour in each state.
INSTANTIATE_TEST_SUITE_P(
    Table, Preset,
    ::testing::Values(
        PresetCase{"setUIFillThemeColor", &VyTButtonCustom::setUIFillThemeColor, 0, 6, all(rgb(251, 251, 252)),
                   Four{kTheme, rgb(89, 169, 255), rgb(32, 109, 255), rgb(48, 133, 255, 0.4)}, std::nullopt,
                   std::nullopt},
        PresetCase{"setUIBorderThemeColor", &VyTButtonCustom::setUIBorderThemeColor, 0, 6,
                   Four{kTheme, kTheme, kTheme, rgb(48, 133, 255, 0.4)},
                   Four{Qt::transparent, rgb(47, 105, 255, 0.15), Qt::transparent, Qt::transparent},
                   Four{kTheme, rgb(89, 169, 255), rgb(32, 109, 255), rgb(48, 133, 255, 0.4)}, std::nullopt},
        PresetCase{"setUIBorderGrayColor", &VyTButtonCustom::setUIBorderGrayColor, 0, 6,
                   Four{kGray, kGray, kGray, rgb(126, 129, 145, 0.7)},
                   Four{Qt::transparent, rgb(126, 129, 145, 0.15), Qt::transparent, Qt::transparent},
                   Four{kGray, kGray, kGray, rgb(126, 129, 145, 0.7)}, std::nullopt},
        PresetCase{"setExportCancelBtn", &VyTButtonCustom::setExportCancelBtn, 0, 6,
                   all(ColorRepair::exportWindowCancelBtnTextColor()), all(ColorRepair::exportWindowCancelBtnBgColor()),
                   all(ColorRepair::exportWindowCancelBtnBorderColor()), std::nullopt},
        PresetCase{"setUIGrayColor", &VyTButtonCustom::setUIGrayColor, 0, 4, all(kTheme), all(rgb(221, 230, 255)),
                   std::nullopt, std::nullopt},
        PresetCase{"setLeftBtnColorNew", &VyTButtonCustom::setLeftBtnColorNew, 0, 4,
                   all(ColorRepair::alertBtnTitleL()),
                   Four{ColorRepair::alertBtnColorL(), ColorRepair::alertBtnColorL_hover(), ColorRepair::alertBtnColorL(),
                        ColorRepair::alertBtnColorL()},
                   Four{ColorRepair::alertBtnBorderL(), ColorRepair::alertBtnColorL_hover(),
                        ColorRepair::alertBtnBorderL(), ColorRepair::alertBtnBorderL()},
                   std::nullopt},
        PresetCase{"setRightBtnColorNew", &VyTButtonCustom::setRightBtnColorNew, 0, 4, all(QColor(Qt::white)),
                   Four{rgb(48, 133, 255), rgb(89, 169, 255), rgb(32, 109, 255), rgb(48, 133, 255, 0.5)},
                   std::nullopt, std::nullopt},
        PresetCase{"setUIGradient", &VyTButtonCustom::setUIGradient, 3, 4, all(QColor(Qt::white)), std::nullopt,
                   std::nullopt,
                   std::array<QList<VyTColor>, 4>{QList<VyTColor>{rgb(79, 128, 253), rgb(47, 105, 255)},
                                                  QList<VyTColor>{rgb(79, 128, 253), rgb(47, 105, 255)},
                                                  QList<VyTColor>{rgb(79, 128, 253), rgb(47, 105, 255)},
                                                  QList<VyTColor>{rgb(152, 164, 193), rgb(151, 163, 192)}}},
        PresetCase{"setUIGradient2", &VyTButtonCustom::setUIGradient2, 1, 6, all(QColor(Qt::white)), std::nullopt,
                   std::nullopt,
                   std::array<QList<VyTColor>, 4>{QList<VyTColor>{rgb(98, 174, 255), rgb(39, 128, 255)},
                                                  QList<VyTColor>{rgb(98, 174, 255), rgb(39, 128, 255)},
                                                  QList<VyTColor>{rgb(98, 174, 255), rgb(39, 128, 255)},
                                                  QList<VyTColor>{rgb(98, 174, 255), rgb(39, 128, 255)}}},
        PresetCase{"setUIGradient3", &VyTButtonCustom::setUIGradient3, 3, 6,
                   Four{Qt::white, Qt::white, Qt::white, ColorRepair::proRepairColor11()}, std::nullopt, std::nullopt,
                   std::array<QList<VyTColor>, 4>{QList<VyTColor>{rgb(48, 133, 255)}, QList<VyTColor>{rgb(89, 169, 255)},
                                                  QList<VyTColor>{rgb(32, 109, 255)},
                                                  QList<VyTColor>{rgb(48, 133, 255, 0.5)}}}),
    [](const ::testing::TestParamInfo<PresetCase>& info) { return std::string(info.param.name); });

TEST(VyTButtonCustom, PresetTitleListsAreKeptAsGiven)
{
    VyTButton button;
    VyTButtonCustom::setRightBtnColorNew(button);
    // The list keeps its single entry of (251, 251, 252), though the table above expects white
    // from titleColor in each state for this preset, so the two must stay separate.
    ASSERT_EQ(button.titleColors().size(), 1);
    EXPECT_EQ(button.titleColors().first().color(), rgb(251, 251, 252));
    VyTButtonCustom::setUIFillThemeColor(button);
    EXPECT_EQ(button.padding(), (VyEdgeInsets{0, 24, 0, 24}));
}

TEST(VyTButtonCustom, LaterPresetKeepsWhatItDoesNotSet)
{
    VyTButton button;
    VyTButtonCustom::setUIGradient(button);
    // The style goes to 0, but the two gradient colours and the radius of 4 are still those of
    // setUIGradient. Presets add up on a button, and this one does not reset what came before.
    VyTButtonCustom::setUIImage(button, QStringLiteral("anything"));
    EXPECT_EQ(button.buttonStyle(), 0);
    EXPECT_EQ(button.buttonGradientColors(VyTButtonState::Normal).size(), 2);
    EXPECT_DOUBLE_EQ(button.cornerRadius(), 4);
}

// A bundle whose images are plain squares of distinct colours, to see which name went where.
class ImagePresets : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        const QString images = m_root.path() + QStringLiteral("/share/mendquill/Images");
        ASSERT_TRUE(QDir().mkpath(images));
        // The red value is the file's number, 1 to 7, so an image can be traced back to its name.
        const QList<std::pair<QString, QString>> files{
            {"b_normal", "#010000"}, {"b_hover", "#020000"}, {"b_click", "#030000"}, {"b_unenable", "#040000"},
            {"p", "#050000"},        {"p_h", "#060000"},     {"arrow", "#070000"}};
        for (const auto& [name, colour] : files) {
            QFile f(images + u'/' + name + QStringLiteral(".svg"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\">"
                                   "<rect width=\"8\" height=\"8\" fill=\"%1\"/></svg>")
                        .arg(colour)
                        .toUtf8());
        }
        Bundle::setRootDirectory(m_root.path());
    }
    // The root is global, so it is set back for the tests that follow.
    void TearDown() override { Bundle::setRootDirectory(TestSupport::buildRoot()); }

    // Reads the middle of each 8 by 8 square and gives back its file number, or -1 for a null
    // image.
    static QList<int> reds(const QList<QImage>& images)
    {
        QList<int> result;
        for (const QImage& image : images)
            result.append(image.isNull() ? -1 : image.pixelColor(4, 4).red());
        return result;
    }

    QTemporaryDir m_root;
};

TEST_F(ImagePresets, StateImagesAndIconsComeFromTheDerivedNames)
{
    VyTButton button;
    button.resize(200, 40);
    VyTButtonCustom::setUIImage(button, QStringLiteral("b"));
    EXPECT_EQ(reds(button.buttonStateImages()), (QList<int>{1, 2, 3, 4}));
    VyTButtonCustom::setUIImage2(button, QStringLiteral("p"));
    // This preset uses only p and p_h: the middle two states share p_h and the outer two share p.
    EXPECT_EQ(reds(button.buttonStateImages()), (QList<int>{5, 6, 6, 5}));

    VyTButtonCustom::setUIElement(button, QStringLiteral("b"));
    EXPECT_EQ(button.buttonStyle(), 2);
    EXPECT_EQ(reds(button.buttonIcons()), (QList<int>{1, 2, 3, 4}));
    EXPECT_EQ(button.titleColor(VyTButtonState::Down).color(), rgb(34, 89, 229));
    EXPECT_EQ(button.titleColor(VyTButtonState::Normal).color(), rgb(0, 0, 0, 0.88));

    VyTButtonCustom::setBackBtn(button, QStringLiteral("arrow"));
    EXPECT_EQ(reds(button.buttonIcons()), (QList<int>{7, 7, 7, 7}));
    EXPECT_EQ(button.titleColor(VyTButtonState::Disable).color(), rgb(47, 105, 255));
    EXPECT_EQ(button.iconInsets(), VyEdgeInsets{});

    VyTButtonCustom::setStartBtn(button, QStringLiteral("arrow"));
    // 176 is the 200 wide button less 24, the same 24 that the text keeps free on the other side.
    EXPECT_EQ(button.iconInsets(), (VyEdgeInsets{0, 176, 0, 0}));
    EXPECT_EQ(button.textInsets(), (VyEdgeInsets{0, 0, 0, 24}));
    EXPECT_EQ(button.titleColor(VyTButtonState::Up).color(), rgb(62, 116, 255));

    VyTButtonCustom::setUIGradientAndImage(button, QStringLiteral("arrow"));
    EXPECT_EQ(button.buttonStyle(), 8);
    EXPECT_TRUE(button.isGradientButton());
    EXPECT_EQ(button.buttonGradientColors(VyTButtonState::Disable).size(), 2);
    EXPECT_EQ(button.titleColor(VyTButtonState::Normal).color(), rgb(251, 251, 252));

    // A name with no file still gives four entries, each a null image, and not an empty list.
    VyTButtonCustom::setUIImage(button, QStringLiteral("missing"));
    EXPECT_EQ(reds(button.buttonStateImages()), (QList<int>{-1, -1, -1, -1}));
}

double measured(const VyTButton& button)
{
    return std::ceil(QFontMetricsF(button.font()).horizontalAdvance(button.text()));
}

TEST(VyTButtonCustomWidth, UpdateLayoutKeepsDesignedWidthWidensAndNeverShrinks)
{
    VyTButton button;
    button.setFixedWidth(120);
    button.setText(QStringLiteral("OK"));
    // The first call takes the current 120 as the designed width. The short title fits, so the
    // width stays.
    VyTButtonCustom::updateLayout(button);
    EXPECT_EQ(button.width(), 120);
    EXPECT_DOUBLE_EQ(VyTButtonCustom::defaultWidth(button), 120);

    button.setText(QStringLiteral("Repair the selected files again with a sample"));
    // Makes sure the title is really too wide in the font at hand, or the widening below would
    // prove nothing.
    ASSERT_GT(measured(button) + 26, 120);
    EXPECT_DOUBLE_EQ(VyTButtonCustom::getWidthWithTitle(button), measured(button) + 16);
    VyTButtonCustom::updateLayout(button);
    const int wide = button.width();
    // Widening adds 26 to the title where getWidthWithTitle adds 16, so the button ends up 10
    // wider than that figure.
    EXPECT_EQ(wide, int(measured(button)) + 26);

    button.setText(QStringLiteral("OK"));
    VyTButtonCustom::updateLayout(button);
    EXPECT_EQ(button.width(), wide);

    // A cleared designed width is captured again from the current frame.
    VyTButtonCustom::setDefaultWidth(button, 0);
    button.setFixedWidth(80);
    VyTButtonCustom::updateLayout(button);
    EXPECT_DOUBLE_EQ(VyTButtonCustom::defaultWidth(button), 80);
    EXPECT_EQ(button.width(), 80);

    // With no text the measured part is 0 and only the added 16 remains.
    button.setText(QString());
    EXPECT_DOUBLE_EQ(VyTButtonCustom::getWidthWithTitle(button), 16);
}

TEST(VyTButtonCustomWidth, UpdateLayout2And3FollowTheBoldTitleBothWays)
{
    VyTButton button;
    button.setText(QString());
    // With no title the width is just the fixed extra: 48 for updateLayout2 and 24 for
    // updateLayout3.
    VyTButtonCustom::updateLayout2(button);
    EXPECT_EQ(button.width(), 48);
    VyTButtonCustom::updateLayout3(button);
    EXPECT_EQ(button.width(), 24);

    // The expected width is measured in a bold 14 pixel font and not in button.font(), since
    // updateLayout2 sizes for the bold title.
    QFont bold = QApplication::font();
    bold.setPixelSize(14);
    bold.setBold(true);
    button.setText(QStringLiteral("Repair All (12)"));
    VyTButtonCustom::updateLayout2(button);
    const int expected = int(std::ceil(QFontMetricsF(bold).horizontalAdvance(button.text()))) + 48;
    EXPECT_EQ(button.width(), expected);
    button.setText(QStringLiteral("Stop"));
    VyTButtonCustom::updateLayout2(button);
    // Unlike updateLayout, this one shrinks with a shorter title.
    EXPECT_LT(button.width(), expected);
}

TEST(VyTButtonCustomWidth, AButtonPinnedToBothSidesKeepsTheWidthItsParentGives)
{
    QWidget bar;
    auto* layout = new QHBoxLayout(&bar);
    layout->setContentsMargins(12, 0, 12, 0);
    auto* button = new VyTButton(&bar);
    VyTButtonCustom::updateLayout2(*button); // fixed to its title first, as a page does
    layout->addWidget(button);
    // Has to lift the fixed width left by the call before, or the layout could not stretch the
    // button. The update calls below must then leave the width alone.
    VyTButtonCustom::setWidthFromEdges(*button, true);
    button->setText(QStringLiteral("Start enhancing"));
    VyTButtonCustom::updateLayout2(*button);
    VyTButtonCustom::updateLayout3(*button);
    VyTButtonCustom::updateLayout(*button);
    bar.resize(280, 60);
    bar.show();
    QCoreApplication::processEvents();
    // 280 less the two margins of 12 is 256.
    EXPECT_EQ(button->width(), 256);
}

// A list of buttons in a scroll area; the pointer rests over the first one.
class HoverCorrection : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        m_area.resize(200, 150);
        auto* content = new QWidget;
        // Far taller than the 150 high area, so there is room to scroll by 100.
        content->setFixedSize(180, 1000);
        m_button = new VyTButton(content);
        m_button->setGeometry(10, 10, 100, 30);
        m_other = new VyTButton(content);
        m_other->setGeometry(10, 60, 100, 30);
        m_area.setWidget(content);
        m_area.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_area));
    }

    // Puts the cursor on the middle of the button and then sends the enter by hand, so the hover
    // state does not hang on the platform sending one. The assertion leaves only this helper: the
    // calling test goes on after a failure.
    void hoverUnderResting(VyTButton* button)
    {
        const QPoint global = button->mapToGlobal(QPoint(50, 15));
        QCursor::setPos(global);
        QCoreApplication::processEvents();
        QEnterEvent enter(QPointF(50, 15), QPointF(50, 15), QPointF(global));
        QApplication::sendEvent(button, &enter);
        ASSERT_EQ(button->buttonState(), VyTButtonState::Up);
    }

    QScrollArea m_area;
    VyTButton* m_button = nullptr;
    VyTButton* m_other = nullptr;
};

TEST_P(HoverCorrection, ScrollingAButtonFromUnderARestingPointer)
{
    const bool corrects = GetParam();
    VyTButtonCustom::setCorrectsHoverStateAfterScrolling(*m_button, corrects);
    hoverUnderResting(m_button);

    // A small scroll keeps the pointer over the button: the hover look stays either way.
    m_area.verticalScrollBar()->setValue(5);
    EXPECT_EQ(m_button->buttonState(), VyTButtonState::Up);

    // The pointer rests at 10 + 15 = 25 down the area. After the scroll by 5 the button covers 5
    // to 35, still under it; after 100 it covers -90 to -60. With the correction off, the hover
    // look stays although the button has gone.
    m_area.verticalScrollBar()->setValue(100);
    EXPECT_EQ(m_button->buttonState(), corrects ? VyTButtonState::Normal : VyTButtonState::Up);
}

INSTANTIATE_TEST_SUITE_P(Correction, HoverCorrection, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "on" : "off");
                         });

TEST_F(HoverCorrection, HookInstallsOnceAndHiddenButtonsAreReset)
{
    VyTButtonCustom::setCorrectsHoverStateAfterScrolling(*m_button, true);
    VyTButtonCustom::setCorrectsHoverStateAfterScrolling(*m_other, true);
    // The count covers the whole process, so it is 1 for two buttons here, and also when the
    // parameterised tests have turned the correction on before.
    EXPECT_EQ(VyTButtonCustom::trackingAreaHookInstallCount(), 1);
    VyTButtonCustom::setCorrectsHoverStateAfterScrolling(*m_other, false);
    // Switching one button off leaves the hook in place, as m_button still has the correction on.
    EXPECT_NE(VyTButton::trackingAreaHook(), nullptr);
    EXPECT_FALSE(VyTButtonCustom::correctsHoverStateAfterScrolling(*m_other));

    hoverUnderResting(m_button);
    // Hiding alone resets the hover look; no scroll is needed.
    m_button->hide();
    EXPECT_EQ(m_button->buttonState(), VyTButtonState::Normal);
}

TEST(VyTButtonCustomRendering, HoveredFillThemeButtonPaintsTheHoverFill)
{
    AppearanceSwitch light(false);
    VyTButton button;
    button.resize(100, 32);
    VyTButtonCustom::setUIFillThemeColor(button);
    const QPointF centre(50, 16);
    QEnterEvent enter(centre, centre, centre);
    QApplication::sendEvent(&button, &enter);
    ASSERT_EQ(button.buttonState(), VyTButtonState::Up);
    const QImage image = button.grab().toImage();
    // This is the second fill in the setUIFillThemeColor row, the one for the Up state.
    EXPECT_EQ(image.pixelColor(50, 16), QColor(89, 169, 255));
}

} // namespace
