#pragma once
// A loaded enlargement network as the enhancer runs it: a body, and for networks that end in a
// pixel shuffle (depth to space) a tail that runs after the shuffle, which is done here since
// OpenCV's layer set has no such layer.
#include <opencv2/dnn.hpp>

struct Network {
    cv::dnn::Net body;
    std::string bodyOutput; // the body's layer that feeds the shuffle; empty: its last layer
    cv::dnn::Net tail;      // empty when the body gives the picture
    int shuffle = 0;        // depth-to-space block size between body and tail, or 0
    int scale = 2;          // enlargement of one pass
    bool keepsPadding = false; // the output still holds the input's context border (scaled)

    // A blob (1 x 3 x H x W, values 0..1) in, the enlarged blob out.
    cv::Mat forward(const cv::Mat& blob);
};
