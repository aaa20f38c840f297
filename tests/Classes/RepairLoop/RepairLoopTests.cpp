// The quick repair loop and the advanced repair against the scripted fake service: statuses,
// results, counts, delegate calls and events; stops, crashes, silence, disk full.
#include "../ServiceConnection/ServiceConnectionSupport.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QSet>

#include <QeDataAnalysis/VyGALogManager.h>

#include "Manager/GA/GABuriedManager.h"
#include "Manager/RepairFileDelegate.h"
#include "Manager/RepairFileManager.h"
#include "Model/FileModel.h"
#include "Model/FileViewModel.h"
#include "Model/RepairedFileModel.h"
#include "TestSupport.h"
#include "Utilities/Utilities.h"
#include "ViewController/NavigationViewController/NavigationItemView.h"
#include "WindowController/AlertWindowController.h"

namespace {

using namespace ServiceTest;

RepairFileManager& engine()
{
    return RepairFileManager::defaultManager();
}

const QString repairAudio = QStringLiteral("repairAudio:outPath:withReply:");
const QString repairDocument = QStringLiteral("repairDocument:outPath:withReply:");
const QString proRepairAudio = QStringLiteral("proRepairAudio:samplePath:outPath:withReply:");
const QString initAudio = QStringLiteral("initAudioRepairSDKLog:logPath:tempPath:withReply:");

class RecordingDelegate : public RepairFileDelegate
{
public:
    void importFileFinished(const std::shared_ptr<FileModel>&) override {}
    void repairFileFinished(const std::shared_ptr<RepairedFileModel>& model) override { add("finished:" + QFileInfo(model->filePath()).fileName()); }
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

private:
    void add(const QString& call)
    {
        std::lock_guard lock(mutex);
        m_calls << call;
    }
    std::mutex mutex;
    QStringList m_calls;
};

class RepairLoopTest : public Fixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        for (const QString& name : {videoName, imageName, audioName, documentName})
            useFake(name);
        installClock();
        resetEngine();
        VyGALogManager::shared().clearRecordedEvents();
        GABuriedManager::defaultManager().setRepairErrorCode(QString());
        for (auto setter : {&RepairFileManager::setVideoDelegate, &RepairFileManager::setImageDelegate,
                            &RepairFileManager::setDocumentDelegate, &RepairFileManager::setAudioDelegate})
            (engine().*setter)(delegate);
        ASSERT_TRUE(QDir().mkpath(root.filePath("src")));
    }

    void TearDown() override
    {
        engine().stopRepair();
        engine().repairQueue().sync([] {});
        engine().killAllServer();
        resetEngine();
        Utilities::setFreeSpaceSourceForTesting(nullptr);
        NavigationItemView::setCurrentFunction(8);
        Fixture::TearDown();
    }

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

    // Imports files into the kind's lists and marks them waiting, as the list page does.
    QList<std::shared_ptr<FileViewModel>> importFiles(RepairFileType kind, const QStringList& names)
    {
        NavigationItemView::setCurrentFunction(kind);
        for (const QString& name : names) {
            QFile f(root.filePath("src/" + name));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("damaged holiday bytes of " + name.toUtf8());
            f.close();
            EXPECT_NE(engine().importFile(f.fileName(), true), nullptr);
        }
        FileViewModelList& list = kind == AudioRepair ? engine().fileRepairAudioModels() : engine().fileRepairDocumentModels();
        const auto viewModels = list.snapshot();
        for (const auto& vm : viewModels)
            vm->setStatus(1);
        return viewModels;
    }

    bool waitForEnd() { return TestSupport::waitUntil([&] { return delegate->ended(); }, 20000); }

    static QList<quint64> statuses(const QList<std::shared_ptr<FileViewModel>>& vms)
    {
        QList<quint64> out;
        for (const auto& vm : vms)
            out << vm->status();
        return out;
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

// A written result, a reply 0 that wrote nothing, a failure code: one success and two failures.
TEST_F(RepairLoopTest, BatchEndsEachFileWithItsOutcome)
{
    script({{repairAudio + " ~a.wav", QJsonObject{{"write", QJsonArray{"${arg1}"}}}},
            {repairAudio + " ~b.wav", QJsonObject{{"reply", QJsonArray{0}}}},
            {repairAudio + " ~c.wav", QJsonObject{{"reply", QJsonArray{-2}}}}});
    const auto vms = importFiles(AudioRepair, {"a.wav", "b.wav", "c.wav"});
    ASSERT_EQ(engine().repairAudioCount(), 3);
    engine().startRepair();
    ASSERT_TRUE(waitForEnd());

    EXPECT_EQ(statuses(vms), (QList<quint64>{5, 7, 7}));
    const auto good = vms[0]->repairedModel();
    ASSERT_TRUE(good);
    EXPECT_EQ(good->fixResult(), 1u);
    ASSERT_EQ(good->repairedFiles().size(), 1);
    EXPECT_TRUE(QFileInfo::exists(good->repairedFiles().first()->filePath()));
    EXPECT_EQ(good->repairedFiles().first()->fileType(), AudioRepair);
    EXPECT_FALSE(vms[0]->normalRepairDamagePercent().has_value()); // audio gets no report

    // Reply 0 without a file is a failure: the source is kept for an advanced repair.
    const auto empty = vms[1]->repairedModel();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->fixResult(), 2u);
    EXPECT_EQ(empty->firstFixResult(), 2u);
    ASSERT_EQ(empty->repairedFiles().size(), 1);
    EXPECT_EQ(empty->repairedFiles().first()->filePath(), src("b.wav"));
    EXPECT_TRUE(engine().repairFailedModels().contains(empty));

    EXPECT_EQ(engine().repairedAudioModels().snapshot(), QList<std::shared_ptr<RepairedFileModel>>{good});
    EXPECT_TRUE(engine().repairedRecordModels().contains(good));
    EXPECT_EQ(engine().repairAudioCount(), 0);
    EXPECT_EQ(delegate->calls(), (QStringList{"finished:a.wav", "finished:b.wav", "finished:c.wav", "allDone"}));
    EXPECT_EQ(finalEvent(), (QStringList{"Partialuccess", "3"}));
    EXPECT_FALSE(engine().repairingAudio());
    EXPECT_EQ(engine().audioService(), nullptr); // Repair All drops the connection at its end
}

TEST_F(RepairLoopTest, StopAfterTheFirstFileStopsTheRest)
{
    const QString release = root.filePath("release");
    script({{repairDocument + " ~a.pdf", QJsonObject{{"write", QJsonArray{"${arg1}"}}}},
            {repairDocument + " ~b.pdf", QJsonObject{{"holdUntil", release}}}});
    const auto vms = importFiles(DocumentRepair, {"a.pdf", "b.pdf", "c.pdf"});
    engine().startRepair();
    ASSERT_TRUE(eventually([&] { return recorded(repairDocument).size() == 2; }));
    engine().stopRepair();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(statuses(vms), (QList<quint64>{5, 2, 2}));
    EXPECT_EQ(recorded(repairDocument).size(), 2);
    EXPECT_EQ(delegate->calls(), (QStringList{"finished:a.pdf", "stop"}));
    EXPECT_EQ(engine().documentService(), nullptr);
    EXPECT_EQ(engine().repairDocumentCount(), 2); // stopped files are still to repair
    EXPECT_EQ(finalEvent(), (QStringList{"Partialuccess", "3"}));
}

TEST_F(RepairLoopTest, CrashEndsTheCallAndTheNextFileStartsTheServiceAgain)
{
    script({{repairAudio + " ~a.wav", QJsonObject{{"abort", true}}},
            {repairAudio + " ~b.wav", QJsonObject{{"write", QJsonArray{"${arg1}"}}}}});
    const auto vms = importFiles(AudioRepair, {"a.wav", "b.wav"});
    engine().startRepair();
    ASSERT_TRUE(waitForEnd()); // no clock advance: the crash alone ends the call
    EXPECT_EQ(statuses(vms), (QList<quint64>{7, 5}));
    const auto requests = recorded(repairAudio);
    ASSERT_EQ(requests.size(), 2);
    EXPECT_NE(requests[0].value("pid"), requests[1].value("pid"));
}

TEST_F(RepairLoopTest, SilentServiceEndsAtTheKindsLimitOnTheTestClock)
{
    script({{repairAudio, QJsonObject{{"never", true}}}});
    const auto vms = importFiles(AudioRepair, {"a.wav"});
    engine().startRepair();
    ASSERT_TRUE(eventually([&] { return recorded(repairAudio).size() == 1; }));
    advanceWhenWaiting(RepairFileManager::repairAudioTimeLimit);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(statuses(vms), (QList<quint64>{7}));
    EXPECT_EQ(engine().audioService(), nullptr);
}

TEST_F(RepairLoopTest, StopWhileTheServiceStartsReturnsAtOnceWithoutARequest)
{
    const QString release = root.filePath("release");
    script({{initAudio, QJsonObject{{"holdUntil", release}}}});
    const auto vms = importFiles(AudioRepair, {"a.wav", "b.wav"});
    engine().startRepair();
    ASSERT_TRUE(eventually([&] { return recorded(initAudio).size() == 1; }));
    engine().stopRepair();
    ASSERT_TRUE(waitForEnd()); // no clock advance
    EXPECT_TRUE(recorded(repairAudio).isEmpty());
    EXPECT_EQ(statuses(vms), (QList<quint64>{2, 2}));
    EXPECT_EQ(delegate->calls(), QStringList{"stop"});
}

TEST_F(RepairLoopTest, DiskFullGivesOneAlertAndStopsEveryFile)
{
    const auto vms = importFiles(AudioRepair, {"a.wav", "b.wav"});
    for (const auto& vm : vms)
        vm->model()->setBytes(std::numeric_limits<qint64>::max() / 2);
    engine().startRepair();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(statuses(vms), (QList<quint64>{2, 2}));
    EXPECT_TRUE(recorded(repairAudio).isEmpty());
    EXPECT_EQ(delegate->calls(), QStringList{"allDone"});
    EXPECT_EQ(finalEvent(), (QStringList{"Fail", "2"}));
    int alerts = 0;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        alerts = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            alerts += qobject_cast<AlertWindowController*>(w) && w->isVisible() ? 1 : 0;
        return alerts > 0;
    }));
    QCoreApplication::processEvents();
    EXPECT_EQ(alerts, 1);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* alert = qobject_cast<AlertWindowController*>(w))
            alert->closeSheetWindow();
    }
    EXPECT_FALSE(engine().isNoSpaceEnough());
}

TEST_F(RepairLoopTest, TwoSingleRepairsRunInTurnAndReportDoneOnce)
{
    script({{repairAudio, QJsonObject{{"write", QJsonArray{"${arg1}"}}}}});
    const auto vms = importFiles(AudioRepair, {"a.wav", "b.wav"});
    engine().startRepair(vms[0]);
    engine().startRepair(vms[1]);
    ASSERT_TRUE(waitForEnd());
    engine().repairQueue().sync([] {});
    EXPECT_EQ(statuses(vms), (QList<quint64>{5, 5}));
    EXPECT_EQ(delegate->calls(), (QStringList{"finished:a.wav", "finished:b.wav", "allDone"}));
    EXPECT_FALSE(engine().isSingleMendcraft());
    EXPECT_TRUE(engine().fileRepairingModels().isEmpty());
}

TEST_F(RepairLoopTest, StoppingOneFileOfABatchCarriesOnWithTheOthers)
{
    const QString release = root.filePath("release");
    script({{repairAudio, QJsonObject{{"write", QJsonArray{"${arg1}"}}}},
            {repairAudio + " ~b.wav", QJsonObject{{"holdUntil", release}}}});
    const auto vms = importFiles(AudioRepair, {"a.wav", "b.wav", "c.wav"});
    engine().startRepair();
    ASSERT_TRUE(eventually([&] { return recorded(repairAudio).size() == 2; }));
    engine().stopRepair(vms[1]);
    ASSERT_TRUE(waitForEnd());
    engine().repairQueue().sync([] {});
    EXPECT_EQ(statuses(vms), (QList<quint64>{5, 2, 5}));
    EXPECT_EQ(delegate->calls(), (QStringList{"finished:a.wav", "finished:c.wav", "allDone"}));
    EXPECT_FALSE(engine().isRestartServer());
}

TEST_F(RepairLoopTest, RemovedCardIsSkippedWithoutACall)
{
    const QString release = root.filePath("release");
    script({{repairAudio + " ~a.wav", QJsonObject{{"holdUntil", release}, {"write", QJsonArray{"${arg1}"}}}},
            {repairAudio, QJsonObject{{"write", QJsonArray{"${arg1}"}}}}});
    const auto vms = importFiles(AudioRepair, {"a.wav", "b.wav", "c.wav"});
    engine().startRepair();
    ASSERT_TRUE(eventually([&] { return recorded(repairAudio).size() == 1; }));
    engine().removeFileViewModel(vms[1]); // its source model goes with the card
    touch(release);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(recorded(repairAudio).size(), 2);
    EXPECT_EQ(vms[0]->status(), 5u);
    EXPECT_EQ(vms[2]->status(), 5u);
    EXPECT_EQ(engine().repairAudioCount(), 0);
}

// ---- Advanced repair ----------------------------------------------------------------------------

TEST_F(RepairLoopTest, AdvancedRepairOfAFailedFileWithASample)
{
    script({{repairAudio, QJsonObject{{"reply", QJsonArray{-2}}}},
            {proRepairAudio, QJsonObject{{"write", QJsonArray{"${arg2}"}}}}});
    const auto vms = importFiles(AudioRepair, {"a.wav"});
    engine().startRepair();
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(vms[0]->status(), 7u);
    QFile sample(src("sample.wav"));
    ASSERT_TRUE(sample.open(QIODevice::WriteOnly));
    sample.write("a valid sample");
    sample.close();

    bool answer = false;
    engine().repairQueue().sync([&] { answer = engine().advanceRepair(vms[0], sample.fileName()); });
    EXPECT_TRUE(answer);
    const auto model = vms[0]->repairedModel();
    ASSERT_TRUE(model);
    EXPECT_EQ(vms[0]->status(), 6u);
    EXPECT_EQ(model->fixResult(), 0u);
    EXPECT_EQ(model->firstFixResult(), 2u);
    ASSERT_EQ(model->advanceRepairedFiles().size(), 1);
    EXPECT_EQ(model->advanceRepairedFiles().first()->fileType(), AudioRepair);
    EXPECT_TRUE(engine().repairedAudioModels().contains(model));
    EXPECT_TRUE(engine().repairedRecordModels().contains(model));
    EXPECT_EQ(delegate->calls().mid(delegate->calls().size() - 2), (QStringList{"proStart", "proFinished"}));
}

TEST_F(RepairLoopTest, FailedAdvancedRepairKeepsQuickResultsExportable)
{
    script({{repairAudio, QJsonObject{{"write", QJsonArray{"${arg1}"}}}},
            {proRepairAudio, QJsonObject{{"reply", QJsonArray{-4}}}}});
    const auto vms = importFiles(AudioRepair, {"a.wav", "b.wav"});
    engine().startRepair();
    ASSERT_TRUE(waitForEnd());
    const auto first = vms[0]->repairedModel();
    const auto before = engine().repairedAudioModels().snapshot();
    ASSERT_EQ(before.size(), 2);
    ASSERT_EQ(before.first(), first);

    bool answer = true;
    engine().repairQueue().sync([&] { answer = engine().advanceRepair(vms[0], src("b.wav")); });
    EXPECT_FALSE(answer);
    EXPECT_EQ(vms[0]->status(), 8u);
    EXPECT_EQ(first->fixResult(), 1u);
    EXPECT_EQ(engine().repairedAudioModels().snapshot(), before); // back where it was
    EXPECT_TRUE(engine().hasUnexportedCurrentRepairedFiles());
}

TEST_F(RepairLoopTest, AdvancedRepairWithoutAnOutcomeCountsAsNoOutput)
{
    const auto vms = importFiles(AudioRepair, {"a.wav"});
    bool answer = true;
    engine().repairQueue().sync([&] { answer = engine().advanceRepair(vms[0], src("a.wav")); });
    EXPECT_FALSE(answer);
    EXPECT_EQ(vms[0]->status(), 8u);
    EXPECT_TRUE(recorded(proRepairAudio).isEmpty());
}

} // namespace
