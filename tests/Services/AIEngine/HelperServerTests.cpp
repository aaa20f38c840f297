// The engine's loopback server, run for real with a scripted engine: who it serves (only requests
// proven with its launch secret, only connections of its own user), how it proves its answers,
// how it runs one job at a time, and that nothing of it outlives a quit or a killed parent.
#include "EngineProcesses.h"
#include "ServerPort.h"
#include "TestSupport.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace EngineProcesses;

namespace {

// The launch secret these tests share with the server. environment() hands it over in a variable,
// and Proof signs with it by default. It is passed around as a plain char pointer, so its length
// is found from the terminating null.
constexpr char kToken[] = "0123456789abcdef0123456789abcdef";

// The proofs as the application makes them (written here with Qt's HMAC, a second writing of
// the server's rule).
QByteArray sha256Hex(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

QByteArray hmacHex(const QByteArray& secret, const QByteArray& message)
{
    // Qt takes the message first and the key second, the reverse of this helper's parameters. Both
    // are byte arrays, so a swap would still compile and every proof would simply be refused.
    return QMessageAuthenticationCode::hash(message, QByteArray(secret), QCryptographicHash::Sha256).toHex();
}

QByteArray freshNonce()
{
    // Four 32-bit words are 16 random bytes, which become 32 hex digits. The server turns down a
    // nonce that is too short, as the "short-nonce" row with its four digits shows.
    quint32 words[4];
    QRandomGenerator::global()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
}

// What a request must carry: its nonce and its proof over method, path, nonce and body.
struct Proof {
    // The default nonce is evaluated at each construction, so every Proof made without one gets
    // its own. The other defaults describe an honest POST. A test overrides just the part it wants
    // to be wrong.
    explicit Proof(const char* s = kToken, QByteArray m = "POST", QByteArray p = {}, QByteArray b = {}, QByteArray n = freshNonce())
        : secret(s), method(std::move(m)), path(std::move(p)), body(std::move(b)), nonce(std::move(n))
    {
    }
    // Borrowed, not copied: the string must outlive the Proof. The tests pass literals or
    // constexpr arrays.
    const char* secret;
    QByteArray method;
    QByteArray path; // empty: the request's own
    // Null and empty differ here. The default is null and means "sign what is sent", while an
    // empty but non-null array would be signed as an empty body.
    QByteArray body; // proven instead of the request's own when set
    QByteArray nonce;
};

// The path and body parameters are what really goes over the wire. Where the Proof names others,
// the headers vouch for something else than the request, which is how the mismatch rows are built.
httplib::Headers proofHeaders(const Proof& proof, const std::string& path, const std::string& body)
{
    const QByteArray provenPath = proof.path.isEmpty() ? QByteArray::fromStdString(path) : proof.path;
    const QByteArray provenBody = proof.body.isNull() ? QByteArray::fromStdString(body) : proof.body;
    // Five fields joined by newlines: the word "request", method, path, nonce and the hex digest
    // of the body. The method comes from the Proof alone, so a GET has to be signed with Proof
    // {kToken, "GET"}.
    const QByteArray mac = hmacHex(proof.secret, "request\n" + proof.method + "\n" + provenPath + "\n" + proof.nonce + "\n" + sha256Hex(provenBody));
    return {{"X-Mendquill-Nonce", proof.nonce.toStdString()}, {"X-Mendquill-Proof", mac.toStdString()}};
}

// Whether an answer carries the server's proof for this request's nonce.
bool answerProven(const httplib::Response& r, const httplib::Headers& sent, const char* secret = kToken)
{
    // The headers must come from proofHeaders(): the nonce is looked up without a check for its
    // presence. The caller in the refusal table gets here just for rows that expect a proven
    // answer, and those all carry a proof.
    const QByteArray nonce = QByteArray::fromStdString(sent.find("X-Mendquill-Nonce")->second);
    // The nonce ties the answer to this one request, and the status and body digest tie it to its
    // content, so a 200 cannot be relabelled as a 403. The leading "reply" keeps a request's own
    // proof from passing as an answer.
    const QByteArray expected = hmacHex(secret, "reply\n" + nonce + "\n" + QByteArray::number(r.status) + "\n" + sha256Hex(QByteArray::fromStdString(r.body)));
    return r.get_header_value("X-Mendquill-Proof") == expected.toStdString();
}

// The scripted engine: behaves as the "mode" file beside it says, leaves its pid, arguments and
// environment beside it.
constexpr char kScript[] = R"(#!/bin/sh
here=$(dirname "$0")
echo $$ > "$here/engine.pid.tmp" && mv "$here/engine.pid.tmp" "$here/engine.pid"
printf '%s\n' "$@" > "$here/args"
env > "$here/env"
cat > "$here/stdin"
ls -l /proc/$$/fd > "$here/fds"
case $(cat "$here/mode") in
ok) echo "file_count 2"; echo "progress 50"; echo "file_end_count 2"; echo "endCode 0" ;;
hang) echo "file_count 3"; echo "progress 10"; exec sleep 60 ;;
crash) echo "progress 20"; kill -9 $$ ;;
silent) exit 0 ;;
esac
)";

// Gives each test a private folder with its own script, log folder and server process. SetUp()
// prepares the files but starts nothing: a test calls launch() itself, or starts servers its own
// way when it needs other arguments, secrets or a parent in between.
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
        // Closing flushes the text to disk before the script is made executable and run. A file
        // still open for writing may be refused for execution.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The script reads the mode file each time it runs, so a test can change the mode while
        // the server is up and the next job follows it.
        setMode("ok");
    }

    void TearDown() override
    {
        // The server goes first, so that it cannot start another engine while the cleanup below
        // looks for one.
        if (m_server.state() != QProcess::NotRunning) {
            m_server.kill();
            m_server.waitForFinished();
        }
        // enginePid() is 0 when no engine left a pid, and kill() with 0 would signal the test's
        // whole process group, so the alive() check has to stay in front of it.
        if (const pid_t pid = enginePid(); alive(pid))
            ::kill(pid, SIGKILL);
    }

    void setMode(const char* mode)
    {
        // Opening for writing truncates, so a shorter mode leaves no tail of a longer one. The
        // file is flushed and closed when f goes out of scope, before the caller can start a job.
        QFile f(m_dir.filePath(QStringLiteral("mode")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(mode);
    }

    static QProcessEnvironment environment(const char* secret = kToken)
    {
        // Starts from the test's own environment because the scripted engine needs a PATH to find
        // dirname, cat, env and ls.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MENDQUILL_ENGINE_TOKEN"), QString::fromLatin1(secret));
        return env;
    }

    QStringList serverArguments() const
    {
        // Port 0 lets the system pick a free port, which portFrom() then reads from the server's
        // output. The port value must stay at index 1, because the test with a configured port
        // replaces it there.
        return {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--engine"), m_engine, QStringLiteral("--log-folder"), m_logs};
    }

    // The port from the server's first line, or 0.
    static int portFrom(QProcess& process)
    {
        // Also stops waiting once the process has ended, so a server that refuses to start does
        // not cost the full ten seconds. The line read below is then empty or something else, and
        // the result is 0.
        TestSupport::waitUntil([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, 10000);
        const QByteArray line = process.readLine().trimmed();
        const int colon = line.lastIndexOf(':');
        return line.startsWith("webSocketsHelper listening on 127.0.0.1:") ? line.mid(colon + 1).toInt() : 0;
    }

    void launch()
    {
        // Must come before start(), since the process receives its environment when it is created.
        m_server.setProcessEnvironment(environment());
        m_server.start(serverPath(), serverArguments());
        ASSERT_TRUE(m_server.waitForStarted());
        m_port = portFrom(m_server);
        ASSERT_GT(m_port, 0);
    }

    httplib::Result post(const std::string& path, const QJsonObject& body)
    {
        httplib::Client client("127.0.0.1", m_port);
        // Serialized once and used for both the proof and the request. The proof covers the exact
        // bytes, so even different whitespace would make it fail.
        const std::string text = QJsonDocument(body).toJson().toStdString();
        return client.Post(path, proofHeaders(Proof {}, path, text), text, "application/json");
    }

    QJsonObject progress()
    {
        const auto r = post("/progress", {{QStringLiteral("None"), QStringLiteral("None")}});
        // An empty object stands for no answer at all. A refusal still has its body parsed, so
        // callers should test for the key they need.
        return r ? object(QByteArray::fromStdString(r->body)) : QJsonObject();
    }

    QJsonObject startBody(qint64 sid = 7) const
    {
        // A job the server accepts as it stands. The refusal tests change or remove one key of it
        // at a time, so each refusal can be put down to that key. The engine and log paths must
        // match the ones given at launch.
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
        // No answer gives a null string, which equals none of the codes. The tests below expect
        // "0" for an accepted job, "1" for a malformed one, "2" for another engine and "3" for a
        // log path outside the log folder.
        return r ? object(QByteArray::fromStdString(r->body)).value(QStringLiteral("result")).toString() : QString();
    }

    pid_t enginePid() const
    {
        // The script writes its pid to a temporary name and renames it, so this reads either a
        // whole number or no file at all, never half a number.
        QFile f(m_dir.filePath(QStringLiteral("engine.pid")));
        return f.open(QIODevice::ReadOnly) ? pid_t(f.readAll().trimmed().toInt()) : 0;
    }

    // Waits for the scripted engine of this start to leave its pid.
    pid_t waitForEngine()
    {
        // A live pid alone is too early, as the script writes it first. Progress above 0 shows
        // that it has reached its mode and that the server has read its output. In "hang" mode
        // that is 10, and exec keeps the same pid for the sleep that follows.
        TestSupport::waitUntil([&] { return alive(enginePid()) && progress().value(QStringLiteral("progress")).toDouble() > 0; }, 10000);
        return enginePid();
    }

    QJsonObject waitForEnd()
    {
        QJsonObject p;
        // Each poll overwrites p, so the caller gets the very snapshot that held the end code.
        // After a timeout it gets the last one without it.
        TestSupport::waitUntil([&] { p = progress(); return p.contains(QStringLiteral("endCode")); }, 10000);
        return p;
    }

    // Declared before the process so that it is destroyed after it: the folder is removed once the
    // server object is gone.
    QTemporaryDir m_dir;
    QString m_logs;
    QString m_engine;
    QProcess m_server;
    int m_port = 0;
};

TEST_F(HelperServerTest, RefusesWhatDoesNotComeFromItsApplication)
{
    launch();
    // The same content progress() sends. Signed here but sent with a job as the body, it stands
    // for a harmless proof reused to start something.
    const QByteArray probe = QJsonDocument(QJsonObject {{QStringLiteral("None"), QStringLiteral("None")}}).toJson();
    struct Row {
        const char* name;
        const char* method;
        const char* path;
        std::optional<Proof> proof;
        const char* type;
        int status;
        bool provenAnswer; // refused before its body was read, a request cannot be proven
    };
    // The rows with "other-secret" and "short-nonce" are wrong in one respect each; that secret
    // differs from kToken in its last character alone. The two 415 rows have a valid proof, and
    // still get an unsigned answer because the content type is judged first.
    const Row rows[] = {
        {"no-proof", "POST", "/progress", std::nullopt, "application/json", 403, false},
        {"other-secret", "POST", "/progress", Proof {"0123456789abcdef0123456789abcdeX"}, "application/json", 403, false},
        {"short-nonce", "POST", "/progress", Proof {kToken, "POST", {}, {}, "0123"}, "application/json", 403, false},
        // A proof seen once, for the probe, does not carry a job.
        {"proof-of-another-body", "POST", "/start", Proof {kToken, "POST", {}, probe}, "application/json", 403, false},
        {"proof-of-another-path", "POST", "/start", Proof {kToken, "POST", "/progress"}, "application/json", 403, false},
        {"form-post", "POST", "/start", Proof {}, "text/plain", 415, false},
        {"json-lookalike", "POST", "/progress", Proof {}, "application/jsonp", 415, false},
        {"json-with-charset", "POST", "/progress", Proof {}, "application/json; charset=utf-8", 200, true},
        {"get", "GET", "/progress", Proof {kToken, "GET"}, "application/json", 405, true},
        {"unknown-path", "POST", "/shell", Proof {}, "application/json", 404, true},
        {"served", "POST", "/progress", Proof {}, "application/json", 200, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        httplib::Client client("127.0.0.1", m_port);
        // Every POST row sends a complete, valid job, even to the probe path. A refusal that
        // failed to hold on /start would therefore really run the script and be noticed at the
        // end.
        const std::string body = QJsonDocument(startBody()).toJson().toStdString();
        // A GET sends no body, so it is signed over an empty one. Signing the job text would turn
        // the expected 405 into a proof failure.
        const httplib::Headers headers = row.proof ? proofHeaders(*row.proof, row.path, std::string(row.method) == "GET" ? std::string() : body)
                                                   : httplib::Headers {};
        const auto r = std::string(row.method) == "GET" ? client.Get(row.path, headers) : client.Post(row.path, headers, body, row.type);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, row.status);
        // Only a proven request gets a proven answer: the server signs for nobody else.
        EXPECT_EQ(r->has_header("X-Mendquill-Proof"), row.provenAnswer);
        if (row.provenAnswer) {
            EXPECT_TRUE(answerProven(*r, headers));
        }
    }
    // None of that started anything.
    EXPECT_EQ(progress().value(QStringLiteral("endCode")).toInt(), 770);
    EXPECT_EQ(enginePid(), 0);
}

// Refusals say what was wrong, including those httplib makes before any route is reached.
TEST_F(HelperServerTest, ErrorRepliesNameTheError)
{
    launch();
    // Writes a correctly signed request as raw bytes, so that the refusal is about the size, the
    // JSON or the path and not about the proof. Raw sockets are used because a client library
    // would not send the unreadable request line.
    auto proven = [](const std::string& path, const std::string& body) {
        QByteArray head = "POST " + QByteArray::fromStdString(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                          "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(qsizetype(body.size())) + "\r\n";
        for (const auto& [name, value] : proofHeaders(Proof {}, path, body))
            head += QByteArray::fromStdString(name + ": " + value + "\r\n");
        return head + "\r\n" + QByteArray::fromStdString(body);
    };
    struct Row {
        const char* name;
        QByteArray request;
        int status;
        const char* error;
    };
    // 2 << 20 is 2,097,152 spaces, or 2 MiB, enough to go over the server's body limit.
    const Row rows[] = {
        {"body-too-large", proven("/progress", std::string(2 << 20, ' ')), 413, "the body is too large"},
        {"unreadable-request-line", "NONSENSE\r\n\r\n", 400, "the request could not be read"},
        {"not-json", proven("/progress", "not json"), 400, "the body must be a JSON object"},
        {"unknown-path", proven("/shell", "{}"), 404, "not found"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_port));
        ASSERT_TRUE(socket.waitForConnected(10000));
        socket.write(row.request);
        // The first answer: its head, then as many bytes as it announces.
        QByteArray answer;
        qsizetype headEnd = -1;
        qsizetype length = 0;
        // Decides whether the whole answer has arrived. With the blank line at offset 120 and 30
        // bytes announced, it needs 120 + 4 + 30 = 154 bytes. It leaves headEnd and length set for
        // the checks after the loop.
        auto complete = [&] {
            headEnd = answer.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return false;
            // Header names are case-insensitive, so the head is lowered before the search. The 15
            // is the length of "content-length:".
            const QByteArray head = answer.left(headEnd).toLower();
            length = head.mid(head.indexOf("content-length:") + 15).split('\r').first().trimmed().toInt();
            return answer.size() >= headEnd + 4 + length;
        };
        // Waiting for input also pushes out what is left of the request, which matters for the 2
        // MiB body. The loop ends when the answer is complete, or when the wait times out or the
        // connection closes.
        while (!complete() && socket.waitForReadyRead(10000))
            answer += socket.readAll();
        ASSERT_TRUE(complete()) << answer.constData();
        // In "HTTP/1.1 413 ..." the status digits start at offset 9.
        EXPECT_EQ(answer.mid(9, 3).toInt(), row.status);
        EXPECT_EQ(object(answer.mid(headEnd + 4, length)).value(QStringLiteral("error")).toString(), QLatin1String(row.error));
    }
}

// Two copies of the application, each with its own server: each serves only its own.
TEST_F(HelperServerTest, EachServerServesOnlyItsOwnApplication)
{
    launch();
    constexpr char kOtherSecret[] = "fedcba9876543210fedcba9876543210";
    QProcess other;
    other.setProcessEnvironment(environment(kOtherSecret));
    other.start(serverPath(), serverArguments());
    ASSERT_TRUE(other.waitForStarted());
    const int otherPort = portFrom(other);
    ASSERT_GT(otherPort, 0);
    EXPECT_NE(otherPort, m_port);
    const std::string body = R"({"None": "None"})";
    for (const char* secret : {kToken, kOtherSecret}) {
        SCOPED_TRACE(secret);
        httplib::Client client("127.0.0.1", otherPort);
        const httplib::Headers headers = proofHeaders(Proof {secret}, "/progress", body);
        const auto r = client.Post("/progress", headers, body, "application/json");
        ASSERT_TRUE(r);
        // Compares addresses, not text. That works because the loop runs over the two arrays
        // themselves.
        EXPECT_EQ(r->status, secret == kToken ? 403 : 200);
        if (secret == kOtherSecret) {
            EXPECT_TRUE(answerProven(*r, headers, kOtherSecret));
        }
    }
    EXPECT_FALSE(progress().isEmpty()) << "ours still answers us";
    // This process is not m_server, so TearDown() does not know it and it has to be ended here.
    other.kill();
    other.waitForFinished();
}

// Another user (here: an identity made for the test, taken by one thread of a test run as root)
// holding 200 idle connections neither holds the server's workers nor delays our request: the
// server closes each of them as it accepts it.
TEST_F(HelperServerTest, AnotherUsersConnectionsAreClosedAndDoNotDelayOurs)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as a second user needs root; run as root to check other users' connections";
    launch();
    constexpr uid_t kStranger = 47913;
    constexpr int kHeld = 200;
    // Filled by the thread and read after join(), so it needs no lock.
    std::vector<int> held;
    std::thread stranger([&] {
        // The raw call changes this thread's identity only; a socket belongs to whoever made it.
        if (::syscall(SYS_setresuid, -1, kStranger, -1) != 0)
            return;
        for (int i = 0; i < kHeld; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(quint16(m_port));
            // A failure ends the loop early instead of asserting inside the thread. The count
            // check after the join then reports it.
            if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                if (fd >= 0)
                    ::close(fd);
                break;
            }
            held.push_back(fd);
        }
        ::syscall(SYS_setresuid, -1, 0, -1);
    });
    stranger.join();
    // Makes sure the identity change stayed in the other thread, since the request timed below
    // must come from the server's own user.
    ASSERT_EQ(::geteuid(), 0u);
    ASSERT_EQ(int(held.size()), kHeld);

    const auto before = std::chrono::steady_clock::now();
    const QJsonObject answer = progress();
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_EQ(answer.value(QStringLiteral("endCode")).toInt(), 770);
    EXPECT_LT(took, std::chrono::seconds(1));

    // Every one of the stranger's connections is closed by the server.
    auto closedByServer = [&] {
        int closed = 0;
        for (int fd : held) {
            pollfd entry {fd, POLLIN, 0};
            char byte;
            // A closed connection polls as readable, and the peek then returns 0 for an orderly
            // close or -1 for a reset. Peeking consumes nothing, so the count can start afresh at
            // every poll.
            if (::poll(&entry, 1, 0) == 1 && ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0)
                ++closed;
        }
        return closed == kHeld;
    };
    EXPECT_TRUE(TestSupport::waitUntil(closedByServer, 30000));
    for (int fd : held)
        ::close(fd);
    QByteArray log;
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        // Each read drains the pipe, so the pieces are collected. The message may arrive split
        // over two reads.
        log += m_server.readAllStandardError();
        return log.contains("closed a connection of user 47913");
    })) << log.constData();
}

TEST_F(HelperServerTest, StartRefusesAnotherEngineOrLogFolderAndMalformedJobs)
{
    launch();
    const QString other = m_dir.filePath(QStringLiteral("other.sh"));
    // Byte for byte the same script under another name, so the refusal rests on the path and not
    // on the content.
    QFile::copy(m_engine, other);
    struct Row {
        const char* name;
        const char* key;
        QJsonValue value;
        const char* result;
    };
    // "log-climbing-out" begins with the log folder's path but resolves to x.log beside it, so
    // comparing the start of the text would let it through. "log-is-folder" resolves to the parent
    // folder itself.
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
    // Both outside log rows point at this one file, so its absence shows that neither request
    // created it.
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("x.log"))));
}

TEST_F(HelperServerTest, JobReportsTheEngineLinesAndEndsWhenTheEngineExits)
{
    launch();
    ASSERT_EQ(startResult(startBody(7)), QStringLiteral("0"));
    const QJsonObject end = waitForEnd();
    // The fallback of -1 matters wherever 0 is the expected value: a missing key would otherwise
    // read as 0 and pass.
    EXPECT_EQ(end.value(QStringLiteral("endCode")).toInt(-1), 0);
    EXPECT_EQ(end.value(QStringLiteral("error_status")).toInt(-1), 0);
    EXPECT_EQ(end.value(QStringLiteral("file_count")).toInt(), 2);
    EXPECT_EQ(end.value(QStringLiteral("file_end_count")).toInt(), 2);
    EXPECT_EQ(end.value(QStringLiteral("sid")).toInt(), 7);

    // The script writes args, env and fds before its first line of output, so once the end code is
    // in, these files are complete.
    QFile args(m_dir.filePath(QStringLiteral("args")));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    const QList<QByteArray> a = args.readAll().split('\n');
    EXPECT_TRUE(a.contains("KX_GENERAL"));
    EXPECT_TRUE(a.contains((m_logs + QStringLiteral("/2026-12-16qezirozazev.log")).toUtf8()));
    QFile env(m_dir.filePath(QStringLiteral("env")));
    ASSERT_TRUE(env.open(QIODevice::ReadOnly));
    EXPECT_FALSE(env.readAll().contains("MENDQUILL_ENGINE_TOKEN")) << "the engine must not inherit the secret";
    // Nor a client's connection, which would stay open after the server closed it.
    QFile fds(m_dir.filePath(QStringLiteral("fds")));
    ASSERT_TRUE(fds.open(QIODevice::ReadOnly));
    const QByteArray open = fds.readAll();
    // In a /proc listing an open socket shows as "socket:[number]", while pipes and files have
    // other targets.
    EXPECT_FALSE(open.contains("socket:")) << open.constData();
}

TEST_F(HelperServerTest, EngineEndingWithoutAnEndCodeIsAFailure)
{
    for (const char* mode : {"crash", "silent"}) {
        SCOPED_TRACE(mode);
        // Launched in the first round alone. The second round reuses the server and so also shows
        // that it takes a new job after an engine was killed.
        if (m_server.state() == QProcess::NotRunning)
            launch();
        setMode(mode);
        ASSERT_EQ(startResult(startBody()), QStringLiteral("0"));
        // "crash" dies by a signal after some progress, and "silent" exits with 0 but prints
        // nothing. Both must end with 777, so a clean exit status alone does not count as success.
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
    // The 3 comes from the script's "hang" output, so what was reported before the stop can still
    // be read after it.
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
    // A nice value 10 above the test's own, capped at 19, the lowest priority there is: 0 becomes
    // 10, and 15 becomes 19 rather than 25.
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
    // terminate() sends a signal that would end an unprepared process. A normal exit means the
    // server caught it and shut itself down.
    EXPECT_EQ(m_server.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !alive(engine); }, 10000));
}

TEST_F(HelperServerTest, KilledParentLeavesNeitherServerNorEngine)
{
    setMode("hang");
    // A stand-in application that starts the server and is then killed outright.
    QProcess parent;
    parent.setProcessEnvironment(environment());
    // The shell takes the server path as $0 and its arguments as "$@", runs it in the background,
    // prints its pid and waits. Server and shell share one output pipe, so the pid line and then
    // the listening line are both read from parent.
    QStringList args {QStringLiteral("-c"), QStringLiteral("\"$0\" \"$@\" & echo \"pid $!\"; wait"), serverPath()};
    args += serverArguments();
    parent.start(QStringLiteral("/bin/sh"), args);
    ASSERT_TRUE(parent.waitForStarted());
    TestSupport::waitUntil([&] { return parent.canReadLine(); }, 10000);
    // Skips the four characters of "pid ": "pid 1234" gives 1234.
    const pid_t server = pid_t(parent.readLine().trimmed().mid(4).toInt());
    // post() and the helpers built on it use m_port, so setting it by hand lets them reach a
    // server that launch() did not start.
    m_port = portFrom(parent);
    ASSERT_GT(m_port, 0);
    ASSERT_EQ(startResult(startBody()), QStringLiteral("0"));
    const pid_t engine = waitForEngine();
    ASSERT_TRUE(alive(server));
    ASSERT_TRUE(alive(engine));

    // A hard kill gives the shell no chance to pass anything on, so the server has to notice the
    // loss of its parent by itself.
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
        // Removing the variable, rather than just not adding it, also clears one the test run may
        // have inherited.
        if (!row.token)
            env.remove(QStringLiteral("MENDQUILL_ENGINE_TOKEN"));
        p.setProcessEnvironment(env);
        p.start(serverPath(), {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--engine"), row.engine, QStringLiteral("--log-folder"), m_logs});
        ASSERT_TRUE(p.waitForFinished(10000));
        // 2 stands for a refused configuration, apart from the 3 that a taken port gives.
        EXPECT_EQ(p.exitCode(), 2);
    }
}

// The user's paths go to the engine on its standard input: its command line, which every local
// user can read, names none of them.
TEST_F(HelperServerTest, TheUsersPathsReachTheEngineOnlyOnItsStandardInput)
{
    launch();
    ASSERT_EQ(startResult(startBody()), QStringLiteral("0"));
    // The script's cat reads to the end of its input before any mode runs, so reaching an end code
    // also shows that the server closed the engine's input after writing the job.
    EXPECT_EQ(waitForEnd().value(QStringLiteral("endCode")).toInt(-1), 0);
    QFile args(m_dir.filePath(QStringLiteral("args")));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    const QByteArray commandLine = args.readAll();
    EXPECT_FALSE(commandLine.contains("in.png")) << commandLine.constData();
    EXPECT_FALSE(commandLine.contains("out.png")) << commandLine.constData();
    QFile input(m_dir.filePath(QStringLiteral("stdin")));
    ASSERT_TRUE(input.open(QIODevice::ReadOnly));
    EXPECT_EQ(object(input.readAll()), (QJsonObject {{QStringLiteral("in"), QStringLiteral("/in.png")}, {QStringLiteral("out"), QStringLiteral("/out.png")}}));
}

// Two servers on one configured port, started one after the other or both at once: one listens,
// the other ends with 3 and says the port is taken, and every request reaches the one listening.
TEST_F(HelperServerTest, ASecondServerOnTheConfiguredPortFailsAndTheFirstKeepsEveryRequest)
{
    constexpr char kOtherSecret[] = "fedcba9876543210fedcba9876543210";
    constexpr int kRequests = 40;
    for (const bool together : {false, true}) {
        SCOPED_TRACE(together ? "started-together" : "started-after");
        const int port = TestSupport::serverPort();
        QStringList arguments = serverArguments();
        arguments[1] = QString::number(port);
        QProcess servers[2];
        const char* secrets[2] = {kToken, kOtherSecret};
        for (int i = 0; i < 2; ++i) {
            servers[i].setProcessEnvironment(environment(secrets[i]));
            servers[i].start(serverPath(), arguments);
            ASSERT_TRUE(servers[i].waitForStarted());
            // In the first round the second server starts only after the first has announced its
            // port. In the other round both are started without waiting, so either may win.
            if (!together && i == 0) {
                ASSERT_EQ(portFrom(servers[0]), port);
            }
        }
        int listening = together ? -1 : 0;
        if (together) {
            // The server that fails prints no listening line, so portFrom() returns 0 for it once
            // it has ended. If neither listens, the index stays at -1 and the check below stops
            // the test.
            for (int i = 0; i < 2; ++i)
                if (portFrom(servers[i]) == port)
                    listening = i;
        }
        ASSERT_GE(listening, 0);
        QProcess& loser = servers[1 - listening];
        ASSERT_TRUE(loser.state() == QProcess::NotRunning || loser.waitForFinished(10000));
        EXPECT_EQ(loser.exitCode(), 3);
        EXPECT_TRUE(loser.readAllStandardError().contains(
            QStringLiteral("cannot listen on 127.0.0.1:%1: the port is taken by another program").arg(port).toUtf8()));

        int proven = 0;
        const std::string body = R"({"None": "None"})";
        for (int i = 0; i < kRequests; ++i) {
            httplib::Client client("127.0.0.1", port);
            // Signed with the winner's secret, and the answer is checked against it too. A request
            // that reached the other server would be refused, so counting 40 proven answers shows
            // that none strayed.
            const httplib::Headers headers = proofHeaders(Proof {secrets[listening]}, "/progress", body);
            const auto r = client.Post("/progress", headers, body, "application/json");
            if (r && r->status == 200 && answerProven(*r, headers, secrets[listening]))
                ++proven;
        }
        EXPECT_EQ(proven, kRequests);
        servers[listening].kill();
        servers[listening].waitForFinished();
    }
}

// Requests without a proof, in a loop: each is refused, the log gets the 1st, 2nd, 4th... only.
TEST_F(HelperServerTest, UnprovenRequestsAreLoggedAtABoundedRate)
{
    launch();
    constexpr int kFlood = 1000;
    int refused = 0;
    httplib::Client client("127.0.0.1", m_port);
    for (int i = 0; i < kFlood; ++i) {
        const auto r = client.Post("/progress", R"({"None": "None"})", "application/json");
        // The comparison adds 1 for a 403 and 0 for anything else, including no answer.
        refused += r && r->status == 403;
    }
    EXPECT_EQ(refused, kFlood);
    // The log is read after the server has ended, so no late line can be missed.
    m_server.terminate();
    ASSERT_TRUE(m_server.waitForFinished(10000));
    const QList<QByteArray> lines = m_server.readAllStandardError().split('\n');
    QList<QByteArray> refusals;
    for (const QByteArray& line : lines)
        if (line.contains("refused"))
            refusals.append(line);
    // A line is due at each power of two: from 1 to 512 that makes 10 lines, and the next would
    // come at 1024, beyond the 1000 requests sent.
    ASSERT_EQ(refusals.size(), 10); // 1, 2, 4, ... 512
    EXPECT_TRUE(refusals.last().contains("missing proof (512 unproven requests so far)")) << refusals.last().constData();
}

} // namespace
