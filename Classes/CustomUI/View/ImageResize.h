#pragma once
// Image resizing: an aspect fill that cuts the overflow equally on both sides, and a plain
// stretch. Either answers a null image for an empty source or target.

#include <QImage>
#include <QSize>

class ImageResize {
public:
    ImageResize() = delete;

    // A new image of the target size filled by the source, scaled to cover it, centred.
    static QImage resizeImage2(const QImage& image, const QSize& size);
    // A new image of size / scale (the primary screen's scale when isPixels), the source
    // stretched into it.
    static QImage resizeImageToSize(const QImage& image, const QSize& size, bool isPixels);
};
