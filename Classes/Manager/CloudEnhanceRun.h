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
class EnhancdModel;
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
    // The manual export's download of the pending result under way (downloadPendingResult).
    std::optional<QUuid> pendingDownload;
    // A good end of the local fallback as its file now records it; null otherwise.
    std::shared_ptr<EnhancdModel> record;
    // The check of the cloud service before a run is out (checkService).
    bool checkingService = false;
    // The engine job record that stands for the run on the page: the page shows it as its job
    // while the run lasts, and the run finishes and records its result on it.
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
    // The answer of checkService for `file`: whether the cloud service can be reached.
    virtual void cloudEnhanceServiceChecked(const std::shared_ptr<FileModel>& file, bool available)
    {
        Q_UNUSED(file);
        Q_UNUSED(available);
    }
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

    // The cloud resolution chosen on the page, for the file being started.
    struct Resolution
    {
        QSizeF outputSize;
        QString identifier;
    };
    // What the page has chosen, fixed for the whole run.
    struct Settings
    {
        std::shared_ptr<FileModel> file;
        // A chosen size item of the file wins; the resolution then only names itself. Without
        // either, twice the source's size.
        std::optional<Resolution> resolution;
        // The result is downloaded and handed to the page's export sheet; otherwise it stays on
        // the server until the user exports it.
        bool autoExport = false;
        // The automatic export's folder; empty for the source's folder.
        QString exportFolder;
        // The enhancement cache folder; empty for the model cache folder.
        QString cacheFolder;
        // The mode a good end of the local fallback is recorded under ("Quality").
        QString fallbackModeIdentifier;
    };

    explicit CloudEnhanceRun(CloudEnhanceRunObserver& observer);
    ~CloudEnhanceRun();
    CloudEnhanceRun(const CloudEnhanceRun&) = delete;
    CloudEnhanceRun& operator=(const CloudEnhanceRun&) = delete;

    // ---- The run -----------------------------------------------------------------------------
    // The check of the cloud service before a run of file: nothing while one is out or while an
    // enhancement or a repair runs anywhere in the application; else the observer hears the
    // answer (cloudEnhanceServiceChecked) unless abandon() or start() came first.
    void checkService(const std::shared_ptr<FileModel>& file);
    // Ends the run before (silently), forgets the pending result, then starts the run of
    // settings.file: the network watch, the token, the upload, the job. The run holds the
    // application's busy flag (Utilities::isEnhancing) until it ends or is abandoned. Nothing for
    // no file.
    void start(const Settings& settings);
    // The user's stop: the export job is cancelled on the server (the answer is only logged) and
    // the page is told `cancelled`.
    void stop();
    // Ends the current run and a service check without telling anyone (a new run, the page
    // left); the busy flag goes.
    void abandon();
    // The user's re-check of a lost network (the retry button): a run whose network answers
    // goes back to the cloud.
    void checkNetworkManually();
    const CloudEnhanceRunState& state() const { return m_state; }
    // The current run's context; empty between runs.
    ContextPtr context() const { return m_context; }

    // ---- The pending result (CloudEnhanceRunResult.cpp) --------------------------------------
    // A finished run whose result is still on the server; empty otherwise.
    std::shared_ptr<CloudEnhancePendingResult> pendingResult() const { return m_pendingResult; }
    // The manual export of the pending result straight into `destination`: progress as a fraction,
    // then the end; a saved file becomes the source's result after `end`. Nothing when there is
    // no pending result or a download is already under way; else the download's id.
    std::optional<QUuid> downloadPendingResult(const QString& destination, std::function<void(double)> progress,
                                               std::function<void(bool success)> ended);
    // The user's stop of that very download; its end is not reported. False when it is no longer
    // the download under way.
    bool stopPendingResultDownload(const QUuid& id);

    // ---- The reply guard ---------------------------------------------------------------------
    // What replies and timers hold; empty once the run is gone.
    Handle handle() const { return m_self; }
    // Any thread: on the main thread it decides at once, else it posts to the main queue and
    // decides when the block runs. The update runs only while the run and the context exist, the
    // context is still the run's (same object), neither cancelled nor failed, executes in the
    // cloud and is still at `generation`, and `cancelled` (the request's mark, when given) is not
    // set.
    static void performUpdate(Handle run, std::weak_ptr<CloudEnhanceTaskContext> context, qint64 generation, Update update,
                              std::shared_ptr<const CloudEnhanceTaskContext::CancellationMark> cancelled = {});

private:
    // Tests drive single steps of a run through this; it is theirs to define.
    friend struct CloudEnhanceRunSteps;

    // Only stores the context: ending the one it replaces is the caller's.
    void setContext(ContextPtr context) { m_context = std::move(context); }
    // The context is the current one, neither cancelled nor failed.
    bool isCurrent(const ContextPtr& context) const;

    // ---- Start, failure, stop (CloudEnhanceRun.cpp) ------------------------------------------
    void requestCloudEnhanceSTSToken(const ContextPtr& context);
    void uploadCloudEnhanceFile(const CloudEnhanceSTSTokenResponse& response, const ContextPtr& context);
    void createCloudEnhanceJobs(const ContextPtr& context);
    // Offers the error to the network-loss handling first.
    void failCloudEnhance(const ContextPtr& context, const Api::NetworkError& error);
    // The reason only goes to the log; the user is told failedKey.
    void failCloudEnhance(const ContextPtr& context, const QString& message);
    static QString cloudEnhanceErrorMessage(const Api::NetworkError& error);

    // ---- Progress (CloudEnhanceRun.cpp) ------------------------------------------------------
    void handleCloudEnhanceProgressEvent(const CloudEnhanceProgressEvent& event, JobKind kind, const ContextPtr& context);
    // Job progress 0 to 100, never going down, shown as min(round(0.9 x progress) + 10, 99).
    void setCloudEnhanceJobProgress(qint64 progress, JobKind kind, const ContextPtr& context);
    void markCloudEnhanceJobFinished(JobKind kind, const ContextPtr& context);
    // `error` empty: the stream ended cleanly.
    void handleCloudEnhanceStreamCompletion(const std::optional<Api::NetworkError>& error, JobKind kind, const ContextPtr& context);
    // Clamped to 0 to 100; within a run never below what was shown.
    void updateCloudEnhanceProgress(qint64 percent);

    // ---- Network (CloudEnhanceRunNetwork.cpp) ------------------------------------------------
    void startCloudEnhanceNetworkMonitor(const ContextPtr& context);
    void scheduleCloudEnhanceNetworkHealthCheck(const ContextPtr& context);
    // True for a connection error: the run has entered network recovery.
    bool handleCloudEnhanceNetworkError(const Api::NetworkError& error, const ContextPtr& context);
    void beginCloudEnhanceNetworkRecovery(const ContextPtr& context);
    void scheduleCloudEnhanceNetworkCheck(qint64 index, const ContextPtr& context);
    void resumeCloudEnhanceAfterNetworkRecovery(const ContextPtr& context);
    // One series of job-list queries, started at `startedAt` on the Dispatch clock: a run whose
    // record is still not listed 5 minutes later fails.
    void recoverCloudEnhanceExportRecord(const ContextPtr& context);
    void recoverCloudEnhanceExportRecord(const ContextPtr& context, DispatchTime startedAt);
    void retryCloudEnhanceExportRecordRecovery(const ContextPtr& context, DispatchTime startedAt, const QString& reason);
    void scheduleCloudEnhanceExportRecordRecovery(const ContextPtr& context);
    void scheduleCloudEnhanceExportRecordRecovery(const ContextPtr& context, DispatchTime startedAt);

    // ---- Following the export job (CloudEnhanceRunMonitor.cpp) -------------------------------
    // The event stream under a no-data time-out, then polling every 30 s once the stream is no
    // longer trusted; a suspected failure is decided by the job list. Every step does nothing
    // unless `context` is the run's, follows `jobID` and is neither cancelled nor failed.
    void monitorCloudEnhanceExportJob(const QString& jobID, const ContextPtr& context);
    void scheduleCloudEnhanceExportProgressTimeout(const QString& jobID, ProgressMode mode, const ContextPtr& context);
    void startCloudEnhanceExportTaskProgressFallback(const QString& jobID, const ContextPtr& context);
    void pollCloudEnhanceExportJob(const QString& jobID, const ContextPtr& context);
    void scheduleNextCloudEnhanceExportPoll(const QString& jobID, const ContextPtr& context);
    // `continueMonitoring` runs while the job is still going.
    void handleCloudEnhanceExportTaskProgress(const CloudEnhanceExportTaskProgressResponse& response, const QString& expectedJobID,
                                              const ContextPtr& context, const std::function<void()>& continueMonitoring);
    void synchronizeCloudEnhanceExportAfterNetworkRecovery(const QString& jobID, const ContextPtr& context);
    // `message` is a reason for the log.
    void resolveCloudEnhanceExportFailure(const QString& jobID, const QString& message, ProgressMode mode, const ContextPtr& context);
    // `status` is the job record's status text, when there was a record.
    void continueCloudEnhanceExportMonitoring(const QString& jobID, const std::optional<QString>& status, const QString& reason,
                                              ProgressMode mode, const ContextPtr& context);

    // ---- Local fallback (CloudEnhanceRunFallback.cpp) ----------------------------------------
    // The folder the local fallback of a run writes into.
    static QString cloudEnhanceFallbackFolder(const QUuid& runID);
    void startCloudEnhanceLocalFallback(const ContextPtr& context);
    void launchCloudEnhanceLocalFallback(const ContextPtr& context, const QUuid& runID);
    void handleCloudEnhanceLocalProgress(const ContextPtr& context, const QUuid& runID, bool end, qint64 code, double progress);
    void reconcileCloudEnhanceFallbackResult(const ContextPtr& context, qint64 resultCode);
    void installCloudEnhanceFallbackCloudResult(const QUrl& remoteURL, const QString& jobID, const ContextPtr& context);
    void completeCloudEnhanceLocalFallback(const ContextPtr& context, qint64 resultCode);
    // Puts the source file and the shown job where the run executes (cloud or local), then has
    // the page draw it.
    void applyCloudEnhanceExecutionUI(const ContextPtr& context, bool useCloud);

    // ---- Result (CloudEnhanceRunResult.cpp) --------------------------------------------------
    // Downloaded into the cache folder and handed to the export sheet when automatic export is on
    // and the volumes have room, else kept on the server as the pending result. `jobID` is the
    // file-name-safe job id (jobIDForDownload).
    void handleCompletedCloudEnhanceResult(const QUrl& remoteURL, const QString& jobID, const ContextPtr& context);
    qint64 expectedCloudEnhanceResultSize(const ContextPtr& context) const;
    // The settings' cache folder, else the model cache folder.
    QString cloudEnhanceCacheFolder() const;
    bool canAutomaticallyDownloadCloudEnhanceResult(const ContextPtr& context) const;
    QString cloudEnhanceResultDestinationURL(const QUrl& remoteURL, const QString& jobID, const ContextPtr& context) const;
    void downloadCloudEnhanceResult(const QUrl& remoteURL, const QString& jobID, const ContextPtr& context);
    void finishCloudEnhance(const ContextPtr& context);
    void installCloudEnhanceResult(const QString& filePath, const ContextPtr& context, bool shouldAutoExport);
    void showPendingCloudEnhanceResult(const std::shared_ptr<CloudEnhancePendingResult>& result);
    // Forgets the pending result and stops its download (a new run starts).
    void dropPendingResult();

    void setPhase(CloudEnhanceRunState::Phase phase, const QString& statusKey = QString());
    void notice(const QString& statusKey);
    void setJob(std::shared_ptr<QeZirozazevData> job);
    // The percentage shown for `percent` without telling the page.
    qint64 noteProgress(qint64 percent);
    // The run ends and the page is told `phase` (failed or cancelled).
    void endRun(const ContextPtr& context, CloudEnhanceRunState::Phase phase, const QString& statusKey);

    CloudEnhanceRunObserver& m_observer;
    CloudEnhanceRunState m_state;
    Settings m_settings;
    ContextPtr m_context;
    std::shared_ptr<CloudEnhancePendingResult> m_pendingResult;
    std::shared_ptr<Request::Cancellable> m_pendingDownload;
    // The application's busy flag was set by this run and not yet cleared.
    bool m_holdsBusyFlag = false;
    void releaseBusyFlag();
    std::shared_ptr<Request::Cancellable> m_serviceCheck;
    std::optional<QUuid> m_serviceCheckID;
    std::shared_ptr<Request::Cancellable> m_userCancellationRequest;
    // Replies and timers find the run through this; it dies with the run.
    std::shared_ptr<CloudEnhanceRun*> m_self;
};
