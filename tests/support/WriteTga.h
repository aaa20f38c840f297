#pragma once
// Qt reads TGA but cannot write it: an uncompressed 32-bit one, bottom-up, written here.
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>

namespace TestSupport {

inline bool writeTga(const QString& path, const QImage& source)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    QByteArray bytes(18, '\0');
    bytes[2] = 2; // uncompressed true colour
    bytes[12] = char(image.width() & 0xff);
    bytes[13] = char(image.width() >> 8);
    bytes[14] = char(image.height() & 0xff);
    bytes[15] = char(image.height() >> 8);
    bytes[16] = 32;
    bytes[17] = 8; // alpha bits
    for (int y = image.height() - 1; y >= 0; --y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            bytes.append(char(qBlue(p))).append(char(qGreen(p))).append(char(qRed(p))).append(char(qAlpha(p)));
        }
    }
    // The TGA 2.0 footer, without which Qt's reader refuses the file.
    bytes.append(QByteArray(8, '\0')).append("TRUEVISION-XFILE.").append('\0');
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace TestSupport
