// The preview window playing a clip on a real X server (Xvfb): the video area, grabbed from the
// screen while the clip plays, is not black ("preview-smoke.png" in the build folder). The case
// runs this executable again on a private X server (tests/support/XvfbDisplay.h), where the inner case
// does the work.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMediaPlayer>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVideoWidget>


#include "CustomUI/View/PlayerView.h"
#include "Model/FileModel.h"
#include "Model/FileViewModel.h"
#include "Model/RepairedFileModel.h"
#include "RealFixtures.h"
#include "TestSupport.h"
#include "XvfbDisplay.h"
#include "Utilities/Utilities.h"
#include "ViewController/RepairedFileViewController/PreviewCollectionViewController.h"
#include "ViewController/RepairedFileViewController/VideoPlayerViewController/VideoPlayerViewController.h"
#include "ViewController/RepairedFileViewController/FilePreviewWindowController.h"

namespace {

const char* const kInner = "MQ_PREVIEW_SMOKE_INNER";

TEST(PreviewSmoke, TheWindowPlaysAClipOnAnXvfbScreen)
{
    if (qEnvironmentVariableIsSet(kInner))
        GTEST_SKIP() << "inner run";
    if (!TestSupport::xvfbAvailable())
        GTEST_SKIP() << "Xvfb is not installed";
    TestSupport::XvfbDisplay x(QStringLiteral("1440x900x24"));
    ASSERT_FALSE(x.display().isEmpty()) << x.why();
    QProcessEnvironment extra;
    extra.insert(QString::fromLatin1(kInner), QStringLiteral("1"));
    QByteArray log;
    ASSERT_EQ(x.runHere(QCoreApplication::applicationFilePath(), QStringLiteral("PreviewSmokeInner.*"), extra, &log), 0)
        << log.toStdString();
    ASSERT_TRUE(log.contains("[  PASSED  ] 1 test")) << log.toStdString();
}

TEST(PreviewSmokeInner, PlaysAColourClipThatShowsOnTheScreen)
{
    if (!qEnvironmentVariableIsSet(kInner))
        GTEST_SKIP() << "runs on a private X server only";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("colour.mp4"));
    RealFixtures::ClipSpec shape;
    shape.seconds = 4;
    shape.width = 320;
    shape.height = 240;
    ASSERT_TRUE(RealFixtures::writeClip(clip, shape));

    QWidget main;
    main.resize(1200, 800);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    Utilities::setMainWindow(&main);
    Utilities::setCurrentSheet(&main);
    auto source = FileModel::create();
    source->setFilePath(dir.filePath(QStringLiteral("broken.mp4")));
    source->setFileType(VideoRepair);
    auto output = FileModel::create();
    output->setFilePath(clip);
    output->setFileType(VideoRepair);
    auto viewModel = FileViewModel::create(source);
    auto result = std::make_shared<RepairedFileModel>();
    result->setRepairedFiles({output});
    result->setFixResult(1);
    viewModel->setRepairedModel(result);

    auto* sheet = new FilePreviewWindowController;
    sheet->beginSheet(viewModel);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    VideoPlayerViewController* video = nullptr;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        video = sheet->collectionViewController()->videoViewController();
        return video && video->player() && video->player()->position() > 300;
    }, 20000));
    // Frames reach the X server on their own schedule: look a few times while the clip plays.
    QVideoWidget* area = video->playerView()->videoWidget();
    int lit = 0;
    for (int attempt = 0; attempt < 80 && lit <= 50; ++attempt) {
        // On a loaded machine GStreamer can give up starting its video surface ("main thread
        // blocked") and the first player then shows nothing: start the clip once more.
        if (attempt == 40)
            video->playFile(clip);
        QCoreApplication::processEvents();
        QTest::qWait(50);
        const QPoint origin = area->mapToGlobal(QPoint(0, 0));
        const QImage shot = area->screen()->grabWindow(0, origin.x(), origin.y(), area->width(), area->height()).toImage();
        ASSERT_FALSE(shot.isNull());
        lit = 0;
        for (int y = 0; y < shot.height(); y += 4) {
            for (int x = 0; x < shot.width(); x += 4)
                lit += qGray(shot.pixel(x, y)) > 40 ? 1 : 0;
        }
        if (lit > 50)
            shot.save(TestSupport::buildRoot() + QStringLiteral("/preview-smoke.png"));
    }
    EXPECT_GT(lit, 50) << "the video area is black";
    sheet->closePreview();
    TestSupport::flushEvents();
    Utilities::setMainWindow(nullptr);
}

} // namespace
