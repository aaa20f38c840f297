/*
 * Reads a CUnet network from a text layer list and a stream of binary weights, and turns it into
 * something that can run. Reading produces a neutral graph in which layers refer to tensors by
 * number. That graph is either handed to the project's own Network or translated into an OpenCV
 * network. The list drives the weights: their stream holds no names, so layers must be taken in
 * file order and each must consume exactly its share. The OpenCV path replaces some convolutions
 * and transposed convolutions with a 1x1 convolution plus one of two custom layers, which must be
 * registered first. Errors come back as text, and an empty string means success.
 */
#include "CunetNet.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

namespace CunetNet {
namespace {

// The layer list must open with this number as decimal text, or it is refused before anything else
// is parsed.
constexpr uint32_t kMagic = 7767517;
// The tag in front of a weight array that is stored as 16-bit floats. A tag of 0 means plain
// 32-bit floats.
constexpr uint32_t kHalfTag = 0x01306B47;

// One line of the layer list, split up. For example "Convolution c1 1 1 a b 0=64 1=3" gives one
// input a, one output b, and the values 64 under key 0 and 3 under key 1.
struct LayerLine {
    std::string type;
    std::string name;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    std::map<int, std::vector<float>> values; // key -> one value, or an array (keys below -23300)
};

// Gives the first value under key, cut to a whole number, or fallback when the key is absent or
// holds no value. Numbers pass through float, which holds whole numbers exactly up to 2^24.
int intValue(const LayerLine& l, int key, int fallback)
{
    const auto it = l.values.find(key);
    return it == l.values.end() || it->second.empty() ? fallback : int(it->second.front());
}

// Splits on white space in a fixed order: type, name, two counts, that many blob names, then
// key=value pairs to the end of the line. On false, out may be partly filled, so the caller must
// drop it.
bool parseLine(const std::string& text, LayerLine& out)
{
    std::istringstream in(text);
    int nIn = 0, nOut = 0;
    // The counts are bounded before the loop below relies on them; more than 8 inputs or outputs
    // is treated as damage.
    if (!(in >> out.type >> out.name >> nIn >> nOut) || nIn < 0 || nOut < 0 || nIn > 8 || nOut > 8)
        return false;
    for (int i = 0; i < nIn + nOut; ++i) {
        std::string blob;
        if (!(in >> blob))
            return false;
        (i < nIn ? out.inputs : out.outputs).push_back(blob);
    }
    // A pair contains no blanks, so reading word by word is enough. If a key appears twice, the
    // later one wins.
    std::string pair;
    while (in >> pair) {
        const auto eq = pair.find('=');
        if (eq == std::string::npos)
            return false;
        int key = 0;
        try {
            key = std::stoi(pair.substr(0, eq));
        } catch (...) {
            return false;
        }
        std::vector<float> values;
        std::string rest = pair.substr(eq + 1);
        std::istringstream items(rest);
        std::string item;
        while (std::getline(items, item, ',')) {
            try {
                values.push_back(std::stof(item));
            } catch (...) {
                return false;
            }
        }
        // Array keys are shifted down by 23300 and negated. For example "-23301=2,0.5,0.25"
        // becomes key 1 with the values 0.5 and 0.25: the leading 2 must equal the three parsed
        // numbers less one, and is then removed.
        if (key <= -23300) {
            // An array: its first value is the count.
            key = -key - 23300;
            if (values.empty() || int(values.front()) != int(values.size()) - 1)
                return false;
            values.erase(values.begin());
        }
        out.values[key] = values;
    }
    return true;
}

// Reads weights strictly forward. The stream position is the state that matters, so one skipped or
// misread array shifts everything after it. Values are taken in the byte order of the machine.
class WeightReader {
public:
    explicit WeightReader(std::istream& in) : m_in(in) {}

    // Weights written with a leading format tag (float or half precision).
    bool tagged(size_t count, std::vector<float>& out)
    {
        uint32_t tag = 0;
        if (!m_in.read(reinterpret_cast<char*>(&tag), 4))
            return false;
        if (tag == kHalfTag) {
            std::vector<uint16_t> half(count);
            if (!m_in.read(reinterpret_cast<char*>(half.data()), std::streamsize(count * 2)))
                return false;
            // An odd number of halves leaves the stream 2 bytes off the 4-byte grid. With count 3,
            // 6 bytes are read and 2 skipped, so the next read starts at byte 8 after the tag.
            if (count % 2)
                m_in.ignore(2); // kept 4-byte aligned
            // This matrix only wraps the memory of half, without copying, so half must outlive the
            // conversion. The result is then copied into out, which owns its values.
            cv::Mat h(1, int(count), CV_16F, half.data());
            cv::Mat f;
            h.convertTo(f, CV_32F);
            out.assign(f.ptr<float>(), f.ptr<float>() + count);
            return true;
        }
        if (tag != 0)
            return false; // quantised forms are not used by these models
        return plain(count, out);
    }

    // Reads bare 32-bit floats with no tag in front. Biases are stored this way, and so are
    // weights once their zero tag has been read.
    bool plain(size_t count, std::vector<float>& out)
    {
        out.resize(count);
        return bool(m_in.read(reinterpret_cast<char*>(out.data()), std::streamsize(count * 4)));
    }

private:
    std::istream& m_in;
};

// Copies the values into a matrix that owns its memory, so the vector may change or go away
// afterwards. The length copied comes from values, so the product of shape must equal their
// number.
cv::Mat blob(const std::vector<int>& shape, const std::vector<float>& values)
{
    cv::Mat m(shape, CV_32F);
    std::memcpy(m.ptr<float>(), values.data(), values.size() * sizeof(float));
    return m;
}

// Depth to space: input channel (i * block + j) * C + c becomes channel c at offset (i, j) of each
// block x block square. After a 1x1 convolution it does what a transposed convolution whose kernel
// equals its stride does, as one plain matrix product: OpenCV scatters that one's sums element by
// element, which took three to four times as long.
class DepthToSpaceLayer final : public cv::dnn::Layer {
public:
    explicit DepthToSpaceLayer(const cv::dnn::LayerParams& params) : Layer(params), m_block(params.get<int>("block", 2)) {}

    static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params) { return cv::makePtr<DepthToSpaceLayer>(params); }

    // Returning false tells OpenCV that the output cannot share the input's memory. With block 2,
    // an input of 1 x 256 x 10 x 12 gives 1 x 64 x 20 x 24.
    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, const int, std::vector<cv::dnn::MatShape>& outputs,
        std::vector<cv::dnn::MatShape>&) const override
    {
        const cv::dnn::MatShape& in = inputs.at(0);
        CV_Assert(in.size() == 4 && in[1] % (m_block * m_block) == 0);
        outputs.assign(1, cv::dnn::MatShape {in[0], in[1] / (m_block * m_block), in[2] * m_block, in[3] * m_block});
        return false;
    }

    void forward(cv::InputArrayOfArrays inputsArray, cv::OutputArrayOfArrays outputsArray, cv::OutputArrayOfArrays) override
    {
        std::vector<cv::Mat> inputs, outputs;
        inputsArray.getMatVector(inputs);
        outputsArray.getMatVector(outputs);
        const cv::Mat& in = inputs.at(0);
        cv::Mat& out = outputs.at(0);
        const int b = m_block, channels = out.size[1], h = in.size[2], w = in.size[3];
        const size_t plane = size_t(h) * w;
        for (int n = 0; n < in.size[0]; ++n) {
            const float* src = in.ptr<float>(n);
            float* dst = out.ptr<float>(n);
            for (int c = 0; c < channels; ++c)
                for (int y = 0; y < h; ++y)
                    for (int i = 0; i < b; ++i) {
                        // An output plane holds plane * b * b floats in rows of w * b, and input
                        // row y fills the b output rows from y * b on. With b = 2, row y = 3 and i
                        // = 1 write output row 7.
                        float* row = dst + size_t(c) * plane * b * b + (size_t(y) * b + i) * w * b;
                        // Points at offset j = 0 of this row. With b = 2, 64 output channels, c =
                        // 3 and i = 1, that is input channel 131; the value for j = 1 lies 64
                        // channels further on, in channel 195.
                        const float* from = src + size_t(i * b * channels + c) * plane + size_t(y) * w;
                        const size_t next = size_t(channels) * plane; // from offset j to j + 1
                        // Block 2 gets its own loop, which writes both neighbours in one pass. The
                        // general loop below would give the same values.
                        if (b == 2) {
                            for (int x = 0; x < w; ++x) {
                                row[2 * x] = from[x];
                                row[2 * x + 1] = from[next + size_t(x)];
                            }
                        } else {
                            for (int j = 0; j < b; ++j)
                                for (int x = 0; x < w; ++x)
                                    row[x * b + j] = from[size_t(j) * next + size_t(x)];
                        }
                    }
        }
    }

private:
    int m_block;
};

// The last step of a convolution with few outputs, after a 1x1 convolution that gave every output
// channel once per kernel offset: input channel (ky * kernel + kx) * C + c, shifted by (ky, kx),
// summed into channel c, plus the bias. OpenCV's own convolution spends most of such a layer
// gathering each pixel's neighbourhood one value at a time, for only a few products each.
class ShiftSumLayer final : public cv::dnn::Layer {
public:
    explicit ShiftSumLayer(const cv::dnn::LayerParams& params) : Layer(params), m_kernel(params.get<int>("kernel", 3))
    {
        blobs = params.blobs;
    }

    static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params) { return cv::makePtr<ShiftSumLayer>(params); }

    // The output shrinks as in an unpadded convolution. With kernel 3, an input of 1 x 27 x 100 x
    // 100 gives 1 x 3 x 98 x 98. An input smaller than the kernel is refused, since no output
    // pixel would be left.
    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, const int, std::vector<cv::dnn::MatShape>& outputs,
        std::vector<cv::dnn::MatShape>&) const override
    {
        const cv::dnn::MatShape& in = inputs.at(0);
        const int k = m_kernel;
        CV_Assert(in.size() == 4 && in[1] % (k * k) == 0 && in[2] >= k && in[3] >= k);
        outputs.assign(1, cv::dnn::MatShape {in[0], in[1] / (k * k), in[2] - k + 1, in[3] - k + 1});
        return false;
    }

    void forward(cv::InputArrayOfArrays inputsArray, cv::OutputArrayOfArrays outputsArray, cv::OutputArrayOfArrays) override
    {
        std::vector<cv::Mat> inputs, outputs;
        inputsArray.getMatVector(inputs);
        outputsArray.getMatVector(outputs);
        const cv::Mat& in = inputs.at(0);
        cv::Mat& out = outputs.at(0);
        const int k = m_kernel, channels = out.size[1], h = out.size[2], w = out.size[3], inW = in.size[3];
        const size_t inPlane = size_t(in.size[2]) * inW, plane = size_t(h) * w;
        const float* bias = blobs.empty() ? nullptr : blobs.front().ptr<float>();
        for (int n = 0; n < in.size[0]; ++n)
            for (int c = 0; c < channels; ++c) {
                float* target = out.ptr<float>(n) + size_t(c) * plane;
                // The plane must start from the bias, or from zero without one, because the loops
                // below only add to it.
                std::fill(target, target + plane, bias ? bias[c] : 0.f);
                for (int ky = 0; ky < k; ++ky)
                    for (int kx = 0; kx < k; ++kx) {
                        // The shift is a different starting point in the input plane. With k = 3,
                        // 3 channels, ky = 1, kx = 2 and c = 0, it reads channel 15 from row 1,
                        // column 2. The last column read is kx + w - 1, at most inW - 1, so a row
                        // never runs into the next.
                        const float* from = in.ptr<float>(n) + size_t((ky * k + kx) * channels + c) * inPlane + size_t(ky) * inW + kx;
                        for (int y = 0; y < h; ++y) {
                            float* row = target + size_t(y) * w;
                            const float* line = from + size_t(y) * inW;
                            for (int x = 0; x < w; ++x)
                                row[x] += line[x];
                        }
                    }
            }
    }

private:
    int m_kernel;
};

// These names tie the registration to the layers that build adds; both sides must use the same
// string.
constexpr const char* kDepthToSpace = "MendquillDepthToSpace";
constexpr const char* kShiftSum = "MendquillShiftSum";
// Up to this many outputs a convolution runs as a 1x1 convolution and a shifted sum.
constexpr int kFewOutputs = 4;

// OpenCV's layer factory is shared by the whole process, so the registration runs once, even when
// several threads build networks at the same time.
void registerLayers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        cv::dnn::LayerFactory::registerLayer(kDepthToSpace, DepthToSpaceLayer::create);
        cv::dnn::LayerFactory::registerLayer(kShiftSum, ShiftSumLayer::create);
    });
}

} // namespace

// Tensor 0 is the network's input, and the layer at index i of the graph produces tensor i + 1.
// Input and Split lines add no layer and so use up no number. The caller's graph is replaced only
// after the whole list and all weights were accepted.
std::string read(std::istream& param, std::istream& bin, NetGraph& graph)
{
    uint32_t magic = 0;
    int layerCount = 0, blobCount = 0;
    if (!(param >> magic >> layerCount >> blobCount) || magic != kMagic || layerCount <= 0 || layerCount > 4096)
        return "model layer list is damaged";
    std::string line;
    // Drops the rest of the line with the counts. Without this, the first pass of the loop would
    // read that empty remainder as a layer and fail.
    std::getline(param, line);

    WeightReader weights(bin);
    NetGraph built;
    std::map<std::string, int> blobs; // blob name -> tensor number
    bool haveInput = false;
    for (int i = 0; i < layerCount; ++i) {
        if (!std::getline(param, line))
            return "model layer list is cut short";
        LayerLine l;
        if (!parseLine(line, l))
            return "model layer list is damaged";
        if (l.type == "Input") {
            if (haveInput || l.outputs.size() != 1)
                return "model has more than one input";
            haveInput = true;
            built.inputChannels = intValue(l, 2, 3);
            if (built.inputChannels <= 0 || built.inputChannels > 64)
                return "model layer list is damaged";
            blobs[l.outputs.front()] = 0;
            continue;
        }
        NetLayer layer;
        layer.name = l.name;
        // Names resolve only to blobs of earlier lines, so the list must be in running order. This
        // rules out cycles and lets build connect the layers in a single pass.
        for (const auto& name : l.inputs) {
            const auto it = blobs.find(name);
            if (it == blobs.end())
                return "model wires an unknown blob";
            layer.inputs.push_back(it->second);
        }
        if (l.type == "Split") {
            if (layer.inputs.size() != 1)
                return "model layer list is damaged";
            // A Split only copies, so its outputs become further names for the tensor it was
            // given.
            for (const auto& name : l.outputs)
                blobs[name] = layer.inputs.front();
            continue;
        }
        if (l.outputs.size() != 1)
            return "model layer list is damaged";
        if (l.type == "Convolution" || l.type == "Deconvolution" || l.type == "InnerProduct") {
            const bool dense = l.type == "InnerProduct";
            // The two families number their keys differently: a dense layer keeps its bias flag
            // under 1 and its weight count under 2, a convolution under 5 and 6. A dense layer is
            // treated as having kernel 1, stride 1 and no padding.
            const int outCh = intValue(l, 0, 0);
            const int kernel = dense ? 1 : intValue(l, 1, 0);
            const int stride = dense ? 1 : intValue(l, 3, 1);
            const int pad = dense ? 0 : intValue(l, 4, 0);
            const bool bias = intValue(l, dense ? 1 : 5, 0) != 0;
            const long count = intValue(l, dense ? 2 : 6, 0);
            // The input channels are not stored; they follow from the weight count, which must
            // therefore divide evenly. With 1728 weights, 64 outputs and kernel 3, 1728 / (64 * 9)
            // gives 3. The tests for positive values come first, so the remainder never divides by
            // zero.
            if (layer.inputs.size() != 1 || outCh <= 0 || kernel <= 0 || kernel > 16 || stride <= 0 || stride > 16 || pad < 0
                || pad > 16 || count <= 0 || count % (long(outCh) * kernel * kernel))
                return "model layer " + l.name + " is damaged";
            layer.kind = dense ? NetLayer::Kind::Dense : l.type == "Deconvolution" ? NetLayer::Kind::Deconvolution : NetLayer::Kind::Convolution;
            layer.outChannels = outCh;
            layer.inChannels = int(count / (long(outCh) * kernel * kernel));
            layer.kernel = kernel;
            layer.stride = stride;
            layer.pad = pad;
            // The weights come first, with a tag, then the bias without one. Without the bias flag
            // layer.bias stays empty, which is how build later knows that there is none.
            if (!weights.tagged(size_t(count), layer.weights) || (bias && !weights.plain(size_t(outCh), layer.bias)))
                return "model weights are cut short";
            switch (intValue(l, 9, 0)) {
            case 0:
                break;
            case 1:
                layer.activation = NetLayer::Activation::ReLU;
                break;
            case 2: {
                // The slope for negative inputs is the first value under key 10. Without it the
                // slope is 0, which acts like a plain ReLU.
                const auto it = l.values.find(10);
                layer.slope = it == l.values.end() || it->second.empty() ? 0.f : it->second.front();
                layer.activation = NetLayer::Activation::Leaky;
                break;
            }
            case 4:
                layer.activation = NetLayer::Activation::Sigmoid;
                break;
            default:
                return "model uses an unknown activation";
            }
        } else if (l.type == "Pooling") {
            // Accepts only pooling that is both average and global, which is the one form the
            // graph can express.
            if (intValue(l, 0, 0) != 1 || intValue(l, 4, 0) != 1 || layer.inputs.size() != 1)
                return "model uses an unsupported pooling";
            layer.kind = NetLayer::Kind::GlobalAverage;
        } else if (l.type == "Scale") {
            if (layer.inputs.size() != 2)
                return "model uses an unsupported scale";
            layer.kind = NetLayer::Kind::ChannelScale;
        } else if (l.type == "Crop") {
            if (layer.inputs.size() != 2)
                return "model uses an unsupported crop";
            layer.kind = NetLayer::Kind::Crop;
            layer.cropX = intValue(l, 0, 0);
            layer.cropY = intValue(l, 1, 0);
            if (layer.cropX < 0 || layer.cropY < 0)
                return "model uses an unsupported crop";
        } else if (l.type == "Eltwise") {
            if (intValue(l, 0, 1) != 1 || layer.inputs.empty())
                return "model uses an unsupported sum";
            layer.kind = NetLayer::Kind::Sum;
        } else {
            return "model uses an unknown layer kind " + l.type;
        }
        built.layers.push_back(std::move(layer));
        // Taken after the push, so the first layer produces tensor 1 and 0 stays with the input.
        blobs[l.outputs.front()] = int(built.layers.size());
    }
    if (!haveInput)
        return "model has no input";
    // Every weight must have been used, and no more.
    if (bin.peek() != std::char_traits<char>::eof())
        return "model weights do not match the layer list";
    graph = std::move(built);
    return {};
}

std::string build(const std::string& paramPath, const std::string& binPath, Network& network)
{
    std::ifstream param(paramPath);
    // Binary mode keeps the bytes as they are; text mode would alter line-end bytes on some
    // platforms.
    std::ifstream bin(binPath, std::ios::binary);
    if (!param || !bin)
        return "model files cannot be read";
    return build(param, bin, network);
}

std::string build(std::istream& param, std::istream& bin, Network& network)
{
    NetGraph graph;
    if (std::string error = read(param, bin, graph); !error.empty())
        return error;
    // A read error leaves the caller's network as it was. From here on its old content is gone,
    // even if load then fails. Scale and context are set after the reset, which would otherwise
    // wipe them.
    network = Network();
    network.scale = 2;
    network.context = kPadding;
    return network.load(std::move(graph));
}

// Translates the graph layer by layer. One graph layer becomes up to three OpenCV layers: the
// convolution, then either a shifted sum and an activation, or an activation and a depth to space.
// The net is assigned only at the end, so an error return leaves the caller's as it was.
std::string build(std::istream& param, std::istream& bin, cv::dnn::Net& net)
{
    NetGraph graph;
    if (std::string error = read(param, bin, graph); !error.empty())
        return error;
    registerLayers();
    cv::dnn::Net built;
    built.setInputsNames({"input"});
    // Indexed by tensor number. The first entry is OpenCV's own input layer, id 0.
    std::vector<std::pair<int, int>> tensors {{0, 0}}; // tensor number -> (layer id, output index)
    for (NetLayer& l : graph.layers) {
        std::vector<std::pair<int, int>> sources;
        for (const int t : l.inputs)
            sources.push_back(tensors.at(size_t(t)));
        cv::dnn::LayerParams p;
        std::string type;
        int shuffle = 0; // block size of a depth to space after the layer (and its activation)
        int shifts = 0;  // kernel size of a shifted sum after the layer (before its activation)
        cv::Mat shiftBias;
        const bool dense = l.kind == NetLayer::Kind::Dense;
        if (dense || l.kind == NetLayer::Kind::Convolution || l.kind == NetLayer::Kind::Deconvolution) {
            const bool deconvolution = l.kind == NetLayer::Kind::Deconvolution;
            int outCh = l.outChannels;
            const int inCh = l.inChannels, kernel = l.kernel, stride = l.stride, pad = l.pad;
            bool bias = !l.bias.empty();
            std::vector<float>& w = l.weights;
            std::vector<float>& b = l.bias;
            if (deconvolution && kernel == stride && pad == 0) {
                // Every output pixel takes exactly one input pixel: a 1x1 convolution to each
                // output channel at each of the kernel's offsets, then depth to space.
                const size_t k2 = size_t(kernel) * kernel;
                // Weight q of output o moves to channel q * outCh + o, the order DepthToSpaceLayer
                // reads. With kernel 2 and 2 outputs there are 8 channels, and q = 3 of output 1
                // lands in channel 7.
                std::vector<float> t(w.size()), tb;
                for (int o = 0; o < outCh; ++o)
                    for (int c = 0; c < inCh; ++c)
                        for (size_t q = 0; q < k2; ++q)
                            t[(q * outCh + size_t(o)) * inCh + size_t(c)] = w[(size_t(o) * inCh + c) * k2 + q];
                // Every one of the k2 * outCh channels needs its own bias, so the list is repeated
                // once per offset. With biases {5, 6} and kernel 2 it becomes 5, 6, 5, 6, 5, 6, 5,
                // 6.
                for (size_t q = 0; bias && q < k2; ++q)
                    tb.insert(tb.end(), b.begin(), b.end());
                b = tb;
                p.blobs.push_back(blob({int(k2) * outCh, inCh, 1, 1}, t));
                type = "Convolution";
                shuffle = kernel;
                // Changed last, because the loops and the shape above need the real output count.
                // The bias shape and num_output below need the enlarged one.
                outCh *= int(k2);
            } else if (deconvolution) {
                // Stored output-major; OpenCV wants input-major.
                std::vector<float> t(w.size());
                const size_t k2 = size_t(kernel) * kernel;
                // Moves whole kernels and leaves their contents alone. With 2 outputs and 3
                // inputs, the kernel for output 1 and input 0 goes from place 3 to place 1.
                for (int o = 0; o < outCh; ++o)
                    for (int c = 0; c < inCh; ++c)
                        std::memcpy(&t[(size_t(c) * outCh + o) * k2], &w[(size_t(o) * inCh + c) * k2], k2 * sizeof(float));
                p.blobs.push_back(blob({inCh, outCh, kernel, kernel}, t));
                type = "Deconvolution";
            } else if (!dense && kernel > 1 && stride == 1 && pad == 0 && outCh <= kFewOutputs) {
                // Each output channel once per kernel offset by a 1x1 convolution, then summed
                // shifted; the bias is added by the sum.
                const size_t k2 = size_t(kernel) * kernel;
                // The same reordering as for the depth to space, here matching the channel order
                // of ShiftSumLayer. With kernel 3 and 3 outputs, the 1x1 convolution has 27
                // channels.
                std::vector<float> t(w.size());
                for (int o = 0; o < outCh; ++o)
                    for (int c = 0; c < inCh; ++c)
                        for (size_t q = 0; q < k2; ++q)
                            t[(q * outCh + size_t(o)) * inCh + size_t(c)] = w[(size_t(o) * inCh + c) * k2 + q];
                p.blobs.push_back(blob({int(k2) * outCh, inCh, 1, 1}, t));
                type = "Convolution";
                if (bias)
                    shiftBias = blob({outCh}, b);
                // The bias must be added once per output, not once per offset. Left on, the code
                // below would also shape the outCh biases for the enlarged channel count.
                bias = false;
                shifts = kernel;
                outCh *= int(k2);
            } else {
                // Dense layers end up here as well, as 1x1 convolutions.
                p.blobs.push_back(blob({outCh, inCh, kernel, kernel}, w));
                type = "Convolution";
            }
            if (bias)
                p.blobs.push_back(blob({outCh}, b));
            p.set("num_output", outCh);
            p.set("kernel_size", shuffle || shifts ? 1 : kernel);
            p.set("stride", shuffle || shifts ? 1 : stride);
            // Both rewritten forms require pad 0, so the value can be passed on as it is.
            p.set("pad", pad);
            p.set("bias_term", bias);
        } else if (l.kind == NetLayer::Kind::GlobalAverage) {
            type = "Pooling";
            p.set("pool", "ave");
            p.set("global_pooling", true);
        } else if (l.kind == NetLayer::Kind::ChannelScale) {
            type = "Scale";
            p.set("axis", 1);
            p.set("bias_term", false);
        } else if (l.kind == NetLayer::Kind::Crop) {
            type = "Crop";
            // Axis 2 leaves batch and channels whole and crops height and width. The vertical
            // offset therefore comes first.
            p.set("axis", 2);
            const int offsets[] = {l.cropY, l.cropX};
            p.set("offset", cv::dnn::DictValue::arrayInt(offsets, 2));
        } else if (l.kind == NetLayer::Kind::Sum) {
            type = "Eltwise";
            p.set("operation", "sum");
        } else {
            return "model uses a layer kind this runtime lacks";
        }
        p.name = l.name;
        p.type = type;
        int id = built.addLayer(l.name, type, p);
        // The input order matters: for a scale or a crop, the first input is the data and the
        // second gives the factors or the target size.
        for (size_t s = 0; s < sources.size(); ++s)
            built.connect(sources[s].first, sources[s].second, id, int(s));
        // The sum has to come before the activation, which must see the finished value. For the
        // parts -1 and 2, ReLU of the sum gives 1, while summing after ReLU would give 2.
        if (shifts) {
            cv::dnn::LayerParams m;
            m.name = l.name + "_sum";
            m.type = kShiftSum;
            m.set("kernel", shifts);
            if (!shiftBias.empty())
                m.blobs.push_back(shiftBias);
            const int mid = built.addLayer(m.name, m.type, m);
            built.connect(id, 0, mid, 0);
            id = mid;
        }
        if (l.activation != NetLayer::Activation::None) {
            cv::dnn::LayerParams a;
            std::string atype = "ReLU";
            if (l.activation == NetLayer::Activation::Leaky)
                a.set("negative_slope", l.slope);
            else if (l.activation == NetLayer::Activation::Sigmoid)
                atype = "Sigmoid";
            a.name = l.name + "_act";
            a.type = atype;
            const int aid = built.addLayer(a.name, atype, a);
            built.connect(id, 0, aid, 0);
            id = aid;
        }
        // This can follow the activation because it only moves values, and the activation treats
        // each value by itself.
        if (shuffle) {
            cv::dnn::LayerParams d;
            d.name = l.name + "_space";
            d.type = kDepthToSpace;
            d.set("block", shuffle);
            const int did = built.addLayer(d.name, d.type, d);
            built.connect(id, 0, did, 0);
            id = did;
        }
        // By now id is the last layer of the chain, so later layers connect to the finished result
        // and not to the bare convolution.
        tensors.emplace_back(id, 0);
    }
    net = built;
    return {};
}

} // namespace CunetNet
