/*
 * Drives the entrance page of one medium, photo or video, through its three cards: opening repair
 * and enhancement pages, downloading the package they need, and going back. The fixture gives each
 * test an empty data folder, plenty of pretended disk space and a package source that always
 * fails, so a started download ends in the failure alert once the main queue runs. Tests call the
 * page directly with selectItem, progress and backBtnAction, then read the cards, the open alert,
 * the logged events and the engine. Started downloads must be drained before a test ends, because
 * their state is shared by the process.
 */
#include "ViewController/EntranceViewController/EntranceViewController.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <future>

#include <QeDataAnalysis/VyGALogManager.h>
#include <ZuDizudor/VyFileDownloader.h>
#include <ZuDizudor/VySelectView.h>
#include <ZuDizudor/VyTButton.h>

#include "Dispatch.h"
#include "Manager/RepairFileManager.h"
#include "Model/FileModel.h"
#include "Model/RepairedFileModel.h"
#include "Model/ModelHttpHelper.h"
#include "NotificationCenter.h"
#include "Paths.h"
#include "TestSupport.h"
#include "Utilities/NotificationNames.h"
#include "Utilities/Utilities.h"
#include "ViewController/AddFileViewController/AddFileViewController.h"
#include "ViewController/EnhanceFileViewController/EnhanceFileViewController.h"
#include "ViewController/EntranceViewController/EntranceViewControllerDelegate.h"
#include "ViewController/HomeItenView/HomeItemProgressView.h"
#include "ViewController/HomeItenView/HomeItemView.h"
#include "CustomUI/View/NavigationItemView.h"
#include "WindowController/AlertWindowController.h"
#include "MainWindowControler.h"
#include "UserDefaults.h"

namespace {

// Unsigned 64-bit, so products such as 100 * 1024 * MiB (107,374,182,400 bytes) are computed
// without overflowing an int.
constexpr quint64 MiB = 1024ULL * 1024ULL;

// Keeps the calls in order, so comparing the list with {true} checks the value and also that there
// was exactly one call.
class RecordingDelegate : public QObject, public EntranceViewControllerDelegate {
public:
    void isShowDataView(bool show) override { calls.append(show); }
    QList<bool> calls;
};

// Counts the call and then forwards it, so the state really changes to Suspended and a test can
// check the count and the state together.
class RecordingDownloader : public VyFileDownloader {
public:
    void suspend() override
    {
        ++suspendCalls;
        VyFileDownloader::suspend();
    }
    int suspendCalls = 0;
};

// Names that must exist under the mds folder for the photo package to count as installed in these
// tests. installPackage writes one byte into each, which is enough, so presence decides here and
// not content.
const QStringList kPhotoEntries = {"KX_DENOISINGx4", "KX_DEOLDIFY.zip", "KX_FACE_DETECTOR", "KX_FACE_ENHANCEMENT",
                                   "KX_FACE_ENHANCEMENT.zip", "KX_GENERALx4"};
// Shares KX_DEOLDIFY.zip and KX_FACE_DETECTOR with the photo list. Installing one medium therefore
// leaves part of the other's entries behind, which must not pass for a whole package.
const QStringList kVideoEntries = {"KX_ANIMEx4", "KX_ANIMEx4.zip", "KX_DEOLDIFY.zip", "KX_FACE_DETECTOR",
                                   "KX_FACE_DETECTOR.zip", "KX_FAST2x2", "KX_FAST2x2.zip", "KX_FAST2x4",
                                   "KX_FAST2x4.zip", "KX_FAST_FACE", "KX_FAST_FACE.zip"};

// Creates missing parent folders first and truncates an existing file. The ASSERT leaves only this
// helper on failure; the calling test goes on with the failure recorded.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("x");
}

// Call it before makePage when the cards should load as installed. A package added later shows on
// the cards only once the page looks again, as the refill test does through selectItem.
void installPackage(bool photo)
{
    for (const QString& entry : photo ? kPhotoEntries : kVideoEntries)
        touch(ModelHttpHelper::dataPath() + QStringLiteral("/mds/") + entry);
}

AlertWindowController* topAlert()
{
    return qobject_cast<AlertWindowController*>(Utilities::currentSheet());
}

// The text an alert shows, whichever of its layouts it uses.
QString alertText(AlertWindowController* alert)
{
    // isHidden tells whether the label itself was hidden, not whether it is on screen, so the
    // choice does not depend on the alert window being visible.
    return alert->middleLabel()->isHidden() ? alert->messageTextField()->text() : alert->middleLabel()->text();
}

// Returns copies in the order of recording, so first() is the earliest matching event since the
// log was last cleared.
QList<VyGALogEvent> eventsOf(const QString& category)
{
    QList<VyGALogEvent> found;
    for (const VyGALogEvent& e : VyGALogManager::shared().recordedEvents()) {
        if (e.category == category)
            found.append(e);
    }
    return found;
}

// The colorize card reads "Not available" with its button picture hidden, whatever the download does.
void expectColorizeCardUnavailable(const EntranceViewController& page)
{
    EXPECT_EQ(page.item3()->buttonLabelView()->text(), QStringLiteral("Not available"));
    EXPECT_TRUE(page.item3()->buttonImageView()->isHidden());
}

// Waits, without running the main queue, until the package client has taken a start from the
// global queue.
bool waitForDownloadFlag(bool photo)
{
    // Up to 5000 polls with a sleep of 1 ms, so at least five seconds before giving up. Events are
    // deliberately not processed: the failing end of the download is delivered on the main queue
    // and could clear the flag before this loop sees it.
    for (int i = 0; i < 5000; ++i) {
        if (photo ? ModelHttpHelper::isDownloadingPhotoModel() : ModelHttpHelper::isDownloadingVideoModel())
            return true;
        QThread::msleep(1);
    }
    return false;
}

// Holds the page weakly, since tests delete or replace parts of it and TearDown deletes the page
// itself. Window, delegate and page share one lifetime, while engine, alerts, locale and package
// flags are process-wide and are reset around each test.
class EntranceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Size texts in the alerts follow the default locale; "1,024 KB" and "2.64 GB" are
        // expected in this form.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        m_main.resize(900, 700);
        m_main.show();
        Utilities::setMainWindow(&m_main);
        Utilities::setCurrentSheet(nullptr);
        // Entries left in the data folder would make a package look installed, or a partial
        // download look begun.
        QDir(ModelHttpHelper::dataPath()).removeRecursively();
        // A package source that names no server: every download fails at once (-1003).
        UserDefaults::standard().setValue(QStringLiteral("ModelDownloadBaseURL"), QStringLiteral("https://packages.invalid"));
        // 100 GiB, far above the largest need in the disk cases (4810 MiB), so a test that does
        // not set its own value never meets the shortfall alert.
        setFreeMiB(100 * 1024);
        resetState();
        VyGALogManager::shared().clearRecordedEvents();
    }

    void TearDown() override
    {
        // The page goes first, while the main window and the delegate it was given still exist.
        // Deleting a null pointer is harmless, so tests that made no page need no special case.
        delete m_page.data();
        closeAlerts();
        // A download this test started ends on the main queue; let it, so the next test starts
        // from a quiet package client.
        TestSupport::waitUntil([] { return !ModelHttpHelper::isDownloadingPhotoModel() && !ModelHttpHelper::isDownloadingVideoModel(); });
        // One more round for what the ending download posted, which may include a new alert; hence
        // the second closeAlerts after it.
        QCoreApplication::processEvents();
        closeAlerts();
        Utilities::setFreeSpaceSourceForTesting(nullptr);
        resetState();
        Utilities::setCurrentSheet(nullptr);
        Utilities::setMainWindow(nullptr);
        QDir(ModelHttpHelper::dataPath()).removeRecursively();
        UserDefaults::standard().removeObject(QStringLiteral("ModelDownloadBaseURL"));
    }

    static void resetState()
    {
        RepairFileManager& engine = RepairFileManager::defaultManager();
        engine.removeAll();
        // Waits for whatever removeAll and the test left on the repair queue, so no late step
        // writes into the engine after the fields below are reset.
        engine.repairQueue().sync([] {});
        engine.setFileType(0);
        engine.setIsFixFunction(false);
        engine.setEnhancedFolderImagepath(QString());
        engine.setEnhancedFolderVideopath(QString());
        Utilities::setIsFixing(false);
        Utilities::setIsEnhancing(false);
        Utilities::setImagePageType(0);
        Utilities::setVideoPageType(0);
        MainWindowControler::setIsEnhancedFile(0);
    }

    static void closeAlerts()
    {
        // Works down a stack of alerts: each closeAction has to make another sheet current, or
        // none. The loop ends at the first sheet that is not an alert.
        while (AlertWindowController* alert = topAlert())
            alert->closeAction();
        // deleteLater takes effect only when control returns to an event loop, so the deletions
        // are sent by hand to have the closed alerts gone now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static void setFreeMiB(qint64 mib)
    {
        // The source captures the number by value and ignores the path, so it can outlive this
        // call and answers the same for every volume until it is replaced.
        const quint64 bytes = quint64(mib) * MiB;
        Utilities::setFreeSpaceSourceForTesting([bytes](const QString&) { return std::optional<quint64>(bytes); });
    }

    EntranceViewController& makePage(bool photo)
    {
        // Function and file type both use 1 for photo and 0 for video. The last argument of the
        // page's progress call runs the other way: 0 for photo and 1 for video. Type and delegate
        // are set before the first view() so that the inner pages can take them over. TearDown
        // deletes only the page made last, so call this once in a test.
        NavigationItemView::setCurrentFunction(photo ? 1 : 0);
        m_page = new EntranceViewController;
        m_page->setFileType(photo ? 1 : 0);
        m_page->setDelegate(&m_delegate);
        m_page->view()->show();
        return *m_page;
    }

    // Starts the medium's package download from card 2 and waits until the package client has it.
    void startDownload(EntranceViewController& page)
    {
        // Needs a missing package and enough disk space. The card goes to 0 within the call, while
        // the package client takes the start on another thread, which is why the flag has to be
        // waited for. The ASSERTs leave only this helper, not the test.
        page.selectItem(2);
        ASSERT_EQ(topAlert(), nullptr);
        ASSERT_EQ(page.item2()->progress(), 0);
        ASSERT_TRUE(waitForDownloadFlag(page.fileType() == 1));
    }

    // The package source of these tests names no server, so every download fails; its end arrives
    // as the failure alert.
    void drainFailedDownload()
    {
        // Waiting runs the main queue, which lets the queued end reach the page. Tests that
        // stopped a download call it too, since the end of the transfer still arrives as this
        // alert.
        EXPECT_TRUE(TestSupport::waitUntil([] { return EntranceViewController::openFailureAlert() != nullptr; }));
        closeAlerts();
    }

    QWidget m_main;
    RecordingDelegate m_delegate;
    QPointer<EntranceViewController> m_page;
};

// --- loading and the cards of each medium ----------------------------------------------------

TEST_F(EntranceTest, LoadsWithTheCardsShownAndTheBackButtonHidden)
{
    // Page type 0 stands for the card view. The repair page already exists at this point and must
    // have received the page's file type and delegate, although it is not shown yet.
    EntranceViewController& page = makePage(true);
    EXPECT_EQ(page.titleLabelView()->text(), QStringLiteral("What problems do you want to solve?"));
    EXPECT_EQ(page.contentBox()->currentWidget(), page.entranceView());
    EXPECT_TRUE(page.backBtn()->isHidden());
    EXPECT_EQ(page.pageType(), 0);
    ASSERT_NE(page.addFileViewController(), nullptr);
    EXPECT_EQ(page.addFileViewController()->fileType(), 1u);
    EXPECT_EQ(page.addFileViewController()->delegate(), &m_delegate);
    EXPECT_NE(page.enhanceViewController(), nullptr);
    EXPECT_NE(page.colorizerViewController(), nullptr);
}

// One medium with or without its package. The arrays follow the cards from left to right, and
// titles and pictures are the same in both states; only progress and button text differ.
struct MediumCase {
    const char* name;
    bool photo;
    bool installed;
    const char* titles[3];
    const char* images[3];
    const char* gifs[3];
};

class EntranceCardsTest : public EntranceTest, public ::testing::WithParamInterface<MediumCase> {};

TEST_P(EntranceCardsTest, FillsTheThreeCards)
{
    const MediumCase& c = GetParam();
    if (c.installed)
        installPackage(c.photo);
    EntranceViewController& page = makePage(c.photo);
    // Collected in an array so the index, plus one in the trace, names the failing card.
    const HomeItemView* items[3] = {page.item1(), page.item2(), page.item3()};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(items[i]->titleLabelView()->text(), QString::fromUtf8(c.titles[i]));
        EXPECT_FALSE(items[i]->infoLabelView()->text().isEmpty());
        EXPECT_EQ(items[i]->imageName(), QString::fromUtf8(c.images[i]));
        EXPECT_EQ(items[i]->gifName(), QString::fromUtf8(c.gifs[i]));
        EXPECT_FALSE(items[i]->imageView()->pixmap().isNull());
        // The condition groups as (first card or installed): the repair card reads 100 even
        // without a package, and the other two read 100 when it is there and -1 when it is
        // missing.
        EXPECT_EQ(items[i]->progress(), i == 0 || c.installed ? 100 : -1);
    }
    EXPECT_EQ(page.item2()->buttonLabelView()->text(), c.installed ? QStringLiteral("Start") : QStringLiteral("Download"));
    EXPECT_FALSE(page.item2()->buttonImageView()->isHidden());
    expectColorizeCardUnavailable(page);
    // The card frame style.
    VySelectView* card = page.item2()->view();
    EXPECT_EQ(card->cornerRadius(), 12);
    EXPECT_EQ(card->borderWidth(), 2);
    EXPECT_EQ(QColor(card->borderColor()), QColor(197, 213, 255));
    EXPECT_EQ(card->shadowBlurRadius(), 5);
}

// Both media, each with and without the package. The last argument turns the name field into the
// test's suffix, so the names must stay unique and keep to letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Media, EntranceCardsTest,
    ::testing::Values(
        MediumCase{"videoMissing", false, false, {"Fix Video Errors", "Enhance Video Quality", "Colorize Videos"},
                   {"FixVideoError", "FixVideoError1", "FixVideoError2"}, {"视频修复.mov", "视频变清晰.mov", "视频上色.mov"}},
        MediumCase{"videoInstalled", false, true, {"Fix Video Errors", "Enhance Video Quality", "Colorize Videos"},
                   {"FixVideoError", "FixVideoError1", "FixVideoError2"}, {"视频修复.mov", "视频变清晰.mov", "视频上色.mov"}},
        MediumCase{"photoMissing", true, false, {"Fix Photo Errors", "Enhance Photo Quality", "Colorize Photos"},
                   {"FixPhotoError", "FixPhotoError1", "FixPhotoError2"}, {"照片修复.mov", "照片变清晰.mov", "照片上色.mov"}},
        MediumCase{"photoInstalled", true, true, {"Fix Photo Errors", "Enhance Photo Quality", "Colorize Photos"},
                   {"FixPhotoError", "FixPhotoError1", "FixPhotoError2"}, {"照片修复.mov", "照片变清晰.mov", "照片上色.mov"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EntranceTest, OnlyTheOtherPackageInstalledStillNeedsADownload)
{
    // The video entries include two of the photo names, so this also checks that a partly matching
    // folder is not taken for the photo package: both AI cards stay at -1.
    installPackage(false);
    EntranceViewController& page = makePage(true);
    EXPECT_EQ(page.item2()->progress(), -1);
    EXPECT_EQ(page.item3()->progress(), -1);
}

// --- feature pages -----------------------------------------------------------------------------

struct FeatureCase {
    const char* name;
    bool photo;
    int card;
    // Value expected both on the page and in the medium's own slot in Utilities; 1 is the
    // enhancement page, 0 the cards or the repair page.
    qint64 pageType;
    // File type the feature page and the engine must both take: 4 for enhancing photos, 2 for
    // enhancing videos. This is a different numbering from the page's own 0 and 1.
    quint64 kind;
    const char* backTitle;
    const char* gaCategory;
};

class EntranceFeatureTest : public EntranceTest, public ::testing::WithParamInterface<FeatureCase> {};

TEST_P(EntranceFeatureTest, InstalledPackageOpensTheFeaturePage)
{
    const FeatureCase& c = GetParam();
    installPackage(c.photo);
    EntranceViewController& page = makePage(c.photo);
    // With the package in place one call has to do everything: swap the visible page, set the
    // engine's type, show the back button with the card's title, tell the delegate once and log
    // one event.
    page.selectItem(c.card);

    EnhanceFileViewController* feature = page.enhanceViewController();
    ASSERT_NE(feature, nullptr);
    EXPECT_EQ(page.contentBox()->currentWidget(), feature->view());
    EXPECT_EQ(feature->fileType(), c.kind);
    EXPECT_EQ(feature->delegate(), &m_delegate);
    EXPECT_EQ(RepairFileManager::defaultManager().fileType(), c.kind);
    EXPECT_FALSE(page.backBtn()->isHidden());
    EXPECT_EQ(page.backBtn()->text(), QString::fromUtf8(c.backTitle));
    EXPECT_EQ(page.pageType(), c.pageType);
    EXPECT_EQ(c.photo ? Utilities::imagePageType() : Utilities::videoPageType(), c.pageType);
    EXPECT_EQ(m_delegate.calls, QList<bool>{true});
    EXPECT_EQ(eventsOf(QString::fromUtf8(c.gaCategory)).size(), 1);
    EXPECT_EQ(topAlert(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Features, EntranceFeatureTest,
    ::testing::Values(FeatureCase{"photoEnhance", true, 2, 1, 4, "Enhance Photo Quality", "PhotoEnhancer"},
                      FeatureCase{"videoEnhance", false, 2, 1, 2, "Enhance Video Quality", "VideoEnhancer"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ColorizeCase {
    const char* name;
    bool photo;
    bool installed;
    // Feeds the page a progress report of 42 instead of starting a transfer, so the package client
    // stays idle and the check on its flags holds in this case too.
    bool downloading;
};

class EntranceColorizeTest : public EntranceTest, public ::testing::WithParamInterface<ColorizeCase> {};

// Colorization cannot run here: its card shows one alert and nothing else, with or without the
// package and while the package downloads.
TEST_P(EntranceColorizeTest, TheColorizeCardOnlySaysItIsNotAvailable)
{
    const ColorizeCase& c = GetParam();
    if (c.installed)
        installPackage(c.photo);
    EntranceViewController& page = makePage(c.photo);
    if (c.downloading)
        page.progress(false, 0, 42, c.photo ? 0 : 1); // the listener reports a download under way
    // Taken after the optional progress report, so it is 42, 100 or -1 depending on the case.
    // Whatever it is, the click on card 3 must leave it alone.
    const qint64 enhanceFace = page.item2()->progress();
    VyGALogManager::shared().clearRecordedEvents();
    // A weak pointer: had the click replaced and deleted the page, data() would be null and the
    // comparison below would fail rather than match a reused address.
    QPointer<EnhanceFileViewController> colorizer = page.colorizerViewController();
    page.selectItem(3);

    AlertWindowController* alert = topAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alertText(alert), QStringLiteral("Colorization is not available on this computer."));
    EXPECT_EQ(alert->alertStyle(), 0u);
    EXPECT_EQ(alert->rightButton()->text(), QStringLiteral("OK"));
    EXPECT_EQ(page.contentBox()->currentWidget(), page.entranceView());
    EXPECT_EQ(page.colorizerViewController(), colorizer.data());
    EXPECT_EQ(page.pageType(), 0);
    EXPECT_EQ(c.photo ? Utilities::imagePageType() : Utilities::videoPageType(), 0);
    EXPECT_TRUE(m_delegate.calls.isEmpty());
    EXPECT_TRUE(VyGALogManager::shared().recordedEvents().isEmpty());
    EXPECT_EQ(page.item2()->progress(), enhanceFace);
    expectColorizeCardUnavailable(page);
    EXPECT_FALSE(ModelHttpHelper::isDownloadingPhotoModel() || ModelHttpHelper::isDownloadingVideoModel());
    closeAlerts();
}

INSTANTIATE_TEST_SUITE_P(
    Colorize, EntranceColorizeTest,
    ::testing::Values(ColorizeCase{"photoMissing", true, false, false}, ColorizeCase{"photoInstalled", true, true, false},
                      ColorizeCase{"videoMissing", false, false, false}, ColorizeCase{"videoInstalled", false, true, false},
                      ColorizeCase{"photoDownloading", true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EntranceTest, FixCardOpensTheRepairPage)
{
    EntranceViewController& page = makePage(true);
    // Starts from 2, the value an AI page leaves behind, so that the expected 0 shows a real reset
    // and not just the fixture's default.
    Utilities::setImagePageType(2);
    page.selectItem(1);
    EXPECT_EQ(page.contentBox()->currentWidget(), page.addFileViewController());
    EXPECT_EQ(page.backBtn()->text(), QStringLiteral("Fix Photo Errors"));
    EXPECT_FALSE(page.backBtn()->isHidden());
    EXPECT_TRUE(RepairFileManager::defaultManager().isFixFunction());
    EXPECT_EQ(Utilities::imagePageType(), 0) << "back must treat this as a repair page";
    EXPECT_EQ(eventsOf(QStringLiteral("ImgRepair")).size(), 1);
    EXPECT_TRUE(m_delegate.calls.isEmpty());
}

TEST_F(EntranceTest, EnteringAgainBuildsAFreshPage)
{
    installPackage(true);
    EntranceViewController& page = makePage(true);
    page.selectItem(2);
    // Held weakly to see the deletion. Going back before the second selection is required, because
    // a card does nothing while the card view is hidden.
    QPointer<EnhanceFileViewController> first = page.enhanceViewController();
    page.backBtnAction();
    page.selectItem(2);
    EXPECT_NE(page.enhanceViewController(), first.data());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "the replaced page is deleted";
}

struct BusyCase {
    const char* name;
    bool fixing;
    bool enhancing;
};

class EntranceBusyTest : public EntranceTest, public ::testing::WithParamInterface<BusyCase> {};

// The package is installed, so only the busy flag can keep the page from opening. The checks after
// the alert go through everything a normal entry would change, from the page type to the engine's
// file type, which would become 4.
TEST_P(EntranceBusyTest, RunningWorkGivesTheInProgressAlertAndNothingElse)
{
    installPackage(true);
    EntranceViewController& page = makePage(true);
    Utilities::setIsFixing(GetParam().fixing);
    Utilities::setIsEnhancing(GetParam().enhancing);
    QPointer<EnhanceFileViewController> before = page.enhanceViewController();
    page.selectItem(2);

    AlertWindowController* alert = topAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alertText(alert),
              QStringLiteral("Other repair tasks are currently in progress. Please wait for them to finish before continuing."));
    EXPECT_EQ(page.contentBox()->currentWidget(), page.entranceView());
    EXPECT_EQ(page.enhanceViewController(), before.data());
    EXPECT_EQ(page.pageType(), 0);
    EXPECT_EQ(Utilities::imagePageType(), 0);
    EXPECT_EQ(RepairFileManager::defaultManager().fileType(), 0u);
    EXPECT_TRUE(m_delegate.calls.isEmpty());
    EXPECT_TRUE(page.backBtn()->isHidden());
}

INSTANTIATE_TEST_SUITE_P(Busy, EntranceBusyTest,
                         ::testing::Values(BusyCase{"repairRunning", true, false},
                                           BusyCase{"enhancementRunning", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the free-disk rule ----------------------------------------------------------------------

struct DiskCase {
    const char* name;
    bool photo;
    qint64 freeMiB;
    // Places an unfinished download of the other medium's package in the data folder, whose space
    // then has to be kept free as well.
    bool otherPartial;
    const char* shortfall; // nullptr: the download starts
};

class EntranceDiskTest : public EntranceTest, public ::testing::WithParamInterface<DiskCase> {};

TEST_P(EntranceDiskTest, StartsOrReportsTheShortfall)
{
    const DiskCase& c = GetParam();
    // Set before the page exists, so both the page's loading and its disk check see the same
    // amount.
    setFreeMiB(c.freeMiB);
    if (c.otherPartial)
        touch(ModelHttpHelper::dataPath() + (c.photo ? QStringLiteral("/.mds_video_mac.zip.download")
                                                     : QStringLiteral("/.mds_photo_mac.zip.download")));
    EntranceViewController& page = makePage(c.photo);
    page.selectItem(2);

    // Set by the click itself, before the disk check decides: it is expected for a started
    // download and for a refused one.
    EXPECT_EQ(page.aGAClickStartDownloadIndex(), c.photo ? 4 : 2);
    if (!c.shortfall) {
        EXPECT_EQ(topAlert(), nullptr);
        EXPECT_EQ(page.item2()->progress(), 0);
        expectColorizeCardUnavailable(page);
        EXPECT_TRUE(waitForDownloadFlag(c.photo));
        drainFailedDownload();
        return;
    }
    AlertWindowController* alert = topAlert();
    ASSERT_NE(alert, nullptr);
    // Volume name and shortfall are put in by the test through the same helper the user-visible
    // text relies on, so the test does not depend on the name of the machine's drive.
    const QString expected =
        QStringLiteral("An additional %1 of free disk space is needed to download the required components. "
                       "Please free up enough space on %2 drive and try again.")
            .arg(QString::fromUtf8(c.shortfall), Utilities::volumeNameForPath(ModelHttpHelper::dataPath()));
    EXPECT_EQ(alertText(alert), expected);
    EXPECT_EQ(alert->alertStyle(), 6u);
    // A refused start leaves the card at -1, so the user can free space and click it again.
    EXPECT_EQ(page.item2()->progress(), -1);
    expectColorizeCardUnavailable(page);
    EXPECT_FALSE(ModelHttpHelper::isDownloadingPhotoModel());
    EXPECT_FALSE(ModelHttpHelper::isDownloadingVideoModel());
}

// Photo alone needs 2700 MiB: 2700 starts, 2699 is 1 MiB short and 2600 is 100 MB short. Video
// alone needs 2410. With the other package half loaded either medium needs 4810, which is 2700 +
// 2410 less 300 that is counted once. So 2800 free leaves 2010 MiB missing, 2010 / 1024 = 1.96 GB.
// A gap of exactly 1 MiB reads "1,024 KB" because the next unit starts only above 1024.
INSTANTIATE_TEST_SUITE_P(
    Disk, EntranceDiskTest,
    ::testing::Values(DiskCase{"photo2800Starts", true, 2800, false, nullptr},
                      DiskCase{"photo2600Short100", true, 2600, false, "100 MB"},
                      DiskCase{"photo2700LeavesExactlyTheReserve", true, 2700, false, nullptr},
                      DiskCase{"photo2699Short1", true, 2699, false, "1,024 KB"},
                      DiskCase{"photoOtherPartial2800", true, 2800, true, "1.96 GB"},
                      DiskCase{"photoOtherPartial4810Starts", true, 4810, true, nullptr},
                      DiskCase{"photoOtherPartial4809Short1", true, 4809, true, "1,024 KB"},
                      DiskCase{"photoNothingFree", true, 0, false, "2.64 GB"},
                      DiskCase{"video2410Starts", false, 2410, false, nullptr},
                      DiskCase{"video2409Short1", false, 2409, false, "1,024 KB"},
                      DiskCase{"videoOtherPartial4809Short1", false, 4809, true, "1,024 KB"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EntranceTest, UnreadableVolumeCountsAsNoSpace)
{
    // An empty optional means the volume could not be read. The result is the full need of 2700
    // MiB, 2700 / 1024 = 2.64 GB, the same as with nothing free.
    Utilities::setFreeSpaceSourceForTesting([](const QString&) { return std::optional<quint64>(); });
    EntranceViewController& page = makePage(true);
    page.selectItem(2);
    ASSERT_NE(topAlert(), nullptr);
    EXPECT_TRUE(alertText(topAlert()).startsWith(QStringLiteral("An additional 2.64 GB ")));
}

TEST_F(EntranceTest, DiskRuleAsksTheVolumeThatWillHoldThePackage)
{
    // Records each path the rule asks about. Expecting exactly one keeps the check to a single
    // volume, and the result is the pretended free space less the photo package's space.
    QStringList asked;
    Utilities::setFreeSpaceSourceForTesting([&asked](const QString& path) {
        asked.append(path);
        return std::optional<quint64>(100 * 1024 * MiB);
    });
    EXPECT_EQ(EntranceViewController::ciPanSizePhoto(), qint64(100 * 1024 * MiB) - EntranceViewController::kPhotoPackageSpace);
    ASSERT_EQ(asked.size(), 1);
    // The data folder does not exist yet: its nearest existing parent names the volume.
    EXPECT_TRUE(ModelHttpHelper::dataPath().startsWith(asked.first())) << asked.first().toStdString();
    EXPECT_TRUE(QFileInfo::exists(asked.first()));
}

TEST_F(EntranceTest, InstalledPackageRefillsTheCardsInsteadOfDownloading)
{
    EntranceViewController& page = makePage(true);
    // A first download is started and allowed to fail so that the card stands at -1, as it would
    // for a user who tries again.
    startDownload(page);
    drainFailedDownload();
    ASSERT_EQ(page.item2()->progress(), -1);
    // The package arrived some other way (the AI hub) before the user tried again.
    installPackage(true);
    // The click finds the package before it looks at the disk or the network. It only refills the
    // cards to 100; the enhancement page opens with a further click.
    page.selectItem(2);
    EXPECT_EQ(topAlert(), nullptr);
    EXPECT_EQ(page.contentBox()->currentWidget(), page.entranceView());
    EXPECT_EQ(page.item2()->progress(), 100);
    expectColorizeCardUnavailable(page);
    EXPECT_FALSE(ModelHttpHelper::isDownloadingPhotoModel());
}

// --- the download's listener calls ----------------------------------------------------------

struct ListenerCase {
    const char* name;
    // True for the final call of a download, false for a progress report. The code counts only in
    // the first case and the percentage only in the second.
    bool end;
    qint64 code;
    qint64 percent;
    // Puts the package on disk before the final call, since the card's 100 after a success comes
    // with an installed package.
    bool installAtEnd;
    qint64 cards;
    const char* text;
    bool failureAlert;
    // End of the event label: a group digit, followed by the code when the download failed.
    const char* gaSuffix; // nullptr: no download event
};

class EntranceListenerTest : public EntranceTest, public ::testing::WithParamInterface<ListenerCase> {};

TEST_P(EntranceListenerTest, AppliesTheCallToBothCards)
{
    const ListenerCase& c = GetParam();
    EntranceViewController& page = makePage(true);
    // Progress makes sense only for a running download, and the later click must find one in order
    // to ask about cancelling. The end cases call the listener without a real transfer, so no
    // second end can get in between.
    if (!c.end)
        startDownload(page);
    if (c.installAtEnd)
        installPackage(true);
    EXPECT_TRUE(page.progress(c.end, c.code, c.percent, 0));

    EXPECT_EQ(page.item2()->progress(), c.cards);
    expectColorizeCardUnavailable(page);
    EXPECT_EQ(page.item2()->buttonLabelView()->text(), QString::fromUtf8(c.text));
    // The repair card takes no part in the download and stays at 100 throughout.
    EXPECT_EQ(page.item1()->progress(), 100);
    EXPECT_EQ(EntranceViewController::openFailureAlert() != nullptr, c.failureAlert);
    if (c.failureAlert) {
        EXPECT_EQ(alertText(EntranceViewController::openFailureAlert()),
                  QStringLiteral("Download failed due to a network error. Please check your network connection and try again."));
    }
    const QList<VyGALogEvent> events = eventsOf(QStringLiteral("EnhancerDownload"));
    if (c.gaSuffix) {
        ASSERT_EQ(events.size(), 1);
        EXPECT_TRUE(events.first().label.endsWith(QString::fromUtf8(c.gaSuffix))) << events.first().label.toStdString();
    } else {
        EXPECT_TRUE(events.isEmpty());
    }
    closeAlerts();

    // What the AI cards do now.
    page.selectItem(2);
    if (c.installAtEnd) {
        EXPECT_EQ(page.contentBox()->currentWidget(), page.enhanceViewController()->view());
    } else if (!c.end) {
        ASSERT_NE(topAlert(), nullptr) << "a running download asks to cancel";
        EXPECT_EQ(alertText(topAlert()), QStringLiteral("Are you sure you want to cancel the download?"));
        // The right button declines to cancel, so the real transfer goes on to its failure, which
        // is then drained.
        topAlert()->rightButtonAction();
        drainFailedDownload();
    } else {
        // Missing again: the card starts a new download.
        EXPECT_EQ(page.item2()->progress(), 0);
        EXPECT_TRUE(waitForDownloadFlag(true));
        drainFailedDownload();
    }
}

// In endNetworkFailed the call is (true, -1001, 37): the 37 is dropped, the card returns to -1 and
// "Download", and the label ends in "_2_-1001". Code 7 falls in the same group and gives "_2_7",
// while -10101 gets group 3. Only success logs no code and shows no alert.
INSTANTIATE_TEST_SUITE_P(
    Listener, EntranceListenerTest,
    ::testing::Values(
        ListenerCase{"progress42", false, 0, 42, false, 42, "Downloading 42%", false, nullptr},
        ListenerCase{"endSuccess", true, 0, 100, true, 100, "Start", false, "_0"},
        ListenerCase{"endUnpackFailed", true, -10101, 99, false, -1, "Download", true, "_3_-10101"},
        ListenerCase{"endNetworkFailed", true, -1001, 37, false, -1, "Download", true, "_2_-1001"},
        ListenerCase{"endOtherCode", true, 7, 0, false, -1, "Download", true, "_2_7"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EntranceTest, ProgressBeforeSuccessShowsOnBothCards)
{
    EntranceViewController& page = makePage(false);
    // Starts a real download whose end needs the main queue. The loop never runs that queue, so
    // the values 0, 13 and 99 are seen undisturbed.
    page.selectItem(2);
    // The start's own failure end is still queued; progress calls come first here.
    for (qint64 percent : {0, 13, 99}) {
        page.progress(false, 0, percent, 1);
        EXPECT_EQ(page.item2()->progress(), percent);
        expectColorizeCardUnavailable(page);
    }
    drainFailedDownload();
}

TEST_F(EntranceTest, OneFailureAlertAtATime)
{
    EntranceViewController& page = makePage(true);
    // The final call works without a started download. The second failure has another code on
    // purpose: whatever the cause, an open failure alert is reused.
    page.progress(true, -1001, 0, 0);
    AlertWindowController* first = EntranceViewController::openFailureAlert();
    ASSERT_NE(first, nullptr);
    page.progress(true, -10101, 0, 0);
    EXPECT_EQ(EntranceViewController::openFailureAlert(), first);
    EXPECT_EQ(topAlert(), first) << "no second alert was stacked";
    // Closing has to clear the remembered alert, otherwise later failures would be swallowed.
    first->rightButtonAction();
    EXPECT_EQ(EntranceViewController::openFailureAlert(), nullptr);
    page.progress(true, -1001, 0, 0);
    EXPECT_NE(EntranceViewController::openFailureAlert(), nullptr) << "after it closed, a new failure shows again";
}

TEST_F(EntranceTest, PackageClientFailureEndsInTheFailureAlert)
{
    // The whole path without a hand-made listener call: the package client fails with -1003,
    // reports on the main queue, and the page turns this into card state, alert and label
    // "_2_-1003".
    EntranceViewController& page = makePage(true);
    startDownload(page);
    EXPECT_TRUE(TestSupport::waitUntil([] { return EntranceViewController::openFailureAlert() != nullptr; }));
    EXPECT_EQ(page.item2()->progress(), -1);
    expectColorizeCardUnavailable(page);
    const QList<VyGALogEvent> events = eventsOf(QStringLiteral("EnhancerDownload"));
    ASSERT_FALSE(events.isEmpty());
    EXPECT_TRUE(events.first().label.endsWith(QStringLiteral("_2_-1003")));
    closeAlerts();
}

// --- stopping the download -------------------------------------------------------------------

struct StopCase {
    const char* name;
    // Presses one of the question's buttons or closes it; a callable, so the same test body serves
    // all three answers.
    std::function<void(AlertWindowController*)> answer;
    bool stops;
};

class EntranceStopTest : public EntranceTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(EntranceStopTest, StopOrCloseSuspendsCancelKeepsIt)
{
    const StopCase& c = GetParam();
    EntranceViewController& page = makePage(true);
    startDownload(page);
    auto downloader = std::make_shared<RecordingDownloader>();
    // Put into Running first, so that a suspension shows as a change of state and the kept
    // download can be told from an untouched one.
    downloader->resume();
    // Hands the page a counting downloader in place of the client's own, which still runs and ends
    // by itself. That is why every case finishes with drainFailedDownload, even after a stop.
    page.downloadObjPhoto(downloader);
    ASSERT_EQ(page.downloadObj(), downloader);

    page.selectItem(2);
    AlertWindowController* question = topAlert();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(alertText(question), QStringLiteral("Are you sure you want to cancel the download?"));
    EXPECT_EQ(question->alertStyle(), 5u);
    c.answer(question);

    EXPECT_EQ(downloader->suspendCalls, c.stops ? 1 : 0);
    EXPECT_EQ(downloader->state(), c.stops ? VyFileDownloader::State::Suspended : VyFileDownloader::State::Running);
    EXPECT_EQ(page.item2()->progress(), c.stops ? -1 : 0);
    expectColorizeCardUnavailable(page);
    // The flag drops within the answer itself, not when the transfer ends, so a new start is
    // possible straight away.
    EXPECT_EQ(ModelHttpHelper::isDownloadingPhotoModel(), !c.stops);
    const QList<VyGALogEvent> events = eventsOf(QStringLiteral("EnhancerDownload"));
    if (c.stops) {
        ASSERT_EQ(events.size(), 1);
        // A stop is logged as an end of its own, group 1 with the code -20202, although the
        // listener was not called.
        EXPECT_TRUE(events.first().label.endsWith(QStringLiteral("_1_-20202")));
    } else {
        EXPECT_TRUE(events.isEmpty());
    }
    drainFailedDownload();
}

// The left button and closing the window both stop the download; only the right button keeps it.
// The question asked when going back is the other way round: there the right button goes on and
// closing changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Stop, EntranceStopTest,
    ::testing::Values(StopCase{"stop", [](AlertWindowController* a) { a->leftButtonAction(); }, true},
                      StopCase{"closed", [](AlertWindowController* a) { a->closeAction(); }, true},
                      StopCase{"cancel", [](AlertWindowController* a) { a->rightButtonAction(); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EntranceTest, AfterStopANewStartGoesThrough)
{
    EntranceViewController& page = makePage(true);
    startDownload(page);
    page.selectItem(2);
    ASSERT_NE(topAlert(), nullptr);
    topAlert()->leftButtonAction();
    EXPECT_FALSE(ModelHttpHelper::isDownloadingPhotoModel()) << "a stopped package is not marked as downloading";

    // The same click that would have asked about cancelling now starts again at 0, because the
    // stop cleared the downloading state.
    page.selectItem(2);
    EXPECT_EQ(topAlert(), nullptr);
    EXPECT_EQ(page.item2()->progress(), 0);
    EXPECT_TRUE(waitForDownloadFlag(true)) << "the new start began a download";
    drainFailedDownload();
}

TEST_F(EntranceTest, StopBeforeTheDownloaderIsKnownSuspendsItOnArrival)
{
    EntranceViewController& page = makePage(true);
    startDownload(page);
    // The question is answered before any downloader was handed over, so there is nothing to
    // suspend yet and the page has to remember the stop.
    page.selectItem(2);
    ASSERT_NE(topAlert(), nullptr);
    topAlert()->leftButtonAction();
    EXPECT_EQ(page.downloadObj(), nullptr);

    // An object of another class is ignored, and it does not use up the remembered stop either:
    // the real downloader that follows is still suspended.
    page.downloadObj(std::make_shared<QObject>());
    EXPECT_EQ(page.downloadObj(), nullptr) << "only a downloader is kept";

    auto downloader = std::make_shared<RecordingDownloader>();
    downloader->resume();
    page.downloadObjPhoto(downloader);
    EXPECT_EQ(page.downloadObj(), downloader);
    EXPECT_EQ(downloader->suspendCalls, 1);
    EXPECT_EQ(downloader->state(), VyFileDownloader::State::Suspended);

    // Only that one: a later downloader of a new start runs on.
    auto next = std::make_shared<RecordingDownloader>();
    // The remembered stop was spent on the first downloader; otherwise every later start would be
    // suspended on arrival.
    page.downloadObjPhoto(next);
    EXPECT_EQ(next->suspendCalls, 0);
    drainFailedDownload();
}

// --- back ------------------------------------------------------------------------------------

TEST_F(EntranceTest, BackWithNothingHeldReturnsWithoutAsking)
{
    // The engine's lists are empty after the reset, so there is nothing to lose and no question is
    // due.
    EntranceViewController& page = makePage(true);
    page.selectItem(1);
    page.backBtnAction();
    EXPECT_EQ(topAlert(), nullptr);
    EXPECT_EQ(page.contentBox()->currentWidget(), page.entranceView());
    EXPECT_TRUE(page.backBtn()->isHidden());
    EXPECT_EQ(page.pageType(), 0);
}

struct BackCase {
    const char* name;
    std::function<void(AlertWindowController*)> answer;
    bool goesOn;
};

class EntranceBackTest : public EntranceTest, public ::testing::WithParamInterface<BackCase> {};

TEST_P(EntranceBackTest, HeldFilesAskFirst)
{
    const BackCase& c = GetParam();
    EntranceViewController& page = makePage(true);
    page.selectItem(1);
    RepairFileManager& engine = RepairFileManager::defaultManager();
    // A single repaired result is enough for the question; no file on disk is needed.
    engine.repairedImageModels().append(RepairedFileModel::create());
    page.backBtnAction();

    AlertWindowController* question = topAlert();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(alertText(question),
              QStringLiteral("Are you sure you want to return to the homepage? Your current progress will not be saved."));
    EXPECT_EQ(question->alertStyle(), 4u);
    c.answer(question);

    if (c.goesOn) {
        EXPECT_EQ(page.contentBox()->currentWidget(), page.entranceView());
        EXPECT_TRUE(page.backBtn()->isHidden());
        // The view changes at once but the list is emptied by way of the repair queue, so this has
        // to be waited for.
        EXPECT_TRUE(TestSupport::waitUntil([&] { return engine.repairedImageModels().isEmpty(); }));
    } else {
        EXPECT_EQ(page.contentBox()->currentWidget(), page.addFileViewController());
        EXPECT_FALSE(page.backBtn()->isHidden());
        // Lets queued work run first, so a clearing wrongly queued after a refusal would have
        // happened before the size is checked.
        engine.repairQueue().sync([] {});
        EXPECT_EQ(engine.repairedImageModels().size(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Back, EntranceBackTest,
    ::testing::Values(BackCase{"ok", [](AlertWindowController* a) { a->rightButtonAction(); }, true},
                      BackCase{"cancel", [](AlertWindowController* a) { a->leftButtonAction(); }, false},
                      BackCase{"closed", [](AlertWindowController* a) { a->closeAction(); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct AIBackCase {
    const char* name;
    // Whether a photo file is in the engine. Without one the page goes back unasked, yet the
    // results folder and the frame cache must still be removed.
    bool held;
};

class EntranceAIBackTest : public EntranceTest, public ::testing::WithParamInterface<AIBackCase> {};

TEST_P(EntranceAIBackTest, FromAnAIPageTheMediumsFilesResultsAndFrameCacheGo)
{
    const bool held = GetParam().held;
    installPackage(true);
    EntranceViewController& page = makePage(true);
    // The colorize page is reached only from here while the colorizers are unavailable.
    page.colorizerEnter();
    ASSERT_EQ(Utilities::imagePageType(), 2);

    RepairFileManager& engine = RepairFileManager::defaultManager();
    if (held)
        engine.repairImageModels().append(FileModel::create());
    // A file of the other medium. In the case with nothing held it must not bring up the question,
    // and in both cases it must survive.
    engine.repairVideoModels().append(FileModel::create());
    QTemporaryDir results;
    touch(results.path() + QStringLiteral("/out.png"));
    engine.setEnhancedFolderImagepath(results.path());
    const QString mccache = Paths::temporaryDirectory() + QStringLiteral("/mccache");
    touch(mccache + QStringLiteral("/1.jpg"));
    MainWindowControler::setIsEnhancedFile(1);
    int stopped = 0;
    // The block writes to a local variable by reference, so the observer is removed before the
    // test's scope ends.
    const auto observer = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("EnhancementStoppedNotification"), [&stopped](const QString&, const QVariantMap&, const void*) { ++stopped; });

    page.backBtnAction();
    if (held) {
        ASSERT_NE(topAlert(), nullptr);
        topAlert()->rightButtonAction();
    } else {
        EXPECT_EQ(topAlert(), nullptr);
    }
    NotificationCenter::defaultCenter().removeObserver(observer);

    EXPECT_EQ(page.contentBox()->currentWidget(), page.entranceView());
    EXPECT_EQ(stopped, held ? 1 : 0) << "posted only on the confirmed path";
    EXPECT_TRUE(engine.repairImageModels().isEmpty());
    EXPECT_EQ(engine.repairVideoModels().size(), 1) << "the other medium's files stay";
    EXPECT_FALSE(QFileInfo::exists(results.path()));
    EXPECT_FALSE(QFileInfo::exists(mccache));
    EXPECT_FALSE(MainWindowControler::getIsEnhancedFile());
}

INSTANTIATE_TEST_SUITE_P(AIBack, EntranceAIBackTest,
                         ::testing::Values(AIBackCase{"filesHeld", true}, AIBackCase{"nothingHeld", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EntranceTest, RepairPageListsEmptyOnlyAfterTheRunningStep)
{
    EntranceViewController& page = makePage(true);
    page.selectItem(1);
    QPointer<AddFileViewController> oldPage = page.addFileViewController();
    RepairFileManager& engine = RepairFileManager::defaultManager();
    auto held = FileModel::create();
    engine.repairImageModels().append(held);

    // A repair step in flight on the repair queue, which might still file its result.
    std::promise<void> gate;
    // A shared future can be copied into the queued block, which then waits on its own handle.
    std::shared_future<void> open = gate.get_future().share();
    std::atomic<bool> stepRunning{false};
    engine.repairQueue().async([open, &stepRunning] {
        stepRunning = true;
        open.wait();
    });
    // Opens the gate on the call or, if an ASSERT leaves the test early, when the scope ends, so
    // the queue is free again before TearDown syncs with it. The done flag prevents a second
    // set_value, which would throw.
    struct Opener {
        std::promise<void>& gate;
        bool done = false;
        void operator()() { if (!done) { done = true; gate.set_value(); } }
        ~Opener() { (*this)(); }
    } opener{gate};
    // The block must already be running: only then is the clearing queued by the back action
    // certain to wait behind it.
    while (!stepRunning)
        QThread::yieldCurrentThread();

    page.backBtnAction();
    ASSERT_NE(topAlert(), nullptr);
    topAlert()->rightButtonAction();

    EXPECT_EQ(page.contentBox()->currentWidget(), page.entranceView());
    ASSERT_NE(page.addFileViewController(), nullptr);
    EXPECT_NE(page.addFileViewController(), oldPage.data()) << "a new repair page at once";
    EXPECT_EQ(engine.repairImageModels().size(), 1) << "nothing is emptied under the running step";
    // Makes two entries in the list. Both have to go, which works only if the emptying comes after
    // the running step and not at the moment of the answer.
    engine.repairImageModels().append(FileModel::create()); // the step files its result late
    opener();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return engine.repairImageModels().isEmpty(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(oldPage.isNull()) << "the replaced page is deleted on the main thread";
}

TEST_F(EntranceTest, RepairPageOfAnotherMediumIsLeftAlone)
{
    EntranceViewController& page = makePage(true);
    page.selectItem(1);
    AddFileViewController* repairPage = page.addFileViewController();
    // The page shows photos while the sidebar now stands on video, so the update is meant for
    // another page and must not rebuild this one.
    NavigationItemView::setCurrentFunction(0);
    page.updateRepairView();
    EXPECT_EQ(page.addFileViewController(), repairPage);
}

// --- rebuilding on the import sheet's notifications ------------------------------------------

struct RebuildCase {
    const char* name;
    // The address of the global string, not a copy: it can be taken before the string is
    // constructed, and the test compares it to tell the enhance notification from the colour one.
    const QString* notification;
    quint64 currentFunction;
    bool rebuilt;
};

class EntranceRebuildTest : public EntranceTest, public ::testing::WithParamInterface<RebuildCase> {};

// Photo and video entrance pages may both listen to these notifications, so the current function
// decides who reacts. A rebuilt page has to be a new object of the right type, 4 or 5, and become
// the visible one.
TEST_P(EntranceRebuildTest, RebuildsOnlyForTheCurrentMedium)
{
    const RebuildCase& c = GetParam();
    EntranceViewController& page = makePage(true);
    NavigationItemView::setCurrentFunction(c.currentFunction);
    const bool enhance = c.notification == &KBackEnhanceImageViewNotification;
    QPointer<EnhanceFileViewController> before = enhance ? page.enhanceViewController() : page.colorizerViewController();
    NotificationCenter::defaultCenter().post(*c.notification);
    QCoreApplication::processEvents();
    EnhanceFileViewController* after = enhance ? page.enhanceViewController() : page.colorizerViewController();
    EXPECT_EQ(after != before.data(), c.rebuilt);
    if (c.rebuilt) {
        EXPECT_EQ(after->fileType(), enhance ? 4u : 5u);
        EXPECT_EQ(page.contentBox()->currentWidget(), after->view());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rebuild, EntranceRebuildTest,
    ::testing::Values(RebuildCase{"enhancePhoto", &KBackEnhanceImageViewNotification, 1, true},
                      RebuildCase{"colorPhoto", &KBackColorImageViewNotification, 1, true},
                      RebuildCase{"enhanceWhileVideo", &KBackEnhanceImageViewNotification, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- clicks ----------------------------------------------------------------------------------

QPoint centreInWindow(QWidget* widget)
{
    // The clicks go to the native window and not to a widget, so they need window coordinates. Qt
    // then finds the widget under the point for each press, as it does for a real mouse.
    return widget->mapTo(widget->window(), widget->rect().center());
}

TEST_F(EntranceTest, DoubleClickOnADownloadCardActsOnce)
{
    // The package is already downloading (the AI hub started it), so the start only attaches this
    // page and no end of the download comes in between the two clicks.
    ModelHttpHelper::setIsDownloadingPhotoModel(true);
    EntranceViewController& page = makePage(true);
    QWidget* window = page.view()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {}, centreInWindow(page.item2()->view()));
    EXPECT_EQ(page.item2()->progress(), 0) << "the download started";
    EXPECT_EQ(topAlert(), nullptr) << "and the second click did not ask to cancel it";
    // No real transfer exists that would clear this flag, and TearDown waits until both flags are
    // off.
    ModelHttpHelper::setIsDownloadingPhotoModel(false);
}

TEST_F(EntranceTest, DoubleClickOnAnInstalledCardOpensItsPageOnce)
{
    installPackage(true);
    EntranceViewController& page = makePage(true);
    QWidget* window = page.view()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The second press arrives when the page may already have changed. One delegate call and one
    // event show that it neither opens the page again nor counts twice.
    QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {}, centreInWindow(page.item2()->view()));
    QCoreApplication::processEvents();
    EXPECT_EQ(page.contentBox()->currentWidget(), page.enhanceViewController()->view());
    EXPECT_EQ(m_delegate.calls, QList<bool>{true});
    EXPECT_EQ(eventsOf(QStringLiteral("PhotoEnhancer")).size(), 1) << "the usage counter counts once";
}

// Counts presses sent to the filtered object and lets them through by returning false. The
// double-click type is included because Qt delivers the second press of a double click under that
// type.
class PressCounter : public QObject {
public:
    int presses = 0;
protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
            ++presses;
        return false;
    }
};

TEST_F(EntranceTest, DoubleClickOnTheFixCardActsOnceAndNothingReachesTheRepairPage)
{
    EntranceViewController& page = makePage(true);
    QWidget* window = page.view()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    PressCounter counter;
    page.addFileViewController()->installEventFilter(&counter);
    // The first press can bring the repair page under the pointer, so the second one could land
    // there and set off an import. The count of 0 shows that it is held back.
    QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {}, centreInWindow(page.item1()->view()));
    QCoreApplication::processEvents();
    EXPECT_EQ(page.contentBox()->currentWidget(), page.addFileViewController());
    EXPECT_EQ(eventsOf(QStringLiteral("ImgRepair")).size(), 1);
    EXPECT_EQ(counter.presses, 0);

    // A later click is a new sequence and reaches the page.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, centreInWindow(page.addFileViewController()));
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.presses, 1);
}

TEST_F(EntranceTest, CardsDoNothingWhileHidden)
{
    installPackage(true);
    EntranceViewController& page = makePage(true);
    page.selectItem(1);
    // The package is installed, so from the visible card view this call would open the enhancement
    // page and reach the delegate; here the repair page covers the cards.
    page.selectItem(2);
    EXPECT_EQ(page.contentBox()->currentWidget(), page.addFileViewController());
    EXPECT_TRUE(m_delegate.calls.isEmpty());
}

// --- size texts --------------------------------------------------------------------------------

struct SizeCase {
    const char* name;
    quint64 bytes;
    const char* text;
};

class SizeTextTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeTextTest, FormatsInTheUsersLocale)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(Utilities::fileSizeStringFromBytes(GetParam().bytes), QString::fromUtf8(GetParam().text));
}

// A unit is left only above 1024 of it: 1024 stays "1,024 B", while 1025 becomes 1025 / 1024 =
// 1.001, shown as "1 KB". At most two decimals are kept, so 1365 / 1024 = 1.333 gives "1.33 KB",
// and trailing zeros are dropped. TB is the largest unit used here: 2^50 bytes read "1,024 TB".
INSTANTIATE_TEST_SUITE_P(Sizes, SizeTextTest,
                         ::testing::Values(SizeCase{"zero", 0, "0 B"}, SizeCase{"kibibyteStaysBytes", 1024, "1,024 B"},
                                           SizeCase{"justAbove", 1025, "1 KB"}, SizeCase{"oneAndAHalfK", 1536, "1.5 KB"},
                                           SizeCase{"mebibyteInK", 1048576, "1,024 KB"},
                                           SizeCase{"oneAndAHalfM", 1572864, "1.5 MB"},
                                           SizeCase{"reserve", 314572800, "300 MB"},
                                           SizeCase{"thirdOfK", 1365, "1.33 KB"},
                                           SizeCase{"pebibyteInT", 1ULL << 50, "1,024 TB"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SizeText, GroupsByTheLocale)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(Utilities::fileSizeStringFromBytes(1024), QStringLiteral("1.024 B"));
    EXPECT_EQ(Utilities::fileSizeStringFromBytes(1536), QStringLiteral("1,5 KB"));
    // The default locale belongs to the whole process, so it is put back for the tests that expect
    // English separators.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// --- grabs of a card ---------------------------------------------------------------------------

TEST(HomeItemGrabs, CardRendersItsThreeStates)
{
    // Optional folder for keeping the pictures to look at; when the variable is unset, the test
    // only compares them in memory.
    const QString folder = qEnvironmentVariable("MQ_CARD_GRABS_DIR");
    HomeItemView item;
    VySelectView* card = item.view();
    // The item is built without an entrance page, so the frame is set here, with the radius, width
    // and colour that the card test expects from the page.
    card->setBackgroundColor(VyTColor(QColor(Qt::white)));
    card->setCornerRadius(12);
    card->setBorderWidth(2);
    card->setBorderColor(VyTColor(QColor(197, 213, 255)));
    item.titleLabelView()->setText(QStringLiteral("Enhance Photo Quality"));
    item.infoLabelView()->setText(QStringLiteral("Improve unclear or blurry photos"));
    item.setImageName(QStringLiteral("FixPhotoError1"));
    item.showImage();
    QImage previous;
    for (const auto& [name, progress] : {std::pair{"start", qint64(100)}, std::pair{"download", qint64(-1)},
                                         std::pair{"progress", qint64(42)}}) {
        item.setProgress(progress);
        const QImage image = card->grab().toImage();
        ASSERT_FALSE(image.isNull());
        // Each picture is compared with the one before it, the first with an empty image. This
        // shows that every change of state alters the drawing, not that the drawing is correct.
        EXPECT_NE(image, previous) << name;
        previous = image;
        if (!folder.isEmpty())
            image.save(folder + QStringLiteral("/card-%1.png").arg(QString::fromLatin1(name)));
    }
}

} // namespace
