/*
 * Decodes the service's export progress and preview job replies and derives from them what a
 * caller can show. Each fromJson reads its fields through one CloudEnhanceJsonReader and ends in
 * finishRecord, so a failure anywhere, nested records included, yields no record at all. The
 * output file size is the exception: it is read tolerantly and never fails the reply. The derived
 * values, such as messages, result address and cost, are computed on demand from the stored text.
 */
#include "CloudEnhanceProgressRecords.h"

#include <QStringList>

#include <array>

#include "CloudEnhanceJsonReader.h"

namespace {

// The tolerant output size: an exact integer, else text of an optional sign and digits.
std::optional<qint64> sizeFrom(const QJsonValue& value)
{
    if (const auto exact = CloudEnhanceJsonReader::exactInteger(value))
        return exact;
    if (value.isString())
        return CloudEnhanceExportTaskProgressResponse::integerFromText(value.toString());
    // A missing, null, fractional or otherwise typed value ends here as nothing, without touching
    // the reader's error.
    return std::nullopt;
}

} // namespace

std::optional<qint64> CloudEnhanceExportTaskProgressResponse::integerFromText(const QString& text)
{
    qsizetype start = 0;
    if (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-')))
        start = 1;
    // Rejects an empty text as well as a lone sign: "-" has size 1 and start 1.
    if (text.size() <= start)
        return std::nullopt;
    // The scan is stricter than toLongLong, which would ignore surrounding white space: " 12" and
    // "12.5" both stop here.
    for (qsizetype i = start; i < text.size(); ++i) {
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    // toLongLong takes a leading "+" and rejects values outside 64 bits.
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

bool CloudEnhanceExportTaskProgressResponse::Step::isActive() const
{
    static const QStringList words{QStringLiteral("in_progress"), QStringLiteral("processing"), QStringLiteral("uploading"), QStringLiteral("merging")};
    // The whole word is compared without regard to case; a step with no status is neither active
    // nor failed.
    return status && words.contains(status->toLower());
}

bool CloudEnhanceExportTaskProgressResponse::Step::isFailed() const
{
    static const QStringList words{QStringLiteral("failed"), QStringLiteral("failure"), QStringLiteral("error"), QStringLiteral("canceled"), QStringLiteral("cancelled")};
    return status && words.contains(status->toLower());
}

std::optional<QString> CloudEnhanceExportTaskProgressResponse::Step::nonemptyMessage() const
{
    if (!message)
        return std::nullopt;
    // A message of white space only counts as no message, so callers can fall through to another
    // step.
    const QString trimmed = message->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

std::optional<CloudEnhanceExportTaskProgressResponse::Step> CloudEnhanceExportTaskProgressResponse::Step::fromJson(const QJsonObject& object, QString* error, const QString& prefix)
{
    CloudEnhanceJsonReader r(object, prefix);
    Step v;
    v.status = r.optionalText("status");
    v.message = r.optionalText("message");
    v.timestamp = r.optionalText("timestamp");
    return finishRecord(r, v, error);
}

std::optional<QString> CloudEnhanceExportTaskProgressResponse::Detail::activeMessage() const
{
    // Pointers avoid copying the steps. The order decides which step wins when several qualify:
    // ossUpload comes first and audioExtract last.
    const std::array<const std::optional<Step>*, 5> order{&ossUpload, &audioMux, &videoMerge, &videoSlice, &audioExtract};
    for (const auto* step : order) {
        if (*step && (*step)->isActive()) {
            if (auto message = (*step)->nonemptyMessage())
                return message;
            // The first active step ends this search even when it has no message, so an active
            // step further down gets no preference.
            break;
        }
    }
    // The second pass ignores status and takes the first message in the same order. With
    // videoMerge "processing" but blank and videoSlice "completed" saying "12 of 12", the answer
    // is "12 of 12".
    for (const auto* step : order) {
        if (*step) {
            if (auto message = (*step)->nonemptyMessage())
                return message;
        }
    }
    return std::nullopt;
}

std::optional<QString> CloudEnhanceExportTaskProgressResponse::Detail::failureMessage() const
{
    const std::array<const std::optional<Step>*, 5> order{&ossUpload, &audioMux, &videoMerge, &videoSlice, &audioExtract};
    for (const auto* step : order) {
        // The first failed step settles the answer: if its message is blank the result is nothing,
        // even when a later step also failed and has one.
        if (*step && (*step)->isFailed())
            return (*step)->nonemptyMessage();
    }
    return std::nullopt;
}

std::optional<CloudEnhanceExportTaskProgressResponse::Detail> CloudEnhanceExportTaskProgressResponse::Detail::fromJson(const QJsonObject& object, QString* error, const QString& prefix)
{
    CloudEnhanceJsonReader r(object, prefix);
    Detail v;
    v.totalSlices = r.optionalInteger("totalSlices");
    v.completedSlices = r.optionalInteger("completedSlices");
    v.processingSlices = r.optionalInteger("processingSlices");
    v.failedSlices = r.optionalInteger("failedSlices");
    // Each nested read extends the path, so a bad status inside this record is reported as
    // "detail.videoSlice.status: expected text" when the record itself was read under "detail".
    // The failure also reaches this reader and makes its remaining reads empty.
    v.audioExtract = readOptionalNested<Step>(r, "audioExtract");
    v.videoSlice = readOptionalNested<Step>(r, "videoSlice");
    v.videoMerge = readOptionalNested<Step>(r, "videoMerge");
    v.audioMux = readOptionalNested<Step>(r, "audioMux");
    v.ossUpload = readOptionalNested<Step>(r, "ossUpload");
    v.processingStartTime = r.optionalText("processingStartTime");
    v.audioExtractTime = r.optionalText("audioExtractTime");
    v.mergingTime = r.optionalText("mergingTime");
    v.muxingTime = r.optionalText("muxingTime");
    v.uploadTime = r.optionalText("uploadTime");
    return finishRecord(r, v, error);
}

std::optional<QUrl> CloudEnhanceExportTaskProgressResponse::resultURL() const
{
    if (!finalResultURL)
        return std::nullopt;
    const QString trimmed = finalResultURL->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Strict mode does not repair malformed text as the default tolerant mode does; such text
    // gives an invalid URL and therefore nothing.
    const QUrl url(trimmed, QUrl::StrictMode);
    return url.isValid() ? std::optional<QUrl>(url) : std::nullopt;
}

std::optional<qint64> CloudEnhanceExportTaskProgressResponse::coinsCostValue() const
{
    // The cost stays text in the record, so an unreadable one such as "12.5" gives nothing here
    // without failing the reply.
    return coinsCost ? integerFromText(*coinsCost) : std::nullopt;
}

std::optional<CloudEnhanceExportTaskProgressResponse> CloudEnhanceExportTaskProgressResponse::fromJson(const QJsonObject& object, QString* error, const QString& prefix)
{
    CloudEnhanceJsonReader r(object, prefix);
    CloudEnhanceExportTaskProgressResponse v;
    // These three members are required; a reply lacking any of them is rejected whole.
    v.jobID = r.text("jobId");
    v.status = r.text("status");
    v.progressPercentage = r.number("progressPercentage");
    v.detail = readOptionalNested<Detail>(r, "detail");
    v.errorMessage = r.optionalText("errorMessage");
    v.startedAt = r.optionalText("startedAt");
    v.estimatedCompletionTime = r.optionalText("estimatedCompletionTime");
    v.finalResultURL = r.optionalText("finalResultUrl");
    v.coinsCost = r.optionalText("coinsCost");
    // raw() bypasses the type checks, so 1048576 and "1048576" give the same size. The second
    // spelling is tried when the first is missing or unreadable.
    v.outputFileSize = sizeFrom(r.raw("outputFileSize"));
    if (!v.outputFileSize)
        v.outputFileSize = sizeFrom(r.raw("output_file_size"));
    return finishRecord(r, v, error);
}

std::optional<CloudEnhanceCreatePreviewJobResponse> CloudEnhanceCreatePreviewJobResponse::fromJson(const QJsonObject& object, QString* error, const QString& prefix)
{
    CloudEnhanceJsonReader r(object, prefix);
    CloudEnhanceCreatePreviewJobResponse v;
    // Only the job id is required. The other members stay empty when missing, which keeps an
    // absent isFree or queued distinct from false.
    v.jobId = r.text("jobId");
    v.isFree = r.optionalBoolean("isFree");
    v.coinsCost = r.optionalText("coinsCost");
    v.remainingFree = r.optionalInteger("remainingFree");
    v.status = r.optionalText("status");
    v.retryCount = r.optionalInteger("retryCount");
    v.queued = r.optionalBoolean("queued");
    return finishRecord(r, v, error);
}
