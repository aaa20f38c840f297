#pragma once

// One analysis of one file: status query, extension, format lookup, one read of head and tail,
// the checks and probes that fit the file, the time-out mark and the score.

#include <cstdint>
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

// Runs the analysis with a deadline starting now and options.timeoutMs long.
int AnalyzeFile(const std::string& path, const Options& options, Analysis& analysis);
// The same with a given deadline (tests pass one that has already passed).
int AnalyzeFile(const std::string& path, const Options& options, const Deadline& deadline,
                Analysis& analysis);

// The lower-cased text after the last dot of the last path component ('/' and '\' both
// separate), or empty when the component has no dot or only a leading one. Only A-Z are folded:
// the locale's case mapping is undefined above 0x7F and keeps 'I' under Turkish locales.
std::string ExtensionOf(std::string_view path);

}  // namespace qe_repair_report
