// The engine's loopback server, run for real with a scripted engine: who it serves, how it runs
// one job at a time, and that nothing of it outlives a quit or a killed parent.
#include "EngineProcesses.h"
#include "TestSupport.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>

using namespace EngineProcesses;

namespace {

constexpr char kToken[] = "0123456789abcdef0123456789abcdef";

// The scripted engine: behaves as the "mode" file beside it says, leaves its pid, arguments and
// environment beside it.
constexpr char kScript[] = R"(#!/bin/sh
here=$(dirname "$0")
echo $$ > "$here/engine.pid.tmp" && mv "$here/engine.pid.tmp" "$here/engine.pid"
printf '%s\n' "$@" > "$here/args"
env > "$here/env"
case $(cat "$here/mode") in
ok) echo "file_count 2"; echo "progress 50"; echo "file_end_count 2"; echo "endCode 0" ;;
hang) echo "file_count 3"; echo "progress 10"; exec sleep 60 ;;
crash) echo "progress 20"; kill -9 $$ ;;
silent) exit 0 ;;
esac
)";

class HelperServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_logs = m_dir.filePath(QStringLiteral("logs"));
        QDir().mkpath(m_logs);
        m_engine = m_dir.filePath(QStringLiteral("engine.sh"));
        QFile script(m_engine);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(kScript);
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setMode("ok");
    }

    void TearDown() override
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.kill();
            m_server.waitForFinished();
        }
        if (const pid_t pid = enginePid(); alive(pid))
            ::kill(pid, SIGKILL);
    }

    void setMode(const char* mode)
    {
        QFile f(m_dir.filePath(QStringLiteral("mode")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(mode);
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MENDQUILL_ENGINE_TOKEN"), QString::fromLatin1(kToken));
        return env;
    }

    QStringList serverArguments() const
    {
        return {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--engine"), m_engine, QStringLiteral("--log-folder"), m_logs};
    }

    // The port from the server's first line, or 0.
    static int portFrom(QProcess& process)
    {
        TestSupport::waitUntil([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, 10000);
        const QByteArray line = process.readLine().trimmed();
        const int colon = line.lastIndexOf(':');
        return line.startsWith("webSocketsHelper listening on 127.0.0.1:") ? line.mid(colon + 1).toInt() : 0;
    }

    void launch()
    {
        m_server.setProcessEnvironment(environment());
        m_server.start(serverPath(), serverArguments());
        ASSERT_TRUE(m_server.waitForStarted());
        m_port = portFrom(m_server);
        ASSERT_GT(m_port, 0);
    }

    httplib::Result post(const std::string& path, const QJsonObject& body, const char* token = kToken,
        const char* type = "application/json")
    {
        httplib::Client client("127.0.0.1", m_port);
        httplib::Headers headers;
        if (token)
            headers.emplace("X-Mendquill-Token", token);
        return client.Post(path, headers, QJsonDocument(body).toJson().toStdString(), type);
    }

    QJsonObject progress()
    {
        const auto r = post("/progress", {{QStringLiteral("None"), QStringLiteral("None")}});
        return r ? object(QByteArray::fromStdString(r->body)) : QJsonObject();
    }

    QJsonObject startBody(qint64 sid = 7) const
    {
        return {{QStringLiteral("start_qezirozazev_path"), m_engine},
            {QStringLiteral("qezirozazev_log_path"), m_logs + QStringLiteral("/2026-12-16qezirozazev.log")},
            {QStringLiteral("sid"), sid}, {QStringLiteral("inpath"), QStringLiteral("/in.png")},
            {QStringLiteral("outpath"), QStringLiteral("/out.png")}, {QStringLiteral("width"), 128}, {QStringLiteral("height"), 96},
            {QStringLiteral("scale"), 2}, {QStringLiteral("type_target"), QStringLiteral("photo")},
            {QStringLiteral("faceRefinement"), false}, {QStringLiteral("modeNameList"), QJsonArray {QStringLiteral("KX_GENERAL")}},
            {QStringLiteral("inPicZoomOutValue"), 0}};
    }

    QString startResult(const QJsonObject& body)
    {
        const auto r = post("/start", body);
        return r ? object(QByteArray::fromStdString(r->body)).value(QStringLiteral("result")).toString() : QString();
    }

    pid_t enginePid() const
    {
        QFile f(m_dir.filePath(QStringLiteral("engine.pid")));
        return f.open(QIODevice::ReadOnly) ? pid_t(f.readAll().trimmed().toInt()) : 0;
    }

    // Waits for the scripted engine of this start to leave its pid.
    pid_t waitForEngine()
    {
        TestSupport::waitUntil([&] { return alive(enginePid()) && progress().value(QStringLiteral("progress")).toDouble() > 0; }, 10000);
        return enginePid();
    }

    QJsonObject waitForEnd()
    {
        QJsonObject p;
        TestSupport::waitUntil([&] { p = progress(); return p.contains(QStringLiteral("endCode")); }, 10000);
        return p;
    }

    QTemporaryDir m_dir;
    QString m_logs;
    QString m_engine;
    QProcess m_server;
    int m_port = 0;
};

TEST_F(HelperServerTest, RefusesWhatDoesNotComeFromItsApplication)
{
    launch();
    struct Row {
        const char* name;
        const char* method;
        const char* path;
        const char* token;
        const char* type;
        int status;
    };
    const Row rows[] = {
        {"no-token", "POST", "/progress", nullptr, "application/json", 403},
        {"wrong-token", "POST", "/progress", "0123456789abcdef0123456789abcdeX", "application/json", 403},
        {"short-token", "POST", "/progress", "0123", "application/json", 403},
        {"form-post", "POST", "/start", kToken, "text/plain", 415},
        {"json-lookalike", "POST", "/progress", kToken, "application/jsonp", 415},
        {"json-with-charset", "POST", "/progress", kToken, "application/json; charset=utf-8", 200},
        {"get", "GET", "/progress", kToken, "application/json", 405},
        {"unknown-path", "POST", "/shell", kToken, "application/json", 404},
        {"served", "POST", "/progress", kToken, "application/json", 200},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        httplib::Client client("127.0.0.1", m_port);
        httplib::Headers headers;
        if (row.token)
            headers.emplace("X-Mendquill-Token", row.token);
        const auto r = std::string(row.method) == "GET" ? client.Get(row.path, headers)
                                                        : client.Post(row.path, headers, QJsonDocument(startBody()).toJson().toStdString(), row.type);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, row.status);
    }
    httplib::Client client("127.0.0.1", m_port);
    const auto garbage = client.Post("/progress", {{"X-Mendquill-Token", kToken}}, "not json", "application/json");
    ASSERT_TRUE(garbage);
    EXPECT_EQ(garbage->status, 400);
    // None of that started anything.
    EXPECT_EQ(progress().value(QStringLiteral("endCode")).toInt(), 770);
    EXPECT_EQ(enginePid(), 0);
}

TEST_F(HelperServerTest, StartRefusesAnotherEngineOrLogFolderAndMalformedJobs)
{
    launch();
    const QString other = m_dir.filePath(QStringLiteral("other.sh"));
    QFile::copy(m_engine, other);
    struct Row {
        const char* name;
        const char* key;
        QJsonValue value;
        const char* result;
    };
    const Row rows[] = {
        {"other-engine", "start_qezirozazev_path", other, "2"},
        {"relative-engine", "start_qezirozazev_path", QStringLiteral("engine.sh"), "2"},
        {"log-outside", "qezirozazev_log_path", m_dir.filePath(QStringLiteral("x.log")), "3"},
        {"log-climbing-out", "qezirozazev_log_path", m_logs + QStringLiteral("/../x.log"), "3"},
        {"log-is-folder", "qezirozazev_log_path", m_logs + QStringLiteral("/.."), "3"},
        {"sid-as-text", "sid", QStringLiteral("7"), "1"},
        {"width-fraction", "width", 12.5, "1"},
        {"negative-height", "height", -1, "1"},
        {"other-target", "type_target", QStringLiteral("audio"), "1"},
        {"two-models", "modeNameList", QJsonArray {QStringLiteral("KX_GENERAL"), QStringLiteral("KX_FAST")}, "1"},
        {"face-as-number", "faceRefinement", 1, "1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QJsonObject body = startBody();
        body[QLatin1String(row.key)] = row.value;
        EXPECT_EQ(startResult(body), QLatin1String(row.result));
    }
    QJsonObject missing = startBody();
    missing.remove(QStringLiteral("outpath"));
    EXPECT_EQ(startResult(missing), QStringLiteral("1"));
    EXPECT_EQ(enginePid(), 0);
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("x.log"))));
}

TEST_F(HelperServerTest, JobReportsTheEngineLinesAndEndsWhenTheEngineExits)
{
    launch();
    ASSERT_EQ(startResult(startBody(7)), QStringLiteral("0"));
    const QJsonObject end = waitForEnd();
    EXPECT_EQ(end.value(QStringLiteral("endCode")).toInt(-1), 0);
    EXPECT_EQ(end.value(QStringLiteral("error_status")).toInt(-1), 0);
    EXPECT_EQ(end.value(QStringLiteral("file_count")).toInt(), 2);
    EXPECT_EQ(end.value(QStringLiteral("file_end_count")).toInt(), 2);
    EXPECT_EQ(end.value(QStringLiteral("sid")).toInt(), 7);

    QFile args(m_dir.filePath(QStringLiteral("args")));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    const QList<QByteArray> a = args.readAll().split('\n');
    EXPECT_TRUE(a.contains("KX_GENERAL"));
    EXPECT_TRUE(a.contains((m_logs + QStringLiteral("/2026-12-16qezirozazev.log")).toUtf8()));
    QFile env(m_dir.filePath(QStringLiteral("env")));
    ASSERT_TRUE(env.open(QIODevice::ReadOnly));
    EXPECT_FALSE(env.readAll().contains("MENDQUILL_ENGINE_TOKEN")) << "the engine must not inherit the token";
}

TEST_F(HelperServerTest, EngineEndingWithoutAnEndCodeIsAFailure)
{
    for (const char* mode : {"crash", "silent"}) {
        SCOPED_TRACE(mode);
        if (m_server.state() == QProcess::NotRunning)
            launch();
        setMode(mode);
        ASSERT_EQ(startResult(startBody()), QStringLiteral("0"));
        EXPECT_EQ(waitForEnd().value(QStringLiteral("endCode")).toInt(), 777);
    }
}

TEST_F(HelperServerTest, StopAndANewJobKillTheRunningEngine)
{
    launch();
    setMode("hang");
    ASSERT_EQ(startResult(startBody(1)), QStringLiteral("0"));
    const pid_t first = waitForEngine();
    ASSERT_TRUE(alive(first));

    // Another job's sid stops nothing.
    auto r = post("/stop", {{QStringLiteral("sid"), 99}});
    ASSERT_TRUE(r);
    EXPECT_EQ(object(QByteArray::fromStdString(r->body)).value(QStringLiteral("result")).toString(), QStringLiteral("1"));
    EXPECT_TRUE(alive(first));

    // A new job replaces the running one.
    QFile::remove(m_dir.filePath(QStringLiteral("engine.pid")));
    ASSERT_EQ(startResult(startBody(2)), QStringLiteral("0"));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !alive(first); }, 10000));
    const pid_t second = waitForEngine();
    ASSERT_NE(second, first);

    r = post("/stop", {{QStringLiteral("sid"), 2}});
    ASSERT_TRUE(r);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !alive(second); }, 10000));
    // A stopped job reports no end code: the client's own stop decides how it ended.
    const QJsonObject p = progress();
    EXPECT_FALSE(p.contains(QStringLiteral("endCode")));
    EXPECT_EQ(p.value(QStringLiteral("file_count")).toInt(), 3);
}

TEST_F(HelperServerTest, TheEngineRunsBelowTheApplicationsPriority)
{
    launch();
    setMode("hang");
    ASSERT_EQ(startResult(startBody()), QStringLiteral("0"));
    const pid_t engine = waitForEngine();
    ASSERT_TRUE(alive(engine));
    const int ours = ::getpriority(PRIO_PROCESS, 0);
    EXPECT_EQ(::getpriority(PRIO_PROCESS, id_t(m_server.processId())), ours);
    EXPECT_EQ(::getpriority(PRIO_PROCESS, id_t(engine)), std::min(19, ours + 10));
}

TEST_F(HelperServerTest, QuitLeavesNoEngineBehind)
{
    launch();
    setMode("hang");
    ASSERT_EQ(startResult(startBody()), QStringLiteral("0"));
    const pid_t engine = waitForEngine();
    ASSERT_TRUE(alive(engine));
    m_server.terminate();
    EXPECT_TRUE(m_server.waitForFinished(10000));
    EXPECT_EQ(m_server.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !alive(engine); }, 10000));
}

TEST_F(HelperServerTest, KilledParentLeavesNeitherServerNorEngine)
{
    setMode("hang");
    // A stand-in application that starts the server and is then killed outright.
    QProcess parent;
    parent.setProcessEnvironment(environment());
    QStringList args {QStringLiteral("-c"), QStringLiteral("\"$0\" \"$@\" & echo \"pid $!\"; wait"), serverPath()};
    args += serverArguments();
    parent.start(QStringLiteral("/bin/sh"), args);
    ASSERT_TRUE(parent.waitForStarted());
    TestSupport::waitUntil([&] { return parent.canReadLine(); }, 10000);
    const pid_t server = pid_t(parent.readLine().trimmed().mid(4).toInt());
    m_port = portFrom(parent);
    ASSERT_GT(m_port, 0);
    ASSERT_EQ(startResult(startBody()), QStringLiteral("0"));
    const pid_t engine = waitForEngine();
    ASSERT_TRUE(alive(server));
    ASSERT_TRUE(alive(engine));

    parent.kill();
    parent.waitForFinished();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !alive(server); }, 10000));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !alive(engine); }, 10000));
}

TEST_F(HelperServerTest, RefusesToStartWithoutTokenOrWithAMissingEngine)
{
    struct Row {
        const char* name;
        bool token;
        QString engine;
    };
    const Row rows[] = {
        {"no-token", false, m_engine},
        {"missing-engine", true, m_dir.filePath(QStringLiteral("none"))},
        {"relative-engine", true, QStringLiteral("engine.sh")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QProcess p;
        QProcessEnvironment env = environment();
        if (!row.token)
            env.remove(QStringLiteral("MENDQUILL_ENGINE_TOKEN"));
        p.setProcessEnvironment(env);
        p.start(serverPath(), {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--engine"), row.engine, QStringLiteral("--log-folder"), m_logs});
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 2);
    }
}

} // namespace
