/*
 * Drives a RepairServiceManager through its life: connect, initialise, time out, crash, restart,
 * invalidate. One group of tests runs the four service kinds against the registered services, the
 * other replaces a service by a scripted fake that can abort, stay silent or answer oddly.
 * Initialising blocks until an answer, so it runs on its own thread and the test watches a future.
 * Where the test clock is installed but never advanced, the time limit cannot be what ended the
 * wait, so the result must come from the event under test.
 */
#include "Manager/RepairServiceManager.h"

#include "ServiceConnectionSupport.h"

#include "Bundle.h"

#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

using namespace ServiceTest;

namespace {

// What differs between the service kinds: the name to connect with, the short name used for log
// files and crash reports, the temporary folder, and the initialisation to call. The parameterised
// tests read everything from here, so a new kind needs just one more entry.
struct Kind
{
    const char* label;
    QString serviceName;
    const char* shortName;
    const char* folder;
    std::function<void(RepairServiceManager&, std::function<void(bool)>)> init;
};

// The order matters: the fake service tests pick entries by index, 0 video, 1 image, 2 audio, 3
// document. The video path is also compared literally with the arguments the fake records, so both
// places must change together.
const Kind kinds[] = {
    {"video", videoName, "VideoRepairService", "VideoRepairDataTmp",
     [](RepairServiceManager& m, std::function<void(bool)> c) { m.initRepairVideoLog("/nowhere/holiday.mp4", c); }},
    {"image", imageName, "ImageRepairService", "ImageRepairDataTmp",
     [](RepairServiceManager& m, std::function<void(bool)> c) { m.initRepairImageLog(c); }},
    {"audio", audioName, "AudioRepairService", "AudioRepairDataTmp",
     [](RepairServiceManager& m, std::function<void(bool)> c) { m.initRepairAudioLog(c); }},
    {"document", documentName, "DocumentRepairService", "DocumentRepairDataTmp",
     [](RepairServiceManager& m, std::function<void(bool)> c) { m.initRepairDocumentLog(c); }},
};

// GoogleTest builds the test name from this, so labels must be unique and hold only letters,
// digits and underscores.
std::string kindLabel(const ::testing::TestParamInfo<Kind>& info)
{
    return info.param.label;
}

// Runs one initialisation on its own thread; the answer is what its completion received.
std::future<bool> initialiseAsync(const std::shared_ptr<RepairServiceManager>& m, const Kind& k)
{
    // The manager is held by value, so it outlives the thread's work; the kind is held by
    // reference, which works because callers pass table entries or the test's own parameter. The
    // future comes from std::async, so its destructor waits for the thread to finish.
    return runAsync([m, &k] {
        bool ready = true;
        int calls = 0;
        k.init(*m, [&](bool r) {
            ready = r;
            ++calls;
        });
        // Stricter than the completion's own answer: a completion that never ran, or ran twice,
        // also gives false. It has to have run by the time the initialisation returns, because the
        // count is read right here.
        return calls == 1 && ready;
    });
}

std::shared_ptr<RepairServiceManager> connected(const QString& name)
{
    auto m = std::make_shared<RepairServiceManager>();
    m->initServiceBundleID(name);
    return m;
}

class RealServiceTest : public Fixture, public ::testing::WithParamInterface<Kind>
{
};

} // namespace

TEST_P(RealServiceTest, InitialisesWithAPrivateTemporaryFolder)
{
    const Kind& k = GetParam();
    auto m = connected(k.serviceName);
    // The restart rule is off on a fresh manager, so the value checked after initialisation is one
    // the initialisation set.
    EXPECT_FALSE(m->isNeedRetry());
    auto ready = initialiseAsync(m, k);
    ASSERT_TRUE(isReady(ready));
    EXPECT_TRUE(ready.get());

    const QString folder = Paths::temporaryDirectory() + "/" + k.folder;
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask 07777 keeps the set-id and sticky bits as well as the permissions, so the folder
    // must be open to its owner and carry no special bit.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_TRUE(QFileInfo::exists(VyLog::shared().logPath() + "/" + k.shortName + ".log"));
    // Only the image and video initialisations turn on the restart rule.
    EXPECT_EQ(m->isNeedRetry(), k.folder == QLatin1String("VideoRepairDataTmp") || k.folder == QLatin1String("ImageRepairDataTmp"));
    EXPECT_FALSE(m->reoladServiceOnWait());
}

// A plain file already sits where the temporary folder should go. Initialisation must answer no,
// and must not delete or overwrite the file to make room.
TEST_P(RealServiceTest, TemporaryPathThatIsAFileGivesNoAndStaysUntouched)
{
    const Kind& k = GetParam();
    const QString blocker = Paths::temporaryDirectory() + "/" + k.folder;
    {
        // The inner scope closes the file, so its content is on disk before the service starts.
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("user data");
    }
    auto m = connected(k.serviceName);
    auto ready = initialiseAsync(m, k);
    ASSERT_TRUE(isReady(ready));
    EXPECT_FALSE(ready.get());
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "user data");
}

TEST_P(RealServiceTest, MissingExecutableGivesNoAtOnce)
{
    const Kind& k = GetParam();
    installClock(); // never advanced: only an immediate failure can end the wait
    // Registered before connecting, and undone for the next test by the fixture's TearDown.
    XPCConnection::registerService(k.serviceName, root.filePath("NoSuchService"));
    auto m = connected(k.serviceName);
    auto ready = initialiseAsync(m, k);
    ASSERT_TRUE(isReady(ready));
    EXPECT_FALSE(ready.get());
    // A service that could not be started has not crashed, so nothing is reported.
    EXPECT_TRUE(crashes->list().isEmpty());
}

TEST_P(RealServiceTest, ExitAfterTerminateServiceIsNoCrash)
{
    const Kind& k = GetParam();
    auto m = connected(k.serviceName);
    auto ready = initialiseAsync(m, k);
    ASSERT_TRUE(isReady(ready));
    ASSERT_TRUE(ready.get());
    // Taken while the service runs, because the connection gives 0 once the process has ended.
    const qint64 pid = m->connectionToService()->processIdentifier();
    ASSERT_GT(pid, 0);
    // Must exist before the service is told to end, since it collects log lines only during its
    // own lifetime.
    AskedEnds ends;
    m->remoteObjectProxy().terminateService();
    ASSERT_TRUE(eventually([&] { return m->connectionToService()->processIdentifier() == 0; }));
    // Signal 0 sends nothing and just probes the process id. A zombie would still answer 0, so a
    // failure means the process has ended and has been reaped.
    EXPECT_NE(::kill(pid_t(pid), 0), 0);
    // The next request starts the service again.
    auto again = initialiseAsync(m, k);
    ASSERT_TRUE(isReady(again));
    EXPECT_TRUE(again.get());
    // The end was taken as asked for: no report of it can come later.
    EXPECT_TRUE(eventually([&] { return !ends.names().isEmpty(); }));
    // The text joins one name per end, so equality with a single name also shows that the end was
    // logged once.
    EXPECT_EQ(ends.text(), k.serviceName.toStdString());
    EXPECT_TRUE(crashes->list().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, RealServiceTest, ::testing::ValuesIn(kinds), kindLabel);

class FakeServiceTest : public Fixture
{
};

// The fake aborts on the first initialisation. The waiter must get no, one crash report must
// appear, and the next initialisation on the same manager must start a new process.
TEST_F(FakeServiceTest, CrashDuringInitialisationFreesTheWaiterReportsOnceAndRestarts)
{
    useFake(videoName);
    installClock(); // never advanced
    const QString init = "initVideoRepairSDKLog:filePath:logPath:tempPath:withReply:";
    script({{init, QJsonObject{{"abort", true}}}});
    auto m = connected(videoName);

    auto first = initialiseAsync(m, kinds[0]);
    ASSERT_TRUE(isReady(first));
    EXPECT_FALSE(first.get());
    // The report is made from another thread after the waiter is released, so it has to be polled
    // for.
    ASSERT_TRUE(eventually([&] { return !crashes->list().isEmpty(); }));
    EXPECT_EQ(crashes->list(), QStringList{"VideoRepairService"});

    // The abort rule is replaced before the second attempt; otherwise the restarted fake would
    // abort again.
    script({{init, QJsonObject{{"reply", QJsonArray{0}}}}});
    auto second = initialiseAsync(m, kinds[0]);
    ASSERT_TRUE(isReady(second));
    EXPECT_TRUE(second.get());

    const auto inits = recorded(init);
    ASSERT_EQ(inits.size(), 2);
    // Both processes append to one record file. Different process ids prove a restart, and the
    // next check ties the connection to the newer process.
    EXPECT_NE(inits[0].value("pid"), inits[1].value("pid"));
    EXPECT_EQ(m->connectionToService()->processIdentifier(), inits[1].value("pid").toInteger());
    EXPECT_EQ(crashes->list().size(), 1);
}

TEST_F(FakeServiceTest, InitialisationSendsTheFoldersOfItsKind)
{
    useFake(videoName);
    auto m = connected(videoName);
    auto ready = initialiseAsync(m, kinds[0]);
    ASSERT_TRUE(isReady(ready));
    EXPECT_TRUE(ready.get()); // the fake answers 0
    const auto inits = recorded("initVideoRepairSDKLog:filePath:logPath:tempPath:withReply:");
    ASSERT_EQ(inits.size(), 1);
    // Compares the whole array, so the order counts too: resource folder, video path, log folder,
    // temporary folder.
    EXPECT_EQ(inits[0].value("args").toArray(),
              (QJsonArray{Bundle::resourceDirectory() + "/services/VideoRepairService", "/nowhere/holiday.mp4",
                          VyLog::shared().logPath(), Paths::temporaryDirectory() + "/VideoRepairDataTmp"}));
}

// One scripted reaction of the fake to the initialisation request, with the answer the manager
// should give for it.
struct InitAnswer
{
    const char* name;
    QJsonObject rule;
    bool ready;
};

class InitAnswerTest : public Fixture, public ::testing::WithParamInterface<InitAnswer>
{
};

TEST_P(InitAnswerTest, OnlyZeroMeansReady)
{
    useFake(audioName);
    installClock(); // never advanced: every one of these answers ends the wait by itself
    script({{"initAudioRepairSDKLog:logPath:tempPath:withReply:", GetParam().rule}});
    auto m = connected(audioName);
    auto ready = initialiseAsync(m, kinds[2]);
    ASSERT_TRUE(isReady(ready));
    EXPECT_EQ(ready.get(), GetParam().ready);
}

// Near misses of the single good answer, the number 0. For example 4294967296 is 2 to the power of
// 32 and would become 0 if cut to 32 bits, so it must be refused, not truncated. A process that
// exits with status 0 has not replied, so that is a no as well.
INSTANTIATE_TEST_SUITE_P(
    Answers, InitAnswerTest,
    ::testing::Values(InitAnswer{"zero", {{"reply", QJsonArray{0}}}, true},
                      InitAnswer{"five", {{"reply", QJsonArray{5}}}, false},
                      InitAnswer{"minus_one", {{"reply", QJsonArray{-1}}}, false},
                      InitAnswer{"text", {{"reply", QJsonArray{"0"}}}, false},
                      InitAnswer{"two_values", {{"reply", QJsonArray{0, 0}}}, false},
                      InitAnswer{"none", {{"reply", QJsonArray{}}}, false},
                      InitAnswer{"out_of_int_range", {{"reply", QJsonArray{4294967296.0}}}, false},
                      InitAnswer{"error_reply", {{"error", "unknown method"}}, false},
                      InitAnswer{"exit_zero", {{"exit", 0}}, false}),
    [](const ::testing::TestParamInfo<InitAnswer>& info) { return std::string(info.param.name); });

// Pins the limit to the millisecond: at 29999 ms the wait goes on, and one more makes 30000 and
// ends it.
TEST_F(FakeServiceTest, SilentServiceGivesNoOnceTheClockPassesThirtySeconds)
{
    useFake(imageName);
    installClock();
    script({{"initImageRepairSDKLog:logPath:tempPath:withReply:", QJsonObject{{"never", true}}}});
    auto m = connected(imageName);
    auto ready = initialiseAsync(m, kinds[1]);
    advanceWhenWaiting(29999ms);
    // These 100 ms are real time; the test clock stands still, so the initialisation is still
    // pending when the flag is read next.
    EXPECT_FALSE(isReady(ready, 100ms));
    EXPECT_TRUE(m->reoladServiceOnWait());
    clock->advance(1ms);
    ASSERT_TRUE(isReady(ready));
    EXPECT_FALSE(ready.get());
    EXPECT_FALSE(m->reoladServiceOnWait());
    // Running out of time is not a crash.
    EXPECT_TRUE(crashes->list().isEmpty());
}

// The first bundle id wins: a later one changes neither the connection nor its service name, and
// after invalidating, no id brings a connection back.
TEST_F(FakeServiceTest, InitialiseServiceBundleIDTwiceKeepsTheFirstConnection)
{
    useFake(videoName);
    auto m = connected(videoName);
    const auto first = m->connectionToService();
    m->initServiceBundleID(audioName);
    EXPECT_EQ(m->connectionToService(), first);
    EXPECT_EQ(first->serviceName(), videoName);
    m->invalidate();
    EXPECT_EQ(m->connectionToService(), nullptr);
    m->initServiceBundleID(videoName); // a manager never reconnects
    EXPECT_EQ(m->connectionToService(), nullptr);
}

TEST_F(FakeServiceTest, InvalidateDuringInitialisationFreesTheWaiterAtOnce)
{
    useFake(documentName);
    installClock(); // never advanced
    const QString init = "initDocumentRepairSDKLog:logPath:tempPath:withReply:";
    script({{init, QJsonObject{{"never", true}}}});
    auto m = connected(documentName);
    auto ready = initialiseAsync(m, kinds[3]);
    // The recorded request shows that the service is running and the initialisation is under way,
    // so the invalidation really hits a pending call.
    ASSERT_TRUE(eventually([&] { return recorded(init).size() == 1; }));
    const qint64 pid = recorded(init)[0].value("pid").toInteger();
    m->invalidate();
    ASSERT_TRUE(isReady(ready));
    EXPECT_FALSE(ready.get());
    // The service goes with its connection; a kill is no crash.
    EXPECT_TRUE(eventually([&] { return ::kill(pid_t(pid), 0) != 0; }));
    EXPECT_TRUE(crashes->list().isEmpty());

    auto after = initialiseAsync(m, kinds[3]); // no connection any more: fails at once
    ASSERT_TRUE(isReady(after));
    EXPECT_FALSE(after.get());
}
