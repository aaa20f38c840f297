#pragma once

// PNG chunk and JPEG segment walks over the read buffer. AnalyzePng and AnalyzeJpeg (declared in
// AnalysisStages.h) need the whole file in the buffer; for a file above 16 MiB they add a note
// and stop after the signature test. A time-out suppresses the end-of-walk checks, so an
// interrupted walk reports only what it met on the way. The Exif examination is exposed for
// tests and tools.

#include <cstdint>
#include <optional>
#include <span>

namespace qe_repair_report {

// Examines the TIFF block of one Exif APP1 segment and says whether its IFD1 thumbnail
// reference is invalid. Returns nothing when the block is unusable (unknown byte order, wrong
// magic, IFD0 not inside the block) or has no IFD1 link: such a segment leaves the caller's
// verdict as it was. All offset arithmetic is 64-bit, so values near 2^32 cannot wrap back into
// the block.
std::optional<bool> ExifThumbnailInvalid(std::span<const uint8_t> tiff);

}  // namespace qe_repair_report
