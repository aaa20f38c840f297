#pragma once
// The built engine for the tests that run it for real (its helper server, the engine executable
// and the model packages): whether it is built, installed into the engine's data folder as the
// application installs it, its server stopped afterwards, and waits that follow the real clock.
// For the test executables that link the application's classes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QThread>

#include <chrono>
#include <functional>

#include "Bundle.h"
#include "DispatchClock.h"
#include "Manager/RepairFileManager.h"
#include "Model/ModelHttpHelper.h"
#include "ServerPort.h"
#include "TestSupport.h"
#include "UserDefaults.h"

namespace RealEngine {

// The model packages a test needs.
enum class Packages { photo, photoAndVideo };

inline QString packageFolder() { return Bundle::resourceDirectory() + QStringLiteral("/downloads/extra/"); }

// Whether the engine's server and the packages are built (a test skips otherwise).
inline bool isBuilt(Packages packages)
{
    if (!QFile::exists(Bundle::libexecDirectory() + QStringLiteral("/webSocketsHelper"))
        || !QFile::exists(packageFolder() + QStringLiteral("mds_photo_mac.zip")))
        return false;
    return packages == Packages::photo || QFile::exists(packageFolder() + QStringLiteral("mds_video_mac.zip"));
}

// The real server launcher, the engine and the packages unpacked into a fresh "mds" of the engine's
// data folder, then the test port for the server.
inline ::testing::AssertionResult install(Packages packages)
{
    ModelHttpHelper::setServerLauncherForTesting({});
    const QString data = ModelHttpHelper::dataPath();
    QDir(data + QStringLiteral("/mds")).removeRecursively();
    if (!ModelHttpHelper::unzipQezirozazev())
        return ::testing::AssertionFailure() << "the engine did not unpack";
    if (!ModelHttpHelper::unzipArchive(packageFolder() + QStringLiteral("mds_photo_mac.zip"), data))
        return ::testing::AssertionFailure() << "the photo package did not unpack";
    if (packages == Packages::photoAndVideo) {
        if (!ModelHttpHelper::unzipArchive(packageFolder() + QStringLiteral("mds_video_mac.zip"), data))
            return ::testing::AssertionFailure() << "the video package did not unpack";
        // The video package unpacks beside the photo one; installed, its models sit in "mds" too.
        for (const QString& entry : QDir(data + QStringLiteral("/mds 2")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            QDir().rename(data + QStringLiteral("/mds 2/") + entry, data + QStringLiteral("/mds/") + entry);
    }
    // The video service counts as loaded long ago: its start gate adds seconds of nothing to
    // every clip, and no test here is about the gate.
    RepairFileManager::setVideoStartTime(1.0);
    // Chosen last, just before the engine's server may take it.
    UserDefaults::standard().setValue(QStringLiteral("AIEngineServerAddress"), QString::number(TestSupport::serverPort()));
    return ::testing::AssertionSuccess();
}

// Stops the server the client started, through the client, waiting up to 10 s; the video
// service's start gate counts again from its next load.
inline void stopServer()
{
    RepairFileManager::setVideoStartTime(0);
    bool done = ModelHttpHelper::websocketProcessId() <= 0;
    if (!done)
        ModelHttpHelper::killWebsocket([&done](bool) { done = true; });
    TestSupport::waitUntil([&done] { return done; }, 10000);
}

// Runs the event loop until done() holds or limitAfter passes, and returns done(). The engine works
// in real time, so the test clock follows the real one: none of the client's limits (a
// standing-still engine, a launch) passes early while a busy machine slows the engine. onTurn runs
// after each turn of the loop.
inline bool realWait(ManualClock& clock, const std::function<bool()>& done,
                     std::chrono::seconds limitAfter = std::chrono::seconds(300), const std::function<void()>& onTurn = {})
{
    const auto limit = std::chrono::steady_clock::now() + limitAfter;
    auto last = std::chrono::steady_clock::now();
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
        if (onTurn)
            onTurn();
        const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - last);
        if (passed.count() > 0) {
            clock.advance(passed);
            last += passed;
        }
    }
    return true;
}

} // namespace RealEngine
