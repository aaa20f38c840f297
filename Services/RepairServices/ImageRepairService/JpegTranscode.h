#pragma once
// Lossless rewriting of a JPEG through its DCT coefficients (libjpeg): the blocks are copied as
// they are, never decoded to pixels and encoded again, so every row kept decodes to exactly what
// the source decodes to. Runs on the worker thread; a damaged source is the normal input.
#include <QByteArray>
#include <QList>

namespace JpegTranscode {

struct Layout
{
    bool valid = false;
    int width = 0;
    int height = 0;
    // Pixel rows of one row of blocks of every component: the unit the data runs out in.
    int blockRowHeight = 8;
    // True when a colour component is upsampled vertically with its neighbours, as libjpeg does
    // for 4:2:0: the last pixel row of a block row then also depends on the block row below it.
    bool verticalContext = false;
};

Layout layoutOf(const QByteArray& jpeg);

// Pixel rows at the top of the picture whose blocks all came from the file's data: the whole
// height when the data did not run out; else the block rows before the one where it ran out (the
// decoder reads that one from made-up bits, and every block after it stays empty). -1 when
// libjpeg cannot read the frame.
int intactRows(const QByteArray& jpeg);

// The largest height whose rows all decode as in the source, given the rows the source holds
// whole (above where its data ran out): whole block rows, less the last pixel row when that one
// depends on the block row below. 0 when not even one block row is whole.
int faithfulHeight(const Layout& layout, int intactRows);

// The source's coefficients (and its metadata segments) written as a new, complete JPEG of the
// first height rows. Empty when libjpeg cannot read the source's frame.
QByteArray keepRows(const QByteArray& jpeg, int height);

// A stretch of units (MCUs of the frame, in scan order, from first up to end) whose data is lost.
struct LostUnits
{
    int first = 0;
    int end = 0;
};

// As keepRows, with every block of the lost units set to zero, which decodes to a flat mid-grey:
// the lost area is shown as missing, never as the noise its damaged data decodes to.
QByteArray keepRows(const QByteArray& jpeg, int height, const QList<LostUnits>& lost);

} // namespace JpegTranscode
