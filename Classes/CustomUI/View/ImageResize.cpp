/*
 * Draws a source image into a new transparent canvas of the wanted size, either covering it in
 * proportion or stretching both axes on their own. Source sizes are taken in device-independent
 * units, while the canvas size is in plain pixels.
 */
#include "ImageResize.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <cmath>

QImage ImageResize::resizeImage2(const QImage& image, const QSize& size)
{
    const QSizeF source = image.isNull() ? QSizeF() : image.deviceIndependentSize();
    // An empty source would divide by zero below.
    if (source.width() <= 0 || source.height() <= 0 || size.width() <= 0 || size.height() <= 0)
        return {};
    QImage result(size, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Source mode writes the image's pixels with their alpha as they are, instead of blending them
    // with the canvas.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (source.toSize() == size) {
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), image);
        return result;
    }
    const double widthRatio = size.width() / source.width();
    const double heightRatio = size.height() / source.height();
    // The larger ratio leaves no gap. For 400 x 200 into 100 x 100 the ratios are 0.25 and 0.5, so
    // the image becomes 200 x 100 and starts at x = -50, losing 50 on each side.
    const double scale = std::max(widthRatio, heightRatio);
    const QSizeF scaled(source.width() * scale, source.height() * scale);
    QPointF origin(0, 0);
    if (widthRatio > heightRatio)
        origin.setY((size.height() - scaled.height()) / 2);
    else if (heightRatio > widthRatio)
        origin.setX((size.width() - scaled.width()) / 2);
    painter.drawImage(QRectF(origin, scaled), image);
    return result;
}

QImage ImageResize::resizeImageToSize(const QImage& image, const QSize& size, bool isPixels)
{
    double scale = 1;
    if (isPixels) {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            scale = screen->devicePixelRatio();
    }
    // At a screen scale of 2, a size of 101 gives 50.5, rounded to 51.
    const QSize target(int(std::lround(size.width() / scale)), int(std::lround(size.height() / scale)));
    if (image.isNull() || target.isEmpty())
        return {};
    QImage result(target, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(target)), image);
    return result;
}
