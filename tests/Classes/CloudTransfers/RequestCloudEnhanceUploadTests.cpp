/*
 * Checks cloud uploads from the caller's side: the multipart upload to S3-style storage with
 * temporary credentials, and the single PUT to a signed address. The fixture's upload() and
 * upload2() start one transfer, wait for its completion and return an UploadRun with the error and
 * the progress fractions. Storage is played by FakeStorage, which scripts failures, or by an
 * s3rver process, which lets a test read back the stored bytes. The record directory and the part
 * size outlive a single case, so SetUp empties the first and TearDown resets the second.
 */
#include "Manager/Request/Request.h"

#include <QDateTime>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

#include <unistd.h>

#include "../../fakes/FakeHttpServer.h"
#include "CloudTransfersTestSupport.h"
#include "Dispatch.h"
#include "ObjectStorage/S3Client.h"
#include "ObjectStorage/S3UploadRecord.h"
#include "S3rverProcess.h"
#include "Utilities/QeLogSetup.h"

namespace {

using Kind = Api::NetworkError::Kind;
using CloudTransfers::modelFor;
using CloudTransfers::patternBytes;
using CloudTransfers::storageToken;

// What one upload reported. completedInside is true when the completion ran before the upload call
// returned, which is how a local refusal differs from a failure met on the network.
struct UploadRun {
    int completions = 0;
    bool completedInside = false;
    std::optional<Api::NetworkError> error;
    QList<double> fractions;
};

class RequestCloudEnhanceUploadTest : public CloudAPIFixture {
protected:
    void SetUp() override
    {
        CloudAPIFixture::SetUp();
        m_records = Request::cloudEnhanceOSSRecordDirectory().value_or(QString());
        // An empty path would make QDir mean the working directory, and the loop below would
        // delete the files there. The assertion leaves SetUp before that, and GoogleTest then
        // skips the test body.
        ASSERT_FALSE(m_records.isEmpty());
        S3UploadRecord::waitForPendingWrites(); // an earlier case's last writes land first
        for (const QString& name : QDir(m_records).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(QDir(m_records).filePath(name));
        QeLog::setLineObserver([this](QeLog::Level, const QString& line) { m_lines.append(line); });
    }
    void TearDown() override
    {
        QeLog::setLineObserver({});
        // The size is set through a static call and would carry over to the next case; the 41 MiB
        // case counts on 20 MiB parts without setting anything.
        Request::setCloudEnhanceUploadPartSize(0);
        CloudAPIFixture::TearDown();
    }

    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        writeRaw(path, bytes);
        return path;
    }

    // Runs one upload to its completion; `during` may act once the upload is under way.
    UploadRun upload(const CloudEnhanceModel& model, const CloudEnhanceSTSTokenResponse& token, const std::function<bool(Request::Cancellable&)>& during = {})
    {
        // The callbacks write to these locals by reference, so the function waits for the
        // completion before it hands the run back.
        UploadRun run;
        bool returned = false;
        auto handle = Request::uploadCloudEnhanceFile(model, token, [&run](double f) { run.fractions.append(f); },
                                                      [&](std::optional<Api::NetworkError> error) {
                                                          ++run.completions;
                                                          run.completedInside = !returned;
                                                          run.error = error;
                                                      });
        // Set only once the call is back, so a completion that still finds it false ran inside the
        // call.
        returned = true;
        if (during) {
            // `during` is asked again until it returns true, so it can answer false while its
            // moment has not come. The completion count is tested first, so an upload that ends
            // early stops the wait too.
            EXPECT_TRUE(TestSupport::waitUntil([&] { return run.completions > 0 || during(*handle); }, 60000));
        }
        EXPECT_TRUE(TestSupport::waitUntil([&] { return run.completions > 0; }, 60000));
        // Gives a second completion the chance to arrive before the count is compared with 1.
        TestSupport::flushEvents();
        EXPECT_EQ(run.completions, 1);
        return run;
    }

    // The same run for the overload that takes an upload address. Nothing is kept from the call,
    // so the transfer has to go on without the caller holding a handle.
    UploadRun upload2(const CloudEnhanceModel& model, const CloudEnhanceUploadURLResponse& reply)
    {
        UploadRun run;
        bool returned = false;
        Request::uploadCloudEnhanceFile(model, reply, [&run](double f) { run.fractions.append(f); }, [&](std::optional<Api::NetworkError> error) {
            ++run.completions;
            run.completedInside = !returned;
            run.error = error;
        });
        returned = true;
        EXPECT_TRUE(TestSupport::waitUntil([&] { return run.completions > 0; }));
        TestSupport::flushEvents();
        EXPECT_EQ(run.completions, 1);
        return run;
    }

    QStringList recordFiles() const
    {
        // Records are written in the background. Without this wait the listing could miss a record
        // or still show one that is about to go.
        S3UploadRecord::waitForPendingWrites();
        return QDir(m_records).entryList(QDir::Files | QDir::Hidden);
    }
    // Gives nothing when there is no record or more than one, so a polling caller can read the
    // empty result as "not yet".
    std::optional<S3UploadRecord> onlyRecord() const
    {
        const QStringList files = recordFiles();
        return files.size() == 1 ? S3UploadRecord::load(QDir(m_records).filePath(files.first())) : std::nullopt;
    }
    bool logged(const QString& part) const
    {
        return std::any_of(m_lines.begin(), m_lines.end(), [&](const QString& line) { return line.contains(part); });
    }

    QString m_records;
    QStringList m_lines;
};

// A multipart storage on the fake server: parts answer with their number as ETag; the handler's
// `failPart` says how many times part 1 answers 500 first, `complete` what completing answers.
struct FakeStorage {
    int failPart = 0;
    int partOneAttempts = 0;
    // A row of a test replaces the status and body only, so the content type set here stays in
    // force.
    FakeHttp::Response complete = [] {
        FakeHttp::Response r;
        r.contentType = "application/xml";
        r.body = "<CompleteMultipartUploadResult><ETag>\"all\"</ETag></CompleteMultipartUploadResult>";
        return r;
    }();
    // Declared last on purpose: the handler reads the members above, which are then built before
    // the server starts and destroyed after it. It also holds `this`, so the struct must stay
    // where it was made.
    FakeHttp::Server server{[this](const FakeHttp::Request& request) { return answer(request); }};

    FakeHttp::Response answer(const FakeHttp::Request& request)
    {
        FakeHttp::Response r;
        r.contentType = "application/xml";
        // Starting and completing an upload are both POST requests. The `uploads` query item marks
        // the start, so it is tested first and the completing request falls to the last branch.
        if (request.method == "POST" && request.query.hasQueryItem("uploads")) {
            r.body = "<InitiateMultipartUploadResult><UploadId>up-1</UploadId></InitiateMultipartUploadResult>";
        } else if (request.method == "PUT") {
            const QString number = request.query.queryItemValue("partNumber");
            // The counter moves for part 1 only, because && stops at other numbers. With failPart
            // = 2 the attempts 1 and 2 answer 500 and the third succeeds, which leaves the counter
            // at 3.
            if (number == "1" && ++partOneAttempts <= failPart) {
                r.status = 500;
                r.body = "<Error><Code>InternalError</Code><Message>try again</Message></Error>";
                return r;
            }
            r.body = {};
            // The ETag carries the part number within its quotes, so part 2 answers "etag-2" and
            // the parts stay distinguishable.
            r.headers = {{"ETag", "\"etag-" + number.toUtf8() + "\""}};
        } else if (request.method == "POST") {
            return complete;
        }
        return r;
    }
};

} // namespace

TEST(CloudEnhanceProgressCellTest, LogsEveryTenPointsAndTheEnd)
{
    Request::ProgressCell cell;
    QList<int> logged;
    // The ten points count from the last value returned, not from round tens: 3 comes first, 9 is
    // only 6 further, 13 is exactly 10 further, 14 is 1 further, and 100 is the end.
    for (double f : {0.03, 0.09, 0.13, 0.14, 1.0}) {
        if (const auto p = cell.step(f))
            logged.append(*p);
    }
    EXPECT_EQ(logged, (QList<int>{3, 13, 100}));
    Request::ProgressCell again;
    EXPECT_EQ(again.step(1.0), 100);
    // The end is exempt from the spacing, so 100 is returned again although it was the last value.
    EXPECT_EQ(again.step(1.0), 100);
}

// Both uploads report alike: every report reaches the caller, the log only every 10 points and
// at the end; an unknown total reports nothing.
TEST_F(RequestCloudEnhanceUploadTest, ProgressReportsReachTheCallerAndTheLogEveryTenPoints)
{
    // The last row sends 12 of 10 bytes: the fraction is capped at 1.0, while the log line keeps
    // the real count of 12. Totals of 0 and -1 yield neither a fraction nor a line.
    const struct {
        const char* label;
        qint64 total;
        QList<qint64> sent;
        QList<double> fractions;
        QStringList lines;
    } rows[] = {
        {"uploadFileMultipart", 100, {3, 9, 13, 14, 100}, {0.03, 0.09, 0.13, 0.14, 1.0},
         {"[uploadFileMultipart] progress=3% sent=3 expected=100", "[uploadFileMultipart] progress=13% sent=13 expected=100",
          "[uploadFileMultipart] progress=100% sent=100 expected=100"}},
        {"uploadFile", 0, {0, 5, 10}, {}, {}},
        {"uploadFile", -1, {7}, {}, {}},
        {"uploadFile", 10, {12}, {1.0}, {"[uploadFile] progress=100% sent=12 expected=10"}},
    };
    for (const auto& row : rows) {
        m_lines.clear();
        // A new cell for each row, since it remembers the last logged percentage and would
        // otherwise hold back the next row's first line.
        Request::ProgressCell cell;
        QList<double> fractions;
        for (const qint64 sent : row.sent)
            Request::reportCloudEnhanceUploadProgress(cell, [&](double f) { fractions.append(f); }, QString::fromLatin1(row.label), sent, row.total);
        EXPECT_EQ(fractions, row.fractions) << row.label << " " << row.total;
        QStringList progressLines;
        for (const QString& line : m_lines) {
            // Cuts off whatever the logger puts before the label, so the rest can be compared
            // exactly.
            if (line.contains(QLatin1String("progress=")))
                progressLines.append(line.mid(line.indexOf(QLatin1String("[upload"))));
        }
        QStringList expected;
        for (const QString& line : row.lines)
            expected.append(line);
        EXPECT_EQ(progressLines, expected) << row.label << " " << row.total;
    }
}

TEST(CloudEnhanceOSSErrorTest, StorageErrorsMapToTheCloudErrors)
{
    const QUrl endpoint("http://127.0.0.1:9000");
    URLResponse refused;
    refused.failure = URLResponse::Failure::CannotConnect;
    URLResponse cancelled;
    cancelled.failure = URLResponse::Failure::Cancelled;
    // Errors raised on the client side; `underlying` is the transport's own response, if there was
    // one.
    auto client = [](int code, std::optional<URLResponse> underlying = std::nullopt) {
        S3Error e;
        e.code = code;
        e.message = QStringLiteral("client says %1").arg(code);
        e.underlying = std::move(underlying);
        return e;
    };
    auto server = [](int status, const QString& message) {
        S3Error e;
        e.domain = S3Error::Domain::Server;
        e.code = status;
        e.message = message;
        return e;
    };
    // The status alone does not decide. A 403 that names InvalidAccessKeyId, or a 400 that names
    // an expired token, becomes a connectionError, while a 403 with AccessDenied stays a
    // serverError with its code. A cancel becomes custom although it carries a transport response,
    // as the refused connection does.
    const struct {
        const char* name;
        S3Error error;
        Kind kind;
        int code; // serverError only
    } rows[] = {
        {"refused-connection", client(S3Error::kNetworkFailure, refused), Kind::connectionError, 0},
        {"no-response", client(S3Error::kNoResponse), Kind::connectionError, 0},
        {"network-failure", client(S3Error::kNetworkFailure), Kind::connectionError, 0},
        {"cancelled", client(S3Error::kCancelled, cancelled), Kind::custom, 0},
        {"expired-token-mixed-case", server(400, "SecurityTokenExpired: gone"), Kind::connectionError, 0},
        {"invalid-key", server(403, "InvalidAccessKeyId: unknown"), Kind::connectionError, 0},
        {"forbidden", server(403, "AccessDenied: no"), Kind::serverError, 403},
        {"missing-bucket", server(404, "NoSuchBucket: none"), Kind::serverError, 404},
        {"unreadable-file", client(S3Error::kFileUnreadable), Kind::custom, 0},
    };
    for (const auto& row : rows) {
        const Api::NetworkError mapped = Request::cloudEnhanceOSSError(row.error, endpoint);
        EXPECT_EQ(mapped.kind, row.kind) << row.name;
        // A connectionError has to name the endpoint; for the custom rows only the kind is
        // compared.
        if (row.kind == Kind::connectionError) {
            EXPECT_EQ(mapped.url, endpoint) << row.name;
        }
        if (row.kind == Kind::serverError) {
            EXPECT_EQ(mapped.code, row.code) << row.name;
        }
    }
}

TEST_F(RequestCloudEnhanceUploadTest, LocalRefusalsCompleteBeforeReturning)
{
    const QString good = writeFile("clip.mp4", "video");
    const QString empty = writeFile("empty.mp4", "");
    const QString locked = writeFile("locked.mp4", "video");
    // Leaves the owner the right to write but not to read, so the file exists and has a size but
    // cannot be opened for the upload.
    QFile::setPermissions(locked, QFileDevice::WriteOwner);
    // Nothing needs to listen at this address, because the uploads here are refused before a
    // request goes out.
    const auto token = storageToken("http://127.0.0.1:9", "b", "k");
    auto blank = token;
    // Two blanks rather than an empty string, so a plain test for emptiness would let it through.
    blank.endpoint = "  ";
    const char* const fileText = "待上传文件不存在、不可读或文件大小为 0";
    struct Row {
        const char* name;
        QString path;
        CloudEnhanceSTSTokenResponse token;
        const char* text;
    };
    QList<Row> rows = {
        {"missing-file", m_dir.filePath("gone.mp4"), token, fileText},
        {"empty-file", empty, token, fileText},
        {"blank-endpoint", good, blank, "OSS endpoint 无效"},
    };
    if (geteuid() != 0) // root reads any file
        rows.append({"unreadable-file", locked, token, fileText});
    for (const Row& row : rows) {
        const auto model = modelFor(row.path);
        const UploadRun run = upload(*model, row.token);
        // A refusal is delivered during the call, so a caller must be ready for its completion
        // before it has the handle.
        EXPECT_TRUE(run.completedInside) << row.name;
        ASSERT_TRUE(run.error) << row.name;
        EXPECT_EQ(run.error->kind, Kind::custom) << row.name;
        EXPECT_EQ(run.error->message, QString::fromUtf8(row.text)) << row.name;
    }

    // A file where the record folder belongs.
    ASSERT_TRUE(QDir(m_records).removeRecursively());
    // A plain file now has the directory's name, so the directory cannot be created and the upload
    // has to stop there.
    writeRaw(m_records, "in the way");
    const UploadRun blocked = upload(*modelFor(good), token);
    EXPECT_TRUE(blocked.completedInside);
    EXPECT_EQ(blocked.error->message, "无法创建 OSS 分片上传记录目录");
    // Left in place, the file would block the record directory for the cases that follow.
    QFile::remove(m_records);
}

TEST_F(RequestCloudEnhanceUploadTest, RetriesAndFailuresAgainstAFakeStorage)
{
    const QString path = writeFile("clip.mp4", patternBytes(2500));
    // Cuts the 2500 bytes into three parts of 1000, 1000 and 500.
    Request::setCloudEnhanceUploadPartSize(1000);
    // An empty kind means success. S3 can answer a completing request with 200 and still put an
    // error in the body, so that row must fail with code 200, while a 204 without a body counts as
    // done.
    const struct {
        const char* name;
        int failPart;
        int completeStatus;
        QByteArray completeBody;
        std::optional<Kind> kind;
        int code;
    } rows[] = {
        {"part-500-twice", 2, 200, "<CompleteMultipartUploadResult/>", std::nullopt, 0},
        {"part-500-four-times", 4, 200, "<CompleteMultipartUploadResult/>", Kind::serverError, 500},
        {"complete-200-with-error", 0, 200, "<Error><Code>InternalError</Code><Message>assembly failed</Message></Error>", Kind::serverError, 200},
        {"complete-204", 0, 204, "", std::nullopt, 0},
        {"complete-403", 0, 403, "<Error><Code>AccessDenied</Code><Message>no</Message></Error>", Kind::serverError, 403},
    };
    for (const auto& row : rows) {
        FakeStorage storage;
        storage.failPart = row.failPart;
        storage.complete.status = row.completeStatus;
        storage.complete.body = row.completeBody;
        auto token = storageToken(storage.server.baseURL(), "bucket", "uploads/clip.mp4");
        // The blanks are deliberate: the region enters the credential scope unchanged, and the
        // authorization check below looks for it with them.
        token.region = " eu-west-9 ";
        const UploadRun run = upload(*modelFor(path), token);
        EXPECT_EQ(run.error.has_value(), row.kind.has_value()) << row.name;
        if (row.kind) {
            EXPECT_EQ(run.error->kind, *row.kind) << row.name;
            EXPECT_EQ(run.error->code, row.code) << row.name;
        } else {
            EXPECT_EQ(run.fractions.value(run.fractions.size() - 1), 1.0) << row.name;
            // A finished upload removes its record; one left behind would offer a later run an
            // upload that is already complete.
            EXPECT_TRUE(recordFiles().isEmpty()) << row.name;
        }
        // Progress must not go back, even when part 1 is sent again after a 500.
        for (int i = 1; i < run.fractions.size(); ++i)
            EXPECT_LE(run.fractions[i - 1], run.fractions[i]) << row.name;
        // So failPart = 0 gives 1 attempt, 2 gives 3, and 4 gives 4, since min(5, 4) stops the
        // count there.
        EXPECT_EQ(storage.partOneAttempts, std::min(row.failPart + 1, 4)) << row.name; // one try and three retries at most
        // The first request opens the multipart upload. The bucket stands in the path before the
        // key, and the session token and the content type are already sent here.
        const FakeHttp::Request first = storage.server.requests().value(0);
        EXPECT_EQ(first.path, "/bucket/uploads/clip.mp4") << row.name;
        EXPECT_TRUE(first.headers.value("authorization").contains("/ eu-west-9 /s3/aws4_request")) << row.name;
        EXPECT_EQ(first.headers.value("x-amz-security-token"), "session-token-value") << row.name;
        EXPECT_EQ(first.headers.value("content-type"), "video/mp4") << row.name;
        // A failed row can leave its record behind. The next row uploads the same file, so the
        // record is removed to keep that row from resuming.
        for (const QString& name : recordFiles())
            QFile::remove(QDir(m_records).filePath(name));
    }
    // Progress is logged every ten points at most; with three parts in flight, which point the
    // finished parts reach first depends on their order, so the steps are checked, not one value.
    const QRegularExpression step(QStringLiteral(R"(\[uploadFileMultipart\] progress=(\d+)% sent=(\d+) expected=2500)"));
    QList<int> percents;
    for (const QString& line : m_lines)
        if (const QRegularExpressionMatch m = step.match(line); m.hasMatch()) {
            // The percentage is the rounded share of the bytes sent: sent=1000 of 2500 gives 40.
            EXPECT_EQ(m.captured(1).toInt(), int(std::round(m.captured(2).toDouble() * 100 / 2500))) << line.toStdString();
            percents.append(m.captured(1).toInt());
        }
    // The lines of all rows are pooled here, so one value between the ends in any of them is
    // enough.
    EXPECT_TRUE(std::any_of(percents.begin(), percents.end(), [](int p) { return p > 0 && p < 100; }));
    EXPECT_TRUE(percents.contains(100));
}

TEST_F(RequestCloudEnhanceUploadTest, AWholeFileArrivesInS3rverByteForByte)
{
    TestSupport::S3rverProcess s3rver;
    ASSERT_TRUE(s3rver.isRunning()) << "s3rver is not installed in " << qPrintable(TestSupport::S3rverProcess::installDirectory());
    // Three parts at the real size: 20 + 20 + 1 MiB.
    const QByteArray bytes = patternBytes(41 * 1024 * 1024);
    const QString path = writeFile("holiday.mov", bytes);
    const UploadRun run = upload(*modelFor(path, "video/quicktime"), storageToken(s3rver.endpoint(), s3rver.bucket(), "uploads/holiday.mov"));
    ASSERT_FALSE(run.error.has_value()) << qPrintable(run.error->message);
    // Compared inside EXPECT_TRUE, which keeps 41 MiB of bytes out of a failure message.
    EXPECT_TRUE(s3rver.objectBytes("uploads/holiday.mov") == bytes);
    EXPECT_TRUE(s3rver.objectMetadata("uploads/holiday.mov").contains("video/quicktime"));
    EXPECT_EQ(run.fractions.last(), 1.0);
    EXPECT_TRUE(recordFiles().isEmpty());
    EXPECT_TRUE(logged("[uploadFileMultipart] will upload endpoint=" + s3rver.endpoint()));
    // 20971520 is 20 * 1024 * 1024, the part size in force when no case has set another.
    EXPECT_TRUE(logged("partSize=20971520"));
}

TEST_F(RequestCloudEnhanceUploadTest, ACancelledUploadResumesWithTheMissingPartsOnly)
{
    TestSupport::S3rverProcess s3rver;
    ASSERT_TRUE(s3rver.isRunning());
    const qint64 part = 5 * 1024 * 1024; // s3rver's smallest part but the last
    Request::setCloudEnhanceUploadPartSize(part);
    // Gives five parts, four of 5 MiB and a last one of 100 bytes, so a cancel after the first
    // stored part normally leaves some to send.
    const QByteArray bytes = patternBytes(4 * part + 100);
    const QString path = writeFile("clip.mp4", bytes);
    const auto token = storageToken(s3rver.endpoint(), s3rver.bucket(), "uploads/clip.mp4");

    const UploadRun cancelled = upload(*modelFor(path), token, [this](Request::Cancellable& handle) {
        const auto record = onlyRecord();
        // An ETag in the record proves that a part is stored. Cancelling sooner would leave
        // nothing to resume from.
        if (!record || record->etags.isEmpty())
            return false;
        handle.cancel();
        return true;
    });
    ASSERT_TRUE(cancelled.error);
    EXPECT_EQ(cancelled.error->kind, Kind::custom);
    // A cancel keeps the record, unlike a success, because the next upload of the same file reads
    // the stored parts from it.
    const auto kept = onlyRecord();
    ASSERT_TRUE(kept);
    ASSERT_GE(kept->etags.size(), 1);
    // Read as raw text, so a credential would be found wherever it stood. The record outlives the
    // session and must not hold the keys or the session token.
    const QByteArray recordText = FakeHttp::readAllOf(QDir(m_records).filePath(recordFiles().first()));
    for (const char* secret : {"S3RVER", "session-token-value"})
        EXPECT_FALSE(recordText.contains(secret)) << secret;
    // The record and its directory are for the owner alone, so none of these group and other bits
    // may be set.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_FALSE(QFileInfo(QDir(m_records).filePath(recordFiles().first())).permissions() & others);
    EXPECT_FALSE(QFileInfo(m_records).permissions() & others);

    // Sets the least first fraction of the resumed run. With 2 parts stored it is 10485760 /
    // 20971620, just under 0.5; the cap at the file size matters when the 100 byte part is among
    // them, as 5 full parts would exceed the file.
    const int stored = int(kept->etags.size());
    const UploadRun resumed = upload(*modelFor(path), token);
    ASSERT_FALSE(resumed.error.has_value()) << qPrintable(resumed.error->message);
    // The first report already counts the parts stored before.
    EXPECT_GE(resumed.fractions.value(0), double(std::min<qint64>(stored * part, bytes.size())) / bytes.size());
    EXPECT_TRUE(s3rver.objectBytes("uploads/clip.mp4") == bytes);
    EXPECT_TRUE(recordFiles().isEmpty());

    // A file changed after the cancel starts afresh instead of mixing old and new parts.
    upload(*modelFor(path), token, [this](Request::Cancellable& handle) {
        const auto record = onlyRecord();
        if (!record || record->etags.isEmpty())
            return false;
        handle.cancel();
        return true;
    });
    // Same length but other bytes, so the size cannot give the change away.
    const QByteArray changed = patternBytes(bytes.size(), 1);
    writeRaw(path, changed);
    QFile touched(path);
    // setFileTime needs an open file, and ReadWrite keeps the content where WriteOnly would
    // truncate it.
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    // A minute ahead, so the modification time differs from the recorded one even if the file
    // system keeps coarse times.
    touched.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60), QFileDevice::FileModificationTime);
    touched.close();
    const UploadRun afresh = upload(*modelFor(path), token);
    ASSERT_FALSE(afresh.error.has_value());
    EXPECT_TRUE(s3rver.objectBytes("uploads/clip.mp4") == changed);
}

TEST_F(RequestCloudEnhanceUploadTest, StorageRefusalsAndStaleRecords)
{
    TestSupport::S3rverProcess s3rver;
    ASSERT_TRUE(s3rver.isRunning());
    const QString path = writeFile("clip.mp4", patternBytes(1000));
    const QUrl endpoint(s3rver.endpoint());

    const QString stale = QDir(m_records).filePath("old.s3upload.json");
    writeRaw(stale, "{}");
    QFile staleFile(stale);
    ASSERT_TRUE(staleFile.open(QIODevice::ReadWrite));
    // Eight days back puts this record past the age limit, while the one written below is new.
    // Both have the same empty content, so only age tells them apart.
    staleFile.setFileTime(QDateTime::currentDateTimeUtc().addDays(-8), QFileDevice::FileModificationTime);
    staleFile.close();
    const QString fresh = QDir(m_records).filePath("new.s3upload.json");
    writeRaw(fresh, "{}");

    // The fourth argument replaces the access key by one s3rver does not know. The refusal is
    // reported as a connectionError with the endpoint, not as a serverError.
    const UploadRun otherKey = upload(*modelFor(path), storageToken(s3rver.endpoint(), s3rver.bucket(), "k", "SOMEONE"));
    ASSERT_TRUE(otherKey.error);
    EXPECT_EQ(otherKey.error->kind, Kind::connectionError);
    EXPECT_EQ(otherKey.error->url, endpoint);
    // Old records are cleared in the course of an upload, even one that the storage then refuses.
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_TRUE(QFile::exists(fresh));

    const UploadRun noBucket = upload(*modelFor(path), storageToken(s3rver.endpoint(), "no-such-bucket", "k"));
    ASSERT_TRUE(noBucket.error);
    EXPECT_EQ(noBucket.error->kind, Kind::serverError);
    EXPECT_EQ(noBucket.error->code, 404);

    // From here on nobody listens at the endpoint, so the next upload meets a refused connection
    // instead of an answer.
    s3rver.stop();
    const UploadRun stopped = upload(*modelFor(path), storageToken(s3rver.endpoint(), s3rver.bucket(), "k"));
    ASSERT_TRUE(stopped.error);
    EXPECT_EQ(stopped.error->kind, Kind::connectionError);
    EXPECT_EQ(stopped.error->url, endpoint);
}

TEST_F(RequestCloudEnhanceUploadTest, ASignedAddressGetsTheFileWithExactlyTheReplysHeaders)
{
    const QByteArray bytes = patternBytes(3000);
    const QString path = writeFile("clip.mp4", bytes);
    FakeHttp::Response refused;
    refused.status = 403;
    refused.body = R"({"message":"signature expired"})";
    FakeHttp::Response silent;
    silent.closeWithoutAnswer = true;
    // The handler refers to the two responses above, which are declared before the server and so
    // outlive it.
    FakeHttp::Server server([&](const FakeHttp::Request& request) {
        if (request.path == "/refused")
            return refused;
        if (request.path == "/closed")
            return silent;
        return FakeHttp::Response{};
    });
    auto reply = [&](const QString& path) {
        CloudEnhanceUploadURLResponse r;
        // The signature sits in the query, so whoever has the full address can use it. The log
        // check below makes sure the query is left out.
        r.uploadURL = server.baseURL() + path + "?signature=secret-signature";
        r.headers = {{"Content-Type", "video/mp4"}, {"x-oss-meta-origin", "mendquill"}};
        return r;
    };
    const UploadRun ok = upload2(*modelFor(path), reply("/bucket/clip.mp4"));
    EXPECT_FALSE(ok.error.has_value());
    const FakeHttp::Request sent = server.requestsTo("/bucket/clip.mp4").value(0);
    EXPECT_EQ(sent.method, "PUT");
    EXPECT_TRUE(sent.body == bytes);
    EXPECT_EQ(sent.headers.value("content-type"), "video/mp4");
    EXPECT_EQ(sent.headers.value("x-oss-meta-origin"), "mendquill");
    // The address already carries its signature, so the upload must not add an authorization
    // header to those the reply lists.
    EXPECT_FALSE(sent.headers.contains("authorization"));
    EXPECT_EQ(ok.fractions.value(ok.fractions.size() - 1), 1.0);
    // The line holds the address without its query and the names of the headers without their
    // values.
    EXPECT_TRUE(logged(R"([uploadFile] will upload method=PUT url=)" + server.baseURL() + R"(/bucket/clip.mp4 file=clip.mp4 bytes=3000 headerNames=["Content-Type", "x-oss-meta-origin"])"));
    EXPECT_FALSE(logged("secret-signature"));

    const UploadRun forbidden = upload2(*modelFor(path), reply("/refused"));
    EXPECT_EQ(forbidden.error->kind, Kind::serverError);
    EXPECT_EQ(forbidden.error->code, 403);
    // The text comes from the "message" field of the JSON body, not from the status.
    EXPECT_EQ(forbidden.error->message, "signature expired");

    const UploadRun closed = upload2(*modelFor(path), reply("/closed"));
    // A connection closed without an answer is custom on this path, whereas the multipart upload
    // reports a missing response as a connectionError.
    EXPECT_EQ(closed.error->kind, Kind::custom);
    EXPECT_EQ(closed.error->message, "上传请求未收到服务器响应");

    CloudEnhanceUploadURLResponse noAddress;
    const UploadRun invalid = upload2(*modelFor(path), noAddress);
    // Without an address there is nothing to send to, so the refusal arrives inside the call, as
    // with the multipart upload's local checks.
    EXPECT_TRUE(invalid.completedInside);
    EXPECT_EQ(invalid.error->message, "上传地址无效");
}
