#pragma once
// Decoding of a TIFF strip that the end of the file cut: uncompressed, PackBits, LZW or deflate
// data decoded as far as its bytes go, so that every row it holds whole can be kept. libtiff
// decodes a strip whole or not at all. Each coding is decoded code by code, and what is decoded
// stands on the bytes before it alone, so the bytes given are exact as far as they go. Pure
// function of the bytes, bounds-checked, at most maxBytes out.
#include <QByteArray>

namespace TiffCutStrip {

// The compressions decoded here (libtiff's numbers).
bool decodes(int compression);

// What the first size bytes of a strip written with compression decode to, up to maxBytes; the
// bytes that a code cut in two or a fault would give are left out.
QByteArray decode(int compression, const uchar* data, qint64 size, qint64 maxBytes);

} // namespace TiffCutStrip
