// The video-information upload against a fake web API on FakeHttp::Server: the sealed body is
// opened here with plain OpenSSL calls (FakeExpand's), independently of the client's envelope.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QeAccountKit/QeAcountCenter.h>

#include <cmath>
#include <limits>
#include <optional>

#include "../../fakes/FakeExpandService.h"
#include "Bundle.h"
#include "Dispatch.h"
#include "Manager/API/ApiUpload.h"
#include "Manager/Request/ApiRequestManager.h"
#include "Manager/Request/QeVideoInfoUploader.h"
#include "Manager/Request/Request.h"
#include "TestSupport.h"
#include "URLSession.h"
#include "UserDefaults.h"

namespace {

using Kind = Api::NetworkError::Kind;
// Appended to the chosen host's base URL; the tests also use it to pick out the upload's requests
// on each fake server.
const QString kPath = QStringLiteral("/api/v1/track/video");

// The web API's production and test hosts as two fake servers, the hosts and the envelope key
// in a private information dictionary, the base library's configuration in private defaults.
class VideoInfoUploadTest : public ::testing::Test {
protected:
    // The order matters. The directories and Info.json have to exist before the root is switched,
    // and reloadSettings comes after that so the shared manager takes its hosts and key from the
    // temporary file.
    void SetUp() override
    {
        m_previousStorage = UserDefaults::storageDirectory();
        QDir().mkpath(m_dir.filePath("defaults"));
        QDir().mkpath(m_dir.filePath("root/share/mendquill"));
        UserDefaults::setStorageDirectory(m_dir.filePath("defaults"));
        writeFile(m_dir.filePath("root/share/mendquill/Info.json"),
                  QJsonDocument(QJsonObject{{"AIExpandHost", production.baseURL()},
                                            {"AIExpandTestHost", testHost.baseURL()},
                                            {"AIExpandAESKey", QString::fromLatin1(FakeExpand::kKey)}})
                      .toJson());
        Bundle::setRootDirectory(m_dir.filePath("root"));
        ApiRequestManager::defaultManager().reloadSettings();
        // The handlers read the reply member when a request arrives, so a test can still change it
        // after SetUp, up to the moment it sends.
        production.setHandler([this](const FakeHttp::Request&) { return reply; });
        testHost.setHandler([this](const FakeHttp::Request&) { return reply; });
    }
    // Running tasks are given time to end before anything is restored, because a late completion
    // would otherwise meet changed settings or a destroyed fixture. The settings are reloaded
    // last, when the root and the storage directory are back in place.
    void TearDown() override
    {
        TestSupport::waitUntil([] { return URLSession::runningTaskCount() == 0; }, 2000);
        TestSupport::flushEvents();
        DispatchClock::setCurrent(nullptr);
        Bundle::setRootDirectory(TestSupport::buildRoot());
        UserDefaults::setStorageDirectory(m_previousStorage);
        ApiRequestManager::defaultManager().reloadSettings();
    }

    // ASSERT_TRUE needs a function returning void and leaves only this helper, so the caller
    // carries on after a failed open.
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // Writes the base library's configuration with this switch value (undefined: no entry).
    void setSwitch(const QJsonValue& value)
    {
        // The extra entry keeps the file a non-empty object when the switch is left out, so that
        // case tests a missing key and not a missing file.
        QJsonObject config{{"Other", 1}};
        if (!value.isUndefined())
            config.insert("Account3_0TestEnvironment", value);
        writeFile(m_dir.filePath("defaults/ZoDuzeDodConfig.json"), QJsonDocument(config).toJson());
    }

    // calls must end at exactly one. completedInside tells whether the completion ran before
    // uploadVideoInfo returned, as it does when an upload is refused locally.
    struct Outcome {
        int calls = 0;
        std::optional<Api::Result<QVariantMap>> result;
        bool completedInside = false;
    };
    // Runs one upload to its end.
    Outcome upload(const QVariantMap& metadata)
    {
        Outcome out;
        bool returned = false;
        // The completion can tell a synchronous call from a later one because returned becomes
        // true only after uploadVideoInfo has come back. Later calls must arrive on the main
        // thread.
        Request::uploadVideoInfo(metadata, [&](const Api::Result<QVariantMap>& r) {
            ++out.calls;
            out.result = r;
            out.completedInside = !returned;
            if (returned) {
                EXPECT_TRUE(DispatchQueue::isMainThread());
            }
        });
        returned = true;
        // Stops waiting at the first completion, then flushes the queued events so that a second
        // one would still be counted.
        TestSupport::waitUntil([&] { return out.calls > 0; });
        TestSupport::flushEvents();
        return out;
    }
    // Adds up both servers, so 0 means that neither host was contacted.
    int sent() const { return production.requestCount() + testHost.requestCount(); }

    QTemporaryDir m_dir;
    QString m_previousStorage;
    FakeHttp::Server production;
    FakeHttp::Server testHost;
    // Both servers give this answer. The default is a sealed object, so a test that leaves it
    // alone gets a successful upload.
    FakeHttp::Response reply = FakeExpand::sealedReply(QJsonObject{{"code", 0}});
};

// The plain text of a sent body, opened with OpenSSL; checks the Base64 and block layout.
std::optional<QJsonObject> openBody(const QByteArray& body)
{
    // The strict option rejects a stray character; by default Qt would skip it and decode the
    // rest.
    const auto decoded = QByteArray::fromBase64Encoding(body, QByteArray::AbortOnBase64DecodingErrors);
    EXPECT_TRUE(decoded);
    if (!decoded)
        return std::nullopt;
    EXPECT_EQ(decoded.decoded.toBase64(), body) << "standard alphabet, padded, no line breaks";
    // The smallest body is a 16-byte vector followed by one 16-byte cipher block, which makes 32.
    EXPECT_GE(decoded.decoded.size(), 32);
    EXPECT_EQ(decoded.decoded.size() % 16, 0) << "16 bytes of vector and whole cipher blocks";
    return FakeExpand::openJson(body);
}

TEST_F(VideoInfoUploadTest, EmptyMetadataSucceedsAtOnceAndSendsNothing)
{
    int calls = 0;
    std::optional<Api::Result<QVariantMap>> result;
    auto token = Request::uploadVideoInfo({}, [&](const Api::Result<QVariantMap>& r) {
        ++calls;
        result = r;
    });
    ASSERT_EQ(calls, 1) << "inside the call";
    ASSERT_TRUE(result->isSuccess());
    EXPECT_TRUE(result->value().isEmpty());
    ASSERT_TRUE(token);
    // A token comes back even though nothing is in flight. Cancelling it, even twice, must not
    // bring a second completion.
    token->cancel();
    token->cancel();
    TestSupport::flushEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(sent(), 0);

    // A missing completion is allowed.
    Request::uploadVideoInfo({}, {});
    QeVideoInfoUploader::uploadVideoInfo({}, {});
}

// One entry goes out sealed, exactly as given, to the path with the method and the two headers;
// the body carries no account information, signed in or not, and a fresh vector each time.
TEST_F(VideoInfoUploadTest, OneEntryGoesOutSealedWithExactlyTwoHeaders)
{
    QeAcountCenter::shareUser().signIn({"ann@example.com", "tok-secret-1", "Ann", "Lee", "ann", "", "u-1", "st-1"});
    const QVariantMap metadata{{"codec", "h264"}};
    ASSERT_TRUE(upload(metadata).result->isSuccess());
    QeAcountCenter::shareUser().signOut();
    // The second upload runs signed out with the same metadata, so the loop below holds both
    // bodies to the same expected object.
    ASSERT_TRUE(upload(metadata).result->isSuccess());

    const auto requests = production.requestsTo(kPath);
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(production.requestCount(), 2);
    EXPECT_EQ(testHost.requestCount(), 0);
    // What Qt adds to every request, and the two of our own.
    const QSet<QByteArray> standard{"host", "content-length", "connection", "accept-encoding", "accept-language", "user-agent"};
    for (const FakeHttp::Request& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_TRUE(request.query.isEmpty());
        EXPECT_EQ(request.headers.value("content-type"), "application/json");
        EXPECT_EQ(request.headers.value("accept"), "application/json");
        QStringList own;
        // Whatever Qt does not add itself is collected and compared as a whole, so an additional
        // header fails the test without having to be named here. Sorting makes the result
        // independent of the order in which headers are stored.
        for (auto it = request.headers.begin(); it != request.headers.end(); ++it) {
            if (!standard.contains(it.key()))
                own << QString::fromLatin1(it.key());
        }
        own.sort();
        EXPECT_EQ(own, (QStringList{"accept", "content-type"}));
        // This looks at the raw body only. What was sealed inside it is covered by the exact
        // comparison below, where an extra key would fail too.
        EXPECT_FALSE(request.body.contains("tok-secret-1"));

        const auto plain = openBody(request.body);
        ASSERT_TRUE(plain);
        EXPECT_EQ(*plain, (QJsonObject{{"err_code", 0}, {"function", 107}, {"vedio_info", QJsonObject{{"codec", "h264"}}}}));
        EXPECT_EQ(plain->value("err_code").toVariant().metaType().id(), QMetaType::LongLong) << "an integer, not 0.0";
    }
    EXPECT_NE(requests[0].body, requests[1].body);
    // The first 16 decoded bytes are the vector. Comparing them on their own shows that the vector
    // itself changes between two uploads of equal metadata.
    EXPECT_NE(QByteArray::fromBase64(requests[0].body).left(16), QByteArray::fromBase64(requests[1].body).left(16));
}

TEST_F(VideoInfoUploadTest, EveryJSONKindOfValueArrivesAsGiven)
{
    // The entries cover the cases a conversion could bend: 1 << 40 does not fit 32 bits, 29.97
    // must stay a fraction, nullptr and an invalid QVariant both become null, and a QStringList
    // becomes an ordinary array.
    const QVariantMap metadata{
        {"text", QStringLiteral("Ünïcode ✓")}, {"int", 1920}, {"big", qint64(1) << 40}, {"rate", 29.97}, {"flag", true},
        {"none", QVariant::fromValue(nullptr)}, {"invalid", QVariant()}, {"list", QVariantList{1, "two", false}},
        {"names", QStringList{"a", "b"}}, {"map", QVariantMap{{"inner", QVariantList{QVariantMap{{"x", 0.5}}}}}},
    };
    ASSERT_TRUE(upload(metadata).result->isSuccess());
    ASSERT_EQ(production.requestCount(), 1);
    const auto plain = openBody(production.requests().first().body);
    ASSERT_TRUE(plain);
    const QJsonObject info = plain->value("vedio_info").toObject();
    EXPECT_EQ(info, (QJsonObject{
                        {"text", QStringLiteral("Ünïcode ✓")}, {"int", 1920}, {"big", qint64(1) << 40}, {"rate", 29.97}, {"flag", true},
                        {"none", QJsonValue::Null}, {"invalid", QJsonValue::Null}, {"list", QJsonArray{1, "two", false}},
                        {"names", QJsonArray{"a", "b"}}, {"map", QJsonObject{{"inner", QJsonArray{QJsonObject{{"x", 0.5}}}}}},
                    }));
}

struct RefusedCase {
    const char* name;
    QVariant value;
};

// WithParamInterface is used because the base fixture already derives from ::testing::Test;
// TestWithParam would bring in a second Test base.
class VideoInfoUploadRefusedTest : public VideoInfoUploadTest, public ::testing::WithParamInterface<RefusedCase> {
};

// A value JSON cannot carry is refused before sealing, nested or not, never sent as a null.
TEST_P(VideoInfoUploadRefusedTest, IsNotValidJSONAndNothingIsSent)
{
    // The value appears once at the top level beside a valid entry and once in a map inside a
    // list, so a check of the outer map alone would miss the second form.
    for (const QVariantMap& metadata : {QVariantMap{{"codec", "h264"}, {"value", GetParam().value}},
                                        QVariantMap{{"streams", QVariantList{QVariantMap{{"value", GetParam().value}}}}}}) {
        const Outcome out = upload(metadata);
        ASSERT_EQ(out.calls, 1);
        EXPECT_TRUE(out.completedInside);
        ASSERT_FALSE(out.result->isSuccess());
        EXPECT_EQ(out.result->error().kind, Kind::custom);
        EXPECT_EQ(out.result->error().message, "Video metadata is not valid JSON");
    }
    EXPECT_EQ(sent(), 0);
}

// JSON has no form for NaN, infinity, dates or raw bytes, and the largest qulonglong,
// 18446744073709551615, does not fit a signed 64-bit integer. The float NaN has its own row
// because a QVariant keeps float as a type separate from double.
INSTANTIATE_TEST_SUITE_P(
    Values, VideoInfoUploadRefusedTest,
    ::testing::Values(RefusedCase{"nan", std::nan("")}, RefusedCase{"infinity", std::numeric_limits<double>::infinity()},
                      RefusedCase{"float_nan", QVariant(std::numeric_limits<float>::quiet_NaN())},
                      RefusedCase{"date", QDateTime::fromSecsSinceEpoch(0)}, RefusedCase{"bytes", QByteArray("\x00\xff", 2)},
                      RefusedCase{"unsigned_beyond_int64", QVariant(std::numeric_limits<qulonglong>::max())}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VideoInfoUploadTest, AKeyThatIsNotSixteenBytesFailsTheSealAndNothingIsSent)
{
    // Two of the keys miss the required length by one byte, 15 and 17, so padding a short key or
    // cutting a long one would show up here as an upload that goes out.
    for (const QString& key : {QStringLiteral("PLQ7WXMZ3RTNB8K"), QString(), QStringLiteral("PLQ7WXMZ3RTNB8KVX")}) {
        // The manager is shared by the whole process, so the key stays in force beyond this loop;
        // the fixture reloads the settings in TearDown.
        ApiRequestManager::defaultManager().setAesKey(key);
        const Outcome out = upload({{"codec", "h264"}});
        ASSERT_EQ(out.calls, 1);
        EXPECT_TRUE(out.completedInside);
        ASSERT_FALSE(out.result->isSuccess());
        EXPECT_EQ(out.result->error().kind, Kind::custom);
        EXPECT_EQ(out.result->error().message, "Video metadata encryption failed") << key.toStdString();
    }
    EXPECT_EQ(sent(), 0);
}

// testHost names the server that must receive the upload for this value; the other one must
// receive nothing.
struct SwitchCase {
    const char* name;
    QJsonValue value; // undefined: no entry
    bool testHost;
};

class VideoInfoUploadSwitchTest : public VideoInfoUploadTest, public ::testing::WithParamInterface<SwitchCase> {
};

TEST_P(VideoInfoUploadSwitchTest, OnlyABooleanTrueChoosesTheTestHost)
{
    setSwitch(GetParam().value);
    // Building the request is enough to see the chosen host. The upload that follows confirms it
    // by counting what each server received.
    EXPECT_EQ(Api::Upload::uploadVideoInfo("x").requestURL().toString(),
              (GetParam().testHost ? testHost.baseURL() : production.baseURL()) + kPath);
    ASSERT_TRUE(upload({{"codec", "h264"}}).result->isSuccess());
    EXPECT_EQ(testHost.requestsTo(kPath).size(), GetParam().testHost ? 1 : 0);
    EXPECT_EQ(production.requestsTo(kPath).size(), GetParam().testHost ? 0 : 1);
    // Worked out again on every request.
    setSwitch(QJsonValue(!GetParam().testHost));
    // No reload happens between the write and this check. For the text YES, the first request goes
    // to production; then true is written, and the next URL must point at the test host.
    EXPECT_EQ(Api::Upload::uploadVideoInfo("x").requestURL().toString(),
              (GetParam().testHost ? production.baseURL() : testHost.baseURL()) + kPath);
}

// The text YES and the number 1 do not switch hosts, so the value's type counts and nothing is
// converted to a boolean. Undefined makes setSwitch leave the key out.
INSTANTIATE_TEST_SUITE_P(Values, VideoInfoUploadSwitchTest,
                         ::testing::Values(SwitchCase{"true", QJsonValue(true), true}, SwitchCase{"text_yes", QJsonValue("YES"), false},
                                           SwitchCase{"absent", QJsonValue(QJsonValue::Undefined), false},
                                           SwitchCase{"false", QJsonValue(false), false}, SwitchCase{"one", QJsonValue(1), false}),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty failure means success, and code and message are then not compared. For a decodingError
// row the code is 0 and the message empty.
struct ReplyCase {
    const char* name;
    FakeHttp::Response reply;
    std::optional<Kind> failure; // nothing: success
    int code;                    // serverError's status
    QString message;
};

class VideoInfoUploadReplyTest : public VideoInfoUploadTest, public ::testing::WithParamInterface<ReplyCase> {
};

// Sends the bytes just as given, unlike sealedReply, which encrypts a JSON object first. It serves
// the rows whose body must not open as a JSON object, or whose status decides the result before
// the body matters.
FakeHttp::Response raw(int status, const QByteArray& body)
{
    FakeHttp::Response r;
    r.status = status;
    r.contentType = "text/plain";
    r.body = body;
    return r;
}

// Each reply once through the request executor and once through the uploader, whose block runs
// once: with nothing on success, with the error value on failure.
TEST_P(VideoInfoUploadReplyTest, EndsOnceWithItsResult)
{
    const ReplyCase& c = GetParam();
    reply = c.reply;
    const Outcome out = upload({{"codec", "h264"}});
    EXPECT_EQ(out.calls, 1);
    // A result that depends on the server's answer comes later, in contrast to the local refusals,
    // which complete inside the call.
    EXPECT_FALSE(out.completedInside);
    ASSERT_TRUE(out.result);
    if (!c.failure) {
        ASSERT_TRUE(out.result->isSuccess());
        // The expected map is read from the same sealed body by the fake's own decryption, so the
        // client's result is compared with an independent one.
        EXPECT_EQ(out.result->value(), FakeExpand::openJson(c.reply.body)->toVariantMap());
    } else {
        ASSERT_FALSE(out.result->isSuccess());
        EXPECT_EQ(out.result->error().kind, *c.failure);
        EXPECT_EQ(out.result->error().code, c.code);
        EXPECT_EQ(out.result->error().message, c.message);
    }

    int calls = 0;
    std::optional<AppError> error;
    // The uploader's block gets no reply data, so success is just an empty optional. On failure,
    // code holds the number of the error kind, not the HTTP status: for the 404 row the executor
    // reports 404, the uploader int(Kind::serverError).
    QeVideoInfoUploader::uploadVideoInfo({{"codec", "h264"}}, [&](const std::optional<AppError>& e) {
        ++calls;
        error = e;
    });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return calls > 0; }));
    TestSupport::flushEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(error.has_value(), c.failure.has_value());
    if (error) {
        EXPECT_EQ(error->domain, "Api.NetworkError");
        EXPECT_EQ(error->code, int(*c.failure));
        EXPECT_EQ(error->message, c.message);
    }
    // One request came from the executor and one from the uploader, so neither sent a failed
    // upload again.
    EXPECT_EQ(production.requestsTo(kPath).size(), 2);
}

// The status is judged before the body: a 404 with a valid sealed object is still a serverError,
// the 500 row's own message is ignored, and the 302 is reported, not followed. After a 200 or 201
// the body must open to a JSON object, and an empty object is enough. A sealed array or text,
// unsealed JSON, a different key, a vector without cipher blocks and bytes that are not UTF-8 all
// end in decodingError.
INSTANTIATE_TEST_SUITE_P(
    Replies, VideoInfoUploadReplyTest,
    ::testing::Values(
        ReplyCase{"sealed_object", FakeExpand::sealedReply(QJsonObject{{"code", 0}, {"msg", "ok"}}), std::nullopt, 0, {}},
        ReplyCase{"created_sealed_empty_object", FakeExpand::sealedReply(QJsonObject{}, 201), std::nullopt, 0, {}},
        ReplyCase{"not_found_with_sealed_body", FakeExpand::sealedReply(QJsonObject{{"code", 0}}, 404), Kind::serverError, 404, "not found"},
        ReplyCase{"server_error_with_json", raw(500, R"({"message":"boom"})"), Kind::serverError, 500, "internal server error"},
        ReplyCase{"redirect", raw(302, ""), Kind::serverError, 302, "found"},
        ReplyCase{"empty_body", raw(200, ""), Kind::decodingError, 0, {}},
        ReplyCase{"sealed_array", raw(200, FakeExpand::sealText("[1,2]")), Kind::decodingError, 0, {}},
        ReplyCase{"sealed_text", raw(200, FakeExpand::sealText("\"ok\"")), Kind::decodingError, 0, {}},
        ReplyCase{"plain_json", raw(200, R"({"code":0})"), Kind::decodingError, 0, {}},
        ReplyCase{"other_key", raw(200, FakeExpand::sealJson(QJsonObject{{"code", 0}}, "0123456789abcdef")), Kind::decodingError, 0, {}},
        ReplyCase{"only_a_vector", raw(200, QByteArray(16, 'v').toBase64()), Kind::decodingError, 0, {}},
        ReplyCase{"not_utf8", raw(200, QByteArray("\xff\xfe", 2)), Kind::decodingError, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VideoInfoUploadTest, ASilentServerEndsInCustomOnceTheStallLimitPasses)
{
    // The clock has to be in place before the upload starts, so that the stall limit is counted on
    // it.
    auto clock = std::make_shared<ManualClock>();
    DispatchClock::setCurrent(clock);
    reply.stall = true;
    int calls = 0;
    std::optional<Api::Result<QVariantMap>> result;
    Request::uploadVideoInfo({{"codec", "h264"}}, [&](const Api::Result<QVariantMap>& r) {
        ++calls;
        result = r;
    });
    // Time may move only once the request has reached the server; from then on the missing answer
    // is what runs into the limit.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return production.requestCount() == 1; }));
    // 59 seconds must leave the request waiting. One more second makes 60, where the limit takes
    // effect.
    clock->advance(std::chrono::seconds(59));
    TestSupport::flushEvents();
    EXPECT_EQ(calls, 0);
    clock->advance(std::chrono::seconds(1));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return calls > 0; }));
    TestSupport::flushEvents();
    EXPECT_EQ(calls, 1);
    ASSERT_FALSE(result->isSuccess());
    EXPECT_EQ(result->error().kind, Kind::custom);
    EXPECT_EQ(result->error().message, URLSession::errorText(URLResponse::Failure::TimedOut));
}

TEST_F(VideoInfoUploadTest, CancelOrAPlaceholderHostEndsInCustom)
{
    // A stalled reply keeps the request open, so the cancel below is certain to meet it in flight.
    reply.stall = true;
    int calls = 0;
    std::optional<Api::Result<QVariantMap>> result;
    auto token = Request::uploadVideoInfo({{"codec", "h264"}}, [&](const Api::Result<QVariantMap>& r) {
        ++calls;
        result = r;
    });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return production.requestCount() == 1; }));
    token->cancel();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return calls > 0; }));
    TestSupport::flushEvents();
    // The cancelled upload still completes, once, so a caller waiting for its completion is not
    // left hanging.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(result->error().kind, Kind::custom);
    EXPECT_EQ(result->error().message, URLSession::errorText(URLResponse::Failure::Cancelled));

    // The shipped dictionary's placeholder hosts: nothing leaves the machine.
    Bundle::setRootDirectory(TestSupport::buildRoot());
    // Switching the root alone is not enough: the manager goes on using the fake servers'
    // addresses until it reloads.
    ApiRequestManager::defaultManager().reloadSettings();
    const Outcome out = upload({{"codec", "h264"}});
    ASSERT_EQ(out.calls, 1);
    EXPECT_EQ(out.result->error().kind, Kind::custom);
    EXPECT_EQ(out.result->error().message, URLSession::errorText(URLResponse::Failure::NotConfigured));
    // The one request counted is the cancelled upload from above; the second upload added none.
    EXPECT_EQ(production.requestCount(), 1);
}

} // namespace
