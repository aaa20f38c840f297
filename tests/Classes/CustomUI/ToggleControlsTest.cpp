/*
 * Checks the check boxes, the two switches and the slider cell by their state, their geometry and,
 * in places, grabbed pixels. The check box table runs three box types through one test body, with
 * a factory in each row, while the other tests build their control on the stack. The
 * IOSSytleSwitchBotton test separates a click from setOn, since the owner decides the position.
 * Geometry checks use fixed widget sizes, from which the expected rectangles follow.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

#include "CustomUI/Button/CheckBoxBtn.h"
#include "CustomUI/Button/CheckClearBGBoxBtn.h"
#include "CustomUI/Button/CollectionCheckBoxBtn.h"
#include "CustomUI/Button/IOSSytleSwitchBotton.h"
#include "CustomUI/Button/SwitchButton.h"
#include "CustomUI/SliderCell.h"

namespace {

struct BoxCase {
    const char* name;
    // Builds the box on the heap as the base type, so rows of different subclasses share one test
    // body, whose unique_ptr takes ownership.
    std::function<CheckBoxBtn*()> make;
    int state;
    const char* image;
};

class CheckBoxImage : public ::testing::TestWithParam<BoxCase> {};

TEST_P(CheckBoxImage, StateShowsItsImage)
{
    const BoxCase& c = GetParam();
    std::unique_ptr<CheckBoxBtn> box(c.make());
    box->setState(c.state);
    EXPECT_EQ(box->state(), c.state);
    EXPECT_EQ(box->stateImageName(), QString::fromLatin1(c.image));
}

CheckBoxBtn* plain() { return new CheckBoxBtn; }
CheckBoxBtn* collection() { return new CollectionCheckBoxBtn; }
CheckBoxBtn* clear() { return new CheckClearBGBoxBtn; }

// Both -1 and 2 show the mixed image. The subclasses differ from the plain box in the image for 0.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckBoxImage,
    ::testing::Values(BoxCase{"plain_off", plain, 0, "checkbox_off"}, BoxCase{"plain_on", plain, 1, "checkbox_on"},
                      BoxCase{"plain_mixed", plain, -1, "checkbox_mix"}, BoxCase{"plain_two", plain, 2, "checkbox_mix"},
                      BoxCase{"collection_off", collection, 0, "checkbox_off_gray"},
                      BoxCase{"collection_on", collection, 1, "checkbox_on"},
                      BoxCase{"collection_mixed", collection, -1, "checkbox_mix"},
                      BoxCase{"collection_two", collection, 2, "checkbox_mix"},
                      BoxCase{"clear_off", clear, 0, "checkbox_off_clear"},
                      BoxCase{"clear_mixed", clear, -1, "checkbox_mix"}, BoxCase{"clear_two", clear, 2, "checkbox_mix"}),
    [](const ::testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.name); });

TEST(CheckBoxBtn, DisabledShowsTheDisabledImageUntilEnabledOrSetAgain)
{
    CheckBoxBtn box;
    EXPECT_EQ(box.stateImageName(), QStringLiteral("checkbox_off"));
    box.setState(1);
    box.setEnabled(false);
    EXPECT_EQ(box.stateImageName(), QStringLiteral("checkbox_disable"));
    box.setEnabled(true);
    EXPECT_EQ(box.stateImageName(), QStringLiteral("checkbox_on"));

    // Setting a state while disabled replaces the disabled image at once: the box is still
    // disabled here, yet shows checkbox_off.
    box.setEnabled(false);
    box.setState(0);
    EXPECT_EQ(box.stateImageName(), QStringLiteral("checkbox_off"));
}

TEST(CheckBoxBtn, ClickTogglesBetweenOffAndOnBeforeClickedGoesOut)
{
    CheckBoxBtn box;
    box.resize(16, 16);
    QList<int> statesSeen;
    // The slot reads the state during the signal, so the list shows that the state changes before
    // clicked goes out. From 0 the clicks give 1 and 0, and from the mixed -1 a click gives 1.
    QObject::connect(&box, &QAbstractButton::clicked, [&] { statesSeen.append(box.state()); });
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(8, 8));
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(8, 8));
    box.setState(-1);
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_EQ(statesSeen, (QList<int>{1, 0, 1}));
    EXPECT_EQ(box.stateImageName(), QStringLiteral("checkbox_on"));
}

TEST(CheckBoxBtnRendering, CheckedBoxDrawsTheCheckedImage)
{
    CheckBoxBtn box;
    box.resize(16, 16);
    box.setState(1);
    const QImage image = box.grab().toImage();
    EXPECT_EQ(image.pixelColor(3, 12), QColor(48, 133, 255));
    box.setState(0);
    EXPECT_EQ(box.grab().toImage().pixelColor(3, 12), QColor(255, 255, 255));
}

TEST(IOSSytleSwitchBotton, TrackAndKnobFollowTheOwnersSetOn)
{
    IOSSytleSwitchBotton toggle(QRect(0, 0, 60, 30), nullptr);
    EXPECT_FALSE(toggle.isOn());
    // The track is 30 by 16 within the 60 by 30 widget, and the 12 wide knob keeps 2 from its
    // edge.
    EXPECT_EQ(toggle.trackRect(), QRectF(0, 0, 30, 16));
    EXPECT_EQ(toggle.knobRect(), QRectF(2, 2, 12, 12));
    EXPECT_EQ(toggle.trackColor(), toggle.offColor());

    // The owner ignores the action: a click leaves the position.
    QSignalSpy clicked(&toggle, &QAbstractButton::clicked);
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(10, 8));
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_FALSE(toggle.isOn());

    toggle.setOn(true);
    // The right end is 30 - 2 - 12 = 16.
    EXPECT_EQ(toggle.knobRect(), QRectF(16, 2, 12, 12));
    EXPECT_EQ(toggle.trackColor(), toggle.onColor());
    const QImage image = toggle.grab().toImage();
    // The knob's centre is (16 + 6, 2 + 6) = (22, 8). The point (8, 8) is where it sat when off,
    // so the track shows there now.
    EXPECT_EQ(image.pixelColor(22, 8), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(8, 8), toggle.onColor());
}

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // False lets the paint go on to the widget; the filter only counts.
        return false;
    }
};

TEST(SwitchButton, KnobGeometryAndSetOnRedraws)
{
    SwitchButton toggle;
    toggle.resize(40, 20);
    // The knob spans 1.5 to 20, the middle of the 40 wide widget, and when on 20 to 38.5, so it
    // keeps 1.5 from either end.
    EXPECT_EQ(toggle.knobRect(), QRectF(1.5, 2, 18.5, 16));
    EXPECT_DOUBLE_EQ(toggle.cornerRadius(), 10);

    toggle.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&toggle));
    PaintCounter counter;
    toggle.installEventFilter(&counter);
    toggle.setOn(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 2000));
    EXPECT_EQ(toggle.knobRect(), QRectF(20, 2, 18.5, 16));
}

TEST(SliderCell, FillFollowsTheValueAndAnEmptyRangeShowsAnEmptyBar)
{
    SliderCell slider;
    slider.resize(206, 20);
    slider.setRange(0, 100);
    slider.setValue(25);
    // A quarter of the range fills 50, which puts the full bar at 200 of the 206 wide widget.
    EXPECT_DOUBLE_EQ(slider.fillWidth(), 50);
    slider.setValue(100);
    EXPECT_LE(slider.fillWidth(), slider.barRect().width());

    slider.setRange(50, 50);
    EXPECT_DOUBLE_EQ(slider.fillWidth(), 0);
    const QImage image = slider.grab().toImage();  // paints without dividing by zero
    EXPECT_FALSE(image.isNull());
}

} // namespace
