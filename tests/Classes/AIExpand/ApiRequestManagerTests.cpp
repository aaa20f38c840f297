// The image-expansion client against the fake expansion service, on the test clock, signed in
// through the account centre's stand-in.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <QeAccountKit/QeAcountCenter.h>
#include <ZoDuzeDod/VyLog.h>

#include <mutex>

#include "../../fakes/FakeExpandService.h"
#include "Dispatch.h"
#include "Manager/Request/ApiRequestManager.h"
#include "Manager/Request/ImageExpandDelegate.h"
#include "Model/FileModel.h"
#include "Model/RepairFileType.h"
#include "Paths.h"
#include "TestSupport.h"
#include "URLSession.h"

using namespace std::chrono_literals;

namespace {

// Kept as bytes because request headers are compared as bytes. The text is distinctive enough to
// search the log for.
const QByteArray kToken = "tok-secret-4242";
const QString kKey = QString::fromLatin1(FakeExpand::kKey);

// One delegate callback. What text holds depends on kind, and file is the source photo except for
// "downloaded", where it is the new result.
struct Call {
    QString kind; // "failed", "finished", "downloaded", "downloadFailed"
    QString text; // error, result address or result path
    std::shared_ptr<FileModel> file;
    bool onMainThread = false;
};

// Collects the client's callbacks. They arrive off the main thread while the test polls from it,
// so the list is guarded by a mutex.
class Recorder : public ImageExpandDelegate
{
public:
    void imageExpandFailed(const std::shared_ptr<FileModel>& f, const QString& e) override { add({"failed", e, f}); }
    void imageExpandFinished(const std::shared_ptr<FileModel>& f, const QString& u) override { add({"finished", u, f}); }
    // A null result is recorded with an empty path, so the test fails on its own check instead of
    // crashing here.
    void expandedImageDownloadFinished(const std::shared_ptr<FileModel>& r) override { add({"downloaded", r ? r->filePath() : QString(), r}); }
    void expandedImageDownloadFailed(const std::shared_ptr<FileModel>& f, const QString& e) override { add({"downloadFailed", e, f}); }

    // Returns a copy taken under the lock, so a test can walk the list while more calls come in.
    QList<Call> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    int count() const { return int(calls().size()); }
    // True once a call ends the job.
    bool ended() const
    {
        // "finished" only announces the result address; a download call still follows it. The
        // other three kinds are final.
        for (const Call& c : calls()) {
            if (c.kind != "finished")
                return true;
        }
        return false;
    }

private:
    void add(Call c)
    {
        // Has to be read here, in the callback itself, because this is the only place that runs on
        // the client's calling thread.
        c.onMainThread = DispatchQueue::isMainThread();
        std::lock_guard lock(m_mutex);
        m_calls.append(c);
    }
    mutable std::mutex m_mutex;
    QList<Call> m_calls;
};

// Every log line written while it lives.
class LogCapture
{
public:
    // The target list is set before the handler goes in, so the first message already has
    // somewhere to go. The state is static, so only one capture may live at a time.
    LogCapture() { s_lines = &m_lines; s_previous = qInstallMessageHandler(capture); }
    // The reverse order: the old handler returns first, and only then is the list let go.
    ~LogCapture() { qInstallMessageHandler(s_previous); s_lines = nullptr; }
    QString all() const
    {
        std::lock_guard lock(s_mutex);
        return m_lines.join('\n');
    }

private:
    // Qt takes a plain function pointer here, which cannot carry an object, so the lines are
    // reached through static members. Messages may come from several threads, hence the lock.
    static void capture(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        std::lock_guard lock(s_mutex);
        if (s_lines)
            s_lines->append(message);
    }
    QStringList m_lines;
    static inline QStringList* s_lines = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
    static inline std::mutex s_mutex;
};

// A real JPEG in one colour. The fake service returns it enlarged one and a half times, so the
// default 64 by 48 comes back as 96 by 72.
QByteArray jpegBytes(int w = 64, int h = 48)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(200, 120, 40));
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return out;
}

// Sets up one signed-in client pointed at a fresh fake service, with time under the test's
// control. The manager is a single shared object, so whatever SetUp changes in it, TearDown has to
// undo for the next test.
class ExpandClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock = std::make_shared<ManualClock>();
        // The clock goes in first, so that every delay and timeout a job starts runs on it and not
        // on real time.
        DispatchClock::setCurrent(clock);
        Paths::setPrivateRootForTesting(m_dir.filePath("private"));
        QeAcountCenter::shareUser().signIn({"ada@example.com", QString::fromLatin1(kToken), "Ada", "L", "ada", "", "u-1", "st-1"});
        // Both values replace the loaded settings until reloadSettings() is called. The key must
        // be the one the fake seals with, or neither side could open the other's messages.
        manager().setAiExpandRequestHost(service.baseURL());
        manager().setAesKey(kKey);
        recorder = std::make_shared<Recorder>();
        manager().setExpandDelegate(recorder);
    }
    void TearDown() override
    {
        // Let answers still under way reach the (now ignored) job before the clock goes.
        TestSupport::waitUntil([] { return URLSession::runningTaskCount() == 0; }, 2000);
        // Answers that have arrived may still have queued work; it runs before the delegate and
        // the clock are taken away.
        TestSupport::flushEvents();
        manager().setExpandDelegate({});
        // Drops the host and key set above and goes back to the configured ones.
        manager().reloadSettings();
        QeAcountCenter::shareUser().signOut();
        Paths::setPrivateRootForTesting(QString());
        // Comes last, since the steps above may still rely on the test clock.
        DispatchClock::setCurrent(nullptr);
    }

    static ApiRequestManager& manager() { return ApiRequestManager::defaultManager(); }

    // Writes the bytes to the temporary folder and wraps the path in a model. A second photo of
    // the same name overwrites the first.
    std::shared_ptr<FileModel> photo(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        // Closing flushes the bytes to disk before the client can read or measure the file.
        f.close();
        return FileModel::create(path, PhotoRepair);
    }

    // Runs the job until the recorder has an ending call, moving the test clock in steps only
    // while no request is in flight (delays run on the clock, answers on the event loop).
    bool runUntilEnded(std::chrono::milliseconds step = 500ms, int maxSteps = 4000)
    {
        // Each pass gives the event loop up to 15 ms of real time, then moves the clock by one
        // step if nothing is in flight. The defaults allow 4000 steps of 500 ms, or 2000 seconds
        // of test time.
        for (int i = 0; i < maxSteps; ++i) {
            if (TestSupport::waitUntil([&] { return recorder->ended(); }, 15))
                break;
            // Request timeouts run on this clock too. Advancing it during a request could time out
            // one that was about to be answered.
            if (URLSession::runningTaskCount() == 0)
                clock->advance(step);
        }
        // Lets any remaining request and queued callback finish, so the counts checked afterwards
        // no longer change.
        TestSupport::waitUntil([] { return URLSession::runningTaskCount() == 0; }, 2000);
        TestSupport::flushEvents();
        // False means the steps ran out with the job still open; callers assert on it.
        return recorder->ended();
    }

    // Matches by the start of the path, so the tasks path also returns confirmations and polls.
    // Tests that need one exact path ask the fake's own requestsTo() instead.
    QList<FakeHttp::Request> requestsTo(const QString& prefix) const
    {
        QList<FakeHttp::Request> out;
        for (const auto& r : service.http().requests()) {
            if (r.path.startsWith(prefix))
                out.append(r);
        }
        return out;
    }

    // Removes the folder and everything in it when the fixture is destroyed, which is after
    // TearDown.
    QTemporaryDir m_dir;
    std::shared_ptr<ManualClock> clock;
    FakeExpand::Service service;
    std::shared_ptr<Recorder> recorder;
};

// --- envelope ---------------------------------------------------------------------------

TEST(ExpandEnvelope, SealedBytesHaveTheBlockLengthsAndOpenBack)
{
    // The sizes sit around the 16-byte AES block: empty, one short, exact and one over.
    for (int n : {0, 15, 16, 17}) {
        SCOPED_TRACE(n);
        const QByteArray plain(n, 'x');
        const auto sealed = ApiRequestManager::AES128EncryptData(plain, kKey);
        ASSERT_TRUE(sealed);
        // A sealed message is a 16-byte IV followed by the padded text. Padding always adds 1 to
        // 16 bytes, so 0 and 15 bytes pad to 16 and give 32, while 16 and 17 pad to 32 and give
        // 48.
        EXPECT_EQ(sealed->size(), n < 16 ? 32 : 48);
        EXPECT_EQ(ApiRequestManager::AES128DecryptData(*sealed, kKey), plain);
        // The fake opens it with plain EVP calls.
        EXPECT_EQ(FakeExpand::open(*sealed), plain);
    }
}

// Sealing the same object twice must give different text, because each seal draws a new IV, yet
// both must open to the same object.
TEST(ExpandEnvelope, JsonRoundTripsAndTwoSealsDiffer)
{
    // The non-ASCII letter shows that the text stays UTF-8 all the way through.
    const QJsonObject object{{"a", 1}, {"b", "ü"}};
    const auto one = ApiRequestManager::AES128EncryptAndBase64Encode(object, kKey);
    const auto two = ApiRequestManager::AES128EncryptAndBase64Encode(object, kKey);
    ASSERT_TRUE(one && two);
    EXPECT_NE(*one, *two);
    for (const QString& sealed : {*one, *two}) {
        const auto opened = ApiRequestManager::AES128DecryptBase64String(sealed, kKey);
        ASSERT_TRUE(opened);
        EXPECT_EQ(QJsonDocument::fromJson(opened->toUtf8()).object(), object);
        // Opening with the fake as well catches a mistake that the client's sealing and opening
        // share, which a round trip alone would hide.
        EXPECT_EQ(FakeExpand::openJson(sealed.toLatin1()), object);
    }
    // And the service's seal opens here.
    EXPECT_EQ(ApiRequestManager::AES128DecryptBase64String(QString::fromLatin1(FakeExpand::sealJson(object)), kKey),
              QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

// Every row must come back as an empty optional, not as a partial or garbled text.
TEST(ExpandEnvelope, DamagedInputOrKeyGivesNothing)
{
    const QString good = QString::fromLatin1(FakeExpand::sealText("{\"a\":1}"));
    QByteArray badPadding = FakeExpand::seal("0123456789abcdef"); // a whole block of plain text
    // Sealing 16 bytes gives 48: IV, text block, padding block. The first 32 still decrypt, but
    // the text then ends in "f", byte value 102, which cannot be a padding length of 1 to 16.
    badPadding = badPadding.left(32); // drops the padding block: the last byte is not padding
    // Base64 is read strictly: a line break, a trailing space or a missing "=" is refused, not
    // skipped. Sixteen decoded bytes hold an IV and nothing behind it, and a key must have exactly
    // 16 characters, so 15 and 17 fail alike.
    struct Row {
        const char* name;
        QString text;
        QString key;
    } rows[] = {
        {"16 decoded bytes", QString::fromLatin1(QByteArray(16, 'k').toBase64()), kKey},
        {"line break inside", good.left(8) + "\n" + good.mid(8), kKey},
        {"space at the end", good + " ", kKey},
        {"missing padding", good.endsWith("=") ? good.left(good.indexOf('=')) : good.left(good.size() - 1), kKey},
        {"15-character key", good, kKey.left(15)},
        {"17-character key", good, kKey + "x"},
        {"bad padding", QString::fromLatin1(badPadding.toBase64()), kKey},
        {"wrong key", good, QStringLiteral("ABCDEFGHIJKLMNOP")},
        {"empty", QString(), kKey},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(ApiRequestManager::AES128DecryptBase64String(row.text, row.key));
    }
    // Key length is checked when sealing too, so a bad key yields nothing instead of a message the
    // service cannot open.
    EXPECT_FALSE(ApiRequestManager::AES128EncryptAndBase64Encode({{"a", 1}}, kKey.left(15)));
    EXPECT_FALSE(ApiRequestManager::AES128EncryptData("x", kKey.left(15)));
    EXPECT_FALSE(ApiRequestManager::AES128DecryptData(QByteArray(16, 'a'), kKey));
    EXPECT_FALSE(ApiRequestManager::AES128DecryptData(badPadding, kKey));
}

TEST(ExpandEnvelope, SignedAddressExpiry)
{
    // The real time, not the test clock. The ten-minute margin keeps the first case valid however
    // slowly the test runs.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    EXPECT_FALSE(ApiRequestManager::isOSSUploadURLExpired(QStringLiteral("https://h.example/x?Expires=%1&a=b").arg(now + 600)));
    EXPECT_TRUE(ApiRequestManager::isOSSUploadURLExpired(QStringLiteral("https://h.example/x?Expires=%1").arg(now - 1)));
    // Only the spelling "Expires" counts. With a small "e" the address is treated as having no
    // expiry, and that means expired, as in the next check.
    EXPECT_TRUE(ApiRequestManager::isOSSUploadURLExpired(QStringLiteral("https://h.example/x?expires=%1").arg(now + 600)));
    EXPECT_TRUE(ApiRequestManager::isOSSUploadURLExpired(QStringLiteral("https://h.example/x")));
}

// --- a whole job ------------------------------------------------------------------------

TEST_F(ExpandClientTest, AWholeJobSendsExactRequestsAndStoresThePlainResult)
{
    // Installed before the job starts, so the checks at the end cover everything logged during it.
    LogCapture log;
    // Two polls answer that work is still going on and the third completes, which gives the three
    // polls expected below.
    service.setProcessingPolls(2);
    QList<DispatchTime> pollTimes;
    // Only notes the time of each poll. Returning no value lets the service answer as usual.
    service.setOverride([&](const FakeHttp::Request& r) -> std::optional<FakeHttp::Response> {
        if (r.method == "GET" && r.path.startsWith("/api/"))
            pollTimes.append(clock->now());
        return std::nullopt;
    });
    const QByteArray image = jpegBytes();
    auto file = photo("holiday.jpg", image);
    manager().startAIExpandPhoto(file, QString());
    ASSERT_TRUE(runUntilEnded());

    const auto creates = requestsTo("/api/v1/ai/image-expansion/tasks");
    ASSERT_GE(creates.size(), 4); // create, confirm, three polls
    const FakeHttp::Request& create = creates[0];
    EXPECT_EQ(create.method, "POST");
    EXPECT_EQ(create.headers.value("content-type"), "application/json");
    EXPECT_EQ(create.headers.value("token"), kToken);
    const QJsonObject body = service.createBodies().value(0);
    // The whole object is compared, so an extra field, such as an empty prompt, would fail as
    // well. The size is that of the plain file, and pid travels as text.
    EXPECT_EQ(body, (QJsonObject{{"file_name", "holiday.jpg"}, {"file_size", double(image.size())}, {"platform", "mac"}, {"pid", "1001"}}));

    const qint64 task = service.lastTaskId();
    const auto puts = requestsTo("/oss/upload/");
    ASSERT_EQ(puts.size(), 1);
    EXPECT_EQ(puts[0].method, "PUT");
    EXPECT_EQ(puts[0].headers.value("content-type"), "image/jpeg");
    EXPECT_EQ(puts[0].headers.value("x-oss-object-acl"), "private");
    // The length must describe the sealed body that is sent, which is longer than the picture.
    EXPECT_EQ(puts[0].headers.value("content-length").toLongLong(), puts[0].body.size());
    // The upload address carries its own signature in the query, so the account token stays out of
    // this request.
    EXPECT_FALSE(puts[0].headers.contains("token"));
    // uploaded() gives the picture after opening, so this compares plain bytes with plain bytes.
    EXPECT_EQ(service.uploaded(task), image);

    const auto confirms = requestsTo(QStringLiteral("/api/v1/ai/image-expansion/tasks/%1/confirm").arg(task));
    ASSERT_EQ(confirms.size(), 1);
    EXPECT_EQ(confirms[0].headers.value("token"), kToken);
    // The confirmation names the file by the key from the create reply and is sealed like the
    // create body.
    EXPECT_EQ(FakeExpand::openJson(confirms[0].body), (QJsonObject{{"original_file_key", QStringLiteral("uploads/%1.jpg").arg(task)}, {"platform", "mac"}}));

    // Exact path, so the confirm request for the same task is not counted as a poll.
    const auto polls = service.http().requestsTo(QStringLiteral("/api/v1/ai/image-expansion/tasks/%1").arg(task));
    ASSERT_EQ(polls.size(), 3);
    EXPECT_EQ(polls[0].headers.value("token"), kToken);
    // A poll is a GET without a body, so it has no content type to declare.
    EXPECT_FALSE(polls[0].headers.contains("content-type"));
    ASSERT_EQ(pollTimes.size(), 3);
    for (int i = 1; i < 3; ++i) {
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(pollTimes[i] - pollTimes[i - 1]);
        // The clock moves in steps while the client is idle, so a step may land between an answer
        // and the next poll's scheduling: never sooner than 3 s, and well short of a second wait.
        EXPECT_GE(gap, 3000ms);
        // Two full waits would take at least 6000 ms, so this bound still catches a skipped poll.
        EXPECT_LT(gap, 5500ms);
    }
    const auto downloads = requestsTo("/oss/result/");
    ASSERT_EQ(downloads.size(), 1);
    // Like the upload, the download goes to a signed address without the token.
    EXPECT_TRUE(downloads[0].headers.value("token").isEmpty());

    const auto calls = recorder->calls();
    // A successful job makes two calls: first the result address with the original file, then the
    // stored result as a new file model.
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].kind, "finished");
    EXPECT_EQ(calls[0].file, file);
    EXPECT_TRUE(calls[0].text.contains(QStringLiteral("/oss/result/%1/expanded.jpg?Expires=").arg(task)));
    EXPECT_EQ(calls[1].kind, "downloaded");
    // Both callbacks come off the main thread, so a delegate that touches widgets has to move over
    // to it first.
    EXPECT_FALSE(calls[0].onMainThread || calls[1].onMainThread);
    const auto result = calls[1].file;
    ASSERT_TRUE(result);
    EXPECT_EQ(result->fileType(), PhotoRepair);
    // The task number is part of the path, which keeps results with the same name apart.
    EXPECT_EQ(result->filePath(), Paths::temporaryDirectory() + QStringLiteral("/AIExpand/%1/expanded.jpg").arg(task));
    // Compares with the plain enlarged picture, so the file on disk must already be opened and not
    // the sealed download.
    EXPECT_EQ(FakeHttp::readAllOf(result->filePath()), FakeExpand::expandedPhoto(image));
    EXPECT_EQ(QImage(result->filePath()).size(), QSize(96, 72));

    // Neither the token nor the signature of the storage addresses may appear in any log line of
    // the job.
    EXPECT_FALSE(log.all().contains(QString::fromLatin1(kToken)));
    EXPECT_FALSE(log.all().contains("fake-signature"));
}

TEST_F(ExpandClientTest, PromptIsSentOnlyWhenNotEmptyAndAnEmptyImageUploadsOneBlock)
{
    // A single space counts as a prompt and is sent untrimmed. Only an empty prompt leaves the
    // field out.
    const struct {
        QString prompt;
        bool sent;
    } rows[] = {{QString(), false}, {QStringLiteral(" "), true}, {QStringLiteral("a beach"), true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.prompt.toStdString());
        recorder = std::make_shared<Recorder>();
        manager().setExpandDelegate(recorder);
        // The service keeps the bodies from earlier rows, so this count is the index of the body
        // the next job will send.
        const int before = int(service.createBodies().size());
        manager().startAIExpandPhoto(photo("empty.jpg", QByteArray()), row.prompt);
        ASSERT_TRUE(runUntilEnded());
        const QJsonObject body = service.createBodies().value(before);
        EXPECT_EQ(body.contains("prompt"), row.sent);
        if (row.sent) {
            EXPECT_EQ(body.value("prompt").toString(), row.prompt);
        }
        EXPECT_EQ(body.value("file_size").toDouble(), 0.0);
        const auto puts = requestsTo("/oss/upload/");
        ASSERT_FALSE(puts.isEmpty());
        // Zero bytes still pad to one block of 16, and the IV in front makes it 32.
        EXPECT_EQ(puts.last().headers.value("content-length"), "32");
        EXPECT_EQ(puts.last().body.size(), 32);
        // An empty picture is no picture: the download ends the job.
        ASSERT_EQ(recorder->calls().size(), 2);
        EXPECT_EQ(recorder->calls()[1].kind, "downloadFailed");
        EXPECT_EQ(recorder->calls()[1].text, "data error");
    }
}

// --- failures ---------------------------------------------------------------------------

TEST_F(ExpandClientTest, CreateRefusedFourTimesAsksFourTimesOneSecondApart)
{
    // The number goes into each refusal, so the error text shows which answer the client reported.
    int asks = 0;
    QList<DispatchTime> times;
    service.setOverride([&](const FakeHttp::Request& r) -> std::optional<FakeHttp::Response> {
        // Compares the whole path, so only create requests are refused and counted.
        if (r.path != "/api/v1/ai/image-expansion/tasks")
            return std::nullopt;
        times.append(clock->now());
        ++asks;
        return FakeExpand::sealedReply({{"code", 500}, {"message", QStringLiteral("busy %1").arg(asks)}});
    });
    manager().startAIExpandPhoto(photo("a.jpg", jpegBytes()), QString());
    // Steps of 100 ms instead of 500 make the gaps between attempts fine enough to measure.
    ASSERT_TRUE(runUntilEnded(100ms));
    const auto creates = service.http().requestsTo("/api/v1/ai/image-expansion/tasks");
    ASSERT_EQ(creates.size(), 4);
    // The first 16 decoded bytes are the IV. Four different ones show that the body is sealed anew
    // for each attempt and not sent again as it was.
    QSet<QByteArray> ivs;
    for (const auto& c : creates)
        ivs.insert(QByteArray::fromBase64(c.body).left(16));
    EXPECT_EQ(ivs.size(), 4);
    for (int i = 1; i < 4; ++i) {
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(times[i] - times[i - 1]);
        EXPECT_GE(gap, 1000ms);
        // Two waits in a row would take 2000 ms, so anything under 1900 is a single one.
        EXPECT_LT(gap, 1900ms);
    }
    const auto calls = recorder->calls();
    // The first three refusals stay silent; the delegate hears only of the last, with its own
    // message.
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].kind, "failed");
    EXPECT_EQ(calls[0].text, "busy 4");
}

// One row per way a job fails: the answer the fake gives instead, the callback and its text, and
// whether the image was uploaded.
TEST_F(ExpandClientTest, FailureTable)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // An answer sent exactly as written, with no sealing, for bodies that fail before or during
    // opening.
    auto text = [](const char* body) {
        FakeHttp::Response r;
        r.contentType = "text/plain";
        r.body = body;
        return r;
    };
    auto status = [](int code, QByteArray body) {
        FakeHttp::Response r;
        r.status = code;
        r.body = std::move(body);
        return r;
    };
    // A sealed, successful create answer around the given data, so a row fails on the data alone.
    auto createReply = [](const QJsonObject& data) { return FakeExpand::sealedReply({{"code", 200}, {"data", data}}); };
    using Answer = std::function<std::optional<FakeHttp::Response>(const FakeHttp::Request&)>;
    // Builds an answer for one method and path and leaves every other request to the service. The
    // create path has to match whole: as a prefix it would also catch the confirm POST, which lies
    // below it.
    auto on = [](QString method, QString pathPrefix, std::function<FakeHttp::Response()> make) -> Answer {
        return [=](const FakeHttp::Request& r) -> std::optional<FakeHttp::Response> {
            if (QString::fromLatin1(r.method) == method && r.path.startsWith(pathPrefix) && (pathPrefix != "/api/v1/ai/image-expansion/tasks" || r.path == pathPrefix))
                return make();
            return std::nullopt;
        };
    };
    const QString create = "/api/v1/ai/image-expansion/tasks";
    const QString tasks = "/api/v1/ai/image-expansion/tasks/";
    struct Row {
        const char* name;
        Answer answer;
        QString kind;
        QString error;
        bool uploaded;
    };
    // Sealed correctly around unusable text, so the client gets past the envelope and fails on the
    // content.
    const auto sealedOf = [](const char* json) { FakeHttp::Response r; r.body = FakeExpand::sealText(json); return r; };
    auto confirmOnly = [&](std::function<FakeHttp::Response()> make) {
        return [=](const FakeHttp::Request& r) -> std::optional<FakeHttp::Response> {
            if (r.method == "POST" && r.path.endsWith("/confirm"))
                return make();
            return std::nullopt;
        };
    };
    auto pollOnly = [&](std::function<FakeHttp::Response()> make) {
        return [=](const FakeHttp::Request& r) -> std::optional<FakeHttp::Response> {
            if (r.method == "GET" && r.path.startsWith(tasks))
                return make();
            return std::nullopt;
        };
    };
    // Reports completion at once, with a result address ending in the given name, to test which
    // names are accepted as file names.
    auto resultAt = [&](const QString& name) {
        return pollOnly([this, name] {
            return FakeExpand::sealedReply({{"code", 200}, {"data", QJsonObject{{"status", "COMPLETED"}, {"expanded_file_url", service.baseURL() + "/oss/result/1/" + name}}}});
        });
    };
    // The rows follow the order of a job: create, upload, confirm, poll, download. Errors up to
    // the poll end in "failed"; from the download on they end in "downloadFailed", even when the
    // address is missing or refused before anything is fetched.
    const std::vector<Row> rows = {
        {"create: no body", on("POST", create, [&] { return text(""); }), "failed", "data error", false},
        {"create: not UTF-8", on("POST", create, [&] { return text("\xff\xfe"); }), "failed", "base64 decode failed", false},
        {"create: envelope does not open", on("POST", create, [&] { return text("bm90IHNlYWxlZA=="); }), "failed", "data error", false},
        {"create: not JSON", on("POST", create, [&] { return sealedOf("not json"); }), "failed", "data error", false},
        {"create: JSON not an object", on("POST", create, [&] { return sealedOf("[200]"); }), "failed", "data error", false},
        {"create: empty upload address", on("POST", create, [&] { return createReply({{"original_file_key", "k"}, {"upload_url", ""}, {"task_id", 7}}); }), "failed", "upload URL is invalid", false},
        {"create: no file key", on("POST", create, [&] { return createReply({{"upload_url", service.baseURL() + "/oss/upload/7?Expires=9999999999"}, {"task_id", 7}}); }), "failed", "data error", false},
        {"create: task id as text", on("POST", create, [&] { return createReply({{"original_file_key", "k"}, {"upload_url", service.baseURL() + "/oss/upload/7?Expires=9999999999"}, {"task_id", "7"}}); }), "failed", "data error", false},
        {"upload: plain http off this machine", on("POST", create, [&] { return createReply({{"original_file_key", "k"}, {"upload_url", QStringLiteral("http://upload.example.com/7?Expires=%1").arg(now + 600)}, {"task_id", 7}}); }), "failed", "upload URL is invalid", false},
        {"upload: expired", on("POST", create, [&] { return createReply({{"original_file_key", "k"}, {"upload_url", QStringLiteral("%1/oss/upload/7?Expires=%2").arg(service.baseURL()).arg(now - 1)}, {"task_id", 7}}); }), "failed", "upload URL expired", false},
        {"upload: no Expires", on("POST", create, [&] { return createReply({{"original_file_key", "k"}, {"upload_url", service.baseURL() + "/oss/upload/7"}, {"task_id", 7}}); }), "failed", "upload URL expired", false},
        {"upload: status 403", on("PUT", "/oss/upload/", [&] { return status(403, "<Error/>"); }), "failed", "Upload failed with status code: 403", false},
        {"upload: connection closed", on("PUT", "/oss/upload/", [&] { FakeHttp::Response r; r.closeWithoutAnswer = true; return r; }), "failed", URLSession::errorText(URLResponse::Failure::ConnectionLost), false},
        {"confirm: no body", confirmOnly([&] { return status(502, ""); }), "failed", "Upload confirmation failed with status code: 502", true},
        {"confirm: refused", confirmOnly([&] { return FakeExpand::sealedReply({{"code", 401}}); }), "failed", "Response data is invalid", true},
        {"confirm: not JSON", confirmOnly([&] { return sealedOf("nope"); }), "failed", "Response data is invalid", true},
        {"poll: 404", pollOnly([&] { return status(404, FakeExpand::sealJson({{"code", 404}})); }), "failed", "Get AI expand progress Failed with status code: 404", true},
        {"poll: no body", pollOnly([&] { return status(200, ""); }), "failed", "Get AI expand progress Failed with status code: 200", true},
        {"poll: not JSON", pollOnly([&] { return sealedOf("<html>"); }), "failed", "Response data is invalid", true},
        {"poll: cut body", pollOnly([&] { FakeHttp::Response r = FakeExpand::sealedReply({{"code", 200}}); r.cutAfter = 10; return r; }), "failed", URLSession::errorText(URLResponse::Failure::ConnectionLost), true},
        {"poll: FAILED", pollOnly([&] { return FakeExpand::sealedReply({{"data", QJsonObject{{"status", "FAILED"}, {"error_message", "too small"}}}}); }), "failed", "too small", true},
        {"poll: unknown status", pollOnly([&] { return FakeExpand::sealedReply({{"data", QJsonObject{{"status", "QUEUED"}}}}); }), "failed", "Unknown status: QUEUED", true},
        {"download: no address", pollOnly([&] { return FakeExpand::sealedReply({{"data", QJsonObject{{"status", "COMPLETED"}}}}); }), "downloadFailed", "Download URL is invalid", true},
        {"download: plain http off this machine", pollOnly([&] { return FakeExpand::sealedReply({{"data", QJsonObject{{"status", "COMPLETED"}, {"expanded_file_url", "http://cdn.example.com/r.jpg"}}}}); }), "downloadFailed", "Download URL is invalid", true},
        {"download: no body", [&](const FakeHttp::Request& r) -> std::optional<FakeHttp::Response> { if (r.path.startsWith("/oss/result/")) return status(200, ""); return std::nullopt; }, "downloadFailed", "No data returned", true},
        {"download: does not open", [&](const FakeHttp::Request& r) -> std::optional<FakeHttp::Response> { if (r.path.startsWith("/oss/result/")) return status(200, QByteArray(64, 'z')); return std::nullopt; }, "downloadFailed", "data error", true},
        {"download: name ..", resultAt(".."), "downloadFailed", "data error", true},
        {"download: encoded separator", resultAt("a%2Fb.jpg"), "downloadFailed", "data error", true},
        {"download: empty name", resultAt(""), "downloadFailed", "data error", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh recorder for each row, so the calls of earlier jobs do not count.
        recorder = std::make_shared<Recorder>();
        manager().setExpandDelegate(recorder);
        service.setOverride(row.answer);
        // The fake keeps requests from all rows, so uploads are counted as a difference.
        const int putsBefore = int(requestsTo("/oss/upload/").size());
        manager().startAIExpandPhoto(photo("a.jpg", jpegBytes()), QString());
        // Steps of 3 seconds pass a whole poll wait or retry delay at once. Fifty of them allow
        // 150 seconds, enough for any row here.
        ASSERT_TRUE(runUntilEnded(3000ms, 50));
        const auto calls = recorder->calls();
        ASSERT_FALSE(calls.isEmpty());
        const Call last = calls.last();
        EXPECT_EQ(last.kind, row.kind);
        EXPECT_EQ(last.text, row.error);
        // A download can fail only after the job was reported finished, which makes two calls.
        // Every earlier failure makes one.
        EXPECT_EQ(calls.size(), row.kind == "downloadFailed" ? 2 : 1);
        const int puts = int(requestsTo("/oss/upload/").size()) - putsBefore;
        // A confirm, poll or download row must have uploaded exactly once. A job stopped by the
        // create answer, or by an expired or plain http address, must not have uploaded at all. A
        // PUT refused with 403 is still a request, so no count is asked for there.
        if (row.uploaded) {
            EXPECT_EQ(puts, 1);
        } else if (QString(row.name).startsWith("create") || QString(row.name).contains("expired") || QString(row.name).contains("http off")) {
            EXPECT_EQ(puts, 0);
        }
    }
    // Nothing was written outside the tasks' folders.
    EXPECT_FALSE(QFileInfo::exists(Paths::temporaryDirectory() + "/AIExpand/b.jpg"));
    // The name a%2Fb.jpg decodes to a/b.jpg. Used as it stands, it would have made a folder "a"
    // inside the task's own.
    EXPECT_FALSE(QFileInfo::exists(Paths::temporaryDirectory() + "/AIExpand/1/a/b.jpg"));
}

TEST_F(ExpandClientTest, AnUnreadableImageIsNotUploaded)
{
    auto file = photo("gone.jpg", jpegBytes());
    // Removed after the model was made, so the job starts with a path that no longer leads to a
    // file.
    QFile::remove(file->filePath());
    manager().startAIExpandPhoto(file, QString());
    ASSERT_TRUE(runUntilEnded());
    EXPECT_EQ(recorder->calls().value(0).text, "read file failed");
    EXPECT_TRUE(requestsTo("/oss/upload/").isEmpty());
}

TEST_F(ExpandClientTest, StallsEndAtTheirLimits)
{
    // Each limit belongs to a single request: 60 seconds for the service calls, 10 for the upload.
    struct Row {
        const char* name;
        QString method;
        QString path;
        std::chrono::milliseconds limit;
    } rows[] = {
        {"create", "POST", "/api/v1/ai/image-expansion/tasks", 60s},
        {"upload", "PUT", "/oss/upload/", 10s},
        {"poll", "GET", "/api/v1/ai/image-expansion/tasks/", 60s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        recorder = std::make_shared<Recorder>();
        manager().setExpandDelegate(recorder);
        // Atomic, so the override can count on whatever thread it runs while the test waits on the
        // value.
        std::atomic<int> reached{0};
        service.setOverride([&](const FakeHttp::Request& r) -> std::optional<FakeHttp::Response> {
            if (QString::fromLatin1(r.method) == row.method && r.path.startsWith(row.path)) {
                ++reached;
                FakeHttp::Response s;
                // The request is accepted but never answered, so only the client's own timeout can
                // end it.
                s.stall = true;
                return s;
            }
            return std::nullopt;
        });
        manager().startAIExpandPhoto(photo("a.jpg", jpegBytes()), QString());
        // The clock may move only once the request is out; before that its timeout may not have
        // started. The clock stands still until then, so the poll row also shows that the first
        // poll follows the confirmation without a delay.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return reached > 0; }));
        // One millisecond short of the limit nothing may have been reported. For the upload that
        // is 9999 ms, and the next step makes it 10000.
        clock->advance(row.limit - 1ms);
        TestSupport::flushEvents();
        EXPECT_EQ(recorder->count(), 0);
        clock->advance(1ms);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return recorder->ended(); }));
        EXPECT_EQ(recorder->calls().value(0).text, URLSession::errorText(URLResponse::Failure::TimedOut));
        // The override refers to this row and its counter, so it has to go before they do.
        service.setOverride({});
    }
}

TEST_F(ExpandClientTest, ATaskLeftProcessingIsGivenUpAfterTwoHundredPolls)
{
    // Far more than the client will ask for, so its own limit is what ends the job.
    service.setProcessingPolls(100000);
    manager().startAIExpandPhoto(photo("a.jpg", jpegBytes()), QString());
    // Two hundred polls have 199 waits of 3 seconds between them, about 600 seconds. A thousand
    // steps leave ample room.
    ASSERT_TRUE(runUntilEnded(3000ms, 1000));
    EXPECT_EQ(service.http().requestsTo(QStringLiteral("/api/v1/ai/image-expansion/tasks/%1").arg(service.lastTaskId())).size(), 200);
    // Giving up is a plain failure: one call, and no "finished" before it.
    ASSERT_EQ(recorder->count(), 1);
    EXPECT_EQ(recorder->calls()[0].text, "AI expand timed out");
}

TEST_F(ExpandClientTest, TwoTasksResultsOfOneNameKeepTheirOwnFiles)
{
    service.setResultName("out.jpg");
    QStringList paths;
    // Two sizes tell the results apart: 32 grows to 48 and 40 to 60.
    for (int size : {32, 40}) {
        recorder = std::make_shared<Recorder>();
        manager().setExpandDelegate(recorder);
        manager().startAIExpandPhoto(photo("p.jpg", jpegBytes(size, size)), QString());
        ASSERT_TRUE(runUntilEnded());
        ASSERT_EQ(recorder->calls().value(1).kind, "downloaded");
        paths << recorder->calls()[1].text;
    }
    ASSERT_NE(paths[0], paths[1]);
    // Both files are read only after the second job has ended. If it had written over the first
    // result, this size would be 60 by 60.
    EXPECT_EQ(QImage(paths[0]).size(), QSize(48, 48));
    EXPECT_EQ(QImage(paths[1]).size(), QSize(60, 60));
    for (const QString& p : paths)
        EXPECT_EQ(QFileInfo(p).fileName(), "out.jpg");
}

TEST_F(ExpandClientTest, BytesThatOpenButAreNoImageAreRefusedAndNothingIsLeft)
{
    // The service still seals this text, so it opens without error and is turned down only because
    // it is not an image.
    service.setResultMaker([](const QByteArray&) { return QByteArray("just some text, not a picture"); });
    manager().startAIExpandPhoto(photo("a.jpg", jpegBytes()), QString());
    ASSERT_TRUE(runUntilEnded());
    ASSERT_EQ(recorder->count(), 2);
    EXPECT_EQ(recorder->calls()[1].kind, "downloadFailed");
    EXPECT_EQ(recorder->calls()[1].text, "data error");
    // A refused result must not stay at the path a good one would have had.
    EXPECT_FALSE(QFileInfo::exists(Paths::temporaryDirectory() + QStringLiteral("/AIExpand/%1/expanded.jpg").arg(service.lastTaskId())));
}

TEST_F(ExpandClientTest, TheShippedPlaceholderHostSendsNothing)
{
    // Throws away the fake's address from SetUp, leaving the host that comes with the settings.
    manager().reloadSettings();
    // The ending .invalid is reserved and never resolves, so it can stand for "no host set".
    EXPECT_TRUE(manager().aiExpandRequestHost().endsWith(".invalid"));
    EXPECT_EQ(manager().aesKey(), kKey);
    manager().startAIExpandPhoto(photo("a.jpg", jpegBytes()), QString());
    ASSERT_TRUE(runUntilEnded());
    // The job ends before the network is used, and the delegate is still told why, so a caller is
    // not left waiting.
    EXPECT_EQ(service.http().requestCount(), 0);
    ASSERT_EQ(recorder->count(), 1);
    EXPECT_EQ(recorder->calls()[0].text, URLSession::errorText(URLResponse::Failure::NotConfigured));
}

} // namespace
