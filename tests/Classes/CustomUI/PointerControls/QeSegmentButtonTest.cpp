/*
 * Checks a bar of titles with an underline that marks the selected one, a red dot, and a delegate
 * told about selections. Titles get made-up widths, so positions can be compared as exact numbers.
 * A selection made by selectAtIndex or a click goes through the delegate first and changes the
 * current segment afterwards, while setCurrentIndex moves directly without telling it. Slides run
 * on a process-wide clock, which one test replaces with a manual one and the fixture resets. Other
 * tests delete the bar or the delegate at awkward moments.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QTest>

#include <functional>
#include <memory>

#include <Dispatch.h>
#include <ZuDizudor/VyTView.h>

#include "CustomUI/Button/QeSegmentButton.h"
#include "CustomUI/Button/QeSegmentedDelegate.h"
#include "Utilities/ColorRepair.h"

namespace {

// Titles measure as the test says: "w40" is 40 px wide, 20 px high.
class MeasuredSegmentButton : public QeSegmentButton {
public:
    using QeSegmentButton::QeSegmentButton;
    // Takes the width from the digits after the first letter, so the expected positions do not
    // depend on installed fonts.
    QSizeF calculateStringSize(const QString& string, const QFont&) const override
    {
        if (string.isEmpty())
            return {};
        return {string.mid(1).toDouble(), 20};
    }
};

class RecordingDelegate : public QObject, public QeSegmentedDelegate {
public:
    QList<qint64> calls;
    QList<qint64> segmentDuringCall;
    std::function<void(QeSegmentButton*)> onCall;
    void segmentedButton(QeSegmentButton* button, qint64 selected) override
    {
        // Both values are recorded before onCall runs, because onCall may delete the button.
        calls << selected;
        segmentDuringCall << button->currentSegment();
        if (onCall)
            onCall(button);
    }
};

bool isSelectedStyle(QLabel* label)
{
    // Both marks are required: a label that is only bold, or only in the theme colour, does not
    // count as selected.
    return label->font().bold() && label->palette().color(QPalette::WindowText) == ColorRepair::themeColor().color();
}

class SegmentBar : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_window.resize(400, 60);
        m_bar = new MeasuredSegmentButton(QRect(0, 0, 400, 40), &m_window);
        m_bar->setDelegate(&m_delegate);
    }
    // Runs even when an ASSERT ended the test early, so a manual clock cannot leak into the next
    // test.
    void TearDown() override { DispatchClock::setCurrent(nullptr); }

    QWidget m_window;
    // A QPointer turns null when the bar is deleted, which lets tests observe a delegate
    // destroying it.
    QPointer<MeasuredSegmentButton> m_bar;
    RecordingDelegate m_delegate;
};

TEST_F(SegmentBar, TitlesStartFromMeasuredWidthsInBothDirections)
{
    m_bar->setTitleArray({"w40", "w60", "w50"});
    const auto xs = [&] {
        QList<double> out;
        for (const QeSegmentedLayoutItem& item : m_bar->labelRectArray())
            out << item.itemRect.x();
        return out;
    };
    // Titles are 45 px apart: 0 + 40 + 45 = 85, then 85 + 60 + 45 = 190. In height they are
    // centred: (40 - 20) / 2 = 10.
    EXPECT_EQ(xs(), (QList<double>{0, 85, 190}));
    EXPECT_EQ(m_bar->labelRectArray().value(1).itemRect, QRectF(85, 10, 60, 20));
    EXPECT_EQ(m_bar->bottomBar()->geometry(), QRect(0, 36, 40, 4));
    // The dot: right of the second title, its bottom 8 px above the title's top.
    EXPECT_EQ(m_bar->redDotIcon()->geometry(), QRect(145, -6, 8, 8));

    m_bar->setLayoutDirection(Qt::RightToLeft);
    m_bar->setTitleArray({"w40", "w60", "w50"});
    // Right to left, the first title ends 30 px before the right edge: 400 - 30 - 40 = 330, then
    // 330 - 45 - 60 = 225 and 225 - 45 - 50 = 130.
    EXPECT_EQ(xs(), (QList<double>{330, 225, 130}));

    // Titles wider than the bar stay at the left edge rather than leave it.
    m_bar->setTitleArray({"w300", "w200"});
    // The first title lands at 400 - 30 - 300 = 70. The second would land at 70 - 45 - 200 = -175
    // and is held at 0.
    EXPECT_EQ(xs(), (QList<double>{70, 0}));
}

TEST_F(SegmentBar, StoredSelectionStylesTheNewTitlesAndPlacesTheBar)
{
    m_bar->setCurrentSegment(2);
    m_bar->setTitleArray({"w40", "w60", "w50"});
    EXPECT_TRUE(isSelectedStyle(m_bar->labelArray().value(2)));
    EXPECT_FALSE(isSelectedStyle(m_bar->labelArray().value(0)));
    EXPECT_EQ(m_bar->bottomBar()->geometry(), QRect(190, 36, 50, 4));
}

TEST_F(SegmentBar, SelectAtIndexChecksBoundsTellsOnceThenRestyles)
{
    m_bar->setTitleArray({"w40", "w60", "w50"});
    m_bar->selectAtIndex(-1);
    m_bar->selectAtIndex(3);
    EXPECT_TRUE(m_delegate.calls.isEmpty());

    m_bar->selectAtIndex(1);
    EXPECT_EQ(m_delegate.calls, (QList<qint64>{1}));
    // During the call the bar still reports the old segment, so a delegate can compare it with the
    // new index it is given.
    EXPECT_EQ(m_delegate.segmentDuringCall, (QList<qint64>{0}));
    EXPECT_EQ(m_bar->currentSegment(), 1);
    EXPECT_TRUE(isSelectedStyle(m_bar->labelArray().value(1)));
    EXPECT_EQ(m_bar->bottomBar()->geometry(), QRect(85, 36, 60, 4));

    // setCurrentIndex changes the selection and the underline but leaves the delegate untold, so
    // the call count stays at 1.
    m_bar->setCurrentIndex(2);
    EXPECT_EQ(m_delegate.calls.size(), 1);
    EXPECT_EQ(m_bar->currentSegment(), 2);
    EXPECT_EQ(m_bar->bottomBar()->geometry(), QRect(190, 36, 50, 4));
}

TEST_F(SegmentBar, UpdateButtonTitleRenamesOnlyExistingLabels)
{
    m_bar->setTitleArray({"w40", "w60", "w50"});
    m_bar->updateButtonTitle({"A"});
    EXPECT_EQ(m_bar->labelArray().value(0)->text(), QStringLiteral("A"));
    EXPECT_EQ(m_bar->labelArray().value(1)->text(), QStringLiteral("w60"));
    m_bar->updateButtonTitle({"B", "C", "D", "E"});
    EXPECT_EQ(m_bar->labelArray().value(2)->text(), QStringLiteral("D"));
    EXPECT_EQ(m_bar->labelArray().size(), 3);
    // Renaming touches only the label texts. The stored titles and measured rectangles stay, so
    // the first title keeps its width of 40.
    EXPECT_EQ(m_bar->titleArray(), (QStringList{"w40", "w60", "w50"}));
    EXPECT_EQ(m_bar->labelRectArray().value(0).itemRect.width(), 40);
}

TEST_F(SegmentBar, RedDotPlacesAndKeepsItsVisibility)
{
    // isVisible() is false for a child of a hidden window, so the visibility checks below need the
    // window shown.
    m_window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    m_bar->showRedDot(false);
    EXPECT_EQ(m_bar->redDotIcon()->geometry(), QRect(0, 32, 8, 8));  // (0, 0) from the bottom left
    m_bar->setTitleArray({"w40"});
    EXPECT_EQ(m_bar->redDotIcon()->geometry(), QRect(0, 24, 8, 8));  // (0, 8) without a second title
    EXPECT_FALSE(m_bar->redDotIcon()->isVisible());
    m_bar->setTitleArray({});
    EXPECT_EQ(m_bar->redDotIcon()->geometry(), QRect(0, 24, 8, 8));
    m_bar->showRedDot(true);
    EXPECT_TRUE(m_bar->redDotIcon()->isVisible());
}

TEST_F(SegmentBar, ClickSlidesOnTheClockAndTellsTheDelegate)
{
    auto clock = std::make_shared<ManualClock>();
    // Installed before the click, so that the slide started by the click runs on this clock.
    DispatchClock::setCurrent(clock);
    m_bar->setTitleArray({"w40", "w60", "w50"});
    m_window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));

    // Over the third title's column, above the label itself.
    QTest::mouseClick(m_bar, Qt::LeftButton, {}, QPoint(200, 2));
    // The third title spans x = 190 to 240, so x = 200 selects it although y = 2 is above the
    // label, which starts at y = 10.
    EXPECT_EQ(m_delegate.calls, (QList<qint64>{2}));
    EXPECT_EQ(m_bar->currentSegment(), 2);
    EXPECT_TRUE(m_bar->isSliding());
    // Selection changes at once, but the underline has not moved yet because the manual clock
    // stands still.
    EXPECT_EQ(m_bar->bottomBar()->geometry(), QRect(0, 36, 40, 4));
    clock->advance(std::chrono::milliseconds(500));
    // Advancing the clock is not enough by itself: the event loop must also run for the slide to
    // finish.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_bar->isSliding(); }, 2000));
    EXPECT_EQ(m_bar->bottomBar()->geometry(), QRect(190, 36, 50, 4));

    // The gap between titles answers nothing.
    QTest::mouseClick(m_bar, Qt::LeftButton, {}, QPoint(60, 20));
    // x = 60 lies between the end of the first title at 40 and the start of the second at 85.
    EXPECT_EQ(m_delegate.calls.size(), 1);
    EXPECT_FALSE(m_bar->isSliding());

    // Without a delegate the bar slides but the selection stays.
    m_bar->setDelegate(nullptr);
    QTest::mouseClick(m_bar, Qt::LeftButton, {}, QPoint(10, 20));
    EXPECT_TRUE(m_bar->isSliding());
    EXPECT_EQ(m_bar->currentSegment(), 2);
    // A jump stops the slide where it is.
    m_bar->setCurrentIndex(1);
    // Time passes after the jump to show that the stopped slide does not carry the underline on to
    // the first title.
    clock->advance(std::chrono::milliseconds(500));
    QCoreApplication::processEvents();
    EXPECT_EQ(m_bar->bottomBar()->geometry(), QRect(85, 36, 60, 4));
}

TEST_F(SegmentBar, DelegateThatDeletesTheBarIsSafe)
{
    m_bar->setTitleArray({"w40", "w60", "w50"});
    // The bar is destroyed inside its own call to the delegate, so nothing after that call may
    // touch its members.
    m_delegate.onCall = [](QeSegmentButton* bar) { delete bar; };
    m_bar->selectAtIndex(1);
    EXPECT_TRUE(m_bar.isNull());

    m_bar = new MeasuredSegmentButton(QRect(0, 0, 400, 40), &m_window);
    m_bar->setTitleArray({"w40", "w60", "w50"});
    m_bar->setDelegate(&m_delegate);
    // The new bar was added while the window was hidden, so show() makes it visible too; a child
    // added to a visible window would stay hidden.
    m_window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    // Goes through the window because the bar dies during the click. The point (100, 20) is inside
    // the second title, 85 to 145.
    QTest::mouseClick(m_window.windowHandle(), Qt::LeftButton, {}, QPoint(100, 20));
    EXPECT_TRUE(m_bar.isNull());
    EXPECT_EQ(m_delegate.calls, (QList<qint64>{1, 1}));
}

TEST_F(SegmentBar, DestroyedDelegateIsNotCalled)
{
    auto gone = std::make_unique<RecordingDelegate>();
    m_bar->setDelegate(gone.get());
    gone.reset();
    m_bar->setTitleArray({"w40", "w60"});
    // With the delegate gone, the selection still takes effect and delegate() reads as null.
    m_bar->selectAtIndex(1);
    EXPECT_EQ(m_bar->currentSegment(), 1);
    EXPECT_EQ(m_bar->delegate(), nullptr);
}

} // namespace
