#include "FormatRegistry.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

namespace qe_repair_report {
namespace {

struct TransparentHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

using FormatTable = std::unordered_map<std::string, FormatInfo, TransparentHash, std::equal_to<>>;

const FormatTable& Formats()
{
    static const FormatTable formats = [] {
        struct Row {
            const char* category;
            int32_t level;
            std::initializer_list<const char*> extensions;
        };
        const Row rows[] = {
            {"video", 1, {"3g2", "3gp", "avi", "insv", "m4v", "mkv", "mov", "mp4", "webm"}},
            {"video", 0, {"asf", "flv", "klv", "m2ts", "mpeg", "mpg", "mts", "mxf", "rm", "rmvb",
                          "rsv", "swf", "ts", "wmv"}},
            {"image", 1, {"avif", "bmp", "gif", "heic", "jpeg", "jpg", "png", "svg", "tif", "tiff",
                          "webp"}},
            {"image", 0, {"arw", "cr2", "cr3", "crw", "dng", "erf", "jxl", "nef", "orf", "pef",
                          "psb", "psd", "raf", "raw", "sr2", "srw"}},
            {"document", 1, {"ai", "cfb", "doc", "docm", "docx", "dotm", "epub", "key", "numbers",
                             "pages", "pdf", "potm", "ppt", "pptm", "pptx", "xls", "xlsm", "xlsx",
                             "xltm", "zip"}},
            {"document", 0, {"eml", "htm", "html", "hwp", "ps", "rtf", "txt"}},
        };
        FormatTable table;
        for (const Row& row : rows) {
            for (const char* extension : row.extensions)
                table.emplace(extension, FormatInfo{row.category, row.level});
        }
        return table;
    }();
    return formats;
}

}  // namespace

bool LookupFormat(std::string_view extension, FormatInfo& info)
{
    const FormatTable& formats = Formats();
    const auto it = formats.find(extension);
    if (it == formats.end())
        return false;
    info = it->second;
    return true;
}

std::vector<std::string> SupportedExtensions()
{
    std::vector<std::string> keys;
    for (const auto& entry : Formats())
        keys.push_back(entry.first);
    std::sort(keys.begin(), keys.end());
    return keys;
}

}  // namespace qe_repair_report
