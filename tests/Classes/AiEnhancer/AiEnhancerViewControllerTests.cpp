// The AI hub page and its model-package download panel: cards by package state and layout
// direction, entries, pointer and previews, appearance, the disk rule, the listener and the Stop
// question.
#include "AiEnhancerTestSupport.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTranslator>

#include <ZuDizudor/VySelectView.h>
#include <ZuDizudor/VyTDarkMode.h>

#include "../../fakes/FakeHttpServer.h"
#include "RealFixtures.h"
#include "Bundle.h"
#include "CustomUI/View/CardPlayerView.h"
#include "NotificationCenter.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/NotificationNames.h"
#include "ViewController/AiEnhancerViewController/AiEnhancerViewController.h"
#include "ViewController/RepairEntryViewController/GradientBackgroundView.h"

namespace {

using namespace AiTest;

// Records the entry block and the title notification in one list, so a test can compare what
// happened and in which order with a single check.
class HubTest : public Fixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        // With no duration an icon reaches its place at once, and its geometry can be compared
        // right after a pointer call. The setting is static, so it is made anew for each test.
        AiEnhancerViewController::setIconAnimationDurationForTesting(0);
        // The callback captures this fixture, so TearDown has to remove the observer before the
        // object goes.
        m_observer = NotificationCenter::defaultCenter().addObserver(
            titleNameIsHidden, [this](const QString&, const QVariantMap& info, const void*) {
                // The flag is written as a number: hiding the title is recorded as
                // "titleNameIsHidden(0)".
                calls << QStringLiteral("titleNameIsHidden(%1)").arg(info.value("showName").toBool());
            });
    }
    void TearDown() override
    {
        // The page is deleted while the main window, the package client and the engine are still
        // set up; the base class resets those afterwards.
        delete page.data();
        NotificationCenter::defaultCenter().removeObserver(m_observer);
        Fixture::TearDown();
    }

    // The direction is set before view() is called, so the cards are checked in the direction they
    // start with. Packages that the page should find have to be installed before this call.
    AiEnhancerViewController& makePage(bool rightToLeft = false)
    {
        page = new AiEnhancerViewController(&main);
        page->setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        // The current function is read when the block runs. An entry such as "block(1,1)"
        // therefore shows that the page had already switched the function to the kind it reports.
        page->setEntryAIFunctionBlock([this](quint64 kind) {
            calls << QStringLiteral("block(%1,%2)").arg(kind).arg(NavigationItemView::currentFunction());
        });
        page->setGeometry(0, 0, 1200, 900);
        page->view();
        page->show();
        return *page;
    }

    // A missing child is reported by name but returned as null, so a test that expects a child to
    // be absent asks the page directly instead.
    template <class T = QWidget>
    T* child(const QByteArray& name) const
    {
        T* found = page->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name.constData();
        return found;
    }
    QString text(const QByteArray& name) const { return child<QLabel>(name)->text(); }
    QString image(const QByteArray& name) const { return child(name)->property("imageName").toString(); }
    // Calls the handler the page installed on the view instead of sending mouse events, so neither
    // the pointer nor the place of the card matters.
    void click(const char* name) const
    {
        auto* view = child<VySelectView>(name);
        view->viewDidSelected()(view, true);
    }
    // Like click, this runs the installed handler directly; the real pointer position has no part
    // in it.
    void enter(const char* name) const
    {
        auto* view = child<VySelectView>(name);
        view->mouseDidEntered()(view);
    }
    void leave(const char* name) const
    {
        auto* view = child<VySelectView>(name);
        view->mouseDidExited()(view);
    }

    QPointer<AiEnhancerViewController> page;
    // Holds the recorded calls, oldest first. It starts empty because each test gets its own
    // fixture object.
    QStringList calls;

private:
    NotificationCenter::Observer m_observer = 0;
};

// ---- Cards ----------------------------------------------------------------------------------

struct CardCase
{
    // Package state and layout direction are combined freely, since the icon's place depends on
    // both.
    const char* name;
    bool present;
    bool rightToLeft;
};

class HubCardTest : public HubTest, public ::testing::WithParamInterface<CardCase> {};

// The enhance cards change text, icon and icon place with the package. The colorize cards keep
// their "Not available" text in both states.
TEST_P(HubCardTest, TitlesButtonsAndIconsFollowThePackageAndTheDirection)
{
    const CardCase& c = GetParam();
    // The files have to be there before the page is made, so that its first look already follows
    // them.
    if (c.present) {
        install(false);
        install(true);
    }
    makePage(c.rightToLeft);
    EXPECT_EQ(text("videoEnhanceTitle"), "Video Enhancer");
    EXPECT_EQ(text("photoEnhanceTitle"), "Photo Enhancer");
    EXPECT_EQ(text("videoColoringTitle"), "Colorize Videos");
    EXPECT_EQ(text("photoColoringTitle"), "Colorize Photos");
    EXPECT_EQ(text("AIEnhanceLabel"), "AI Enhancer");
    EXPECT_EQ(text("AIColoringLabel"), "AI Colorizer");
    EXPECT_EQ(text("videoEnhanceBtnLabel"), c.present ? "Enhance Video Quality" : "Download");
    EXPECT_EQ(text("photoEnhanceBtnLabel"), c.present ? "Enhance Photo Quality" : "Download");

    for (const auto& [labelName, iconName] : {std::pair{"videoEnhanceBtnLabel", "videoEnhanceIcon"},
                                              std::pair{"photoEnhanceBtnLabel", "photoEnhanceBtnIcon"}}) {
        const QRect title = child<QLabel>(labelName)->geometry();
        auto* icon = child<QLabel>(iconName);
        EXPECT_EQ(image(iconName), c.present ? "arrow_nomal" : "AiEnhancer_download") << iconName;
        // With the package, the arrow stands 8 after the title, or at a fixed 20 from right to
        // left. Without it, the download icon stands 4 after the title or 4 before its left edge.
        // A title at x 30 and 100 wide gives 138 with the package and 134 without.
        int x = 0;
        if (c.present)
            x = c.rightToLeft ? 20 : title.x() + 8 + title.width();
        else
            x = c.rightToLeft ? title.x() - 4 : title.x() + 4 + title.width();
        EXPECT_EQ(icon->geometry(), QRect(x, 10, 20, 20)) << iconName;
        // The icon sits in the button whose name is the label's without "Label", for example
        // "videoEnhanceBtnLabel" and "videoEnhanceBtn".
        EXPECT_EQ(icon->parentWidget()->objectName(), QString::fromLatin1(labelName).remove("Label"));
    }
    // The page remembers the resting place of each icon. Hovering is measured against it, so it
    // has to match where the icon really is after the layout.
    EXPECT_EQ(page->originalFrame(), child<QLabel>("videoEnhanceIcon")->geometry());
    EXPECT_EQ(page->photoOriginalFrame(), child<QLabel>("photoEnhanceBtnIcon")->geometry());

    // Colorization: the icon's place follows the package, but the card only says it is not here.
    for (const char* prefix : {"video", "photo"}) {
        const QByteArray p(prefix);
        const QRect imageFrame = child(p + "ColoringImg")->geometry();
        auto* icon = child<QLabel>(p + "ColoringIcon");
        EXPECT_TRUE(icon->isHidden()) << prefix;
        EXPECT_EQ(text(p + "ColoringDownloadLab"), "Not available");
        EXPECT_FALSE(child<QLabel>(p + "ColoringDownloadLab")->isHidden());
        // The icon is hidden on these cards, so the remembered place is compared and not a visible
        // position.
        const QRect resting = p == "video" ? page->videoColoringOriginalFrame() : page->photoColoringOriginalFrame();
        // The horizontal place is checked for the installed state alone; the height and size below
        // hold in both states.
        if (c.present) {
            EXPECT_EQ(resting.x(), c.rightToLeft ? 194 : imageFrame.x() + 14 + imageFrame.width()) << prefix;
        }
        EXPECT_EQ(resting.y(), 20);
        EXPECT_EQ(resting.size(), QSize(20, 20));
    }
    EXPECT_FALSE(child<QLabel>("videoNewTag")->isHidden());
    // Uses findChild itself because the fixture's child would count the expected absence as a
    // failure.
    EXPECT_EQ(page->findChild<QLabel*>("photoNewTag"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cards, HubCardTest,
                         ::testing::Values(CardCase{"present", true, false}, CardCase{"absent", false, false},
                                           CardCase{"presentRightToLeft", true, true},
                                           CardCase{"absentRightToLeft", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HubTest, TheKwtSiteTagHidesTheBadge)
{
    // A temporary folder takes the place of the program's own data, so the tag can be set without
    // touching the real Info.json.
    QTemporaryDir bundle;
    QDir().mkpath(bundle.path() + "/share/mendquill");
    QFile info(bundle.path() + "/share/mendquill/Info.json");
    ASSERT_TRUE(info.open(QIODevice::WriteOnly));
    info.write(R"({"SiteTag": "ZorvikKWT"})");
    info.close();
    const QString oldRoot = Bundle::rootDirectory();
    // The root is global. It is changed just for the time the page is built and put back before
    // any check, so a failed check cannot leave it pointing to a deleted folder.
    Bundle::setRootDirectory(bundle.path());
    makePage();
    Bundle::setRootDirectory(oldRoot);
    EXPECT_TRUE(child<QLabel>("videoNewTag")->isHidden());
}

// ---- Entry ----------------------------------------------------------------------------------

struct EntryCase
{
    const char* name;
    const char* card;
    quint64 kind;
    qint64 videoPageType;
    qint64 imagePageType;
    const char* action; // the analytics action; nullptr: the colorization alert instead
};

class HubEntryTest : public HubTest, public ::testing::WithParamInterface<EntryCase> {};

// A colorizer click must change nothing: no tool opens, no event is recorded, no download starts
// and the page types stay as the fixture set them.
TEST_P(HubEntryTest, InstalledEnhancersOpenTheirToolColorizersOnlySayTheyAreNotHere)
{
    const EntryCase& c = GetParam();
    install(false);
    install(true);
    makePage();
    click(c.card);
    if (c.action) {
        // Both places are filled by the one argument, so kind 0 gives "block(0,0)". Comparing the
        // lists also demands that the block runs before the title is hidden.
        EXPECT_EQ(calls, (QStringList{QStringLiteral("block(%1,%1)").arg(c.kind), "titleNameIsHidden(0)"}));
        EXPECT_EQ(NavigationItemView::currentFunction(), c.kind);
        EXPECT_EQ(actionCount(c.action), 1);
        EXPECT_EQ(topAlert(), nullptr);
    } else {
        EXPECT_TRUE(calls.isEmpty());
        // 8 is the value the fixture sets before each test, so this shows that the function was
        // not switched.
        EXPECT_EQ(NavigationItemView::currentFunction(), 8u);
        EXPECT_TRUE(VyGALogManager::shared().recordedEvents().isEmpty());
        ASSERT_NE(topAlert(), nullptr);
        EXPECT_EQ(alertText(topAlert()), "Colorization is not available on this computer.");
        EXPECT_EQ(topAlert()->alertStyle(), 0u);
        EXPECT_FALSE(ModelHttpHelper::isDownloadingPhotoModel() || ModelHttpHelper::isDownloadingVideoModel());
    }
    // An enhancer sets the page type of its own kind to 1 and leaves the other at 0. After a
    // colorizer both are still 0.
    EXPECT_EQ(Utilities::videoPageType(), c.videoPageType);
    EXPECT_EQ(Utilities::imagePageType(), c.imagePageType);
}

// The video enhancer is entered through the card and through its button, and the colorizers
// through the card and through the preview, as these are separate views with handlers of their
// own.
INSTANTIATE_TEST_SUITE_P(
    Entries, HubEntryTest,
    ::testing::Values(EntryCase{"videoEnhance", "videoEnhanceView", 0, 1, 0, "VideoEnh"},
                      EntryCase{"videoEnhanceButton", "videoEnhanceBtn", 0, 1, 0, "VideoEnh"},
                      EntryCase{"photoEnhance", "photoEnhanceView", 1, 0, 1, "PhotoEnh"},
                      EntryCase{"videoColorize", "videoColoringSelectedView", 0, 0, 0, nullptr},
                      EntryCase{"photoColorizePreview", "photoColoringPlayerSelected", 1, 0, 0, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing package goes to the disk rule of its kind: with no free space the message names the
// kind's need (2400 + 300 MiB for photo, 2110 + 300 MiB for video).
TEST_F(HubTest, AMissingPackageRunsTheDiskRuleOfItsKind)
{
    setFreeBytes(0);
    makePage();
    // 2400 + 300 MiB is 2700 MiB, and divided by 1024 that is 2.637, shown as 2.64 GB. For video
    // 2410 MiB gives 2.353, shown as 2.35 GB.
    for (const auto& [card, need] : {std::pair{"photoEnhanceView", "2.64 GB"}, std::pair{"videoEnhanceBtn", "2.35 GB"}}) {
        click(card);
        ASSERT_NE(topAlert(), nullptr) << card;
        EXPECT_TRUE(alertText(topAlert()).startsWith(QStringLiteral("An additional %1 ").arg(need))) << card;
        // The first alert has to go, or the next round would read its text again.
        closeAlerts();
    }
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_FALSE(page->isDownloading() || page->isDownloadingVideo());
}

TEST_F(HubTest, AMissingPackageStartsItsDownloadThenAsksWhetherToStop)
{
    // Installs the video package alone, so the photo card is the one that has to download.
    install(false);
    makePage();
    click("photoEnhanceView");
    EXPECT_EQ(topAlert(), nullptr);
    // The package source names no server, but no events are processed between the click and these
    // checks, so a failed end cannot reach the page yet.
    EXPECT_TRUE(page->isDownloading());
    EXPECT_FALSE(page->isDownloadingVideo());
    EXPECT_TRUE(child("photoEnhanceBtn")->isHidden());
    EXPECT_FALSE(child("photoDownloadBtn")->isHidden());
    EXPECT_EQ(page->aGAClickStartDownloadIndex(), 4);
    EXPECT_TRUE(calls.isEmpty());

    click("photoDownloadBtn");
    ASSERT_NE(topAlert(), nullptr);
    EXPECT_EQ(alertText(topAlert()), "Are you sure you want to cancel the download?");
    EXPECT_EQ(topAlert()->alertStyle(), 5u);
    // The right button keeps the download running, so the click below happens while the photo
    // package is still on its way.
    topAlert()->rightButtonAction();

    // The installed video package still opens its tool meanwhile.
    click("videoEnhanceView");
    EXPECT_EQ(calls, (QStringList{"block(0,0)", "titleNameIsHidden(0)"}));
}

// ---- Pointer and previews -------------------------------------------------------------------

struct PointerCase
{
    const char* name;
    bool rightToLeft;
};

class HubPointerTest : public HubTest, public ::testing::WithParamInterface<PointerCase> {};

TEST_P(HubPointerTest, ARestingIconMovesEightPointsAndComesBack)
{
    install(false);
    makePage(GetParam().rightToLeft);
    auto* icon = child<QLabel>("videoEnhanceIcon");
    auto* title = child<QLabel>("videoEnhanceBtnLabel");
    auto* face = child<GradientBackgroundView>("videoEnhanceBtnView");
    // The remembered place is taken instead of the icon's current one, because that is what the
    // page compares with.
    const QRect rest = page->originalFrame();

    enter("videoEnhanceView");
    // The arrow moves in reading direction: a rest at x 100 becomes 108 from left to right and 92
    // from right to left.
    EXPECT_EQ(icon->geometry(), rest.translated(GetParam().rightToLeft ? -8 : 8, 0));
    EXPECT_EQ(image("videoEnhanceIcon"), "arrow_hover");
    EXPECT_EQ(title->palette().color(QPalette::WindowText), ColorRepair::mainCardColor4().color());
    EXPECT_TRUE(face->isMouseInside());

    leave("videoEnhanceView");
    EXPECT_EQ(icon->geometry(), rest);
    EXPECT_EQ(image("videoEnhanceIcon"), "arrow_nomal");
    EXPECT_EQ(title->palette().color(QPalette::WindowText), ColorRepair::mainCardColor3().color());
    EXPECT_FALSE(face->isMouseInside());

    // An icon away from its rest (still moving back) is left alone, and so is the title.
    icon->move(rest.x() + 3, rest.y());
    enter("videoEnhanceView");
    EXPECT_EQ(icon->geometry(), rest.translated(3, 0));
    EXPECT_EQ(image("videoEnhanceIcon"), "arrow_nomal");
    EXPECT_EQ(title->palette().color(QPalette::WindowText), ColorRepair::mainCardColor3().color());
    EXPECT_TRUE(face->isMouseInside()) << "the button face still takes its hover look";
}

INSTANTIATE_TEST_SUITE_P(Directions, HubPointerTest,
                         ::testing::Values(PointerCase{"leftToRight", false}, PointerCase{"rightToLeft", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The download icon changes its picture but stays where it is; the move belongs to the arrow of an
// installed package.
TEST_F(HubTest, WithoutThePackageTheIconShowsTheDownloadHover)
{
    makePage();
    enter("photoEnhanceView");
    EXPECT_EQ(image("photoEnhanceBtnIcon"), "AiEnhancer_download_hover");
    EXPECT_EQ(child<QLabel>("photoEnhanceBtnIcon")->geometry(), page->photoOriginalFrame());
    EXPECT_TRUE(child("photoDownloadBtnView")->isHidden());
    leave("photoEnhanceView");
    EXPECT_EQ(image("photoEnhanceBtnIcon"), "AiEnhancer_download");
}

TEST_F(HubTest, TheEnhancePreviewLoopsTheColorizePreviewPlaysOnceAndTheExitEndsOnTheStill)
{
    makePage();
    CardPlayerView* enhance = page->playerView();
    ASSERT_NE(enhance, nullptr);
    enter("videoEnhanceView");
    EXPECT_TRUE(enhance->isVisible());
    EXPECT_TRUE(child("videoEnhanceImg")->isHidden());
    // Calling endOfMedia takes the place of the movie running out. The enhance player has to start
    // over and keep watching for the next end.
    enhance->endOfMedia();
    EXPECT_TRUE(enhance->isPlaying()) << "played again from the start";
    EXPECT_TRUE(enhance->isObservingEnd());
    leave("videoEnhanceView");
    EXPECT_FALSE(enhance->isPlaying());
    EXPECT_TRUE(enhance->isHidden());
    // Once the pointer has left, an end that still arrives must not restart the hidden movie.
    EXPECT_FALSE(enhance->isObservingEnd());
    EXPECT_FALSE(child("videoEnhanceImg")->isHidden());

    CardPlayerView* in = page->photoColoringPlayerView();
    CardPlayerView* out = page->photoColoringExitPlayerView();
    enter("photoColoringSelectedView");
    EXPECT_TRUE(in->isVisible());
    EXPECT_TRUE(out->isHidden());
    // The colorize movie does the opposite of the enhance one: at its end it stops watching and
    // keeps its last frame on the card.
    in->endOfMedia();
    EXPECT_FALSE(in->isPlaying()) << "stays on its last frame";
    EXPECT_FALSE(in->isObservingEnd());
    EXPECT_TRUE(in->isVisible());

    // Leaving swaps the players at once, and the still picture waits until the exit movie has
    // ended.
    leave("photoColoringSelectedView");
    EXPECT_TRUE(out->isVisible() && out->isPlaying());
    EXPECT_TRUE(in->isHidden());
    out->endOfMedia();
    EXPECT_TRUE(out->isHidden());
    EXPECT_FALSE(out->isPlaying());
    EXPECT_FALSE(child("photoColoringImg")->isHidden());
    EXPECT_EQ(image("photoColoringImg"), "photoColoring");
}

// ---- Appearance -----------------------------------------------------------------------------

class AppearancePalette
{
public:
    AppearancePalette()
        : m_saved(QApplication::palette())
    {
    }
    ~AppearancePalette() { set(false); }
    static void set(bool dark)
    {
        QPalette p = QApplication::palette();
        p.setColor(QPalette::Window, dark ? QColor(30, 31, 34) : QColor(240, 240, 240));
        QApplication::setPalette(p);
        // The palette change reaches the widgets through events. Handling them here means that the
        // page has already adapted when set returns.
        QCoreApplication::processEvents();
    }

private:
    QPalette m_saved;
};

TEST_F(HubTest, DarkLoadsTheDarkMoviesAndASwitchRebuildsTheFourColorizePlayers)
{
    AppearancePalette palette;
    // Has to come before makePage, because the first part checks the movies a page picks when it
    // is built in the dark.
    AppearancePalette::set(true);
    ASSERT_TRUE(VyTDarkMode::isDarkMode());
    makePage();
    EXPECT_EQ(page->videoColoringPlayerView()->property("movieName").toString(), "video_coloring4_dark");
    EXPECT_EQ(page->videoColoringExitPlayerView()->property("movieName").toString(), "video_coloring3_dark");
    EXPECT_EQ(page->photoColoringPlayerView()->property("movieName").toString(), "photo_coloring3_dark");
    EXPECT_EQ(page->photoColoringExitPlayerView()->property("movieName").toString(), "photo_coloring4_dark");
    // The enhance movie has no dark version, which is why its player can survive the switch below.
    EXPECT_EQ(page->playerView()->property("movieName").toString(), "video_enhance");
    // Weak pointers, so that the check after the switch can tell a destroyed player from one that
    // was merely replaced and left in the tree.
    const QList<QPointer<CardPlayerView>> old = {page->videoColoringPlayerView(), page->videoColoringExitPlayerView(),
                                                 page->photoColoringPlayerView(), page->photoColoringExitPlayerView()};
    QPointer<CardPlayerView> enhance = page->playerView();

    AppearancePalette::set(false);
    ASSERT_FALSE(VyTDarkMode::isDarkMode());
    for (const auto& player : old)
        EXPECT_TRUE(player.isNull()) << "no earlier player remains in the tree";
    EXPECT_FALSE(enhance.isNull()) << "the enhance previews stay";
    // Four new colorize players and the two enhance previews that stayed. A larger number would
    // mean that old players are still there.
    EXPECT_EQ(page->findChildren<CardPlayerView*>().size(), 6);
    EXPECT_EQ(page->videoColoringPlayerView()->property("movieName").toString(), "video_coloring4");
    EXPECT_EQ(page->photoColoringExitPlayerView()->property("movieName").toString(), "photo_coloring4");
    // The borders are redrawn: one ring per colorize card.
    EXPECT_EQ(child("videoColoringSelectedView")->findChildren<QWidget*>("GradientBorderLayer").size(), 1);
}

// ---- Disk rule ------------------------------------------------------------------------------

struct DiskCase
{
    // The limits are tested to the byte: one case has exactly what is needed and the next has one
    // byte less.
    const char* name;
    quint64 kind;
    quint64 freeBytes;
    // Says that a partial download file of the other kind lies in the data folder, which raises
    // the space that is needed.
    bool otherMarker;
    const char* shortfall; // nullptr: the rule passes
};

class HubDiskTest : public HubTest, public ::testing::WithParamInterface<DiskCase> {};

TEST_P(HubDiskTest, PassesOrNamesTheShortfallAndTheDataFoldersVolume)
{
    const DiskCase& c = GetParam();
    setFreeBytes(c.freeBytes);
    // The file belongs to the other kind: a photo case creates the video file and the other way
    // round. It is empty, so its presence alone has to count.
    if (c.otherMarker)
        touch(ModelHttpHelper::dataPath() + (c.kind == 1 ? "/.mds_video_mac.zip.download" : "/.mds_photo_mac.zip.download"));
    makePage();
    // The rule answers with true or false and, when it fails, opens the alert itself. It does not
    // start a download.
    const bool passed = page->sizeDeterminationWithType(c.kind);
    EXPECT_EQ(passed, c.shortfall == nullptr);
    if (passed) {
        EXPECT_EQ(topAlert(), nullptr);
        return;
    }
    ASSERT_NE(topAlert(), nullptr);
    // The size is the missing part and not the whole need, and the drive is the one that holds the
    // data folder. Both values are filled in by one call, so a percent sign in a drive name is not
    // taken for a placeholder.
    EXPECT_EQ(alertText(topAlert()),
              QStringLiteral("An additional %1 of free disk space is needed to download the required components. "
                             "Please free up enough space on %2 drive and try again.")
                  .arg(QString::fromUtf8(c.shortfall), Utilities::volumeNameForPath(ModelHttpHelper::dataPath())));
    EXPECT_EQ(topAlert()->alertStyle(), 6u);
}

// Photo needs 2700 MiB, which is 2831155200 bytes. With the video file present the need covers
// both packages: 2400 + 2110 MiB are 4729077760 bytes, plus 300 MiB, 314572800 bytes, of reserve.
// With nothing free, the shortfall equals the whole need, 2410 MiB or 2.35 GB.
INSTANTIATE_TEST_SUITE_P(
    Disk, HubDiskTest,
    ::testing::Values(DiskCase{"photoExactly", 1, 2831155200, false, nullptr},
                      DiskCase{"photoOneByteShort", 1, 2831155199, false, "1 B"},
                      DiskCase{"photoWithVideoMarker", 1, 4729077760 + 314572800, true, nullptr},
                      DiskCase{"photoWithVideoMarkerShort", 1, 4729077760 + 314572799, true, "1 B"},
                      DiskCase{"videoExactly", 0, 2212495360 + 314572800, false, nullptr},
                      DiskCase{"videoNothingFree", 0, 0, false, "2.35 GB"}),
    [](const auto& info) { return std::string(info.param.name); });

// Translates a single text and returns a null string for the rest, so Qt falls back to the source
// text. No file is loaded, so isEmpty is overridden to keep Qt from treating the translator as
// empty.
class KoreanTranslator : public QTranslator
{
public:
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (QByteArray(context) == "Localizable" && QByteArray(source) == "Fix Video Errors")
            return QStringLiteral("동영상 오류 수정");
        return {};
    }
};

TEST_F(HubTest, TheKoreanInterfaceShowsTheFixedKoreanTextWithTheSizeAlone)
{
    KoreanTranslator korean;
    QCoreApplication::installTranslator(&korean);
    // One byte less than the 2831155200 that photo needs, hence the "1 B" in the message.
    setFreeBytes(2831155199);
    makePage();
    EXPECT_FALSE(page->sizeDeterminationWithType(1));
    // Removed as soon as the rule has run, before any check can end the test. The alert keeps the
    // text it was given.
    QCoreApplication::removeTranslator(&korean);
    ASSERT_NE(topAlert(), nullptr);
    EXPECT_EQ(alertText(topAlert()), QStringLiteral("필요한 도구 키트를 다운로드하려면 1 B 의 사용 가능한 디스크 공간이 필요합니다. "
                                                    "디스크에 충분한 저장공간을 확보한 후 다시 시도하십시오."));
}

// ---- Listener -------------------------------------------------------------------------------

TEST_F(HubTest, EachTypeChangesOnlyItsOwnViews)
{
    makePage();
    // Video comes first on purpose: in its round the photo card is still untouched and can be
    // checked. In the photo round the video card already shows its own progress, so that check is
    // left out.
    for (const quint64 type : {0u, 1u}) {
        const bool photo = type == 1;
        // The arguments are the type, whether the download has ended, the error code and the
        // progress. The test calls the listener itself and needs no download.
        page->updateDownloadProgressWithType(type, false, 0, 42);
        const char* own = photo ? "photoDownloadBtnLabel" : "videoDownloadBtnLabel";
        const char* other = photo ? "videoDownloadBtnLabel" : "photoDownloadBtnLabel";
        EXPECT_EQ(text(own), "Downloading: 42");
        EXPECT_FALSE(child(photo ? "photoDownloadBtn" : "videoDownloadBtn")->isHidden());
        EXPECT_TRUE(child(photo ? "photoEnhanceBtn" : "videoEnhanceBtn")->isHidden());
        if (!photo) {
            EXPECT_TRUE(text(other).isEmpty());
            EXPECT_TRUE(child("photoDownloadBtn")->isHidden());
        }
        EXPECT_EQ(text(photo ? "photoColoringDownloadLab" : "videoColoringDownloadLab"), "Not available");
    }
}

TEST_F(HubTest, ASuccessfulEndGivesTheInstalledLookWithoutOpeningTheTool)
{
    makePage();
    // The click's icon move is still under way when the end arrives: the new look's place holds.
    AiEnhancerViewController::setIconAnimationDurationForTesting(60000);
    click("photoEnhanceView");
    ASSERT_TRUE(page->isDownloading());
    // The files have to be in place before the end is reported, because the look of the card
    // follows the package it finds.
    install(true);
    // Reports the end directly with code 0, without a server. The long animation from the click
    // has not finished at this moment.
    page->updateDownloadProgressWithType(1, true, 0, 100);
    AiEnhancerViewController::setIconAnimationDurationForTesting(0);
    EXPECT_EQ(child("photoEnhanceBtnIcon")->geometry(), page->photoOriginalFrame());
    // The rest has moved from the download icon's place to the arrow's, which from left to right
    // lies beyond the title.
    EXPECT_GT(page->photoOriginalFrame().x(), child("photoEnhanceBtnLabel")->geometry().right());
    EXPECT_FALSE(page->isDownloading());
    EXPECT_EQ(text("photoEnhanceBtnLabel"), "Enhance Photo Quality");
    EXPECT_EQ(image("photoEnhanceBtnIcon"), "arrow_nomal");
    EXPECT_FALSE(child("photoEnhanceBtn")->isHidden());
    EXPECT_TRUE(child("photoDownloadBtn")->isHidden());
    // The user may have turned to something else during the download, so its end must not open the
    // tool.
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(topAlert(), nullptr);
}

struct FailureCase
{
    const char* name;
    // The codes differ, but all are non-zero and lead to the same look and the same message.
    qint64 code;
    bool pageHidden; // the user is on another page (the add-file page)
};

class HubFailureTest : public HubTest, public ::testing::WithParamInterface<FailureCase> {};

// The listener is called directly with the code, so the result does not depend on how a real
// connection fails. The alert has to appear even while the page is hidden.
TEST_P(HubFailureTest, AFailedEndGivesDownloadAndOneAlert)
{
    const FailureCase& c = GetParam();
    makePage();
    click("videoEnhanceView");
    ASSERT_TRUE(page->isDownloadingVideo());
    if (c.pageHidden)
        page->hide();
    page->updateDownloadProgressWithType(0, true, c.code, 100);
    EXPECT_FALSE(page->isDownloadingVideo());
    EXPECT_EQ(text("videoEnhanceBtnLabel"), "Download");
    EXPECT_EQ(image("videoEnhanceIcon"), "AiEnhancer_download");
    EXPECT_FALSE(child("videoEnhanceBtn")->isHidden());
    EXPECT_TRUE(child("videoDownloadBtn")->isHidden());
    AlertWindowController* alert = topAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alertText(alert), "Download failed due to a network error. Please check your network connection and try again.");
    EXPECT_EQ(alert->alertStyle(), 6u);

    page->updateDownloadProgressWithType(0, true, c.code, 100);
    // A new alert would be on top of the first, so the same pointer means that none was added.
    EXPECT_EQ(topAlert(), alert) << "a second failure while the alert is open adds none";
    alert->rightButtonAction();
    // Reports the other kind, which shows that the block on further alerts ended with the alert
    // and does not depend on the type.
    page->updateDownloadProgressWithType(1, true, c.code, 100);
    EXPECT_NE(topAlert(), nullptr) << "once it closed, a new failure shows again";
}

INSTANTIATE_TEST_SUITE_P(Failures, HubFailureTest,
                         ::testing::Values(FailureCase{"packageCheck", -10101, false},
                                           FailureCase{"network", -1009, false},
                                           FailureCase{"networkOnAnotherPage", -1001, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A download stopped after part of the package arrived keeps that part; the next click asks the
// server for the rest only, and the package installs from the two pieces.
TEST_F(HubTest, AStoppedDownloadContinuesItsPartialFileOnTheNextClick)
{
    QTemporaryDir made;
    QMap<QString, QByteArray> entries;
    // Names ending in ".zip" become files, the others folders with a manifest, such as
    // "mds/KX_FACE_DETECTOR/manifest.json". Together they give the entries a photo package is
    // expected to have.
    for (const QString& entry : kPhotoEntries)
        entries.insert("mds/" + entry + (entry.endsWith(".zip") ? "" : "/manifest.json"), "{\"model\": \"" + entry.toUtf8() + "\"}");
    ASSERT_TRUE(RealFixtures::writeZip(made.filePath("package.zip"), entries));
    const QByteArray whole = FakeHttp::readAllOf(made.filePath("package.zip"));
    constexpr qsizetype kFirstPart = 300;
    // Makes sure that a good part of the package is still missing after the first piece, so the
    // second request has something to fetch.
    ASSERT_GT(whole.size(), kFirstPart * 2);
    // The package check has to know the digest of this made-up archive, or the joined file would
    // be refused. Only the photo digest is given, as no video package is used.
    ModelHttpHelper::setPackageDigestsForTesting(QCryptographicHash::hash(whole, QCryptographicHash::Md5).toHex(), {});

    FakeHttp::Server server;
    server.setHandler([&server, whole](const FakeHttp::Request& request) {
        // The count already includes the request being answered, so 1 means the first.
        if (server.requestCount() <= 1) {
            // The first answer sends its first part and then waits for ever.
            FakeHttp::Response reply;
            reply.contentType = "application/zip";
            reply.chunks = {whole.left(kFirstPart), whole.mid(kFirstPart)};
            return reply;
        }
        return FakeHttp::fileReply(request, whole, true);
    });
    // Replaces the address without a server that the fixture has set; the fixture removes the
    // entry again in TearDown.
    UserDefaults::standard().setValue(QStringLiteral("ModelDownloadBaseURL"), server.baseURL() + "/");

    makePage();
    click("photoEnhanceView");
    const QString partial = ModelHttpHelper::dataPath() + "/.mds_photo_mac.zip.download";
    // The first part has arrived once the card counts it.
    const QString arrived = QStringLiteral("Downloading: %1").arg(kFirstPart * 99 / whole.size());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return text("photoDownloadBtnLabel") == arrived; }, 10000))
        << "label [" << text("photoDownloadBtnLabel").toStdString() << "] requests " << server.requestCount() << " partial " << QFileInfo(partial).size() << " downloading " << page->isDownloading();
    click("photoDownloadBtn");
    ASSERT_NE(topAlert(), nullptr);
    topAlert()->leftButtonAction(); // Stop
    // This call counts photo as 0 and video as 1, the reverse of the kinds the page uses.
    EXPECT_TRUE(ModelHttpHelper::isDownloadPaused(0));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return QFileInfo(partial).size() == kFirstPart; }))
        << "stopping keeps what arrived: " << QFileInfo(partial).size();

    click("photoEnhanceBtn");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.requestCount() == 2; }));
    // The 300 bytes kept are numbers 0 to 299, so the rest begins at 300.
    EXPECT_EQ(server.requests().last().headers.value("range"), QByteArray("bytes=300-"));
    // Waits for both signs, the installed files and the page's own state, because the page learns
    // of the end after the files are in place.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return ModelHttpHelper::photoModIsExists() && !page->isDownloading(); }, 20000));
    EXPECT_FALSE(QFileInfo::exists(partial));
    EXPECT_EQ(topAlert(), nullptr) << "no failure alert";
    server.pushChunk(); // lets the first, abandoned answer end
    // The digests belong to the whole process, so the test's own value is taken back.
    ModelHttpHelper::setPackageDigestsForTesting({}, {});
}

// ---- Stop question --------------------------------------------------------------------------

struct StopCase
{
    const char* name;
    // Answers the open question in one of three ways; the test itself is the same for all of them.
    std::function<void(AlertWindowController*)> answer;
    bool stops;
};

class HubStopTest : public HubTest, public ::testing::WithParamInterface<StopCase>
{
protected:
    void SetUp() override
    {
        // The base set-up writes an address without a server, so the server's own address has to
        // be stored after it.
        HubTest::SetUp();
        // A server that never sends the package: the download runs until it is paused.
        server.setHandler([](const FakeHttp::Request&) {
            FakeHttp::Response reply;
            reply.stall = true;
            return reply;
        });
        UserDefaults::standard().setValue(QStringLiteral("ModelDownloadBaseURL"), server.baseURL() + "/");
    }
    // A member and not a local of the test: it is still alive while TearDown cancels a download
    // that the cancel case leaves running.
    FakeHttp::Server server;
};

TEST_P(HubStopTest, CancelChangesNothingStopOrClosingPausesAndTheNextClickStartsAgain)
{
    const StopCase& c = GetParam();
    makePage();
    click("photoEnhanceView");
    // The download starts from a background queue. Waiting for its request makes sure that the
    // question is asked about a running download and not one that is still to begin.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.requestCount() == 1; }));
    ASSERT_TRUE(ModelHttpHelper::isDownloadingPhotoModel());
    // Drops the events of the start, so that what is counted below comes from the answer alone.
    VyGALogManager::shared().clearRecordedEvents();

    click("photoDownloadBtn");
    ASSERT_NE(topAlert(), nullptr);
    c.answer(topAlert());
    // Photo is 0 in this call and video 1, so the next line checks that the other package is not
    // paused.
    EXPECT_EQ(ModelHttpHelper::isDownloadPaused(0), c.stops);
    EXPECT_FALSE(ModelHttpHelper::isDownloadPaused(1));
    EXPECT_EQ(ModelHttpHelper::isDownloadingPhotoModel(), !c.stops);
    EXPECT_EQ(page->isDownloading(), !c.stops);
    // The Enhance button and the progress button take turns: while the download runs the first is
    // hidden, after a stop the second.
    EXPECT_EQ(child("photoEnhanceBtn")->isHidden(), !c.stops);
    EXPECT_EQ(child("photoDownloadBtn")->isHidden(), c.stops);
    const QList<VyGALogEvent> events = eventsOf(QStringLiteral("EnhancerDownload"));
    if (!c.stops) {
        EXPECT_TRUE(events.isEmpty());
        // Cancelling ends the test here with the download still running; the fixture's TearDown
        // stops it.
        return;
    }
    EXPECT_EQ(text("photoEnhanceBtnLabel"), "Download");
    EXPECT_EQ(text("photoColoringDownloadLab"), "Not available");
    ASSERT_EQ(events.size(), 1);
    EXPECT_TRUE(events.first().label.endsWith(QStringLiteral("_1_-20202"))) << events.first().label.toStdString();

    click("photoEnhanceBtn");
    EXPECT_EQ(topAlert(), nullptr);
    EXPECT_TRUE(page->isDownloading());
    // The second request proves that the click led to a real start and not just to the look of
    // one.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return server.requestCount() == 2; })) << "a new start continues the package";
}

// Closing the question without an answer counts as Stop, so it shares its expectation with the
// left button.
INSTANTIATE_TEST_SUITE_P(
    Stop, HubStopTest,
    ::testing::Values(StopCase{"cancel", [](AlertWindowController* a) { a->rightButtonAction(); }, false},
                      StopCase{"stop", [](AlertWindowController* a) { a->leftButtonAction(); }, true},
                      StopCase{"closed", [](AlertWindowController* a) { a->closeAction(); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
