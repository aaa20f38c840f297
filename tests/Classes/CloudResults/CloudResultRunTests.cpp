// Whole cloud runs to their result: the automatic download and export, the disk rule, failed
// downloads, and the manual export of a result left on the server.
#include "CloudResultsSupport.h"

#include <QLabel>

#include <unistd.h>

#include <atomic>

#include "Model/CloudEnhance/CloudEnhanceModel.h"
#include "Model/CloudEnhanceResultFiles.h"
#include "Model/EnhancdModel.h"
#include "Model/ModelHttpHelper.h"
#include "Utilities/Utilities.h"
#include "WindowController/ExportWindowController.h"

namespace {

using namespace CloudResultsTest;

// The route on the fake server and the key by which the downloads are counted.
const QString kResultPath = QStringLiteral("/results/job-1.mp4");
constexpr qsizetype kResultSize = 4096; // what the stream reports with the link

// A repeating pattern that depends on the position: 3, 10, 17 and so on, with byte 37 wrapping
// from 262 to 6. A shorter result is an exact beginning of a longer one, so results of different
// sizes differ in length alone.
QByteArray resultBytes(qsizetype size = kResultSize)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + 3) & 0xff);
    return bytes;
}

// A file that cannot be opened gives an empty array, the same as an empty file. Comparing with the
// served bytes, which are not empty, therefore also proves that the file exists.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Adds a downloadable result to the run fixture. Tests shape the reply through served and
// resultResponse and then run either with the page, through workspace, or without it, through
// headless.
class CloudResultTest : public ResultsFixture {
protected:
    void SetUp() override
    {
        ResultsFixture::SetUp();
        served = resultBytes();
        // The reply is put together for each request from the fixture's fields, so a test may
        // change served or resultResponse after SetUp and still affect the next download.
        service->route(kResultPath, [this](const FakeHttp::Request&) {
            FakeHttp::Response r = resultResponse;
            // A body of "{}" stands for "not set by the test" and is replaced by the served bytes;
            // another body is sent as it is.
            if (r.body == "{}")
                r.body = served;
            r.contentType = "video/mp4";
            return r;
        });
    }
    QString link() const { return service->baseURL() + kResultPath; }
    // A run whose stream reports the job completed with the result's link.
    void runToTheEnd(bool autoExport)
    {
        // The events are set before the run starts. The second one completes the job and carries
        // the link that the download uses.
        service->streamEvents = {progressEvent(0), progressEvent(100, QStringLiteral("completed"), link())};
        openPage(sourceFile);
        // The page must be open before its automatic export switch can be set, and the switch must
        // be set before the run reaches its end.
        workspace->autoExportView()->setIsAutoExport(autoExport);
        startAndReachStream();
        service->http().pushChunk();
        ASSERT_TRUE(ended());
    }
    // The same without the page: the run answers automatic export as the page would.
    void runToTheEndWithoutPage(bool autoExport)
    {
        service->streamEvents = {progressEvent(0), progressEvent(100, QStringLiteral("completed"), link())};
        openRun(sourceFile);
        // Without the page this flag gives the answer that the switch gives in the other helper.
        headless->autoExport = autoExport;
        startAndReachStream();
        service->http().pushChunk();
        ASSERT_TRUE(ended());
    }
    // Works for both kinds of run. With the page, the workspace's own folder is used if it has one
    // and the common cache path otherwise.
    QString cacheFolder() const
    {
        if (headless)
            return headless->steps().cacheFolder();
        return workspace->enhancedFolderPath().isEmpty() ? ModelHttpHelper::mccachePath() : workspace->enhancedFolderPath();
    }
    // The cached name is made of the source's base name, a fixed part and the job's ID.
    QString cachedResult() const { return QDir(cacheFolder()).filePath("clip_cloud_enhanced_job-1.mp4"); }
    int downloads() const { return service->count(kResultPath, "GET"); }

    QByteArray served;
    FakeHttp::Response resultResponse;
    std::shared_ptr<FileModel> sourceFile; // the written clip.mp4 when none
};

TEST_F(CloudResultTest, WithRoomTheResultIsDownloadedRecordedAndExported)
{
    // The export folder is the source's; a file of the sheet's first name is there already.
    const QString exportFolder = dir.filePath("src/" + Utilities::bundelName());
    // Must exist before the older export can be written into it.
    ASSERT_TRUE(QDir().mkpath(exportFolder));
    {
        QFile old(exportFolder + "/clip_enhanced.mp4");
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("older export");
    }
    // The steps of runToTheEnd() are written out here, because the earlier results have to be
    // added between the start and the end of the run.
    service->streamEvents = {progressEvent(0), progressEvent(100, QStringLiteral("completed"), link())};
    openPage();
    workspace->autoExportView()->setIsAutoExport(true);
    startAndReachStream();
    // Earlier results: a cloud one of this model and resolution (replaced), one of another mode.
    const QSizeF size = context->model->outputResolution.nsSize();
    // Same mode, resolution and size as the coming result, which is what makes it the one to be
    // replaced.
    auto earlierCloud = std::make_shared<EnhancdModel>(source->selectedModel(), "/old/cloud.mp4", true, size);
    earlierCloud->setEnhancementModeIdentifier("Cloud");
    earlierCloud->setEnhancementResolutionIdentifier(context->model->resolutionIdentifier.value_or(QString()));
    auto quality = std::make_shared<EnhancdModel>(source->selectedModel(), "/old/quality.mp4", true, size);
    quality->setEnhancementModeIdentifier("Quality");
    // A cloud result of another resolution stays too.
    auto otherResolution = std::make_shared<EnhancdModel>(source->selectedModel(), "/old/cloud-x4.mp4", true, size * 2);
    otherResolution->setEnhancementModeIdentifier("Cloud");
    otherResolution->setEnhancementResolutionIdentifier("Cloud-X4-other");
    // Set before the chunk that ends the run, so that the run finds them when it records its
    // result.
    source->enhancdModels() = {earlierCloud, quality, otherResolution};

    service->http().pushChunk();
    ASSERT_TRUE(ended());
    EXPECT_EQ(readAll(cachedResult()), served);
    EXPECT_TRUE(source->isCompleteEnhanced());
    EXPECT_EQ(source->enhancedFilePaths(), cachedResult());
    // Still three: the earlier cloud result is gone, the other two keep their order and the new
    // one is added at the end.
    ASSERT_EQ(source->enhancdModels().size(), 3);
    EXPECT_EQ(source->enhancdModels().at(0), quality);
    EXPECT_EQ(source->enhancdModels().at(1), otherResolution);
    EXPECT_EQ(source->enhancdModels().at(2)->outFilePath(), cachedResult());
    EXPECT_EQ(source->enhancdModels().at(2)->enhancementModeIdentifier(), "Cloud");
    EXPECT_FALSE(workspace->pendingCloudEnhanceResult());
    EXPECT_EQ(workspace->enhanceCountText()->text(), "1/1");
    EXPECT_EQ(sheetText(), "");

    // The export sheet saves it beside the older file, which stays as it was.
    ASSERT_TRUE(workspace->exportWindowController());
    // The export goes on after the run has ended, so the test waits for the file. The name
    // clip_enhanced is taken, hence the _1.
    EXPECT_TRUE(pump([&] { return QFileInfo::exists(exportFolder + "/clip_enhanced_1.mp4"); }));
    // Existing is not enough, since a file can be seen before its content is complete.
    EXPECT_TRUE(pump([&] { return readAll(exportFolder + "/clip_enhanced_1.mp4") == served; }));
    EXPECT_EQ(readAll(exportFolder + "/clip_enhanced.mp4"), "older export");
}

TEST_F(CloudResultTest, WithoutAutomaticExportTheResultWaitsOnTheServer)
{
    // The run ends normally but fetches nothing; only the link and the job's ID are kept for a
    // later export.
    runToTheEnd(false);
    EXPECT_EQ(downloads(), 0);
    ASSERT_TRUE(workspace->pendingCloudEnhanceResult());
    EXPECT_EQ(workspace->pendingCloudEnhanceResult()->remoteURL, QUrl(link()));
    EXPECT_EQ(workspace->pendingCloudEnhanceResult()->jobID, "job-1");
    EXPECT_EQ(workspace->enhanceCountText()->text(), "1/1");
    EXPECT_EQ(workspace->enhanceExportBtn()->text(), "Export");
    // Two separate states: the source counts as enhanced once the job is done, but as completely
    // enhanced only when a local file is there.
    EXPECT_TRUE(source->isEnhanced());
    EXPECT_FALSE(source->isCompleteEnhanced());
    EXPECT_EQ(sheetText(), "");
}

TEST_F(CloudResultTest, TooLittleRoomLeavesThePendingResultWithTheDiskMessage)
{
    // 4096 bytes reported: one volume needs 12288 free.
    Utilities::setVolumeIDSourceForTesting([](const QString&) { return std::optional<quint64>(5); });
    // 3 * 4096 - 1 = 12287, one byte short of the limit.
    Utilities::setFreeSpaceSourceForTesting([](const QString&) { return std::optional<quint64>(3 * kResultSize - 1); });
    runToTheEndWithoutPage(true);
    Utilities::setVolumeIDSourceForTesting(nullptr);
    // The room is checked before the download, so the server sees no request for the result.
    EXPECT_EQ(downloads(), 0);
    EXPECT_TRUE(headless->pendingCloudEnhanceResult());
    EXPECT_TRUE(pump([&] {
        return sheetText() == "Failed to export files due to unsufficient disk space. Please free up your disk or choose another disk.";
    })) << qPrintable(sheetText());
}

// The status and the number of bytes that the server really sends, while the stream goes on
// reporting 4096.
struct FailedDownloadCase {
    const char* name;
    int status;
    qsizetype size;
};

class FailedDownloadTest : public CloudResultTest, public ::testing::WithParamInterface<FailedDownloadCase> {};

TEST_P(FailedDownloadTest, EndsPendingWithTheExportMessage)
{
    // Both are set before the run, because the automatic download follows at once when the job
    // completes.
    resultResponse.status = GetParam().status;
    served = resultBytes(GetParam().size);
    runToTheEndWithoutPage(true);
    // Exactly one request: a failed download is not tried again by itself.
    EXPECT_EQ(downloads(), 1);
    // The result stays pending, so it can still be exported by hand.
    EXPECT_TRUE(headless->pendingCloudEnhanceResult());
    EXPECT_FALSE(QFileInfo::exists(cachedResult())) << "nothing of a failed download is installed";
    EXPECT_FALSE(source->isCompleteEnhanced());
    EXPECT_TRUE(pump([&] { return sheetText() == "Export failed. Please try again."; })) << qPrintable(sheetText());
}

// The sizes lie one byte to either side of the reported 4096, so the check must be for equality.
// The last argument names each case in the test's output.
INSTANTIATE_TEST_SUITE_P(Downloads, FailedDownloadTest,
                         ::testing::Values(FailedDownloadCase{"notFound", 404, 20}, FailedDownloadCase{"shorterThanReported", 200, kResultSize - 1},
                                           FailedDownloadCase{"longerThanReported", 200, kResultSize + 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The automatic download meets a lost network. Once the network is back the job's status is read
// again and the completed job's download is decided anew, the disk rule included.
class NetworkReturnTest : public CloudResultTest, public ::testing::WithParamInterface<bool> {};

// The parameter tells whether there is room on the disk once the network is back.
TEST_P(NetworkReturnTest, DecidesTheDownloadAgain)
{
    const bool roomAfterReturn = GetParam();
    // The observer holds its own share of the flag. exchange() returns the old value, so only the
    // first download request finds false and takes the network down.
    auto lost = std::make_shared<std::atomic<bool>>(false);
    service->observer = [this, lost](const FakeHttp::Request& request) {
        if (request.method == "GET" && request.path == kResultPath && !lost->exchange(true))
            service->down = true; // this request and every probe go unanswered
    };
    // The one reply to the status read after recovery. It repeats the link and the size, so the
    // decision can be made from it alone.
    service->script(kTaskPath, {taskReply("completed", 100, link(), kJobID, kResultSize)});
    service->streamEvents = {progressEvent(0), progressEvent(100, QStringLiteral("completed"), link())};
    openRun();
    headless->autoExport = true;
    startAndReachStream();
    service->http().pushChunk();
    // The lost download must lead to checking the network, not to the end of the run; the context
    // and its link have to outlive the failure.
    ASSERT_TRUE(pump([&] { return context->execution == CloudEnhanceTaskContext::Execution::checkingNetwork; }));
    EXPECT_EQ(context->resultRemoteURL, QUrl(link())) << "the link stays for the decision after recovery";
    EXPECT_FALSE(context->isExportFinished());
    EXPECT_FALSE(QFileInfo::exists(cachedResult()));

    // Two failed re-checks, then the network answers again.
    const auto closeNetworkSheets = [this] {
        if (headless->message == "Network error. Unable to export video.")
            headless->closeMessages();
    };
    // The messages are closed on each pass, as one may appear at any time during the wait.
    ASSERT_TRUE(pump([&] {
        closeNetworkSheets();
        return service->probes() >= 2;
    }, 1000ms));
    // Changed while the network is still down, so the first decision had room and only the second
    // one lacks it. 4096 bytes hold the result once, which is less than an automatic export needs.
    if (!roomAfterReturn)
        Utilities::setFreeSpaceSourceForTesting([](const QString&) { return std::optional<quint64>(kResultSize); });
    // (Qt repeats a request once when a kept-alive connection closes unanswered: the lost
    // download may have been asked for twice.)
    const int lostDownloads = downloads();
    service->down = false;
    // The run is over once its context is gone.
    ASSERT_TRUE(pump([&] {
        closeNetworkSheets();
        return !headless->cloudEnhanceTaskContext();
    }, 1000ms));
    EXPECT_EQ(polls(), 1) << "one status read after the return";
    // The stream was opened once, before the loss; recovery reads the status instead of opening it
    // again.
    EXPECT_EQ(service->count(kStreamPath), 1);
    if (roomAfterReturn) {
        // One more request than before, this time with an answer, and the result is installed as
        // in a run without a loss.
        EXPECT_EQ(downloads(), lostDownloads + 1);
        EXPECT_EQ(readAll(cachedResult()), served);
        EXPECT_TRUE(source->isCompleteEnhanced());
        EXPECT_FALSE(headless->pendingCloudEnhanceResult());
        EXPECT_EQ(sheetText(), "");
    } else {
        // The job is complete but the disk rule stops the download, so the run ends with a pending
        // result that keeps its link.
        EXPECT_EQ(downloads(), lostDownloads) << "no room: nothing more is downloaded";
        ASSERT_TRUE(headless->pendingCloudEnhanceResult());
        EXPECT_EQ(headless->pendingCloudEnhanceResult()->remoteURL, QUrl(link()));
        EXPECT_FALSE(QFileInfo::exists(cachedResult()));
        EXPECT_TRUE(pump([&] {
            return sheetText() == "Failed to export files due to unsufficient disk space. Please free up your disk or choose another disk.";
        })) << qPrintable(sheetText());
    }
}

// Names the two cases in the test's output instead of showing plain numbers.
INSTANTIATE_TEST_SUITE_P(Room, NetworkReturnTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? std::string("withRoom") : std::string("withoutRoom"); });

// ---- Manual export ------------------------------------------------------------------------------

class ManualExportTest : public CloudResultTest {
protected:
    // Brings each test to the same starting point: a finished run with its result left on the
    // server, a folder to export to, and a chooser that answers without a dialog.
    void SetUp() override
    {
        CloudResultTest::SetUp();
        exportRoot = dir.filePath("exports");
        // The export goes into this subfolder of the chosen one. It is made in advance so that
        // tests can put files there first.
        ASSERT_TRUE(QDir().mkpath(exportRoot + "/" + Utilities::bundelName()));
        // A .mov source: the saved file takes the result link's extension (.mp4).
        sourceFile = writeClip();
        // The file and its model must change together: renaming alone would leave the model with a
        // path that no longer exists.
        const QString mov = dir.filePath("src/clip.mov");
        ASSERT_TRUE(QFile::rename(sourceFile->filePath(), mov));
        sourceFile->setFilePath(mov);
        // Automatic export is off, which is what leaves the result pending.
        runToTheEnd(false);
        ASSERT_TRUE(workspace->pendingCloudEnhanceResult());
        // Counts how often a folder is asked for, so the tests can tell a refused export from one
        // that got as far as the chooser.
        workspace->setCloudEnhanceExportFolderChooserForTesting([this]() -> std::optional<QString> {
            ++asked;
            return exportRoot;
        });
    }
    void TearDown() override
    {
        // A test may have made the folder read-only. Nothing can be removed from a directory
        // without write permission, so it is given back before the base fixture is torn down.
        QFile::setPermissions(exportRoot, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        CloudResultTest::TearDown();
    }
    QString saved(const char* name) const { return exportRoot + "/" + Utilities::bundelName() + "/" + name; }
    // A failed assertion here leaves only this helper; the test itself goes on.
    void writeSaved(const char* name, const QByteArray& bytes)
    {
        QFile file(saved(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    ExportWindowController* sheet() const { return workspace->exportWindowController(); }
    // The two buttons are locked while an export downloads and freed together afterwards.
    bool buttonsEnabled() const { return workspace->enhanceExportBtn()->isEnabled() && workspace->changeFileBtn()->isEnabled(); }

    QString exportRoot;
    int asked = 0;
};

TEST_F(ManualExportTest, SavesUnderTheNextFreeNameAndInstallsIt)
{
    // Takes the first two names, so the search for a free one has to go on to _2. Differing
    // contents show that neither file is overwritten.
    writeSaved("clip_enhanced.mp4", "first");
    writeSaved("clip_enhanced_1.mp4", "second");
    workspace->enhanceExportBtn()->click();
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(sheet());
    // The download runs on after the click, so the test waits for the sheet to count it.
    ASSERT_TRUE(pump([&] { return sheet()->succeedCount() == 1; }));
    EXPECT_EQ(readAll(saved("clip_enhanced_2.mp4")), served);
    EXPECT_EQ(readAll(saved("clip_enhanced.mp4")), "first");
    EXPECT_EQ(readAll(saved("clip_enhanced_1.mp4")), "second");
    EXPECT_FALSE(workspace->pendingCloudEnhanceResult());
    EXPECT_TRUE(source->isCompleteEnhanced());
    // The source now points at the saved file itself, not at a copy in the cache.
    EXPECT_EQ(source->enhancedFilePaths(), saved("clip_enhanced_2.mp4"));
    EXPECT_TRUE(buttonsEnabled());
}

TEST_F(ManualExportTest, ASizeOffByOneShowsTheFailurePaneAndKeepsThePendingResult)
{
    // The server sends 4097 bytes while 4096 were reported. The route reads served at each
    // request, so the change still counts after SetUp.
    served = resultBytes(kResultSize + 1);
    workspace->enhanceExportBtn()->click();
    ASSERT_TRUE(sheet());
    ASSERT_TRUE(pump([&] { return sheet()->failedCount() == 1; }));
    // Hidden files are listed too, so a partial download under a dotted name would also be found.
    EXPECT_TRUE(QDir(exportRoot + "/" + Utilities::bundelName()).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << "no partial file is left";
    EXPECT_TRUE(workspace->pendingCloudEnhanceResult());
    // With the buttons free and the result still pending, the export can be tried again.
    EXPECT_TRUE(buttonsEnabled());
}

TEST_F(ManualExportTest, AnUnwritableOrFullFolderStartsNothing)
{
    // 4095 bytes free for a result of 4096, one too few.
    Utilities::setFreeSpaceSourceForTesting([](const QString&) { return std::optional<quint64>(kResultSize - 1); });
    workspace->enhanceExportBtn()->click();
    EXPECT_TRUE(pump([&] {
        return sheetText() == "Failed to export files due to unsufficient disk space. Please free up your disk or choose another disk.";
    }));
    EXPECT_EQ(downloads(), 0);
    // The first message must be gone before the second attempt, or the wait below would look at
    // the wrong sheet.
    while (AlertWindowController* alert = WorkspaceTest::topAlert()) {
        alert->closeAction();
        TestSupport::flushEvents();
    }
    // 1 << 40 bytes, 1 TiB, lifts the disk rule so that the permissions alone decide.
    Utilities::setFreeSpaceSourceForTesting([](const QString&) { return std::optional<quint64>(quint64(1) << 40); });
    if (::geteuid() == 0)
        return; // permissions do not bind root
    // The folder can still be read and entered, but nothing can be created in it.
    ASSERT_TRUE(QFile::setPermissions(exportRoot, QFile::ReadOwner | QFile::ExeOwner));
    workspace->enhanceExportBtn()->click();
    EXPECT_TRUE(pump([&] { return sheetText() == "No read and write permissions on the disk. Please select another disk and try again."; }));
    // Still none after both attempts: the folder is checked before the server is asked.
    EXPECT_EQ(downloads(), 0);
    EXPECT_TRUE(workspace->pendingCloudEnhanceResult());
}

TEST_F(ManualExportTest, StopKeepsThePendingResultAndIgnoresTheStoppedDownload)
{
    // The server takes the request but holds its reply, which keeps the export in the middle of
    // its download for as long as the test needs.
    resultResponse.hold = true;
    workspace->enhanceExportBtn()->click();
    // Waits until the request has reached the server, so the stop meets a running download.
    ASSERT_TRUE(pump([&] { return downloads() == 1; }));
    EXPECT_FALSE(buttonsEnabled());
    // Export again while it downloads: nothing.
    workspace->exportPendingCloudEnhanceResult();
    // Still one: the second call returned before asking for a folder.
    EXPECT_EQ(asked, 1);
    ExportWindowController* first = sheet();
    ASSERT_TRUE(first);
    // Stopping takes two steps, the request and its confirmation; the state is checked only after
    // both.
    first->stopAction();
    first->ensureStopAction();
    EXPECT_TRUE(buttonsEnabled());
    EXPECT_TRUE(workspace->pendingCloudEnhanceResult());
    // The reply arrives after the stop. It must neither save a file nor clear the pending result.
    service->http().releaseHeld();
    // Gives the late reply time to be handled; without it the checks could pass merely because
    // nothing had arrived yet.
    settle(60);
    EXPECT_TRUE(workspace->pendingCloudEnhanceResult());
    EXPECT_FALSE(QFileInfo::exists(saved("clip_enhanced.mp4")));

    // A new press starts a new download, which completes.
    resultResponse.hold = false;
    workspace->enhanceExportBtn()->click();
    // The folder is asked for anew on each export; the earlier choice is not reused.
    EXPECT_EQ(asked, 2);
    // A successful export clears the pending result. The first name is still free, as the stopped
    // download left nothing behind.
    ASSERT_TRUE(pump([&] { return !workspace->pendingCloudEnhanceResult(); }));
    EXPECT_EQ(readAll(saved("clip_enhanced.mp4")), served);
}

TEST_F(ManualExportTest, ExportOutsideCloudModeOrOnAnotherFileDoesNothing)
{
    // The export is called directly rather than through the button, so that its own conditions are
    // tested.
    workspace->videoEnhanceConfigurationView()->setMode(VideoEnhanceMode::quality);
    workspace->exportPendingCloudEnhanceResult();
    workspace->videoEnhanceConfigurationView()->setMode(VideoEnhanceMode::cloud);
    // Back in cloud mode, so now only the selected row differs from the one that has the pending
    // result.
    workspace->setCurrentRow(5);
    workspace->exportPendingCloudEnhanceResult();
    workspace->setCurrentRow(0);
    // Neither call got as far as the folder chooser.
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(downloads(), 0);
}

} // namespace
