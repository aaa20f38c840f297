// The AI Enhancer page on a real X server (Xvfb), tried as a new user would with no network: the
// hub in the light and the dark appearance, "Download" on the photo enhancer (the package comes
// from the bundle), the progress, "Enhance Photo Quality", its add-file page, a sample and the
// workspace. Each step's screen is saved as a PNG in the build folder ("ai-hub-*.png"). The case
// runs this executable again on a private X server (tests/support/XvfbDisplay.h) with a private home
// folder, where the inner case does the work.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <ZuDizudor/VySelectView.h>
#include <ZuDizudor/VyTDarkMode.h>

#include "Model/ModelHttpHelper.h"
#include "TestSupport.h"
#include "XvfbDisplay.h"
#include "Utilities/Utilities.h"
#include "ViewController/AIEnhanceAddFileViewController/AIEnhanceAddFileViewController.h"
#include "ViewController/AiEnhancerViewController/AiEnhancerViewController.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"
#include "ViewController/HomeViewController/HomeViewController.h"
#include "ViewController/MainViewController/MainViewController.h"
#include "WindowController/ImportWindowController.h"
#include "MainWindowControler.h"
#include "WindowController/TitleBarlessWindow.h"

namespace {

const char* const kInner = "MQ_AI_HUB_SMOKE_INNER";
const char* const kFolder = "MQ_AI_HUB_SMOKE_DIR";
const QStringList kShots = {"ai-hub-light", "ai-hub-dark", "ai-hub-downloading", "ai-hub-installed",
                            "ai-hub-add-file", "ai-hub-workspace"};

TEST(AiHubSmoke, TheHubAndANewUsersFirstEnhancementAreGrabbedFromAnXvfbScreen)
{
    if (qEnvironmentVariableIsSet(kInner))
        GTEST_SKIP() << "inner run";
    if (!TestSupport::xvfbAvailable())
        GTEST_SKIP() << "Xvfb is not installed";
    const QString folder = TestSupport::buildRoot();
    for (const QString& shot : kShots)
        QFile::remove(folder + "/" + shot + ".png");
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());

    TestSupport::XvfbDisplay x(QStringLiteral("1440x900x24"));
    ASSERT_FALSE(x.display().isEmpty()) << x.why();
    QProcessEnvironment extra;
    extra.insert(QString::fromLatin1(kInner), QStringLiteral("1"));
    extra.insert(QString::fromLatin1(kFolder), folder);
    extra.insert(QStringLiteral("HOME"), home.path());
    QByteArray log;
    ASSERT_EQ(x.runHere(QCoreApplication::applicationFilePath(), QStringLiteral("AiHubSmokeInner.*"), extra, &log), 0)
        << log.toStdString();
    ASSERT_TRUE(log.contains("[  PASSED  ] 1 test")) << log.toStdString();

    for (const QString& name : kShots) {
        QImage shot(folder + "/" + name + ".png");
        ASSERT_FALSE(shot.isNull()) << name.toStdString();
        EXPECT_EQ(shot.size(), QSize(1440, 900));
        QSet<QRgb> colours;
        for (int y = 0; y < shot.height(); y += 7) {
            for (int x = 0; x < shot.width(); x += 7)
                colours.insert(shot.pixel(x, y));
        }
        EXPECT_GT(colours.size(), 20) << name.toStdString() << ": the screen holds a drawn window, not a blank";
    }
}

void settle()
{
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(25);
    }
}

void save(QWidget* window, const char* name)
{
    settle();
    const QString path = qEnvironmentVariable(kFolder) + "/" + QString::fromLatin1(name) + ".png";
    ASSERT_TRUE(window->screen()->grabWindow(0).save(path, "PNG")) << path.toStdString();
}

void setDark(bool dark)
{
    QPalette p = QApplication::palette();
    p.setColor(QPalette::Window, dark ? QColor(30, 31, 34) : QColor(240, 240, 240));
    p.setColor(QPalette::WindowText, dark ? QColor(235, 235, 240) : QColor(20, 20, 24));
    QApplication::setPalette(p);
}

template <class T>
T* named(QWidget* root, const char* name)
{
    T* found = root->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

TEST(AiHubSmokeInner, TriesTheHubAndTheFirstPhotoEnhancement)
{
    if (!qEnvironmentVariableIsSet(kInner))
        GTEST_SKIP() << "runs on a private X server only";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_FALSE(ModelHttpHelper::photoModIsExists()) << "a new user has no package";
    setDark(false);
    MainWindowControler controller;
    TitleBarlessWindow* window = controller.window();
    window->move(0, 0);
    window->resize(1440, 900);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    HomeViewController* home = controller.mainViewController()->homeViewController();
    ASSERT_NE(home, nullptr);
    home->selectNavigationType(1);
    home->navigationItemSelected(1);
    AiEnhancerViewController* hub = home->aiEnhancerViewController();
    ASSERT_TRUE(hub->isVisible());
    save(window, "ai-hub-light");
    setDark(true);
    ASSERT_TRUE(VyTDarkMode::isDarkMode());
    save(window, "ai-hub-dark");
    setDark(false);
    settle();

    // "Download" on the photo enhancer: the package comes from the bundle.
    auto* button = named<VySelectView>(hub, "photoEnhanceBtn");
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    ASSERT_TRUE(hub->isDownloading());
    // The bundle's copy arrives at once: the progress is grabbed as soon as it shows.
    auto* progress = named<QLabel>(hub, "photoDownloadBtnLabel");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return progress->text().startsWith("Downloading"); }));
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    ASSERT_TRUE(window->screen()->grabWindow(0).save(qEnvironmentVariable(kFolder) + "/ai-hub-downloading.png", "PNG"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !hub->isDownloading(); }, 120000));
    ASSERT_TRUE(ModelHttpHelper::photoModIsExists());
    save(window, "ai-hub-installed");
    ASSERT_EQ(named<QLabel>(hub, "photoEnhanceBtnLabel")->text(), "Enhance Photo Quality");

    // The tool opens its add-file page; a sample is imported and the workspace takes over.
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    settle();
    AIEnhanceAddFileViewController* page = home->AIAddFileViewController();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->fileType(), 4u);
    ASSERT_TRUE(page->isVisible());
    save(window, "ai-hub-add-file");
    named<QPushButton>(page, "testSampleBtn_1")->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return page->enhancedFileViewController() != nullptr; }, 60000))
        << "the sample's import finished";
    save(window, "ai-hub-workspace");
}

} // namespace
