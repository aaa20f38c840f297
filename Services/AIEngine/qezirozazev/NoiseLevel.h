#pragma once
// How much denoising a picture needs, judged from the picture itself: a JPEG's quantisation
// tables say how hard it was compressed, and the fine grain left in smooth parts says how noisy
// it is. A clean picture gets none, since every denoising level also takes away real detail.
#include <opencv2/core.hpp>

#include <QByteArray>

namespace NoiseLevel {

constexpr int kNone = -1;

// The quality (1..100, the usual JPEG encoder scale) a JPEG file was saved at, estimated from its
// first quantisation table; -1 when the bytes are not a JPEG or hold no table.
int jpegQuality(const QByteArray& bytes);

// The standard deviation of the noise in an 8-bit picture, in levels of 0..255: the median of a
// high-pass filter's response, which edges and texture move little.
double noiseSigma(const cv::Mat& bgr);

// The denoising level for a picture: kNone, or 0 (lightest) to 3.
int levelFor(const QByteArray& fileBytes, const cv::Mat& bgr);

} // namespace NoiseLevel
