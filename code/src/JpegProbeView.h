#pragma once

// What the media probe shows FFmpeg of a JPEG file. FFmpeg's image demuxer reads the whole file
// into one packet and the JPEG decoder copies the rest of that packet at every marker, so a
// photo behind megabytes of comment segments costs twice its size before a pixel is decoded.
// Comments carry nothing the decoder needs to decode the picture: the probe leaves long ones
// out of the bytes FFmpeg reads. The file itself is only read.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qe_repair_report {

class BinaryFile;

// A byte range of a file.
struct FileExtent {
    uint64_t offset = 0;
    uint64_t length = 0;

    bool operator==(const FileExtent&) const = default;
};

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

// The extents of a file read as one stream. Holds the file by reference: the file outlives the
// view. Reads on the caller's thread.
class ExtentView {
public:
    ExtentView(const BinaryFile& file, std::vector<FileExtent> extents);

    // The sum of the extents' lengths.
    uint64_t size() const { return m_size; }
    // Reads up to length bytes at offset of the view. Returns the number read (0 at or past the
    // end; fewer when the file has become shorter) or -1 on a read error.
    int64_t readAt(uint64_t offset, void* buffer, size_t length) const;

private:
    const BinaryFile& m_file;
    std::vector<FileExtent> m_extents;
    // m_starts[i]: the view offset where m_extents[i] begins.
    std::vector<uint64_t> m_starts;
    uint64_t m_size = 0;
};

}  // namespace qe_repair_report
