#include "PictureFile.h"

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
constexpr qint64 kMaxPixels = 100ll * 1000 * 1000;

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
        bytes.resize(done);
    }
    ::close(fd);
    return bytes;
}

} // namespace

cv::Mat read(const QString& path)
{
    const QByteArray bytes = readBytes(path);
    if (bytes.isEmpty())
        return {};
    const cv::Mat raw(1, int(bytes.size()), CV_8U, const_cast<char*>(bytes.constData()));
    cv::Mat picture;
    try {
        picture = cv::imdecode(raw, cv::IMREAD_COLOR);
    } catch (const cv::Exception&) {
        picture.release();
    }
    if (!picture.empty())
        return double(picture.total()) <= kMaxPixels ? picture : cv::Mat();

    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, QFileInfo(path).suffix().toLower().toLatin1());
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxPixels)
        return {};
    QImage image = reader.read();
    if (image.isNull() || qint64(image.width()) * image.height() > kMaxPixels)
        return {};
    image = image.convertToFormat(QImage::Format_RGB888);
    const cv::Mat rgb(image.height(), image.width(), CV_8UC3, image.bits(), size_t(image.bytesPerLine()));
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    return bgr;
}

Written write(const cv::Mat& bgr, const QString& path, const QString& temporaryFolder)
{
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        return Written::Taken;
    // A JFIF file is a JPEG under another name; neither encoder knows that extension.
    QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("jfif"))
        suffix = QStringLiteral("jpg");
    const std::string ext = "." + suffix.toStdString();
    std::vector<uchar> encoded;
    bool ok = false;
    try {
        if (!suffix.isEmpty() && cv::haveImageWriter(ext))
            ok = cv::imencode(ext, bgr, encoded, {cv::IMWRITE_JPEG_QUALITY, 95});
    } catch (const cv::Exception&) {
        ok = false;
    }
    QByteArray bytes;
    if (ok) {
        bytes = QByteArray(reinterpret_cast<const char*>(encoded.data()), qsizetype(encoded.size()));
    } else {
        cv::Mat rgb;
        cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
        const QImage image(rgb.data, rgb.cols, rgb.rows, int(rgb.step), QImage::Format_RGB888);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, suffix.toLatin1());
        if (suffix.isEmpty() || !writer.write(image))
            return Written::Failed;
    }

    SafeOutput out(temporaryFolder, SafeOutput::Mode::Unnamed);
    if (!out.isOpen())
        return Written::Failed;
    {
        QFile f(out.partialPath());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() || !f.flush())
            return Written::Failed;
    }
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
