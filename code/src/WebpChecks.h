#pragma once

// The RIFF chunks of a WebP file, read from the file chunk header by chunk header (payloads are
// skipped, so the cost follows the number of chunks, not the size). AnalyzeWebp (declared in
// AnalysisStages.h) runs the signature test on every WebP and checks the chunks of an animated
// one, whose frames FFmpeg's decoder cannot sample; a still picture is left to the decoder.

#include <cstdint>

#include "RepairReport.h"

namespace qe_repair_report {

struct WebpLayout {
    bool riff = false;            // "RIFF" .... "WEBP" at the start of the file
    bool animated = false;        // a VP8X chunk with the animation flag, or an ANIM/ANMF chunk
    bool riffTruncated = false;   // the file ends before the size the RIFF header declares
    bool chunkTruncated = false;  // a chunk, or a frame's chunk, runs past its container's end
};

// Walks the top-level chunks and the chunks inside each animation frame. A damaged length ends
// the walk; null deadline: no time limit (the walk is bounded by its chunk cap anyway).
WebpLayout WalkWebp(const BinaryFile& file, const Deadline* deadline);

}  // namespace qe_repair_report
