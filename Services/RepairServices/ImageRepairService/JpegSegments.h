#pragma once
// Walks the marker segments of a JPEG held in memory, bounds-checked: a damaged file is the normal
// input, so every length is checked against the bytes left and a failed walk is an answer, not an
// error.
#include <QByteArray>

namespace JpegSegments {

struct Header
{
    bool valid = false;       // SOI, then well-formed segments up to and including the first SOS
    qsizetype scanStart = 0;  // first byte after the first SOS segment
    bool hasFrame = false;    // a SOFn segment came before the SOS
    QByteArray sos;           // the first SOS segment, marker included
};

// The header from SOI through the first SOS.
Header walk(const QByteArray& bytes);

// True when the bytes start like a JPEG (SOI followed by a marker).
bool looksLikeJpeg(const QByteArray& bytes);

// True when the file ends with EOI; zero or 0xFF padding after it is allowed, as some writers
// round files up.
bool endsWithEoi(const QByteArray& bytes);

// Where the entropy-coded data of a file whose header is damaged starts, given a sample's header
// from the same kind of camera or program: after the file's own SOS when its walk still reaches
// one; else after a copy of the sample's SOS segment; else after the first SOS-like segment with
// the sample's component count; else at the sample's own header length. -1 when none fits.
qsizetype damagedScanStart(const QByteArray& damaged, const Header& sample);

} // namespace JpegSegments
