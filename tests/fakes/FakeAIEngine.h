#pragma once
// A scripted helper server of the local AI engine on FakeHttp::Server, for the engine client's
// tests. It answers /start with the script's reply, then each /progress with the next scripted
// answer (the last one repeats), and /stop with {"result": "0"}. Before a job starts, /progress
// answers as an idle server does. It speaks the helper server's proofs (written here with Qt's
// own HMAC, so the client's code is checked against a second writing of the same rule): a request
// whose proof does not check out is refused (403) as the real server refuses it, and every
// answer to a proven request carries the server's proof. Lives on the thread that made it, like
// the server.
//
// Include it as "../../fakes/FakeAIEngine.h" relative to a test folder two levels down.
#include "FakeHttpServer.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>

#include <atomic>
#include <functional>

namespace FakeAIEngine {

inline FakeHttp::Response json(const QJsonObject& object, int status = 200)
{
    FakeHttp::Response response;
    response.status = status;
    response.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return response;
}

// An answer with no body at all.
inline FakeHttp::Response empty()
{
    FakeHttp::Response response;
    response.body.clear();
    return response;
}

// An answer that never comes.
inline FakeHttp::Response stall()
{
    FakeHttp::Response response;
    response.stall = true;
    return response;
}

struct Script
{
    FakeHttp::Response start = json({{QStringLiteral("result"), QStringLiteral("0")}});
    QList<FakeHttp::Response> polls = {json({{QStringLiteral("progress"), 100}, {QStringLiteral("endCode"), 0}})};
    // Runs when /start is accepted, with its body (a test writes the engine's output here).
    std::function<void(const QJsonObject& start)> onStart;
};

// HMAC-SHA256 under the secret, lower-case hex.
inline QByteArray proof(const QByteArray& secret, const QByteArray& message)
{
    return QMessageAuthenticationCode::hash(message, secret, QCryptographicHash::Sha256).toHex();
}

inline QByteArray requestProof(const QByteArray& secret, const FakeHttp::Request& request, const QByteArray& nonce)
{
    return proof(secret, "request\n" + request.method + "\n" + request.path.toUtf8() + "\n" + nonce + "\n"
                             + QCryptographicHash::hash(request.body, QCryptographicHash::Sha256).toHex());
}

inline QByteArray replyProof(const QByteArray& secret, const QByteArray& nonce, const FakeHttp::Response& response)
{
    return proof(secret, "reply\n" + nonce + "\n" + QByteArray::number(response.status) + "\n"
                             + QCryptographicHash::hash(response.body, QCryptographicHash::Sha256).toHex());
}

class Engine {
public:
    // proofHeader: the client's name of the proof header; secret: its launch secret.
    Engine(Script script, QByteArray proofHeader, QByteArray secret)
        : m_script(std::move(script))
        , m_proofHeader(proofHeader.toLower())
        , m_secret(std::move(secret))
    {
        m_server.setHandler([this](const FakeHttp::Request& request) {
            const QByteArray nonce = request.headers.value("x-mendquill-nonce");
            if (nonce.size() != 32 || request.headers.value(m_proofHeader) != requestProof(m_secret, request, nonce))
                return json({{QStringLiteral("error"), QStringLiteral("wrong proof")}}, 403);
            FakeHttp::Response response = answer(request);
            response.headers.append({m_proofHeader, replyProof(m_secret, nonce, response)});
            return response;
        });
    }

    FakeHttp::Server& server() { return m_server; }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.port()); }
    // Bodies of the requests to one path, in order.
    QList<QJsonObject> bodies(const QString& path) const
    {
        QList<QJsonObject> list;
        for (const FakeHttp::Request& request : m_server.requestsTo(path))
            list.append(QJsonDocument::fromJson(request.body).object());
        return list;
    }
    int pollsAnswered() const { return m_polls; }
    bool started() const { return m_started; }
    void setScript(Script script) { m_script = std::move(script); }
    // The next count answers to /stop wait until the test calls server().releaseHeld().
    void holdStops(int count) { m_heldStops = count; }

private:
    FakeHttp::Response answer(const FakeHttp::Request& request)
    {
        if (request.path == QLatin1String("/stop")) {
            FakeHttp::Response reply = json({{QStringLiteral("result"), QStringLiteral("0")}});
            if (m_heldStops > 0) {
                --m_heldStops;
                reply.hold = true;
            }
            return reply;
        }
        if (request.path == QLatin1String("/start")) {
            const FakeHttp::Response reply = m_script.start;
            m_started = true;
            if (m_script.onStart)
                m_script.onStart(QJsonDocument::fromJson(request.body).object());
            return reply;
        }
        if (request.path != QLatin1String("/progress"))
            return json({{QStringLiteral("error"), QStringLiteral("path")}}, 404);
        if (!m_started || m_script.polls.isEmpty())
            return json({{QStringLiteral("progress"), 0}, {QStringLiteral("file_count"), 0}, {QStringLiteral("file_end_count"), 0},
                         {QStringLiteral("endCode"), 770}, {QStringLiteral("error_status"), 0}});
        const int index = std::min<int>(m_polls, int(m_script.polls.size()) - 1);
        ++m_polls;
        return m_script.polls.at(index);
    }

    FakeHttp::Server m_server;
    Script m_script;
    QByteArray m_proofHeader;
    QByteArray m_secret;
    int m_polls = 0;
    std::atomic<int> m_heldStops{0};
    bool m_started = false;
};

} // namespace FakeAIEngine
