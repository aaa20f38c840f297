#pragma once
// Builds the "more detail" GAN from its published TF.js layers model: the layer list of
// model.json and the weights shard it names, stored as 8-bit values with a per-tensor minimum and
// step. Only the layer kinds of that model are understood (3x3 "same" convolutions, ReLU, channel
// concatenation, sums, a constant scale and one 4x pixel shuffle); anything else is refused, as is
// a shard of the wrong size.
#include "Network.h"

#include <QByteArray>
#include <QString>

namespace TfjsGanNet {

// Empty on success; otherwise what was wrong with the files.
QString build(const QByteArray& modelJson, const QByteArray& shard, Network& network);

} // namespace TfjsGanNet
