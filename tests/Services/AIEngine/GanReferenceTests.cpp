// The face model as the engine builds it (OpenCV layers, channels first, the shuffle by hand)
// against a plain forward pass written straight from the shipped model.json and weight shard, in
// the layout they are stored in (rows, columns, channels last): on a small picture both must give
// the same numbers, so any loss against bicubic is the network's own, not the conversion's.
#include "EngineFixtures.h"
#include "ModelStore.h"
#include "TestSupport.h"

#include <opencv2/dnn.hpp>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>

namespace {

// Rows x columns x channels, channels last.
struct Planes {
    int h = 0, w = 0, c = 0;
    std::vector<float> v;
    // The channel runs fastest, then the column, then the row: in a picture 10 wide with 3
    // channels, row 2, column 4, channel 1 is value (2 * 10 + 4) * 3 + 1 = 73. The cast comes
    // first so that the product is not worked out in int.
    float& at(int y, int x, int ch) { return v[(size_t(y) * w + x) * c + ch]; }
    float at(int y, int x, int ch) const { return v[(size_t(y) * w + x) * c + ch]; }
};

// The values lie flat in the order of the shape, with the last dimension running fastest.
struct Weight {
    std::vector<int> shape;
    std::vector<float> v;
};

// Cuts the shard into named tensors. The manifest gives no offsets, so a tensor starts where the
// one before it ended, and the entries must be walked in the order they are listed.
std::map<QString, Weight> readWeights(const QJsonObject& model, const QByteArray& shard)
{
    std::map<QString, Weight> out;
    qint64 offset = 0;
    for (const QJsonValue& entry : model.value("weightsManifest").toArray().first().toObject().value("weights").toArray()) {
        const QJsonObject e = entry.toObject();
        Weight w;
        // Starting at 1 makes an empty shape count as a single value.
        size_t count = 1;
        for (const QJsonValue& d : e.value("shape").toArray()) {
            w.shape.push_back(d.toInt());
            count *= size_t(d.toInt());
        }
        const QJsonObject q = e.value("quantization").toObject();
        w.v.resize(count);
        // A quantized tensor takes one byte a value, spread between min and min + 255 * scale:
        // with min -0.5 and scale 0.004, byte 200 stands for 0.3. The cast to quint8 is needed
        // because char may be signed, and 200 would then be read as -56.
        if (q.value("dtype").toString() == "uint8") {
            for (size_t i = 0; i < count; ++i)
                w.v[i] = float(q.value("min").toDouble() + q.value("scale").toDouble() * quint8(shard[offset + qint64(i)]));
            offset += qint64(count);
        } else {
            // Plain floats are copied as bytes, since a tensor of single bytes before them can
            // leave the offset at a place where a float may not be read directly.
            std::memcpy(w.v.data(), shard.constData() + offset, count * 4);
            offset += qint64(count * 4);
        }
        out[e.value("name").toString()] = std::move(w);
    }
    // Ending exactly at the end of the shard confirms the sizes of all tensors together. It is an
    // EXPECT because the fatal form cannot be used in a function that returns a value.
    EXPECT_EQ(offset, shard.size());
    return out;
}

// "same" padding (zeros), stride 1; kernel stored rows, columns, in, out.
Planes convolve(const Planes& in, const Weight& kernel, const Weight* bias)
{
    // The kernel is taken to be square, so its first dimension serves for rows and columns alike.
    const int k = kernel.shape[0], inC = kernel.shape[2], outC = kernel.shape[3];
    EXPECT_EQ(inC, in.c);
    Planes out {in.h, in.w, outC, std::vector<float>(size_t(in.h) * in.w * outC)};
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x)
            for (int o = 0; o < outC; ++o) {
                // Summing in double keeps the reference's own rounding well below the float
                // differences it is meant to reveal.
                double sum = bias ? bias->v[size_t(o)] : 0.0;
                for (int dy = 0; dy < k; ++dy) {
                    // Centres the kernel: for k = 3 the rows run from y - 1 to y + 1. Leaving out
                    // the places beyond the edge gives the same sum as padding with zeros.
                    const int sy = y + dy - k / 2;
                    if (sy < 0 || sy >= in.h)
                        continue;
                    for (int dx = 0; dx < k; ++dx) {
                        const int sx = x + dx - k / 2;
                        if (sx < 0 || sx >= in.w)
                            continue;
                        // The weight's place follows the stored order of row, column, in, out.
                        // With k = 3, 3 channels in and 8 out, row 1, column 2, in 0, out 5 is ((1
                        // * 3 + 2) * 3 + 0) * 8 + 5 = 125.
                        for (int c = 0; c < inC; ++c)
                            sum += double(in.at(sy, sx, c)) * kernel.v[((size_t(dy) * k + dx) * inC + c) * outC + o];
                    }
                }
                out.at(y, x, o) = float(sum);
            }
    return out;
}

// The whole model on one picture (values 0..1), layer by layer in the order model.json lists them.
Planes referenceForward(const QJsonObject& model, const std::map<QString, Weight>& weights, const Planes& input)
{
    // The results are kept by layer name, because later layers reach back past the one just before
    // them. A map leaves its elements in place when it grows, so pointers to earlier results stay
    // good.
    std::map<QString, Planes> outputs;
    const QJsonArray layers = model.value("modelTopology").toObject().value("model_config").toObject().value("config").toObject().value("layers").toArray();
    QString last;
    for (const QJsonValue& value : layers) {
        const QJsonObject layer = value.toObject();
        const QString kind = layer.value("class_name").toString(), name = layer.value("name").toString();
        const QJsonObject config = layer.value("config").toObject();
        std::vector<const Planes*> in;
        const QJsonArray nodes = layer.value("inbound_nodes").toArray();
        // An inbound entry begins with the name of the layer it comes from. That layer must
        // already have run: at() throws when the list is not in working order.
        if (!nodes.isEmpty())
            for (const QJsonValue& n : nodes.first().toArray())
                in.push_back(&outputs.at(n.toArray().first().toString()));
        Planes out;
        if (kind == "InputLayer") {
            out = input;
        } else if (kind == "Conv2D") {
            // A layer may come without a bias, which counts as zero. A kernel that cannot be found
            // throws instead.
            const auto bias = weights.find(name + "/bias");
            out = convolve(*in[0], weights.at(name + "/kernel"), bias == weights.end() ? nullptr : &bias->second);
            // An activation can be part of the convolution. Anything but relu has to be linear, so
            // a kind this pass does not know fails the test instead of being skipped.
            if (config.value("activation").toString() == "relu")
                for (float& f : out.v)
                    f = std::max(f, 0.f);
            else
                EXPECT_EQ(config.value("activation").toString(), "linear");
        } else if (kind == "Activation") {
            EXPECT_EQ(config.value("activation").toString(), "relu");
            out = *in[0];
            for (float& f : out.v)
                f = std::max(f, 0.f);
        } else if (kind == "Concatenate") {
            // The channels are joined in the order of the inputs: joining 64 and 32 gives 96, and
            // the second input starts at channel 64. Another order would hand the next kernel the
            // wrong channels.
            out = {in[0]->h, in[0]->w, 0, {}};
            for (const Planes* p : in)
                out.c += p->c;
            out.v.resize(size_t(out.h) * out.w * out.c);
            for (int y = 0; y < out.h; ++y)
                for (int x = 0; x < out.w; ++x) {
                    int ch = 0;
                    for (const Planes* p : in)
                        for (int c = 0; c < p->c; ++c)
                            out.at(y, x, ch++) = p->at(y, x, c);
                }
        } else if (kind == "Add") {
            out = *in[0];
            for (size_t s = 1; s < in.size(); ++s)
                for (size_t i = 0; i < out.v.size(); ++i)
                    out.v[i] += in[s]->v[i];
        } else if (kind == "MultiplyBeta") {
            out = *in[0];
            for (float& f : out.v)
                f *= float(config.value("beta").toDouble());
        } else if (kind.startsWith("PixelShuffle")) {
            // Depth to space: channel (i * s + j) * C + c of a pixel goes to (i, j) of its block.
            const int s = config.value("scale").toInt();
            const Planes& p = *in[0];
            // The number of values stays the same and just their places change. With s = 2 and 12
            // channels in, 3 come out, and channel 7 = (1 * 2 + 0) * 3 + 1 goes to row 1, column 0
            // of the block, channel 1.
            out = {p.h * s, p.w * s, p.c / (s * s), std::vector<float>(p.v.size())};
            for (int y = 0; y < p.h; ++y)
                for (int x = 0; x < p.w; ++x)
                    for (int i = 0; i < s; ++i)
                        for (int j = 0; j < s; ++j)
                            for (int c = 0; c < out.c; ++c)
                                out.at(y * s + i, x * s + j, c) = p.at(y, x, (i * s + j) * out.c + c);
        } else {
            // The empty result has height 0, so the size check in the test stops before any
            // numbers are compared.
            ADD_FAILURE() << "layer kind " << kind.toStdString();
            return {};
        }
        outputs[name] = std::move(out);
        last = name;
    }
    // The layer listed last is taken as the model's output.
    return outputs.at(last);
}

} // namespace

TEST(GanReference, EngineNetworkGivesThePlainForwardPassOfTheShippedModel)
{
    QTemporaryDir dir;
    const QString models = dir.filePath("mds");
    ASSERT_TRUE(unpackPackage(TestSupport::buildRoot() + "/share/mendquill/downloads/extra/mds_photo_mac.zip", models));
    ModelStore::Model model = ModelStore::load(models, "KX_FACE_ENHANCEMENT", 4);
    ASSERT_EQ(model.status, ModelStore::Status::Ready) << model.error.toStdString();
    const QJsonObject json = QJsonDocument::fromJson(RealFixtures::readAll(models + "/KX_FACE_ENHANCEMENT/model.json")).object();
    const std::map<QString, Weight> weights = readWeights(json, RealFixtures::readAll(models + "/KX_FACE_ENHANCEMENT/group1-shard1of1.bin"));

    // A small picture that is neither square nor smooth, so a transposed or mirrored layout, a
    // channel order or a shuffle order mixed up shows.
    const int h = 7, w = 10;
    Planes input {h, w, 3, std::vector<float>(size_t(h) * w * 3)};
    // A fixed seed repeats the same picture on each run, so a difference can be reproduced.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(0.f, 1.f);
    for (float& f : input.v)
        f = unit(random);
    // The reference goes first because its size is checked against four times the input before the
    // engine's result is read with the same bounds.
    const Planes expected = referenceForward(json, weights, input);
    ASSERT_EQ(expected.h, h * 4);
    ASSERT_EQ(expected.w, w * 4);
    ASSERT_EQ(expected.c, 3);

    // The engine's blob: 1 x channels x rows x columns, the same channel order (red first).
    cv::Mat blob({1, 3, h, w}, CV_32F);
    // Moves the values from channels last to channels first, where each channel is a whole plane:
    // channel 2, row 3, column 4 lands at (2 * 7 + 3) * 10 + 4 = 174.
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                blob.ptr<float>()[(size_t(c) * h + y) * w + x] = input.at(y, x, c);
    // The network is called directly, without tiling or rounding to eight bits, so a difference
    // can come just from how its layers were built and loaded.
    const cv::Mat got = model.network.forward(blob);
    ASSERT_EQ(got.dims, 4);
    ASSERT_EQ(got.size[1], 3);
    ASSERT_EQ(got.size[2], h * 4);
    ASSERT_EQ(got.size[3], w * 4);
    double worst = 0, range = 0;
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < h * 4; ++y)
            for (int x = 0; x < w * 4; ++x) {
                const float e = expected.at(y, x, c);
                worst = std::max(worst, double(std::abs(got.ptr<float>()[(size_t(c) * h * 4 + y) * w * 4 + x] - e)));
                range = std::max(range, double(std::abs(e)));
            }
    std::printf("largest difference %.2e in values up to %.3f\n", worst, range);
    EXPECT_GT(range, 0.1) << "the model gave next to nothing";
    // In a picture scaled to 0..1 one step of eight bits is about 0.004, so the limit is some
    // forty times finer than a visible step. It leaves room for float rounding through the layers
    // but not for a wrong weight or channel.
    EXPECT_LT(worst, 1e-4);
}
