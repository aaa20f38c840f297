/*
 * Converts JSON objects to length-prefixed frames and back, checks JSON values against expected
 * types and writes bytes to a socket. FrameReader collects raw bytes in m_buffer, and drain()
 * calls next() until no whole frame is left. valuesMatch() and isRequestId() both rest on
 * matches(), so a change to a type's rule there reaches argument lists and, for Int64, request
 * ids.
 */
#include "XPCWire.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cerrno>
#include <cmath>
#include <limits>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace XPCWire {

QByteArray encode(const QJsonObject& message)
{
    const QByteArray body = QJsonDocument(message).toJson(QJsonDocument::Compact);
    // The length counts the body only, without these four bytes: a 300-byte body gives 00 00 01
    // 2C.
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
    // Read as unsigned, since a plain char of 0x80 or more may be negative and would spoil the
    // shifted sum.
    const auto* p = reinterpret_cast<const unsigned char*>(m_buffer.constData());
    const quint32 n = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
    // Checked before waiting for the body: a hostile length must not make us buffer 4 GiB.
    if (n > maxFrameLength)
        return Result::Error;
    // Nothing is consumed yet, so the next call reads the same prefix again. A body of 10 bytes
    // needs 14 in the buffer.
    if (m_buffer.size() - 4 < qsizetype(n))
        return Result::NeedMore;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(m_buffer.mid(4, n), &error);
    // Drops exactly one frame, which leaves the prefix of the next one at the start of the buffer.
    m_buffer.remove(0, qsizetype(n) + 4);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return Result::Error;
    *out = doc.object();
    return Result::Message;
}

// True means the whole frames are used up and more bytes are needed. On false, messages ahead of
// the failing one have already been handed to take().
bool FrameReader::drain(const std::function<bool(const QJsonObject& message)>& take)
{
    for (;;) {
        QJsonObject message;
        switch (next(&message)) {
        case Result::NeedMore:
            return true;
        case Result::Error:
            return false;
        case Result::Message:
            if (!take(message))
                return false;
            break;
        }
    }
}

namespace {

// A double holds every integer up to 2^53 exactly; beyond it two codes could read as one.
constexpr double maxExactInteger = 9007199254740992.0;

bool isWholeNumber(const QJsonValue& v, double min, double max)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    // JSON has one number type, so 3.0 passes as whole while 3.5 fails the trunc() comparison.
    // Both bounds are inclusive.
    return std::isfinite(d) && std::trunc(d) == d && d >= min && d <= max;
}

bool isPath(const QJsonValue& value)
{
    // A null character would end the C string early: a path "a", NUL, "b" would reach system calls
    // as "a".
    return value.isString() && !value.toString().contains(QChar(0));
}

bool namesAFolder(const QString& path)
{
    struct stat info {};
    // stat() follows symbolic links, so a link to a folder counts as one. A path that does not
    // exist gives false, which lets OutPath accept a file still to be created.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

bool isRequestId(const QJsonValue& value)
{
    return matches(Type::Int64, value);
}

bool matches(Type type, const QJsonValue& value)
{
    switch (type) {
    case Type::String:
        return value.isString();
    case Type::Bool:
        return value.isBool();
    case Type::Int32:
        return isWholeNumber(value, double(std::numeric_limits<qint32>::min()), double(std::numeric_limits<qint32>::max()));
    case Type::Int64:
        return isWholeNumber(value, -maxExactInteger, maxExactInteger);
    case Type::Double:
        return value.isDouble();
    case Type::Object:
        return value.isObject();
    case Type::Path:
        return isPath(value);
    case Type::OutPath:
        return isPath(value) && !namesAFolder(value.toString());
    }
    return false;
}

bool valuesMatch(std::span<const Type> types, const QJsonArray& values)
{
    // Comparing the counts first keeps types[i] in range below; an empty type list matches only an
    // empty array.
    if (values.size() != qsizetype(types.size()))
        return false;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (!matches(types[size_t(i)], values.at(i)))
            return false;
    }
    return true;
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
        // send() may take less than asked: if 60 of 100 bytes go out, the next pass starts at byte
        // 60 with 40 left. A later failure can therefore leave part of a frame sent.
        p += w;
        left -= w;
    }
    return true;
}

} // namespace XPCWire
