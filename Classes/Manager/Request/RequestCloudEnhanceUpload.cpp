/*
 * Uploads a local file to object storage in one of two ways, picked by the type of the grant
 * passed in: in parts through S3Client with temporary credentials, or as a single PUT to a signed
 * address. Both check the file and the address first and report a failure through the completion
 * before they return. Otherwise they start the transfer and hand back a Cancellable that cancels
 * its task. Each upload has its own ProgressCell, which thins out the log lines but not the
 * caller's progress callbacks.
 */
#include "Manager/Request/Request.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cmath>

#include "Model/CloudEnhance/CloudEnhanceModel.h"
#include "ObjectStorage/S3Client.h"
#include "ObjectStorage/S3UploadRecord.h"
#include "Paths.h"
#include "Utilities/QeLog.h"

namespace Request {

namespace {

constexpr qint64 kPartSize = 20 * 1024 * 1024;
// Atomic so that the setter and a starting upload can use it from different threads without a
// lock.
std::atomic<qint64> s_partSize{kPartSize};
// Upload keys are made per run, so a record older than this is never continued.
constexpr std::chrono::hours kRecordAge{24 * 7};

const char* const kFileText = "待上传文件不存在、不可读或文件大小为 0";

// The model's file with dot segments removed, or empty.
QString standardisedPath(const CloudEnhanceModel& model)
{
    const QUrl url = model.fileURL().adjusted(QUrl::NormalizePathSegments);
    return url.isLocalFile() ? QDir::cleanPath(url.toLocalFile()) : QString();
}

// Opens the file for real instead of asking for its permission flags; the handle closes when the
// QFile goes out of scope. An empty path or a directory is refused.
bool isReadableFile(const QString& path)
{
    QFile file(path);
    return !path.isEmpty() && QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly);
}

// Runs the completion before returning, so a caller may be called back before it holds the token.
// The token it then gets has nothing to cancel.
CancellablePtr failAtOnce(const Completion0& completion, const QString& text)
{
    if (completion)
        completion(Api::NetworkError::custom(text));
    return std::make_shared<Cancellable>();
}

} // namespace

// Decides whether a progress value is worth a log line: at least 10 points above the last one
// logged, or 100. With lastLogged at 20, 0.294 rounds to 29 and is skipped, while 0.30 gives 30
// and is stored. 100 ignores the gap, so 95 followed by 100 still logs the end.
std::optional<int> ProgressCell::step(double fraction)
{
    const int percent = int(std::round(std::clamp(fraction, 0.0, 1.0) * 100.0));
    if (percent != 100 && percent < lastLogged + 10)
        return std::nullopt;
    lastLogged = percent;
    return percent;
}

// Calls progress on every report with a usable total, while the log gets just the steps that the
// cell lets through. A total of zero or less is dropped, which also keeps the division defined.
void reportCloudEnhanceUploadProgress(ProgressCell& cell, const std::function<void(double)>& progress, const QString& label, qint64 sent, qint64 total)
{
    if (total <= 0)
        return;
    const double fraction = std::clamp(double(sent) / double(total), 0.0, 1.0);
    if (const auto percent = cell.step(fraction))
        QeCloudEnhanceLogInfo(QStringLiteral("[%1] progress=%2% sent=%3 expected=%4").arg(label).arg(*percent).arg(sent).arg(total));
    if (progress)
        progress(fraction);
}

void setCloudEnhanceUploadPartSize(qint64 bytes)
{
    // Zero or a negative size restores the default. Uploads already started keep the size they
    // copied.
    s_partSize = bytes > 0 ? bytes : kPartSize;
}

std::optional<QString> cloudEnhanceOSSRecordDirectory(QString* error)
{
    QString base = Paths::cachesDirectory();
    if (base.isEmpty())
        base = QDir::tempPath();
    const QString path = QDir(base).filePath(QStringLiteral("CloudEnhanceOSSUploadRecords"));
    if (!QDir().mkpath(path) || !QFileInfo(path).isDir()) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(path);
        return std::nullopt;
    }
    // Asks for owner-only access on each call, so a directory made earlier with wider rights is
    // narrowed too.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// Sorts a storage error into the kinds callers tell apart; the first match wins, so the order
// matters. Connection failures come first, then credential errors, then plain server answers. What
// remains carries the transport's text or the error's own description.
Api::NetworkError cloudEnhanceOSSError(const S3Error& error, const QUrl& endpoint)
{
    constexpr int kConnectionLost = -1005;
    if (error.underlying) {
        Api::NetworkError transport = cloudEnhanceTransportError(*error.underlying, endpoint);
        if (transport.kind == Api::NetworkError::Kind::connectionError) {
            if (!transport.url || transport.url->isEmpty())
                transport.url = endpoint;
            return transport;
        }
    }
    const QString description = error.description();
    if (error.domain == S3Error::Domain::Client && (error.code == S3Error::kNoResponse || error.code == S3Error::kNetworkFailure))
        return Api::NetworkError::connectionError(kConnectionLost, description, endpoint);
    // Lower-cased because the words below are lower case. Expired or unknown credentials count as
    // a lost connection, and this must come before the Server test: a server reply naming
    // SecurityTokenExpired would otherwise end as a serverError.
    const QString searched = (description + QLatin1Char(' ') + QStringLiteral("code=%1 requestId=%2").arg(error.code).arg(error.requestId)).toLower();
    for (const char* word : {"securitytokenexpired", "expiredtoken", "invalidaccesskeyid"}) {
        if (searched.contains(QLatin1String(word)))
            return Api::NetworkError::connectionError(kConnectionLost, description, endpoint);
    }
    if (error.domain == S3Error::Domain::Server)
        return Api::NetworkError::serverError(error.code, description);
    if (error.underlying)
        return cloudEnhanceTransportError(*error.underlying, endpoint);
    return Api::NetworkError::custom(description);
}

CancellablePtr uploadCloudEnhanceFile(const CloudEnhanceModel& model, const CloudEnhanceSTSTokenResponse& token,
                                      std::function<void(double)> progress, Completion0 completion)
{
    const QString path = standardisedPath(model);
    const qint64 size = model.inputFileSize();
    if (!isReadableFile(path) || size <= 0)
        return failAtOnce(completion, QString::fromUtf8(kFileText));
    const std::optional<QUrl> endpoint = token.endpointURL();
    if (!endpoint)
        return failAtOnce(completion, QStringLiteral("OSS endpoint 无效"));
    const std::optional<QString> records = cloudEnhanceOSSRecordDirectory();
    if (!records)
        return failAtOnce(completion, QStringLiteral("无法创建 OSS 分片上传记录目录"));
    // Cancelled and lost uploads leave their records; nothing else would ever remove them.
    S3UploadRecord::prune(*records, kRecordAge);

    S3Client client(*endpoint, S3Credentials{token.accessKeyId.toUtf8(), token.accessKeySecret.toUtf8(), token.securityToken.toUtf8()},
                    S3Client::Configuration{});
    // A blank region leaves the client's own setting in place.
    if (!token.region.trimmed().isEmpty())
        client.setRegion(token.region);
    S3Client::UploadRequest request;
    request.bucket = token.bucket;
    request.key = token.objectKey;
    request.filePath = path;
    request.contentType = model.contentType;
    request.partSize = s_partSize;
    request.threadCount = 3;
    request.recordDirectory = *records;

    QeCloudEnhanceLogInfo(QStringLiteral("[uploadFileMultipart] will upload endpoint=%1 bucket=%2 objectKey=%3 file=%4 bytes=%5 partSize=%6")
                              .arg(cloudEnhanceSafeLogURL(endpoint->toString()), token.bucket, token.objectKey, QFileInfo(path).fileName())
                              .arg(size)
                              .arg(request.partSize));

    auto cell = std::make_shared<ProgressCell>();
    auto onProgress = [cell, progress](qint64, qint64 totalSent, qint64 totalExpected) {
        reportCloudEnhanceUploadProgress(*cell, progress, QStringLiteral("uploadFileMultipart"), totalSent, totalExpected);
    };
    // Copies for the result callback: endpoint is a local and token a reference, and both may be
    // gone when it runs.
    const QUrl endpointURL = *endpoint;
    const QString objectKey = token.objectKey;
    auto task = client.resumableUpload(std::move(request), onProgress, [endpointURL, objectKey, progress, completion](const S3Client::Result& result) {
        if (const auto* error = std::get_if<S3Error>(&result)) {
            logCloudEnhanceFailure(QStringLiteral("uploadFileMultipart"), error->description());
            if (completion)
                completion(cloudEnhanceOSSError(*error, endpointURL));
            return;
        }
        const S3UploadResult& done = std::get<S3UploadResult>(result);
        QeCloudEnhanceLogInfo(QStringLiteral("[uploadFileMultipart] completed status=%1 requestId=%2 objectKey=%3")
                                  .arg(done.statusCode)
                                  .arg(done.requestId.isEmpty() ? QStringLiteral("nil") : done.requestId, objectKey));
        // An upload that ended without an S3Error must still carry a 2xx status; 304, for one, is
        // reported as a serverError with the phrase "not modified".
        if (done.statusCode < 200 || done.statusCode > 299) {
            if (completion)
                completion(Api::NetworkError::serverError(done.statusCode, standardReasonPhrase(done.statusCode)));
            return;
        }
        // The caller sees 1.0 before the completion even if the last counted report fell short.
        // This bypasses the cell, so it adds no log line.
        if (progress)
            progress(1.0);
        if (completion)
            completion(std::nullopt);
    });
    return std::make_shared<Cancellable>([task] { task->cancel(); });
}

// Sends the whole file in one PUT to a signed address. The address is checked before the file, so
// with both unusable the caller hears about the address.
CancellablePtr uploadCloudEnhanceFile(const CloudEnhanceModel& model, const CloudEnhanceUploadURLResponse& reply,
                                      std::function<void(double)> progress, Completion0 completion)
{
    const std::optional<QUrl> url = reply.signedURL();
    if (!url)
        return failAtOnce(completion, QStringLiteral("上传地址无效"));
    const QString path = standardisedPath(model);
    const qint64 size = model.inputFileSize();
    if (!isReadableFile(path) || size <= 0)
        return failAtOnce(completion, QString::fromUtf8(kFileText));

    URLRequest request = cloudEnhanceTransferRequest(*url, std::chrono::seconds(60));
    request.method = "PUT";
    for (auto it = reply.headers.begin(); it != reply.headers.end(); ++it)
        request.headers.append({it.key().toUtf8(), it.value().toUtf8()});
    // The body length is read from disk here; the model's size serves just the check above and the
    // log line.
    const qint64 fileBytes = QFileInfo(path).size();
    request.bodyFilePath = path;
    request.bodyFileLength = fileBytes;

    // Only the header names are logged, sorted for a steady order; their values stay out of the
    // log.
    QStringList names = reply.headers.keys();
    std::sort(names.begin(), names.end());
    QStringList quoted;
    for (const QString& name : names)
        quoted.append(QLatin1Char('"') + name + QLatin1Char('"'));
    QeCloudEnhanceLogInfo(QStringLiteral("[uploadFile] will upload method=PUT url=%1 file=%2 bytes=%3 headerNames=[%4]")
                              .arg(cloudEnhanceSafeLogURL(url->toString()), QFileInfo(path).fileName())
                              .arg(size)
                              .arg(quoted.join(QStringLiteral(", "))));

    const QUrl target = *url;
    // The outcome is logged first, even with no completion set. An HTTP failure takes its text
    // from the body where it can. A lost connection becomes a custom error, not the
    // connectionError that kFailures would give it; other missing answers go through
    // cloudEnhanceTransportError.
    auto task = URLSession::dataTask(std::move(request), [target, fileBytes, completion](const URLResponse& response) {
        QeCloudEnhanceLogInfo(QStringLiteral("[uploadFile] response status=%1 fileBytes=%2 body=%3")
                                  .arg(response.hasAnswer() ? response.statusCode : 0)
                                  .arg(fileBytes)
                                  .arg(cloudEnhanceSafeLogPayload(response.body)));
        if (!completion)
            return;
        if (response.hasAnswer() && !response.isSuccess())
            return completion(serverError(response.statusCode, response.body));
        // The server closed the connection without any answer to the upload.
        if (response.failure == URLResponse::Failure::ConnectionLost)
            return completion(Api::NetworkError::custom(QStringLiteral("上传请求未收到服务器响应")));
        if (!response.hasAnswer()) {
            const Api::NetworkError error = cloudEnhanceTransportError(response, target);
            logCloudEnhanceFailure(QStringLiteral("uploadFile"), error.message);
            return completion(error);
        }
        completion(std::nullopt);
    });
    // The handler is attached before resume(), so the first reports are not missed.
    auto cell = std::make_shared<ProgressCell>();
    task->setUploadProgressHandler([cell, progress](qint64 sent, qint64 total) {
        reportCloudEnhanceUploadProgress(*cell, progress, QStringLiteral("uploadFile"), sent, total);
    });
    task->resume();
    return std::make_shared<Cancellable>([task] { task->cancel(); });
}

} // namespace Request
