/*
 * Checks the table that maps a file extension to its category, level, checker, package flavour and
 * media probe flag. The first test compares the registry with an independent list in both
 * directions, so an added, dropped or moved format fails. The others cover keys that must be
 * refused and the dispatch fields, partly by sample rows and partly by rules that run over every
 * supported extension.
 */
#include "FormatRegistry.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace qe_repair_report {
namespace {

// One group of extensions that share a category and a level.
struct FormatRow {
    const char* category;
    int32_t level;
    const char* extensions;  // space-separated
};

// The whole table as the application's format support promises it.
const FormatRow kFormats[] = {
    {"video", 1, "3g2 3gp avi insv m4v mkv mov mp4 webm"},
    {"video", 0, "asf flv klv m2ts mpeg mpg mts mxf rm rmvb rsv swf ts wmv"},
    {"image", 1, "avif bmp gif heic jpeg jpg png svg tif tiff webp"},
    {"image", 0, "arw cr2 cr3 crw dng erf jxl nef orf pef psb psd raf raw sr2 srw"},
    {"document", 1,
     "ai cfb doc docm docx dotm epub key numbers pages pdf potm ppt pptm pptx xls xlsm xlsx xltm "
     "zip"},
    {"document", 0, "eml htm html hwp ps rtf txt"},
};

TEST(FormatRegistry, HoldsExactlyTheSeventySevenFormats)
{
    std::set<std::string> expected;
    for (const FormatRow& row : kFormats) {
        // Splitting is on whitespace. Where a list spans several string literals, each but the
        // last needs a trailing space, or two extensions would fuse into one, such as xltmzip.
        std::istringstream words(row.extensions);
        for (std::string extension; words >> extension;) {
            expected.insert(extension);
            FormatInfo info;
            ASSERT_TRUE(LookupFormat(extension, info)) << extension;
            EXPECT_EQ(info.category, row.category) << extension;
            EXPECT_EQ(info.level, row.level) << extension;
        }
    }
    // The set drops repeats, so an extension listed twice above would lower the count. The rows
    // add up to 23 video, 27 image and 27 document formats.
    EXPECT_EQ(expected.size(), 77u);
    // The lookups above prove that no listed format is missing; this comparison also catches
    // extensions the registry holds beyond the list.
    const std::vector<std::string> keys = SupportedExtensions();
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), expected);
}

TEST(FormatRegistry, RejectsAudioUnknownEmptyAndUpperCaseAndLeavesInfoAlone)
{
    // The lookup neither folds case, strips a dot nor trims spaces. Callers have to pass a bare
    // lower-case extension.
    for (const char* extension : {"mp3", "wav", "m4a", "gz", "", "JPG", "Mp4", ".mp4", "mp4 "}) {
        // Filled in beforehand, so a failed lookup that overwrote or cleared the caller's record
        // would show.
        FormatInfo info{"untouched", 7};
        EXPECT_FALSE(LookupFormat(extension, info)) << '"' << extension << '"';
        EXPECT_EQ(info.category, "untouched");
        EXPECT_EQ(info.level, 7);
    }
}

// The row decides the dispatch: every picture and video but an SVG goes on to the media probe,
// and only packages carry a flavour.
TEST(FormatRegistry, RowsNameTheirCheckerAndWhetherTheMediaProbeFollows)
{
    struct Expected {
        const char* extension;
        Checker checker;
        PackageFlavour flavour;
    };
    const Expected rows[] = {
        {"mp4", Checker::IsoMedia, PackageFlavour::None},
        {"insv", Checker::IsoMedia, PackageFlavour::None},
        {"avi", Checker::Avi, PackageFlavour::None},
        {"webm", Checker::Matroska, PackageFlavour::None},
        {"ts", Checker::Signature, PackageFlavour::None},
        {"png", Checker::Png, PackageFlavour::None},
        {"jpeg", Checker::Jpeg, PackageFlavour::None},
        {"webp", Checker::Webp, PackageFlavour::None},
        {"docm", Checker::Package, PackageFlavour::Word},
        {"xltm", Checker::Package, PackageFlavour::Spreadsheet},
        {"potm", Checker::Package, PackageFlavour::Presentation},
        {"zip", Checker::Package, PackageFlavour::Plain},
        {"epub", Checker::Package, PackageFlavour::Epub},
        {"numbers", Checker::Package, PackageFlavour::IWork},
        {"hwp", Checker::CompoundFile, PackageFlavour::None},
        {"pdf", Checker::Pdf, PackageFlavour::None},
        {"ai", Checker::PdfInside, PackageFlavour::None},
        {"rtf", Checker::Signature, PackageFlavour::None},
    };
    for (const Expected& row : rows) {
        FormatInfo info;
        ASSERT_TRUE(LookupFormat(row.extension, info)) << row.extension;
        EXPECT_EQ(info.checker, row.checker) << row.extension;
        EXPECT_EQ(info.flavour, row.flavour) << row.extension;
    }
    for (const std::string& extension : SupportedExtensions()) {
        FormatInfo info;
        ASSERT_TRUE(LookupFormat(extension, info));
        // For example png expects a probe, while svg and pdf do not.
        EXPECT_EQ(info.mediaProbe, info.category != "document" && extension != "svg") << extension;
        // This holds in both directions: a Package row without a flavour fails, and so does a
        // flavour on any other checker. The hwp row, a CompoundFile, therefore has None.
        EXPECT_EQ(info.flavour != PackageFlavour::None, info.checker == Checker::Package)
            << extension;
    }
}

}  // namespace
}  // namespace qe_repair_report
