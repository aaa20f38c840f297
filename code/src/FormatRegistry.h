#pragma once

// Which files the analyzer accepts, and how deep each starts. The table is built on first use
// (under the runtime's one-time guard) and only read afterwards, so any thread may look up.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qe_repair_report {

struct FormatInfo {
    std::string category;  // "video", "image" or "document"
    int32_t level = 0;     // starting analysis level: 1 when a structure check exists, else 0
};

// Exact, case-sensitive match of a lower-case extension without its dot. On a match fills info
// and returns true; otherwise leaves info unchanged. No audio extension is in the table.
bool LookupFormat(std::string_view extension, FormatInfo& info);

// Every key of the table, sorted.
std::vector<std::string> SupportedExtensions();

}  // namespace qe_repair_report
