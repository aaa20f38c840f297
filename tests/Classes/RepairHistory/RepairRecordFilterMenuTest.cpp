// The filter drop-down: its size, its place under the button and near screen edges, toggling,
// picking a line, disabled lines, and closing on a press elsewhere that still takes effect.
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "CustomUI/Text/ElidingLabel.h"
#include "Utilities/ColorRepair.h"
#include "ViewController/RepairRecordViewController/RepairRecordFilterMenuItemView.h"
#include "ViewController/RepairRecordViewController/RepairRecordFilterMenuWindow.h"

namespace {

// Shows a real window with a small button in it and drives the filter drop-down hung on that
// button. The window is shown before the menu is built, picks collect in m_picked in the order
// they arrive, and the button's click calls toggle with the type already selected. Tests open the
// menu by a click or by showMenu, then read its panel, lines and monitor. Positions are worked out
// from the primary screen's available area, so the edge cases hold for any screen size.
class FilterMenu : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_window = std::make_unique<QWidget>();
        m_window->setGeometry(visible().left() + 300, visible().top() + 100, 500, 300);
        m_button = new QPushButton(m_window.get());
        m_button->setGeometry(200, 40, 20, 20);
        m_window->show();
        m_menu = std::make_unique<RepairRecordFilterMenuWindow>(m_button);
        m_menu->onSelect = [this](RepairRecordFilterType type) { m_picked << type; };
        QObject::connect(m_button, &QPushButton::clicked, [this] { m_menu->toggle(m_menu->selectedType()); });
    }
    static QRect visible() { return QGuiApplication::primaryScreen()->availableGeometry(); }
    // In screen coordinates, so it can be compared directly with the panel's geometry.
    QRect anchor() const { return {m_button->mapToGlobal(QPoint(0, 0)), m_button->size()}; }
    // Relies on the item views standing in the same order as allCases(), since the position in one
    // is used as the index into the other.
    RepairRecordFilterMenuItemView* line(RepairRecordFilterType type) const
    {
        return m_menu->itemViews().at(RepairRecordFilter::allCases().indexOf(type));
    }

    // Members are destroyed in reverse order, so the menu goes before the window that owns its
    // anchor button.
    std::unique_ptr<QWidget> m_window;
    QPushButton* m_button = nullptr;
    std::unique_ptr<RepairRecordFilterMenuWindow> m_menu;
    QList<RepairRecordFilterType> m_picked;
};

TEST_F(FilterMenu, EnglishTitlesGiveTheSmallestMenuOfFiveLines)
{
    EXPECT_EQ(m_menu->menuWidth(), 128);
    // Five lines of 32 make 160, and the margins of 4 above and below make 168; the other 16 are
    // four gaps of 4.
    EXPECT_EQ(m_menu->menuHeight(), 184);
    m_menu->showMenu(RepairRecordFilterType::video);
    ASSERT_TRUE(m_menu->isShown());
    EXPECT_EQ(m_menu->panel()->size(), QSize(128, 184));
    EXPECT_EQ(m_menu->itemViews().first()->geometry(), QRect(4, 4, 120, 32));
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: the last line ends at
    // 180, 4 above the panel's end.
    EXPECT_EQ(m_menu->itemViews().last()->geometry().bottom() + 1, 184 - 4);
    EXPECT_TRUE(line(RepairRecordFilterType::video)->isSelected());
    EXPECT_EQ(m_menu->parentWindow(), m_window.get());
}

TEST_F(FilterMenu, SitsUnderTheButtonAndInsideTheScreen)
{
    struct Case
    {
        const char* name;
        QPoint buttonInWindow;
        QPoint windowTopLeft;
    };
    // The edge cases put the button flush with the screen. On the right, the window starts 499
    // left of the last column and the button covers 480 to 499 in it, so it ends on that column;
    // the bottom case does the same with 299 and 280.
    const Case cases[] = {
        {"centred-below", {200, 40}, {visible().left() + 300, visible().top() + 100}},
        {"right-edge", {480, 40}, {visible().right() - 499, visible().top() + 100}},
        {"left-edge", {0, 40}, {visible().left(), visible().top() + 100}},
        {"bottom-edge", {200, 280}, {visible().left() + 300, visible().bottom() - 299}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_window->move(c.windowTopLeft);
        m_button->move(c.buttonInWindow);
        QCoreApplication::processEvents();
        m_menu->showMenu(RepairRecordFilterType::all);
        const QRect panel = m_menu->panel()->geometry();
        const QString name = QString::fromLatin1(c.name);
        if (name == "centred-below") {
            // The panel starts 6 below the button: a button covering rows 140 to 159 puts it at
            // 166.
            EXPECT_EQ(panel.top(), anchor().bottom() + 1 + 6);
            // Centres are whole numbers, so halving may shift them by one pixel.
            EXPECT_NEAR(panel.center().x(), anchor().center().x(), 1);
        } else if (name == "right-edge") {
            // Centred on the button the panel would run off the screen, so it is pushed back to
            // keep 4 free.
            EXPECT_EQ(panel.right(), visible().right() - 4);
        } else if (name == "left-edge") {
            EXPECT_EQ(panel.left(), visible().left() + 4);
        } else {
            // With no room below, the panel flips above the button and keeps the same gap of 6.
            EXPECT_EQ(panel.bottom() + 1, anchor().top() - 6);
        }
        m_menu->closeMenu();
    }
}

TEST_F(FilterMenu, ButtonTogglesAndALineClosesAndReports)
{
    QTest::mouseClick(m_button, Qt::LeftButton);
    ASSERT_TRUE(m_menu->isShown());
    // If the press alone closed the menu, the click's toggle would find it closed and open it
    // again.
    QTest::mouseClick(m_button, Qt::LeftButton);
    EXPECT_FALSE(m_menu->isShown()) << "the monitor left the button's own press alone";
    QTest::mouseClick(m_button, Qt::LeftButton);
    ASSERT_TRUE(m_menu->isShown());

    // The line that already carries the check mark still reports.
    QTest::mouseClick(line(RepairRecordFilterType::all), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(m_menu->isShown());
    EXPECT_FALSE(m_menu->hasMonitor());
    m_menu->showMenu(RepairRecordFilterType::all);
    QTest::mouseClick(line(RepairRecordFilterType::audio), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(m_picked, (QList<RepairRecordFilterType>{RepairRecordFilterType::all, RepairRecordFilterType::audio}));
    EXPECT_EQ(m_menu->selectedType(), RepairRecordFilterType::audio);
}

TEST_F(FilterMenu, DisabledLineShowsNoHoverAndCannotBePicked)
{
    // Document is left out of the set, so its line is disabled while All and Video stay usable.
    m_menu->updateEnabledTypes({RepairRecordFilterType::all, RepairRecordFilterType::video});
    m_menu->showMenu(RepairRecordFilterType::all);
    auto* document = line(RepairRecordFilterType::document);
    document->mouseEntered();
    EXPECT_FALSE(document->isHovering());
    EXPECT_EQ(document->titleLabel()->palette().color(QPalette::WindowText), ColorRepair::fontColor3().color());
    QTest::mouseClick(document, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(m_menu->isShown());
    EXPECT_TRUE(m_picked.isEmpty());

    auto* video = line(RepairRecordFilterType::video);
    video->mouseEntered();
    EXPECT_TRUE(video->isHovering());
    EXPECT_EQ(video->titleLabel()->palette().color(QPalette::WindowText), ColorRepair::fontColor1().color());
    EXPECT_EQ(video->titleLabel()->font().weight(), QFont::DemiBold);
    // Hovering highlights the line but does not move the check mark, which stays on All.
    EXPECT_FALSE(video->selectedIcon()->isVisibleTo(video));
    EXPECT_TRUE(line(RepairRecordFilterType::all)->selectedIcon()->isVisibleTo(line(RepairRecordFilterType::all)));
}

TEST_F(FilterMenu, PressInAnotherWindowClosesItAndStillActs)
{
    QWidget other;
    other.setGeometry(visible().left() + 20, visible().top() + 500, 200, 100);
    auto* otherButton = new QPushButton(&other);
    otherButton->setGeometry(10, 10, 80, 30);
    other.show();
    int clicks = 0;
    QObject::connect(otherButton, &QPushButton::clicked, [&] { ++clicks; });
    m_menu->showMenu(RepairRecordFilterType::all);
    // The one press has to do both jobs: close the menu and reach the button as a normal click.
    QTest::mouseClick(otherButton, Qt::LeftButton);
    EXPECT_FALSE(m_menu->isShown());
    EXPECT_EQ(clicks, 1);
    // A press elsewhere in the same window closes it too; closing twice is harmless.
    m_menu->showMenu(RepairRecordFilterType::all);
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(m_menu->isShown());
    m_menu->closeMenu();
}

TEST_F(FilterMenu, ShowingWithoutAVisibleAnchorDoesNothing)
{
    // The button itself is not hidden here; it stops being visible because its window is.
    m_window->hide();
    m_menu->showMenu(RepairRecordFilterType::all);
    EXPECT_FALSE(m_menu->isShown());
    EXPECT_FALSE(m_menu->hasMonitor());
}

} // namespace
