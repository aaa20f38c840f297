// The image-expansion page's small views: strip item, start button, rating panel, guide.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <ZuDizudor/VyTButton.h>

#include "AppearanceSwitch.h"
#include "CustomUI/Button/CheckClearBGBoxBtn.h"
#include "CustomUI/Button/ImageButton.h"
#include "TestSupport.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/Utilities.h"
#include "ViewController/AIExpandViewController/AIExpandCollectionViewItem.h"
#include "ViewController/AIExpandViewController/AIExpandResultPanel.h"
#include "ViewController/AIExpandViewController/AIExpandStartButton.h"
#include "WindowController/AIExpandPhotoTipWindowController.h"

namespace {

// Keeps each reported item in order of arrival, so a test can check how often a callback came and
// for which item. The lists hold plain pointers and own nothing.
struct ItemRecorder : AIExpandCollectionViewItemDelegate {
    void aiExpandCollectionViewItemClicked(AIExpandCollectionViewItem* item) override { clicked.append(item); }
    void aiExpandCollectionViewItemDelete(AIExpandCollectionViewItem* item) override { deleted.append(item); }
    QList<AIExpandCollectionViewItem*> clicked;
    QList<AIExpandCollectionViewItem*> deleted;
};

// Compares the resolved colours, not the VyTColor objects. A border that is not showing has alpha
// 0 instead, which the tests check directly.
bool isTheme(const VyTColor& c) { return c.color() == ColorRepair::themeColor().color(); }

// The border shows while the item is hovered or selected, and goes only when neither holds. The
// steps walk through hover alone, selection alone, and selection removed under the pointer.
TEST(AIExpandItem, BorderFollowsHoverAndSelection)
{
    AIExpandCollectionViewItem item;
    EXPECT_EQ(item.borderColor().color().alpha(), 0);
    // mouseEntered() returns the stored handler and the second pair of parentheses runs it, so
    // hover is driven without moving a real pointer.
    item.mouseEntered()();
    EXPECT_TRUE(item.isHover());
    EXPECT_TRUE(isTheme(item.borderColor()));
    item.mouseExited()();
    EXPECT_EQ(item.borderColor().color().alpha(), 0);

    item.setSelected(true);
    // Selecting in code must move the check box too: state 1 is ticked, 0 is clear.
    EXPECT_EQ(item.checkBox()->state(), 1);
    item.mouseEntered()();
    item.mouseExited()();
    EXPECT_TRUE(isTheme(item.borderColor())) << "a selected item keeps its border";

    // Deselecting under the pointer must work the border out again from the hover state. Clearing
    // it outright would fail the next check.
    item.mouseEntered()();
    item.setSelected(false);
    EXPECT_EQ(item.checkBox()->state(), 0);
    EXPECT_TRUE(isTheme(item.borderColor())) << "still hovered";
    item.mouseExited()();
    EXPECT_EQ(item.borderColor().color().alpha(), 0);
}

TEST(AIExpandItem, CheckBoxClickIsAnItemClickAndDeleteReportsOnce)
{
    AIExpandCollectionViewItem item;
    ItemRecorder recorder;
    item.setDelegate(&recorder);
    item.show();
    // One click on the check box has to select the item and reach the delegate exactly once.
    QTest::mouseClick(item.checkBox(), Qt::LeftButton);
    EXPECT_TRUE(item.isSelected());
    EXPECT_EQ(item.checkBox()->state(), 1);
    ASSERT_EQ(recorder.clicked.size(), 1);
    EXPECT_EQ(recorder.clicked[0], &item);
    // A press on the item body takes the same route to the delegate, so the count goes from 1 to
    // 2.
    item.mouseDown()();
    EXPECT_EQ(recorder.clicked.size(), 2);
    QTest::mouseClick(item.deleteBtn(), Qt::LeftButton);
    EXPECT_EQ(recorder.deleted.size(), 1);
    // Still 2: pressing the delete button must not also count as a click on the item around it.
    EXPECT_EQ(recorder.clicked.size(), 2);
}

TEST(AIExpandItem, PlaceholderUntilAThumbnail)
{
    AIExpandCollectionViewItem item;
    // isVisible() is true only when the ancestors are shown as well, so the item has to be shown
    // before its children are checked.
    item.show();
    // A null image counts as no thumbnail and leaves the placeholder up.
    item.setThumbnailImage(QImage());
    EXPECT_TRUE(item.tempIcon()->isVisible());
    EXPECT_FALSE(item.thumbnail()->isVisible());
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::red);
    item.setThumbnailImage(image);
    EXPECT_FALSE(item.tempIcon()->isVisible());
    EXPECT_TRUE(item.thumbnail()->isVisible());
    item.setText(QStringLiteral("holiday.jpg"));
    EXPECT_EQ(item.text(), "holiday.jpg");
}

// The parent owns the button, so the returned pointer is good only as long as the host widget
// lives. The disabled fill has the normal RGB values with alpha 178, so the two states differ in
// alpha alone.
AIExpandStartButton* startButton(QWidget* parent, int width, const QString& title)
{
    auto* b = new AIExpandStartButton(parent);
    b->setNormalBGColor(QColor(48, 133, 255));
    b->setBgHighlightColor(QColor(89, 169, 255));
    b->setBgClickColor(QColor(32, 109, 255));
    b->setBgDisableColor(QColor(48, 133, 255, 178));
    b->setFixedSize(width, 40);
    b->resize(width, 40);
    b->setButtonText(title);
    return b;
}

TEST(AIExpandStartButton, GeometryOfTitleAndIcon)
{
    QWidget host;
    // The title loses 32 pixels of width to the sides, so widths 30 and 32 test both sides of the
    // point where nothing is left for it.
    struct Row {
        const char* name;
        int width;
        QString title;
        bool icon;
    } rows[] = {
        {"narrower than 32", 30, "AI Expand Image", false},
        {"exactly 32", 32, "AI Expand Image", false},
        {"roomy", 300, "AI Expand Image", false},
        {"roomy with icon", 300, "AI Expand Image", true},
        {"long title", 120, "AI Expand Image with a title far too long to fit", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto* b = startButton(&host, row.width, row.title);
        if (row.icon) {
            QImage icon(14, 14, QImage::Format_ARGB32);
            icon.fill(Qt::white);
            b->setIconImage(icon);
        }
        const QRectF title = b->drawnTitleRect();
        // An icon takes 20 more pixels: at width 300 the title may use 268 alone and 248 beside an
        // icon. The max keeps the limit at 0 for width 30.
        EXPECT_LE(title.width(), std::max(0, row.width - 32 - (row.icon ? 20 : 0)));
        EXPECT_EQ(title.height(), 22);
        if (row.width <= 32) {
            EXPECT_EQ(title.width(), 0);
            EXPECT_TRUE(b->drawnTitle().isEmpty());
        }
        if (QString(row.name) == "long title") {
            // A title that is cut short takes the whole 88 pixels available and ends in an
            // ellipsis character.
            EXPECT_EQ(title.width(), 120 - 32);
            EXPECT_TRUE(b->drawnTitle().endsWith(QChar(0x2026)));
        }
        if (row.icon) {
            const QRectF icon = b->drawnIconRect();
            EXPECT_EQ(icon.size(), QSizeF(14, 14));
            // The 20 pixels are the 14 of the icon plus a gap of 6.
            EXPECT_EQ(title.left() - icon.left(), 20);
            // Icon and title are centred together.
            EXPECT_LE(std::abs((icon.left() + title.right()) / 2 - row.width / 2.0), 1.0);
        }
        // Shortening affects only what is drawn; text() still returns the full title.
        EXPECT_EQ(b->text(), row.title);
    }
}

TEST(AIExpandStartButton, FillFollowsTheState)
{
    QWidget host;
    auto* b = startButton(&host, 200, "AI Expand Image");
    EXPECT_EQ(b->currentFillColor(), QColor(48, 133, 255));
    b->setMouseInside(true);
    EXPECT_EQ(b->currentFillColor(), QColor(89, 169, 255));
    // The pointer is still inside here, so this shows that pressed wins over hovered.
    b->setDown(true);
    EXPECT_EQ(b->currentFillColor(), QColor(32, 109, 255));
    b->setDown(false);
    // The test never resets the hover flag, so the disabled fill must win over it as well.
    b->setEnabled(false);
    EXPECT_EQ(b->currentFillColor(), QColor(48, 133, 255, 178));
    // Painting with no room for the title paints the fill alone.
    auto* narrow = startButton(&host, 20, "AI Expand Image");
    // grab() paints the widget even though it was never shown. The pixel read is the centre of the
    // 20 by 40 button.
    const QImage shot = narrow->grab().toImage();
    EXPECT_EQ(shot.pixelColor(10, 20), QColor(48, 133, 255));
}

TEST(AIExpandResultPanel, RecoloursOnAnAppearanceSwitch)
{
    QWidget host;
    auto* panel = new AIExpandResultPanel(&host);
    // A card 44 pixels high, with the shadow margin added above and below it.
    panel->resize(300, 44 + 2 * AIExpandResultPanel::kShadowMargin);
    const QPoint centre = panel->contentRect().center();
    // Indexed by the loop's bool: 0 is light, 1 is dark.
    QColor seen[2];
    for (bool dark : {false, true}) {
        AppearanceSwitch appearance(dark);
        // Lets the panel handle the appearance change before it is painted.
        TestSupport::flushEvents();
        seen[dark] = panel->grab().toImage().pixelColor(centre);
        EXPECT_EQ(seen[dark].rgb(), ColorRepair::aiexpend_panelbg().color().rgb());
    }
    // Without this, a panel colour equal in both appearances would let the loop pass with no
    // recolouring at all.
    EXPECT_NE(seen[0].rgb(), seen[1].rgb());
    // The margin below the card holds the shadow; the corners stay clear.
    const QImage shot = panel->grab().toImage();
    EXPECT_EQ(shot.pixelColor(0, 0).alpha(), 0);
    EXPECT_GT(shot.pixelColor(centre.x(), panel->contentRect().bottom() + 6).alpha(), 0);
}

// Gives each guide a visible main window to open on.
class GuideTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Utilities::setMainWindow(&main);
        main.resize(800, 600);
        main.show();
    }
    void TearDown() override
    {
        // Pending events run while the main window is still registered. It is then unregistered
        // before the member is destroyed, so no pointer to a dead window stays behind.
        TestSupport::flushEvents();
        Utilities::setMainWindow(nullptr);
    }
    QMainWindow main;
};

// The OK button, the close button and Escape must all report response 1.
TEST_F(GuideTest, EveryWayOfClosingEndsWithOne)
{
    const std::function<void(AIExpandPhotoTipWindowController*)> closers[] = {
        [](AIExpandPhotoTipWindowController* g) { QTest::mouseClick(g->okBtn(), Qt::LeftButton); },
        [](AIExpandPhotoTipWindowController* g) { QTest::mouseClick(g->findChild<ImageButton*>("closeBtn"), Qt::LeftButton); },
        [](AIExpandPhotoTipWindowController* g) { QTest::keyClick(g, Qt::Key_Escape); },
    };
    for (const auto& close : closers) {
        auto* guide = new AIExpandPhotoTipWindowController;
        EXPECT_EQ(guide->mainTitle()->text(), "User Guide");
        EXPECT_EQ(guide->step2Title()->text(), "Step 2");
        EXPECT_EQ(guide->step3Text()->text(),
                  "Click \"AI Expand Image\" and wait a moment. The program will auto-fill the missing content for the image.");
        // Starts empty, so "not answered yet" differs from every response value. The handler
        // writes to it by reference, and the loop waits for the answer before it goes out of
        // scope.
        std::optional<qint64> response;
        guide->beginSheetCompletionHandler([&](qint64 r) { response = r; });
        ASSERT_TRUE(TestSupport::waitUntil([&] { return guide->isVisible(); }));
        close(guide);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return response.has_value(); }));
        EXPECT_EQ(*response, 1);
        // With the guide closed, the current sheet is the main window itself again.
        EXPECT_EQ(Utilities::currentSheet(), &main);
    }
}

} // namespace
