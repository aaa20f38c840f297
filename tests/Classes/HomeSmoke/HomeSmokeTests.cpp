// The main window with the home page on a real X server (Xvfb): shown, grabbed from the screen
// and saved as a PNG in the build folder ("home-smoke.png"). The case runs this executable again
// on a private X server (tests/support/XvfbDisplay.h), where the inner case does the work.
#include <gtest/gtest.h>

#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QStandardPaths>
#include <QTest>

#include "AppDelegate.h"
#include "TestSupport.h"
#include "XvfbDisplay.h"
#include "ViewController/HomeViewController/HomeViewController.h"
#include "ViewController/MainViewController/MainViewController.h"
#include "ViewController/NavigationViewController/NavigationViewController.h"
#include "MainWindowControler.h"
#include "WindowController/TitleBarlessWindow.h"

namespace {

const char* const kInner = "MQ_HOME_SMOKE_INNER";
const char* const kOutput = "MQ_HOME_SMOKE_PNG";

QString outputPath()
{
    return TestSupport::buildRoot() + QStringLiteral("/home-smoke.png");
}

TEST(HomeSmoke, HomePageIsGrabbedFromAnXvfbScreen)
{
    if (qEnvironmentVariableIsSet(kInner))
        GTEST_SKIP() << "inner run";
    if (!TestSupport::xvfbAvailable())
        GTEST_SKIP() << "Xvfb is not installed";
    QFile::remove(outputPath());

    TestSupport::XvfbDisplay x(QStringLiteral("1440x900x24"));
    ASSERT_FALSE(x.display().isEmpty()) << x.why();
    QProcessEnvironment extra;
    extra.insert(QString::fromLatin1(kInner), QStringLiteral("1"));
    extra.insert(QString::fromLatin1(kOutput), outputPath());
    QByteArray log;
    ASSERT_EQ(x.runHere(QCoreApplication::applicationFilePath(), QStringLiteral("HomeSmokeInner.*"), extra, &log), 0)
        << log.toStdString();
    ASSERT_TRUE(log.contains("[  PASSED  ] 1 test")) << log.toStdString();

    QImage shot(outputPath());
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), QSize(1440, 900));
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 7) {
        for (int x = 0; x < shot.width(); x += 7)
            colours.insert(shot.pixel(x, y));
    }
    EXPECT_GT(colours.size(), 20) << "the screen holds a drawn window, not a blank";
}

TEST(HomeSmokeInner, ShowsTheHomePageAndSavesTheScreen)
{
    if (!qEnvironmentVariableIsSet(kInner))
        GTEST_SKIP() << "runs on a private X server only";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    MainWindowControler controller;
    TitleBarlessWindow* window = controller.window();
    window->move(120, 70);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    MainViewController* main = controller.mainViewController();
    ASSERT_NE(main, nullptr);
    HomeViewController* home = main->homeViewController();
    ASSERT_NE(home, nullptr);
    ASSERT_TRUE(home->isVisible());
    ASSERT_TRUE(home->navigationViewController()->isVisible());
    // Let every pending paint reach the X server.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(25);
    }
    const QPixmap shot = window->screen()->grabWindow(0);
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(qEnvironmentVariable(kOutput), "PNG"));

    // The video tool's page under the title bar, saved beside it.
    home->entryRepairFile(0);
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(25);
    }
    const QString toolPath = QFileInfo(qEnvironmentVariable(kOutput)).path() + QStringLiteral("/home-smoke-tool.png");
    ASSERT_TRUE(window->screen()->grabWindow(0).save(toolPath, "PNG"));
    main->backToHomeFromRepairPage();

    // Where the selected entry's band is on the screen, for the record.
    NavigationItemView* first = home->navigationViewController()->itemWithType(0);
    ASSERT_NE(first, nullptr);
    const QPoint band = first->mapToGlobal(first->gradientLayerFrame().center().toPoint());
    const QColor seen = shot.toImage().pixelColor(band);
    std::printf("selected band at %d,%d: %d,%d,%d\n", band.x(), band.y(), seen.red(), seen.green(), seen.blue());
}

} // namespace
