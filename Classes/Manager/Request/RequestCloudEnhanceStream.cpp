/*
 * Follows a job's progress as a stream of server-sent events and builds the request that the long
 * transfers share. Arriving bytes pass through a stateful UTF-8 decoder into the event parser, and
 * each finished event is logged and then handed to the caller. The run ends once, with an error or
 * with nullopt for success; callbacks that arrive after that are ignored.
 */
#include "Manager/Request/Request.h"

#include <QStringDecoder>

#include "Manager/Request/CloudEnhanceSSEParser.h"
#include "Utilities/QeLog.h"

namespace Request {

namespace {

// The longest silence a progress stream waits for its next bytes.
constexpr std::chrono::seconds kStreamStall{60};
// Caps a transfer as a whole, however steadily its bytes arrive; the idle timeout separately
// limits the silence between them.
constexpr std::chrono::hours kTransferLifetime{24};

// One stream's state; main thread only.
struct StreamRun {
    QString name;
    QUrl url;
    CloudEnhanceSSEParser parser;
    // Stateful: a UTF-8 character split between two reads waits for its remaining bytes.
    QStringDecoder decoder{QStringDecoder::Utf8};
    StreamEventHandler onEvent;
    StreamCompletion completion;
    // Weak because the task's callbacks hold this run; a strong pointer back could keep both
    // alive.
    std::weak_ptr<URLSessionDataTask> task;
    bool ended = false;

    void deliver(const CloudEnhanceProgressEvent& event)
    {
        logCloudEnhanceStreamEvent(name, event);
        if (onEvent)
            onEvent(event);
    }
    // The flag goes up before the caller's completion runs, so anything that triggers sees an
    // ended run. Moving the completion out allows it one call, and clearing onEvent releases what
    // the handler captured.
    void end(std::optional<Api::NetworkError> error)
    {
        ended = true;
        onEvent = nullptr;
        if (auto done = std::move(completion))
            done(std::move(error));
    }
};

} // namespace

URLRequest cloudEnhanceTransferRequest(const QUrl& url, std::chrono::seconds stall)
{
    URLRequest request;
    request.url = url;
    request.idleTimeout = stall;
    request.lifetimeLimit = kTransferLifetime;
    return request;
}

void logCloudEnhanceStreamEvent(const QString& api, const CloudEnhanceProgressEvent& event)
{
    // Only the log gets this filtered payload; deliver passes the event itself on unchanged.
    // Events whose payload comes back as "<empty>" leave no log line.
    const QString payload = cloudEnhanceSafeLogPayload(event.data.toUtf8());
    if (payload == QLatin1String("<empty>"))
        return;
    QeCloudEnhanceLogInfo(QStringLiteral("[%1] event id=%2 type=%3 data=%4")
                              .arg(api, event.id.value_or(QStringLiteral("nil")), event.event.value_or(QStringLiteral("nil")), payload));
}

CancellablePtr queryCloudEnhanceExportJobProgress(const QString& jobID, StreamEventHandler onEvent, StreamCompletion completion)
{
    return streamProgress(ApiCloudEnhance::queryExportJobProgress(jobID), std::move(onEvent), std::move(completion));
}

CancellablePtr queryCloudEnhancePreviewJobProgress(const QString& jobID, StreamEventHandler onEvent, StreamCompletion completion)
{
    return streamProgress(ApiCloudEnhance::queryPreviewJobProgress(jobID), std::move(onEvent), std::move(completion));
}

CancellablePtr streamProgress(const ApiCloudEnhance& target, StreamEventHandler onEvent, StreamCompletion completion)
{
    URLRequest request = cloudEnhanceTransferRequest(target.requestURL(), kStreamStall);
    request.method = target.method();
    request.headers = target.headers();
    // Asks caches along the way not to answer with a stored response without checking it with the
    // server, as old progress would be misleading.
    request.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-cache")));

    auto run = std::make_shared<StreamRun>();
    run->name = target.logName();
    run->url = request.url;
    run->onEvent = std::move(onEvent);
    run->completion = std::move(completion);

    auto onData = [run](const QByteArray& piece) {
        if (run->ended)
            return;
        // One piece may complete several events or none; the parser keeps an unfinished one for
        // the next call.
        const QList<CloudEnhanceProgressEvent> events = run->parser.append(run->decoder(piece));
        for (const CloudEnhanceProgressEvent& event : events)
            run->deliver(event);
        // Checked after the loop, so events returned from this piece still reach the caller before
        // the stream is given up.
        if (run->parser.overflowed() && !run->ended) {
            const QString text = QStringLiteral("The progress stream sent an event larger than 8 MiB.");
            logCloudEnhanceFailure(run->name, text);
            if (auto task = run->task.lock())
                task->cancel();
            run->end(Api::NetworkError::custom(text));
        }
    };
    auto task = URLSession::streamTask(std::move(request), onData, [run](const URLResponse& response) {
        if (run->ended)
            return;
        // A status error is handled before the decoder and parser are drained, so nothing left in
        // them is delivered as progress.
        if (response.hasAnswer() && !response.isSuccess()) {
            // The rest of the body is the server's error page, not events.
            QeCloudEnhanceLogInfo(QStringLiteral("[%1] stream completed status=%2").arg(run->name).arg(response.statusCode));
            run->end(Api::NetworkError::serverError(response.statusCode, standardReasonPhrase(response.statusCode)));
            return;
        }
        if (!response.hasAnswer()) {
            const Api::NetworkError error = cloudEnhanceTransportError(response, run->url);
            logCloudEnhanceFailure(run->name, error.message);
            run->end(error);
            return;
        }
        QString tail = run->decoder(QByteArray());
        if (!tail.isEmpty())
            for (const CloudEnhanceProgressEvent& event : run->parser.append(tail))
                run->deliver(event);
        // Delivers an event the parser still holds at the end of the stream. This must precede
        // end(), which clears the handler.
        if (auto last = run->parser.finish())
            run->deliver(*last);
        QeCloudEnhanceLogInfo(QStringLiteral("[%1] stream completed successfully").arg(run->name));
        run->end(std::nullopt);
    });
    // Stored before resume, so that the overflow branch can find the task to cancel from the first
    // piece on.
    run->task = task;
    task->resume();
    return std::make_shared<Cancellable>([task] { task->cancel(); });
}

} // namespace Request
