/*
 * Checks the report button's geometry, its look at rest and when active, and its click behaviour.
 * Tests that only need sizes and rectangles use a button without a parent and never show it; those
 * about hover, press and painting share a fixture that shows one inside a window. Hover is sent as
 * an event rather than by moving the cursor. Expected widths are measured with the running
 * system's font, so they hold whatever font is installed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QFontMetricsF>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

#include "CustomUI/Button/AIReportButton.h"
#include "WidgetEvents.h"

namespace {

struct BorderCase {
    const char* name;
    int width;
    int height;
    bool border;
};

class AIReportButtonBorder : public ::testing::TestWithParam<BorderCase> {};

// Both sides must exceed 2: 2 by 24 and 80 by 2 get no ring, while 3 by 3 is the smallest square
// that does.
TEST_P(AIReportButtonBorder, RingOnlyOnButtonsLargerThanTwoRingWidths)
{
    const BorderCase& c = GetParam();
    AIReportButton button(QRect(0, 0, c.width, c.height), nullptr);
    EXPECT_EQ(button.showsBorder(), c.border);
}

INSTANTIATE_TEST_SUITE_P(Table, AIReportButtonBorder,
                         ::testing::Values(BorderCase{"two_wide", 2, 24, false}, BorderCase{"two_high", 80, 2, false},
                                           BorderCase{"three_square", 3, 3, true},
                                           BorderCase{"card_size", 80, 24, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Must match the font the button measures its title with, or the expected width below drifts away
// from the real one.
QFont boldTwelve()
{
    QFont f = QApplication::font();
    f.setPixelSize(12);
    f.setBold(true);
    return f;
}

TEST(AIReportButton, TextChangesAtOnceAndWidthOnlyThroughUpdateLayout)
{
    AIReportButton button(QRect(0, 0, 80, 24), nullptr);
    EXPECT_EQ(button.buttonText(), QStringLiteral("AI Report"));
    EXPECT_EQ(button.accessibleName(), QStringLiteral("AI Report"));

    button.setButtonText(QStringLiteral("A much longer report title"));
    EXPECT_EQ(button.accessibleName(), QStringLiteral("A much longer report title"));
    EXPECT_EQ(button.width(), 80);

    button.updateLayout();
    const double measured = QFontMetricsF(boldTwelve()).horizontalAdvance(button.buttonText());
    // The text width is rounded up before the fixed 32 is added: a title of 50.3 gives 51 + 32 =
    // 83.
    EXPECT_EQ(button.width(), int(std::ceil(measured)) + 32);
    // Equal limits mean the new width is fixed, so a layout cannot stretch or squeeze the button.
    EXPECT_EQ(button.minimumWidth(), button.maximumWidth());
}

TEST(AIReportButton, LabelIsClippedToTheRoomLeftAndNeverNegative)
{
    AIReportButton button(QRect(0, 0, 60, 24), nullptr);
    button.setButtonText(QStringLiteral("A title far wider than sixty points"));
    // The icon ends at 6 + 16 = 22 and the label starts 2 further on. Its width of 28 stops it at
    // 52, which leaves 8 on the right.
    EXPECT_DOUBLE_EQ(button.labelRect().x(), 24);
    EXPECT_DOUBLE_EQ(button.labelRect().width(), 60 - 32);
    EXPECT_EQ(button.iconRect(), QRectF(6, 4, 16, 16));

    button.resize(20, 24);
    // 20 - 32 would be -12; the width stops at 0 instead.
    EXPECT_DOUBLE_EQ(button.labelRect().width(), 0);
}

class ShownButton : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Parks the real cursor away from the window, so that no genuine enter event disturbs the
        // hover state under test.
        QCursor::setPos(QPoint(900, 900));
        m_window.setGeometry(0, 0, 200, 100);
        m_button = new AIReportButton(QRect(10, 10, 90, 24), &m_window);
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }

    QWidget m_window;
    AIReportButton* m_button = nullptr;
};

TEST_F(ShownButton, HoverTurnsActiveAndHidingReturnsToRest)
{
    EXPECT_FALSE(m_button->isActive());
    EXPECT_EQ(m_button->iconName(), QStringLiteral("ai_reportBtn_icon"));
    EXPECT_EQ(m_button->textColor(), QColor(48, 133, 255));

    sendEnter(m_button);
    EXPECT_TRUE(m_button->isHovering());
    EXPECT_EQ(m_button->iconName(), QStringLiteral("ai_reportBtn_icon_hover"));
    EXPECT_EQ(m_button->textColor(), QColor(Qt::white));
    EXPECT_FALSE(m_button->showsBorder());

    m_button->hide();
    EXPECT_FALSE(m_button->isHovering());
    EXPECT_TRUE(m_button->showsBorder());

    m_button->show();
    sendEnter(m_button);
    // The button itself gets no hide call here, yet it must still drop its hover state.
    m_window.hide();  // an ancestor hides
    EXPECT_FALSE(m_button->isHovering());
}

TEST_F(ShownButton, PressDraggedOutStaysActiveAndSendsNothing)
{
    QSignalSpy clicked(m_button, &QAbstractButton::clicked);
    QTest::mousePress(m_button, Qt::LeftButton, {}, QPoint(40, 12));
    EXPECT_TRUE(m_button->isPressing());
    // The button is 90 by 24, so (150, 60) lies outside it. Qt then clears isDown, while the
    // button's own pressing state lasts until the release.
    QTest::mouseMove(m_button, QPoint(150, 60));
    EXPECT_FALSE(m_button->isDown());
    EXPECT_TRUE(m_button->isPressing());
    EXPECT_TRUE(m_button->isActive());
    QTest::mouseRelease(m_button, Qt::LeftButton, {}, QPoint(150, 60));
    EXPECT_FALSE(m_button->isPressing());
    EXPECT_EQ(clicked.count(), 0);
}

TEST_F(ShownButton, ClickOnIconOrTitleSendsOnce)
{
    QSignalSpy clicked(m_button, &QAbstractButton::clicked);
    QTest::mouseClick(m_button, Qt::LeftButton, {}, m_button->iconRect().center().toPoint());
    EXPECT_EQ(clicked.count(), 1);
    QTest::mouseClick(m_button, Qt::LeftButton, {}, m_button->labelRect().center().toPoint());
    EXPECT_EQ(clicked.count(), 2);
    // Icon and title are no child widgets, so nothing lies over the button to catch a press.
    EXPECT_TRUE(m_button->findChildren<QWidget*>().isEmpty());
}

TEST_F(ShownButton, RenderingHoveredFillBesideTheTitleIsTheFullGradient)
{
    // The label spans 24 to 82 here, so the sample is taken at x 86, clear of the title and 4
    // short of the right edge at 90.
    const QPoint beside(int(m_button->labelRect().right()) + 4, 12);
    // Taken before the enter event, because grab paints the state of the moment.
    const QColor rest = m_button->grab().toImage().pixelColor(beside);
    sendEnter(m_button);
    const QColor active = m_button->grab().toImage().pixelColor(beside);
    // Past the middle stop the full gradient runs from (48, 133, 255) towards (18, 26, 251).
    EXPECT_EQ(active.alpha(), 255);
    EXPECT_LE(active.red(), 48);
    EXPECT_LE(active.green(), 133);
    EXPECT_GE(active.blue(), 250);
    // At rest the same spot is only a faint wash.
    EXPECT_GT(rest.red(), 180);
}

} // namespace
