#pragma once
// Salvage of a PNG whose pixel data breaks off (a cut file, or an IDAT chunk that fails its CRC):
// the compressed data up to the break is inflated, and the rows it holds whole are written into a
// new PNG of the original size, the rows after them left transparent (black where the picture
// has no alpha). Rows that noise from the damage may have reached unseen are not kept. Where the
// damage is in the middle, the data is read again where the chunks failing their CRC end (or from
// the first deflate block after it), and the rows that decode whole from there on are kept too. An interlaced
// picture keeps every pixel its passes give up to the break; the new file is not interlaced.
// Chunks before the pixel data (palette, transparency, colour profile, text) are kept when their
// CRC matches. Bounds-checked throughout: a damaged file is the normal input.
#include <QByteArray>

namespace PngSalvage {

struct Result
{
    QByteArray png;      // the new file
    int width = 0;
    int height = 0;
    int intactRows = 0;  // whole rows taken from the source, from the top
};

// True when bytes start with the PNG signature, or keep its header chunk where it belongs.
bool looksLikePng(const QByteArray& bytes);

// False when no header chunk survives or not one row (or pass row) inflates.
bool salvage(const QByteArray& bytes, Result* result);

} // namespace PngSalvage
