#pragma once
// Walks the marker segments of a JPEG held in memory, bounds-checked: a damaged file is the normal
// input, so every length is checked against the bytes left and a failed walk is an answer, not an
// error.
#include <QByteArray>
#include <QList>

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


// One marker segment found in a file: its marker (0xC0 to 0xFE) and its bytes, marker included.
struct Segment
{
    unsigned marker = 0;
    qsizetype offset = 0;
    QByteArray bytes;
};

// The frame parameters a scan's data depends on: size, components, their sampling and tables.
struct Frame
{
    bool valid = false;
    unsigned marker = 0; // SOF0 to SOF15
    int precision = 0;
    int width = 0;
    int height = 0;
    struct Component
    {
        int id = 0;
        int h = 0;
        int v = 0;
        int quantTable = 0;
    };
    QList<Component> components;

    // Same size, sampling and kind of coding: a scan written for one decodes with the other's
    // header only when these agree.
    bool matches(const Frame& other) const;
};

Frame parseFrame(const QByteArray& segment);

// The header segments of a file whose start may be damaged, found by their structure rather than
// by walking from SOI: each table, frame and scan header is recognised by its marker, a length
// that fits, and contents a decoder accepts; any other segment by a length that ends on the next
// marker. Stops at the first scan header that fits the frame found (or any, without one).
struct Survey
{
    QList<Segment> segments; // in file order, the scan header last when found
    qsizetype scanOffset = -1; // where that scan header starts (its 0xFF), -1 when none
    Frame frame;
    bool quant[4] = {};
    bool dcTable[4] = {};
    bool acTable[4] = {};
    bool hasRestartInterval = false;
    bool hasJfif = false;
};

Survey survey(const QByteArray& bytes);

// The table ids one scan header asks for.
struct ScanTables
{
    bool dc[4] = {};
    bool ac[4] = {};
};
ScanTables scanTables(const QByteArray& sosSegment, bool progressive);

} // namespace JpegSegments
