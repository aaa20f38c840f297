// The workspace's model package check, its download panel and failure sheet, and the page's
// cache folder.
#include "WorkspaceSupport.h"

#include "../../fakes/FakeHttpServer.h"
#include "CustomUI/View/GradientProgressView.h"
#include "CustomUI/View/TrackingAreaView.h"
#include "Bundle.h"
#include "NotificationCenter.h"
#include "RealFixtures.h"
#include "ViewController/AIEnhanceAddFileViewController/AIEnhanceAddFileViewController.h"
#include "CustomUI/View/NavigationItemView.h"
#include "WindowController/ImportWindowController.h"
#include <ZuDizudor/VyFileDownloader.h>
#include <ZuDizudor/VyTButton.h>

#include <QCryptographicHash>

using namespace WorkspaceTest;

namespace {

// Checks how a workspace page reacts when its model package is present, missing, arriving or
// failing to arrive, and how it looks after its cache folder. Tests put empty entry files under
// the data path or delete them, build a page with pageOfType, then read its panel, start button
// and alert. A download is played by a fake HTTP server, by direct calls to the page's progress(),
// or by both. Page updates are queued, so a test turns the event loop before reading the panel.
// The download flags, digests and source setting are shared by the whole process, so TearDown puts
// them back.
const QStringList kPhotoEntries = {"KX_DENOISINGx4", "KX_DEOLDIFY.zip", "KX_FACE_DETECTOR",
                                   "KX_FACE_ENHANCEMENT", "KX_FACE_ENHANCEMENT.zip", "KX_GENERALx4"};
// Shares KX_DEOLDIFY.zip and KX_FACE_DETECTOR with the photo list, so installing the video entries
// also creates those two photo entries, but not the other four.
const QStringList kVideoEntries = {"KX_ANIMEx4", "KX_ANIMEx4.zip", "KX_DEOLDIFY.zip", "KX_FACE_DETECTOR",
                                   "KX_FACE_DETECTOR.zip", "KX_FAST2x2", "KX_FAST2x2.zip", "KX_FAST2x4",
                                   "KX_FAST2x4.zip", "KX_FAST_FACE", "KX_FAST_FACE.zip"};

void touch(const QString& path)
{
    // The parent folders come first because QFile creates no directories. WriteOnly truncates, so
    // touching an existing file empties it. An empty plain file is enough for the presence check,
    // even for entries that the served zip holds as folders.
    QDir().mkpath(QFileInfo(path).path());
    QFile(path).open(QIODevice::WriteOnly);
}

// Warnings logged while it lives.
class WarningLog
{
public:
    // Clears the lines before installing the handler, so nothing from an earlier test is found.
    // The list is shared, so a second instance would also wipe the lines of the first.
    WarningLog() { s_lines.clear(), m_previous = qInstallMessageHandler(&WarningLog::handle); }
    // Puts back the handler that was active before, so messages after this scope go where they
    // went earlier.
    ~WarningLog() { qInstallMessageHandler(m_previous); }
    bool contains(const QString& part) const
    {
        // Matches any part of a line, so a test can look for a folder name without knowing the
        // whole message.
        return std::any_of(s_lines.begin(), s_lines.end(), [&](const QString& l) { return l.contains(part); });
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        // Other message types are dropped, and warnings are not passed on to the previous handler,
        // so neither reaches the usual output while the log lives.
        if (type == QtWarningMsg)
            s_lines.append(message);
    }
    // Static because Qt takes a plain function pointer as handler, which carries no object to
    // store the lines in.
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

// Base of the package tests. It adds package files, page building and a download source to the
// shared fixture, and undoes the process-wide download state afterwards.
class ModelCheckTest : public Fixture
{
protected:
    void SetUp() override
    {
        // The base set-up runs first, so the setting written below is the one in force when a test
        // builds its page.
        Fixture::SetUp();
        // A source that names no server unless a test serves one.
        UserDefaults::standard().setValue(QStringLiteral("ModelDownloadBaseURL"), QStringLiteral("https://packages.invalid"));
    }

    void TearDown() override
    {
        // Ends a download that a test left stalled, before the flags are cleared and the base
        // fixture is taken down.
        for (quint64 kind : {0u, 1u})
            ModelHttpHelper::cancelDownload(kind);
        // The flags are static: one left at true would make the next test's page join a download
        // that no longer runs instead of starting its own.
        ModelHttpHelper::setIsDownloadingPhotoModel(false);
        ModelHttpHelper::setIsDownloadingVideoModel(false);
        ModelHttpHelper::setPackageDigestsForTesting({}, {});
        UserDefaults::standard().removeObject(QStringLiteral("ModelDownloadBaseURL"));
        Fixture::TearDown();
    }

    // Deletes the whole mds folder, which holds the video entries too. A test that needs the video
    // package must install it after this call.
    static void removePhotoPackage() { QDir(ModelHttpHelper::dataPath() + "/mds").removeRecursively(); }
    static void installVideoPackage()
    {
        for (const QString& entry : kVideoEntries)
            touch(ModelHttpHelper::dataPath() + "/mds/" + entry);
    }
    // Only one entry has to go for the package to count as missing.
    static void removeVideoPackage() { QFile::remove(ModelHttpHelper::dataPath() + "/mds/KX_FAST2x2"); }

    // A source that answers nothing: the download stays running until the test ends it.
    void serveStalledPackages(FakeHttp::Server& server)
    {
        // The reply is marked as stalled, so the server counts the request while the package does
        // not arrive. Completion then comes from the test's own progress() call.
        server.setHandler([](const FakeHttp::Request&) {
            FakeHttp::Response reply;
            reply.stall = true;
            return reply;
        });
        UserDefaults::standard().setValue(QStringLiteral("ModelDownloadBaseURL"), server.baseURL() + "/");
    }

    // A clip the page only names: a video page's set-up reads no frame of it.
    std::shared_ptr<FileModel> clip(const QString& name = "clip.mp4")
    {
        // The file is empty, so its dimensions can't be read from it and are set by hand below.
        touch(dir.filePath("src/" + name));
        auto file = FileModel::create();
        file->setFilePath(dir.filePath("src/" + name));
        file->setSize(QSizeF(64, 48));
        file->setFileNum(1);
        return file;
    }

    std::unique_ptr<EnhancedFileViewController> pageOfType(qint64 type)
    {
        // Types 4 and 5 are photo pages and get a real picture. The other types used here, 2 and
        // 3, are video pages and get the empty clip.
        return page(type, {type == 4 || type == 5 ? photo("a.jpg") : clip()});
    }

    // The photo package as the engine client's source serves it, with its digest made the right one.
    QByteArray photoPackage()
    {
        // Builds the entry map for the zip. Names ending in .zip become plain files, and the
        // others become folders holding a manifest: "mds/KX_DEOLDIFY.zip" but
        // "mds/KX_GENERALx4/manifest.json". That gives two files and four folders.
        QMap<QString, QByteArray> entries;
        for (const QString& entry : kPhotoEntries)
            entries.insert("mds/" + entry + (entry.endsWith(".zip") ? "" : "/manifest.json"), "{}");
        const QString zip = dir.filePath("package.zip");
        EXPECT_TRUE(RealFixtures::writeZip(zip, entries));
        const QByteArray whole = FakeHttp::readAllOf(zip);
        // The digest is taken from the very bytes the server will send, so it fits whatever the
        // zip writer produced. A test that wants a mismatch has to set its own digest after this
        // call.
        ModelHttpHelper::setPackageDigestsForTesting(QCryptographicHash::hash(whole, QCryptographicHash::Md5).toHex(), {});
        return whole;
    }

    // Uses isHidden() rather than isVisible(), because a page that was never shown has no visible
    // children, even those meant to be seen.
    static bool panelShown(EnhancedFileViewController& w) { return !w.downloadView()->isHidden(); }
    static bool startEnabled(EnhancedFileViewController& w) { return w.enhanceExportBtn()->isEnabled(); }
};

// ---- Package present, engine missing, colorizers ----------------------------------------------

struct PresentCase
{
    const char* name;
    qint64 type;
    // Makes the test delete the DML folder before the page is built, so that the page has an
    // engine to unpack.
    bool engineMissing;
};

class ModelPresentTest : public ModelCheckTest, public ::testing::WithParamInterface<PresentCase> {};

TEST_P(ModelPresentTest, ThePanelStaysHiddenAndStartIsEnabledAtOnce)
{
    const PresentCase& c = GetParam();
    // Needed by the video cases and harmless to the photo ones, which rely on the photo entries
    // already being there after the fixture's set-up.
    installVideoPackage();
    if (c.engineMissing)
        QDir(ModelHttpHelper::dataPath() + "/DML").removeRecursively();
    auto workspace = pageOfType(c.type);
    // Read before any event turn, so the page has to enable the button during its own construction
    // and not in answer to the unpacking.
    EXPECT_TRUE(startEnabled(*workspace)) << "enabled before the unpacking ends";
    TestSupport::flushEvents();
    EXPECT_FALSE(panelShown(*workspace));
    EXPECT_TRUE(startEnabled(*workspace));
    EXPECT_EQ(workspace->downloadProgressText()->text(), "0%");
    // With the package there the check returns true and, as the next line shows, sets neither
    // download flag.
    EXPECT_TRUE(workspace->checkAndDownloadModelIfNeeded());
    EXPECT_FALSE(ModelHttpHelper::isDownloadingPhotoModel() || ModelHttpHelper::isDownloadingVideoModel());
    if (c.engineMissing) {
        EXPECT_TRUE(TestSupport::waitUntil([] { return ModelHttpHelper::qezirozazevIsExists(); }, 20000))
            << "unpacked in the background";
        // The engine can be found on disk before the background work has finished. Waiting for its
        // end keeps it from running on into the teardown or the next test.
        EXPECT_TRUE(ModelHttpHelper::waitForEngineUnpack(std::chrono::seconds(20)));
    }
}

// The name of a case becomes part of the test's name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, ModelPresentTest,
                         ::testing::Values(PresentCase{"photo", 4, false}, PresentCase{"video", 2, false},
                                           PresentCase{"photoEngineMissing", 4, true},
                                           PresentCase{"videoEngineMissing", 2, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModelCheckTest, AColorizerPageFindsNoModelAndDownloadsNothing)
{
    // With the video package in place, a missing package can't be the reason why the type 3 page
    // finds no model.
    installVideoPackage();
    for (qint64 type : {3, 5}) {
        auto workspace = pageOfType(type);
        TestSupport::flushEvents();
        // False here doesn't mean that a download is on its way, as it does for types 2 and 4: the
        // flags below stay unset and the panel stays hidden.
        EXPECT_FALSE(workspace->checkAndDownloadModelIfNeeded()) << type;
        TestSupport::flushEvents();
        EXPECT_FALSE(panelShown(*workspace)) << type;
        EXPECT_FALSE(startEnabled(*workspace)) << type;
        EXPECT_EQ(workspace->enhanceExportBtn()->toolTip(), "Model package not installed");
        EXPECT_FALSE(ModelHttpHelper::isDownloadingPhotoModel() || ModelHttpHelper::isDownloadingVideoModel()) << type;
        // Calls the start directly, past the disabled button, to show that the start itself also
        // refuses without a model.
        workspace->startEnhance();
        EXPECT_FALSE(workspace->isEnhancing()) << type;
    }
}

// ---- Downloading -----------------------------------------------------------------------------

TEST_F(ModelCheckTest, AMissingPackageShowsThePanelAndAWaitingStartRunsWhenItIsIn)
{
    removePhotoPackage();
    FakeHttp::Server server;
    server.setHandler([](const FakeHttp::Request&) {
        FakeHttp::Response reply;
        reply.stall = true;
        return reply;
    });
    UserDefaults::standard().setValue(QStringLiteral("ModelDownloadBaseURL"), server.baseURL() + "/");

    auto workspace = pageOfType(4);
    // The button is disabled while the page is being built, whereas the panel is checked after an
    // event turn.
    EXPECT_FALSE(startEnabled(*workspace));
    TestSupport::flushEvents();
    EXPECT_TRUE(panelShown(*workspace));
    EXPECT_FALSE(startEnabled(*workspace));
    EXPECT_EQ(workspace->downloadTitle()->text(), "Downloading enhancement model, just a moment\u2026");
    EXPECT_EQ(workspace->downloadProgressText()->text(), "0%");
    EXPECT_EQ(workspace->downloadProgress()->progress(), 0.0);
    // Fixes the count at one before the repeated checks, so that a second request could not be
    // mistaken for a late first one.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.requestCount() == 1; }));

    // Checking again joins the running download.
    EXPECT_FALSE(workspace->checkAndDownloadModelIfNeeded());
    // Called twice in a row without an event turn between, so the joining can't depend on the
    // first check's queued work having run.
    EXPECT_FALSE(workspace->checkAndDownloadModelIfNeeded());
    TestSupport::flushEvents();
    EXPECT_EQ(server.requestCount(), 1);

    // A start meanwhile waits.
    workspace->startEnhance();
    // The start is remembered in a flag instead of being refused. The completion report further
    // down uses it up.
    EXPECT_TRUE(workspace->needStartEnhance());
    EXPECT_FALSE(workspace->isEnhancing());

    // Each report rewrites the text and the bar, on a later turn.
    for (qint64 percent : {7, 42, 99}) {
        // The arguments read as finished, error code, percent and one more number. For 7 the label
        // becomes "7%" and the bar 0.07.
        workspace->progress(false, 0, percent, 1);
        // The label still holds the previous value here, "7%" when 42 is reported, because the
        // page defers the update to the event loop.
        EXPECT_NE(workspace->downloadProgressText()->text(), QString::number(percent) + "%") << "not at once";
        TestSupport::flushEvents();
        EXPECT_EQ(workspace->downloadProgressText()->text(), QString::number(percent) + "%");
        EXPECT_DOUBLE_EQ(workspace->downloadProgress()->progress(), double(percent) / 100.0);
        EXPECT_TRUE(panelShown(*workspace));
    }

    // The package is in: the panel goes, the button comes back and the waiting start runs.
    for (const QString& entry : kPhotoEntries)
        touch(ModelHttpHelper::dataPath() + "/mds/" + entry);
    // The engine script has to be in place before the completion report, since that report
    // launches the waiting start. It holds one running step and no end, so the page is still
    // enhancing when it is checked.
    startEngine({running(10)});
    // Sent after the entry files were created, because a start looks for the package again and
    // would go back to waiting if it were missing.
    workspace->progress(true, 0, 100, 1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return workspace->isEnhancing(); }));
    EXPECT_FALSE(workspace->needStartEnhance());
    TestSupport::flushEvents();
    EXPECT_FALSE(panelShown(*workspace));
    EXPECT_TRUE(startEnabled(*workspace));
    // The text goes back to its first value, so a later download would not open on the old
    // percentage.
    EXPECT_EQ(workspace->downloadProgressText()->text(), "0%");
    EXPECT_EQ(workspace->rightBox()->currentWidget(), workspace->enhancingView());
    server.pushChunk();
}

TEST_F(ModelCheckTest, ThePackageFromTheSourceInstallsAndEnablesStart)
{
    removePhotoPackage();
    // Comes before the page is built, so that the right digest is set by the time the download it
    // starts is checked.
    const QByteArray whole = photoPackage();
    FakeHttp::Server server;
    server.setHandler([whole](const FakeHttp::Request& request) { return FakeHttp::fileReply(request, whole, true); });
    UserDefaults::standard().setValue(QStringLiteral("ModelDownloadBaseURL"), server.baseURL() + "/");

    auto workspace = pageOfType(4);
    // Waits for both conditions because the files land on disk before the page has handled the
    // news. The panel checks below rely on the page having caught up.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return ModelHttpHelper::photoModIsExists() && startEnabled(*workspace); }, 20000));
    EXPECT_FALSE(panelShown(*workspace));
    EXPECT_EQ(workspace->downloadProgressText()->text(), "0%");
    EXPECT_EQ(topAlert(), nullptr);
    EXPECT_TRUE(workspace->checkAndDownloadModelIfNeeded());
}

// Without a source setting the package comes from the build's own copy: no network needed.
TEST_F(ModelCheckTest, TheDefaultSourceIsTheBuildsOwnPackage)
{
    // Building the packages is optional, so a build without them skips the test instead of failing
    // it.
    if (!QFileInfo::exists(Bundle::resourceDirectory() + "/downloads/extra/mds_photo_mac.zip"))
        GTEST_SKIP() << "this build made no model packages";
    removePhotoPackage();
    // SetUp always writes this setting, so it has to be taken out again for the default source to
    // be used.
    UserDefaults::standard().removeObject(QStringLiteral("ModelDownloadBaseURL"));
    auto workspace = pageOfType(4);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return ModelHttpHelper::photoModIsExists() && startEnabled(*workspace); }, 30000));
    EXPECT_FALSE(panelShown(*workspace));
    EXPECT_EQ(topAlert(), nullptr);
}

// One way for a download to fail. The three cases differ in how the server answers, which digest
// is expected and whether time has to pass, while the page must react alike.
struct FailureCase
{
    const char* name;
    // Builds the answer from the complete package bytes. It is used for the first request and for
    // the retry, so the source fails the same way twice.
    std::function<FakeHttp::Response(const QByteArray& whole)> reply;
    bool wrongDigest;
    // Tells the test to move the fake clock past the stall limit, since nothing else would end
    // such a download.
    bool stalls;
};

class DownloadFailureTest : public ModelCheckTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DownloadFailureTest, TheSheetOffersRetryWhichDownloadsAnewAndCancelKeepsThePanel)
{
    const FailureCase& c = GetParam();
    removePhotoPackage();
    const QByteArray whole = photoPackage();
    // Has to follow photoPackage(), which has just set the matching digest and would otherwise
    // overwrite this one.
    if (c.wrongDigest)
        ModelHttpHelper::setPackageDigestsForTesting("00000000000000000000000000000000", {});
    FakeHttp::Server server;
    // Holds the parameter by reference, which is fine because googletest keeps it for the whole
    // test, and the package bytes by value.
    server.setHandler([&c, whole](const FakeHttp::Request&) { return c.reply(whole); });
    UserDefaults::standard().setValue(QStringLiteral("ModelDownloadBaseURL"), server.baseURL() + "/");

    auto workspace = pageOfType(4);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.requestCount() == 1; }));
    // Asks for a start before the failure arrives, so the test can show that the failing end of a
    // download leaves it waiting.
    workspace->startEnhance();
    ASSERT_TRUE(workspace->needStartEnhance());
    // The event turn lets the download get going before the clock jumps. One second beyond the
    // limit is enough to count as stalled, with no real waiting.
    if (c.stalls) {
        TestSupport::flushEvents();
        clock->advance(VyFileDownloader::stallLimit + 1s);
    }
    ASSERT_TRUE(TestSupport::waitUntil([&] { return topAlert() != nullptr; }, 20000));
    AlertWindowController* sheet = topAlert();
    EXPECT_EQ(sheet, workspace->downloadFailureAlert());
    EXPECT_EQ(alertText(sheet), "Download failed due to a network error. Please check your network connection and try again.");
    EXPECT_EQ(sheet->alertStyle(), 6u);
    EXPECT_TRUE(panelShown(*workspace));
    EXPECT_FALSE(startEnabled(*workspace));
    // The waiting start belongs to a download that succeeds. Running it here would start the
    // engine without its models.
    EXPECT_FALSE(workspace->isEnhancing()) << "a failure runs no waiting start";

    // Retry downloads anew (the source fails the same way again). A quick failure can end the
    // page's own download before Start, which then fetches once more itself: counts are relative,
    // and taken once that fetch has ended too, since Retry joins a download still running instead
    // of starting another.
    ASSERT_TRUE(TestSupport::waitUntil([] { return !ModelHttpHelper::isDownloadingPhotoModel(); }, 20000));
    const int beforeRetry = server.requestCount();
    sheet->rightButtonAction();
    // Exactly one more request. If the page and the waiting start fetched once each, the count
    // goes from 2 to 3; if only the page did, from 1 to 2.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.requestCount() == beforeRetry + 1; }, 20000));
    // The retried download stalls as well, so the clock has to pass the limit a second time before
    // the second sheet can appear.
    if (c.stalls) {
        TestSupport::flushEvents();
        clock->advance(VyFileDownloader::stallLimit + 1s);
    }
    ASSERT_TRUE(TestSupport::waitUntil([&] { return topAlert() != nullptr; }, 20000));

    // Cancel: the panel stays, the button stays disabled, nothing more is fetched.
    topAlert()->leftButtonAction();
    // Gives any wrongly queued retry or panel update a chance to run before the checks below rule
    // it out.
    TestSupport::flushEvents();
    EXPECT_EQ(topAlert(), nullptr);
    EXPECT_TRUE(panelShown(*workspace));
    EXPECT_FALSE(startEnabled(*workspace));
    EXPECT_FALSE(workspace->isEnhancing());
    EXPECT_EQ(server.requestCount(), beforeRetry + 1);
    EXPECT_FALSE(ModelHttpHelper::photoModIsExists());
}

INSTANTIATE_TEST_SUITE_P(
    Sources, DownloadFailureTest,
    ::testing::Values(FailureCase{"cutMidway",
                                  [](const QByteArray& whole) {
                                      FakeHttp::Response reply;
                                      reply.contentType = "application/zip";
                                      reply.body = whole;
                                      // Half of the package, so a zip of 1000 bytes stops after
                                      // 500 while the reply still carries the full body.
                                      reply.cutAfter = whole.size() / 2;
                                      return reply;
                                  },
                                  false, false},
                      FailureCase{"wrongDigest",
                                  [](const QByteArray& whole) {
                                      // The package arrives whole and intact here, so the digest
                                      // comparison is what has to reject it.
                                      FakeHttp::Response reply;
                                      reply.contentType = "application/zip";
                                      reply.body = whole;
                                      return reply;
                                  },
                                  true, false},
                      FailureCase{"stalledPastTheLimit",
                                  [](const QByteArray&) {
                                      // Ignores the package bytes, because no body is ever
                                      // delivered in this case.
                                      FakeHttp::Response reply;
                                      reply.stall = true;
                                      return reply;
                                  },
                                  false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModelCheckTest, APageGoneBeforeItsQueuedUpdatesIsLeftAlone)
{
    removePhotoPackage();
    auto workspace = pageOfType(4);
    // Queues a progress report and then a failing end, without an event turn in between, so both
    // are still pending when the page is destroyed.
    workspace->progress(false, 0, 50, 1);
    workspace->progress(true, -1001, 100, 1);
    workspace.reset();
    // Several turns, so that work queued by other queued work gets its chance too. An update that
    // still reached for the page would use a destroyed object.
    TestSupport::flushEvents(6);
    EXPECT_EQ(topAlert(), nullptr) << "no sheet for a page that went";
}

// ---- Files added after the tool opened ---------------------------------------------------------

// The hub opens a tool only with its package installed; when the package has gone since (removed
// by hand, or by another copy of the application), the clip added on the tool's page brings the
// workspace up with the download panel instead of a start button that would fail.
TEST_F(ModelCheckTest, AClipAddedAfterThePackageWentBringsTheDownloadPanel)
{
    installVideoPackage();
    FakeHttp::Server server;
    serveStalledPackages(server);
    Utilities::setVideoPageType(1);
    NavigationItemView::setCurrentFunction(0);
    auto* tool = new AIEnhanceAddFileViewController(&main);
    // Given 0, the tool reads 2 once its view is set up, and 2 is the type of a video enhancement
    // page.
    tool->setFileType(0);
    tool->view();
    EXPECT_EQ(tool->fileType(), 2u);

    // Comes after the tool has been set up, so the loss can only be noticed when the workspace is
    // made.
    removeVideoPackage();
    FileModelList& videos = RepairFileManager::defaultManager().repairVideoModels();
    // The list is filled before the notification goes out, as the tool makes its workspace from
    // the imported files in answer to it.
    videos.replaceAll({clip()});
    NotificationCenter::defaultCenter().post(kImportEnhanceFileFinishedNotification);
    TestSupport::flushEvents();
    EnhancedFileViewController* workspace = tool->enhancedFileViewController();
    ASSERT_NE(workspace, nullptr);
    EXPECT_TRUE(panelShown(*workspace));
    EXPECT_FALSE(startEnabled(*workspace));
    EXPECT_EQ(workspace->downloadProgressText()->text(), "0%");
    EXPECT_TRUE(ModelHttpHelper::isDownloadingVideoModel());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.requestCount() == 1; }));

    // The package is in: the panel goes and the button comes back.
    installVideoPackage();
    workspace->progress(true, 0, 100, 1);
    TestSupport::flushEvents();
    EXPECT_FALSE(panelShown(*workspace));
    EXPECT_TRUE(startEnabled(*workspace));
    EXPECT_FALSE(workspace->isEnhancing()) << "nothing was waiting to start";
    server.pushChunk();
    // The tool goes before the test ends, taking its workspace with it. The video list belongs to
    // a shared manager and is emptied so that the clip doesn't show up in a later test.
    delete tool;
    videos.clear();
}

// A workspace set up while the package was there: a clip put in with Replace after the package
// went, then Start. The start finds the package missing, brings the panel and waits; it runs by
// itself once the package is in.
TEST_F(ModelCheckTest, AStartAfterThePackageWentWaitsForTheDownloadAndThenRuns)
{
    installVideoPackage();
    // Replaces the video service with two small functions, so the start needs no real decoder. The
    // first leaves an empty 1.jpg in the output folder.
    ModelHttpHelper::setVideoServiceForTesting({
        [](const QString&, const QString& outDir, int) {
            QFile(outDir + "/1.jpg").open(QIODevice::WriteOnly);
            return qint64(0);
        },
        [](const QString&, const QString&, const QString&) { return qint64(1); },
    });
    FakeHttp::Server server;
    serveStalledPackages(server);
    auto workspace = pageOfType(2);
    TestSupport::flushEvents();
    ASSERT_TRUE(startEnabled(*workspace));

    removeVideoPackage();
    auto second = clip("second clip.mp4");
    // Overwrites the empty file made by clip() with a real video: one second at two frames per
    // second, in the same 64x48 that the file model states.
    RealFixtures::ClipSpec shortClip;
    shortClip.seconds = 1;
    shortClip.width = 64;
    shortClip.height = 48;
    shortClip.framesPerSecond = 2;
    shortClip.withAudio = false;
    ASSERT_TRUE(RealFixtures::writeClip(second->filePath(), shortClip)); // the start reads it
    // Takes the path of a replaced file. The page, with its button enabled, stays as it was set up
    // while the package was there.
    workspace->importFileFinished(second);
    TestSupport::flushEvents();
    EXPECT_FALSE(panelShown(*workspace)) << "the page learns of the package at the start";
    workspace->startEnhance();
    // The start's own check finds the missing entry, starts the download and leaves the request
    // waiting, all within the call.
    EXPECT_TRUE(workspace->needStartEnhance());
    EXPECT_FALSE(workspace->isEnhancing());
    TestSupport::flushEvents();
    EXPECT_TRUE(panelShown(*workspace));
    EXPECT_FALSE(startEnabled(*workspace));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.requestCount() == 1; }));

    // The same order as a real arrival: files first, then the engine script, then the report that
    // sets the waiting start going.
    installVideoPackage();
    startEngine({running(10)});
    workspace->progress(true, 0, 100, 1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return workspace->isEnhancing(); }));
    EXPECT_FALSE(workspace->needStartEnhance());
    EXPECT_EQ(workspace->rightBox()->currentWidget(), workspace->enhancingView());
    // Shows that the delayed start works on the replacement and not on the clip the page was built
    // with.
    EXPECT_EQ(workspace->enhancingInfo1()->text(), "second clip.mp4");
    TestSupport::flushEvents();
    EXPECT_FALSE(panelShown(*workspace));
    server.pushChunk();
}

// ---- Cache folders -----------------------------------------------------------------------------

TEST_F(ModelCheckTest, PhotoAndVideoPagesKeepEachOthersFoldersAndEachNewPageStartsEmpty)
{
    installVideoPackage();
    const QString cache = ModelHttpHelper::mccachePath();
    // Photo types 4 and 5 use UIOPKKL1 and video type 2 uses UIOPKKL2. The page and the shared
    // manager have to name the same folder.
    auto photoPage = pageOfType(4);
    EXPECT_EQ(photoPage->enhancedFolderPath(), cache + "/UIOPKKL1");
    EXPECT_EQ(RepairFileManager::defaultManager().enhancedFolderImagepath(), cache + "/UIOPKKL1");
    touch(cache + "/UIOPKKL1/result.jpg");

    auto videoPage = pageOfType(2);
    EXPECT_EQ(videoPage->enhancedFolderPath(), cache + "/UIOPKKL2");
    EXPECT_EQ(RepairFileManager::defaultManager().enhancedFolderVideopath(), cache + "/UIOPKKL2");
    EXPECT_TRUE(QFileInfo::exists(cache + "/UIOPKKL1/result.jpg")) << "a video page leaves the photo folder";
    touch(cache + "/UIOPKKL2/frames/00001.png");

    // Type 5 shares the folder of type 4, so this page clears result.jpg although the first photo
    // page is still alive.
    auto secondPhotoPage = pageOfType(5);
    EXPECT_EQ(secondPhotoPage->enhancedFolderPath(), cache + "/UIOPKKL1");
    EXPECT_TRUE(QDir(cache + "/UIOPKKL1").isEmpty()) << "a new page of the kind starts empty";
    EXPECT_TRUE(QFileInfo::exists(cache + "/UIOPKKL2/frames/00001.png"));
}

TEST_F(ModelCheckTest, AnExistingFolderIsRemovedWithoutFollowingItsLinks)
{
    const QString cache = ModelHttpHelper::mccachePath();
    touch(dir.filePath("mine/keep.jpg"));
    // A link inside the old folder, and then a link in the folder's own place.
    QDir().mkpath(cache + "/UIOPKKL1");
    // Clearing the folder must delete the link itself. Following it would delete keep.jpg, which
    // lies outside the cache.
    ASSERT_TRUE(QFile::link(dir.filePath("mine"), cache + "/UIOPKKL1/inside"));
    auto first = pageOfType(4);
    EXPECT_TRUE(QDir(first->enhancedFolderPath()).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("mine/keep.jpg")));

    // A link can't be created where something already exists, so the folder of the first page has
    // to go first.
    removeItemNoFollow(cache + "/UIOPKKL1");
    ASSERT_TRUE(QFile::link(dir.filePath("mine"), cache + "/UIOPKKL1"));
    auto second = pageOfType(4);
    EXPECT_EQ(second->enhancedFolderPath(), cache + "/UIOPKKL1");
    // isDir() is also true for a link to a folder, so the second condition is what proves that a
    // real folder took its place.
    EXPECT_TRUE(QFileInfo(cache + "/UIOPKKL1").isDir() && !QFileInfo(cache + "/UIOPKKL1").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("mine/keep.jpg")));
}

TEST_F(ModelCheckTest, APlainFileAtThePathLeavesThePathEmptyAndIsLogged)
{
    const QString path = ModelHttpHelper::mccachePath() + "/UIOPKKL1";
    {
        // The inner scope closes the file, so its bytes are on disk before the page meets it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a folder");
    }
    WarningLog log;
    auto workspace = pageOfType(4);
    // An empty path tells later code that there is no folder to write to. The page and the manager
    // must agree on that.
    EXPECT_TRUE(workspace->enhancedFolderPath().isEmpty());
    EXPECT_TRUE(RepairFileManager::defaultManager().enhancedFolderImagepath().isEmpty());
    EXPECT_TRUE(log.contains("UIOPKKL1"));
    EXPECT_EQ(FakeHttp::readAllOf(path), QByteArray("not a folder")) << "the file is left alone";
}

TEST_F(ModelCheckTest, TeardownRemovesItsOwnFolderButNotOneALaterPageMade)
{
    const QString folder = ModelHttpHelper::mccachePath() + "/UIOPKKL1";
    auto alone = pageOfType(4);
    touch(folder + "/frames/00001.png");
    alone.reset();
    EXPECT_FALSE(QFileInfo::exists(folder));
    // The folder's name is gone at once, but its contents may linger in the cache for a moment.
    // Listing hidden entries too makes a leftover under another name fail the wait.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return QDir(ModelHttpHelper::mccachePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty(); }))
        << "its contents go in the background";

    // The repair list makes the next page before it drops the last.
    auto older = pageOfType(5);
    // Made while the older page lives, so both use the same path and the older one's teardown has
    // to notice that the folder is no longer its own.
    auto newer = pageOfType(5);
    touch(folder + "/result.jpg");
    older.reset();
    EXPECT_TRUE(QFileInfo::exists(folder + "/result.jpg")) << "the later page's folder stays";
    // Made and dropped while the newer photo page lives, to show that a video page's teardown
    // doesn't touch the photo folder.
    auto video = pageOfType(2);
    video.reset();
    EXPECT_TRUE(QFileInfo::exists(folder + "/result.jpg")) << "a page of the other kind counts apart";
    // The newest page of the kind still owns the folder, so it goes now.
    newer.reset();
    EXPECT_FALSE(QFileInfo::exists(folder));
}

// ---- Grabs -------------------------------------------------------------------------------------

// Set MQ_GRAB_DIR to keep a grab of the download panel as a PNG file.
TEST_F(ModelCheckTest, GrabOfTheDownloadPanel)
{
    const QString grabs = qEnvironmentVariable("MQ_GRAB_DIR");
    // Skipped unless asked for, as it writes a picture to look at and checks nothing.
    if (grabs.isEmpty())
        GTEST_SKIP() << "MQ_GRAB_DIR not set";
    removePhotoPackage();
    auto workspace = pageOfType(4);
    workspace->resize(1100, 700);
    workspace->show();
    TestSupport::flushEvents(6); // the download's own first report (0%) comes in first
    workspace->progress(false, 0, 42, 1);
    TestSupport::flushEvents();
    workspace->grab().save(grabs + "/download-panel.png");
}

} // namespace
