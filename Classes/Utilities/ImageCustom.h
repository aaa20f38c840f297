#pragma once
// Image mirroring for right-to-left layouts. Main thread.

#include <QImage>

class ImageCustom {
public:
    ImageCustom() = delete;

    // When the main window's content lays out right to left, a new image of the same size drawn
    // mirrored left to right (a null image when the source is empty); otherwise the very same
    // image.
    static QImage mirrorImageLeftAndRight(const QImage& image);
    static bool mainWindowIsRightToLeft();
};
