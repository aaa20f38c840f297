/*
 * Checks a save control made of a main button and an arrow that opens a list of choices. The
 * fixture records what the control reports through onSelectedChanged, and the tests open the list,
 * press rows or outside it, and compare that record with selectedItem. Because showMenu toggles,
 * many tests call it a second time just to close the list before opening it with new data. Old
 * lists go away through deferred deletion, which the tests deliver by hand. The last two tests
 * look at a single row on its own.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "CustomUI/Button/DropDownButton/DropDownMenuViewController.h"
#include "CustomUI/Button/DropDownButton/DropDownOptionCell.h"
#include "CustomUI/Button/DropDownButton/DropDownSaveButton.h"
#include "WidgetEvents.h"

namespace {

class SaveControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_window.setGeometry(50, 50, 400, 300);
        m_control = new DropDownSaveButton(QRect(20, 20, 120, 30), &m_window);
        m_control->onSelectedChanged = [this](const QString& item) { m_changes << item; };
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }

    void TearDown() override
    {
        // Does nothing if the test has already deleted the control, since the QPointer is null by
        // then.
        delete m_control;
        // Objects given to deleteLater go only when this event is delivered, and no event loop
        // runs at this point to do it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QList<DropDownOptionCell*> rows() const { return m_control->menuController()->cells(); }

    // Gives the first row with this title, or null. The tests press the result without a check, so
    // they must name a title that is in the open list.
    DropDownOptionCell* row(const QString& title) const
    {
        for (DropDownOptionCell* cell : rows()) {
            if (cell->title() == title)
                return cell;
        }
        return nullptr;
    }

    QWidget m_window;
    QPointer<DropDownSaveButton> m_control;
    QStringList m_changes;
};

TEST_F(SaveControl, DefaultListIsBelowTheControlWithPngChecked)
{
    EXPECT_EQ(m_control->mainButton()->text(), QStringLiteral("\u2193 Save"));
    // The 120 px width splits into 96 for the main button and 24 for the arrow.
    EXPECT_EQ(m_control->mainButton()->geometry(), QRect(0, 0, 96, 30));
    EXPECT_EQ(m_control->arrowButton()->geometry(), QRect(96, 0, 24, 30));

    QTest::mouseClick(m_control->arrowButton(), Qt::LeftButton);
    ASSERT_TRUE(m_control->isMenuShown());
    QStringList titles;
    QStringList checked;
    for (DropDownOptionCell* cell : rows()) {
        titles << cell->title();
        // The title was added just above, so size() - 1 is this row's index: the third row, WEBP,
        // starts at 64.
        EXPECT_EQ(cell->geometry(), QRect(0, 32 * int(titles.size() - 1), 120, 32));
        // A label counts as visible only while its window is shown, so this check needs the open
        // list.
        if (cell->checkLabel()->isVisible())
            checked << cell->title();
    }
    EXPECT_EQ(titles, (QStringList{"JPG", "PNG", "WEBP", "Original"}));
    EXPECT_EQ(checked, QStringList{"PNG"});
    // Four rows of 32 make the height of 128.
    EXPECT_EQ(m_control->popover()->size(), QSize(120, 128));
    EXPECT_EQ(m_control->popover()->pos(), m_control->mapToGlobal(QPoint(0, 30)));
    EXPECT_TRUE(m_control->popover()->testAttribute(Qt::WA_NoMouseReplay));
}

TEST_F(SaveControl, ArrowActionTogglesClosedWithoutAChoice)
{
    m_control->showMenu();
    QPointer<QWidget> first = m_control->popover();
    m_control->showMenu();
    EXPECT_FALSE(m_control->isMenuShown());
    // Closing keeps the list object; it is replaced only at the next opening.
    EXPECT_EQ(m_control->popover(), first.data());
    EXPECT_TRUE(m_changes.isEmpty());
    EXPECT_EQ(m_control->selectedItem, QStringLiteral("PNG"));

    // Opening again replaces and deletes the old list.
    m_control->showMenu();
    EXPECT_NE(m_control->popover(), first.data());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
}

TEST_F(SaveControl, PressOutsideClosesWithoutAChoice)
{
    m_control->showMenu();
    QWidget* popup = m_control->popover();
    // The press goes to the list's own window, at a point up and to the left of it.
    QTest::mousePress(popup->windowHandle(), Qt::LeftButton, {}, QPoint(-40, -40));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_control->isMenuShown(); }, 2000));
    EXPECT_TRUE(m_changes.isEmpty());
    EXPECT_EQ(m_control->selectedItem, QStringLiteral("PNG"));
}

TEST_F(SaveControl, PickingReportsAlsoTheCurrentChoiceAndCloses)
{
    m_control->showMenu();
    // The press alone picks the row; no release is sent.
    QTest::mousePress(row("WEBP"), Qt::LeftButton);
    EXPECT_EQ(m_control->selectedItem, QStringLiteral("WEBP"));
    EXPECT_FALSE(m_control->isMenuShown());
    m_control->showMenu();
    QTest::mousePress(row("WEBP"), Qt::LeftButton);
    // Choosing the current item again is reported again, so a listener cannot take each call for a
    // change.
    EXPECT_EQ(m_changes, (QStringList{"WEBP", "WEBP"}));
    EXPECT_EQ(m_control->mainButton()->text(), QStringLiteral("\u2193 Save"));
}

TEST_F(SaveControl, ChecksFollowPlainEqualityAndEmptyListsAreEmpty)
{
    // With a duplicate in the list, each equal row is checked, not just the first.
    m_control->items = {"PNG", "JPG", "PNG"};
    m_control->showMenu();
    EXPECT_TRUE(rows()[0]->isSelected());
    EXPECT_FALSE(rows()[1]->isSelected());
    EXPECT_TRUE(rows()[2]->isSelected());
    m_control->showMenu();

    // The comparison is case-sensitive: "png" matches no "PNG" row, so nothing is checked.
    m_control->selectedItem = QStringLiteral("png");
    m_control->showMenu();
    for (DropDownOptionCell* cell : rows())
        EXPECT_FALSE(cell->isSelected());
    m_control->showMenu();

    m_control->items = {};
    m_control->showMenu();
    EXPECT_EQ(m_control->menuController()->view()->height(), 0);
}

TEST_F(SaveControl, ChangesWhileOpenWaitForTheNextOpening)
{
    m_control->showMenu();
    m_control->items = {"TIFF"};
    m_control->selectedItem = QStringLiteral("TIFF");
    // The open list still shows the four default rows, built when it opened.
    EXPECT_EQ(rows().size(), 4);
    EXPECT_TRUE(row("PNG")->isSelected());
    // The first call closes the old list, the second builds one from the new items.
    m_control->showMenu();
    m_control->showMenu();
    ASSERT_EQ(rows().size(), 1);
    EXPECT_TRUE(rows()[0]->isSelected());
}

TEST_F(SaveControl, OwnerDeletingTheControlWhenTheChoiceChangesIsSafe)
{
    // The control disappears inside its own callback, while the row's press is still being
    // handled, so nothing that runs after the callback may use it.
    m_control->onSelectedChanged = [this](const QString&) { delete m_control; };
    m_control->showMenu();
    QPointer<QWidget> popup = m_control->popover();
    QTest::mousePress(row("JPG"), Qt::LeftButton);
    EXPECT_TRUE(m_control.isNull());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The list must go too, though only once the deferred deletions have been delivered.
    EXPECT_TRUE(popup.isNull());
}

TEST(DropDownOptionCell, HighlightWinsOverSelection)
{
    DropDownOptionCell cell(QStringLiteral("PNG"));
    cell.resize(120, 32);
    cell.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cell));
    // On a 120 px row the title ends at 86 and the check mark runs from 92 to 116, leaving 4 at
    // the right.
    EXPECT_EQ(cell.titleLabel()->geometry(), QRect(10, 0, 76, 32));
    EXPECT_EQ(cell.checkLabel()->geometry(), QRect(92, 0, 24, 32));
    EXPECT_EQ(cell.backgroundColor(), QColor(Qt::transparent));
    cell.setIsSelected(true);
    EXPECT_EQ(cell.backgroundColor(), QColor::fromRgbF(0.88f, 0.93f, 1.0f));
    sendEnter(&cell);
    EXPECT_EQ(cell.backgroundColor(), QColor::fromRgbF(0.9f, 0.9f, 0.9f));
    sendLeave(&cell);
    // The selection colour is back after leaving: the highlight covers the selection without
    // clearing it.
    EXPECT_EQ(cell.backgroundColor(), QColor::fromRgbF(0.88f, 0.93f, 1.0f));
}

TEST(DropDownOptionCellRendering, HoveredRowIsWhiteNinety)
{
    DropDownOptionCell cell(QStringLiteral("JPG"));
    cell.resize(120, 32);
    sendEnter(&cell);
    // 0.9 of 255 is 229.5, which rounds to 230. The pixel sits near the top at the right, away
    // from the title's letters, and this row is not selected.
    EXPECT_EQ(cell.grab().toImage().pixelColor(110, 3), QColor(230, 230, 230));
}

} // namespace
