/*
 * Turns typed request records into the JSON bodies of the cloud enhancement service and reads its
 * replies back into typed records. A toJson copies members under the service's key names and
 * checks no values. A fromJson wraps the object in a CloudEnhanceJsonReader, pulls the fields
 * through it and leaves finishRecord to turn the reader's state into a record or an error, so
 * fields are read in a row without a check after each. The reader's state is consulted midway only
 * where the next step depends on it: the job id fallback and the record list.
 */
#include "CloudEnhanceRecords.h"

#include <QJsonArray>

#include <cmath>
#include <limits>

#include "CloudEnhanceJsonReader.h"

// Makes the later cast to qint64 well defined by dealing with NaN, non-positive and oversized
// values before it. 1079.5 gives 1080, 0.4 gives 0, -3 gives 0 and infinity gives the 64-bit
// maximum.
qint64 CloudEnhanceVideoSize::roundedPixels(double value)
{
    // NaN needs its own test because every ordered comparison with it is false, so it would pass
    // both range checks and reach the cast.
    if (std::isnan(value) || value <= 0)
        return 0;
    // The range test below looks at the rounded value, since that is what gets cast.
    const double rounded = std::round(value); // halves away from zero
    // 2^63 is the first double past the range.
    if (rounded >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    return qint64(rounded);
}

// Both sides are rounded independently, so the aspect ratio can shift slightly. matches() builds
// its comparison size here too, which makes 1919.6 by 1080 match a stored 1920 by 1080.
CloudEnhanceVideoSize::CloudEnhanceVideoSize(QSizeF size)
    : width(roundedPixels(size.width())), height(roundedPixels(size.height()))
{
}

QJsonObject CloudEnhanceVideoSize::toJson() const
{
    return {{QStringLiteral("width"), width}, {QStringLiteral("height"), height}};
}

// Integers are taken as the reply gives them: roundedPixels is not applied on this path.
std::optional<CloudEnhanceVideoSize> CloudEnhanceVideoSize::fromJson(const QJsonObject& object, QString* error, const QString& prefix)
{
    CloudEnhanceJsonReader r(object, prefix);
    CloudEnhanceVideoSize v;
    v.width = r.integer("width");
    v.height = r.integer("height");
    return finishRecord(r, v, error);
}

QJsonObject CloudEnhanceSTSTokenRequest::toJson() const
{
    return {{QStringLiteral("file_name"), fileName}, {QStringLiteral("file_size"), fileSize}, {QStringLiteral("object_key"), objectKey}};
}

// Accepts an endpoint with or without a scheme. The result is absent, not an error, when the text
// is blank, does not parse or names no host, so callers must test it even after fromJson
// succeeded.
std::optional<QUrl> CloudEnhanceSTSTokenResponse::endpointURL() const
{
    const QString trimmed = endpoint.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const bool hasScheme = trimmed.startsWith(QLatin1String("https://")) || trimmed.startsWith(QLatin1String("http://"));
    // Strict mode rejects malformed text, where the default tolerant mode would try to repair it.
    const QUrl url(hasScheme ? trimmed : QStringLiteral("https://") + trimmed, QUrl::StrictMode);
    // A URL can be valid and still have no host, for example when a path follows the scheme
    // directly, so the host is tested separately.
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<CloudEnhanceSTSTokenResponse> CloudEnhanceSTSTokenResponse::fromJson(const QJsonObject& object, QString* error, const QString& prefix)
{
    CloudEnhanceJsonReader r(object, prefix);
    CloudEnhanceSTSTokenResponse v;
    v.accessKeyId = r.text("accessKeyId");
    v.accessKeySecret = r.text("accessKeySecret");
    v.securityToken = r.text("securityToken");
    v.expiration = r.text("expiration");
    v.expiresAt = r.text("expiresAt");
    v.region = r.text("region");
    v.endpoint = r.text("endpoint");
    v.bucket = r.text("bucket");
    v.objectKey = r.text("objectKey");
    return finishRecord(r, v, error);
}

QJsonObject CloudEnhanceUploadURLRequest::toJson() const
{
    // The size goes out as a JSON number here, while the token request above sends it as text.
    return {{QStringLiteral("object_key"), objectKey},
            {QStringLiteral("content_type"), contentType},
            {QStringLiteral("file_size"), fileSize},
            {QStringLiteral("expires_in_seconds"), expiresInSeconds}};
}

std::optional<QUrl> CloudEnhanceUploadURLResponse::signedURL() const
{
    // The address is parsed as received, neither trimmed nor repaired: strict mode refuses a
    // malformed address instead of silently sending a changed one.
    const QUrl url(uploadURL, QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty())
        return std::nullopt;
    return url;
}

std::optional<CloudEnhanceUploadURLResponse> CloudEnhanceUploadURLResponse::fromJson(const QJsonObject& object, QString* error, const QString& prefix)
{
    CloudEnhanceJsonReader r(object, prefix);
    CloudEnhanceUploadURLResponse v;
    v.uploadURL = r.text("uploadUrl");
    v.objectKey = r.text("objectKey");
    v.bucket = r.text("bucket");
    v.expiresAt = r.text("expiresAt");
    v.headers = r.textMap("headers");
    v.thumbnail = r.optionalText("thumbnail");
    return finishRecord(r, v, error);
}

// Builds the nested body from the inside out: the process object first, then the params, then the
// job around them. The keys inside the process object are in snake case, but "videoProcess" itself
// is not.
QJsonObject CloudEnhanceCreateExportJobRequest::toJson() const
{
    const VideoProcess& p = job.params.videoProcess;
    QJsonObject process{
        {QStringLiteral("video_object_key"), p.videoObjectKey},
        {QStringLiteral("video_duration"), p.videoDuration},
        {QStringLiteral("ai_model"), p.aiModel},
        {QStringLiteral("input_width"), p.inputWidth},
        {QStringLiteral("input_height"), p.inputHeight},
        {QStringLiteral("input_file_size"), p.inputFileSize},
        {QStringLiteral("output_resolution"),
         QJsonObject{{QStringLiteral("width"), p.outputResolution.width},
                     {QStringLiteral("height"), p.outputResolution.height},
                     {QStringLiteral("mode"), p.outputResolution.mode}}},
    };
    // This must happen before the body is assembled, because QJsonObject is a value and the body
    // takes its own copy. Without a thumbnail the key is left out rather than written as null.
    if (p.thumbnailObjectKey)
        process.insert(QStringLiteral("thumbnail_object_key"), *p.thumbnailObjectKey);
    return {{QStringLiteral("job"),
             QJsonObject{{QStringLiteral("name"), job.name},
                         {QStringLiteral("scope"), job.scope},
                         {QStringLiteral("description"), job.description},
                         {QStringLiteral("params"), QJsonObject{{QStringLiteral("videoProcess"), process}}}}}};
}

std::optional<CloudEnhanceCreateExportJobResponse> CloudEnhanceCreateExportJobResponse::fromJson(const QJsonObject& object, QString* error, const QString& prefix)
{
    CloudEnhanceJsonReader r(object, prefix);
    CloudEnhanceCreateExportJobResponse v;
    // "jobID" wins; a wrong type under it fails rather than falling back to "jobId".
    std::optional<QString> id = r.optionalText("jobID");
    // The second spelling is tried only if the first was absent without an error.
    if (!id && r.ok())
        id = r.optionalText("jobId");
    // Testing ok() here keeps an earlier type error from being followed by a misleading report of
    // a missing id.
    if (!id && r.ok())
        r.fail(QStringLiteral("Missing jobID/jobId"));
    // The id can be absent here only after a failure, so the empty substitute does not leave in a
    // returned record.
    v.jobID = id.value_or(QString());
    return finishRecord(r, v, error);
}

QJsonObject CloudEnhanceCreatePreviewJobRequest::toJson() const
{
    return {{QStringLiteral("video_object_key"), videoObjectKey},
            {QStringLiteral("ai_model"), aiModel},
            {QStringLiteral("ori_video_size"), originalVideoSize.toJson()},
            {QStringLiteral("out_video_size"), outputVideoSize.toJson()},
            {QStringLiteral("preview_frames"), previewFrames},
            {QStringLiteral("preview_start_at"), previewStartAt}};
}

QJsonObject CloudEnhanceRetryExportJobRequest::toJson() const
{
    return {{QStringLiteral("record_id"), recordID}};
}

std::optional<CloudEnhanceRetryExportJobResponse> CloudEnhanceRetryExportJobResponse::fromJson(const QJsonObject& object, QString* error, const QString& prefix)
{
    CloudEnhanceJsonReader r(object, prefix);
    CloudEnhanceRetryExportJobResponse v;
    v.newJobID = r.text("newJobId");
    v.newRecordID = r.text("newRecordId");
    v.message = r.optionalText("message");
    return finishRecord(r, v, error);
}

QJsonObject CloudEnhanceCancelExportJobRequest::toJson() const
{
    return {{QStringLiteral("job_id"), jobID}};
}

// A reply with "success" false is still a readable reply and yields a record. Callers must check
// both that the optional holds a value and that success is true.
std::optional<CloudEnhanceCancelExportJobResponse> CloudEnhanceCancelExportJobResponse::fromJson(const QJsonObject& object, QString* error, const QString& prefix)
{
    CloudEnhanceJsonReader r(object, prefix);
    CloudEnhanceCancelExportJobResponse v;
    v.success = r.boolean("success");
    v.message = r.optionalText("message");
    v.refundStatus = r.optionalText("refundStatus");
    v.refundAmount = r.optionalText("refundAmount");
    return finishRecord(r, v, error);
}

bool CloudEnhanceExportJobListResponse::Record::isFailed() const
{
    // The whole word has to match: " Failed " counts, while "failure" and "cancelled" do not.
    return status.trimmed().compare(QLatin1String("failed"), Qt::CaseInsensitive) == 0;
}

std::optional<CloudEnhanceExportJobListResponse::Record> CloudEnhanceExportJobListResponse::Record::fromJson(const QJsonObject& object, QString* error, const QString& prefix)
{
    CloudEnhanceJsonReader r(object, prefix);
    Record v;
    v.recordID = r.text("recordId");
    v.jobID = r.text("jobId");
    v.status = r.text("status");
    v.errorMessage = r.optionalText("errorMessage");
    v.retryCount = r.optionalInteger("retryCount");
    v.inputObjectKey = r.optionalText("inputObjectKey");
    v.originalRecordID = r.optionalText("originalRecordId");
    return finishRecord(r, v, error);
}

// Reads the list as all or nothing: one unreadable element rejects the whole reply, so callers do
// not receive a shortened list.
std::optional<CloudEnhanceExportJobListResponse> CloudEnhanceExportJobListResponse::fromJson(const QJsonObject& object, QString* error, const QString& prefix)
{
    CloudEnhanceJsonReader r(object, prefix);
    CloudEnhanceExportJobListResponse v;
    const QJsonArray records = r.array("records");
    // ok() is part of the condition so that a bad "records" value skips the loop and a bad element
    // ends it.
    for (qsizetype i = 0; r.ok() && i < records.size(); ++i) {
        // The index is zero-based, so the third element is named "records[2]" and its fields get
        // the prefix "records[2]." in error texts.
        const QString at = prefix + QStringLiteral("records[%1]").arg(i);
        if (!records.at(i).isObject()) {
            r.fail(at + QStringLiteral(": expected object"));
            break;
        }
        QString recordError;
        auto record = Record::fromJson(records.at(i).toObject(), &recordError, at + QLatin1Char('.'));
        // The nested reader was given the full path as its prefix, so its error is passed on
        // without adding the position again.
        if (!record)
            r.fail(recordError);
        else
            v.records.append(*record);
    }
    return finishRecord(r, v, error);
}
