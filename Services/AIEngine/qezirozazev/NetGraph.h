#pragma once
// An enlargement network as its published files describe it, before any runtime has seen it: the
// layers in an order where every layer comes after its inputs, with their weights as stored, in
// the layouts named below. The readers of the two published formats make one; the runtimes build
// from it. Tensor 0 is the network's input; layer i makes tensor i + 1; the last layer's tensor
// is the output.
#include <string>
#include <vector>

struct NetLayer {
    enum class Kind {
        Convolution,   // weights out, in, rows, columns; pad on every side
        Deconvolution, // transposed: the same layout, out being the layer's output channels
        Dense,         // weights out, in, on a 1 x 1 picture
        GlobalAverage, // every channel's mean, as a 1 x 1 picture
        ChannelScale,  // inputs[0] times inputs[1] (one value per channel, 1 x 1)
        Crop,          // inputs[0] cut to the size of inputs[1], from (cropX, cropY)
        Sum,           // all inputs, of one size, added
        Concat,        // inputs joined along the channels, in order
        Multiply,      // times factor
        Activation,    // the activation alone
        DepthToSpace,  // channel (i * block + j) * C + c goes to offset (i, j) of each block
        Repeat,        // every pixel repeated into a block x block square (nearest neighbour)
    };
    enum class Activation { None, ReLU, Leaky, Sigmoid };

    Kind kind = Kind::Convolution;
    std::string name;
    std::vector<int> inputs; // tensor numbers
    int inChannels = 0, outChannels = 0, kernel = 1, stride = 1, pad = 0;
    std::vector<float> weights, bias; // bias empty: none
    Activation activation = Activation::None;
    float slope = 0; // of the leaky activation
    int cropX = 0, cropY = 0;
    float factor = 1;
    int block = 0;
};

struct NetGraph {
    int inputChannels = 3;
    std::vector<NetLayer> layers;
};
