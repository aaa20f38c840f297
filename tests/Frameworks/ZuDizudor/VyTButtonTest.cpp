/*
 * Tests a button with four states, and a plain view, through synthetic events and through pixels
 * of the rendered widget. Enter, leave and mouse events drive the state, setters supply the
 * colours for each state, and a grabbed image shows which colour was painted. Further tests count
 * how often the button updates its tracking areas as its ancestors change. The hook that runs
 * after such an update is shared by the whole process and can be installed only once, so one test
 * covers all of its behaviour.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <memory>

#include "AppearanceSwitch.h"
#include <ZuDizudor/VyTButton.h>
#include <ZuDizudor/VyTDarkMode.h>
#include <ZuDizudor/VyTView.h>

namespace {

// Counts the calls and then passes them on, so the button still does its normal work.
class CountingButton : public VyTButton {
public:
    using VyTButton::VyTButton;
    int updates = 0;
    void updateTrackingAreas() override
    {
        ++updates;
        VyTButton::updateTrackingAreas();
    }
};

// Keeps growing over the whole run once the hook is installed, so tests compare it with an earlier
// reading.
int s_hookCalls = 0;
void countingHook(VyTButton&)
{
    ++s_hookCalls;
}

void sendEnter(QWidget* w)
{
    const QPointF local(w->width() / 2.0, w->height() / 2.0);
    QEnterEvent enter(local, local, w->mapToGlobal(local));
    QApplication::sendEvent(w, &enter);
}

void sendLeave(QWidget* w)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w, &leave);
}

QColor centrePixel(QWidget* w)
{
    // grab() renders the widget even when it is not shown, so the rendering tests need no visible
    // window. The centre lies away from the border.
    const QImage image = w->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

TEST(VyTButton, FourStatesFollowPointerPressAndEnabledFlag)
{
    QWidget window;
    auto* button = new VyTButton(&window);
    button->setGeometry(10, 10, 80, 30);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    EXPECT_EQ(button->buttonState(), VyTButtonState::Normal);
    sendEnter(button);
    EXPECT_EQ(button->buttonState(), VyTButtonState::Up);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(40, 15));
    EXPECT_EQ(button->buttonState(), VyTButtonState::Down);
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(40, 15));
    // The pointer is still over the button after the release, so the state goes back to Up, not to
    // Normal.
    EXPECT_EQ(button->buttonState(), VyTButtonState::Up);
    sendLeave(button);
    EXPECT_EQ(button->buttonState(), VyTButtonState::Normal);

    sendEnter(button);
    button->setDown(true);
    // The pointer never left and the button is held down, yet the reset must clear both without
    // waiting for a leave or a release.
    button->resetButtonState();
    EXPECT_EQ(button->buttonState(), VyTButtonState::Normal);
    EXPECT_FALSE(button->isDown());

    button->setEnabled(false);
    EXPECT_EQ(button->buttonState(), VyTButtonState::Disable);
}

TEST(VyTButton, ColourListsFillEveryStateAndPerStateSettersOverride)
{
    VyTButton button;
    button.setTitleColors({QColor(1, 1, 1)});
    // The casts 0 to 3 cover the four states, which a single colour must fill.
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(button.titleColor(VyTButtonState(s)).color(), QColor(1, 1, 1));

    button.setTitleColors({QColor(1, 0, 0), QColor(2, 0, 0), QColor(3, 0, 0), QColor(4, 0, 0)});
    // With four colours each state takes its own entry; Down is third and so gets red 3.
    EXPECT_EQ(button.titleColor(VyTButtonState::Down).color(), QColor(3, 0, 0));
    EXPECT_EQ(button.titleColors().size(), 4);

    button.setTitleColorWithNormal(Qt::white, Qt::white, Qt::white, Qt::black);
    EXPECT_EQ(button.titleColor(VyTButtonState::Up).color(), QColor(Qt::white));
    EXPECT_EQ(button.titleColor(VyTButtonState::Disable).color(), QColor(Qt::black));
    EXPECT_EQ(button.titleColors().size(), 4);  // the list as it was given

    button.setButtonStateColors({QColor(9, 9, 9)});
    EXPECT_EQ(button.buttonStateColor(VyTButtonState::Disable).color(), QColor(9, 9, 9));
    // Borders were never given a colour, and setting the fill must not provide one.
    EXPECT_FALSE(button.buttonBorderColor(VyTButtonState::Normal).isValid());
}

TEST(VyTButton, TrackingAreasUpdateWhenAnAncestorMovesShowsOrHides)
{
    QWidget window;
    auto* outer = new QWidget(&window);
    auto* inner = new QWidget(outer);
    // The button sits two levels below the widget that moves, so a change in its direct parent
    // alone would not be enough to notice.
    auto* button = new CountingButton(inner);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Showing the window has already caused updates, so each step takes a new reading and asks
    // only for an increase, not for an exact number.
    int before = button->updates;
    outer->move(5, 7);
    EXPECT_GT(button->updates, before);

    before = button->updates;
    outer->hide();
    EXPECT_GT(button->updates, before);
    before = button->updates;
    outer->show();
    EXPECT_GT(button->updates, before);

    // After a move to another parent only the new ancestors count.
    auto* other = new QWidget(&window);
    other->show();
    button->setParent(other);
    // setParent() hides a widget, so it is shown again. The reading comes afterwards, because both
    // steps may cause updates of their own.
    button->show();
    before = button->updates;
    inner->move(3, 3);
    EXPECT_EQ(button->updates, before);
    other->move(20, 20);
    EXPECT_GT(button->updates, before);
}

TEST(VyTButton, HookInstallsOnceAndRunsAfterEveryUpdate)
{
    ASSERT_TRUE(VyTButton::installTrackingAreaHook(&countingHook));
    // A second install is refused even for the same function, and the first one stays in place.
    EXPECT_FALSE(VyTButton::installTrackingAreaHook(&countingHook));
    EXPECT_EQ(VyTButton::trackingAreaHook(), &countingHook);
    VyTButton button;
    const int before = s_hookCalls;
    button.updateTrackingAreas();
    // Exactly one more call for one update made directly.
    EXPECT_EQ(s_hookCalls, before + 1);
}

TEST(VyTButtonRendering, FillGradientAndBorderFollowTheState)
{
    VyTButton button;
    button.resize(60, 20);
    button.setButtonStateColorWithNormal(QColor(10, 20, 30), QColor(40, 50, 60), QColor(70, 80, 90), QColor(1, 2, 3));
    EXPECT_EQ(centrePixel(&button), QColor(10, 20, 30));

    // A gradient style paints its list instead of the fill; one colour is a flat fill.
    button.setButtonStyle(3);
    // Only the first list is filled, which is enough because the button stays in the Normal state.
    button.setButtonGradientColorsWithNormal({QColor(200, 0, 0)}, {}, {}, {});
    EXPECT_EQ(centrePixel(&button), QColor(200, 0, 0));
    button.setButtonGradientColorsWithNormal({QColor(255, 0, 0), QColor(0, 0, 255)}, {}, {}, {});
    const QImage image = button.grab().toImage();
    // Two colours run from left to right, so samples near both ends of the 60 pixel width show
    // them almost unmixed: red at 2, blue at 57.
    EXPECT_GT(image.pixelColor(2, 10).red(), 200);
    EXPECT_GT(image.pixelColor(57, 10).blue(), 200);
}

TEST(VyTViewRendering, NamedColourIsResolvedForTheDarkAppearance)
{
    VyTDarkMode::reloadColorTable();
    const VyTColor named = VyTDarkMode::colorNamed(QStringLiteral("fontColor1"));
    ASSERT_TRUE(named.isValid());
    // If both colours were equal, the checks below would pass whichever one was painted.
    ASSERT_NE(named.light(), named.dark());
    VyTView view;
    view.resize(20, 20);
    // Set once, before either appearance is chosen, so the view must resolve the colour each time
    // it paints.
    view.setBackgroundColor(named);
    {
        AppearanceSwitch dark(true);
        EXPECT_EQ(centrePixel(&view), named.dark());
    }
    {
        AppearanceSwitch light(false);
        EXPECT_EQ(centrePixel(&view), named.light());
    }
}

} // namespace
