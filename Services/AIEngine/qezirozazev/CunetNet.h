#pragma once
// Reads a waifu2x CUnet model in its published layer-list form: a text file naming the layers and
// their wiring, and a binary file with their weights in order. Only the layer kinds CUnet uses
// are understood; anything else is refused, as is a weight file of the wrong size. No part of the
// file names a path or a plugin, so a damaged model can only fail to load.
#include "NetGraph.h"
#include "Network.h"

#include <opencv2/dnn.hpp>

#include <istream>
#include <string>

namespace CunetNet {

// Padding the network eats on each side of its input, in input pixels.
constexpr int kPadding = 18;

// Empty error on success; otherwise what was wrong with the files.
std::string read(std::istream& param, std::istream& bin, NetGraph& graph);

// The network as the engine runs it.
std::string build(const std::string& paramPath, const std::string& binPath, Network& network);
std::string build(std::istream& param, std::istream& bin, Network& network);

// The same layers on OpenCV's dnn module, the way the engine ran them before: kept as the
// reference the engine's own network is checked against.
std::string build(std::istream& param, std::istream& bin, cv::dnn::Net& net);

} // namespace CunetNet
