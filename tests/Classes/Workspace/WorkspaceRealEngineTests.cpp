// The workspace on the built helper server, engine and video service: a photo and a one-second
// clip (preview run, then the full run) come out at twice their size, and a clip run stopped
// midway runs again on Retry. Skipped when the engine or its packages are not built.
#include "WorkspaceSupport.h"

#include "RealEngineSupport.h"
#include "RealFixtures.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceExportView.h"

#include <QCryptographicHash>
#include <QTcpServer>

using namespace WorkspaceTest;

namespace {

class RealRunTest : public Fixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        if (!RealEngine::isBuilt(RealEngine::Packages::photoAndVideo))
            GTEST_SKIP() << "the engine's server or model packages are not built";
        ASSERT_TRUE(RealEngine::install(RealEngine::Packages::photoAndVideo));
    }

    void TearDown() override
    {
        RealEngine::stopServer();
        Fixture::TearDown();
    }

    bool realWait(const std::function<bool()>& done, std::chrono::seconds limitAfter = 300s)
    {
        return RealEngine::realWait(*clock, done, limitAfter);
    }

    bool realEnd(EnhancedFileViewController& workspace)
    {
        return realWait([&] { return !workspace.isEnhancing() && !Utilities::isEnhancing(); });
    }

    std::shared_ptr<FileModel> clip(const RealFixtures::ClipSpec& clipSpec, int* shown)
    {
        const QString path = dir.filePath("src/clip.mp4");
        QDir().mkpath(dir.filePath("src"));
        EXPECT_TRUE(RealFixtures::writeClip(path, clipSpec));
        // The clip's edit list may hide its first frame: every frame a player shows must come back.
        *shown = RealFixtures::decodeAll(path).videoFrames;
        auto file = FileModel::create();
        file->setFilePath(path);
        file->setSize(QSizeF(clipSpec.width, clipSpec.height));
        file->setFileNum(1);
        return file;
    }

    static RealFixtures::ClipSpec shortClip()
    {
        // One second of 64 x 48 at 4 frames a second: the engine enhances every frame of it on
        // each run, so few small frames keep the cases short on a busy machine.
        RealFixtures::ClipSpec clipSpec;
        clipSpec.seconds = 1;
        clipSpec.width = 64;
        clipSpec.height = 48;
        clipSpec.framesPerSecond = 4;
        clipSpec.withAudio = false;
        return clipSpec;
    }

    // The stopped run's clip: the engine enhances several frames side by side, so a clip of a few
    // frames can end whole before a stop reaches it; 48 frames leave it several rounds to go.
    static RealFixtures::ClipSpec stoppedClip()
    {
        RealFixtures::ClipSpec clipSpec = shortClip();
        clipSpec.seconds = 4;
        clipSpec.framesPerSecond = 12;
        return clipSpec;
    }

    static QStringList framesIn(const QString& folder) { return QDir(folder).entryList({"*.jpg"}, QDir::Files); }
};

TEST_F(RealRunTest, APhotoComesOutAtTwiceTheSize)
{
    auto file = photo("holiday.png", {64, 48});
    QFile source(file->filePath());
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray before = source.readAll();
    auto workspace = page(4, {file});
    workspace->startEnhance();
    ASSERT_TRUE(realEnd(*workspace));
    EXPECT_EQ(topAlert(), nullptr) << alertText(topAlert()).toStdString();
    ASSERT_EQ(file->enhancdModels().size(), 1);
    EXPECT_EQ(QImage(file->enhancdModels().constFirst()->outFilePath()).size(), QSize(128, 96));
    source.seek(0);
    EXPECT_EQ(source.readAll(), before) << "the source is unchanged";
}

TEST_F(RealRunTest, AClipLeavesPreviewFramesThenJoinsEveryFrameAtTwiceTheSize)
{
    int shown = 0;
    auto file = clip(shortClip(), &shown);
    ASSERT_GE(shown, shortClip().framesPerSecond - 1);
    const QByteArray before = RealFixtures::readAll(file->filePath());
    auto workspace = page(2, {file});

    workspace->startEnhance();
    ASSERT_TRUE(realEnd(*workspace));
    ASSERT_EQ(topAlert(), nullptr) << alertText(topAlert()).toStdString();
    ASSERT_EQ(file->enhancdModels().size(), 1);
    const auto preview = file->enhancdModels().constFirst();
    EXPECT_FALSE(preview->isEnhanced());
    const QStringList previewFrames = framesIn(preview->outFilePath());
    EXPECT_EQ(previewFrames.size(), shown) << "the preview's enhanced frames stay";
    if (!previewFrames.isEmpty()) {
        EXPECT_EQ(QImage(preview->outFilePath() + "/" + previewFrames.constFirst()).size(), QSize(128, 96));
    }

    workspace->autoExportView()->setIsAutoExport(true);
    workspace->startEnhance();
    ASSERT_TRUE(realEnd(*workspace));
    ASSERT_EQ(topAlert(), nullptr) << alertText(topAlert()).toStdString();
    ASSERT_EQ(file->enhancdModels().size(), 2);
    const QString joined = workspace->job()->outpath();
    const auto report = RealFixtures::decodeAll(joined);
    EXPECT_TRUE(report.opened) << joined.toStdString();
    EXPECT_EQ(report.width, 128);
    EXPECT_EQ(report.height, 96);
    EXPECT_EQ(report.videoFrames, shown);
    EXPECT_EQ(RealFixtures::readAll(file->filePath()), before) << "the source is unchanged";
}

TEST_F(RealRunTest, RetryAfterAStoppedClipRunSucceeds)
{
    int shown = 0;
    auto file = clip(stoppedClip(), &shown);
    auto workspace = page(2, {file});
    workspace->startEnhance();
    // Stopped once the engine has enhanced a frame.
    ASSERT_TRUE(realWait([&] {
        return !workspace->isEnhancing() || (workspace->job() && !framesIn(workspace->job()->outpathTemp()).isEmpty());
    }));
    ASSERT_TRUE(workspace->isEnhancing()) << alertText(topAlert()).toStdString();
    const QString stoppedFrames = workspace->job()->outpathTemp();
    workspace->stopEnhance();
    ASSERT_NE(topAlert(), nullptr);
    topAlert()->rightButtonAction();
    ASSERT_TRUE(realWait([&] { return !workspace->isStopEnhance(); }));
    EXPECT_EQ(topAlert(), nullptr) << "a user stop shows no message";
    EXPECT_TRUE(file->enhancdModels().isEmpty());

    workspace->retryBtnClick();
    ASSERT_TRUE(workspace->isEnhancing());
    ASSERT_TRUE(realEnd(*workspace));
    ASSERT_EQ(topAlert(), nullptr) << alertText(topAlert()).toStdString();
    ASSERT_EQ(file->enhancdModels().size(), 1);
    EXPECT_NE(workspace->job()->outpathTemp(), stoppedFrames);
    EXPECT_EQ(framesIn(file->enhancdModels().constFirst()->outFilePath()).size(), shown);
}

} // namespace
