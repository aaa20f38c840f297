/*
 * Checks how an event monitor counts presses and keys inside the application and on the desktop.
 * The fixture tests simulate input on a small window and read a counter raised by the monitor's
 * callback. Desktop input needs a real X server, so that part runs in two stages: the outer test
 * starts this same program again on a private display with an environment variable set, and the
 * inner test, skipped without that variable, does the real work. The outer one then judges the
 * child by its exit code and log.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include "CustomUI/JtEventMonitor/DesktopInputFilter.h"
#include "CustomUI/JtEventMonitor/JtEventMonitor.h"
#include "XvfbDisplay.h"

namespace {

class MonitorWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_window.resize(200, 100);
        m_button = new QPushButton(QStringLiteral("Other"), &m_window);
        m_button->setGeometry(10, 10, 80, 30);
        m_plain = new QWidget(&m_window);
        m_plain->setGeometry(100, 10, 80, 30);
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }

    QWidget m_window;
    QPushButton* m_button = nullptr;
    QWidget* m_plain = nullptr;  // ignores presses: Qt offers them to its parent too
};

TEST_F(MonitorWindow, StartedTwiceCallsOncePerLeftPressAndPassesTheEventOn)
{
    int calls = 0;
    // A first argument of 0 makes a local monitor and, in the inner desktop test, 1 makes a global
    // one; only the matching token becomes non-null on start.
    JtEventMonitor monitor(0, JtEventMonitor::LeftMouseDownMask, [&calls](QEvent*) { ++calls; });
    EXPECT_EQ(monitor.localMonitor(), nullptr);
    monitor.start();
    monitor.start();
    ASSERT_NE(monitor.localMonitor(), nullptr);
    EXPECT_EQ(monitor.globalMonitor(), nullptr);

    QSignalSpy clicked(m_button, &QPushButton::clicked);
    QTest::mouseClick(m_button, Qt::LeftButton, {}, QPoint(5, 5));
    // If the second start had installed another filter, this one press would count twice.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(clicked.count(), 1);

    // The same press offered to a widget and then to its parent is one event.
    QTest::mouseClick(m_plain, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(calls, 2);

    QTest::mouseClick(m_button, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(calls, 2);

    monitor.stop();
    EXPECT_EQ(monitor.localMonitor(), nullptr);
    QTest::mouseClick(m_button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(calls, 2);
}

TEST_F(MonitorWindow, EveryKeyPressCountsOnceThoughOfferedToEachParent)
{
    int calls = 0;
    JtEventMonitor monitor(0, JtEventMonitor::KeyDownMask, [&calls](QEvent*) { ++calls; });
    monitor.start();
    QTest::keyClick(m_plain, Qt::Key_A);
    QTest::keyClick(m_plain, Qt::Key_B);
    // The same key twice is two events, so A, B, B makes 3; dropping repeats by key code would
    // give 2.
    QTest::keyClick(m_plain, Qt::Key_B);
    EXPECT_EQ(calls, 3);
}

TEST_F(MonitorWindow, DeletingAStartedMonitorRemovesItsFilter)
{
    int calls = 0;
    auto* monitor = JtEventMonitor::initLocalMonitorWithMask(JtEventMonitor::LeftMouseDownMask,
                                                             [&calls](QEvent*) { ++calls; });
    monitor->start();
    // No stop comes first: the destructor itself has to take the filter out, since the callback
    // holds a reference to a local variable of this test.
    delete monitor;
    QSignalSpy clicked(m_button, &QPushButton::clicked);
    QTest::mouseClick(m_button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(MonitorWindow, GlobalMonitorIsATokenThatHearsNothing)
{
    int calls = 0;
    std::unique_ptr<JtEventMonitor> global(
        JtEventMonitor::initGlobalMonitorWithMask(JtEventMonitor::LeftMouseDownMask, [&calls](QEvent*) { ++calls; }));
    global->start();
    EXPECT_NE(global->globalMonitor(), nullptr);
    EXPECT_EQ(global->localMonitor(), nullptr);
    QTest::mouseClick(m_button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(calls, 0);
    // Offscreen there is no desktop to hear: the token is inert.
    ASSERT_NE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    auto* token = qobject_cast<DesktopInputFilter*>(global->globalMonitor());
    ASSERT_NE(token, nullptr);
    EXPECT_FALSE(token->isListening());
    EXPECT_FALSE(DesktopInputFilter::isAvailable());

    std::unique_ptr<JtEventMonitor> both(
        JtEventMonitor::initBothMonitorWithMask(JtEventMonitor::LeftMouseDownMask, [&calls](QEvent*) { ++calls; }));
    both->start();
    // The combined kind fills both tokens, even here where the desktop one cannot listen.
    EXPECT_NE(both->globalMonitor(), nullptr);
    EXPECT_NE(both->localMonitor(), nullptr);
}

const char* const kDesktopInner = "MQ_MONITOR_DESKTOP_INNER";

// A second X client (xdotool, through XTest) clicks and types on the bare desktop and in our
// window; the inner case runs on an Xvfb display of this test's own.
TEST(DesktopMonitor, HearsOtherClientsInputOnAnXServer)
{
    // The variable marks the child process, so the outer test can never start a further child from
    // inside it.
    if (qEnvironmentVariableIsSet(kDesktopInner))
        GTEST_SKIP() << "inner run";
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    if (!TestSupport::xvfbAvailable())
        GTEST_SKIP() << "Xvfb is not installed";
    TestSupport::XvfbDisplay x;
    ASSERT_FALSE(x.display().isEmpty()) << x.why();
    QProcessEnvironment extra;
    extra.insert(QString::fromLatin1(kDesktopInner), QStringLiteral("1"));
    QByteArray log;
    // The filter limits the child to the inner test; its output is kept so that a failure there
    // can be read here.
    const int code = x.runHere(QCoreApplication::applicationFilePath(), QStringLiteral("DesktopMonitorInner.*"), extra, &log);
    EXPECT_EQ(code, 0) << log.toStdString();
    // Exit code 0 is not enough: GoogleTest also returns 0 when the test is skipped or the filter
    // matches nothing, and then the log says 0 tests passed.
    EXPECT_TRUE(log.contains("[  PASSED  ] 1 test")) << log.toStdString();
}

struct Heard {
    quint64 kind;
    QPointF where;
};

void xdotool(const QStringList& arguments)
{
    // Blocks until the tool has exited. A failed ASSERT leaves only this helper, not the calling
    // test, which goes on to its next wait.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), arguments), 0) << arguments.join(' ').toStdString();
}

TEST(DesktopMonitorInner, ReportsPressesOutsideOurWindowsOnceAndStopsWhenStopped)
{
    if (!qEnvironmentVariableIsSet(kDesktopInner))
        GTEST_SKIP() << "runs on the test's own X server only";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_TRUE(DesktopInputFilter::isAvailable());

    // Without focus of its own, typed keys go where the pointer is: the bare desktop below.
    QWidget window(nullptr, Qt::WindowDoesNotAcceptFocus);
    // Covers x 40 to 240 and y 40 to 140, so the clicks below at (100, 80) land inside and those
    // at (600, 500) on the bare desktop.
    window.setGeometry(40, 40, 200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const quint64 mask = JtEventMonitor::LeftMouseDownMask | JtEventMonitor::RightMouseDownMask | JtEventMonitor::KeyDownMask;
    QList<Heard> global;
    QList<Heard> stopped;
    int local = 0;
    const auto recorder = [](QList<Heard>& into) {
        // The callback keeps a reference to its list, so the lists are declared before the
        // monitors and outlive them.
        return [&into](QEvent* event) {
            QPointF where;
            // A key event carries no position; its entry keeps the default point (0, 0).
            if (event->isSinglePointEvent())
                where = static_cast<QSinglePointEvent*>(event)->globalPosition();
            into.append({JtEventMonitor::maskBitForEvent(event), where});
        };
    };
    JtEventMonitor globalMonitor(1, mask, recorder(global));
    JtEventMonitor stoppedMonitor(1, mask, recorder(stopped));
    JtEventMonitor localMonitor(0, JtEventMonitor::LeftMouseDownMask, [&local](QEvent*) { ++local; });
    globalMonitor.start();
    stoppedMonitor.start();
    localMonitor.start();
    ASSERT_TRUE(qobject_cast<DesktopInputFilter*>(globalMonitor.globalMonitor())->isListening());

    // On the bare desktop: both global monitors hear it, at the pointer.
    xdotool({"mousemove", "600", "500", "click", "1"});
    // Both must have heard this click before one is stopped; otherwise its unchanged count at the
    // end would not show that stopping works.
    ASSERT_TRUE(QTest::qWaitFor([&] { return global.size() == 1 && stopped.size() == 1; }));
    EXPECT_EQ(global[0].kind, JtEventMonitor::LeftMouseDownMask);
    EXPECT_EQ(global[0].where, QPointF(600, 500));
    stoppedMonitor.stop();
    EXPECT_EQ(stoppedMonitor.globalMonitor(), nullptr);

    // In our own window: the local monitor's alone.
    xdotool({"mousemove", "100", "80", "click", "1"});
    // Waiting here makes sure that the click in the window was delivered before the desktop input
    // that follows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return local == 1; }));

    // A key and a right click on the desktop; once the last is heard, everything before it was.
    xdotool({"mousemove", "600", "500", "key", "x"});
    xdotool({"click", "3"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !global.isEmpty() && global.last().kind == JtEventMonitor::RightMouseDownMask; }));
    QList<quint64> kinds;
    for (const Heard& h : std::as_const(global))
        kinds << h.kind;
    // A click in our own window leaking into the global monitor would show up as a second left
    // press between the first two entries.
    EXPECT_EQ(kinds, (QList<quint64>{JtEventMonitor::LeftMouseDownMask, JtEventMonitor::KeyDownMask,
                                     JtEventMonitor::RightMouseDownMask}));
    EXPECT_EQ(stopped.size(), 1);
    EXPECT_EQ(local, 1);
}

} // namespace
