#pragma once
// Repair of a GIF, still or animated, that keeps it a GIF: every frame giflib still decodes whole
// is kept with the bytes it was written with (its palette, delay, disposal and the loop count
// before it), frames are never merged into one picture, and a file that decodes whole comes back
// unchanged. A still picture cut inside its only frame keeps the rows it still decodes, the lost
// ones transparent where the frame has a transparent colour. Pure function of the bytes.
class QByteArray;

namespace GifRepair {

// ImageRepair::Success with *out set, or NothingRecovered when not one frame or row decodes.
int repair(const QByteArray& data, QByteArray* out);

} // namespace GifRepair
