/*
 * Exercises the process-wide repair manager, its work queue, lists, analysis of source and
 * repaired files, stop semaphore, weak delegates and folder cleanup. A fixture routes every
 * analysis to a counting stub that answers 40 percent damage or fails on demand, so a test can
 * tell from the call count whether the manager asked for an analysis or skipped it. Most tests
 * share one manager that lives as long as the process, so anything a test adds to it stays for the
 * tests that follow. Cases on threads join or drain them before reading results.
 */
#include "Manager/RepairFileManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include "../../../code/src/QeRepairReportSDK.h"
#include "Dispatch.h"
#include "Interface/RepairReport.h"
#include "Interface/RepairReportAnalysisResult.h"
#include "Manager/RepairFileDelegate.h"
#include "Model/FileModel.h"
#include "Model/FileViewModel.h"
#include "Model/RepairedFileModel.h"
#include "Paths.h"
#include "TestSupport.h"

namespace {

// Both globals are reset in SetUp; they sit outside the fixture because the stub is a plain
// function with no access to the test object.
std::atomic<int> g_analyzeCalls{0};
std::atomic<bool> g_analyzeFails{false};

// Stands in for the analyzer and ignores the path and options, so the tests can pass paths of
// files that need not exist.
int32_t countingAnalyze(const char*, const qe_repair_report_options*, char* out, size_t outSize,
                        size_t* outRequired)
{
    // Counted before the failure check, so failed attempts and calls with too small a buffer add
    // to the total as well.
    ++g_analyzeCalls;
    if (g_analyzeFails)
        return 5;
    // The array size includes the terminating zero, so the required size and the copy both cover a
    // complete C string.
    static const char json[] = R"({"damagePercent":40,"issues":[{"code":"index_corrupt"}]})";
    *outRequired = sizeof(json);
    // The needed size is already stored at this point, so a caller that gets 4 can come back with
    // a larger buffer.
    if (outSize < sizeof(json))
        return 4;
    std::memcpy(out, json, sizeof(json));
    return 0;
}

class RepairFileManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_analyzeCalls = 0;
        g_analyzeFails = false;
        RepairReport::setAnalyzeFunction(&countingAnalyze);
    }
    // Takes the stub out again so that it does not stay installed after the test.
    void TearDown() override { RepairReport::setAnalyzeFunction(nullptr); }

    // The engine's lists keep the models alive; here the fixture does.
    std::shared_ptr<FileViewModel> viewModelFor(RepairFileType kind, const QString& path)
    {
        auto model = FileModel::create();
        model->setFileType(kind);
        model->setFilePath(path);
        m_models.append(model);
        return FileViewModel::create(model);
    }
    QList<std::shared_ptr<FileModel>> m_models;
};

TEST_F(RepairFileManagerTest, DefaultManagerIsOneInstanceFromTwoThreadsWithEmptyLists)
{
    // Each thread writes its own slot and both are joined before the slots are read, so the array
    // needs no lock.
    RepairFileManager* seen[2] = {nullptr, nullptr};
    std::thread a([&] { seen[0] = &RepairFileManager::defaultManager(); });
    std::thread b([&] { seen[1] = &RepairFileManager::defaultManager(); });
    a.join();
    b.join();
    // Fatal on purpose, because the rest of the test works through the pointer in the first slot.
    ASSERT_EQ(seen[0], seen[1]);
    RepairFileManager& m = *seen[0];
    EXPECT_EQ(&m, &RepairFileManager::defaultManager());
    EXPECT_TRUE(m.repairImageModels().isEmpty());
    EXPECT_TRUE(m.repairVideoModels().isEmpty());
    EXPECT_TRUE(m.repairDocumentModels().isEmpty());
    EXPECT_TRUE(m.repairAudioModels().isEmpty());
    EXPECT_TRUE(m.fileRepairImageModels().isEmpty());
    EXPECT_TRUE(m.fileRepairVideoModels().isEmpty());
    EXPECT_TRUE(m.fileRepairDocumentModels().isEmpty());
    EXPECT_TRUE(m.fileRepairAudioModels().isEmpty());
    EXPECT_TRUE(m.repairedImageModels().isEmpty());
    EXPECT_TRUE(m.repairedVideoModels().isEmpty());
    EXPECT_TRUE(m.repairedDocumentModels().isEmpty());
    EXPECT_TRUE(m.repairedAudioModels().isEmpty());
    EXPECT_TRUE(m.repairFailedModels().isEmpty());
    EXPECT_TRUE(m.lostFileModels().isEmpty());
    EXPECT_TRUE(m.fileRepairingModels().isEmpty());
    EXPECT_EQ(m.repairVideoCount(), 0);
    EXPECT_FALSE(m.isRestartServer());
    EXPECT_FALSE(m.isSingleMendcraft());
    EXPECT_FALSE(m.isTriggerStopAllAlert());
    EXPECT_FALSE(m.isNoSpaceEnough());
    EXPECT_EQ(m.repairQueue().label(), QStringLiteral("com.repair.serialQueue"));
    EXPECT_TRUE(m.repairSemaphore());
}

// Every task raises the running count on entry and lowers it on exit, so any overlap of two tasks
// could push the recorded maximum to 2.
TEST_F(RepairFileManagerTest, RepairQueueIsSerialOnItsOwnThread)
{
    auto& queue = RepairFileManager::defaultManager().repairQueue();
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    std::atomic<int> done{0};
    for (int i = 0; i < 20; ++i)
        queue.async([&] {
            const int now = ++running;
            maxRunning = std::max(maxRunning.load(), now);
            EXPECT_FALSE(DispatchQueue::isMainThread());
            --running;
            ++done;
        });
    // On a serial queue an empty synchronous task returns only after the 20 queued before it.
    // Without it the totals would be read too early, and tasks could still hold references to
    // locals that are gone.
    queue.sync([] {});
    EXPECT_EQ(done, 20);
    EXPECT_EQ(maxRunning, 1);
}

TEST_F(RepairFileManagerTest, RuntimeRecordsAreKeptOnceAndNullIsIgnored)
{
    auto& m = RepairFileManager::defaultManager();
    // The manager outlives each test, so the check is relative to the size found here: three
    // calls, one a duplicate and one null, must add exactly one record.
    const qsizetype before = m.repairedRecordModels().size();
    auto record = RepairedFileModel::create();
    m.addRuntimeRepairedModel(record);
    m.addRuntimeRepairedModel(record);
    m.addRuntimeRepairedModel(nullptr);
    EXPECT_EQ(m.repairedRecordModels().size(), before + 1);
    EXPECT_EQ(m.repairedRecordModels().snapshot().last(), record);
}

TEST_F(RepairFileManagerTest, OnlyVideoPhotoAndDocumentAreAnalysed)
{
    // The two loops together cover the values 0 to 8, so a change to the supported set shows up in
    // one of them.
    for (RepairFileType kind : {0, 1, 6})
        EXPECT_TRUE(RepairFileManager::supportsRepairReportForFileType(kind)) << kind;
    for (RepairFileType kind : {2, 3, 4, 5, 7, 8})
        EXPECT_FALSE(RepairFileManager::supportsRepairReportForFileType(kind)) << kind;
}

// A stored result is what stops a second analysis. A failure stores nothing, so the next call
// tries again. The count runs 1 for the first file, 2 for the failed photo and 3 for its retry.
TEST_F(RepairFileManagerTest, SourceIsAnalysedOnceButAFailureIsRetried)
{
    auto& m = RepairFileManager::defaultManager();
    auto ok = viewModelFor(VideoRepair, "/v/a.mp4");
    m.prepareSourceRepairAnalysisForModel(ok);
    m.prepareSourceRepairAnalysisForModel(ok); // repaired again: not analysed again
    EXPECT_EQ(g_analyzeCalls, 1);
    ASSERT_TRUE(ok->sourceRepairAnalysisResult());
    EXPECT_EQ(ok->sourceRepairAnalysisResult()->damagePercent(), 40u);

    g_analyzeFails = true;
    auto failing = viewModelFor(PhotoRepair, "/p/a.jpg");
    m.prepareSourceRepairAnalysisForModel(failing);
    EXPECT_FALSE(failing->sourceRepairAnalysisResult());
    g_analyzeFails = false;
    m.prepareSourceRepairAnalysisForModel(failing);
    EXPECT_TRUE(failing->sourceRepairAnalysisResult());
    EXPECT_EQ(g_analyzeCalls, 3);

    auto audio = viewModelFor(AudioRepair, "/a/a.mp3");
    m.prepareSourceRepairAnalysisForModel(audio);
    // The count stays at 3, which shows that an unsupported type is turned away before the
    // analyzer is called, not merely left without a result.
    EXPECT_EQ(g_analyzeCalls, 3);
    EXPECT_FALSE(audio->sourceRepairAnalysisResult());
}

TEST_F(RepairFileManagerTest, DamagePercentOfTheFirstRepairedFile)
{
    auto& m = RepairFileManager::defaultManager();
    auto file = FileModel::create();
    file->setFilePath("/out/a_Repaired.mp4");
    auto empty = FileModel::create();
    EXPECT_FALSE(m.damagePercentForFirstRepairedFileInFiles({}, VideoRepair));
    // Only the first entry counts: it has no path here, and the manager does not move on to the
    // second, which has one.
    EXPECT_FALSE(m.damagePercentForFirstRepairedFileInFiles({empty, file}, VideoRepair));
    EXPECT_FALSE(m.damagePercentForFirstRepairedFileInFiles({file}, AudioRepair));
    // An empty list, a first file without a path and an unsupported type all give no value without
    // reaching the analyzer.
    EXPECT_EQ(g_analyzeCalls, 0);
    EXPECT_EQ(m.damagePercentForFirstRepairedFileInFiles({file, empty}, DocumentRepair), 40u);
    g_analyzeFails = true;
    EXPECT_FALSE(m.damagePercentForFirstRepairedFileInFiles({file}, PhotoRepair));
}

// A photo salvaged from a damaged source writes its lost rows transparent (black without alpha),
// which the analyzer (40 here) takes for part of a whole picture: the after side counts the empty
// rows at the bottom, and only there, only when the source was found damaged.
TEST_F(RepairFileManagerTest, ASalvagedPhotoCountsItsEmptyBottomRows)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Saves an 8 by 20 picture of one opaque colour in which the rows from clearFrom up to, but
    // not including, clearTo are overwritten with fill. PNG is lossless, so the exact pixel values
    // survive for the checks on black and near-black.
    const auto write = [&](const char* name, QImage::Format format, int clearFrom, int clearTo, QRgb fill = qRgba(0, 0, 0, 0)) {
        QImage image(8, 20, format);
        image.fill(qRgba(200, 120, 40, 255));
        for (int y = clearFrom; y < clearTo; ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, fill);
        const QString path = dir.filePath(QLatin1String(name));
        EXPECT_TRUE(image.save(path, "PNG"));
        auto file = FileModel::create();
        file->setFilePath(path);
        return file;
    };
    const QRgb black = qRgb(0, 0, 0);
    auto& m = RepairFileManager::defaultManager();
    const struct
    {
        std::shared_ptr<FileModel> file;
        bool sourceDamaged;
        quint64 damage;
    } rows[] = {
        {write("bottom-13-clear.png", QImage::Format_ARGB32, 7, 20), true, 65},
        {write("bottom-13-black.png", QImage::Format_RGB32, 7, 20, black), true, 65},
        {write("bottom-13-clear-healthy-source.png", QImage::Format_ARGB32, 7, 20), false, 40},
        {write("bottom-1-clear.png", QImage::Format_ARGB32, 19, 20), true, 40},
        {write("top-13-clear.png", QImage::Format_ARGB32, 0, 13), true, 40},
        {write("bottom-13-dark-grey.png", QImage::Format_RGB32, 7, 20, qRgb(1, 1, 1)), true, 40},
    };
    for (const auto& row : rows)
        EXPECT_EQ(m.damagePercentForFirstRepairedFileInFiles({row.file}, PhotoRepair, row.sourceDamaged), row.damage)
            << row.file->filePath().toStdString();
    // The same picture that gave 65 as a photo stays at 40 as a document, so the row count applies
    // to photos alone.
    EXPECT_EQ(m.damagePercentForFirstRepairedFileInFiles({rows[0].file}, DocumentRepair, true), 40u);
    // One row of 20 is 5 percent; the helper reports it even though it is too small to change the
    // result above.
    EXPECT_EQ(RepairFileManager::emptyBottomRowsPercent(rows[3].file->filePath()), 5u);
    // A picture that cannot be loaded counts as having no empty rows.
    EXPECT_EQ(RepairFileManager::emptyBottomRowsPercent(dir.filePath("missing.png")), 0u);
}

TEST_F(RepairFileManagerTest, StopSignalsTheWaiterAndLeavesAFreshSemaphore)
{
    auto& m = RepairFileManager::defaultManager();
    // Taken before the thread starts and before the swap. A waiter that fetched the semaphore
    // afterwards could get the fresh one and block the join for good.
    auto waited = m.repairSemaphore(); // a waiter keeps its own reference
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        waited->wait();
        woke = true;
    });
    // The signal may arrive before the thread has begun to wait; the semaphore has to keep it for
    // that case.
    m.signalAndReplaceRepairSemaphore();
    waiter.join();
    EXPECT_TRUE(woke);
    EXPECT_NE(m.repairSemaphore(), waited);
    // A zero timeout polls without blocking, and false means that the signal did not carry over to
    // the new semaphore.
    EXPECT_FALSE(m.repairSemaphore()->wait(std::chrono::milliseconds(0)));
}

// Eight threads make 800 decrements on a count of 2, so nearly all of them meet zero. Checking and
// lowering must be one atomic step, or two threads could both see 1 and leave -1.
TEST_F(RepairFileManagerTest, CountsNeverGoBelowZero)
{
    std::atomic<qint64> count{2};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int k = 0; k < 100; ++k)
                RepairFileManager::decrementCount(count);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(count, 0);
}

// Overrides a single callback to count its calls and inherits the rest from the ignoring base.
class RecordingDelegate : public IgnoringRepairFileDelegate
{
public:
    void importFileFinished(const std::shared_ptr<FileModel>&) override { ++imports; }
    int imports = 0;
};

TEST_F(RepairFileManagerTest, DelegatesAreHeldWeakly)
{
    auto& m = RepairFileManager::defaultManager();
    auto delegate = std::make_shared<RecordingDelegate>();
    m.setImageDelegate(delegate);
    ASSERT_EQ(m.imageDelegate(), delegate);
    m.imageDelegate()->importFileFinished(nullptr);
    m.imageDelegate()->importFileViewModelFinished(nullptr); // optional: empty default
    EXPECT_EQ(delegate->imports, 1);
    // This drops the only strong reference, so the manager must now hand back null instead of
    // keeping the receiver alive.
    delegate.reset(); // the page went away
    EXPECT_FALSE(m.imageDelegate());
    EXPECT_FALSE(m.videoDelegate());
}

TEST_F(RepairFileManagerTest, RemoveCommonFolderDeletesOnlyTheSaveFolders)
{
    QTemporaryDir root;
    // Has to come before the temporary directory is asked for, so that the paths, and the deletion
    // below, stay inside this test's own root.
    Paths::setPrivateRootForTesting(root.path() + "/private");
    const QString temporary = Paths::temporaryDirectory();
    ASSERT_FALSE(temporary.isEmpty());
    // The save folders are siblings of the temporary directory, so they are created in its parent.
    const QString parent = QFileInfo(temporary).absolutePath();
    ASSERT_TRUE(QDir().mkpath(parent + "/VideoRepairDataTmp/deep"));
    ASSERT_TRUE(QDir().mkpath(parent + "/ImageRepairDataTmp"));
    ASSERT_TRUE(QDir().mkpath(parent + "/Other"));
    QTemporaryDir userFolder;
    ASSERT_TRUE(QFile(userFolder.path() + "/holiday.mp4").open(QIODevice::WriteOnly));
    // A link that bears a save folder's name but leads to a folder outside the root: cleanup must
    // remove the link and leave the target's contents alone.
    ASSERT_TRUE(QFile::link(userFolder.path(), parent + "/DocumentRepairDataTmp"));

    auto& m = RepairFileManager::defaultManager();
    m.removeCommonFolder();
    EXPECT_FALSE(QFileInfo::exists(parent + "/VideoRepairDataTmp"));
    EXPECT_FALSE(QFileInfo::exists(parent + "/ImageRepairDataTmp"));
    // Asks about the link itself, since an existence check would follow it to the target.
    EXPECT_FALSE(QFileInfo(parent + "/DocumentRepairDataTmp").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(userFolder.path() + "/holiday.mp4")); // never followed
    EXPECT_TRUE(QFileInfo::exists(parent + "/Other"));
    EXPECT_TRUE(QFileInfo::exists(temporary));
    m.removeCommonFolder(); // nothing left: nothing happens
    Paths::setPrivateRootForTesting(QString());
}

} // namespace
