// The engine client with the built helper server and the built engine: a real photo job from
// launch to end code, and that neither a quit nor a killed application leaves a process behind.
#include "Model/ModelHttpHelper.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTcpServer>

#include <csignal>
#include <cstdio>
#include <mutex>
#include <unistd.h>

#include "Model/FileModel.h"
#include "Model/GeneralProgress.h"
#include "Model/QeZirozazevData.h"
#include "Model/RepairFileType.h"
#include "RealEngineSupport.h"
#include "TestSupport.h"
#include "UserDefaults.h"
#include "Utilities/Utilities.h"
#include "WindowController/ExportWindowController.h"
#include "Workspace.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

namespace {

// Its presence marks a process as the launching child; its value is the folder that child works
// in.
constexpr char kChildVariable[] = "MENDQUILL_TEST_LAUNCHING_CHILD";

// Collects the end of a job for a test that polls. Flag and code are set under one lock, so once
// ended() is true, code() returns the final code, whichever thread made the call.
class Recorder : public ModelHttpHelperProgress
{
public:
    bool MoXingHttpHelperIsEnd(bool end, qint64 code, double) override
    {
        std::lock_guard lock(m_mutex);
        // Progress calls with end false change nothing.
        if (end) {
            m_ended = true;
            m_code = code;
        }
        return true;
    }
    bool ended() const
    {
        std::lock_guard lock(m_mutex);
        return m_ended;
    }
    qint64 code() const
    {
        std::lock_guard lock(m_mutex);
        return m_code;
    }

private:
    mutable std::mutex m_mutex;
    bool m_ended = false;
    // Differs from 0, the code a finished job is expected to give, so a job without an end can't
    // pass for a success.
    qint64 m_code = -1;
};

// "pid (comm) state ppid ...": comm may hold spaces, so the fields are read after the last ')'.
struct ProcStat
{
    char state = 0;
    pid_t ppid = 0;
};

// Returns false for a pid that isn't positive, a process that is gone (its /proc entry no longer
// opens) or a line that doesn't parse; out is then left untouched.
bool readStat(pid_t pid, ProcStat& out)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // For "42 (a) b) S 7 1" the last ')' leaves "S 7 1", so the state is 'S' and the parent 7.
    // Splitting the whole line at spaces would shift the fields.
    const int close = line.lastIndexOf(')');
    if (close < 0)
        return false;
    const QList<QByteArray> fields = line.mid(close + 1).trimmed().split(' ');
    if (fields.size() < 2 || fields.at(0).isEmpty())
        return false;
    out.state = fields.at(0).at(0);
    out.ppid = pid_t(fields.at(1).toInt());
    return true;
}

// A killed process stays in /proc as a zombie until its parent reaps it. Counting 'Z' as dead
// keeps the waits below from hanging on that.
bool alive(pid_t pid)
{
    ProcStat s;
    return readStat(pid, s) && s.state != 'Z';
}

// Living processes whose parent is pid.
QList<pid_t> childrenOf(pid_t pid)
{
    QList<pid_t> children;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t candidate = pid_t(name.toInt(&number));
        ProcStat s;
        // Names such as "self" fail the number test, and a process that exits between the listing
        // and this read is skipped because readStat fails.
        if (number && readStat(candidate, s) && s.ppid == pid && s.state != 'Z')
            children.append(candidate);
    }
    return children;
}

// An unreadable file gives an empty array instead of a hash.
QByteArray digest(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256) : QByteArray();
}

class RealEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping here keeps the test body from running, but TearDown still runs.
        if (!RealEngine::isBuilt(RealEngine::Packages::photo))
            GTEST_SKIP() << "the engine's server or model package is not built";
        ASSERT_TRUE(RealEngine::install(RealEngine::Packages::photo));
    }
    void TearDown() override
    {
        // Nothing of a failed run may outlive the test.
        if (const qint64 pid = ModelHttpHelper::websocketProcessId(); pid > 0 && alive(pid_t(pid)))
            ::kill(pid_t(pid), SIGKILL);
        // The setting lives in the shared defaults, so it is dropped here to keep it out of the
        // next case.
        UserDefaults::standard().removeObject(QStringLiteral("AIEngineServerAddress"));
    }

    // Writes a 64x64 picture to in, in the format its suffix names, and describes the job that
    // enlarges it. The picture is written at once, before any job starts.
    std::shared_ptr<QeZirozazevData> photoJob(const QString& in, const QString& out)
    {
        QImage image(64, 64, QImage::Format_RGB888);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                image.setPixelColor(x, y, QColor(x * 4, y * 4, (x ^ y) * 4));
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
        EXPECT_TRUE(image.save(in));
        auto job = std::make_shared<QeZirozazevData>();
        job->setSid(11);
        job->setIsPhoto(true);
        job->setInpath(in);
        job->setOutpath(out);
        // The size asked for: twice the photo's.
        job->setWidth(128);
        job->setHeight(128);
        job->setScale(2);
        job->setType(4);
        return job;
    }
    // The slowest job there is, the face model at x4: its engine runs for seconds.
    std::shared_ptr<QeZirozazevData> slowPhotoJob(const QString& in, const QString& out)
    {
        auto job = photoJob(in, out);
        job->setType(3);
        job->setScale(4);
        // The size has to agree with the scale: 64 * 4 = 256.
        job->setWidth(256);
        job->setHeight(256);
        return job;
    }
    // Kills the recorded server through the client; true when the kill was sent.
    static bool quit()
    {
        // Two flags, because the callback may also report that nothing was killed: done ends the
        // wait, killed carries the result. Without an answer within 10 seconds the function
        // returns false.
        bool done = false;
        bool killed = false;
        ModelHttpHelper::killWebsocket([&](bool k) {
            killed = k;
            done = true;
        });
        return TestSupport::waitUntil([&] { return done; }, 10000) && killed;
    }
};

// Runs in the child process of KilledApplicationLeavesNeitherServerNorEngine: launches the server
// as the application does, reports its pid and waits to be killed.
TEST_F(RealEngineTest, DISABLED_LaunchingChild)
{
    if (qEnvironmentVariableIsEmpty(kChildVariable))
        GTEST_SKIP() << "runs only as the child of another test";
    bool answered = false;
    ModelHttpHelper::asynStartWebSocketsHelperHander([&answered](qint64 code) {
        // Another code leaves the flag unset, so a failed start shows as a timeout of the wait
        // below.
        if (code == 0)
            answered = true;
    });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return answered; }, 30000));
    const QString dir = qEnvironmentVariable(kChildVariable);
    auto job = slowPhotoJob(dir + QStringLiteral("/in.png"), dir + QStringLiteral("/out.png"));
    auto recorder = std::make_shared<Recorder>();
    ModelHttpHelper::startPhotoct(job, recorder);
    // The parent test looks for this exact "server " prefix and reads the pid behind it.
    std::printf("server %lld\n", ModelHttpHelper::websocketProcessId());
    // Standard output is a pipe here and therefore fully buffered; without the flush the line
    // would stay in this process during the long wait.
    std::fflush(stdout);
    // The condition can't become true, so this just keeps the process running until the parent
    // kills it, or for 120 seconds if it doesn't.
    TestSupport::waitUntil([] { return false; }, 120000);
}

TEST_F(RealEngineTest, PhotoJobRunsToItsEndAndQuitLeavesNoProcess)
{
    const QString in = ModelHttpHelper::dataPath() + QStringLiteral("/../in.png");
    const QString out = ModelHttpHelper::dataPath() + QStringLiteral("/../out.png");
    auto job = photoJob(in, out);
    // Taken before the job starts, so the later comparison shows that the job left its input
    // unchanged.
    const QByteArray before = digest(in);
    auto recorder = std::make_shared<Recorder>();

    ModelHttpHelper::startPhotoct(job, recorder);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return recorder->ended(); }, 120000));
    EXPECT_EQ(recorder->code(), 0);
    EXPECT_EQ(QImage(out).size(), QSize(128, 128));
    EXPECT_EQ(digest(in), before);

    const pid_t server = pid_t(ModelHttpHelper::websocketProcessId());
    ASSERT_GT(server, 0);
    ASSERT_TRUE(alive(server));
    // Collected before the quit: once the server is dead its children get another parent and can't
    // be found through its pid. The list may be empty if the engine has already exited.
    const QList<pid_t> engines = childrenOf(server);

    EXPECT_TRUE(quit());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !alive(server); }, 10000));
    for (pid_t engine : engines)
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !alive(engine); }, 10000)) << engine;
    // Looks at this process's own children as well, which catches a helper other than the recorded
    // server.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return childrenOf(::getpid()).isEmpty(); }, 10000));
}

TEST_F(RealEngineTest, QuitDuringAJobLeavesNeitherServerNorEngine)
{
    const QString in = ModelHttpHelper::dataPath() + QStringLiteral("/../in.png");
    const QString out = ModelHttpHelper::dataPath() + QStringLiteral("/../out.png");
    auto recorder = std::make_shared<Recorder>();
    ModelHttpHelper::startPhotoct(slowPhotoJob(in, out), recorder);
    QList<pid_t> engines;
    // The condition also stores the engines it saw, so the list is filled when the wait succeeds.
    // The pid is tested first because on Linux the first system processes have parent 0, and
    // childrenOf(0) would return those.
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        const qint64 server = ModelHttpHelper::websocketProcessId();
        return server > 0 && !(engines = childrenOf(pid_t(server))).isEmpty();
    }, 30000));
    const pid_t server = pid_t(ModelHttpHelper::websocketProcessId());

    EXPECT_TRUE(quit());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !alive(server); }, 10000));
    for (pid_t engine : engines)
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !alive(engine); }, 10000)) << engine;
    EXPECT_TRUE(TestSupport::waitUntil([&] { return childrenOf(::getpid()).isEmpty(); }, 10000));
}

TEST_F(RealEngineTest, KilledApplicationLeavesNeitherServerNorEngine)
{
    const QString dir = ModelHttpHelper::dataPath() + QStringLiteral("/../child");
    ASSERT_TRUE(QDir().mkpath(dir));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Made absolute so that the child doesn't depend on its working directory to find the folder.
    environment.insert(QString::fromLatin1(kChildVariable), QDir(dir).absolutePath());
    child.setProcessEnvironment(environment);
    // Runs this same executable with one test selected. The filter alone isn't enough, since gtest
    // leaves out names starting with DISABLED_ unless told to run them.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=RealEngineTest.DISABLED_LaunchingChild")});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray line;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        // gtest prints its own lines to the same pipe, so lines are read until the one with the
        // pid. The wait also ends when the child has stopped, so an early exit doesn't cost the
        // full 60 seconds.
        while (child.canReadLine()) {
            line = child.readLine().trimmed();
            if (line.startsWith("server "))
                return true;
        }
        return child.state() == QProcess::NotRunning;
    }, 60000));
    // "server " is 7 characters, so "server 4321" gives 4321. Text that is no number gives 0,
    // which the next check rejects.
    const pid_t server = pid_t(line.mid(7).toInt());
    ASSERT_GT(server, 0) << child.readAllStandardOutput().constData();
    ASSERT_TRUE(alive(server));
    // The child's job is slow, so its engine is caught while it runs.
    QList<pid_t> engines;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !(engines = childrenOf(server)).isEmpty(); }, 30000));

    ::kill(pid_t(child.processId()), SIGKILL);
    // SIGKILL lets the child run no cleanup, so its TearDown can't have ended the server. The
    // checks below thus show that server and engine stop without the application's help. Waiting
    // here also reaps the child.
    child.waitForFinished();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !alive(server); }, 10000));
    for (pid_t engine : engines)
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !alive(engine); }, 10000)) << engine;
}

} // namespace

// A photo saved through the export sheet's engine run lands under its final name, and nothing else
// is left in the folder.
TEST_F(RealEngineTest, ExportSheetSavesAnEnhancedPhoto)
{
    QWidget main;
    main.resize(800, 600);
    Utilities::setMainWindow(&main);
    Utilities::setCurrentFunction(PhotoRepair);
    // Reports 2^40 bytes free for every path, so the result doesn't depend on the disk of the
    // machine.
    Utilities::setFreeSpaceSourceForTesting([](const QString&) { return std::optional<quint64>(quint64(1) << 40); });
    QList<QUrl> opened;
    // Records the address instead of opening it on the desktop. The handler refers to a local
    // list, so it has to be removed before this function returns.
    Workspace::setOpenHandlerForTesting([&](const QUrl& url) {
        opened << url;
        return true;
    });
    const QString root = ModelHttpHelper::dataPath() + QStringLiteral("/../export-try");
    ASSERT_TRUE(QDir().mkpath(root));
    const QString source = root + QStringLiteral("/a.jpg");
    // Called for the picture it writes; the returned job is dropped, as the sheet sets up its own
    // run.
    photoJob(source, QString());
    auto model = FileModel::create();
    model->setFilePath(source);
    model->setSize(QSizeF(64, 64));
    model->setSelectedModel(4);
    auto* sheet = new ExportWindowController;
    sheet->setFileType(4);
    sheet->setIsSpeed(false);
    sheet->setExportPath(root + QStringLiteral("/chosen"));
    sheet->setEnhancedFolderpath(QString());
    sheet->setFileModels({model});
    sheet->startExportEnhanceImage();
    // Turns null if the sheet is deleted, so the polling condition doesn't touch a dead object.
    // The name hides the function alive() in this scope.
    const QPointer<ExportWindowController> alive = sheet;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return alive && alive->showsFinishPane(); }, 120000));
    const QString folder = root + QStringLiteral("/chosen/") + Utilities::bundelName();
    EXPECT_EQ(sheet->succeedCount(), 1u);
    EXPECT_EQ(model->enhancedFilePaths(), folder + QStringLiteral("/a_enhanced.jpg"));
    EXPECT_EQ(QImage(model->enhancedFilePaths()).size(), QSize(128, 128));
    // Hidden entries are listed too, so a leftover temporary file with a leading dot would fail
    // this.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"a_enhanced.jpg"});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !opened.isEmpty(); }, 5000));
    sheet->closeAction();
    TestSupport::flushEvents();
    // These settings outlive the test, while the list and the window they refer to are locals.
    // They are cleared after the sheet has closed and its pending events have run.
    Workspace::setOpenHandlerForTesting({});
    Utilities::setFreeSpaceSourceForTesting({});
    Utilities::setMainWindow(nullptr);
    Utilities::setCurrentSheet(nullptr);
    EXPECT_TRUE(quit());
}
