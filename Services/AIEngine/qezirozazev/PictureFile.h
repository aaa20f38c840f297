#pragma once
// Reading a user's picture (never opened for writing) and writing a result under a name that must
// still be free: the bytes go to a private partial file first and are linked into place without
// replacing anything, so a name taken meanwhile keeps its file and a failure leaves nothing.
#include <opencv2/core.hpp>

#include <QString>

namespace PictureFile {

enum class Written { Done, Taken, Failed };

// An 8-bit 3-channel BGR picture, or empty when the file is not a regular file or not a picture
// either OpenCV or Qt's readers understand (Qt covers TGA and the other formats OpenCV lacks).
cv::Mat read(const QString& path);

// Encodes by the extension of path (OpenCV's writers, else Qt's).
Written write(const cv::Mat& bgr, const QString& path, const QString& temporaryFolder);

} // namespace PictureFile
