#pragma once
// Repair of a WebP that keeps it a WebP. A still picture is decoded incrementally by libwebp, so a
// cut or damaged one keeps every row the decoder gives, written losslessly at the picture's size
// with the lost rows transparent; an animation keeps every whole frame as written, with its
// timing, loop count and canvas. A file that decodes whole comes back unchanged.
// The size a file declares is checked against the service's limits and what its bytes can hold
// before any pixel buffer is made. Pure function of the bytes.
class QByteArray;

namespace WebpSalvage {

// ImageRepair::Success with *out set, or NothingRecovered when no row or frame decodes, or the
// declared picture is larger than the bytes or the limits allow.
int repair(const QByteArray& data, QByteArray* out);

} // namespace WebpSalvage
