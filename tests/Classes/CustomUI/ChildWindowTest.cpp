/*
 * Drives a pop-up through its whole life on a parent window: wrapped, attached, carried along by a
 * move, placed by a callback, detached and finally destroyed. The steps share one parent and one
 * pop-up and build on each other, so their order matters. Position checks after a move or resize
 * poll, because window events may arrive later.
 */
#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>
#include <QWindow>

#include "CustomUI/View/ChildWindow/ChildWindow.h"
#include "TestSupport.h"

TEST(ChildWindow, RidesOnItsParentWindow)
{
    QWidget parent;
    parent.setGeometry(100, 100, 400, 300);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));

    auto* popup = new QWidget;
    popup->resize(120, 60);
    QPointer<QWidget> watch(popup);
    {
        ChildWindow child(popup);
        EXPECT_TRUE(popup->windowFlags() & Qt::Tool);
        EXPECT_TRUE(popup->windowFlags() & Qt::FramelessWindowHint);
        EXPECT_TRUE(popup->testAttribute(Qt::WA_ShowWithoutActivating));
        EXPECT_FALSE(child.isAttached());

        // The point is a screen position, not an offset from the parent: (150, 120) comes out
        // unchanged although the parent was placed at (100, 100).
        child.attach(&parent, QPoint(150, 120));
        EXPECT_TRUE(child.isAttached());
        EXPECT_TRUE(popup->isVisible());
        EXPECT_EQ(popup->pos(), QPoint(150, 120));
        EXPECT_EQ(popup->parent(), nullptr) << "never a child of the window it rides on";
        ASSERT_NE(popup->windowHandle(), nullptr);
        EXPECT_EQ(popup->windowHandle()->transientParent(), parent.windowHandle());

        // It keeps its offset when the parent moves.
        const QPoint offset = popup->pos() - parent.pos();
        parent.move(parent.pos() + QPoint(40, 25));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return popup->pos() - parent.pos() == offset; }, 2000));

        // A placement block decides instead.
        child.setPlacement([] { return QPoint(7, 9); });
        parent.resize(420, 300);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return popup->pos() == QPoint(7, 9); }, 2000));

        child.detach();
        EXPECT_FALSE(child.isAttached());
        EXPECT_FALSE(popup->isVisible());
        // While attached, a move of the parent placed the pop-up again; after detach it must not
        // bring it back.
        parent.move(parent.pos() + QPoint(10, 0));
        TestSupport::flushEvents();
        EXPECT_FALSE(popup->isVisible());
    }
    EXPECT_TRUE(watch.isNull()) << "the pop-up goes with its ChildWindow";
}
