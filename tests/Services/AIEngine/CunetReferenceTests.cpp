// CUnet layer lists as the engine builds them against a plain forward pass written here from the
// stored weights. Transposed convolutions whose kernel equals their stride are built as a 1x1
// convolution and a depth to space, convolutions with few outputs as a 1x1 convolution and a
// shifted sum; the others are OpenCV's own: all must give the sums the layer list describes, with
// the bias and the leaky activation after them. The engine runs the same layers on oneDNN: each
// layer there must give the same sums, and each shipped model the OpenCV network's pictures.
#include "CunetNet.h"
#include "TestPaths.h"

#include <opencv2/dnn.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>

namespace {

struct Layer {
    const char* name;
    bool transposed;
    int in, out, kernel, stride, pad;
    bool bias;
};

float leaky(double v)
{
    return float(v < 0 ? v * 0.1 : v);
}

// Output channel o at (y, x) sums in[c][y * stride + ky - pad][x * stride + kx - pad] *
// w[o][c][ky][kx] (zeros outside), then the bias and a leaky activation (slope 0.1).
std::vector<float> plainConvolution(const Layer& t, const std::vector<float>& in, int h, int w, const std::vector<float>& weights,
    const std::vector<float>& bias, int& outH, int& outW)
{
    outH = (h + 2 * t.pad - t.kernel) / t.stride + 1;
    outW = (w + 2 * t.pad - t.kernel) / t.stride + 1;
    std::vector<float> out(size_t(t.out) * outH * outW);
    for (int o = 0; o < t.out; ++o)
        for (int y = 0; y < outH; ++y)
            for (int x = 0; x < outW; ++x) {
                double sum = t.bias ? bias[size_t(o)] : 0.0;
                for (int c = 0; c < t.in; ++c)
                    for (int ky = 0; ky < t.kernel; ++ky)
                        for (int kx = 0; kx < t.kernel; ++kx) {
                            const int iy = y * t.stride + ky - t.pad, ix = x * t.stride + kx - t.pad;
                            if (iy >= 0 && ix >= 0 && iy < h && ix < w)
                                sum += double(in[(size_t(c) * h + iy) * w + ix]) * weights[((size_t(o) * t.in + c) * t.kernel + ky) * t.kernel + kx];
                        }
                out[(size_t(o) * outH + y) * outW + x] = leaky(sum);
            }
    return out;
}

// Output channel o at (y * stride + ky - pad, x * stride + kx - pad) gathers in[c][y][x] *
// w[o][c][ky][kx] (stored output-major), then the bias and a leaky activation (slope 0.1).
std::vector<float> plainTransposed(const Layer& t, const std::vector<float>& in, int h, int w, const std::vector<float>& weights,
    const std::vector<float>& bias, int& outH, int& outW)
{
    outH = (h - 1) * t.stride + t.kernel - 2 * t.pad;
    outW = (w - 1) * t.stride + t.kernel - 2 * t.pad;
    std::vector<double> sums(size_t(t.out) * outH * outW, 0.0);
    for (int o = 0; o < t.out; ++o)
        for (int c = 0; c < t.in; ++c)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int ky = 0; ky < t.kernel; ++ky)
                        for (int kx = 0; kx < t.kernel; ++kx) {
                            const int oy = y * t.stride + ky - t.pad, ox = x * t.stride + kx - t.pad;
                            if (oy < 0 || ox < 0 || oy >= outH || ox >= outW)
                                continue;
                            sums[(size_t(o) * outH + oy) * outW + ox] += double(in[(size_t(c) * h + y) * w + x])
                                * weights[((size_t(o) * t.in + c) * t.kernel + ky) * t.kernel + kx];
                        }
    std::vector<float> out(sums.size());
    for (size_t i = 0; i < sums.size(); ++i) {
        out[i] = leaky(sums[i] + (t.bias ? bias[i / (size_t(outH) * outW)] : 0.0));
    }
    return out;
}

} // namespace

TEST(CunetReference, ConvolutionsGiveThePlainSums)
{
    const Layer rows[] = {
        {"transposed, kernel 2 stride 2", true, 3, 5, 2, 2, 0, true},
        {"transposed, kernel 2 stride 2 without bias", true, 4, 2, 2, 2, 0, false},
        {"transposed, kernel 3 stride 3", true, 2, 3, 3, 3, 0, true},
        {"transposed, kernel 4 stride 2 pad 1", true, 3, 4, 4, 2, 1, true},
        {"transposed, kernel 4 stride 2 pad 3 (CUnet's last)", true, 5, 3, 4, 2, 3, true},
        {"transposed, kernel 3 stride 1 pad 1", true, 3, 2, 3, 1, 1, true},
        {"transposed, kernel 6 stride 3 without bias", true, 2, 3, 6, 3, 0, false},
        {"transposed, kernel 6 stride 3 pad 2 (an uneven output)", true, 2, 3, 6, 3, 2, true},
        {"transposed, kernel 3 stride 2 (not a multiple)", true, 3, 2, 3, 2, 0, true},
        {"3 outputs, kernel 3", false, 6, 3, 3, 1, 0, true},
        {"1 output, kernel 3 without bias", false, 2, 1, 3, 1, 0, false},
        {"5 outputs, kernel 3", false, 3, 5, 3, 1, 0, true},
        {"3 outputs, kernel 3 pad 1", false, 4, 3, 3, 1, 1, true},
        {"3 outputs, kernel 2 stride 2", false, 4, 3, 2, 2, 0, true},
    };
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.f, 1.f);
    for (const Layer& t : rows) {
        SCOPED_TRACE(t.name);
        const int h = 5, w = 7; // odd and unequal sides: a row or column swapped shows
        const size_t count = size_t(t.in) * t.out * t.kernel * t.kernel;
        std::vector<float> weights(count), bias(size_t(t.out)), in(size_t(t.in) * h * w);
        for (float& v : weights)
            v = value(random);
        for (float& v : bias)
            v = value(random);
        for (float& v : in)
            v = value(random);

        std::ostringstream param;
        param << "7767517\n2 2\n";
        param << "Input input 0 1 data 0=" << w << " 1=" << h << " 2=" << t.in << "\n";
        param << (t.transposed ? "Deconvolution" : "Convolution") << " layer 1 1 data out 0=" << t.out << " 1=" << t.kernel << " 3=" << t.stride << " 4=" << t.pad
              << " 5=" << (t.bias ? 1 : 0) << " 6=" << count << " 9=2 -23310=1,0.1\n";
        std::string bin(4, '\0'); // the weights' format tag: plain floats
        bin.append(reinterpret_cast<const char*>(weights.data()), weights.size() * sizeof(float));
        if (t.bias)
            bin.append(reinterpret_cast<const char*>(bias.data()), bias.size() * sizeof(float));
        std::istringstream paramStream(param.str()), binStream(bin, std::ios::binary);
        cv::dnn::Net net;
        ASSERT_EQ(CunetNet::build(paramStream, binStream, net), "");
        std::istringstream paramAgain(param.str()), binAgain(bin, std::ios::binary);
        Network engine;
        ASSERT_EQ(CunetNet::build(paramAgain, binAgain, engine), "");

        net.setInput(cv::Mat({1, t.in, h, w}, CV_32F, in.data()));
        const cv::Mat got = net.forward();
        int outH = 0, outW = 0;
        const std::vector<float> want = t.transposed ? plainTransposed(t, in, h, w, weights, bias, outH, outW)
                                                     : plainConvolution(t, in, h, w, weights, bias, outH, outW);
        ASSERT_EQ(got.dims, 4);
        ASSERT_EQ(got.size[1], t.out);
        ASSERT_EQ(got.size[2], outH);
        ASSERT_EQ(got.size[3], outW);
        double worst = 0;
        for (size_t i = 0; i < want.size(); ++i)
            worst = std::max(worst, double(std::abs(got.ptr<float>()[i] - want[i])));
        EXPECT_LT(worst, 1e-5);

        const cv::Mat ours = engine.forward(cv::Mat({1, t.in, h, w}, CV_32F, in.data()));
        ASSERT_EQ(ours.dims, 4);
        ASSERT_EQ(ours.size[1], t.out);
        ASSERT_EQ(ours.size[2], outH);
        ASSERT_EQ(ours.size[3], outW);
        worst = 0;
        for (size_t i = 0; i < want.size(); ++i)
            worst = std::max(worst, double(std::abs(ours.ptr<float>()[i] - want[i])));
        EXPECT_LT(worst, 1e-5) << "on oneDNN";
    }
}

// Every CUnet model the packages ship, on a small random tile: the engine's network on oneDNN
// against the same layers on OpenCV. The tile is the smallest the engine cuts (its context on
// every side of a few pixels), with unequal sides.
TEST(CunetReference, ShippedModelsMatchTheOpenCvNetwork)
{
    const std::string folder = std::string(mqSourceRoot()) + "/third_party_bin/waifu2x/waifu2x/models-cunet/";
    const int h = 2 * CunetNet::kPadding + 4, w = 2 * CunetNet::kPadding + 10;
    cv::Mat input({1, 3, h, w}, CV_32F);
    cv::randu(input, 0.f, 1.f);
    for (const char* model : {"scale2.0x_model", "noise0_scale2.0x_model", "noise1_scale2.0x_model", "noise2_scale2.0x_model", "noise3_scale2.0x_model"}) {
        SCOPED_TRACE(model);
        std::ifstream param(folder + model + ".param"), bin(folder + model + ".bin", std::ios::binary);
        std::ifstream paramAgain(folder + model + ".param"), binAgain(folder + model + ".bin", std::ios::binary);
        ASSERT_TRUE(param && bin) << "run ./setup: it fetches the weights";
        cv::dnn::Net reference;
        ASSERT_EQ(CunetNet::build(param, bin, reference), "");
        Network engine;
        ASSERT_EQ(CunetNet::build(paramAgain, binAgain, engine), "");
        reference.setInput(input);
        const cv::Mat want = reference.forward();
        const cv::Mat got = engine.forward(input);
        ASSERT_EQ(got.dims, 4);
        ASSERT_EQ(std::vector<int>(got.size.p, got.size.p + 4), std::vector<int>(want.size.p, want.size.p + 4));
        EXPECT_EQ(got.size[2], (h - 2 * CunetNet::kPadding) * 2);
        double largest = 0;
        cv::minMaxLoc(cv::abs(want.reshape(1, 1)), nullptr, &largest);
        EXPECT_GT(largest, 0.1) << "the model gave next to nothing";
        EXPECT_LT(cv::norm(got.reshape(1, 1), want.reshape(1, 1), cv::NORM_INF), 1e-4);
    }
}
