#pragma once
// The cloud enhancement service's calls. Each is made on the main thread and ends with one
// completion: on the main queue after a request, or at once, inside the call, when the input is
// refused locally (then nothing is sent and the returned token does nothing). Cancelling a
// running call does not suppress its completion: it ends with `custom`. Nothing here retries.
//
// Log lines go through QeCloudEnhanceLogInfo; bodies and addresses only in the safe forms below.
#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "Manager/API/Api.h"
#include "Manager/API/ApiCloudEnhance.h"
#include "Model/CloudEnhance/CloudEnhancePreviewFrameDownloadResult.h"
#include "Model/CloudEnhance/CloudEnhanceProgressEvent.h"
#include "Model/CloudEnhance/CloudEnhanceProgressRecords.h"
#include "Model/CloudEnhance/CloudEnhanceRecords.h"

class CloudEnhanceModel;
struct S3Error;

namespace Request {

// A running call's handle. cancel() may be called more than once; only the first does anything.
class Cancellable {
public:
    Cancellable() = default;
    explicit Cancellable(std::function<void()> action) : m_action(std::move(action)) {}
    void cancel()
    {
        if (m_cancelled)
            return;
        m_cancelled = true;
        if (auto action = std::move(m_action))
            action();
    }
    bool isCancelled() const { return m_cancelled; }

private:
    std::function<void()> m_action;
    bool m_cancelled = false;
};
using CancellablePtr = std::shared_ptr<Cancellable>;

template<class T>
using Completion = std::function<void(const Api::Result<T>& result)>;

// Typed calls, one per endpoint that answers with a single reply.
CancellablePtr getCloudEnhanceSTSToken(const CloudEnhanceModel& model, Completion<CloudEnhanceSTSTokenResponse> completion);
CancellablePtr getCloudEnhanceUploadURL(const CloudEnhanceModel& model, Completion<CloudEnhanceUploadURLResponse> completion);
CancellablePtr createCloudEnhanceExportJob(const CloudEnhanceModel& model, Completion<CloudEnhanceCreateExportJobResponse> completion);
CancellablePtr createCloudEnhancePreviewJob(const CloudEnhanceModel& model, Completion<CloudEnhanceCreatePreviewJobResponse> completion);
CancellablePtr queryCloudEnhanceExportTaskProgress(const QString& jobID, int timeoutSeconds, Completion<CloudEnhanceExportTaskProgressResponse> completion);
CancellablePtr queryCloudEnhanceExportTaskProgress(const QString& jobID, Completion<CloudEnhanceExportTaskProgressResponse> completion); // 180 s
CancellablePtr queryCloudEnhanceExportJobList(Completion<CloudEnhanceExportJobListResponse> completion);
CancellablePtr retryCloudEnhanceExportJob(const QString& recordID, Completion<CloudEnhanceRetryExportJobResponse> completion);
CancellablePtr cancelCloudEnhanceExportJob(const QString& jobID, Completion<CloudEnhanceCancelExportJobResponse> completion);

// Probe: HEAD to the job-list address (with the common headers) and, when `url` differs from it
// by host, port or scheme, to `url` too; true when every probe got an HTTP answer of any status.
// Each probe waits at most 5 s. Answers once, on the main queue, also after cancel (then false).
CancellablePtr checkCloudEnhanceNetwork(const std::optional<QUrl>& url, std::function<void(bool available)> completion);
// Calls onUnavailable on the main queue for every network-path report that is not usable (the
// first report is the current state) until the token is cancelled.
CancellablePtr monitorCloudEnhanceNetwork(std::function<void()> onUnavailable);

// The executor. Sends the target through a new provider with the given stall limit; a 2xx body
// goes to `decode`, which answers the decoding failure's text or nothing; `done` gets the error.
using BodyDecoder = std::function<std::optional<QString>(const QByteArray& body)>;
CancellablePtr perform(const ApiCloudEnhance& target, int timeoutSeconds, BodyDecoder decode,
                       std::function<void(std::optional<Api::NetworkError> error)> done);

// Object-storage upload of the model's file with the temporary credentials of `token`, in
// resumable parts: a later upload of the same unchanged file to the same key sends only the parts
// missing. A missing, unreadable or empty file, a blank endpoint or a record folder that cannot be
// made fail at once, inside the call. Progress (0 to 1) and the completion come on the main
// queue; a cancel still completes, with `custom`.
using Completion0 = std::function<void(std::optional<Api::NetworkError> error)>;
CancellablePtr uploadCloudEnhanceFile(const CloudEnhanceModel& model, const CloudEnhanceSTSTokenResponse& token,
                                      std::function<void(double fraction)> progress, Completion0 completion);
// The whole file in one PUT to the reply's signed address, with exactly the reply's headers.
CancellablePtr uploadCloudEnhanceFile(const CloudEnhanceModel& model, const CloudEnhanceUploadURLResponse& reply,
                                      std::function<void(double fraction)> progress, Completion0 completion);
// "CloudEnhanceOSSUploadRecords" in the caches folder (0700), made with its parents; nothing, with
// the file system's text in `error`, when it cannot be made.
std::optional<QString> cloudEnhanceOSSRecordDirectory(QString* error = nullptr);
Api::NetworkError cloudEnhanceOSSError(const S3Error& error, const QUrl& endpoint);
// The last logged percentage of a transfer, -10 at first so that the first report is logged.
struct ProgressCell {
    int lastLogged = -10;
    // The percentage to log for this fraction (100, or 10 points past the last), else nothing.
    std::optional<int> step(double fraction);
};
// One report of an upload's progress: the fraction to `progress`, and "[<label>] progress=N%
// sent=S expected=T" logged every 10 points and at the end. Nothing while the total is unknown.
void reportCloudEnhanceUploadProgress(ProgressCell& cell, const std::function<void(double)>& progress, const QString& label, qint64 sent, qint64 total);
// Parts of 20 MiB unless a test makes them smaller.
void setCloudEnhanceUploadPartSize(qint64 bytes);

// Result downloads; success carries the destination path. Both stream into a hidden partial file
// beside the destination, so a failure, cut or cancel leaves the destination as it was and
// removes the partial. The plain download (the flow's own cache) then replaces the destination
// and makes its parent folders; an empty 2xx body still leaves its empty file and fails. The
// direct download (a folder the user chose) never replaces a file: a taken name fails at the
// end with the file system's text. It checks the byte count against `expectedSize` when that is
// above 0, ends at once on the first byte beyond it, and writes on its own serial queue with at
// most 8 MiB waiting (reading pauses beyond that). Completions on the main queue, except the
// direct download's refusals before any request, which complete inside the call.
CancellablePtr downloadCloudEnhanceResult(const QUrl& from, const QString& to, double timeoutSeconds,
                                          std::function<void(double fraction)> progress, Completion<QString> completion);
CancellablePtr downloadCloudEnhanceResultDirectly(const QUrl& from, const QString& to, std::optional<qint64> expectedSize,
                                                  std::function<void(double fraction)> progress, Completion<QString> completion);
// Writes all of `bytes` to `fd`, repeating after a signal; 0, else the errno (EIO for a write that
// took nothing).
int writeCloudEnhanceDownloadChunk(const QByteArray& bytes, int fd);
// Tests: the chunk writer of direct downloads (empty: writeCloudEnhanceDownloadChunk).
void setCloudEnhanceDownloadChunkWriter(std::function<int(const QByteArray& bytes, int fd)> writer);

// Both images of one preview frame, in parallel, each named by the frame number ("%04d") and
// its address's extension ("png" without one), replacing an older file of that name. One
// completion on the main queue when both are on disk and not empty, or at the first failure
// (which cancels the other); none after cancel. A frame number below 1 or a folder that cannot
// be made completes inside the call.
CancellablePtr downloadCloudEnhancePreviewFrame(const QUrl& decodedURL, const QUrl& enhancedURL, qint64 frameNumber,
                                                const QString& decodedFolder, const QString& enhancedFolder,
                                                Completion<CloudEnhancePreviewFrameDownloadResult> completion);

// Transfers (uploads, downloads, event streams): the request ends when no byte moved for `stall`
// (an hour unless said otherwise) and after a day whatever moves.
URLRequest cloudEnhanceTransferRequest(const QUrl& url, std::chrono::seconds stall = std::chrono::seconds(3600));

// Progress streams. Each event goes to onEvent on the main queue, in stream order; the completion
// runs once after the last event: nothing on success, else the failure (a status outside 2xx as
// `serverError` with its reason phrase, a lost or silent connection as `connectionError`, a
// cancel or an event block past 8 MiB as `custom`). Reading stops at the completion.
using StreamEventHandler = std::function<void(const CloudEnhanceProgressEvent& event)>;
using StreamCompletion = Completion0;
CancellablePtr queryCloudEnhanceExportJobProgress(const QString& jobID, StreamEventHandler onEvent, StreamCompletion completion);
CancellablePtr queryCloudEnhancePreviewJobProgress(const QString& jobID, StreamEventHandler onEvent, StreamCompletion completion);
CancellablePtr streamProgress(const ApiCloudEnhance& target, StreamEventHandler onEvent, StreamCompletion completion);
// One line per event with data; an event with empty data is not logged.
void logCloudEnhanceStreamEvent(const QString& api, const CloudEnhanceProgressEvent& event);

// The repaired video's technical values, sealed in the image-expansion client's envelope under
// its key and posted to the web API. An empty map completes with success and an empty map; a
// value JSON cannot carry exactly (NaN, a date, bytes, ...) completes with `custom("Video
// metadata is not valid JSON")`, a refused seal with `custom("Video metadata encryption
// failed")`: these three complete inside the call, on the calling thread, send nothing and return
// a token that does nothing. A sent request completes once, on the main queue: a status outside
// 2xx as `serverError` with the reason phrase (the body unread), a request that got no answer as
// `custom` with the request layer's text, a 2xx body that does not open to a JSON object as
// `decodingError`, else success with that object. Any thread; nothing is retried or kept.
CancellablePtr uploadVideoInfo(const QVariantMap& metadata, Completion<QVariantMap> completion);

bool isCloudEnhanceConnectionError(const Api::NetworkError& error);
// Lower-case phrase for a status ("not found"), or its class for an unlisted one.
QString standardReasonPhrase(int status);
// `serverError` with the body's "message", "msg" or "error", else the reason phrase.
Api::NetworkError serverError(int status, const QByteArray& body);
// `connectionError` (with the request's address) for a failed connection, time-out, unknown or
// placeholder host; `custom` for cancellation, a refused address and anything else.
Api::NetworkError cloudEnhanceTransportError(const URLResponse& response, const QUrl& requestURL);

// Safe forms for log lines: credential-like members become "<redacted>", addresses lose user
// info, query and fragment.
QString cloudEnhanceSafeLogPayload(const QByteArray& body);
QString cloudEnhanceSafeLogURL(const QString& url);
// A free text (an error's message, a server's echo): JSON as the payload form; addresses inside it
// in the safe form; credential-like "name=value" pairs and bearer values "<redacted>".
QString cloudEnhanceSafeLogText(const QString& text);
QJsonValue cloudEnhanceRedactedJSONObject(const QJsonValue& value);
void logCloudEnhanceResponse(const QString& api, int status, const QByteArray& body);
void logCloudEnhanceFailure(const QString& api, const QString& error);

} // namespace Request
