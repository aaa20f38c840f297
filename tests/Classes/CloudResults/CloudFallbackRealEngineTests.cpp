// The local fallback on the built helper server, engine and video service: a one-second clip whose
// cloud run lost the network for good comes out at twice its size in the run's own fallback
// folder. Skipped when the engine or its packages are not built.
#include "CloudFallbackSupport.h"

#include "RealEngineSupport.h"
#include "RealFixtures.h"

namespace {

using namespace CloudFallbackTest;

class RealFallbackTest : public FallbackFixture {
protected:
    void SetUp() override
    {
        FallbackFixture::SetUp();
        if (HasFatalFailure())
            return;
        if (!RealEngine::isBuilt(RealEngine::Packages::photoAndVideo))
            GTEST_SKIP() << "the engine's server or model packages are not built";
        // The real engine and video service.
        ModelHttpHelper::setVideoServiceForTesting({});
        ASSERT_TRUE(RealEngine::install(RealEngine::Packages::photoAndVideo));
    }

    void TearDown() override
    {
        RealEngine::stopServer();
        FallbackFixture::TearDown();
    }

    // Also notes each percentage shown while the engine has the run.
    bool realWait(const std::function<bool()>& done, std::chrono::seconds limitAfter = std::chrono::seconds(300))
    {
        return RealEngine::realWait(*clock, done, limitAfter, [this] {
            const auto context = workspace->cloudEnhanceTaskContext();
            if (context && context->execution == Execution::local) {
                const qint64 shown = shownPercent();
                if (shownWhileLocal.isEmpty() || shownWhileLocal.last() != shown)
                    shownWhileLocal << shown;
            }
        });
    }
};

TEST_F(RealFallbackTest, AClipWhoseNetworkStaysDownIsEnhancedLocallyAtTwiceItsSize)
{
    RealFixtures::ClipSpec clipSpec;
    clipSpec.seconds = 1;
    clipSpec.width = 64;
    clipSpec.height = 48;
    clipSpec.framesPerSecond = 4;
    clipSpec.withAudio = false;
    const QString clipPath = dir.filePath("src/clip.mp4");
    QDir().mkpath(dir.filePath("src"));
    ASSERT_TRUE(RealFixtures::writeClip(clipPath, clipSpec));
    const int shown = RealFixtures::decodeAll(clipPath).videoFrames;
    const QByteArray before = RealFixtures::readAll(clipPath);
    auto file = FileModel::create();
    file->setFilePath(clipPath);
    file->setSize(QSizeF(clipSpec.width, clipSpec.height));
    file->setFileNum(1);
    file->setEnhanceDuration(1);

    cutTheFirstStream();
    openPage(file);
    workspace->enhanceExportBtn()->click();
    ASSERT_TRUE(pump([&] { return lossAt.has_value(); }));
    ASSERT_TRUE(pump([&] {
        closeSheets(QString::fromLatin1(kLostAfterCreation));
        const auto context = workspace->cloudEnhanceTaskContext();
        return !context || context->execution == Execution::local;
    }, milliseconds(1000), 30000));
    ASSERT_EQ(probeTimes.size(), 5);
    // Each stamp is taken when the probe reaches the fake: good to a second on a busy machine.
    EXPECT_NEAR(probeTimes.last() - probeTimes.first(), 33, 1) << "the fallback follows the fifth re-check";
    const auto context = workspace->cloudEnhanceTaskContext();
    ASSERT_TRUE(context);
    const qint64 cloudShown = context->displayedProgress;
    ASSERT_TRUE(realWait([&] { return context->localData != nullptr || context->isCancelled; }));
    const QString runFolder = context->localRunID.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_FALSE(workspace->cloudRetryBtn()->isHidden()) << "the re-check stays offered while the engine works";

    ASSERT_TRUE(realWait([&] { return !workspace->isEnhancing() && !Utilities::isEnhancing() && !workspace->cloudEnhanceTaskContext(); }));
    EXPECT_NE(sheetText(), kFailed);
    const QString local = fallbackRoot() + "/" + runFolder + "/clip.mp4";
    EXPECT_EQ(source->enhancedFilePaths(), local);
    const auto report = RealFixtures::decodeAll(local);
    EXPECT_TRUE(report.opened) << local.toStdString();
    EXPECT_EQ(report.width, 128);
    EXPECT_EQ(report.height, 96);
    EXPECT_EQ(report.videoFrames, shown);
    for (qint64 percent : shownWhileLocal) {
        EXPECT_GE(percent, cloudShown);
        EXPECT_LE(percent, 99);
    }
    EXPECT_EQ(progressText(), "100%");
    EXPECT_EQ(RealFixtures::readAll(clipPath), before) << "the source is unchanged";
}

} // namespace
