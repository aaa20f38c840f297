// The reconciliation after a local fallback when the cloud job finished meanwhile with a usable
// link: the cloud result replaces the local one only when it downloads in time, in full and with
// room; otherwise the local result stays, or (no room) the cloud result waits on the server.
#include "CloudFallbackSupport.h"

namespace {

using namespace CloudFallbackTest;

const char* const kNoExportSpace = "Failed to export files due to unsufficient disk space. Please free up your disk or choose another disk.";
const QByteArray kCloudBytes(4096, 'c');

class ReconcileTest : public FallbackFixture {
protected:
    QString resultLink() const { return service->baseURL() + "/results/job-1.mp4"; }

    // Runs the fallback to its end with the service back before the engine finishes and the task
    // reply saying the job completed with the result link.
    void runWithCompletedCloudJob(qint64 reportedSize = 4096)
    {
        startEngine({frames(50), frames(100, true)});
        runUntilTheFallback();
        ASSERT_TRUE(workspace->cloudEnhanceTaskContext());
        service->script(taskPath(), {taskReply("completed", resultLink(), kJobID, reportedSize)});
        service->down = false;
        ASSERT_TRUE(ended());
    }
};

TEST_F(ReconcileTest, WithoutRoomForTheDownloadTheCloudResultWaitsOnTheServer)
{
    // The frame cache (where the local engine works) has room; every other volume has none.
    const QString cache = ModelHttpHelper::mccachePath();
    Utilities::setFreeSpaceSourceForTesting([cache](const QString& path) {
        return std::optional<quint64>(path.startsWith(cache) ? quint64(1) << 40 : quint64(1));
    });
    service->route("/results/job-1.mp4", [](const FakeHttp::Request&) {
        FakeHttp::Response r;
        r.body = kCloudBytes;
        return r;
    });
    runWithCompletedCloudJob();
    EXPECT_EQ(sheetText(), kNoExportSpace);
    EXPECT_EQ(service->count("/results/job-1.mp4"), 0) << "nothing downloaded";
    ASSERT_TRUE(workspace->pendingCloudEnhanceResult());
    EXPECT_TRUE(workspace->isCloudVideoEnhancementSelected()) << "the cloud presentation is back";
    EXPECT_EQ(progressText(), "100%");
    // The local video stays where the engine wrote it.
    const QStringList runs = fallbackRuns();
    ASSERT_EQ(runs.size(), 1);
    EXPECT_TRUE(QFileInfo(fallbackRoot() + "/" + runs.constFirst() + "/clip.mp4").isFile());
}

// The result link serves `answer`; with room everywhere the download decides.
struct DownloadCase {
    const char* name;
    std::function<FakeHttp::Response()> answer;
    bool cloudWins;
};

class DownloadTest : public ReconcileTest, public ::testing::WithParamInterface<int> {
protected:
    static std::vector<DownloadCase> cases()
    {
        return {
            {"served in full", [] { FakeHttp::Response r; r.body = kCloudBytes; return r; }, true},
            {"404", [] { return statusReply(404, R"({"message":"gone"})"); }, false},
            {"cut short of the reported size", [] { FakeHttp::Response r; r.body = kCloudBytes; r.cutAfter = 1000; return r; }, false},
            {"stalled past 30 s", [] { FakeHttp::Response r; r.stall = true; return r; }, false},
        };
    }
};

TEST_P(DownloadTest, InstallsTheCloudResultOnlyWhenItDownloadsInFull)
{
    const DownloadCase c = cases().at(std::size_t(GetParam()));
    SCOPED_TRACE(c.name);
    service->route("/results/job-1.mp4", [c](const FakeHttp::Request&) { return c.answer(); });
    runWithCompletedCloudJob(kCloudBytes.size());
    EXPECT_EQ(service->count("/results/job-1.mp4"), 1);
    EXPECT_NE(sheetText(), kNoExportSpace);
    EXPECT_NE(sheetText(), kFailed);
    EXPECT_FALSE(workspace->pendingCloudEnhanceResult());
    const QString cached = workspace->cloudEnhanceCacheFolder() + "/clip_cloud_enhanced_job-1.mp4";
    if (c.cloudWins) {
        QFile file(cached);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(cached);
        EXPECT_EQ(file.readAll(), kCloudBytes);
        EXPECT_FALSE(source->enhancedFilePaths().contains("/CloudEnhanceFallback/")) << qPrintable(source->enhancedFilePaths());
    } else {
        EXPECT_FALSE(QFileInfo::exists(cached)) << "no partial or short file is left";
        EXPECT_TRUE(source->enhancedFilePaths().contains("/CloudEnhanceFallback/")) << qPrintable(source->enhancedFilePaths());
        EXPECT_TRUE(QFileInfo(source->enhancedFilePaths()).isFile());
        EXPECT_TRUE(source->isCompleteEnhanced());
    }
    // The local video stays where the engine wrote it either way.
    const QStringList runs = fallbackRuns();
    ASSERT_EQ(runs.size(), 1);
    EXPECT_TRUE(QFileInfo(fallbackRoot() + "/" + runs.constFirst() + "/clip.mp4").isFile());
}

INSTANTIATE_TEST_SUITE_P(Answers, DownloadTest, ::testing::Range(0, 4));

} // namespace
