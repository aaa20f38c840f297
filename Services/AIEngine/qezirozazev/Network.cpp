/*
 * Builds the oneDNN network and runs it, converting between the callers' 0..1 and the network's
 * own range.
 */
#include "Network.h"

std::string Network::load(NetGraph graph)
{
    std::string error;
    net = DnnlNet::make(std::move(graph), error);
    return error;
}

cv::Mat Network::forward(const cv::Mat& blob, int threads) const
{
    if (!net)
        CV_Error(cv::Error::StsNullPtr, "no network loaded");
    if (range == 1)
        return net->forward(blob, threads);
    cv::Mat scaled;
    // With range 255, 0.5 goes in as 127.5.
    blob.convertTo(scaled, CV_32F, range);
    cv::Mat out = net->forward(scaled, threads);
    out.convertTo(out, CV_32F, 1.0 / range);
    return out;
}
