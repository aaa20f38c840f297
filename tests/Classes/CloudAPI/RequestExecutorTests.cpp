/*
 * Runs the cloud request functions against a fake HTTP service and checks what reaches the caller
 * and what reaches the log. The fixture signs in, points the host at the service and gathers log
 * lines through an observer. Each network test then sets a route or host, makes a call and pumps
 * events until the callback has written its result. The two tests at the end need no server: they
 * hand text, payloads and transport failures straight to the functions that strip credentials and
 * build messages.
 */
#include "Manager/Request/Request.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <optional>

#include "../../fakes/FakeCloudService.h"
#include "CloudAPITestSupport.h"
#include "Dispatch.h"
#include "ServerPort.h"
#include "Utilities/QeLogSetup.h"

namespace {

using Kind = Api::NetworkError::Kind;

// Shared setup for the tests that talk to a server. The log observer and the dispatch clock are
// process-wide, so whatever a test installs has to be taken out again in TearDown.
class RequestExecutorTest : public CloudAPIFixture {
protected:
    void SetUp() override
    {
        CloudAPIFixture::SetUp();
        signIn("secret-user-token");
        setHost(m_service.baseURL());
        // The observer captures this, so it must not outlive the fixture.
        QeLog::setLineObserver([this](QeLog::Level, const QString& line) { m_lines.append(line); });
    }
    void TearDown() override
    {
        // Goes first, so that nothing logged during the rest of the teardown is added to m_lines.
        QeLog::setLineObserver({});
        // Takes out the hand-driven clock of the timeout test. Left in place it would carry over
        // into the next test, where nobody advances it.
        DispatchClock::setCurrent(nullptr);
        CloudAPIFixture::TearDown();
    }

    // Runs one job-list call to the end and checks that it completed once, on the main queue.
    std::optional<Api::Result<CloudEnhanceExportJobListResponse>> listCall(const std::function<void(Request::Cancellable&)>& after = {})
    {
        // The callback writes to these two locals by reference, which is why the function pumps
        // events until it has run. If no answer comes, the result stays empty, so callers check it
        // before reading it.
        std::optional<Api::Result<CloudEnhanceExportJobListResponse>> result;
        int calls = 0;
        auto token = Request::queryCloudEnhanceExportJobList([&](const auto& r) {
            EXPECT_TRUE(DispatchQueue::isMainThread());
            ++calls;
            result = r;
        });
        EXPECT_EQ(calls, 0); // never inside the call
        // Runs once the call has returned but before any events are pumped here, so a cancel made
        // in it comes before the callback.
        if (after)
            after(*token);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return calls > 0; }));
        // Gives a second, unwanted callback the chance to run before the count is checked;
        // waitUntil stops at the first one.
        TestSupport::flushEvents();
        EXPECT_EQ(calls, 1);
        return result;
    }

    // Matches a part of a line, so a test can name the stable piece and leave out text that
    // varies.
    bool logged(const QString& part) const
    {
        for (const QString& line : m_lines) {
            if (line.contains(part))
                return true;
        }
        return false;
    }

    // Built with the fixture, before SetUp runs, so its address is ready when SetUp sets the host.
    FakeCloud::Service m_service;
    // Grows until a test clears it; the table tests do so before each row, so that a match comes
    // from that row's call.
    QStringList m_lines;
};

// Only status, body and headers are set. Other behaviour, such as cutAfter, keeps its default
// until the caller changes it.
FakeHttp::Response answer(int status, const QByteArray& body, QList<QPair<QByteArray, QByteArray>> headers = {})
{
    FakeHttp::Response r;
    r.status = status;
    r.body = body;
    r.headers = std::move(headers);
    return r;
}

} // namespace

// With status 200 the body decides: records decode either bare or inside a data envelope, and
// other content is a decodingError with code 0 and no message. With the other statuses the code is
// the status itself, and the text comes from message, then msg, then the standard phrase. A
// message that is not text ends that search: {"message":5,"msg":"x"} gives "bad request", not "x".
TEST_F(RequestExecutorTest, AnswersBecomeRecordsOrOneError)
{
    const QString list = "/v1/user/export-records";
    const struct {
        const char* name;
        FakeHttp::Response response;
        std::optional<Kind> error; // nothing: success
        int code;
        const char* message;
        const char* logPart;
    } rows[] = {
        {"bare", answer(200, R"({"records":[]})"), std::nullopt, 0, "", "[queryExportJobList] response status=200 body={\"records\":[]}"},
        {"enveloped", answer(200, R"({"code":0,"data":{"records":[]}})"), std::nullopt, 0, "", "response status=200"},
        {"null", answer(200, "null"), Kind::decodingError, 0, "", "[queryExportJobList] decode failure error="},
        {"empty", answer(200, ""), Kind::decodingError, 0, "", "body=<empty>"},
        {"html", answer(200, "<html>busy</html>"), Kind::decodingError, 0, "", "body=<html>busy</html>"},
        {"envelope-wrong", answer(200, R"({"data":{"records":[{"recordId":1}]}})"), Kind::decodingError, 0, "", "decode failure error=data.records[0].recordId: expected text"},
        {"404-msg", answer(404, R"({"msg":"gone"})"), Kind::serverError, 404, "gone", "response status=404"},
        {"500-empty", answer(500, ""), Kind::serverError, 500, "internal server error", "response status=500 body=<empty>"},
        {"message-beside-msg", answer(400, R"({"message":"m","msg":"x"})"), Kind::serverError, 400, "m", ""},
        {"message-number", answer(400, R"({"message":5,"msg":"x"})"), Kind::serverError, 400, "bad request", ""},
        {"302", answer(302, "", {{"Location", "http://127.0.0.1:9/elsewhere"}}), Kind::serverError, 302, "found", "response status=302"},
    };
    for (const auto& row : rows) {
        m_service.route(list, row.response);
        m_lines.clear();
        const auto result = listCall();
        ASSERT_TRUE(result) << row.name;
        EXPECT_EQ(result->isSuccess(), !row.error) << row.name;
        // Code and message are compared for error rows only; in a success row those columns are
        // fillers.
        if (row.error) {
            EXPECT_EQ(result->error().kind, *row.error) << row.name;
            EXPECT_EQ(result->error().code, row.code) << row.name;
            EXPECT_EQ(result->error().message, row.message) << row.name;
        }
        EXPECT_TRUE(logged(row.logPart)) << row.name << ": " << m_lines.join('\n').toStdString();
        for (const QString& line : m_lines)
            EXPECT_TRUE(line.startsWith("[CloudEnhance] [queryExportJobList] ")) << line.toStdString();
    }
    // Eleven rows must make exactly eleven requests, so neither a 500 nor an undecodable body may
    // cause a second try.
    EXPECT_EQ(m_service.http().requestsTo(list).size(), qsizetype(std::size(rows)));
}

// Covers failures below HTTP. The address belongs in the error's url field, while the message is
// the general text for that failure and must not name the host.
TEST_F(RequestExecutorTest, BrokenConnectionsAreConnectionErrorsWithTheAddress)
{
    // Kept for the whole test, because its port has to go on refusing until the "refused" row has
    // run.
    const TestSupport::RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    const quint16 closedPort = refusing.port();
    const QString list = "/v1/user/export-records";
    FakeHttp::Response cut = answer(200, R"({"records":[]})");
    // The body is 14 bytes long, so a cut at 5 leaves it incomplete. The row expects a lost
    // connection, not a decoding error for the fragment.
    cut.cutAfter = 5;

    const auto tls = FakeHttp::Server::makeSelfSignedTls(m_dir.path());
    ASSERT_TRUE(tls);
    // Would answer with a valid list, so a client that accepted the self-signed certificate would
    // succeed and fail the row.
    FakeHttp::Server untrusted([](const FakeHttp::Request&) { return answer(200, R"({"records":[]})"); }, tls);
    ASSERT_TRUE(untrusted.baseURL().startsWith("https://"));

    const struct {
        const char* name;
        // Run right before the row's call. Each one sets the host itself, so no row depends on the
        // one before it.
        std::function<void()> arrange;
        int code;
        URLResponse::Failure text;
    } rows[] = {
        {"refused", [&] { setHost(QStringLiteral("http://127.0.0.1:%1").arg(closedPort)); }, -1004, URLResponse::Failure::CannotConnect},
        {"cut-body", [&] { setHost(m_service.baseURL()); m_service.route(list, cut); }, -1005, URLResponse::Failure::ConnectionLost},
        {"untrusted-certificate", [&] { setHost(untrusted.baseURL()); }, -1200, URLResponse::Failure::SecureConnectionFailed},
    };
    for (const auto& row : rows) {
        row.arrange();
        m_lines.clear();
        const auto result = listCall();
        ASSERT_TRUE(result && !result->isSuccess()) << row.name;
        EXPECT_EQ(result->error().kind, Kind::connectionError) << row.name;
        EXPECT_TRUE(Request::isCloudEnhanceConnectionError(result->error())) << row.name;
        EXPECT_EQ(result->error().code, row.code) << row.name;
        EXPECT_EQ(result->error().message, URLSession::errorText(row.text)) << row.name;
        // Built after arrange has run, so the expected address follows the host of this row.
        EXPECT_EQ(result->error().url, ApiCloudEnhance::queryExportJobList().requestURL()) << row.name;
        EXPECT_FALSE(result->error().message.contains("127.0.0.1")) << row.name;
        EXPECT_TRUE(logged("[queryExportJobList] request failure error=")) << row.name;
    }
    EXPECT_EQ(untrusted.requestCount(), 0); // the handshake failed before any request
}

// A 5 second limit is stepped through by hand: at 4999 ms nothing may have happened, and one more
// millisecond must bring code -1001. The second half checks that a cancelled call ends as a custom
// error instead of a connection error.
TEST_F(RequestExecutorTest, SilenceTimesOutOnTheClockAndCancelIsCustom)
{
    auto clock = std::make_shared<ManualClock>();
    // Must come before the request, so that its time limit is measured on this clock.
    DispatchClock::setCurrent(clock);
    FakeHttp::Response silent;
    silent.stall = true;
    m_service.route("/v1/task/job-1/progress", silent);

    std::optional<Api::Result<CloudEnhanceExportTaskProgressResponse>> result;
    int calls = 0;
    auto token = Request::queryCloudEnhanceExportTaskProgress("job-1", 5, [&](const auto& r) { ++calls; result = r; });
    // The clock moves only after the request has reached the service; advancing earlier could race
    // with the start of the call.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_service.http().requestCount() == 1; }));
    clock->advance(std::chrono::milliseconds(4999));
    // Lets a timeout that fired too early deliver its callback, which the next check would then
    // count.
    TestSupport::flushEvents();
    EXPECT_EQ(calls, 0);
    clock->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return calls > 0; }));
    TestSupport::flushEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(result->error().kind, Kind::connectionError);
    EXPECT_EQ(result->error().code, -1001);
    EXPECT_EQ(result->error().message, URLSession::errorText(URLResponse::Failure::TimedOut));
    EXPECT_EQ(result->error().url, QUrl(m_service.baseURL() + "/v1/task/job-1/progress"));

    m_service.route("/v1/user/export-records", silent);
    // The service stays silent and the manual clock is not advanced again, so only the cancel can
    // end this call. It is cancelled twice, and listCall still insists on a single callback.
    const auto cancelled = listCall([](Request::Cancellable& t) { t.cancel(); t.cancel(); });
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->error().kind, Kind::custom);
}

// An address keeps its host and path but loses user, password and query. A credential's value is
// replaced up to the next delimiter, so ", ok" survives. After "Authorization:" both the scheme
// word and the token are replaced, which gives two markers.
TEST(RequestSafeLogTest, FreeTextLosesCredentialsAndSignedQueries)
{
    const struct { const char* text; const char* safe; } rows[] = {
        {"plain words stay", "plain words stay"},
        {"Error transferring http://u:p@h.example/x?X-Amz-Signature=abc - server replied: Forbidden",
         "Error transferring http://h.example/x - server replied: Forbidden"},
        {"denied: accessKeySecret=SK-1 and security_token: ST-2, ok", "denied: accessKeySecret=<redacted> and security_token: <redacted>, ok"},
        {"Authorization: Bearer abc.def-123", "Authorization: <redacted> <redacted>"},
        {"sent bearer abc.def", "sent bearer <redacted>"},
        {R"({"message":"see https://s.example/r?sig=1","secret":"x"})", R"({"message":"see https://s.example/r","secret":"<redacted>"})"},
        {"", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Request::cloudEnhanceSafeLogText(QString::fromUtf8(row.text)), QString::fromUtf8(row.safe)) << row.text;
}

TEST(RequestSafeLogTest, CredentialsAndSignedQueriesNeverReachTheLog)
{
    const QByteArray sts = R"({"accessKeyId":"AK","accessKeySecret":"SK","securityToken":"ST","objectKey":"uploads/a.mp4",)"
                           R"("final_result_url":"https://u:p@r.example.com/out.mp4?Signature=abc#f","x-auth-header":1,)"
                           R"("nested":{"decoded_urls":["https://f.example.com/1.png?sig=1","::bad"],"Authorization":"Bearer x"},)"
                           R"("thumbnailUrl":{"src":"https://t.example.com/a?b=c"}})";
    // Parsing the output again also proves that redaction leaves valid JSON behind.
    const QJsonObject safe = QJsonDocument::fromJson(Request::cloudEnhanceSafeLogPayload(sts).toUtf8()).object();
    for (const char* key : {"accessKeyId", "accessKeySecret", "securityToken"})
        EXPECT_EQ(safe.value(key), QJsonValue("<redacted>")) << key;
    EXPECT_EQ(safe.value("objectKey"), QJsonValue("uploads/a.mp4"));
    EXPECT_EQ(safe.value("final_result_url"), QJsonValue("https://r.example.com/out.mp4"));
    EXPECT_EQ(safe.value("x-auth-header"), QJsonValue(1));
    const QJsonObject nested = safe.value("nested").toObject();
    // An entry that is no valid address becomes a marker instead of being dropped, so the array
    // keeps its length and order.
    EXPECT_EQ(nested.value("decoded_urls"), QJsonValue(QJsonArray{QJsonValue("https://f.example.com/1.png"), QJsonValue("<invalid-url>")}));
    EXPECT_EQ(nested.value("Authorization"), QJsonValue("<redacted>"));
    // Not url-keyed, but every text member is free text: an address in it loses its query too.
    EXPECT_EQ(safe.value("thumbnailUrl").toObject().value("src"), QJsonValue("https://t.example.com/a"));
    // Searches the raw text, since the checks above look only at the members they name.
    EXPECT_FALSE(Request::cloudEnhanceSafeLogPayload(sts).contains("Signature"));

    EXPECT_EQ(Request::cloudEnhanceSafeLogPayload(""), "<empty>");
    EXPECT_EQ(Request::cloudEnhanceSafeLogPayload("\xff\xfe"), "<non-utf8-data>");
    EXPECT_EQ(Request::cloudEnhanceSafeLogPayload("plain text"), "plain text");
    // A top-level array is walked just like an object.
    EXPECT_EQ(Request::cloudEnhanceSafeLogPayload(R"([{"token":"t"}])"), R"([{"token":"<redacted>"}])");
    // JSON is parsed and written out again, and QJsonObject keeps its keys sorted, so the logged
    // order can differ from the one the server sent.
    EXPECT_EQ(Request::cloudEnhanceSafeLogPayload(R"({"b":1,"a":2})"), R"({"a":2,"b":1})");
    EXPECT_EQ(Request::cloudEnhanceSafeLogURL("http://exa mple.com/%zz"), "<invalid-url>");

    for (auto failure : {URLResponse::Failure::NotConfigured, URLResponse::Failure::Refused, URLResponse::Failure::TimedOut,
                         URLResponse::Failure::CannotConnect, URLResponse::Failure::ConnectionLost,
                         URLResponse::Failure::SecureConnectionFailed, URLResponse::Failure::Network,
                         URLResponse::Failure::Cancelled, URLResponse::Failure::TooLarge}) {
        URLResponse response;
        response.failure = failure;
        // The address carries a host and a signed query, so a message that quoted it would be
        // caught by the host check.
        const auto error = Request::cloudEnhanceTransportError(response, QUrl("https://h.example.com/p?sig=s"));
        EXPECT_FALSE(error.message.contains("h.example.com")) << int(failure);
        EXPECT_FALSE(error.message.isEmpty()) << int(failure);
    }
    EXPECT_EQ(Request::standardReasonPhrase(404), "not found");
    // 499 has no phrase of its own here and falls back to the one for the whole 4xx range.
    EXPECT_EQ(Request::standardReasonPhrase(499), "client error");
}
