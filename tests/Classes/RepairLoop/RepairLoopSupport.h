#pragma once
// Shared set-up of the tests that run the repair engine's loop (against the scripted service or the
// real ones): the engine emptied between tests, a delegate that records the engine's calls, and the
// statistics event a run ends with.
#include "../ServiceConnection/ServiceConnectionSupport.h"

#include <functional>
#include <memory>
#include <mutex>

#include <QeDataAnalysis/VyGALogManager.h>

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include "Manager/GA/GABuriedManager.h"
#include "Manager/RepairFileDelegate.h"
#include "Manager/RepairFileManager.h"
#include "Model/FileModel.h"
#include "Model/FileViewModel.h"
#include "Model/RepairedFileModel.h"
#include "TestSupport.h"

namespace RepairLoopSupport {

inline RepairFileManager& engine()
{
    return RepairFileManager::defaultManager();
}

// Records the engine's delegate calls by name; the engine calls it from its repair queue.
class RecordingDelegate : public RepairFileDelegate
{
public:
    void importFileFinished(const std::shared_ptr<FileModel>&) override {}
    void repairFileFinished(const std::shared_ptr<RepairedFileModel>& model) override
    {
        const QString name = QFileInfo(model->filePath()).fileName();
        add("finished:" + name);
        std::function<void(const QString&)> hook;
        {
            std::lock_guard lock(mutex);
            hook = onFinished;
        }
        if (hook)
            hook(name);
    }
    void proRepairFileStart(const std::shared_ptr<FileViewModel>&) override { add("proStart"); }
    void proRepairFileFinished(const std::shared_ptr<FileViewModel>&) override { add("proFinished"); }
    void repairFileAllDone() override { add("allDone"); }
    void repairFileStop() override { add("stop"); }

    QStringList calls()
    {
        std::lock_guard lock(mutex);
        return m_calls;
    }
    bool ended()
    {
        const QStringList c = calls();
        return c.contains("allDone") || c.contains("stop");
    }
    void clear()
    {
        std::lock_guard lock(mutex);
        m_calls.clear();
    }
    void setOnFinished(std::function<void(const QString&)> hook)
    {
        std::lock_guard lock(mutex);
        onFinished = std::move(hook);
    }

private:
    void add(const QString& call)
    {
        std::lock_guard lock(mutex);
        m_calls << call;
    }
    std::mutex mutex;
    QStringList m_calls;
    std::function<void(const QString&)> onFinished; // called on the repair queue
};

// A test of the engine's loop. The engine is one process-wide object: each test starts and ends
// with it empty, so no file, result or flag of one test reaches the next.
class EngineFixture : public ServiceTest::Fixture
{
protected:
    static void resetEngine()
    {
        engine().repairQueue().sync([] {});
        engine().removeAll();
        engine().repairedRecordModels().clear();
        engine().lostFileModels().clear();
        engine().setIsSingleMendcraft(false);
        engine().setIsRestartServer(false);
        engine().setIsNoSpaceEnough(false);
        for (auto setter : {&RepairFileManager::setRepairingVideo, &RepairFileManager::setRepairingImage,
                            &RepairFileManager::setRepairingDocumnet, &RepairFileManager::setRepairingAudio})
            (engine().*setter)(false);
    }

    // The scripted service for every kind, the test clock, an empty engine and a source folder.
    void setUpWithFakes()
    {
        Fixture::SetUp();
        for (const QString& name : {ServiceTest::videoName, ServiceTest::imageName, ServiceTest::audioName,
                                    ServiceTest::documentName})
            useFake(name);
        installClock();
        resetEngine();
        ASSERT_TRUE(QDir().mkpath(root.filePath("src")));
    }

    // Stops what runs, waits for the repair queue, ends the services and empties the engine.
    static void stopEngine()
    {
        engine().stopRepair();
        engine().repairQueue().sync([] {});
        engine().killAllServer();
        resetEngine();
    }

    // Recorded events and the last error code cleared; the recording delegate set for every kind.
    void recordEngine()
    {
        VyGALogManager::shared().clearRecordedEvents();
        GABuriedManager::defaultManager().setRepairErrorCode(QString());
        for (auto setter : {&RepairFileManager::setVideoDelegate, &RepairFileManager::setImageDelegate,
                            &RepairFileManager::setDocumentDelegate, &RepairFileManager::setAudioDelegate})
            (engine().*setter)(delegate);
    }

    // Labels of the last "Result_ALL_Repair" event.
    static QStringList finalEvent()
    {
        QStringList labels;
        TestSupport::waitUntil([&] {
            for (const auto& e : VyGALogManager::shared().recordedEvents()) {
                if (e.action == QLatin1String("Result_ALL_Repair") && e.labels)
                    labels = *e.labels;
            }
            return !labels.isEmpty();
        });
        return labels;
    }

    QString src(const QString& name) const { return root.filePath("src/" + name); }

    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

} // namespace RepairLoopSupport
