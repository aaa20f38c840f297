#include "URLSession.h"

#include <algorithm>
#include <atomic>

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include "Dispatch.h"
#include "ServerAddress.h"

QByteArray URLResponse::header(const QByteArray& lowerCaseName) const
{
    for (const auto& pair : headers) {
        if (pair.first == lowerCaseName)
            return pair.second;
    }
    return {};
}

namespace {

constexpr qint64 kStreamReadBuffer = 1024 * 1024;

// Lives on the main thread for the rest of the process.
QNetworkAccessManager& networkManager()
{
    static auto* manager = [] {
        auto* m = new QNetworkAccessManager;
        m->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        m->setAutoDeleteReplies(false);
        return m;
    }();
    return *manager;
}

// A window of a file as a request body: read as the socket takes it, so a large part never sits
// in memory. Seekable, so that the network layer can rewind it.
class FileRangeDevice : public QIODevice {
public:
    FileRangeDevice(const QString& path, qint64 offset, qint64 length) : m_file(path), m_offset(offset), m_length(length) {}
    bool openRange()
    {
        if (!m_file.open(QIODevice::ReadOnly) || m_file.size() < m_offset + m_length || !m_file.seek(m_offset))
            return false;
        return open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_length; }
    bool seek(qint64 pos) override
    {
        if (pos < 0 || pos > m_length || !m_file.seek(m_offset + pos))
            return false;
        return QIODevice::seek(pos);
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 left = m_length - (m_file.pos() - m_offset);
        if (left <= 0)
            return 0;
        return m_file.read(data, std::min(maxSize, left));
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QFile m_file;
    qint64 m_offset;
    qint64 m_length;
};

// Errors below 200 are the connection's (refused, closed early, TLS, timeouts of the system);
// above, Qt only names the HTTP status, which is handed back as an answer.
bool isTransportError(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && int(error) < 200;
}

URLResponse::Failure transportFailure(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::HostNotFoundError:
        return URLResponse::Failure::CannotFindHost;
    case QNetworkReply::ConnectionRefusedError:
        return URLResponse::Failure::CannotConnect;
    case QNetworkReply::RemoteHostClosedError:
        return URLResponse::Failure::ConnectionLost;
    case QNetworkReply::SslHandshakeFailedError:
        return URLResponse::Failure::SecureConnectionFailed;
    default:
        return URLResponse::Failure::Network;
    }
}

// A body shorter than the length its headers announced was cut off on the way. A HEAD answer,
// 204 and 304 announce a length they do not carry; a compressed body is counted after Qt
// unpacked it, so its announced length says nothing.
bool isCutShort(const QNetworkReply& reply, int status, const QByteArray& method, qint64 received)
{
    if (method == "HEAD" || status == 204 || status == 304 || (status >= 100 && status < 200))
        return false;
    const QByteArray encoding = reply.rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity")
        return false;
    bool ok = false;
    const qint64 announced = reply.header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    return ok && received < announced;
}

} // namespace

// Tasks started and not yet finished (all on the main thread; read from anywhere).
std::atomic<int> g_runningTasks{0};
std::atomic<qint64> g_streamedBytes{0};

struct URLSessionDataTask::Private : std::enable_shared_from_this<URLSessionDataTask::Private> {
    URLRequest request;
    Completion completion;
    // Main thread only from here on.
    bool started = false;
    bool done = false;
    QPointer<QNetworkReply> reply;
    QByteArray received;
    URLSession::DataHandler onData; // set: a streaming task
    URLSessionDataTask::ProgressHandler onUploadProgress;
    URLSessionDataTask::ProgressHandler onDownloadProgress;
    qint64 streamed = 0;
    bool readingPaused = false;
    qint64 receivedBytes = 0; // what a collecting task took so far
    DispatchTime lastProgress{};
    std::shared_ptr<Private> self; // keeps the task alive while it runs
    std::shared_ptr<URLSessionDataTask> owner; // and the object its caller was given
    bool counted = false;          // in g_runningTasks

    void start();
    void watchIdle(std::chrono::milliseconds wait);
    void onFinished();
    void fail(URLResponse::Failure failure)
    {
        URLResponse response;
        response.failure = failure;
        response.errorText = URLSession::errorText(failure);
        finish(response);
    }
    void finish(const URLResponse& response)
    {
        if (done)
            return;
        done = true;
        if (counted) {
            counted = false;
            --g_runningTasks;
        }
        if (QNetworkReply* r = reply) {
            QObject::disconnect(r, nullptr, nullptr, nullptr);
            r->abort();
            r->deleteLater();
        }
        auto keep = std::move(self);
        auto keepOwner = std::move(owner);
        if (completion)
            completion(response);
        completion = nullptr;
    }
    void progressed() { lastProgress = DispatchClock::current().now(); }
    // Hands what the reply holds to onData unless paused; the handler may cancel or pause.
    void deliverStreamed()
    {
        auto keep = shared_from_this();
        while (!done && !readingPaused && reply && reply->bytesAvailable() > 0) {
            // Asking for what is there, not for the buffer's size: a piece then holds only its
            // bytes (often the reply's own block, handed over without a copy), not a fresh
            // megabyte each.
            const QByteArray piece = reply->read(std::min(reply->bytesAvailable(), kStreamReadBuffer));
            if (piece.isEmpty())
                break;
            streamed += piece.size();
            g_streamedBytes += piece.size();
            onData(piece);
        }
    }
    // Takes what arrived: collected, or handed to the request's onData. False once the task failed.
    bool take(const QByteArray& piece)
    {
        receivedBytes += piece.size();
        if (receivedBytes > request.maxResponseBytes) {
            fail(URLResponse::Failure::TooLarge);
            return false;
        }
        if (!request.onData) {
            received += piece;
            return true;
        }
        if (piece.isEmpty())
            return true;
        if (!request.onData(head(), piece)) {
            fail(URLResponse::Failure::Cancelled);
            return false;
        }
        return true;
    }
    URLResponse head() const
    {
        URLResponse response;
        if (QNetworkReply* r = reply) {
            response.statusCode = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            for (const auto& pair : r->rawHeaderPairs())
                response.headers.append({pair.first.toLower(), pair.second});
        }
        return response;
    }
};

void URLSessionDataTask::Private::start()
{
    if (started || done)
        return;
    started = true;
    self = shared_from_this();
    counted = true;
    ++g_runningTasks;
    if (ServerAddress::isPlaceholder(request.url)) {
        fail(URLResponse::Failure::NotConfigured);
        return;
    }
    if (!ServerAddress::isUsable(request.url)) {
        fail(URLResponse::Failure::Refused);
        return;
    }
    QNetworkRequest networkRequest(request.url);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    for (const auto& header : request.headers)
        networkRequest.setRawHeader(header.first, header.second);
    QNetworkReply* r = nullptr;
    if (!request.bodyFilePath.isEmpty()) {
        auto* device = new FileRangeDevice(request.bodyFilePath, request.bodyFileOffset, request.bodyFileLength);
        if (!device->openRange()) {
            delete device;
            fail(URLResponse::Failure::CannotReadFile);
            return;
        }
        networkRequest.setHeader(QNetworkRequest::ContentLengthHeader, request.bodyFileLength);
        r = networkManager().sendCustomRequest(networkRequest, request.method, device);
        device->setParent(r);
    } else if (request.method == "HEAD") {
        // Qt knows a HEAD answer has no body only when the request is made as a HEAD.
        r = networkManager().head(networkRequest);
    } else {
        r = networkManager().sendCustomRequest(networkRequest, request.method, request.body);
    }
    reply = r;
    progressed();
    std::weak_ptr<Private> weak = weak_from_this();
    auto onProgress = [weak] {
        if (auto p = weak.lock())
            p->progressed();
    };
    QObject::connect(r, &QNetworkReply::uploadProgress, r, onProgress);
    QObject::connect(r, &QNetworkReply::uploadProgress, r, [weak](qint64 done, qint64 total) {
        if (auto p = weak.lock(); p && !p->done && p->onUploadProgress && (done > 0 || total > 0))
            p->onUploadProgress(done, total);
    });
    QObject::connect(r, &QNetworkReply::downloadProgress, r, [weak](qint64 done, qint64 total) {
        if (auto p = weak.lock(); p && !p->done && p->onDownloadProgress)
            p->onDownloadProgress(done, total);
    });
    QObject::connect(r, &QNetworkReply::metaDataChanged, r, onProgress);
    if (onData) {
        // Bounded, so that a paused reader stops the socket rather than Qt's buffer growing.
        // Qt hands the limit to its HTTP thread only once that thread holds the request, which
        // it starts from an event already posted: a limit set now alone is lost there and the
        // whole body is read. Given again from the next event, it follows the start on that
        // thread and arrives before any answer is read, on a new or a kept-alive connection
        // alike; once more when the head arrives, in case the start came late.
        r->setReadBufferSize(kStreamReadBuffer);
        const auto limit = [r] { r->setReadBufferSize(kStreamReadBuffer); };
        QMetaObject::invokeMethod(r, limit, Qt::QueuedConnection);
        QObject::connect(r, &QNetworkReply::metaDataChanged, r, limit);
    }
    QObject::connect(r, &QNetworkReply::readyRead, r, [weak] {
        auto p = weak.lock();
        if (!p || p->done || !p->reply)
            return;
        p->progressed();
        if (p->onData) {
            p->deliverStreamed();
            return;
        }
        p->take(p->reply->readAll());
    });
    QObject::connect(r, &QNetworkReply::finished, r, [weak] {
        if (auto p = weak.lock())
            p->onFinished();
    });
    watchIdle(request.idleTimeout);
    if (request.lifetimeLimit.count() > 0) {
        std::weak_ptr<Private> weakSelf = weak_from_this();
        DispatchQueue::main().asyncAfter(request.lifetimeLimit, [weakSelf] {
            if (auto p = weakSelf.lock(); p && !p->done)
                p->fail(URLResponse::Failure::TimedOut);
        });
    }
}

void URLSessionDataTask::Private::watchIdle(std::chrono::milliseconds wait)
{
    std::weak_ptr<Private> weak = weak_from_this();
    DispatchQueue::main().asyncAfter(std::max(wait, std::chrono::milliseconds(1)), [weak] {
        auto p = weak.lock();
        if (!p || p->done)
            return;
        const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(DispatchClock::current().now() - p->lastProgress);
        if (idle >= p->request.idleTimeout)
            p->fail(URLResponse::Failure::TimedOut);
        else
            p->watchIdle(p->request.idleTimeout - idle);
    });
}

void URLSessionDataTask::Private::onFinished()
{
    QNetworkReply* r = reply;
    if (done || !r)
        return;
    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isTransportError(r->error()) || !status.isValid()) {
        fail(transportFailure(r->error()));
        return;
    }
    if (onData) {
        // A paused reader still gets the rest: the body is complete and holds no more than the
        // read buffer.
        readingPaused = false;
        deliverStreamed();
        if (done)
            return;
    } else if (!take(r->readAll())) {
        return;
    }
    if (isCutShort(*r, status.toInt(), request.method, onData ? streamed : receivedBytes)) {
        fail(URLResponse::Failure::ConnectionLost);
        return;
    }
    URLResponse response;
    response.statusCode = status.toInt();
    response.body = received;
    for (const auto& pair : r->rawHeaderPairs())
        response.headers.append({pair.first.toLower(), pair.second});
    finish(response);
}

URLSessionDataTask::URLSessionDataTask(URLRequest request, Completion completion)
    : d(std::make_shared<Private>())
{
    d->request = std::move(request);
    d->completion = std::move(completion);
}

URLSessionDataTask::URLSessionDataTask(URLRequest request, DataHandler onData, Completion completion)
    : URLSessionDataTask(std::move(request), std::move(completion))
{
    d->onData = std::move(onData);
}

URLSessionDataTask::~URLSessionDataTask() = default;

void URLSessionDataTask::resume()
{
    // Even a refusal completes later, never inside resume().
    std::shared_ptr<Private> p = d;
    DispatchQueue::main().async([p, owner = weak_from_this().lock()] {
        if (!p->started && !p->done)
            p->owner = owner;
        p->start();
    });
}

void URLSessionDataTask::setUploadProgressHandler(ProgressHandler handler)
{
    d->onUploadProgress = std::move(handler);
}

void URLSessionDataTask::setDownloadProgressHandler(ProgressHandler handler)
{
    d->onDownloadProgress = std::move(handler);
}

int URLSessionDataTask::statusCode() const
{
    QNetworkReply* r = d->reply;
    return r ? r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
}

void URLSessionDataTask::setReadingPaused(bool paused)
{
    if (d->readingPaused == paused)
        return;
    d->readingPaused = paused;
    if (!paused && d->onData && d->reply) {
        // Bytes that arrived while paused raise no new readyRead: hand them over now.
        std::weak_ptr<Private> weak = d;
        DispatchQueue::main().async([weak] {
            if (auto p = weak.lock(); p && !p->done && p->reply) {
                p->progressed();
                p->deliverStreamed();
            }
        });
    }
}

void URLSessionDataTask::cancel()
{
    std::shared_ptr<Private> p = d;
    DispatchQueue::main().async([p] {
        if (!p->done && p->started)
            p->fail(URLResponse::Failure::Cancelled);
        else if (!p->started) {
            p->started = true;
            p->self = p;
            p->fail(URLResponse::Failure::Cancelled);
        }
    });
}

namespace URLSession {

std::shared_ptr<URLSessionDataTask> dataTask(URLRequest request, URLSessionDataTask::Completion completion)
{
    return std::make_shared<URLSessionDataTask>(std::move(request), std::move(completion));
}

std::shared_ptr<URLSessionDataTask> streamTask(URLRequest request, DataHandler onData, URLSessionDataTask::Completion completion)
{
    return std::make_shared<URLSessionDataTask>(std::move(request), std::move(onData), std::move(completion));
}

QString errorText(URLResponse::Failure failure)
{
    switch (failure) {
    case URLResponse::Failure::None:
        return {};
    case URLResponse::Failure::NotConfigured:
        return QStringLiteral("No server is configured for this service.");
    case URLResponse::Failure::Refused:
        return QStringLiteral("The service's address is not allowed.");
    case URLResponse::Failure::TimedOut:
        return QStringLiteral("The service did not answer in time.");
    case URLResponse::Failure::TooLarge:
        return QStringLiteral("The service's answer was too large.");
    case URLResponse::Failure::Cancelled:
        return QStringLiteral("The request was cancelled.");
    case URLResponse::Failure::CannotFindHost:
        return QStringLiteral("The service's host could not be found.");
    case URLResponse::Failure::CannotConnect:
        return QStringLiteral("Could not connect to the service.");
    case URLResponse::Failure::ConnectionLost:
        return QStringLiteral("The connection to the service was lost.");
    case URLResponse::Failure::SecureConnectionFailed:
        return QStringLiteral("A secure connection to the service could not be made.");
    case URLResponse::Failure::Network:
        return QStringLiteral("The service could not be reached.");
    case URLResponse::Failure::CannotReadFile:
        return QStringLiteral("The file to send could not be read.");
    }
    return {};
}

int runningTaskCount()
{
    return g_runningTasks.load();
}

qint64 streamedByteCount()
{
    return g_streamedBytes.load();
}

int errorCode(URLResponse::Failure failure)
{
    switch (failure) {
    case URLResponse::Failure::None:
        return 0;
    case URLResponse::Failure::NotConfigured: // no lookup: the host names nothing
    case URLResponse::Failure::CannotFindHost:
        return -1003;
    case URLResponse::Failure::Refused: // an insecure or foreign address
        return -1022;
    case URLResponse::Failure::TimedOut:
        return -1001;
    case URLResponse::Failure::CannotConnect:
        return -1004;
    case URLResponse::Failure::ConnectionLost:
    case URLResponse::Failure::Network: // another broken connection
        return -1005;
    case URLResponse::Failure::SecureConnectionFailed:
        return -1200;
    case URLResponse::Failure::TooLarge:
        return -1103;
    case URLResponse::Failure::Cancelled:
        return -999;
    case URLResponse::Failure::CannotReadFile: // the body to send could not be read
        return -1102;
    }
    return 0;
}

} // namespace URLSession
