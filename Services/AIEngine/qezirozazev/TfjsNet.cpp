/*
 * Turns a model list and its joined weights into a network in two passes: the weights are first
 * cut out of the byte stream into a map by name, then the layers are walked in list order and
 * appended to a graph. Each layer's name is tied to a tensor number, which is how later layers
 * find their inputs, so a layer must come after those it reads. Both passes stop at the first
 * thing they don't understand and return a message. The finished graph is loaded into a local
 * network that replaces the caller's only at the very end, so a refusal leaves the caller's
 * untouched.
 */
#include "TfjsNet.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>

namespace TfjsNet {
namespace {

// One weight as floats, whichever way it was stored. The values hold exactly the product of the
// shape's sizes, with the last dimension varying fastest.
struct Tensor {
    std::vector<int> shape;
    std::vector<float> values;
};

// The weights, dequantised, by name.
QString readWeights(const QJsonArray& entries, const QByteArray& shard, std::map<QString, Tensor>& out)
{
    // Entries carry no position of their own: each tensor starts where the previous one ended, so
    // the entries must be taken in list order and none may be skipped.
    qint64 offset = 0;
    for (const QJsonValue& v : entries) {
        const QJsonObject entry = v.toObject();
        const QJsonObject q = entry.value(QLatin1String("quantization")).toObject();
        Tensor t;
        qint64 count = 1;
        for (const QJsonValue& d : entry.value(QLatin1String("shape")).toArray()) {
            // A size that is missing or not an integer becomes 0 and is refused by the next test.
            const int n = d.toInt(0);
            if (n <= 0 || n > 4096)
                return QStringLiteral("weight shape is damaged");
            t.shape.push_back(n);
            count *= n;
        }
        // A scalar, whose shape is empty, is refused too, and one tensor may hold at most
        // 16,777,216 values.
        if (t.shape.empty() || count > (1 << 24))
            return QStringLiteral("weight shape is damaged");
        const bool quantised = q.value(QLatin1String("dtype")).toString() == QLatin1String("uint8");
        const qint64 bytes = quantised ? count : count * 4;
        // Must come before the values are allocated and read, since the shape comes from the list
        // and may ask for more bytes than are left.
        if (offset + bytes > shard.size())
            return QStringLiteral("weights are cut short");
        t.values.resize(size_t(count));
        const uchar* data = reinterpret_cast<const uchar*>(shard.constData() + offset);
        if (quantised) {
            const float min = float(q.value(QLatin1String("min")).toDouble());
            const float step = float(q.value(QLatin1String("scale")).toDouble());
            // With a minimum of -1 and a step of 0.5, a stored byte of 6 becomes -1 + 0.5 * 6 = 2.
            for (qint64 i = 0; i < count; ++i)
                t.values[size_t(i)] = min + step * data[i];
        } else if (entry.value(QLatin1String("dtype")).toString() == QLatin1String("float32") && q.isEmpty()) {
            std::memcpy(t.values.data(), data, size_t(bytes));
        } else {
            // Also reached by a tensor quantised to something other than uint8: its quantization
            // object is not empty, so it is not taken for plain floats.
            return QStringLiteral("weights use an unknown storage");
        }
        offset += bytes;
        out[entry.value(QLatin1String("name")).toString()] = std::move(t);
    }
    // Bytes left over mean that list and weights don't belong together, even though every tensor
    // could be read.
    if (offset != shard.size())
        return QStringLiteral("weights do not match their list");
    return {};
}

// Names of the layers this one reads, in order, which matters for concatenation. Only the first
// node is looked at: [[["a",0,0,{}],["b",0,0,{}]]] gives a and b. An input layer has no nodes and
// gives an empty list.
QStringList inputsOf(const QJsonObject& layer)
{
    QStringList names;
    const QJsonArray nodes = layer.value(QLatin1String("inbound_nodes")).toArray();
    if (nodes.isEmpty())
        return names;
    for (const QJsonValue& in : nodes.first().toArray())
        names.append(in.toArray().first().toString());
    return names;
}

} // namespace

QString build(const QByteArray& modelJson, const QByteArray& shard, float range, Network& network)
{
    QJsonParseError error;
    const QJsonObject root = QJsonDocument::fromJson(modelJson, &error).object();
    if (error.error != QJsonParseError::NoError)
        return QStringLiteral("model list is damaged");
    const QJsonArray layers = root.value(QLatin1String("modelTopology")).toObject().value(QLatin1String("model_config")).toObject()
                                  .value(QLatin1String("config")).toObject().value(QLatin1String("layers")).toArray();
    const QJsonArray manifests = root.value(QLatin1String("weightsManifest")).toArray();
    if (layers.isEmpty() || layers.size() > 4096 || manifests.isEmpty() || manifests.size() > 16 || !(range == 1 || range == 255))
        return QStringLiteral("model list is damaged");
    // The groups are flattened into one list because the joined shards form one stream, and the
    // read position must run on from group to group.
    QJsonArray entries;
    for (const QJsonValue& group : manifests)
        for (const QJsonValue& entry : group.toObject().value(QLatin1String("weights")).toArray())
            entries.append(entry);
    std::map<QString, Tensor> weights;
    if (const QString e = readWeights(entries, shard, weights); !e.isEmpty())
        return e;

    NetGraph graph;
    std::map<QString, int> tensors; // layer name -> tensor number
    // Factor of the enlarging step, 0 until one is met. It also serves as the mark that refuses a
    // second one.
    int shuffle = 0;
    for (const QJsonValue& v : layers) {
        const QJsonObject layer = v.toObject();
        const QString kind = layer.value(QLatin1String("class_name")).toString();
        const QString name = layer.value(QLatin1String("name")).toString();
        const QJsonObject config = layer.value(QLatin1String("config")).toObject();
        const QStringList inputs = inputsOf(layer);
        if (kind == QLatin1String("InputLayer")) {
            if (!tensors.empty())
                return QStringLiteral("model has more than one input");
            // Number 0 is the network's input. Any other layer needs a known input, so this one
            // has to come first in the list.
            tensors[name] = 0;
            continue;
        }
        NetLayer l;
        l.name = name.toStdString();
        for (const QString& in : inputs) {
            const auto it = tensors.find(in);
            // Only layers already walked are in the map, so a forward reference or a loop is
            // refused here as well.
            if (it == tensors.end())
                return QStringLiteral("model wires an unknown layer");
            l.inputs.push_back(it->second);
        }
        if (l.inputs.empty())
            return QStringLiteral("model wires an unknown layer");
        const bool repeat = kind == QLatin1String("UpSampling2D");
        if (kind.startsWith(QLatin1String("PixelShuffle")) || repeat) {
            int size = config.value(QLatin1String("scale")).toInt(0);
            if (repeat) {
                const QJsonArray sizes = config.value(QLatin1String("size")).toArray();
                // Unequal factors, like a repeat other than nearest below, set the size to 0,
                // which the range test of 2 to 4 then refuses.
                size = sizes.size() == 2 && sizes.first().toInt() == sizes.last().toInt() ? sizes.first().toInt() : 0;
                if (config.value(QLatin1String("interpolation")).toString(QStringLiteral("nearest")) != QLatin1String("nearest"))
                    size = 0;
            }
            if (shuffle || l.inputs.size() != 1 || size < 2 || size > 4)
                return QStringLiteral("model uses an unsupported enlarging step");
            shuffle = size;
            l.kind = repeat ? NetLayer::Kind::Repeat : NetLayer::Kind::DepthToSpace;
            l.block = size;
        } else if (kind == QLatin1String("Conv2D")) {
            const QJsonArray kernelSize = config.value(QLatin1String("kernel_size")).toArray();
            const QJsonArray strides = config.value(QLatin1String("strides")).toArray();
            const int k = kernelSize.first().toInt(0);
            const QString padding = config.value(QLatin1String("padding")).toString();
            // An absent dilation counts as 1, while absent strides read as 0 and are refused.
            const QJsonArray dilation = config.value(QLatin1String("dilation_rate")).toArray();
            // A 1x1 convolution is the same with either padding.
            if (kernelSize.size() != 2 || kernelSize.last().toInt() != k || k % 2 == 0 || k > 9 || strides.first().toInt() != 1
                || strides.last().toInt() != 1 || !(padding == QLatin1String("same") || (k == 1 && padding == QLatin1String("valid")))
                || dilation.first().toInt(1) != 1 || dilation.last().toInt(1) != 1 || config.value(QLatin1String("groups")).toInt(1) != 1
                || l.inputs.size() != 1)
                return QStringLiteral("model uses an unsupported convolution");
            // Weights are tied to their layer by name alone: layer "c1" needs "c1/kernel", and
            // "c1/bias" if it uses a bias.
            const auto kernel = weights.find(name + QStringLiteral("/kernel"));
            const auto bias = weights.find(name + QStringLiteral("/bias"));
            if (kernel == weights.end() || kernel->second.shape.size() != 4 || kernel->second.shape[0] != k || kernel->second.shape[1] != k)
                return QStringLiteral("model misses the weights of ") + name;
            const bool wantsBias = config.value(QLatin1String("use_bias")).toBool(true);
            const int in = kernel->second.shape[2], out = kernel->second.shape[3];
            // Stored height, width, in, out; the graph holds out, in, height, width.
            l.weights.resize(size_t(out) * in * k * k);
            // For k = 3, in = 2, out = 4, the weight at o = 1, c = 1, y = 2, x = 0 is read from
            // ((2*3+0)*2+1)*4+1 = 53 and written to ((1*2+1)*3+2)*3+0 = 33.
            const std::vector<float>& src = kernel->second.values;
            for (int o = 0; o < out; ++o)
                for (int c = 0; c < in; ++c)
                    for (int y = 0; y < k; ++y)
                        for (int x = 0; x < k; ++x)
                            l.weights[((size_t(o) * in + c) * k + y) * k + x] = src[((size_t(y) * k + x) * in + c) * out + o];
            // False as well when the bias has the wrong length, so a layer that wants one is
            // refused below. A bias stored for a layer that doesn't use it is ignored.
            const bool hasBias = wantsBias && bias != weights.end() && bias->second.values.size() == size_t(out);
            if (wantsBias != hasBias)
                return QStringLiteral("model misses the weights of ") + name;
            if (hasBias)
                l.bias = bias->second.values;
            l.kind = NetLayer::Kind::Convolution;
            l.inChannels = in;
            l.outChannels = out;
            l.kernel = k;
            // Keeps width and height at stride 1: a kernel of 3 pads 1 on each side, a kernel of 1
            // pads nothing. This is exact only because even kernels were refused.
            l.pad = k / 2;
            const QString activation = config.value(QLatin1String("activation")).toString();
            if (activation == QLatin1String("relu"))
                l.activation = NetLayer::Activation::ReLU;
            else if (!activation.isEmpty() && activation != QLatin1String("linear"))
                return QStringLiteral("model uses an unsupported activation");
        } else if (kind == QLatin1String("Activation")) {
            if (config.value(QLatin1String("activation")).toString() != QLatin1String("relu") || l.inputs.size() != 1)
                return QStringLiteral("model uses an unsupported activation");
            l.kind = NetLayer::Kind::Activation;
            l.activation = NetLayer::Activation::ReLU;
        } else if (kind == QLatin1String("Concatenate")) {
            // Both values name the last of the four dimensions, the channels. An absent axis reads
            // as 0 and is refused.
            if (config.value(QLatin1String("axis")).toInt() != 3 && config.value(QLatin1String("axis")).toInt() != -1)
                return QStringLiteral("model uses an unsupported concatenation");
            l.kind = NetLayer::Kind::Concat;
        } else if (kind == QLatin1String("Add")) {
            l.kind = NetLayer::Kind::Sum;
        } else if (kind == QLatin1String("MultiplyBeta")) {
            l.kind = NetLayer::Kind::Multiply;
            l.factor = float(config.value(QLatin1String("beta")).toDouble(0.2));
        } else {
            return QStringLiteral("model uses an unknown layer kind ") + kind;
        }
        graph.layers.push_back(std::move(l));
        // Taken after the append, so the first layer's output is tensor 1 and never collides with
        // the input's 0.
        tensors[name] = int(graph.layers.size());
    }
    if (!shuffle)
        return QStringLiteral("model has no enlarging step");
    Network built;
    built.scale = shuffle;
    built.keepsPadding = true;
    built.range = range;
    // The graph is moved away here and must not be used afterwards.
    if (const std::string e = built.load(std::move(graph)); !e.empty())
        return QString::fromStdString(e);
    network = std::move(built);
    return {};
}

} // namespace TfjsNet
