#pragma once
// Enlarges one picture with a loaded network: the picture is cut into tiles of at most 128 pixels
// a side with the network's context on each side (dropped again from each result), each tile runs on
// the CPU, and the results are laid side by side. A larger target takes a second pass; the result is then
// resized by area to the exact size asked for.
#include "Network.h"

#include <opencv2/core.hpp>

#include <functional>

namespace Enhancer {

constexpr int kTile = 128;
// Tile sides are whole multiples of this: the network halves its picture once at the input's size
// (its other halvings come after it has doubled it), and an odd side comes back a pixel short.
constexpr int kTileAlign = 2;

// The side of the tiles along one side of a picture: as few tiles as kTile allows, of equal size.
int tileLength(int length);

// progress(percent of this picture) after every tile.
using Progress = std::function<void(double)>;

// Threads a tile's network runs on when there are threads enough. Every tile under way holds its
// own working memory (about 47 MiB for a full tile of CUnet): eight tiles on eight threads took
// nearly 600 MiB at x2, four on two threads each about 330 MiB, for no more processor time.
constexpr int kThreadsPerTile = 2;

// How one enlargement shares its threads out: tiles side by side, each on threadsPerTile threads.
struct Split {
    int tiles = 1;
    int threadsPerTile = 1;
};
Split splitFor(int threads, int tiles, int threadsPerTile = kThreadsPerTile);

// One pass (the network's scale) over an 8-bit 3-channel BGR picture, on threads threads (0: as
// many as OpenCV's pool has).
cv::Mat enlarge(const Network& network, const cv::Mat& bgr, const Progress& progress, int threads = 0);

// How many passes of factor reach target from a picture of the given size (at most 1 in speed
// mode, else 2).
int passesFor(const cv::Size& input, const cv::Size& target, int factor, bool speedMode);

// Whether the passes toward target stay within the memory a job may take (the largest picture a
// pass makes, and the target itself).
bool fits(const cv::Size& input, const cv::Size& target, int factor, bool speedMode);

// The whole job for one 8-bit picture, BGR or BGRA: passes, then a resize to target (when it
// differs). The alpha plane of a BGRA picture is enlarged by resizing, the colour beneath fully
// transparent pixels first filled from the pixels that show; a grey picture comes back grey.
cv::Mat enhance(const Network& network, const cv::Mat& picture, const cv::Size& target, bool speedMode, const Progress& progress, int threads = 0);

// The colour planes with every fully transparent pixel given the colour of the shown pixels near it.
cv::Mat fillTransparent(const cv::Mat& bgr, const cv::Mat& alpha);

// A picture resized to target: by area when shrinking, else bicubic (8-bit values clamped).
cv::Mat resizedTo(const cv::Mat& picture, const cv::Size& target);

} // namespace Enhancer
