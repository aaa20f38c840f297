#include "DnnlNet.h"

#include <oneapi/dnnl/dnnl.hpp>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

namespace {

using dnnl::memory;
using Tag = memory::format_tag;
constexpr auto kF32 = memory::data_type::f32;
// Fewer channels than the widest block oneDNN lays channels out in (AVX-512's 16).
constexpr int kFewChannels = 16;

dnnl::engine& cpu()
{
    static dnnl::engine engine(dnnl::engine::kind::cpu, 0);
    return engine;
}

// Buffers start on a cache line, and views of them stay within what they were given.
constexpr size_t kAlign = 64;

size_t aligned(size_t n)
{
    return (n + kAlign - 1) / kAlign * kAlign;
}

struct Shape {
    int c = 0, h = 0, w = 0;
};

// A piece of a call's working memory: a tensor, a copy of one in another layout, or a view of
// another slot's buffer (a crop, a reshape). The caller's input and output are not in it.
struct Slot {
    memory::desc desc;
    int base = -1; // a view: this slot's buffer, read through this desc
    enum class Place { Arena, Input, Output } place = Place::Arena;
    size_t offset = 0;
    int first = -1, last = -1; // the steps that use it
};

struct Step {
    dnnl::primitive primitive;
    std::vector<std::pair<int, int>> slots; // (argument, slot)
    std::unordered_map<int, memory> fixed;  // weights and biases, shared by all calls
    bool scratch = false;
};

struct Plan {
    std::vector<Slot> slots;
    std::vector<Step> steps;
    Shape out;
    size_t arena = 0, scratch = 0;
    double flops = 0;
};

// A convolution or transposed convolution as oneDNN laid it out.
struct Described {
    dnnl::primitive primitive;
    memory::desc src, weights, dst;
    size_t scratch = 0;
};

template <class Primitive>
Described describe(dnnl::algorithm algorithm, const memory::desc& src, const memory::desc& weights, const memory::desc& bias,
    const memory::desc& dst, const memory::dims& strides, const memory::dims& pad, const dnnl::primitive_attr& attr)
{
    const auto prop = dnnl::prop_kind::forward_inference;
    const typename Primitive::desc desc = bias.is_zero() ? typename Primitive::desc(prop, algorithm, src, weights, dst, strides, pad, pad)
                                                         : typename Primitive::desc(prop, algorithm, src, weights, bias, dst, strides, pad, pad);
    const typename Primitive::primitive_desc pd(desc, attr, cpu());
    return {Primitive(pd), pd.src_desc(), pd.weights_desc(), pd.dst_desc(), pd.scratchpad_desc().get_size()};
}

// The slot whose buffer a slot reads: itself, or what it is a view of.
const Slot& rootOf(const Plan& plan, size_t slot)
{
    while (plan.slots[slot].base >= 0)
        slot = size_t(plan.slots[slot].base);
    return plan.slots[slot];
}

dnnl::primitive_attr userScratch()
{
    dnnl::primitive_attr attr;
    attr.set_scratchpad_mode(dnnl::scratchpad_mode::user);
    return attr;
}

// The format tag a descriptor has, for laying a tensor of other sizes out the same way.
memory::desc sameLayout(const memory::desc& like, const memory::dims& dims)
{
    for (const Tag t : {Tag::nChw16c, Tag::nChw8c, Tag::nChw4c, Tag::nchw, Tag::nhwc})
        if (memory::desc(like.dims(), kF32, t) == like)
            return memory::desc(dims, kF32, t);
    return memory::desc(dims, kF32, Tag::nchw);
}

void post(dnnl::post_ops& ops, NetLayer::Activation a, float slope)
{
    switch (a) {
    case NetLayer::Activation::None:
        break;
    case NetLayer::Activation::ReLU:
        ops.append_eltwise(1.f, dnnl::algorithm::eltwise_relu, 0.f, 0.f);
        break;
    case NetLayer::Activation::Leaky:
        ops.append_eltwise(1.f, dnnl::algorithm::eltwise_relu, slope, 0.f);
        break;
    case NetLayer::Activation::Sigmoid:
        ops.append_eltwise(1.f, dnnl::algorithm::eltwise_logistic, 0.f, 0.f);
        break;
    }
}

// oneDNN sizes each primitive's work for, and runs it on, the calling thread's OpenMP team: while
// one lives, that team is the thread itself and threads - 1 more (OpenMP keeps a team of its own
// for every thread that asks, so callers on several threads do not share one).
class Team {
public:
    explicit Team(int threads) : m_before(omp_get_max_threads()) { omp_set_num_threads(std::max(1, threads)); }
    ~Team() { omp_set_num_threads(m_before); }
    Team(const Team&) = delete;
    Team& operator=(const Team&) = delete;

private:
    int m_before;
};

[[noreturn]] void unfit(const std::string& why)
{
    CV_Error(cv::Error::StsBadSize, "the network's layers do not fit together: " + why);
}

class Planner;

} // namespace

struct DnnlNet::Impl {
    NetGraph graph;
    std::vector<int> lastUse;      // per tensor: the last layer that reads it
    std::vector<int> readers;      // per tensor: how many layers read it
    std::vector<int> fusedInto;    // per layer: the activation layer folded into it, or -1
    std::mutex lock;               // guards plans, weights and idle
    // By tile height, width and threads: oneDNN shares a primitive's work out among the threads
    // there are when it is made.
    std::map<std::tuple<int, int, int>, std::shared_ptr<const Plan>> plans;
    // Weights in the layouts primitives asked for, per layer: made once, shared by every plan
    // that asks for the same layout.
    std::vector<std::vector<std::pair<memory::desc, memory>>> weights;
    std::vector<memory> biases;

    struct Worker {
        std::shared_ptr<const Plan> plan;
        void* arena = nullptr;
        size_t arenaSize = 0;
        void* scratch = nullptr;
        size_t scratchSize = 0;
        dnnl::stream stream;
        std::vector<memory> memories; // per slot
        std::vector<std::unordered_map<int, memory>> args; // per step
        ~Worker()
        {
            std::free(arena);
            std::free(scratch);
        }
    };
    std::vector<std::unique_ptr<Worker>> idle;
    std::atomic<double> flops {0};

    // A transposed convolution whose kernel is a whole multiple of its stride, as a convolution
    // to every output channel at every offset within a stride (channel (i * stride + j) * out + o)
    // and a depth to space: oneDNN's own transposed convolution took longer on those whose kernel
    // equals their stride than all the other layers together, and on CUnet's last (kernel 4,
    // stride 2, three outputs) as long as a large convolution, with copies into and out of a
    // layout of sixteen channels around it.
    std::vector<std::vector<float>> spreadWeights, spreadBias;
    std::vector<memory> spreadBiases;

    memory weightsFor(size_t layer, const memory::desc& want, const memory::dims& stored, float* values = nullptr)
    {
        for (const auto& [desc, mem] : weights[layer])
            if (desc == want)
                return mem;
        NetLayer& l = graph.layers[layer];
        const Tag tag = stored.size() == 2 ? Tag::oi : Tag::oihw;
        memory user({stored, kF32, tag}, cpu(), values ? values : l.weights.data());
        memory laid(want, cpu());
        dnnl::stream s(cpu());
        dnnl::reorder(user, laid).execute(s, user, laid);
        s.wait();
        weights[layer].emplace_back(want, laid);
        return laid;
    }

    memory biasFor(size_t layer)
    {
        NetLayer& l = graph.layers[layer];
        if (!biases[layer])
            biases[layer] = memory({{memory::dim(l.bias.size())}, kF32, Tag::x}, cpu(), l.bias.data());
        return biases[layer];
    }

    std::shared_ptr<const Plan> planFor(int h, int w, int threads);

    // A layer's activation, and that of an activation layer folded into it, run by the layer.
    dnnl::primitive_attr activated(size_t layer) const
    {
        const NetLayer& l = graph.layers[layer];
        dnnl::post_ops ops;
        post(ops, l.activation, l.slope);
        if (fusedInto[layer] >= 0)
            post(ops, graph.layers[size_t(fusedInto[layer])].activation, graph.layers[size_t(fusedInto[layer])].slope);
        dnnl::primitive_attr attr = userScratch();
        attr.set_post_ops(ops);
        return attr;
    }
    struct Skip {
        int slot = -1;             // the tensor a crop cuts from
        int cropX = 0, cropY = 0;
    };
    static bool spreadable(const NetLayer& l, int h, int w, int& kernel, int& pad);
    int spread(Planner& p, Plan& plan, size_t layer, int src, const Shape& s, Shape& out, const Skip& skip);
    void bind(Worker& worker, const std::shared_ptr<const Plan>& plan);
};

namespace {

class Planner {
public:
    Planner(DnnlNet::Impl& net, Plan& plan) : m_net(net), m_plan(plan) {}

    int slot(const memory::desc& desc, int base = -1)
    {
        Slot s;
        s.desc = desc;
        s.base = base;
        m_plan.slots.push_back(s);
        return int(m_plan.slots.size() - 1);
    }

    // The slot in the layout wanted: itself, or a copy made by a reorder.
    int ensure(int from, const memory::desc& want)
    {
        if (m_plan.slots[size_t(from)].desc == want)
            return from;
        const int to = slot(want);
        reorder(from, to);
        return to;
    }

    // accumulate: the values are added to what the target holds.
    void reorder(int from, int to, bool accumulate = false)
    {
        dnnl::primitive_attr attr = userScratch();
        if (accumulate) {
            dnnl::post_ops ops;
            ops.append_sum(1.f);
            attr.set_post_ops(ops);
        }
        const dnnl::reorder::primitive_desc pd(cpu(), m_plan.slots[size_t(from)].desc, cpu(), m_plan.slots[size_t(to)].desc, attr);
        add(dnnl::reorder(pd), pd, {{DNNL_ARG_FROM, from}, {DNNL_ARG_TO, to}});
    }

    void add(const dnnl::primitive& p, const dnnl::primitive_desc_base& pd, std::vector<std::pair<int, int>> slots,
        std::unordered_map<int, memory> fixed = {})
    {
        add(p, pd.scratchpad_desc().get_size(), std::move(slots), std::move(fixed));
    }

    void add(const dnnl::primitive& p, size_t scratch, std::vector<std::pair<int, int>> slots, std::unordered_map<int, memory> fixed = {})
    {
        Step step;
        step.primitive = p;
        step.slots = std::move(slots);
        step.fixed = std::move(fixed);
        step.scratch = scratch > 0;
        m_plan.scratch = std::max(m_plan.scratch, scratch);
        m_plan.steps.push_back(std::move(step));
    }

    // Whether a layer may write its result over its input's buffer: it is the input's last reader
    // and the buffer is the call's own.
    bool overwritable(int tensor, int layer, int slotOf) const
    {
        return tensor != 0 && m_net.lastUse[size_t(tensor)] == layer && m_plan.slots[size_t(slotOf)].base < 0
            && m_plan.slots[size_t(slotOf)].place == Slot::Place::Arena;
    }

    void layout();

private:
    DnnlNet::Impl& m_net;
    Plan& m_plan;
};

// Offsets in one arena per call: every slot goes at the lowest offset where it overlaps no slot
// already placed that is in use at the same time, largest first.
void Planner::layout()
{
    std::vector<Slot>& slots = m_plan.slots;
    for (size_t i = 0; i < m_plan.steps.size(); ++i)
        for (const auto& [arg, s] : m_plan.steps[i].slots) {
            (void)arg;
            for (int t = s; t >= 0; t = slots[size_t(t)].base) {
                Slot& slot = slots[size_t(t)];
                slot.first = slot.first < 0 ? int(i) : std::min(slot.first, int(i));
                slot.last = std::max(slot.last, int(i));
            }
        }
    std::vector<int> order;
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].base < 0 && slots[i].place == Slot::Place::Arena && slots[i].first >= 0)
            order.push_back(int(i));
    std::sort(order.begin(), order.end(), [&](int a, int b) { return slots[size_t(a)].desc.get_size() > slots[size_t(b)].desc.get_size(); });
    std::vector<int> placed;
    for (const int i : order) {
        Slot& s = slots[size_t(i)];
        const size_t size = aligned(s.desc.get_size());
        std::vector<std::pair<size_t, size_t>> taken;
        for (const int j : placed) {
            const Slot& o = slots[size_t(j)];
            if (o.first <= s.last && s.first <= o.last)
                taken.emplace_back(o.offset, o.offset + aligned(o.desc.get_size()));
        }
        std::sort(taken.begin(), taken.end());
        size_t offset = 0;
        for (const auto& [from, to] : taken) {
            if (offset + size <= from)
                break;
            offset = std::max(offset, to);
        }
        s.offset = offset;
        m_plan.arena = std::max(m_plan.arena, offset + size);
        placed.push_back(i);
    }
}

} // namespace

// How a transposed convolution runs as a convolution and a depth to space: the convolution's
// kernel and padding; false when it cannot for this input size.
bool DnnlNet::Impl::spreadable(const NetLayer& l, int h, int w, int& kernel, int& pad)
{
    const int s = l.stride, k = l.kernel, p = l.pad;
    if (s < 1 || k % s != 0)
        return false;
    // Output row s * m + r gathers input rows m + (r + p) / s - q, q < k / s.
    int lo = INT_MAX, hi = INT_MIN;
    for (int r = 0; r < s; ++r) {
        lo = std::min(lo, (r + p) / s);
        hi = std::max(hi, (r + p) / s);
    }
    kernel = hi - lo + k / s;
    const int first = lo - k / s + 1; // the first input row of output row block 0, from row 0
    if (first > 0)
        return false;
    pad = -first;
    for (const int side : {h, w}) {
        const int length = (side - 1) * s + k - 2 * p;
        if (length <= 0 || length % s != 0 || side + 2 * pad - kernel + 1 != length / s)
            return false;
    }
    return true;
}

int DnnlNet::Impl::spread(Planner& p, Plan& plan, size_t layer, int src, const Shape& s, Shape& out, const Skip& skip)
{
    NetLayer& l = graph.layers[layer];
    int taps = 1, padding = 0;
    if (!spreadable(l, s.h, s.w, taps, padding))
        unfit(l.name + " cannot be spread");
    const memory::dim b = l.stride, o = l.outChannels, in = l.inChannels, wide = b * b * o, k = taps, pad = padding;
    const memory::dim h = s.h + 2 * pad - k + 1, w = s.w + 2 * pad - k + 1;
    if (s.c != l.inChannels)
        unfit(l.name + " gets the wrong number of channels");
    if (spreadWeights[layer].empty()) {
        // Channel (i * b + j) * o + oc, tap (ty, tx) reads input row m - pad + ty for output row
        // b * m + i, which the layer's kernel row b * q + (i + l.pad) % b reaches when
        // q = (i + l.pad) / b + pad - ty.
        const int kk = l.kernel, group = l.kernel / l.stride;
        std::vector<float>& t = spreadWeights[layer];
        t.assign(size_t(wide * in * k * k), 0.f);
        for (int i = 0; i < b; ++i)
            for (int j = 0; j < b; ++j)
                for (int ty = 0; ty < k; ++ty)
                    for (int tx = 0; tx < k; ++tx) {
                        const int qy = (i + l.pad) / int(b) + int(pad) - ty, qx = (j + l.pad) / int(b) + int(pad) - tx;
                        if (qy < 0 || qy >= group || qx < 0 || qx >= group)
                            continue;
                        const int ky = int(b) * qy + (i + l.pad) % int(b), kx = int(b) * qx + (j + l.pad) % int(b);
                        for (size_t oc = 0; oc < size_t(o); ++oc)
                            for (size_t c = 0; c < size_t(in); ++c)
                                t[((((size_t(i) * size_t(b) + size_t(j)) * size_t(o) + oc) * size_t(in) + c) * size_t(k) + size_t(ty)) * size_t(k) + size_t(tx)]
                                    = l.weights[((oc * size_t(in) + c) * size_t(kk) + size_t(ky)) * size_t(kk) + size_t(kx)];
                    }
        for (memory::dim q = 0; q < b * b && !l.bias.empty(); ++q)
            spreadBias[layer].insert(spreadBias[layer].end(), l.bias.begin(), l.bias.end());
        if (!l.bias.empty())
            spreadBiases[layer] = memory({{wide}, kF32, Tag::x}, cpu(), spreadBias[layer].data());
    }
    const memory::dims stored {wide, in, k, k};
    const memory::desc srcAny({1, in, s.h, s.w}, kF32, Tag::any), wei(stored, kF32, Tag::any), dst({1, wide, h, w}, kF32, Tag::nhwc);
    const dnnl::primitive_attr attr = activated(layer);
    const memory::desc bias = l.bias.empty() ? memory::desc() : memory::desc({wide}, kF32, Tag::x);
    const Described pd = describe<dnnl::convolution_forward>(dnnl::algorithm::convolution_direct, srcAny, wei, bias, dst, {1, 1}, {pad, pad}, attr);
    out = {int(o), int(h * b), int(w * b)};
    const int result = p.slot(memory::desc({1, o, h * b, w * b}, kF32, Tag::nhwc));
    if (skip.slot >= 0) {
        // The skip connection's crop goes where the result will be added to it first, so the
        // tensor it is cut from is free before the wide one is made.
        const memory::desc& whole = plan.slots[size_t(skip.slot)].desc;
        if (whole.dims().size() != 4 || whole.dims()[1] != o || skip.cropY + out.h > whole.dims()[2] || skip.cropX + out.w > whole.dims()[3])
            unfit(l.name + " is added to a crop of the wrong size");
        p.reorder(p.slot(whole.submemory_desc({1, o, out.h, out.w}, {0, 0, skip.cropY, skip.cropX}), skip.slot), result);
    }
    const int from = p.ensure(src, pd.src);
    const int spreadOut = p.slot(pd.dst);
    std::unordered_map<int, memory> fixed {{DNNL_ARG_WEIGHTS, weightsFor(layer, pd.weights, stored, spreadWeights[layer].data())}};
    if (!l.bias.empty())
        fixed[DNNL_ARG_BIAS] = spreadBiases[layer];
    p.add(pd.primitive, pd.scratch, {{DNNL_ARG_SRC, from}, {DNNL_ARG_DST, spreadOut}}, std::move(fixed));
    // The layer's own arithmetic, not the taps the convolution adds that are always zero.
    plan.flops += 2.0 * double(o) * double(in) * double(l.kernel) * double(l.kernel) * double(s.h) * double(s.w);
    // Depth to space, both sides channels last: for each row i within a stride, picture row y and
    // column x, a run of stride x out channels moves as one.
    const memory::dims dims {b, h, w, b * o};
    const int from4 = p.slot(memory::desc(dims, kF32, memory::dims {b * o, w * wide, wide, 1}), spreadOut);
    const int to4 = p.slot(memory::desc(dims, kF32, memory::dims {w * b * o, b * w * b * o, b * o, 1}), result);
    p.reorder(from4, to4, skip.slot >= 0);
    return result;
}

std::shared_ptr<const Plan> DnnlNet::Impl::planFor(int h, int w, int threads)
{
    const std::lock_guard hold(lock);
    if (const auto it = plans.find({h, w, threads}); it != plans.end())
        return it->second;
    const Team team(threads);
    auto plan = std::make_shared<Plan>();
    Planner p(*this, *plan);
    std::vector<Shape> shapes {{graph.inputChannels, h, w}};
    std::vector<int> tensorSlot;
    std::map<size_t, int> folded; // layers done within an earlier one: the slot of their result
    tensorSlot.push_back(p.slot(memory::desc({1, graph.inputChannels, h, w}, kF32, Tag::nchw)));
    plan->slots.back().place = Slot::Place::Input;
    try {
        for (size_t i = 0; i < graph.layers.size(); ++i) {
            NetLayer& l = graph.layers[i];
            const int li = int(i);
            std::vector<Shape> in;
            for (const int t : l.inputs)
                in.push_back(shapes[size_t(t)]);
            auto inSlot = [&](size_t k) { return tensorSlot[size_t(l.inputs[k])]; };
            Shape out = in.empty() ? Shape() : in.front();
            int result = -1;
            using K = NetLayer::Kind;
            if (const auto it = folded.find(i); it != folded.end()) {
                shapes.push_back(shapes[size_t(l.inputs.back())]);
                tensorSlot.push_back(it->second);
                continue;
            }
            switch (l.kind) {
            case K::Deconvolution:
                if (int taps = 0, pad = 0; spreadable(l, in.at(0).h, in.at(0).w, taps, pad)) {
                    // Added to a crop of an earlier tensor (a skip connection) and read by
                    // nothing else: the crop and the sum happen within.
                    const int t = li + 1;
                    Skip skip;
                    size_t crop = 0, sum = 0;
                    for (size_t j = i + 1; j < graph.layers.size() && readers[size_t(t)] == 2; ++j) {
                        const NetLayer& c = graph.layers[j];
                        if (c.kind == K::Crop && c.inputs.size() == 2 && c.inputs[1] == t && c.inputs[0] != t && readers[j + 1] == 1)
                            crop = j;
                        else if (c.kind == K::Sum && crop && c.inputs.size() == 2
                            && ((c.inputs[0] == int(crop) + 1 && c.inputs[1] == t) || (c.inputs[1] == int(crop) + 1 && c.inputs[0] == t)))
                            sum = j;
                    }
                    if (crop && sum) {
                        const NetLayer& c = graph.layers[crop];
                        skip = {tensorSlot[size_t(c.inputs[0])], c.cropX, c.cropY};
                    }
                    result = spread(p, *plan, i, inSlot(0), in.at(0), out, skip);
                    if (crop && sum)
                        folded[crop] = folded[sum] = result;
                    break;
                }
                [[fallthrough]];
            case K::Convolution: {
                const Shape s = in.at(0);
                if (s.c != l.inChannels)
                    unfit(l.name + " gets the wrong number of channels");
                const bool transposed = l.kind == K::Deconvolution;
                out.c = l.outChannels;
                out.h = transposed ? (s.h - 1) * l.stride + l.kernel - 2 * l.pad : (s.h + 2 * l.pad - l.kernel) / l.stride + 1;
                out.w = transposed ? (s.w - 1) * l.stride + l.kernel - 2 * l.pad : (s.w + 2 * l.pad - l.kernel) / l.stride + 1;
                if (out.h <= 0 || out.w <= 0 || (!transposed && (s.h + 2 * l.pad < l.kernel || s.w + 2 * l.pad < l.kernel)))
                    unfit(l.name + " gets too small a picture");
                const memory::dims stored {l.outChannels, l.inChannels, l.kernel, l.kernel};
                const memory::desc src({1, s.c, s.h, s.w}, kF32, Tag::any), wei(stored, kF32, Tag::any),
                    dst({1, out.c, out.h, out.w}, kF32, Tag::any);
                const memory::desc bias = l.bias.empty() ? memory::desc() : memory::desc({l.outChannels}, kF32, Tag::x);
                const memory::dims strides {l.stride, l.stride}, pad {l.pad, l.pad};
                const dnnl::primitive_attr attr = activated(i);
                const Described d = transposed
                    ? describe<dnnl::deconvolution_forward>(dnnl::algorithm::deconvolution_direct, src, wei, bias, dst, strides, pad, attr)
                    : describe<dnnl::convolution_forward>(dnnl::algorithm::convolution_direct, src, wei, bias, dst, strides, pad, attr);
                const memory::desc &srcWant = d.src, &weiWant = d.weights, &dstGot = d.dst;
                const int from = p.ensure(inSlot(0), srcWant);
                result = p.slot(dstGot);
                std::unordered_map<int, memory> fixed {{DNNL_ARG_WEIGHTS, weightsFor(i, weiWant, stored)}};
                if (!l.bias.empty())
                    fixed[DNNL_ARG_BIAS] = biasFor(i);
                p.add(d.primitive, d.scratch, {{DNNL_ARG_SRC, from}, {DNNL_ARG_DST, result}}, std::move(fixed));
                // A result of a few channels in a blocked layout is padded to a whole block of
                // channels (16 for 3: over five times the memory), and CUnet keeps its first half's
                // 3-channel result for the whole second half: it is kept channels last instead,
                // which the layers after it read as they are.
                if (out.c < kFewChannels)
                    result = p.ensure(result, memory::desc({1, out.c, out.h, out.w}, kF32, Tag::nhwc));
                plan->flops += 2.0 * l.outChannels * l.inChannels * l.kernel * l.kernel * (transposed ? double(s.h) * s.w : double(out.h) * out.w);
                break;
            }
            case K::Dense: {
                const Shape s = in.at(0);
                if (s.h != 1 || s.w != 1 || s.c != l.inChannels)
                    unfit(l.name + " gets the wrong input");
                out = {l.outChannels, 1, 1};
                const memory::desc& given = plan->slots[size_t(inSlot(0))].desc;
                const bool flat = given.dims().size() == 2;
                const memory::dims stored = flat ? memory::dims {l.outChannels, l.inChannels} : memory::dims {l.outChannels, l.inChannels, 1, 1};
                const memory::desc src(flat ? memory::dims {1, s.c} : memory::dims {1, s.c, 1, 1}, kF32, Tag::any);
                const memory::desc wei(stored, kF32, Tag::any), dst({1, l.outChannels}, kF32, Tag::nc);
                const dnnl::primitive_attr attr = activated(i);
                const auto prop = dnnl::prop_kind::forward_inference;
                const dnnl::inner_product_forward::desc desc = l.bias.empty()
                    ? dnnl::inner_product_forward::desc(prop, src, wei, dst)
                    : dnnl::inner_product_forward::desc(prop, src, wei, memory::desc({l.outChannels}, kF32, Tag::x), dst);
                const dnnl::inner_product_forward::primitive_desc pd(desc, attr, cpu());
                const int from = p.ensure(inSlot(0), pd.src_desc());
                result = p.slot(pd.dst_desc());
                std::unordered_map<int, memory> fixed {{DNNL_ARG_WEIGHTS, weightsFor(i, pd.weights_desc(), stored)}};
                if (!l.bias.empty())
                    fixed[DNNL_ARG_BIAS] = biasFor(i);
                p.add(dnnl::inner_product_forward(pd), pd, {{DNNL_ARG_SRC, from}, {DNNL_ARG_DST, result}}, std::move(fixed));
                break;
            }
            case K::GlobalAverage: {
                out.h = out.w = 1;
                // A pooling over the whole picture: oneDNN's mean reduction has only a plain
                // loop for these layouts, which took longer than the convolutions around it.
                const Shape s = in.at(0);
                const memory::desc& src = plan->slots[size_t(inSlot(0))].desc;
                const dnnl::pooling_forward::primitive_desc pd(
                    dnnl::pooling_forward::desc(dnnl::prop_kind::forward_inference, dnnl::algorithm::pooling_avg_exclude_padding, src,
                        memory::desc({1, out.c, 1, 1}, kF32, Tag::any), {1, 1}, {s.h, s.w}, {0, 0}, {0, 0}),
                    userScratch(), cpu());
                result = p.slot(pd.dst_desc());
                p.add(dnnl::pooling_forward(pd), pd, {{DNNL_ARG_SRC, inSlot(0)}, {DNNL_ARG_DST, result}});
                break;
            }
            case K::ChannelScale: {
                if (in.size() != 2 || in[1].c != in[0].c || in[1].h != 1 || in[1].w != 1)
                    unfit(l.name + " scales by the wrong shape");
                // The factors as a plain 1 x C x 1 x 1 tensor, whatever the layer before made.
                const memory::desc& given = plan->slots[size_t(inSlot(1))].desc;
                const memory::desc plainFlat = given.dims().size() == 2 ? memory::desc({1, in[1].c}, kF32, Tag::nc)
                                                                       : memory::desc({1, in[1].c, 1, 1}, kF32, Tag::nchw);
                const int flat = p.ensure(inSlot(1), plainFlat);
                const int factors = given.dims().size() == 2 ? p.slot(memory::desc({1, in[1].c, 1, 1}, kF32, Tag::nchw), flat) : flat;
                const int src = inSlot(0);
                const memory::desc& srcDesc = plan->slots[size_t(src)].desc;
                result = p.overwritable(l.inputs[0], li, src) ? src : p.slot(srcDesc);
                const dnnl::binary::desc desc(dnnl::algorithm::binary_mul, srcDesc, plan->slots[size_t(factors)].desc, srcDesc);
                const dnnl::binary::primitive_desc pd(desc, userScratch(), cpu());
                p.add(dnnl::binary(pd), pd, {{DNNL_ARG_SRC_0, src}, {DNNL_ARG_SRC_1, factors}, {DNNL_ARG_DST, result}});
                break;
            }
            case K::Crop: {
                if (in.size() != 2)
                    unfit(l.name + " needs two inputs");
                out = {in[0].c, in[1].h, in[1].w};
                if (l.cropY + out.h > in[0].h || l.cropX + out.w > in[0].w)
                    unfit(l.name + " crops outside its input");
                const int base = inSlot(0);
                const memory::desc& baseDesc = plan->slots[size_t(base)].desc;
                if (baseDesc.dims().size() != 4)
                    unfit(l.name + " crops a flat tensor");
                // Only a view: a sum reads it in place; any other reader gets its own copy.
                result = p.slot(baseDesc.submemory_desc({1, out.c, out.h, out.w}, {0, 0, l.cropY, l.cropX}), base);
                break;
            }
            case K::Sum: {
                for (const Shape& s : in)
                    if (s.c != out.c || s.h != out.h || s.w != out.w)
                        unfit(l.name + " adds tensors of different sizes");
                // Into the buffer of an input read for the last time, when there is one.
                size_t first = 0;
                for (size_t k = 0; k < in.size(); ++k)
                    if (p.overwritable(l.inputs[k], li, inSlot(k))) {
                        first = k;
                        break;
                    }
                int acc = inSlot(first);
                const memory::desc desc = plan->slots[size_t(acc)].desc;
                if (in.size() == 1) {
                    result = p.slot(desc);
                    p.reorder(acc, result);
                    break;
                }
                result = p.overwritable(l.inputs[first], li, acc) ? acc : p.slot(desc);
                for (size_t k = 0; k < in.size(); ++k) {
                    if (k == first)
                        continue;
                    // A view (a crop) is read where it lies, when its layout matches.
                    const Slot& given = plan->slots[size_t(inSlot(k))];
                    const bool view = given.base >= 0
                        && sameLayout(plan->slots[size_t(given.base)].desc, given.desc.dims()) == desc
                        && sameLayout(desc, desc.dims()) == desc;
                    const int other = view ? inSlot(k) : p.ensure(inSlot(k), desc);
                    if (view) {
                        // A reorder that adds: oneDNN's sum of a view runs a plain loop.
                        if (acc != result)
                            p.reorder(acc, result);
                        p.reorder(other, result, true);
                        acc = result;
                        continue;
                    }
                    const dnnl::binary::primitive_desc pd(dnnl::binary::desc(dnnl::algorithm::binary_add, desc, desc, desc), userScratch(), cpu());
                    p.add(dnnl::binary(pd), pd, {{DNNL_ARG_SRC_0, acc}, {DNNL_ARG_SRC_1, other}, {DNNL_ARG_DST, result}});
                    acc = result;
                }
                break;
            }
            case K::Concat: {
                out.c = 0;
                std::vector<memory::desc> srcs;
                for (size_t k = 0; k < in.size(); ++k) {
                    if (in[k].h != in[0].h || in[k].w != in[0].w)
                        unfit(l.name + " joins tensors of different sizes");
                    out.c += in[k].c;
                    srcs.push_back(plan->slots[size_t(inSlot(k))].desc);
                }
                const dnnl::concat::primitive_desc pd(1, srcs, cpu(), userScratch());
                result = p.slot(pd.dst_desc());
                std::vector<std::pair<int, int>> args {{DNNL_ARG_DST, result}};
                for (size_t k = 0; k < in.size(); ++k)
                    args.emplace_back(DNNL_ARG_MULTIPLE_SRC + int(k), inSlot(k));
                p.add(dnnl::concat(pd), pd, std::move(args));
                break;
            }
            case K::Multiply:
            case K::Activation: {
                if (l.kind == K::Activation && l.inputs.size() == 1) {
                    // Folded into the layer that made its input.
                    bool folded = false;
                    for (size_t k = 0; k < fusedInto.size(); ++k)
                        folded = folded || fusedInto[k] == li;
                    if (folded) {
                        result = inSlot(0);
                        break;
                    }
                }
                const int src = inSlot(0);
                const memory::desc& desc = plan->slots[size_t(src)].desc;
                result = p.overwritable(l.inputs[0], li, src) ? src : p.slot(desc);
                dnnl::algorithm alg = dnnl::algorithm::eltwise_linear;
                float alpha = l.factor;
                if (l.kind == K::Activation) {
                    alg = l.activation == NetLayer::Activation::Sigmoid ? dnnl::algorithm::eltwise_logistic : dnnl::algorithm::eltwise_relu;
                    alpha = l.activation == NetLayer::Activation::Leaky ? l.slope : 0.f;
                }
                const dnnl::eltwise_forward::primitive_desc pd(
                    dnnl::eltwise_forward::desc(dnnl::prop_kind::forward_inference, alg, desc, alpha, 0.f), userScratch(), cpu());
                p.add(dnnl::eltwise_forward(pd), pd, {{DNNL_ARG_SRC, src}, {DNNL_ARG_DST, result}});
                break;
            }
            case K::DepthToSpace: {
                const int b = l.block;
                if (b < 2 || out.c % (b * b))
                    unfit(l.name + " has a block that does not divide its channels");
                const memory::dim c = out.c / (b * b), hh = out.h, ww = out.w;
                out = {int(c), out.h * b, out.w * b};
                const int src = p.ensure(inSlot(0), memory::desc({1, c * b * b, hh, ww}, kF32, Tag::nchw));
                result = p.slot(memory::desc({1, c, hh * b, ww * b}, kF32, Tag::nchw));
                // The same numbers seen as (i, j, c, y, x) on both sides: a reorder moves them.
                const memory::dims dims {b, b, c, hh, ww};
                const memory::desc from(dims, kF32, memory::dims {b * c * hh * ww, c * hh * ww, hh * ww, ww, 1});
                const memory::desc to(dims, kF32, memory::dims {ww * b, 1, hh * b * ww * b, b * ww * b, b});
                const int fromView = p.slot(from, src), toView = p.slot(to, result);
                p.reorder(fromView, toView);
                break;
            }
            case K::Repeat: {
                const int b = l.block;
                if (b < 2)
                    unfit(l.name + " has no block");
                out = {out.c, out.h * b, out.w * b};
                const memory::desc& src = plan->slots[size_t(inSlot(0))].desc;
                const dnnl::resampling_forward::primitive_desc pd(dnnl::resampling_forward::desc(dnnl::prop_kind::forward_inference,
                                                                       dnnl::algorithm::resampling_nearest, src,
                                                                       memory::desc({1, out.c, out.h, out.w}, kF32, Tag::any)),
                    userScratch(), cpu());
                result = p.slot(pd.dst_desc());
                p.add(dnnl::resampling_forward(pd), pd, {{DNNL_ARG_SRC, inSlot(0)}, {DNNL_ARG_DST, result}});
                break;
            }
            }
            shapes.push_back(out);
            tensorSlot.push_back(result);
        }
        // The last tensor into the caller's plain output.
        const Shape out = shapes.back();
        if (plan->slots[size_t(tensorSlot.back())].desc.dims().size() != 4)
            unfit("the network ends flat");
        const int last = p.slot(memory::desc({1, out.c, out.h, out.w}, kF32, Tag::nchw));
        plan->slots.back().place = Slot::Place::Output;
        p.reorder(tensorSlot.back(), last);
        plan->out = out;
        p.layout();
    } catch (const dnnl::error& e) {
        CV_Error(cv::Error::StsError, std::string("the network cannot run here: ") + e.what());
    }
    plans[{h, w, threads}] = plan;
    return plan;
}

void DnnlNet::Impl::bind(Worker& worker, const std::shared_ptr<const Plan>& plan)
{
    if (worker.plan == plan)
        return;
    if (worker.arenaSize < plan->arena) {
        std::free(worker.arena);
        worker.arenaSize = aligned(plan->arena);
        worker.arena = std::aligned_alloc(kAlign, worker.arenaSize);
    }
    if (worker.scratchSize < plan->scratch) {
        std::free(worker.scratch);
        worker.scratchSize = aligned(plan->scratch);
        worker.scratch = std::aligned_alloc(kAlign, worker.scratchSize);
    }
    if ((plan->arena && !worker.arena) || (plan->scratch && !worker.scratch))
        throw std::bad_alloc();
    if (!worker.stream)
        worker.stream = dnnl::stream(cpu());
    worker.memories.clear();
    for (size_t i = 0; i < plan->slots.size(); ++i) {
        const Slot& s = plan->slots[i];
        const Slot& r = rootOf(*plan, i);
        void* data = r.place == Slot::Place::Arena ? static_cast<char*>(worker.arena) + r.offset : DNNL_MEMORY_NONE;
        worker.memories.emplace_back(s.desc, cpu(), data);
    }
    const memory scratch = plan->scratch ? memory(memory::desc({memory::dim(plan->scratch)}, memory::data_type::u8, Tag::x), cpu(), worker.scratch)
                                         : memory();
    worker.args.clear();
    for (const Step& step : plan->steps) {
        std::unordered_map<int, memory> args = step.fixed;
        for (const auto& [arg, s] : step.slots)
            args[arg] = worker.memories[size_t(s)];
        if (step.scratch)
            args[DNNL_ARG_SCRATCHPAD] = scratch;
        worker.args.push_back(std::move(args));
    }
    worker.plan = plan;
}

DnnlNet::DnnlNet(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

DnnlNet::~DnnlNet() = default;

std::shared_ptr<DnnlNet> DnnlNet::make(NetGraph graph, std::string& error)
{
    auto impl = std::make_unique<Impl>();
    const size_t tensors = graph.layers.size() + 1;
    impl->lastUse.assign(tensors, -1);
    impl->readers.assign(tensors, 0);
    impl->fusedInto.assign(graph.layers.size(), -1);
    if (graph.layers.empty() || graph.inputChannels <= 0) {
        error = "network has no layers";
        return nullptr;
    }
    for (size_t i = 0; i < graph.layers.size(); ++i) {
        const NetLayer& l = graph.layers[i];
        const bool weighted = l.kind == NetLayer::Kind::Convolution || l.kind == NetLayer::Kind::Deconvolution || l.kind == NetLayer::Kind::Dense;
        if (l.inputs.empty() || (weighted && l.inputs.size() != 1)) {
            error = "network layer " + l.name + " has the wrong inputs";
            return nullptr;
        }
        for (const int t : l.inputs) {
            if (t < 0 || size_t(t) > i) {
                error = "network layer " + l.name + " reads a later layer";
                return nullptr;
            }
            impl->lastUse[size_t(t)] = int(i);
            ++impl->readers[size_t(t)];
        }
        if (weighted
            && (l.inChannels <= 0 || l.outChannels <= 0 || l.kernel <= 0 || l.stride <= 0 || l.pad < 0
                || l.weights.size() != size_t(l.outChannels) * l.inChannels * l.kernel * l.kernel
                || !(l.bias.empty() || l.bias.size() == size_t(l.outChannels)))) {
            error = "network layer " + l.name + " has weights of the wrong size";
            return nullptr;
        }
    }
    // An activation that alone reads a layer with weights and none of its own runs inside it.
    for (size_t i = 0; i < graph.layers.size(); ++i) {
        const NetLayer& l = graph.layers[i];
        if (l.kind != NetLayer::Kind::Activation || l.inputs.size() != 1 || l.inputs[0] == 0)
            continue;
        const size_t producer = size_t(l.inputs[0] - 1);
        const NetLayer& p = graph.layers[producer];
        if ((p.kind == NetLayer::Kind::Convolution || p.kind == NetLayer::Kind::Deconvolution) && p.activation == NetLayer::Activation::None
            && impl->readers[size_t(l.inputs[0])] == 1 && impl->fusedInto[producer] < 0)
            impl->fusedInto[producer] = int(i);
    }
    impl->weights.resize(graph.layers.size());
    impl->biases.resize(graph.layers.size());
    impl->spreadWeights.resize(graph.layers.size());
    impl->spreadBias.resize(graph.layers.size());
    impl->spreadBiases.resize(graph.layers.size());
    impl->graph = std::move(graph);
    return std::shared_ptr<DnnlNet>(new DnnlNet(std::move(impl)));
}

cv::Mat DnnlNet::forward(const cv::Mat& blob, int threads)
{
    threads = std::max(1, threads);
    if (blob.dims != 4 || blob.size[0] != 1 || blob.size[1] != d->graph.inputChannels || blob.type() != CV_32F || !blob.isContinuous())
        CV_Error(cv::Error::StsBadArg, "the network takes one planar float picture");
    const std::shared_ptr<const Plan> plan = d->planFor(blob.size[2], blob.size[3], threads);
    std::unique_ptr<Impl::Worker> worker;
    {
        const std::lock_guard hold(d->lock);
        if (!d->idle.empty()) {
            worker = std::move(d->idle.back());
            d->idle.pop_back();
        }
    }
    if (!worker)
        worker = std::make_unique<Impl::Worker>();
    d->bind(*worker, plan);
    cv::Mat out({1, plan->out.c, plan->out.h, plan->out.w}, CV_32F);
    for (size_t i = 0; i < plan->slots.size(); ++i) {
        const Slot::Place place = rootOf(*plan, i).place;
        if (place == Slot::Place::Input)
            worker->memories[i].set_data_handle(const_cast<float*>(blob.ptr<float>()));
        else if (place == Slot::Place::Output)
            worker->memories[i].set_data_handle(out.ptr<float>());
    }
    try {
        const Team team(threads);
        for (size_t i = 0; i < plan->steps.size(); ++i)
            plan->steps[i].primitive.execute(worker->stream, worker->args[i]);
        worker->stream.wait();
    } catch (const dnnl::error& e) {
        CV_Error(cv::Error::StsError, std::string("the network failed: ") + e.what());
    }
    d->flops.fetch_add(plan->flops);
    const std::lock_guard hold(d->lock);
    d->idle.push_back(std::move(worker));
    return out;
}

double DnnlNet::flopsDone() const
{
    return d->flops.load();
}

std::string DnnlNet::instructionSet()
{
    static const std::pair<dnnl::cpu_isa, const char*> kNames[] = {
        {dnnl::cpu_isa::sse41, "sse41"},
        {dnnl::cpu_isa::avx, "avx"},
        {dnnl::cpu_isa::avx2, "avx2"},
        {dnnl::cpu_isa::avx2_vnni, "avx2_vnni"},
        {dnnl::cpu_isa::avx512_core, "avx512_core"},
        {dnnl::cpu_isa::avx512_core_vnni, "avx512_core_vnni"},
        {dnnl::cpu_isa::avx512_core_bf16, "avx512_core_bf16"},
        {dnnl::cpu_isa::avx512_core_amx, "avx512_core_amx"},
    };
    const dnnl::cpu_isa isa = dnnl::get_effective_cpu_isa();
    for (const auto& [value, name] : kNames)
        if (value == isa)
            return name;
    return "other";
}
