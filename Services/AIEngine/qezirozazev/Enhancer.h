#pragma once
// Enlarges one picture with a loaded network: the picture is cut into tiles of at most 128 pixels
// a side with 18 pixels of context on each side (dropped again from each result), each tile runs on
// the CPU, and the results are laid side by side. A larger target takes a second pass; the result is then
// resized by area to the exact size asked for.
#include "Network.h"

#include <opencv2/core.hpp>

#include <functional>

namespace Enhancer {

constexpr int kTile = 128;
// Tile sides are whole multiples of this: the network halves and doubles its picture inside, and
// an odd side comes back a pixel short.
constexpr int kTileAlign = 4;

// The side of the tiles along one side of a picture: as few tiles as kTile allows, of equal size.
int tileLength(int length);

// progress(percent of this picture) after every tile.
using Progress = std::function<void(double)>;

// One pass (the network's scale) over an 8-bit 3-channel BGR picture.
cv::Mat enlarge(Network& network, const cv::Mat& bgr, const Progress& progress);

// How many passes of factor reach target from a picture of the given size (at most 1 in speed
// mode, else 2).
int passesFor(const cv::Size& input, const cv::Size& target, int factor, bool speedMode);

// Whether the passes toward target stay within the memory a job may take (the largest picture a
// pass makes, and the target itself).
bool fits(const cv::Size& input, const cv::Size& target, int factor, bool speedMode);

// The whole job for one picture: passes, then a resize to target (when it differs).
cv::Mat enhance(Network& network, const cv::Mat& bgr, const cv::Size& target, bool speedMode, const Progress& progress);

} // namespace Enhancer
