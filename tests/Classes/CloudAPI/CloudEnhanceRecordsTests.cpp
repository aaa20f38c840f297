/*
 * Pins how cloud replies are read from JSON, how request bodies are written and what the decoded
 * records derive from their fields. A reader takes an object and an optional place for an error
 * text, and returns an empty optional when a required key is missing or a strict value has the
 * wrong type. Small literal objects go through these readers, and the results are then asked for
 * failure state, addresses, costs and stage messages. No network or file is involved.
 */
#include "Model/CloudEnhance/CloudEnhanceProgressRecords.h"
#include "Model/CloudEnhance/CloudEnhanceRecords.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <cmath>
#include <limits>

namespace {

// Text that does not parse gives an empty object, so a slip in a literal shows up as a missing key
// and not as a parse error.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// A complete reply. The faulty ones are made from it by removing or replacing one key, so that a
// row has a single cause of failure.
const char* kToken = R"({"accessKeyId":"id","accessKeySecret":"sec","securityToken":"tok","expiration":"e",
    "expiresAt":"x","region":"r","endpoint":"oss.example.com","bucket":"b","objectKey":"k"})";

} // namespace

TEST(CloudEnhanceRecordsTest, RepliesReadStrictlyWithTheFirstFailureAsText)
{
    // read hides the reply type: it returns one representative value as text, or nothing on
    // failure, so three kinds of reply fit in one table. The builders below capture the object by
    // copy, because a row runs long after its builder has returned. A null expectedError marks a
    // row that must decode.
    struct Row { const char* name; std::function<std::optional<QString>(QString*)> read; const char* expectedError; };
    auto token = [](QJsonObject o) { return [o](QString* e) -> std::optional<QString> { auto v = CloudEnhanceSTSTokenResponse::fromJson(o, e); return v ? std::optional<QString>(v->bucket) : std::nullopt; }; };
    auto job = [](const char* t) { return [o = json(t)](QString* e) -> std::optional<QString> { auto v = CloudEnhanceCreateExportJobResponse::fromJson(o, e); return v ? std::optional<QString>(v->jobID) : std::nullopt; }; };
    auto list = [](const char* t) { return [o = json(t)](QString* e) -> std::optional<QString> { auto v = CloudEnhanceExportJobListResponse::fromJson(o, e); return v ? std::optional<QString>(QString::number(v->records.size())) : std::nullopt; }; };
    QJsonObject noExpiresAt = json(kToken);
    noExpiresAt.remove("expiresAt");
    QJsonObject nullBucket = json(kToken);
    nullBucket.insert("bucket", QJsonValue::Null);
    QJsonObject numberBucket = json(kToken);
    numberBucket.insert("bucket", 7);
    // A null jobID counts as absent and lets jobId in, but a jobID of the wrong type fails at once
    // even though jobId is usable. An empty id is accepted at this level. Errors inside a list
    // carry their path, as in records[0].retryCount.
    const Row rows[] = {
        {"token-complete", token(json(kToken)), nullptr},
        {"token-without-expiresAt", token(noExpiresAt), "expiresAt: missing"},
        {"token-null-bucket", token(nullBucket), "bucket: null"},
        {"token-number-bucket", token(numberBucket), "bucket: expected text"},
        {"job-both-keys", job(R"({"jobID":"A","jobId":"B"})"), nullptr},
        {"job-null-jobID", job(R"({"jobID":null,"jobId":"B"})"), nullptr},
        {"job-empty-id", job(R"({"jobId":""})"), nullptr},
        {"job-neither", job(R"({"id":"B"})"), "Missing jobID/jobId"},
        {"job-number-jobID", job(R"({"jobID":5,"jobId":"B"})"), "jobID: expected text"},
        {"list-minimal-record", list(R"({"records":[{"recordId":"r","jobId":"j","status":"done"}]})"), nullptr},
        {"list-retryCount-text", list(R"({"records":[{"recordId":"r","jobId":"j","status":"s","retryCount":"2"}]})"), "records[0].retryCount: expected integer"},
        {"list-retryCount-fraction", list(R"({"records":[{"recordId":"r","jobId":"j","status":"s","retryCount":1.5}]})"), "records[0].retryCount: expected integer"},
    };
    for (const Row& row : rows) {
        QString error;
        const auto value = row.read(&error);
        EXPECT_EQ(value.has_value(), row.expectedError == nullptr) << row.name;
        // A successful read must leave the error text empty, so it is compared in both cases.
        EXPECT_EQ(error, QString::fromUtf8(row.expectedError ? row.expectedError : "")) << row.name;
    }
    QString e;
    // The table shows only that these two decode; here the value tells which key supplied it.
    EXPECT_EQ(CloudEnhanceCreateExportJobResponse::fromJson(json(R"({"jobID":"A","jobId":"B"})"), &e)->jobID, "A");
    EXPECT_EQ(CloudEnhanceCreateExportJobResponse::fromJson(json(R"({"jobID":null,"jobId":"B"})"), &e)->jobID, "B");
}

TEST(CloudEnhanceRecordsTest, IntegersAreExactAndDerivedValuesFollowTheirRules)
{
    // 2^53 + 1 is not a double: the reader must keep Qt's exact integer.
    const auto list = CloudEnhanceExportJobListResponse::fromJson(
        json(R"({"records":[{"recordId":"r","jobId":"j","status":" Failed \n","retryCount":9007199254740993},
                             {"recordId":"r","jobId":"j","status":"failure"}]})"), nullptr);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->records[0].retryCount, 9007199254740993LL);
    // The status is trimmed and compared without regard to case, but as a whole word: " Failed \n"
    // counts, "failure" does not.
    EXPECT_TRUE(list->records[0].isFailed());
    EXPECT_FALSE(list->records[1].isFailed());
    // The optionals are tested for presence, so a missing key that came back as 0 or as empty text
    // would fail here.
    EXPECT_FALSE(list->records[1].errorMessage || list->records[1].retryCount || list->records[1].inputObjectKey || list->records[1].originalRecordID);

    const struct { const char* endpoint; const char* url; } endpoints[] = {
        {"   ", nullptr}, {"oss.example.com", "https://oss.example.com"}, {"http://oss.example.com", "http://oss.example.com"},
        {" https://oss.example.com/\n", "https://oss.example.com/"},
    };
    for (const auto& row : endpoints) {
        CloudEnhanceSTSTokenResponse token;
        token.endpoint = row.endpoint;
        const auto url = token.endpointURL();
        EXPECT_EQ(url.has_value(), row.url != nullptr) << row.endpoint;
        // A mismatch has already been reported above; this keeps the comparison from reading an
        // empty optional or a null text.
        if (url && row.url) {
            EXPECT_EQ(url->toString(), row.url) << row.endpoint;
        }
    }

    const auto cancel = CloudEnhanceCancelExportJobResponse::fromJson(json(R"({"success":false})"), nullptr);
    ASSERT_TRUE(cancel);
    // success holds the value from the reply, while the other three are absent from it and must
    // stay unset.
    EXPECT_FALSE(cancel->success || cancel->message || cancel->refundStatus || cancel->refundAmount);
}

TEST(CloudEnhanceRecordsTest, VideoSizeRoundsHalvesAwayAndHoldsOddInputsInRange)
{
    // Halves round away from zero, so 2.5 gives 3. Negative values are held at 0, so -2.5 gives 0
    // and not -3. NaN becomes 0 as well, while infinity and 1e300, both beyond a 64-bit integer,
    // become its largest value.
    const struct { double w, h; qint64 ew, eh; } rows[] = {
        {1919.5, 1079.4, 1920, 1079}, {2.5, -2.5, 3, 0}, {-3, 0.4, 0, 0},
        {std::nan(""), 10, 0, 10}, {std::numeric_limits<double>::infinity(), 1e300, std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max()},
    };
    for (const auto& row : rows) {
        const CloudEnhanceVideoSize size(QSizeF(row.w, row.h));
        EXPECT_EQ(size, CloudEnhanceVideoSize(row.ew, row.eh)) << row.w << "x" << row.h;
    }
    EXPECT_TRUE(CloudEnhanceVideoSize(1920, 1080).matches(QSizeF(1920.4, 1080)));
    // Writing and reading back must use the same keys, or the size would not survive the round
    // trip.
    const auto back = CloudEnhanceVideoSize::fromJson(CloudEnhanceVideoSize(3, 4).toJson(), nullptr);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, CloudEnhanceVideoSize(3, 4));
}

TEST(CloudEnhanceRecordsTest, RequestBodiesWriteTheirKeysAndTypes)
{
    // Both requests use the key file_size, but the token request writes it as text and the upload
    // request as a number. QJsonValue tells "1048576" from 1048576, so a mix-up of the two fails.
    const QJsonObject sts = CloudEnhanceSTSTokenRequest{"n.mp4", "1048576", ""}.toJson();
    EXPECT_EQ(sts.value("file_size"), QJsonValue("1048576"));
    const QJsonObject upload = CloudEnhanceUploadURLRequest{"k", "video/mp4", 1048576, 3600}.toJson();
    EXPECT_EQ(upload.value("file_size"), QJsonValue(1048576));
    CloudEnhanceCreateExportJobRequest job;
    // An unset thumbnail leaves its key out of the body altogether; it is not written as null or
    // empty text.
    EXPECT_FALSE(job.toJson()["job"].toObject()["params"].toObject()["videoProcess"].toObject().contains("thumbnail_object_key"));
    job.job.params.videoProcess.thumbnailObjectKey = "t";
    EXPECT_EQ(job.toJson()["job"].toObject()["params"].toObject()["videoProcess"].toObject().value("thumbnail_object_key"), QJsonValue("t"));
}

TEST(CloudEnhanceRecordsTest, TaskProgressReplyAndItsTolerantOutputSize)
{
    using Task = CloudEnhanceExportTaskProgressResponse;
    const auto minimal = Task::fromJson(json(R"({"jobId":"j","status":"s","progressPercentage":42})"), nullptr);
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->progressPercentage, 42.0);
    EXPECT_FALSE(minimal->detail || minimal->outputFileSize || minimal->finalResultURL || minimal->coinsCost);

    // A text percentage, a numeric coinsCost or a numeric stage status fails the whole reply. The
    // output size is lenient: it takes a number, or text made of an optional sign and digits, so
    // "+12" gives 12, while "12.0", "1e3" and " 12" leave it unset and the reply still decodes. An
    // empty outputFileSize falls through to output_file_size, giving 5; a usable one wins, giving
    // 7.
    const struct { const char* body; bool decodes; std::optional<qint64> size; } rows[] = {
        {R"("progressPercentage":"42")", false, {}},
        {R"("progressPercentage":1,"outputFileSize":1048576)", true, 1048576},
        {R"("progressPercentage":1,"outputFileSize":"1048576")", true, 1048576},
        {R"("progressPercentage":1,"outputFileSize":"+12")", true, 12},
        {R"("progressPercentage":1,"outputFileSize":"-3")", true, -3},
        {R"("progressPercentage":1,"outputFileSize":"12.0")", true, {}},
        {R"("progressPercentage":1,"outputFileSize":"1e3")", true, {}},
        {R"("progressPercentage":1,"outputFileSize":" 12")", true, {}},
        {R"("progressPercentage":1,"outputFileSize":"","output_file_size":5)", true, 5},
        {R"("progressPercentage":1,"outputFileSize":7,"output_file_size":5)", true, 7},
        {R"("progressPercentage":1,"coinsCost":15)", false, {}},
        {R"("progressPercentage":1,"detail":{"audioMux":{"status":3}})", false, {}},
    };
    for (const auto& row : rows) {
        // The required id and status are added here, so that a row's own keys decide the outcome.
        const QByteArray body = QByteArray(R"({"jobId":"j","status":"s",)") + row.body + "}";
        const auto task = Task::fromJson(QJsonDocument::fromJson(body).object(), nullptr);
        EXPECT_EQ(task.has_value(), row.decodes) << row.body;
        if (task) {
            EXPECT_EQ(task->outputFileSize, row.size) << row.body;
        }
    }
    // status is required too, so leaving it out fails the reply.
    EXPECT_FALSE(Task::fromJson(json(R"({"jobId":"j","progressPercentage":1})"), nullptr));

    // Built by hand to test the derived values alone: the cost text becomes a number, a blank
    // address gives no URL, and a padded one is trimmed with its query kept.
    Task task;
    task.coinsCost = "15";
    task.finalResultURL = "   ";
    EXPECT_EQ(task.coinsCostValue(), 15);
    EXPECT_FALSE(task.resultURL());
    task.finalResultURL = " https://r.example.com/a?sig=1\n";
    EXPECT_EQ(task.resultURL()->toString(), "https://r.example.com/a?sig=1");
}

TEST(CloudEnhanceRecordsTest, DetailMessagesLookAtTheLastStageFirst)
{
    using Detail = CloudEnhanceExportTaskProgressResponse::Detail;
    // An active stage is preferred to a later one that is only pending, so "m" beats "p" in the
    // second row. Empty messages are skipped, and text from a stage that is not active still
    // serves when nothing better exists. A failure needs both a failed status, in either case of
    // letters, and a message: the error without text in the last row gives none.
    const struct { const char* detail; std::optional<QString> active; std::optional<QString> failure; } rows[] = {
        {R"({"ossUpload":{"status":"uploading","message":""},"audioMux":{"message":"muxed"}})", "muxed", {}},
        {R"({"videoMerge":{"status":"merging","message":"m"},"ossUpload":{"status":"pending","message":"p"}})", "m", {}},
        {R"({"videoSlice":{"status":"Processing ","message":"x"}})", "x", {}},
        {R"({"videoSlice":{"status":"FAILED","message":"bad"}})", "bad", "bad"},
        {R"({"audioExtract":{"status":"error"},"videoSlice":{"message":"m"}})", "m", {}},
    };
    for (const auto& row : rows) {
        const auto detail = Detail::fromJson(json(row.detail), nullptr);
        ASSERT_TRUE(detail) << row.detail;
        EXPECT_EQ(detail->activeMessage(), row.active) << row.detail;
        EXPECT_EQ(detail->failureMessage(), row.failure) << row.detail;
    }
    // With its trailing space this status does not count as active, so the "x" expected for it
    // above is found without an active stage.
    EXPECT_FALSE(Detail::fromJson(json(R"({"videoSlice":{"status":"Processing "}})"), nullptr)->videoSlice->isActive());

    // Unknown keys such as extra are ignored, but a known key of the wrong type fails the reply,
    // and jobId cannot be left out.
    const auto preview = CloudEnhanceCreatePreviewJobResponse::fromJson(json(R"({"jobId":"p","isFree":true,"remainingFree":2,"queued":false,"extra":1})"), nullptr);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->jobId, "p");
    EXPECT_EQ(preview->isFree, true);
    EXPECT_EQ(preview->remainingFree, 2);
    EXPECT_FALSE(CloudEnhanceCreatePreviewJobResponse::fromJson(json(R"({"jobId":"p","isFree":"yes"})"), nullptr));
    EXPECT_FALSE(CloudEnhanceCreatePreviewJobResponse::fromJson(json(R"({"isFree":true})"), nullptr));
}
