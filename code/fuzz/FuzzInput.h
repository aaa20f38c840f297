#pragma once

// How a fuzz input becomes a file to analyse, shared by the fuzz targets and the program that
// writes their seeds. Each target covers a family of extensions; when a family has more than
// one, byte 0 picks the extension (modulo the family's size) and the rest is the file, so the
// fuzzer can move an input from one parser to its neighbour. A one-extension family takes the
// whole input as the file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FormatRegistry.h"

namespace qe_repair_report_fuzz {

struct FuzzFamily {
    std::string_view name;                   // the target's suffix: "analyze", "pdf", ...
    std::vector<std::string> extensions;     // empty: every extension the analyzer supports
};

inline const std::vector<FuzzFamily>& FuzzFamilies()
{
    static const std::vector<FuzzFamily> families = {
        {"analyze", {}},
        {"pdf", {"pdf"}},
        {"package", {"zip", "docx", "xlsx", "pptx", "epub", "pages"}},
        {"compound", {"doc", "hwp", "xls", "ppt"}},
        {"image", {"png", "jpg", "jpeg"}},
        {"container", {"mp4", "mov", "avi", "mkv", "webm"}},
    };
    return families;
}

inline std::vector<std::string> FamilyExtensions(std::string_view family)
{
    for (const FuzzFamily& f : FuzzFamilies()) {
        if (f.name == family)
            return f.extensions.empty() ? qe_repair_report::SupportedExtensions() : f.extensions;
    }
    return {};
}

struct DecodedInput {
    std::string extension;
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// False only when a multi-extension family gets an empty input (no byte 0 to pick with).
inline bool DecodeInput(const std::vector<std::string>& extensions, const uint8_t* data,
                        size_t size, DecodedInput& out)
{
    if (extensions.empty())
        return false;
    if (extensions.size() == 1) {
        out = {extensions.front(), data, size};
        return true;
    }
    if (size == 0)
        return false;
    out = {extensions[data[0] % extensions.size()], data + 1, size - 1};
    return true;
}

// The input that DecodeInput turns back into (extension, file); empty when the family has no
// such extension.
inline std::string EncodeInput(const std::vector<std::string>& extensions,
                               std::string_view extension, std::string_view file)
{
    for (size_t i = 0; i < extensions.size(); ++i) {
        if (extensions[i] != extension)
            continue;
        if (extensions.size() == 1)
            return std::string(file);
        std::string input(1, static_cast<char>(i));
        input.append(file);
        return input;
    }
    return {};
}

}  // namespace qe_repair_report_fuzz
