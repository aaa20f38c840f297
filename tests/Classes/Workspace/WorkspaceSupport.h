#pragma once
// Shared set-up of the workspace tests: a private home, data and temporary folder, the test
// clock, a main window to present sheets on, plenty of free space, the photo model package in
// place and a scripted engine on loopback (no helper server is ever launched). Photos are
// written in code; the scripted engine writes a picture of the asked size as each job's output.
#include "WriteTga.h"
#include "TestSupport.h"
#include "DriveEngineQueue.h"

#include "../../fakes/FakeAIEngine.h"
#include "Dispatch.h"
#include "DispatchClock.h"
#include "Manager/RepairFileDelegate.h"
#include "Manager/RepairFileManager.h"
#include "Model/EnhancdModel.h"
#include "Model/FileModel.h"
#include "Model/ImageSizeSelectItem.h"
#include "Model/ModelHttpHelper.h"
#include "Model/QeZirozazevData.h"
#include "Paths.h"
#include "QtPrinters.h"
#include "URLSession.h"
#include "UserDefaults.h"
#include "Utilities/Utilities.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"
#include "ViewController/EnhancedFileViewController/EnhancementLoadingImageView.h"
#include "WindowController/AlertWindowController.h"
#include "WindowController/ExportWindowController.h"
#include <QeDataAnalysis/VyGALogManager.h>
#include <ZoDuzeDod/VyLog.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QJsonObject>
#include <QLabel>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <memory>

namespace WorkspaceTest {

using namespace std::chrono_literals;
using FakeAIEngine::json;

inline FakeHttp::Response ended(int code, double progress = 100)
{
    return json({{QStringLiteral("progress"), progress}, {QStringLiteral("endCode"), code}, {QStringLiteral("error_status"), 0}});
}

inline FakeHttp::Response running(double progress)
{
    return json({{QStringLiteral("progress"), progress}});
}

inline AlertWindowController* topAlert()
{
    return qobject_cast<AlertWindowController*>(Utilities::currentSheet());
}

inline QString alertText(AlertWindowController* alert)
{
    return alert ? alert->middleLabel()->text() : QString();
}

class Fixture : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QWidget main;
    std::shared_ptr<ManualClock> clock;
    QString oldHome;
    QString oldDataHome;
    std::unique_ptr<FakeAIEngine::Engine> engine;
    bool writeOutput = true;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        clock = std::make_shared<ManualClock>();
        DispatchClock::setCurrent(clock);
        oldHome = qEnvironmentVariable("HOME");
        oldDataHome = qEnvironmentVariable("XDG_DATA_HOME");
        qputenv("HOME", dir.filePath("home").toUtf8());
        qputenv("XDG_DATA_HOME", dir.filePath("home/.local/share").toUtf8());
        Paths::setPrivateRootForTesting(dir.filePath("private"));
        UserDefaults::setStorageDirectory(dir.filePath("settings"));
        VyLog::shared().setLogPathForTesting(dir.filePath("logs"));
        ModelHttpHelper::setServerLauncherForTesting([] { return qint32(-999); });
        ModelHttpHelper::setWebsocketProcessId(0);
        main.resize(900, 700);
        Utilities::setMainWindow(&main);
        Utilities::setCurrentSheet(nullptr);
        Utilities::setIsEnhancing(false);
        Utilities::setIsFixing(false);
        Utilities::setFreeSpaceSourceForTesting([](const QString&) { return std::optional<quint64>(quint64(1) << 40); });
        VyGALogManager::shared().clearRecordedEvents();
        // The photo package, as the engine client checks it.
        const QString mds = ModelHttpHelper::dataPath() + "/mds";
        QDir().mkpath(mds);
        for (const char* entry : {"KX_DENOISINGx4", "KX_DEOLDIFY.zip", "KX_FACE_DETECTOR", "KX_FACE_ENHANCEMENT",
                                  "KX_FACE_ENHANCEMENT.zip", "KX_GENERALx4"})
            QFile(mds + "/" + entry).open(QIODevice::WriteOnly);
        // The engine counts as unpacked: a page's set-up then starts no unpacking in the background.
        QDir().mkpath(QFileInfo(ModelHttpHelper::qezirozazevPath()).path());
        QFile(ModelHttpHelper::qezirozazevPath()).open(QIODevice::WriteOnly);
    }

    void TearDown() override
    {
        while (AlertWindowController* alert = topAlert()) {
            alert->closeAction();
            TestSupport::flushEvents();
        }
        if (auto* sheet = qobject_cast<SheetWindowController*>(Utilities::currentSheet()))
            sheet->closeAction();
        TestSupport::flushEvents();
        engine.reset();
        Utilities::setIsEnhancing(false);
        ModelHttpHelper::setServerLauncherForTesting({});
        ModelHttpHelper::setVideoServiceForTesting({});
        UserDefaults::standard().removeObject(QStringLiteral("AIEngineServerAddress"));
        Utilities::setFreeSpaceSourceForTesting({});
        Utilities::setMainWindow(nullptr);
        Utilities::setCurrentSheet(nullptr);
        VyLog::shared().setLogPathForTesting({});
        Paths::setPrivateRootForTesting({});
        DispatchClock::setCurrent(nullptr);
        qputenv("HOME", oldHome.toUtf8());
        qputenv("XDG_DATA_HOME", oldDataHome.toUtf8());
    }

    // The scripted engine: a photo job's output is a picture of the job's size.
    void startEngine(QList<FakeHttp::Response> polls, FakeHttp::Response start = json({{QStringLiteral("result"), QStringLiteral("0")}}))
    {
        FakeAIEngine::Script script;
        script.start = std::move(start);
        script.polls = std::move(polls);
        script.onStart = [this](const QJsonObject& body) {
            const QString out = body.value("outpath").toString();
            if (!writeOutput || body.value("type_target").toString() != QLatin1String("photo"))
                return;
            QImage image(body.value("width").toInt(), body.value("height").toInt(), QImage::Format_RGB32);
            image.fill(Qt::darkGreen);
            const QString suffix = QFileInfo(out).suffix();
            image.save(out, suffix == QLatin1String("jfif") ? "JPG" : suffix.toLatin1().constData());
        };
        engine = std::make_unique<FakeAIEngine::Engine>(std::move(script), ModelHttpHelper::tokenHeaderName(),
                                                        ModelHttpHelper::engineToken());
        UserDefaults::standard().setValue(QStringLiteral("AIEngineServerAddress"), engine->address());
    }

    // Runs the main queue and moves the test clock while no answer is awaited.
    bool drive(const std::function<bool()>& done, std::chrono::milliseconds step = 250ms, int rounds = 40000)
    {
        return TestSupport::driveEngineQueue(*clock, done, step, rounds);
    }

    // "src/clip.mp4" as a stand-in clip of the given size (its bytes are no video: the scripted
    // video service never reads them).
    std::shared_ptr<FileModel> standInClip(QSizeF size = {160, 120})
    {
        const QString path = dir.filePath("src/clip.mp4");
        QDir().mkpath(dir.filePath("src"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1024, 'v'));
        auto model = FileModel::create();
        model->setFilePath(path);
        model->setSize(size);
        model->setFileNum(1);
        return model;
    }

    // A picture written in code; format by the name's extension unless given.
    std::shared_ptr<FileModel> photo(const QString& name, QSize size = {64, 48}, bool halfTransparentPixel = false,
                                     const char* format = nullptr)
    {
        const QString path = dir.filePath("src/" + name);
        QDir().mkpath(dir.filePath("src"));
        QImage image(size, halfTransparentPixel ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        if (halfTransparentPixel)
            image.setPixel(3, 2, qRgba(10, 20, 30, 128));
        const QString suffix = QFileInfo(name).suffix().toLower();
        if (suffix == QLatin1String("tga")) {
            EXPECT_TRUE(TestSupport::writeTga(path, image));
        } else {
            QImageWriter writer(path, format ? QByteArray(format) : suffix == QLatin1String("jfif") ? QByteArray("jpg") : QByteArray());
            EXPECT_TRUE(writer.write(image)) << name.toStdString() << " " << writer.errorString().toStdString();
        }
        auto file = FileModel::create();
        file->setFilePath(path);
        file->setSize(QSizeF(size));
        file->setFileNum(1);
        return file;
    }

    // A page set up on the files, as a creator makes it.
    std::unique_ptr<EnhancedFileViewController> page(qint64 fileType, const QList<std::shared_ptr<FileModel>>& files)
    {
        auto workspace = std::make_unique<EnhancedFileViewController>();
        workspace->setFileModels(files);
        workspace->setFileType(fileType);
        workspace->view();
        return workspace;
    }

    bool runEnded(EnhancedFileViewController& workspace)
    {
        return drive([&] { return !workspace.isEnhancing() && !Utilities::isEnhancing(); });
    }
};

} // namespace WorkspaceTest
