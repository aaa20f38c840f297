/*
 * Checks the requests ApiCloudEnhance describes by reading each target's method, URL, headers and
 * body. The fixture's setHost and signIn prepare the config file and the account first, and the
 * targets are then built and compared with tables of expected values. The cases cover the full
 * list of endpoints, the signed-out state, the fallback of the base address and the escaping of
 * job ids. A last test, without the fixture, covers the error codes and the providers that Api
 * hands out.
 */
#include "Manager/API/Api.h"
#include "Manager/API/ApiCloudEnhance.h"

#include <QJsonDocument>

#include "CloudAPITestSupport.h"
#include "Utilities/Utilities.h"

namespace {

using Case = ApiCloudEnhance::Case;

QByteArray header(const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& name)
{
    for (const auto& h : headers) {
        if (h.first == name)
            return h.second;
    }
    return "<none>";
}

} // namespace

using ApiCloudEnhanceTest = CloudAPIFixture;

TEST_F(ApiCloudEnhanceTest, EveryCaseHasItsMethodPathAcceptBodyAndHeaders)
{
    // The base has its own port and path, so a target that dropped either would fail: "/base" plus
    // "/v1/job" must give "/base/v1/job".
    setHost("http://127.0.0.1:9/base");
    signIn("tok");
    const struct {
        ApiCloudEnhance target;
        const char* name;
        const char* method;
        const char* path;
        const char* accept;
        const char* bodyKey; // a member the JSON body must hold; nullptr: no body
    } rows[] = {
        {ApiCloudEnhance::getSTSToken({"n", "1", ""}), "getSTSToken", "POST", "/base/v1/oss/security-token", "application/json", "file_size"},
        {ApiCloudEnhance::getUploadURL({"k", "t", 1, 3600}), "getUploadURL", "POST", "/base/v1/oss/upload-url", "application/json", "expires_in_seconds"},
        {ApiCloudEnhance::createExportJob({}), "createExportJob", "POST", "/base/v1/job", "application/json", "job"},
        {ApiCloudEnhance::queryExportTaskProgress("j1"), "queryExportTaskProgress", "GET", "/base/v1/task/j1/progress", "application/json", nullptr},
        {ApiCloudEnhance::queryExportJobProgress("j1"), "queryExportJobProgress", "GET", "/base/v1/job/j1/stream", "text/event-stream", nullptr},
        {ApiCloudEnhance::createPreviewJob({}), "createPreviewJob", "POST", "/base/v1/preview", "application/json", "ori_video_size"},
        {ApiCloudEnhance::queryPreviewJobProgress("j1"), "queryPreviewJobProgress", "GET", "/base/v1/preview/j1/stream", "text/event-stream", nullptr},
        {ApiCloudEnhance::retryExportJob({"r"}), "retryExportJob", "POST", "/base/v1/user/export-records/retry", "application/json", "record_id"},
        {ApiCloudEnhance::cancelExportJob({"j"}), "cancelExportJob", "POST", "/base/v1/job/cancel", "application/json", "job_id"},
        {ApiCloudEnhance::queryExportJobList(), "queryExportJobList", "GET", "/base/v1/user/export-records", "application/json", nullptr},
    };
    for (const auto& row : rows) {
        const auto& t = row.target;
        EXPECT_EQ(t.logName(), row.name);
        EXPECT_EQ(t.method(), QByteArray(row.method)) << row.name;
        EXPECT_EQ(t.requestURL().path(QUrl::FullyEncoded), row.path) << row.name;
        EXPECT_EQ(t.requestURL().port(), 9) << row.name;
        const auto headers = t.headers();
        // The exact count makes an extra header fail too, which the lookups by name below would
        // not notice.
        ASSERT_EQ(headers.size(), 5) << row.name;
        EXPECT_EQ(header(headers, "Accept"), QByteArray(row.accept)) << row.name;
        EXPECT_EQ(header(headers, "Content-Type"), "application/json") << row.name;
        EXPECT_EQ(header(headers, "Authorization"), "Bearer tok") << row.name;
        EXPECT_EQ(header(headers, "X-Product-ID"), "1234") << row.name;
        EXPECT_EQ(header(headers, "X-Client-Platform"), "pc") << row.name;
        // Only the presence of the key is checked, not its value. Requests built from {} must
        // therefore still write their keys, such as "job".
        if (row.bodyKey)
            EXPECT_TRUE(QJsonDocument::fromJson(t.body()).object().contains(row.bodyKey)) << row.name;
        else
            EXPECT_TRUE(t.body().isEmpty()) << row.name;
    }

    // An upload goes to the address it is given, not to the configured base. Its body is the
    // file's bytes, and its headers are exactly those passed in, so the five common ones, the
    // bearer token among them, must not appear.
    const QString file = m_dir.filePath("clip.mp4");
    writeRaw(file, "bytes");
    const ApiCloudEnhance upload = ApiCloudEnhance::uploadFile({QUrl("https://bucket.example.com/o?sig=1"), QUrl::fromLocalFile(file), {{"x-oss-a", "1"}}});
    EXPECT_EQ(upload.logName(), "uploadFile");
    EXPECT_EQ(upload.method(), "PUT");
    EXPECT_EQ(upload.requestURL(), QUrl("https://bucket.example.com/o?sig=1"));
    EXPECT_EQ(upload.body(), "bytes");
    EXPECT_EQ(upload.headers(), (QList<QPair<QByteArray, QByteArray>>{{"x-oss-a", "1"}}));
}

TEST_F(ApiCloudEnhanceTest, SignedOutAndUnknownSiteSendEmptyValuesNotMissingHeaders)
{
    signIn(QString(), QString());
    auto headers = ApiCloudEnhance::queryExportJobList().headers();
    // The space after "Bearer" stays although no token follows it.
    EXPECT_EQ(header(headers, "Authorization"), "Bearer ");
    EXPECT_EQ(header(headers, "X-Product-ID"), "");
    // The bundle's site tag is none of the known ones.
    EXPECT_TRUE(Utilities::mainPid().isEmpty());
}

TEST_F(ApiCloudEnhanceTest, BaseAddressFallsBackToTheBuiltInPlaceholder)
{
    // A null expected value means the fallback address must be used. Each arrange step is a
    // function so that it runs inside the loop, after the previous row's config has been removed.
    const struct { const char* name; std::function<void()> arrange; const char* expected; } rows[] = {
        {"no-file", [] {}, nullptr},
        {"not-an-object", [this] { writeRaw(configPath(), "[1,2]"); }, nullptr},
        {"no-key", [this] { writeJson(configPath(), QJsonObject{{"Other", "x"}}); }, nullptr},
        {"number", [this] { setHost(5); }, nullptr},
        {"no-url", [this] { setHost("http://exa mple.com/%zz"); }, nullptr},
        {"empty", [this] { setHost(""); }, nullptr},
        {"base-with-path", [this] { setHost("http://127.0.0.1:8080/base/"); }, "http://127.0.0.1:8080/base/v1/user/export-records"},
    };
    for (const auto& row : rows) {
        // Without this, "no-key" would leave its file behind for the next row, and "no-file" would
        // depend on what the fixture had written.
        QFile::remove(configPath());
        row.arrange();
        const QUrl url = ApiCloudEnhance::queryExportJobList().requestURL();
        if (row.expected) {
            EXPECT_EQ(url.toString(), row.expected) << row.name;
        } else {
            // The whole URL is compared, so the scheme and port of the fallback count as well.
            EXPECT_EQ(url.toString(), "https://cloud-api.mendquill.invalid:41149/v1/user/export-records") << row.name;
        }
    }
}

TEST_F(ApiCloudEnhanceTest, JobIdsArePercentEncodedPerUtf8Byte)
{
    setHost("https://api.example.com");
    // A slash must become %2F or the id would split into two path segments. "ж" is the two UTF-8
    // bytes D0 B6, hence %D0%B6, while "-", "_", "." and "~" pass unchanged. An empty id leaves an
    // empty segment.
    const struct { QString id; const char* path; } rows[] = {
        {"a/b c", "/v1/task/a%2Fb%20c/progress"},
        {"abc-1_2.~", "/v1/task/abc-1_2.~/progress"},
        {"", "/v1/task//progress"},
        {QString::fromUtf8("ж?"), "/v1/task/%D0%B6%3F/progress"},
    };
    for (const auto& row : rows) {
        // FullyEncoded keeps the escapes visible; QUrl's default for path() decodes them, and %2F
        // would read as a plain slash.
        EXPECT_EQ(ApiCloudEnhance::queryExportTaskProgress(row.id).requestURL().path(QUrl::FullyEncoded), row.path) << row.id.toStdString();
    }
    // Letters outside ASCII pass through encodeJobID unchanged; their percent escapes show up in
    // the encoded form of the URL.
    EXPECT_EQ(ApiCloudEnhance::encodeJobID(QString::fromUtf8("жé1")), QString::fromUtf8("жé1"));
}

TEST(ApiProviderTest, NetworkErrorCodesAndProviders)
{
    // The HTTP status does not become the error code: 404 gives 0.
    EXPECT_EQ(Api::NetworkError::serverError(404, "x").toAppError().code, 0);
    EXPECT_EQ(Api::NetworkError::decodingError().toAppError().code, 4);
    EXPECT_EQ(Api::NetworkError::custom("c").toAppError().domain, "Api.NetworkError");
    EXPECT_EQ(Api::commonProvider(), Api::commonProvider());
    EXPECT_EQ(Api::commonProvider()->stallLimit(), std::chrono::seconds(60));
    auto first = Api::customProvider(5);
    EXPECT_EQ(first->stallLimit(), std::chrono::seconds(5));
    auto second = Api::customProvider(std::nullopt);
    // Called without an argument, customProvider returns the provider made last, so this must
    // follow the call that made second. That one was given no limit and gets the same 60 seconds
    // as the common provider.
    EXPECT_EQ(Api::customProvider(), second);
    EXPECT_EQ(second->stallLimit(), std::chrono::seconds(60));
}
