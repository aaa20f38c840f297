/*
 * Types into the custom size fields, clicks through the drop-down of ready sizes, and checks the
 * resulting sizes, focus, colours and delegate calls. Text typed into a field stays as it is until
 * Return ends the edit. Then the other side is worked out from the source's ratio, both sides are
 * held to the bounds and made even, and the delegate receives the item. The Chooser helper builds
 * a controller in a window for most of these tests, while the drop-down test only borrows a
 * controller's item list. Bounds belong before the view is loaded, because loading fills in
 * defaults for missing ones.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <memory>

#include "CustomUI/View/ChildWindow/ChildWindow.h"
#include "CustomUI/View/TrackingAreaView.h"
#include "Model/ImageSizeSelectItem.h"
#include "AppearanceSwitch.h"
#include "TestSupport.h"
#include "ZuDizudor/VyTDarkMode.h"
#include "Utilities/ColorRepair.h"
#include "ViewController/EnhancedFileViewController/ImageSizeSelect/ImageSizeComBoxView.h"
#include "ViewController/EnhancedFileViewController/ImageSizeSelect/ImageSizeItemTableCellView.h"
#include "ViewController/EnhancedFileViewController/ImageSizeSelect/ImageSizeSelectViewController.h"
#include "ViewController/EnhancedFileViewController/ImageSizeSelect/ImageSizeWindowItem.h"

namespace {

// Counts each callback separately. The item is kept as a shared pointer, so a test can check that
// it is the very object the controller holds and not an equal copy.
struct ChooserDelegate : ImageSizeSelectViewDelege {
    int chosen = 0;
    int updates = 0;
    int focusBack = 0;
    std::shared_ptr<ImageSizeSelectItem> last;
    void didSelectCustomSize() override { ++chosen; }
    void SizeSelectUpdata(std::shared_ptr<ImageSizeSelectItem> item) override
    {
        ++updates;
        last = item;
    }
    void makeFirstController() override { ++focusBack; }
};

struct Chooser {
    explicit Chooser(QSizeF source, double min = 400, double max = 30000)
    {
        // Both bounds are set before view() is first called. Set later, they would come after the
        // load had already put 400 and 8000 in place.
        controller.setMinWidth(min);
        controller.setMaxWidth(max);
        controller.setDelege(&delegate);
        window.resize(400, 200);
        controller.view()->setParent(&window);
        controller.view()->setGeometry(10, 10, 220, 64);
        // The null item means that no earlier choice exists, so the controller falls back to the
        // custom entry. The source gives the ratio and the placeholders.
        controller.ssetSelectItem(nullptr, source);
        window.show();
    }
    // Adds to whatever the field already holds. Return ends the edit and sets off the correction.
    // With finish false the raw text stays, for tests that look at it in the middle of typing.
    void type(QLineEdit* field, const QString& text, bool finish = true)
    {
        QTest::keyClicks(field, text);
        if (finish)
            QTest::keyClick(field, Qt::Key_Return);
    }
    QSize fields() const
    {
        // An empty field reads as 0 here, so tests that care about emptiness look at the text
        // itself.
        return QSize(controller.widthEditView()->text().toInt(), controller.heighEditView()->text().toInt());
    }

    // Members are destroyed in reverse order, so the controller goes first, while its delegate and
    // the window that holds its view still exist.
    ChooserDelegate delegate;
    QWidget window;
    ImageSizeSelectViewController controller;
};

QColor textColor(const QLabel* label)
{
    return label->palette().color(QPalette::WindowText);
}

} // namespace

TEST(ImageSizeSelectItem, Titles)
{
    // The percentage comes from the factor, so 2 gives 200%. A factor of 0 with an empty size
    // gives the custom title instead.
    EXPECT_EQ(ImageSizeSelectItem::itemWithSize(QSizeF(3840, 2160), 2)->title(), QStringLiteral("200% (3840 x 2160)"));
    EXPECT_EQ(ImageSizeSelectItem::itemWithSize(QSizeF(0, 0), 0)->title(), QStringLiteral("Custom"));
    EXPECT_FALSE(ImageSizeSelectItem::itemWithSize(QSizeF(1, 1), 1)->isSelected());

    ImageSizeSelectViewController controller;
    controller.ssetSelectItem(nullptr, QSizeF(1000, 500));
    QStringList titles;
    for (const auto& item : controller.comBoxItems())
        titles << item->title();
    EXPECT_EQ(titles, QStringList({"100% (1000 x 500)", "200% (2000 x 1000)", "300% (3000 x 1500)",
                                   "400% (4000 x 2000)", "Custom"}));
    // With a null item the last entry, index 4, is chosen and marked as selected.
    EXPECT_EQ(controller.selectItem(), controller.comBoxItems()[4]);
    EXPECT_TRUE(controller.comBoxItems()[4]->isSelected());
}

TEST(ImageSizeSelectViewController, WorkedSizes)
{
    // The first row: 1001 x 1080 / 1920 = 563.06, rounded to 563, then both sides go up to even
    // numbers, 1002 and 564. For 500 the height would be 281, so it is raised to 400 and the width
    // follows as 711, then 712. For the source of 1 x 100, the width 1 is raised to 400, which
    // asks for a height of 40000. The upper bound cuts that to 8000, and the width ends at 80,
    // below the minimum.
    const struct {
        const char* name;
        QSizeF source;
        double min, max;
        // Chooses the field to type into, true for the width. The mirrored rows show that both
        // fields follow the same rules.
        bool width;
        const char* typed;
        QSize expected;
    } rows[] = {
        {"1001-gives-563-then-even", {1920, 1080}, 400, 30000, true, "1001", {1002, 564}},
        {"500-raised-to-min-height", {1920, 1080}, 400, 30000, true, "500", {712, 400}},
        {"300-raised-to-min-height", {1920, 1080}, 400, 30000, true, "300", {712, 400}},
        {"3000-lowered-to-max-height", {1000, 4000}, 400, 8000, true, "3000", {2000, 8000}},
        {"401-square-even", {1000, 1000}, 400, 30000, true, "401", {402, 402}},
        {"height-typed-mirror", {1080, 1920}, 400, 30000, false, "1001", {564, 1002}},
        {"too-wide-for-both-bounds-ends-upper-wins", {1, 100}, 400, 8000, true, "1", {80, 8000}},
        {"too-tall-for-both-bounds-height-typed", {100, 1}, 400, 8000, false, "5000", {8000, 80}},
        {"beyond-64-bits-counts-as-above-max", {1920, 1080}, 400, 30000, true, "123456789012345678901234567890", {30000, 16876}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Chooser c(row.source, row.min, row.max);
        c.type(row.width ? c.controller.widthEditView() : c.controller.heighEditView(), QString::fromLatin1(row.typed));
        EXPECT_EQ(c.fields(), row.expected);
        EXPECT_TRUE(c.controller.isAddTo222222());
        EXPECT_FALSE(c.controller.isEditingWidth() || c.controller.isEditingHeigh());
    }
}

TEST(ImageSizeSelectViewController, ZeroSideSourceComputesNoOtherSide)
{
    // A source width of 0 gives no ratio, so the height must stay empty and no division may take
    // place. The typed side is still made even, from 501 to 502.
    Chooser c(QSizeF(0, 1080));
    c.type(c.controller.widthEditView(), "501");
    EXPECT_EQ(c.controller.widthEditView()->text(), QStringLiteral("502"));
    EXPECT_TRUE(c.controller.heighEditView()->text().isEmpty());
}

TEST(ImageSizeSelectViewController, OnlyDigitsStay)
{
    Chooser c(QSizeF(1920, 1080));
    // The edit is left open, so the letter has to be dropped as it is typed and not in the
    // correction at the end.
    c.type(c.controller.widthEditView(), "12a", false);
    EXPECT_EQ(c.controller.widthEditView()->text(), QStringLiteral("12"));
    // Digits of other scripts are not ASCII digits.
    QKeyEvent arabicThree(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(0x0663)));
    QCoreApplication::sendEvent(c.controller.widthEditView(), &arabicThree);
    EXPECT_EQ(c.controller.widthEditView()->text(), QStringLiteral("12"));

    // Pasting brings in text without typing its characters, so the filter has to hold on this path
    // too.
    QApplication::clipboard()->setText(QStringLiteral("abc"));
    QLineEdit* height = c.controller.heighEditView();
    height->setFocus();
    QTest::keyClick(height, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(height->text().isEmpty());
}

TEST(ImageSizeSelectViewController, EmptiedFieldChangesNothing)
{
    Chooser c(QSizeF(1920, 1080));
    c.controller.updateSelectedUI();
    c.type(c.controller.widthEditView(), "1001");
    ASSERT_EQ(c.fields(), QSize(1002, 564));
    // One finished edit makes one update, although it changes both fields. The delegate gets the
    // same item that the controller has selected.
    EXPECT_EQ(c.delegate.updates, 1);
    EXPECT_EQ(c.delegate.last, c.controller.selectItem());
    EXPECT_EQ(c.controller.selectItem()->size(), QSizeF(1002, 564));

    QLineEdit* width = c.controller.widthEditView();
    // Selecting everything lets a single Backspace empty the field. Ending that edit must not
    // treat the empty text as 0 and raise it to the minimum: the height stays 564 and no second
    // update is sent.
    width->selectAll();
    QTest::keyClick(width, Qt::Key_Backspace);
    QTest::keyClick(width, Qt::Key_Return);
    EXPECT_TRUE(width->text().isEmpty());
    EXPECT_EQ(c.controller.heighEditView()->text(), QStringLiteral("564"));
    EXPECT_EQ(c.delegate.updates, 1);
}

TEST(ImageSizeSelectViewController, BoundsAtLoad)
{
    ImageSizeSelectViewController unset;
    // Called only to load the view, which is when missing bounds get their defaults.
    unset.view();
    EXPECT_EQ(unset.minWidth(), 400);
    EXPECT_EQ(unset.maxWidth(), 8000);
    ImageSizeSelectViewController set;
    set.setMinWidth(400);
    set.setMaxWidth(30000);
    set.view();
    EXPECT_EQ(set.maxWidth(), 30000);
    // A later source keeps the bounds and empties the fields.
    Chooser c(QSizeF(1920, 1080), 400, 30000);
    c.type(c.controller.widthEditView(), "1001");
    // The second source comes after a finished edit, so the old 1002 x 564 must disappear and the
    // new width must show as placeholder text only.
    c.controller.ssetSelectItem(nullptr, QSizeF(640, 480));
    EXPECT_EQ(c.controller.maxWidth(), 30000);
    EXPECT_TRUE(c.controller.widthEditView()->text().isEmpty());
    EXPECT_EQ(c.controller.widthEditView()->placeholderText(), QStringLiteral("640"));
}

TEST(ImageSizeSelectViewController, NowSelectItemWhileTyping)
{
    Chooser c(QSizeF(1920, 1080));
    c.type(c.controller.widthEditView(), "1001", false);
    const auto item = c.controller.nowSelectItem();
    EXPECT_EQ(c.delegate.focusBack, 1);
    // The open edit is reported as typed: 1001 is not yet even, and the height is 0 because the
    // other side is worked out only when the edit ends.
    EXPECT_EQ(item->size(), QSizeF(1001, 0));
    // Once the edit has ended, the committed and corrected size.
    QTest::keyClick(c.controller.widthEditView(), Qt::Key_Return);
    EXPECT_EQ(c.controller.nowSelectItem()->size(), QSizeF(1002, 564));
}

TEST(ImageSizeSelectViewController, ChoosingAndLeavingTheTile)
{
    Chooser c(QSizeF(1920, 1080));
    // A click into a field chooses the tile (through the click monitor) and the field keeps it.
    QTest::mouseClick(c.controller.heighEditView(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(c.controller.isSelected());
    EXPECT_EQ(c.delegate.chosen, 1);
    // Choosing the tile through a click must not move the focus to the width field, as choosing it
    // by a call does further down.
    EXPECT_EQ(c.window.focusWidget(), c.controller.heighEditView());
    EXPECT_EQ(textColor(c.controller.customLabel()), ColorRepair::themeColor().color());
    EXPECT_EQ(c.controller.view()->borderColor().color(), ColorRepair::themeColor().color());

    c.controller.updateNoSelectedUI();
    EXPECT_FALSE(c.controller.isSelected());
    // Leaving the tile must take the focus away as well, or later keys would still go into a field
    // of an unselected tile.
    EXPECT_EQ(c.window.focusWidget(), nullptr);
    EXPECT_EQ(textColor(c.controller.customLabel()), ColorRepair::modelTextColor().color());
    EXPECT_EQ(textColor(c.controller.widthTitleLabView()), ColorRepair::modelTextColor().color());
    EXPECT_EQ(c.controller.imageSizeView()->backgroundColor().color().alpha(), 0);

    c.controller.updateSelectedUI();
    // Choosing by a call tells the delegate just as a click does, and puts the focus in the width
    // field even though the height field had it last.
    EXPECT_EQ(c.delegate.chosen, 2);
    EXPECT_EQ(c.window.focusWidget(), c.controller.widthEditView());

    c.controller.setEnable(false);
    EXPECT_FALSE(c.controller.widthEditView()->isEnabled());
}

TEST(ImageSizeSelectViewController, ClickAfterTheChooserIsGone)
{
    QWidget window;
    window.resize(300, 100);
    auto* chooser = new ImageSizeSelectViewController;
    chooser->view()->setParent(&window);
    window.show();
    // The chooser listens for clicks outside its own view, so deleting it must also end that. If a
    // listener stayed behind, the next click would reach a destroyed object.
    delete chooser;
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(20, 20));
    // There is nothing to compare: getting here without a crash is the result.
    SUCCEED();
}

namespace {

struct ComboDelegate : ImageSizeComBoxViewDelegate {
    // Keeps all choices in order, so a click that chooses nothing shows as an unchanged size.
    std::vector<std::shared_ptr<ImageSizeSelectItem>> chosen;
    void selectedImageItem(std::shared_ptr<ImageSizeSelectItem> item) override { chosen.push_back(item); }
};

} // namespace

TEST(ImageSizeComBoxView, DropDownRowsChoiceAndOutsideClick)
{
    QWidget window;
    // Puts the top of the box near y = 500 on the screen, which leaves room for the 160 px list
    // that opens above it.
    window.setGeometry(100, 300, 500, 300);
    auto* box = new ImageSizeComBoxView(&window);
    box->setGeometry(20, 200, 150, 30);
    ComboDelegate delegate;
    box->setDelegate(&delegate);
    ImageSizeSelectViewController sizes;
    sizes.ssetSelectItem(nullptr, QSizeF(1000, 500));
    box->setItems(sizes.comBoxItems());
    window.show();
    // The list is placed in screen coordinates, so the window has to be on screen before they are
    // compared.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Disabled after creation: a click opens nothing.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(box->isOpen());
    box->setBoxEnabled(true);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_TRUE(box->isOpen());
    ImageSizeWindowItem* list = box->imageSizeWindowItem();
    QWidget* popup = list->window();
    EXPECT_EQ(popup->size(), QSize(232, 160));
    EXPECT_EQ(popup->geometry().bottom() + 1, box->mapToGlobal(QPoint(0, 0)).y()) << "its bottom on the box's top";
    EXPECT_EQ(popup->parent(), nullptr);
    EXPECT_TRUE(popup->windowFlags() & Qt::Tool);
    // The custom entry in the last row is the only one with a line. The item list is indexed by
    // row, so it must have at least kRowCount entries here.
    for (int r = 0; r < ImageSizeWindowItem::kRowCount; ++r) {
        EXPECT_EQ(list->rowView(r)->titleLabel()->text(), sizes.comBoxItems()[r]->title());
        EXPECT_EQ(!list->rowView(r)->lineView()->isHidden(), r == 4);
    }

    // The pop-up follows its window.
    const QPoint before = popup->pos();
    window.move(window.pos() + QPoint(30, 0));
    // Window moves can be reported late, so the list gets up to a second to follow. The move is
    // sideways only, and the bottom edge must still meet the top of the box.
    TestSupport::waitUntil([&] { return popup->pos() != before; }, 1000);
    EXPECT_EQ(popup->geometry().bottom() + 1, box->mapToGlobal(QPoint(0, 0)).y());

    // A click on a row chooses it and closes the list.
    QTest::mouseClick(list->rowView(1), Qt::LeftButton, {}, QPoint(20, 10));
    ASSERT_EQ(delegate.chosen.size(), 1u);
    // The same object is handed over, not a copy, so pointers can be compared.
    EXPECT_EQ(delegate.chosen[0], sizes.comBoxItems()[1]);
    EXPECT_FALSE(box->isOpen());

    // A second click on the box closes an open list; an outside click closes it too.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_TRUE(box->isOpen());
    // This press is outside the list but on the box. If it closed the list as an outside click and
    // then counted as a click on the box as well, the list would open again.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(box->isOpen());
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_TRUE(box->isOpen());
    // The box covers x from 20 to 170 and y from 200 to 230, so this point is in the window but
    // outside the box.
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(400, 20));
    EXPECT_FALSE(box->isOpen());
    EXPECT_EQ(delegate.chosen.size(), 1u);

    // Fewer than five items: the rows past the end are empty and choose nothing.
    box->setItems(sizes.comBoxItems().mid(0, 2));
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_TRUE(box->isOpen());
    EXPECT_TRUE(list->rowView(3)->titleLabel()->text().isEmpty());
    QTest::mouseClick(list->rowView(3), Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(delegate.chosen.size(), 1u);
    // A click on an empty row is ignored altogether: it neither chooses nor closes.
    EXPECT_TRUE(box->isOpen());
}

TEST(EnhanceViewsAppearance, LabelColoursFollowADarkSwitch)
{
    Chooser c(QSizeF(1920, 1080));
    ImageSizeComBoxView box;
    // Copied before the switch, as the reference for text that must not change with the
    // appearance.
    const QColor rowText = box.imageSizeWindowItem()->rowView(0)->titleLabel()->palette().color(QPalette::WindowText);
    {
        AppearanceSwitch dark(true);
        // The colour change reaches the widgets through events, so these are handled before any
        // palette is read.
        TestSupport::flushEvents();
        ASSERT_TRUE(VyTDarkMode::isDarkMode());
        // The expected colour is looked up again in dark mode, so a label that kept its light
        // colour would fail wherever the two differ.
        EXPECT_EQ(textColor(c.controller.customLabel()), ColorRepair::modelTextColor().color());
        EXPECT_EQ(textColor(c.controller.widthTitleLabView()), ColorRepair::modelTextColor().color());
        EXPECT_EQ(box.imageSizeWindowItem()->rowView(0)->titleLabel()->palette().color(QPalette::WindowText), rowText)
            << "the white drop-down keeps dark text";
        // Selects the tile while dark, so the check after the block shows that a selected label
        // keeps the theme colour through the switch back.
        c.controller.updateSelectedUI();
    }
    TestSupport::flushEvents();
    EXPECT_EQ(textColor(c.controller.customLabel()), ColorRepair::themeColor().color());
}
