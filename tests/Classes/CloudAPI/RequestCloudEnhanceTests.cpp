/*
 * Runs the cloud requests against a local fake service and checks what is sent, what is refused
 * locally and which token replies are accepted. The fixture's model has a real file and an object
 * key, so its requests can go out without earlier steps. report reduces the different reply types
 * to a success flag and an error, and run waits for that one callback. Local refusals are tested
 * without run, because they must complete before the call returns.
 */
#include "Manager/Request/Request.h"
#include "Model/CloudEnhance/CloudEnhanceModel.h"

#include <QJsonDocument>

#include <cmath>
#include <optional>

#include "../../fakes/FakeCloudService.h"
#include "CloudAPITestSupport.h"
#include "Dispatch.h"

namespace {

using Kind = Api::NetworkError::Kind;

class RequestCloudEnhanceTest : public CloudAPIFixture {
protected:
    void SetUp() override
    {
        CloudAPIFixture::SetUp();
        setHost(m_service.baseURL());
        m_source = m_dir.filePath("clip.mov");
        // The file must exist and hold something, since a missing or empty one is refused before a
        // token or upload request is sent.
        writeRaw(m_source, QByteArray(64, 'v'));
        auto file = std::make_shared<FileModel>();
        file->setFilePath(m_source);
        file->setSize(QSizeF(640, 360));
        file->setEnhanceDuration(1.0);
        m_model = std::make_unique<CloudEnhanceModel>(file);
        // Set by hand, so that no row depends on a token request having run first.
        m_model->applySTSObjectKey("uploads/fake-object");
    }

    // Waits for the one completion of a call and answers whether it succeeded, or its error.
    template<class Call>
    std::optional<Api::NetworkError> run(Call call)
    {
        int calls = 0;
        std::optional<Api::NetworkError> error;
        call([&](bool ok, const Api::NetworkError& e) {
            ++calls;
            if (!ok)
                error = e;
        });
        EXPECT_TRUE(TestSupport::waitUntil([&] { return calls > 0; }));
        // A second completion would arrive during these further events and be caught by the count
        // below.
        TestSupport::flushEvents();
        EXPECT_EQ(calls, 1);
        return error;
    }

    // Adapts done to the completion type for T and drops the value. error() is read only on
    // failure; success passes a default error, which callers ignore because ok is true.
    template<class T>
    static Request::Completion<T> report(std::function<void(bool, const Api::NetworkError&)> done)
    {
        return [done](const Api::Result<T>& r) { done(r.isSuccess(), r.isSuccess() ? Api::NetworkError() : r.error()); };
    }

    FakeCloud::Service m_service;
    QString m_source;
    std::unique_ptr<CloudEnhanceModel> m_model;
};

using Done = std::function<void(bool, const Api::NetworkError&)>;

} // namespace

TEST_F(RequestCloudEnhanceTest, EachCallSendsItsTargetWithItsTimeOut)
{
    const CloudEnhanceModel& model = *m_model;
    // A null bodyKey means the body must be empty. The progress query allows 180 seconds unless it
    // is given its own limit, 15 here; the other calls use 60. An empty job id is still sent and
    // leaves two slashes in a row in the path.
    const struct {
        const char* name;
        std::function<void(Done)> call;
        const char* method;
        const char* path;
        const char* bodyKey;
        int timeout;
    } rows[] = {
        {"sts", [&](Done d) { Request::getCloudEnhanceSTSToken(model, report<CloudEnhanceSTSTokenResponse>(d)); }, "POST", "/v1/oss/security-token", "file_name", 60},
        {"upload-url", [&](Done d) { Request::getCloudEnhanceUploadURL(model, report<CloudEnhanceUploadURLResponse>(d)); }, "POST", "/v1/oss/upload-url", "content_type", 60},
        {"export", [&](Done d) { Request::createCloudEnhanceExportJob(model, report<CloudEnhanceCreateExportJobResponse>(d)); }, "POST", "/v1/job", "job", 60},
        {"preview", [&](Done d) { Request::createCloudEnhancePreviewJob(model, report<CloudEnhanceCreatePreviewJobResponse>(d)); }, "POST", "/v1/preview", "preview_frames", 60},
        {"progress", [&](Done d) { Request::queryCloudEnhanceExportTaskProgress("job-1", report<CloudEnhanceExportTaskProgressResponse>(d)); }, "GET", "/v1/task/job-1/progress", nullptr, 180},
        {"progress-15", [&](Done d) { Request::queryCloudEnhanceExportTaskProgress("job-1", 15, report<CloudEnhanceExportTaskProgressResponse>(d)); }, "GET", "/v1/task/job-1/progress", nullptr, 15},
        {"progress-empty-id", [&](Done d) { Request::queryCloudEnhanceExportTaskProgress("", report<CloudEnhanceExportTaskProgressResponse>(d)); }, "GET", "/v1/task//progress", nullptr, 180},
        {"list", [&](Done d) { Request::queryCloudEnhanceExportJobList(report<CloudEnhanceExportJobListResponse>(d)); }, "GET", "/v1/user/export-records", nullptr, 60},
        {"retry", [&](Done d) { Request::retryCloudEnhanceExportJob(" r-1 ", report<CloudEnhanceRetryExportJobResponse>(d)); }, "POST", "/v1/user/export-records/retry", "record_id", 60},
        {"cancel", [&](Done d) { Request::cancelCloudEnhanceExportJob(" job-1 \n", report<CloudEnhanceCancelExportJobResponse>(d)); }, "POST", "/v1/job/cancel", "job_id", 60},
    };
    for (const auto& row : rows) {
        const qsizetype before = m_service.http().requestCount();
        const auto error = run(row.call);
        EXPECT_FALSE(error) << row.name << ": " << (error ? error->message.toStdString() : "");
        // The limit sits on the shared provider and is read after the call. The order of rows
        // makes this telling: the 180 of progress-empty-id must replace the 15 left by the row
        // before it.
        EXPECT_EQ(Api::customProvider()->stallLimit(), std::chrono::seconds(row.timeout)) << row.name;
        ASSERT_EQ(m_service.http().requestCount(), before + 1) << row.name;
        const FakeHttp::Request sent = m_service.http().requests().last();
        EXPECT_EQ(sent.method, QByteArray(row.method)) << row.name;
        EXPECT_EQ(sent.path, row.path) << row.name;
        const QJsonObject body = QJsonDocument::fromJson(sent.body).object();
        if (row.bodyKey) {
            EXPECT_TRUE(body.contains(row.bodyKey)) << row.name;
        } else {
            EXPECT_TRUE(sent.body.isEmpty()) << row.name;
        }
    }
    // These checks rely on retry and cancel being the last two rows. Cancel trims its id, so "
    // job-1 \n" goes out as "job-1", while retry sends " r-1 " unchanged.
    const auto sent = m_service.http().requests();
    EXPECT_EQ(QJsonDocument::fromJson(sent.last().body).object().value("job_id"), QJsonValue("job-1"));
    EXPECT_EQ(QJsonDocument::fromJson(sent[sent.size() - 2].body).object().value("record_id"), QJsonValue(" r-1 "));
}

TEST_F(RequestCloudEnhanceTest, LocalRefusalsAnswerBeforeReturningAndSendNothing)
{
    auto gone = std::make_shared<FileModel>();
    gone->setFilePath(m_dir.filePath("deleted.mp4"));
    // A recorded size of 100 must not let a deleted file through: the refusal depends on the file
    // on disk.
    gone->setBytes(100);
    const CloudEnhanceModel deleted(gone);
    const QString empty = m_dir.filePath("empty.mp4");
    writeRaw(empty, "");
    auto emptyFile = std::make_shared<FileModel>();
    emptyFile->setFilePath(empty);
    const CloudEnhanceModel zero(emptyFile);
    CloudEnhanceModel endless(m_model->model);
    // JSON has no form for NaN, so this job cannot be written as a body and has to be stopped
    // before sending.
    endless.videoDuration = std::nan("");

    // A missing file and an empty one share the same message. An id made only of blanks counts as
    // empty.
    const struct { const char* name; std::function<void(Done)> call; const char* message; } rows[] = {
        {"sts-deleted", [&](Done d) { Request::getCloudEnhanceSTSToken(deleted, report<CloudEnhanceSTSTokenResponse>(d)); }, "上传文件不存在或文件大小为 0"},
        {"sts-size-0", [&](Done d) { Request::getCloudEnhanceSTSToken(zero, report<CloudEnhanceSTSTokenResponse>(d)); }, "上传文件不存在或文件大小为 0"},
        {"upload-url-deleted", [&](Done d) { Request::getCloudEnhanceUploadURL(deleted, report<CloudEnhanceUploadURLResponse>(d)); }, "上传文件不存在或文件大小为 0"},
        {"cancel-blank", [&](Done d) { Request::cancelCloudEnhanceExportJob(" \n\t", report<CloudEnhanceCancelExportJobResponse>(d)); }, "取消导出任务时 jobID 为空"},
        {"export-nan-duration", [&](Done d) { Request::createCloudEnhanceExportJob(endless, report<CloudEnhanceCreateExportJobResponse>(d)); }, "video_duration is not a finite number"},
    };
    for (const auto& row : rows) {
        // run would pump events and so hide a completion that came late; counting directly shows
        // that it came inside the call.
        int calls = 0;
        std::optional<Api::NetworkError> error;
        row.call([&](bool ok, const Api::NetworkError& e) { ++calls; if (!ok) error = e; });
        EXPECT_EQ(calls, 1) << row.name; // already, inside the call
        ASSERT_TRUE(error) << row.name;
        EXPECT_EQ(error->kind, Kind::custom) << row.name;
        EXPECT_EQ(error->message, QString::fromUtf8(row.message)) << row.name;
        // Pumping events afterwards shows that the refusal is not reported a second time.
        TestSupport::flushEvents();
        EXPECT_EQ(calls, 1) << row.name;
    }
    // The service is new for this test, so zero covers the whole table.
    EXPECT_EQ(m_service.http().requestCount(), 0);
}

TEST_F(RequestCloudEnhanceTest, CredentialsMustBeUsableAsTheyAre)
{
    // The two expiry texts and the region are empty here, which is allowed: the keys have to be
    // present, but these values may be blank.
    const QByteArray good = R"({"accessKeyId":"id","accessKeySecret":"sec","securityToken":"tok","expiration":"",)"
                            R"("expiresAt":"","region":"","endpoint":"oss.example.com","bucket":"b","objectKey":"k"})";
    // A row replaces one key of the good reply. Blank text in securityToken, bucket or endpoint
    // has the right type, yet the call fails with a decoding error, because such credentials could
    // not be used for an upload.
    const struct { const char* name; const char* key; QJsonValue value; bool passes; } rows[] = {
        {"empty-region", "region", "", true},
        {"blank-token", "securityToken", "   ", false},
        {"blank-bucket", "bucket", "\n", false},
        {"no-endpoint", "endpoint", "  ", false},
    };
    for (const auto& row : rows) {
        QJsonObject reply = QJsonDocument::fromJson(good).object();
        reply.insert(row.key, row.value);
        FakeHttp::Response response;
        // The record travels inside a data object, so the reply has to be wrapped the same way
        // here.
        response.body = QJsonDocument(QJsonObject{{"data", reply}}).toJson();
        // Setting the route again replaces the reply for the next call, while the server and the
        // model stay the same.
        m_service.route("/v1/oss/security-token", response);
        const auto error = run([&](Done d) { Request::getCloudEnhanceSTSToken(*m_model, report<CloudEnhanceSTSTokenResponse>(d)); });
        // An empty error means success, so its absence is compared with passes.
        EXPECT_EQ(!error, row.passes) << row.name;
        if (error) {
            EXPECT_EQ(error->kind, Kind::decodingError) << row.name;
        }
    }
}
