#pragma once
// A cloud run of the video enhancement page: the object-storage token, the upload, the export
// job's creation, its progress by event stream or polling, the loss of the network and the
// re-check schedule, the local engine's fallback and its reconciliation with the server, and the
// result's download and export. The run holds the state (one CloudEnhanceTaskContext at a time,
// compared by identity) and tells its observer of each change; the page draws it.
//
// Main thread only. Replies and timers hold the run weakly: they are dropped once the run is gone
// (with its page), and every reply passes performUpdate with the generation captured when its
// request was sent, or checks the context, its check id or generation itself. Log lines carry
// addresses and error texts only in the request layer's safe forms; the bearer token and the
// storage credentials are never logged.
//
// Files: ...Run.cpp (start, token, upload, job creation, failure, stop, progress, the reply guard),
// ...RunNetwork.cpp (the network watch, its loss, the re-checks, the resume, the job-list
// recovery), ...RunMonitor.cpp (following the export job), ...RunFallback.cpp (the local fallback
// and its reconciliation), ...RunResult.cpp (the result's download, the finish, the manual export).
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

#include "DispatchClock.h"
#include "Manager/CloudEnhanceTaskContext.h"

class CloudEnhancePendingResult;
class FileModel;
class QeZirozazevData;
struct CloudEnhanceExportTaskProgressResponse;
struct CloudEnhanceProgressEvent;
struct CloudEnhanceSTSTokenResponse;
namespace Api {
struct NetworkError;
}
namespace Request {
class Cancellable;
}

struct CloudEnhanceRunState
{
    enum class Phase {
        idle,            // no run, or the run was replaced without an end
        cloud,           // the upload and the export job in the cloud
        checkingNetwork, // the network was lost: requests paused, the network re-checked
        local,           // the local engine took over
        reconciling,     // the local result exists; the server is asked about the cloud job
        succeeded,       // the cloud result is in (outputPath) or waits on the server (resultOnServer)
        localEnded,      // the fallback ended with the local engine's code (errorCode)
        failed,          // statusKey is what the user is told
        cancelled,       // the user stopped the run
    };
    Phase phase = Phase::idle;
    // The percentage shown, 0 to 100, never going down within a run.
    qint64 percent = 0;
    // The text the user is told of the change (a Localizable key); empty when nothing.
    QString statusKey;
    QString outputPath;
    // The local engine's end code of a fallback run (0 success).
    qint64 errorCode = 0;
    bool resultOnServer = false;
    // The engine job record that stands for the run on the page.
    std::shared_ptr<QeZirozazevData> job;
};

// The page of a cloud run. Called on the main thread, inside the run's calls or a reply's turn.
class CloudEnhanceRunObserver
{
public:
    virtual ~CloudEnhanceRunObserver() = default;
    // The phase changed; a `cloud` phase after another is the run going back to the cloud.
    virtual void cloudEnhanceRunChanged(const CloudEnhanceRunState& state) = 0;
    // The percentage (or, while local, the engine's frames) moved while the phase stays.
    virtual void cloudEnhanceRunProgressed(const CloudEnhanceRunState& state) = 0;
    // A message while the run goes on or as it finishes (state.statusKey).
    virtual void cloudEnhanceRunNotice(const CloudEnhanceRunState& state) = 0;
    // The job record that stands for the run on the page changed (state.job).
    virtual void cloudEnhanceRunJobChanged(const CloudEnhanceRunState& state) = 0;
    // The run moved between the cloud (phase cloud) and the local engine (phase local): the
    // page shows the context's run where it executes now, with state.percent.
    virtual void cloudEnhanceRunExecutionChanged(const CloudEnhanceRunState& state, const std::shared_ptr<CloudEnhanceTaskContext>& context) = 0;
    // The source now records the cloud result (in a file, or pending on the server); with
    // `autoExport`, the page's export sheet saves it.
    virtual void cloudEnhanceRunResultInstalled(const std::shared_ptr<FileModel>& source, bool autoExport) = 0;

    // What the page has chosen, asked when the run decides.
    virtual bool cloudEnhanceRunAutoExport() const = 0;
    // The automatic export's folder; empty for the source's folder.
    virtual QString cloudEnhanceRunExportFolder() const = 0;
    // The page's enhancement cache folder (empty: the model cache folder).
    virtual QString cloudEnhanceRunCacheFolder() const = 0;
    // The job the page shows now.
    virtual std::shared_ptr<QeZirozazevData> cloudEnhanceRunPageJob() const = 0;
};

class CloudEnhanceRun
{
public:
    using ContextPtr = std::shared_ptr<CloudEnhanceTaskContext>;
    using JobKind = CloudEnhanceTaskContext::JobKind;
    using ProgressMode = CloudEnhanceTaskContext::ExportProgressMode;
    using Handle = std::weak_ptr<CloudEnhanceRun*>;
    using Update = std::function<void(CloudEnhanceRun& run, const ContextPtr& context)>;

    static const char* const failedKey;
    static const char* const unavailableKey;
    static const char* const unableToExportKey;
    static const char* const noExportSpaceKey;
    static const char* const exportFailedKey;

    explicit CloudEnhanceRun(CloudEnhanceRunObserver& observer);
    ~CloudEnhanceRun();
    CloudEnhanceRun(const CloudEnhanceRun&) = delete;
    CloudEnhanceRun& operator=(const CloudEnhanceRun&) = delete;

    const CloudEnhanceRunState& state() const { return m_state; }
    // What replies and timers hold; empty once the run is gone.
    Handle handle() const { return m_self; }
    // The current run's context. The slot itself is the page's too: the page's teardown and its
    // stop question read and clear it.
    ContextPtr context() const { return m_context; }
    ContextPtr& contextSlot() { return m_context; }
    // Only stores the context: ending the one it replaces is the caller's.
    void setContext(ContextPtr context) { m_context = std::move(context); }
    std::shared_ptr<CloudEnhancePendingResult>& pendingResultSlot() { return m_pendingResult; }
    std::shared_ptr<CloudEnhancePendingResult> pendingResult() const { return m_pendingResult; }
    // The context is the current one, neither cancelled nor failed.
    bool isCurrent(const ContextPtr& context) const;

    // The reply guard. Any thread: on the main thread it decides at once, else it posts to the
    // main queue and decides when the block runs. The update runs only while the run and the
    // context exist, the context is still the run's (same object), neither cancelled nor failed,
    // executes in the cloud and is still at `generation`, and `cancelled` (the request's mark,
    // when given) is not set.
    static void performUpdate(Handle run, std::weak_ptr<CloudEnhanceTaskContext> context, qint64 generation, Update update,
                              std::shared_ptr<const CloudEnhanceTaskContext::CancellationMark> cancelled = {});

    // ---- Start, failure, stop (CloudEnhanceRun.cpp) ------------------------------------------
    // The cloud resolution chosen on the page, for the file being started.
    struct Resolution
    {
        QSizeF outputSize;
        QString identifier;
    };
    // A chosen size item wins; the resolution then only names itself.
    void start(const std::shared_ptr<FileModel>& file, const std::optional<Resolution>& resolution);
    void requestSTSToken(const ContextPtr& context);
    void uploadFile(const CloudEnhanceSTSTokenResponse& response, const ContextPtr& context);
    void createJobs(const ContextPtr& context);
    void fail(const ContextPtr& context, const Api::NetworkError& error);
    // The reason only goes to the log; the user is told failedKey.
    void fail(const ContextPtr& context, const QString& message);
    static QString errorMessage(const Api::NetworkError& error);
    // Ends the current run without telling anyone (a new run, the page left).
    void cancelRequests();
    // The user's stop: the export job is cancelled on the server (the answer is only logged).
    void cancelByUser();

    // ---- Progress (CloudEnhanceRun.cpp) ------------------------------------------------------
    void handleProgressEvent(const CloudEnhanceProgressEvent& event, JobKind kind, const ContextPtr& context);
    void setJobProgress(qint64 progress, JobKind kind, const ContextPtr& context);
    void markJobFinished(JobKind kind, const ContextPtr& context);
    void handleStreamCompletion(const std::optional<Api::NetworkError>& error, JobKind kind, const ContextPtr& context);
    // Clamped to 0 to 100; within a run never below what was shown.
    void updateProgress(qint64 percent);

    // ---- Network (CloudEnhanceRunNetwork.cpp) ------------------------------------------------
    void startNetworkMonitor(const ContextPtr& context);
    void scheduleNetworkHealthCheck(const ContextPtr& context);
    bool handleNetworkError(const Api::NetworkError& error, const ContextPtr& context);
    void beginNetworkRecovery(const ContextPtr& context);
    void scheduleNetworkCheck(qint64 index, const ContextPtr& context);
    void checkNetworkManually();
    void resumeAfterNetworkRecovery(const ContextPtr& context);
    void recoverExportRecord(const ContextPtr& context);
    void recoverExportRecord(const ContextPtr& context, DispatchTime startedAt);
    void retryExportRecordRecovery(const ContextPtr& context, DispatchTime startedAt, const QString& reason);
    void scheduleExportRecordRecovery(const ContextPtr& context);
    void scheduleExportRecordRecovery(const ContextPtr& context, DispatchTime startedAt);

    // ---- Following the export job (CloudEnhanceRunMonitor.cpp) -------------------------------
    void monitorExportJob(const QString& jobID, const ContextPtr& context);
    void scheduleExportProgressTimeout(const QString& jobID, ProgressMode mode, const ContextPtr& context);
    void startExportTaskProgressFallback(const QString& jobID, const ContextPtr& context);
    void pollExportJob(const QString& jobID, const ContextPtr& context);
    void scheduleNextExportPoll(const QString& jobID, const ContextPtr& context);
    void handleExportTaskProgress(const CloudEnhanceExportTaskProgressResponse& response, const QString& expectedJobID,
                                  const ContextPtr& context, const std::function<void()>& continueMonitoring);
    void synchronizeExportAfterNetworkRecovery(const QString& jobID, const ContextPtr& context);
    void resolveExportFailure(const QString& jobID, const QString& message, ProgressMode mode, const ContextPtr& context);
    void continueExportMonitoring(const QString& jobID, const std::optional<QString>& status, const QString& reason,
                                  ProgressMode mode, const ContextPtr& context);

    // ---- Local fallback (CloudEnhanceRunFallback.cpp) ----------------------------------------
    static QString fallbackFolder(const QUuid& runID);
    void startLocalFallback(const ContextPtr& context);
    void launchLocalFallback(const ContextPtr& context, const QUuid& runID);
    void handleLocalProgress(const ContextPtr& context, const QUuid& runID, bool end, qint64 code, double progress);
    void reconcileFallbackResult(const ContextPtr& context, qint64 resultCode);
    void installFallbackCloudResult(const QUrl& remoteURL, const QString& jobID, const ContextPtr& context);
    void completeLocalFallback(const ContextPtr& context, qint64 resultCode);
    // Puts the source file and the shown job where the run executes (cloud or local), then has
    // the page draw it.
    void applyExecution(const ContextPtr& context, bool useCloud);

    // ---- Result (CloudEnhanceRunResult.cpp) --------------------------------------------------
    void handleCompletedResult(const QUrl& remoteURL, const QString& jobID, const ContextPtr& context);
    qint64 expectedResultSize(const ContextPtr& context) const;
    QString cacheFolder() const;
    bool canAutomaticallyDownloadResult(const ContextPtr& context) const;
    QString resultDestination(const QUrl& remoteURL, const QString& jobID, const ContextPtr& context) const;
    void downloadResult(const QUrl& remoteURL, const QString& jobID, const ContextPtr& context);
    void finish(const ContextPtr& context);
    void installResult(const QString& filePath, const ContextPtr& context, bool shouldAutoExport);
    void showPendingResult(const std::shared_ptr<CloudEnhancePendingResult>& result);
    // The manual export of the pending result straight into `destination`: progress as a fraction,
    // then the end; a saved file becomes the source's result after `end`. Nothing when there is
    // no pending result or a download is already under way; else the download's id.
    std::optional<QUuid> downloadPendingResult(const QString& destination, std::function<void(double)> progress,
                                               std::function<void(bool success)> ended);
    // The user's stop of that very download; its end is not reported. False when it is no longer
    // the download under way.
    bool stopPendingResultDownload(const QUuid& id);
    bool isDownloadingPendingResult() const { return m_pendingDownloadID.has_value(); }
    // Forgets the pending result and stops its download (a new run starts).
    void dropPendingResult();

private:
    void setPhase(CloudEnhanceRunState::Phase phase, const QString& statusKey = QString());
    void notice(const QString& statusKey);
    void setJob(std::shared_ptr<QeZirozazevData> job);
    // The percentage shown for `percent` without telling the page.
    qint64 noteProgress(qint64 percent);
    // The run ends and the page is told `phase` (failed or cancelled).
    void endRun(const ContextPtr& context, CloudEnhanceRunState::Phase phase, const QString& statusKey);

    CloudEnhanceRunObserver& m_observer;
    CloudEnhanceRunState m_state;
    ContextPtr m_context;
    std::shared_ptr<CloudEnhancePendingResult> m_pendingResult;
    std::shared_ptr<Request::Cancellable> m_pendingDownload;
    std::optional<QUuid> m_pendingDownloadID;
    std::shared_ptr<Request::Cancellable> m_userCancellationRequest;
    // Replies and timers find the run through this; it dies with the run.
    std::shared_ptr<CloudEnhanceRun*> m_self;
};
