// The engine client over a scripted helper server, on the Dispatch test clock.
#include "Model/ModelHttpHelper.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <mutex>

#include <QtGlobal>

#include "../../fakes/FakeAIEngine.h"
#include "Bundle.h"
#include "Dispatch.h"
#include "Model/GeneralProgress.h"
#include "Model/QeZirozazevData.h"
#include "Paths.h"
#include "TestSupport.h"
#include "URLSession.h"
#include "UserDefaults.h"
#include <ZoDuzeDod/VyLog.h>

using namespace std::chrono_literals;
using FakeAIEngine::json;

namespace {

// One call of the progress delegate, kept as data so that a test can compare a whole run's
// sequence with a literal list.
struct Report
{
    bool end;
    qint64 code;
    double progress;
    // Flag and code must match exactly, while progress may differ by less than 1e-9. Expected
    // values are worked out with divisions, and a sum such as 10 + 85 * 199.0 / 200 + 85 * 1.0 /
    // 200 need not land on exactly 95 in floating point.
    bool operator==(const Report& o) const { return end == o.end && code == o.code && std::abs(progress - o.progress) < 1e-9; }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Report. Without it a failed comparison would print the raw bytes of the struct.
void PrintTo(const Report& r, std::ostream* os)
{
    *os << "(" << (r.end ? "YES" : "NO") << ", " << r.code << ", " << r.progress << ")";
}

// Delegate that stores each report in order of arrival. The mutex guards the list, so reports may
// come in on one thread while the test's own loop reads from another.
class Recorder : public ModelHttpHelperProgress
{
public:
    bool MoXingHttpHelperIsEnd(bool end, qint64 code, double progress) override
    {
        std::lock_guard lock(m_mutex);
        m_reports.push_back({end, code, progress});
        return true;
    }
    // Returns a copy made under the lock, so the caller can go on comparing it while further
    // reports are appended.
    std::vector<Report> reports() const
    {
        std::lock_guard lock(m_mutex);
        return m_reports;
    }
    // Looks at the last report only. A report without the end flag that followed the end would
    // turn this back to false, and an empty list counts as not ended.
    bool ended() const
    {
        std::lock_guard lock(m_mutex);
        return !m_reports.empty() && m_reports.back().end;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Report> m_reports;
};

// Builds one JSON object from key and value pairs. A key given twice keeps its last value, since
// QJsonObject::insert replaces.
QJsonObject poll(std::initializer_list<QPair<QString, QJsonValue>> fields)
{
    QJsonObject object;
    for (const auto& field : fields)
        object.insert(field.first, field.second);
    return object;
}

class EngineClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Read before the next line overwrites it, because TearDown puts this value back.
        m_oldHome = qEnvironmentVariable("HOME");
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
        Paths::setPrivateRootForTesting(home.path() + "/private");
        UserDefaults::setStorageDirectory(home.path() + "/settings");
        VyLog::shared().setLogPathForTesting(home.path() + "/logs");
        DispatchClock::setCurrent(clock);
        // Counts each launch request, then asks the test's launcher. With none set the result is
        // -999, the code that NoServerAndNoExecutableEndsWithoutStart expects as the job's end
        // code.
        ModelHttpHelper::setServerLauncherForTesting([this] {
            ++launches;
            return launcher ? launcher() : qint32(-999);
        });
        // The first function stands for the split of a video into pictures and the second for the
        // join. Both only return the code the test has chosen, 0 unless set.
        ModelHttpHelper::setVideoServiceForTesting({
            [this](const QString&, const QString& outDir, int len) {
                topicLengths.push_back(len);
                // Leaves one empty picture in the folder, so that a split reported as successful
                // has also produced a file.
                QFile(outDir + "/1.jpg").open(QIODevice::WriteOnly);
                return topicCode;
            },
            [this](const QString&, const QString&, const QString&) { return joinCode; },
        });
    }
    void TearDown() override
    {
        TestSupport::flushEvents();
        ModelHttpHelper::setServerLauncherForTesting({});
        ModelHttpHelper::setVideoServiceForTesting({});
        UserDefaults::standard().removeObject(QStringLiteral("AIEngineServerAddress"));
        DispatchClock::setCurrent(nullptr);
        VyLog::shared().setLogPathForTesting({});
        Paths::setPrivateRootForTesting({});
        qputenv("HOME", m_oldHome.toUtf8());
        qunsetenv("XDG_DATA_HOME");
    }

    // Starts a fake engine that signs with the client's own secret and points the address setting
    // at it. The caller has to hold the returned pointer for as long as the job runs. Each call
    // overwrites the setting, which matters to a test that wants a particular port.
    std::unique_ptr<FakeAIEngine::Engine> makeEngine(FakeAIEngine::Script script)
    {
        auto engine = std::make_unique<FakeAIEngine::Engine>(std::move(script), ModelHttpHelper::tokenHeaderName(),
                                                             ModelHttpHelper::engineToken());
        UserDefaults::standard().setValue(QStringLiteral("AIEngineServerAddress"), engine->address());
        return engine;
    }

    // Runs the main queue and moves the test clock whenever no request is awaited or in flight, so
    // that the poll interval and the probes come at once while no answer can time out.
    bool drive(const std::function<bool()>& done, std::chrono::milliseconds step = 250ms, bool evenWhileWaiting = false,
               int rounds = 60000)
    {
        // The number of rounds bounds the real time spent, so a run that never ends fails the
        // caller's assertion instead of hanging. At 0.1 ms of sleep per round the default of 60000
        // allows at least 6 seconds.
        for (int i = 0; i < rounds; ++i) {
            if (done())
                return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            QThread::usleep(100);
            // The clock moves on every fourth round at most, which gives queued events several
            // passes between two steps. With evenWhileWaiting set, requests in flight no longer
            // hold it back, and that is how a test lets one time out.
            if (i % 4 == 3 && (evenWhileWaiting || (clock->waitingCount() == 0 && URLSession::runningTaskCount() == 0)))
                clock->advance(step);
        }
        // Asked once more, since the last round may have fulfilled the condition.
        return done();
    }

    // A photo job with fixed values that tests rely on: sid 7 comes back in the /stop body, and
    // type 4 is the index of KX_GENERAL in the list of model names. The input file is only named,
    // not created.
    std::shared_ptr<QeZirozazevData> photoJob(const QString& outName = "out.png")
    {
        auto job = std::make_shared<QeZirozazevData>();
        job->setSid(7);
        job->setIsPhoto(true);
        job->setInpath(home.path() + "/in.png");
        job->setOutpath(home.path() + "/" + outName);
        job->setWidth(128);
        job->setHeight(96);
        job->setScale(2);
        job->setType(4);
        return job;
    }

    // The same job turned into a run over folders of frames. Both folders are created here, so a
    // test can tell afterwards whether the client kept or removed them.
    std::shared_ptr<QeZirozazevData> frameJob()
    {
        auto job = photoJob();
        job->setIsPhoto(false);
        job->setInpathTemp(home.path() + "/frames-in");
        job->setOutpathTemp(home.path() + "/frames-out");
        QDir().mkpath(job->inpathTemp());
        QDir().mkpath(job->outpathTemp());
        return job;
    }

    // Holds the files of one test and is deleted with the fixture.
    QTemporaryDir home;
    QString m_oldHome;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // Optional replacement for the launch of the server. It returns the launch result, where 0
    // lets the client go on to wait for the server.
    std::function<qint32()> launcher;
    int launches = 0;
    // The length argument of each split in call order: a full run passes 0 and a preview 60.
    std::vector<int> topicLengths;
    qint64 topicCode = 0;
    qint64 joinCode = 0;
};

// ---- One job, script to reports ------------------------------------------------------------

struct ScriptCase
{
    const char* name;
    // Chooses photoJob() or frameJob(), and with it whether the folders are checked at the end.
    bool photo;
    FakeHttp::Response start;
    // Answers to /progress in order, one for each poll.
    QList<FakeHttp::Response> polls;
    // The complete expected sequence, so an extra, missing or reordered report fails the case.
    std::vector<Report> reports;
    // Whether both frame folders still exist after the end. It has no effect on photo cases, which
    // have no such folders.
    bool framesStay = true;
};

// The answer that accepts a job. The result is the string "0", not a number; with "2" the start
// counts as refused.
FakeHttp::Response ok()
{
    return json({{QStringLiteral("result"), QStringLiteral("0")}});
}

// A poll of a frame job that is still running. It has no endCode, so the client goes on polling.
// The progress argument is that of the frame in work, in percent, beside the count of frames and
// how many are done.
FakeHttp::Response frames(double progress, int count, int done)
{
    return json(poll({{"progress", progress}, {"file_count", count}, {"file_end_count", done}}));
}

// The last poll of a frame job. Its endCode field is what ends the run, and progress is fixed at
// 100.
FakeHttp::Response framesEnded(int code, int count, int done)
{
    return json(poll({{"progress", 100}, {"file_count", count}, {"file_end_count", done}, {"endCode", code}, {"error_status", 0}}));
}

class ScriptTest : public EngineClientTest, public ::testing::WithParamInterface<ScriptCase>
{
};

TEST_P(ScriptTest, ReportsInOrder)
{
    const ScriptCase& c = GetParam();
    // The third member of the script, the hook that
    // JpgWrittenInsteadIsMovedOnlyWhenNothingIsReplaced uses to write a file, stays empty here.
    auto engine = makeEngine({c.start, c.polls, {}});
    auto job = c.photo ? photoJob() : frameJob();
    auto recorder = std::make_shared<Recorder>();
    ModelHttpHelper::startPhotoct(job, recorder);
    // Fatal on purpose: comparing the reports of a run that has not ended would only add
    // misleading failures.
    ASSERT_TRUE(drive([&] { return recorder->ended(); })) << c.name;
    EXPECT_EQ(recorder->reports(), c.reports) << c.name;
    if (!c.photo) {
        EXPECT_EQ(QFileInfo::exists(job->inpathTemp()), c.framesStay) << c.name;
        EXPECT_EQ(QFileInfo::exists(job->outpathTemp()), c.framesStay) << c.name;
    }
}

// Frame progress runs from 10 to 95 as 10 + 85 * done / count + 85 * (progress / 100) / count. For
// frames(50, 200, 100) that is 10 + 42.5 + 0.2125 = 52.7125, and the failed end at progress 100
// gives 52.925. The value is capped: 200 of 200 at 100 would be 95.425 but is reported as 95. A
// count of zero stays at 10 whatever the other fields say. A successful end reports 95 twice,
// first as running and then as the end. For photos, end code 9 defers to error_status, while 3 is
// reported as it is.
INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptTest,
    ::testing::Values(
        ScriptCase{"start-no-body", true, FakeAIEngine::empty(), {}, {{true, 353, 100}}},
        ScriptCase{"start-refused", true, json({{QStringLiteral("result"), QStringLiteral("2")}}), {}, {{true, -30303, 100}}},
        ScriptCase{"start-not-json", true, json({}, 500), {}, {{true, -30303, 100}}},
        ScriptCase{"photo-9-0-success", true, ok(),
                   {json(poll({{"progress", 40}})), json(poll({{"progress", 100}, {"endCode", 9}, {"error_status", 0}}))},
                   {{false, 331, 1}, {false, 0, 40}, {true, 0, 100}}},
        ScriptCase{"photo-9-5", true, ok(), {json(poll({{"progress", 100}, {"endCode", 9}, {"error_status", 5}}))},
                   {{false, 331, 1}, {true, 5, 100}}},
        ScriptCase{"photo-3-any-status", true, ok(), {json(poll({{"progress", 30}, {"endCode", 3}, {"error_status", 5}}))},
                   {{false, 331, 1}, {true, 3, 30}}},
        ScriptCase{"photo-poll-no-body", true, ok(), {FakeAIEngine::empty()}, {{false, 331, 1}, {true, 575, 100}}},
        ScriptCase{"frames-count-missing", false, ok(), {json(poll({{"progress", 5}, {"file_count", 4}}))},
                   {{false, 334, 10}, {true, 726, 100}}, false},
        ScriptCase{"frames-no-body", false, ok(), {FakeAIEngine::empty()}, {{false, 334, 10}, {true, 705, 100}}, false},
        ScriptCase{"frames-engine-failed", false, ok(), {frames(50, 200, 100), framesEnded(3, 200, 100)},
                   {{false, 334, 10}, {false, 0, 52.7125}, {true, 794, 52.925}}, false},
        ScriptCase{"frames-fewer-done", false, ok(), {framesEnded(0, 200, 199)},
                   {{false, 334, 10}, {true, 806, 10 + 85 * 199.0 / 200 + 85 * 1.0 / 200}}, false},
        ScriptCase{"frames-all-done-joined", false, ok(), {frames(0, 200, 200), framesEnded(0, 200, 200)},
                   {{false, 334, 10}, {false, 0, 95}, {false, 0, 95}, {true, 0, 95}}},
        ScriptCase{"frames-count-zero", false, ok(), {frames(50, 0, 0), frames(50, 0, 3), framesEnded(0, 0, 0)},
                   {{false, 334, 10}, {false, 0, 10}, {false, 0, 10}, {false, 0, 95}, {true, 0, 95}}}),
    [](const ::testing::TestParamInfo<ScriptCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in the names of parameterized
        // tests, hence the replaced hyphens. Names must also stay unique after this.
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

TEST_F(EngineClientTest, StartBodyCarriesTheJobAndTheToken)
{
    auto engine = makeEngine({});
    auto job = frameJob();
    // A value other than the default, so the check on the body proves that the job's own setting
    // was sent.
    job->setInPicZoomOutValue(2);
    auto recorder = std::make_shared<Recorder>();
    ModelHttpHelper::startPhotoct(job, recorder);
    ASSERT_TRUE(drive([&] { return recorder->ended(); }));
    ASSERT_EQ(engine->bodies("/start").size(), 1);
    const QJsonObject start = engine->bodies("/start").first();
    // The exact number of keys is checked as well, so a key added to or dropped from the body
    // fails here even if no line below looks at it.
    EXPECT_EQ(start.size(), 12);
    EXPECT_EQ(start.value("start_qezirozazev_path").toString(), ModelHttpHelper::qezirozazevPath());
    EXPECT_EQ(start.value("qezirozazev_log_path").toString(), ModelHttpHelper::qezirozazevLogPath());
    EXPECT_EQ(start.value("sid").toInteger(), 7);
    // A frame job sends its two folders in the fields where one might expect the video's own
    // paths.
    EXPECT_EQ(start.value("inpath").toString(), job->inpathTemp());
    EXPECT_EQ(start.value("outpath").toString(), job->outpathTemp());
    EXPECT_EQ(start.value("type_target").toString(), "video");
    EXPECT_EQ(start.value("modeNameList").toArray(), QJsonArray{"KX_GENERAL"});
    EXPECT_EQ(start.value("inPicZoomOutValue").toInteger(), 2);
    EXPECT_EQ(engine->server().requestsTo("/start").first().headers.value("content-type"), "application/json");
}

TEST_F(EngineClientTest, ModelNamesByIndex)
{
    // The position in this table is the type number of a job, so the order matters as much as the
    // spelling.
    const char* names[] = {"KX_DEOLDIFY", "KX_DENOISING", "KX_FACE_DETECTOR", "KX_FACE_ENHANCEMENT",
                           "KX_GENERAL",  "KX_ANIME",     "KX_FAST_FACE",     "KX_FAST"};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(ModelHttpHelper::modName(i), names[i]);
    // One past the end and one before the start both give an empty name instead of reading outside
    // the table.
    EXPECT_TRUE(ModelHttpHelper::modName(8).isEmpty());
    EXPECT_TRUE(ModelHttpHelper::modName(-1).isEmpty());
}

// ---- The photo written as jpg --------------------------------------------------------------

TEST_F(EngineClientTest, JpgWrittenInsteadIsMovedOnlyWhenNothingIsReplaced)
{
    struct Case
    {
        const char* outName;
        bool outExists;
        bool jpgMoved;
    } cases[] = {
        {"a.png", false, true},
        {"b.png", true, false},  // a file taken meanwhile stays as it is
        {"c.JPG", false, false}, // a jpg in capitals is the engine's own name
    };
    for (const Case& c : cases) {
        auto job = photoJob(c.outName);
        // The name the engine is made to write: the folder of the output, its name without the
        // last suffix, and ".jpg". For a.png that is a.jpg. For c.JPG it is c.jpg, a different
        // file where the file system tells case apart.
        const QString jpg = QFileInfo(job->outpath()).path() + "/" + QFileInfo(job->outpath()).completeBaseName() + ".jpg";
        if (c.outExists) {
            QFile existing(job->outpath());
            ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
            // Known content, so the check at the end can tell the untouched file from one the
            // engine's picture has replaced.
            existing.write("mine");
        }
        // The hook plays the engine: it writes the jpg beside the requested output before the poll
        // with end code 0 is evaluated. A new engine per row also starts with empty request lists.
        auto engine = makeEngine({ok(), {json(poll({{"progress", 100}, {"endCode", 0}}))}, [jpg](const QJsonObject&) {
                                      QFile written(jpg);
                                      written.open(QIODevice::WriteOnly);
                                      written.write("engine");
                                  }});
        auto recorder = std::make_shared<Recorder>();
        ModelHttpHelper::startPhotoct(job, recorder);
        ASSERT_TRUE(drive([&] { return recorder->ended(); })) << c.outName;
        EXPECT_EQ(recorder->reports().back(), (Report{true, 0, 100})) << c.outName;
        // A moved file is gone from its old place, so the jpg exists exactly when no move was
        // expected.
        EXPECT_EQ(QFileInfo::exists(jpg), !c.jpgMoved) << c.outName;
        if (c.outExists) {
            EXPECT_EQ(FakeHttp::readAllOf(job->outpath()), "mine") << c.outName;
        } else if (c.jpgMoved) {
            EXPECT_EQ(FakeHttp::readAllOf(job->outpath()), "engine") << c.outName;
        }
    }
}

// ---- Stops, delegates, silence -------------------------------------------------------------

TEST_F(EngineClientTest, StopMidRunEndsAtTheNextPollAndKeepsTheFrames)
{
    auto engine = makeEngine({ok(), {frames(20, 10, 2)}, {}});
    auto job = frameJob();
    auto recorder = std::make_shared<Recorder>();
    ModelHttpHelper::startPhotoct(job, recorder);
    // The first report tells of the accepted start and the second of a poll, so the stop arrives
    // while the client is between polls and not before the run has begun.
    ASSERT_TRUE(drive([&] { return recorder->reports().size() >= 2; }));
    ModelHttpHelper::stop(job);
    ASSERT_TRUE(drive([&] { return recorder->ended(); }));
    EXPECT_EQ(recorder->reports().back(), (Report{true, -20202, 100}));
    // Unlike the failed runs among the script cases, a stopped run leaves its frames in place.
    EXPECT_TRUE(QFileInfo::exists(job->inpathTemp()));
    // One stop from the caller and one more as the run ends on its flag.
    ASSERT_TRUE(drive([&] { return engine->bodies("/stop").size() == 2; }));
    // The stop names this one job by its sid. Compare StopWithoutAJobStopsAll, where the body
    // addresses every job.
    EXPECT_EQ(engine->bodies("/stop").first(), QJsonObject({{"sid", 7}}));
}

TEST_F(EngineClientTest, StopBeforeStartSendsNoStart)
{
    auto engine = makeEngine({});
    auto job = photoJob();
    auto recorder = std::make_shared<Recorder>();
    // The flag is set before the client sees the job, so the run ends on its first check: one
    // report, and none about an accepted start.
    job->setNeedStop(true);
    ModelHttpHelper::startPhotoct(job, recorder);
    ASSERT_TRUE(drive([&] { return recorder->ended(); }));
    EXPECT_EQ(recorder->reports(), (std::vector<Report>{{true, -20202, 100}}));
    EXPECT_FALSE(engine->started());
}

TEST_F(EngineClientTest, StopWithoutAJobStopsAll)
{
    auto engine = makeEngine({});
    // A null job is a valid argument here and means all jobs. The call returns before the request
    // has been answered, hence the wait that follows.
    EXPECT_TRUE(ModelHttpHelper::stop(nullptr));
    ASSERT_TRUE(drive([&] { return engine->bodies("/stop").size() == 1; }));
    EXPECT_EQ(engine->bodies("/stop").first(), QJsonObject({{"all", "None"}}));
}

TEST_F(EngineClientTest, ReleasedDelegateRunsToTheEndWithoutReports)
{
    auto engine = makeEngine({ok(), {json(poll({{"progress", 10}})), json(poll({{"progress", 20}})),
                                     json(poll({{"progress", 100}, {"endCode", 0}}))}, {}});
    auto recorder = std::make_shared<Recorder>();
    ModelHttpHelper::startPhotoct(photoJob(), recorder);
    // Released only after one poll has been answered, so the run is surely under way when its
    // delegate goes.
    ASSERT_TRUE(drive([&] { return engine->pollsAnswered() >= 1; }));
    // Drops the test's reference to the delegate. From here on the run can be followed only by the
    // number of polls the engine has answered.
    recorder.reset();
    ASSERT_TRUE(drive([&] { return engine->pollsAnswered() >= 3; }));
    // The run ended at the engine's end code: no more polls however long one waits.
    drive([] { return false; }, 1s, false, 400);
    // The drive above ran 400 rounds with a condition that is never true, which moves the clock by
    // up to 100 steps of one second. A client still polling would have passed 3 by then.
    EXPECT_EQ(engine->pollsAnswered(), 3);
}

TEST_F(EngineClientTest, StalledReplyEndsAsATimeOut)
{
    auto engine = makeEngine({ok(), {FakeAIEngine::stall()}, {}});
    auto recorder = std::make_shared<Recorder>();
    ModelHttpHelper::startPhotoct(photoJob(), recorder);
    // Time moves under the waiting thread only once the stalled poll is out: earlier it could cut
    // the server check short and end the job as if no server were there.
    ASSERT_TRUE(drive([&] { return !engine->bodies("/progress").isEmpty(); }));
    // The stalled request stays in flight, so the clock would stand still under the usual rule.
    // The last argument lets it move in steps of one second until the request times out.
    ASSERT_TRUE(drive([&] { return recorder->ended(); }, 1s, true));
    EXPECT_EQ(recorder->reports().back(), (Report{true, -1001, 100}));
}

TEST_F(EngineClientTest, EngineStandingStillIsStoppedWith760)
{
    // The single scripted answer serves all polls, so the counts never change: 3 of 10 done, frame
    // at 40 percent. Replies alone do not count as life; the client needs to see progress.
    auto engine = makeEngine({ok(), {frames(40, 10, 3)}, {}});
    auto job = frameJob();
    auto recorder = std::make_shared<Recorder>();
    ModelHttpHelper::startPhotoct(job, recorder);
    // Steps of 10 seconds keep the number of rounds small on the long way to the stall limit.
    ASSERT_TRUE(drive([&] { return recorder->ended(); }, 10s));
    EXPECT_EQ(recorder->reports().back(), (Report{true, ModelHttpHelper::stalledJobCode, 100}));
    // One stop is sent here, where a stop by the caller leads to two.
    ASSERT_TRUE(drive([&] { return engine->bodies("/stop").size() == 1; }));
    EXPECT_EQ(engine->bodies("/stop").first(), QJsonObject({{"sid", 7}}));
    // Polled all along: at most one poll per 10-second step over the ten minutes (a step can pass
    // while the next poll is being handed to its thread, so far fewer on a loaded machine).
    EXPECT_GE(engine->pollsAnswered(), 10);
}

// ---- The helper server's start ---------------------------------------------------------------


TEST_F(EngineClientTest, NoServerAndNoExecutableEndsWithoutStart)
{
    // Keeps a port bound for the whole test without listening on it, so each probe is refused and
    // no other program can take the port meanwhile.
    const FakeHttp::HeldPort held;
    UserDefaults::standard().setValue(QStringLiteral("AIEngineServerAddress"), QString::number(held.port()));
    auto recorder = std::make_shared<Recorder>();
    ModelHttpHelper::startPhotoct(photoJob(), recorder);
    ASSERT_TRUE(drive([&] { return recorder->ended(); }));
    EXPECT_EQ(recorder->reports(), (std::vector<Report>{{true, -999, 100}}));
    // The client tried to launch once and did not repeat the failed attempt.
    EXPECT_EQ(launches, 1);
}

TEST_F(EngineClientTest, LaunchedServerThatNeverAnswersEndsWithTheTransportCode)
{
    const FakeHttp::HeldPort held;
    UserDefaults::standard().setValue(QStringLiteral("AIEngineServerAddress"), QString::number(held.port()));
    // The launch reports success although nothing starts, which sends the client into its wait for
    // the server.
    launcher = [] { return qint32(0); };
    auto recorder = std::make_shared<Recorder>();
    const DispatchTime started = clock->now();
    ModelHttpHelper::startPhotoct(photoJob(), recorder);
    ASSERT_TRUE(drive([&] { return recorder->ended(); }));
    EXPECT_EQ(recorder->reports(), (std::vector<Report>{{true, -1004, 100}}));
    // Measured on the test clock, so the full waiting time is covered without spending it. The
    // lower bound catches a client that gives up after its first refused probe.
    EXPECT_GE(clock->now() - started, ModelHttpHelper::serverStartLimit);
}

TEST_F(EngineClientTest, ServerComingUpAfterTheLaunchGetsTheJob)
{
    // The port stays ours from the first probe on: refused until the launch, then the fake's.
    FakeHttp::HeldPort held;
    const QString address = QString::number(held.port());
    UserDefaults::standard().setValue(QStringLiteral("AIEngineServerAddress"), address);
    std::unique_ptr<FakeAIEngine::Engine> engine;
    // Order matters inside: makeEngine() points the setting at the fake's own port, then the fake
    // takes over the held socket, and only then is the setting put back to the address the client
    // has been probing. The captured locals have to outlive the job, which the wait for its end
    // ensures.
    launcher = [&] {
        engine = makeEngine({});
        engine->server().adopt(held.release());
        UserDefaults::standard().setValue(QStringLiteral("AIEngineServerAddress"), address);
        return qint32(0);
    };
    auto recorder = std::make_shared<Recorder>();
    ModelHttpHelper::startPhotoct(photoJob(), recorder);
    ASSERT_TRUE(drive([&] { return recorder->ended(); }));
    EXPECT_EQ(recorder->reports().back(), (Report{true, 0, 100}));
    EXPECT_EQ(launches, 1);
    ASSERT_TRUE(engine);
    EXPECT_TRUE(engine->started());
}

// Warnings of the client, from whichever thread logs them.
class WarningCapture
{
public:
    // Only one instance may be alive at a time. A second one would store capture() as its own
    // predecessor, and the handler would then call itself without end.
    WarningCapture() { s_previous = qInstallMessageHandler(capture); }
    ~WarningCapture() { qInstallMessageHandler(s_previous); }
    static QStringList lines()
    {
        std::lock_guard lock(s_mutex);
        return s_lines;
    }

private:
    // Static because qInstallMessageHandler takes a plain function pointer. Other message types
    // are passed on without being stored.
    static void capture(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (type == QtWarningMsg) {
            std::lock_guard lock(s_mutex);
            s_lines.append(text);
        }
        // Called outside the lock, since a previous handler that logs a warning itself would
        // otherwise block on the same mutex.
        s_previous(type, context, text);
    }
    static inline std::mutex s_mutex;
    // Shared by the whole process and not emptied between instances, so a test has to skip earlier
    // lines or search for text of its own.
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

// Something else listens on the configured port: a process of another user that answers as an
// engine would, one that refuses us, or another copy's server that signs with its own secret.
// The job ends with the transport code, no server is launched beside it, and the listener gets
// no secret, no /start and no path.
TEST_F(EngineClientTest, ListenerThatIsNotOurServerGetsNothingAndEndsTheJob)
{
    const WarningCapture warnings;
    const struct
    {
        const char* name;
        FakeHttp::Response answer;
        QByteArray otherSecret; // set: an engine fake that signs with this secret
    } rows[] = {
        {"claims-a-finished-job", json(poll({{"result", "0"}, {"progress", 100}, {"endCode", 0}})), {}},
        {"refuses-us", json({{QStringLiteral("error"), QStringLiteral("token")}}, 403), {}},
        {"another-copys-server", {}, QByteArray(64, 'e')},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Gives the row's answer to whatever is asked. It is created for the third row too, but
        // there the job is pointed at the second fake instead.
        FakeHttp::Server stranger([&row](const FakeHttp::Request&) { return row.answer; });
        std::unique_ptr<FakeAIEngine::Engine> otherCopy;
        FakeHttp::Server* listener = &stranger;
        if (!row.otherSecret.isEmpty()) {
            // A complete engine fake that differs from ours only in its secret, so nothing but the
            // signature can give it away.
            otherCopy = std::make_unique<FakeAIEngine::Engine>(FakeAIEngine::Script{}, ModelHttpHelper::tokenHeaderName(), row.otherSecret);
            listener = &otherCopy->server();
        }
        UserDefaults::standard().setValue(QStringLiteral("AIEngineServerAddress"), QString::number(listener->port()));
        auto job = photoJob();
        auto recorder = std::make_shared<Recorder>();
        ModelHttpHelper::startPhotoct(job, recorder);
        ASSERT_TRUE(drive([&] { return recorder->ended(); }));
        EXPECT_EQ(recorder->reports(), (std::vector<Report>{{true, -1200, 100}}));
        // Checked after each row against the same counter, so one launch in any row would show.
        EXPECT_EQ(launches, 0);
        // Without at least one request the loop below would pass without checking anything.
        ASSERT_FALSE(listener->requests().isEmpty());
        for (const FakeHttp::Request& request : listener->requests()) {
            EXPECT_EQ(request.path, "/progress");
            // Body and headers are joined into one text, so a single search covers both places
            // where the secret or the file name could appear.
            QByteArray seen = request.body;
            for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it)
                seen += it.key() + ": " + it.value() + "\n";
            EXPECT_FALSE(seen.contains(ModelHttpHelper::engineToken()));
            // Searches for the bare file name, in.png, which would also be found inside a full
            // path.
            EXPECT_FALSE(seen.contains(QFileInfo(job->inpath()).fileName().toUtf8()));
        }
        // The port in the text ties the warning to this row's listener, since the captured lines
        // also hold those of earlier rows.
        const QString expected = QStringLiteral("127.0.0.1:%1 is not the engine server this application started").arg(listener->port());
        EXPECT_FALSE(WarningCapture::lines().filter(expected).isEmpty()) << WarningCapture::lines().join('\n').toStdString();
    }
}

TEST_F(EngineClientTest, ServerAddressNamesOnlyALocalPort)
{
    const struct
    {
        const char* setting;
        const char* address;
    } rows[] = {
        // Without a port of its own the server takes one the kernel chooses, known once launched.
        {"", ""},
        {"18080", "127.0.0.1:18080"},
        {"127.0.0.1:18081", "127.0.0.1:18081"},
        {"example.com:80", ""},
        {"127.0.0.1:99999", ""},
    };
    for (const auto& row : rows) {
        UserDefaults::standard().setValue(QStringLiteral("AIEngineServerAddress"), QString::fromUtf8(row.setting));
        EXPECT_EQ(ModelHttpHelper::serverAddress(), row.address) << row.setting;
    }
}

// ---- Video runs ------------------------------------------------------------------------------

TEST_F(EngineClientTest, FullRunSplitsEnhancesAndJoins)
{
    auto engine = makeEngine({ok(), {frames(0, 3, 3), framesEnded(0, 3, 3)}, {}});
    joinCode = 0;
    auto job = std::make_shared<QeZirozazevData>();
    // Only the two video paths are set. The temporary folders are left empty so that the client
    // has to choose them itself, which the checks at the end look at.
    job->setInpath(home.path() + "/clip.mp4");
    job->setOutpath(home.path() + "/clip-out.mp4");
    auto recorder = std::make_shared<Recorder>();
    ModelHttpHelper::asynStartVideo(job, recorder);
    ASSERT_TRUE(drive([&] { return recorder->ended(); }));
    // Three steps show before the first poll: 0, 5 and 10 percent. The poll with 3 of 3 frames
    // done gives 10 + 85 = 95, and the successful end adds the usual pair at 95.
    EXPECT_EQ(recorder->reports(), (std::vector<Report>{{false, 400, 0}, {false, 421, 5}, {false, 334, 10},
                                                        {false, 0, 95}, {false, 0, 95}, {true, 0, 95}}));
    EXPECT_TRUE(job->inpathTemp().startsWith(ModelHttpHelper::engineTemporaryRoot() + "/inPath"));
    EXPECT_TRUE(job->outpathTemp().startsWith(ModelHttpHelper::engineTemporaryRoot() + "/outPath"));
    EXPECT_EQ(topicLengths, std::vector<int>{0});
}

// Each row breaks a run before the engine is asked to start. Full and preview runs are listed side
// by side because the same cause ends them with different codes, and a full run stopped during the
// split ends at 5 and not at 100.
TEST_F(EngineClientTest, VideoRunFailuresEndEarly)
{
    struct Case
    {
        const char* name;
        bool preview;
        qint64 topic;
        bool stopDuringSplit;
        bool rootIsAFile;
        Report last;
        bool engineStarted;
    } cases[] = {
        {"full-split-failed", false, 915, false, false, {true, 408, 100}, false},
        {"full-stopped-while-splitting", false, 0, true, false, {true, 415, 5}, false},
        {"full-no-folders", false, 0, false, true, {true, 391, 100}, false},
        {"preview-split-failed", true, 915, false, false, {true, 507, 100}, false},
        {"preview-no-folders", true, 0, false, true, {true, 492, 100}, false},
        {"preview-stopped-while-splitting", true, 0, true, false, {true, -20202, 100}, false},
    };
    for (const Case& c : cases) {
        // Clears what the previous row left. The root has to be free before a plain file can be
        // put in its place.
        ModelHttpHelper::removeAllTempFile();
        if (c.rootIsAFile)
            QFile(ModelHttpHelper::engineTemporaryRoot()).open(QIODevice::WriteOnly);
        auto engine = makeEngine({ok(), {frames(10, 3, 1)}, {}});
        auto job = std::make_shared<QeZirozazevData>();
        job->setInpath(home.path() + "/clip.mp4");
        topicCode = c.topic;
        // Replaces the fixture's service so that the stop can come from within the split. The
        // split itself still returns 0 there, so the run must notice the job's flag and not the
        // result. The join is left empty because no row gets that far.
        ModelHttpHelper::setVideoServiceForTesting({[&](const QString&, const QString&, int) {
                                                        if (c.stopDuringSplit)
                                                            ModelHttpHelper::stop(job);
                                                        return topicCode;
                                                    },
                                                    {}});
        auto recorder = std::make_shared<Recorder>();
        if (c.preview)
            ModelHttpHelper::asynStart10PicVide(job, recorder);
        else
            ModelHttpHelper::asynStartVideo(job, recorder);
        ASSERT_TRUE(drive([&] { return recorder->ended(); })) << c.name;
        EXPECT_EQ(recorder->reports().back(), c.last) << c.name;
        EXPECT_EQ(engine->started(), c.engineStarted) << c.name;
        // Takes away the plain file, which would otherwise keep the next row from creating its
        // folders.
        QFile::remove(ModelHttpHelper::engineTemporaryRoot());
    }
}

TEST_F(EngineClientTest, PreviewRunUsesTheCallersFoldersAndIsNotJoined)
{
    auto engine = makeEngine({ok(), {framesEnded(0, 2, 2)}, {}});
    joinCode = 99; // a join would show
    // Brings existing folders along, and the client has to use these instead of making its own.
    auto job = frameJob();
    job->setInpath(home.path() + "/clip.mp4");
    auto recorder = std::make_shared<Recorder>();
    ModelHttpHelper::asynStart10PicVide(job, recorder);
    ASSERT_TRUE(drive([&] { return recorder->ended(); }));
    // Has one report fewer before the start than a full run, and still ends with 95 twice although
    // nothing is joined.
    EXPECT_EQ(recorder->reports(), (std::vector<Report>{{false, 513, 5}, {false, 334, 10}, {false, 0, 95}, {true, 0, 95}}));
    // The preview works on a job object of its own, attached to the caller's job. It shares both
    // folders and carries the flag against joining.
    ASSERT_TRUE(job->pic10obj());
    EXPECT_EQ(job->pic10obj()->inpathTemp(), job->inpathTemp());
    EXPECT_EQ(job->pic10obj()->outpathTemp(), job->outpathTemp());
    EXPECT_TRUE(job->pic10obj()->don_tMergeVideo());
    EXPECT_EQ(topicLengths, std::vector<int>{60});
    EXPECT_TRUE(QFileInfo::exists(job->inpathTemp()));
}

} // namespace

// ---- The real helper server ------------------------------------------------------------------

namespace {

// True once the process has ended, even if its parent has not collected it yet. Signal 0 sends
// nothing and only tests for existence, but it still succeeds for a zombie. That is why the state
// in /proc is read too: it follows the name in parentheses, as in "1234 (name) Z 1".
bool processGone(qint64 pid)
{
    return ::kill(pid_t(pid), 0) != 0 || QFile(QStringLiteral("/proc/%1/stat").arg(pid)).open(QIODevice::ReadOnly) == false
           || FakeHttp::readAllOf(QStringLiteral("/proc/%1/stat").arg(pid)).contains(") Z ");
}

// A private home for the built helper server, with a stand-in engine that fails at once (a job
// reaches the server and ends with a code). Skips when the server is not built.
class RealEngineServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString server = TestSupport::buildRoot() + "/libexec/mendquill/webSocketsHelper";
        if (!QFileInfo(server).isExecutable())
            GTEST_SKIP() << "the helper server is not built in this tree";
        oldHome = qEnvironmentVariable("HOME");
        // Set only after the check that may skip. GoogleTest calls TearDown for a skipped test as
        // well, and restoring then would overwrite HOME with a value that was never saved.
        prepared = true;
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
        Paths::setPrivateRootForTesting(home.path() + "/private");
        UserDefaults::setStorageDirectory(home.path() + "/settings");
        VyLog::shared().setLogPathForTesting(home.path() + "/logs");
        Bundle::setRootDirectory(TestSupport::buildRoot());
        // Without a configured port the server chooses its own. Tests that need a fixed one set it
        // themselves.
        UserDefaults::standard().removeObject(QStringLiteral("AIEngineServerAddress"));

        // Asked for only now, because the path depends on the folders redirected above.
        const QString engine = ModelHttpHelper::qezirozazevPath();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(engine).path()));
        QFile script(engine);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexit 3\n");
        // Closing writes out the buffered text. The system also refuses to execute a file that is
        // still open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void TearDown() override
    {
        if (!prepared)
            return;
        UserDefaults::standard().removeObject(QStringLiteral("AIEngineServerAddress"));
        VyLog::shared().setLogPathForTesting({});
        Paths::setPrivateRootForTesting({});
        qputenv("HOME", oldHome.toUtf8());
        qunsetenv("XDG_DATA_HOME");
    }

    // A photo job through the real client, to its end (its reports when it did not end in time).
    std::shared_ptr<Recorder> runPhotoJob()
    {
        auto job = std::make_shared<QeZirozazevData>();
        job->setIsPhoto(true);
        job->setInpath(home.path() + "/in.png");
        job->setOutpath(home.path() + "/out.png");
        auto recorder = std::make_shared<Recorder>();
        ModelHttpHelper::startPhotoct(job, recorder);
        // Runs on real time, not on a test clock, since a real process is involved. The result of
        // the wait is not used, so callers have to check ended() first.
        TestSupport::waitUntil([&] { return recorder->ended(); }, 30000);
        return recorder;
    }

    QTemporaryDir home;
    QString oldHome;
    bool prepared = false;
};

// No port configured: the server takes one the kernel chooses and tells us on its pipe.
TEST_F(RealEngineServer, LaunchedWhenNoneAnswersRefusesStrangersAndGoesWithUs)
{
    const std::shared_ptr<Recorder> recorder = runPhotoJob();
    ASSERT_TRUE(recorder->ended());
    EXPECT_NE(recorder->reports().back().code, 0);
    EXPECT_EQ(recorder->reports().front(), (Report{false, 331, 1})) << "the launched server took the job";
    const qint64 pid = ModelHttpHelper::websocketProcessId();
    ASSERT_GT(pid, 0);

    // No port was configured, so an address here can only have come from the launched server.
    EXPECT_FALSE(ModelHttpHelper::serverAddress().isEmpty());

    // A request without the proof changes nothing.
    URLRequest stranger;
    stranger.url = QUrl("http://" + ModelHttpHelper::serverAddress() + "/stop");
    stranger.method = "POST";
    stranger.headers = {{"Content-Type", "application/json"}};
    // The same body the client sends to stop all jobs, so the refusal is due to the absent token
    // header and not to the content.
    stranger.body = R"({"all": "None"})";
    int status = 0;
    // An answer without a status is stored as -1, so that the wait below ends on a failed request
    // too and the comparison with 403 then fails.
    URLSession::dataTask(stranger, [&](const URLResponse& r) { status = r.statusCode ? r.statusCode : -1; })->resume();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return status != 0; }));
    EXPECT_EQ(status, 403);

    // Three states: -1 until the callback has run, then 0 or 1 for its result. The wait needs the
    // callback and the end of the process, as either may come first.
    std::atomic<int> killed{-1};
    ModelHttpHelper::killWebsocket([&](bool k) { killed = k; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return killed != -1 && processGone(pid); }, 10000));
    EXPECT_EQ(killed, 1);
}

// The configured port is taken by another program when our server is launched (here: a socket
// bound to it, so the probe before the launch is refused): the server cannot listen and says so
// on its pipe, and the job ends with the port clash logged, not with a stranger's answer.
TEST_F(RealEngineServer, ConfiguredPortTakenAtTheLaunchIsReportedAsAClash)
{
    const WarningCapture warnings;
    // The captured lines outlive each instance, so only those added from here on belong to this
    // test.
    const qsizetype earlier = WarningCapture::lines().size();
    // Has to live until the job has ended, or the server could get the port after all.
    const FakeHttp::HeldPort taken;
    UserDefaults::standard().setValue(QStringLiteral("AIEngineServerAddress"), QString::number(taken.port()));
    const std::shared_ptr<Recorder> recorder = runPhotoJob();
    ASSERT_TRUE(recorder->ended());
    EXPECT_EQ(recorder->reports(), (std::vector<Report>{{true, -1004, 100}}));
    const QString clash = QStringLiteral("cannot listen on 127.0.0.1:%1: the port set in AIEngineServerAddress is taken by another program")
                              .arg(taken.port());
    const QStringList lines = WarningCapture::lines().mid(earlier);
    EXPECT_FALSE(lines.filter(clash).isEmpty()) << lines.join('\n').toStdString();
    // The other explanation must not be logged as well: no listener answered, so there was nothing
    // to mistake for an engine.
    EXPECT_TRUE(lines.filter(QStringLiteral("is not the engine server this application started")).isEmpty());
    const qint64 pid = ModelHttpHelper::websocketProcessId();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return processGone(pid); }, 10000)) << "the server that could not listen has ended";
    ModelHttpHelper::killWebsocket();
}

} // namespace
