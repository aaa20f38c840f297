/*
 * Checks how the repair engine creates, keeps and drops its four service managers and the
 * processes behind them, using fake services that record the messages they receive. A test loads
 * services, takes a snapshot with managers(), acts on the engine and compares the snapshot with a
 * new one. Killing a service drops its manager and invalidates the connection, while terminating
 * ends the process and keeps both. The engine and the video start time are shared by the whole
 * test program, so LifecycleTest resets them before and after each test. Processes end in their
 * own time, which is why their end is polled with eventually().
 */
#include "Manager/RepairFileManager.h"
#include "Manager/RepairServiceManager.h"

#include "ServiceConnectionSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>

#include <csignal>

using namespace ServiceTest;

namespace {

using Managers = std::array<std::shared_ptr<RepairServiceManager>, 4>;

RepairFileManager& engine()
{
    return RepairFileManager::defaultManager();
}

// video, image, audio, document
Managers managers()
{
    // The snapshot shares ownership, so a manager the engine drops stays alive in it. A new
    // manager therefore can't get the old one's address and pass for the same.
    auto& e = engine();
    return {e.videoService(), e.imageService(), e.audioService(), e.documentService()};
}

bool allNull(const Managers& m)
{
    return std::all_of(m.begin(), m.end(), [](const auto& p) { return p == nullptr; });
}

bool processGone(qint64 pid)
{
    // Signal 0 sends nothing and only checks that the process can be signalled. A pid of 0 or less
    // would address a group of processes, so it is refused, and a connection without a process
    // does not count as gone.
    return pid > 0 && ::kill(pid_t(pid), 0) != 0;
}

class LifecycleTest : public Fixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        for (const QString& name : {videoName, imageName, audioName, documentName})
            useFake(name);
        // Drops managers left over from earlier tests after the fakes are in place, so the next
        // load connects to the fakes.
        engine().killAllServer();
        RepairFileManager::setVideoStartTime(0);
    }

    void TearDown() override
    {
        // The engine outlives the fixture, so its managers are dropped while the base fixture is
        // still set up.
        engine().killAllServer();
        RepairFileManager::setVideoStartTime(0);
        Fixture::TearDown();
    }

    // Pids of the processes that received awakeServer, with how often each did.
    QMap<qint64, int> awakenings() const
    {
        QMap<qint64, int> out;
        // A pid not seen before starts at 0 in the map, so its first message makes it 1.
        for (const QJsonObject& o : recorded("awakeServer"))
            ++out[o.value("pid").toInteger()];
        return out;
    }
};

} // namespace

class KillServerIgnoresTest : public LifecycleTest, public ::testing::WithParamInterface<RepairFileType>
{
};

TEST_P(KillServerIgnoresTest, KindsOutsideTheFourChangeNothing)
{
    engine().loadServer();
    const Managers before = managers();
    // All four must exist first, otherwise an unchanged set of managers would prove little.
    ASSERT_FALSE(std::any_of(before.begin(), before.end(), [](const auto& p) { return p == nullptr; }));
    engine().killServer(GetParam());
    EXPECT_EQ(managers(), before);
    // Equal pointers alone would not reveal a manager that was kept while its connection was cut.
    for (const auto& m : before)
        EXPECT_FALSE(m->connectionToService()->isInvalidated());
    // Loading one of these kinds must be ignored just as killing it is.
    engine().loadServerWithType(GetParam());
    EXPECT_EQ(managers(), before);
}

INSTANTIATE_TEST_SUITE_P(Kinds, KillServerIgnoresTest, ::testing::Values(RepairFileType(2), RepairFileType(3), RepairFileType(4), RepairFileType(5), RepairFileType(8)),
                         [](const ::testing::TestParamInfo<RepairFileType>& info) { return "kind_" + std::to_string(info.param); });

// The slot has to match the order in managers(), and the name becomes the ending of the test's
// name.
struct KillCase
{
    const char* name;
    RepairFileType type;
    int slot; // index in managers()
};

class KillServerTest : public LifecycleTest, public ::testing::WithParamInterface<KillCase>
{
};

TEST_P(KillServerTest, DropsOnlyThatKindAndItsProcess)
{
    engine().loadServer();
    const Managers before = managers();
    // Taken before the kill, because afterwards the engine no longer offers the manager through
    // which to reach it.
    const std::shared_ptr<XPCConnection> connection = before[GetParam().slot]->connectionToService();
    const qint64 pid = connection->processIdentifier();
    ASSERT_GT(pid, 0);

    engine().killServer(GetParam().type);
    const Managers after = managers();
    // For the image case, slot 1 must be null while slots 0, 2 and 3 hold the same managers as
    // before.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(after[i], i == GetParam().slot ? nullptr : before[i]) << i;
    EXPECT_TRUE(connection->isInvalidated());
    EXPECT_TRUE(eventually([&] { return processGone(pid); }));

    // The next load of the kind connects anew and runs under a new process.
    engine().loadServerWithType(GetParam().type);
    const auto fresh = managers()[GetParam().slot];
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, before[GetParam().slot]);
    EXPECT_NE(fresh->connectionToService()->processIdentifier(), pid);
    // An end that was asked for must not be listed as a crash.
    EXPECT_TRUE(crashes->list().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, KillServerTest,
                         ::testing::Values(KillCase{"video", VideoRepair, 0}, KillCase{"image", PhotoRepair, 1},
                                           KillCase{"audio", AudioRepair, 2}, KillCase{"document", DocumentRepair, 3}),
                         [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

TEST_F(LifecycleTest, KillAllServerWithNoneChangesNothing)
{
    ASSERT_TRUE(allNull(managers()));
    engine().killAllServer();
    EXPECT_TRUE(allNull(managers()));
    EXPECT_TRUE(recorded().isEmpty()); // no service was started for it
}

TEST_F(LifecycleTest, KillAllServerDropsAllFourAndTheirProcesses)
{
    engine().loadServer();
    // Holding the connections keeps them available for questions after their managers have been
    // dropped.
    std::vector<std::shared_ptr<XPCConnection>> connections;
    std::vector<qint64> pids;
    for (const auto& m : managers()) {
        connections.push_back(m->connectionToService());
        pids.push_back(connections.back()->processIdentifier());
    }
    engine().killAllServer();
    EXPECT_TRUE(allNull(managers()));
    for (const auto& c : connections)
        EXPECT_TRUE(c->isInvalidated());
    for (qint64 pid : pids)
        EXPECT_TRUE(eventually([&] { return processGone(pid); })) << pid;
    EXPECT_TRUE(crashes->list().isEmpty());
}

TEST_F(LifecycleTest, LoadServerTwiceMakesEachManagerOnceAndWakesEachServiceTwice)
{
    engine().loadServer();
    const Managers first = managers();
    engine().loadServer();
    EXPECT_EQ(managers(), first);

    // Four services woken by two loads make 8 messages. They arrive asynchronously, so the count
    // is waited for.
    ASSERT_TRUE(eventually([&] { return recorded("awakeServer").size() == 8; }));
    const QMap<qint64, int> seen = awakenings();
    QMap<qint64, int> expected;
    // Counting by pid also shows that no service was restarted: a new process would appear as an
    // extra key instead of raising the count to 2.
    for (const auto& m : first)
        expected[m->connectionToService()->processIdentifier()] = 2;
    EXPECT_EQ(seen, expected);
    EXPECT_GT(RepairFileManager::videoStartTime(), 0);
}

TEST_F(LifecycleTest, LoadServerWithTypeTouchesTheVideoStartTimeOnlyForVideoAndOnlyOnce)
{
    engine().loadServerWithType(PhotoRepair);
    EXPECT_EQ(RepairFileManager::videoStartTime(), 0);
    EXPECT_NE(engine().imageService(), nullptr);
    EXPECT_EQ(engine().videoService(), nullptr);

    engine().loadServerWithType(VideoRepair);
    const double first = RepairFileManager::videoStartTime();
    EXPECT_GT(first, 0);
    // A recognisable value: if either of the next two loads set the time again, 1000.0 would be
    // lost.
    RepairFileManager::setVideoStartTime(1000.0);
    engine().loadServerWithType(VideoRepair);
    engine().loadServer();
    EXPECT_EQ(RepairFileManager::videoStartTime(), 1000.0);
}

TEST_F(LifecycleTest, TerminateAllServiceKeepsTheManagersEndsTheProcessesAndReportsNoCrash)
{
    engine().loadServer();
    const Managers before = managers();
    std::vector<qint64> pids;
    for (const auto& m : before)
        pids.push_back(m->connectionToService()->processIdentifier());
    // Created before the request, so that it is in place when the first process ends.
    AskedEnds ends;
    engine().terminateAllService();
    EXPECT_EQ(managers(), before);
    for (size_t i = 0; i < pids.size(); ++i) {
        EXPECT_TRUE(eventually([&] { return processGone(pids[i]); })) << i;
        // The pid falls to 0 once the connection has noticed the end, yet the connection stays
        // valid. After a kill it would be invalidated.
        EXPECT_TRUE(eventually([&] { return before[i]->connectionToService()->processIdentifier() == 0; }));
        EXPECT_FALSE(before[i]->connectionToService()->isInvalidated());
    }
    // Every end taken as asked for: none of them can be reported later.
    QStringList all{videoName, imageName, audioName, documentName};
    // The four processes may end in any order, so the names are compared as a sorted list.
    all.sort();
    EXPECT_TRUE(eventually([&] { return ends.names().size() >= all.size(); }));
    EXPECT_EQ(ends.text(), all.join(", ").toStdString());
    EXPECT_TRUE(crashes->list().isEmpty());
    EXPECT_EQ(recorded("terminateService").size(), 4);
}

TEST_F(LifecycleTest, TerminateAllServiceWithoutManagersDoesNothing)
{
    engine().terminateAllService();
    EXPECT_TRUE(allNull(managers()));
    EXPECT_TRUE(recorded().isEmpty());
}

TEST_F(LifecycleTest, TwoThreadsMakingTheVideoManagerMakeOne)
{
    // A race does not show on every run, so it is tried twenty times, each time starting without a
    // manager.
    for (int round = 0; round < 20; ++round) {
        engine().killAllServer();
        std::atomic_bool go{false};
        auto make = [&] {
            // Both threads spin here until "go" is set, so they reach the engine as close together
            // as possible.
            while (!go)
                std::this_thread::yield();
            engine().loadServerWithType(VideoRepair);
            return engine().videoService();
        };
        auto a = runAsync(make);
        auto b = runAsync(make);
        go = true;
        const auto ma = a.get();
        const auto mb = b.get();
        ASSERT_NE(ma, nullptr);
        EXPECT_EQ(ma, mb) << "round " << round;
        EXPECT_EQ(engine().videoService(), ma);
    }
}

TEST_F(LifecycleTest, InitialisationMakesTheManagerAndWaitsForTheAnswer)
{
    const QString init = "initDocumentRepairSDKLog:logPath:tempPath:withReply:";
    script({{init, QJsonObject{{"reply", QJsonArray{5}}}}}); // not ready: only logged
    engine().initDocumentRepairSDK();
    ASSERT_NE(engine().documentService(), nullptr);
    // Read without waiting: the request is already recorded when the call returns, because the
    // call waits for the service's answer.
    EXPECT_EQ(recorded(init).size(), 1);
    EXPECT_TRUE(recorded("awakeServer").isEmpty()); // the request itself starts the service

    engine().initVideoRepairSDK("/src/holiday.mp4");
    EXPECT_GT(RepairFileManager::videoStartTime(), 0);
    const auto inits = recorded("initVideoRepairSDKLog:filePath:logPath:tempPath:withReply:");
    ASSERT_EQ(inits.size(), 1);
    // The arguments follow the order in the message's name, so index 1 is the file path after the
    // log argument.
    EXPECT_EQ(inits[0].value("args").toArray().at(1).toString(), "/src/holiday.mp4");
    EXPECT_TRUE(engine().videoService()->isNeedRetry());
}

TEST_F(LifecycleTest, SilentServiceReleasesTheInitialisationAfterThirtySeconds)
{
    // The clock is replaced before the request starts, so its time limit runs on the test's clock
    // and no real thirty seconds pass.
    installClock();
    script({{"initImageRepairSDKLog:logPath:tempPath:withReply:", QJsonObject{{"never", true}}}});
    // The call blocks until it is answered or released, so it runs on another thread while this
    // one moves the clock.
    auto done = runAsync([] { engine().initImageRepairSDK(); });
    advanceWhenWaiting(30s);
    EXPECT_TRUE(isReady(done));
    EXPECT_NE(engine().imageService(), nullptr); // kept: the caller goes on with its request
}

TEST_F(LifecycleTest, KillDuringInitialisationReleasesItAtOnce)
{
    installClock(); // never advanced
    const QString init = "initAudioRepairSDKLog:logPath:tempPath:withReply:";
    script({{init, QJsonObject{{"never", true}}}});
    auto done = runAsync([] { engine().initAudioRepairSDK(); });
    // Waiting until the service has the request makes sure that the kill comes during the wait and
    // not before it.
    ASSERT_TRUE(eventually([&] { return recorded(init).size() == 1; }));
    engine().killServer(AudioRepair);
    // The clock stands still, so the time limit can't be what released the call.
    EXPECT_TRUE(isReady(done));
    EXPECT_EQ(engine().audioService(), nullptr);
}

TEST_F(LifecycleTest, CleanEnvironmentRemovesTheSaveFoldersAndDropsEveryService)
{
    engine().loadServer();
    // The folder lies beside the temporary directory: for /a/b it would be /a/VideoRepairDataTmp.
    // It is created here so that its absence afterwards shows it was removed.
    const QString saveFolder = QFileInfo(Paths::temporaryDirectory()).absolutePath() + "/VideoRepairDataTmp";
    QDir().mkpath(saveFolder);
    engine().cleanEnvironment();
    EXPECT_TRUE(allNull(managers()));
    EXPECT_FALSE(QFileInfo::exists(saveFolder));
}
