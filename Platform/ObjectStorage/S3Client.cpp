/*
 * Uploads one file to S3 in parts and can pick up a stopped upload from a record kept on disk.
 * S3Client holds the settings and builds object URLs; the work happens in S3UploadTask::Private,
 * which goes through start, initiate (skipped when a matching record exists), beginParts, pump and
 * complete. Each request passes through send, which signs it, repeats it when that may help and
 * hands over the final reply. Parts are hashed on a private thread pool, and the hashes return to
 * the main queue before shared state is touched. Success, failure and cancellation all end in
 * finish.
 */
#include "ObjectStorage/S3Client.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMap>
#include <QThreadPool>
#include <QXmlStreamReader>

#include "Dispatch.h"
#include "ObjectStorage/S3UploadRecord.h"

namespace {

// Upper bound of one read, so a hashing thread holds at most 1 MiB of the file however large the
// part is.
constexpr qint64 kHashBlock = 1024 * 1024;

// The text of the first element of that name, or nothing.
std::optional<QString> xmlText(const QByteArray& body, const QString& name)
{
    // Elements are searched at any depth and compared without their namespace prefix, so the
    // namespace S3 declares on the root does not matter.
    QXmlStreamReader xml(body);
    while (!xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == name)
            return xml.readElementText();
    }
    return std::nullopt;
}

// Looks at the root element only. It is needed beside the status check because an error can arrive
// under a success status; an empty or non-XML body gives false.
bool isErrorDocument(const QByteArray& body)
{
    QXmlStreamReader xml(body);
    return xml.readNextStartElement() && xml.name() == QLatin1String("Error");
}

// Turns a reply that did arrive into an error. The code is the HTTP status even when the failure
// was found only in the body, so a completion answered with 200 and an Error document is reported
// as Server code 200. Without a Code element the message falls back to the status, for example
// "HTTP status 503".
S3Error serverError(const URLResponse& response)
{
    S3Error error;
    error.domain = S3Error::Domain::Server;
    error.code = response.statusCode;
    const auto code = xmlText(response.body, QStringLiteral("Code"));
    const auto message = xmlText(response.body, QStringLiteral("Message"));
    error.message = code ? *code + QStringLiteral(": ") + message.value_or(QString()) : QStringLiteral("HTTP status %1").arg(response.statusCode);
    error.requestId = QString::fromLatin1(response.header("x-amz-request-id"));
    if (error.requestId.isEmpty())
        error.requestId = xmlText(response.body, QStringLiteral("RequestId")).value_or(QString());
    return error;
}

// Leaves the domain at its default, Client. A timeout and a lost connection share kNoResponse, and
// failures not listed here become kNetworkFailure; the response kept in underlying still tells
// them apart.
S3Error transportError(const URLResponse& response)
{
    S3Error error;
    switch (response.failure) {
    case URLResponse::Failure::Cancelled:
        error.code = S3Error::kCancelled;
        break;
    case URLResponse::Failure::TimedOut:
    case URLResponse::Failure::ConnectionLost:
        error.code = S3Error::kNoResponse;
        break;
    case URLResponse::Failure::CannotReadFile:
        error.code = S3Error::kFileUnreadable;
        break;
    default:
        error.code = S3Error::kNetworkFailure;
        break;
    }
    error.message = response.errorText.isEmpty() ? URLSession::errorText(response.failure) : response.errorText;
    error.underlying = response;
    return error;
}

S3Error clientError(int code, const QString& message)
{
    S3Error error;
    error.code = code;
    error.message = message;
    return error;
}

// SHA-256 of a window of a file, read in blocks; nothing when the file cannot be read whole.
std::optional<QByteArray> hashRange(const QString& path, qint64 offset, qint64 length)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The block is never empty, even for the zero-length part of an empty file; the loop is then
    // skipped and the result is the hash of no bytes.
    QByteArray block(qsizetype(std::min(kHashBlock, std::max<qint64>(length, 1))), Qt::Uninitialized);
    qint64 left = length;
    while (left > 0) {
        const qint64 got = file.read(block.data(), std::min<qint64>(left, block.size()));
        // Zero here means the file ended before the window did, for instance because it was
        // shortened meanwhile, so a partial hash is not returned.
        if (got <= 0)
            return std::nullopt;
        hash.addData(QByteArrayView(block.constData(), got));
        left -= got;
    }
    return hash.result().toHex();
}

// One request as a plain value, so that send can keep a copy and repeat it. payloadSHA256 must
// belong to exactly the bytes named by body, or by bodyFile with its range, because it is part of
// the signature.
struct Call {
    QByteArray method;
    QString bucket;
    QString key;
    QList<QPair<QString, QString>> query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QString bodyFile; // with the range below, instead of body
    qint64 offset = 0;
    qint64 length = 0;
    QByteArray payloadSHA256;
};

} // namespace

S3Client::S3Client(QUrl endpoint, S3Credentials credentials, Configuration configuration)
    : m_endpoint(std::move(endpoint)), m_credentials(std::move(credentials)), m_configuration(configuration)
{
}

// Replaces the path and query of the endpoint and keeps its scheme and port. Bucket "photos" and
// key "a b.txt" give the path /photos/a%20b.txt on localhost; on a named host, "photos." goes
// before the host and the path is /a%20b.txt.
QUrl S3Client::objectURL(const QString& bucket, const QString& key) const
{
    QUrl url = m_endpoint;
    const QString host = url.host();
    const bool pathStyle = !QHostAddress(host).isNull() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
    QString path = QStringLiteral("/") + key;
    if (pathStyle)
        path = QStringLiteral("/") + bucket + path;
    else
        url.setHost(bucket + QLatin1Char('.') + host);
    // Encoded by the signer's own function, so that the path sent and the path signed have the
    // same escapes.
    url.setPath(QString::fromLatin1(S3Signer::uriEncode(path, true)), QUrl::StrictMode);
    url.setQuery(QString());
    return url;
}

// The state of one upload. It holds a copy of the client, so a later setRegion on the caller's
// object does not reach an upload already made.
struct S3UploadTask::Private : std::enable_shared_from_this<S3UploadTask::Private> {
    S3Client client;
    S3Client::UploadRequest request;
    S3Client::ProgressHandler progress;
    S3Client::Completion completion;

    // Main thread only.
    QString recordPath;
    S3UploadRecord record;
    qint64 fileSize = 0;
    int partCount = 0;
    QList<int> pending;
    // Bytes sent so far of each part on its way, by part number; an entry goes when the part is
    // stored and counted in completedBytes.
    QMap<int, qint64> inFlightSent;
    QMap<qint64, std::shared_ptr<URLSessionDataTask>> running;
    qint64 nextCallId = 0;
    qint64 completedBytes = 0;
    // Highest total handed to the progress handler, which keeps the reported figure from falling
    // when a part is sent again.
    qint64 reportedTotal = 0;
    // Parts taken from pending and not yet stored, counted from the start of their hashing and not
    // just while they are sent.
    int active = 0;
    bool finished = false;
    // Deliberate cycle that keeps the upload alive when the caller drops its S3UploadTask; finish
    // breaks it.
    std::shared_ptr<Private> self;
    std::unique_ptr<QThreadPool> pool = std::make_unique<QThreadPool>();

    Private(S3Client c, S3Client::UploadRequest r, S3Client::ProgressHandler p, S3Client::Completion done)
        : client(std::move(c)), request(std::move(r)), progress(std::move(p)), completion(std::move(done))
    {
        pool->setMaxThreadCount(std::max(1, request.threadCount));
    }

    // Numbers start at 1 and only the last part may be shorter: 50 MiB cut by 20 MiB gives 20, 20
    // and 10.
    qint64 partLength(int number) const { return std::min(request.partSize, fileSize - qint64(number - 1) * request.partSize); }

    void start();
    void initiate();
    void beginParts();
    void pump();
    void sendPart(int number, const QByteArray& sha256);
    void complete();
    void send(const Call& call, int attempt, std::function<void(const URLResponse&)> done, std::function<void(qint64)> sent = {});
    void report();
    void finish(const S3Client::Result& result);
    void fail(const S3Error& error) { finish(error); }
};

// Builds, signs and starts one request; attempt counts from 0, so maxRetries of 3 allows four
// sends in all. A repeat goes through here again and so gets a fresh time and signature. done runs
// only while the upload is unfinished and held by a strong pointer, which is why the callers'
// handlers may capture a bare this.
void S3UploadTask::Private::send(const Call& call, int attempt, std::function<void(const URLResponse&)> done, std::function<void(qint64)> sent)
{
    URLRequest r;
    r.url = client.objectURL(call.bucket, call.key);
    QStringList queryParts;
    // A key without value is sent bare, as in "uploads", while the canonical request writes it as
    // "uploads=", the form Signature Version 4 asks for.
    for (const auto& [key, value] : call.query)
        queryParts.append(QString::fromLatin1(S3Signer::uriEncode(key, false) + (value.isEmpty() ? QByteArray() : '=' + S3Signer::uriEncode(value, false))));
    if (!queryParts.isEmpty())
        r.url.setQuery(queryParts.join(QLatin1Char('&')), QUrl::StrictMode);
    r.method = call.method;
    r.idleTimeout = client.m_configuration.requestTimeout;
    r.lifetimeLimit = client.m_configuration.resourceTimeout;
    r.body = call.body;
    r.bodyFilePath = call.bodyFile;
    r.bodyFileOffset = call.offset;
    r.bodyFileLength = call.length;

    // The host is signed with its port when the URL names one, because the signature must match
    // the Host header that goes out with the request.
    QByteArray host = r.url.host(QUrl::FullyEncoded).toLatin1();
    if (r.url.port() >= 0)
        host += ':' + QByteArray::number(r.url.port());
    // The signer encodes the path itself, so it must get the decoded one; an encoded path would
    // turn %20 into %2520 and the signature would not match.
    S3Signer::Request toSign{call.method, r.url.path(QUrl::FullyDecoded), call.query, call.headers, call.payloadSHA256};
    toSign.headers.append({"host", host});
    r.headers = call.headers + S3Signer::sign(toSign, client.m_credentials, client.m_region, QDateTime::currentDateTimeUtc());

    const qint64 id = nextCallId++;
    std::weak_ptr<Private> weak = weak_from_this();
    auto task = URLSession::dataTask(std::move(r), [weak, id, call, attempt, done, sent](const URLResponse& response) {
        auto p = weak.lock();
        if (!p || p->finished)
            return;
        p->running.remove(id);
        // A cancellation or an unreadable file would not get better by repeating. A reply below
        // 500 goes straight to done, since the server has decided.
        const bool noAnswer = !response.hasAnswer() && response.failure != URLResponse::Failure::Cancelled
            && response.failure != URLResponse::Failure::CannotReadFile;
        if ((noAnswer || (response.hasAnswer() && response.statusCode >= 500)) && attempt < p->client.m_configuration.maxRetries) {
            // Takes back the bytes of the lost attempt; otherwise they would be counted on top of
            // the parts still moving.
            if (sent)
                sent(0);
            p->send(call, attempt + 1, done, sent);
            return;
        }
        done(response);
    });
    if (sent)
        task->setUploadProgressHandler([sent](qint64 bytes, qint64) { sent(bytes); });
    // Registered before it is resumed, so the reply finds its entry to remove and finish can
    // cancel it.
    running.insert(id, task);
    task->resume();
}

void S3UploadTask::Private::start()
{
    if (finished)
        return;
    // Opening the file as a trial reports a missing or unreadable one, or a folder, before
    // anything is asked of the server.
    const QFileInfo info(request.filePath);
    QFile probe(request.filePath);
    if (!info.isFile() || !probe.open(QIODevice::ReadOnly)) {
        fail(clientError(S3Error::kFileUnreadable, QStringLiteral("The file to upload cannot be read.")));
        return;
    }
    fileSize = info.size();
    // Rounds up, and gives an empty file one part of zero length. partSize must be above zero. 50
    // MiB in parts of 20 MiB makes 3.
    partCount = int(std::max<qint64>(1, (fileSize + request.partSize - 1) / request.partSize));
    recordPath = S3UploadRecord::pathFor(request.recordDirectory, request.bucket, request.key, info.absoluteFilePath());
    const QDateTime modified = info.lastModified().toUTC();
    // An upload that ended a moment ago may still have its last record on the way to the disk.
    S3UploadRecord::waitForPendingWrites();
    if (auto previous = S3UploadRecord::load(recordPath)) {
        if (previous->bucket == request.bucket && previous->key == request.key
            && previous->describes(info.absoluteFilePath(), fileSize, modified, request.partSize)) {
            record = *previous;
            beginParts();
            return;
        }
    }
    // Queued ahead of the save in initiate on the same single thread, so the removal cannot hit
    // the new record.
    S3UploadRecord::removeLater(recordPath);
    record = S3UploadRecord{request.bucket, request.key, {}, info.absoluteFilePath(), fileSize, modified.toMSecsSinceEpoch(), request.partSize, {}};
    initiate();
}

// Asks S3 for a new multipart upload and keeps the UploadId that every part and the completion
// must name.
void S3UploadTask::Private::initiate()
{
    Call call{"POST", request.bucket, request.key, {{QStringLiteral("uploads"), QString()}}, {}, {}, {}, 0, 0, S3Signer::sha256Hex({})};
    if (!request.contentType.isEmpty())
        call.headers.append({"Content-Type", request.contentType.toUtf8()});
    send(call, 0, [this](const URLResponse& response) {
        if (!response.hasAnswer())
            return fail(transportError(response));
        if (!response.isSuccess() || isErrorDocument(response.body))
            return fail(serverError(response));
        const auto uploadId = xmlText(response.body, QStringLiteral("UploadId"));
        if (!uploadId || uploadId->isEmpty())
            return fail(clientError(S3Error::kInvalidReply, QStringLiteral("The storage server named no upload.")));
        record.uploadId = *uploadId;
        // Saved before the first part goes out, so even an upload stopped right away can be
        // continued under this id.
        record.saveLater(recordPath);
        beginParts();
    });
}

// Splits the parts into stored and still to send. With 50 MiB in parts of 20 MiB and parts 1 and 3
// recorded, completedBytes starts at 30 MiB and only part 2 is pending. If all are recorded, only
// the completion is left to ask for.
void S3UploadTask::Private::beginParts()
{
    for (int number = 1; number <= partCount; ++number) {
        if (record.etags.contains(number))
            completedBytes += partLength(number);
        else
            pending.append(number);
    }
    report();
    if (pending.isEmpty())
        complete();
    else
        pump();
}

// Fills the free slots with the lowest pending numbers. Called once at the beginning and again
// after each stored part, as that is what frees a slot; failures need none because they end the
// upload.
void S3UploadTask::Private::pump()
{
    while (!finished && active < client.m_configuration.maxConcurrentRequests && !pending.isEmpty()) {
        const int number = pending.takeFirst();
        ++active;
        std::weak_ptr<Private> weak = weak_from_this();
        const QString path = request.filePath;
        const qint64 offset = qint64(number - 1) * request.partSize;
        const qint64 length = partLength(number);
        // The worker gets copies and never locks the weak pointer itself. Were it to hold the last
        // reference, it would destroy the pool it runs on, and a pool waits for its own threads.
        pool->start([weak, path, offset, length, number] {
            const auto sha256 = hashRange(path, offset, length);
            DispatchQueue::main().async([weak, sha256, number] {
                auto p = weak.lock();
                if (!p || p->finished)
                    return;
                if (!sha256)
                    return p->fail(clientError(S3Error::kFileUnreadable, QStringLiteral("The file to upload cannot be read.")));
                p->sendPart(number, *sha256);
            });
        });
    }
}

void S3UploadTask::Private::sendPart(int number, const QByteArray& sha256)
{
    Call call{"PUT", request.bucket, request.key,
              {{QStringLiteral("partNumber"), QString::number(number)}, {QStringLiteral("uploadId"), record.uploadId}},
              {}, {}, request.filePath, qint64(number - 1) * request.partSize, partLength(number), sha256};
    std::weak_ptr<Private> weak = weak_from_this();
    auto sent = [weak, number](qint64 bytes) {
        if (auto p = weak.lock(); p && !p->finished) {
            p->inFlightSent[number] = bytes;
            p->report();
        }
    };
    // Handles the final reply for one part; the ETag is indispensable because the completion has
    // to list it for each part.
    send(call, 0, [this, number](const URLResponse& response) {
        if (!response.hasAnswer())
            return fail(transportError(response));
        if (!response.isSuccess())
            return fail(serverError(response));
        const QByteArray etag = response.header("etag");
        if (etag.isEmpty())
            return fail(clientError(S3Error::kInvalidReply, QStringLiteral("The storage server sent no ETag for a part.")));
        record.etags.insert(number, QString::fromLatin1(etag));
        record.saveLater(recordPath);
        // The part leaves inFlightSent and enters completedBytes before report runs, so its bytes
        // are counted once.
        inFlightSent.remove(number);
        completedBytes += partLength(number);
        --active;
        report();
        if (record.etags.size() == partCount)
            complete();
        else
            pump();
    }, sent);
}

// Asks S3 to join the parts, naming each number with its ETag. The escaping covers the quotes that
// ETags carry.
void S3UploadTask::Private::complete()
{
    QByteArray xml = "<CompleteMultipartUpload>";
    for (auto it = record.etags.begin(); it != record.etags.end(); ++it)
        xml += "<Part><PartNumber>" + QByteArray::number(it.key()) + "</PartNumber><ETag>" + it.value().toHtmlEscaped().toUtf8() + "</ETag></Part>";
    xml += "</CompleteMultipartUpload>";
    Call call{"POST", request.bucket, request.key, {{QStringLiteral("uploadId"), record.uploadId}},
              {{"Content-Type", "application/xml"}}, xml, {}, 0, 0, S3Signer::sha256Hex(xml)};
    send(call, 0, [this](const URLResponse& response) {
        if (!response.hasAnswer())
            return fail(transportError(response));
        // S3 may answer 200 and report the failure in the body.
        if (!response.isSuccess() || isErrorDocument(response.body))
            return fail(serverError(response));
        // The record goes only after confirmed success. When the completion fails it stays, and
        // the next run for the unchanged file comes straight back to this step.
        S3UploadRecord::removeLater(recordPath);
        finish(S3UploadResult{response.statusCode, QString::fromLatin1(response.header("x-amz-request-id"))});
    });
}

// Reports growth only. If 30 bytes were reported, a repeated part drops the sum to 20 and nothing
// is called; at 35 the handler gets a delta of 5. An empty file never reports.
void S3UploadTask::Private::report()
{
    qint64 total = completedBytes;
    for (const qint64 bytes : inFlightSent)
        total += bytes;
    total = std::min(total, fileSize);
    if (total <= reportedTotal || !progress)
        return;
    const qint64 delta = total - reportedTotal;
    reportedTotal = total;
    progress(delta, total, fileSize);
}

void S3UploadTask::Private::finish(const S3Client::Result& result)
{
    if (finished)
        return;
    // Set before the cancellations, so that callbacks they trigger return early. The running map
    // is emptied first for the same reason: it cannot change under the loop.
    finished = true;
    pending.clear();
    for (const auto& task : std::exchange(running, {}))
        task->cancel();
    // Holds the object until this function returns, since dropping self may release the last other
    // reference.
    auto keep = std::move(self);
    progress = nullptr;
    if (auto done = std::move(completion))
        done(result);
}

// Only queues the start, so the caller has the task in hand before any handler can run.
std::shared_ptr<S3UploadTask> S3Client::resumableUpload(UploadRequest request, ProgressHandler progress, Completion completion)
{
    auto d = std::make_shared<S3UploadTask::Private>(*this, std::move(request), std::move(progress), std::move(completion));
    d->self = d;
    DispatchQueue::main().async([d] { d->start(); });
    return std::make_shared<S3UploadTask>(d);
}

// Takes its turn on the main queue and goes the way of a failed request. After the end it has no
// effect, as finish lets only the first result through.
void S3UploadTask::cancel()
{
    std::weak_ptr<Private> weak = d;
    DispatchQueue::main().async([weak] {
        if (auto p = weak.lock()) {
            URLResponse cancelled;
            cancelled.failure = URLResponse::Failure::Cancelled;
            cancelled.errorText = URLSession::errorText(URLResponse::Failure::Cancelled);
            S3Error error = transportError(cancelled);
            p->fail(error);
        }
    });
}
