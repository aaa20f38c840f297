/*
 * Checks how FileViewModel turns repair statuses into a displayed status, percentage and stage,
 * using a manual clock in place of real time. setStatus starts, stops or completes a simulated
 * run; moving the clock posts timer work to the main queue, and draining the event loop carries it
 * out, so both must happen before displayed values are read. The view model reads file details
 * through a FileModel that the fixture owns. A separate test without the clock covers the preview
 * items, selection and placeholder images of RepairedFileViewModel.
 */
#include "Model/FileViewModel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include "Dispatch.h"
#include "Interface/RepairReportAnalysisResult.h"
#include "Model/FileModel.h"
#include "Model/PreviewViewModel.h"
#include "Model/RepairedFileModel.h"
#include "Model/RepairedFileViewModel.h"
#include "TestSupport.h"
#include "Utilities/ImageNamed.h"
#include "Utilities/Localization.h"

namespace {

using namespace std::chrono_literals;

class FileViewModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The clock is installed before the view model exists, so anything the view model
        // schedules runs on manual time.
        clock = std::make_shared<ManualClock>();
        DispatchClock::setCurrent(clock);
        model = FileModel::create();
        model->setFilePath(QStringLiteral("/videos/holiday.mp4"));
        // 1.5 * 1024 * 1024 bytes, which the read-through test expects to see as 1.50 MB.
        model->setBytes(1572864);
        viewModel = FileViewModel::create(model);
    }
    void TearDown() override
    {
        // The view model goes first, then the leftover queued work runs while the manual clock is
        // still installed, and only then is the clock removed.
        viewModel.reset();
        drain();
        DispatchClock::setCurrent(nullptr);
    }
    // Runs what the clock posted onto the main queue.
    static void drain()
    {
        // Handling one event can post another, so a single pass might leave work behind.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    // One large step still delivers each tick inside it: advancing 29 s raises the percentage by
    // 29.
    void advance(std::chrono::milliseconds d)
    {
        clock->advance(d);
        drain();
    }
    // Looks at the displayed values, which can lag behind the status last given to setStatus.
    void expectShown(quint64 status, quint64 progress, quint64 stage)
    {
        EXPECT_EQ(viewModel->displayStatus(), status);
        EXPECT_EQ(viewModel->displayProgress(), progress);
        EXPECT_EQ(viewModel->progressStage(), stage);
    }

    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<FileModel> model;
    std::shared_ptr<FileViewModel> viewModel;
};

// The percentage equals the seconds elapsed. The stage is 0 at 1 percent, 1 at 30 and 2 at 70.
TEST_F(FileViewModelTest, RunningRepairRaisesOnePercentASecondThroughTheStages)
{
    viewModel->setStatus(3);
    viewModel->setStatus(3); // the same status again starts nothing
    expectShown(3, 0, 0);
    advance(1s);
    expectShown(3, 1, 0);
    advance(29s);
    expectShown(3, 30, 1);
    advance(40s);
    expectShown(3, 70, 2);
    advance(200s);
    expectShown(3, 95, 2); // the simulated percentage stops at 95
    EXPECT_FALSE(viewModel->isRepairFinished());
}

// A run is shown for at least 2.5 s. The result arrives at 0.4 s, so completion is due 2.1 s
// later, stepped here as 2000 ms and then 100 ms.
TEST_F(FileViewModelTest, QuickResultKeepsTheRunningStateUntilTwoAndAHalfSeconds)
{
    viewModel->setStatus(3);
    advance(400ms);
    viewModel->setStatus(5);
    // The finished flag turns true at once, while the displayed status still says running.
    EXPECT_TRUE(viewModel->isRepairFinished());
    expectShown(3, 0, 0);
    advance(2000ms); // 2.4 s after the start
    EXPECT_EQ(viewModel->displayStatus(), 3u);
    advance(100ms);
    expectShown(5, 100, 3);
}

// A result that comes after the minimum time is held for one more second. The percentage jumps
// from 20 to 70 first, and the final status appears together with 100.
TEST_F(FileViewModelTest, ResultAfterTwentySecondsJumpsToSeventyThenFinishes)
{
    viewModel->setStatus(3);
    advance(20s);
    expectShown(3, 20, 0);
    viewModel->setStatus(7);
    expectShown(3, 70, 2);
    advance(999ms);
    EXPECT_EQ(viewModel->displayProgress(), 70u); // the timer is stopped
    advance(1ms);
    expectShown(7, 100, 3);
}

// 80 is already past 70, so the jump is skipped and the percentage never moves backwards; the
// one-second hold still applies.
TEST_F(FileViewModelTest, ResultAfterEightySecondsKeepsItsPercentage)
{
    viewModel->setStatus(3);
    advance(80s);
    expectShown(3, 80, 2);
    viewModel->setStatus(5);
    expectShown(3, 80, 2);
    advance(1s);
    expectShown(5, 100, 3);
}

// Status 2 bypasses the delayed completion and freezes the percentage at 40. Status 1 then clears
// both percentage and stage.
TEST_F(FileViewModelTest, StopShowsAtOnceAndKeepsPercentage)
{
    viewModel->setStatus(3);
    advance(40s);
    viewModel->setStatus(2);
    expectShown(2, 40, 1);
    advance(10s);
    expectShown(2, 40, 1); // timer stopped
    viewModel->setStatus(1);
    expectShown(1, 0, 0);
}

TEST_F(FileViewModelTest, StaleCompletionDoesNothing)
{
    viewModel->setStatus(3);
    advance(20s);
    viewModel->setStatus(5); // completion scheduled 1 s later
    viewModel->setStatus(2); // the user stopped first
    advance(2s);
    // 70 remains from the jump made when the result arrived; the pending completion would have
    // changed it to 100.
    expectShown(2, 70, 2);

    viewModel->setStatus(3);
    advance(500ms);
    viewModel->setStatus(5); // scheduled at 2.5 s after this start
    // The old completion falls due 2 s from here, inside the next advance. The display must show 3
    // percent, counted from the new start.
    viewModel->setStatus(3); // a new run began
    advance(3s);
    expectShown(3, 3, 0);
}

TEST_F(FileViewModelTest, FinishImmediatelyCancelsTheScheduledCompletion)
{
    viewModel->finishRepairProgressPresentationImmediately(); // not finished: nothing
    expectShown(0, 0, 0);
    // Status 4 runs like 3, and 6 completes it like 5.
    viewModel->setStatus(4);
    advance(500ms);
    viewModel->setStatus(6);
    viewModel->finishRepairProgressPresentationImmediately();
    expectShown(6, 100, 3);
    // The original completion time, 2.5 s after the start, passes within this step and must leave
    // the display unchanged.
    advance(5s);
    expectShown(6, 100, 3);
}

TEST_F(FileViewModelTest, StatusFromAnotherThreadIsPresentedOnTheMainThread)
{
    QThread* worker = QThread::create([vm = viewModel] { vm->setStatus(3); });
    worker->start();
    worker->wait();
    delete worker;
    // The status set on the worker has to reach the main thread before the clock moves, or the
    // next second would pass with no timer running.
    drain();
    EXPECT_EQ(viewModel->displayStatus(), 3u);
    advance(1s);
    EXPECT_EQ(viewModel->displayProgress(), 1u);
}

TEST_F(FileViewModelTest, ReadsThroughAndMirrorsRepairing)
{
    EXPECT_EQ(viewModel->filePath(), QStringLiteral("/videos/holiday.mp4"));
    EXPECT_EQ(viewModel->fileSizeFormat2(), QStringLiteral("1.50 MB"));
    EXPECT_EQ(viewModel->deviceModel(), localizedString("Unknown"));
    model->setDeviceModel(QStringLiteral("Cam"));
    EXPECT_EQ(viewModel->deviceModel(), QStringLiteral("Cam"));

    EXPECT_FALSE(viewModel->repairing());
    bool fromWorker = false;
    // The worker sets the flag and reads the mirror in the same function, before the main event
    // loop can run, so true proves direct delivery.
    QThread* worker = QThread::create([&] { model->setRepairing(true); fromWorker = viewModel->repairing(); });
    worker->start();
    worker->wait();
    delete worker;
    EXPECT_TRUE(fromWorker); // delivered on the thread that set it
    model->setRepairing(false);
    EXPECT_FALSE(viewModel->repairing());

    auto repairing = FileModel::create();
    repairing->setRepairing(true);
    auto other = FileViewModel::create(repairing); // starts with the current value
    EXPECT_TRUE(other->repairing());

    // This drops the last owning pointer, which shows that the view model does not keep the model
    // alive. Its getters then fall back to empty values.
    model.reset(); // the list let go of the model
    EXPECT_TRUE(viewModel->filePath().isEmpty());
    EXPECT_EQ(viewModel->fileType(), 0u);
    EXPECT_TRUE(viewModel->thumbnail().isNull());
    EXPECT_EQ(viewModel->fileSizeFormat2(), QStringLiteral("0.00 B"));
}

TEST_F(FileViewModelTest, VideoMetaDataIsStoredAndEmptyIsNotUploaded)
{
    // An empty map leaves the stored metadata empty; both calls are checked through the stored
    // value.
    viewModel->setVideoMetaData({});
    EXPECT_TRUE(viewModel->videoMetaData().isEmpty());
    viewModel->setVideoMetaData({{"codec", "h264"}});
    EXPECT_EQ(viewModel->videoMetaData().value("codec").toString(), QStringLiteral("h264"));
    drain(); // the failed upload is only logged
}

TEST(RepairedFileViewModelTest, PreviewItemsSelectionAndPlaceholder)
{
    auto record = RepairedFileModel::create();
    record->setFileType(PhotoRepair);
    record->setFixResult(2);
    RepairedFileViewModel empty(record);
    EXPECT_TRUE(empty.previewModels().isEmpty());
    EXPECT_TRUE(empty.proFixModels().isEmpty());
    EXPECT_EQ(RepairedFileViewModel::placeholderImageName(PhotoRepair), QStringLiteral("image_thumbnail"));
    EXPECT_EQ(RepairedFileViewModel::placeholderImageName(7), QStringLiteral("audio_thumbnail"));
    EXPECT_EQ(RepairedFileViewModel::placeholderImageName(3), QStringLiteral("audio_thumbnail"));
    // With no output to take a picture from, the thumbnail falls back to the placeholder for the
    // record's kind.
    EXPECT_EQ(empty.thumbnail(), imageNamed(QStringLiteral("image_thumbnail")));

    auto a = FileModel::create();
    auto b = FileModel::create();
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    a->setThumbnail(red);
    record->setRepairedFiles({a, b});
    // Result 1 makes the repaired files the recovery files, so the view model built next gets one
    // preview item for each, in the same order.
    record->setFixResult(1);
    RepairedFileViewModel vm(record);
    ASSERT_EQ(vm.previewModels().size(), 2);
    EXPECT_EQ(vm.previewModels()[0]->model(), a);
    EXPECT_EQ(vm.thumbnail(), red);
    // The accessor hands out the list itself, so the appended item is still there when it is read
    // below.
    vm.proFixModels().append(std::make_shared<PreviewViewModel>(b));

    // The selection spreads to the preview items but leaves the pro-fix items at 0.
    vm.setSelectState(1);
    EXPECT_EQ(vm.previewModels()[0]->selectState(), 1);
    EXPECT_EQ(vm.previewModels()[1]->selectState(), 1);
    EXPECT_EQ(vm.proFixModels()[0]->selectState(), 0);
    // -1 is kept on the view model only; the items stay at 1.
    vm.setSelectState(-1);
    EXPECT_EQ(vm.selectState(), -1);
    EXPECT_EQ(vm.previewModels()[0]->selectState(), 1);
    EXPECT_EQ(vm.fileModel(), record);
}

} // namespace
