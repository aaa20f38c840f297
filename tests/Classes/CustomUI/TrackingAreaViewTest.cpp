/*
 * Drives TrackingAreaView with hand-made mouse, enter, leave and drop events and checks which
 * callbacks run and which path ends up stored. The window fixture owns a view with a settable
 * pointer position, and its helpers set that position before they send the event. A derived
 * fixture adds a manual clock, so the watch on the pointer moves on only when a test ticks. The
 * drop and transport tests share the selectedPath key of UserDefaults, so each sets or removes it
 * first.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <optional>

#include "CustomUI/View/TrackingAreaView.h"
#include "DispatchClock.h"
#include "NotificationCenter.h"
#include "UserDefaults.h"

namespace {

class SettingsFolder : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        UserDefaults::setStorageDirectory(m_dir.path());
    }

private:
    QTemporaryDir m_dir;
};
// Registered while statics are set up, so the storage folder is in place before the first test
// runs. GoogleTest takes ownership of the environment and deletes it, which also removes the
// temporary folder.
const auto* const s_settings = ::testing::AddGlobalTestEnvironment(new SettingsFolder);

struct Counters {
    int down = 0;
    int doubleClicked = 0;
    int entered = 0;
    int exited = 0;
};

// The callbacks hold a reference to c, so c must still exist whenever the view calls one of them.
void connectCounters(TrackingAreaView& view, Counters& c)
{
    view.setMouseDown([&c] { ++c.down; });
    view.setMouseDoubleClicked([&c] { ++c.doubleClicked; });
    view.setMouseEntered([&c] { ++c.entered; });
    view.setMouseExited([&c] { ++c.exited; });
}

// The pointer position the view asks for is the test's, so the platform cursor stays out of it.
class PointedTrackingAreaView : public TrackingAreaView {
public:
    using TrackingAreaView::TrackingAreaView;
    QPoint pointer;

protected:
    QPoint pointerPosition() const override { return pointer; }
};

class TrackingWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Park the platform cursor away from the window so it sends no enter or leave of its own.
        QCursor::setPos(QPoint(700, 500));
        m_window.setGeometry(0, 0, 300, 300);
        // A child of m_window, which deletes it. The view covers 20 to 70 in the window, but the
        // test positions are in its own coordinates, 0 to 50.
        m_view = new PointedTrackingAreaView(QRect(20, 20, 50, 50), &m_window);
        connectCounters(*m_view, m_counters);
        m_window.show();
        m_window.activateWindow();
        // Enters and exits count only in the active window, so a test can't begin before this. A
        // failure here skips the test body.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
    }

    void enterAt(const QPoint& local)
    {
        m_view->pointer = m_view->mapToGlobal(local);
        QEnterEvent enter(local, local, m_view->mapToGlobal(local));
        QApplication::sendEvent(m_view, &enter);
    }

    // Sends a leave with the pointer at the given place in view coordinates. QEvent::Leave has no
    // position, so the view has to ask pointerPosition to tell a real exit from a leave with the
    // pointer still inside.
    void leaveTo(const QPoint& local)
    {
        m_view->pointer = m_view->mapToGlobal(local);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(m_view, &leave);
    }

    QWidget m_window;
    PointedTrackingAreaView* m_view = nullptr;
    Counters m_counters;
};

// A window shown under the pointer (a tip beside it) takes the leave while the pointer is still
// over the view; the view then reads the pointer itself, on the test clock.
class PointerTakenByPopUp : public TrackingWindow {
protected:
    void SetUp() override
    {
        m_clock = std::make_shared<ManualClock>();
        // Set before the base SetUp makes the view, so that the view meets the test clock from the
        // start.
        DispatchClock::setCurrent(m_clock);
        TrackingWindow::SetUp();
    }
    void TearDown() override { DispatchClock::setCurrent(nullptr); }

    void tick()
    {
        m_clock->advance(TrackingAreaView::pointerWatchInterval);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    std::shared_ptr<ManualClock> m_clock;
};

TEST_F(PointerTakenByPopUp, TheExitComesOnceThePointerIsOffTheView)
{
    enterAt(QPoint(25, 25));
    leaveTo(QPoint(30, 30)); // the pop-up came up under the pointer
    tick();
    EXPECT_EQ(m_counters.exited, 0);

    // Off the 50 by 50 view, with no second leave event, so the exit can come only from the watch.
    m_view->pointer = m_view->mapToGlobal(QPoint(200, 200));
    tick();
    EXPECT_EQ(m_counters.exited, 1);
    tick(); // the watch has ended
    EXPECT_EQ(m_counters.exited, 1);
    EXPECT_EQ(m_counters.entered, 1);
}

TEST_F(PointerTakenByPopUp, HidingTheViewEndsTheEntry)
{
    enterAt(QPoint(25, 25));
    leaveTo(QPoint(30, 30));
    // The pointer still reads (30, 30), inside the view, so the exit is owed to the hiding and not
    // to the position.
    m_view->hide();
    tick();
    EXPECT_EQ(m_counters.exited, 1);
}

TEST_F(PointerTakenByPopUp, EnteringAgainStopsTheWatch)
{
    enterAt(QPoint(25, 25));
    leaveTo(QPoint(30, 30));
    enterAt(QPoint(30, 30)); // the pop-up went and the view has the pointer again
    // The second enter ended the watch, so the tick reports nothing although the pointer is off
    // the view. The entry stays open until a leave event comes.
    m_view->pointer = m_view->mapToGlobal(QPoint(200, 200));
    tick();
    EXPECT_EQ(m_counters.exited, 0); // the window's own leave reports it
    leaveTo(QPoint(200, 200));
    EXPECT_EQ(m_counters.exited, 1);
    EXPECT_EQ(m_counters.entered, 2);
}

TEST_F(TrackingWindow, DoubleClickRunsTheClickBlockTwiceAndTheDoubleClickBlockOnce)
{
    // What a double click delivers: press, release, double-click press, release.
    QTest::mouseClick(m_view, Qt::LeftButton, {}, QPoint(25, 25));
    // This arrives as one double-click event and runs both blocks, so down reaches 1 + 1 = 2 and
    // doubleClicked 1.
    QTest::mouseDClick(m_view, Qt::LeftButton, {}, QPoint(25, 25));
    QTest::mouseRelease(m_view, Qt::LeftButton, {}, QPoint(25, 25));
    EXPECT_EQ(m_counters.down, 2);
    EXPECT_EQ(m_counters.doubleClicked, 1);
}

TEST_F(TrackingWindow, PressOutsideTheFrameRunsNothing)
{
    // An x of 80 is past the 50 wide view. The right button press that follows is inside, but that
    // button does not run the block.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(80, 25), m_view->mapToGlobal(QPointF(80, 25)), Qt::LeftButton,
                      Qt::LeftButton, {});
    QApplication::sendEvent(m_view, &press);
    QTest::mousePress(m_view, Qt::RightButton, {}, QPoint(25, 25));
    EXPECT_EQ(m_counters.down, 0);
}

TEST_F(TrackingWindow, GrownViewHoversOverItsNewAreaAndExitsFromIt)
{
    m_view->setHandCursor(true);
    m_view->resize(120, 120);
    enterAt(QPoint(100, 100));  // outside the rectangle it was created with
    EXPECT_EQ(m_counters.entered, 1);
    EXPECT_EQ(m_view->cursor().shape(), Qt::PointingHandCursor);

    // Leaving the old rectangle while still inside is no exit.
    leaveTo(QPoint(60, 60));
    EXPECT_EQ(m_counters.exited, 0);
    EXPECT_EQ(m_view->cursor().shape(), Qt::PointingHandCursor);

    leaveTo(QPoint(150, 150));
    EXPECT_EQ(m_counters.exited, 1);
    EXPECT_EQ(m_view->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(TrackingWindow, EnterAndExitCountOnlyInTheActiveWindow)
{
    QWidget other;
    other.setGeometry(400, 0, 100, 100);
    other.show();
    // Activating a second window takes the active state from m_window, so an enter and a leave
    // that would count in the other tests go uncounted.
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    enterAt(QPoint(10, 10));
    leaveTo(QPoint(200, 200));
    EXPECT_EQ(m_counters.entered, 0);
    EXPECT_EQ(m_counters.exited, 0);
}

struct DropCase {
    const char* name;
    std::optional<QString> stored;  // the file awaiting advanced repair
    QStringList dropped;
    // Alone decides the answer to the drag entering; the extension has no say until the drop.
    bool enabled;
    bool accepted;
};

class Drop : public ::testing::TestWithParam<DropCase> {};

TEST_P(Drop, AcceptsOneFileWithTheMatchingExtension)
{
    const DropCase& c = GetParam();
    // The defaults outlive a case, so a row with nothing stored has to remove the key left by an
    // earlier row.
    if (c.stored)
        UserDefaults::standard().setValue(QStringLiteral("selectedPath"), *c.stored);
    else
        UserDefaults::standard().removeObject(QStringLiteral("selectedPath"));

    TrackingAreaView view(QRect(0, 0, 50, 50), nullptr);
    view.setIsDragDropEnabled(c.enabled);
    QList<QUrl> added;
    view.setFileAdded([&added](const QUrl& url) { added.append(url); });

    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : c.dropped)
        urls.append(QUrl::fromLocalFile(path));
    data.setUrls(urls);

    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(&view, &enter);
    EXPECT_EQ(enter.isAccepted(), c.enabled);
    if (c.enabled) {
        EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    }

    QDropEvent drop(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(&view, &drop);
    EXPECT_EQ(drop.isAccepted(), c.accepted);
    EXPECT_EQ(added.size(), c.accepted ? 1 : 0);
    if (c.accepted) {
        EXPECT_EQ(added.first(), urls.first());
    }
    EXPECT_EQ(view.acceptDrops(), c.enabled);
}

// A stored .rsv file asks for an .mxf sample and refuses another .rsv. With the other stored names
// both extensions must match, ignoring case, so a.mp4 takes B.MP4, and a name without an extension
// takes only its like. Two files are refused at the drop and so is none, even though the drag
// entering is accepted in both rows.
INSTANTIATE_TEST_SUITE_P(
    Table, Drop,
    ::testing::Values(
        DropCase{"rsv_takes_mxf_any_case", QStringLiteral("/v/CLIP.RSV"), {QStringLiteral("/s/SAMPLE.MXF")}, true, true},
        DropCase{"rsv_refuses_rsv", QStringLiteral("/v/CLIP.RSV"), {QStringLiteral("/s/other.RSV")}, true, false},
        DropCase{"mp4_takes_upper_case_mp4", QStringLiteral("/v/a.mp4"), {QStringLiteral("/s/B.MP4")}, true, true},
        DropCase{"mp4_refuses_mov", QStringLiteral("/v/a.mp4"), {QStringLiteral("/s/b.mov")}, true, false},
        DropCase{"two_files_refused", QStringLiteral("/v/a.mp4"),
                 {QStringLiteral("/s/b.mp4"), QStringLiteral("/s/c.mp4")}, true, false},
        DropCase{"drops_off", QStringLiteral("/v/a.mp4"), {QStringLiteral("/s/b.mp4")}, false, false},
        DropCase{"nothing_stored", std::nullopt, {QStringLiteral("/s/b.mp4")}, true, false},
        DropCase{"no_extension_takes_no_extension", QStringLiteral("/v/recording"), {QStringLiteral("/s/sample")}, true,
                 true},
        DropCase{"no_extension_refuses_mp4", QStringLiteral("/v/recording"), {QStringLiteral("/s/b.mp4")}, true, false},
        DropCase{"no_files", QStringLiteral("/v/a.mp4"), {}, true, false}),
    [](const ::testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

TEST(TrackingAreaViewTransport, InterfaceViewsStoreTheTransportedPath)
{
    UserDefaults& defaults = UserDefaults::standard();
    defaults.removeObject(QStringLiteral("selectedPath"));
    // The view made without a rectangle takes over the path from transportPath; the one made with
    // a rectangle does not.
    TrackingAreaView fromInterface(nullptr);
    TrackingAreaView inCode(QRect(0, 0, 10, 10), nullptr);

    NotificationCenter::defaultCenter().post(QStringLiteral("transportPath"),
                                             {{QStringLiteral("transPath"), QStringLiteral("/v/clip.rsv")}});
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("selectedPath")), QStringLiteral("/v/clip.rsv"));
    EXPECT_EQ(fromInterface.selectedPath(), QStringLiteral("/v/clip.rsv"));
    EXPECT_TRUE(inCode.selectedPath().isEmpty());
    // The view made in code still checks against the shared key.
    EXPECT_TRUE(inCode.isValidFile(QUrl::fromLocalFile(QStringLiteral("/s/x.mxf"))));

    // Without a transPath entry the stored key is removed, not left at its old value, and the .mxf
    // file accepted above is then refused.
    NotificationCenter::defaultCenter().post(QStringLiteral("transportPath"));
    EXPECT_FALSE(defaults.contains(QStringLiteral("selectedPath")));
    EXPECT_TRUE(fromInterface.selectedPath().isEmpty());
    EXPECT_FALSE(inCode.isValidFile(QUrl::fromLocalFile(QStringLiteral("/s/x.mxf"))));
}

TEST(TrackingAreaViewTransport, DestroyedViewStopsObserving)
{
    auto* view = new TrackingAreaView(nullptr);
    delete view;
    // Other tests use this key as well. It must be gone for the check after the post to mean that
    // nothing wrote it.
    UserDefaults::standard().removeObject(QStringLiteral("selectedPath"));
    NotificationCenter::defaultCenter().post(QStringLiteral("transportPath"),
                                             {{QStringLiteral("transPath"), QStringLiteral("/v/a.mp4")}});
    EXPECT_FALSE(UserDefaults::standard().contains(QStringLiteral("selectedPath")));
}

} // namespace
