/*
 * Pins down what each repair issue type maps to: its raw string, its fault and result texts, and
 * its analytics code. The raw string depends on the type alone, while texts and code depend on the
 * type together with the kind of file. A table of chosen pairs checks exact values, and a sweep
 * over all types then checks which kinds have nothing and that no code is used twice.
 */
#include "Interface/RepairReportIssueType.h"

#include <gtest/gtest.h>

#include <QSet>

#include "Utilities/Localization.h"

namespace {

using T = RepairReportIssueType;

TEST(RepairReportIssueType, RawValuesRoundTripExactlyInDeclarationOrder)
{
    // The position in this list is compared with the position in allCases, so moving a type fails
    // the test even if every string is still right.
    const QStringList expected = {
        "header_corrupt",    "container_corrupt", "index_corrupt",       "track_corrupt",
        "timeline_corrupt",  "codec_parameters_corrupt", "stream_incomplete", "content_damaged",
        "metadata_corrupt",  "structure_corrupt", "data_incomplete",     "pixel_data_damaged",
        "encoding_parameters_corrupt", "color_profile_corrupt", "sheet_missing"};
    const auto& cases = RepairReportIssue::allCases();
    // ASSERT guards the loop: with more cases than strings, expected[i] would run past the end of
    // the list.
    ASSERT_EQ(cases.size(), 15);
    for (int i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(RepairReportIssue::rawValue(cases[i]), expected[i]);
        EXPECT_EQ(RepairReportIssue::fromRawValue(expected[i]), cases[i]);
    }
    // Parsing is exact. A different case, a trailing space and a null string give no type instead
    // of the nearest match.
    EXPECT_FALSE(RepairReportIssue::fromRawValue("Header_Corrupt"));
    EXPECT_FALSE(RepairReportIssue::fromRawValue("header_corrupt "));
    EXPECT_FALSE(RepairReportIssue::fromRawValue(QString()));
}

struct TextCase
{
    const char* name;
    T type;
    // The kind takes plain integers, which lets the table pass 99 as a kind that does not exist.
    RepairFileType kind;
    // A null fault means that the result text is absent too. A row with a fault therefore needs a
    // result, because the test uses both.
    const char* fault;  // nullptr: none
    const char* result; // nullptr: none
    const char* code;
};

class IssueTextTest : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(IssueTextTest, TextsAndAnalyticsCode)
{
    const TextCase& c = GetParam();
    const auto fault = RepairReportIssue::faultReasonText(c.type, c.kind);
    const auto result = RepairReportIssue::repairResultText(c.type, c.kind);
    if (c.fault) {
        ASSERT_TRUE(fault);
        // The expected text goes through the same localization as the actual one, so the rows hold
        // lookup keys and the test does not depend on the language in use.
        EXPECT_EQ(*fault, localizedString(c.fault));
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, localizedString(c.result));
    } else {
        EXPECT_FALSE(fault);
        EXPECT_FALSE(result);
    }
    // QString treats null and empty as equal, so a row with an empty code accepts either.
    EXPECT_EQ(RepairReportIssue::reportResultCodeGA(c.type, c.kind), QString::fromLatin1(c.code));
}

// The same type changes with the kind: headerCorrupt has code 1 for video, 11 for photos and 19
// for documents, and none for audio, VideoEnhance or kind 99. The rows without texts show that an
// unsupported pair gives nothing rather than the text of another kind.
INSTANTIATE_TEST_SUITE_P(
    Combinations, IssueTextTest,
    ::testing::Values(
        TextCase{"video_header", T::headerCorrupt, VideoRepair, "Corrupted video header", "Video header rebuilt", "1"},
        TextCase{"video_track", T::trackCorrupt, VideoRepair, "Audio/video track information issue detected",
                 "Audio/video track information restored", "4"},
        TextCase{"video_content", T::contentDamaged, VideoRepair, "Video content corruption detected",
                 "Video frames repaired", "8"},
        TextCase{"video_metadata", T::metadataCorrupt, VideoRepair, "Video metadata issue detected",
                 "Video metadata restored", "9"},
        TextCase{"video_sheet_missing", T::sheetMissing, VideoRepair, nullptr, nullptr, ""},
        TextCase{"video_pixel_data", T::pixelDataDamaged, VideoRepair, nullptr, nullptr, ""},
        TextCase{"image_header", T::headerCorrupt, PhotoRepair, "Corrupted image header", "Image header repaired", "11"},
        TextCase{"image_color_profile", T::colorProfileCorrupt, PhotoRepair, "Incorrect color space",
                 "Color space correction", "16"},
        TextCase{"image_metadata", T::metadataCorrupt, PhotoRepair, "Corrupted image metadata",
                 "Image metadata restored", "17"},
        TextCase{"image_index", T::indexCorrupt, PhotoRepair, nullptr, nullptr, ""},
        TextCase{"document_header", T::headerCorrupt, DocumentRepair, "Corrupted file header",
                 "File header refactored", "19"},
        TextCase{"document_content", T::contentDamaged, DocumentRepair, "Corrupted page content",
                 "Page content restored", "21"},
        TextCase{"document_sheet_missing", T::sheetMissing, DocumentRepair, "Worksheet missing",
                 "Worksheet restored", "22"},
        TextCase{"document_metadata", T::metadataCorrupt, DocumentRepair, nullptr, nullptr, ""},
        TextCase{"audio_header", T::headerCorrupt, AudioRepair, nullptr, nullptr, ""},
        TextCase{"page_kind_header", T::headerCorrupt, VideoEnhance, nullptr, nullptr, ""},
        TextCase{"unknown_kind", T::headerCorrupt, 99, nullptr, nullptr, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RepairReportIssueType, AudioAndPageKindsHaveNothingAndNoCodeIs10Or18)
{
    QStringList codes;
    for (T type : RepairReportIssue::allCases()) {
        for (RepairFileType kind : {2, 3, 4, 5, 7}) {
            EXPECT_FALSE(RepairReportIssue::faultReasonText(type, kind));
            EXPECT_TRUE(RepairReportIssue::reportResultCodeGA(type, kind).isEmpty());
        }
        // Fifteen types with these three kinds make 45 lookups. Pairs without a code add an empty
        // string, and those are removed before counting.
        for (RepairFileType kind : {0, 1, 6})
            codes << RepairReportIssue::reportResultCodeGA(type, kind);
    }
    codes.removeAll(QString());
    EXPECT_EQ(codes.size(), 20);
    EXPECT_FALSE(codes.contains("10"));
    EXPECT_FALSE(codes.contains("18"));
    // A set drops duplicates, so 20 here as well as in the list means that no two pairs share a
    // code.
    EXPECT_EQ(QSet<QString>(codes.begin(), codes.end()).size(), 20);
}

} // namespace
