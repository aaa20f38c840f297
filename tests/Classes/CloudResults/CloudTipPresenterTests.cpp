/*
 * Drives one tip bubble through shows and hides over a real Qt window and checks its size, place,
 * fade, parent window and colours, and that it stays out of the way of mouse and focus. The
 * fixture builds the window and a button inside it, then the presenter, on a manual clock. Fades
 * move when step advances that clock, so opacity can be read at chosen moments. Tests that overlap
 * shows and hides depend on the order of those calls: a fade overtaken by a later call must not
 * act when its end comes.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "AppearanceSwitch.h"
#include "CloudViewsSupport.h"
#include "ViewController/EnhancedFileViewController/CloudEnhanceTipPresenter.h"

namespace {

using namespace std::chrono_literals;

const QString kMessage = QStringLiteral("Faster Processing, Better Results");

class CloudTip : public CloudViewsTest {
protected:
    void SetUp() override
    {
        // The base puts the manual clock in place before the presenter exists, so its fades run on
        // test time from the start.
        CloudViewsTest::SetUp();
        window = std::make_unique<QWidget>();
        // The client area starts at global (100, 100), so a show at (500, 300) points to (400,
        // 200) inside the window.
        window->setGeometry(100, 100, 600, 400);
        button = new QPushButton("Under the tip", window.get());
        button->setGeometry(300, 100, 200, 100);
        window->show();
        QCoreApplication::processEvents();
        tip = std::make_unique<CloudEnhanceTipPresenter>();
    }
    void TearDown() override
    {
        // The presenter goes while the window it may be attached to still exists, and the base
        // drops the clock last.
        tip.reset();
        window.reset();
        CloudViewsTest::TearDown();
    }

    std::unique_ptr<QWidget> window;
    // Owned by the window as its Qt child, so it must not be deleted here or used after the window
    // is reset.
    QPushButton* button = nullptr;
    std::unique_ptr<CloudEnhanceTipPresenter> tip;
};

TEST_F(CloudTip, OneLineAndWrappedMessagesSizeTheCard)
{
    const QSize oneLine = CloudEnhanceTipPresenter::measureText(kMessage);
    EXPECT_GE(oneLine.width(), 1);
    EXPECT_LE(oneLine.width(), 252);
    EXPECT_EQ(oneLine.height(), 18);
    EXPECT_EQ(CloudEnhanceTipPresenter::measureText("a").height(), 18);
    EXPECT_GE(CloudEnhanceTipPresenter::measureText("").width(), 1) << "at least one point of text";

    const QString longMessage = QString("Cloud processing runs on fast servers and sends the enhanced video "
                                        "back to you when it is done.");
    const QSize wrapped = CloudEnhanceTipPresenter::measureText(longMessage);
    // Wrapped text takes the full 256 points, and its height is a whole number of 18 point lines,
    // at least two.
    EXPECT_EQ(wrapped.width(), 256);
    EXPECT_GE(wrapped.height(), 36);
    EXPECT_EQ(wrapped.height() % 18, 0);

    tip->show(kMessage, QPoint(500, 300), window.get());
    // The card adds 24 points left and right and 12 above and below the text, so a wrapped message
    // gives 256 + 48 = 304.
    EXPECT_EQ(tip->cardSize(), QSize(oneLine.width() + 48, 18 + 24));
    tip->show(longMessage, QPoint(500, 300), window.get());
    EXPECT_EQ(tip->cardSize().width(), 304);
    // The panel keeps a 12 point margin around the card on all four sides, hence 24 more each way
    // and the card at (12, 12).
    EXPECT_EQ(tip->panel()->size(), tip->cardSize() + QSize(24, 24));
    EXPECT_EQ(tip->cardView()->geometry(), QRect(QPoint(12, 12), tip->cardSize()));
    EXPECT_EQ(tip->messageLabel()->geometry(), QRect(QPoint(24, 12), wrapped));
}

TEST_F(CloudTip, ShowsBelowAndLeftOfThePointerOnItsWindow)
{
    EXPECT_EQ(tip->animationGeneration(), 0u);
    EXPECT_FALSE(tip->parentWindow());
    tip->show(kMessage, QPoint(500, 300), window.get());
    EXPECT_EQ(tip->animationGeneration(), 1u);
    EXPECT_EQ(tip->parentWindow(), window.get());
    EXPECT_TRUE(tip->panel()->isVisible());
    // The width is added by hand because QRect::topRight() would give a point one pixel further
    // left.
    const QPoint cardTopRight = tip->panel()->pos() + tip->cardView()->geometry().topLeft() +
                                QPoint(tip->cardSize().width(), 0);
    EXPECT_EQ(cardTopRight, QPoint(500, 300));
    EXPECT_DOUBLE_EQ(tip->alpha(), 0) << "fades in";
    // About half opacity at 165 ms means a fade of roughly 330 ms, so the 365 ms reached by the
    // next step lie past its end.
    step(165ms);
    EXPECT_NEAR(tip->alpha(), 0.5, 0.06);
    step(200ms);
    EXPECT_DOUBLE_EQ(tip->alpha(), 1);
}

TEST_F(CloudTip, EnterLeaveEnterKeepsTheBubble)
{
    tip->show(kMessage, QPoint(400, 300), window.get());
    step(400ms);
    tip->hide(true);
    step(100ms);
    EXPECT_TRUE(tip->panel()->isVisible());
    EXPECT_LT(tip->alpha(), 1);
    tip->show(kMessage, QPoint(420, 300), window.get());
    // Long enough for the interrupted hide to have ended; had it still counted, the bubble would
    // now be detached.
    step(1000ms);
    EXPECT_TRUE(tip->panel()->isVisible());
    EXPECT_EQ(tip->parentWindow(), window.get());
    EXPECT_DOUBLE_EQ(tip->alpha(), 1);
    // Show, hide and show each count once.
    EXPECT_EQ(tip->animationGeneration(), 3u);
}

TEST_F(CloudTip, OfTwoHidesOnlyTheLastDetaches)
{
    tip->show(kMessage, QPoint(400, 300), window.get());
    step(400ms);
    tip->hide(true);
    // The second hide starts 200 ms into the first. At 400 ms the first fade would be over but the
    // second is only 200 ms old, so the bubble must still be there; at 600 ms both are over.
    step(200ms);
    tip->hide(true);
    step(200ms); // the first fade's end has passed
    EXPECT_TRUE(tip->panel()->isVisible());
    EXPECT_EQ(tip->parentWindow(), window.get());
    step(200ms);
    EXPECT_FALSE(tip->panel()->isVisible());
    EXPECT_FALSE(tip->parentWindow());
    EXPECT_DOUBLE_EQ(tip->alpha(), 0);

    // Hidden at once, and a hide of a hidden bubble is harmless.
    tip->show(kMessage, QPoint(400, 300), window.get());
    // Without animation the bubble is gone on return, so no step comes before the checks.
    tip->hide(false);
    EXPECT_FALSE(tip->panel()->isVisible());
    EXPECT_FALSE(tip->parentWindow());
    tip->hide(true);
    step(500ms);
    EXPECT_FALSE(tip->panel()->isVisible());
}

TEST_F(CloudTip, ASecondWindowTakesTheBubble)
{
    // Destroyed at the end of this test, before the presenter; the last show has moved the bubble
    // back to the fixture's window by then.
    QWidget other;
    other.setGeometry(800, 100, 300, 300);
    other.show();
    QCoreApplication::processEvents();
    tip->show(kMessage, QPoint(400, 300), window.get());
    tip->show(kMessage, QPoint(1000, 300), &other);
    EXPECT_EQ(tip->parentWindow(), &other);
    const QPoint placed = tip->panel()->pos();
    // The first window's moves no longer carry the bubble along.
    window->move(150, 150);
    QCoreApplication::processEvents();
    EXPECT_EQ(tip->panel()->pos(), placed);
    // A child widget's window is its top-level window.
    tip->show(kMessage, QPoint(400, 300), button);
    EXPECT_EQ(tip->parentWindow(), window.get());
}

TEST_F(CloudTip, FollowsTheAppearanceAtTheNextShow)
{
    AppearanceSwitch appearance(false);
    tip->show(kMessage, QPoint(400, 300), window.get());
    EXPECT_FALSE(tip->isDarkAppearance());
    EXPECT_EQ(tip->messageLabel()->palette().color(QPalette::WindowText), QColor(22, 24, 33));
    // The switch happens while the bubble is up; the new colours are checked after another show.
    AppearanceSwitch::apply(true);
    tip->show(kMessage, QPoint(400, 300), window.get());
    EXPECT_TRUE(tip->isDarkAppearance());
    EXPECT_EQ(tip->messageLabel()->palette().color(QPalette::WindowText), QColor(251, 251, 252));
    EXPECT_EQ(CloudEnhanceTipPresenter::colors(true).background, QColor(44, 44, 68));
    EXPECT_EQ(CloudEnhanceTipPresenter::colors(false).border, QColor(231, 232, 240));
}

TEST_F(CloudTip, NeverTakesTheMouseOrTheFocus)
{
    window->activateWindow();
    // Focus is placed before the bubble appears, so losing it to the panel would show up below.
    button->setFocus();
    QCoreApplication::processEvents();
    // Over the button.
    tip->show(kMessage, QPoint(650, 300), window.get());
    step(400ms);
    QWidget* panel = tip->panel();
    // The window flags keep the window system from giving the panel input or focus; the attributes
    // ask the same of Qt's own event delivery and of showing.
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(panel->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(panel->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(QApplication::focusWidget(), button);
    EXPECT_NE(QApplication::activeWindow(), panel);
    // A click under the bubble reaches the button.
    QSignalSpy clicked(button, &QPushButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(QApplication::widgetAt(button->mapToGlobal(QPoint(20, 20))), button);
}

} // namespace
