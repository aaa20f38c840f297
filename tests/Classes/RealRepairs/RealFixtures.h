#pragma once
// Damaged files made in code for the end-to-end repair tests and the repair benchmark, and the
// checks that a repaired file really opens: decoded by FFmpeg without an error or a corrupt frame,
// read by QImageReader, opened by libzip with matching CRCs, or by qpdf without recovery.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <ostream>

namespace RealFixtures {

struct ClipSpec
{
    int seconds = 2;
    int width = 160;
    int height = 120;
    int framesPerSecond = 25;
    bool indexFirst = false; // MP4 index in front of the media data
    bool withAudio = true;   // AAC beside the H.264 video
    // Noise pictures encoded without loss, until the file holds about this many bytes (0: use
    // seconds with a smooth picture). Makes large clips quickly.
    std::int64_t noiseBytes = 0;
};

// H.264 (libx264) and AAC in MP4 (or the container the extension names).
bool writeClip(const QString& path, const ClipSpec& params);
// AAC in ADTS frames.
bool writeAdts(const QString& path, int seconds);

struct DecodeReport
{
    bool opened = false;
    int videoFrames = 0;
    int audioFrames = 0;
    int problems = 0; // read or decode errors, corrupt frames, error lines from FFmpeg
    QStringList messages;
};
DecodeReport decodeAll(const QString& path);

// Where the media data of an MP4 starts and ends ("mdat" payload); {-1, -1} if not found.
std::pair<std::int64_t, std::int64_t> mdatRange(const QByteArray& bytes);

// A JPEG picture written by Qt.
bool writeJpeg(const QString& path, int width, int height);
// True when QImageReader reads the file without an error.
bool imageReads(const QString& path, QString* error = nullptr);

// A DOCX-like package (the given entries, deflated) written by libzip.
bool writeZip(const QString& path, const QMap<QString, QByteArray>& entries);
// The entries of a small word-processing package: content types, relations, a page of text.
extern const QMap<QString, QByteArray> packageEntries;
// The entries libzip can read whole from the file, each checked against its CRC; nothing when
// the archive does not open with consistency checks.
bool readZip(const QString& path, QMap<QString, QByteArray>* entries, QString* error = nullptr);
// Offset of the central directory named by the end record; -1 if none.
std::int64_t centralDirectoryOffset(const QByteArray& bytes);

// A small valid PDF with one page; badStartxref points its startxref at the wrong offset.
QByteArray makePdf(bool badStartxref);
// True when qpdf opens the file with recovery off, without a warning, and finds pages.
bool pdfOpensStrictly(const QString& path, QString* error = nullptr);

// The first fraction of bytes, as a copy cut short in transfer leaves it.
QByteArray cutAt(const QByteArray& bytes, double fraction);
QByteArray readAll(const QString& path);
bool writeAll(const QString& path, const QByteArray& bytes);
// Every entry below root (files and folders), relative, sorted.
QStringList treeOf(const QString& root);

} // namespace RealFixtures

// Test messages show a list of names as [a, b].
inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '[' << list.join(", ").toStdString() << ']';
}
