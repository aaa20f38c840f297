#pragma once

// The media probe: FFmpeg test-decodes a few frames of a video or photo at a few positions,
// on the caller's thread within the analysis deadline. It never writes the file and turns every
// failure into a finding, a note or a counter. AnalyzeWithFfmpeg itself is declared in
// AnalysisStages.h; these are the parts tests reach on their own.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "AnalysisStages.h"

namespace qe_repair_report {

// What the FFmpeg interrupt callback sees: the call's deadline and whether the callback has
// already aborted a call. Once fired, FFmpeg's errors are the time-out's, not the file's.
struct FfmpegInterruptState {
    const Deadline* deadline = nullptr;
    bool fired = false;
};

// The interrupt callback: opaque is an FfmpegInterruptState. 1 (abort) once the deadline has
// passed, else 0.
int InterruptFfmpeg(void* opaque);

// The largest single block FFmpeg may allocate in a process that has run a probe (av_max_alloc,
// process-wide): real pictures and packets stay far below it, while a few bytes of forged header
// could otherwise reserve gigabytes.
constexpr size_t kMaxFfmpegAllocation = size_t{256} << 20;

// Containers that carry a seek index: a failed seek there means the index is damaged.
bool ExpectsIndexedRandomAccess(std::string_view extension);

// The seek target of sample position index out of count, in microseconds, for a positive
// duration: 0 for the first, 9/10 of the duration for the last, evenly spread in between.
// Rounded toward zero and free of overflow for any duration.
int64_t SampleTarget(int64_t duration, uint32_t index, uint32_t count);

namespace testing {
// Called with the path once the probe has opened the file and found it a regular file, just
// before FFmpeg starts reading it: a test swaps the name for something else there. Installs hook
// (null: none) and returns the previous one.
using MediaOpenHook = void (*)(const std::string& path);
MediaOpenHook SetMediaOpenHook(MediaOpenHook hook);
}  // namespace testing

}  // namespace qe_repair_report
