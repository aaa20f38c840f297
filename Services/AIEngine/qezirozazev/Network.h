#pragma once
// A loaded enlargement network as the enhancer runs it: the layers on oneDNN, shared by every
// thread that enlarges with it, and what the enhancer needs to know to cut a picture into tiles
// for it.
#include "DnnlNet.h"
#include "NetGraph.h"

#include <opencv2/core.hpp>

#include <memory>
#include <string>

struct Network {
    std::shared_ptr<DnnlNet> net;
    int scale = 2;             // enlargement of one pass
    bool keepsPadding = false; // the output still holds the input's context border (scaled)
    int context = 18;          // pixels of the neighbouring picture each tile is given on every side
    float range = 1;           // the value the network takes and gives for full intensity (1 or 255)

    // Builds the runtime network from the layers read; empty on success.
    std::string load(NetGraph graph);

    // A blob (1 x 3 x H x W, values 0..1) in, the enlarged blob (values 0..1) out, on the calling
    // thread and threads - 1 more. Safe from several threads at once.
    cv::Mat forward(const cv::Mat& blob, int threads = 1) const;
};
