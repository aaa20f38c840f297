#pragma once
// A network run on oneDNN: one instance per model for the process's life, shared by every thread
// that enlarges with it. The weights are laid out once in the form the processor's kernels want
// (oneDNN's JIT picks AVX-512, AVX2 or a plainer path at run time); each tile size gets its own
// set of primitives, made the first time a tile of that size comes. Every call that runs at the
// same time gets its own working memory, sized to the tile and kept for the next call.
//
// Calls from several threads at once are safe. Each call runs on its caller's thread and as many
// more as it asks for: oneDNN's threads meet at every layer, so a few threads a tile keep busy where
// one tile's layers spread over the whole machine would wait, while each tile running at the
// same time holds its own working memory. The callers choose the mix (Enhancer::splitFor).
#include "NetGraph.h"

#include <opencv2/core.hpp>

#include <memory>
#include <string>

class DnnlNet {
public:
    // Nullptr and an error when the layers cannot be wired (an unknown input, a missing weight).
    static std::shared_ptr<DnnlNet> make(NetGraph graph, std::string& error);
    ~DnnlNet();

    // A blob 1 x C x H x W of floats (the network's own value range) in, its result out, computed on
    // the calling thread and threads - 1 more. Throws cv::Exception when the layers do not fit
    // together at this size.
    cv::Mat forward(const cv::Mat& blob, int threads = 1);

    // The arithmetic of the calls so far (a multiply and an add count as two), for the benchmark.
    double flopsDone() const;

    // The instruction set oneDNN's kernels run on here ("avx512_core", "avx2", "sse41", ...).
    static std::string instructionSet();

    struct Impl; // opaque: oneDNN's types stay in the source file

private:
    explicit DnnlNet(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};
