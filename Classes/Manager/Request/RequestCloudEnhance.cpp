/*
 * Sends the enhancement service's single-reply calls and turns each body into a typed record. A
 * public function tests its input where needed, then answers through refuse or builds an
 * ApiCloudEnhance target for send, which hands perform a decoder and a final callback. Those two
 * share one heap slot: the decoder fills it, and the callback reads it when no error came.
 */
#include "Manager/Request/Request.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

#include "Model/CloudEnhance/CloudEnhanceModel.h"

namespace Request {

namespace {

// Seconds. perform takes them as a stall limit, not as a cap on the whole call.
constexpr int kCallTimeout = 60;
constexpr int kDefaultProgressTimeout = 180;

// The reply bare, else under "data"; the second failure's text is the one logged.
template<class T>
std::optional<QString> decodeBareOrEnveloped(const QByteArray& body, std::optional<T>& out)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // An empty body is a parse error as well, so a 2xx answer without content ends as a failure.
    if (parseError.error != QJsonParseError::NoError)
        return QStringLiteral("not JSON: ") + parseError.errorString();
    if (!document.isObject())
        return QStringLiteral("expected an object");
    const QJsonObject object = document.object();
    QString error;
    // The bare form wins: an object that already reads as T is taken even if it also has a "data"
    // member.
    if ((out = T::fromJson(object, &error)))
        return std::nullopt;
    // A missing member and an explicit null give the same text, while {"data": []} gets past this
    // test and ends as "expected object".
    const QJsonValue data = object.value(QStringLiteral("data"));
    if (data.isUndefined() || data.isNull())
        return QStringLiteral("data: missing");
    if (!data.isObject())
        return QStringLiteral("data: expected object");
    if ((out = T::fromJson(data.toObject(), &error, QStringLiteral("data."))))
        return std::nullopt;
    return error;
}

template<class T>
CancellablePtr send(const ApiCloudEnhance& target, int timeout, Completion<T> completion,
                    std::function<std::optional<Api::NetworkError>(const T&)> check = {})
{
    // Shared because std::function copies its captures: held by value, the decoder would fill its
    // own copy and the final callback would find an empty one.
    auto value = std::make_shared<std::optional<T>>();
    return perform(
        target, timeout, [value](const QByteArray& body) { return decodeBareOrEnveloped<T>(body, *value); },
        [value, completion = std::move(completion), check = std::move(check)](std::optional<Api::NetworkError> error) {
            // No error means the decoder ran and returned nothing, which it does only after
            // filling the slot; the dereferences here and below rest on that. The check can still
            // turn a decoded reply into a failure.
            if (!error && check)
                error = check(**value);
            if (error)
                completion(Api::Result<T>(*error));
            else
                completion(Api::Result<T>(std::move(**value)));
        });
}

// A local refusal: answered before the call returns, nothing sent.
template<class T>
CancellablePtr refuse(const Completion<T>& completion, const QString& message)
{
    // Runs before the caller holds the token, so a completion must not count on having it.
    completion(Api::Result<T>(Api::NetworkError::custom(message)));
    return std::make_shared<Cancellable>();
}

bool sourceIsUsable(const CloudEnhanceModel& model)
{
    // toLocalFile() is empty for an address that is not a local file, and an empty path does not
    // exist, so such a model is refused too.
    return QFileInfo::exists(model.fileURL().toLocalFile()) && model.inputFileSize() > 0;
}

const QString kNoSourceText = QStringLiteral("上传文件不存在或文件大小为 0");

bool isBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

} // namespace

CancellablePtr getCloudEnhanceSTSToken(const CloudEnhanceModel& model, Completion<CloudEnhanceSTSTokenResponse> completion)
{
    if (!sourceIsUsable(model))
        return refuse(completion, kNoSourceText);
    // The upload uses the credentials as they are: a reply that names no usable endpoint or has
    // a blank credential would only fail later, half-way into the upload.
    auto check = [](const CloudEnhanceSTSTokenResponse& r) -> std::optional<Api::NetworkError> {
        // One bad field is enough: a reply with five good values and a bucket of " " ends as
        // decodingError.
        if (!r.endpointURL() || isBlank(r.accessKeyId) || isBlank(r.accessKeySecret) || isBlank(r.securityToken)
            || isBlank(r.bucket) || isBlank(r.objectKey))
            return Api::NetworkError::decodingError();
        return std::nullopt;
    };
    // T is spelled out because it cannot be deduced when a lambda is passed for the std::function
    // parameter.
    return send<CloudEnhanceSTSTokenResponse>(ApiCloudEnhance::getSTSToken(model.stsTokenRequest()), kCallTimeout, std::move(completion), check);
}

CancellablePtr getCloudEnhanceUploadURL(const CloudEnhanceModel& model, Completion<CloudEnhanceUploadURLResponse> completion)
{
    // Same source test as for the credentials, but the reply needs no more than a successful
    // fromJson.
    if (!sourceIsUsable(model))
        return refuse(completion, kNoSourceText);
    return send(ApiCloudEnhance::getUploadURL(model.uploadURLRequest()), kCallTimeout, std::move(completion));
}

CancellablePtr createCloudEnhanceExportJob(const CloudEnhanceModel& model, Completion<CloudEnhanceCreateExportJobResponse> completion)
{
    // JSON has no NaN or infinity; such a body could not be written faithfully.
    if (!std::isfinite(model.videoDuration))
        return refuse(completion, QStringLiteral("video_duration is not a finite number"));
    return send(ApiCloudEnhance::createExportJob(model.createExportJobRequest()), kCallTimeout, std::move(completion));
}

CancellablePtr createCloudEnhancePreviewJob(const CloudEnhanceModel& model, Completion<CloudEnhanceCreatePreviewJobResponse> completion)
{
    // Nothing is refused locally here, so the completion comes only by way of perform.
    return send(ApiCloudEnhance::createPreviewJob(model.createPreviewJobRequest()), kCallTimeout, std::move(completion));
}

CancellablePtr queryCloudEnhanceExportTaskProgress(const QString& jobID, int timeoutSeconds, Completion<CloudEnhanceExportTaskProgressResponse> completion)
{
    return send(ApiCloudEnhance::queryExportTaskProgress(jobID), timeoutSeconds, std::move(completion));
}

CancellablePtr queryCloudEnhanceExportTaskProgress(const QString& jobID, Completion<CloudEnhanceExportTaskProgressResponse> completion)
{
    // Three times the stall limit of the other calls: 180 s against 60 s.
    return queryCloudEnhanceExportTaskProgress(jobID, kDefaultProgressTimeout, std::move(completion));
}

CancellablePtr queryCloudEnhanceExportJobList(Completion<CloudEnhanceExportJobListResponse> completion)
{
    return send(ApiCloudEnhance::queryExportJobList(), kCallTimeout, std::move(completion));
}

CancellablePtr retryCloudEnhanceExportJob(const QString& recordID, Completion<CloudEnhanceRetryExportJobResponse> completion)
{
    return send(ApiCloudEnhance::retryExportJob({recordID}), kCallTimeout, std::move(completion));
}

CancellablePtr cancelCloudEnhanceExportJob(const QString& jobID, Completion<CloudEnhanceCancelExportJobResponse> completion)
{
    // The trimmed id is also the one sent: " 42 " cancels "42", and "  " is refused without a
    // request.
    const QString trimmed = jobID.trimmed();
    if (trimmed.isEmpty())
        return refuse(completion, QStringLiteral("取消导出任务时 jobID 为空"));
    return send(ApiCloudEnhance::cancelExportJob({trimmed}), kCallTimeout, std::move(completion));
}

} // namespace Request
