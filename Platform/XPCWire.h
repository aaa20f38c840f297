#pragma once
// Framing shared by both ends of a service connection: a 4-byte big-endian length, then one UTF-8
// JSON object. A frame longer than maxFrameLength, or one that is not a JSON object, is a protocol
// error and the connection is closed.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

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
    // Hands every whole message buffered so far to take, in order. False when a frame is broken
    // (the stream is unusable) or take refused a message (returned false); the rest stays unread.
    bool drain(const std::function<bool(const QJsonObject& message)>& take);

private:
    QByteArray m_buffer;
};

// The JSON types a request's arguments and a reply's values are checked against. Decoding is
// strict: a wrong type is refused, never defaulted. Integers travel as JSON numbers (doubles), so
// Int64 accepts only whole numbers within 2^53, where a double is exact.
// Path is a string without NUL: the system reads a path only up to its first NUL, so "a\0../x"
// would name another file than the one sent. OutPath is a Path that names no existing folder (a
// result is written to a file's name; a folder there is a mistake, not a place to write beside),
// checked as the request is decoded.
enum class Type { String, Bool, Int32, Int64, Double, Object, Path, OutPath };

bool matches(Type type, const QJsonValue& value);
// A request's reply id: a whole number a double holds exactly (Int64).
bool isRequestId(const QJsonValue& value);
// Exactly as many values as types, each of its type.
bool valuesMatch(std::span<const Type> types, const QJsonArray& values);

// Writes all of data to fd, retrying on EINTR and short writes; false when the peer is gone.
bool writeAll(int fd, const QByteArray& data);

} // namespace XPCWire
