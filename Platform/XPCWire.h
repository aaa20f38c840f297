#pragma once
// Framing shared by both ends of a service connection: a 4-byte big-endian length, then one UTF-8
// JSON object. A frame longer than maxFrameLength, or one that is not a JSON object, is a protocol
// error and the connection is closed.

#include <QByteArray>
#include <QJsonObject>

#include <cstdint>
#include <optional>

namespace XPCWire {

constexpr quint32 maxFrameLength = 16u * 1024u * 1024u;

QByteArray encode(const QJsonObject& message);

// Accumulates bytes read from a socket and hands out whole messages.
class FrameReader
{
public:
    void append(const char* data, qsizetype size) { m_buffer.append(data, size); }
    enum class Result { Message, NeedMore, Error };
    // On Message, *out holds the next message; on Error the stream is unusable.
    Result next(QJsonObject* out);

private:
    QByteArray m_buffer;
};

// Writes all of data to fd, retrying on EINTR and short writes; false when the peer is gone.
bool writeAll(int fd, const QByteArray& data);

} // namespace XPCWire
