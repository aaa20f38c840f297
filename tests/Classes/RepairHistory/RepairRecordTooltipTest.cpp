// The shared hover tooltip: the 0.35 s delay, its size, its place on the screen, its owner, and
// that it never stays over a view that was hidden, deleted or moved.
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <cmath>

#include "RepairHistoryTestSupport.h"
#include "ViewController/RepairRecordViewController/RepairRecordTooltip/RepairRecordTooltipBinder.h"
#include "ViewController/RepairRecordViewController/RepairRecordTooltip/RepairRecordTooltipPresenter.h"

namespace {

using namespace std::chrono_literals;
using RepairHistoryTest::ManualTime;

// All tests go through this one shared presenter, so a tooltip left showing by one test would
// still be there in the next.
RepairRecordTooltipPresenter& presenter()
{
    return RepairRecordTooltipPresenter::shared();
}

// Sends the enter event straight to the view, without moving the real pointer. The global position
// is mapped from the view, so it agrees with where the window stands.
void enter(QWidget* view)
{
    QEnterEvent event(QPointF(1, 1), QPointF(1, 1), view->mapToGlobal(QPointF(1, 1)));
    QCoreApplication::sendEvent(view, &event);
}

// The counterpart of enter(). It is delivered synchronously too, so its effect can be checked on
// the next line.
void leave(QWidget* view)
{
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(view, &event);
}

// Each test binds a text to a view, sends enter or leave and moves time with step(), so the delay
// is tested to the millisecond without waiting for it.
class Tooltip : public ManualTime
{
protected:
    void SetUp() override
    {
        ManualTime::SetUp();
        m_window = std::make_unique<QWidget>();
        // The offset of 200 from the corner of the usable screen leaves room around the window, so
        // the tooltip is not pushed aside unless a test moves the window to an edge.
        m_window->setGeometry(visible().left() + 200, visible().top() + 200, 600, 300);
        m_name = new QLabel(QStringLiteral("name"), m_window.get());
        m_name->setGeometry(100, 40, 200, 20);
        m_window->show();
    }
    void TearDown() override
    {
        // The presenter outlives the fixture, so its tooltip is taken down first, while the window
        // it belongs to still exists. The manual time is given up last.
        presenter().hide();
        m_window.reset();
        ManualTime::TearDown();
    }
    // The available area leaves out space the system reserves, such as a task bar or menu bar.
    static QRect visible() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    std::unique_ptr<QWidget> m_window;
    // Owned by m_window as its child, and gone once the window is reset.
    QLabel* m_name = nullptr;
};

TEST_F(Tooltip, ShowsOnlyAfterThePointerRestsFor350ms)
{
    RepairRecordTooltipBinder binder(m_name, QStringLiteral("holiday.mp4"));
    enter(m_name);
    // One millisecond short of the delay.
    step(349ms);
    EXPECT_FALSE(presenter().isShown());
    leave(m_name);
    // By now 359 ms have passed since the pointer entered, so a show that leaving had not
    // cancelled would have appeared.
    step(10ms);
    EXPECT_FALSE(presenter().isShown()) << "a quick pass shows nothing";

    enter(m_name);
    step(350ms);
    ASSERT_TRUE(presenter().isShown());
    EXPECT_EQ(presenter().owner(), &binder);
    EXPECT_EQ(presenter().shownText(), "holiday.mp4");
    EXPECT_EQ(presenter().parentWindow(), m_window.get());
    leave(m_name);
    // Leaving hides the panel at once: no time is stepped in between.
    EXPECT_FALSE(presenter().isShown());
}

TEST_F(Tooltip, EmptyTextOrHiddenViewShowsNothing)
{
    RepairRecordTooltipBinder empty(m_name, QString());
    enter(m_name);
    // 400 ms is past the delay, so it is the empty text that keeps the panel away and not the
    // timing.
    step(400ms);
    EXPECT_FALSE(presenter().isShown());
}

struct SizeCase
{
    const char* name;
    QString text;
    bool wraps;
};

// The expected size is worked out from the label's own font, so the test does not depend on which
// font the system supplies. A short text gives one line and a fitted width, while sixty wide
// letters reach the widest panel and wrap.
TEST_F(Tooltip, SizeFollowsTheTextUpToTheWidestPanel)
{
    const QFontMetricsF metrics(presenter().labelFont());
    const double lineHeight = std::ceil(metrics.ascent() + metrics.descent()) + 2;
    const SizeCase cases[] = {
        {"short", QStringLiteral("a.mp4"), false},
        {"wide", QString(60, QLatin1Char('W')), true},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The binder lives for one round only, so two binders are never attached to the same
        // label.
        RepairRecordTooltipBinder binder(m_name, c.text);
        enter(m_name);
        step(350ms);
        ASSERT_TRUE(presenter().isShown());
        const QSize size = presenter().panel()->size();
        const double textWidth = std::ceil(metrics.horizontalAdvance(c.text));
        if (c.wraps) {
            EXPECT_EQ(size.width(), 308);
            // One line would give 12 plus a single line height. Asking for more than one and a
            // half leaves room for rounding and still proves a second line.
            EXPECT_GT(size.height(), 12 + lineHeight * 1.5) << "wrapped onto several lines";
        } else {
            EXPECT_EQ(size.width(), int(textWidth + 24));
            EXPECT_EQ(size.height(), int(12 + lineHeight));
        }
        EXPECT_EQ(presenter().labelGeometry().topLeft(), QPoint(10, 6));
        leave(m_name);
    }
}

TEST_F(Tooltip, StaysInsideTheVisibleFrame)
{
    RepairRecordTooltipBinder binder(m_name, QString(60, QLatin1Char('W')));
    // Centred below the name.
    enter(m_name);
    step(350ms);
    QRect anchor(m_name->mapToGlobal(QPoint(0, 0)), m_name->size());
    QRect panel = presenter().panel()->geometry();
    // QRect::bottom() is the last row inside the rectangle, hence the 1. A name 20 high with its
    // top at y has its bottom at y + 19, so the panel starts at y + 30, a gap of 10.
    EXPECT_EQ(panel.top(), anchor.bottom() + 1 + 10);
    // Centres are whole pixels, so an odd difference in width can shift them by one.
    EXPECT_NEAR(panel.center().x(), anchor.center().x(), 1);
    leave(m_name);

    // At the right edge: pushed left to stay 4 inside; at the bottom: shown above, 10 from it.
    m_window->move(visible().right() - m_window->width() + 1, visible().bottom() - m_window->height() + 1);
    // The name goes into the window's bottom right corner, so both screen limits apply at the same
    // time.
    m_name->move(m_window->width() - m_name->width(), m_window->height() - m_name->height());
    // Lets the move take effect before the name's global position is read and the tooltip is
    // placed.
    QCoreApplication::processEvents();
    enter(m_name);
    step(350ms);
    anchor = QRect(m_name->mapToGlobal(QPoint(0, 0)), m_name->size());
    panel = presenter().panel()->geometry();
    EXPECT_EQ(panel.right() + 1, visible().right() + 1 - 4);
    EXPECT_EQ(panel.bottom() + 1, anchor.top() - 10);
}

TEST_F(Tooltip, NeverStaysOverAViewThatWent)
{
    // Deleted while the show is pending: nothing now, nothing after the delay.
    {
        auto* doomed = new QLabel(QStringLiteral("x"), m_window.get());
        doomed->setGeometry(0, 0, 40, 20);
        doomed->show();
        RepairRecordTooltipBinder binder(doomed, QStringLiteral("Remove"));
        enter(doomed);
        step(100ms);
        // The binder outlives its view here. Neither the pending show nor the binder's own
        // destructor may touch the deleted label.
        delete doomed;
        step(400ms);
        EXPECT_FALSE(presenter().isShown());
    }
    // Hidden (its page hidden) while pending or while showing.
    RepairRecordTooltipBinder binder(m_name, QStringLiteral("Remove"));
    enter(m_name);
    step(100ms);
    // Only the window is hidden, not the label itself, so the binder has to notice that its view
    // went out of sight with its parent.
    m_window->hide();
    step(400ms);
    EXPECT_FALSE(presenter().isShown());
    m_window->show();
    enter(m_name);
    step(350ms);
    ASSERT_TRUE(presenter().isShown());
    m_window->hide();
    EXPECT_FALSE(presenter().isShown());
    // A hidden panel has no owner, so no pointer to a binder remains that could outlive it.
    EXPECT_EQ(presenter().owner(), nullptr);
}

TEST_F(Tooltip, ReleasingTheBinderHidesItsTooltip)
{
    auto binder = std::make_unique<RepairRecordTooltipBinder>(m_name, QStringLiteral("a"));
    enter(m_name);
    step(350ms);
    ASSERT_TRUE(presenter().isShown());
    // The view is still there and no leave event is sent: destroying the binder is enough to take
    // its tooltip away.
    binder.reset();
    EXPECT_FALSE(presenter().isShown());
}

TEST_F(Tooltip, LastBinderOwnsThePanelAndNewTextWaitsForTheNextShow)
{
    auto* second = new QLabel(QStringLiteral("second"), m_window.get());
    second->setGeometry(100, 100, 200, 20);
    second->show();
    RepairRecordTooltipBinder first(m_name, QStringLiteral("first"));
    RepairRecordTooltipBinder next(second, QStringLiteral("second"));
    enter(m_name);
    step(350ms);
    // The pointer enters the second view without having left the first, and the later binder takes
    // the panel over.
    enter(second);
    step(350ms);
    EXPECT_EQ(presenter().owner(), &next);
    leave(m_name); // no longer the owner: nothing hides
    EXPECT_TRUE(presenter().isShown());
    // New text does not change a panel that is already showing. It is used after the next leave,
    // enter and full delay.
    next.updateText(QStringLiteral("renamed"));
    EXPECT_EQ(presenter().shownText(), "second");
    leave(second);
    enter(second);
    step(350ms);
    EXPECT_EQ(presenter().shownText(), "renamed");
}

TEST_F(Tooltip, MovesToAnotherWindow)
{
    // Declared before the binders, so it is destroyed after them and their views are still alive
    // when they go.
    QWidget other;
    other.setGeometry(visible().left() + 50, visible().top() + 50, 300, 200);
    auto* label = new QLabel(QStringLiteral("b"), &other);
    label->setGeometry(10, 10, 100, 20);
    other.show();
    RepairRecordTooltipBinder a(m_name, QStringLiteral("a"));
    RepairRecordTooltipBinder b(label, QStringLiteral("b"));
    enter(m_name);
    step(350ms);
    EXPECT_EQ(presenter().parentWindow(), m_window.get());
    enter(label);
    step(350ms);
    EXPECT_EQ(presenter().parentWindow(), &other);
    // The native window must follow as well, since the transient parent decides which window the
    // panel is stacked above.
    EXPECT_EQ(presenter().panel()->windowHandle()->transientParent(), other.windowHandle());
    // The first window hiding no longer touches the panel.
    m_window->hide();
    EXPECT_TRUE(presenter().isShown());
}

} // namespace
