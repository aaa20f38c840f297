#pragma once
// Shared set-up of the AI tool page tests: a private home folder (the engine's data folder lives
// under it), a shown main window at the bottom of the sheet stack, a chosen amount of free disk
// space, a package source that names no server, and helpers to install packages and read alerts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QTemporaryDir>
#include <QWidget>

#include <atomic>
#include <memory>

#include <QeDataAnalysis/VyGALogManager.h>

#include "Dispatch.h"
#include "Manager/RepairFileManager.h"
#include "Model/ModelHttpHelper.h"
#include "TestSupport.h"
#include "UserDefaults.h"
#include "Utilities/Utilities.h"
#include "CustomUI/View/NavigationItemView.h"
#include "WindowController/AlertWindowController.h"
#include "WindowController/ImportWindowController.h"

namespace AiTest {

inline const QStringList kPhotoEntries = {"KX_DENOISINGx4", "KX_DEOLDIFY.zip", "KX_FACE_DETECTOR",
                                          "KX_FACE_ENHANCEMENT", "KX_FACE_ENHANCEMENT.zip", "KX_GENERALx4"};
inline const QStringList kVideoEntries = {"KX_ANIMEx4",     "KX_ANIMEx4.zip",       "KX_DEOLDIFY.zip", "KX_FACE_DETECTOR",
                                          "KX_FACE_DETECTOR.zip", "KX_FAST2x2", "KX_FAST2x2.zip",  "KX_FAST2x4",
                                          "KX_FAST2x4.zip", "KX_FAST_FACE",         "KX_FAST_FACE.zip"};

inline void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
}

inline void install(bool photo)
{
    for (const QString& entry : photo ? kPhotoEntries : kVideoEntries)
        touch(ModelHttpHelper::dataPath() + QStringLiteral("/mds/") + entry);
}

inline AlertWindowController* topAlert()
{
    return qobject_cast<AlertWindowController*>(Utilities::currentSheet());
}

// The text an alert shows, whichever of its layouts it uses.
inline QString alertText(AlertWindowController* alert)
{
    return alert->middleLabel()->isHidden() ? alert->messageTextField()->text() : alert->middleLabel()->text();
}

inline void closeAlerts()
{
    while (AlertWindowController* alert = topAlert())
        alert->closeAction();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

inline QList<VyGALogEvent> eventsOf(const QString& category)
{
    QList<VyGALogEvent> found;
    for (const VyGALogEvent& e : VyGALogManager::shared().recordedEvents()) {
        if (e.category == category)
            found.append(e);
    }
    return found;
}

inline int actionCount(const QString& action)
{
    int count = 0;
    for (const VyGALogEvent& e : VyGALogManager::shared().recordedEvents())
        count += e.action == action ? 1 : 0;
    return count;
}

class Fixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_oldHome = qEnvironmentVariable("HOME");
        m_oldDataHome = qEnvironmentVariable("XDG_DATA_HOME");
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (m_home.path() + QStringLiteral("/.local/share")).toUtf8());
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        main.resize(1300, 960);
        main.show();
        Utilities::setMainWindow(&main);
        Utilities::setCurrentSheet(nullptr);
        // A package source that names no server: a download fails at once.
        UserDefaults::standard().setValue(QStringLiteral("ModelDownloadBaseURL"), QStringLiteral("https://packages.invalid"));
        setFreeBytes(quint64(100) * 1024 * 1024 * 1024);
        NavigationItemView::setCurrentFunction(8);
        Utilities::setVideoPageType(0);
        Utilities::setImagePageType(0);
        VyGALogManager::shared().clearRecordedEvents();
    }

    void TearDown() override
    {
        closeAlerts();
        // An import a sample button started goes on in the background after its sheet closed;
        // the process must not end under it.
        TestSupport::waitUntil([] { return ImportWindowController::runningImports() == 0; }, 30000);
        // A download a test started ends on the main queue; let it, so the next test starts from a
        // quiet package client. The page starts its download from the global queue, which a busy
        // machine can leave waiting until now: a round trip through that queue and back lets such
        // a start reach the client first, or it would begin in the next test.
        for (int round = 0; round < 2; ++round) {
            auto passed = std::make_shared<std::atomic<bool>>(false);
            DispatchQueue::global().async([passed] { DispatchQueue::main().async([passed] { *passed = true; }); });
            TestSupport::waitUntil([passed] { return passed->load(); });
        }
        for (quint64 kind : {0u, 1u})
            ModelHttpHelper::cancelDownload(kind);
        TestSupport::waitUntil([] { return !ModelHttpHelper::isDownloadingPhotoModel() && !ModelHttpHelper::isDownloadingVideoModel(); });
        ModelHttpHelper::setIsDownloadingPhotoModel(false);
        ModelHttpHelper::setIsDownloadingVideoModel(false);
        TestSupport::flushEvents();
        closeAlerts();
        RepairFileManager::defaultManager().removeAll();
        Utilities::setFreeSpaceSourceForTesting(nullptr);
        Utilities::setCurrentSheet(nullptr);
        Utilities::setMainWindow(nullptr);
        UserDefaults::standard().removeObject(QStringLiteral("ModelDownloadBaseURL"));
        NavigationItemView::setCurrentFunction(8);
        Utilities::setVideoPageType(0);
        Utilities::setImagePageType(0);
        qputenv("HOME", m_oldHome.toUtf8());
        qputenv("XDG_DATA_HOME", m_oldDataHome.toUtf8());
    }

    static void setFreeBytes(quint64 bytes)
    {
        Utilities::setFreeSpaceSourceForTesting([bytes](const QString&) { return std::optional<quint64>(bytes); });
    }

    QWidget main;

private:
    QTemporaryDir m_home;
    QString m_oldHome;
    QString m_oldDataHome;
};

} // namespace AiTest
