// Shared main of the Qt test executables: the QApplication exists only when tests run, so that
// listing them (CTest's discovery) needs no display.
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "Bundle.h"
#include "PrivateHome.h"
#include "TestPaths.h"

int main(int argc, char** argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            listing = true;
    }
    ::testing::InitGoogleTest(&argc, argv);
    if (listing)
        return RUN_ALL_TESTS();

    // Every test process gets a home of its own, so no test reads or writes the real user's
    // settings, data or private temporary folder, and parallel test processes never share them.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/mendquill-test-XXXXXX"));
    if (!home.isValid())
        return 2;
    TestSupport::usePrivateHome(home.path());

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    QApplication app(argc, argv);
    QApplication::setApplicationName("MendquillTests");
    // Test executables live in <build>/tests; the bundle is the build tree itself.
    Bundle::setRootDirectory(QString::fromUtf8(mqBuildRoot()));
    return RUN_ALL_TESTS();
}
