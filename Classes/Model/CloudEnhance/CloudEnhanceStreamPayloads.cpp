/*
 * Reads the event payloads of the export and preview progress streams into nested optional records
 * and derives usable URLs from their address texts. The outer envelope is read first and its
 * "data" object goes through readOptionalNested, so an event without job data is still a valid
 * envelope. Addresses are kept as plain text while reading and parsed only when resultURL,
 * frameURLs or signedFrameURLs is called, which is why a bad address does not make the event
 * unreadable.
 */
#include "CloudEnhanceStreamPayloads.h"

#include "CloudEnhanceJsonReader.h"

namespace {

// Parses strictly and does not trim; a caller that wants surrounding whitespace ignored has to
// remove it first, as resultURL does.
std::optional<QUrl> urlFrom(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !text.isEmpty() ? std::optional<QUrl>(url) : std::nullopt;
}

// One bad address discards the whole list. Skipping it instead would shift the later elements and
// break the pairing by index that signedFrameURLs relies on. An empty list gives an empty list,
// not an absent one.
std::optional<QList<QUrl>> urlsFrom(const QStringList& texts)
{
    QList<QUrl> urls;
    for (const QString& text : texts) {
        const auto url = urlFrom(text);
        if (!url)
            return std::nullopt;
        urls.append(*url);
    }
    return urls;
}

} // namespace

std::optional<CloudEnhanceJobProgressEnvelope::StageProgress> CloudEnhanceJobProgressEnvelope::StageProgress::fromJson(const QJsonObject& object, QString* error, const QString& prefix)
{
    CloudEnhanceJsonReader r(object, prefix);
    StageProgress v;
    v.currentSliceProgress = r.optionalNumber("current_slice_progress");
    v.totalSlices = r.optionalInteger("total_slices");
    return finishRecord(r, v, error);
}

std::optional<QUrl> CloudEnhanceJobProgressEnvelope::JobProgress::resultURL() const
{
    if (!finalResultURL)
        return std::nullopt;
    const QString trimmed = finalResultURL->trimmed();
    return trimmed.isEmpty() ? std::nullopt : urlFrom(trimmed);
}

std::optional<CloudEnhanceJobProgressEnvelope::JobProgress> CloudEnhanceJobProgressEnvelope::JobProgress::fromJson(const QJsonObject& object, QString* error, const QString& prefix)
{
    CloudEnhanceJsonReader r(object, prefix);
    JobProgress v;
    v.coinsCost = r.optionalInteger("coins_cost");
    v.finalResultURL = r.optionalText("final_result_url");
    v.outputFileSize = r.optionalInteger("output_file_size");
    v.jobID = r.optionalText("job_id");
    v.message = r.optionalText("message");
    // The number is stored as sent, without rounding or a range check;
    // CloudEnhanceProgressSnapshot::progressFromOverall does both later.
    v.overallProgress = r.optionalNumber("overall_progress");
    v.stage = r.optionalText("stage");
    v.stageProgress = readOptionalNested<StageProgress>(r, "stage_progress");
    v.updatedAt = r.optionalText("updated_at");
    return finishRecord(r, v, error);
}

std::optional<CloudEnhanceJobProgressEnvelope> CloudEnhanceJobProgressEnvelope::fromJson(const QJsonObject& object, QString* error, const QString& prefix)
{
    CloudEnhanceJsonReader r(object, prefix);
    CloudEnhanceJobProgressEnvelope v;
    v.data = readOptionalNested<JobProgress>(r, "data");
    // The job id can appear here and inside "data". Both are kept, and
    // CloudEnhanceProgressSnapshot::fromEvent prefers the inner one.
    v.jobID = r.optionalText("job_id");
    v.timestamp = r.optionalInteger("timestamp");
    v.type = r.text("type");
    v.userID = r.optionalText("user_id");
    return finishRecord(r, v, error);
}

// Uses the single-address members only and does not fall back to the lists. One usable address
// without its partner gives nothing, since the result is a decoded and enhanced pair.
std::optional<std::pair<QUrl, QUrl>> CloudEnhancePreviewProgressEnvelope::PreviewProgress::frameURLs() const
{
    if (!decodedURLString || !enhancedURLString)
        return std::nullopt;
    const auto decoded = urlFrom(*decodedURLString);
    const auto enhanced = urlFrom(*enhancedURLString);
    if (!decoded || !enhanced)
        return std::nullopt;
    return std::pair{*decoded, *enhanced};
}

std::optional<std::pair<QList<QUrl>, QList<QUrl>>> CloudEnhancePreviewProgressEnvelope::PreviewProgress::signedFrameURLs() const
{
    // The presence tests must come first, as the later ones dereference the optionals. Testing one
    // list for emptiness is enough because the sizes must be equal: two and two pass, two and
    // three do not.
    if (!decodedURLStrings || !enhancedURLStrings || decodedURLStrings->isEmpty() || decodedURLStrings->size() != enhancedURLStrings->size())
        return std::nullopt;
    const auto decoded = urlsFrom(*decodedURLStrings);
    const auto enhanced = urlsFrom(*enhancedURLStrings);
    if (!decoded || !enhanced)
        return std::nullopt;
    // Element i of the first list belongs with element i of the second.
    return std::pair{*decoded, *enhanced};
}

std::optional<CloudEnhancePreviewProgressEnvelope::PreviewProgress> CloudEnhancePreviewProgressEnvelope::PreviewProgress::fromJson(const QJsonObject& object, QString* error, const QString& prefix)
{
    CloudEnhanceJsonReader r(object, prefix);
    PreviewProgress v;
    v.currentFrame = r.optionalInteger("current_frame");
    v.decodedURLString = r.optionalText("decoded_url");
    v.enhancedURLString = r.optionalText("enhanced_url");
    v.decodedURLStrings = r.optionalTextList("decoded_urls");
    v.enhancedURLStrings = r.optionalTextList("enhanced_urls");
    v.expiresAt = r.optionalInteger("expires_at");
    v.jobID = r.optionalText("job_id");
    v.message = r.optionalText("message");
    v.progress = r.optionalNumber("progress");
    v.status = r.optionalText("status");
    v.totalFrames = r.optionalInteger("total_frames");
    return finishRecord(r, v, error);
}

std::optional<CloudEnhancePreviewProgressEnvelope> CloudEnhancePreviewProgressEnvelope::fromJson(const QJsonObject& object, QString* error, const QString& prefix)
{
    CloudEnhanceJsonReader r(object, prefix);
    CloudEnhancePreviewProgressEnvelope v;
    v.data = readOptionalNested<PreviewProgress>(r, "data");
    v.timestamp = r.optionalInteger("timestamp");
    v.type = r.text("type");
    return finishRecord(r, v, error);
}
