#pragma once
// The pictures the image service repairs with their format's own library instead of Qt's readers:
// GIF (giflib), TIFF (libtiff) and WebP (libwebp), animated or not, and animated PNG. A result keeps the source's
// format and extension, every whole frame with its timing, and every row the format's most lenient
// decoder still yields; a healthy file comes back byte for byte. Runs on the service's worker
// thread; every failure is one of ImageRepair's codes, never an exception.
#include <QString>

class QByteArray;

namespace ImageFormats {

enum class Kind { None, Gif, Tiff, Webp, AnimatedPng };

// What repair() and rebuild() answer for a file they leave to the still-picture repairs: an
// animated PNG whose first frame does not come whole (its rows are theirs to keep), and a file
// taken for a TIFF by its extension alone in which no directory is found.
constexpr int Declined = 1;

// The kind told from the file's first bytes; a TIFF whose header is damaged is told by its
// extension. None: the file is left to the still-picture repairs.
Kind kindOf(const QByteArray& data, const QString& sourceSuffix);

// Quick repair. On ImageRepair::Success, bytes and suffix (the source's own extension when it
// names the format) are set.
int repair(Kind kind, const QByteArray& data, const QString& sourceSuffix, QByteArray* bytes, QString* suffix);

// Advanced repair: a TIFF takes the tags it lacks from a sample TIFF of the same compression, size
// and bit depth; a GIF or WebP has nothing a sample could lend, and is repaired as quickly.
int rebuild(Kind kind, const QByteArray& data, const QByteArray& sample, const QString& sourceSuffix, QByteArray* bytes,
            QString* suffix);

} // namespace ImageFormats
