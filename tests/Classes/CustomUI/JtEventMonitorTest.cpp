#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "CustomUI/JtEventMonitor/JtEventMonitor.h"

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
    JtEventMonitor monitor(0, JtEventMonitor::LeftMouseDownMask, [&calls](QEvent*) { ++calls; });
    EXPECT_EQ(monitor.localMonitor(), nullptr);
    monitor.start();
    monitor.start();
    ASSERT_NE(monitor.localMonitor(), nullptr);
    EXPECT_EQ(monitor.globalMonitor(), nullptr);

    QSignalSpy clicked(m_button, &QPushButton::clicked);
    QTest::mouseClick(m_button, Qt::LeftButton, {}, QPoint(5, 5));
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
    QTest::keyClick(m_plain, Qt::Key_B);
    EXPECT_EQ(calls, 3);
}

TEST_F(MonitorWindow, DeletingAStartedMonitorRemovesItsFilter)
{
    int calls = 0;
    auto* monitor = JtEventMonitor::initLocalMonitorWithMask(JtEventMonitor::LeftMouseDownMask,
                                                             [&calls](QEvent*) { ++calls; });
    monitor->start();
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

    std::unique_ptr<JtEventMonitor> both(
        JtEventMonitor::initBothMonitorWithMask(JtEventMonitor::LeftMouseDownMask, [&calls](QEvent*) { ++calls; }));
    both->start();
    EXPECT_NE(both->globalMonitor(), nullptr);
    EXPECT_NE(both->localMonitor(), nullptr);
}

} // namespace
