/*
 * Checks a family of buttons and panels that combine an icon, a title and a fill. The tests cover
 * three things: where icon and title are placed and how the width follows the text, which colour,
 * image name, border or tooltip goes with each pointer and enabled state, and whether a press on a
 * panel reaches its callback. Expected text widths are measured with the application's font at run
 * time. Several classes can be built with or without a rectangle, and some behave differently for
 * it, so both ways are tested.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QTest>

#include <cmath>
#include <functional>
#include <memory>

#include "CustomUI/Button/ExportButton.h"
#include "CustomUI/Button/HelpButton.h"
#include "CustomUI/Button/HoverButton.h"
#include "CustomUI/Button/ImageButton.h"
#include "CustomUI/Button/ImageTextButton.h"
#include "CustomUI/Button/ImgGradientTextButton.h"
#include "CustomUI/Button/ProRepairButton.h"
#include "WidgetEvents.h"

namespace {

// Starts from the application's font, so the measured widths suit the machine the test runs on.
QFont systemFont(int px, bool bold)
{
    QFont f = QApplication::font();
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

QImage icon()
{
    QImage image(18, 18, QImage::Format_ARGB32);
    image.fill(Qt::red);
    return image;
}

const QString kTitle = QStringLiteral("Add Files");

// One row of the placement table, with the expected left edges of icon and title in button
// coordinates.
struct PlacementCase {
    const char* name;
    bool config2;
    // Button width beyond the content's own width; 0 picks a 100 px button.
    double extraWidth;
    double iconX;
    double titleX;
};

class ImageTextButtonPlacement : public ::testing::TestWithParam<PlacementCase> {};

// Centring reserves a gap of 6 even where the real gap differs. With 140 px beside the title and
// an 18 px icon, the icon starts at (140 - 18 - 6) / 2 = 58 and the title at 58 + 18 + 6 = 82.
// With config 2 the 24 px icon starts at (140 - 24 - 6) / 2 = 55, and the title follows without a
// gap at 79.
TEST_P(ImageTextButtonPlacement, IconAndTitleAreCentredAsIfTheGapWereSix)
{
    const PlacementCase& c = GetParam();
    const double tw = QFontMetricsF(systemFont(12, false)).horizontalAdvance(kTitle);
    // A 200 px button around a 60 px title has 140 px besides the title; keep that room.
    const int width = c.extraWidth > 0 ? int(std::lround(c.extraWidth + tw)) : 100;
    ImageTextButton button(QRect(0, 0, width, 32), nullptr);
    if (c.config2)
        button.setConfig2();
    button.setIconImage(icon());
    // Four titles in a row are too wide for the 100 px button, so the icon falls back to x 10 and
    // the title to 10 + 18 + 6 = 34.
    button.setButtonText(c.extraWidth > 0 ? kTitle : kTitle.repeated(4));
    // Rounding the button width shifts the centre by at most a quarter of a pixel, well within the
    // tolerance.
    EXPECT_NEAR(button.iconRect().x(), c.iconX, 0.5);
    EXPECT_NEAR(button.titleRect().x(), c.titleX, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Table, ImageTextButtonPlacement,
                         ::testing::Values(PlacementCase{"icon18_gap6", false, 140, 58, 82},
                                           PlacementCase{"config2_icon24_gap0", true, 140, 55, 79},
                                           PlacementCase{"too_wide_starts_at_padding", false, 0, 10, 34}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageTextButton, NothingButTheFillWithoutIconOrTitle)
{
    ImageTextButton button(QRect(0, 0, 100, 30), nullptr);
    button.setButtonText(kTitle);
    EXPECT_TRUE(button.iconRect().isNull());
    // The title was set, but without an icon it gets no rectangle either.
    EXPECT_TRUE(button.titleRect().isNull());
}

TEST(ImageTextButton, ColoursFollowPointerPressAndEnabledState)
{
    QWidget window;
    auto* button = new ImageTextButton(QRect(0, 0, 100, 30), &window);
    const QColor normal(1, 2, 3), high(4, 5, 6), click(7, 8, 9);
    button->setNormalBGColor(normal);
    button->setBgHighlightColor(high);
    button->setBgClickColor(click);
    EXPECT_EQ(button->bgColor().color(), normal);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    sendEnter(button);
    EXPECT_EQ(button->bgColor().color(), high);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(button->bgColor().color(), click);
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(5, 5));
    // The pointer is still over the button after the release, so it returns to the highlight, not
    // to the normal colour.
    EXPECT_EQ(button->bgColor().color(), high);

    // Disabled: the disabled colour, and the pointer changes nothing.
    button->setEnabled(false);
    // QColor compares 16-bit channels: an alpha of 0.5 is stored as 32768, while an 8-bit 128
    // would become 32896. The expected colour is therefore built from floats as well.
    EXPECT_EQ(button->bgColor().color(), QColor::fromRgbF(98 / 255.f, 174 / 255.f, 1.f, 0.5f));
    sendLeave(button);
    sendEnter(button);
    EXPECT_EQ(button->bgColor().color(), QColor::fromRgbF(98 / 255.f, 174 / 255.f, 1.f, 0.5f));

    // Enabled again under a resting pointer: normal until the pointer leaves and comes back.
    button->setEnabled(true);
    EXPECT_EQ(button->bgColor().color(), normal);
    sendLeave(button);
    sendEnter(button);
    EXPECT_EQ(button->bgColor().color(), high);
}

TEST(ImageTextButton, FromAnInterfaceFileHasNoDisabledColourAndFillsNothing)
{
    ImageTextButton button(nullptr);
    button.resize(60, 20);
    button.setNormalBGColor(QColor(10, 20, 30));
    button.setEnabled(false);
    // The constructor without a rectangle sets no disabled colour, so disabling leaves an invalid
    // brush colour rather than the normal one.
    EXPECT_FALSE(button.bgColor().isValid());
    const QImage image = button.grab().toImage();
    EXPECT_NE(image.pixelColor(30, 10), QColor(10, 20, 30));
}

TEST(ImageTextButton, WidthFittingIsUnconditional)
{
    ImageTextButton button(QRect(0, 0, 300, 30), nullptr);
    button.setButtonText(QStringLiteral("Go"));
    // These widths are measured in bold, whereas the placement table above uses the regular
    // weight; the two must not be swapped.
    const double tw = QFontMetricsF(systemFont(12, true)).horizontalAdvance(QStringLiteral("Go"));
    button.updateLayout();
    // The button shrinks from 300 to fit: a text of 14.2 gives 63 here and, with the smaller
    // margin of updateLayout2, 49.
    EXPECT_EQ(button.width(), int(std::ceil(tw + 48)));
    button.updateLayout2();
    EXPECT_EQ(button.width(), int(std::ceil(tw + 34)));
}

TEST(ImageTextButtonRendering, EmptyHoveredButtonShowsItsHighlight)
{
    ImageTextButton button(QRect(0, 0, 80, 30), nullptr);
    button.setNormalBGColor(QColor(98, 174, 255));
    button.setBgHighlightColor(QColor(20, 120, 240));
    sendEnter(&button);
    EXPECT_EQ(button.grab().toImage().pixelColor(40, 15), QColor(20, 120, 240));
}

TEST(ImgGradientTextButton, WidthGrowsOnlyPast178)
{
    const QFontMetricsF fm(systemFont(16, true));
    const QString shortTitle = QStringLiteral("Add");
    QString longTitle = QStringLiteral("Add Files to the Repair List");
    // Makes sure that the titles really lie on either side of the limit in the font at hand;
    // otherwise the checks below would prove nothing.
    ASSERT_LE(fm.horizontalAdvance(shortTitle) + 78, 178);
    ASSERT_GT(fm.horizontalAdvance(longTitle) + 78, 178);

    ImgGradientTextButton button(QRect(0, 0, 150, 40), nullptr);
    // A fixed width sets both limits to 150, so growing for the long title also means lifting
    // them.
    button.setFixedWidth(150);
    button.setButtonText(shortTitle);
    button.updateLayout();
    // Below the limit the width is left alone: it is neither fitted to the text nor raised to 178.
    EXPECT_EQ(button.width(), 150);
    button.setButtonText(longTitle);
    button.updateLayout();
    EXPECT_EQ(button.width(), int(std::ceil(fm.horizontalAdvance(longTitle) + 78)));
}

TEST(ImgGradientTextButton, GradientFollowsThePointerAlsoWhileDisabled)
{
    QWidget window;
    auto* button = new ImgGradientTextButton(QRect(0, 0, 200, 40), &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(button->curStartColor(), QColor(98, 174, 255));
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    // Pressed, each channel is 14 below its resting value, at both ends of the gradient: 98
    // becomes 84 and 39 becomes 25.
    EXPECT_EQ(button->curStartColor(), QColor(84, 160, 241));
    EXPECT_EQ(button->curEndColor(), QColor(25, 114, 241));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(button->curStartColor(), QColor(112, 189, 255));
    button->setEnabled(false);
    sendLeave(button);
    // Leaving still brings back the resting colour while disabled, unlike ImageTextButton, which
    // ignores the pointer then.
    EXPECT_EQ(button->curEndColor(), QColor(39, 128, 255));
}

TEST(ImageButton, NameSequenceThroughHoverAndEnabledState)
{
    ImageButton button(QRect(0, 0, 20, 20), nullptr);
    button.setImageName(QStringLiteral("n"));
    QStringList seen;
    // Runs one action and records the image name right after it, so the list reads as a trace of
    // the states.
    const auto step = [&](const std::function<void()>& action) {
        action();
        seen << button.imageName();
    };
    step([&] { sendEnter(&button); });
    step([&] { sendLeave(&button); });
    step([&] { sendEnter(&button); });
    step([&] { button.setEnabled(false); });
    step([&] { sendLeave(&button); });  // ignored while disabled
    // Disabling twice must not add the suffix twice.
    step([&] { button.setEnabled(false); });
    // Enabling gives the plain name, although the pointer was over the button when it was first
    // disabled.
    step([&] { button.setEnabled(true); });
    EXPECT_EQ(seen, (QStringList{"n_hover", "n", "n_hover", "n_disabled", "n_disabled", "n_disabled", "n"}));
}

TEST(HoverButton, BorderOnEnterAndOffOnLeaveAfterAResize)
{
    QWidget window;
    window.resize(300, 200);
    auto* button = new HoverButton(QRect(10, 10, 40, 20), &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    button->resize(200, 100);
    // The point (150, 80) lies outside the original 40 by 20, so a hover area left at the old size
    // would miss it.
    sendEnter(button, QPoint(150, 80));  // inside only the grown rectangle
    EXPECT_EQ(button->borderWidth(), 1);
    // The outline runs along the new edges.
    EXPECT_EQ(button->grab().toImage().pixelColor(199, 50), QColor(48, 133, 255));
    sendLeave(button);
    EXPECT_EQ(button->borderWidth(), 0);
    EXPECT_NE(button->grab().toImage().pixelColor(199, 50), QColor(48, 133, 255));
}

TEST(HelpButton, TooltipWhileThePointerIsOver)
{
    HelpButton button(QRect(0, 0, 20, 20), nullptr);
    EXPECT_TRUE(button.toolTip().isEmpty());
    sendEnter(&button);
    EXPECT_EQ(button.toolTip(), QStringLiteral("Acceleration Mode can increase the image processing speed, but it may "
                                               "affect the processing results."));
    // The text is taken away again on leaving, so it is not a fixed property of the button.
    sendLeave(&button);
    EXPECT_TRUE(button.toolTip().isEmpty());
}

// The factory hides the concrete panel type, so one test body can serve both classes and both ways
// of creation.
struct PanelCase {
    const char* name;
    std::function<VyTView*(int& presses, bool withBlock)> make;
};

template <typename T>
VyTView* makePanel(bool inCode, int& presses, bool withBlock)
{
    // The constructor without a rectangle stands for a panel loaded from an interface file. It
    // knows no size, so the resize below gives both kinds the same 120 by 32.
    T* panel = inCode ? new T(QRect(0, 0, 120, 32), nullptr) : new T(nullptr);
    panel->resize(120, 32);
    // The page lays a title and an icon over the panel after it exists.
    auto* title = new QLabel(QStringLiteral("Export"), panel);
    title->setGeometry(30, 4, 80, 24);
    auto* iconView = new QLabel(panel);
    iconView->setGeometry(6, 8, 16, 16);
    panel->setTitleText(title);
    panel->setIconView(iconView);
    if (withBlock)
        panel->setMouseDown([&presses] { ++presses; });
    return panel;
}

class GradientPanelClick : public ::testing::TestWithParam<PanelCase> {};

TEST_P(GradientPanelClick, PressAnywhereRunsTheBlockOnceAndNothingWithoutOne)
{
    for (const bool withBlock : {true, false}) {
        int presses = 0;
        // Declared after the counter and therefore destroyed before it, together with the panel it
        // owns.
        QWidget window;
        window.resize(200, 100);
        VyTView* panel = GetParam().make(presses, withBlock);
        // Reparenting comes before show, so that the panel appears along with its window.
        panel->setParent(&window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The points hit the title, the icon and the bare panel right of and below the title. They
        // go to the window, so Qt picks the widget under each one, and a press on a label must
        // still reach the panel.
        for (const QPoint p : {QPoint(60, 16), QPoint(12, 14), QPoint(117, 30)})
            QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, p);
        EXPECT_EQ(presses, withBlock ? 3 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, GradientPanelClick,
    ::testing::Values(
        PanelCase{"pro_repair_from_file", [](int& n, bool b) { return makePanel<ProRepairButton>(false, n, b); }},
        PanelCase{"pro_repair_in_code", [](int& n, bool b) { return makePanel<ProRepairButton>(true, n, b); }},
        PanelCase{"export_from_file", [](int& n, bool b) { return makePanel<ExportButton>(false, n, b); }},
        PanelCase{"export_in_code", [](int& n, bool b) { return makePanel<ExportButton>(true, n, b); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The same class draws its gradient differently depending on the constructor. For ExportButton the
// two run opposite ways: one starts at (0, 1), where the other ends.
TEST(GradientPanels, DirectionDependsOnTheWayOfCreation)
{
    ProRepairButton proFile(nullptr), proCode(QRect(0, 0, 10, 10), nullptr);
    ExportButton exportFile(nullptr), exportCode(QRect(0, 0, 10, 10), nullptr);
    EXPECT_EQ(proFile.endPoint(), QPointF(1, 0));
    EXPECT_EQ(proCode.startPoint(), QPointF(0, 1));
    EXPECT_EQ(exportFile.startPoint(), QPointF(0, 1));
    EXPECT_EQ(exportCode.endPoint(), QPointF(0, 1));
    EXPECT_DOUBLE_EQ(proFile.cornerRadius(), 4);
}

} // namespace
