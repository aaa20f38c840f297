#pragma once

// A file seen through some of its byte ranges: what the media probe shows FFmpeg of a file whose
// raw bytes would make FFmpeg allocate far more than the picture needs (JpegProbeView.h,
// PngProbeView.h).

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
