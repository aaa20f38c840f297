#include "XPCListener.h"

#include "XPCWire.h"

#include <QDebug>
#include <QJsonObject>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

XPCListener::XPCListener(int fd)
    : m_fd(fd)
    , m_writeMutex(std::make_shared<std::mutex>())
{
}

XPCListener::~XPCListener() = default;

void XPCListener::registerMethod(const QString& method, Handler handler)
{
    m_handlers[method] = std::move(handler);
}

int XPCListener::run()
{
    if (::fcntl(m_fd, F_GETFD) < 0) {
        qCritical("service: no connection on descriptor %d; services are started by Mendquill", m_fd);
        return 2;
    }
    XPCWire::FrameReader reader;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n == 0)
            return 0;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return 0;
        }
        reader.append(buffer, n);
        for (;;) {
            QJsonObject message;
            const auto r = reader.next(&message);
            if (r == XPCWire::FrameReader::Result::NeedMore)
                break;
            if (r == XPCWire::FrameReader::Result::Error) {
                qWarning("service: malformed frame, closing the connection");
                return 1;
            }
            const QJsonValue method = message.value(QStringLiteral("method"));
            const QJsonValue args = message.value(QStringLiteral("args"));
            const QJsonValue id = message.value(QStringLiteral("id"));
            if (!method.isString() || !args.isArray() || (!id.isUndefined() && !id.isDouble())) {
                qWarning("service: request without method or args, closing the connection");
                return 1;
            }
            dispatch(message);
        }
    }
}

void XPCListener::dispatch(const QJsonObject& request)
{
    const QString method = request.value(QStringLiteral("method")).toString();
    const QJsonValue idValue = request.value(QStringLiteral("id"));
    const bool wantsReply = idValue.isDouble();
    const qint64 id = wantsReply ? qint64(idValue.toDouble()) : 0;

    auto writeMutex = m_writeMutex;
    const int fd = m_fd;
    auto answered = std::make_shared<std::atomic_bool>(false);
    auto writeMessage = [writeMutex, fd, answered](const QJsonObject& message) {
        if (answered->exchange(true))
            return;
        const QByteArray frame = XPCWire::encode(message);
        std::lock_guard lock(*writeMutex);
        XPCWire::writeAll(fd, frame);
    };

    const auto handler = m_handlers.find(method);
    if (handler == m_handlers.end()) {
        if (wantsReply)
            writeMessage(QJsonObject{{QStringLiteral("id"), id},
                                     {QStringLiteral("error"), QStringLiteral("unknown method ") + method}});
        else
            qWarning() << "service: unknown method" << method;
        return;
    }

    Reply reply;
    if (wantsReply) {
        reply = [writeMessage, id](const QJsonArray& values) {
            writeMessage(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("reply"), values}});
        };
    } else {
        reply = [](const QJsonArray&) {};
    }
    handler->second(request.value(QStringLiteral("args")).toArray(), reply);
}
