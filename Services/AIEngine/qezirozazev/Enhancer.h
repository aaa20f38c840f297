#pragma once
// Enlarges one picture with a loaded two-times model: the picture is cut into tiles of 128 pixels
// with 18 pixels of context on each side (the network eats the context), each tile runs on the CPU,
// and the results are laid side by side. A larger target takes a second pass; the result is then
// resized by area to the exact size asked for.
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <functional>

namespace Enhancer {

constexpr int kTile = 128;

// progress(percent of this picture) after every tile.
using Progress = std::function<void(double)>;

// One two-times pass over an 8-bit 3-channel BGR picture.
cv::Mat enlarge2x(cv::dnn::Net& net, const cv::Mat& bgr, const Progress& progress);

// How many passes reach width x height from a picture of the given size (0 or 1 in speed mode).
int passesFor(const cv::Size& input, const cv::Size& target, bool speedMode);

// The whole job for one picture: passes, then an area resize to target (when it differs).
cv::Mat enhance(cv::dnn::Net& net, const cv::Mat& bgr, const cv::Size& target, bool speedMode, const Progress& progress);

} // namespace Enhancer
