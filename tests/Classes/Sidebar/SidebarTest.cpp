/*
 * Drives the navigation sidebar with simulated mouse input and checks what it selects, reports,
 * stores and draws. makeSidebar builds a sidebar with three entries of type 0, 1 and 2; a click on
 * one goes through its NavigationItemView, which moves the selection, and the delegate receives
 * the type. The current page, the enhancing flag, the first-use hints in UserDefaults and the
 * Bundle root live outside the sidebar, so tests set them before building one. A restart is
 * imitated by building a second sidebar on the same stored defaults.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "AppearanceSwitch.h"
#include "Bundle.h"
#include "TestSupport.h"
#include "CustomUI/View/QeImageView.h"
#include "UserDefaults.h"
#include "Utilities/Utilities.h"
#include "ViewController/NavigationViewController/NavigationViewController.h"
#include <ZuDizudor/VyTView.h>

namespace {

// Keeps the reported types in order, so a test sees both which entry was announced and how often.
struct RecordingDelegate : NavigationViewControllerDelegate {
    QList<quint64> types;
    void navigationItemSelected(quint64 type) override { types.append(type); }
};

// A delegate that is a QObject, so the sidebar notices when it is gone.
class ObjectDelegate : public QObject, public NavigationViewControllerDelegate
{
public:
    int calls = 0;
    void navigationItemSelected(quint64) override { ++calls; }
};

// Puts both first-use hints back to unused. This has to run before a sidebar is built, because a
// stored use keeps the red dot or the new tag from being created at all, and their getters then
// answer null.
void clearHints()
{
    UserDefaults& defaults = UserDefaults::standard();
    defaults.removeObject(NavigationItemView::kIsUsedAIEnhancer);
    defaults.removeObject(NavigationViewController::kIsUsedRepairHistory);
    defaults.synchronize();
}

// The sidebar as the home container builds it.
std::unique_ptr<NavigationViewController> makeSidebar(NavigationViewControllerDelegate* delegate)
{
    auto sidebar = std::make_unique<NavigationViewController>();
    sidebar->resize(240, 600);
    // Set before the entries are added, because the selection of type 0 at start is reported
    // without a click and the tests expect to find it in the delegate.
    sidebar->setDelegate(delegate);
    sidebar->view();
    sidebar->addNavigation(QStringLiteral("File Repair Home"), QStringLiteral("filerepair"), 0);
    sidebar->addNavigation(QStringLiteral("AI Enhancer"), QStringLiteral("AiEnhancer"), 1);
    sidebar->addNavigation(QStringLiteral("Repair History"), QStringLiteral("repairHistory"), 2);
    sidebar->updateNavigationLayout();
    return sidebar;
}

void click(QWidget* w)
{
    // The point (120, 36) is halfway down a 72-high entry and well inside its band, which spans x
    // 16 to 224.
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(120, 36));
}

class SidebarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearHints();
        Utilities::setIsEnhancing(false);
        // The current page is static and may still hold what an earlier test clicked.
        NavigationItemView::setCurrentNavigationType(0);
        sidebar = makeSidebar(&delegate);
        sidebar->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sidebar.get()));
    }
    void TearDown() override
    {
        // Runs after a failed assertion too, so neither the flag nor the stored hints leak into
        // the next test.
        Utilities::setIsEnhancing(false);
        clearHints();
    }
    NavigationItemView* item(quint64 type) const { return sidebar->itemWithType(type); }
    QList<bool> selection() const
    {
        QList<bool> out;
        for (NavigationItemView* entry : sidebar->navigationItemViews())
            out.append(entry->selected());
        return out;
    }

    // The sidebar is given a raw pointer to this delegate. Members are destroyed in reverse order,
    // so declaring it first keeps it alive until the sidebar is gone.
    RecordingDelegate delegate;
    std::unique_ptr<NavigationViewController> sidebar;
};

TEST_F(SidebarTest, StartsWithRepairHomeSelectedAndTellsTheDelegateOnce)
{
    // One report although nothing was clicked: the initial selection itself is announced, which is
    // why later tests clear the list first.
    EXPECT_EQ(delegate.types, QList<quint64>{0});
    EXPECT_EQ(selection(), (QList<bool>{true, false, false}));
    EXPECT_EQ(item(0)->iconView()->imageName(), QStringLiteral("filerepair_highlight"));
    EXPECT_EQ(item(1)->iconView()->imageName(), QStringLiteral("AiEnhancer"));
    EXPECT_TRUE(item(0)->titleField()->font().bold());
    EXPECT_FALSE(item(1)->titleField()->font().bold());
    EXPECT_EQ(item(2)->titleField()->toolTip(), QStringLiteral("Repair History"));
}

TEST_F(SidebarTest, EntriesDividerTagAndDotArePlaced)
{
    EXPECT_EQ(item(0)->geometry(), QRect(0, 112, 250, 72));
    EXPECT_EQ(item(1)->geometry(), QRect(0, 184, 250, 72));
    ASSERT_NE(sidebar->dividerView(), nullptr);
    // The second entry ends at 184 + 72 = 256. The divider sits 6 below it at 262, is 1 high, and
    // the third entry starts another 6 below at 269.
    EXPECT_EQ(sidebar->dividerView()->geometry(), QRect(16, 262, 208, 1));
    EXPECT_EQ(item(2)->geometry(), QRect(0, 269, 250, 72));
    ASSERT_NE(sidebar->tagImageView(), nullptr);
    // Measured from the right edge of the 250-wide entry: 250 - 27 - 38 = 185. Its top, 271, is 2
    // below the top of the history entry.
    EXPECT_EQ(sidebar->tagImageView()->geometry(), QRect(250 - 27 - 38, 271, 38, 16));
    EXPECT_EQ(sidebar->tagImageView()->imageName(), QStringLiteral("newTag"));
    QWidget* dot = item(1)->aiEnhancerRedDotView();
    ASSERT_NE(dot, nullptr);
    // These are coordinates of the entry, not of the sidebar: x is 250 - 32 - 6 = 212.
    EXPECT_EQ(dot->geometry(), QRect(250 - 32 - 6, 16, 6, 6));
    EXPECT_FALSE(dot->isHidden());
    EXPECT_EQ(item(0)->aiEnhancerRedDotView(), nullptr);
    EXPECT_EQ(item(0)->gradientLayerFrame(), QRectF(16, 10, 208, 52));
}

struct EntryCase {
    quint64 type;
    QList<bool> selection;
};

class SidebarEntryTest : public SidebarTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(SidebarEntryTest, ClickSelectsTheEntryStoresThePageAndTellsTheDelegate)
{
    // Type 2 starts from entry 1, the other types from entry 2, so the entry under test is never
    // the selected one when its click arrives.
    const EntryCase c = GetParam();
    // Start from another entry, so that every entry, repair home included, can be chosen.
    const quint64 from = c.type == 2 ? 1 : 2;
    click(item(from));
    // Drops the report from the start and the one from the preparing click, leaving only what the
    // click under test adds.
    delegate.types.clear();

    click(item(c.type));
    EXPECT_EQ(delegate.types, QList<quint64>{c.type});
    EXPECT_EQ(NavigationItemView::currentNavigationType(), c.type);
    EXPECT_EQ(selection(), c.selection);

    // The selected entry ignores clicks, a double click's second press included.
    QTest::mouseDClick(item(c.type), Qt::LeftButton, {}, QPoint(120, 36));
    click(item(c.type));
    EXPECT_EQ(delegate.types, QList<quint64>{c.type});
}

INSTANTIATE_TEST_SUITE_P(Entries, SidebarEntryTest,
                         ::testing::Values(EntryCase{0, {true, false, false}}, EntryCase{1, {false, true, false}},
                                           EntryCase{2, {false, false, true}}));

TEST_F(SidebarTest, DoubleClickOnAnEntryChoosesItOnce)
{
    delegate.types.clear();
    // The first press and release already choose the entry, so the double click that follows lands
    // on a selected entry and must not add a second 2.
    QTest::mousePress(item(2), Qt::LeftButton, {}, QPoint(120, 36));
    QTest::mouseRelease(item(2), Qt::LeftButton, {}, QPoint(120, 36));
    QTest::mouseDClick(item(2), Qt::LeftButton, {}, QPoint(120, 36));
    EXPECT_EQ(delegate.types, QList<quint64>{2});
}

TEST_F(SidebarTest, ClicksDuringAnEnhancementAreDropped)
{
    delegate.types.clear();
    // Switched on only after the sidebar is up, so the initial selection is still made and entry 0
    // stays marked throughout.
    Utilities::setIsEnhancing(true);
    click(item(1));
    click(item(2));
    EXPECT_TRUE(delegate.types.isEmpty());
    EXPECT_EQ(selection(), (QList<bool>{true, false, false}));
    EXPECT_EQ(NavigationItemView::currentNavigationType(), 0u);
    // Not even the first-use hints count the click.
    EXPECT_FALSE(item(1)->aiEnhancerRedDotView()->isHidden());
    EXPECT_FALSE(sidebar->tagImageView()->isHidden());
    EXPECT_FALSE(UserDefaults::standard().contains(NavigationItemView::kIsUsedAIEnhancer));
}

TEST_F(SidebarTest, RedDotGoesOnFirstClickAndStaysAwayAfterARestart)
{
    click(item(1));
    EXPECT_TRUE(item(1)->aiEnhancerRedDotView()->isHidden());
    EXPECT_TRUE(UserDefaults::standard().boolForKey(NavigationItemView::kIsUsedAIEnhancer));
    // Writes the value out before a separate UserDefaults object looks for it.
    UserDefaults::standard().synchronize();
    // What the next run reads from disk.
    UserDefaults nextRun;
    EXPECT_TRUE(nextRun.boolForKey(NavigationItemView::kIsUsedAIEnhancer));

    RecordingDelegate again;
    auto restarted = makeSidebar(&again);
    // The two sidebars differ here: the running one hides its dot, the restarted one never creates
    // it.
    EXPECT_EQ(restarted->itemWithType(1)->aiEnhancerRedDotView(), nullptr);
}

TEST_F(SidebarTest, ClickOnTheSelectedAIEntryStillRecordsItsUse)
{
    click(item(1));
    // Removes the stored use and shows the dot again while the entry stays selected. The second
    // click must then record the use even though the selection does not change and the delegate
    // hears nothing.
    clearHints();
    item(1)->aiEnhancerRedDotView()->show();
    delegate.types.clear();
    click(item(1));
    EXPECT_TRUE(delegate.types.isEmpty());
    EXPECT_TRUE(item(1)->aiEnhancerRedDotView()->isHidden());
    EXPECT_TRUE(UserDefaults::standard().boolForKey(NavigationItemView::kIsUsedAIEnhancer));
}

TEST_F(SidebarTest, NewTagGoesOnFirstClickAndStaysAwayAfterARestart)
{
    click(item(2));
    EXPECT_TRUE(sidebar->tagImageView()->isHidden());
    // Unlike in the red dot test there is no synchronize call here, so the click alone has to make
    // the value readable by a new object.
    UserDefaults nextRun;
    EXPECT_TRUE(nextRun.boolForKey(NavigationViewController::kIsUsedRepairHistory));

    RecordingDelegate again;
    auto restarted = makeSidebar(&again);
    EXPECT_EQ(restarted->tagImageView(), nullptr);
    // The red dot is a hint of its own.
    ASSERT_NE(restarted->itemWithType(1)->aiEnhancerRedDotView(), nullptr);
    EXPECT_FALSE(restarted->itemWithType(1)->aiEnhancerRedDotView()->isHidden());
}

TEST_F(SidebarTest, SelectViewWithTypeMarksWithoutTellingAnyone)
{
    delegate.types.clear();
    sidebar->selectViewWithType(1);
    EXPECT_EQ(selection(), (QList<bool>{false, true, false}));
    EXPECT_TRUE(delegate.types.isEmpty());
    // Marking an entry in code does not move the current page: entry 1 is marked while the page
    // stays 0. Code that calls selectViewWithType has to update the page itself if the two should
    // agree.
    EXPECT_EQ(NavigationItemView::currentNavigationType(), 0u);
    // No entry has type 9, so the old mark is removed and nothing takes its place.
    sidebar->selectViewWithType(9);
    EXPECT_EQ(selection(), (QList<bool>{false, false, false}));
}

TEST_F(SidebarTest, DeletedDelegateIsNotCalled)
{
    auto* object = new ObjectDelegate;
    sidebar->setDelegate(object);
    click(item(1));
    EXPECT_EQ(object->calls, 1);
    delete object;
    // The getter answers null after the deletion without a call to setDelegate, and the next click
    // still moves the selection.
    EXPECT_EQ(sidebar->delegate(), nullptr);
    click(item(2));
    EXPECT_TRUE(item(2)->selected());
}

TEST(SidebarSiteTag, NoRedDotUnderAKWTSiteTag)
{
    // Needed for the result to mean anything: a stored use would also remove the dot, whatever the
    // site tag says, and would take the new tag with it.
    clearHints();
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir().mkpath(root.path() + QStringLiteral("/share/mendquill")));
    QFile info(root.path() + QStringLiteral("/share/mendquill/Info.json"));
    ASSERT_TRUE(info.open(QIODevice::WriteOnly));
    info.write(R"({"SiteTag": "KWTSoftware"})");
    info.close();
    // Has to come before makeSidebar, since the missing dot and the logo name are checked on the
    // sidebar as built.
    Bundle::setRootDirectory(root.path());
    RecordingDelegate delegate;
    auto sidebar = makeSidebar(&delegate);
    EXPECT_EQ(sidebar->itemWithType(1)->aiEnhancerRedDotView(), nullptr);
    EXPECT_EQ(sidebar->logoname()->imageName(), QStringLiteral("appname_kwt"));
    ASSERT_NE(sidebar->tagImageView(), nullptr);
    // The temporary directory is deleted when root goes out of scope, so Bundle must not keep
    // pointing at it.
    Bundle::setRootDirectory(TestSupport::buildRoot());
}

// The sidebar as drawn, at a point of its own coordinates.
QColor sidebarPixel(NavigationViewController* sidebar, QPoint at)
{
    const QImage image = sidebar->grab().toImage();
    // The grabbed image is measured in device pixels. At a ratio of 2 the point (5, 100) is read
    // from pixel (10, 200).
    const double ratio = image.devicePixelRatio();
    return image.pixelColor(int(at.x() * ratio), int(at.y() * ratio));
}

// The band of an entry as drawn: a pixel inside it, left of the icon.
QColor bandPixel(NavigationViewController* sidebar, quint64 type)
{
    // The band starts at x 16 of the entry, so x 20 is 4 points inside it, and y 36 is half of the
    // entry's height.
    return sidebarPixel(sidebar, sidebar->itemWithType(type)->mapTo(sidebar, QPoint(20, 36)));
}

struct BandCase {
    bool dark;
    QColor selected;
};

class SidebarBandTest : public ::testing::TestWithParam<BandCase> {};

TEST_P(SidebarBandTest, SelectedBandHasItsColourOthersAreClear)
{
    clearHints();
    // Created before the sidebar, so that building and drawing both happen in the appearance under
    // test.
    AppearanceSwitch appearance(GetParam().dark);
    RecordingDelegate delegate;
    auto sidebar = makeSidebar(&delegate);
    sidebar->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sidebar.get()));
    EXPECT_EQ(bandPixel(sidebar.get(), 0), GetParam().selected);
    // Clear: what the sidebar shows where no entry is.
    const QColor background = sidebarPixel(sidebar.get(), QPoint(5, 100));
    // The background was read left of the bands, which start at x 16, and above the first entry,
    // which starts at y 112. If it equalled the selected colour, the two checks below could not
    // tell a clear band from a selected one.
    EXPECT_NE(background, GetParam().selected);
    EXPECT_EQ(bandPixel(sidebar.get(), 1), background);
    EXPECT_EQ(bandPixel(sidebar.get(), 2), background);
    EXPECT_EQ(NavigationItemView::bandColor(true, false, GetParam().dark), GetParam().selected);
}

INSTANTIATE_TEST_SUITE_P(Appearances, SidebarBandTest,
                         ::testing::Values(BandCase{false, QColor(236, 236, 243)}, BandCase{true, QColor(44, 44, 68)}));

TEST(SidebarBand, HoverColours)
{
    // The arguments are selected, hovered and dark. In light mode a selected band keeps (236, 236,
    // 243) under the pointer; in dark mode it changes from (44, 44, 68) to (32, 35, 55).
    EXPECT_EQ(NavigationItemView::bandColor(true, true, true), QColor(32, 35, 55));
    EXPECT_EQ(NavigationItemView::bandColor(true, true, false), QColor(236, 236, 243));
    EXPECT_EQ(NavigationItemView::bandColor(false, true, true), QColor(44, 44, 68));
    EXPECT_EQ(NavigationItemView::bandColor(false, true, false), QColor(225, 226, 235));
    EXPECT_EQ(NavigationItemView::bandColor(false, false, true).alpha(), 0);
}

TEST(SidebarBand, HoverRepaintsTheBandAndLeavingRestoresIt)
{
    clearHints();
    // Dark on purpose: a selected band has the same colour with and without hover in light mode,
    // so a repaint would not show there.
    AppearanceSwitch dark(true);
    RecordingDelegate delegate;
    auto sidebar = makeSidebar(&delegate);
    sidebar->show();
    sidebar->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sidebar.get()));
    NavigationItemView* entry = sidebar->itemWithType(0);
    const QPointF local(120, 36);
    // The event is sent straight to the entry, so the real pointer position plays no part. The
    // entry's own point also stands in for the scene position.
    QEnterEvent enter(local, local, entry->mapToGlobal(local));
    QApplication::sendEvent(entry, &enter);
    EXPECT_EQ(entry->gradientLayerColor(), QColor(32, 35, 55));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(entry, &leave);
    EXPECT_EQ(entry->gradientLayerColor(), QColor(44, 44, 68));
}

} // namespace
