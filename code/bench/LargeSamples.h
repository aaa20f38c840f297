#pragma once

// Large sample files for the analyzer benchmark, written sparse (a head, a hole of zeros, a
// tail), so gigabytes cost almost no disk: they show whether the cost stays flat with size.

#include <filesystem>

namespace qe_repair_report_bench {

// Writes below folder: head-hole-tail text, and walkable MP4 (index at the end), AVI and MKV
// made from real encoded files, each at 1 MiB, 64 MiB and 1 GiB; 16 MiB PNG and JPEG; an MP4
// whose co64 table declares four billion entries (32 GiB). scratch is a writable folder for the
// encoder. Returns false when a file could not be written.
bool WriteLargeSamples(const std::filesystem::path& folder, const std::filesystem::path& scratch);

}  // namespace qe_repair_report_bench
