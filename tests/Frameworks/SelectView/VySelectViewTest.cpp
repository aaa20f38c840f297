/*
 * Sends mouse, enter and leave events to a selectable view and counts the callbacks it makes. The
 * fixture places the view in a shown window and registers three callbacks, each of which checks
 * that it receives this very view and adds to the shared counts. Events are delivered directly, so
 * a test can compare the counts right after sending one. A new fixture is built for each test, so
 * the counts start at 0.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <ZuDizudor/VySelectView.h>

namespace {

void sendEnter(QWidget* w)
{
    // The centre of the widget, so the position is inside it whatever its size.
    const QPointF local(w->width() / 2.0, w->height() / 2.0);
    QEnterEvent enter(local, local, w->mapToGlobal(local));
    QApplication::sendEvent(w, &enter);
}

void sendLeave(QWidget* w)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w, &leave);
}

struct Counts {
    int entered = 0;
    int exited = 0;
    int selected = 0;
};

class VySelectViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The window is the parent and deletes the view, so the fixture keeps a plain pointer.
        view = new VySelectView(QRect(10, 10, 100, 60), &window);
        view->setMouseDidEntered([this](VySelectView* v) {
            EXPECT_EQ(v, view);
            ++counts.entered;
        });
        view->setMouseDidExited([this](VySelectView* v) {
            EXPECT_EQ(v, view);
            ++counts.exited;
        });
        view->setViewDidSelected([this](VySelectView* v, bool flag) {
            EXPECT_EQ(v, view);
            EXPECT_TRUE(flag);
            ++counts.selected;
        });
        window.resize(200, 100);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QWidget window;
    VySelectView* view = nullptr;
    Counts counts;
};

TEST_F(VySelectViewTest, EnterAndExitReportOnceEach)
{
    sendEnter(view);
    // A second enter without a leave between them must not be reported again; the same goes for
    // the second leave below.
    sendEnter(view);
    EXPECT_EQ(counts.entered, 1);
    EXPECT_TRUE(view->isMouseInside());
    sendLeave(view);
    sendLeave(view);
    EXPECT_EQ(counts.exited, 1);
    EXPECT_FALSE(view->isMouseInside());
    EXPECT_EQ(counts.selected, 0);
}

TEST_F(VySelectViewTest, SelectsOnPressNotOnRelease)
{
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(50, 30));
    // The count is already 1 while the button is still held, and the release must not add to it.
    EXPECT_EQ(counts.selected, 1);
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(50, 30));
    EXPECT_EQ(counts.selected, 1);
}

TEST_F(VySelectViewTest, DoubleClickSelectsOnce)
{
    // A real double click: press, release, then the second press arrives as a double click.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(50, 30));
    QTest::mouseDClick(view, Qt::LeftButton, {}, QPoint(50, 30));
    // The press of the first click made the selection; the double click that follows adds none.
    EXPECT_EQ(counts.selected, 1);
    // A later, separate click is a new selection.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(50, 30));
    EXPECT_EQ(counts.selected, 2);
}

TEST_F(VySelectViewTest, OtherButtonsAndDisabledViewSelectNothing)
{
    QTest::mouseClick(view, Qt::RightButton, {}, QPoint(50, 30));
    QTest::mouseClick(view, Qt::MiddleButton, {}, QPoint(50, 30));
    EXPECT_EQ(counts.selected, 0);
    view->setEnabled(false);
    // The event is still delivered to the disabled view, so it is up to the view to ignore it.
    sendEnter(view);
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(50, 30));
    EXPECT_EQ(counts.entered, 0);
    EXPECT_EQ(counts.selected, 0);
}

TEST_F(VySelectViewTest, DisabledOrHiddenUnderPointerReportsLeaving)
{
    sendEnter(view);
    // No leave event is sent here. The view has to report the exit itself, or it would go on
    // counting the pointer as inside and swallow the next entry.
    view->setEnabled(false);
    EXPECT_EQ(counts.exited, 1);
    view->setEnabled(true);
    sendEnter(view);
    EXPECT_EQ(counts.entered, 2);
    // Hiding the window, not the view itself, must end the entered state as well.
    window.hide();
    EXPECT_EQ(counts.exited, 2);
    window.show();
    // Shown again, the next entry is reported.
    sendEnter(view);
    EXPECT_EQ(counts.entered, 3);
}

TEST_F(VySelectViewTest, SelectBlockMayDeleteTheView)
{
    // Turns null when the view is destroyed, which the fixture's plain pointer would not show.
    QPointer<VySelectView> guard(view);
    // Replaces the fixture's counting callback. With deleteLater() the view lives on until its own
    // press handling has finished.
    view->setViewDidSelected([](VySelectView* v, bool) { v->deleteLater(); });
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(50, 30));
    // The test runs no event loop, so the posted delete has to be carried out explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}

TEST_F(VySelectViewTest, ShadowIsAnEffectThatCanBeRemoved)
{
    EXPECT_EQ(view->graphicsEffect(), nullptr);
    const QColor colour = QColor::fromRgbF(0.18f, 0.41f, 1.0f, 0.1f);
    view->setShadow(5, QPointF(0, 2), colour);
    auto* effect = qobject_cast<QGraphicsDropShadowEffect*>(view->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_DOUBLE_EQ(effect->blurRadius(), 5);
    EXPECT_EQ(effect->offset(), QPointF(0, 2));
    EXPECT_EQ(effect->color(), colour);
    EXPECT_EQ(view->shadowBlurRadius(), 5);
    // A radius of 0 takes the effect off altogether instead of leaving one without blur.
    view->setShadow(0, {}, {});
    EXPECT_EQ(view->graphicsEffect(), nullptr);
}

} // namespace
