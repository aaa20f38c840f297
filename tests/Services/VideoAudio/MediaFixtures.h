#pragma once
// Small media files made with libav* for the service tests, the checks that a written file
// decodes cleanly, and the service process driven over its wire format.
#include "XPCWire.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <ostream>

struct AVCodecContext;
struct AVFormatContext;
struct AVPacket;
struct AVStream;

// Readable failures for the Qt values these tests compare.
inline void PrintTo(const QJsonArray& a, std::ostream* os)
{
    *os << QJsonDocument(a).toJson(QJsonDocument::Compact).toStdString();
}
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << '[' << l.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace MediaFixtures {

// An H.264 (libx264) + AAC clip in MP4; indexFirst puts the index before the media data. The
// encoder's defaults reorder pictures (B-frames); videoEncoder "libx265" makes H.265 instead.
bool writeClip(const QString& path, bool indexFirst, int seconds = 2, int width = 160, int height = 120,
               const char* videoEncoder = "libx264");
// AAC in ADTS frames.
bool writeAdts(const QString& path, int seconds = 2);
// Writes every packet the encoder has ready into stream st of oc (timestamps moved into the
// stream's time base); false when the encoder or the write failed. pkt is only a buffer.
bool drainEncoder(AVFormatContext* oc, AVCodecContext* enc, AVStream* st, AVPacket* pkt);
// A 16-bit stereo PCM WAV file; headerless writes the sound bytes alone.
bool writeWav(const QString& path, int seconds, bool headerless);

struct DecodeReport
{
    bool opened = false;
    int videoFrames = 0;
    int audioFrames = 0;
    int problems = 0; // errors from reading or decoding, corrupt frames, error log lines
    int width = 0;
    int height = 0;
    QStringList messages;
};
// Decodes every stream of the file to the end.
DecodeReport decodeAll(const QString& path);

// The pictures of the file's video in the order a player shows them, also any that an edit list
// hides: each one's presentation time (seconds, from the frame's best-effort timestamp) and a
// digest of its luma plane.
struct Picture
{
    double time = 0;
    QByteArray digest;
};
QList<Picture> pictures(const QString& path);
// Seconds from the first to the end of the last decoded frame of the file's first audio stream;
// 0 without one.
double audioSpan(const QString& path);

QByteArray readAll(const QString& path);
bool writeAll(const QString& path, const QByteArray& bytes);
// Every file below root, relative, sorted.
QStringList treeOf(const QString& root);

// One service process started as the application starts it: its end of a socket pair on fd 3.
class Service
{
public:
    explicit Service(const QString& name);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // The reply values of one request, or an empty array when none came.
    QJsonArray call(const QString& method, const QJsonArray& args);
    bool send(const QString& method, const QJsonArray& args);
    void closeConnection();
    void kill();
    bool exitsWithin(int ms);
    pid_t pid() const { return m_pid; }

private:
    QJsonObject next();

    pid_t m_pid = 0;
    int m_sock = -1;
    int m_pidfd = -1;
    qint64 m_nextId = 1;
    XPCWire::FrameReader m_reader;
};

} // namespace MediaFixtures
