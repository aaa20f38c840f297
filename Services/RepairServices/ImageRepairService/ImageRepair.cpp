#include "ImageRepair.h"

#include "JpegSegments.h"
#include "SafeOutput.h"
#include "SourceFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QImageWriter>
#include <QSet>
#include <QStringList>
#include <QTransform>

#include <algorithm>
#include <mutex>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace ImageRepair {

namespace {

// Larger pictures than this are not photos a user repairs; reading them would only exhaust memory.
constexpr qint64 kMaxSourceBytes = 512LL * 1024 * 1024;

// Formats Qt's readers here cannot repair faithfully: camera raw and HEIF need their own decoders,
// and rendering an SVG is not a repair of it.
bool isRefusedSuffix(const QString& suffix)
{
    static const QSet<QString> refused = {"heic", "heif", "raw", "arw", "svg", "svgz"};
    return refused.contains(suffix.toLower());
}

bool isRefusedFormat(const QByteArray& format)
{
    return format == "svg" || format == "svgz";
}

bool isJpegSuffix(const QString& suffix)
{
    static const QSet<QString> jpeg = {"jpg", "jpeg", "jpe", "jfif"};
    return jpeg.contains(suffix.toLower());
}

// The writer format for an output suffix, or empty when Qt cannot write it.
QByteArray writerFormat(const QString& suffix)
{
    QByteArray format = suffix.toLower().toLatin1();
    if (isJpegSuffix(suffix))
        format = "jpeg";
    else if (format == "tif")
        format = "tiff";
    return QImageWriter::supportedImageFormats().contains(format) ? format : QByteArray();
}

// Orientation as Qt's readers apply it: mirror and flip first, then a quarter turn clockwise.
QImage oriented(const QImage& image, QImageIOHandler::Transformations t)
{
    if (t == QImageIOHandler::TransformationNone)
        return image;
    QImage out = image.mirrored(t.testFlag(QImageIOHandler::TransformationMirror),
                                t.testFlag(QImageIOHandler::TransformationFlip));
    if (t.testFlag(QImageIOHandler::TransformationRotate90))
        out = out.transformed(QTransform().rotate(90));
    return out;
}

// Qt's JPEG reader reports data that ends early or breaks off only as a warning, and still returns
// a picture; those warnings are caught on the decoding thread and passed on to the log.
thread_local QStringList* t_warnings = nullptr;
QtMessageHandler g_nextHandler = nullptr;

void captureWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (t_warnings && type == QtWarningMsg)
        t_warnings->append(message);
    if (g_nextHandler)
        g_nextHandler(type, context, message);
}

class WarningCapture
{
public:
    WarningCapture()
    {
        static std::once_flag installed;
        std::call_once(installed, [] { g_nextHandler = qInstallMessageHandler(captureWarnings); });
        t_warnings = &m_warnings;
    }
    ~WarningCapture() { t_warnings = nullptr; }
    WarningCapture(const WarningCapture&) = delete;
    WarningCapture& operator=(const WarningCapture&) = delete;

    bool any() const { return !m_warnings.isEmpty(); }

private:
    QStringList m_warnings;
};

struct Decoded
{
    QImage image;
    QByteArray format;
    bool truncatedJpeg = false;
};

// Decodes the first picture of bytes. A JPEG that ends early still decodes: the reader fills the
// missing rows with mid-grey, which are cut off here so only what the file held is kept.
Decoded decode(const QByteArray& bytes)
{
    Decoded d;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(false);
    d.format = reader.format();
    if (isRefusedFormat(d.format))
        return d;
    const QImageIOHandler::Transformations transformation = reader.transformation();
    WarningCapture warnings;
    QImage image = reader.read();
    if (image.isNull()) {
        qInfo().noquote() << "the picture does not decode:" << reader.errorString();
        return d;
    }
    if (d.format == "jpeg" && (warnings.any() || !JpegSegments::endsWithEoi(bytes))) {
        d.truncatedJpeg = true;
        const int filled = filledRowsAtBottom(image);
        if (filled >= image.height())
            return d;
        if (filled > 0)
            image = image.copy(0, 0, image.width(), image.height() - filled);
    }
    d.image = oriented(image, transformation);
    return d;
}

bool encode(const QImage& image, const QByteArray& format, QByteArray* bytes)
{
    QBuffer buffer(bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (format == "jpeg")
        writer.setQuality(95);
    if (!writer.write(image)) {
        qWarning().noquote() << "cannot encode the picture as" << format << ":" << writer.errorString();
        bytes->clear();
        return false;
    }
    return true;
}

// Encodes image for outPath: its own format when Qt writes it, else PNG.
int encodeFor(const QImage& image, const QString& outPath, QByteArray* bytes, QString* suffix)
{
    const QString outSuffix = QFileInfo(outPath).suffix();
    QByteArray format = writerFormat(outSuffix);
    *suffix = outSuffix;
    if (format.isEmpty()) {
        format = "png";
        *suffix = QStringLiteral("png");
    }
    return encode(image, format, bytes) ? Success : NotWritable;
}

bool writeAllTo(const QString& path, const QByteArray& bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    bool ok = true;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= n;
    }
    if (::fsync(fd) != 0)
        ok = false;
    return ::close(fd) == 0 && ok;
}

// The out path must name a file in an existing folder; the application picks it in its save folder.
bool isUsableOutPath(const QString& outPath)
{
    const QFileInfo info(outPath);
    return info.isAbsolute() && !info.fileName().isEmpty() && QFileInfo(info.absolutePath()).isDir();
}

int publish(const QByteArray& bytes, const QString& outPath, const QString& suffix, const QString& temporaryFolder)
{
    const QFileInfo out(outPath);
    QString finalPath = outPath;
    if (out.suffix() != suffix)
        finalPath = out.absolutePath() + QLatin1Char('/') + out.completeBaseName() + QLatin1Char('.') + suffix;
    SafeOutput output(temporaryFolder);
    if (!output.isOpen() || !writeAllTo(output.partialPath(), bytes)) {
        qWarning().noquote() << "cannot write in the temporary folder" << temporaryFolder;
        return NotWritable;
    }
    switch (output.commit(finalPath)) {
    case SafeOutput::Commit::Done:
        qInfo().noquote() << "wrote" << finalPath;
        return Success;
    case SafeOutput::Commit::Exists:
        qWarning().noquote() << "not writing over the existing" << finalPath;
        return NotWritable;
    case SafeOutput::Commit::Failed:
        break;
    }
    qWarning().noquote() << "cannot move the result to" << finalPath;
    return NotWritable;
}

} // namespace

int repair(const QString& source, const QString& outPath, const QString& temporaryFolder)
{
    if (!isUsableOutPath(outPath))
        return NotWritable;
    QByteArray bytes;
    QString suffix;
    const int code = repairToBytes(source, outPath, &bytes, &suffix);
    return code == Success ? publish(bytes, outPath, suffix, temporaryFolder) : code;
}

int rebuild(const QString& source, const QString& sample, const QString& outPath, const QString& temporaryFolder)
{
    if (!isUsableOutPath(outPath))
        return NotWritable;
    QByteArray bytes;
    QString suffix;
    const int code = rebuildToBytes(source, sample, outPath, &bytes, &suffix);
    return code == Success ? publish(bytes, outPath, suffix, temporaryFolder) : code;
}

int filledRowsAtBottom(const QImage& image)
{
    if (image.isNull())
        return 0;
    // The decoder works left to right, top to bottom: once the data runs out, the rest of the
    // block row and every row below are filler, so each of those rows ends in filler. The last
    // rows that do not are the last ones the file held whole.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const QRgb grey = qRgb(128, 128, 128);
    const int x = rgb.width() - 1;
    int rows = 0;
    for (int y = rgb.height() - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        if ((line[x] | 0xFF000000u) != grey)
            break;
        ++rows;
    }
    return rows;
}

int repairToBytes(const QString& source, const QString& outPath, QByteArray* bytes, QString* suffix)
{
    if (isRefusedSuffix(QFileInfo(source).suffix()) || isRefusedSuffix(QFileInfo(outPath).suffix())) {
        qInfo() << "format not repaired by this service";
        return Unsupported;
    }
    QByteArray data;
    if (!SourceFile::readAll(source, kMaxSourceBytes, &data)) {
        qInfo() << "the source is not a readable regular file";
        return Unsupported;
    }
    const Decoded d = decode(data);
    if (d.image.isNull())
        return Unsupported;
    if (d.truncatedJpeg)
        qInfo() << "the JPEG ends early; keeping the" << d.image.height() << "rows it holds";
    return encodeFor(d.image, outPath, bytes, suffix);
}

int rebuildToBytes(const QString& source, const QString& samplePath, const QString& outPath, QByteArray* bytes,
                   QString* suffix)
{
    QByteArray damaged;
    if (!SourceFile::readAll(source, kMaxSourceBytes, &damaged))
        return Unsupported;

    QByteArray sample;
    if (!SourceFile::readAll(samplePath, kMaxSourceBytes, &sample) || !JpegSegments::looksLikeJpeg(sample))
        return UnusableSample;
    const JpegSegments::Header header = JpegSegments::walk(sample);
    if (!header.valid || !header.hasFrame)
        return UnusableSample;

    // A file that decodes whole on its own needs no borrowed header.
    {
        const Decoded own = decode(damaged);
        if (!own.image.isNull() && !own.truncatedJpeg) {
            qInfo() << "the damaged file decodes on its own; writing it as decoded";
            return encodeFor(own.image, outPath, bytes, suffix);
        }
    }

    const qsizetype scanStart = JpegSegments::damagedScanStart(damaged, header);
    if (scanStart < 0)
        return NothingRecovered;
    QByteArray rebuilt = sample.left(header.scanStart);
    rebuilt.append(damaged.constData() + scanStart, damaged.size() - scanStart);
    if (!JpegSegments::endsWithEoi(rebuilt))
        rebuilt.append("\xFF\xD9", 2);

    const Decoded check = decode(rebuilt);
    if (check.image.isNull()) {
        qInfo() << "the sample's header does not make the damaged scan decode";
        return NothingRecovered;
    }
    const QString outSuffix = QFileInfo(outPath).suffix();
    if (isJpegSuffix(outSuffix) || writerFormat(outSuffix).isEmpty()) {
        // Kept as JPEG bytes: re-encoding would lose quality for nothing.
        *bytes = rebuilt;
        *suffix = isJpegSuffix(outSuffix) ? outSuffix : QStringLiteral("jpg");
        return Success;
    }
    return encodeFor(check.image, outPath, bytes, suffix);
}

bool isJpegFileCorrupted(const QString& path)
{
    // A path that names no readable file holds no picture to call damaged.
    QByteArray data;
    if (!SourceFile::readAll(path, kMaxSourceBytes, &data))
        return false;
    if (JpegSegments::looksLikeJpeg(data) && !JpegSegments::endsWithEoi(data))
        return true;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const bool isJpeg = reader.format() == "jpeg";
    WarningCapture warnings;
    return reader.read().isNull() || (isJpeg && warnings.any());
}

bool isBlackAndWhiteImage(const QString& path)
{
    QByteArray data;
    if (!SourceFile::readAll(path, kMaxSourceBytes, &data))
        return false;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    if (image.isNull())
        return false;
    if (image.isGrayscale())
        return true;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    qint64 coloured = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const int r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]);
            if (std::max({r, g, b}) - std::min({r, g, b}) > 16)
                ++coloured;
        }
    }
    const qint64 total = qint64(rgb.width()) * rgb.height();
    return coloured * 1000 <= total * 5;
}

} // namespace ImageRepair
