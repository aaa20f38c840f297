// The workspace's local run on the scripted engine: start checks, results, ends, stop, leaving,
// and the Export button's checks and sheet.
#include "WorkspaceSupport.h"

#include "ViewController/EnhancedFileViewController/Views/EnhanceExportView.h"
#include "CustomUI/View/ScanView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceSizeView.h"
#include <ZuDizudor/VyTButton.h>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QProcess>

#include <unistd.h>

using namespace WorkspaceTest;

namespace {

// Drives the workspace page through runs against a scripted engine on loopback and checks what the
// page, its file records, the disk and the alerts show. A test makes a photo, sets up a page on
// it, scripts the engine's answers and then starts the run; the answers are handled only while the
// test pumps the queue, mostly through drive, which also moves the test clock. The enhancing and
// fixing flags, the current sheet and the free space source are shared by the whole process, so a
// test that changes one midway puts it back or relies on the fixture to do so. Several end cases
// also run a real child process, to see whether the page kills it.
QByteArray digest(const QString& path)
{
    QFile f(path);
    // An unreadable file gives an empty array, which can't be mistaken for a real digest, since
    // those are 32 bytes long.
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256) : QByteArray();
}

class RunTest : public Fixture
{
protected:
    // A process of ours standing in for the helper server, to see whether an end kills it.
    QProcess helper;

    // Runs after the test's own pages are gone. The child process is dealt with first and the
    // shared fixture last, because the fixture goes on to close sheets, drop the engine and
    // restore the environment.
    void TearDown() override
    {
        // The id is cleared before the kill: once the process is gone the system may give the same
        // number to another process.
        ModelHttpHelper::setWebsocketProcessId(0);
        if (helper.state() != QProcess::NotRunning) {
            helper.kill();
            helper.waitForFinished(2000);
        }
        Fixture::TearDown();
    }

    void startHelper()
    {
        // Thirty seconds outlasts the ten that helperEnded waits, so on a normally fast machine an
        // end seen there comes from a kill and not from the sleep running out.
        helper.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        ASSERT_TRUE(helper.waitForStarted());
        ModelHttpHelper::setWebsocketProcessId(helper.processId());
    }

    // The page ends the helper from a background queue, which a busy machine may reach late:
    // an end is awaited for a while, a helper that should live gets a short look.
    // (A helper whose end Qt has already seen is not running, and waiting for it answers no.)
    bool helperAlive() { return helper.state() != QProcess::NotRunning && !helper.waitForFinished(300); }
    // The wait returns as soon as the process ends, so the full ten seconds are spent only when
    // the helper wrongly survives.
    bool helperEnded() { return helper.state() == QProcess::NotRunning || helper.waitForFinished(10000); }
};

// ---- Start checks ----------------------------------------------------------------------------

TEST_F(RunTest, StartChecksRefuseWithTheirMessages)
{
    auto file = photo("a.jpg");
    auto workspace = page(4, {file});

    Utilities::setIsFixing(true);
    workspace->startEnhance();
    EXPECT_EQ(alertText(topAlert()), "Other repair tasks are currently in progress. Please wait for them to finish before continuing.");
    EXPECT_EQ(topAlert()->alertStyle(), 0u);
    // The alert has to leave before the next start, because topAlert reads whatever sheet is
    // current and would otherwise show this message again.
    topAlert()->closeAction();
    TestSupport::flushEvents();
    // Cleared so that the next refusal can come only from the disk space.
    Utilities::setIsFixing(false);

    // 4.5 times the source: exactly enough passes, one byte less refuses.
    const qint64 bytes = QFileInfo(file->filePath()).size();
    // The fraction is dropped: a source of 1001 bytes times 4.5 is 4504.5, so 4504 free bytes pass
    // and 4503 refuse.
    const quint64 needed = quint64(std::trunc(double(bytes) * 4.5));
    Utilities::setFreeSpaceSourceForTesting([needed](const QString&) { return std::optional<quint64>(needed - 1); });
    workspace->startEnhance();
    EXPECT_EQ(alertText(topAlert()), "Enhancement failed due to insufficient disk space. Please free up your disk or try again");
    EXPECT_EQ(topAlert()->alertStyle(), 6u);
    topAlert()->closeAction();
    TestSupport::flushEvents();
    EXPECT_FALSE(workspace->isEnhancing());

    startEngine({ended(0)});
    Utilities::setFreeSpaceSourceForTesting([needed](const QString&) { return std::optional<quint64>(needed); });
    workspace->startEnhance();
    EXPECT_TRUE(workspace->isEnhancing());
    const auto job = workspace->job();
    workspace->startEnhance();
    EXPECT_EQ(workspace->job(), job) << "a start while enhancing does nothing";
    EXPECT_EQ(topAlert(), nullptr);
    ASSERT_TRUE(runEnded(*workspace));

    // Removed only after a whole run, since the earlier checks and the job itself need the
    // source's size and picture.
    QFile::remove(file->filePath());
    workspace->setCurrentRow(0);
    workspace->findChild<VyTButton*>("enhanceExportBtn")->setProperty("exportAction", false);
    workspace->startEnhance();
    EXPECT_EQ(alertText(topAlert()), "Enhancement failed due to the source file being missing. Please reimport your video file and try again.");
}

// A source counted as no bytes (empty, or its size unreadable) passes the disk check whatever the
// free space reads; the job that cannot be built from it then ends at once as a failed run.
TEST_F(RunTest, ASourceOfNoBytesPassesTheDiskCheck)
{
    const struct
    {
        const char* name;
        // Zero free bytes still suffice here, as 4.5 times a source of 0 bytes is 0. The empty
        // optional stands for a reading that failed, which must not be taken for a full disk.
        std::optional<quint64> free;
    } rows[] = {{"no space free", quint64(0)}, {"free space unreadable", std::nullopt}};
    for (const auto& row : rows) {
        auto file = photo("a.jpg");
        QFile emptied(file->filePath());
        // Truncating leaves a file that exists with 0 bytes, while its model still carries the 64
        // x 48 size set by photo. The source therefore isn't missing, only empty.
        ASSERT_TRUE(emptied.open(QIODevice::WriteOnly | QIODevice::Truncate));
        emptied.close();
        auto workspace = page(4, {file});
        const std::optional<quint64> free = row.free;
        // The function is kept beyond this statement, so it captures its own copy of the value
        // instead of a reference to the loop's row.
        Utilities::setFreeSpaceSourceForTesting([free](const QString&) { return free; });
        workspace->startEnhance();
        // This is the message of a failed run and not the one about disk space, which is how the
        // test knows that the disk check let the source through.
        EXPECT_EQ(alertText(topAlert()), "Enhancement failed. Please try again.") << row.name;
        EXPECT_FALSE(workspace->isEnhancing()) << row.name;
        EXPECT_FALSE(Utilities::isEnhancing()) << row.name;
        if (topAlert())
            topAlert()->closeAction();
        TestSupport::flushEvents();
    }
}

// ---- Results ---------------------------------------------------------------------------------

struct PhotoCase
{
    // Becomes the last part of the test's name, so it must be unique in the list and hold only
    // letters, digits or underscores.
    const char* name;
    const char* source;
    // When true, photo writes an image with an alpha channel and gives the pixel at (3, 2) an
    // alpha of 128; the others are opaque.
    bool alpha;
    // The expected extension of the output, without a dot, because it is compared with QFileInfo's
    // suffix.
    const char* extension;
};

class PhotoRunTest : public RunTest, public ::testing::WithParamInterface<PhotoCase> {};

TEST_P(PhotoRunTest, ComesOutAtTwiceTheSizeWithItsRecord)
{
    const PhotoCase& c = GetParam();
    auto file = photo(c.source, {64, 48}, c.alpha);
    const QByteArray before = digest(file->filePath());
    auto workspace = page(4, {file});
    startEngine({running(40), running(99.9), ended(0)});
    workspace->startEnhance();
    // Read before the queue is pumped, so no answer from the engine can have moved it yet.
    EXPECT_EQ(workspace->enhanceProgress()->text(), "0%");
    // The shown number drops its fraction instead of rounding, so 99.9 doesn't read as 100% while
    // the engine is still working.
    ASSERT_TRUE(drive([&] { return workspace->enhanceProgress()->text() == "99%"; })) << "99.9 reads 99";
    ASSERT_TRUE(runEnded(*workspace));

    EXPECT_EQ(workspace->enhanceProgress()->text(), "100%");
    EXPECT_EQ(topAlert(), nullptr) << alertText(topAlert()).toStdString();
    ASSERT_EQ(file->enhancdModels().size(), 1);
    const auto record = file->enhancdModels().constFirst();
    EXPECT_EQ(record->selectedModel(), 4);
    EXPECT_EQ(record->size(), QSizeF(128, 96));
    EXPECT_EQ(record->enhancementModeIdentifier(), "Quality");
    EXPECT_TRUE(record->isEnhanced());
    EXPECT_EQ(QFileInfo(record->outFilePath()).suffix(), c.extension);
    // The scripted engine paints its picture at the width and height in the /start request, so 128
    // x 96 on disk shows that the page asked for twice 64 x 48.
    EXPECT_EQ(QImage(record->outFilePath()).size(), QSize(128, 96));
    EXPECT_TRUE(file->isEnhanced());
    EXPECT_TRUE(file->isCompleteEnhanced());
    EXPECT_EQ(workspace->enhanceExportBtn()->text(), "Export");
    EXPECT_EQ(workspace->enhanceCountText()->text(), "1/1");
    EXPECT_EQ(workspace->rightBox()->currentWidget(), workspace->setupView());
    EXPECT_TRUE(workspace->changeFileBtn()->isEnabled());
    EXPECT_EQ(digest(file->filePath()), before) << "the source is unchanged";
    const QJsonObject start = engine->bodies("/start").constFirst();
    EXPECT_EQ(start.value("width").toInt(), 128);
    EXPECT_EQ(start.value("sid").toInt(), 1);
    // The value that goes with the Quality mode in the record above; the Speed test below expects
    // 2 in the same field.
    EXPECT_EQ(start.value("inPicZoomOutValue").toInt(), 0);
}

// Most types keep their own extension. The tga source comes out as jpg, and the tif with a half
// transparent pixel comes out as png, a format that can hold the transparency.
INSTANTIATE_TEST_SUITE_P(
    Types, PhotoRunTest,
    ::testing::Values(PhotoCase{"jpg", "p.jpg", false, "jpg"}, PhotoCase{"jpeg", "p.jpeg", false, "jpeg"},
                      PhotoCase{"png", "p.png", false, "png"}, PhotoCase{"webp", "p.webp", false, "webp"},
                      PhotoCase{"bmp", "p.bmp", false, "bmp"}, PhotoCase{"jfif", "p.jfif", false, "jfif"},
                      PhotoCase{"tga", "p.tga", false, "jpg"}, PhotoCase{"tifHalfTransparent", "p.tif", true, "png"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunTest, SpeedModeAndAChosenSizeShapeTheJob)
{
    auto file = photo("a.jpg");
    auto workspace = page(4, {file});
    // The mode first: choosing it puts a standard size back in place of a custom one.
    workspace->speedFirstVIew()->setIsSelected(true);
    workspace->qualityFirstView()->setIsSelected(false);
    // Both sides are odd on purpose: the job must ask for even numbers, so 1001 x 751 goes out as
    // 1002 x 752.
    file->setSizeItem(ImageSizeSelectItem::itemWithSize(QSizeF(1001, 751), 0));
    startEngine({ended(0)});
    workspace->startEnhance();
    ASSERT_TRUE(runEnded(*workspace));
    const QJsonObject start = engine->bodies("/start").constFirst();
    EXPECT_EQ(start.value("width").toInt(), 1002);
    EXPECT_EQ(start.value("height").toInt(), 752);
    EXPECT_EQ(start.value("inPicZoomOutValue").toInt(), 2);
    EXPECT_EQ(file->enhancdModels().constFirst()->enhancementModeIdentifier(), "Speed");
}

TEST_F(RunTest, AutoExportSavesBesideTheSourceThroughTheSheet)
{
    auto file = photo("holiday.png");
    auto workspace = page(4, {file});
    workspace->autoExportView()->setIsAutoExport(true);
    startEngine({ended(0)});
    workspace->startEnhance();
    ASSERT_TRUE(runEnded(*workspace));
    ExportWindowController* sheet = workspace->exportWindowController();
    ASSERT_NE(sheet, nullptr) << "opened at once, without a folder panel";
    EXPECT_EQ(sheet->fileType(), 4u);
    // The sheet is open when the run ends, but its saving still needs the queue. The count and the
    // saved file mean something only once it reports that it has finished.
    ASSERT_TRUE(drive([&] { return sheet->isFinished(); }));
    EXPECT_EQ(sheet->succeedCount(), 1u);
    // For src/holiday.png the sheet makes a folder next to the source and adds "_enhanced" before
    // the extension.
    const QString saved = dir.filePath("src/" + Utilities::bundelName() + "/holiday_enhanced.png");
    EXPECT_EQ(QImage(saved).size(), QSize(128, 96)) << saved.toStdString();
}

// ---- Ends ------------------------------------------------------------------------------------

struct EndCase
{
    const char* name;
    // The answer to /start: a result of "0" lets the job go on to its polls, while "5" refuses it.
    FakeHttp::Response start;
    QList<FakeHttp::Response> polls;
    // Copied to the fixture's writeOutput. When false the scripted engine answers as usual but
    // leaves no picture at the output path.
    bool writesOutput;
    // Whether the helper process must outlive the failure. It also picks the kind of wait, a short
    // look for a survivor or a long wait for an end.
    bool helperKept;
};

class EndTest : public RunTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndTest, FailuresShowTheMessageAndTheRetry)
{
    const EndCase& c = GetParam();
    auto file = photo("a.jpg");
    auto workspace = page(4, {file});
    startHelper();
    // Has to be set before the start, since the engine's script reads it at the moment the /start
    // request arrives.
    writeOutput = c.writesOutput;
    startEngine(c.polls, c.start);
    workspace->startEnhance();
    ASSERT_TRUE(runEnded(*workspace));
    EXPECT_EQ(alertText(topAlert()), "Enhancement failed. Please try again.");
    EXPECT_EQ(topAlert()->alertStyle(), 6u);
    EXPECT_EQ(workspace->enhanceProgress()->text(), "100%");
    EXPECT_TRUE(file->enhancdModels().isEmpty());
    EXPECT_FALSE(workspace->enhanceRetryBtn()->isHidden());
    EXPECT_EQ(workspace->progressTimer()->isActive(), false);
    // Both branches give true for a helper that lives. A kept helper is looked at for 300 ms and
    // must give true; one that should be killed gets up to ten seconds to end and must give false.
    EXPECT_EQ(c.helperKept ? helperAlive() : !helperEnded(), c.helperKept);
}

// In the refused case the poll and the output would make a good run, so the failure can come only
// from the refusal. The last case is the reverse: the end code is 0, but without an output file
// the run still counts as failed.
INSTANTIATE_TEST_SUITE_P(
    Scripted, EndTest,
    ::testing::Values(EndCase{"startRefused", json({{"result", "5"}}), {ended(0)}, true, false},
                      EndCase{"helperEnded391", json({{"result", "0"}}), {ended(391)}, true, false},
                      EndCase{"stoppedCodeWithoutStop", json({{"result", "0"}}), {ended(-20202)}, true, true},
                      EndCase{"photoZeroWithoutOutput", json({{"result", "0"}}), {ended(0)}, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunTest, RetryAfterAFailureSucceedsUnderANewName)
{
    auto file = photo("a.jpg");
    auto workspace = page(4, {file});
    startEngine({ended(-20202)});
    workspace->startEnhance();
    ASSERT_TRUE(runEnded(*workspace));
    topAlert()->closeAction();
    TestSupport::flushEvents();
    // Kept now because the retry replaces the page's job. The output was written when the job
    // started, so the failed run has left a file under this name.
    const QString first = workspace->job()->outpath();
    startEngine({ended(0)});
    workspace->enhanceRetryBtn()->click();
    ASSERT_TRUE(runEnded(*workspace));
    EXPECT_EQ(file->enhancdModels().size(), 1);
    EXPECT_NE(workspace->job()->outpath(), first) << "the failed run's output exists: never reused";
}

// ---- Stop ------------------------------------------------------------------------------------

TEST_F(RunTest, StopAsksThenStopsTheJobUnderTheMask)
{
    auto file = photo("a.jpg");
    auto workspace = page(4, {file});
    startHelper();
    // The script holds no end code, so the run stays open until the test stops it.
    startEngine({running(10)});
    workspace->startEnhance();
    ASSERT_TRUE(drive([&] { return engine->pollsAnswered() > 0; }));

    workspace->stopCancelBtn()->click();
    AlertWindowController* question = topAlert();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->alertStyle(), 5u);
    EXPECT_EQ(alertText(question), "Are you sure you want to cancel the enhancement?");
    question->leftButtonAction(); // Cancel
    TestSupport::flushEvents();
    EXPECT_TRUE(workspace->isEnhancing());
    EXPECT_TRUE(engine->bodies("/stop").isEmpty());

    // No poll in flight when OK is pressed: one answered after the stop would end the run at
    // once, and the stopping state below would never be seen.
    QElapsedTimer waited;
    waited.start();
    // Pumps events against real time and leaves the test clock alone; drive would move that clock
    // and could bring on the next poll.
    while (URLSession::runningTaskCount() > 0 && waited.elapsed() < 10000)
        TestSupport::flushEvents(1);
    ASSERT_EQ(URLSession::runningTaskCount(), 0);
    // The answer to the stop waits: on a busy machine it could otherwise end the run within the
    // flush below, before the stopping state is looked at.
    engine->holdStops(1);
    workspace->stopCancelBtn()->click();
    topAlert()->rightButtonAction(); // OK
    TestSupport::flushEvents();
    // Both enhancing flags fall as soon as OK is pressed, while isStopEnhance stays set until the
    // engine's side is done. From here runEnded would return at once, so the waits below watch
    // isStopEnhance.
    EXPECT_FALSE(workspace->isEnhancing());
    EXPECT_FALSE(Utilities::isEnhancing());
    EXPECT_TRUE(workspace->isStopEnhance());
    EXPECT_FALSE(workspace->enhanceStopMaskView()->isHidden());
    const auto stopped = workspace->job();
    workspace->startEnhance();
    EXPECT_EQ(workspace->job(), stopped) << "nothing starts under the mask";

    // The stop request may not have reached the server yet, in which case nothing is released; the
    // call is repeated until it lets exactly one go.
    ASSERT_TRUE(drive([&] { return engine->server().releaseHeld() == 1; }));
    ASSERT_TRUE(drive([&] { return !workspace->isStopEnhance(); }));
    // The fake records a request on its own thread: the run can end before the /stop is listed.
    ASSERT_TRUE(drive([&] { return !engine->bodies("/stop").isEmpty(); }));
    EXPECT_EQ(engine->bodies("/stop").constFirst().value("sid").toInt(), 1);
    // One /stop from OK and one more as the run ends on its stop flag.
    ASSERT_TRUE(drive([&] { return engine->bodies("/stop").size() == 2; }));
    EXPECT_EQ(engine->bodies("/stop").constLast().value("sid").toInt(), 1);
    EXPECT_TRUE(workspace->enhanceStopMaskView()->isHidden());
    EXPECT_EQ(topAlert(), nullptr) << "a user stop shows no message";
    EXPECT_TRUE(helperEnded()) << "a photo stop ends the helper";
}

// The user stops while the engine client is still launching the helper server: the stop reaches
// no server, so the job must not reach the engine once it answers. The run then ends on its stop
// flag, the mask goes, and a new start on the server that is up now runs to its end.
TEST_F(RunTest, AStopDuringTheServerLaunchKeepsTheJobFromTheEngine)
{
    auto file = photo("a.jpg");
    auto workspace = page(4, {file});
    // The port stays ours from the first probe on: refused until the server comes up on it.
    FakeHttp::HeldPort held;
    const QString address = QString::number(held.port());
    UserDefaults::standard().setValue(QStringLiteral("AIEngineServerAddress"), address);
    bool launched = false;
    // Replaces the fixture's launcher and starts no process. It only notes that the client has got
    // as far as launching, the moment at which the stop has to fall.
    ModelHttpHelper::setServerLauncherForTesting([&launched] {
        launched = true;
        return qint32(0);
    });
    workspace->startEnhance();
    ASSERT_TRUE(drive([&] { return launched; }));

    workspace->stopCancelBtn()->click();
    ASSERT_NE(topAlert(), nullptr);
    topAlert()->rightButtonAction(); // OK
    TestSupport::flushEvents();
    EXPECT_TRUE(workspace->job()->needStop());
    EXPECT_TRUE(workspace->isStopEnhance());
    EXPECT_FALSE(workspace->enhanceStopMaskView()->isHidden()) << "the run has not ended yet";
    // The /stop goes out to the port nobody answers yet and fails; the test clock stands still
    // meanwhile.
    ASSERT_TRUE(TestSupport::waitUntil([] { return URLSession::runningTaskCount() == 0; }, 20000));

    startEngine({ended(0)});
    ASSERT_TRUE(engine->server().adopt(held.release()));
    // startEngine has just stored the scripted engine's own address, so the held port is put back;
    // that is where the client has been looking and where the server now answers.
    UserDefaults::standard().setValue(QStringLiteral("AIEngineServerAddress"), address);
    ASSERT_TRUE(drive([&] { return !workspace->isStopEnhance(); }));
    EXPECT_FALSE(engine->started()) << "the stopped job never reaches the engine";
    EXPECT_TRUE(workspace->enhanceStopMaskView()->isHidden());
    EXPECT_FALSE(workspace->isEnhancing());
    EXPECT_FALSE(Utilities::isEnhancing());
    EXPECT_EQ(topAlert(), nullptr) << "a user stop shows no message";
    EXPECT_TRUE(file->enhancdModels().isEmpty());

    workspace->startEnhance();
    ASSERT_TRUE(runEnded(*workspace));
    // Counts over both runs: exactly one /start means that the stopped job sent none and the new
    // run sent its own.
    ASSERT_EQ(engine->bodies("/start").size(), 1);
    EXPECT_EQ(engine->bodies("/start").constFirst().value("sid").toInt(), 1);
    EXPECT_EQ(workspace->enhanceCountText()->text(), "1/1");
}

TEST_F(RunTest, TheQuestionClosesWhenTheRunEnds)
{
    auto workspace = page(4, {photo("a.jpg")});
    // The extra polls before the end leave room to open the question while the run is still going.
    startEngine({running(10), running(20), running(30), ended(0)});
    workspace->startEnhance();
    ASSERT_TRUE(drive([&] { return engine->pollsAnswered() > 0; }));
    workspace->stopEnhance();
    // Closing may destroy the alert. A QPointer turns null then, so the last check can accept
    // either a destroyed or a hidden question.
    QPointer<AlertWindowController> question = topAlert();
    ASSERT_TRUE(question);
    ASSERT_TRUE(runEnded(*workspace));
    EXPECT_TRUE(drive([&] { return !question || question->isHidden(); }));
}

TEST_F(RunTest, AStoppedJobsLateReportChangesNothingAfterANewStart)
{
    auto file = photo("a.jpg");
    auto workspace = page(4, {file});
    startEngine({running(10)});
    workspace->startEnhance();
    // Holds on to the first job, because the second start gives the page another one and the late
    // report has to name this one.
    const auto old = workspace->job();
    ASSERT_TRUE(drive([&] { return engine->pollsAnswered() > 0; }));
    workspace->stopEnhance();
    topAlert()->rightButtonAction();
    ASSERT_TRUE(drive([&] { return !workspace->isStopEnhance(); }));
    startEngine({running(10)});
    workspace->startEnhance();
    ASSERT_NE(workspace->job(), old);
    // Only the job passed in tells this end apart from one of the current run, so the page has to
    // compare it with its own job.
    workspace->engineReport(old, true, 0, 100);
    EXPECT_TRUE(workspace->isEnhancing()) << "the old job's end does not finish the new run";
    EXPECT_TRUE(file->enhancdModels().isEmpty());
}

TEST_F(RunTest, ASourceGoneBeforeTheJobFailsAtOnceAndAnEndAfterADeleteClearsTheFlags)
{
    auto file = photo("a.jpg");
    auto workspace = page(4, {file});
    startEngine({running(10)});
    // Unreadable as a picture: the job cannot be built.
    QFile broken(file->filePath());
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Unlike an emptied file this one has 13 bytes and needs 58 free, which the fixture's space
    // covers. The run thus gets past the disk check and fails when the picture is read.
    broken.write("not a picture");
    broken.close();
    workspace->startEnhance();
    EXPECT_FALSE(workspace->isEnhancing()) << "ended at once";
    EXPECT_FALSE(Utilities::isEnhancing());
    EXPECT_FALSE(engine->started());
    EXPECT_EQ(alertText(topAlert()), "Enhancement failed. Please try again.");
    topAlert()->closeAction();
    TestSupport::flushEvents();

    // The file is deleted from the list while its job runs; the job's end clears the flags.
    startEngine({running(10), running(20), running(30), ended(0)});
    auto good = photo("b.jpg");
    workspace->replaceFileModels({good});
    workspace->startEnhance();
    ASSERT_TRUE(drive([&] { return engine->pollsAnswered() > 0; }));
    // Removing the row doesn't end the job. The engine goes on through its script, and the flags
    // must be cleared by an end whose file is no longer in the list.
    workspace->cellViewDeleteAction(0);
    ASSERT_TRUE(runEnded(*workspace));
    EXPECT_FALSE(workspace->progressTimer()->isActive());
    EXPECT_FALSE(workspace->enhanceStopMaskView()->isVisible());
    // Remembered so that the check below proves no new sheet was opened, whatever was showing
    // before.
    QWidget* sheet = Utilities::currentSheet();
    workspace->startEnhance();
    workspace->exportBtnClick();
    EXPECT_EQ(Utilities::currentSheet(), sheet) << "with the list emptied Start and Export do nothing";
    EXPECT_FALSE(workspace->isEnhancing());
}

// ---- Leaving ---------------------------------------------------------------------------------

TEST_F(RunTest, GoingHomeStopsOnlyThePagesOwnRun)
{
    auto workspace = page(4, {photo("a.jpg")});
    // Sets the process-wide flag without a run on this page. The page must go by its own state, or
    // leaving it would cancel work that belongs to someone else.
    Utilities::setIsEnhancing(true); // another tool's run
    NotificationCenter::defaultCenter().post(EnhancementStoppedNotification);
    EXPECT_TRUE(workspace->isBack());
    EXPECT_TRUE(Utilities::isEnhancing()) << "idle: marks only";
    Utilities::setIsEnhancing(false);

    auto running = page(4, {photo("b.jpg")});
    startEngine({json({{"progress", 10}})});
    running->startEnhance();
    ASSERT_TRUE(drive([&] { return engine->pollsAnswered() > 0; }));
    const QString temporary = ModelHttpHelper::engineTemporaryRoot();
    // Makes sure there is something to delete; otherwise the check that the folder has gone could
    // pass without any clean-up.
    QDir().mkpath(temporary + "/frames");
    NotificationCenter::defaultCenter().post(EnhancementStoppedNotification);
    EXPECT_FALSE(Utilities::isEnhancing());
    EXPECT_FALSE(running->isEnhancing());
    EXPECT_TRUE(running->job()->needStop());
    EXPECT_FALSE(running->progressTimer()->isActive());
    EXPECT_TRUE(running->scanView()->isHidden()) << "the scan line stops with the run";
    // Awaited, since the folder need not be gone when the notification returns.
    EXPECT_TRUE(drive([&] { return !QFileInfo::exists(temporary); }));
    running->engineReport(running->job(), true, 0, 100);
    EXPECT_EQ(running->enhanceCountText()->text(), "0/1") << "reports after leaving change nothing";
}

// ---- Export ----------------------------------------------------------------------------------

TEST_F(RunTest, ExportChecksTheFolderThenOpensTheSheet)
{
    auto file = photo("a.jpg");
    auto workspace = page(4, {file});
    struct Row
    {
        QString folder;
        const char* message;
    };
    const QString readOnly = dir.filePath("readonly");
    QDir().mkpath(readOnly);
    // Reading and entering stay allowed, so the folder is found and only writing to it is refused.
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QList<Row> rows{{dir.filePath("missing"), "Unable to export the file to this path. Please select a valid export path."}};
    // Root isn't held back by permission bits, so the read-only row would fail for that user and
    // is left out.
    if (geteuid() != 0)
        rows.append({readOnly, "No read and write permissions on the disk. Please select another disk and try again."});
    for (const Row& row : rows) {
        EXPECT_FALSE(workspace->exportToFolder(row.folder));
        EXPECT_EQ(alertText(topAlert()), row.message);
        topAlert()->closeAction();
        TestSupport::flushEvents();
    }
    // The same 4.5 times the source as for a start, tested again at one byte too few and at the
    // exact amount.
    const quint64 needed = quint64(std::trunc(double(QFileInfo(file->filePath()).size()) * 4.5));
    Utilities::setFreeSpaceSourceForTesting([needed](const QString&) { return std::optional<quint64>(needed - 1); });
    EXPECT_FALSE(workspace->exportToFolder(dir.path()));
    EXPECT_EQ(alertText(topAlert()), "Failed to export files due to unsufficient disk space. Please free up your disk or choose another disk.");
    topAlert()->closeAction();
    TestSupport::flushEvents();
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    Utilities::setFreeSpaceSourceForTesting([needed](const QString&) { return std::optional<quint64>(needed); });
    workspace->speedFirstVIew()->setIsSelected(true);
    const QString chosen = dir.filePath("out");
    QDir().mkpath(chosen);
    ASSERT_TRUE(workspace->exportToFolder(chosen));
    ExportWindowController* sheet = workspace->exportWindowController();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->fileType(), 4u);
    EXPECT_TRUE(sheet->isSpeed());
    // The sheet doesn't write straight into the chosen folder but into a subfolder of it, named as
    // for the automatic export.
    EXPECT_EQ(sheet->exportPath(), chosen + "/" + Utilities::bundelName());
    EXPECT_EQ(sheet->fileModels(), QList<std::shared_ptr<FileModel>>{file});
}

TEST_F(RunTest, ACancelledPanelExportsNothingAndOnlyTheUsersFilesAreCounted)
{
    const auto exportEvents = [] {
        int n = 0;
        for (const auto& event : VyGALogManager::shared().recordedEvents())
            n += event.action.contains("EnhExport") ? 1 : 0;
        return n;
    };
    for (const auto& [name, counted] : QList<std::pair<QString, bool>>{{"PhotoEnhance1.jpg", false}, {"mine.jpg", true}}) {
        // The log is shared by the process, so it is emptied for each name; otherwise the events
        // of one pass would be counted in the next.
        VyGALogManager::shared().clearRecordedEvents();
        auto workspace = page(4, {photo(name)});
        workspace->exportBtnClick();
        // Without automatic export the button first puts up a folder panel as the current sheet,
        // and the export sheet must not appear once that panel is rejected.
        auto* panel = qobject_cast<QFileDialog*>(Utilities::currentSheet());
        ASSERT_NE(panel, nullptr);
        panel->reject();
        TestSupport::flushEvents();
        EXPECT_EQ(workspace->exportWindowController(), nullptr);
        EXPECT_NE(Utilities::currentSheet(), panel);
        if (counted)
            EXPECT_TRUE(TestSupport::waitUntil([&] { return exportEvents() == 2; })) << "the count and the model";
        else
            EXPECT_EQ(exportEvents(), 0) << "sample files send no count event";
    }
}

} // namespace
