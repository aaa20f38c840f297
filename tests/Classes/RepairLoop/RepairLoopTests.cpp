// The quick repair loop and the advanced repair against the scripted fake service: statuses,
// results, counts, delegate calls and events; stops, crashes, silence, disk full.
#include "RepairLoopSupport.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QSet>
#include <QStorageInfo>

#include <algorithm>
#include <csignal>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

#include <QeDataAnalysis/VyGALogManager.h>

#include "Manager/GA/GABuriedManager.h"
#include "Manager/RepairFileDelegate.h"
#include "Manager/RepairFileManager.h"
#include "Manager/RepairServiceManager.h"
#include "Model/FileModel.h"
#include "Model/FileViewModel.h"
#include "Model/RepairedFileModel.h"
#include "TestSupport.h"
#include "Utilities/Utilities.h"
#include "ViewController/AddFileViewController/AddFileViewController.h"
#include "CustomUI/View/NavigationItemView.h"
#include "WindowController/AlertWindowController.h"
#include "WindowController/DiskFullAlertPresenter.h"

namespace {

using namespace ServiceTest;
using namespace RepairLoopSupport;

// The part before a space names the service method that a script rule or a lookup in the record is
// about; tests append " ~a.wav" to narrow a rule to one file. Arguments are counted from 0 in the
// order of the labels, so "${arg1}" is outPath for the four quick methods, while proRepairAudio
// has samplePath in between and needs "${arg2}".
const QString repairAudio = QStringLiteral("repairAudio:outPath:withReply:");
const QString repairDocument = QStringLiteral("repairDocument:outPath:withReply:");
const QString repairImage = QStringLiteral("repairImage:outPath:withReply:");
const QString repairVideo = QStringLiteral("repairVideo:outPath:withReply:");
const QString blackAndWhite = QStringLiteral("isBlackAndWhiteImage:withReply:");
const QString videoTopic = QStringLiteral("videoTopic:isAPPStore:outDir:len:withReply:");
const QString videoMetaData = QStringLiteral("getVideoMetaData:isAPPStore:withReply:");
const QString proRepairAudio = QStringLiteral("proRepairAudio:samplePath:outPath:withReply:");
const QString initAudio = QStringLiteral("initAudioRepairSDKLog:logPath:tempPath:withReply:");

// Shared base of the plain tests and of the table suites below. It imports damaged files, waits
// for the run to end and reads back statuses, alerts and events. Repairs run on the engine's
// repair queue while the test thread waits, so a test must wait before it checks a result.
class RepairLoopTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        setUpWithFakes();
        recordEngine();
    }

    void TearDown() override
    {
        // The engine is stopped before the rest is undone, so that no repair is still running when
        // the free-space source and the current function change under it.
        stopEngine();
        // The source is set through a static call and would carry over into the next test. The one
        // set in SpaceCheckTable also refers to locals of its test body, so it must not stay
        // installed once that body has returned.
        Utilities::setFreeSpaceSourceForTesting(nullptr);
        // importFiles leaves the current function at the kind it imported; a fixed value here
        // keeps the next test from starting with that kind.
        NavigationItemView::setCurrentFunction(8);
        Fixture::TearDown();
    }

    // Imports files into the kind's lists and marks them waiting, as the list page does. A file
    // given an apparent size is made sparse at that size: it takes almost no room on the disk.
    QList<std::shared_ptr<FileViewModel>> importFiles(RepairFileType kind, const QStringList& names,
                                                      const QList<qint64>& apparentSizes = {})
    {
        // importFile receives a path and a flag but no kind, so the current function is set before
        // the first import.
        NavigationItemView::setCurrentFunction(kind);
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QString& name = names[i];
            QFile f(root.filePath("src/" + name));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("damaged holiday bytes of " + name.toUtf8());
            // The size list may be shorter than the name list: a file without an entry counts as 0
            // and keeps the few bytes just written.
            const qint64 size = i < apparentSizes.size() ? apparentSizes[i] : 0;
            if (size > 0) {
                // QFile buffers its writes while ftruncate works on the descriptor itself.
                // Flushing first puts the text in the file before its length is set, and the
                // length beyond the text becomes a hole without blocks.
                f.flush();
                EXPECT_EQ(::ftruncate(f.handle(), off_t(size)), 0) << name.toStdString();
            }
            // The file is closed before the import, so the engine meets it with its final content
            // and length.
            f.close();
            EXPECT_NE(engine().importFile(f.fileName(), true), nullptr);
        }
        // A kind other than audio, document or photo falls through to the video list.
        FileViewModelList& list = kind == AudioRepair      ? engine().fileRepairAudioModels()
                                  : kind == DocumentRepair ? engine().fileRepairDocumentModels()
                                  : kind == PhotoRepair    ? engine().fileRepairImageModels()
                                                           : engine().fileRepairVideoModels();
        // The snapshot holds the whole list of the kind, not just the files of this call: a second
        // call for the same kind in one test would also return the earlier cards and set them back
        // to waiting. Tests rely on the order matching the names, so that vms[0] is the first
        // name.
        const auto viewModels = list.snapshot();
        for (const auto& vm : viewModels)
            vm->setStatus(1);
        return viewModels;
    }

    // The limit is 20 seconds of real time, apart from the test clock. The end is judged by what
    // the delegate has heard, and both "allDone" and "stop" count. The queue may still be
    // finishing its last steps then, which is why several tests drain it before they check more.
    bool waitForEnd() { return TestSupport::waitUntil([&] { return delegate->ended(); }, 20000); }

    // The engine only reports a full disk; the shell's presenter shows the alert.
    DiskFullAlertPresenter diskFullAlert;

    // Status numbers as the tests below use them: 1 waiting, 2 stopped, 5 repaired by the quick
    // repair, 6 repaired by the advanced repair, 7 failed in the quick repair, 8 failed in the
    // advanced repair.
    static QList<quint64> statuses(const QList<std::shared_ptr<FileViewModel>>& vms)
    {
        QList<quint64> out;
        for (const auto& vm : vms)
            out << vm->status();
        return out;
    }

    // Free space of the volume that holds the private temporary folder, where repairs write.
    static qint64 saveVolumeFreeSpace() { return QStorageInfo(Paths::temporaryDirectory()).bytesAvailable(); }

    // True when the file takes far less room than its length says.
    static bool isSparse(const QString& path)
    {
        // st_blocks counts units of 512 bytes whatever the block size of the file system. A file
        // of 10 GiB with 8 blocks takes 4096 bytes, under the limit of 1 MiB, and its length is
        // above it, so it is sparse. A file of a few bytes is not, and neither is one that stat
        // cannot reach.
        struct stat st = {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 && qint64(st.st_blocks) * 512 < (qint64(1) << 20)
               && st.st_size > (qint64(1) << 20);
    }

    // Disk-full alerts shown now; closes them.
    static int takeAlerts()
    {
        int alerts = 0;
        // The first pass only waits until some alert is visible. Its count is thrown away, because
        // a second alert could still be on its way at that moment.
        TestSupport::waitUntil([&] {
            alerts = 0;
            for (QWidget* w : QApplication::topLevelWidgets())
                alerts += qobject_cast<AlertWindowController*>(w) && w->isVisible() ? 1 : 0;
            return alerts > 0;
        });
        // Pending events run once more so that a further alert can show up before the count that
        // is returned. Without this, two alerts in a row could pass for one.
        QCoreApplication::processEvents();
        alerts = 0;
        // topLevelWidgets returns a list of its own, so closing an alert does not disturb the
        // loop.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* alert = qobject_cast<AlertWindowController*>(w); alert && alert->isVisible()) {
                ++alerts;
                alert->closeSheetWindow();
            }
        }
        return alerts;
    }

    // Events of one action recorded so far, by their labels.
    static QList<QStringList> eventsOf(const QString& category, const QString& action)
    {
        QList<QStringList> out;
        // Events pile up until they are cleared, so a test with two runs must clear them in
        // between to count one run. Events without labels are left out, and the rest keep the
        // order in which they were recorded.
        for (const auto& e : VyGALogManager::shared().recordedEvents()) {
            if (e.category == category && e.action == action && e.labels)
                out << *e.labels;
        }
        return out;
    }
};

// A written result, a reply 0 that wrote nothing, a failure code: one success and two failures.
TEST_F(RepairLoopTest, BatchEndsEachFileWithItsOutcome)
{
    // The rule for a.wav gives no reply code, and writing the output is enough for a success. The
    // one for b.wav replies 0 but writes nothing, which separates the service's word from the file
    // on the disk.
    script({{repairAudio + " ~a.wav", QJsonObject{{"write", QJsonArray{"${arg1}"}}}},
            {repairAudio + " ~b.wav", QJsonObject{{"reply", QJsonArray{0}}}},
            {repairAudio + " ~c.wav", QJsonObject{{"reply", QJsonArray{-2}}}}});
    const auto vms = importFiles(AudioRepair, {"a.wav", "b.wav", "c.wav"});
    ASSERT_EQ(engine().repairAudioCount(), 3);
    engine().startRepair();
    ASSERT_TRUE(waitForEnd());

    EXPECT_EQ(statuses(vms), (QList<quint64>{5, 7, 7}));
    // The card names a cause only where the service gave one.
    EXPECT_EQ(vms[0]->repairFailureCode(), 0);
    EXPECT_EQ(vms[1]->repairFailureCode(), 0);
    EXPECT_EQ(vms[2]->repairFailureCode(), -2);
    const auto good = vms[0]->repairedModel();
    ASSERT_TRUE(good);
    // fixResult as the tests show it: 1 quick output, 2 quick failure, 0 advanced output, 3
    // advanced repair without output or stopped. firstFixResult keeps the quick outcome, 1 or 2,
    // after an advanced repair has changed fixResult.
    EXPECT_EQ(good->fixResult(), 1u);
    ASSERT_EQ(good->repairedFiles().size(), 1);
    EXPECT_TRUE(QFileInfo::exists(good->repairedFiles().first()->filePath()));
    EXPECT_EQ(good->repairedFiles().first()->fileType(), AudioRepair);
    EXPECT_FALSE(vms[0]->normalRepairDamagePercent().has_value()); // audio gets no report
    EXPECT_TRUE(good->repairedFiles().first()->deviceModel().isEmpty());

    // Reply 0 without a file is a failure: the source is kept for an advanced repair.
    const auto empty = vms[1]->repairedModel();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->fixResult(), 2u);
    EXPECT_EQ(empty->firstFixResult(), 2u);
    ASSERT_EQ(empty->repairedFiles().size(), 1);
    // After a failure repairedFiles holds the source itself, so a list that is not empty does not
    // prove that there is an output; fixResult has to be read with it.
    EXPECT_EQ(empty->repairedFiles().first()->filePath(), src("b.wav"));
    EXPECT_TRUE(engine().repairFailedModels().contains(empty));

    EXPECT_EQ(engine().repairedAudioModels().snapshot(), QList<std::shared_ptr<RepairedFileModel>>{good});
    EXPECT_TRUE(engine().repairedRecordModels().contains(good));
    // Failed files leave the count as well as repaired ones: 3 before the run, 0 after it, though
    // two of them have no result.
    EXPECT_EQ(engine().repairAudioCount(), 0);
    // "finished" tells that a file has had its turn, not that it was repaired: b.wav and c.wav
    // send it too.
    EXPECT_EQ(delegate->calls(), (QStringList{"finished:a.wav", "finished:b.wav", "finished:c.wav", "allDone"}));
    // The first label sums up the run and the second is the number of files in it. One success out
    // of three gives the partial label with "3"; its spelling is compared as the engine sends it.
    EXPECT_EQ(finalEvent(), (QStringList{"Partialuccess", "3"}));
    EXPECT_FALSE(engine().repairingAudio());
    EXPECT_EQ(engine().audioService(), nullptr); // Repair All drops the connection at its end
}

// ---- Stops that end the whole run --------------------------------------------------------------

struct StopAllCase
{
    const char* name;
    // Stops the running document list; answers what the stop call answers.
    std::function<bool()> stop;
    // What the page's removeEndAll must return; the stop button's stopRepair gives no answer, so
    // its lambda returns a fixed true.
    bool answer;
    QStringList delegateCalls;
};

// The class joins the engine fixture with the table's parameter, as TEST_P requires, and adds no
// state of its own.
class StopAllTable : public RepairLoopTest, public ::testing::WithParamInterface<StopAllCase>
{
};

TEST_P(StopAllTable, StopAfterTheFirstFileStopsTheRest)
{
    const StopAllCase& c = GetParam();
    // This file is not created in the test, so b.pdf stays held by the service and nothing but the
    // stop can end its call.
    const QString release = root.filePath("release");
    script({{repairDocument + " ~a.pdf", QJsonObject{{"write", QJsonArray{"${arg1}"}}}},
            {repairDocument + " ~b.pdf", QJsonObject{{"holdUntil", release}}}});
    const auto vms = importFiles(DocumentRepair, {"a.pdf", "b.pdf", "c.pdf"});
    // The flag is raised by hand, so that the check at the end proves the stop lowered it and does
    // not merely find it at its starting value.
    Utilities::setIsFixing(true);
    engine().startRepair();
    // The second request shows that a.pdf is done and b.pdf is with the service, which is the
    // moment the stop has to meet. Stopping earlier could change what happens to a.pdf.
    ASSERT_TRUE(eventually([&] { return recorded(repairDocument).size() == 2; }));
    EXPECT_EQ(c.stop(), c.answer);
    // The loop ends once the stopped call returns; the queue runs this after it.
    auto drained = std::make_shared<std::atomic<bool>>(false);
    // A marker with a time limit is used and not sync, which would hang the test for good if the
    // stopped call did not return. The flag is shared because the closure may still be queued when
    // a failed wait leaves the test.
    engine().repairQueue().async([drained] { *drained = true; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return drained->load(); }, 20000));
    EXPECT_EQ(statuses(vms), (QList<quint64>{5, 2, 2}));
    // c.pdf was marked stopped without being sent to the service: the two requests are those of
    // a.pdf and b.pdf.
    EXPECT_EQ(recorded(repairDocument).size(), 2);
    EXPECT_EQ(delegate->calls(), c.delegateCalls);
    EXPECT_EQ(engine().documentService(), nullptr);
    EXPECT_EQ(engine().repairDocumentCount(), 2); // stopped files are still to repair
    EXPECT_FALSE(engine().repairingDocumnet());
    EXPECT_FALSE(Utilities::isFixing());
    EXPECT_EQ(finalEvent(), (QStringList{"Partialuccess", "3"}));
    // The file stopped while it ran ends with "Stop" and "Null"; the one stopped before it began
    // sends no result.
    QStringList outcomes;
    // Label 4 is the outcome and label 5 its detail. value() gives an empty string for a position
    // that is not there, so a success without a detail reads "Success/".
    for (const QStringList& labels : eventsOf("RepairFile", "Result_Repair"))
        outcomes << labels.value(4) + "/" + labels.value(5);
    EXPECT_EQ(outcomes, (QStringList{"Success/", "Stop/Null"}));
}

// Both ways out must leave the same statuses, counts and events. They differ only in the
// delegate's record, where the page's way has no "stop".
INSTANTIATE_TEST_SUITE_P(
    Cases, StopAllTable,
    ::testing::Values(StopAllCase{"stop-button", [] { engine().stopRepair(); return true; }, true, {"finished:a.pdf", "stop"}},
                      // Leaving the tool: the add-files page lets go of the engine first, so the
                      // page hears nothing after the stop.
                      StopAllCase{"add-files-page-left-while-running",
                                  [] {
                                      // The page is a local of the lambda, so it is destroyed as
                                      // soon as the stop has answered, while the queue may still
                                      // be ending the loop.
                                      AddFileViewController page;
                                      page.setFileType(DocumentRepair);
                                      return page.removeEndAll();
                                  },
                                  true, {"finished:a.pdf"}}),
    [](const ::testing::TestParamInfo<StopAllCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in the names of parameterized
        // tests, so the hyphens of the table are replaced.
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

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
    // The process numbers show that the second request was served by a new process: the one that
    // aborted on a.wav could not have answered for b.wav.
    EXPECT_NE(requests[0].value("pid"), requests[1].value("pid"));
}

TEST_F(RepairLoopTest, SilentServiceEndsAtTheKindsLimitOnTheTestClock)
{
    script({{repairAudio, QJsonObject{{"never", true}}}});
    const auto vms = importFiles(AudioRepair, {"a.wav"});
    engine().startRepair();
    // The clock may move only once the repair request is with the service. Moved earlier, the time
    // could run out in a step before the repair call, and the test would pass for another reason.
    ASSERT_TRUE(eventually([&] { return recorded(repairAudio).size() == 1; }));
    advanceWhenWaiting(RepairFileManager::repairAudioTimeLimit);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(statuses(vms), (QList<quint64>{7}));
    EXPECT_EQ(engine().audioService(), nullptr);
}

TEST_F(RepairLoopTest, StopWhileTheServiceStartsReturnsAtOnceWithoutARequest)
{
    const QString release = root.filePath("release");
    // The hold is on the set-up call that comes before the first repair request. The release file
    // is not created, so the start cannot finish by itself.
    script({{initAudio, QJsonObject{{"holdUntil", release}}}});
    const auto vms = importFiles(AudioRepair, {"a.wav", "b.wav"});
    engine().startRepair();
    ASSERT_TRUE(eventually([&] { return recorded(initAudio).size() == 1; }));
    engine().stopRepair();
    ASSERT_TRUE(waitForEnd()); // no clock advance
    EXPECT_TRUE(recorded(repairAudio).isEmpty());
    // Both files end as stopped though neither was sent to the service, and the delegate hears a
    // single "stop" with no "finished" before it.
    EXPECT_EQ(statuses(vms), (QList<quint64>{2, 2}));
    EXPECT_EQ(delegate->calls(), QStringList{"stop"});
}

// ---- Free space of the save volume -------------------------------------------------------------

struct DiskCase
{
    const char* name;
    RepairFileType kind;
    QStringList files;
    // Apparent size of each file as a share of the save volume's free space (sparse files); 0: a
    // few bytes.
    QList<double> shareOfFreeSpace;
    QList<quint64> statuses;
    // Number of repair requests that may reach the service; a file refused for want of space must
    // not add one.
    qsizetype requests;
    QStringList delegateCalls;
    QStringList finalEvent;
};

// Runs the loop against the real free space of the volume, with no substitute source, so the sizes
// are worked out anew on each run.
class DiskSpaceTable : public RepairLoopTest, public ::testing::WithParamInterface<DiskCase>
{
};

TEST_P(DiskSpaceTable, OneAlertAndWhatDoesNotFitIsStopped)
{
    const DiskCase& c = GetParam();
    // The table covers audio and documents. A case of another kind would be scripted as a document
    // and needs its own method here.
    const QString method = c.kind == AudioRepair ? repairAudio : repairDocument;
    script({{method, QJsonObject{{"write", QJsonArray{"${arg1}"}}}}});
    // Free space is read before the files are made. As they are sparse they hardly change it, so
    // the shares still hold when the engine measures: with 100 GiB free, 0.25 gives a file of 25
    // GiB.
    const qint64 free = saveVolumeFreeSpace();
    ASSERT_GT(free, 0);
    QList<qint64> sizes;
    for (const double share : c.shareOfFreeSpace)
        sizes << qint64(double(free) * share);
    const auto vms = importFiles(c.kind, c.files, sizes);
    ASSERT_EQ(vms.size(), c.files.size());
    for (qsizetype i = 0; i < c.files.size(); ++i) {
        if (sizes[i] > 0) {
            ASSERT_TRUE(isSparse(src(c.files[i]))) << "the volume makes no sparse files";
            // The engine's model must carry the apparent length and not the space the file takes
            // up, or the files would look tiny and the case would prove nothing.
            ASSERT_EQ(vms[i]->model()->bytes(), sizes[i]);
        }
    }
    engine().startRepair();
    ASSERT_TRUE(waitForEnd());
    // An empty block run with sync returns after the work queued before it. The delegate's last
    // call can come before the loop has put its flags back, and the checks below read those flags.
    engine().repairQueue().sync([] {});
    EXPECT_EQ(statuses(vms), c.statuses);
    EXPECT_EQ(recorded(method).size(), c.requests);
    EXPECT_EQ(delegate->calls(), c.delegateCalls);
    EXPECT_EQ(finalEvent(), c.finalEvent);
    // One alert covers the run, even in the case where two files do not fit.
    EXPECT_EQ(takeAlerts(), 1);
    EXPECT_FALSE(engine().isNoSpaceEnough());
    EXPECT_FALSE(engine().repairingFile());
}

// The two cases end differently. Plain files at twice the free space are stopped one by one, and
// the run still closes with "allDone". The archive needs 5 times 0.25, or 1.25 of the free space,
// and ends the loop with "stop", so c.pdf behind it keeps status 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiskSpaceTable,
    ::testing::Values(DiskCase{"every-file-larger-than-the-free-space", AudioRepair, {"a.wav", "b.wav"}, {2.0, 2.0}, {2, 2}, 0,
                               {"allDone"}, {"Fail", "2"}},
                      // An archive needs five times its size: a quarter of the free space fits as
                      // a file but not unpacked, and the archive ends the document loop.
                      DiskCase{"zip-of-a-quarter-of-the-free-space", DocumentRepair, {"a.pdf", "b.zip", "c.pdf"}, {0, 0.25, 0},
                               {5, 2, 1}, 1, {"finished:a.pdf", "stop"}, {"Partialuccess", "3"}}),
    [](const ::testing::TestParamInfo<DiskCase>& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// Every free-space check measures the volume of the folder its repair writes into (the kind's
// save folder, where the service leaves its output and unpacks an archive): never "/", the home
// folder or the temporary folder, which may be on other volumes.
struct SpaceCheckCase
{
    const char* name;
    RepairFileType kind;
    QString file;
    bool advanced; // checks of the advanced repair that follows the quick one
    // Expected number of measurements in the part looked at: for an advanced case those of the
    // quick repair before it are not counted.
    qsizetype checks;
};

class SpaceCheckTable : public RepairLoopTest, public ::testing::WithParamInterface<SpaceCheckCase>
{
};

TEST_P(SpaceCheckTable, EachCheckMeasuresTheFolderItWrites)
{
    const SpaceCheckCase& c = GetParam();
    // The source is called from the thread of the repair queue while the test thread clears and
    // reads the list, so both sides take this lock.
    std::mutex mutex;
    QStringList measured;
    Utilities::setFreeSpaceSourceForTesting([&](const QString& path) {
        std::lock_guard lock(mutex);
        measured << path;
        // 1 shifted by 40 is 1 TiB, far more than the few bytes of these files need, so no check
        // refuses a repair and the run reaches each later check.
        return std::optional<quint64>(quint64(1) << 40);
    });
    const QString method = c.kind == AudioRepair ? repairAudio : repairDocument;
    script({{method, QJsonObject{{"write", QJsonArray{"${arg1}"}}}}, {proRepairAudio, QJsonObject{{"write", QJsonArray{"${arg2}"}}}}});
    const auto vms = importFiles(c.kind, {c.file});
    engine().startRepair();
    ASSERT_TRUE(waitForEnd());
    engine().repairQueue().sync([] {});
    if (c.advanced) {
        {
            // The lock is held in a block of its own and released before the advanced repair
            // starts. That repair calls the source on the queue, which takes the same lock;
            // holding it across the sync below would leave both threads waiting for each other.
            std::lock_guard lock(mutex);
            measured.clear();
        }
        // advanceRepair is run on the repair queue, as in the other tests here, and sync makes the
        // test wait for it. The file serves as its own sample, since the scripted service does not
        // depend on what the sample holds.
        engine().repairQueue().sync([&] { EXPECT_TRUE(engine().advanceRepair(vms[0], src(c.file))); });
    }
    std::lock_guard lock(mutex);
    // This builds a list with the folder repeated as many times as there are checks, so one
    // comparison covers both the number and the place: for the archive, the document save folder
    // twice.
    EXPECT_EQ(measured, QStringList(c.checks, RepairFileManager::saveFolderForType(c.kind)));
}

INSTANTIATE_TEST_SUITE_P(
    Checks, SpaceCheckTable,
    ::testing::Values(SpaceCheckCase{"quick-repair", AudioRepair, "a.wav", false, 1},
                      // The file and then the archive unpacked.
                      SpaceCheckCase{"quick-repair-of-an-archive", DocumentRepair, "b.zip", false, 2},
                      SpaceCheckCase{"advanced-repair", AudioRepair, "a.wav", true, 1}),
    [](const ::testing::TestParamInfo<SpaceCheckCase>& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

TEST_F(RepairLoopTest, TwoSingleRepairsRunInTurnAndReportDoneOnce)
{
    // a.wav is held until b.wav has been asked for, so the second start always meets the first
    // one running, however slowly this thread gets there.
    const QString release = root.filePath("release");
    // The hold and the write belong together: the output appears once the release file exists. The
    // rule naming a.wav applies to that file, and the general one answers for b.wav.
    script({{repairAudio + " ~a.wav", QJsonObject{{"holdUntil", release}, {"write", QJsonArray{"${arg1}"}}}},
            {repairAudio, QJsonObject{{"write", QJsonArray{"${arg1}"}}}}});
    const auto vms = importFiles(AudioRepair, {"a.wav", "b.wav"});
    engine().startRepair(vms[0]);
    ASSERT_TRUE(eventually([&] { return recorded(repairAudio).size() == 1; }));
    // The second start comes in while the first file is still held. It must wait its turn and join
    // the same run, which is why "allDone" is expected once and after both files.
    engine().startRepair(vms[1]);
    touch(release);
    ASSERT_TRUE(waitForEnd());
    engine().repairQueue().sync([] {});
    EXPECT_EQ(statuses(vms), (QList<quint64>{5, 5}));
    EXPECT_EQ(delegate->calls(), (QStringList{"finished:a.wav", "finished:b.wav", "allDone"}));
    EXPECT_FALSE(engine().isSingleMendcraft());
    EXPECT_TRUE(engine().fileRepairingModels().isEmpty());
}

TEST_F(RepairLoopTest, StoppingOneFileOfABatchCarriesOnWithTheOthers)
{
    // The release file is not created, so b.wav can end only through the stop of that one file.
    const QString release = root.filePath("release");
    script({{repairAudio, QJsonObject{{"write", QJsonArray{"${arg1}"}}}},
            {repairAudio + " ~b.wav", QJsonObject{{"holdUntil", release}}}});
    const auto vms = importFiles(AudioRepair, {"a.wav", "b.wav", "c.wav"});
    engine().startRepair();
    // Two requests mean that a.wav is finished and b.wav is running, so the stop meets a file in
    // progress and c.wav is still to come.
    ASSERT_TRUE(eventually([&] { return recorded(repairAudio).size() == 2; }));
    engine().stopRepair(vms[1]);
    ASSERT_TRUE(waitForEnd());
    engine().repairQueue().sync([] {});
    EXPECT_EQ(statuses(vms), (QList<quint64>{5, 2, 5}));
    // The stopped file sends no "finished", and the run does not report "stop" either: to the
    // delegate the batch ends like any other.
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
    // a.wav is held with the service, so the card of b.wav is removed while the loop is running
    // but has not reached it.
    ASSERT_TRUE(eventually([&] { return recorded(repairAudio).size() == 1; }));
    engine().removeFileViewModel(vms[1]); // its source model goes with the card
    touch(release);
    ASSERT_TRUE(waitForEnd());
    // The two requests are for a.wav and c.wav. The count below reaches 0 because the removed file
    // is no longer waiting to be repaired.
    EXPECT_EQ(recorded(repairAudio).size(), 2);
    EXPECT_EQ(vms[0]->status(), 5u);
    EXPECT_EQ(vms[2]->status(), 5u);
    EXPECT_EQ(engine().repairAudioCount(), 0);
}

TEST_F(RepairLoopTest, SecondRepairAllSkipsFilesAlreadyRepaired)
{
    script({{repairAudio + " ~a.wav", QJsonObject{{"write", QJsonArray{"${arg1}"}}}},
            {repairAudio + " ~b.wav", QJsonObject{{"reply", QJsonArray{-2}}}}});
    const auto vms = importFiles(AudioRepair, {"a.wav", "b.wav"});
    engine().startRepair();
    ASSERT_TRUE(waitForEnd());
    engine().repairQueue().sync([] {});
    ASSERT_EQ(statuses(vms), (QList<quint64>{5, 7}));
    const auto first = vms[0]->repairedModel();
    ASSERT_TRUE(first);

    // The list page sets the files it repairs again to waiting; the repaired one keeps its 5.
    script({{repairAudio, QJsonObject{{"write", QJsonArray{"${arg1}"}}}}});
    vms[1]->setStatus(1);
    // The delegate's record is not cleared between the runs, so its length is kept and the second
    // run is compared from there on.
    const qsizetype callsBefore = delegate->calls().size();
    // The event counts below are meant for the second run alone, so those of the first are dropped
    // before it starts.
    VyGALogManager::shared().clearRecordedEvents();
    engine().startRepair();
    // The first run's "allDone" is still in the record, so the wait asks for a second one and does
    // not use waitForEnd.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return delegate->calls().count("allDone") == 2; }, 20000));
    engine().repairQueue().sync([] {});

    EXPECT_EQ(statuses(vms), (QList<quint64>{5, 5}));
    // The same model object is still attached, which shows that a.wav was not repaired again with
    // an equal result.
    EXPECT_EQ(vms[0]->repairedModel(), first);
    const auto requests = recorded(repairAudio);
    // Two requests from the first run and one from the second; the last must be for b.wav.
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests.last().value("args").toArray().at(0).toString(), src("b.wav"));
    EXPECT_EQ(delegate->calls().mid(callsBefore), (QStringList{"finished:b.wav", "allDone"}));
    // The skipped file counts in the total but not among the successes: one of two was repaired in
    // this run, so the label is partial although both cards now show 5.
    EXPECT_EQ(finalEvent(), (QStringList{"Partialuccess", "2"}));
    // The skipped file sends its start event only.
    EXPECT_EQ(eventsOf("RepairFile", "Trigger_Repair").size(), 2);
    // Two categories share this action. "RepairFile" is sent for both files, while "Repairing"
    // comes only for the one that is really repaired.
    const auto triggered = eventsOf("Repairing", "Trigger_Repair");
    ASSERT_EQ(triggered.size(), 1);
    EXPECT_EQ(triggered.first().value(0), "b.wav");
    EXPECT_EQ(eventsOf("RepairFile", "Result_Repair").size(), 1);
    EXPECT_EQ(engine().repairedAudioModels().size(), 2);
}

// ---- Probes of the first output -----------------------------------------------------------------

struct ProbeCase
{
    const char* name;
    RepairFileType kind;
    const char* file;
    bool blackAndWhite;   // what the picture test answers for every picture
    QVariantMap metadata; // what the video service reads from the output (video only)
};

// After a quick repair of a photo or a video the engine looks at the output for colour and device.
// This suite follows those extra calls to the service.
class OutputProbeTable : public RepairLoopTest, public ::testing::WithParamInterface<ProbeCase>
{
};

TEST_P(OutputProbeTable, TheFirstOutputIsProbedInTheLoop)
{
    const ProbeCase& c = GetParam();
    const bool video = c.kind == VideoRepair;
    // One script serves both kinds. The rules for frames and metadata are simply not asked for
    // when the case is a photo.
    script({{video ? repairVideo : repairImage, QJsonObject{{"write", QJsonArray{"${arg1}"}}}},
            {videoTopic, QJsonObject{{"write", QJsonArray{"${arg2}/1.jpg", "${arg2}/2.jpg"}}}},
            {blackAndWhite, QJsonObject{{"reply", QJsonArray{c.blackAndWhite}}}},
            {videoMetaData, QJsonObject{{"reply", QJsonArray{0, QJsonObject::fromVariantMap(c.metadata)}}}}});
    const auto vms = importFiles(c.kind, {c.file});
    engine().startRepair();
    ASSERT_TRUE(waitForEnd());
    engine().repairQueue().sync([] {});
    ASSERT_EQ(vms[0]->status(), 5u);
    const auto result = vms[0]->repairedModel();
    ASSERT_TRUE(result);
    ASSERT_FALSE(result->repairedFiles().isEmpty());
    const QString output = result->repairedFiles().first()->filePath();
    const auto firstArgument = [](const QJsonObject& request) { return request.value("args").toArray().at(0).toString(); };

    // A video counts as black and white when both frames were judged so. One frame in colour
    // settles it, and the second is then not asked about.
    EXPECT_EQ(vms[0]->isWhileAndBlack(), c.blackAndWhite);
    EXPECT_EQ(result->repairedFiles().first()->deviceModel(), vms[0]->deviceModel());
    EXPECT_FALSE(vms[0]->deviceModel().isEmpty());
    const auto pictures = recorded(blackAndWhite);
    if (video) {
        const auto topics = recorded(videoTopic);
        ASSERT_EQ(topics.size(), 1);
        // The frames are taken from the repaired output and not from the damaged source; the
        // metadata request below is held to the same.
        EXPECT_EQ(firstArgument(topics.first()), output);
        // Frames are asked in order, up to the first one in colour.
        ASSERT_EQ(pictures.size(), c.blackAndWhite ? 2 : 1);
        EXPECT_TRUE(firstArgument(pictures.first()).endsWith("/1.jpg"));
        const auto metadata = recorded(videoMetaData);
        ASSERT_EQ(metadata.size(), 1);
        EXPECT_EQ(firstArgument(metadata.first()), output);
        EXPECT_EQ(vms[0]->videoMetaData(), c.metadata);
    } else {
        ASSERT_EQ(pictures.size(), 1);
        // A photo needs no frames: the output itself goes to the picture test, and no metadata is
        // requested.
        EXPECT_EQ(firstArgument(pictures.first()), output);
        EXPECT_TRUE(recorded(videoMetaData).isEmpty());
        EXPECT_TRUE(vms[0]->videoMetaData().isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputProbeTable,
    ::testing::Values(ProbeCase{"photo-black-and-white", PhotoRepair, "a.jpg", true, {}},
                      ProbeCase{"video-black-and-white", VideoRepair, "a.mp4", true, {{"make", QStringLiteral("Pocket Cam 7")}}},
                      ProbeCase{"video-in-colour", VideoRepair, "b.mp4", false, {{"make", QStringLiteral("Pocket Cam 7")}}}),
    [](const ::testing::TestParamInfo<ProbeCase>& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// A file the service could not read that the user may no longer read (its rights changed after it
// was listed) fails for want of permission; one still readable keeps the service's cause.
TEST_F(RepairLoopTest, AnUnreadableFileTheUserMayNoLongerReadFailsForWantOfPermission)
{
    script({{repairAudio, QJsonObject{{"reply", QJsonArray{-1}}}}});
    const auto vms = importFiles(AudioRepair, {"a.wav", "b.wav"});
    // The change comes after the import, so the file was listed while it could still be read. It
    // is replaced under the same path, which is what the engine goes back to.
    ASSERT_TRUE(QFile::remove(src("a.wav")));
    // Permission bits do not stop root, so taking them away would leave the file readable in a
    // test run as root.
    if (::geteuid() == 0) {
        // Root reads any file: a kernel file that refuses even root stands in.
        ASSERT_TRUE(QFile::link(QStringLiteral("/proc/sys/vm/drop_caches"), src("a.wav")));
    } else {
        QFile locked(src("a.wav"));
        // Opening for writing creates the file anew; it is closed again before its permissions are
        // all taken away.
        ASSERT_TRUE(locked.open(QIODevice::WriteOnly));
        locked.close();
        ASSERT_TRUE(locked.setPermissions(QFileDevice::Permissions()));
    }
    engine().startRepair();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(statuses(vms), (QList<quint64>{7, 7}));
    // Both files got -1 from the service. For the unreadable one the engine puts -5 in its place,
    // while b.wav keeps -1.
    EXPECT_EQ(vms[0]->repairFailureCode(), -5);
    EXPECT_EQ(vms[1]->repairFailureCode(), -1);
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
    EXPECT_EQ(vms[0]->repairFailureCode(), -2);
    // The sample is a plain file beside the sources. It is not imported, so it gets no card and
    // does not enter the counts.
    QFile sample(src("sample.wav"));
    ASSERT_TRUE(sample.open(QIODevice::WriteOnly));
    sample.write("a valid sample");
    sample.close();

    bool answer = false;
    // The block may write to the local answer by reference because sync does not return before it
    // has run. Going through the queue also places it behind the last steps of the quick run.
    engine().repairQueue().sync([&] { answer = engine().advanceRepair(vms[0], sample.fileName()); });
    EXPECT_TRUE(answer);
    const auto model = vms[0]->repairedModel();
    ASSERT_TRUE(model);
    EXPECT_EQ(vms[0]->status(), 6u);
    EXPECT_EQ(vms[0]->repairFailureCode(), 0); // the success leaves no cause behind
    EXPECT_EQ(model->fixResult(), 0u);
    EXPECT_EQ(model->firstFixResult(), 2u);
    ASSERT_EQ(model->advanceRepairedFiles().size(), 1);
    EXPECT_EQ(model->advanceRepairedFiles().first()->fileType(), AudioRepair);
    EXPECT_TRUE(engine().repairedAudioModels().contains(model));
    EXPECT_TRUE(engine().repairedRecordModels().contains(model));
    // The record still begins with the calls of the quick run, so only the last two are compared.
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

    // The answer starts as true, so the false checked below must come from the engine.
    bool answer = true;
    engine().repairQueue().sync([&] { answer = engine().advanceRepair(vms[0], src("b.wav")); });
    EXPECT_FALSE(answer);
    EXPECT_EQ(vms[0]->status(), 8u);
    EXPECT_EQ(vms[0]->repairFailureCode(), -4);
    // The failure shows in the card's status and cause, but fixResult goes back to 1, because the
    // quick output is still there to be exported.
    EXPECT_EQ(first->fixResult(), 1u);
    // The comparison includes the order: a.wav stands before b.wav again. A successful advanced
    // repair puts the result at the end of the list instead, as the table below shows.
    EXPECT_EQ(engine().repairedAudioModels().snapshot(), before); // back where it was
    EXPECT_TRUE(engine().hasUnexportedCurrentRepairedFiles());
}

struct AdvancedCase
{
    const char* name;
    // Whether the quick repair of a.wav writes an output; if not, the service replies -2. b.wav is
    // repaired in every case, so the list has a second entry to show the order.
    bool quickOutput;
    bool advancedOutput;
    // The first quick result is a sparse file larger than the save volume's free space.
    bool firstResultTooLarge;
    // What advanceRepair must return. It also decides whether one advanced file or none is
    // expected in the model.
    bool answer;
    quint64 status;
    quint64 fixResult;
    quint64 firstFixResult;
    bool listed;   // in the repaired list afterwards, at its end
    int requests;  // advanced requests sent to the service
    int alerts;
};

class AdvancedOutcomeTable : public RepairLoopTest, public ::testing::WithParamInterface<AdvancedCase>
{
};

TEST_P(AdvancedOutcomeTable, TheOutcomeIsFiledInTheModelsAndLists)
{
    const AdvancedCase& c = GetParam();
    script({{repairAudio + " ~a.wav", c.quickOutput ? QJsonObject{{"write", QJsonArray{"${arg1}"}}} : QJsonObject{{"reply", QJsonArray{-2}}}},
            {repairAudio + " ~b.wav", QJsonObject{{"write", QJsonArray{"${arg1}"}}}},
            {proRepairAudio, c.advancedOutput ? QJsonObject{{"write", QJsonArray{"${arg2}"}}} : QJsonObject{{"reply", QJsonArray{-4}}}}});
    const auto vms = importFiles(AudioRepair, {"a.wav", "b.wav"});
    engine().startRepair();
    ASSERT_TRUE(waitForEnd());
    engine().repairQueue().sync([] {});
    const auto model = vms[0]->repairedModel();
    ASSERT_TRUE(model);
    const auto other = vms[1]->repairedModel();
    if (c.firstResultTooLarge) {
        const QString huge = src("huge.wav");
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(::ftruncate(f.handle(), off_t(saveVolumeFreeSpace() * 2)), 0);
        f.close();
        ASSERT_TRUE(isSparse(huge));
        // The first result is swapped for the huge file after the quick run. The source and the
        // sample are a few bytes each, so this file alone can make the space check refuse the
        // advanced repair.
        model->setRepairedFiles({FileModel::create(huge, AudioRepair)});
    }
    const qint64 countBefore = engine().repairAudioCount();

    // The answer starts as the opposite of what is expected, so the check fails if the call does
    // not set it.
    bool answer = !c.answer;
    engine().repairQueue().sync([&] { answer = engine().advanceRepair(vms[0], src("b.wav")); });
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(vms[0]->status(), c.status);
    EXPECT_EQ(model->fixResult(), c.fixResult);
    EXPECT_EQ(model->firstFixResult(), c.firstFixResult);
    EXPECT_EQ(recorded(proRepairAudio).size(), c.requests);
    using Results = QList<std::shared_ptr<RepairedFileModel>>;
    // b.wav is in the list either way. With quick output the list begins as a.wav, b.wav; the
    // advanced success takes a.wav out and puts it back last, which gives b.wav, a.wav.
    const Results expected = c.listed ? Results{other, model} : Results{other};
    EXPECT_EQ(engine().repairedAudioModels().snapshot(), expected);
    EXPECT_EQ(engine().repairedRecordModels().contains(model), c.listed);
    EXPECT_EQ(model->advanceRepairedFiles().size(), c.answer ? 1 : 0);
    // An advanced repair that runs to its end does not touch the count of files still to repair,
    // whether it succeeds or fails; stopping one does, as the next test shows.
    EXPECT_EQ(engine().repairAudioCount(), countBefore);
    const QStringList calls = delegate->calls();
    // Start and end are both reported even when the repair is refused before a request is sent, so
    // a listener can count on the pair.
    EXPECT_EQ(calls.mid(calls.size() - 2), (QStringList{"proStart", "proFinished"}));
    EXPECT_FALSE(engine().repairingAudio());
    // takeAlerts waits for an alert to appear, so it is not called where none is expected.
    if (c.alerts > 0) {
        EXPECT_EQ(takeAlerts(), c.alerts);
    }
}

// In the last case the service would have written an output, yet there are no requests and one
// alert: the space check comes before the call. It ends with the same status 8 and results 3 and 2
// as a repair that gave no output.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdvancedOutcomeTable,
    ::testing::Values(
        // The result leaves the list while it runs and comes back at its end.
        AdvancedCase{"quick-output-then-advanced-output", true, true, false, true, 6, 0, 1, true, 1, 0},
        AdvancedCase{"no-output-either-time", false, false, false, false, 8, 3, 2, false, 1, 0},
        AdvancedCase{"first-result-larger-than-the-free-space", false, true, true, false, 8, 3, 2, false, 0, 1}),
    [](const ::testing::TestParamInfo<AdvancedCase>& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

TEST_F(RepairLoopTest, StoppingAnAdvancedRepairKillsTheServiceAndCountsTheFileAgain)
{
    const QString release = root.filePath("release");
    script({{repairAudio, QJsonObject{{"reply", QJsonArray{-2}}}}, {proRepairAudio, QJsonObject{{"holdUntil", release}}}});
    const auto vms = importFiles(AudioRepair, {"a.wav"});
    engine().startRepair();
    ASSERT_TRUE(waitForEnd());
    engine().repairQueue().sync([] {});
    ASSERT_EQ(vms[0]->status(), 7u);
    ASSERT_EQ(engine().repairAudioCount(), 0);

    // advanceRepair blocks until its call ends, so it runs from another thread and leaves this one
    // free to stop it. The future carries its answer back.
    auto done = runAsync([&] {
        bool answer = true;
        engine().repairQueue().sync([&] { answer = engine().advanceRepair(vms[0], src("a.wav")); });
        return answer;
    });
    ASSERT_TRUE(eventually([&] { return recorded(proRepairAudio).size() == 1; }));
    const auto service = engine().audioService();
    ASSERT_NE(service, nullptr);
    // The process number is read while the call is still held, because the stop drops the
    // connection it comes from.
    const qint64 pid = service->connectionToService()->processIdentifier();
    engine().stopRepair(vms[0]);
    ASSERT_TRUE(isReady(done)); // no clock advance: the dropped connection ends the call
    EXPECT_FALSE(done.get());
    engine().repairQueue().sync([] {});
    EXPECT_EQ(vms[0]->status(), 2u);
    EXPECT_EQ(vms[0]->repairedModel()->fixResult(), 3u);
    // The quick failure had taken the file out of the count, so it stood at 0; the stop puts it
    // back among those still to repair.
    EXPECT_EQ(engine().repairAudioCount(), 1);
    // Signal 0 delivers nothing and only asks whether the process exists. A result other than 0
    // means that it is gone, and the check is repeated because a process may take a moment to end.
    EXPECT_TRUE(eventually([&] { return ::kill(pid_t(pid), 0) != 0; }));
    EXPECT_FALSE(engine().isRestartServer());
}

TEST_F(RepairLoopTest, AdvancedRepairWithoutAnOutcomeCountsAsNoOutput)
{
    // No quick repair runs first, so the card has no earlier outcome to build on. The engine
    // answers false and sets status 8 without sending a request.
    const auto vms = importFiles(AudioRepair, {"a.wav"});
    bool answer = true;
    engine().repairQueue().sync([&] { answer = engine().advanceRepair(vms[0], src("a.wav")); });
    EXPECT_FALSE(answer);
    EXPECT_EQ(vms[0]->status(), 8u);
    EXPECT_TRUE(recorded(proRepairAudio).isEmpty());
}

} // namespace
