#pragma once
// The image service's work: decoding with Qt's image readers, writing what decodes, rebuilding a
// JPEG whose header is damaged from its own surviving segments and a sample's, salvaging the
// rows of a PNG that breaks off, and the two picture tests. No result is published before it has
// been decoded again and found to hold exactly the pixels the damaged file still yields; one that
// fails is never written. Runs on the
// service's worker thread; sources are read only and every failure is a code, never an exception.
#include <QString>

class QByteArray;
class QImage;

namespace ImageRepair {

// Codes the application reads.
enum Code : int {
    Success = 0,
    Unsupported = -1,   // unreadable, a format we do not repair, or nothing decoded
    NothingRecovered = -2,
    NotWritable = -3,
    UnusableSample = -4,   // the sample is no JPEG, or does not match the damaged file
    Unreadable = -5,       // the source is there but may not be read
};

// Quick repair of source into outPath (or outPath's stem with ".png" when Qt cannot write its
// format), through a partial file in temporaryFolder; never over an existing file.
int repair(const QString& source, const QString& outPath, const QString& temporaryFolder);

// Advanced repair with a JPEG sample, published as repair() does.
int rebuild(const QString& source, const QString& sample, const QString& outPath, const QString& temporaryFolder);

// Quick repair: the picture source decodes to, in the format named by outPath's extension when
// that keeps every pixel (a JPEG stays a JPEG, rewritten from its own coefficients), else as PNG.
// On Success, bytes and suffix are set.
int repairToBytes(const QString& source, const QString& outPath, QByteArray* bytes, QString* suffix);

// Advanced repair of a JPEG with a damaged header: the file's own segments wherever they survive,
// the sample's only for what is lost and only when its frame matches, then the file's scan data.
// A PNG is salvaged as the quick repair does. On Success, bytes and suffix are set.
int rebuildToBytes(const QString& source, const QString& sample, const QString& outPath, QByteArray* bytes,
                   QString* suffix);

// True when the reader fails or warns of damaged data, or a JPEG lacks its end-of-image marker.
bool isJpegFileCorrupted(const QString& path);

// True when at most 0.5 % of the pixels have colour channels more than 16 apart.
bool isBlackAndWhiteImage(const QString& path);


} // namespace ImageRepair
