// The "How to get a sample video?" page of the advanced-repair sheet on an X server with no
// compositing manager (a plain Xvfb of this test's own): the window is made opaque as it is shown,
// and its grab from the screen ("sample-howto-plain-x.png" in the build folder) is not black.
#include "WindowController/AdvancedFixWindowController.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "TestSupport.h"
#include "Utilities/OpaqueWindows.h"
#include "Utilities/Utilities.h"
#include "Utilities/X11Desktop.h"
#include "CustomUI/View/NavigationItemView.h"
#include "XvfbDisplay.h"

namespace {

const char* const kInner = "MQ_SAMPLE_HOWTO_INNER";

QString grabPath()
{
    return TestSupport::buildRoot() + QStringLiteral("/sample-howto-plain-x.png");
}

TEST(SampleHowToPlainX, TheSheetIsDrawnOpaqueWithoutACompositor)
{
    if (qEnvironmentVariableIsSet(kInner))
        GTEST_SKIP() << "inner run";
    if (!TestSupport::xvfbAvailable())
        GTEST_SKIP() << "Xvfb is not installed";
    TestSupport::XvfbDisplay x(QStringLiteral("1024x768x24"));
    ASSERT_FALSE(x.display().isEmpty()) << x.why();
    QProcessEnvironment extra;
    extra.insert(QString::fromLatin1(kInner), QStringLiteral("1"));
    QByteArray log;
    EXPECT_EQ(x.runHere(QCoreApplication::applicationFilePath(), QStringLiteral("SampleHowToPlainXInner.*"), extra, &log), 0)
        << log.toStdString();
    EXPECT_TRUE(log.contains("[  PASSED  ] 1 test")) << log.toStdString();
}

// The share of nearly black pixels.
double blackShare(const QImage& image)
{
    qint64 black = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) < 24 && qGreen(p) < 24 && qBlue(p) < 24)
                ++black;
        }
    }
    return image.isNull() ? 1.0 : double(black) / (double(image.width()) * image.height());
}

TEST(SampleHowToPlainXInner, ShowsTheHowToPageNotBlack)
{
    if (!qEnvironmentVariableIsSet(kInner))
        GTEST_SKIP() << "runs on the test's own X server only";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    EXPECT_FALSE(X11Desktop::hasCompositor());
    OpaqueWindows::install();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString damaged = dir.filePath(QStringLiteral("clip.mp4"));
    QFile f(damaged);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();

    QWidget main;
    main.setGeometry(0, 0, 900, 700);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    Utilities::setMainWindow(&main);
    NavigationItemView::setCurrentFunction(0);
    auto* sheet = new AdvancedFixWindowController();
    sheet->beginSheet(damaged, {});
    sheet->labelAction();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_FALSE(sheet->testAttribute(Qt::WA_TranslucentBackground));

    QImage shot;
    // Waits for the sheet's first drawing to reach the screen.
    const bool drawn = QTest::qWaitFor([&] {
        const QRect frame = sheet->frameGeometry();
        shot = QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
        return blackShare(shot) < 0.2;
    });
    shot.save(grabPath());
    EXPECT_TRUE(drawn) << "black share " << blackShare(shot);
    sheet->sheetCloseAction();
    Utilities::setCurrentSheet(nullptr);
    Utilities::setMainWindow(nullptr);
}

} // namespace
