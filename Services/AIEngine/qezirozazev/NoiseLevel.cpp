#include "NoiseLevel.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace NoiseLevel {
namespace {

// The luminance table the usual encoders scale by the quality setting (in any order: only its sum
// is used).
constexpr int kStandardLuminance[64] = {
    16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13, 16, 24, 40, 57, 69, 56,
    14, 17, 22, 29, 51, 87, 80, 62, 18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

// Levels by JPEG quality, and by noise (levels of 0..255), each the bound of its level. Chosen on
// three photos saved at qualities 95 to 15 and enlarged at every level: even quality 95 gains
// 0.7 dB from the lightest level over none, 80 to 70 gain most from level 1, 50 and below from 2
// or 3 (within 0.05 dB of each other).
constexpr int kQualityFor[] = {97, 85, 65, 25};       // at or above: none, 0, 1, 2; below the last: 3
constexpr double kSigmaFor[] = {3.0, 5.0, 8.0, 14.0}; // below: none, 0, 1, 2; at or above the last: 3

} // namespace

int jpegQuality(const QByteArray& bytes)
{
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype n = bytes.size();
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8)
        return -1;
    qsizetype at = 2;
    while (at + 4 <= n) {
        if (b[at] != 0xFF)
            return -1;
        const uchar marker = b[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) // image data or end: no table before it
            return -1;
        const int length = (b[at + 2] << 8) | b[at + 3];
        if (length < 2 || at + 2 + length > n)
            return -1;
        if (marker == 0xDB && length >= 2 + 65) {
            const uchar info = b[at + 4];
            const bool wide = (info >> 4) != 0; // 16-bit entries
            if (length < 2 + 1 + 64 * (wide ? 2 : 1))
                return -1;
            long sum = 0;
            for (int i = 0; i < 64; ++i)
                sum += wide ? ((b[at + 5 + 2 * i] << 8) | b[at + 6 + 2 * i]) : b[at + 5 + i];
            long standard = 0;
            for (const int v : kStandardLuminance)
                standard += v;
            // The encoders' scaling: table = standard * s / 100, s = 5000 / q below 50, else 200 - 2q.
            const double s = 100.0 * double(sum) / double(standard);
            const double q = s <= 100 ? (200 - s) / 2 : 5000 / s;
            return std::clamp(int(std::lround(q)), 1, 100);
        }
        at += 2 + length;
    }
    return -1;
}

double noiseSigma(const cv::Mat& bgr)
{
    if (bgr.rows < 3 || bgr.cols < 3)
        return 0;
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    grey.convertTo(grey, CV_32F);
    // The Laplacian difference that a flat or evenly sloping patch answers with zero; its
    // response to white noise of deviation sigma has deviation 6 sigma.
    const cv::Mat kernel = (cv::Mat_<float>(3, 3) << 1, -2, 1, -2, 4, -2, 1, -2, 1);
    cv::Mat response;
    cv::filter2D(grey, response, CV_32F, kernel, cv::Point(-1, -1), 0, cv::BORDER_REFLECT);
    response = cv::abs(response(cv::Rect(1, 1, response.cols - 2, response.rows - 2)));
    std::vector<float> values(response.begin<float>(), response.end<float>());
    auto middle = values.begin() + qsizetype(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    // The median of |N(0, s)| is 0.6745 s.
    return double(*middle) / 0.6745 / 6.0;
}

int levelFor(const QByteArray& fileBytes, const cv::Mat& bgr)
{
    int byQuality = kNone;
    if (const int q = jpegQuality(fileBytes); q > 0) {
        byQuality = 3;
        for (int i = 0; i < 4; ++i)
            if (q >= kQualityFor[i]) {
                byQuality = i - 1;
                break;
            }
    }
    const double sigma = noiseSigma(bgr);
    int byNoise = 3;
    for (int i = 0; i < 4; ++i)
        if (sigma < kSigmaFor[i]) {
            byNoise = i - 1;
            break;
        }
    return std::max(byQuality, byNoise);
}

} // namespace NoiseLevel
