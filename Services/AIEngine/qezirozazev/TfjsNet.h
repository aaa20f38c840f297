#pragma once
// Builds an enlargement network from a published TF.js layers model: the layer list of model.json
// and its weight shards (given joined, in the order the list names them), stored as 32-bit floats
// or as 8-bit values with a per-tensor minimum and step. Only the layer kinds of the enlargement
// networks we ship are understood (square "same" convolutions and 1x1 ones, ReLU, channel
// concatenation, sums, a constant scale, and one enlarging step: a pixel shuffle or a
// nearest-neighbour repeat); anything else is refused, as are weights of the wrong size.
#include "Network.h"

#include <QByteArray>
#include <QString>

namespace TfjsNet {

// Empty on success; otherwise what was wrong with the files. range: the value the network takes
// and gives for full intensity (1 or 255).
QString build(const QByteArray& modelJson, const QByteArray& weights, float range, Network& network);

} // namespace TfjsNet
