#pragma once
// The image-expansion service on FakeHttp::Server, speaking its sealed JSON and sealed bytes with
// its own plain OpenSSL calls (so the client's envelope is checked against an independent one).
// A task is asked for, its image PUT to a signed address of this server, confirmed, polled
// (`processingPolls` answers of "PROCESSING", then "COMPLETED") and its result fetched: by
// default the uploaded photo on a canvas half as large again. A test replaces any answer with
// `override`, or changes the knobs. Every request is recorded (service.http().requests()).
//
// Include it as "../../fakes/FakeExpandService.h" relative to a test folder two levels down.
#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPainter>
#include <QRegularExpression>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <functional>
#include <memory>
#include <optional>

#include "FakeHttpServer.h"

namespace FakeExpand {

inline const QByteArray kKey = QByteArrayLiteral("PLQ7WXMZ3RTNB8KV");

// IV + AES-128-CBC/PKCS#7 ciphertext; a random IV unless one is given.
inline QByteArray seal(const QByteArray& plain, const QByteArray& key = kKey, QByteArray iv = {})
{
    if (iv.isEmpty()) {
        iv.resize(16);
        RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), 16);
    }
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    QByteArray out(plain.size() + 32, '\0');
    int n1 = 0;
    int n2 = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                       reinterpret_cast<const unsigned char*>(iv.constData()));
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n1, reinterpret_cast<const unsigned char*>(plain.constData()), int(plain.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n1, &n2);
    EVP_CIPHER_CTX_free(ctx);
    return iv + out.left(n1 + n2);
}

inline std::optional<QByteArray> open(const QByteArray& sealed, const QByteArray& key = kKey)
{
    if (sealed.size() < 32 || sealed.size() % 16 != 0)
        return std::nullopt;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    QByteArray out(sealed.size(), '\0');
    int n1 = 0;
    int n2 = 0;
    EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                       reinterpret_cast<const unsigned char*>(sealed.constData()));
    const bool ok = EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n1,
                                      reinterpret_cast<const unsigned char*>(sealed.constData()) + 16, int(sealed.size() - 16)) == 1
        && EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n1, &n2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        return std::nullopt;
    return out.left(n1 + n2);
}

inline QByteArray sealText(const QByteArray& text, const QByteArray& key = kKey) { return seal(text, key).toBase64(); }
inline QByteArray sealJson(const QJsonObject& object, const QByteArray& key = kKey)
{
    return sealText(QJsonDocument(object).toJson(QJsonDocument::Compact), key);
}
inline std::optional<QJsonObject> openJson(const QByteArray& body, const QByteArray& key = kKey)
{
    const auto plain = open(QByteArray::fromBase64(body), key);
    if (!plain)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*plain);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

// The photo on a canvas half as large again, the border in its corner colour; the bytes
// unchanged when they are no photo.
inline QByteArray expandedPhoto(const QByteArray& photo)
{
    QImage source;
    if (!source.loadFromData(photo))
        return photo;
    QImage canvas(source.width() * 3 / 2, source.height() * 3 / 2, QImage::Format_RGB32);
    canvas.fill(source.pixelColor(0, 0));
    {
        QPainter painter(&canvas);
        painter.drawImage((canvas.width() - source.width()) / 2, (canvas.height() - source.height()) / 2, source);
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    canvas.save(&buffer, "JPEG", 90);
    return out;
}

inline FakeHttp::Response sealedReply(const QJsonObject& object, int status = 200)
{
    FakeHttp::Response r;
    r.status = status;
    r.contentType = "text/plain";
    r.body = sealJson(object);
    return r;
}

class Service {
public:
    // An answer of the test's own, or nothing for the service's usual one.
    using Override = std::function<std::optional<FakeHttp::Response>(const FakeHttp::Request&)>;

    Service()
        : m_state(std::make_shared<State>())
        , m_server([state = m_state](const FakeHttp::Request& request) { return answer(*state, request); })
    {
        m_state->base = m_server.baseURL();
    }

    FakeHttp::Server& http() { return m_server; }
    const FakeHttp::Server& http() const { return m_server; }
    QString baseURL() const { return m_server.baseURL(); }

    void setOverride(Override o) { m_state->override = std::move(o); }
    // "PROCESSING" answers before "COMPLETED".
    void setProcessingPolls(int n) { m_state->processingPolls = n; }
    // The result's name in its address (a query follows it).
    void setResultName(const QString& name) { m_state->resultName = name; }
    // The plain bytes of the result, from the plain uploaded bytes.
    void setResultMaker(std::function<QByteArray(const QByteArray&)> maker) { m_state->makeResult = std::move(maker); }
    // Where the create reply sends the upload, instead of this server.
    void setUploadURL(const QString& url) { m_state->uploadURL = url; }

    // Opened bodies of the create requests, in order.
    QList<QJsonObject> createBodies() const { return m_state->creates; }
    // Plain uploaded bytes of a task.
    QByteArray uploaded(qint64 task) const { return m_state->uploads.value(task); }
    qint64 lastTaskId() const { return m_state->nextTask - 1; }

private:
    struct State {
        QString base;
        Override override;
        int processingPolls = 1;
        QString resultName = QStringLiteral("expanded.jpg");
        QString uploadURL;
        std::function<QByteArray(const QByteArray&)> makeResult = expandedPhoto;
        qint64 nextTask = 1;
        QList<QJsonObject> creates;
        QMap<qint64, QByteArray> uploads;
        QMap<qint64, int> polls;
    };

    static QString signedQuery() { return QStringLiteral("?Expires=%1&Signature=fake-signature").arg(QDateTime::currentSecsSinceEpoch() + 3600); }

    static FakeHttp::Response answer(State& s, const FakeHttp::Request& request)
    {
        if (s.override) {
            if (auto own = s.override(request))
                return *own;
        }
        static const QRegularExpression confirm(QStringLiteral("^/api/v1/ai/image-expansion/tasks/(\\d+)/confirm$"));
        static const QRegularExpression poll(QStringLiteral("^/api/v1/ai/image-expansion/tasks/(\\d+)$"));
        static const QRegularExpression upload(QStringLiteral("^/oss/upload/(\\d+)$"));
        static const QRegularExpression result(QStringLiteral("^/oss/result/(\\d+)/"));
        FakeHttp::Response notFound;
        notFound.status = 404;
        notFound.body = "no such endpoint";
        if (request.method == "POST" && request.path == QStringLiteral("/api/v1/ai/image-expansion/tasks")) {
            const auto body = openJson(request.body);
            if (!body)
                return sealedReply({{"code", 400}, {"message", "bad envelope"}});
            s.creates.append(*body);
            const qint64 task = s.nextTask++;
            const QString url = s.uploadURL.isEmpty() ? s.base + QStringLiteral("/oss/upload/%1").arg(task) + signedQuery() : s.uploadURL;
            return sealedReply({{"code", 200},
                                {"data", QJsonObject{{"original_file_key", QStringLiteral("uploads/%1.jpg").arg(task)},
                                                     {"upload_url", url},
                                                     {"task_id", double(task)}}}});
        }
        if (auto m = upload.match(request.path); m.hasMatch() && request.method == "PUT") {
            const auto plain = open(request.body);
            if (!plain) {
                FakeHttp::Response r;
                r.status = 400;
                r.body = "<Error><Code>InvalidBody</Code></Error>";
                return r;
            }
            s.uploads.insert(m.captured(1).toLongLong(), *plain);
            FakeHttp::Response r;
            r.body.clear();
            return r;
        }
        if (auto m = confirm.match(request.path); m.hasMatch() && request.method == "POST") {
            const auto body = openJson(request.body);
            const bool known = body && s.uploads.contains(m.captured(1).toLongLong());
            return sealedReply({{"code", known ? 200 : 400}});
        }
        if (auto m = poll.match(request.path); m.hasMatch() && request.method == "GET") {
            const qint64 task = m.captured(1).toLongLong();
            const int n = ++s.polls[task];
            if (n <= s.processingPolls)
                return sealedReply({{"code", 200}, {"data", QJsonObject{{"status", "PROCESSING"}}}});
            return sealedReply({{"code", 200},
                                {"data", QJsonObject{{"status", "COMPLETED"},
                                                     {"expanded_file_url", s.base + QStringLiteral("/oss/result/%1/").arg(task) + s.resultName + signedQuery()}}}});
        }
        if (auto m = result.match(request.path); m.hasMatch() && request.method == "GET") {
            FakeHttp::Response r;
            r.contentType = "application/octet-stream";
            r.body = seal(s.makeResult(s.uploads.value(m.captured(1).toLongLong())));
            return r;
        }
        return notFound;
    }

    std::shared_ptr<State> m_state;
    FakeHttp::Server m_server;
};

} // namespace FakeExpand
