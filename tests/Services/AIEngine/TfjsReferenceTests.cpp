// TF.js networks as the engine builds them (OpenCV layers, channels first, the enlarging step by
// hand) against a plain forward pass written straight from model.json and the weights, in the
// layout they are stored in (rows, columns, channels last): on a small picture both must give the
// same numbers, so any loss against bicubic is the network's own, not the conversion's. The
// shipped face model, and a small network written here with every other layer kind the reader
// knows (1x1 convolutions, sums, a nearest-neighbour enlargement, weights stored as 8-bit steps).
// And the whole path of a picture through the shipped face model against what TF.js itself made
// of the publisher's sample picture.
#include "EngineFixtures.h"
#include "Enhancer.h"
#include "ModelStore.h"
#include "TestPaths.h"
#include "TestSupport.h"
#include "TfjsNet.h"

#include <opencv2/dnn.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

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
    float& at(int y, int x, int ch) { return v[(size_t(y) * w + x) * c + ch]; }
    float at(int y, int x, int ch) const { return v[(size_t(y) * w + x) * c + ch]; }
};

struct Weight {
    std::vector<int> shape;
    std::vector<float> v;
};

std::map<QString, Weight> readWeights(const QJsonObject& model, const QByteArray& shard)
{
    std::map<QString, Weight> out;
    qint64 offset = 0;
    for (const QJsonValue& entry : model.value("weightsManifest").toArray().first().toObject().value("weights").toArray()) {
        const QJsonObject e = entry.toObject();
        Weight w;
        size_t count = 1;
        for (const QJsonValue& d : e.value("shape").toArray()) {
            w.shape.push_back(d.toInt());
            count *= size_t(d.toInt());
        }
        const QJsonObject q = e.value("quantization").toObject();
        w.v.resize(count);
        if (q.value("dtype").toString() == "uint8") {
            for (size_t i = 0; i < count; ++i)
                w.v[i] = float(q.value("min").toDouble() + q.value("scale").toDouble() * quint8(shard[offset + qint64(i)]));
            offset += qint64(count);
        } else {
            std::memcpy(w.v.data(), shard.constData() + offset, count * 4);
            offset += qint64(count * 4);
        }
        out[e.value("name").toString()] = std::move(w);
    }
    EXPECT_EQ(offset, shard.size());
    return out;
}

// "same" padding (zeros), stride 1; kernel stored rows, columns, in, out.
Planes convolve(const Planes& in, const Weight& kernel, const Weight* bias)
{
    const int k = kernel.shape[0], inC = kernel.shape[2], outC = kernel.shape[3];
    EXPECT_EQ(inC, in.c);
    Planes out {in.h, in.w, outC, std::vector<float>(size_t(in.h) * in.w * outC)};
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x)
            for (int o = 0; o < outC; ++o) {
                double sum = bias ? bias->v[size_t(o)] : 0.0;
                for (int dy = 0; dy < k; ++dy) {
                    const int sy = y + dy - k / 2;
                    if (sy < 0 || sy >= in.h)
                        continue;
                    for (int dx = 0; dx < k; ++dx) {
                        const int sx = x + dx - k / 2;
                        if (sx < 0 || sx >= in.w)
                            continue;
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
    std::map<QString, Planes> outputs;
    const QJsonArray layers = model.value("modelTopology").toObject().value("model_config").toObject().value("config").toObject().value("layers").toArray();
    QString last;
    for (const QJsonValue& value : layers) {
        const QJsonObject layer = value.toObject();
        const QString kind = layer.value("class_name").toString(), name = layer.value("name").toString();
        const QJsonObject config = layer.value("config").toObject();
        std::vector<const Planes*> in;
        const QJsonArray nodes = layer.value("inbound_nodes").toArray();
        if (!nodes.isEmpty())
            for (const QJsonValue& n : nodes.first().toArray())
                in.push_back(&outputs.at(n.toArray().first().toString()));
        Planes out;
        if (kind == "InputLayer") {
            out = input;
        } else if (kind == "Conv2D") {
            const auto bias = weights.find(name + "/bias");
            out = convolve(*in[0], weights.at(name + "/kernel"), bias == weights.end() ? nullptr : &bias->second);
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
        } else if (kind == "UpSampling2D") {
            const int s = config.value("size").toArray().first().toInt();
            const Planes& p = *in[0];
            out = {p.h * s, p.w * s, p.c, std::vector<float>(p.v.size() * size_t(s * s))};
            for (int y = 0; y < out.h; ++y)
                for (int x = 0; x < out.w; ++x)
                    for (int c = 0; c < out.c; ++c)
                        out.at(y, x, c) = p.at(y / s, x / s, c);
        } else if (kind.startsWith("PixelShuffle")) {
            // Depth to space: channel (i * s + j) * C + c of a pixel goes to (i, j) of its block.
            const int s = config.value("scale").toInt();
            const Planes& p = *in[0];
            out = {p.h * s, p.w * s, p.c / (s * s), std::vector<float>(p.v.size())};
            for (int y = 0; y < p.h; ++y)
                for (int x = 0; x < p.w; ++x)
                    for (int i = 0; i < s; ++i)
                        for (int j = 0; j < s; ++j)
                            for (int c = 0; c < out.c; ++c)
                                out.at(y * s + i, x * s + j, c) = p.at(y, x, (i * s + j) * out.c + c);
        } else {
            ADD_FAILURE() << "layer kind " << kind.toStdString();
            return {};
        }
        outputs[name] = std::move(out);
        last = name;
    }
    return outputs.at(last);
}

// A random picture that is neither square nor smooth, so a transposed or mirrored layout, a
// channel order or a shuffle order mixed up shows.
Planes randomPicture(int h, int w, float range)
{
    Planes input {h, w, 3, std::vector<float>(size_t(h) * w * 3)};
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(0.f, range);
    for (float& f : input.v)
        f = unit(random);
    return input;
}

// The largest difference between the engine's output blob (values 0..1) and the reference (in
// the network's own range), and the largest reference value.
std::pair<double, double> compare(const Planes& expected, const cv::Mat& got, float range)
{
    EXPECT_EQ(got.dims, 4);
    EXPECT_EQ(got.size[1], expected.c);
    EXPECT_EQ(got.size[2], expected.h);
    EXPECT_EQ(got.size[3], expected.w);
    if (got.dims != 4 || got.size[1] != expected.c || got.size[2] != expected.h || got.size[3] != expected.w)
        return {1e9, 0};
    double worst = 0, largest = 0;
    for (int c = 0; c < expected.c; ++c)
        for (int y = 0; y < expected.h; ++y)
            for (int x = 0; x < expected.w; ++x) {
                const float e = expected.at(y, x, c) / range;
                worst = std::max(worst, double(std::abs(got.ptr<float>()[(size_t(c) * expected.h + y) * expected.w + x] - e)));
                largest = std::max(largest, double(std::abs(e)));
            }
    return {worst, largest};
}

// The engine's blob: 1 x channels x rows x columns, the same channel order (red first), 0..1.
cv::Mat blobOf(const Planes& input, float range)
{
    cv::Mat blob({1, 3, input.h, input.w}, CV_32F);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < input.h; ++y)
            for (int x = 0; x < input.w; ++x)
                blob.ptr<float>()[(size_t(c) * input.h + y) * input.w + x] = input.at(y, x, c) / range;
    return blob;
}

// A small network in the shape of the photo networks (feature layers, a dense block's
// concatenation, a residual sum, a 1x1 fusion, widening, a nearest-neighbour x2 and a last
// convolution), its weights drawn at random; one kernel stored as 8-bit steps.
struct SmallModel {
    QByteArray json, weights;
};

SmallModel smallModel()
{
    struct Layer {
        const char* kind;
        const char* name;
        std::vector<const char*> inputs;
        int k = 0, in = 0, out = 0; // convolutions
        const char* padding = "same";
        const char* activation = "linear";
    };
    const std::vector<Layer> layers = {
        {"InputLayer", "LR", {}},
        {"Conv2D", "F_0", {"LR"}, 3, 3, 4},
        {"Conv2D", "F_1", {"F_0"}, 3, 4, 4, "same", "relu"},
        {"Concatenate", "concat", {"F_0", "F_1"}},
        {"Conv2D", "LFF", {"concat"}, 1, 8, 4, "valid"},
        {"Add", "LRL", {"LFF", "F_0"}},
        {"Activation", "LRL_relu", {"LRL"}},
        {"Conv2D", "UPN", {"LRL_relu"}, 5, 4, 12},
        {"UpSampling2D", "UPsample", {"UPN"}},
        {"Conv2D", "SR", {"UPsample"}, 3, 12, 3},
    };
    std::mt19937 random(11);
    std::uniform_real_distribution<float> weight(-0.4f, 0.4f);
    QJsonArray list, specs;
    SmallModel model;
    for (const Layer& l : layers) {
        QJsonObject config {{"name", l.name}};
        QJsonArray inbound;
        for (const char* in : l.inputs)
            inbound.append(QJsonArray {in, 0, 0, QJsonObject()});
        if (QByteArray(l.kind) == "Conv2D") {
            config["filters"] = l.out;
            config["kernel_size"] = QJsonArray {l.k, l.k};
            config["strides"] = QJsonArray {1, 1};
            config["padding"] = l.padding;
            config["dilation_rate"] = QJsonArray {1, 1};
            config["activation"] = l.activation;
            config["use_bias"] = true;
            const int count = l.k * l.k * l.in * l.out;
            QJsonObject kernel {{"name", QString::fromLatin1(l.name) + "/kernel"}, {"shape", QJsonArray {l.k, l.k, l.in, l.out}}, {"dtype", "float32"}};
            if (QByteArray(l.name) == "UPN") {
                // 8-bit steps: value = min + step * byte.
                kernel["quantization"] = QJsonObject {{"dtype", "uint8"}, {"min", -0.3}, {"scale", 0.6 / 255}};
                for (int i = 0; i < count; ++i)
                    model.weights.append(char(random() % 256));
            } else {
                for (int i = 0; i < count; ++i) {
                    const float v = weight(random);
                    model.weights.append(reinterpret_cast<const char*>(&v), 4);
                }
            }
            specs.append(kernel);
            specs.append(QJsonObject {{"name", QString::fromLatin1(l.name) + "/bias"}, {"shape", QJsonArray {l.out}}, {"dtype", "float32"}});
            for (int i = 0; i < l.out; ++i) {
                const float v = weight(random) * 0.1f;
                model.weights.append(reinterpret_cast<const char*>(&v), 4);
            }
        } else if (QByteArray(l.kind) == "Concatenate") {
            config["axis"] = 3;
        } else if (QByteArray(l.kind) == "Activation") {
            config["activation"] = "relu";
        } else if (QByteArray(l.kind) == "UpSampling2D") {
            config["size"] = QJsonArray {2, 2};
            config["interpolation"] = "nearest";
        }
        list.append(QJsonObject {{"class_name", l.kind}, {"name", l.name}, {"config", config},
            {"inbound_nodes", l.inputs.empty() ? QJsonArray() : QJsonArray {inbound}}});
    }
    const QJsonObject root {
        {"format", "layers-model"},
        {"modelTopology", QJsonObject {{"model_config", QJsonObject {{"class_name", "Functional"}, {"config", QJsonObject {{"layers", list}}}}}}},
        {"weightsManifest", QJsonArray {QJsonObject {{"paths", QJsonArray {"group1-shard1of1.bin"}}, {"weights", specs}}}},
    };
    model.json = QJsonDocument(root).toJson(QJsonDocument::Compact);
    return model;
}

} // namespace

TEST(TfjsReference, EveryLayerKindGivesThePlainForwardPass)
{
    const SmallModel small = smallModel();
    const QJsonObject json = QJsonDocument::fromJson(small.json).object();
    const std::map<QString, Weight> weights = readWeights(json, small.weights);
    // The photo networks take 0..255; others 0..1.
    for (const float range : {1.f, 255.f}) {
        SCOPED_TRACE(range);
        Network network;
        ASSERT_EQ(TfjsNet::build(small.json, small.weights, range, network), QString());
        EXPECT_EQ(network.scale, 2);
        const Planes input = randomPicture(7, 10, range);
        const Planes expected = referenceForward(json, weights, input);
        ASSERT_EQ(expected.h, 14);
        const auto [worst, largest] = compare(expected, network.forward(blobOf(input, range)), range);
        EXPECT_GT(largest, 0.1) << "the network gave next to nothing";
        EXPECT_LT(worst, 1e-4);
    }
    // What the reader refuses: weights cut short, a layer kind it does not know, an unsupported range.
    Network network;
    EXPECT_NE(TfjsNet::build(small.json, small.weights.left(small.weights.size() - 4), 1, network), QString());
    QByteArray unknown = small.json;
    unknown.replace("\"UpSampling2D\"", "\"Conv3DTranspose\"");
    EXPECT_NE(TfjsNet::build(unknown, small.weights, 1, network), QString());
    EXPECT_NE(TfjsNet::build(small.json, small.weights, 2, network), QString());
}

TEST(TfjsReference, EngineNetworkGivesThePlainForwardPassOfTheShippedModel)
{
    QTemporaryDir dir;
    const QString models = dir.filePath("mds");
    ASSERT_TRUE(unpackPackage(TestSupport::buildRoot() + "/share/mendquill/downloads/extra/mds_photo_mac.zip", models));
    ModelStore::Model model = ModelStore::load(models, "KX_FACE_ENHANCEMENT", 4);
    ASSERT_EQ(model.status, ModelStore::Status::Ready) << model.error.toStdString();
    const QJsonObject json = QJsonDocument::fromJson(RealFixtures::readAll(models + "/KX_FACE_ENHANCEMENT/model.json")).object();
    const std::map<QString, Weight> weights = readWeights(json, RealFixtures::readAll(models + "/KX_FACE_ENHANCEMENT/group1-shard1of1.bin"));

    const int h = 7, w = 10;
    const Planes input = randomPicture(h, w, 1);
    const Planes expected = referenceForward(json, weights, input);
    ASSERT_EQ(expected.h, h * 4);
    ASSERT_EQ(expected.w, w * 4);
    ASSERT_EQ(expected.c, 3);

    const auto [worst, largest] = compare(expected, model.network.forward(blobOf(input, 1)), 1);
    std::printf("largest difference %.2e in values up to %.3f\n", worst, largest);
    EXPECT_GT(largest, 0.1) << "the model gave next to nothing";
    EXPECT_LT(worst, 1e-4);
}

// The whole way a picture goes through the shipped GAN (channel order, value range, tiles and
// their context, the enlarging step) against TF.js itself: the package's maker enlarged a sample
// picture with it, and the engine must give the same pixels on a part of that picture, away from
// the part's edges (where the engine sees less of the picture than TF.js did).
TEST(TfjsReference, ShippedGanGivesThePublishersOwnEnlargementOfItsSample)
{
    const QString sample = QString::fromUtf8(mqSourceRoot()) + "/third_party_bin/esrgan-legacy-sample/assets/";
    const cv::Mat picture = cv::imread((sample + "fixture.png").toStdString(), cv::IMREAD_COLOR);
    const cv::Mat published = cv::imread((sample + "samples/gans/result.png").toStdString(), cv::IMREAD_COLOR);
    ASSERT_FALSE(picture.empty()) << "run ./setup: it fetches the sample";
    ASSERT_EQ(published.size(), picture.size() * 4);
    QTemporaryDir dir;
    const QString models = dir.filePath("mds");
    ASSERT_TRUE(unpackPackage(TestSupport::buildRoot() + "/share/mendquill/downloads/extra/mds_photo_mac.zip", models));
    ModelStore::Model model = ModelStore::load(models, "KX_FACE_ENHANCEMENT", 4);
    ASSERT_EQ(model.status, ModelStore::Status::Ready) << model.error.toStdString();

    const cv::Rect part(40, 44, 40, 36);
    const int margin = 8;
    const cv::Rect inside(margin * 4, margin * 4, (part.width - 2 * margin) * 4, (part.height - 2 * margin) * 4);
    const cv::Mat want = published(cv::Rect(part.tl() * 4, part.size() * 4))(inside);
    const cv::Mat got = Enhancer::enhance(model.network, picture(part).clone(), part.size() * 4, false, {});
    ASSERT_EQ(got.size(), part.size() * 4);
    cv::Mat bicubic;
    cv::resize(picture(part), bicubic, part.size() * 4, 0, 0, cv::INTER_CUBIC);
    std::printf("%.2f dB against the published enlargement (bicubic %.2f dB)\n", cv::PSNR(got(inside), want), cv::PSNR(bicubic(inside), want));
    // Measured 56.4 dB; with red and blue swapped 33.7 dB, and 0..255 taken for 0..1 gives about 23 dB.
    EXPECT_GT(cv::PSNR(got(inside), want), 50);
}
