/*
 * Turns an evidence code into a classified finding and keeps the findings of one Analysis free of
 * duplicates. AddFinding classifies by the analysis's file type, then notes an unmapped code,
 * merges into an existing finding or appends a new one. Video and image codes are looked up in two
 * fixed tables, while document codes are classified from the hint by rules. The caller's Analysis
 * is the only state changed, and its fileType must be set before the first finding, or the codes
 * end up as notes.
 */
#include "IssueClassifier.h"

#include <algorithm>

namespace qe_repair_report {
namespace {

// One evidence code and what it becomes. Rows with the same issue type and public code end up in
// one finding, and merging leaves the dimension alone, so such rows must agree on it.
struct Row {
    std::string_view evidence;
    std::string_view issueType;
    std::string_view publicCode;
    Dimension dimension;
    int32_t kind;
    uint32_t order;
};

constexpr Dimension H = Dimension::Header;
constexpr Dimension S = Dimension::Structure;
constexpr Dimension C = Dimension::Content;
constexpr Dimension M = Dimension::Metadata;

// Issue type and public code may repeat: ffmpeg.video_stream.missing and
// ffmpeg.video_track.missing both become video.track.video_missing, so reporting both gives one
// finding with two evidence entries. A code without a row here is reduced to a note for videos,
// even if the image table has it.
constexpr Row kVideoRows[] = {
    {"file.empty", "stream_incomplete", "video.stream.empty", C, 0, 7},
    {"format.signature.invalid", "header_corrupt", "video.header.signature_invalid", H, 0, 1},
    {"isobmff.ftyp.missing", "header_corrupt", "video.header.ftyp_missing", H, 0, 1},
    {"avi.riff.header_invalid", "header_corrupt", "video.header.riff_invalid", H, 0, 1},
    {"matroska.ebml.header_missing", "header_corrupt", "video.header.ebml_missing", H, 0, 1},
    {"isobmff.box.invalid_size", "container_corrupt", "video.container.box_size_invalid", S, 1, 2},
    {"isobmff.no_valid_boxes", "container_corrupt", "video.container.boxes_missing", S, 1, 2},
    {"isobmff.movie_metadata.missing", "container_corrupt",
     "video.container.movie_metadata_missing", S, 1, 2},
    {"avi.movi.missing", "container_corrupt", "video.container.movi_missing", S, 1, 2},
    {"matroska.element.boundary_invalid", "container_corrupt",
     "video.container.ebml_boundary_invalid", S, 1, 2},
    {"matroska.segment_or_tracks_missing", "container_corrupt",
     "video.container.segment_or_tracks_missing", S, 1, 2},
    {"isobmff.sample_table.missing", "index_corrupt", "video.index.sample_table_missing", S, 1, 3},
    {"isobmff.sample_table.truncated", "index_corrupt", "video.index.sample_table_truncated", S, 1,
     3},
    {"isobmff.sample_table.invalid_chunk_offset", "index_corrupt",
     "video.index.chunk_offset_invalid", S, 1, 3},
    {"avi.index.not_found", "index_corrupt", "video.index.avi_index_missing", S, 1, 3},
    {"ffmpeg.index.random_access_failed", "index_corrupt", "video.index.random_access_failed", S,
     1, 3},
    {"ffmpeg.video_stream.missing", "track_corrupt", "video.track.video_missing", S, 1, 4},
    {"ffmpeg.video_track.missing", "track_corrupt", "video.track.video_missing", S, 1, 4},
    {"ffmpeg.video_track.parameters_invalid", "track_corrupt",
     "video.track.video_parameters_invalid", S, 1, 4},
    {"ffmpeg.audio_track.parameters_invalid", "track_corrupt",
     "video.track.audio_parameters_invalid", S, 1, 4},
    {"ffmpeg.stream_info.invalid", "track_corrupt", "video.track.stream_info_invalid", S, 1, 4},
    {"ffmpeg.timeline.dts_regression", "timeline_corrupt", "video.timeline.dts_regression", C, 2,
     5},
    {"ffmpeg.timeline.packet_duration_invalid", "timeline_corrupt",
     "video.timeline.packet_duration_invalid", C, 2, 5},
    {"ffmpeg.timeline.timestamps_missing", "timeline_corrupt",
     "video.timeline.timestamps_missing", C, 2, 5},
    {"ffmpeg.timeline.audio_video_desync", "timeline_corrupt",
     "video.timeline.audio_video_desync", C, 2, 5},
    {"ffmpeg.decoder.open_failed", "codec_parameters_corrupt", "video.codec.parameters_invalid", S,
     1, 6},
    {"isobmff.mdat.missing", "stream_incomplete", "video.stream.media_data_missing", C, 1, 7},
    {"avi.riff.size_out_of_range", "stream_incomplete", "video.stream.riff_truncated", C, 1, 7},
    {"avi.chunk.size_out_of_range", "stream_incomplete", "video.stream.chunk_truncated", C, 1, 7},
    {"matroska.cluster.missing", "stream_incomplete", "video.stream.cluster_missing", C, 1, 7},
    {"ffmpeg.sample.decode_incomplete", "content_damaged", "video.frame.decode_failed", C, 2, 8},
    {"ffmpeg.sample.keyframe_random_access_failed", "content_damaged",
     "video.keyframe.random_access_failed", C, 2, 8},
    {"mpegts.sync_byte.cadence_invalid", "content_damaged", "video.stream.sync_cadence_invalid", C,
     0, 8},
};

// The same code can mean something else than for videos: file.empty is data_incomplete here and
// stream_incomplete there. The issue type may also differ from the hint the check passed;
// png.ihdr.color_format_invalid arrives as color_space_corrupt and becomes
// encoding_parameters_corrupt.
constexpr Row kImageRows[] = {
    {"file.empty", "data_incomplete", "image.data.empty", C, 0, 3},
    {"format.signature.invalid", "header_corrupt", "image.header.signature_invalid", H, 0, 1},
    {"png.signature.invalid", "header_corrupt", "image.header.signature_invalid", H, 0, 1},
    {"png.ihdr.missing", "header_corrupt", "image.header.ihdr_missing", H, 0, 1},
    {"jpeg.soi.invalid", "header_corrupt", "image.header.soi_invalid", H, 0, 1},
    {"png.ihdr.order_or_size_invalid", "structure_corrupt", "image.structure.ihdr_invalid", S, 1,
     2},
    {"png.plte.after_idat", "structure_corrupt", "image.structure.palette_order_invalid", S, 1, 2},
    {"png.trailing_data.after_iend", "structure_corrupt", "image.structure.trailing_data", S, 1, 2},
    {"tiff.ifd.offset_out_of_range", "structure_corrupt", "image.structure.ifd_offset_invalid", S,
     1, 2},
    {"png.chunk.truncated", "data_incomplete", "image.data.png_chunk_truncated", C, 1, 3},
    {"png.idat.missing", "data_incomplete", "image.data.idat_missing", C, 1, 3},
    {"png.idat.not_consecutive", "data_incomplete", "image.data.idat_not_consecutive", C, 1, 3},
    {"png.iend.missing", "data_incomplete", "image.data.png_end_invalid", C, 1, 3},
    {"png.iend.size_invalid", "data_incomplete", "image.data.png_end_invalid", C, 1, 3},
    {"jpeg.segment.truncated", "data_incomplete", "image.data.jpeg_segment_truncated", C, 1, 3},
    {"jpeg.eoi.missing", "data_incomplete", "image.data.jpeg_end_missing", C, 1, 3},
    {"gif.trailer.missing", "data_incomplete", "image.data.gif_trailer_missing", C, 1, 3},
    {"webp.riff.size_out_of_range", "data_incomplete", "image.data.webp_riff_truncated", C, 1, 3},
    {"webp.chunk.truncated", "data_incomplete", "image.data.webp_chunk_truncated", C, 1, 3},
    {"bmp.declared_size.out_of_range", "data_incomplete", "image.data.bmp_size_out_of_range", C, 1,
     3},
    {"png.chunk.crc_mismatch", "pixel_data_damaged", "image.pixel.crc_mismatch", C, 1, 4},
    {"jpeg.sos.missing", "pixel_data_damaged", "image.pixel.scan_data_missing", C, 1, 4},
    {"ffmpeg.sample.decode_incomplete", "pixel_data_damaged", "image.pixel.decode_failed", C, 2, 4},
    {"png.ihdr.dimensions_invalid", "encoding_parameters_corrupt",
     "image.encoding.dimensions_invalid", S, 1, 5},
    {"png.ihdr.color_format_invalid", "encoding_parameters_corrupt",
     "image.encoding.color_format_invalid", S, 1, 5},
    {"jpeg.sof.missing", "encoding_parameters_corrupt", "image.encoding.frame_parameters_missing",
     S, 1, 5},
    {"jpeg.sof.parameters_invalid", "encoding_parameters_corrupt",
     "image.encoding.parameters_invalid", S, 1, 5},
    {"ffmpeg.decoder.open_failed", "encoding_parameters_corrupt",
     "image.encoding.parameters_invalid", S, 1, 5},
    {"png.color_profile.conflicting_chunks", "color_profile_corrupt",
     "image.color.profile_conflict", M, 1, 6},
    {"jpeg.icc.segment_sequence_incomplete", "color_profile_corrupt",
     "image.color.icc_segments_incomplete", M, 1, 6},
    {"jpeg.exif.ifd1_thumbnail_invalid", "metadata_corrupt",
     "image.metadata.thumbnail_reference_invalid", M, 1, 7},
};

// Every document finding ranks after the typed video and image issues.
constexpr uint32_t kDocumentOrder = 50;

template <size_t N>
Classification FromTable(const Row (&rows)[N], std::string_view evidence)
{
    // A linear search in which the first match wins, so a second row with the same evidence would
    // never be reached.
    for (const Row& row : rows) {
        if (row.evidence == evidence) {
            return Classification{true,          std::string(row.issueType),
                                  std::string(row.publicCode), row.dimension,
                                  row.kind,      row.order};
        }
    }
    return {};
}

// Accepts whatever hint it gets, so a misspelt one creates a new issue type and public code
// instead of an unmapped note. For example hint content_damaged with evidence starting
// pdfium.page. gives document.content_damaged, dimension Content, kind 2 and order 50.
Classification ClassifyDocument(std::string_view hint, std::string_view evidence)
{
    Classification result;
    result.matched = true;
    result.issueType = std::string(hint);
    result.publicCode = "document." + std::string(hint);
    // The dimension depends on the hint alone. Since the hint is also the issue type, findings
    // that merge agree on it.
    if (hint == "header_corrupt")
        result.dimension = Dimension::Header;
    else if (hint == "content_damaged" || hint == "sheet_missing")
        result.dimension = Dimension::Content;
    else
        result.dimension = Dimension::Structure;

    // These tests come before the hint is considered: an empty file gets kind 0 whatever the hint,
    // and a pdfium.page. code gets 2 even under header_corrupt.
    if (evidence == "file.empty" || evidence == "format.signature.invalid" ||
        evidence.starts_with("text."))
        result.kind = 0;
    else if (evidence.starts_with("pdfium.page."))
        result.kind = 2;
    else
        result.kind = hint == "header_corrupt" ? 0 : 1;
    result.order = kDocumentOrder;
    return result;
}

}  // namespace

Classification ClassifyEvidence(std::string_view category, std::string_view hint,
                                std::string_view evidence)
{
    if (category == "video")
        return FromTable(kVideoRows, evidence);
    if (category == "image")
        return FromTable(kImageRows, evidence);
    // A document finding without a hint has no issue type to take, so it falls through to the
    // unmatched result.
    if (category == "document" && !hint.empty())
        return ClassifyDocument(hint, evidence);
    return {};
}

void AddFinding(Analysis& analysis, const char* hint, Confidence confidence, Severity severity,
                const char* evidence)
{
    // Has to come first, because the string_view built from the code below needs a non-null
    // pointer.
    if (evidence == nullptr || *evidence == '\0')
        return;
    const std::string_view code(evidence);
    // The category is the analysis's own file type, so the same code may classify differently from
    // file to file. A null hint is replaced because string_view cannot be made from null.
    Classification classification =
        ClassifyEvidence(analysis.fileType, hint != nullptr ? hint : "", code);

    if (!classification.matched) {
        std::string note = "classification.unmapped_reason:" + std::string(code);
        // One note per code, however often it occurs, for instance when several chunks of a file
        // repeat it.
        if (std::find(analysis.notes.begin(), analysis.notes.end(), note) == analysis.notes.end())
            analysis.notes.push_back(std::move(note));
        return;
    }

    // Both parts have to match: png.idat.missing and png.iend.missing share data_incomplete but
    // have different public codes, so they stay two findings.
    for (Finding& finding : analysis.findings) {
        if (finding.issueType != classification.issueType ||
            finding.publicCode != classification.publicCode)
            continue;
        // A file with many png.chunk.crc_mismatch chunks lists the code once.
        if (std::find(finding.evidence.begin(), finding.evidence.end(), code) ==
            finding.evidence.end())
            finding.evidence.emplace_back(code);
        // Each value is raised on its own, so the result may combine the confidence of one
        // observation with the severity of another: High with Minor and Medium with Major give
        // High with Major.
        finding.confidence = std::max(finding.confidence, confidence);
        finding.severity = std::max(finding.severity, severity);
        finding.kind = std::max(finding.kind, classification.kind);
        finding.order = std::min(finding.order, classification.order);
        return;
    }

    Finding finding;
    // The strings can be moved out because only dimension, kind and order are read from the
    // classification afterwards.
    finding.issueType = std::move(classification.issueType);
    finding.publicCode = std::move(classification.publicCode);
    finding.confidence = confidence;
    finding.severity = severity;
    finding.dimension = classification.dimension;
    finding.kind = classification.kind;
    finding.order = classification.order;
    finding.evidence.emplace_back(code);
    // Findings stand in the order they were first observed; the order field does not sort them
    // here.
    analysis.findings.push_back(std::move(finding));
}

}  // namespace qe_repair_report
