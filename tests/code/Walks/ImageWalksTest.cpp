/*
 * Builds small PNG and JPEG byte strings by hand, runs AnalyzePng or AnalyzeJpeg over them and
 * compares the findings, notes and status left in the Analysis. The broad coverage sits in two
 * tables of WalkCase rows, where a row pairs one deliberate defect with the complete ordered list
 * of evidence it must yield. Separate tests then check ratings, files larger than the buffer, an
 * expired deadline, the Exif thumbnail verdict on its own, and images written to disk by a real
 * encoder. The tables are built from the chunk and segment constants above them at start-up, so
 * those constants must stay defined first.
 */
#include "ImageWalks.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ByteBuilder.h"
#include "MediaFixtures.h"
#include "../common/TempFolder.h"
#include "AnalysisStages.h"
#include "WalkTestSupport.h"

namespace qe_walk_tests {
namespace {

using namespace qe_fixtures;
using MediaFixtures::WriteImageFile;
using qe_repair_report::AnalyzeJpeg;
using qe_repair_report::AnalyzePng;
using qe_repair_report::ExifThumbnailInvalid;

struct WalkCase {
    std::string name;
    std::string bytes;
    std::vector<std::string> evidence;  // every finding's evidence, in finding order
};

// GoogleTest finds this overload by argument-dependent lookup and uses it in failure output, so a
// failing row shows its name and not its raw image bytes. It must stay in the namespace of
// WalkCase.
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

// The deadline defaults to one that is not meant to expire, so tests about structure can ignore
// time; the timeout test passes Expired() in its place.
Analysis RunPng(const std::string& bytes, const qe_repair_report::Deadline& deadline = Generous())
{
    Analysis analysis = FreshAnalysis("image", "png");
    // Passing bytes.size() as the file size tells the walk that the buffer holds the whole file.
    // The large-file tests bypass this helper because they need the two sizes to differ.
    AnalyzePng(AsSpan(bytes), bytes.size(), analysis, deadline);
    return analysis;
}

Analysis RunJpeg(const std::string& bytes, const qe_repair_report::Deadline& deadline = Generous())
{
    Analysis analysis = FreshAnalysis("image", "jpg");
    AnalyzeJpeg(AsSpan(bytes), bytes.size(), analysis, deadline);
    return analysis;
}

// --- PNG ------------------------------------------------------------------------------------

const std::string kIhdr = PngChunk("IHDR", IhdrData());
// The payload is not a valid zlib stream, yet rows using it are expected to be free of findings:
// the walk judges chunk structure and CRCs, not the compressed pixels.
const std::string kIdat = PngChunk("IDAT", "pixels");
const std::string kIend = PngChunk("IEND");

// Joins ready-made chunks behind the signature without adding or correcting anything, so a row
// controls chunk order, repetition and omission, including whether IEND is present.
std::string Png(std::initializer_list<std::string_view> chunks)
{
    std::string out = kPngSignature;
    for (const std::string_view c : chunks)
        out.append(c);
    return out;
}

// A PNG chunk ends with its four CRC bytes, so flipping the lowest bit of the last byte spoils the
// stored CRC while length, type and data stay intact. The chunk must not be empty, since back()
// needs a character.
std::string WithFlippedCrc(std::string chunk)
{
    chunk.back() = static_cast<char>(chunk.back() ^ 0x01);
    return chunk;
}

// A chunk header declaring length with only a few bytes after it.
std::string HostileChunk(uint32_t length)
{
    // This makes 16 bytes: 4 of length, 4 of type and 8 of filler. That is above the 12-byte
    // minimum for a chunk, so the header is read and the declared length gets tested. With
    // 0xFFFFFFF4, adding the 12 bytes of overhead gives 2^32, which a 32-bit sum would wrap to 0
    // and accept.
    return Bytes().be32(length).raw("IDAT").raw("abcdefgh");
}

// A row must list all evidence its bytes produce. A bad signature yields a single finding because
// the walk stops there. A truncated IDAT does not count as an IDAT seen, so png.idat.missing and
// png.iend.missing follow it. The cut offsets add up as 8 for the signature, 25 for the IHDR chunk
// (4 + 4 + 13 + 4), then the bytes kept of the next chunk: 16 are enough to read its header, 10
// are not.
const std::vector<WalkCase> kPngCases = {
    {"clean", MinimalPng(), {}},
    {"signature_only", kPngSignature, {"png.ihdr.missing", "png.idat.missing", "png.iend.missing"}},
    {"under_twenty_bytes", kPngSignature + std::string(11, '\0'),
     {"png.ihdr.missing", "png.idat.missing", "png.iend.missing"}},
    {"bad_signature", Patch(MinimalPng(), 1, "Q"), {"png.signature.invalid"}},
    {"seven_bytes", kPngSignature.substr(0, 7), {"png.signature.invalid"}},
    {"idat_split_by_text", Png({kIhdr, kIdat, PngChunk("tEXt", "k\0v"), kIdat, kIend}),
     {"png.idat.not_consecutive"}},
    {"two_idat_in_a_row", Png({kIhdr, kIdat, kIdat, kIend}), {}},
    {"trailing_byte", MinimalPng() + "x", {"png.trailing_data.after_iend"}},
    {"palette_depth_16", Png({PngChunk("IHDR", IhdrData(1, 1, 16, 3)), kIdat, kIend}),
     {"png.ihdr.color_format_invalid"}},
    {"gray_depth_16", Png({PngChunk("IHDR", IhdrData(1, 1, 16, 0)), kIdat, kIend}), {}},
    {"color_type_5", Png({PngChunk("IHDR", IhdrData(1, 1, 8, 5)), kIdat, kIend}),
     {"png.ihdr.color_format_invalid"}},
    {"width_zero", Png({PngChunk("IHDR", IhdrData(0, 1)), kIdat, kIend}),
     {"png.ihdr.dimensions_invalid"}},
    {"ihdr_length_12", Png({PngChunk("IHDR", IhdrData().substr(0, 12)), kIdat, kIend}),
     {"png.ihdr.order_or_size_invalid"}},
    {"ihdr_not_first", Png({PngChunk("tEXt", "a"), kIhdr, kIdat, kIend}),
     {"png.ihdr.order_or_size_invalid"}},
    {"ihdr_twice", Png({kIhdr, kIhdr, kIdat, kIend}), {"png.ihdr.order_or_size_invalid"}},
    {"crc_flipped", Png({kIhdr, WithFlippedCrc(kIdat), kIend}), {"png.chunk.crc_mismatch"}},
    {"palette_after_idat", Png({kIhdr, kIdat, PngChunk("PLTE", "abc"), kIend}),
     {"png.plte.after_idat"}},
    {"palette_before_idat", Png({kIhdr, PngChunk("PLTE", "abc"), kIdat, kIend}), {}},
    {"srgb_and_iccp", Png({kIhdr, PngChunk("sRGB", "\x01"), PngChunk("iCCP", "p"), kIdat, kIend}),
     {"png.color_profile.conflicting_chunks"}},
    {"iend_with_data", Png({kIhdr, kIdat, PngChunk("IEND", "x")}), {"png.iend.size_invalid"}},
    {"cut_inside_idat", MinimalPng().substr(0, 8 + 25 + 16),
     {"png.chunk.truncated", "png.idat.missing", "png.iend.missing"}},
    // Fewer than 12 bytes left: the loop ends without reading a chunk.
    {"cut_inside_chunk_header", MinimalPng().substr(0, 8 + 25 + 10),
     {"png.idat.missing", "png.iend.missing"}},
    {"no_iend", Png({kIhdr, kIdat}), {"png.iend.missing"}},
    {"length_ffffffff", Png({kIhdr, HostileChunk(0xFFFFFFFFu)}),
     {"png.chunk.truncated", "png.idat.missing", "png.iend.missing"}},
    {"length_fffffff4", Png({kIhdr, HostileChunk(0xFFFFFFF4u)}),
     {"png.chunk.truncated", "png.idat.missing", "png.iend.missing"}},
    // Chunks after IEND are not walked: the bytes are only trailing data.
    {"chunk_after_iend", MinimalPng() + kIdat, {"png.trailing_data.after_iend"}},
};

class PngWalkTable : public ::testing::TestWithParam<WalkCase> {};

TEST_P(PngWalkTable, Evidence)
{
    const Analysis analysis = RunPng(GetParam().bytes);
    // Comparing whole vectors makes an additional, absent or reordered finding fail the row, so
    // new checks in the walk may require updates to existing rows.
    EXPECT_EQ(EvidenceOf(analysis), GetParam().evidence);
    EXPECT_TRUE(analysis.notes.empty());
    // Damage to the image does not make the analysis partial: status tells whether the walk ran to
    // its end, and the findings tell what it saw.
    EXPECT_EQ(analysis.status, "complete");
}

// The row name becomes part of the test name, so it must be unique within the table and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Png, PngWalkTable, ::testing::ValuesIn(kPngCases),
                         [](const auto& info) { return info.param.name; });

TEST(PngWalk, FindingsCarryTheirRatings)
{
    // The evidence table ignores ratings, so these rows pin the issue type, confidence and
    // severity for a sample of the evidence strings.
    struct Row {
        std::string bytes;
        const char* evidence;
        const char* issueType;
        Confidence confidence;
        Severity severity;
    };
    const Row rows[] = {
        {MinimalPng() + "x", "png.trailing_data.after_iend", "structure_corrupt",
         Confidence::Medium, Severity::Minor},
        {Png({kIhdr, HostileChunk(0xFFFFFFFFu)}), "png.chunk.truncated", "data_incomplete",
         Confidence::High, Severity::Critical},
        {Png({kIhdr, WithFlippedCrc(kIdat), kIend}), "png.chunk.crc_mismatch",
         "pixel_data_damaged", Confidence::High, Severity::Major},
        {Png({PngChunk("IHDR", IhdrData(1, 1, 16, 3)), kIdat, kIend}),
         "png.ihdr.color_format_invalid", "encoding_parameters_corrupt", Confidence::High,
         Severity::Minor},
        {kPngSignature, "png.ihdr.missing", "header_corrupt", Confidence::High,
         Severity::Critical},
    };
    for (const Row& row : rows) {
        const Analysis analysis = RunPng(row.bytes);
        const Finding* f = FindingWith(analysis, row.evidence);
        // ASSERT ends the test here if the evidence was not reported; with EXPECT the lines below
        // would dereference a null pointer.
        ASSERT_NE(f, nullptr) << row.evidence;
        EXPECT_EQ(f->issueType, row.issueType) << row.evidence;
        EXPECT_EQ(f->confidence, row.confidence) << row.evidence;
        EXPECT_EQ(f->severity, row.severity) << row.evidence;
    }
}

// Above 16 MiB the buffer holds the file's two ends only: the signature is still tested, the
// walk is not.
TEST(PngWalk, FileLargerThanTheBufferGetsOnlyTheNote)
{
    const std::string bytes = MinimalPng();
    Analysis analysis = FreshAnalysis("image", "png", 0);
    // The file size is passed separately from the buffer, so a large file can be imitated with a
    // few bytes: 20u << 20 is 20,971,520, above the 16 MiB limit of 16,777,216.
    AnalyzePng(AsSpan(bytes), 20u << 20, analysis, Generous());
    EXPECT_TRUE(analysis.findings.empty());
    EXPECT_EQ(analysis.notes, std::vector<std::string>{"analysis.full_file_required_for_crc"});
    EXPECT_EQ(analysis.level, 1);

    Analysis damaged = FreshAnalysis("image", "png", 0);
    // These 16 bytes fail the signature test, which comes before the size check. The expected
    // result is therefore the finding alone, without the note about needing the full file.
    const std::string bad = "not a png at all";
    AnalyzePng(AsSpan(bad), 20u << 20, damaged, Generous());
    EXPECT_EQ(EvidenceOf(damaged), std::vector<std::string>{"png.signature.invalid"});
    EXPECT_TRUE(damaged.notes.empty());
}

// --- JPEG -----------------------------------------------------------------------------------

std::string Sof(uint16_t height, uint16_t width, uint8_t components)
{
    // 0xC0 is the baseline frame marker. Zero for width or components gives a well-formed segment
    // with impossible parameters, which separates bad values from a truncated segment.
    return JpegSegment(0xC0, SofPayload(height, width, components));
}

// The payload describes a scan of one component: count 1, component id 1, table selectors 0,
// spectral range 0 to 63 and approximation 0.
const std::string kSos = JpegSegment(0xDA, Bytes().u8(1).u8(1).u8(0).u8(0).u8(63).u8(0).str());
// The explicit length 8 is needed because the data contains a zero byte. FF 00 is an escaped FF
// data byte and FF D3 is a restart marker; both belong to the scan, so the walk must pass over
// them and still find the EOI behind.
const std::string kScan("\x11\x22\xFF\x00\x33\xFF\xD3\x44", 8);

// Adds the SOI marker but no EOI, so rows that want a complete file must append JpegMarker(0xD9)
// themselves.
std::string Jpeg(std::initializer_list<std::string_view> parts)
{
    std::string out = JpegMarker(0xD8);
    for (const std::string_view p : parts)
        out.append(p);
    return out;
}

// TIFF type 4 is a 32-bit LONG; with a count of 1 the value fits in the entry itself, so no offset
// to outside data is involved.
IfdEntry Long(uint16_t tag, uint32_t value) { return IfdEntry{tag, 4, 1, value}; }

// An Exif block whose IFD1 names a thumbnail at offset with length (both may be hostile).
std::string ExifWithThumbnail(uint32_t offset, uint32_t length, bool bigEndian = false)
{
    TiffBlock tiff;
    tiff.bigEndian = bigEndian;
    tiff.ifd0 = {Long(0x0112, 1)};
    tiff.withIfd1 = true;
    // Tags 0x0201 and 0x0202 are the thumbnail's offset and byte length, with the offset counted
    // from the start of the TIFF block, not of the JPEG file.
    tiff.ifd1 = {Long(0x0201, offset), Long(0x0202, length)};
    // The filler gives an honest thumbnail reference room to land: 50 + 20 ends at 70, inside the
    // block, while 50 + 500 ends at 550, past it.
    tiff.tail = std::string(64, '\xAB');
    return tiff.build();
}

// Valid Exif without a second directory has no thumbnail to judge: ExifThumbnailInvalid returns
// nullopt for it, and the walk reports nothing.
std::string ExifWithoutIfd1()
{
    TiffBlock tiff;
    tiff.ifd0 = {Long(0x0112, 1)};
    return tiff.build();
}

// A segment length counts its own two bytes, so 1 is impossible, and 50 promises 48 payload bytes
// where two exist. Either stops the walk, and markers not met by then are reported missing after
// the truncation. The last two rows fix how several Exif segments combine: a later block with a
// verdict replaces the earlier one, while a block without a verdict leaves it standing.
const std::vector<WalkCase> kJpegCases = {
    {"clean", MinimalJpeg(), {}},
    {"no_soi", "\xFF\xD9\xFF\xD8", {"jpeg.soi.invalid"}},
    {"two_bytes", "\xFF\xD8", {"jpeg.soi.invalid"}},
    {"no_eoi", MinimalJpeg({}, false), {"jpeg.eoi.missing"}},
    {"sof_width_zero", Jpeg({Sof(8, 0, 1), kSos, kScan, JpegMarker(0xD9)}),
     {"jpeg.sof.parameters_invalid"}},
    {"sof_no_components", Jpeg({Sof(8, 8, 0), kSos, kScan, JpegMarker(0xD9)}),
     {"jpeg.sof.parameters_invalid"}},
    {"sof_short_payload", Jpeg({JpegSegment(0xC2, "\x08\x00\x08\x00\x08"), kSos, kScan,
                                JpegMarker(0xD9)}),
     {"jpeg.sof.parameters_invalid"}},
    {"dht_is_not_a_frame", Jpeg({JpegSegment(0xC4, "\x00"), kSos, kScan, JpegMarker(0xD9)}),
     {"jpeg.sof.missing"}},
    {"no_sos", Jpeg({Sof(8, 8, 1), JpegMarker(0xD9)}), {"jpeg.sos.missing"}},
    {"segment_length_one", Jpeg({Bytes().u8(0xFF).u8(0xE0).be16(1).str()}),
     {"jpeg.segment.truncated", "jpeg.sof.missing", "jpeg.sos.missing", "jpeg.eoi.missing"}},
    {"segment_past_the_end",
     Jpeg({Sof(8, 8, 1), Bytes().u8(0xFF).u8(0xE0).be16(50).raw("ab").str()}),
     {"jpeg.segment.truncated", "jpeg.sos.missing", "jpeg.eoi.missing"}},
    {"length_field_cut", Jpeg({Sof(8, 8, 1), "\xFF\xE0\x00"}),
     {"jpeg.sos.missing", "jpeg.eoi.missing"}},
    {"fill_and_garbage_between_segments",
     Jpeg({"garbage\xFF\xFF\xFF", Sof(8, 8, 1), "\x00\x01", kSos, kScan, JpegMarker(0xD9)}), {}},
    {"icc_1_and_3_of_3", MinimalJpeg(IccSegment(1, 3) + IccSegment(3, 3)),
     {"jpeg.icc.segment_sequence_incomplete"}},
    {"icc_1_2_3_of_3", MinimalJpeg(IccSegment(1, 3) + IccSegment(2, 3) + IccSegment(3, 3)), {}},
    {"icc_repeated_number", MinimalJpeg(IccSegment(1, 2) + IccSegment(1, 2)),
     {"jpeg.icc.segment_sequence_incomplete"}},
    {"exif_without_ifd1", MinimalJpeg(ExifSegment(ExifWithoutIfd1())), {}},
    {"exif_thumbnail_inside", MinimalJpeg(ExifSegment(ExifWithThumbnail(50, 20))), {}},
    {"exif_thumbnail_inside_big_endian",
     MinimalJpeg(ExifSegment(ExifWithThumbnail(50, 20, true))), {}},
    {"exif_thumbnail_past_block", MinimalJpeg(ExifSegment(ExifWithThumbnail(50, 500))),
     {"jpeg.exif.ifd1_thumbnail_invalid"}},
    {"exif_thumbnail_offset_near_2_32",
     MinimalJpeg(ExifSegment(ExifWithThumbnail(0xFFFFFFF0u, 0x20))),
     {"jpeg.exif.ifd1_thumbnail_invalid"}},
    {"exif_thumbnail_length_zero", MinimalJpeg(ExifSegment(ExifWithThumbnail(50, 0))),
     {"jpeg.exif.ifd1_thumbnail_invalid"}},
    {"exif_later_segment_decides_afresh",
     MinimalJpeg(ExifSegment(ExifWithThumbnail(50, 500)) +
                 ExifSegment(ExifWithThumbnail(50, 20))),
     {}},
    {"exif_later_segment_without_link_keeps_verdict",
     MinimalJpeg(ExifSegment(ExifWithThumbnail(50, 500)) + ExifSegment(ExifWithoutIfd1())),
     {"jpeg.exif.ifd1_thumbnail_invalid"}},
};

class JpegWalkTable : public ::testing::TestWithParam<WalkCase> {};

TEST_P(JpegWalkTable, Evidence)
{
    const Analysis analysis = RunJpeg(GetParam().bytes);
    // As in the PNG table, order matters: missing frame, scan and end markers are expected in that
    // sequence, after any finding made during the walk.
    EXPECT_EQ(EvidenceOf(analysis), GetParam().evidence);
    EXPECT_TRUE(analysis.notes.empty());
    EXPECT_EQ(analysis.status, "complete");
}

INSTANTIATE_TEST_SUITE_P(Jpeg, JpegWalkTable, ::testing::ValuesIn(kJpegCases),
                         [](const auto& info) { return info.param.name; });

TEST(JpegWalk, FindingsCarryTheirRatings)
{
    const Analysis sof = RunJpeg(Jpeg({Sof(8, 0, 1), kSos, kScan, JpegMarker(0xD9)}));
    // The size is asserted before indexing, so an empty result fails cleanly instead of reading
    // findings[0] out of bounds.
    ASSERT_EQ(sof.findings.size(), 1u);
    EXPECT_EQ(sof.findings[0].issueType, "encoding_parameters_corrupt");
    EXPECT_EQ(sof.findings[0].severity, Severity::Major);

    const Analysis thumb = RunJpeg(MinimalJpeg(ExifSegment(ExifWithThumbnail(0xFFFFFFF0u, 0x20))));
    ASSERT_EQ(thumb.findings.size(), 1u);
    EXPECT_EQ(thumb.findings[0].issueType, "metadata_corrupt");
    EXPECT_EQ(thumb.findings[0].publicCode, "image.metadata.thumbnail_reference_invalid");
    EXPECT_EQ(thumb.findings[0].confidence, Confidence::High);
    EXPECT_EQ(thumb.findings[0].severity, Severity::Minor);

    const Analysis eoi = RunJpeg(MinimalJpeg({}, false));
    ASSERT_EQ(eoi.findings.size(), 1u);
    EXPECT_EQ(eoi.findings[0].issueType, "data_incomplete");
    EXPECT_EQ(eoi.findings[0].severity, Severity::Critical);
}

TEST(JpegWalk, FileLargerThanTheBufferGetsOnlyTheNote)
{
    // The image lacks its EOI on purpose. A walk over it would report jpeg.eoi.missing, so an
    // empty findings list shows that the walk did not run.
    const std::string bytes = MinimalJpeg({}, false);
    Analysis analysis = FreshAnalysis("image", "jpeg", 0);
    AnalyzeJpeg(AsSpan(bytes), 20u << 20, analysis, Generous());
    EXPECT_TRUE(analysis.findings.empty());
    EXPECT_EQ(analysis.notes, std::vector<std::string>{"analysis.full_file_required_for_jpeg"});
    EXPECT_EQ(analysis.level, 1);
}

// The Exif TIFF block on its own: unusable blocks leave the verdict alone; offsets that would
// wrap a 32-bit sum are judged in 64 bits and never read outside the block.
TEST(ExifThumbnail, Verdicts)
{
    // The verdict has three states: true for an invalid thumbnail reference, false for a usable
    // one, and nullopt when the block gives nothing to judge. Comparing against a full
    // std::optional keeps false and nullopt apart.
    auto verdict = [](const std::string& tiff) { return ExifThumbnailInvalid(AsSpan(tiff)); };
    EXPECT_EQ(verdict(ExifWithThumbnail(50, 20)), std::optional<bool>(false));
    // In 32 bits 0xFFFFFFF0 + 0x20 wraps to 0x10 and would look as if it ended inside the block.
    // The next line puts the huge number in the length, so both operands are covered.
    EXPECT_EQ(verdict(ExifWithThumbnail(0xFFFFFFF0u, 0x20)), std::optional<bool>(true));
    EXPECT_EQ(verdict(ExifWithThumbnail(0x20, 0xFFFFFFF0u)), std::optional<bool>(true));
    EXPECT_EQ(verdict(ExifWithoutIfd1()), std::nullopt);
    EXPECT_EQ(verdict("XX*\0\x08\0\0\0"), std::nullopt);
    // The length is given because the literal contains zero bytes. The byte order mark is fine,
    // but 0x2B stands where TIFF requires 42 (0x2A), so the block is not judged.
    EXPECT_EQ(verdict(std::string("II\x2B\0\x08\0\0\0", 8)), std::nullopt);
    EXPECT_EQ(verdict("II"), std::nullopt);

    // IFD0 offset near 2^32: offset + 2 wraps in 32 bits.
    const std::string ifd0Hostile = Bytes().raw("II").le16(42).le32(0xFFFFFFFEu).fill(16);
    // 0xFFFFFFFE + 2 is 2^32, or 0 in 32 bits, which would pass a range check. An unreadable IFD0
    // gives no verdict, unlike the broken IFD1 link further down.
    EXPECT_EQ(verdict(ifd0Hostile), std::nullopt);
    // IFD0 count whose entries run past the block.
    const std::string countHostile = Bytes().raw("II").le16(42).le32(8).le16(0xFFFF).fill(16);
    EXPECT_EQ(verdict(countHostile), std::nullopt);

    // IFD1 link near 2^32, past the block, or to an empty directory: the thumbnail is invalid.
    TiffBlock far;
    far.ifd0 = {Long(0x0112, 1)};
    // IFD0 is readable and does link to a second directory, so the block claims an IFD1 that
    // cannot be reached. That counts as invalid, not as having no thumbnail.
    far.link = 0xFFFFFFFE;
    EXPECT_EQ(verdict(far.build()), std::optional<bool>(true));
    TiffBlock empty;
    // Both directories have zero entries. An empty IFD0 is still followed to its link, and an IFD1
    // without thumbnail offset and length is invalid.
    empty.withIfd1 = true;
    EXPECT_EQ(verdict(empty.build()), std::optional<bool>(true));

    // An IFD1 entry that runs past the block is not read.
    std::string cut = ExifWithThumbnail(10, 10);
    // The reference 10 + 10 ends at 20, still inside the shortened block, so a true verdict comes
    // from the length entry being cut off and not from the range check.
    cut.resize(cut.size() - 64 - 4 - 6);  // drop the tail, the link and half the second entry
    EXPECT_EQ(verdict(cut), std::optional<bool>(true));
}

// --- deadline and real files ----------------------------------------------------------------

TEST(ImageWalks, PassedDeadlineAddsOnlyTheTimeout)
{
    const std::string png = Png({kIhdr, kIdat});  // would otherwise yield png.iend.missing
    // A passed deadline must suppress the missing-marker findings too: a walk that was stopped
    // early cannot tell an absent IEND from one it did not reach.
    const Analysis a = RunPng(png, Expired());
    EXPECT_TRUE(a.findings.empty());
    EXPECT_EQ(a.notes, std::vector<std::string>{"analysis.timeout"});
    EXPECT_EQ(a.status, "partial");

    // The JPEG lacks its EOI for the same reason, so a finding here would mean the end-of-walk
    // checks ran after the timeout.
    const Analysis b = RunJpeg(MinimalJpeg({}, false), Expired());
    EXPECT_TRUE(b.findings.empty());
    EXPECT_EQ(b.notes, std::vector<std::string>{"analysis.timeout"});
    EXPECT_EQ(b.status, "partial");
}

// Binary mode keeps the platform from translating line endings, which would alter image bytes. A
// file that cannot be opened yields an empty string, not an error.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ImageWalks, FilesFromRealEncodersAreClean)
{
    qe_repair_report_tests::TempFolder folder;
    const std::string png = folder / "frame.png";
    const std::string jpg = folder / "frame.jpg";
    // The flag selects the format, true for PNG and false for JPEG. If writing fails the test
    // stops here, so an encoder problem is not mistaken for a finding of the walk.
    ASSERT_TRUE(WriteImageFile(png, true));
    ASSERT_TRUE(WriteImageFile(jpg, false));

    const Analysis a = RunPng(ReadAll(png));
    // Encoder output guards against false alarms that the hand-built samples could miss; the
    // findings are printed so that a failure names what was reported.
    EXPECT_TRUE(a.findings.empty()) << ::testing::PrintToString(a.findings);
    EXPECT_TRUE(a.notes.empty());
    const Analysis b = RunJpeg(ReadAll(jpg));
    EXPECT_TRUE(b.findings.empty()) << ::testing::PrintToString(b.findings);
    EXPECT_TRUE(b.notes.empty());
}

}  // namespace
}  // namespace qe_walk_tests
