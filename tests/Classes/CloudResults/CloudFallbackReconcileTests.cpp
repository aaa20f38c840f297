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

} // namespace
