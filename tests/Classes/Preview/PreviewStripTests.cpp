/*
 * Sends real clicks, key presses and hover events to the preview strip and its items, then checks
 * the model, the border and what the owner was told. A Recorder stands in as delegate for both the
 * item and the strip and writes each call down as a word, so a test can compare the exact
 * sequence.
 */
#include "ViewController/RepairedFileViewController/KBCollectionView.h"
#include "ViewController/RepairedFileViewController/RepairedCollectionViewItem.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QCursor>
#include <QTest>

#include <ZuDizudor/VyTView.h>

#include "CustomUI/Button/CheckBoxBtn.h"
#include "CustomUI/View/TrackingAreaView.h"
#include "Model/FileModel.h"
#include "Model/PreviewViewModel.h"
#include "Utilities/ColorRepair.h"

namespace {

struct Recorder : RepairedCollectionViewItemDelegate, KBCollectionViewKeyBoardDelegate {
    QStringList calls;
    void repairedCollectionViewItemClicked(RepairedCollectionViewItem*) override { calls << "clicked"; }
    void repairedCollectionViewItemCheckBoxClicked(RepairedCollectionViewItem*) override { calls << "ticked"; }
    void leftArrowKeyDown() override { calls << "left"; }
    void rightArrowKeyDown() override { calls << "right"; }
};

// The toggle knows just 0 and 1; values such as 2 and -1 stay as they are, yet the owner is told
// about the click all the same.
TEST(PreviewStrip, TheCheckBoxTogglesZeroAndOneLeavesOtherStatesAndAlwaysTellsTheOwner)
{
    const std::pair<qint64, qint64> cases[] = {{0, 1}, {1, 0}, {2, 2}, {-1, -1}};
    for (const auto& [before, after] : cases) {
        auto model = std::make_shared<PreviewViewModel>(FileModel::create());
        model->setSelectState(before);
        Recorder owner;
        RepairedCollectionViewItem item;
        item.setViewModel(model);
        item.setDelegate(&owner);
        // The box is given the same state as the model by hand, so both start equal and can be
        // compared after the click.
        item.checkBox()->setState(int(before));
        item.show();
        QTest::mouseClick(item.checkBox(), Qt::LeftButton);
        EXPECT_EQ(model->selectState(), after) << before;
        EXPECT_EQ(item.checkBox()->state(), int(after)) << before;
        EXPECT_EQ(owner.calls, QStringList{"ticked"}) << before;
    }
}

// The border appears on hover and goes on leaving, unless a click has selected the item, in which
// case it outlasts the pointer.
TEST(PreviewStrip, HoverAndHighlightDrawTheThemeBorder)
{
    RepairedCollectionViewItem item;
    Recorder owner;
    item.setDelegate(&owner);
    item.show();
    item.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&item)); // hover counts only in the active window
    // Moves the real pointer away, so that the hover state comes from the events sent below.
    QCursor::setPos(item.mapToGlobal(QPoint(-500, -500)));
    const auto border = [&] { return item.view()->borderColor().color(); };
    const QColor theme = ColorRepair::themeColor().color();
    const QPointF inside(10, 10);
    QEnterEvent enter(inside, inside, item.view()->mapToGlobal(inside));
    QApplication::sendEvent(item.view(), &enter);
    EXPECT_TRUE(item.isHover());
    EXPECT_EQ(border(), theme);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(item.view(), &leave);
    EXPECT_FALSE(item.isHover());
    // No border is expressed as a fully transparent colour.
    EXPECT_EQ(border().alpha(), 0);

    QTest::mouseClick(item.view(), Qt::LeftButton, {}, QPoint(40, 60));
    EXPECT_TRUE(item.isSelected());
    EXPECT_EQ(owner.calls, QStringList{"clicked"});
    QApplication::sendEvent(item.view(), &enter);
    QApplication::sendEvent(item.view(), &leave);
    EXPECT_EQ(border(), theme) << "a highlighted item keeps its border";
}

// A key press without a delegate must pass harmlessly. With one, left and right are reported in
// order and the up key is not.
TEST(PreviewStrip, ArrowKeysReachTheKeyboardDelegateWhenThereIsOne)
{
    KBCollectionView strip;
    QTest::keyClick(&strip, Qt::Key_Left); // no delegate: nothing more
    Recorder owner;
    strip.setKeyBoardDelegate(&owner);
    QTest::keyClick(&strip, Qt::Key_Left);
    QTest::keyClick(&strip, Qt::Key_Right);
    QTest::keyClick(&strip, Qt::Key_Up);
    EXPECT_EQ(owner.calls, (QStringList{"left", "right"}));
}

} // namespace
