#pragma once

// One analysis of one file: status query, extension, format lookup, one read of head and tail,
// the checks and probes that fit the file, the time-out mark and the score.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "RepairReport.h"

namespace qe_repair_report {

enum DriverResult : int {
    kDriverOk = 0,             // the analysis ran, whatever it found
    kDriverNotRegularFile = 1, // status query failed or not a regular file; record untouched
    kDriverUnsupported = 2,    // extension missing or unknown; record reset, holds the extension
    kDriverReadFailed = 3,     // open or read failed hard; record reset, holds the format
};

// Head and tail each at most 8 MiB: a file up to 16 MiB is read whole, a larger one is
// represented by its two ends, which keeps the cost and memory flat however large the file.
inline constexpr uint64_t kHeadTailBytes = 8ull * 1024 * 1024;

// The names of the driver's stages, as Analysis::finishedStages and unfinishedStages list them
// and the report's time-out mark carries them.
inline constexpr const char* kStageSignature = "signature";
inline constexpr const char* kStageIsoBoxes = "iso_boxes";
inline constexpr const char* kStageAviChunks = "avi_chunks";
inline constexpr const char* kStageMatroskaElements = "matroska_elements";
inline constexpr const char* kStagePngChunks = "png_chunks";
inline constexpr const char* kStageJpegSegments = "jpeg_segments";
inline constexpr const char* kStageWebpChunks = "webp_chunks";
inline constexpr const char* kStageZipPackage = "zip_package";
inline constexpr const char* kStageCompoundFile = "compound_file";
inline constexpr const char* kStagePdfText = "pdf_text";
inline constexpr const char* kStagePdfium = "pdfium";
inline constexpr const char* kStageFfmpeg = "ffmpeg";

// Called on the analysing thread as each stage starts, with the stage's name and the deadline
// the stages share, which it may move (tests expire it at a chosen stage).
using StageHook = std::function<void(std::string_view stage, Deadline& deadline)>;

// Runs the analysis with a deadline starting now and options.timeoutMs long.
int AnalyzeFile(const std::string& path, const Options& options, Analysis& analysis);
// The same with a given deadline (tests pass one that has already passed) and a stage hook.
int AnalyzeFile(const std::string& path, const Options& options, const Deadline& deadline,
                Analysis& analysis, const StageHook& hook = {});

// The lower-cased text after the last dot of the last path component ('/' and '\' both
// separate), or empty when the component has no dot or only a leading one. Only A-Z are folded:
// the locale's case mapping is undefined above 0x7F and keeps 'I' under Turkish locales.
std::string ExtensionOf(std::string_view path);

}  // namespace qe_repair_report
