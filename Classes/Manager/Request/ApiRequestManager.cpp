/*
 * Expands a photo through a remote service in a chain of steps: create a task, PUT the encrypted
 * photo to the address the task names, confirm it, poll the status, then download, decrypt and
 * store the result. A step starts the next from its reply handler, and what passes between steps
 * (task id, file key, upload address, encryption key) lives in Private under one mutex. Replies
 * are handled on a serial queue, which also calls the delegate. Each first start raises the
 * generation, and handlers drop replies whose generation is no longer current. Failures go through
 * failJob, which reports either an expansion or a download failure.
 */
#include "Manager/Request/ApiRequestManager.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUrl>
#include <QUrlQuery>
#include <QDateTime>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <ZoDuzeDod/Helper.h>
#include <ZoDuzeDod/VyLog.h>

#include <chrono>
#include <cmath>

#include "Bundle.h"
#include "Dispatch.h"
#include "Manager/RegisterManager/RegisterManager.h"
#include "Manager/Request/ImageExpandDelegate.h"
#include "Model/FileModel.h"
#include "Model/RepairFileType.h"
#include "Paths.h"
#include "ServerAddress.h"
#include "URLSession.h"

using namespace std::chrono_literals;

namespace {

// AES-128 takes a 16-byte key and CBC a 16-byte IV. The IV length equals the AES block size, so
// runCipher also uses kIvBytes as the room that padding may need.
constexpr int kKeyBytes = 16;
constexpr int kIvBytes = 16;
// A reply that does not move for this long is given up; the signed upload gets less, as the
// object store answers at once or not at all.
constexpr std::chrono::milliseconds kStallLimit = 60s;
constexpr std::chrono::milliseconds kUploadStallLimit = 10s;
constexpr std::chrono::milliseconds kRetryDelay = 1s;
// Counted from the handling of one status reply to the sending of the next request, so the real
// period is 3 s plus the time the request takes.
constexpr std::chrono::milliseconds kPollDelay = 3s;
// An expanded photo is several times its source; a sealed reply beyond this is no photo of ours.
constexpr qint64 kMaxResultBytes = qint64(1) << 30;

void logLine(const QString& text)
{
    VyLog::shared().writeData(QStringLiteral("[AIExpand] ") + text);
}

// Scheme, host and path only: a signed address carries its credentials in the query.
QString safeAddress(const QUrl& url)
{
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
}

std::optional<QString> utf8Text(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end of the bytes an error. Without the flag the
    // decoder would keep those bytes for a next call and report nothing.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy proxy, and the conversion runs when it is assigned to a QString.
    // With auto here, hasError() would be asked before anything had been decoded.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Base64 in its one canonical form: the standard alphabet, "=" padding, nothing else.
std::optional<QByteArray> strictBase64(const QByteArray& text)
{
    if (text.isEmpty() || text.size() % 4 != 0)
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    // Encoding the result again catches text that decodes but is not canonical. "QR==" and "QQ=="
    // both stand for the single byte 0x41, as the low bits of the second character are unused;
    // only "QQ==" comes back unchanged.
    if (decoded.decoded.toBase64() != text)
        return std::nullopt;
    return decoded.decoded;
}

// Frees the context on every early return of runCipher. A failed allocation leaves ctx null, which
// runCipher tests before use and EVP_CIPHER_CTX_free accepts.
struct CipherContext {
    CipherContext() : ctx(EVP_CIPHER_CTX_new()) {}
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
    EVP_CIPHER_CTX* ctx;
};

// AES-128-CBC with PKCS#7 padding over data, in pieces so that no length passes an int.
std::optional<QByteArray> runCipher(bool encrypt, const unsigned char* key, const unsigned char* iv,
                                    const char* data, qint64 size, qint64 prefix, const QByteArray& prefixBytes)
{
    // The key and IV arrive as bare pointers, and the cipher reads 16 bytes from each whatever
    // their buffers hold, so callers must have checked the lengths first.
    CipherContext c;
    if (!c.ctx || EVP_CipherInit_ex(c.ctx, EVP_aes_128_cbc(), nullptr, key, iv, encrypt ? 1 : 0) != 1) {
        logLine(QStringLiteral("cipher set-up failed"));
        return std::nullopt;
    }
    QByteArray out;
    // Padding adds 1 to 16 bytes, so one spare block is enough. Sealing 20 bytes with a 16-byte
    // prefix reserves 52: the update writes 16 bytes, the final step 16 more, and the result is
    // cut to 48. Empty input still yields one whole block of padding.
    out.resize(prefix + size + kIvBytes);
    if (prefix)
        memcpy(out.data(), prefixBytes.constData(), size_t(prefix));
    qint64 written = prefix;
    constexpr qint64 kPiece = qint64(1) << 28;
    // Pieces are 256 MiB because EVP_CipherUpdate takes its length as an int. 600 MiB goes through
    // as 256, 256 and 88 MiB; the context carries the chaining from one piece to the next, so the
    // output is the same as from a single call.
    for (qint64 at = 0; at < size; at += kPiece) {
        const int n = int(std::min(kPiece, size - at));
        int produced = 0;
        if (EVP_CipherUpdate(c.ctx, reinterpret_cast<unsigned char*>(out.data() + written), &produced,
                             reinterpret_cast<const unsigned char*>(data + at), n) != 1) {
            logLine(QStringLiteral("cipher update failed"));
            return std::nullopt;
        }
        // Advance by what was produced, not by n: the cipher holds back an incomplete block, and
        // when decrypting also the last whole one, until a later update or the final step.
        written += produced;
    }
    int produced = 0;
    // When decrypting, this is where a bad length or bad padding shows. Correct padding alone does
    // not prove that the key was right, so callers go on to test the content: UTF-8 and JSON for
    // replies, a readable image for the result.
    if (EVP_CipherFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(out.data() + written), &produced) != 1) {
        logLine(encrypt ? QStringLiteral("encryption failed") : QStringLiteral("decryption failed (bad padding or length)"));
        return std::nullopt;
    }
    written += produced;
    out.truncate(written);
    return out;
}

// Output is the IV followed by the ciphertext, the layout openBytes takes apart. The IV is drawn
// anew for each message, so equal input does not give equal output, and it travels in front
// because decryption needs it. key must hold at least 16 bytes.
std::optional<QByteArray> sealBytes(const QByteArray& plain, const QByteArray& key)
{
    QByteArray iv(kIvBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), kIvBytes) != 1) {
        logLine(QStringLiteral("secure random source failed"));
        return std::nullopt;
    }
    return runCipher(true, reinterpret_cast<const unsigned char*>(key.constData()), reinterpret_cast<const unsigned char*>(iv.constData()),
                     plain.constData(), plain.size(), kIvBytes, iv);
}

std::optional<QByteArray> openBytes(const QByteArray& sealed, const QByteArray& key)
{
    // There must be something after the IV. A length that is not the IV plus whole blocks, such as
    // 17, passes this test and is refused by the final step of runCipher.
    if (sealed.size() <= kIvBytes)
        return std::nullopt;
    return runCipher(false, reinterpret_cast<const unsigned char*>(key.constData()), reinterpret_cast<const unsigned char*>(sealed.constData()),
                     sealed.constData() + kIvBytes, sealed.size() - kIvBytes, 0, {});
}

// The reply's "code" as an integer: a JSON number with no fraction, or decimal text.
std::optional<qint64> integerValue(const QJsonValue& value, bool textAllowed)
{
    if (value.isDouble()) {
        const double v = value.toDouble();
        // Below 9.0e15 a double still holds every integer exactly (the limit is 2^53, about
        // 9.007e15), so the cast loses nothing. 200.0 gives 200; 200.5 and 1e16 give nothing.
        if (std::isfinite(v) && std::floor(v) == v && std::fabs(v) < 9.0e15)
            return qint64(v);
        return std::nullopt;
    }
    if (textAllowed && value.isString()) {
        bool ok = false;
        // Spaces around the digits are tolerated, so " 200 " gives 200, but "200.0" is not an
        // integer to toLongLong and gives nothing.
        const qint64 v = value.toString().trimmed().toLongLong(&ok);
        if (ok)
            return v;
    }
    return std::nullopt;
}

// The last segment of the address's path, when it names a plain file: no empty, "." or ".."
// segment, and no separator hidden behind percent-encoding.
std::optional<QString> plainResultName(const QUrl& url)
{
    // The path is split while still encoded, so that only real separators count, and the name is
    // decoded afterwards. "/out/a%20b.jpg" gives "a b.jpg"; "/out/a%2Fb.jpg" decodes to "a/b.jpg"
    // and is refused, as it would point into another folder once joined to a path.
    const QString encodedPath = url.path(QUrl::FullyEncoded);
    const QString encodedName = encodedPath.mid(encodedPath.lastIndexOf(QLatin1Char('/')) + 1);
    const QString name = QUrl::fromPercentEncoding(encodedName.toUtf8());
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..") || name.contains(QLatin1Char('/'))
        || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
        return std::nullopt;
    return name;
}

QString infoString(const char* key)
{
    return Bundle::objectForInfoDictionaryKey(QString::fromLatin1(key)).toString();
}

} // namespace

// The mutex guards every field but queue, which is set at construction and not replaced. It is not
// recursive: currentGeneration, isCurrent, delegateOf and jobFields lock it themselves and must
// not be called with it held.
struct ApiRequestManager::Private {
    mutable std::mutex mutex;
    QString host;
    QString aesKey;
    QString originalFileKey;
    QString uploadUrl;
    qint64 taskId = 0;
    std::weak_ptr<ImageExpandDelegate> delegate;
    std::shared_ptr<FileModel> curExpandFile;
    // Which job the answers belong to; an answer for an older job is dropped.
    quint64 generation = 0;
    QString prompt;
    int polls = 0;
    // The serial queue that reads replies and calls the delegate.
    std::shared_ptr<DispatchQueue> queue = DispatchQueue::createSerial(QStringLiteral("com.repair.apiRequestQueue"));

    quint64 currentGeneration() const
    {
        std::lock_guard lock(mutex);
        return generation;
    }
    bool isCurrent(quint64 g) const { return currentGeneration() == g; }
};

namespace {

using PrivatePtr = std::shared_ptr<ApiRequestManager::Private>;

// Turns the weak reference into a strong one, so the delegate stays alive for the length of the
// callback; null when it is gone or was not set. The lock is released on return, so a delegate may
// call back into the manager from its callback without a deadlock.
std::shared_ptr<ImageExpandDelegate> delegateOf(const PrivatePtr& d)
{
    std::lock_guard lock(d->mutex);
    return d->delegate.lock();
}

// Sends and hands the answer to `handler` on the client's queue.
void send(const PrivatePtr& d, URLRequest request, std::function<void(const URLResponse&)> handler)
{
    std::weak_ptr<ApiRequestManager::Private> weak = d;
    // The session's callback only passes the answer on. Handler and response are copied into the
    // queued block, which may run after the callback has returned. As the queue is serial, two
    // handlers do not run at the same time.
    auto task = URLSession::dataTask(std::move(request), [weak, handler = std::move(handler)](const URLResponse& response) {
        if (auto self = weak.lock())
            self->queue->async([handler, response] { handler(response); });
    });
    task->resume();
}

// For requests to the service host only: the upload and the download build their requests without
// it, so the user's token is not added to them. The token is read for each request, so a changed
// login takes effect from the next one.
QList<QPair<QByteArray, QByteArray>> serviceHeaders(bool json)
{
    QList<QPair<QByteArray, QByteArray>> headers;
    if (json)
        headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    headers.append(qMakePair(QByteArray("Token"), RegisterManager::defaultManager().userToken().toUtf8()));
    return headers;
}

// A sealed JSON reply opened to an object; nothing when any layer does not hold.
std::optional<QJsonObject> openObject(const QByteArray& body, const QString& key)
{
    // The layers are taken off in order: UTF-8 text, Base64, AES, UTF-8 again, JSON. An array or a
    // bare value at the top level counts as a failure too, since callers look up fields by name.
    const auto text = utf8Text(body);
    if (!text)
        return std::nullopt;
    const auto opened = ApiRequestManager::AES128DecryptBase64String(*text, key);
    if (!opened)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(opened->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace

ApiRequestManager& ApiRequestManager::defaultManager()
{
    // Created on first use, once even when several threads ask together, and not deleted, so
    // blocks still queued or in flight keep a valid this.
    static ApiRequestManager* instance = new ApiRequestManager;
    return *instance;
}

ApiRequestManager::ApiRequestManager()
    : d(std::make_shared<Private>())
{
    // Locks d->mutex, so d has to be built in the initialiser list before this runs.
    reloadSettings();
}

ApiRequestManager::~ApiRequestManager() = default;

void ApiRequestManager::reloadSettings()
{
    // Replaces whatever the two setters stored. A running job reads host and key anew at each
    // step, so a reload between two steps sends the remaining ones to the new host under the new
    // key.
    const QString host = Helper::account3TestEnvironment() ? infoString("AIExpandTestHost") : infoString("AIExpandHost");
    std::lock_guard lock(d->mutex);
    d->host = host;
    d->aesKey = infoString("AIExpandAESKey");
}

// Each accessor locks for itself, so two calls in a row may see different moments; steps that need
// several fields use jobFields. The setters do not start a new generation: a task id set during a
// job is the one the next step asks for.
QString ApiRequestManager::aiExpandRequestHost() const { std::lock_guard lock(d->mutex); return d->host; }
void ApiRequestManager::setAiExpandRequestHost(const QString& host) { std::lock_guard lock(d->mutex); d->host = host; }
QString ApiRequestManager::aesKey() const { std::lock_guard lock(d->mutex); return d->aesKey; }
void ApiRequestManager::setAesKey(const QString& key) { std::lock_guard lock(d->mutex); d->aesKey = key; }
QString ApiRequestManager::originalFileKey() const { std::lock_guard lock(d->mutex); return d->originalFileKey; }
void ApiRequestManager::setOriginalFileKey(const QString& key) { std::lock_guard lock(d->mutex); d->originalFileKey = key; }
QString ApiRequestManager::uploadUrl() const { std::lock_guard lock(d->mutex); return d->uploadUrl; }
void ApiRequestManager::setUploadUrl(const QString& url) { std::lock_guard lock(d->mutex); d->uploadUrl = url; }
qint64 ApiRequestManager::taskId() const { std::lock_guard lock(d->mutex); return d->taskId; }
void ApiRequestManager::setTaskId(qint64 taskId) { std::lock_guard lock(d->mutex); d->taskId = taskId; }
std::shared_ptr<ImageExpandDelegate> ApiRequestManager::expandDelegate() const { return delegateOf(d); }
void ApiRequestManager::setExpandDelegate(const std::weak_ptr<ImageExpandDelegate>& delegate) { std::lock_guard lock(d->mutex); d->delegate = delegate; }
std::shared_ptr<FileModel> ApiRequestManager::curExpandFile() const { std::lock_guard lock(d->mutex); return d->curExpandFile; }
void ApiRequestManager::setCurExpandFile(const std::shared_ptr<FileModel>& file) { std::lock_guard lock(d->mutex); d->curExpandFile = file; }

namespace {

// The job's fields as one step reads them.
struct JobFields {
    quint64 g = 0;
    QString host;
    QString key;
    QString fileKey;
    QString uploadUrl;
    qint64 taskId = 0;
    std::shared_ptr<FileModel> file;
};

// Copies everything under one lock, so the values belong to one moment. This initialiser and the
// callers' structured bindings match by position, and four of the fields are strings: swapping two
// of those would still compile and mix up, for instance, host and key.
JobFields jobFields(const PrivatePtr& d)
{
    std::lock_guard lock(d->mutex);
    return {d->generation, d->host, d->aesKey, d->originalFileKey, d->uploadUrl, d->taskId, d->curExpandFile};
}

// One failure callback for job g, on the client's queue.
void failJob(const PrivatePtr& d, quint64 g, const std::shared_ptr<FileModel>& file, const QString& error, bool download = false)
{
    // Always queued, even when already on the queue, so the delegate is not called from inside the
    // method that failed. The generation is tested when the block runs, because a new job may have
    // started in between; its predecessor's failure then goes unreported.
    d->queue->async([d, g, file, error, download] {
        if (!d->isCurrent(g))
            return;
        logLine((download ? QStringLiteral("download failed: ") : QStringLiteral("expansion failed: ")) + error);
        if (auto delegate = delegateOf(d)) {
            if (download)
                delegate->expandedImageDownloadFailed(file, error);
            else
                delegate->imageExpandFailed(file, error);
        }
    });
}

} // namespace

void ApiRequestManager::startAIExpandPhoto(const std::shared_ptr<FileModel>& file, const QString& prompt, qint64 retryCount)
{
    quint64 g = 0;
    QString host;
    QString key;
    {
        std::lock_guard lock(d->mutex);
        // Only a first ask opens a new generation, which makes answers for the previous job stale.
        // A retry keeps the number, or its own isCurrent tests would fail, and keeps the poll
        // count. A caller outside the retry path must therefore pass 0.
        if (retryCount == 0) {
            ++d->generation;
            d->polls = 0;
        }
        g = d->generation;
        d->curExpandFile = file;
        d->prompt = prompt;
        host = d->host;
        key = d->aesKey;
    }
    // A null file is not refused here: it goes out with an empty name and size 0, and if the task
    // is created, uploadFile gets an empty path, which cannot be opened, and fails the job.
    QJsonObject body{
        {QStringLiteral("file_name"), file ? QFileInfo(file->filePath()).fileName() : QString()},
        {QStringLiteral("file_size"), double(file ? file->bytes() : 0)},
        {QStringLiteral("platform"), QStringLiteral("mac")},
        {QStringLiteral("pid"), infoString("pid")},
    };
    if (!prompt.isEmpty())
        body.insert(QStringLiteral("prompt"), prompt);
    const auto sealed = AES128EncryptAndBase64Encode(body, key);
    if (!sealed) {
        failJob(d, g, file, QStringLiteral("encrypt failed"));
        return;
    }
    URLRequest request;
    request.url = QUrl(host + QStringLiteral("/api/v1/ai/image-expansion/tasks"));
    request.method = "POST";
    request.headers = serviceHeaders(true);
    request.body = sealed->toLatin1();
    request.idleTimeout = kStallLimit;
    logLine(QStringLiteral("create task at %1 (ask %2)").arg(safeAddress(request.url)).arg(retryCount + 1));
    PrivatePtr dp = d;
    // The shared instance is never released, so the steps may hold it plainly.
    send(d, std::move(request), [this, dp, g, file, prompt, retryCount, key](const URLResponse& response) {
        if (!dp->isCurrent(g))
            return;
        if (!response.hasAnswer())
            return failJob(dp, g, file, response.errorText);
        if (response.body.isEmpty())
            return failJob(dp, g, file, QStringLiteral("data error"));
        const auto text = utf8Text(response.body);
        if (!text)
            return failJob(dp, g, file, QStringLiteral("base64 decode failed"));
        const auto opened = AES128DecryptBase64String(*text, key);
        if (!opened)
            return failJob(dp, g, file, QStringLiteral("data error"));
        QJsonParseError parseError{};
        const QJsonDocument document = QJsonDocument::fromJson(opened->toUtf8(), &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject())
            return failJob(dp, g, file, QStringLiteral("data error"));
        const QJsonObject reply = document.object();
        const auto code = integerValue(reply.value(QStringLiteral("code")), true);
        if (code && *code == 200) {
            const QJsonObject data = reply.value(QStringLiteral("data")).toObject();
            const QJsonValue fileKey = data.value(QStringLiteral("original_file_key"));
            // Unlike "code", the task id must be a JSON number; the text "42" ends the job with
            // "data error".
            const auto taskId = integerValue(data.value(QStringLiteral("task_id")), false);
            if (!fileKey.isString() || !taskId)
                return failJob(dp, g, file, QStringLiteral("data error"));
            const QString uploadUrl = data.value(QStringLiteral("upload_url")).toString();
            {
                // Has to happen before uploadFile, which takes the address from here, as
                // confirmUploaded and the polling do with the file key and task id.
                std::lock_guard lock(dp->mutex);
                dp->originalFileKey = fileKey.toString();
                dp->uploadUrl = uploadUrl;
                dp->taskId = *taskId;
            }
            if (uploadUrl.isEmpty() || !ServerAddress::isUsable(QUrl(uploadUrl))) {
                logLine(QStringLiteral("the upload address is empty or not one we may contact"));
                return failJob(dp, g, file, QStringLiteral("upload URL is invalid"));
            }
            return uploadFile(file ? file->filePath() : QString());
        }
        const QString message = reply.value(QStringLiteral("message")).toString();
        logLine(QStringLiteral("create task refused: %1").arg(message));
        // Only a readable refusal is asked again; transport errors and replies that do not open
        // fail at once. retryCount starts at 0, so there are at most kMaxCreateRetries + 1 asks,
        // and the last refusal's message becomes the error.
        if (retryCount >= kMaxCreateRetries)
            return failJob(dp, g, file, message);
        DispatchQueue::main().asyncAfter(kRetryDelay, [this, dp, g, file, prompt, retryCount] {
            if (dp->isCurrent(g))
                startAIExpandPhoto(file, prompt, retryCount + 1);
        });
    });
}

void ApiRequestManager::uploadFile(const QString& path)
{
    // The address comes from shared state, not from a parameter, so it is tested again here even
    // though the create step has already done so.
    const auto [g, host, key, fileKey, url, taskId, file] = jobFields(d);
    if (!ServerAddress::isUsable(QUrl(url)))
        return failJob(d, g, file, QStringLiteral("upload URL is invalid"));
    // Tested before the photo is read and encrypted, so no work goes into an upload whose address
    // has run out.
    if (isOSSUploadURLExpired(url)) {
        logLine(QStringLiteral("the signed upload address has expired"));
        return failJob(d, g, file, QStringLiteral("upload URL expired"));
    }
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return failJob(d, g, file, QStringLiteral("read file failed"));
    const QByteArray plain = source.readAll();
    if (source.error() != QFileDevice::NoError)
        return failJob(d, g, file, QStringLiteral("read file failed"));
    source.close();
    auto sealed = AES128EncryptData(plain, key);
    if (!sealed)
        return failJob(d, g, file, QStringLiteral("encrypt failed"));
    URLRequest request;
    request.url = QUrl(url);
    request.method = "PUT";
    request.headers = {
        {"Content-Type", "image/jpeg"},
        {"x-oss-object-acl", "private"},
        {"Content-Length", QByteArray::number(sealed->size())},
    };
    request.body = std::move(*sealed);
    request.idleTimeout = kUploadStallLimit;
    logLine(QStringLiteral("upload %1 bytes to %2").arg(request.body.size()).arg(safeAddress(request.url)));
    PrivatePtr dp = d;
    send(d, std::move(request), [this, dp, g, file](const URLResponse& response) {
        if (!dp->isCurrent(g))
            return;
        if (!response.hasAnswer())
            return failJob(dp, g, file, response.errorText);
        if (response.statusCode != 200) {
            logLine(QStringLiteral("upload answered %1: %2").arg(response.statusCode).arg(QString::fromUtf8(response.body.left(512))));
            return failJob(dp, g, file, QStringLiteral("Upload failed with status code: %1").arg(response.statusCode));
        }
        // Only a 200 leads on; the confirmation tells the service that the file under this key is
        // in place.
        confirmUploaded();
    });
}

// Sends the file key in the sealed body and the task id in the path, both as stored by the create
// step. The HTTP status serves only for the message of an empty reply; otherwise the sealed "code"
// must be 200, as a number or as text.
void ApiRequestManager::confirmUploaded()
{
    const auto [g, host, key, fileKey, url, taskId, file] = jobFields(d);
    const auto sealed = AES128EncryptAndBase64Encode(
        QJsonObject{{QStringLiteral("original_file_key"), fileKey}, {QStringLiteral("platform"), QStringLiteral("mac")}}, key);
    if (!sealed)
        return failJob(d, g, file, QStringLiteral("encrypt failed"));
    URLRequest request;
    request.url = QUrl(host + QStringLiteral("/api/v1/ai/image-expansion/tasks/%1/confirm").arg(taskId));
    request.method = "POST";
    request.headers = serviceHeaders(true);
    request.body = sealed->toLatin1();
    request.idleTimeout = kStallLimit;
    PrivatePtr dp = d;
    send(d, std::move(request), [this, dp, g, file, key](const URLResponse& response) {
        if (!dp->isCurrent(g))
            return;
        if (!response.hasAnswer())
            return failJob(dp, g, file, response.errorText);
        if (response.body.isEmpty())
            return failJob(dp, g, file, QStringLiteral("Upload confirmation failed with status code: %1").arg(response.statusCode));
        const auto reply = openObject(response.body, key);
        const auto code = reply ? integerValue(reply->value(QStringLiteral("code")), true) : std::nullopt;
        if (!code || *code != 200)
            return failJob(dp, g, file, QStringLiteral("Response data is invalid"));
        fetchTaskStatusLoop();
    });
}

void ApiRequestManager::fetchTaskStatusLoop()
{
    const auto [g, host, key, fileKey, url, taskId, file] = jobFields(d);
    int poll = 0;
    {
        std::lock_guard lock(d->mutex);
        // Counts the requests of the whole job. It is reset only by a first ask in
        // startAIExpandPhoto, so calling this method again does not give the job a fresh
        // allowance.
        poll = ++d->polls;
    }
    URLRequest request;
    request.url = QUrl(host + QStringLiteral("/api/v1/ai/image-expansion/tasks/%1").arg(taskId));
    request.headers = serviceHeaders(false);
    request.idleTimeout = kStallLimit;
    PrivatePtr dp = d;
    send(d, std::move(request), [this, dp, g, file, key, poll](const URLResponse& response) {
        if (!dp->isCurrent(g))
            return;
        if (!response.hasAnswer())
            return failJob(dp, g, file, response.errorText);
        if (response.body.isEmpty() || response.statusCode != 200)
            return failJob(dp, g, file, QStringLiteral("Get AI expand progress Failed with status code: %1").arg(response.statusCode));
        const auto reply = openObject(response.body, key);
        if (!reply)
            return failJob(dp, g, file, QStringLiteral("Response data is invalid"));
        // A missing or mistyped "data" becomes an empty object and the status an empty string,
        // which ends in the unknown-status branch below instead of being polled again.
        const QJsonObject data = reply->value(QStringLiteral("data")).toObject();
        const QString status = data.value(QStringLiteral("status")).toString();
        if (status == QStringLiteral("PROCESSING")) {
            // The service gives no end of its own; the page offers no cancel, so the client does.
            if (poll >= kMaxPolls)
                return failJob(dp, g, file, QStringLiteral("AI expand timed out"));
            logLine(QStringLiteral("task processing (poll %1)").arg(poll));
            DispatchQueue::main().asyncAfter(kPollDelay, [this, dp, g] {
                if (dp->isCurrent(g))
                    fetchTaskStatusLoop();
            });
        } else if (status == QStringLiteral("COMPLETED")) {
            const QString url = data.value(QStringLiteral("expanded_file_url")).toString();
            logLine(QStringLiteral("task completed"));
            // The delegate hears that the expansion is done before the download begins, with the
            // address as the service gave it, which may be empty. Whether the picture arrives is
            // reported separately, by the download callbacks.
            if (auto delegate = delegateOf(dp))
                delegate->imageExpandFinished(file, url);
            downloadExpandedImage(url);
        } else if (status == QStringLiteral("FAILED")) {
            failJob(dp, g, file, data.value(QStringLiteral("error_message")).toString());
        } else {
            failJob(dp, g, file, QStringLiteral("Unknown status: %1").arg(status));
        }
    });
}

// Failures from here on carry the download flag, so the delegate gets expandedImageDownloadFailed
// rather than imageExpandFailed, having been told already that the expansion finished.
void ApiRequestManager::downloadExpandedImage(const QString& url)
{
    const auto [g, host, key, fileKey, uploadUrl, taskId, file] = jobFields(d);
    const QUrl address(url);
    if (url.isEmpty() || !ServerAddress::isUsable(address))
        return failJob(d, g, file, QStringLiteral("Download URL is invalid"), true);
    URLRequest request;
    request.url = address;
    request.idleTimeout = kStallLimit;
    request.maxResponseBytes = kMaxResultBytes;
    logLine(QStringLiteral("download the result from %1").arg(safeAddress(address)));
    PrivatePtr dp = d;
    send(d, std::move(request), [dp, g, file, key, taskId, address](const URLResponse& response) {
        if (!dp->isCurrent(g))
            return;
        if (!response.hasAnswer())
            return failJob(dp, g, file, response.errorText, true);
        if (response.body.isEmpty())
            return failJob(dp, g, file, QStringLiteral("No data returned"), true);
        // The file name comes from the address, so an address without a plain name fails before
        // any decryption is tried.
        const auto name = plainResultName(address);
        const auto plain = name ? AES128DecryptData(response.body, key) : std::nullopt;
        if (!plain)
            return failJob(dp, g, file, QStringLiteral("data error"), true);
        {
            // Bytes that open but hold no picture are refused before anything is written.
            QBuffer buffer;
            // setData has no effect on an open buffer, so it must come before open.
            buffer.setData(*plain);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            // Asks only for the format and the dimensions; the pixels are not decoded, so damage
            // further into the picture is not noticed here.
            if (!reader.canRead() || !reader.size().isValid()) {
                logLine(QStringLiteral("the result is not an image"));
                return failJob(dp, g, file, QStringLiteral("data error"), true);
            }
        }
        // Each task has its own folder, so two results of one name never replace each other.
        const QString temporary = Paths::temporaryDirectory();
        const QString folder = temporary + QStringLiteral("/AIExpand/") + QString::number(taskId);
        if (temporary.isEmpty() || !QDir().mkpath(folder))
            return failJob(dp, g, file, QStringLiteral("data error"), true);
        const QString path = folder + QLatin1Char('/') + *name;
        // QSaveFile writes to a temporary file and puts it in place on commit. A short write or a
        // failed commit leaves no partial picture, and a result stored earlier for the same task
        // stays as it was.
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(*plain) != plain->size() || !out.commit()) {
            logLine(QStringLiteral("the result cannot be written: %1").arg(out.errorString()));
            return failJob(dp, g, file, QStringLiteral("data error"), true);
        }
        auto result = FileModel::create(path, PhotoRepair);
        logLine(QStringLiteral("result stored as %1").arg(*name));
        if (auto delegate = delegateOf(dp))
            delegate->expandedImageDownloadFinished(result);
    });
}

// Answers true whenever validity cannot be shown: no "Expires" item, or one that is not a number.
// The first such item decides and its name is case-sensitive. The second itself counts as expired:
// Expires=1700000000 is refused from 1700000000 on.
bool ApiRequestManager::isOSSUploadURLExpired(const QString& url)
{
    const QUrlQuery query(QUrl(url).query(QUrl::FullyEncoded));
    for (const auto& item : query.queryItems(QUrl::FullyDecoded)) {
        if (item.first != QStringLiteral("Expires"))
            continue;
        bool ok = false;
        const qint64 expires = item.second.toLongLong(&ok);
        return !ok || QDateTime::currentSecsSinceEpoch() >= expires;
    }
    return true;
}

std::optional<QString> ApiRequestManager::AES128EncryptAndBase64Encode(const QJsonObject& object, const QString& key)
{
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (json.isEmpty()) {
        logLine(QStringLiteral("nothing to seal"));
        return std::nullopt;
    }
    const QByteArray keyBytes = key.toUtf8();
    // Counted in UTF-8 bytes, not characters: 16 characters of which one is "é" make 17 bytes and
    // are refused. The text envelope wants exactly 16, while the two raw-data methods accept a
    // longer key and use its first 16 bytes.
    if (keyBytes.size() != kKeyBytes) {
        logLine(QStringLiteral("the envelope key is not 16 bytes"));
        return std::nullopt;
    }
    const auto sealed = sealBytes(json, keyBytes);
    if (!sealed)
        return std::nullopt;
    return QString::fromLatin1(sealed->toBase64());
}

// Undoes AES128EncryptAndBase64Encode up to the JSON text. The shortest message that can open is
// 32 bytes, the IV and one block, or 44 Base64 characters. Opened bytes that are not valid UTF-8
// give nothing.
std::optional<QString> ApiRequestManager::AES128DecryptBase64String(const QString& text, const QString& key)
{
    const auto bytes = strictBase64(text.toLatin1());
    if (!bytes || bytes->size() <= kIvBytes || text.size() != text.toLatin1().size()) {
        logLine(QStringLiteral("the sealed text is not canonical Base64 of more than 16 bytes"));
        return std::nullopt;
    }
    const QByteArray keyBytes = key.toUtf8();
    if (keyBytes.size() != kKeyBytes) {
        logLine(QStringLiteral("the envelope key is not 16 bytes"));
        return std::nullopt;
    }
    const auto plain = openBytes(*bytes, keyBytes);
    if (!plain)
        return std::nullopt;
    return utf8Text(*plain);
}

// Seals raw bytes without Base64, for the photo itself. Empty data is accepted and gives 32 bytes:
// the IV and one block of padding.
std::optional<QByteArray> ApiRequestManager::AES128EncryptData(const QByteArray& data, const QString& key)
{
    const QByteArray keyBytes = key.toUtf8();
    if (keyBytes.size() < kKeyBytes) {
        logLine(QStringLiteral("the envelope key is shorter than 16 bytes"));
        return std::nullopt;
    }
    return sealBytes(data, keyBytes.left(kKeyBytes));
}

std::optional<QByteArray> ApiRequestManager::AES128DecryptData(const QByteArray& data, const QString& key)
{
    const QByteArray keyBytes = key.toUtf8();
    // The smallest size let through is 17 bytes, the IV and one more, the same bound as in
    // openBytes. Nothing is logged here; the caller reports the failure.
    if (keyBytes.size() < kKeyBytes || data.size() < kIvBytes + 1)
        return std::nullopt;
    return openBytes(data, keyBytes.left(kKeyBytes));
}
