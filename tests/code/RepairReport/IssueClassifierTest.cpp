/*
 * Pins how an evidence code becomes a finding. ClassifyEvidence is tested first: video and image
 * codes go through exact tables that ignore the hint, while documents take their issue type from
 * the hint. AddFinding is then tested on an Analysis, whose fileType selects the category. It
 * merges evidence that shares a public code into one finding and turns evidence it cannot classify
 * into a note. The order of calls matters, since findings, evidence and notes are expected in the
 * order they first arrived.
 */
#include "IssueClassifier.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace qe_repair_report {
namespace {

using D = Dimension;

// One expected table entry: the first two fields are the input, the rest is what ClassifyEvidence
// must return for it.
struct Row {
    const char* category;
    const char* evidence;
    const char* issueType;
    // Several evidence codes may share one public code, for instance png.iend.missing and
    // png.iend.size_invalid. AddFinding merges such codes into a single finding.
    const char* publicCode;
    Dimension dimension;
    // Belongs to the evidence and not to the issue type: under stream_incomplete, file.empty has 0
    // and isobmff.mdat.missing has 1.
    int32_t kind;
    // The same for all rows of one issue type within a category, so a new row has to take the
    // number its issue type already has. Numbers are separate per category: content_damaged is 8
    // for video, and pixel_data_damaged is 4 for images.
    uint32_t order;
};

// Every evidence code the video and image checks report, and where it must land.
const Row kRows[] = {
    {"video", "file.empty", "stream_incomplete", "video.stream.empty", D::Content, 0, 7},
    {"video", "format.signature.invalid", "header_corrupt", "video.header.signature_invalid", D::Header, 0, 1},
    {"video", "isobmff.ftyp.missing", "header_corrupt", "video.header.ftyp_missing", D::Header, 0, 1},
    {"video", "avi.riff.header_invalid", "header_corrupt", "video.header.riff_invalid", D::Header, 0, 1},
    {"video", "matroska.ebml.header_missing", "header_corrupt", "video.header.ebml_missing", D::Header, 0, 1},
    {"video", "isobmff.box.invalid_size", "container_corrupt", "video.container.box_size_invalid", D::Structure, 1, 2},
    {"video", "isobmff.no_valid_boxes", "container_corrupt", "video.container.boxes_missing", D::Structure, 1, 2},
    {"video", "isobmff.movie_metadata.missing", "container_corrupt", "video.container.movie_metadata_missing", D::Structure, 1, 2},
    {"video", "avi.movi.missing", "container_corrupt", "video.container.movi_missing", D::Structure, 1, 2},
    {"video", "matroska.element.boundary_invalid", "container_corrupt", "video.container.ebml_boundary_invalid", D::Structure, 1, 2},
    {"video", "matroska.segment_or_tracks_missing", "container_corrupt", "video.container.segment_or_tracks_missing", D::Structure, 1, 2},
    {"video", "isobmff.sample_table.missing", "index_corrupt", "video.index.sample_table_missing", D::Structure, 1, 3},
    {"video", "isobmff.sample_table.truncated", "index_corrupt", "video.index.sample_table_truncated", D::Structure, 1, 3},
    {"video", "isobmff.sample_table.invalid_chunk_offset", "index_corrupt", "video.index.chunk_offset_invalid", D::Structure, 1, 3},
    {"video", "avi.index.not_found", "index_corrupt", "video.index.avi_index_missing", D::Structure, 1, 3},
    {"video", "ffmpeg.index.random_access_failed", "index_corrupt", "video.index.random_access_failed", D::Structure, 1, 3},
    {"video", "ffmpeg.video_stream.missing", "track_corrupt", "video.track.video_missing", D::Structure, 1, 4},
    {"video", "ffmpeg.video_track.missing", "track_corrupt", "video.track.video_missing", D::Structure, 1, 4},
    {"video", "ffmpeg.video_track.parameters_invalid", "track_corrupt", "video.track.video_parameters_invalid", D::Structure, 1, 4},
    {"video", "ffmpeg.audio_track.parameters_invalid", "track_corrupt", "video.track.audio_parameters_invalid", D::Structure, 1, 4},
    {"video", "ffmpeg.stream_info.invalid", "track_corrupt", "video.track.stream_info_invalid", D::Structure, 1, 4},
    {"video", "ffmpeg.timeline.dts_regression", "timeline_corrupt", "video.timeline.dts_regression", D::Content, 2, 5},
    {"video", "ffmpeg.timeline.packet_duration_invalid", "timeline_corrupt", "video.timeline.packet_duration_invalid", D::Content, 2, 5},
    {"video", "ffmpeg.timeline.timestamps_missing", "timeline_corrupt", "video.timeline.timestamps_missing", D::Content, 2, 5},
    {"video", "ffmpeg.timeline.audio_video_desync", "timeline_corrupt", "video.timeline.audio_video_desync", D::Content, 2, 5},
    {"video", "ffmpeg.decoder.open_failed", "codec_parameters_corrupt", "video.codec.parameters_invalid", D::Structure, 1, 6},
    {"video", "isobmff.mdat.missing", "stream_incomplete", "video.stream.media_data_missing", D::Content, 1, 7},
    {"video", "avi.riff.size_out_of_range", "stream_incomplete", "video.stream.riff_truncated", D::Content, 1, 7},
    {"video", "avi.chunk.size_out_of_range", "stream_incomplete", "video.stream.chunk_truncated", D::Content, 1, 7},
    {"video", "matroska.cluster.missing", "stream_incomplete", "video.stream.cluster_missing", D::Content, 1, 7},
    {"video", "ffmpeg.sample.decode_incomplete", "content_damaged", "video.frame.decode_failed", D::Content, 2, 8},
    {"video", "ffmpeg.sample.keyframe_random_access_failed", "content_damaged", "video.keyframe.random_access_failed", D::Content, 2, 8},
    {"video", "mpegts.sync_byte.cadence_invalid", "content_damaged", "video.stream.sync_cadence_invalid", D::Content, 0, 8},

    {"image", "file.empty", "data_incomplete", "image.data.empty", D::Content, 0, 3},
    {"image", "format.signature.invalid", "header_corrupt", "image.header.signature_invalid", D::Header, 0, 1},
    {"image", "png.signature.invalid", "header_corrupt", "image.header.signature_invalid", D::Header, 0, 1},
    {"image", "png.ihdr.missing", "header_corrupt", "image.header.ihdr_missing", D::Header, 0, 1},
    {"image", "jpeg.soi.invalid", "header_corrupt", "image.header.soi_invalid", D::Header, 0, 1},
    {"image", "png.ihdr.order_or_size_invalid", "structure_corrupt", "image.structure.ihdr_invalid", D::Structure, 1, 2},
    {"image", "png.plte.after_idat", "structure_corrupt", "image.structure.palette_order_invalid", D::Structure, 1, 2},
    {"image", "png.trailing_data.after_iend", "structure_corrupt", "image.structure.trailing_data", D::Structure, 1, 2},
    {"image", "tiff.ifd.offset_out_of_range", "structure_corrupt", "image.structure.ifd_offset_invalid", D::Structure, 1, 2},
    {"image", "png.chunk.truncated", "data_incomplete", "image.data.png_chunk_truncated", D::Content, 1, 3},
    {"image", "png.idat.missing", "data_incomplete", "image.data.idat_missing", D::Content, 1, 3},
    {"image", "png.idat.not_consecutive", "data_incomplete", "image.data.idat_not_consecutive", D::Content, 1, 3},
    {"image", "png.iend.missing", "data_incomplete", "image.data.png_end_invalid", D::Content, 1, 3},
    {"image", "png.iend.size_invalid", "data_incomplete", "image.data.png_end_invalid", D::Content, 1, 3},
    {"image", "jpeg.segment.truncated", "data_incomplete", "image.data.jpeg_segment_truncated", D::Content, 1, 3},
    {"image", "jpeg.eoi.missing", "data_incomplete", "image.data.jpeg_end_missing", D::Content, 1, 3},
    {"image", "gif.trailer.missing", "data_incomplete", "image.data.gif_trailer_missing", D::Content, 1, 3},
    {"image", "bmp.declared_size.out_of_range", "data_incomplete", "image.data.bmp_size_out_of_range", D::Content, 1, 3},
    {"image", "png.chunk.crc_mismatch", "pixel_data_damaged", "image.pixel.crc_mismatch", D::Content, 1, 4},
    {"image", "jpeg.sos.missing", "pixel_data_damaged", "image.pixel.scan_data_missing", D::Content, 1, 4},
    {"image", "ffmpeg.sample.decode_incomplete", "pixel_data_damaged", "image.pixel.decode_failed", D::Content, 2, 4},
    {"image", "png.ihdr.dimensions_invalid", "encoding_parameters_corrupt", "image.encoding.dimensions_invalid", D::Structure, 1, 5},
    {"image", "png.ihdr.color_format_invalid", "encoding_parameters_corrupt", "image.encoding.color_format_invalid", D::Structure, 1, 5},
    {"image", "jpeg.sof.missing", "encoding_parameters_corrupt", "image.encoding.frame_parameters_missing", D::Structure, 1, 5},
    {"image", "jpeg.sof.parameters_invalid", "encoding_parameters_corrupt", "image.encoding.parameters_invalid", D::Structure, 1, 5},
    {"image", "ffmpeg.decoder.open_failed", "encoding_parameters_corrupt", "image.encoding.parameters_invalid", D::Structure, 1, 5},
    {"image", "png.color_profile.conflicting_chunks", "color_profile_corrupt", "image.color.profile_conflict", D::Metadata, 1, 6},
    {"image", "jpeg.icc.segment_sequence_incomplete", "color_profile_corrupt", "image.color.icc_segments_incomplete", D::Metadata, 1, 6},
    {"image", "jpeg.exif.ifd1_thumbnail_invalid", "metadata_corrupt", "image.metadata.thumbnail_reference_invalid", D::Metadata, 1, 7},
};

// Runs the test body once for each entry of kRows, so one wrong mapping fails under its own name
// and does not hide the others.
class EvidenceRow : public ::testing::TestWithParam<Row> {};

TEST_P(EvidenceRow, LandsOnItsRowWhateverTheHint)
{
    const Row& row = GetParam();
    // An empty hint, one that is not an issue type of these tables and one that is: none of them
    // may change the result, because for video and image the evidence alone decides.
    for (const char* hint : {"", "index_damaged", "header_corrupt"}) {
        const Classification c = ClassifyEvidence(row.category, hint, row.evidence);
        // On a mismatch the remaining fields say nothing useful, so this hint loop stops here.
        ASSERT_TRUE(c.matched) << row.evidence;
        EXPECT_EQ(c.issueType, row.issueType);
        EXPECT_EQ(c.publicCode, row.publicCode);
        EXPECT_EQ(c.dimension, row.dimension);
        EXPECT_EQ(c.kind, row.kind);
        EXPECT_EQ(c.order, row.order);
    }
    // The tables are exact: case and extra characters never match, nor another category.
    std::string upper = row.evidence;
    // Turns the first letter into upper case by ASCII arithmetic, so file.empty becomes
    // File.empty. This works only while every evidence code in kRows starts with a lower-case
    // letter.
    upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
    EXPECT_FALSE(ClassifyEvidence(row.category, "", upper).matched);
    EXPECT_FALSE(ClassifyEvidence(row.category, "", std::string(row.evidence) + " ").matched);
    // The hint given here is a usable one, which shows that a hint does not rescue an unknown
    // category. Category names are case-sensitive too.
    EXPECT_FALSE(ClassifyEvidence("audio", "header_corrupt", row.evidence).matched);
    EXPECT_FALSE(ClassifyEvidence("Video", "header_corrupt", row.evidence).matched);
}

// The category goes into the test name because codes such as file.empty occur for both video and
// image, and GoogleTest requires unique names.
INSTANTIATE_TEST_SUITE_P(Tables, EvidenceRow, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             std::string name = std::string(info.param.category) + "_" +
                                                info.param.evidence;
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, so video_file.empty becomes video_file_empty. The
                             // cast matters because isalnum is undefined for negative char values.
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             }
                             return name;
                         });

TEST(ClassifyEvidence, CrossCategoryCodesDoNotMatch)
{
    // These codes are valid in the other category, so a single table shared by both would wrongly
    // match them. An empty category matches nothing, even with a hint.
    EXPECT_FALSE(ClassifyEvidence("image", "", "ffmpeg.video_stream.missing").matched);
    EXPECT_FALSE(ClassifyEvidence("video", "", "png.chunk.crc_mismatch").matched);
    EXPECT_FALSE(ClassifyEvidence("", "header_corrupt", "file.empty").matched);
}

// One document example. It has no expected issue type or public code, because the test derives
// both from the hint.
struct DocumentCase {
    const char* name;
    const char* hint;
    const char* evidence;
    Dimension dimension;
    int32_t kind;
};

// The hint sets the dimension: header_corrupt gives Header, content_damaged and sheet_missing give
// Content, and structure_corrupt or an unknown hint gives Structure. The evidence can change the
// kind: under structure_corrupt, file.empty gives 0 while a missing central directory gives 1. The
// last row guards the text codes: textual.thing shares their first letters but not the dot, and
// keeps kind 1.
const DocumentCase kDocumentCases[] = {
    {"header_empty", "header_corrupt", "file.empty", D::Header, 0},
    {"structure_empty", "structure_corrupt", "file.empty", D::Structure, 0},
    {"structure_signature", "structure_corrupt", "format.signature.invalid", D::Structure, 0},
    {"content_text", "content_damaged", "text.binary_nul_sequence.observed", D::Content, 0},
    {"content_page", "content_damaged", "pdfium.page.load_failed", D::Content, 2},
    {"sheet", "sheet_missing", "xlsx.sheet.missing", D::Content, 1},
    {"header_other", "header_corrupt", "pdf.header.missing", D::Header, 0},
    {"structure_other", "structure_corrupt", "zip.central_directory.eocd_missing", D::Structure, 1},
    {"unknown_hint", "index_damaged", "anything", D::Structure, 1},
    {"text_prefix_only", "structure_corrupt", "textual.thing", D::Structure, 1},
};

class DocumentRule : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(DocumentRule, IssueTypeIsTheHint)
{
    const DocumentCase& test = GetParam();
    const Classification c = ClassifyEvidence("document", test.hint, test.evidence);
    ASSERT_TRUE(c.matched);
    // The hint is passed through unchanged, even an unknown one such as index_damaged.
    EXPECT_EQ(c.issueType, test.hint);
    // For the hint header_corrupt this expects document.header_corrupt. Documents thus get one
    // public code per hint, whatever the evidence.
    EXPECT_EQ(c.publicCode, std::string("document.") + test.hint);
    EXPECT_EQ(c.dimension, test.dimension);
    EXPECT_EQ(c.kind, test.kind);
    // Documents share one fixed order value, far above the 1 to 8 used in the video and image
    // tables.
    EXPECT_EQ(c.order, 50u);
}

INSTANTIATE_TEST_SUITE_P(Cases, DocumentRule, ::testing::ValuesIn(kDocumentCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Builds an empty analysis. The file type is set before any finding is added, because AddFinding
// classifies the evidence by it.
Analysis AnalysisOf(const char* fileType)
{
    Analysis analysis;
    analysis.fileType = fileType;
    return analysis;
}

// The strongest report comes second and a weaker one last, so the test tells keeping the maximum
// apart from keeping the first or the latest value. Confidence and severity must never fall.
TEST(AddFinding, RepeatedEvidenceMergesAndRaisesConfidenceAndSeverity)
{
    Analysis analysis = AnalysisOf("video");
    AddFinding(analysis, "header_corrupt", Confidence::Medium, Severity::Major,
               "isobmff.ftyp.missing");
    AddFinding(analysis, "header_corrupt", Confidence::High, Severity::Critical,
               "isobmff.ftyp.missing");
    AddFinding(analysis, "header_corrupt", Confidence::Low, Severity::Minor,
               "isobmff.ftyp.missing");
    // A fatal check, since the next line takes element 0 and that would be undefined on an empty
    // vector.
    ASSERT_EQ(analysis.findings.size(), 1u);
    const Finding& f = analysis.findings[0];
    EXPECT_EQ(f.publicCode, "video.header.ftyp_missing");
    // The same code arrived three times but is stored once.
    EXPECT_EQ(f.evidence, std::vector<std::string>{"isobmff.ftyp.missing"});
    EXPECT_EQ(f.confidence, Confidence::High);
    EXPECT_EQ(f.severity, Severity::Critical);
    EXPECT_TRUE(analysis.notes.empty());
}

TEST(AddFinding, CodesSharingAPublicCodeLandInOneFindingInArrivalOrder)
{
    Analysis analysis = AnalysisOf("video");
    // The hint "track" is not a real issue type; for video it plays no part in the mapping.
    AddFinding(analysis, "track", Confidence::High, Severity::Major, "ffmpeg.video_stream.missing");
    AddFinding(analysis, "track", Confidence::High, Severity::Major, "ffmpeg.video_track.missing");
    ASSERT_EQ(analysis.findings.size(), 1u);
    EXPECT_EQ(analysis.findings[0].publicCode, "video.track.video_missing");
    // The extra parentheses keep the preprocessor from splitting the macro arguments at the comma
    // inside the braces.
    EXPECT_EQ(analysis.findings[0].evidence,
              (std::vector<std::string>{"ffmpeg.video_stream.missing",
                                        "ffmpeg.video_track.missing"}));
}

// Findings are keyed by public code and not by issue type. The first two codes are both
// header_corrupt, yet they give two findings.
TEST(AddFinding, DistinctPublicCodesOfOneIssueTypeStayApartInFirstSeenOrder)
{
    Analysis analysis = AnalysisOf("video");
    AddFinding(analysis, "x", Confidence::Medium, Severity::Major, "format.signature.invalid");
    AddFinding(analysis, "x", Confidence::High, Severity::Critical, "isobmff.ftyp.missing");
    AddFinding(analysis, "x", Confidence::High, Severity::Critical, "avi.movi.missing");
    ASSERT_EQ(analysis.findings.size(), 3u);
    EXPECT_EQ(analysis.findings[0].publicCode, "video.header.signature_invalid");
    EXPECT_EQ(analysis.findings[1].publicCode, "video.header.ftyp_missing");
    EXPECT_EQ(analysis.findings[2].publicCode, "video.container.movi_missing");
}

TEST(AddFinding, UnmappedEvidenceBecomesOneNote)
{
    Analysis analysis = AnalysisOf("image");
    // This code maps for video but not for images, so it cannot become a finding here. It must not
    // vanish either: it is kept as a note, and repeating it adds no second one.
    AddFinding(analysis, "track", Confidence::High, Severity::Major, "ffmpeg.video_stream.missing");
    AddFinding(analysis, "track", Confidence::High, Severity::Major, "ffmpeg.video_stream.missing");
    EXPECT_TRUE(analysis.findings.empty());
    EXPECT_EQ(analysis.notes, std::vector<std::string>{
                                  "classification.unmapped_reason:ffmpeg.video_stream.missing"});
}

// Null and empty are treated alike for both strings. Without a hint a document has no issue type,
// so its evidence goes into the notes. Without evidence there is nothing to record, and even a
// valid hint leaves no trace.
TEST(AddFinding, DocumentWithoutHintIsNotedAndNullOrEmptyEvidenceIsIgnored)
{
    Analysis analysis = AnalysisOf("document");
    AddFinding(analysis, nullptr, Confidence::High, Severity::Major, "pdf.eof.missing");
    AddFinding(analysis, "", Confidence::High, Severity::Major, "zip.thing");
    AddFinding(analysis, "header_corrupt", Confidence::High, Severity::Major, nullptr);
    AddFinding(analysis, "header_corrupt", Confidence::High, Severity::Major, "");
    EXPECT_TRUE(analysis.findings.empty());
    EXPECT_EQ(analysis.notes,
              (std::vector<std::string>{"classification.unmapped_reason:pdf.eof.missing",
                                        "classification.unmapped_reason:zip.thing"}));
}

// All three calls use the hint content_damaged and so share one public code, although their kinds
// differ.
TEST(AddFinding, DocumentKindRisesToTheHighestAndDimensionStays)
{
    Analysis analysis = AnalysisOf("document");
    AddFinding(analysis, "content_damaged", Confidence::Low, Severity::Minor,
               "text.binary_nul_sequence.observed");
    // Read before the second call to show that the 2 below is a rise from 0. Using at() throws on
    // an empty vector, so a missing finding fails the test without undefined behaviour.
    EXPECT_EQ(analysis.findings.at(0).kind, 0);
    AddFinding(analysis, "content_damaged", Confidence::Medium, Severity::Major,
               "pdfium.page.load_failed");
    // Repeats the first evidence with its lower kind. The finding has to stay at 2, and the code
    // must not be listed again.
    AddFinding(analysis, "content_damaged", Confidence::Low, Severity::Minor,
               "text.binary_nul_sequence.observed");
    ASSERT_EQ(analysis.findings.size(), 1u);
    const Finding& f = analysis.findings[0];
    EXPECT_EQ(f.kind, 2);
    EXPECT_EQ(f.dimension, Dimension::Content);
    // Confidence and severity stay at the values from the second call, the higher of those given.
    EXPECT_EQ(f.confidence, Confidence::Medium);
    EXPECT_EQ(f.severity, Severity::Major);
    EXPECT_EQ(f.evidence, (std::vector<std::string>{"text.binary_nul_sequence.observed",
                                                    "pdfium.page.load_failed"}));
}

}  // namespace
}  // namespace qe_repair_report
