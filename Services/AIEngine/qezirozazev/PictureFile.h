#pragma once
// Reading a user's picture (never opened for writing) and writing a result under a name that must
// still be free: the bytes go to a private partial file first and are linked into place without
// replacing anything, so a name taken meanwhile keeps its file and a failure leaves nothing.
#include <opencv2/core.hpp>

#include <QString>

namespace PictureFile {

enum class Written { Done, Taken, Failed };

// An 8-bit picture: 3 channels (BGR), or 4 (BGRA) when the file has an alpha channel; empty when
// the file is not a regular file or not a picture either OpenCV or Qt's readers understand (Qt
// covers TGA and the other formats OpenCV lacks). bytes: the file's bytes, when asked for.
cv::Mat read(const QString& path, QByteArray* bytes = nullptr);

// Whether a file of this extension can be written (before any work is done for it).
bool canWrite(const QString& path);

// Whether a file of this extension keeps an alpha channel.
bool keepsAlpha(const QString& path);

// Encodes by the extension of path (OpenCV's writers, else Qt's). A BGRA picture keeps its alpha
// where the format can hold it; elsewhere it is laid on white, and composited is set.
Written write(const cv::Mat& picture, const QString& path, const QString& temporaryFolder, bool* composited = nullptr);

} // namespace PictureFile
