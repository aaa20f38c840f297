// Whole cloud runs of the video page against the scripted service and s3rver: the start, the
// upload, the job and its stream to the end; the output size sent; the failures; the preflight.
// The failures and the job lookup drive the run without its page; the rest is the page's.
#include "CloudRunSupport.h"

#include <QFileInfo>
#include <QLabel>

#include "Manager/API/Api.h"
#include "Manager/Request/Request.h"
#include "Model/CloudEnhance/CloudEnhanceModel.h"
#include "Utilities/InfoPlistModel.h"
#include "CustomUI/View/ScanView.h"
#include "Manager/CloudEnhancePendingResult.h"
#include "ViewController/EnhancedFileViewController/CloudEnhancePreviewPlaceholderView.h"
#include "ViewController/EnhancedFileViewController/CloudEnhanceTipPresenter.h"
#include "ViewController/EnhancedFileViewController/VideoEnhanceConfigurationView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceSizeView.h"
#include "Manager/CloudEnhanceTaskContext.h"
#include "ViewController/EnhancedFileViewController/CloudVideoEnhancingView.h"
#include <ZuDizudor/VyTButton.h>

namespace {

using namespace CloudRunTest;
using Execution = CloudEnhanceTaskContext::Execution;

// Adds the two waits that the page tests and the pageless tests share. Both work through the
// fixture's pump(), which polls a condition and returns whether it came true, so a run that hangs
// shows up as a failed assertion.
class CloudRunTest : public Fixture {
protected:
    // Start pressed; waits until the stream is open (or the run ended).
    void startAndReachStream()
    {
        // An ASSERT here leaves only this helper, not the calling test, which then goes on with
        // its own checks. The first wait also ends when the run has stopped with a sheet up, so an
        // early failure reaches the next line, where the progress text is printed.
        pressStart();
        ASSERT_TRUE(pump([&] { return service->count("/v1/job/job-1/stream") > 0 || (!isEnhancing() && sheetText() != ""); }));
        ASSERT_TRUE(pump([&] { return progressText() == "10%"; })) << qPrintable(progressText());
    }
    // Waits for both signs of the end, the enhancing flag down and the context released, so a test
    // can look at the final state without catching the run halfway through its clean-up.
    bool ended() { return pump([&] { return !isEnhancing() && !currentContext(); }); }
};

struct WholeRunCase {
    const char* name;
    std::optional<NetworkPathMonitor::Status> path; // the path monitor's first report; none: unknown
};

class WholeRunTest : public CloudRunTest, public ::testing::WithParamInterface<WholeRunCase> {
protected:
    void SetUp() override
    {
        // Has to be assigned before the base set-up runs, so that the set-up already finds the
        // case's value.
        initialPath = GetParam().path;
        CloudRunTest::SetUp();
    }
};

TEST_P(WholeRunTest, ARunClimbsFromTheUploadToTheFinish)
{
    openPage();
    // The percentage when the job is asked for, and the body it is asked with.
    QString shownAtCreation;
    // The handler runs inside the pump below, at the moment the job request arrives, and so
    // records the text of that instant. It captures a local by reference and is valid only as long
    // as this test body runs.
    service->route("/v1/job", [&](const FakeHttp::Request&) {
        shownAtCreation = progressText();
        return jsonReply(QJsonObject{{"data", QJsonObject{{"jobId", kJobID}}}});
    });
    // Collects each change of the text, sampled whenever the pump polls. A value that comes and
    // goes between two polls is missed, which is why the check below tests a range and not an
    // exact list.
    QStringList seen;
    workspace->enhanceExportBtn()->click();
    ASSERT_TRUE(pump([&] {
        if (!progressText().isEmpty() && (seen.isEmpty() || seen.last() != progressText()))
            seen << progressText();
        return service->count("/v1/job/job-1/stream") > 0;
    }));
    EXPECT_TRUE(workspace->isEnhancing());
    EXPECT_TRUE(Utilities::isEnhancing());
    EXPECT_EQ(workspace->rightBox()->currentWidget(), static_cast<QWidget*>(workspace->cloudVideoEnhancingView()));
    EXPECT_EQ(shownAtCreation, "10%") << "the upload's end shows 10 % before the job is asked for";
    // Until the stream opens the text has to stay within the upload's share of the bar, 0 to 10.
    // For example "7%" loses its last character and is read as 7.
    for (const QString& text : seen) {
        QString number = text;
        number.chop(1);
        EXPECT_TRUE(text.endsWith('%') && number.toInt() >= 0 && number.toInt() <= 10) << qPrintable(text);
    }
    // Compared inside EXPECT_TRUE, so a mismatch prints the message and not two whole clips.
    EXPECT_TRUE(s_storage->objectBytes(kObjectKey) == sourceBytes) << "the stored object equals the source";

    // A missing key gives an empty object at each step of this chain, so a body of the wrong shape
    // fails the expectations below instead of crashing.
    const QJsonObject process = QJsonDocument::fromJson(service->requestsTo("/v1/job").value(0).body)
                                    .object()
                                    .value("job").toObject().value("params").toObject().value("videoProcess").toObject();
    EXPECT_EQ(process.value("video_object_key").toString(), kObjectKey);
    EXPECT_EQ(process.value("input_file_size").toInteger(), sourceBytes.size());
    // The whole object is compared, so an additional key fails as well as a wrong value.
    EXPECT_EQ(process.value("output_resolution").toObject(), (QJsonObject{{"width", 3840}, {"height", 2160}, {"mode", "pad"}}));

    // Job progress 0, 50, 100, then the completed event with the result's link.
    ASSERT_TRUE(pump([&] { return progressText() == "10%"; }));
    // The job's share starts at 10 and covers the remaining 90: progress 50 gives 10 + 45 = 55.
    // Progress 100 would give 100 but shows 99, because the last percent is kept for the completed
    // event.
    for (const char* expected : {"55%", "99%"}) {
        // Releases one stream event at a time. Pushing the next one before the text has been seen
        // could skip the value under test.
        service->http().pushChunk();
        EXPECT_TRUE(pump([&] { return progressText() == expected; })) << expected << " got " << qPrintable(progressText());
    }
    // The third push carries the completed event; only after it does the text reach 100 %.
    service->http().pushChunk();
    ASSERT_TRUE(ended());
    EXPECT_EQ(progressText(), "100%");
    EXPECT_FALSE(Utilities::isEnhancing());
    EXPECT_FALSE(workspace->cloudEnhanceTaskContext());
    // Has to be an ASSERT, since the next line dereferences the result.
    ASSERT_TRUE(workspace->pendingCloudEnhanceResult()) << "the result waits on the server";
    EXPECT_EQ(workspace->pendingCloudEnhanceResult()->remoteURL, QUrl(service->resultURL()));
    EXPECT_TRUE(onSettings());
    EXPECT_EQ(sheetText(), "");

    // Compares order as well as content, so a repeated or additional request fails. The
    // reachability probe is not in this list and is counted by itself on the next line.
    EXPECT_EQ(service->calls(), (QStringList{"POST /v1/oss/security-token", "POST /v1/job", "GET /v1/job/job-1/stream"}));
    EXPECT_EQ(service->probes(), 1) << "one reachability probe, before the start";
    for (const QString& secret : {kBearerToken, kStsSecret, kStsSessionToken, QStringLiteral("sig-9d2e-secret")})
        EXPECT_FALSE(logsContain(secret)) << qPrintable(secret);
}

INSTANTIATE_TEST_SUITE_P(Paths, WholeRunTest,
                         ::testing::Values(WholeRunCase{"usablePath", NetworkPathMonitor::Status::satisfied},
                                           WholeRunCase{"unknownPathIsNoLoss", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Output size ---------------------------------------------------------------------------------

struct SizeCase {
    const char* name;
    bool panel;                                    // the page has the configuration panel
    // Needs panel to be true: the test selects the preset on the configuration view, which does
    // not exist without the panel.
    std::optional<VideoEnhanceResolutionPreset> preset;
    std::optional<QSizeF> item;                    // the file's chosen size item
    // The expected size. The item comes first, then the preset; with neither, the case without a
    // panel expects 3840 x 2160.
    QSize sent;
    // The expected name follows the preset even when the item decides the size: full HD with a
    // 1280 x 720 item sends 1280 x 720 under "Cloud-FullHD". Without a preset there is no name.
    std::optional<QString> identifier;
};

class OutputSizeTest : public CloudRunTest, public ::testing::WithParamInterface<SizeCase> {};

// Calls startCloudEnhance() directly instead of pressing the button, so the context can be read
// straight after the call, with no pumping. The run is cancelled once its record has been checked.
TEST_P(OutputSizeTest, TheRecordCarriesTheSizeAndTheResolutionName)
{
    const SizeCase& c = GetParam();
    // Has to come before the page is built below, because the tag decides whether the page gets
    // its panel.
    if (!c.panel)
        InfoPlistModel::setSiteTagForTesting(QStringLiteral("KWT_JP")); // no panel under this tag
    auto clip = writeClip();
    source = clip;
    workspace = page(2, {clip});
    // Stops the test if the panel is not as the case says, before the preset is selected through
    // that pointer.
    ASSERT_EQ(bool(workspace->videoEnhanceConfigurationView()), c.panel);
    // Has to stay ahead of setSizeItem() below. In the other order the item written by the preset
    // would replace the case's own, and the case where the item wins would prove nothing.
    if (c.preset)
        workspace->videoEnhanceConfigurationView()->selectCloudResolution(*c.preset);
    // The page gives every file a size item of its own (choosing a preset writes one too); the
    // case sets its own or none.
    clip->setSizeItem(c.item ? ImageSizeSelectItem::itemWithSize(*c.item, 0) : nullptr);
    workspace->startCloudEnhance(clip);
    const auto context = workspace->cloudEnhanceTaskContext();
    ASSERT_TRUE(context);
    EXPECT_EQ(context->model->outputResolution.width, c.sent.width());
    EXPECT_EQ(context->model->outputResolution.height, c.sent.height());
    EXPECT_EQ(context->model->resolutionIdentifier, c.identifier);
    EXPECT_EQ(context->model->outputMode, "pad");
    EXPECT_EQ(context->originalSizeItem, clip->sizeItem());
    EXPECT_EQ(clip->data(), workspace->job()) << "the run's job record is the page's and the file's";
    workspace->cancelCloudEnhanceRequests();
    // The site tag and the enhancing flag are static state that outlives this page, so both are
    // put back for the tests that follow.
    InfoPlistModel::setSiteTagForTesting(QString());
    Utilities::setIsEnhancing(false);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, OutputSizeTest,
    ::testing::Values(SizeCase{"sizeItemWinsOverThePreset", true, VideoEnhanceResolutionPreset::fullHD, QSizeF(1280, 720), {1280, 720}, "Cloud-FullHD"},
                      SizeCase{"noPanelNoItemDoubles", false, std::nullopt, std::nullopt, {3840, 2160}, std::nullopt},
                      SizeCase{"presetGivesSizeAndName", true, VideoEnhanceResolutionPreset::hd, std::nullopt, {1280, 720}, "Cloud-HD"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Failures ------------------------------------------------------------------------------------

struct FailureCase {
    const char* name;
    // An empty path scripts no reply, and status and body are then unused.
    const char* path;  // scripted path ("" for none)
    // On the token path, 200 selects a normal token reply with a blank secret, and body is
    // ignored. Other values are sent as they are, together with body.
    int status;
    QByteArray body;
    bool emptySource;
    // Shows how far the run got. The empty source asks for nothing at all, while a refused token
    // ends the run before the job is requested.
    QStringList calls; // what was asked, in order
};

class FailureTest : public CloudRunTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, EachShowsOneMessageAndTheSettings)
{
    const FailureCase& c = GetParam();
    // The path is wrapped in a QByteArray because == on two plain C strings would compare
    // addresses, not text.
    if (QByteArray(c.path) == "/v1/oss/security-token" && c.status == 200) {
        QJsonObject reply = service->tokenReply();
        // Spaces only, not an empty string: a secret that is present but blank has to end the run
        // just as a refusal does.
        reply["accessKeySecret"] = "   ";
        service->script(c.path, {jsonReply(QJsonObject{{"data", reply}})});
    } else if (*c.path) {
        service->script(c.path, {statusReply(c.status, c.body)});
    }
    openRun(c.emptySource ? writeClip(0) : std::shared_ptr<FileModel>());
    pressStart();
    ASSERT_TRUE(pump([&] { return sheetText() != ""; }));
    // The first sheet is not yet the end of the check. Letting things settle gives a second sheet
    // or a late request time to appear before they are counted.
    ASSERT_TRUE(quiet());
    EXPECT_EQ(sheetText(), "Enhancement failed. Please try again.");
    EXPECT_EQ(openSheets(), 1);
    EXPECT_TRUE(onSettings());
    EXPECT_FALSE(headless->isEnhancing());
    EXPECT_FALSE(Utilities::isEnhancing());
    EXPECT_FALSE(headless->cloudEnhanceTaskContext());
    // Failed: the page draws the failure with the re-check button hidden.
    EXPECT_EQ(headless->run.state().phase, CloudEnhanceRunState::Phase::failed);
    // After a 500 from the job request the run gives up without reading the export records. That
    // lookup belongs to a 200 reply that lacks a job id, which
    // AnUnreadableCreationReplyFollowsTheListedJob covers.
    EXPECT_EQ(service->calls(), c.calls);
    for (const QString& secret : {kBearerToken, kStsSecret, kStsSessionToken, QStringLiteral("sig-9d2e-secret")})
        EXPECT_FALSE(logsContain(secret)) << qPrintable(secret);
}

// An error message that repeats credentials and a signed link, including the signature text the
// log check searches for. A run that logged the server's message as received would fail that
// check.
const QByteArray kEchoingBody = R"({"message":"denied: accessKeySecret=sts-secret-Zk81-value for http://store.example/b?X-Amz-Signature=sig-9d2e-secret"})";

INSTANTIATE_TEST_SUITE_P(
    Failures, FailureTest,
    ::testing::Values(FailureCase{"emptySource", "", 0, {}, true, {}},
                      FailureCase{"token500", "/v1/oss/security-token", 500, R"({"message":"internal"})", false, {"POST /v1/oss/security-token"}},
                      FailureCase{"tokenRefusalEchoingSecrets", "/v1/oss/security-token", 403, kEchoingBody, false, {"POST /v1/oss/security-token"}},
                      FailureCase{"blankSecretInTheToken", "/v1/oss/security-token", 200, {}, false, {"POST /v1/oss/security-token"}},
                      FailureCase{"creation500", "/v1/job", 500, kEchoingBody, false, {"POST /v1/oss/security-token", "POST /v1/job"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The service accepts the job but its reply names no id. The run then looks through the user's
// export records for the object it uploaded and carries on with that job instead of failing or
// creating a second one.
TEST_F(CloudRunTest, AnUnreadableCreationReplyFollowsTheListedJob)
{
    // A successful status with an empty data object, so the id is missing although the request
    // itself went through.
    service->script("/v1/job", {statusReply(200, R"({"data":{}})")});
    // The listed job's status, read once before its stream is followed.
    service->script("/v1/task/job-1/progress",
                    {jsonReply(QJsonObject{{"jobId", kJobID}, {"status", "processing"}, {"progressPercentage", 0}})});
    // The foreign record stands first, so taking the first entry would follow the wrong job. Only
    // the second one has the uploaded object's key.
    service->records = QJsonArray{QJsonObject{{"recordId", "r-0"}, {"jobId", "other"}, {"status", "done"}, {"inputObjectKey", "uploads/other.mp4"}},
                                  QJsonObject{{"recordId", "r-1"}, {"jobId", kJobID}, {"status", "processing"}, {"inputObjectKey", kObjectKey}}};
    openRun();
    startAndReachStream();
    EXPECT_EQ(headless->cloudEnhanceTaskContext()->exportJobID, kJobID);
    // The stream already shows 10 %, so three events remain, as in the whole run: progress 50,
    // progress 100 and completed.
    for (int i = 0; i < 3; ++i)
        service->http().pushChunk();
    ASSERT_TRUE(ended());
    EXPECT_EQ(sheetText(), "");
    EXPECT_EQ(service->calls(), (QStringList{"POST /v1/oss/security-token", "POST /v1/job", "GET /v1/user/export-records",
                                           "GET /v1/task/job-1/progress", "GET /v1/job/job-1/stream"}))
        << "the listed job's status is read once before its stream is followed";
}

TEST_F(CloudRunTest, FailingTwiceShowsOneSheetAndAStoppedRunNone)
{
    openRun();
    startAndReachStream();
    // Kept in a local because the controller lets go of its context when the run fails, while the
    // second failure and the isCancelled check still need it.
    const auto context = headless->cloudEnhanceTaskContext();
    headless->failCloudEnhance(context, QStringLiteral("first"));
    // Uses the other kind of error on purpose of coverage: a network error after a plain text. The
    // first failure has already marked the context cancelled, so this one must add no sheet.
    headless->failCloudEnhance(context, Api::NetworkError::serverError(500, "second"));
    ASSERT_TRUE(quiet());
    EXPECT_EQ(openSheets(), 1);
    EXPECT_TRUE(context->isCancelled);
    // Clears the first run's sheet; otherwise the count of zero at the end would include it.
    headless->closeMessages();
    settle();

    // A run the user stopped fails silently.
    pressStart();
    ASSERT_TRUE(pump([&] { return bool(headless->cloudEnhanceTaskContext()); }));
    // Taken before the cancel, so that the late failure below can still be reported against the
    // stopped run.
    const auto second = headless->cloudEnhanceTaskContext();
    headless->cancelCloudEnhanceByUserAndRestoreUI();
    headless->failCloudEnhance(second, QStringLiteral("late"));
    ASSERT_TRUE(quiet());
    EXPECT_EQ(openSheets(), 0);
    EXPECT_FALSE(headless->isEnhancing());
}

TEST_F(CloudRunTest, ARunFillsTheCardAndScansThePlaceholder)
{
    openPage();
    QImage thumbnail(32, 18, QImage::Format_RGB32);
    thumbnail.fill(Qt::darkCyan);
    // Set before the start, so the placeholder has a picture to show when the run puts it up.
    source->setThumbnail(thumbnail);
    startAndReachStream();
    CloudVideoEnhancingView* card = workspace->cloudVideoEnhancingView();
    EXPECT_EQ(card->titleLabel()->text(), "Cloud Enhancement in Progress...");
    EXPECT_EQ(card->descriptionLabel()->text(), "Cloud AI processing...");
    EXPECT_EQ(card->firstDetailTitle()->text(), "Enhancing:");
    EXPECT_EQ(card->firstDetailValue()->text(), QFileInfo(source->filePath()).fileName());
    EXPECT_EQ(card->secondDetailValue()->text(), "0/1");
    EXPECT_EQ(card->thirdDetailValue()->text(), "00:00:00");
    CloudEnhancePreviewPlaceholderView* placeholder = workspace->cloudEnhancePreviewPlaceholderView();
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(workspace->previewBox()->currentWidget(), static_cast<QWidget*>(placeholder));
    EXPECT_FALSE(placeholder->thumbnailImageView()->isHidden());
    EXPECT_TRUE(placeholder->scanAnimation());
    EXPECT_FALSE(placeholder->scanView()->isHidden());
    // The run's scan, 0.3 s after the start, is the placeholder's alone.
    clock->advance(std::chrono::milliseconds(300));
    settle();
    EXPECT_TRUE(workspace->scanView()->isHidden());
    EXPECT_TRUE(placeholder->scanAnimation());
    // Asks for the time update directly instead of waiting for it; the label then moves on from
    // 00:00:00.
    workspace->updateEnhancingTime();
    ASSERT_TRUE(pump([&] { return card->thirdDetailValue()->text() == "00:00:01"; }));

    // Stopping has to end the card's animation and the placeholder's scan as well, not just the
    // requests.
    workspace->cancelCloudEnhanceByUserAndRestoreUI();
    settle();
    EXPECT_FALSE(card->isAnimating());
    EXPECT_FALSE(placeholder->scanAnimation()) << "the scan ends with the run";
    EXPECT_TRUE(placeholder->scanView()->isHidden());
}

TEST_F(CloudRunTest, TheCloudTileShowsItsTipWhileThePointerRestsOnIt)
{
    openPage();
    EnhanceModeSelectView* tile = workspace->videoEnhanceConfigurationView()->cloudModeView();
    // mouseEntered() returns the tile's callback and the second pair of parentheses calls it, so
    // no real pointer movement is needed.
    tile->mouseEntered()();
    // The presenter is created on demand: it is still null after a hover on a hidden page and
    // exists after the first hover on a visible one.
    EXPECT_FALSE(workspace->cloudEnhanceTipPresenter()) << "not on screen: no bubble";
    workspace->show();
    settle();
    tile->mouseEntered()();
    CloudEnhanceTipPresenter* tip = workspace->cloudEnhanceTipPresenter();
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->messageLabel()->text(), "Faster Processing, Better Results");
    EXPECT_EQ(tip->parentWindow(), workspace->window());
    EXPECT_TRUE(tip->panel()->isVisible());
    tile->mouseExited()();
    // Leaving the tile is given time to hide the bubble, whereas hiding the page further down is
    // checked with no wait at all.
    ASSERT_TRUE(pump([&] { return !tip->panel()->isVisible(); }, 100ms));
    EXPECT_FALSE(tip->parentWindow());

    // Leaving the page takes the bubble away at once.
    tile->mouseEntered()();
    // Checked through the same pointer as before: the presenter is kept and reused, and only its
    // panel and parent window come and go.
    EXPECT_TRUE(tip->panel()->isVisible());
    workspace->hide();
    EXPECT_FALSE(tip->panel()->isVisible());
    EXPECT_FALSE(tip->parentWindow());
}

// ---- Preflight -----------------------------------------------------------------------------------

TEST_F(CloudRunTest, ASecondStartDuringThePreflightDoesNothing)
{
    openPage();
    workspace->enhanceExportBtn()->click();
    // No events are processed between the two clicks, so the second one is certain to arrive while
    // the probe is still unanswered.
    EXPECT_TRUE(workspace->isCloudEnhancePreflightInFlight());
    workspace->enhanceExportBtn()->click();
    ASSERT_TRUE(pump([&] { return service->count("/v1/job/job-1/stream") > 0; }));
    // One probe and one token request together show that the second click started neither another
    // preflight nor another run.
    EXPECT_EQ(service->probes(), 1);
    EXPECT_EQ(service->count("/v1/oss/security-token"), 1);
    workspace->cancelCloudEnhanceByUserAndRestoreUI();
}

struct PreflightCase {
    const char* name;
    // Changes the page after the click and before the probe's answer is handled. The second
    // argument is the file the run was started for.
    std::function<void(EnhancedFileViewController&, std::shared_ptr<FileModel>)> meanwhile;
};

class PreflightTest : public CloudRunTest, public ::testing::WithParamInterface<PreflightCase> {};

TEST_P(PreflightTest, AReplyForAPageThatMovedOnDoesNothing)
{
    openPage();
    workspace->enhanceExportBtn()->click();
    GetParam().meanwhile(*workspace, source);
    // Without this wait and the one after it the checks below would pass simply because no answer
    // had arrived yet.
    ASSERT_TRUE(pump([&] { return service->probes() == 1; }));
    ASSERT_TRUE(quiet()) << "the probe's answer was handled";
    EXPECT_FALSE(workspace->isEnhancing());
    EXPECT_FALSE(workspace->cloudEnhanceTaskContext());
    EXPECT_EQ(sheetText(), "");
    EXPECT_EQ(service->calls(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Moves, PreflightTest,
    ::testing::Values(PreflightCase{"leftCloudMode", [](EnhancedFileViewController& page, std::shared_ptr<FileModel>) {
                                        page.videoEnhanceConfigurationView()->setMode(VideoEnhanceMode::quality);
                                    }},
                      PreflightCase{"leftThePage", [](EnhancedFileViewController& page, std::shared_ptr<FileModel>) {
                                        page.enhancementStopped();
                                    }},
                      PreflightCase{"anotherFile", [](EnhancedFileViewController& page, std::shared_ptr<FileModel> file) {
                                        // A new model with the same path and size as the first.
                                        // The start has to be dropped even so, so comparing paths
                                        // or sizes would not be enough to notice the change.
                                        auto other = FileModel::create();
                                        other->setFilePath(file->filePath());
                                        other->setSize(file->size());
                                        page.replaceFileModels({other});
                                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CloudRunTest, TheShippedSettingsGiveTheNetworkMessageAndSendNothing)
{
    // Removed before the page opens, so the page works from the built-in settings and not from the
    // file in the test's storage.
    QFile::remove(UserDefaults::storageDirectory() + "/ZoDuzeDodConfig.json");
    openPage();
    workspace->enhanceExportBtn()->click();
    ASSERT_TRUE(pump([&] { return sheetText() != ""; }));
    EXPECT_EQ(sheetText(), "Network error. Cloud Enhancement is unavailable.");
    EXPECT_TRUE(onSettings());
    EXPECT_FALSE(workspace->isEnhancing());
    // Asked of the HTTP server itself, because calls() leaves out the reachability probe, and here
    // not even that may be sent.
    EXPECT_EQ(service->http().requestCount(), 0);
}

} // namespace
