/*
 * Reads a picture file into 8-bit BGR or BGRA, and writes one in the format its path's suffix
 * names. Reading takes the whole file into memory, tries OpenCV's decoder on it and turns to Qt's
 * when that gives nothing. Writing encodes in memory, through libheif for HEIC, otherwise through
 * OpenCV and then Qt; only complete bytes go to a temporary file, which is then committed to the
 * path.
 */
#include "PictureFile.h"

#include "HeifFile.h"
#include "SafeOutput.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PictureFile {
namespace {

constexpr qint64 kMaxFileBytes = 512ll * 1024 * 1024;
// At this limit a picture takes 300 MB as BGR and 400 MB as BGRA.
constexpr qint64 kMaxPixels = 100ll * 1000 * 1000;

// Gives an empty array for a file that cannot be opened, is empty or is over the limit. Type and
// size are asked of the open descriptor, so they belong to the very file that is read.
QByteArray readBytes(const QString& path)
{
    // A FIFO or device would block or never end: only regular files are read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    struct stat st {};
    QByteArray bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= kMaxFileBytes) {
        bytes.resize(qsizetype(st.st_size));
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        // Cuts off the unfilled tail when the file ended early or a read failed.
        bytes.resize(done);
    }
    ::close(fd);
    return bytes;
}

// The suffix the encoders know the file's format by.
QString suffixOf(const QString& path)
{
    // A JFIF file is a JPEG under another name; neither encoder knows that extension.
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("jfif") ? QStringLiteral("jpg") : suffix;
}

// Formats whose files may hold an alpha channel, by their first bytes: PNG, WebP, TIFF.
bool mayHoldAlpha(const QByteArray& bytes)
{
    return bytes.startsWith("\x89PNG") || (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP") || bytes.startsWith("II*")
        || bytes.startsWith("MM\0*");
}

// Any decoded picture as 8-bit BGR, or BGRA when it has an alpha channel.
cv::Mat eightBit(const cv::Mat& decoded)
{
    cv::Mat picture = decoded;
    // Dividing by 257 maps the 16-bit range exactly onto 8 bits: 65535 gives 255 and 32896 gives
    // 128.
    if (picture.depth() == CV_16U)
        picture.convertTo(picture, CV_8U, 1.0 / 257.0);
    else if (picture.depth() != CV_8U)
        return {};
    switch (picture.channels()) {
    case 1:
        cv::cvtColor(picture, picture, cv::COLOR_GRAY2BGR);
        break;
    case 3:
    case 4:
        break;
    default:
        return {};
    }
    return picture;
}

bool isHeif(const QString& suffix)
{
    return suffix == QLatin1String("heic") || suffix == QLatin1String("heif");
}

} // namespace

// Gives an empty picture when neither decoder succeeds or the picture exceeds kMaxPixels.
// fileBytes receives what was read even when decoding fails.
cv::Mat read(const QString& path, QByteArray* fileBytes)
{
    const QByteArray bytes = readBytes(path);
    if (fileBytes)
        *fileBytes = bytes;
    if (bytes.isEmpty())
        return {};
    // This header borrows the bytes without copying them, so bytes must outlive the decoding.
    const cv::Mat raw(1, int(bytes.size()), CV_8U, const_cast<char*>(bytes.constData()));
    cv::Mat picture;
    try {
        // Read whole only where alpha can be: the colour reading also turns a photo upright.
        if (mayHoldAlpha(bytes)) {
            picture = cv::imdecode(raw, cv::IMREAD_UNCHANGED);
            // Without an alpha channel the result is dropped and the file decoded again as colour,
            // which also brings grey to three channels and 16 bits to 8.
            if (!picture.empty() && picture.channels() != 4)
                picture.release();
            if (!picture.empty())
                picture = eightBit(picture);
        }
        if (picture.empty())
            picture = cv::imdecode(raw, cv::IMREAD_COLOR);
    } catch (const cv::Exception&) {
        picture.release();
    }
    // A picture that OpenCV decoded but that is too large ends here; Qt is not tried.
    if (!picture.empty())
        return double(picture.total()) <= kMaxPixels ? picture : cv::Mat();

    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, QFileInfo(path).suffix().toLower().toLatin1());
    reader.setAutoTransform(true);
    // Asked before decoding, so an oversized picture is refused before its pixels take memory.
    // Some formats do not tell their size in advance, hence the second check after reading.
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxPixels)
        return {};
    QImage image = reader.read();
    if (image.isNull() || qint64(image.width()) * image.height() > kMaxPixels)
        return {};
    if (image.hasAlphaChannel()) {
        // Straight (not premultiplied) 8-bit alpha, stored B, G, R, A in memory on little-endian.
        image = image.convertToFormat(QImage::Format_ARGB32);
        // The Mat only borrows the image's memory, which goes when this function returns, so the
        // pixels are cloned.
        return cv::Mat(image.height(), image.width(), CV_8UC4, image.bits(), size_t(image.bytesPerLine())).clone();
    }
    image = image.convertToFormat(QImage::Format_RGB888);
    const cv::Mat rgb(image.height(), image.width(), CV_8UC3, image.bits(), size_t(image.bytesPerLine()));
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    return bgr;
}

// Judges by the suffix and the encoders present; the folder and any file already at the path are
// not looked at.
bool canWrite(const QString& path)
{
    const QString suffix = suffixOf(path);
    if (suffix.isEmpty())
        return false;
    if (isHeif(suffix))
        return HeifFile::available();
    try {
        if (cv::haveImageWriter("." + suffix.toStdString()))
            return true;
    } catch (const cv::Exception&) {
    }
    return QImageWriter::supportedImageFormats().contains(suffix.toLatin1());
}

// Where this says no, write lays a BGRA picture on white before encoding it.
bool keepsAlpha(const QString& path)
{
    static const QStringList kFormats {QStringLiteral("png"), QStringLiteral("webp"), QStringLiteral("tif"), QStringLiteral("tiff"),
        QStringLiteral("heic"), QStringLiteral("heif")};
    return kFormats.contains(suffixOf(path));
}

Written write(const cv::Mat& picture, const QString& path, const QString& temporaryFolder, bool* composited)
{
    // exists follows links and reports a dangling one as absent, so links are asked about
    // separately.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        return Written::Taken;
    const QString suffix = suffixOf(path);
    cv::Mat bgr = picture;
    if (composited)
        *composited = false;
    if (picture.channels() == 4 && !keepsAlpha(path)) {
        // Laid on white: a transparent background shown as it usually is.
        cv::Mat colour, alpha, white(picture.size(), CV_32FC3, cv::Scalar::all(255));
        picture.convertTo(colour, CV_32F);
        std::vector<cv::Mat> planes;
        cv::split(colour, planes);
        alpha = planes[3] / 255.0;
        // The alpha plane has to go before the merge, or colour would have four channels and could
        // not be multiplied by the three of alpha3.
        planes.pop_back();
        cv::merge(planes, colour);
        cv::Mat alpha3;
        cv::merge(std::vector<cv::Mat> {alpha, alpha, alpha}, alpha3);
        // A value of 100 at alpha 51 (0.2) becomes 100 * 0.2 + 255 * 0.8 = 224.
        cv::Mat laid = colour.mul(alpha3) + white.mul(cv::Scalar::all(1.0) - alpha3);
        // The change from four channels to three gives bgr new memory, so the caller's picture
        // keeps its pixels.
        laid.convertTo(bgr, CV_8UC3);
        if (composited)
            *composited = true;
    }
    const std::string ext = "." + suffix.toStdString();
    std::vector<uchar> encoded;
    bool ok = false;
    QByteArray bytes;
    if (isHeif(suffix)) {
        bytes = HeifFile::encode(bgr, 90);
        if (bytes.isEmpty())
            return Written::Failed;
    } else {
        try {
            if (!suffix.isEmpty() && cv::haveImageWriter(ext))
                ok = cv::imencode(ext, bgr, encoded, {cv::IMWRITE_JPEG_QUALITY, 95});
        } catch (const cv::Exception&) {
            ok = false;
        }
        if (ok) {
            bytes = QByteArray(reinterpret_cast<const char*>(encoded.data()), qsizetype(encoded.size()));
        } else {
            cv::Mat rgb;
            const bool alpha = bgr.channels() == 4;
            cv::cvtColor(bgr, rgb, alpha ? cv::COLOR_BGRA2RGBA : cv::COLOR_BGR2RGB);
            // The image borrows rgb's memory, so rgb must live until the write is done. The row
            // length is passed because QImage would otherwise expect rows padded to four bytes:
            // 101 RGB pixels take 303 bytes here, not 304.
            const QImage image(rgb.data, rgb.cols, rgb.rows, int(rgb.step), alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, suffix.toLatin1());
            if (suffix.isEmpty() || !writer.write(image))
                return Written::Failed;
        }
    }

    SafeOutput out(temporaryFolder, SafeOutput::Mode::Unnamed);
    if (!out.isOpen())
        return Written::Failed;
    {
        // The inner block closes the file before the commit. A short write or failed flush, as on
        // a full disk, returns before anything is committed to path.
        QFile f(out.partialPath());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() || !f.flush())
            return Written::Failed;
    }
    // The path may have been taken while the picture was being encoded, so Taken can still be the
    // answer here.
    switch (out.commit(path)) {
    case SafeOutput::Commit::Done:
        return Written::Done;
    case SafeOutput::Commit::Exists:
        return Written::Taken;
    case SafeOutput::Commit::Failed:
        break;
    }
    return Written::Failed;
}

} // namespace PictureFile
