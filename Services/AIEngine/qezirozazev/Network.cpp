#include "Network.h"

#include <opencv2/imgproc.hpp>

namespace {

// Depth to space as TensorFlow orders it: input channel (i * size + j) * C + c becomes channel c
// at offset (i, j) of each size x size block.
cv::Mat depthToSpace(const cv::Mat& in, int size)
{
    const int channels = in.size[1] / (size * size), h = in.size[2], w = in.size[3];
    cv::Mat out({1, channels, h * size, w * size}, CV_32F);
    const float* src = in.ptr<float>();
    float* dst = out.ptr<float>();
    for (int i = 0; i < size; ++i)
        for (int j = 0; j < size; ++j)
            for (int c = 0; c < channels; ++c) {
                const float* plane = src + (size_t((i * size + j) * channels + c) * h * w);
                float* target = dst + size_t(c) * h * size * w * size;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        target[size_t(y * size + i) * w * size + size_t(x * size + j)] = plane[size_t(y) * w + x];
            }
    return out;
}

// Every pixel of every channel repeated into a size x size block.
cv::Mat repeatPixels(const cv::Mat& in, int size)
{
    const int channels = in.size[1], h = in.size[2], w = in.size[3];
    cv::Mat out({1, channels, h * size, w * size}, CV_32F);
    for (int c = 0; c < channels; ++c) {
        const cv::Mat plane(h, w, CV_32F, const_cast<float*>(in.ptr<float>()) + size_t(c) * h * w);
        cv::Mat target(h * size, w * size, CV_32F, out.ptr<float>() + size_t(c) * h * size * w * size);
        cv::resize(plane, target, target.size(), 0, 0, cv::INTER_NEAREST_EXACT);
    }
    return out;
}

} // namespace

cv::Mat Network::forward(const cv::Mat& blob)
{
    if (range == 1) {
        body.setInput(blob);
    } else {
        cv::Mat scaled;
        blob.convertTo(scaled, CV_32F, range);
        body.setInput(scaled);
    }
    cv::Mat out = bodyOutput.empty() ? body.forward() : body.forward(bodyOutput);
    if (shuffle) {
        tail.setInput(repeat ? repeatPixels(out, shuffle) : depthToSpace(out, shuffle));
        out = tail.forward();
    }
    if (range != 1)
        out.convertTo(out, CV_32F, 1.0 / range);
    return out;
}
