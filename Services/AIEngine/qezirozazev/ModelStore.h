#pragma once
// The installed models: the fixed table from a model identifier to its folder under "mds", and the
// checked loading of that folder's manifest and weights. A request's identifier only selects a row
// of the table; no part of it becomes a path.
#include "Network.h"

#include <QString>

#include <functional>

namespace ModelStore {

enum class Status { Ready, Unavailable, Damaged };

struct Model {
    Status status = Status::Damaged;
    QString error;
    QString format; // "ncnn-cunet" or "tfjs-gan"
    int noiseLevel = -1; // the denoising level of the weights loaded (-1: none)
    Network network;
};

// Folder under the models root for an identifier at a requested scale; empty for an identifier
// outside the table.
QString folderFor(const QString& identifier, int requestedScale);

// Loads the model of an identifier: Unavailable for the models that have no weights here (and for
// unknown identifiers), Damaged when the manifest or a weight file is missing, malformed or does
// not match its digest. A model that offers several denoising levels asks chooseLevel which one
// the input needs (-1 none, 0..3; without chooseLevel, or for a level it lacks: its default).
Model load(const QString& modelsRoot, const QString& identifier, int requestedScale, const std::function<int()>& chooseLevel = {});

} // namespace ModelStore
