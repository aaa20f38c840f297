#pragma once
// What one event of a cloud job's progress stream says, normalised: the job's progress, its
// status word sorted into completed or failed, a result link, a size. The service writes status
// words freely (any letter case, with or without "_" and "-"), in the stream and in the replies of
// the progress and job-list requests alike; the helpers here read them all. Plain values, any
// thread.
#include <QSet>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

struct CloudEnhanceProgressEvent;

// Trimmed, lower case, without "_" and then without "-": " In_Progress " -> "inprogress".
QString normalizedCloudEnhanceTaskStatus(const QString& status);
// Normalised words of a finished job ("complete", "done", "success", ...).
const QSet<QString>& cloudEnhanceCompletedTaskStatuses();
// Normalised words of a failed or cancelled job ("cancel", "error", "failure", ...).
const QSet<QString>& cloudEnhanceFailedTaskStatuses();
bool isCompletedCloudEnhanceTaskStatus(const QString& status);
bool isFailedCloudEnhanceTaskStatus(const QString& status);
// The text trimmed of whitespace and newlines, or nothing when absent or blank.
std::optional<QString> nonemptyCloudEnhanceText(const std::optional<QString>& text);
// The export stream's no-progress time-out.
inline constexpr std::chrono::seconds cloudEnhanceProgressTimeout{3590};

// The percentage a run shows for its export job's progress (0 to 100): the upload's 10 points
// plus 0.9 of the job's (halves away from zero), at most 99: only the finish shows 100. Nothing
// of the job counts while the run does not need its export job.
qint64 cloudEnhanceDisplayedJobPercentage(qint64 exportProgress, bool requiresExportJob);
// A job's stored progress after a report: never lower than before, within 0 to 100.
qint64 mergedCloudEnhanceJobProgress(qint64 stored, qint64 reported);
// The percentage shown after asking for `percent` (clamped to 0 to 100) when `shown` is on
// screen: within a run it never goes down.
qint64 shownCloudEnhancePercentage(qint64 shown, qint64 percent);

struct CloudEnhanceProgressSnapshot {
    // The data of the event that ends a stream.
    static inline const QString endOfStreamMarker = QStringLiteral("[DONE]");

    std::optional<qint64> progress; // 0 to 100
    std::optional<QString> status;  // as reported
    std::optional<QString> message;
    std::optional<QString> jobID;
    std::optional<QUrl> resultURL;
    std::optional<qint64> outputFileSize;
    std::optional<QString> eventType;
    // The event carried job data, so it is a sign of life of the job.
    bool hasPayloadData = false;

    // Nothing for data that is neither the end marker nor a readable envelope (the decoder's
    // reason in `error`). The end marker reads as progress 100, status "completed", no link.
    static std::optional<CloudEnhanceProgressSnapshot> fromEvent(const CloudEnhanceProgressEvent& event, QString* error = nullptr);
    // A job progress as the snapshot keeps it: rounded (halves away from zero) and clamped to 0
    // to 100; nothing for a value that is not a finite number.
    static std::optional<qint64> progressFromOverall(std::optional<double> overallProgress);

    // The event's name is "heartbeat" once normalised ("Heart_Beat" too).
    bool isHeartbeat() const;
    bool isFailed() const;
    bool isCompleted() const;
    // An event of the followed job: true unless both ids are known and differ.
    bool belongsToJob(const std::optional<QString>& expectedJobID) const;

    friend bool operator==(const CloudEnhanceProgressSnapshot&, const CloudEnhanceProgressSnapshot&) = default;
};
