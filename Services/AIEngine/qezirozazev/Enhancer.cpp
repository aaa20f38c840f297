#include "Enhancer.h"

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>

namespace Enhancer {

int tileLength(int length)
{
    if (length <= 0)
        return kTileAlign;
    const int tiles = (length + kTile - 1) / kTile;
    const int even = (length + tiles - 1) / tiles;
    return std::min(kTile, (even + kTileAlign - 1) / kTileAlign * kTileAlign);
}

Split splitFor(int threads, int tiles, int threadsPerTile)
{
    threads = std::max(1, threads);
    tiles = std::max(1, tiles);
    Split split;
    split.tiles = std::clamp(threads / std::max(1, threadsPerTile), 1, tiles);
    split.threadsPerTile = std::max(1, threads / split.tiles);
    return split;
}

cv::Mat enlarge(const Network& network, const cv::Mat& bgr, const Progress& progress, int threads)
{
    const int pad = network.context;
    const int f = network.scale;
    // One tile size for the whole picture (the network is set up once per size), as few tiles as
    // the largest size allows, shared out evenly so the last row and column do not run mostly on
    // repeated edge pixels.
    const int tileW = tileLength(bgr.cols), tileH = tileLength(bgr.rows);
    const int tilesX = (bgr.cols + tileW - 1) / tileW;
    const int tilesY = (bgr.rows + tileH - 1) / tileH;
    // Each tile with its context, the picture's edge pixels repeated beyond the picture and up to
    // whole tiles. Cut per tile, and swapped to the network's RGB per tile: no padded or converted
    // copy of the whole picture is kept.
    auto tileAt = [&](int tx, int ty) {
        const cv::Rect want(tx * tileW - pad, ty * tileH - pad, tileW + 2 * pad, tileH + 2 * pad);
        const cv::Rect inside = want & cv::Rect(0, 0, bgr.cols, bgr.rows);
        cv::Mat tile;
        // Isolated: the border repeats the picture's own edge, never pixels around a view.
        cv::copyMakeBorder(bgr(inside), tile, inside.y - want.y, want.br().y - inside.br().y, inside.x - want.x, want.br().x - inside.br().x,
            cv::BORDER_REPLICATE | cv::BORDER_ISOLATED);
        return tile;
    };
    cv::Mat out(bgr.rows * f, bgr.cols * f, CV_8UC3);
    const int total = tilesX * tilesY;
    std::mutex lock; // guards done, failure and the progress callback
    int done = 0;
    std::exception_ptr failure;
    const Split split = splitFor(threads > 0 ? threads : cv::getNumThreads(), total);
    auto runTile = [&](int index) {
        const int tx = index % tilesX, ty = index / tilesX;
        const cv::Mat blob = network.forward(cv::dnn::blobFromImage(tileAt(tx, ty), 1.0 / 255.0, cv::Size(), cv::Scalar(), true), split.threadsPerTile);
        std::vector<cv::Mat> pictures;
        cv::dnn::imagesFromBlob(blob, pictures);
        cv::Mat tile;
        pictures.front().convertTo(tile, CV_8UC3, 255.0); // saturates outside 0..1
        if (network.keepsPadding)
            tile = tile(cv::Rect(pad * f, pad * f, tileW * f, tileH * f));
        // The part of the tile inside the picture; tiles never overlap.
        const cv::Rect place(tx * tileW * f, ty * tileH * f, std::min(tileW * f, out.cols - tx * tileW * f), std::min(tileH * f, out.rows - ty * tileH * f));
        cv::Mat target = out(place);
        cv::cvtColor(tile(cv::Rect(0, 0, place.width, place.height)), target, cv::COLOR_RGB2BGR);
        const std::lock_guard hold(lock);
        ++done;
        if (progress)
            progress(100.0 * done / total);
    };
    if (split.tiles <= 1) {
        for (int i = 0; i < total; ++i)
            runTile(i);
    } else {
        std::atomic<int> next {0};
        // Inside this region OpenCV runs every inner parallel loop on the calling thread; each
        // tile's network spreads over its own threads.
        cv::parallel_for_(cv::Range(0, split.tiles), [&](const cv::Range&) {
            try {
                for (int i = next++; i < total; i = next++)
                    runTile(i);
            } catch (...) {
                const std::lock_guard hold(lock);
                if (!failure)
                    failure = std::current_exception();
                next = total;
            }
        }, split.tiles);
        if (failure)
            std::rethrow_exception(failure);
    }
    return out;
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

namespace {

cv::Mat enhanceColour(const Network& network, const cv::Mat& bgr, const cv::Size& target, bool speedMode, const Progress& progress, int threads)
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
        }, threads);
    }
    return resizedTo(picture, target);
}

// Whether every pixel is a shade of grey.
bool isGrey(const cv::Mat& bgr)
{
    std::vector<cv::Mat> planes;
    cv::split(bgr, planes);
    return cv::countNonZero(planes[0] != planes[1]) == 0 && cv::countNonZero(planes[1] != planes[2]) == 0;
}

} // namespace

cv::Mat resizedTo(const cv::Mat& picture, const cv::Size& target)
{
    if (picture.size() == target || target.width <= 0 || target.height <= 0)
        return picture;
    cv::Mat resized;
    const bool shrinking = target.width <= picture.cols && target.height <= picture.rows;
    cv::resize(picture, resized, target, 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_CUBIC); // 8-bit: clamped
    return resized;
}

cv::Mat fillTransparent(const cv::Mat& bgr, const cv::Mat& alpha)
{
    // Push-pull: the colour of the pixels that show, averaged down a pyramid weighted by whether
    // they show, then brought back up into the places that do not.
    cv::Mat weight;
    cv::threshold(alpha, weight, 0, 1.0, cv::THRESH_BINARY);
    weight.convertTo(weight, CV_32F);
    if (cv::countNonZero(weight) == 0 || cv::countNonZero(weight) == int(weight.total()))
        return bgr;
    cv::Mat colour;
    bgr.convertTo(colour, CV_32FC3);
    cv::Mat weight3;
    cv::merge(std::vector<cv::Mat> {weight, weight, weight}, weight3);
    std::vector<cv::Mat> sums {colour.mul(weight3)}, weights {weight};
    while (sums.back().cols > 1 || sums.back().rows > 1) {
        const cv::Size half((sums.back().cols + 1) / 2, (sums.back().rows + 1) / 2);
        cv::Mat s, w;
        cv::resize(sums.back(), s, half, 0, 0, cv::INTER_AREA);
        cv::resize(weights.back(), w, half, 0, 0, cv::INTER_AREA);
        sums.push_back(s);
        weights.push_back(w);
    }
    cv::Mat filled;
    for (size_t level = sums.size(); level-- > 0;) {
        cv::Mat mean(sums[level].size(), CV_32FC3);
        for (int y = 0; y < mean.rows; ++y)
            for (int x = 0; x < mean.cols; ++x) {
                const float w = weights[level].at<float>(y, x);
                mean.at<cv::Vec3f>(y, x) = w > 1e-6f ? sums[level].at<cv::Vec3f>(y, x) / w : cv::Vec3f();
            }
        if (!filled.empty()) {
            cv::Mat up;
            cv::resize(filled, up, mean.size(), 0, 0, cv::INTER_LINEAR);
            // Where no shown pixel contributes, the coarser level's colour; a partial weight blends.
            for (int y = 0; y < mean.rows; ++y)
                for (int x = 0; x < mean.cols; ++x) {
                    const float w = std::min(1.f, weights[level].at<float>(y, x));
                    mean.at<cv::Vec3f>(y, x) = mean.at<cv::Vec3f>(y, x) * w + up.at<cv::Vec3f>(y, x) * (1 - w);
                }
        }
        filled = mean;
    }
    cv::Mat result;
    filled.convertTo(result, CV_8UC3);
    bgr.copyTo(result, alpha > 0);
    return result;
}

cv::Mat enhance(const Network& network, const cv::Mat& picture, const cv::Size& target, bool speedMode, const Progress& progress, int threads)
{
    if (picture.channels() == 4) {
        // The colour under fully transparent pixels is whatever the program that saved it left
        // there (often black): the network would spread it into the visible edge. The alpha plane
        // is enlarged on its own, smoothly.
        std::vector<cv::Mat> planes;
        cv::split(picture, planes);
        const cv::Mat alpha = planes[3];
        planes.pop_back();
        cv::Mat bgr;
        cv::merge(planes, bgr);
        const cv::Mat colour = enhance(network, fillTransparent(bgr, alpha), target, speedMode, progress, threads);
        cv::Mat out;
        cv::merge(std::vector<cv::Mat> {colour, resizedTo(alpha, colour.size())}, out);
        return out;
    }
    cv::Mat result = enhanceColour(network, picture, target, speedMode, progress, threads);
    if (isGrey(picture)) {
        // The network may tint a grey picture slightly: it stays grey.
        cv::Mat grey;
        cv::cvtColor(result, grey, cv::COLOR_BGR2GRAY);
        cv::cvtColor(grey, result, cv::COLOR_GRAY2BGR);
    }
    return result;
}

} // namespace Enhancer
