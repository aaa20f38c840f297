// The workspace on the built helper server, engine and video service: a photo and a one-second
// clip (preview run, then the full run) come out at twice their size, and a clip run stopped
// midway runs again on Retry. Skipped when the engine or its packages are not built.
#include "WorkspaceSupport.h"
#include "ServerPort.h"

#include "Bundle.h"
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
        const QString server = Bundle::libexecDirectory() + "/webSocketsHelper";
        const QString packages = Bundle::resourceDirectory() + "/downloads/extra/";
        if (!QFile::exists(server) || !QFile::exists(packages + "mds_photo_mac.zip") || !QFile::exists(packages + "mds_video_mac.zip"))
            GTEST_SKIP() << "the engine's server or model packages are not built";
        ModelHttpHelper::setServerLauncherForTesting({});
        QDir(ModelHttpHelper::dataPath() + "/mds").removeRecursively();
        ASSERT_TRUE(ModelHttpHelper::unzipQezirozazev());
        ASSERT_TRUE(ModelHttpHelper::unzipArchive(packages + "mds_photo_mac.zip", ModelHttpHelper::dataPath()));
        ASSERT_TRUE(ModelHttpHelper::unzipArchive(packages + "mds_video_mac.zip", ModelHttpHelper::dataPath()));
        // The video package unpacks beside the photo one; installed, its models sit in "mds" too.
        const QString data = ModelHttpHelper::dataPath();
        for (const QString& entry : QDir(data + "/mds 2").entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            QDir().rename(data + "/mds 2/" + entry, data + "/mds/" + entry);
        // Chosen last, just before the engine's server may take it.
        UserDefaults::standard().setValue(QStringLiteral("AIEngineServerAddress"), QString::number(TestSupport::serverPort()));
    }

    void TearDown() override
    {
        bool done = ModelHttpHelper::websocketProcessId() <= 0;
        if (!done)
            ModelHttpHelper::killWebsocket([&done](bool) { done = true; });
        TestSupport::waitUntil([&] { return done; }, 10000);
        Fixture::TearDown();
    }

    // The engine works in real time, so the test clock follows the real one: none of the client's
    // limits (a standing-still engine, a launch) passes early while a busy machine slows the engine.
    bool realWait(const std::function<bool()>& done, std::chrono::seconds limitAfter = 300s)
    {
        const auto limit = std::chrono::steady_clock::now() + limitAfter;
        auto last = std::chrono::steady_clock::now();
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit)
                return done();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(5);
            const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - last);
            if (passed.count() > 0) {
                clock->advance(passed);
                last += passed;
            }
        }
        return true;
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
        // One second of 160 x 120 at 8 frames a second: the engine enhances every frame of it on
        // each run, so few frames keep the cases short on a busy machine.
        RealFixtures::ClipSpec clipSpec;
        clipSpec.seconds = 1;
        clipSpec.width = 160;
        clipSpec.height = 120;
        clipSpec.framesPerSecond = 8;
        clipSpec.withAudio = false;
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
        EXPECT_EQ(QImage(preview->outFilePath() + "/" + previewFrames.constFirst()).size(), QSize(320, 240));
    }

    workspace->autoExportView()->setIsAutoExport(true);
    workspace->startEnhance();
    ASSERT_TRUE(realEnd(*workspace));
    ASSERT_EQ(topAlert(), nullptr) << alertText(topAlert()).toStdString();
    ASSERT_EQ(file->enhancdModels().size(), 2);
    const QString joined = workspace->job()->outpath();
    const auto report = RealFixtures::decodeAll(joined);
    EXPECT_TRUE(report.opened) << joined.toStdString();
    EXPECT_EQ(report.width, 320);
    EXPECT_EQ(report.height, 240);
    EXPECT_EQ(report.videoFrames, shown);
    EXPECT_EQ(RealFixtures::readAll(file->filePath()), before) << "the source is unchanged";
}

TEST_F(RealRunTest, RetryAfterAStoppedClipRunSucceeds)
{
    int shown = 0;
    auto file = clip(shortClip(), &shown);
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
