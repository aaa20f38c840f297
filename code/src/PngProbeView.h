#pragma once

// What the media probe shows FFmpeg of a PNG file. FFmpeg's animated-PNG demuxer copies every
// chunk after IHDR up to the first frame control chunk (fcTL) into the stream's extra data, and
// sizes that copy from the chunk's declared length before reading a byte: a damaged length makes
// a file of a few hundred bytes reserve up to 2 GiB. So that demuxer only gets a file that
// declares an animation (an acTL chunk before the first IDAT, as every animated PNG has), and
// sees it only up to the first chunk before fcTL that runs past the end of the file: the header
// cannot be complete, and the demuxer fails at the end of the file either way. Every other PNG
// is left to the still-image demuxers. The file itself is only read.

#include <cstdint>
#include <vector>

#include "FileExtents.h"

namespace qe_repair_report {

// The walk's loop cap: real headers hold a few dozen chunks.
inline constexpr uint32_t kMaxPngHeaderChunks = 65536;

struct PngProbeView {
    // The whole file, or for an animation, the file up to the first chunk before any fcTL
    // whose length and CRC do not fit in the rest of the file (or up to trailing bytes too few
    // for a chunk).
    std::vector<FileExtent> extents;
    // An acTL chunk comes before the first IDAT.
    bool animated = false;
};

// Walks the chunks after the signature up to the first fcTL. A file that is no PNG, that fails
// to read, or whose walk passes kMaxPngHeaderChunks chunks is shown whole; it is animated when
// the walk met acTL before IDAT.
PngProbeView PngProbeExtents(const BinaryFile& file);

}  // namespace qe_repair_report
