// The local fallback of a cloud run on the scripted engine: how it starts or refuses, what it
// shows, how a re-check interrupts it, and what the reconciliation keeps.
#include "CloudFallbackSupport.h"

#include "Bundle.h"
#include "Utilities/ColorRepair.h"
#include "ViewController/EnhancedFileViewController/CloudVideoEnhancingView.h"

namespace {

using namespace CloudFallbackTest;

class FallbackTest : public FallbackFixture {};

// ---- Start ---------------------------------------------------------------------------------------

class RefusalTest : public FallbackTest, public ::testing::WithParamInterface<int> {};

TEST_P(RefusalTest, FailsTheRunWithTheStandardMessage)
{
    const int which = GetParam();
    const QString data = ModelHttpHelper::dataPath();
    QString reason;
    std::function<void()> onLoss;
    if (which == 0) {
        // Present when the run started, gone by the time the engine would take over.
        onLoss = [data] { QFile::remove(data + "/mds/KX_FAST2x2"); };
        reason = "Unable to built the AI model due to network error.";
    } else if (which == 1) {
        // The clip's bytes times 4.5, one byte short, on the fallback folder's volume.
        Utilities::setFreeSpaceSourceForTesting([](const QString&) { return std::optional<quint64>(quint64(96 * 1024 * 9 / 2 - 1)); });
        reason = "Enhancement failed due to insufficient disk space.";
    } else {
        // The engine gone and no archive to unpack it from.
        // (The bundle keeps its name, which names the data folder.)
        onLoss = [this, data] {
            QDir(data + "/DML").removeRecursively();
            const QString resources = dir.filePath("bare-bundle/share/mendquill");
            QDir().mkpath(resources);
            QFile::copy(Bundle::resourceDirectory() + "/Info.json", resources + "/Info.json");
            Bundle::setRootDirectory(dir.filePath("bare-bundle"));
        };
        reason = "[failure] reason=Enhancement failed. Please try again.";
    }
    const QString bundleRoot = Bundle::rootDirectory();
    withoutPage = true; // nothing here looks at the page
    runUntilTheFallback(onLoss);
    const bool end = ended();
    Bundle::setRootDirectory(bundleRoot);
    ASSERT_TRUE(end);
    EXPECT_EQ(sheetText(), kFailed);
    EXPECT_TRUE(onSettings());
    EXPECT_TRUE(logsContain(reason)) << qPrintable(reason);
    EXPECT_TRUE(fallbackRuns().isEmpty()) << "no engine job was made";
}

INSTANTIATE_TEST_SUITE_P(PackageSpaceEngine, RefusalTest, ::testing::Values(0, 1, 2));

// ---- A whole fallback ----------------------------------------------------------------------------

TEST_F(FallbackTest, FreeSpaceOfExactlyFourAndAHalfTimesRunsTheEngineAtTwiceTheSizeAndKeepsTheLocalResult)
{
    // Measured on the fallback folder's own volume, never on "/".
    QStringList asked;
    Utilities::setFreeSpaceSourceForTesting([&asked](const QString& path) {
        asked << path;
        return std::optional<quint64>(quint64(96 * 1024 * 9 / 2));
    });
    startEngine({frames(5), frames(20), frames(100), frames(100, true)});
    runUntilTheFallback();
    const auto context = workspace->cloudEnhanceTaskContext();
    ASSERT_TRUE(context);
    ASSERT_EQ(context->execution, Execution::local);
    const qint64 cloudShown = context->displayedProgress;
    EXPECT_GT(cloudShown, 10) << "the cloud run had shown its stream's progress";
    ASSERT_EQ(probeTimes.size(), 5);
    // Each stamp is taken when the probe reaches the fake: good to a second on a busy machine.
    EXPECT_NEAR(probeTimes.last() - probeTimes.first(), 33, 1) << "the fallback follows the fifth re-check";
    EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [&](const QString& p) { return p.startsWith(ModelHttpHelper::mccachePath()); }))
        << qPrintable(asked.join(", "));

    // The local presentation: quality mode, 2x, the retry button, the loading image.
    ASSERT_TRUE(drive([&] { return engine && engine->started(); }));
    EXPECT_FALSE(workspace->isCloudVideoEnhancementSelected());
    EXPECT_TRUE(workspace->qualityFirstView()->isSelected());
    EXPECT_TRUE(workspace->pixelx2View()->isSelected());
    EXPECT_FALSE(workspace->cloudRetryBtn()->isHidden());
    EXPECT_TRUE(workspace->autoExportView()->isAutoExport());
    EXPECT_EQ(workspace->enhancingTip()->text(), "This may take some time but it's always worth the wait.");

    const QJsonObject start = engine->bodies("/start").constFirst();
    EXPECT_EQ(start.value("width").toInt(), 3840);
    EXPECT_EQ(start.value("height").toInt(), 2160);
    EXPECT_GE(context->localData->sid(), 2);
    const QString runFolder = context->localRunID.toString(QUuid::WithoutBraces).toUpper();

    ASSERT_TRUE(ended());
    // The server was down: the reconciliation kept the local video.
    const QStringList runs = fallbackRuns();
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs.constFirst(), runFolder);
    const QString local = fallbackRoot() + "/" + runs.constFirst() + "/clip.mp4";
    EXPECT_TRUE(QFileInfo(local).isFile());
    EXPECT_EQ(source->enhancedFilePaths(), local);
    EXPECT_TRUE(source->isCompleteEnhanced());
    EXPECT_EQ(progressText(), "100%");
    ASSERT_FALSE(shownWhileLocal.isEmpty());
    for (qint64 shown : shownWhileLocal) {
        EXPECT_GE(shown, cloudShown) << "never below the cloud's percentage";
        EXPECT_LE(shown, 99) << "at most 99 % before the end";
    }
}

// The engine ends badly (a non-zero code, or success without the output file): the run ends as a
// failed local run and the auto-export switch shows the user's own setting again.
class EngineFailureTest : public FallbackTest, public ::testing::WithParamInterface<bool> {};

TEST_P(EngineFailureTest, EndsAsALocalFailureAndGivesTheSwitchBack)
{
    const bool missingOutput = GetParam();
    writeJoined = !missingOutput;
    startEngine({frames(50), frames(100, true, missingOutput ? 0 : 5)});
    // The user had the switch off before choosing the cloud mode.
    runUntilTheFallback([&] {
        workspace->autoExportView()->setIsAutoExport(false);
        workspace->updateAutoExportState(VideoEnhanceMode::quality, VideoEnhanceMode::cloud);
    });
    ASSERT_EQ(workspace->localAutoExportStateBeforeCloud(), false);
    EXPECT_TRUE(workspace->autoExportView()->isAutoExport()) << "on while the fallback runs";
    ASSERT_TRUE(ended());
    EXPECT_EQ(sheetText(), kFailed);
    EXPECT_FALSE(workspace->autoExportView()->isAutoExport()) << "the user's own setting is back";
    EXPECT_FALSE(workspace->localAutoExportStateBeforeCloud().has_value());
    EXPECT_FALSE(source->isCompleteEnhanced());
    EXPECT_TRUE(workspace->cloudRetryBtn()->isHidden());
}

INSTANTIATE_TEST_SUITE_P(CodeOrOutput, EngineFailureTest, ::testing::Values(false, true));

// The failed run leaves the cloud card in its failure look as well; its button then cancels back
// to the settings, and a new cloud start (Retry needs no local package in cloud mode) gives the
// card its running look with a Stop that asks before stopping.
TEST_F(FallbackTest, AFailedRunGivesTheCardItsFailureLookUntilANewStart)
{
    startEngine({frames(50), frames(100, true, 5)});
    runUntilTheFallback();
    ASSERT_TRUE(ended());
    closeSheets(QString::fromLatin1(kFailed));
    CloudVideoEnhancingView* card = workspace->cloudVideoEnhancingView();
    ASSERT_TRUE(card);
    const auto titleColor = [card] { return card->titleLabel()->palette().color(QPalette::WindowText); };
    EXPECT_EQ(card->titleLabel()->text(), "Enhancement failed");
    EXPECT_EQ(titleColor(), ColorRepair::warnErrColor().color());
    EXPECT_TRUE(card->progressLabel()->isHidden());
    EXPECT_FALSE(card->errorImageView()->isHidden());
    EXPECT_EQ(card->stopButton()->text(), "Cancel");
    EXPECT_FALSE(card->isAnimating());
    EXPECT_EQ(workspace->stopCancelBtn()->text(), "Cancel");
    EXPECT_FALSE(workspace->enhanceRetryBtn()->isHidden());

    card->stopButton()->click();
    EXPECT_TRUE(onSettings());
    EXPECT_EQ(WorkspaceTest::topAlert(), nullptr) << "Cancel asks nothing";

    service->down = false;
    QFile::remove(ModelHttpHelper::dataPath() + "/mds/KX_FAST2x2");
    workspace->videoEnhanceConfigurationView()->setMode(VideoEnhanceMode::cloud);
    workspace->retryBtnClick();
    ASSERT_TRUE(pump([&] { return workspace->isEnhancing() && workspace->cloudEnhanceTaskContext(); }));
    EXPECT_EQ(workspace->rightBox()->currentWidget(), static_cast<QWidget*>(card));
    EXPECT_EQ(card->titleLabel()->text(), "Cloud Enhancement in Progress...");
    EXPECT_EQ(titleColor(), ColorRepair::themeColor().color());
    EXPECT_FALSE(card->progressLabel()->isHidden());
    EXPECT_TRUE(card->errorImageView()->isHidden());
    EXPECT_EQ(card->stopButton()->text(), "Stop");
    EXPECT_EQ(card->secondDetailValue()->text(), "0/1");

    card->stopButton()->click();
    AlertWindowController* question = WorkspaceTest::topAlert();
    ASSERT_TRUE(question) << "Stop asks first";
    question->rightButtonAction();
    ASSERT_TRUE(pump([&] { return !workspace->isEnhancing() && !workspace->cloudEnhanceTaskContext(); }));
    EXPECT_TRUE(onSettings());
}

// ---- Re-checks -----------------------------------------------------------------------------------

TEST_F(FallbackTest, ARecheckDuringTheEngineRunStopsItAndLateEngineReportsChangeNothing)
{
    startEngine({frames(20)});
    runUntilTheFallback();
    const auto context = workspace->cloudEnhanceTaskContext();
    ASSERT_TRUE(context);
    ASSERT_TRUE(drive([&] { return engine->pollsAnswered() > 1; }));
    const qint64 sid = context->localData->sid();
    const QUuid run = context->localRunID;

    service->down = false;
    workspace->checkCloudEnhanceNetworkManually();
    ASSERT_TRUE(drive([&] { return context->execution == Execution::cloud; }));
    ASSERT_TRUE(drive([&] { return engine->bodies("/stop").size() > 0; }));
    EXPECT_EQ(engine->bodies("/stop").constFirst().value("sid").toVariant().toLongLong(), sid);
    EXPECT_FALSE(context->localData);
    EXPECT_NE(context->localRunID, run);
    EXPECT_TRUE(workspace->isCloudVideoEnhancementSelected());
    EXPECT_TRUE(workspace->cloudRetryBtn()->isHidden());

    // The engine still reports (100 %, then its end): the cloud run does not notice.
    engine->setScript([] {
        FakeAIEngine::Script script;
        script.polls = {frames(100), frames(100, true, 0)};
        return script;
    }());
    drive([] { return false; }, milliseconds(250), 200);
    EXPECT_EQ(context->execution, Execution::cloud);
    EXPECT_EQ(workspace->cloudEnhanceTaskContext(), context);
    // The engine's 100 % would read 99 %; the cloud's own status, read once it is back, may move
    // the percentage meanwhile (42 % of the job reads 48 %).
    EXPECT_LT(context->displayedProgress, 99);

    ASSERT_TRUE(pump([&] { return service->count(QStringLiteral("/v1/job/%1/stream").arg(kJobID)) == 2; }));
    for (int i = 0; i < 3; ++i)
        service->http().pushChunk();
    ASSERT_TRUE(ended());
    EXPECT_EQ(progressText(), "100%");
}

TEST_F(FallbackTest, ARecheckOnceTheLocalVideoExistsDoesNothing)
{
    startEngine({frames(50), frames(100, true)});
    FakeHttp::Response held = taskReply("completed", "http://127.0.0.1:1/r.mp4");
    held.stall = true;
    runUntilTheFallback();
    service->script(taskPath(), {held});
    service->down = false;
    const auto context = workspace->cloudEnhanceTaskContext();
    ASSERT_TRUE(context);
    ASSERT_TRUE(drive([&] { return context->execution == Execution::reconciling; }, milliseconds(250), 4000));
    EXPECT_TRUE(workspace->cloudRetryBtn()->isHidden());
    const int probes = service->probes();
    workspace->checkCloudEnhanceNetworkManually();
    settle(40);
    EXPECT_EQ(service->probes(), probes) << "no probe, no resume";
    EXPECT_EQ(context->execution, Execution::reconciling);
    // The status query runs into its 5 s limit: the local result stays.
    ASSERT_TRUE(ended());
    EXPECT_TRUE(source->enhancedFilePaths().contains("/CloudEnhanceFallback/"));
    EXPECT_TRUE(QFileInfo(source->enhancedFilePaths()).isFile());
    EXPECT_TRUE(source->isCompleteEnhanced());
}

// ---- Reconciliation that keeps the local result --------------------------------------------------

struct KeepCase {
    const char* name;
    std::optional<FakeHttp::Response> reply; // none: no job id at all
};

class KeepTest : public FallbackFixture, public ::testing::WithParamInterface<int> {
protected:
    static std::vector<KeepCase> cases()
    {
        FakeHttp::Response stalled = taskReply("completed", "http://127.0.0.1:1/r.mp4");
        stalled.stall = true;
        return {
            {"no job id", std::nullopt},
            {"another job id", taskReply("completed", "http://127.0.0.1:1/r.mp4", "job-9")},
            {"still running", taskReply("processing", "http://127.0.0.1:1/r.mp4")},
            {"completed without a link", taskReply("completed")},
            {"an ftp link", taskReply("completed", "ftp://127.0.0.1/r.mp4")},
            {"a file link", taskReply("completed", "file:///etc/hosts")},
            {"plain http to a remote host", taskReply("completed", "http://example.com/r.mp4")},
            {"past 5 s", stalled},
        };
    }
};

TEST_P(KeepTest, KeepsTheLocalResult)
{
    const KeepCase c = cases().at(std::size_t(GetParam()));
    SCOPED_TRACE(c.name);
    startEngine({frames(50), frames(100, true)});
    runUntilTheFallback();
    const auto context = workspace->cloudEnhanceTaskContext();
    ASSERT_TRUE(context);
    if (c.reply)
        service->script(taskPath(), {*c.reply});
    else
        context->exportJobID.reset();
    service->down = false;
    const int asked = service->count(taskPath());
    ASSERT_TRUE(ended());
    EXPECT_EQ(service->count(taskPath()) - asked, c.reply ? 1 : 0);
    EXPECT_TRUE(source->enhancedFilePaths().contains("/CloudEnhanceFallback/")) << qPrintable(source->enhancedFilePaths());
    EXPECT_TRUE(QFileInfo(source->enhancedFilePaths()).isFile());
    EXPECT_TRUE(source->isCompleteEnhanced());
    EXPECT_FALSE(workspace->pendingCloudEnhanceResult());
}

INSTANTIATE_TEST_SUITE_P(Replies, KeepTest, ::testing::Range(0, 8));

} // namespace
