#pragma once
// The scan data of a JPEG damaged in the middle: where its damage lies, so that every unit before
// it (and after it, where a restart marker lets the decoder pick up again) is kept exactly and the
// damaged stretch is shown as missing rather than as the noise it decodes to. Bounds-checked
// throughout: a damaged file is the normal input.
#include "JpegTranscode.h"

#include <QByteArray>
#include <QList>

namespace JpegSalvage {

// The file with every marker-like byte pair inside its scan data that cannot be a real marker
// (damaged data that happens to hold 0xFF and a marker code) turned into plain data: a decoder
// would otherwise end the scan there and read on from the false marker, losing every later scan
// of a progressive file. count is set to the number of pairs changed.
QByteArray withoutFalseMarkers(const QByteArray& jpeg, int* count);

struct Damage
{
    bool readable = false;                   // libjpeg reads the frame and decodes the data
    int faults = 0;                          // warnings libjpeg gave decoding it
    bool progressive = false;
    int height = 0;
    int unitHeight = 8;                      // pixel rows of one row of units
    int unitsAcross = 0;
    int units = 0;
    QList<JpegTranscode::LostUnits> lost;    // in scan order; empty when nothing looks damaged
    bool lostToEnd() const { return !lost.isEmpty() && lost.last().end >= units; }
    // Pixel rows above the row where the last damaged stretch starts.
    int rowsBefore() const { return lost.isEmpty() ? height : lost.last().first / unitsAcross * unitHeight; }
};

// The restart intervals of a sequential JPEG whose data is not what a writer makes: codes its
// tables do not hold, a run past a block's end, data left over or missing before the next restart
// marker, a marker out of its place. Every interval is read on its own, so this is exact where the
// file has restart markers, and finds damage that decodes without any fault. judged is false (and
// nothing is returned) for a file without restart markers or not sequentially Huffman coded.
QList<JpegTranscode::LostUnits> brokenIntervals(const QByteArray& jpeg, bool* judged);

// The faults libjpeg meets reading the whole file to its end (a fatal one counts too); 0 for a file
// whose data decodes as written.
int dataFaults(const QByteArray& jpeg);

// Where the data of a JPEG turns to noise. With restart markers: each interval whose units break
// sharply with their neighbours, far more often than the picture's own edges do, when decoding
// meets faults. Without them: one stretch to the end, from the unit where something stronger than
// a sharp block edge (which a drawing has everywhere) places the damage: the DC values changing
// their paper or stepping by one amount along a staircase of block edges, a block no writer makes,
// the row of a code the tables do not hold. Found even where the damage decodes without a fault;
// nothing for a picture that shows none of these.
Damage findDamage(const QByteArray& jpeg);

// True when bytes could be a JPEG's entropy-coded data (or a file holding some): a file that is
// not holds no picture for any borrowed header to decode.
bool looksLikeScanData(const QByteArray& bytes);

} // namespace JpegSalvage
