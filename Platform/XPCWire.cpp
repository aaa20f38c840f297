#include "XPCWire.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace XPCWire {

QByteArray encode(const QJsonObject& message)
{
    const QByteArray body = QJsonDocument(message).toJson(QJsonDocument::Compact);
    const auto n = static_cast<quint32>(body.size());
    QByteArray frame;
    frame.reserve(body.size() + 4);
    frame.append(char((n >> 24) & 0xff));
    frame.append(char((n >> 16) & 0xff));
    frame.append(char((n >> 8) & 0xff));
    frame.append(char(n & 0xff));
    frame.append(body);
    return frame;
}

FrameReader::Result FrameReader::next(QJsonObject* out)
{
    if (m_buffer.size() < 4)
        return Result::NeedMore;
    const auto* p = reinterpret_cast<const unsigned char*>(m_buffer.constData());
    const quint32 n = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
    // Checked before waiting for the body: a hostile length must not make us buffer 4 GiB.
    if (n > maxFrameLength)
        return Result::Error;
    if (m_buffer.size() - 4 < qsizetype(n))
        return Result::NeedMore;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(m_buffer.mid(4, n), &error);
    m_buffer.remove(0, qsizetype(n) + 4);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return Result::Error;
    *out = doc.object();
    return Result::Message;
}

bool writeAll(int fd, const QByteArray& data)
{
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        // MSG_NOSIGNAL: a peer that died must give EPIPE here, not kill us with SIGPIPE.
        const ssize_t w = ::send(fd, p, size_t(left), MSG_NOSIGNAL);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        left -= w;
    }
    return true;
}

} // namespace XPCWire
