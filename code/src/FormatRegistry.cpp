/*
 * Maps a file extension to the way its files are to be checked. One table, written as rows of
 * extensions that share the same settings, is expanded into a hash map with one entry per
 * extension. Both the single lookup and the sorted listing read that map, so a new extension in a
 * row shows up in both.
 */
#include "FormatRegistry.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

namespace qe_repair_report {
namespace {

// Lets find() take a string_view without building a std::string first. This needs is_transparent
// here and std::equal_to<> in the map type together. It works because the standard library gives a
// string and a string_view of the same text equal hashes.
struct TransparentHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

using FormatTable = std::unordered_map<std::string, FormatInfo, TransparentHash, std::equal_to<>>;

const FormatTable& Formats()
{
    // Built on the first call and kept until the program ends. Initialization of a function-local
    // static is thread-safe, so concurrent first callers wait for one finished table.
    static const FormatTable formats = [] {
        struct Row {
            const char* category;
            int32_t level;
            Checker checker;
            PackageFlavour flavour;
            bool mediaProbe;
            std::initializer_list<const char*> extensions;
        };
        constexpr auto kNone = PackageFlavour::None;
        // Values are positional and must follow the member order of Row. Extensions are written in
        // lower case without a dot, the form that lookups must match.
        const Row rows[] = {
            {"video", 1, Checker::IsoMedia, kNone, true,
             {"3g2", "3gp", "insv", "m4v", "mov", "mp4"}},
            {"video", 1, Checker::Avi, kNone, true, {"avi"}},
            {"video", 1, Checker::Matroska, kNone, true, {"mkv", "webm"}},
            {"video", 0, Checker::Signature, kNone, true,
             {"asf", "flv", "klv", "m2ts", "mpeg", "mpg", "mts", "mxf", "rm", "rmvb", "rsv", "swf",
              "ts", "wmv"}},
            {"image", 1, Checker::Png, kNone, true, {"png"}},
            {"image", 1, Checker::Jpeg, kNone, true, {"jpeg", "jpg"}},
            {"image", 1, Checker::Webp, kNone, true, {"webp"}},
            {"image", 1, Checker::Signature, kNone, true,
             {"avif", "bmp", "gif", "heic", "tif", "tiff"}},
            // An SVG is text: no decoder could sample it.
            {"image", 1, Checker::Signature, kNone, false, {"svg"}},
            {"image", 0, Checker::Signature, kNone, true,
             {"arw", "cr2", "cr3", "crw", "dng", "erf", "jxl", "nef", "orf", "pef", "psb", "psd",
              "raf", "raw", "sr2", "srw"}},
            {"document", 1, Checker::Package, PackageFlavour::Word, false,
             {"docm", "docx", "dotm"}},
            {"document", 1, Checker::Package, PackageFlavour::Spreadsheet, false,
             {"xlsm", "xlsx", "xltm"}},
            {"document", 1, Checker::Package, PackageFlavour::Presentation, false,
             {"potm", "pptm", "pptx"}},
            {"document", 1, Checker::Package, PackageFlavour::Plain, false, {"zip"}},
            {"document", 1, Checker::Package, PackageFlavour::Epub, false, {"epub"}},
            {"document", 1, Checker::Package, PackageFlavour::IWork, false,
             {"key", "numbers", "pages"}},
            {"document", 1, Checker::CompoundFile, kNone, false, {"cfb", "doc", "ppt", "xls"}},
            {"document", 0, Checker::CompoundFile, kNone, false, {"hwp"}},
            {"document", 1, Checker::Pdf, kNone, false, {"pdf"}},
            // Most .ai files are PDF inside; those are checked as PDF from the row's level.
            {"document", 1, Checker::PdfInside, kNone, false, {"ai"}},
            {"document", 0, Checker::Signature, kNone, false,
             {"eml", "htm", "html", "ps", "rtf", "txt"}},
        };
        FormatTable table;
        for (const Row& row : rows) {
            for (const char* extension : row.extensions) {
                // emplace keeps the entry already present, so an extension listed in two rows
                // would silently take its settings from the earlier one.
                table.emplace(extension, FormatInfo{row.category, row.level, row.checker,
                                                    row.flavour, row.mediaProbe});
            }
        }
        return table;
    }();
    return formats;
}

}  // namespace

// The match is exact: "jpg" gives image, level 1, Checker::Jpeg with the media probe on, while
// "JPG" or ".jpg" finds nothing. On a miss info is left untouched, so read it only after true.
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
    // The hash map iterates in no specified order; sorting makes the result the same on each call.
    std::sort(keys.begin(), keys.end());
    return keys;
}

}  // namespace qe_repair_report
