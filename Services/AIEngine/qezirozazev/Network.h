#pragma once
// A loaded enlargement network as the enhancer runs it: a body, and for networks that enlarge in
// the middle (a pixel shuffle, depth to space, or a nearest-neighbour repeat of every pixel) a tail
// that runs after that step, which is done here since OpenCV's layer set has no exact match for
// either as the published networks define them.
#include <opencv2/dnn.hpp>

#include <functional>
#include <memory>
#include <vector>

struct Network {
    cv::dnn::Net body;
    std::string bodyOutput; // the body's layer that feeds the enlarging step; empty: its last layer
    cv::dnn::Net tail;      // empty when the body gives the picture
    int shuffle = 0;        // block size of the enlarging step between body and tail, or 0
    bool repeat = false;    // that step repeats each pixel (nearest neighbour) instead of depth to space
    int scale = 2;          // enlargement of one pass
    bool keepsPadding = false; // the output still holds the input's context border (scaled)
    int context = 18;       // pixels of the neighbouring picture each tile is given on every side
    float range = 1;        // the value the network takes and gives for full intensity (1 or 255)

    // Builds another copy of this network (from the weights already checked), so that tiles can
    // run side by side, each on its own copy; empty when copies cannot be made.
    std::function<bool(Network&)> rebuild;
    std::vector<std::shared_ptr<Network>> copies; // made as the enhancer first needs them

    // A blob (1 x 3 x H x W, values 0..1) in, the enlarged blob (values 0..1) out.
    cv::Mat forward(const cv::Mat& blob);
};
