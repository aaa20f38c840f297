/*
 * Decides whether the main window lays out right to left and, if so, redraws an image mirrored.
 * The direction is read afresh on each call, so a mirrored result does not follow a later change
 * of layout.
 */
#include "ImageCustom.h"

#include <QApplication>
#include <QMainWindow>
#include <QPainter>

bool ImageCustom::mainWindowIsRightToLeft()
{
    // The first QMainWindow in the list settles the answer; with none, the result is false and
    // images stay unmirrored.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<QMainWindow*>(w)) {
            const QWidget* content = window->centralWidget() ? window->centralWidget() : window;
            return content->layoutDirection() == Qt::RightToLeft;
        }
    }
    return false;
}

QImage ImageCustom::mirrorImageLeftAndRight(const QImage& image)
{
    if (!mainWindowIsRightToLeft())
        return image;
    if (image.isNull() || image.width() == 0 || image.height() == 0)
        return {};
    QImage result(image.size(), QImage::Format_ARGB32_Premultiplied);
    // Set before painting starts, so the painter works in device-independent units like the size
    // used below.
    result.setDevicePixelRatio(image.devicePixelRatio());
    // A new QImage holds uninitialised pixels.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    const QSizeF size = image.deviceIndependentSize();
    // Half a turn and a vertical flip: a mirror about the vertical axis.
    QTransform t;
    // Qt applies the last call first. At width 100, x = 10 ends at 90, while y returns to its own
    // value.
    t.translate(size.width() / 2, size.height() / 2);
    t.rotate(180);
    t.translate(-size.width() / 2, -size.height() / 2);
    t.scale(1, -1);
    t.translate(0, -size.height());
    painter.setTransform(t);
    // Copies source pixels, alpha included, instead of blending them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QRectF(QPointF(0, 0), size), image);
    return result;
}
