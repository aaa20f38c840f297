#pragma once
// Repair of an animated PNG that keeps it animated: every frame whose pixel data is there whole
// and inflates to exactly the size its frame control names is kept with the chunks it was written
// with, the frame count is set to the frames kept, and the file ends as a PNG must. A file whose
// frames are all whole comes back unchanged. Pure function of the bytes.
class QByteArray;

namespace ApngRepair {

// True when bytes are a PNG announcing an animation before its pixel data.
bool isAnimated(const QByteArray& bytes);

// Declined when not even the first frame is whole (its rows are the still picture's repair to
// keep); else ImageRepair::Success with *out set, or NothingRecovered.
constexpr int Declined = 1;
int repair(const QByteArray& data, QByteArray* out);

} // namespace ApngRepair
