#pragma once
// The one HTTP client layer. Every request passes the ServerAddress gate (a placeholder or a
// refused address sends nothing), follows no redirect (a 3xx is handed back as it is), keeps Qt's
// TLS checks (no error is ever ignored), and ends when no progress was made for its idle limit,
// measured on the Dispatch clock. Completions run on the main queue. Error texts are our own and
// never carry the URL, which may hold a signed query.
//
// Thread: tasks may be made and resumed on any thread; the network work itself runs on the main
// thread's event loop.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

struct URLRequest {
    QUrl url;
    QByteArray method = "GET";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Instead of `body`: bodyFileLength bytes of this file from bodyFileOffset, read as they are
    // sent, never held whole. A file that cannot be read fails the task with CannotReadFile.
    QString bodyFilePath;
    qint64 bodyFileOffset = 0;
    qint64 bodyFileLength = 0;
    // The request ends when neither upload nor download moved for this long.
    std::chrono::milliseconds idleTimeout{30000};
    // The request ends after this long however much moves; zero: no such limit.
    std::chrono::milliseconds lifetimeLimit{0};
    // A longer answer is cut off and reported as an error.
    qint64 maxResponseBytes = 16 * 1024 * 1024;
    // When set, the body is handed over piece by piece as it arrives (with the status and headers
    // in head) instead of being collected; the completion's body is then empty. Returning false
    // cancels the request. Main thread.
    std::function<bool(const struct URLResponse& head, const QByteArray& piece)> onData;
};

struct URLResponse {
    enum class Failure {
        None,
        NotConfigured, // the address is a build's placeholder: nothing was sent
        Refused,       // the address is not one we may contact: nothing was sent
        TimedOut,
        TooLarge,
        Cancelled,
        CannotFindHost,         // the name does not resolve
        CannotConnect,          // refused
        ConnectionLost,         // closed early, or a body shorter than its announced length
        SecureConnectionFailed, // the TLS handshake failed, an untrusted certificate included
        Network,                // any other failure of the connection
        CannotReadFile,         // the request's body file could not be read
    };
    Failure failure = Failure::None;
    int statusCode = 0; // the HTTP status when an answer arrived
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers; // names in lower case
    QString errorText; // ours, for logs and windows; empty when an answer arrived

    bool hasAnswer() const { return failure == Failure::None; }
    bool isSuccess() const { return hasAnswer() && statusCode >= 200 && statusCode < 300; }
    QByteArray header(const QByteArray& lowerCaseName) const;
};

class URLSessionDataTask : public std::enable_shared_from_this<URLSessionDataTask> {
public:
    using Completion = std::function<void(const URLResponse&)>;
    using DataHandler = std::function<void(const QByteArray& piece)>;
    URLSessionDataTask(URLRequest request, Completion completion);
    // A streaming task (see URLSession::streamTask).
    URLSessionDataTask(URLRequest request, DataHandler onData, Completion completion);
    ~URLSessionDataTask();
    URLSessionDataTask(const URLSessionDataTask&) = delete;
    URLSessionDataTask& operator=(const URLSessionDataTask&) = delete;

    // Bytes done so far and the total (-1 when unknown), on the main thread; set before resume().
    using ProgressHandler = std::function<void(qint64 done, qint64 total)>;
    void setUploadProgressHandler(ProgressHandler handler);
    void setDownloadProgressHandler(ProgressHandler handler);

    // Starts the request; later calls do nothing. The task keeps itself alive until it completes,
    // this object included when a shared_ptr holds it: a caller that lets go of it still reaches
    // the running request through a weak_ptr, to pause or cancel it.
    void resume();
    // Completes with Failure::Cancelled unless already complete.
    void cancel();
    // Streaming tasks: while paused, nothing more is read from the connection, so a slow reader
    // holds the sender back instead of growing memory. Main thread.
    void setReadingPaused(bool paused);
    // The HTTP status of the answer under way, 0 before its headers. Main thread.
    int statusCode() const;

    struct Private;

private:
    std::shared_ptr<Private> d;
};

namespace URLSession {

// Makes a task (not yet started).
std::shared_ptr<URLSessionDataTask> dataTask(URLRequest request, URLSessionDataTask::Completion completion);

// Makes a streaming task (not yet started): every piece of the body goes to onData as it
// arrives, on the main thread, whatever the status, and is not kept; the completion's body is
// empty and maxResponseBytes does not apply. A piece is never delivered after the completion.
using DataHandler = URLSessionDataTask::DataHandler;
std::shared_ptr<URLSessionDataTask> streamTask(URLRequest request, DataHandler onData, URLSessionDataTask::Completion completion);

// The text shown and logged for a failure.
QString errorText(URLResponse::Failure failure);

// Tasks started and not yet completed. Tests that move a manual clock use it to move time only
// while no request's time limit is running.
int runningTaskCount();

// Bytes handed to streaming tasks' handlers so far, by every task of the process. A piece counts
// once its arrival has been taken as progress: tests that move a manual clock wait for it before
// moving time past a stream's idle limit.
qint64 streamedByteCount();

// The failure as the platform's URL-loading codes say it (-1001 timed out, -1004 cannot
// connect, ...); 0 for None.
int errorCode(URLResponse::Failure failure);

} // namespace URLSession
