// The four repair service executables driven from outside over their wire format.
#include "ServiceSocket.h"
#include "TestPaths.h"
#include "XPCWire.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Each test starts a fresh child process through Service, writes framed JSON to its end of the
// socket pair and judges the child by its replies, its exit status, the files it leaves or its
// peak memory. Where a rule holds for every kind, the table of cases is crossed with kinds, so a
// row builds its request from a Kind. Tests that hand over a damaged sample initialise the service
// first, since that creates its log, then list the folder tree, send the request and list the tree
// again. A request that expects a reply is answered before the next one goes out.
extern char** environ;

namespace {

// A safety net against a hung service, not a speed target.
constexpr int answerLimitMs = 10000;

QString servicePath(const QString& name)
{
    return QString::fromUtf8(mqBuildRoot()) + QStringLiteral("/libexec/mendquill/") + name;
}

QByteArray frame(const QJsonObject& o)
{
    return XPCWire::encode(o);
}

// Frames a body by hand, so that text which is not a JSON object can be sent. The length goes
// first as four bytes, highest first: a body of 300 bytes (0x12c) starts with 00 00 01 2c. The
// cast to char keeps the low eight bits of each shift.
QByteArray rawFrame(const QByteArray& body)
{
    const auto n = quint32(body.size());
    QByteArray f;
    f.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    return f + body;
}

QJsonObject request(qint64 id, const QString& method, const QJsonArray& args)
{
    return QJsonObject{{"id", id}, {"method", method}, {"args", args}};
}

// One service process started as the application starts it: its end of a socket pair on fd 3.
struct Service
{
    pid_t pid = 0;
    int sock = -1;
    int pidfd = -1;
    XPCWire::FrameReader reader;

    // The pidfd is taken while the child is still unreaped, so its number cannot have passed to
    // another process, even if the child has already ended.
    explicit Service(const QString& name)
    {
        sock = TestSupport::spawnService(servicePath(name), &pid);
        pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    }

    ~Service()
    {
        closeConnection();
        // A pid of 0 means the child was already reaped by exitCode(). The test must not signal
        // then: kill() with 0 would hit the test's own process group, and the old number may
        // belong to another process.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            // Called for its waitpid(), so that a killed child does not stay behind as a zombie.
            exitCode();
        }
        if (pidfd >= 0)
            ::close(pidfd);
    }

    void closeConnection()
    {
        if (sock >= 0)
            ::close(sock);
        // Marks the socket as closed, so the destructor does not close the same number again after
        // a test has hung up early.
        sock = -1;
    }

    bool send(const QByteArray& bytes) { return XPCWire::writeAll(sock, bytes); }

    // The next message, or an empty object when the service closed the connection.
    QJsonObject next() { return TestSupport::nextMessage(sock, reader, answerLimitMs); }

    // Takes the next message as the answer whatever its id, so no earlier reply may still be
    // unread. Tests that care about the id compare the whole object.
    QJsonObject call(qint64 id, const QString& method, const QJsonArray& args)
    {
        send(frame(request(id, method, args)));
        return next();
    }

    // A pidfd turns readable when its process ends. Polling it reaps nothing, so exitCode() can
    // still be called afterwards. A timeout or an error gives false.
    bool exitsWithin(int ms)
    {
        pollfd p{pidfd, POLLIN, 0};
        return ::poll(&p, 1, ms) == 1;
    }

    // Exit code, or 128 + signal.
    int exitCode()
    {
        // Waits without a limit, so a test that bounds the time calls exitsWithin() first. The
        // status can be collected once: pid becomes 0 afterwards. A child ended by SIGKILL (9)
        // gives 137.
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid)
            return -1;
        pid = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

struct Kind
{
    const char* service;
    const char* init;
    const char* repair;
    const char* foreignRepair; // another kind's selector
    const char* sample;        // a damaged file of the kind in share/mendquill
};

// The order matters: videoKind and audioKind further down are taken by index 0 and 2. Each row's
// foreign selector is the repair selector of the next row, and the last row's is that of the
// first.
const Kind kinds[] = {
    {"VideoRepairService", "initVideoRepairSDKLog:filePath:logPath:tempPath:withReply:", "repairVideo:outPath:withReply:", "repairImage:outPath:withReply:",
     "Can't play 1.mp4"},
    {"ImageRepairService", "initImageRepairSDKLog:logPath:tempPath:withReply:", "repairImage:outPath:withReply:", "repairAudio:outPath:withReply:",
     "Can't open.jpg"},
    {"AudioRepairService", "initAudioRepairSDKLog:logPath:tempPath:withReply:", "repairAudio:outPath:withReply:", "repairDocument:outPath:withReply:",
     "AudioRepair1.mp3"},
    {"DocumentRepairService", "initDocumentRepairSDKLog:logPath:tempPath:withReply:", "repairDocument:outPath:withReply:", "repairVideo:outPath:withReply:",
     "Mendcraft2.pdf"},
};

// The video selector takes one argument more than the others, a file path between the resource and
// log paths. Arguments are checked by count, so the three-argument form would be refused there.
QJsonArray initArgs(const Kind& k, const QString& resource, const QString& log, const QString& temp)
{
    if (QLatin1String(k.service) == QLatin1String("VideoRepairService"))
        return {resource, QStringLiteral("/nowhere/holiday.mp4"), log, temp};
    return {resource, log, temp};
}

class RepairServiceKindTest : public ::testing::TestWithParam<Kind>
{
};

std::string kindName(const ::testing::TestParamInfo<Kind>& info)
{
    return info.param.service;
}

} // namespace

TEST_P(RepairServiceKindTest, InitialisationAnswersByTheTemporaryFolderAndOpensItsLog)
{
    const Kind& k = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString logs = dir.filePath("Logs");
    const QString temp = dir.filePath("Tmp");
    const QString file = dir.filePath("plain-file");
    QDir().mkpath(logs);
    QDir().mkpath(temp);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    Service s(k.service);
    // The whole object is compared here, so the reply must carry the request's id and nothing
    // besides the reply list. The calls below look at the reply value alone. They go to the same
    // process, which shows that initialisation may be repeated and that a refused one does not end
    // the service.
    EXPECT_EQ(s.call(1, k.init, initArgs(k, "/res", logs, temp)), (QJsonObject{{"id", 1}, {"reply", QJsonArray{0}}}));
    EXPECT_EQ(s.call(2, k.init, initArgs(k, "/res", logs, file)).value("reply"), QJsonArray{1});
    EXPECT_EQ(s.call(3, k.init, initArgs(k, "/res", logs, dir.filePath("missing"))).value("reply"), QJsonArray{1});
    EXPECT_EQ(s.call(4, k.init, initArgs(k, "/res", logs, "")).value("reply"), QJsonArray{1});

    const QFileInfo log(logs + "/" + k.service + ".log");
    ASSERT_TRUE(log.exists());
    // Tests the group and other bits only: mode 0600 passes, 0640 does not.
    EXPECT_EQ(log.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
    EXPECT_GT(log.size(), 0);
}

TEST_P(RepairServiceKindTest, TerminateServiceEndsWithZero)
{
    Service s(GetParam().service);
    // Both messages go without an id and no reply is read. An id on awakeServer is refused, as the
    // bad input table shows.
    s.send(frame(QJsonObject{{"method", "awakeServer"}, {"args", QJsonArray{}}}));
    s.send(frame(QJsonObject{{"method", "terminateService"}, {"args", QJsonArray{}}}));
    EXPECT_EQ(s.exitCode(), 0);
}

TEST_P(RepairServiceKindTest, ClosingTheConnectionEndsTheServiceWithinOneSecond)
{
    const Kind& k = GetParam();
    QTemporaryDir dir;
    Service s(k.service);
    // Queue a job first, so that the worker exists when the connection goes.
    s.send(frame(request(1, k.repair, {dir.filePath("a"), dir.filePath("b")})));
    // Waiting for the reply makes sure the request was handled before the connection closes.
    // Otherwise the service might see the hang-up with no job ever taken.
    ASSERT_FALSE(s.next().isEmpty());
    s.closeConnection();
    // The bounded wait comes before exitCode(), which would block for as long as the service
    // lived. An end of the connection between messages gives exit code 0, while the bad input that
    // closes it gives 1.
    EXPECT_TRUE(s.exitsWithin(1000));
    EXPECT_EQ(s.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RepairServiceKindTest, ::testing::ValuesIn(kinds), kindName);

// Every selector of a kind is answered, with the failure value of its reply types, until the
// repairs are built.
struct SelectorCase
{
    const char* name;
    const char* service;
    const char* method;
    QJsonArray args;
    QJsonArray reply;
};

class RepairServiceSelectorTest : public ::testing::TestWithParam<SelectorCase>
{
};

// No initialisation is sent, so these selectors must answer without one. Comparing the whole
// object also fixes the number and type of the values: picToVideo must give three numbers,
// getVideoMetaData a number and an object.
TEST_P(RepairServiceSelectorTest, AnswersWithItsReplyTypes)
{
    const SelectorCase& c = GetParam();
    Service s(c.service);
    EXPECT_EQ(s.call(7, c.method, c.args), (QJsonObject{{"id", 7}, {"reply", c.reply}}));
}

INSTANTIATE_TEST_SUITE_P(
    Selectors, RepairServiceSelectorTest,
    ::testing::Values(
        SelectorCase{"repairImage", "ImageRepairService", "repairImage:outPath:withReply:", {"/a", "/b"}, {-1}},
        SelectorCase{"proRepairImage", "ImageRepairService", "proRepairImage:samplePath:outPath:withReply:", {"/a", "/s", "/b"}, {-1}},
        SelectorCase{"isJpegFileCorrupted", "ImageRepairService", "isJpegFileCorrupted:withReply:", {"/a"}, {false}},
        SelectorCase{"isBlackAndWhiteImage", "ImageRepairService", "isBlackAndWhiteImage:withReply:", {"/a"}, {false}},
        SelectorCase{"videIsGood", "VideoRepairService", "videIsGood:isAPPStore:withReply:", {"/a", false}, {-1}},
        SelectorCase{"getVideoInfo", "VideoRepairService", "getVideoInfo:isAPPStore:withReply:", {"/a", false}, {QJsonObject()}},
        SelectorCase{"getVideoDuration", "VideoRepairService", "getVideoDuration:isAPPStore:withReply:", {"/a", false}, {0}},
        SelectorCase{"videoTopic", "VideoRepairService", "videoTopic:isAPPStore:outDir:len:withReply:", {"/a", false, "/d", 60}, {-1}},
        SelectorCase{"picToVideo", "VideoRepairService", "picToVideo:isAPPStore:inDir:outPath:withReply:", {"/a", false, "/d", "/o"}, {-1, 0, 0}},
        SelectorCase{"repairVideo", "VideoRepairService", "repairVideo:outPath:withReply:", {"/a", "/b"}, {-1}},
        SelectorCase{"proRepairVideo", "VideoRepairService", "proRepairVideo:samplePath:outPath:withReply:", {"/a", "/s", "/b"}, {-1}},
        SelectorCase{"getVideoMetaData", "VideoRepairService", "getVideoMetaData:isAPPStore:withReply:", {"/a", false}, {-1, QJsonObject()}},
        SelectorCase{"repairAudio", "AudioRepairService", "repairAudio:outPath:withReply:", {"/a", "/b"}, {-1}},
        SelectorCase{"proRepairAudio", "AudioRepairService", "proRepairAudio:samplePath:outPath:withReply:", {"/a", "/s", "/b"}, {-1}},
        SelectorCase{"repairDocument", "DocumentRepairService", "repairDocument:outPath:withReply:", {"/a", "/b"}, {-1}},
        SelectorCase{"proRepairDucument", "DocumentRepairService", "proRepairDucument:samplePath:outPath:withReply:", {"/a", "/s", "/b"}, {-1}}),
    [](const ::testing::TestParamInfo<SelectorCase>& info) { return std::string(info.param.name); });

// Bad input: what must close the connection does so with a clean exit; everything else gets an
// error reply and the service goes on answering.
struct BadInput
{
    const char* name;
    std::function<QByteArray(const Kind&)> bytes;
    QString expectedError; // empty: the service closes the connection; "%1" is the method
    // Left empty in the rows where the connection closes. Calling an empty std::function throws,
    // so the test returns before it gets to this one.
    std::function<QString(const Kind&)> method;
};

class RepairServiceBadInputTest : public ::testing::TestWithParam<std::tuple<Kind, BadInput>>
{
};

TEST_P(RepairServiceBadInputTest, IsRefusedWithoutHarm)
{
    const auto& [k, bad] = GetParam();
    Service s(k.service);
    ASSERT_TRUE(s.send(bad.bytes(k)));
    const QJsonObject answer = s.next();
    if (bad.expectedError.isEmpty()) {
        EXPECT_TRUE(answer.isEmpty());
        EXPECT_EQ(s.exitCode(), 1);
        return;
    }
    // Every row that expects an error has to send id 5, as the reply is compared with that number.
    EXPECT_EQ(answer, (QJsonObject{{"id", 5}, {"error", bad.expectedError.arg(bad.method(k))}}));
    QTemporaryDir dir;
    // Still up, and still answering.
    EXPECT_EQ(s.call(6, k.init, initArgs(k, "/res", dir.path(), dir.path())).value("reply"), QJsonArray{0});
}

namespace {

QString repairOf(const Kind& k)
{
    return k.repair;
}

// The oversized row declares 0x01000001 = 16777217 bytes, one more than 16 MiB, and sends 64, so
// it must be refused by its length without waiting for the body. Its QByteArray is given the size
// 4 because the zero bytes would otherwise end the literal. In init_with_number_path the four
// arguments suit the video service in count, so there the number alone is wrong; for the other
// kinds the count is wrong too.
const BadInput badInputs[] = {
    {"oversized_length", [](const Kind&) { return QByteArray("\x01\x00\x00\x01", 4) + QByteArray(64, ' '); }, {}, {}},
    {"bad_json", [](const Kind&) { return rawFrame("{\"id\": 5, \"method\": "); }, {}, {}},
    {"not_an_object", [](const Kind&) { return rawFrame("[5, \"awakeServer\"]"); }, {}, {}},
    {"no_method", [](const Kind&) { return frame(QJsonObject{{"id", 5}, {"args", QJsonArray{}}}); }, {}, {}},
    {"args_not_a_list", [](const Kind& k) { return frame(QJsonObject{{"id", 5}, {"method", k.repair}, {"args", "x"}}); }, {}, {}},
    {"unknown_method", [](const Kind&) { return frame(request(5, "frobnicate:withReply:", {})); }, "unknown method %1",
     [](const Kind&) { return QStringLiteral("frobnicate:withReply:"); }},
    {"another_kinds_selector", [](const Kind& k) { return frame(request(5, k.foreignRepair, {"/a", "/b"})); }, "unknown method %1",
     [](const Kind& k) { return QString::fromLatin1(k.foreignRepair); }},
    {"wrong_types", [](const Kind& k) { return frame(request(5, k.repair, {1, true})); }, "invalid arguments for %1", repairOf},
    {"too_few_arguments", [](const Kind& k) { return frame(request(5, k.repair, {"/a"})); }, "invalid arguments for %1", repairOf},
    {"too_many_arguments", [](const Kind& k) { return frame(request(5, k.repair, {"/a", "/b", "/c"})); }, "invalid arguments for %1", repairOf},
    {"null_argument", [](const Kind& k) { return frame(request(5, k.repair, {"/a", QJsonValue()})); }, "invalid arguments for %1", repairOf},
    {"init_with_number_path", [](const Kind& k) { return frame(request(5, k.init, {"/r", 3, "/t", "/u"})); }, "invalid arguments for %1",
     [](const Kind& k) { return QString::fromLatin1(k.init); }},
    {"reply_id_on_awake", [](const Kind&) { return frame(request(5, "awakeServer", {})); }, "invalid arguments for %1",
     [](const Kind&) { return QStringLiteral("awakeServer"); }},
};

// Test names may hold only letters, digits and underscores and must be unique within the suite, so
// row names keep to that. A case reads like "VideoRepairService_bad_json".
std::string badInputName(const ::testing::TestParamInfo<std::tuple<Kind, BadInput>>& info)
{
    return std::string(std::get<0>(info.param).service) + "_" + std::get<1>(info.param).name;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(BadInputs, RepairServiceBadInputTest, ::testing::Combine(::testing::ValuesIn(kinds), ::testing::ValuesIn(badInputs)),
                         badInputName);

TEST(RepairServiceVideoTest, FrameCountMustBeA32BitInteger)
{
    Service s("VideoRepairService");
    // One value for each way to miss: 4294967296 is 2^32, a whole number that cut to 32 bits would
    // become 0; 1.5 is not whole; "60" and false are not numbers.
    for (const QJsonValue& len : {QJsonValue(4294967296.0), QJsonValue(1.5), QJsonValue("60"), QJsonValue(false)}) {
        EXPECT_EQ(s.call(9, "videoTopic:isAPPStore:outDir:len:withReply:", {"/a", false, "/d", len}).value("error").toString(),
                  "invalid arguments for videoTopic:isAPPStore:outDir:len:withReply:");
    }
    // A plain 0 is well formed, so it passes the argument check and gets the selector's failure
    // value instead of an error.
    EXPECT_EQ(s.call(10, "videoTopic:isAPPStore:outDir:len:withReply:", {"/a", false, "/d", 0}).value("reply"), QJsonArray{-1});
}

// Paths and ids taken only at face value: a NUL would cut a path short where the system reads it,
// a folder is no result's name, and an id a double cannot hold exactly cannot be answered by it.
// Each gets "invalid arguments for <method>" and changes nothing in the folders; the service
// goes on answering.
namespace {

struct WireFolders
{
    // Filled by position in the test, so the order here must match. The service is properly
    // initialised with logs; freshLogs exists but stays empty, so a log in it betrays a request
    // that was run.
    QString root, logs, freshLogs, temp, out, source;
};

struct WireCase
{
    const char* name;
    std::function<QJsonObject(const Kind&, const WireFolders&)> request;
    bool idCarried; // false: the reply's id is null, as no id of ours can stand for the request's
};

// Used by GoogleTest to show the parameter by name; a type without it is printed as raw bytes.
std::ostream& operator<<(std::ostream& os, const WireCase& c)
{
    return os << c.name;
}

// Joins the parts around a real NUL character, which a plain C string literal could not carry past
// its own end. Where the system reads such a path, "/out/o", NUL, ".mp4" is just "/out/o".
QString withNul(const QString& before, const QString& after)
{
    return before + QChar(0) + after;
}

QString suffixOf(const Kind& k)
{
    return QFileInfo(QString::fromUtf8(k.sample)).suffix();
}

QJsonObject repairRequest(const Kind& k, const QString& source, const QString& outPath)
{
    return request(5, k.repair, {source, outPath});
}

// An initialisation into a log folder nobody wrote yet: were it run, the service log would appear.
QJsonObject initRequest(const Kind& k, const WireFolders& f, const QJsonValue& id, const QString& logs)
{
    // Built here and not with request(), whose qint64 id could not hold 1.5, 1e300 or a text.
    return QJsonObject{{"id", id}, {"method", k.init}, {"args", initArgs(k, "/res", logs, f.temp)}};
}

// The NUL rows are cut to something usable: nul_in_source to the real sample, nul_in_log_folder to
// the existing fresh folder, so a service that cut them would leave a trace. 9007199254740994 is
// 2^53 + 2. A double holds it, but not its neighbour 2^53 + 1, so from there on a received id may
// stand for more than one sent.
const WireCase wireCases[] = {
    {"nul_in_outPath", [](const Kind& k, const WireFolders& f) { return repairRequest(k, f.source, withNul(f.out + "/o", "." + suffixOf(k))); }, true},
    {"nul_in_source", [](const Kind& k, const WireFolders& f) { return repairRequest(k, withNul(f.source, "../../x"), f.out + "/o." + suffixOf(k)); }, true},
    {"outPath_is_a_folder", [](const Kind& k, const WireFolders& f) { return repairRequest(k, f.source, f.out); }, true},
    {"nul_in_log_folder", [](const Kind& k, const WireFolders& f) { return initRequest(k, f, 5, withNul(f.freshLogs, "/../x")); }, true},
    {"id_beyond_any_integer", [](const Kind& k, const WireFolders& f) { return initRequest(k, f, 1e300, f.freshLogs); }, false},
    {"id_just_beyond_exact", [](const Kind& k, const WireFolders& f) { return initRequest(k, f, 9007199254740994.0, f.freshLogs); }, false},
    {"id_fraction", [](const Kind& k, const WireFolders& f) { return initRequest(k, f, 1.5, f.freshLogs); }, false},
    {"id_text", [](const Kind& k, const WireFolders& f) { return initRequest(k, f, "5", f.freshLogs); }, false},
};

// Lists names relative to root. The System and Hidden filters bring in FIFOs, broken links and dot
// files, which would otherwise go unnoticed. The iterator promises no order, so the list is sorted
// before two of them are compared.
QStringList treeOf(const QString& root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(root).relativeFilePath(it.next());
    entries.sort();
    return entries;
}

class RepairServiceWireTest : public ::testing::TestWithParam<std::tuple<Kind, WireCase>>
{
};

TEST_P(RepairServiceWireTest, RefusesAndTouchesNothing)
{
    const auto& [k, c] = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const WireFolders f{dir.path(), dir.filePath("logs"), dir.filePath("fresh-logs"), dir.filePath("tmp"), dir.filePath("out"),
                        dir.filePath(QString("in/") + k.sample)};
    for (const QString& folder : {f.logs, f.freshLogs, f.temp, f.out, dir.filePath("in")})
        ASSERT_TRUE(QDir().mkpath(folder));
    // A real damaged file, so that a request read any other way would repair and write.
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(mqBuildRoot()) + "/share/mendquill/" + k.sample, f.source));
    Service s(k.service);
    ASSERT_EQ(s.call(1, k.init, initArgs(k, "/res", f.logs, f.temp)).value("reply"), QJsonArray{0});
    const QString logName = QString("logs/") + k.service + ".log";
    // Listed after the initialisation, so that the log it creates is not taken for a change made
    // by the request.
    QStringList before = treeOf(f.root);
    before.removeOne(logName); // the service's own log grows; it is not one of the user's files

    const QJsonObject sent = c.request(k, f);
    ASSERT_TRUE(s.send(frame(sent)));
    const QString method = sent.value("method").toString();
    const QJsonObject expected{{"id", c.idCarried ? QJsonValue(5) : QJsonValue()}, {"error", "invalid arguments for " + method}};
    // Compared as compact text, in which a null id shows as "id":null and so differs from an id
    // left out. Qt writes the keys of an object in sorted order, so the order they were put in
    // does not matter.
    EXPECT_EQ(QJsonDocument(s.next()).toJson(QJsonDocument::Compact), QJsonDocument(expected).toJson(QJsonDocument::Compact));
    // Still up; and a job queued behind anything the request could have started has ended.
    EXPECT_TRUE(s.call(6, k.repair, {dir.filePath("missing"), f.out + "/b"}).value("reply").isArray());
    // This listing also covers the repair of a missing source just above, which must leave no "b"
    // in the output folder.
    QStringList after = treeOf(f.root);
    after.removeOne(logName);
    EXPECT_EQ(after.join(" | ").toStdString(), before.join(" | ").toStdString());
}

std::string wireCaseName(const ::testing::TestParamInfo<std::tuple<Kind, WireCase>>& info)
{
    return std::string(std::get<0>(info.param).service) + "_" + std::get<1>(info.param).name;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(WireCases, RepairServiceWireTest, ::testing::Combine(::testing::ValuesIn(kinds), ::testing::ValuesIn(wireCases)),
                         wireCaseName);

// An output path that names no regular file to be made in an existing folder is answered -3 by
// every service before any work: nothing is written there, beside it (no "fifo.png" next to a
// FIFO, no "/dev/null.mkv") or anywhere else.
namespace {

struct OutputCase
{
    const char* name;
    // Makes the thing at the output path in folder out; returns the path to send.
    std::function<QString(const QString& out, const Kind& k)> make;
};

std::ostream& operator<<(std::ostream& os, const OutputCase& c)
{
    return os << c.name;
}

// An empty path tells the test that the FIFO could not be made. Nothing reads from it, so a
// service that opened it for writing in the usual blocking way would hang instead of answering.
QString fifoAt(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0 ? path : QString();
}

// The FIFO comes with and without the sample's suffix, so the refusal cannot rest on the suffix
// alone. The folder "missing" is never made.
const OutputCase outputCases[] = {
    {"fifo", [](const QString& out, const Kind&) { return fifoAt(out + "/fifo"); }},
    {"fifo_with_the_suffix", [](const QString& out, const Kind& k) { return fifoAt(out + "/fifo." + suffixOf(k)); }},
    {"dev_null", [](const QString&, const Kind&) { return QStringLiteral("/dev/null"); }},
    {"symlink_loop",
     [](const QString& out, const Kind& k) {
         // The link names itself as its target. It can be created because a link's target need not
         // exist, but following it never reaches a file and fails with ELOOP.
         const QString loop = out + "/loop." + suffixOf(k);
         return QFile::link(loop, loop) ? loop : QString();
     }},
    {"missing_folder", [](const QString& out, const Kind& k) { return out + "/missing/o." + suffixOf(k); }},
};

// What /dev holds named after its null device: as root a service could make "/dev/null.png".
QStringList devNullNeighbours()
{
    // The pattern needs the dot, so "null" itself is not listed. The test compares the list before
    // and after, so entries that were there already do no harm.
    return QDir(QStringLiteral("/dev")).entryList({QStringLiteral("null.*")}, QDir::AllEntries | QDir::System | QDir::Hidden);
}

class RepairServiceOutputTest : public ::testing::TestWithParam<std::tuple<Kind, OutputCase>>
{
};

TEST_P(RepairServiceOutputTest, IsRefusedAndNothingIsWritten)
{
    const auto& [k, c] = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString temp = dir.filePath("tmp"), out = dir.filePath("out"), source = dir.filePath(QString("in/") + k.sample);
    for (const QString& folder : {temp, out, dir.filePath("in")})
        ASSERT_TRUE(QDir().mkpath(folder));
    // A real damaged file: a service that took the output path would repair and write.
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(mqBuildRoot()) + "/share/mendquill/" + k.sample, source));
    // Made before the tree is listed, so that the FIFO or link itself is part of the "before"
    // list.
    const QString outPath = c.make(out, k);
    ASSERT_FALSE(outPath.isEmpty());
    Service s(k.service);
    // The log goes into the temporary folder here, which is why its name is taken out of the
    // listings under "tmp/".
    ASSERT_EQ(s.call(1, k.init, initArgs(k, "/res", dir.filePath("tmp"), temp)).value("reply"), QJsonArray{0});
    const QString logName = QString("tmp/") + k.service + ".log";
    QStringList before = treeOf(dir.path());
    before.removeOne(logName);
    const QStringList devBefore = devNullNeighbours();

    EXPECT_EQ(s.call(2, k.repair, {source, outPath}).value("reply"), QJsonArray{-3});

    QStringList after = treeOf(dir.path());
    after.removeOne(logName);
    EXPECT_EQ(after.join(" | ").toStdString(), before.join(" | ").toStdString());
    EXPECT_EQ(devNullNeighbours(), devBefore);
}

std::string outputCaseName(const ::testing::TestParamInfo<std::tuple<Kind, OutputCase>>& info)
{
    return std::string(std::get<0>(info.param).service) + "_" + std::get<1>(info.param).name;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Outputs, RepairServiceOutputTest, ::testing::Combine(::testing::ValuesIn(kinds), ::testing::ValuesIn(outputCases)),
                         outputCaseName);

// Fuzz inputs kept from a probe (byte 0 picked the analyzer's extension; the rest is the file):
// headers declaring tables that made libav's MP4 demuxer reserve 1.2 and 1.5 GiB inside
// avformat_open_input. A media service answers them as unreadable, and its address space never
// grows by a block above the cap.
namespace {

struct KeptCase
{
    const char* name;
    // Refers to an entry of kinds, which lives as long as the program, so copies of the case stay
    // valid.
    const Kind& kind;
    const char* file;
    // The suffix given here is the one the service sees, and it can differ from the kept file's:
    // the 97-byte input is stored as .png and handed over as .mp4.
    const char* saveAs;
};

std::ostream& operator<<(std::ostream& os, const KeptCase& c)
{
    return os << c.name;
}

const Kind& videoKind = kinds[0];
const Kind& audioKind = kinds[2];
const KeptCase keptCases[] = {
    {"video_97b", videoKind, "reserve-97b.png", "kept.mp4"},
    {"video_1588b", videoKind, "reserve-1588b.mp4", "kept.mp4"},
    {"audio_1588b", audioKind, "reserve-1588b.mp4", "kept.m4a"},
};

// The service's peak address space so far, in bytes.
qint64 peakOf(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The line reads like "VmPeak:    12345 kB": the label's seven characters are dropped, the
    // first word is the number, and 12345 * 1024 gives 12641280 bytes. The peak never falls when
    // memory is released, so a block freed before the reply still counts. Without such a line the
    // result is -1.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmPeak:"))
            return line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

class RepairServiceKeptInputTest : public ::testing::TestWithParam<KeptCase>
{
};

TEST_P(RepairServiceKeptInputTest, IsAnsweredWithNoBlockAboveTheCap)
{
    const KeptCase& c = GetParam();
    QFile kept(QString::fromUtf8(mqSourceRoot()) + "/tests/code/Probes/kept/" + c.file);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile source(dir.filePath(c.saveAs));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    // Drops byte 0, which is not part of the media file.
    source.write(kept.readAll().mid(1));
    // Closing flushes Qt's write buffer; the service opens the file by name and must find all of
    // it.
    source.close();
    Service s(c.kind.service);
    ASSERT_EQ(s.call(1, c.kind.init, initArgs(c.kind, "/res", dir.path(), dir.path())).value("reply"), QJsonArray{0});
    // Measured after the initialisation, so that what the service maps at its start is not counted
    // against the repair.
    const qint64 before = peakOf(s.pid);
    ASSERT_GT(before, 0);
    const QJsonArray reply = s.call(2, c.kind.repair, {source.fileName(), dir.filePath("result-" + QString::fromLatin1(c.saveAs))}).value("reply").toArray();
    ASSERT_EQ(reply.size(), 1);
    // toInt() gives 0 for a value that is not a number, so a reply of another type fails here too.
    EXPECT_LT(reply.at(0).toInt(), 0);
    // The limit on growth is 256 MiB, 268435456 bytes. It is address space that counts, so a
    // reservation of 1.2 GiB shows even if its pages are never touched.
    EXPECT_LT(peakOf(s.pid) - before, qint64(256) << 20);
}

} // namespace

INSTANTIATE_TEST_SUITE_P(KeptInputs, RepairServiceKeptInputTest, ::testing::ValuesIn(keptCases),
                         [](const ::testing::TestParamInfo<KeptCase>& info) { return std::string(info.param.name); });
