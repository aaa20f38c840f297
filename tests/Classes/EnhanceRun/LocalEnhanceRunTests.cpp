// The local engine run driven directly on the scripted engine, without a page: its phases, the
// job it builds, its reports and ends, the user's stop, the start checks and the output names.
#include "WriteTga.h"
#include "TestSupport.h"
#include "DriveEngineQueue.h"

#include "../../fakes/FakeAIEngine.h"
#include "Dispatch.h"
#include "DispatchClock.h"
#include "Manager/LocalEnhanceRun.h"
#include "Model/EnhancdModel.h"
#include "Model/FileModel.h"
#include "Model/ImageSizeSelectItem.h"
#include "Model/ModelHttpHelper.h"
#include "Model/QeZirozazevData.h"
#include "Paths.h"
#include "URLSession.h"
#include "UserDefaults.h"
#include "Utilities/Utilities.h"
#include <ZoDuzeDod/VyLog.h>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

namespace {

using namespace std::chrono_literals;
using FakeAIEngine::json;
using Phase = LocalEnhanceRunState::Phase;

// A poll answer that carries an end code, which is what makes it final. The code alone decides the
// kind of end; the progress beside it defaults to 100.
FakeHttp::Response ended(int code, double progress = 100)
{
    return json({{QStringLiteral("progress"), progress}, {QStringLiteral("endCode"), code}, {QStringLiteral("error_status"), 0}});
}

// Has no end code, so the job counts as still going.
FakeHttp::Response running(double progress)
{
    return json({{QStringLiteral("progress"), progress}});
}

// Gives an empty result when the file cannot be opened, so comparing two unreadable files would
// report them as equal.
QByteArray digest(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256) : QByteArray();
}

// What the page would draw: every phase change and every progress report, in order.
struct Recorder : LocalEnhanceRunObserver
{
    QList<Phase> phases;
    QList<qint64> percents;
    LocalEnhanceRunState last;
    bool enhancingWhenRunning = false;

    // The state is copied at each call, since the run goes on changing its own. The tests can then
    // look at what the page was told at that moment and not at what became of it later.
    void localEnhanceRunChanged(const LocalEnhanceRunState& state) override
    {
        phases.append(state.phase);
        last = state;
        // The application's busy flag has to be read inside the callback, because it is down again
        // by the time a test sees the run ended.
        if (state.phase == Phase::running)
            enhancingWhenRunning = Utilities::isEnhancing();
    }
    void localEnhanceRunProgressed(const LocalEnhanceRunState& state) override
    {
        percents.append(state.percent);
        last = state;
    }
};

// Runs the local engine code against a scripted HTTP engine on a clock that the test moves by
// hand. Everything the run reads from its surroundings is replaced in SetUp and put back in
// TearDown, because these settings are process-wide and would otherwise leak into the next test.
class LocalRunTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    std::shared_ptr<ManualClock> clock;
    QString oldHome;
    std::unique_ptr<FakeAIEngine::Engine> engine;
    bool writeOutput = true;
    Recorder recorder;
    // Declared after the recorder it reports to, so it is also destroyed first and cannot report
    // to a recorder that is gone.
    std::unique_ptr<LocalEnhanceRun> run;
    // A process of ours standing in for the engine's helper server, to see whether an end kills it.
    QProcess helper;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        clock = std::make_shared<ManualClock>();
        // From here delays on the dispatch queues depend on the manual clock, so a run makes
        // progress when a test drives it and not by itself.
        DispatchClock::setCurrent(clock);
        oldHome = qEnvironmentVariable("HOME");
        // Home folder, private root, settings and logs all move below the temporary folder, so a
        // run leaves nothing in the real ones and starts from empty settings.
        qputenv("HOME", dir.filePath("home").toUtf8());
        Paths::setPrivateRootForTesting(dir.filePath("private"));
        UserDefaults::setStorageDirectory(dir.filePath("settings"));
        VyLog::shared().setLogPathForTesting(dir.filePath("logs"));
        // The launcher starts no process and just returns a number, so a run that finds no server
        // does not bring up a real one.
        ModelHttpHelper::setServerLauncherForTesting([] { return qint32(-999); });
        ModelHttpHelper::setWebsocketProcessId(0);
        Utilities::setIsEnhancing(false);
        Utilities::setIsFixing(false);
        // Reports 2^40 bytes as free, so the disk check does not depend on the machine. The test
        // of that check sets its own figures.
        Utilities::setFreeSpaceSourceForTesting([](const QString&) { return std::optional<quint64>(quint64(1) << 40); });
        QDir().mkpath(dir.filePath("cache"));
        run = std::make_unique<LocalEnhanceRun>(recorder);
    }

    void TearDown() override
    {
        // The run goes first, while the clock, the engine and the replaced paths still stand. The
        // event flush after it delivers what was already queued before those are taken away.
        run.reset();
        TestSupport::flushEvents();
        // Forgets the helper's process ID before the process is killed, so that nothing later acts
        // on an ID which the system may give to another process.
        ModelHttpHelper::setWebsocketProcessId(0);
        if (helper.state() != QProcess::NotRunning) {
            helper.kill();
            helper.waitForFinished(2000);
        }
        engine.reset();
        Utilities::setIsEnhancing(false);
        Utilities::setIsFixing(false);
        ModelHttpHelper::setServerLauncherForTesting({});
        UserDefaults::standard().removeObject(QStringLiteral("AIEngineServerAddress"));
        Utilities::setFreeSpaceSourceForTesting({});
        VyLog::shared().setLogPathForTesting({});
        Paths::setPrivateRootForTesting({});
        DispatchClock::setCurrent(nullptr);
        qputenv("HOME", oldHome.toUtf8());
    }

    // The scripted engine: a photo job's output is a picture of the job's size.
    void startEngine(QList<FakeHttp::Response> polls, FakeHttp::Response start = json({{QStringLiteral("result"), QStringLiteral("0")}}))
    {
        FakeAIEngine::Script script;
        script.start = std::move(start);
        script.polls = std::move(polls);
        // The picture is written when the job starts and not when it ends. A test can therefore
        // find the output while the job is still running, which the export scratch test depends
        // on.
        script.onStart = [this](const QJsonObject& body) {
            if (!writeOutput || body.value("type_target").toString() != QLatin1String("photo"))
                return;
            // The picture takes its size from the request, so checking the output's size also
            // checks what the run asked for.
            QImage image(body.value("width").toInt(), body.value("height").toInt(), QImage::Format_RGB32);
            image.fill(Qt::darkGreen);
            image.save(body.value("outpath").toString());
        };
        engine = std::make_unique<FakeAIEngine::Engine>(std::move(script), ModelHttpHelper::tokenHeaderName(),
                                                        ModelHttpHelper::engineToken());
        // The run finds its engine through this setting. Calling startEngine again replaces both
        // the engine and the address, so a test can give a second run a new script.
        UserDefaults::standard().setValue(QStringLiteral("AIEngineServerAddress"), engine->address());
    }

    // A real process is needed because the end of a run acts on a process ID. Thirty seconds is
    // longer than a passing test needs, so an early end is the run's doing.
    void startHelper()
    {
        helper.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        ASSERT_TRUE(helper.waitForStarted());
        ModelHttpHelper::setWebsocketProcessId(helper.processId());
    }

    // The helper is ended from a background queue, which a busy machine may reach late: an end is
    // awaited for a while, a helper that should live gets a short look.
    bool helperAlive() { return helper.state() != QProcess::NotRunning && !helper.waitForFinished(300); }
    bool helperEnded() { return helper.state() == QProcess::NotRunning || helper.waitForFinished(10000); }

    // Runs the main queue and moves the test clock while no answer is awaited.
    bool drive(const std::function<bool()>& done, std::chrono::milliseconds step = 250ms, int rounds = 40000)
    {
        // The defaults allow up to 40000 rounds of 250 ms, which is 10000 seconds on the test
        // clock but far less in real time. A condition that does not come true ends as false
        // instead of hanging the test.
        return TestSupport::driveEngineQueue(*clock, done, step, rounds);
    }

    // Waits for the busy flag as well as the end, since the test may go on to start another run.
    // It cannot be used where a test raises the flag itself, as the wait would then not end.
    bool runEnded()
    {
        return drive([&] { return run->state().isEnded() && !Utilities::isEnhancing(); });
    }

    std::shared_ptr<FileModel> photo(const QString& name, QSize size = {64, 48}, bool halfTransparentPixel = false,
                                     const char* format = nullptr)
    {
        const QString path = dir.filePath("src/" + name);
        QDir().mkpath(dir.filePath("src"));
        QImage image(size, halfTransparentPixel ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        // A single translucent pixel is enough to make the picture count as having alpha, and that
        // changes the extension of the output name.
        if (halfTransparentPixel)
            image.setPixel(3, 2, qRgba(10, 20, 30, 128));
        if (QFileInfo(name).suffix().compare("tga", Qt::CaseInsensitive) == 0) {
            EXPECT_TRUE(TestSupport::writeTga(path, image));
        } else {
            // With an empty format the writer goes by the file's suffix; a given format overrides
            // it.
            QImageWriter writer(path, format ? QByteArray(format) : QByteArray());
            EXPECT_TRUE(writer.write(image)) << name.toStdString() << " " << writer.errorString().toStdString();
        }
        auto file = FileModel::create();
        file->setFilePath(path);
        // The size is set by hand from the same value as the picture. The run works out its output
        // size from the file model, so the two must agree for the expected numbers to hold.
        file->setSize(QSizeF(size));
        file->setFileNum(1);
        file->setSelectedModel(4);
        return file;
    }

    LocalEnhanceRun::Settings photoSettings(const FileModel& file, bool speedFirst = false)
    {
        LocalEnhanceRun::Settings settings;
        settings.photo = true;
        // The output path is fixed before the run starts and depends on which files are in the
        // cache at that moment. Asking again after a run would give the next free name, not the
        // one the run wrote.
        settings.outputPath = LocalEnhanceRun::outputPath(file, dir.filePath("cache"), true, {});
        settings.speedFirst = speedFirst;
        return settings;
    }
};

// ---- A run -----------------------------------------------------------------------------------

TEST_F(LocalRunTest, APhotoRunReportsItsProgressThenSucceedsWithItsOutput)
{
    // The name used throughout has a one-letter stem, and the 64 by 48 default gives an output of
    // 128 by 96.
    auto file = photo("a.jpg");
    const QByteArray before = digest(file->filePath());
    startEngine({running(40), running(99.9), ended(0)});
    run->start(file, photoSettings(*file));
    // The end is awaited as soon as start returns, before any poll was answered.
    EXPECT_TRUE(run->awaitsEnd());
    EXPECT_TRUE(recorder.enhancingWhenRunning) << "the application's flag is up once the engine has the job";
    ASSERT_TRUE(runEnded());

    EXPECT_EQ(recorder.phases, (QList<Phase>{Phase::preparing, Phase::running, Phase::succeeded}));
    EXPECT_TRUE(recorder.percents.contains(40));
    EXPECT_TRUE(recorder.percents.contains(99)) << "99.9 reads 99";
    // The reports may repeat a figure but must not fall, or the page's bar would jump back.
    EXPECT_TRUE(std::is_sorted(recorder.percents.cbegin(), recorder.percents.cend()));
    const LocalEnhanceRunState& end = run->state();
    EXPECT_EQ(end.percent, 100);
    EXPECT_EQ(end.errorCode, 0);
    EXPECT_TRUE(end.statusKey.isEmpty());
    EXPECT_TRUE(end.jobStarted);
    EXPECT_FALSE(end.stoppedByUser);
    EXPECT_FALSE(run->awaitsEnd());
    // The name is built from the first and last letter of the stem, the output width, the model,
    // the output height and the file number. For "a" the first and last letter are the same, hence
    // "aa"; 64 by 48 doubled gives 128 and 96.
    EXPECT_EQ(end.outputPath, dir.filePath("cache/aa_128_4_96_1.jpg"));
    EXPECT_EQ(run->job()->outpath(), end.outputPath);
    EXPECT_EQ(file->enhancedFilePaths(), end.outputPath);
    EXPECT_EQ(QImage(end.outputPath).size(), QSize(128, 96));
    EXPECT_EQ(digest(file->filePath()), before) << "the source is unchanged";
    EXPECT_FALSE(Utilities::isEnhancing());

    const QJsonObject start = engine->bodies("/start").constFirst();
    EXPECT_EQ(start.value("width").toInt(), 128);
    EXPECT_EQ(start.value("height").toInt(), 96);
    EXPECT_EQ(start.value("sid").toInt(), 1);
    // The value is 0 without speed mode; the next test sees 2 with it.
    EXPECT_EQ(start.value("inPicZoomOutValue").toInt(), 0);
    EXPECT_EQ(run->job()->scale(), 2);
    EXPECT_EQ(run->job()->type(), 1);
    EXPECT_TRUE(run->job()->isPhoto());
}

TEST_F(LocalRunTest, SpeedModeAndAChosenSizeShapeTheJob)
{
    auto file = photo("a.jpg");
    // Both chosen sides are odd, so this also shows that the job gets even ones: 1001 becomes 1002
    // and 751 becomes 752.
    file->setSizeItem(ImageSizeSelectItem::itemWithSize(QSizeF(1001, 751), 0));
    startEngine({ended(0)});
    run->start(file, photoSettings(*file, true));
    ASSERT_TRUE(runEnded());
    const QJsonObject start = engine->bodies("/start").constFirst();
    EXPECT_EQ(start.value("width").toInt(), 1002);
    EXPECT_EQ(start.value("height").toInt(), 752);
    EXPECT_EQ(start.value("inPicZoomOutValue").toInt(), 2);
}

// ---- Ends ------------------------------------------------------------------------------------

struct EndCase
{
    const char* name;
    FakeHttp::Response start;
    QList<FakeHttp::Response> polls;
    bool writesOutput;
    // The code the run must keep in its state. It can be 0 for a failed run, so the phase tells
    // failure and the code does not.
    qint64 code;
    bool helperKept;
};

class LocalRunEndTest : public LocalRunTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(LocalRunEndTest, FailuresCarryTheMessageAndEndTheHelperUnlessStopped)
{
    const EndCase& c = GetParam();
    auto file = photo("a.jpg");
    startHelper();
    // Must be set before the job starts, because the fake engine looks at it when the start
    // request arrives.
    writeOutput = c.writesOutput;
    startEngine(c.polls, c.start);
    run->start(file, photoSettings(*file));
    ASSERT_TRUE(runEnded());
    const LocalEnhanceRunState end = run->state();
    EXPECT_EQ(end.phase, Phase::failed);
    EXPECT_EQ(end.statusKey, "Enhancement failed. Please try again.");
    // A failed run also ends at 100, so the percentage cannot be used to tell whether it worked.
    EXPECT_EQ(end.percent, 100);
    EXPECT_EQ(end.errorCode, c.code);
    EXPECT_FALSE(end.stoppedByUser);
    LocalEnhanceRun::releaseEngineAfter(end, true);
    // Each case calls the wait that suits it. With helperKept true the left side is helperAlive(),
    // which must be true; with false it is the negation of helperEnded(), which must be false.
    // Using one wait for both would either be too short for a slow end or cost ten seconds for a
    // helper that lives.
    EXPECT_EQ(c.helperKept ? helperAlive() : !helperEnded(), c.helperKept);
}

// The refused start and code 391 end the helper. The stopped code and a photo that ended with 0
// but left no output keep it, although all four runs have failed with the same message.
INSTANTIATE_TEST_SUITE_P(
    Scripted, LocalRunEndTest,
    ::testing::Values(EndCase{"startRefused", json({{"result", "5"}}), {ended(0)}, true, -30303, false},
                      EndCase{"helperEnded391", json({{"result", "0"}}), {ended(391)}, true, 391, false},
                      EndCase{"stoppedCodeWithoutStop", json({{"result", "0"}}), {ended(-20202)}, true, -20202, true},
                      EndCase{"photoZeroWithoutOutput", json({{"result", "0"}}), {ended(0)}, false, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LocalRunTest, AnUnusableSourceFailsAtOnceWithoutAJob)
{
    // An engine is ready to answer, so its not being started shows that the run gave up before
    // asking and not that it could not reach one.
    startEngine({running(10)});
    for (const QByteArray& bytes : {QByteArray("not a picture"), QByteArray()}) {
        auto file = photo("a.jpg");
        QFile broken(file->filePath());
        // The picture is valid when the file model is made and is then overwritten, once with text
        // and once with nothing. The model still holds a good size, so the failure has to come
        // from reading the file.
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write(bytes);
        broken.close();
        recorder.phases.clear();
        run->start(file, photoSettings(*file));
        // Nothing was driven since start, so both phases were reported inside that call. A caller
        // must be ready to hear the end before start returns.
        EXPECT_EQ(recorder.phases, (QList<Phase>{Phase::preparing, Phase::failed})) << "ended at once";
        EXPECT_FALSE(run->state().jobStarted);
        EXPECT_EQ(run->state().errorCode, LocalEnhanceRun::stoppedCode);
        EXPECT_EQ(run->state().statusKey, "Enhancement failed. Please try again.");
        EXPECT_FALSE(run->awaitsEnd());
        EXPECT_FALSE(Utilities::isEnhancing());
        EXPECT_FALSE(engine->started());
    }
}

// ---- Stop --------------------------------------------------------------------------------------

TEST_F(LocalRunTest, AStopWaitsForTheJobsEndAndEndsWithoutAMessage)
{
    auto file = photo("a.jpg");
    startHelper();
    // No scripted answer carries an end code, so nothing but the stop can end this run.
    startEngine({running(10)});
    run->start(file, photoSettings(*file));
    ASSERT_TRUE(drive([&] { return engine->pollsAnswered() > 0; }));
    // No poll in flight when the stop comes: one answered after it would end the run at once,
    // and the stopping phase would never be seen.
    QElapsedTimer waited;
    waited.start();
    // This wait is measured in real time, since the requests run on real sockets and the test
    // clock has no part in it. After ten seconds it gives up and the assertion below reports it.
    while (URLSession::runningTaskCount() > 0 && waited.elapsed() < 10000)
        TestSupport::flushEvents(1);
    ASSERT_EQ(URLSession::runningTaskCount(), 0);

    run->stop();
    EXPECT_EQ(run->state().phase, Phase::stopping);
    EXPECT_TRUE(run->state().stoppedByUser);
    EXPECT_TRUE(run->job()->needStop());
    EXPECT_TRUE(run->awaitsEnd());

    ASSERT_TRUE(runEnded());
    // A stop ends in the same phase as a failure. The stoppedByUser flag and the empty message are
    // what tell them apart.
    EXPECT_EQ(recorder.phases.constLast(), Phase::failed);
    EXPECT_TRUE(run->state().stoppedByUser);
    EXPECT_TRUE(run->state().statusKey.isEmpty()) << "a user stop shows no message";
    // The fake records a request on its own thread: the run can end before the /stop is listed.
    ASSERT_TRUE(drive([&] { return !engine->bodies("/stop").isEmpty(); }));
    EXPECT_EQ(engine->bodies("/stop").constFirst().value("sid").toInt(), 1);
    // One /stop from the stop and one more as the run ends on its stop flag.
    ASSERT_TRUE(drive([&] { return engine->bodies("/stop").size() == 2; }));
    EXPECT_EQ(engine->bodies("/stop").constLast().value("sid").toInt(), 1);
    // The same call kept the helper for a stopped code without a user's stop, so it is the flag in
    // the state and not the code that leads to ending it here.
    LocalEnhanceRun::releaseEngineAfter(run->state(), true);
    EXPECT_TRUE(helperEnded()) << "a photo stop ends the helper";
}

TEST_F(LocalRunTest, AnOldJobsLateReportAndReportsAfterAbandoningChangeNothing)
{
    auto file = photo("a.jpg");
    startEngine({running(10)});
    run->start(file, photoSettings(*file));
    // The first job is kept so that it can report again once a second job has taken its place.
    const auto old = run->job();
    ASSERT_TRUE(drive([&] { return engine->pollsAnswered() > 0; }));
    run->stop();
    ASSERT_TRUE(runEnded());

    startEngine({running(10)});
    run->start(file, photoSettings(*file));
    ASSERT_NE(run->job(), old);
    // Reports carry the job they belong to, and the run compares it with its current one. Without
    // that comparison a late good end of the old job would finish the new run before its output
    // exists.
    run->engineReport(old, true, 0, 100);
    EXPECT_EQ(run->state().phase, Phase::running) << "the old job's end does not finish the new run";

    const qsizetype heard = recorder.phases.size();
    run->abandon();
    run->engineReport(run->job(), true, 0, 100);
    EXPECT_EQ(recorder.phases.size(), heard) << "reports after abandoning change nothing";
    // Abandoning returns the run to idle instead of giving it an end, and the observer is not told
    // about it.
    EXPECT_EQ(run->state().phase, Phase::idle);
    EXPECT_FALSE(run->awaitsEnd());
}

TEST_F(LocalRunTest, AGoodEndIsRecordedInTheFileBeforeThePageHearsOfIt)
{
    auto file = photo("a.jpg");
    startEngine({ended(0)});
    LocalEnhanceRun::Settings settings = photoSettings(*file, true);
    settings.modeIdentifier = QStringLiteral("Speed");
    run->start(file, settings);
    ASSERT_TRUE(runEnded());
    // The record is taken from the state handed to the observer and not from the run, so it was
    // already there when the page heard of the end. The check after it shows that the file holds
    // this very object and not a second one.
    const std::shared_ptr<EnhancdModel> record = recorder.last.record;
    ASSERT_TRUE(record);
    EXPECT_EQ(file->enhancdModels(), QList<std::shared_ptr<EnhancdModel>>{record});
    EXPECT_EQ(record->outFilePath(), run->state().outputPath);
    EXPECT_EQ(record->enhancementModeIdentifier(), "Speed");
    EXPECT_EQ(record->size(), QSizeF(128, 96));
    EXPECT_TRUE(file->isEnhanced());
    EXPECT_TRUE(file->isCompleteEnhanced());
}

TEST_F(LocalRunTest, ThePageRunGivesTheBusyFlagBackAtItsStopOrAbandonAndOnlyItsOwn)
{
    for (const bool abandon : {false, true}) {
        SCOPED_TRACE(abandon ? "abandon" : "stop");
        auto file = photo(abandon ? "b.jpg" : "a.jpg");
        startEngine({running(10)});
        run->start(file, photoSettings(*file));
        ASSERT_TRUE(drive([&] { return engine->pollsAnswered() > 0; }));
        EXPECT_TRUE(Utilities::isEnhancing());
        if (abandon)
            run->abandon();
        else
            run->stop();
        EXPECT_FALSE(Utilities::isEnhancing()) << "at once, before the job's end";
        if (!abandon) {
            // The flag is shared by the whole application. The stopped run gave it back at once,
            // so if its job's end lowered the flag a second time it would take it from a run that
            // had raised it since.
            Utilities::setIsEnhancing(true); // another tool's run starts meanwhile
            // Waits for the end alone, because runEnded also wants the flag down and this test is
            // holding it up.
            ASSERT_TRUE(drive([&] { return run->state().isEnded(); }));
            EXPECT_TRUE(Utilities::isEnhancing()) << "the stopped job's end leaves the other run's flag";
            Utilities::setIsEnhancing(false);
        }
    }
}

TEST_F(LocalRunTest, AnExportScratchRunLeavesFileAndFlagAloneAndItsAbandonedOutputGoesAtTheEnd)
{
    auto file = photo("a.jpg");
    startEngine({running(10)});
    LocalEnhanceRun::Settings settings = photoSettings(*file);
    // With this output kind the run writes a working file for an export. The caller owns the final
    // name and the busy flag, so the run must touch neither.
    settings.output = LocalEnhanceRun::Output::exportScratch;
    settings.outputPath = dir.filePath("cache/.a_enhanced.export-1.png");
    run->start(file, settings);
    ASSERT_TRUE(drive([&] { return engine->pollsAnswered() > 0; }));
    EXPECT_FALSE(recorder.enhancingWhenRunning);
    EXPECT_TRUE(file->enhancedFilePaths().isEmpty()) << "the caller names the output once it moved it in";
    ASSERT_TRUE(QFileInfo::exists(settings.outputPath)) << "the fake writes it as the job starts";
    run->stop();
    run->abandon();
    // The job is still going when the run object is destroyed. Removing the abandoned output
    // therefore has to be arranged so that it works without the object, and it must wait for the
    // job's end, as the engine could otherwise write the file again.
    run.reset(); // the caller goes before the job's end
    ASSERT_TRUE(drive([&] { return !QFileInfo::exists(settings.outputPath); }));
    EXPECT_FALSE(Utilities::isEnhancing());
}

// ---- Start checks ----------------------------------------------------------------------------

TEST_F(LocalRunTest, StartChecksRefuseWithTheirKeys)
{
    // An empty answer means nothing stands in the way. The two flags are then raised one at a
    // time, and either of them alone refuses with the same text.
    EXPECT_TRUE(LocalEnhanceRun::busyRefusal().isEmpty());
    const QString busy = "Other repair tasks are currently in progress. Please wait for them to finish before continuing.";
    Utilities::setIsFixing(true);
    EXPECT_EQ(LocalEnhanceRun::busyRefusal(), busy);
    Utilities::setIsFixing(false);
    Utilities::setIsEnhancing(true);
    EXPECT_EQ(LocalEnhanceRun::busyRefusal(), busy);
    Utilities::setIsEnhancing(false);

    auto file = photo("a.jpg");
    // 4.5 times the source: exactly enough passes, one byte less refuses.
    const quint64 needed = quint64(std::trunc(double(QFileInfo(file->filePath()).size()) * 4.5));
    Utilities::setFreeSpaceSourceForTesting([needed](const QString&) { return std::optional<quint64>(needed - 1); });
    EXPECT_EQ(LocalEnhanceRun::sourceRefusal(file->filePath(), true),
              "Enhancement failed due to insufficient disk space. Please free up your disk or try again");
    EXPECT_TRUE(LocalEnhanceRun::sourceRefusal(file->filePath(), false).isEmpty()) << "a cloud run needs no room here";
    Utilities::setFreeSpaceSourceForTesting([needed](const QString&) { return std::optional<quint64>(needed); });
    EXPECT_TRUE(LocalEnhanceRun::sourceRefusal(file->filePath(), true).isEmpty());

    // A source counted as no bytes passes the room check whatever the free space reads.
    QFile emptied(file->filePath());
    ASSERT_TRUE(emptied.open(QIODevice::WriteOnly | QIODevice::Truncate));
    emptied.close();
    // Besides zero free bytes this tries a source that gives no figure at all, and neither may
    // refuse an empty file.
    for (const std::optional<quint64> free : {std::optional<quint64>(0), std::optional<quint64>()}) {
        Utilities::setFreeSpaceSourceForTesting([free](const QString&) { return free; });
        EXPECT_TRUE(LocalEnhanceRun::sourceRefusal(file->filePath(), true).isEmpty());
    }

    // The free space still gives no figure here, so this also shows that a missing file is
    // reported as missing and not as a lack of room.
    QFile::remove(file->filePath());
    EXPECT_EQ(LocalEnhanceRun::sourceRefusal(file->filePath(), true),
              "Enhancement failed due to the source file being missing. Please reimport your video file and try again.");
}

// ---- Output names ------------------------------------------------------------------------------

struct NameCase
{
    const char* name;
    const char* source;
    bool photo;
    QSize pixels;
    // Writes one translucent pixel into the source. The name depends on the picture's content
    // here, so the file must really exist.
    bool alpha;
    QSizeF chosen; // empty: no size item
    qint32 model;
    // The last number in the name, which keeps files with the same stem letters and sizes apart.
    qint32 fileNum;
    const char* expected;
};

class OutputNameTest : public LocalRunTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(OutputNameTest, StemSizesModelNumberAndExtension)
{
    const NameCase& c = GetParam();
    // For a .tif name in any case the format is stated outright, so the picture is written as TIFF
    // without depending on how the suffix is read.
    auto file = photo(c.source, c.pixels, c.alpha, QFileInfo(c.source).suffix().compare("tif", Qt::CaseInsensitive) == 0 ? "tiff" : nullptr);
    file->setSelectedModel(c.model);
    file->setFileNum(c.fileNum);
    if (!c.chosen.isEmpty())
        file->setSizeItem(ImageSizeSelectItem::itemWithSize(c.chosen, 0));
    EXPECT_EQ(LocalEnhanceRun::outputPath(*file, dir.filePath("cache"), c.photo, {}), dir.filePath("cache/") + c.expected);
}

// In the TGA row "holiday" gives "hy", 1200 by 800 doubles to 2400 and 1600, and the translucent
// pixel leads to png. The opaque .TIF becomes jpg, while .tiff keeps its extension. In the last
// row the name just cuts the chosen sides, 1000.7 to 1000 and 750.2 to 750, whereas the job's own
// sides would be made even, so the name is not the exact picture size.
INSTANTIATE_TEST_SUITE_P(
    Table, OutputNameTest,
    ::testing::Values(NameCase{"oneCharacter", "a.jpg", true, {64, 48}, false, {}, 4, 1, "aa_128_4_96_1.jpg"},
                      NameCase{"tgaWithAlpha", "holiday.TGA", true, {1200, 800}, true, {}, 4, 3, "hy_2400_4_1600_3.png"},
                      NameCase{"opaqueTif", "photo.TIF", true, {64, 48}, false, {}, 0, 1, "po_128_0_96_1.jpg"},
                      NameCase{"tiffKept", "photo.tiff", true, {64, 48}, false, {}, 4, 1, "po_128_4_96_1.tiff"},
                      NameCase{"lowerCased", "photo.PNG", true, {64, 48}, false, {}, 4, 1, "po_128_4_96_1.png"},
                      NameCase{"sidesCut", "holiday.jpg", true, {64, 48}, false, {1000.7, 750.2}, 4, 2, "hy_1000_4_750_2.jpg"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LocalRunTest, VideoNamesHaveNoExtensionAndTwoFrameFolders)
{
    auto file = FileModel::create();
    // No such video is written. The name comes from the size and numbers set on the model, here
    // 1920 by 1080 doubled to 3840 and 2160.
    file->setFilePath(dir.filePath("clip.mov"));
    file->setFileNum(1);
    file->setSize(QSizeF(1920, 1080));
    file->setSelectedModel(7);
    const QString cache = ModelHttpHelper::mccachePath() + "/";
    EXPECT_EQ(LocalEnhanceRun::outputPath(*file, {}, false, {}), cache + "cp_3840_7_2160_1_") << "no page folder: the engine's cache";
    EXPECT_EQ(LocalEnhanceRun::outputPath(*file, {}, false, "inpathTemp"), cache + "cp_3840_7_2160_1_inpathTemp");
    EXPECT_EQ(LocalEnhanceRun::outputPath(*file, {}, false, "outpathTemp"), cache + "cp_3840_7_2160_1_outpathTemp");

    // A second run of the same file and settings takes the next free name, all three together.
    QDir().mkpath(cache + "cp_3840_7_2160_1_outpathTemp");
    EXPECT_EQ(LocalEnhanceRun::outputPath(*file, {}, false, {}), cache + "cp_3840_7_2160_1_2_");
    EXPECT_EQ(LocalEnhanceRun::outputPath(*file, {}, false, "inpathTemp"), cache + "cp_3840_7_2160_1_2_inpathTemp");
}

TEST_F(LocalRunTest, ATakenPhotoNameGetsTheNextNumber)
{
    auto file = photo("holiday.jpg");
    QDir().mkpath(dir.filePath("cache"));
    QFile(dir.filePath("cache/hy_128_4_96_1.jpg")).open(QIODevice::WriteOnly);
    // With both the plain name and number 2 taken, the search must go on to 3. The numbering
    // starts at 2, as the file without a number counts as the first.
    QFile(dir.filePath("cache/hy_128_4_96_1_2.jpg")).open(QIODevice::WriteOnly);
    EXPECT_EQ(LocalEnhanceRun::outputPath(*file, dir.filePath("cache"), true, {}), dir.filePath("cache/hy_128_4_96_1_3.jpg"));
}

TEST(LocalEnhanceRunNumbers, SidesAreEvenAndTheOutputIsTwiceTheSourceWithoutASizeItem)
{
    EXPECT_EQ(LocalEnhanceRun::evenSide(1001), 1002);
    EXPECT_EQ(LocalEnhanceRun::evenSide(751), 752);
    // A fraction goes up and not to the nearest: 1000.2 lies just above an even number and still
    // becomes 1002. The output is therefore not smaller than the size that was chosen.
    EXPECT_EQ(LocalEnhanceRun::evenSide(1000.2), 1002);
    EXPECT_EQ(LocalEnhanceRun::evenSide(1000.7), 1002);
    EXPECT_EQ(LocalEnhanceRun::evenSide(750.2), 752);
    auto file = FileModel::create();
    file->setSize(QSizeF(640, 360));
    EXPECT_EQ(LocalEnhanceRun::outputSize(*file), QSizeF(1280, 720)) << "no size item: twice the source";
}

TEST(LocalEnhanceRunNumbers, AlphaIsFoundByItsFirstTranslucentPixel)
{
    QTemporaryDir dir;
    QImage opaque(8, 8, QImage::Format_ARGB32);
    opaque.fill(qRgba(1, 2, 3, 255));
    ASSERT_TRUE(opaque.save(dir.filePath("opaque.png")));
    QImage last = opaque;
    // The hardest case to find: the very last pixel, and only one step below opaque at 254 of 255.
    // A check that samples pixels or allows a margin would miss it. PNG is lossless, so the value
    // survives saving.
    last.setPixel(7, 7, qRgba(1, 2, 3, 254));
    ASSERT_TRUE(last.save(dir.filePath("last.png")));
    EXPECT_FALSE(LocalEnhanceRun::imageHasAlpha(dir.filePath("opaque.png")));
    EXPECT_TRUE(LocalEnhanceRun::imageHasAlpha(dir.filePath("last.png")));
    // A picture that cannot be read counts as having no alpha and raises no error, so a caller
    // cannot learn from this answer whether the file exists.
    EXPECT_FALSE(LocalEnhanceRun::imageHasAlpha(dir.filePath("missing.png")));
}

} // namespace
