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
    int height = 0;
    int unitHeight = 8;                      // pixel rows of one row of units
    int unitsAcross = 0;
    int units = 0;
    QList<JpegTranscode::LostUnits> lost;    // in scan order; empty when nothing looks damaged
    bool lostToEnd() const { return !lost.isEmpty() && lost.last().end >= units; }
    // Pixel rows above the first damaged unit's row.
    int rowsBefore() const { return lost.isEmpty() ? height : lost.first().first / unitsAcross * unitHeight; }
};

// The faults libjpeg meets reading the whole file to its end (a fatal one counts too); 0 for a file
// whose data decodes as written.
int dataFaults(const QByteArray& jpeg);

// Where the data of a JPEG whose decoding meets faults turns to noise: the first unit that breaks
// sharply with its neighbours, up to the end of its restart interval (or of the picture, without
// restart markers), and so on after it.
Damage findDamage(const QByteArray& jpeg);

// True when bytes could be a JPEG's entropy-coded data (or a file holding some): a file that is
// not holds no picture for any borrowed header to decode.
bool looksLikeScanData(const QByteArray& bytes);

} // namespace JpegSalvage
