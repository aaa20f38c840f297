#pragma once
// The image service's work: decoding with Qt's image readers, writing what decodes, rebuilding a
// JPEG whose header is damaged from a sample's header, and the two picture tests. Runs on the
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
    UnusableSample = -4,
};

// Quick repair of source into outPath (or outPath's stem with ".png" when Qt cannot write its
// format), through a partial file in temporaryFolder; never over an existing file.
int repair(const QString& source, const QString& outPath, const QString& temporaryFolder);

// Advanced repair with a JPEG sample, published as repair() does.
int rebuild(const QString& source, const QString& sample, const QString& outPath, const QString& temporaryFolder);

// Quick repair: decodes source and encodes what it shows in the format named by outPath's
// extension (PNG when Qt cannot write that one). On Success, bytes and suffix are set.
int repairToBytes(const QString& source, const QString& outPath, QByteArray* bytes, QString* suffix);

// Advanced repair of a JPEG with a damaged header: the sample's segments up to its first SOS, then
// the damaged file's scan data. On Success, bytes and suffix are set.
int rebuildToBytes(const QString& source, const QString& sample, const QString& outPath, QByteArray* bytes,
                   QString* suffix);

// True when the reader fails or warns of damaged data, or a JPEG lacks its end-of-image marker.
bool isJpegFileCorrupted(const QString& path);

// True when at most 0.5 % of the pixels have colour channels more than 16 apart.
bool isBlackAndWhiteImage(const QString& path);

// Rows at the bottom that a JPEG decoder filled in after the data ran out: each ends in the exact
// mid-grey it fills with.
int filledRowsAtBottom(const QImage& image);

} // namespace ImageRepair
