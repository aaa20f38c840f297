#pragma once
// HEIC output through the system's libheif (Debian's libheif1, with its HEVC encoder), loaded when
// first needed: neither OpenCV nor Qt's image plugins on Debian 12 write HEIF. Without the
// library no HEIC can be written, and the engine says so before any work.
#include <opencv2/core.hpp>

#include <QByteArray>

namespace HeifFile {

bool available();

// An 8-bit BGR or BGRA picture as a HEIC file (alpha kept); empty when it cannot be encoded.
QByteArray encode(const cv::Mat& picture, int quality);

} // namespace HeifFile
