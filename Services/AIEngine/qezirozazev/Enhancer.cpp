#include "Enhancer.h"

#include "CunetNet.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace Enhancer {

int tileLength(int length)
{
    if (length <= 0)
        return kTileAlign;
    const int tiles = (length + kTile - 1) / kTile;
    const int even = (length + tiles - 1) / tiles;
    return std::min(kTile, (even + kTileAlign - 1) / kTileAlign * kTileAlign);
}

cv::Mat enlarge(Network& network, const cv::Mat& bgr, const Progress& progress)
{
    const int pad = CunetNet::kPadding;
    const int f = network.scale;
    // One tile size for the whole picture (the network is set up once per size), as few tiles as
    // the largest size allows, shared out evenly so the last row and column do not run mostly on
    // repeated edge pixels.
    const int tileW = tileLength(bgr.cols), tileH = tileLength(bgr.rows);
    const int tilesX = (bgr.cols + tileW - 1) / tileW;
    const int tilesY = (bgr.rows + tileH - 1) / tileH;
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    // Context around the picture and up to whole tiles, by repeating the edge pixels.
    cv::Mat padded;
    cv::copyMakeBorder(rgb, padded, pad, pad + tilesY * tileH - bgr.rows, pad, pad + tilesX * tileW - bgr.cols, cv::BORDER_REPLICATE);
    cv::Mat out(tilesY * tileH * f, tilesX * tileW * f, CV_8UC3);
    const int total = tilesX * tilesY;
    int done = 0;
    for (int ty = 0; ty < tilesY; ++ty) {
        for (int tx = 0; tx < tilesX; ++tx) {
            const cv::Rect source(tx * tileW, ty * tileH, tileW + 2 * pad, tileH + 2 * pad);
            const cv::Mat blob = network.forward(cv::dnn::blobFromImage(padded(source), 1.0 / 255.0));
            std::vector<cv::Mat> pictures;
            cv::dnn::imagesFromBlob(blob, pictures);
            cv::Mat tile;
            pictures.front().convertTo(tile, CV_8UC3, 255.0); // saturates outside 0..1
            if (network.keepsPadding)
                tile = tile(cv::Rect(pad * f, pad * f, tileW * f, tileH * f));
            tile.copyTo(out(cv::Rect(tx * tileW * f, ty * tileH * f, tileW * f, tileH * f)));
            if (progress)
                progress(100.0 * ++done / total);
        }
    }
    cv::Mat result;
    cv::cvtColor(out(cv::Rect(0, 0, bgr.cols * f, bgr.rows * f)), result, cv::COLOR_RGB2BGR);
    return result;
}

int passesFor(const cv::Size& input, const cv::Size& target, int factor, bool speedMode)
{
    int passes = 0;
    cv::Size size = input;
    const int limit = speedMode ? 1 : 2;
    while (passes < limit && (size.width < target.width || size.height < target.height)) {
        size *= factor;
        ++passes;
    }
    return passes;
}

bool fits(const cv::Size& input, const cv::Size& target, int factor, bool speedMode)
{
    // 3 bytes a pixel, plus the float copies of the conversions: about 2 GB at this size.
    constexpr double kMaxPixels = 256e6;
    // Computed in double: Size::area() is an int and overflows at these sizes.
    double largest = double(input.width) * input.height;
    for (int p = passesFor(input, target, factor, speedMode); p > 0; --p)
        largest *= double(factor) * factor;
    return largest <= kMaxPixels && double(target.width) * target.height <= kMaxPixels;
}

cv::Mat enhance(Network& network, const cv::Mat& bgr, const cv::Size& target, bool speedMode, const Progress& progress)
{
    const int passes = passesFor(bgr.size(), target, network.scale, speedMode);
    cv::Mat picture = bgr;
    for (int p = 0; p < passes; ++p) {
        // The second pass has four times the tiles: weight the progress by that.
        const double from = passes == 1 ? 0 : (p == 0 ? 0 : 20);
        const double span = passes == 1 ? 100 : (p == 0 ? 20 : 80);
        picture = enlarge(network, picture, [&](double percent) {
            if (progress)
                progress(from + span * percent / 100.0);
        });
    }
    if (picture.size() != target && target.width > 0 && target.height > 0) {
        cv::Mat resized;
        const bool shrinking = target.width <= picture.cols && target.height <= picture.rows;
        cv::resize(picture, resized, target, 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_CUBIC);
        picture = resized;
    }
    return picture;
}

} // namespace Enhancer
