#pragma once

// What the media probe shows FFmpeg of a JPEG file. FFmpeg's image demuxer reads the whole file
// into one packet and the JPEG decoder copies the rest of that packet at every marker, so a
// photo behind megabytes of comment segments costs twice its size before a pixel is decoded.
// Comments carry nothing the decoder needs to decode the picture: the probe leaves long ones
// out of the bytes FFmpeg reads. The file itself is only read.

#include <cstdint>
#include <vector>

#include "FileExtents.h"

namespace qe_repair_report {

// Comment payloads up to this size stay in the view: FFmpeg's decoder reads a few short comments
// that some encoders write ("AVI1", "CS=ITU601", ...) to adjust its decoding.
inline constexpr uint64_t kLongestKeptJpegComment = 256;

// The walk's loop cap: 65,536 of the largest segments span 4 GiB.
inline constexpr uint32_t kMaxJpegHeaderSegments = 65536;

// The extents of a JPEG file its decoder is shown, in file order: the whole file except the
// comment segments (COM) longer than kLongestKeptJpegComment between the start of the image and
// the first scan. On anything the walk does not expect (no start-of-image, a byte that is not a
// marker, a length past the end of the file, a fill byte, a standalone marker, more than
// kMaxJpegHeaderSegments segments) it stops leaving anything out: from there the file is shown as
// it is, damage included, for the decoder to judge. A file it leaves nothing out of, and a file
// that fails to read, give the single extent of the whole file.
std::vector<FileExtent> JpegProbeExtents(const BinaryFile& file);

}  // namespace qe_repair_report
