#pragma once
// A small HTTP/1.1 server for tests, on 127.0.0.1 at a free port, living on the thread that made
// it (run that thread's event loop while a client talks to it). It records every request and
// answers with what the test's handler returns. Bodies need a Content-Length; connections are
// kept alive as clients ask. A HEAD request gets the headers of its answer only.
//
// Include it as "../../fakes/FakeHttpServer.h" relative to a test folder two levels down.

#include <QByteArray>
#include <QDir>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstring>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace FakeHttp {

// A port on 127.0.0.1 kept for a server that comes up later: bound but not listening, so a
// connection to it is refused until a server adopts it, and no other test can take it meanwhile.
class HeldPort {
public:
    HeldPort()
    {
        m_descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_descriptor < 0 || ::bind(m_descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::getsockname(m_descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~HeldPort()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;

    quint16 port() const { return m_port; }
    // The socket, now listening, for Server::adopt; -1 once given away or when it failed.
    qintptr release()
    {
        if (m_descriptor < 0 || ::listen(m_descriptor, SOMAXCONN) != 0)
            return -1;
        return std::exchange(m_descriptor, -1);
    }

private:
    int m_descriptor = -1;
    quint16 m_port = 0;
};

struct Request {
    QByteArray method;
    QString path;
    QUrlQuery query;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

struct Response {
    int status = 200;
    QByteArray body = "{}";
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers = {}; // sent after the content type
    // Failures: never answer (the connection stays open), or announce the whole body but send
    // only its first cutAfter bytes and close.
    bool stall = false;
    qsizetype cutAfter = -1;
    // Close the connection without any answer.
    bool closeWithoutAnswer = false;
    // Held: the whole answer waits until the test calls Server::releaseHeld().
    bool hold = false;
    // When set, the body is these pieces (the announced length is their sum): the first goes
    // out with the headers, each further one when the test calls Server::pushChunk().
    QList<QByteArray> chunks = {};
};

// One part of a multipart/form-data body.
struct Part {
    QByteArray name;
    QByteArray fileName; // empty for a plain field
    QByteArray body;
};

// Bytes in the system's queues of this process's sockets: received and not yet read, or written
// and not yet taken by the peer. Loopback peers in one process count once on each side.
inline qint64 socketQueuedBytes()
{
    qint64 total = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& name : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const QByteArray link = QFile::encodeName(fds.filePath(name));
        if (::readlink(link.constData(), target, sizeof target - 1) <= 0 || std::strncmp(target, "socket:", 7) != 0)
            continue;
        const int fd = name.toInt();
        int queued = 0;
        if (::ioctl(fd, SIOCINQ, &queued) == 0)
            total += queued;
        if (::ioctl(fd, SIOCOUTQ, &queued) == 0)
            total += queued;
    }
    return total;
}

inline QList<Part> multipartParts(const Request& request)
{
    QList<Part> parts;
    const QByteArray type = request.headers.value("content-type");
    const int at = type.indexOf("boundary=");
    if (at < 0)
        return parts;
    QByteArray boundary = type.mid(at + 9);
    if (boundary.startsWith('"'))
        boundary = boundary.mid(1, boundary.indexOf('"', 1) - 1);
    const QByteArray delimiter = "--" + boundary;
    qsizetype pos = request.body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        if (request.body.mid(pos, 2) == "--")
            break;
        pos += 2; // CRLF
        const qsizetype headerEnd = request.body.indexOf("\r\n\r\n", pos);
        const qsizetype next = request.body.indexOf("\r\n" + delimiter, pos);
        if (headerEnd < 0 || next < 0)
            break;
        Part part;
        for (const QByteArray& line : request.body.mid(pos, headerEnd - pos).split('\n')) {
            const QByteArray l = line.trimmed();
            if (!l.toLower().startsWith("content-disposition:"))
                continue;
            for (const QByteArray& item : l.split(';')) {
                const QByteArray t = item.trimmed();
                if (t.startsWith("name="))
                    part.name = t.mid(5).replace('"', "");
                else if (t.startsWith("filename="))
                    part.fileName = t.mid(9).replace('"', "");
            }
        }
        part.body = request.body.mid(headerEnd + 4, next - headerEnd - 4);
        parts.append(part);
        pos = next + 2;
    }
    return parts;
}

inline Part partNamed(const QList<Part>& parts, const QByteArray& name)
{
    for (const Part& p : parts) {
        if (p.name == name)
            return p;
    }
    return {};
}

// The answer to a GET of whole: with a "Range: bytes=N-" header and honourRange, the rest from N
// as 206 with its Content-Range (416 past the end); otherwise the whole file as 200.
inline Response fileReply(const Request& request, const QByteArray& whole, bool honourRange = true)
{
    Response response;
    response.contentType = "application/octet-stream";
    const QByteArray range = request.headers.value("range");
    if (honourRange && range.startsWith("bytes=") && range.endsWith('-')) {
        const qsizetype from = range.mid(6, range.size() - 7).toLongLong();
        if (from >= whole.size()) {
            response.status = 416;
            response.body.clear();
            return response;
        }
        response.status = 206;
        response.body = whole.mid(from);
        response.headers = {{"Content-Range", "bytes " + QByteArray::number(from) + "-" + QByteArray::number(whole.size() - 1) + "/" + QByteArray::number(whole.size())}};
        return response;
    }
    response.body = whole;
    return response;
}

inline QByteArray readAllOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class Server {
public:
    using Handler = std::function<Response(const Request&)>;

    // A certificate and key (PEM) make it speak https; tests make a self-signed pair with the
    // openssl tool, which the client must refuse.
    struct Tls {
        QByteArray certificatePem;
        QByteArray keyPem;
    };

    // A self-signed certificate for 127.0.0.1, made in folder with the openssl tool; nothing on
    // failure.
    static std::optional<Tls> makeSelfSignedTls(const QString& folder)
    {
        const QString cert = folder + QStringLiteral("/cert.pem");
        const QString key = folder + QStringLiteral("/key.pem");
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"), {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                                                  QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert,
                                                  QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                                                  QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            return std::nullopt;
        Tls tls{readAllOf(cert), readAllOf(key)};
        if (tls.certificatePem.isEmpty() || tls.keyPem.isEmpty())
            return std::nullopt;
        return tls;
    }

    explicit Server(Handler handler = {}, const std::optional<Tls>& tls = std::nullopt)
        : m_handler(std::move(handler))
    {
        if (tls) {
            auto* ssl = new QSslServer;
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.setLocalCertificate(QSslCertificate(tls->certificatePem, QSsl::Pem));
            configuration.setPrivateKey(QSslKey(tls->keyPem, QSsl::Rsa, QSsl::Pem));
            configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
            ssl->setSslConfiguration(configuration);
            m_server.reset(ssl);
            m_scheme = QStringLiteral("https");
        } else {
            m_server.reset(new QTcpServer);
        }
        m_server->listen(QHostAddress(QHostAddress::LocalHost), 0);
        QObject::connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, m_server.get(), [this] {
            while (QTcpSocket* socket = m_server->nextPendingConnection())
                serve(socket);
        });
    }

    bool isListening() const { return m_server->isListening(); }
    // Listens on a socket that is listening already (HeldPort::release) instead of its own port.
    bool adopt(qintptr listeningDescriptor)
    {
        if (listeningDescriptor < 0)
            return false;
        m_server->close();
        return m_server->setSocketDescriptor(listeningDescriptor);
    }
    quint16 port() const { return m_server->serverPort(); }
    QString baseURL() const { return QStringLiteral("%1://127.0.0.1:%2").arg(m_scheme).arg(port()); }
    QList<Request> requests() const { return *m_requests; }
    int requestCount() const { return m_count; }
    // Connections accepted so far.
    int connectionCount() const { return m_connections; }
    // The requests made to one path (the query aside), in order.
    QList<Request> requestsTo(const QString& path) const
    {
        QList<Request> matching;
        for (const Request& request : *m_requests) {
            if (request.path == path)
                matching.append(request);
        }
        return matching;
    }
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // A benchmark's collector counts requests without keeping them, so its memory stays its own.
    void setKeepsRequests(bool keep) { m_keepRequests = keep; }
    // Sends every held answer; answers how many.
    int releaseHeld()
    {
        const auto held = std::exchange(m_held, {});
        for (const auto& [socket, bytes] : held) {
            if (socket)
                socket->write(bytes);
        }
        return int(held.size());
    }
    // Bytes of answers handed to connections still open but not yet taken by the system: they
    // grow when a client stops reading and its kernel buffers are full.
    qint64 unsentBytes() const
    {
        qint64 total = 0;
        for (const QPointer<QTcpSocket>& socket : m_sockets) {
            if (socket)
                total += socket->bytesToWrite();
        }
        return total;
    }
    // Cuts every open connection, streams and held answers included, as a lost network would.
    void dropConnections()
    {
        m_held.clear();
        m_streams.clear();
        for (const QPointer<QTcpSocket>& socket : std::exchange(m_sockets, {})) {
            if (socket)
                socket->abort();
        }
    }
    // Sends the next piece of every chunked answer still going; answers how many got one.
    int pushChunk()
    {
        int pushed = 0;
        for (auto it = m_streams.begin(); it != m_streams.end();) {
            if (!it->first || it->second.isEmpty()) {
                it = m_streams.erase(it);
                continue;
            }
            it->first->write(it->second.takeFirst());
            ++pushed;
            ++it;
        }
        return pushed;
    }

private:
    void serve(QTcpSocket* socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        m_sockets.removeAll(QPointer<QTcpSocket>());
        m_sockets.append(socket);
        ++m_connections;
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            for (;;) {
                const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
                if (headerEnd < 0)
                    return;
                Request request;
                const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
                const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                request.method = first.value(0);
                const QUrl target(QString::fromUtf8(first.value(1)));
                request.path = target.path();
                request.query = QUrlQuery(target);
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    const qsizetype colon = lines[i].indexOf(':');
                    if (colon > 0)
                        request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
                }
                const qsizetype length = request.headers.value("content-length", "0").toLongLong();
                if (buffer->size() < headerEnd + 4 + length)
                    return;
                request.body = buffer->mid(headerEnd + 4, length);
                buffer->remove(0, headerEnd + 4 + length);
                ++m_count;
                if (m_keepRequests)
                    m_requests->append(request);
                const Response response = m_handler ? m_handler(request) : Response{};
                if (response.stall)
                    return;
                if (response.closeWithoutAnswer) {
                    socket->disconnectFromHost();
                    return;
                }
                QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
                out += "Content-Type: " + response.contentType + "\r\n";
                for (const auto& header : response.headers)
                    out += header.first + ": " + header.second + "\r\n";
                const QByteArray body = response.chunks.isEmpty() ? response.body : response.chunks.join();
                out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
                // A HEAD answer announces its body's length but carries none.
                if (request.method == "HEAD") {
                    socket->write(out);
                    continue;
                }
                if (response.hold) {
                    m_held.append({QPointer<QTcpSocket>(socket), out + body});
                    return;
                }
                if (!response.chunks.isEmpty()) {
                    socket->write(out + response.chunks.first());
                    m_streams.append({QPointer<QTcpSocket>(socket), response.chunks.mid(1)});
                    return;
                }
                if (response.cutAfter >= 0) {
                    out += body.left(response.cutAfter);
                    socket->write(out);
                    socket->flush();
                    socket->disconnectFromHost();
                    return;
                }
                out += body;
                socket->write(out);
            }
        });
    }

    Handler m_handler;
    std::unique_ptr<QTcpServer> m_server;
    QString m_scheme = QStringLiteral("http");
    std::shared_ptr<QList<Request>> m_requests = std::make_shared<QList<Request>>();
    int m_count = 0;
    int m_connections = 0;
    bool m_keepRequests = true;
    QList<QPointer<QTcpSocket>> m_sockets;
    QList<QPair<QPointer<QTcpSocket>, QByteArray>> m_held;
    QList<QPair<QPointer<QTcpSocket>, QList<QByteArray>>> m_streams;
};

} // namespace FakeHttp
