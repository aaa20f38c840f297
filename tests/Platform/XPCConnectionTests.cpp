#include "TestPaths.h"
#include "XPCConnection.h"

#include "ServiceSocket.h"
#include "XPCWire.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QString echoName = QStringLiteral("test.mendquill.EchoService");

// How long a process may take to go away once it should: generous, since a loaded machine can be
// slow to schedule it; these tests check that it ends, not how fast.
constexpr auto exitLimit = 10000ms;

QString echoPath()
{
    return QString::fromUtf8(mqTestBinDir()) + QStringLiteral("/EchoService");
}

struct Outcome
{
    QJsonArray reply;
    QString error;
};

// One call's result, whichever handler it reaches.
struct Call
{
    std::promise<Outcome> promise;
    std::future<Outcome> future = promise.get_future();

    void send(XPCConnection& c, const QString& method, const QJsonArray& args)
    {
        c.send(method, args, [this](const QJsonArray& r) { promise.set_value({r, {}}); },
               [this](const QString& e) { promise.set_value({{}, e}); });
    }

    Outcome get()
    {
        EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
        return future.valid() && future.wait_for(0s) == std::future_status::ready ? future.get() : Outcome{{}, "timeout"};
    }
};

class XPCConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        XPCConnection::registerService(echoName, echoPath());
        // These tests crash services on purpose: their reports stay out of the user's home.
        XPCConnection::setCrashReportDirectory(QStringLiteral(""));
    }
    void TearDown() override { XPCConnection::registerService(echoName, {}); }
};

bool processGoneWithin(pid_t pid, std::chrono::milliseconds limit)
{
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0)
        return true; // already reaped
    pollfd p{pidfd, POLLIN, 0};
    const int r = ::poll(&p, 1, int(limit.count()));
    ::close(pidfd);
    return r == 1;
}

// Starts the echo service by hand, as the connection would, so a test can speak raw frames.
struct RawService
{
    pid_t pid = 0;
    int sock = -1;
    XPCWire::FrameReader reader;

    RawService() { sock = TestSupport::spawnService(echoPath(), &pid); }

    ~RawService()
    {
        if (sock >= 0)
            ::close(sock);
        ::kill(pid, SIGKILL);
        waitExit();
    }

    int waitExit()
    {
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    bool write(const QByteArray& bytes) { return XPCWire::writeAll(sock, bytes); }

    // The next message, or an empty object when the service closed the connection or said
    // nothing for a long while.
    QJsonObject next() { return TestSupport::nextMessage(sock, reader, int(exitLimit.count())); }

    QJsonObject call(qint64 id, const QString& method, const QJsonArray& args)
    {
        write(XPCWire::encode(QJsonObject{{"id", id}, {"method", method}, {"args", args}}));
        return next();
    }
};

} // namespace

TEST_F(XPCConnectionTest, RequestGetsItsReply)
{
    XPCConnection c(echoName);
    Call call;
    call.send(c, "echo:withReply:", QJsonArray{"a", 7, true});
    const Outcome o = call.get();
    EXPECT_TRUE(o.error.isEmpty()) << o.error.toStdString();
    EXPECT_EQ(o.reply, (QJsonArray{"a", 7, true}));
    EXPECT_GT(c.processIdentifier(), 0);
}

TEST_F(XPCConnectionTest, ConcurrentCallsAnsweredOutOfOrderReachTheirOwnHandlers)
{
    XPCConnection c(echoName);
    Call held, quick;
    held.send(c, "hold:withReply:", QJsonArray{"first"});
    quick.send(c, "echo:withReply:", QJsonArray{"second"});
    // The second call is answered while the first is still held by the service.
    EXPECT_EQ(quick.get().reply, QJsonArray{"second"});
    EXPECT_NE(held.future.wait_for(0s), std::future_status::ready);
    c.send("release", {});
    EXPECT_EQ(held.get().reply, QJsonArray{"first"});
}

TEST_F(XPCConnectionTest, UnknownMethodIsAnErrorAndTheServiceStaysUp)
{
    XPCConnection c(echoName);
    Call pid1, unknown, pid2;
    pid1.send(c, "pid:withReply:", {});
    const qint64 before = pid1.get().reply.at(0).toInteger();
    unknown.send(c, "noSuchThing:withReply:", QJsonArray{1});
    EXPECT_EQ(unknown.get().error, "unknown method noSuchThing:withReply:");
    pid2.send(c, "pid:withReply:", {});
    EXPECT_EQ(pid2.get().reply.at(0).toInteger(), before);
}

TEST_F(XPCConnectionTest, CrashMidCallIsAnInterruptionAndTheNextRequestRestarts)
{
    XPCConnection c(echoName);
    std::atomic_int interruptions{0}, invalidations{0};
    c.setInterruptionHandler([&] { ++interruptions; });
    c.setInvalidationHandler([&] { ++invalidations; });

    Call first;
    first.send(c, "pid:withReply:", {});
    const qint64 oldPid = first.get().reply.at(0).toInteger();

    Call dying;
    dying.send(c, "crashDuring:withReply:", {});
    EXPECT_EQ(dying.get().error, XPCConnection::interruptedError);
    EXPECT_EQ(interruptions.load(), 1);
    EXPECT_EQ(c.processIdentifier(), 0);
    EXPECT_TRUE(processGoneWithin(pid_t(oldPid), exitLimit));

    Call again;
    again.send(c, "pid:withReply:", {});
    const Outcome o = again.get();
    ASSERT_TRUE(o.error.isEmpty());
    EXPECT_NE(o.reply.at(0).toInteger(), oldPid);
    EXPECT_EQ(invalidations.load(), 0);
}

TEST_F(XPCConnectionTest, MissingExecutableIsAnInvalidation)
{
    XPCConnection::registerService(echoName, QString::fromUtf8(mqTestBinDir()) + QStringLiteral("/NoSuchService"));
    XPCConnection c(echoName);
    std::atomic_int invalidations{0};
    c.setInvalidationHandler([&] { ++invalidations; });
    Call call;
    call.send(c, "echo:withReply:", {});
    EXPECT_EQ(call.get().error, XPCConnection::invalidError);
    EXPECT_EQ(invalidations.load(), 1);
    EXPECT_TRUE(c.isInvalidated());

    Call later; // a request on an invalid connection fails at once, the handler runs only once
    later.send(c, "echo:withReply:", {});
    EXPECT_EQ(later.get().error, XPCConnection::invalidError);
    EXPECT_EQ(invalidations.load(), 1);
}

TEST_F(XPCConnectionTest, InvalidateFailsPendingCallsAndEndsTheService)
{
    XPCConnection c(echoName);
    Call pid;
    pid.send(c, "pid:withReply:", {});
    const auto servicePid = pid_t(pid.get().reply.at(0).toInteger());
    Call pending;
    pending.send(c, "hold:withReply:", QJsonArray{"never"});
    c.invalidate();
    EXPECT_EQ(pending.get().error, XPCConnection::invalidError);
    EXPECT_TRUE(processGoneWithin(servicePid, exitLimit));
}

TEST_F(XPCConnectionTest, DefaultExecutableIsTheLastNameComponentInLibexec)
{
    XPCConnection::registerService(echoName, {});
    EXPECT_TRUE(XPCConnection::executableForService("com.example.VideoRepairService")
                    .endsWith("/libexec/mendquill/VideoRepairService"));
    EXPECT_TRUE(XPCConnection::executableForService("com.example.").isEmpty());
    EXPECT_TRUE(XPCConnection::executableForService("com.example/..").isEmpty());
}

TEST(XPCListenerTest, ServiceExitsWhenTheConnectionCloses)
{
    RawService s;
    ASSERT_TRUE(s.write(XPCWire::encode(QJsonObject{{"id", 1}, {"method", "echo:withReply:"}, {"args", QJsonArray{}}})));
    // Wait for the reply, so the service is surely up and serving when we hang up.
    char reply[256];
    ASSERT_GT(::read(s.sock, reply, sizeof reply), 0);
    ::close(s.sock);
    s.sock = -1;
    ASSERT_TRUE(processGoneWithin(s.pid, exitLimit));
    EXPECT_EQ(s.waitExit(), 0);
}

struct MalformedCase
{
    const char* name;
    QByteArray bytes;
};

class XPCListenerMalformed : public ::testing::TestWithParam<MalformedCase>
{
};

TEST_P(XPCListenerMalformed, ClosesTheConnectionWithoutCrashing)
{
    RawService s;
    ASSERT_TRUE(s.write(GetParam().bytes));
    ASSERT_TRUE(processGoneWithin(s.pid, exitLimit));
    EXPECT_EQ(s.waitExit(), 1); // a clean exit, not a signal
}

static QByteArray frameOf(const QByteArray& body)
{
    const auto n = quint32(body.size());
    QByteArray f;
    f.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    return f + body;
}

INSTANTIATE_TEST_SUITE_P(
    Frames, XPCListenerMalformed,
    ::testing::Values(MalformedCase{"oversized_length", QByteArray("\x7f\xff\xff\xff", 4)},
                      MalformedCase{"invalid_json", frameOf("{not json")},
                      MalformedCase{"not_an_object", frameOf("[1,2,3]")},
                      MalformedCase{"method_not_a_string", frameOf(R"({"id":1,"method":5,"args":[]})")},
                      MalformedCase{"args_missing", frameOf(R"({"id":1,"method":"echo:withReply:"})")}),
    [](const auto& info) { return std::string(info.param.name); });

// A request that does not fit its method's signature is answered with an error and the service
// goes on; a request without a reply block is refused without an answer.
struct SignatureCase
{
    const char* name;
    QJsonObject request;
    QString error; // empty: no answer
};

class XPCListenerSignature : public ::testing::TestWithParam<SignatureCase>
{
};

TEST_P(XPCListenerSignature, MismatchIsRefusedAndTheServiceStaysUp)
{
    const SignatureCase& c = GetParam();
    RawService s;
    ASSERT_TRUE(s.write(XPCWire::encode(c.request)));
    if (!c.error.isEmpty()) {
        EXPECT_EQ(s.next(), (QJsonObject{{"id", 5}, {"error", c.error}}));
    }
    // Still up; and had the refused request been answered, that answer would come first here.
    EXPECT_EQ(s.call(6, "echo:withReply:", {"up"}), (QJsonObject{{"id", 6}, {"reply", QJsonArray{"up"}}}));
    EXPECT_EQ(s.call(7, "typed:count:withReply:", {"a", true, -2147483647 - 1}),
              (QJsonObject{{"id", 7}, {"reply", QJsonArray{"a", true, -2147483647 - 1}}}));
}

namespace {

QJsonObject typed(const QJsonArray& args, QJsonValue id = 5)
{
    QJsonObject r{{"method", "typed:count:withReply:"}, {"args", args}};
    if (!id.isUndefined())
        r.insert("id", id);
    return r;
}

const QString typedRefused = QStringLiteral("invalid arguments for typed:count:withReply:");

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Requests, XPCListenerSignature,
    ::testing::Values(SignatureCase{"wrong_type", typed({"a", "true", 3}), typedRefused},
                      SignatureCase{"too_few", typed({"a", true}), typedRefused},
                      SignatureCase{"too_many", typed({"a", true, 3, 4}), typedRefused},
                      SignatureCase{"null", typed({"a", true, QJsonValue()}), typedRefused},
                      SignatureCase{"fraction", typed({"a", true, 1.5}), typedRefused},
                      SignatureCase{"beyond_32_bits", typed({"a", true, 2147483648.0}), typedRefused},
                      SignatureCase{"reply_id_on_a_method_without_reply", QJsonObject{{"id", 5}, {"method", "quiet"}, {"args", QJsonArray{}}},
                                    "invalid arguments for quiet"},
                      SignatureCase{"no_reply_id_on_a_method_with_reply", typed({"a", true, 3}, QJsonValue::Undefined), {}},
                      SignatureCase{"unknown_method", QJsonObject{{"id", 5}, {"method", "nothing:withReply:"}, {"args", QJsonArray{}}},
                                    "unknown method nothing:withReply:"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(XPCListenerTest, WorkerRunsJobsInOrderWhileTheReaderGoesOnAnswering)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString first = dir.filePath("first");
    const QString second = dir.filePath("second");
    QFile(second).open(QIODevice::WriteOnly); // the second job could finish at once
    RawService s;
    auto request = [](qint64 id, const QString& path) {
        return XPCWire::encode(QJsonObject{{"id", id}, {"method", "waitFor:withReply:"}, {"args", QJsonArray{path}}});
    };
    ASSERT_TRUE(s.write(request(1, first)));
    ASSERT_TRUE(s.write(request(2, second)));
    // The reader is not held up by the job on the worker.
    EXPECT_EQ(s.call(3, "echo:withReply:", {"quick"}), (QJsonObject{{"id", 3}, {"reply", QJsonArray{"quick"}}}));
    QFile(first).open(QIODevice::WriteOnly);
    EXPECT_EQ(s.next().value("id"), 1);
    EXPECT_EQ(s.next().value("id"), 2);
}

namespace {

QStringList crashReportsIn(const QString& dir)
{
    return QDir(dir).entryList({QStringLiteral("*.crash")}, QDir::Files, QDir::Name);
}

QByteArray readAllOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class CrashReportTest : public XPCConnectionTest
{
protected:
    void SetUp() override
    {
        XPCConnectionTest::SetUp();
        ASSERT_TRUE(m_reports.isValid());
        XPCConnection::setCrashReportDirectory(m_reports.path() + QStringLiteral("/DiagnosticReports"));
    }
    void TearDown() override
    {
        XPCConnection::setCrashReportDirectory(QString());
        XPCConnectionTest::TearDown();
    }
    QString reportsDir() const { return m_reports.path() + QStringLiteral("/DiagnosticReports"); }

    QTemporaryDir m_reports;
};

} // namespace

TEST_F(CrashReportTest, CrashWritesAReportBeforeTheInterruptionIsReported)
{
    XPCConnection c(echoName);
    Call first;
    first.send(c, "pid:withReply:", {});
    const qint64 pid = first.get().reply.at(0).toInteger();

    QStringList seenByHandler;
    std::promise<void> interrupted;
    c.setInterruptionHandler([&] {
        seenByHandler = crashReportsIn(reportsDir());
        interrupted.set_value();
    });
    c.send("crash", {});
    ASSERT_EQ(interrupted.get_future().wait_for(10s), std::future_status::ready);
    ASSERT_EQ(seenByHandler.size(), 1);
    const QString name = seenByHandler.first();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^EchoService_\\d{4}-\\d{2}-\\d{2}-\\d{6}\\.crash$")).match(name).hasMatch())
        << name.toStdString();
    const QString path = reportsDir() + QLatin1Char('/') + name;
    const QByteArray text = readAllOf(path);
    EXPECT_TRUE(text.contains("[" + QByteArray::number(pid) + "]")) << text.constData();
    EXPECT_TRUE(text.contains("signal 6 (SIGABRT)")) << text.constData();
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
}

TEST_F(CrashReportTest, ReportCarriesTheExitCodeAndTheEndOfStandardError)
{
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString script = bin.path() + QStringLiteral("/ScriptService");
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nhead -c 20000 /dev/zero | tr '\\0' 'x' >&2\necho 'last words' >&2\nexit 3\n");
    }
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    XPCConnection::registerService(echoName, script);

    XPCConnection c(echoName);
    std::promise<void> interrupted;
    c.setInterruptionHandler([&] { interrupted.set_value(); });
    Call call;
    call.send(c, "echo:withReply:", {});
    EXPECT_EQ(call.get().error, XPCConnection::interruptedError);
    ASSERT_EQ(interrupted.get_future().wait_for(10s), std::future_status::ready);

    const QStringList reports = crashReportsIn(reportsDir());
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports.first().startsWith("EchoService_"));
    const QByteArray text = readAllOf(reportsDir() + QLatin1Char('/') + reports.first());
    EXPECT_TRUE(text.contains("exit code 3")) << text.left(400).constData();
    EXPECT_TRUE(text.contains("last words\n"));
    // Only the end is kept.
    EXPECT_LT(text.count('x'), 20000);
}

TEST_F(CrashReportTest, InvalidatingWritesNoReportAndAnEmptyFolderSettingTurnsReportsOff)
{
    {
        XPCConnection c(echoName);
        Call call;
        call.send(c, "pid:withReply:", {});
        call.get();
        c.invalidate();
    }
    EXPECT_TRUE(crashReportsIn(reportsDir()).isEmpty());

    XPCConnection::setCrashReportDirectory(QStringLiteral(""));
    XPCConnection c(echoName);
    std::promise<void> interrupted;
    c.setInterruptionHandler([&] { interrupted.set_value(); });
    c.send("crash", {});
    ASSERT_EQ(interrupted.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(crashReportsIn(reportsDir()).isEmpty());
}
