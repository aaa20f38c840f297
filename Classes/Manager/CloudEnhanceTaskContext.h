#pragma once
// One cloud run of a video enhancement, from the object-storage token to the result file: the
// state its asynchronous steps share, and the one place through which every pending operation of
// the run (a request, an upload, a stream, a timer, a monitor) is stopped.
//
// The enhancement page holds at most one run at a time and compares runs by identity (the
// shared_ptr's object, never its values); replies and timers hold it weakly. Main thread only:
// the fields are plain, and handlers run synchronously inside the call that runs them.
//
// A cancellation handler stops one pending thing; whoever registers it captures what it needs.
// A handler may register, clear or re-set slots while it runs (Qt can finish a reply inside its
// abort(), and that reply's completion clears its own slot): every call below takes a handler out
// of its container before running it, and keeps the run alive until it returns.
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class CloudEnhanceLocalProgressDelegate;
class CloudEnhanceModel;
class ImageSizeSelectItem;
class QeZirozazevData;
namespace Request {
class Cancellable;
}

class CloudEnhanceTaskContext final : public std::enable_shared_from_this<CloudEnhanceTaskContext>
{
public:
    // Where the run executes. Cloud replies are applied only in `cloud`.
    enum class Execution {
        cloud,           // following the cloud service (at creation, and after a resume)
        checkingNetwork, // the network was lost: requests paused, the network re-checked
        local,           // the local engine took over
        reconciling,     // the local result is being compared with the server's
    };
    // `export` is a C++ keyword, hence the suffix.
    enum class JobKind { exportJob, previewJob };
    // How the export job is followed.
    enum class ExportProgressMode { polling, serverSentEvents };
    // Where the following of the export job stands. Polling replaces the event stream once the
    // stream is no longer trusted, until the run goes back to the stream after the network came
    // back; a suspected failure is checked against the job list from either; a completion with a
    // usable result link ends the following, and the job is finished once its result is known.
    enum class ExportFollowing {
        stream,
        polling,
        checkingStreamFailure,  // a failure suspected while following the stream is checked
        checkingPollingFailure, // the same while polling
        completed,
        finished,
    };
    // The cancellable slots of a run, at most one handler each. The order is the order in which
    // pauseCloudRequests() stops them.
    enum class Operation {
        uploadURL,                 // the object-storage token request
        upload,                    // the object-storage upload
        createExport,              // the export-job creation request
        createPreview,             // a preview-job creation request (none is made)
        networkMonitor,            // the run's network path monitor
        networkCheck,              // the probe of an automatic network re-check
        manualNetworkCheck,        // the probe of a re-check the user asked for
        networkDelay,              // the wait before the next automatic re-check
        reconcile,                 // the status request of the reconciliation after a local run
        networkHealthDelay,        // the wait before the next periodic health probe
        networkHealthRequest,      // the periodic health probe
        exportPollDelay,           // the wait before the next progress poll
        exportPollRequest,         // a progress poll
        exportResumeStatusRequest, // the status request after the network came back
        exportStreamRequest,       // the export job's progress event stream
        previewStreamRequest,      // the preview job's progress stream
        exportProgressTimeout,     // the no-progress time-out of the export stream
        previewProgressTimeout,    // the time-out of the preview stream
        exportStatusRequest,       // the job-list request that checks a suspected export failure
        exportRetryRequest,        // a retry of an export record (none is made)
        exportRecoveryDelay,       // the wait before the next job-list recovery query
        exportRecoveryRequest,     // the job-list recovery query
        resultDownload,            // the download of the result file
    };
    static constexpr std::size_t operationCount = 23;
    // The network slots survive a pause.
    static bool isNetworkOperation(Operation operation);
    // The preview slots are refused once the preview is stopped.
    static bool isPreviewOperation(Operation operation);
    static QString operationName(Operation operation);

    using CancellationHandler = std::function<void()>;

    // The request layer still completes a request that was cancelled (with `custom`). A request
    // registered through requestCancellationHandler() shares a mark with its completion: the
    // handler sets it before cancelling, so the completion (and the page's UI-update guard that
    // takes the mark) drops itself instead of reading the cancel as a failure. Any thread.
    class CancellationMark
    {
    public:
        bool isCancelled() const { return m_cancelled.load(); }
        void markCancelled() { m_cancelled.store(true); }

    private:
        std::atomic<bool> m_cancelled{false};
    };
    static std::shared_ptr<CancellationMark> makeCancellationMark();
    // A handler that sets `mark` and then cancels `request` (either may be null).
    static CancellationHandler requestCancellationHandler(std::shared_ptr<CancellationMark> mark,
                                                          std::shared_ptr<Request::Cancellable> request);

    // Every other field at its initial value. The run is shared: handlers keep it alive through
    // shared_from_this while they run.
    static std::shared_ptr<CloudEnhanceTaskContext> create(std::shared_ptr<CloudEnhanceModel> model);
    ~CloudEnhanceTaskContext();
    CloudEnhanceTaskContext(const CloudEnhanceTaskContext&) = delete;
    CloudEnhanceTaskContext& operator=(const CloudEnhanceTaskContext&) = delete;

    // ---- Handlers ----------------------------------------------------------------------------
    // A handler tied to no slot; cancel() runs these first. Runs at once on a cancelled run.
    void addCancellationHandler(CancellationHandler handler);
    // Makes `handler` the slot's handler. On a cancelled run, or for a preview slot once the
    // preview is stopped, it runs at once and nothing is stored. A handler already in the slot
    // runs first, so re-arming a timer or restarting a request under one slot stops the old one.
    void setCancellationHandler(Operation operation, CancellationHandler handler);
    // Forgets the slot's handler without running it: a pending operation that ended by itself.
    void clearCancellationHandler(Operation operation);
    // Takes the slot's handler out and runs it; an empty slot is no error.
    void cancelOperation(Operation operation);
    bool hasCancellationHandler(Operation operation) const;
    // The same for the frames of a preview job (no flow registers one).
    void setPreviewFrameCancellationHandler(qint64 frameNumber, CancellationHandler handler);
    void clearPreviewFrameCancellationHandler(qint64 frameNumber);

    // The network was lost: `generation` + 1 (every guarded reply of an earlier request is dropped
    // from now on), then every slot except the four network slots is cancelled in slot order, the
    // preview frames are stopped, and no export failure is being resolved any more. `execution`
    // is the caller's to change.
    void pauseCloudRequests();
    // Ends the preview job for good; a second call does nothing.
    void stopPreviewRequests();
    // Ends the run for good; a second call does nothing. Draws new check and local-run ids (their
    // pending callbacks see they are stale), stops an unfinished local engine job, then runs every
    // handler: general ones in the order added, then slots, then preview frames. A handler
    // registered afterwards runs at once. `execution`, `generation` and `hasFailed` are kept.
    void cancel();

    // The run has what it needs to finish: with the export job, that job finished and its result
    // is known (downloaded or on the server); a run whose jobs were not created is never ready.
    bool isReadyToFinish() const;
    // A reply of a request started at `generation` may still be applied: the run is neither
    // cancelled nor failed, executes in the cloud and has not been paused or resumed since.
    bool acceptsCloudReply(qint64 generation) const;
    // The size the result file is expected to have: the service's report, else an estimate from
    // the source's size (Model/CloudEnhanceResultFiles.h).
    qint64 expectedResultSize() const;

    // ---- State of the run --------------------------------------------------------------------
    const std::shared_ptr<CloudEnhanceModel> model;
    Execution execution = Execution::cloud;
    // Pauses and resumptions; each request captures it when it starts.
    qint64 generation = 0;
    QUuid networkCheckID = QUuid::createUuid();
    QUuid manualNetworkCheckID = QUuid::createUuid();
    std::optional<QUrl> failedNetworkURL;
    // Object-storage endpoint of the upload in progress; cleared when the upload succeeds.
    std::optional<QUrl> uploadRemoteURL;
    std::optional<QUrl> resultRemoteURL;
    // Size of the result file in bytes as the service reported it.
    std::optional<qint64> outputFileSize;
    std::optional<QUrl> previewRemoteURL;
    // Highest percentage shown so far, 0 to 100.
    qint64 displayedProgress = 0;
    bool isUploaded = false;
    bool exportCreationStarted = false;
    // Record id of a retried export record; nothing sets it, so recovery matches by object key.
    std::optional<QString> pendingRetryRecordID;
    // The engine job record that stands for the cloud run on the page; saved again when the
    // network is lost, so that the resumption can restore it.
    std::shared_ptr<QeZirozazevData> cloudData;
    // The local fallback's engine job and its progress delegate (kept alive here).
    std::shared_ptr<QeZirozazevData> localData;
    std::shared_ptr<CloudEnhanceLocalProgressDelegate> localProgressDelegate;
    QUuid localRunID = QUuid::createUuid();
    // The source file's output-size choice when the run started.
    std::shared_ptr<ImageSizeSelectItem> originalSizeItem;
    bool isLocalFinished = false;
    std::optional<QString> exportJobID;
    // Export job progress, 0 to 100, never decreasing.
    qint64 exportProgress = 0;
    ExportFollowing exportFollowing = ExportFollowing::stream;
    // A completion with a usable result link arrived, or the job finished.
    bool hasReceivedExportCompletion() const
    {
        return exportFollowing == ExportFollowing::completed || exportFollowing == ExportFollowing::finished;
    }
    // The export job is followed by polling instead of the event stream (also while a failure
    // suspected then is checked).
    bool isUsingExportTaskProgressFallback() const
    {
        return exportFollowing == ExportFollowing::polling || exportFollowing == ExportFollowing::checkingPollingFailure;
    }
    bool isResolvingExportFailure() const
    {
        return exportFollowing == ExportFollowing::checkingStreamFailure || exportFollowing == ExportFollowing::checkingPollingFailure;
    }
    bool isExportFinished() const { return exportFollowing == ExportFollowing::finished; }
    // Polling from now on, a failure check ending; a completed or finished job stays so.
    void followExportByPolling();
    // A suspected failure is checked, or that check ended: back to the stream or polling it
    // interrupted. Nothing in another state.
    void beginExportFailureCheck();
    void endExportFailureCheck();
    bool requiresExportJob = false;
    bool requiresPreviewJob = false;
    bool isPreviewFinished = false;
    bool isPreviewStopped = false;
    qint64 previewExpectedFrameCount = 60;
    QSet<qint64> previewDownloadingFrameNumbers;
    std::optional<QUrl> downloadedResultURL;
    // A new export attempt makes older stream and poll callbacks stale.
    qint64 exportAttempt = 0;
    // Polling: when the job last showed new progress or a new status (on the Dispatch clock), and
    // what it showed then. Polling that sees no change for the no-progress time-out fails the run.
    std::optional<std::chrono::steady_clock::time_point> exportPollChangedAt;
    std::optional<QString> exportPollLastStatus;
    std::optional<qint64> exportPollLastProgress;
    // Final once set.
    bool isCancelled = false;
    bool hasFailed = false;

private:
    explicit CloudEnhanceTaskContext(std::shared_ptr<CloudEnhanceModel> model);
    std::vector<CancellationHandler> takePreviewFrameHandlers();

    std::vector<CancellationHandler> m_cancellationHandlers;
    std::array<CancellationHandler, operationCount> m_operationCancellationHandlers;
    std::map<qint64, CancellationHandler> m_previewFrameCancellationHandlers;
};
