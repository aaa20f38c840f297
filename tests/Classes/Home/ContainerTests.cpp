// The home container under the title bar: start, the four repair cards, the sidebar pages, the
// history page's repair entry, and going home from a colorisation opened in the repair list.
#include "HomeTestSupport.h"

#include <QLabel>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTest>

#include <ZuDizudor/VySelectView.h>
#include <ZuDizudor/VyTView.h>

#include "Model/ModelHttpHelper.h"
#include "Utilities/ColorRepair.h"
#include "ViewController/AIEnhanceAddFileViewController/AIEnhanceAddFileViewController.h"
#include "ViewController/AddFileViewController/AddFileViewController.h"
#include "ViewController/AiEnhancerViewController/AiEnhancerViewController.h"
#include "ViewController/NavigationViewController/NavigationViewController.h"
#include "ViewController/RepairEntryViewController/RepairEntryViewController.h"
#include "ViewController/RepairRecordViewController/RepairEntryCardView.h"
#include "ViewController/RepairRecordViewController/RepairRecordViewController.h"

namespace {

using namespace HomeTest;

// Reads the marked sidebar entries and the shown pages as whole lists. Comparing a list proves
// both that the right one is there and that no second one is, which a check of a single page would
// miss.
class ContainerTest : public HomeFixture
{
protected:
    NavigationViewController* sidebar() const { return home()->navigationViewController(); }
    RepairEntryViewController* entryPage() const { return home()->entryViewController(); }
    QList<quint64> selectedEntries() const
    {
        // Collects each marked entry instead of stopping at the first, so two entries marked at
        // once fail the comparison.
        QList<quint64> types;
        for (NavigationItemView* item : sidebar()->navigationItemViews()) {
            if (item->selected())
                types << item->itemType();
        }
        return types;
    }
    // The pages right of the sidebar that are on screen: 0 repair home, 1 AI enhancer, 2 history.
    QList<quint64> shownPages() const
    {
        // Looks at each page's own hidden state. An empty list is a valid answer: it is what a
        // tool page covering the area leaves behind.
        QList<quint64> pages;
        if (!entryPage()->isHidden())
            pages << 0;
        if (!home()->aiEnhancerViewController()->isHidden())
            pages << 1;
        if (!home()->repairRecordViewController()->isHidden())
            pages << 2;
        return pages;
    }
    // Sends a real click to the entry, so the entry's own rules apply, such as ignoring clicks
    // while it is selected or while an enhancement runs.
    void clickEntry(quint64 type)
    {
        NavigationItemView* item = sidebar()->itemWithType(type);
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(item, Qt::LeftButton, {}, item->rect().center());
    }
};

// The container alone, counting what the sidebar tells it.
class CountingHome : public HomeViewController
{
public:
    void navigationItemSelected(quint64 type) override
    {
        // Noted before the base class acts, then passed on, so the pages change just as they do
        // without the counting.
        told << type;
        HomeViewController::navigationItemSelected(type);
    }
    QList<quint64> told;
};

// Runs without the main window and its fixture, so it has to reset the shared navigation state
// itself.
TEST(HomeStart, RepairHomeIsSelectedAndTheDelegateToldZeroOnce)
{
    resetNavigation();
    // Starts from 2 so that the 0 found later must have been set by the start and cannot be a
    // leftover.
    NavigationItemView::setCurrentNavigationType(2);
    CountingHome home;
    home.resize(1200, 760);
    home.view();
    home.show();
    // Comparing the whole list also fails if the container is told twice.
    EXPECT_EQ(home.told, QList<quint64>{0});
    EXPECT_EQ(NavigationItemView::currentNavigationType(), 0u);
    EXPECT_FALSE(home.entryViewController()->isHidden());
    EXPECT_TRUE(home.aiEnhancerViewController()->isHidden());
    EXPECT_TRUE(home.repairRecordViewController()->isHidden());
    // The sidebar takes 240 of the 1200 pixels and the page gets the remaining 960, while the
    // background lies behind both at full width.
    EXPECT_EQ(home.navigationViewController()->geometry(), QRect(0, 0, 240, 760));
    EXPECT_EQ(home.entryViewController()->geometry(), QRect(240, 0, 960, 760));
    EXPECT_EQ(home.mainBackgroundImg()->geometry(), QRect(0, 0, 1200, 760));
}

TEST_F(ContainerTest, StartLeavesNoToolAndAClearTitleBar)
{
    EXPECT_EQ(NavigationItemView::currentFunction(), 8u);
    EXPECT_EQ(NavigationItemView::currentNavigationType(), 0u);
    EXPECT_EQ(selectedEntries(), QList<quint64>{0});
    EXPECT_EQ(shownPages(), QList<quint64>{0});
    EXPECT_TRUE(main->backBtnView()->isHidden());
    EXPECT_TRUE(main->appNameView()->isHidden());
    EXPECT_TRUE(main->backLinkText()->isHidden());
    EXPECT_EQ(main->titleBarView()->borderWidth(), 0.0);
    // The separator is the division slash U+2215 with uneven spaces around it. The clickable range
    // is counted in this string, so a change to the text can shift the link.
    EXPECT_EQ(main->backLinkText()->stringValue(), QStringLiteral("Photo Repair  \u2215   AI Expand Image"));
    EXPECT_EQ(main->contentBox()->findChild<HomeViewController*>(), home());
}

struct CardCase
{
    const char* name;
    // A pointer to the getter, because the table is built before any page exists; the test calls
    // it on the page of its own window.
    VySelectView* (RepairEntryViewController::*area)() const;
    RepairFileType kind;
    const char* toolName;
    const char* action;
    // Tells whether opening the tool sets the video page type back to 0. The field below does the
    // same for photos.
    bool resetsVideo;
    bool resetsPhoto;
};

class CardTest : public ContainerTest, public ::testing::WithParamInterface<CardCase> {};

TEST_P(CardTest, OpensTheToolsAddFilePageUnderTheTitleBar)
{
    const CardCase& c = GetParam();
    // Both start at 2 so that a reset to 0 shows and an untouched value stays visible. The video
    // card must give 0 and 2, the photo card 2 and 0, and the document and audio cards 2 and 2.
    Utilities::setVideoPageType(2);
    Utilities::setImagePageType(2);
    // Calls the getter named by the case on this window's entry page.
    VySelectView* area = (entryPage()->*c.area)();
    ASSERT_NE(area, nullptr);
    QTest::mouseClick(area, Qt::LeftButton, {}, area->rect().center());
    flush();

    AddFileViewController* page = home()->addFileViewController();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->fileType(), c.kind);
    EXPECT_FALSE(page->isHidden());
    // A tool page spans the full width, since the sidebar is hidden, and leaves the top 40 pixels
    // to the title bar.
    EXPECT_EQ(page->geometry(), QRect(0, 40, home()->width(), home()->height() - 40));
    EXPECT_TRUE(shownPages().isEmpty());
    EXPECT_TRUE(sidebar()->isHidden());
    EXPECT_EQ(NavigationItemView::currentFunction(), c.kind);

    EXPECT_FALSE(main->backBtnView()->isHidden());
    EXPECT_FALSE(main->backLabel()->isHidden());
    EXPECT_EQ(main->backLabel()->text(), c.toolName);
    EXPECT_EQ(main->backBtnLabel()->text(), "Home");
    EXPECT_EQ(main->titleBarView()->borderWidth(), 0.5);
    EXPECT_EQ(titleNames, (QList<bool>{false, false}));
    // Exactly one event for a click, also where two areas lead to the same tool.
    EXPECT_EQ(eventCount(c.action), 1);
    EXPECT_EQ(Utilities::videoPageType(), c.resetsVideo ? 0 : 2);
    EXPECT_EQ(Utilities::imagePageType(), c.resetsPhoto ? 0 : 2);
    EXPECT_EQ(selectedEntries(), QList<quint64>{0}) << "the repair family's entry is marked";
}

// Video and photo each have two areas that open the tool, and both must behave alike.
INSTANTIATE_TEST_SUITE_P(
    Cards, CardTest,
    ::testing::Values(CardCase{"video", &RepairEntryViewController::videoRepairSelect, VideoRepair, "Video Repair", "Click_Video", true, false},
                      CardCase{"videoButton", &RepairEntryViewController::videoRepairBtn, VideoRepair, "Video Repair", "Click_Video", true, false},
                      CardCase{"photo", &RepairEntryViewController::photoRepairSelect, PhotoRepair, "Photo Repair", "Click_Photo", false, true},
                      CardCase{"photoButton", &RepairEntryViewController::photoRepairbtnView, PhotoRepair, "Photo Repair", "Click_Photo", false, true},
                      CardCase{"document", &RepairEntryViewController::docRepairSelect, DocumentRepair, "File Repair", "Click_Document", false, false},
                      CardCase{"audio", &RepairEntryViewController::audioRepairSelect, AudioRepair, "Audio Repair", "Click_Audio", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// What a double click on a card sends after its first press lands on whatever lies under the
// pointer once the tool page is up; none of it may reach that page.
TEST_F(ContainerTest, DoubleClickOnACardOpensTheToolOnceAndPressesNothingOnIt)
{
    VySelectView* card = entryPage()->docRepairSelect();
    const QPoint local = card->rect().center();
    // The pointer stays at one place on the screen while the widget below it changes, so the
    // global point is kept and mapped anew for each target.
    const QPointF global = card->mapToGlobal(QPointF(local));
    // Made-up timestamps keep the distance between the events fixed, however slowly the test runs.
    const quint64 t0 = 1000000;
    const auto send = [&](QWidget* target, QEvent::Type type, quint64 timestamp, Qt::MouseButtons buttons) {
        QMouseEvent event(type, target->mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
        event.setTimestamp(timestamp);
        QApplication::sendEvent(target, &event);
    };

    // The tool opens on the press, not on the release. The rest of the double click therefore
    // comes when the tool page already lies under the pointer.
    send(card, QEvent::MouseButtonPress, t0, Qt::LeftButton);
    AddFileViewController* page = home()->addFileViewController();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->fileType(), DocumentRepair);
    // Looked up after the page has opened, to find the innermost widget that would receive the
    // remaining events.
    QWidget* under = main->childAt(main->mapFromGlobal(global.toPoint()));
    ASSERT_NE(under, nullptr);
    // Without this the spy might watch a widget outside the tool page, and its empty list would
    // prove nothing.
    ASSERT_TRUE(under == page || page->isAncestorOf(under));

    // Watches the widget without holding anything back, as it returns false. A filter on the
    // widget sees an event before the widget does, so an empty list means the event was stopped
    // even earlier.
    struct Spy : QObject
    {
        QList<QEvent::Type> seen;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease
                || e->type() == QEvent::MouseButtonDblClick)
                seen << e->type();
            return false;
        }
    } spy;
    under->installEventFilter(&spy);
    // Read from the platform because the later click has to fall outside it. With 400 ms, for
    // example, the new press comes at t0 + 1560, which is 1400 ms after the last release.
    const quint64 interval = quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    send(under, QEvent::MouseButtonRelease, t0 + 40, Qt::NoButton);
    send(under, QEvent::MouseButtonPress, t0 + 120, Qt::LeftButton);
    // Carries the same time as the press before it, as both stand for one physical press, the
    // second of the double click.
    send(under, QEvent::MouseButtonDblClick, t0 + 120, Qt::LeftButton);
    send(under, QEvent::MouseButtonRelease, t0 + 160, Qt::NoButton);
    EXPECT_TRUE(spy.seen.isEmpty());
    EXPECT_EQ(home()->addFileViewController(), page) << "the tool opened once";
    EXPECT_EQ(eventCount("Click_Document"), 1);
    // The second release ends the sequence, so the swallowing must be over here without waiting
    // for another event.
    EXPECT_FALSE(home()->isSwallowingClickSequence());

    // The next click is the user's own.
    send(under, QEvent::MouseButtonPress, t0 + 160 + interval + 1000, Qt::LeftButton);
    send(under, QEvent::MouseButtonRelease, t0 + 160 + interval + 1040, Qt::NoButton);
    // Both events arrive once and in order, so nothing of the earlier sequence is held back or
    // repeated.
    EXPECT_EQ(spy.seen, (QList<QEvent::Type>{QEvent::MouseButtonPress, QEvent::MouseButtonRelease}));
}

TEST_F(ContainerTest, ASingleClickSwallowsOnlyItsRelease)
{
    VySelectView* card = entryPage()->audioRepairSelect();
    const QPointF global = card->mapToGlobal(QPointF(card->rect().center()));
    QMouseEvent press(QEvent::MouseButtonPress, card->mapFromGlobal(global), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // Fixed times again: the release follows after 50 ms and the next press 100 ms after the
    // first.
    press.setTimestamp(5000000);
    QApplication::sendEvent(card, &press);
    AddFileViewController* page = home()->addFileViewController();
    ASSERT_NE(page, nullptr);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, 10), page->mapToGlobal(QPointF(10, 10)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    release.setTimestamp(5000050);
    // The true result says that the release was dealt with, although it is sent to the new page
    // and not to the card that was pressed.
    EXPECT_TRUE(QApplication::sendEvent(page, &release));
    // A press elsewhere, soon after, is a new click.
    QMouseEvent other(QEvent::MouseButtonPress, QPointF(600, 300), page->mapToGlobal(QPointF(600, 300)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // Only 100 ms after the first press, so it is the different place that marks this as a new
    // click. Were time alone to decide, a quick user would lose a click on the new page.
    other.setTimestamp(5000100);
    QApplication::sendEvent(page, &other);
    EXPECT_FALSE(home()->isSwallowingClickSequence());
}

TEST_F(ContainerTest, EachSidebarEntryShowsItsPageAndHistoryGetsTheEnginesOwnRecords)
{
    auto first = unexportedResult(VideoRepair, QStringLiteral("/videos/first.mp4"));
    auto second = unexportedResult(PhotoRepair, QStringLiteral("/photos/second.jpg"));
    // The records go straight into the engine's list. The checks below compare the shared pointers
    // themselves, so a copy with the same content would not pass.
    engine().repairedRecordModels().append(first);
    engine().repairedRecordModels().append(second);

    clickEntry(1);
    EXPECT_EQ(shownPages(), QList<quint64>{1});
    EXPECT_EQ(NavigationItemView::currentNavigationType(), 1u);
    // Sidebar pages begin at the very top and to the right of the sidebar, unlike a tool page,
    // which starts below the title bar at full width.
    EXPECT_EQ(home()->aiEnhancerViewController()->geometry(), QRect(240, 0, home()->width() - 240, home()->height()));

    clickEntry(2);
    EXPECT_EQ(shownPages(), QList<quint64>{2});
    EXPECT_EQ(NavigationItemView::currentNavigationType(), 2u);
    const auto items = home()->repairRecordViewController()->allItems();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0], first);
    EXPECT_EQ(items[1], second);
    EXPECT_EQ(home()->repairRecordViewController()->displayItems(), items) << "listed under the filter All";
    EXPECT_EQ(eventCount("Click_HistoryRepair"), 1);

    // The selected entry ignores clicks: no second event.
    clickEntry(2);
    EXPECT_EQ(eventCount("Click_HistoryRepair"), 1);

    // Moves away first, because the history entry takes a click again only when it is no longer
    // selected.
    clickEntry(0);
    EXPECT_EQ(shownPages(), QList<quint64>{0});
    EXPECT_EQ(NavigationItemView::currentNavigationType(), 0u);

    // Chosen anew: reported again, with the records repaired since.
    auto third = unexportedResult(AudioRepair, QStringLiteral("/music/third.mp3"));
    engine().repairedRecordModels().append(third);
    clickEntry(2);
    EXPECT_EQ(eventCount("Click_HistoryRepair"), 2);
    // The third record was added after the first visit, so the list must be handed over again each
    // time the page is chosen.
    EXPECT_EQ(home()->repairRecordViewController()->allItems().size(), 3);
}

TEST_F(ContainerTest, ClicksDuringAnEnhancementAreDropped)
{
    // Set while the repair home is shown. The click must then change neither the page nor the
    // mark, and must not send the event.
    Utilities::setIsEnhancing(true);
    clickEntry(2);
    EXPECT_EQ(shownPages(), QList<quint64>{0});
    EXPECT_EQ(selectedEntries(), QList<quint64>{0});
    EXPECT_EQ(eventCount("Click_HistoryRepair"), 0);
}

TEST_F(ContainerTest, AnUnknownPageTypeLeavesTheAreaEmpty)
{
    // Called on the container directly, so the outcome does not depend on what the sidebar offers.
    // The pages are hidden although none takes their place, and the navigation type keeps its old
    // value.
    home()->navigationItemSelected(7);
    EXPECT_TRUE(shownPages().isEmpty());
    EXPECT_EQ(NavigationItemView::currentNavigationType(), 0u);
}

TEST_F(ContainerTest, FromTheHistoryPageTheNavigationTypeStaysTwoWithRepairHomeMarked)
{
    // Enters through the sidebar so that the navigation type becomes 2 before the repair cards are
    // opened.
    clickEntry(2);
    // Go to Repair Files opens the panel of repair cards; the video card opens its add-files page.
    home()->repairRecordViewController()->goToRepairAction();
    EXPECT_TRUE(home()->repairRecordViewController()->isRepairEntryPanelShown());
    QTest::mouseClick(home()->repairRecordViewController()->repairEntryCards().first(), Qt::LeftButton);
    ASSERT_NE(home()->addFileViewController(), nullptr);
    EXPECT_EQ(home()->addFileViewController()->fileType(), quint64(VideoRepair));
    // The navigation type and the marked entry are separate states. Opening a tool from the
    // history page moves the mark to the repair home but leaves the type at 2, so neither can be
    // worked out from the other.
    EXPECT_EQ(NavigationItemView::currentNavigationType(), 2u);
    EXPECT_EQ(selectedEntries(), QList<quint64>{0});
    EXPECT_TRUE(main->backLabel()->text() == "Video Repair");

    main->backAction();
    EXPECT_EQ(NavigationItemView::currentNavigationType(), 2u);
    EXPECT_EQ(selectedEntries(), QList<quint64>{0});
    // Going home follows the tool and not the navigation type: the repair home appears, not the
    // history page the user came from.
    EXPECT_EQ(shownPages(), QList<quint64>{0});
    EXPECT_TRUE(homeSettled());
}

// The repair list opens the colorisation of a repaired photo inside its page; going home from
// there shows the AI enhancer page, which listens again to the package download still running.
TEST_F(ContainerTest, HomeFromARepairedPhotosColorisationShowsTheAiEnhancerPageListeningToTheDownload)
{
    home()->entryRepairFile(PhotoRepair);
    NavigationItemView::setCurrentFunction(PhotoRepair);
    // Tool and page type are set before the post, because the title bar takes the name from them
    // when it is told to show it. With type 2 the photo tool reads "Colorize Photos", and the mark
    // moves to the AI enhancer entry.
    Utilities::setImagePageType(2);
    NotificationCenter::defaultCenter().post(titleNameIsHidden, {{QStringLiteral("showName"), false}});
    EXPECT_EQ(main->backLabel()->text(), "Colorize Photos");
    EXPECT_EQ(selectedEntries(), QList<quint64>{1});

    AiEnhancerViewController* ai = home()->aiEnhancerViewController();
    ModelHttpHelper::downloadMds_photo_mac({}); // a download started elsewhere, still running
    // If the download were not running at this point, the progress text checked at the end could
    // not show that the page listens again.
    ASSERT_TRUE(ModelHttpHelper::isDownloadingPhotoModel());

    main->backAction();
    EXPECT_EQ(shownPages(), QList<quint64>{1});
    EXPECT_EQ(NavigationItemView::currentFunction(), 8u);
    // The page hears the download again: its photo card shows the progress.
    auto* progress = ai->findChild<QLabel*>(QStringLiteral("photoDownloadBtnLabel"));
    ASSERT_NE(progress, nullptr);
    // The progress reaches the card some time after the page is shown, so the label is polled.
    // Only the start of the text is compared, because the rest may change as the download goes on.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return progress->text().startsWith("Downloading"); }));
    EXPECT_TRUE(homeSettled());
}

TEST_F(ContainerTest, TitleBarColourFollowsThePages)
{
    NotificationCenter::defaultCenter().post(titlebarColor, {{QStringLiteral("change"), true}});
    // Both sides are turned into QColor, so two spellings of the same colour compare equal.
    EXPECT_EQ(QColor(main->titleBarView()->backgroundColor()), QColor(ColorRepair::fileRepairBackgroundColor()));
    NotificationCenter::defaultCenter().post(titlebarColor, {{QStringLiteral("change"), false}});
    // Only the alpha matters here, as a fully transparent colour looks the same whatever its other
    // parts are.
    EXPECT_EQ(QColor(main->titleBarView()->backgroundColor()).alpha(), 0);
}

TEST_F(ContainerTest, ImageExpansionLinkTakesTurnsWithTheToolName)
{
    home()->entryRepairFile(PhotoRepair);
    // After this post the expansion link has the place of the tool's name, and the following
    // request to show the name must not bring the name back beside it.
    NotificationCenter::defaultCenter().post(AIExpandShowBackLinkNotification);
    NotificationCenter::defaultCenter().post(titleNameIsHidden, {{QStringLiteral("showName"), false}});
    EXPECT_TRUE(main->backLabel()->isHidden());
    EXPECT_FALSE(main->backLinkText()->isHidden());

    int clicks = 0;
    // The observer writes to a local variable by reference, so it has to be removed before the
    // test ends; a later post would otherwise touch a variable that is gone.
    const auto observer = NotificationCenter::defaultCenter().addObserver(
        AIExpandBackClickNotification, [&](const QString&, const QVariantMap&, const void*) { ++clicks; });
    ASSERT_TRUE(main->backLinkText()->linkBlock());
    // Only the first name is the link. The separator and "AI Expand Image" lie outside its range.
    EXPECT_EQ(main->backLinkText()->stringValue().mid(main->backLinkText()->linkLocation(), main->backLinkText()->linkLength()),
              "Photo Repair");
    // Runs the link's action directly, which avoids having to find the pixels of the linked words.
    main->backLinkText()->linkBlock()();
    NotificationCenter::defaultCenter().removeObserver(observer);
    EXPECT_EQ(clicks, 1);

    // The confirmation swaps the two back: the name is shown again and the link goes.
    NotificationCenter::defaultCenter().post(AIExpandBackConfirmNotification);
    EXPECT_FALSE(main->backLabel()->isHidden());
    EXPECT_TRUE(main->backLinkText()->isHidden());

    NotificationCenter::defaultCenter().post(AIExpandShowBackLinkNotification);
    // Leaves without passing through the sheets of backAction(). The link is on again at this
    // point, so this shows that going home clears it without the confirmation.
    main->backToHomeFromRepairPage();
    EXPECT_TRUE(main->backLinkText()->isHidden());
    EXPECT_TRUE(homeSettled());
}

} // namespace
