#pragma once
// Repair of a TIFF through libtiff that keeps it a TIFF. Every strip or tile that lies whole in the
// file and decodes without an error is kept as written; one that is lost or cut is written empty,
// so the picture keeps its size. A first directory whose place in the header is damaged is found
// by its structure: a run of sorted entries naming the picture's size and strips that lie inside
// the file. A file that reads whole comes back unchanged. Pure function of the bytes; libtiff's
// messages go to counters of the call, never to the process's handlers.
class QByteArray;

namespace TiffSalvage {

// ImageRepair::Success with *out set; Unsupported when the end of the file took the directory and
// left strips no directory describes (a sample's can: rebuild()); NothingRecovered when no
// directory or no strip is left.
int repair(const QByteArray& data, QByteArray* out);

// As repair(), and where the file's directory lacks tags, they are taken from sample's first
// directory, which must have the file's compression, size and bit depth wherever the file still
// names them (UnusableSample otherwise, or when sample is no TIFF).
int rebuild(const QByteArray& data, const QByteArray& sample, QByteArray* out);

} // namespace TiffSalvage
