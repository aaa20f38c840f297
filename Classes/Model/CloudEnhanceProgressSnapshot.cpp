/*
 * Reduces one progress stream event to a snapshot and holds the status-word and percentage rules
 * that go with it. fromEvent recognises the end marker or decodes the envelope, then fills the
 * snapshot, preferring the inner job data over the envelope's own fields. isFailed and isCompleted
 * normalise the stored status and look it up in fixed word sets. The percentage helpers are pure
 * functions: the caller keeps the stored and shown values and passes them back in.
 */
#include "Model/CloudEnhanceProgressSnapshot.h"

#include <algorithm>
#include <cmath>

#include "Model/CloudEnhance/CloudEnhanceProgressEvent.h"
#include "Model/CloudEnhance/CloudEnhanceStreamPayloads.h"

namespace {

// The upload's share of the shown percentage, the job's weight, and the ceiling below the finish.
constexpr qint64 kUploadShare = 10;
constexpr double kExportJobWeight = 0.9;
constexpr qint64 kJobPercentageCeiling = 99;

} // namespace

// Only the ends are trimmed, so a space inside the text stays: "in progress" does not become
// "inprogress".
QString normalizedCloudEnhanceTaskStatus(const QString& status)
{
    QString word = status.trimmed().toLower();
    word.remove(QLatin1Char('_'));
    word.remove(QLatin1Char('-'));
    return word;
}

const QSet<QString>& cloudEnhanceCompletedTaskStatuses()
{
    // Entries must be written in normalised form, since lookups normalise the status first; a word
    // containing a capital, "_" or "-" could never match.
    static const QSet<QString> words = {
        QStringLiteral("complete"), QStringLiteral("completed"), QStringLiteral("done"), QStringLiteral("finish"),
        QStringLiteral("finished"), QStringLiteral("success"), QStringLiteral("succeeded"),
    };
    return words;
}

const QSet<QString>& cloudEnhanceFailedTaskStatuses()
{
    static const QSet<QString> words = {
        QStringLiteral("cancel"), QStringLiteral("canceled"), QStringLiteral("cancelled"), QStringLiteral("error"),
        QStringLiteral("fail"), QStringLiteral("failed"), QStringLiteral("failure"),
    };
    return words;
}

bool isCompletedCloudEnhanceTaskStatus(const QString& status)
{
    return cloudEnhanceCompletedTaskStatuses().contains(normalizedCloudEnhanceTaskStatus(status));
}

// A status such as "running" is in neither set, so a false answer here does not mean the job
// completed.
bool isFailedCloudEnhanceTaskStatus(const QString& status)
{
    return cloudEnhanceFailedTaskStatuses().contains(normalizedCloudEnhanceTaskStatus(status));
}

std::optional<QString> nonemptyCloudEnhanceText(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

qint64 cloudEnhanceDisplayedJobPercentage(qint64 exportProgress, bool requiresExportJob)
{
    // With an export job, 55 weighs 49.5, rounds to 50 and shows as 60; 100 weighs 90 and would
    // show as 100, but is held at 99. Without one the result is 10.
    const double weighted = requiresExportJob ? kExportJobWeight * static_cast<double>(std::clamp<qint64>(exportProgress, 0, 100)) : 0.0;
    return std::min(static_cast<qint64>(std::round(weighted)) + kUploadShare, kJobPercentageCeiling);
}

qint64 mergedCloudEnhanceJobProgress(qint64 stored, qint64 reported)
{
    // Stored 60 with a report of 45 stays 60, and stored 40 with a report of 130 becomes 100. Only
    // the report is capped, so the stored value is expected to be at most 100 already.
    return std::max<qint64>(0, std::max(stored, std::min<qint64>(reported, 100)));
}

qint64 shownCloudEnhancePercentage(qint64 shown, qint64 percent)
{
    return std::max(shown, std::clamp<qint64>(percent, 0, 100));
}

std::optional<qint64> CloudEnhanceProgressSnapshot::progressFromOverall(std::optional<double> overallProgress)
{
    // Infinity is treated as no progress value rather than as 100, and NaN must not reach the cast
    // below.
    if (!overallProgress || !std::isfinite(*overallProgress))
        return std::nullopt;
    // Clamped as a double first, so that values past the integer range cannot overflow.
    return static_cast<qint64>(std::clamp(std::round(*overallProgress), 0.0, 100.0));
}

std::optional<CloudEnhanceProgressSnapshot> CloudEnhanceProgressSnapshot::fromEvent(const CloudEnhanceProgressEvent& event, QString* error)
{
    CloudEnhanceProgressSnapshot snapshot;
    snapshot.eventType = event.event;
    // The marker is not JSON, so it has to be recognised before decoding, which would otherwise
    // reject it.
    if (event.data.trimmed() == endOfStreamMarker) {
        snapshot.progress = 100;
        snapshot.status = QStringLiteral("completed");
        snapshot.hasPayloadData = true;
        return snapshot;
    }
    const std::optional<CloudEnhanceJobProgressEnvelope> envelope = event.decode<CloudEnhanceJobProgressEnvelope>(error);
    if (!envelope)
        return std::nullopt;
    // The event's own name wins; the envelope's type only fills the gap.
    if (!snapshot.eventType)
        snapshot.eventType = envelope->type;
    if (!envelope->data) {
        // Without job data the type serves as the status, so an envelope of type "error" still
        // makes isFailed() true. hasPayloadData stays false.
        snapshot.status = envelope->type;
        snapshot.jobID = envelope->jobID;
        return snapshot;
    }
    const CloudEnhanceJobProgressEnvelope::JobProgress& data = *envelope->data;
    snapshot.progress = progressFromOverall(data.overallProgress);
    snapshot.status = data.stage ? data.stage : std::optional<QString>(envelope->type);
    snapshot.message = data.message;
    snapshot.jobID = data.jobID ? data.jobID : envelope->jobID;
    snapshot.resultURL = data.resultURL();
    snapshot.outputFileSize = data.outputFileSize;
    snapshot.hasPayloadData = true;
    return snapshot;
}

bool CloudEnhanceProgressSnapshot::isHeartbeat() const
{
    return eventType && normalizedCloudEnhanceTaskStatus(*eventType) == QLatin1String("heartbeat");
}

bool CloudEnhanceProgressSnapshot::isFailed() const
{
    return status && isFailedCloudEnhanceTaskStatus(*status);
}

bool CloudEnhanceProgressSnapshot::isCompleted() const
{
    return status && isCompletedCloudEnhanceTaskStatus(*status);
}

bool CloudEnhanceProgressSnapshot::belongsToJob(const std::optional<QString>& expectedJobID) const
{
    // A missing id on either side counts as a match, so events that name no job are not dropped.
    // Known ids are compared exactly, including letter case.
    return !expectedJobID || !jobID || *expectedJobID == *jobID;
}
