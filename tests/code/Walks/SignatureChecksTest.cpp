/*
 * Runs the signature check on small hand-built byte strings and compares what it records in an
 * Analysis with exact expectations. A large table drives one parameterized test of evidence codes,
 * notes and status, while two smaller tests look at how findings are classified. A lookup test
 * asks for rules by category and extension without any bytes. The last suite writes its bytes to a
 * real file and compares the JSON of a full analysis as text. The builders at the top make inputs
 * whose sizes and offsets can sit on the edge of a rule.
 */
#include "SignatureChecks.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ByteBuilder.h"
#include "../common/TempFolder.h"
#include "AnalysisDriver.h"
#include "AnalysisStages.h"
#include "ReportScoring.h"
#include "WalkTestSupport.h"

namespace qe_walk_tests {
namespace {

using qe_fixtures::Bytes;
using qe_repair_report::AnalyzeBasicSignature;

constexpr const char* kNoRule = "analysis.signature_rule.unavailable";
constexpr const char* kInvalid = "format.signature.invalid";

struct SignatureCase {
    std::string name;
    std::string category;
    std::string extension;
    std::string bytes;
    std::vector<std::string> evidence;  // expected, in order
    bool note = false;                  // the no-rule note expected
    uint64_t fileSize = 0;              // 0: the bytes are the whole file
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of the struct.
// Without it a failure message would dump the raw bytes of the object.
void PrintTo(const SignatureCase& c, std::ostream* os) { *os << c.name; }

std::string Zeros(size_t n) { return std::string(n, '\0'); }

// n bytes of filler with 47 at the given offsets.
std::string TransportStream(size_t n, std::initializer_list<size_t> syncAt)
{
    // The filler differs from the sync byte, so sync occurs only at the listed offsets. Each
    // offset must be below n, since the indexing is unchecked.
    std::string s(n, '\x11');
    for (const size_t at : syncAt)
        s[at] = '\x47';
    return s;
}

// Builds the 8-byte TIFF header: byte-order mark, 42, then the offset of the first IFD, both
// numbers in the chosen order. The big-endian row with 0x01000000 shows why the order matters: its
// bytes are 01 00 00 00, which a little-endian read would take as 1, inside the 64-byte file,
// while the right value lies far outside.
std::string Tiff(bool bigEndian, uint32_t ifdOffset, size_t total)
{
    std::string s =
        Bytes().raw(bigEndian ? "MM" : "II").u16(42, bigEndian).u32(ifdOffset, bigEndian);
    s.resize(total, '\0');
    return s;
}

// Writes BM and a 32-bit little-endian declared size, 6 bytes in all, then pads with zeros to
// total. The two sizes are separate so that a row can make them disagree: Bmp(65, 64) declares one
// byte more than exists and gets the out-of-range evidence, Bmp(64, 64) does not.
std::string Bmp(uint32_t declared, size_t total)
{
    std::string s = Bytes().raw("BM").le32(declared);
    s.resize(total, '\0');
    return s;
}

// Many rows form pairs around a limit. A transport stream of 204 bytes with a single sync byte
// passes, but at 400 bytes a second one is needed 188 or 204 bytes on, or 192 on for m2ts, as with
// offsets 4 and 196. Inputs that must keep their NUL bytes use std::string with a length, because
// a plain literal ends at its first NUL. The literal before ftyp is split because f is a hex digit
// and would join the escape.
const std::vector<SignatureCase> kCases = {
    // Video.
    {"flv_ok", "video", "flv", "FLV\x01", {}},
    {"flv_bad", "video", "flv", "FLX\x01", {kInvalid}},
    {"asf_ok", "video", "asf", "\x30\x26\xB2\x75\x8E\x66\xCF\x11", {}},
    {"wmv_seven_bytes", "video", "wmv", "\x30\x26\xB2\x75\x8E\x66\xCF", {kInvalid}},
    {"rm_ok", "video", "rmvb", ".RMF\0\0", {}},
    {"rm_bad", "video", "rm", ".RMX", {kInvalid}},
    {"swf_fws", "video", "swf", "FWS\x0A", {}},
    {"swf_cws", "video", "swf", "CWS\x0A", {}},
    {"swf_zws", "video", "swf", "ZWS\x0A", {}},
    {"swf_bad", "video", "swf", "XWS\x0A", {kInvalid}},
    {"mxf_ok", "video", "mxf", "\x06\x0E\x2B\x34\x02", {}},
    {"klv_three_bytes", "video", "klv", "\x06\x0E\x2B", {kInvalid}},
    {"mpeg_pack", "video", "mpeg", std::string("\0\0\x01\xBA", 4), {}},
    {"mpg_sequence", "video", "mpg", std::string("\0\0\x01\xB3", 4), {}},
    {"mpg_other_code", "video", "mpg", std::string("\0\0\x01\xB9", 4), {kInvalid}},
    {"ts_sync", "video", "ts", TransportStream(100, {0}), {}},
    {"ts_no_sync", "video", "ts", TransportStream(100, {}), {kInvalid}},
    {"ts_one_byte_no_sync", "video", "ts", "\x46", {kInvalid}},
    {"ts_cadence_188", "video", "ts", TransportStream(400, {0, 188}), {}},
    {"ts_cadence_204", "video", "ts", TransportStream(400, {0, 204}), {}},
    {"ts_cadence_missing", "video", "ts", TransportStream(400, {0}),
     {"mpegts.sync_byte.cadence_invalid"}},
    {"ts_too_short_for_cadence", "video", "ts", TransportStream(204, {0}), {}},
    {"m2ts_200_bytes", "video", "m2ts", TransportStream(200, {4}), {}},
    {"m2ts_400_bytes_no_cadence", "video", "m2ts", TransportStream(400, {4}),
     {"mpegts.sync_byte.cadence_invalid"}},
    {"m2ts_400_bytes_cadence_192", "video", "m2ts", TransportStream(400, {4, 196}), {}},
    {"mts_sync_at_zero", "video", "mts", TransportStream(100, {0}), {}},
    {"mts_no_sync", "video", "mts", TransportStream(100, {}), {kInvalid}},
    {"rsv_no_rule", "video", "rsv", "anything", {}, true},

    // Images.
    {"gif_signature_only", "image", "gif", "GIF89a", {"gif.trailer.missing"}},
    {"gif_with_trailer", "image", "gif", "GIF87a\x01\x02;", {}},
    {"gif_bad", "image", "gif", "GIF90a;", {kInvalid}},
    {"bmp_size_equal", "image", "bmp", Bmp(64, 64), {}},
    {"bmp_size_one_more", "image", "bmp", Bmp(65, 64), {"bmp.declared_size.out_of_range"}},
    {"bmp_five_bytes", "image", "bmp", "BM\xFF\xFF\xFF", {}},
    {"bmp_bad", "image", "bmp", "BX\x06\0\0\0", {kInvalid}},
    {"tif_ifd_at_size", "image", "tif", Tiff(false, 64, 64), {"tiff.ifd.offset_out_of_range"}},
    {"tif_ifd_inside", "image", "tif", Tiff(false, 63, 64), {}},
    {"tiff_big_endian", "image", "tiff", Tiff(true, 8, 64), {}},
    {"dng_big_endian_out_of_range", "image", "dng", Tiff(true, 0x01000000, 64),
     {"tiff.ifd.offset_out_of_range"}},
    {"nef_seven_bytes", "image", "nef", std::string("II*\0\x08\0\0", 7), {kInvalid}},
    {"arw_mixed_order", "image", "arw", std::string("II\0*\x08\0\0\0", 8), {kInvalid}},
    {"cr2_ok", "image", "cr2", std::string("II*\0\x10\0\0\0CR", 10), {}},
    {"cr2_bad", "image", "cr2", std::string("II*\0\x10\0\0\0CX", 10), {kInvalid}},
    {"orf_mmor", "image", "orf", "MMOR", {}},
    {"orf_iiro", "image", "orf", "IIRO", {}},
    {"orf_bad", "image", "orf", "IIRX", {kInvalid}},
    {"raf_ok", "image", "raf", "FUJIFILMCCD-RAW 0201", {}},
    {"raf_bad", "image", "raf", "FUJIFILMCCD-RAX", {kInvalid}},
    {"psd_v1", "image", "psd", std::string("8BPS\0\x01", 6), {}},
    {"psd_v2", "image", "psd", std::string("8BPS\0\x02", 6), {kInvalid}},
    {"psb_v2", "image", "psb", std::string("8BPS\0\x02", 6), {}},
    {"psb_v1", "image", "psb", std::string("8BPS\0\x01", 6), {}},
    {"psb_v3", "image", "psb", std::string("8BPS\0\x03", 6), {kInvalid}},
    {"webp_ok", "image", "webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), {}},
    {"webp_bad", "image", "webp", std::string("RIFF\x10\0\0\0WAVEfmt ", 16), {kInvalid}},
    {"heic_ok", "image", "heic", std::string("\0\0\0\x18" "ftypheic", 12), {}},
    {"avif_eleven_bytes", "image", "avif", std::string("\0\0\0\x18" "ftypavi", 11), {kInvalid}},
    {"jxl_codestream", "image", "jxl", "\xFF\x0A", {}},
    {"jxl_container", "image", "jxl", std::string("\0\0\0\x0CJXL \x0D\x0A\x87\x0A", 12), {}},
    {"jxl_bad", "image", "jxl", "\xFF\x0B", {kInvalid}},
    {"svg_lower", "image", "svg", "<?xml version=\"1.0\"?>\n<svg width=\"1\"/>", {}},
    {"svg_upper", "image", "svg", "<SVG/>", {}},
    {"svg_missing", "image", "svg", "<?xml version=\"1.0\"?><html/>", {kInvalid}},
    {"crw_no_rule", "image", "crw", "garbage", {}, true},
    {"raw_no_rule", "image", "raw", "", {}, true},
    {"erf_no_rule", "image", "erf", "II*\0", {}, true},

    // Documents.
    {"rtf_ok", "document", "rtf", "{\\rtf1\\ansi}", {}},
    {"rtf_bad", "document", "rtf", "{\\rtX1}", {kInvalid}},
    {"ps_ok", "document", "ps", "%!PS-Adobe-3.0", {}},
    {"ps_bad", "document", "ps", "%PDF-1.4", {kInvalid}},
    {"html_doctype", "document", "html", "  <!DOCTYPE html><p>", {}},
    {"html_lower_doctype", "document", "html", "<!doctype html>", {}},
    {"htm_tag", "document", "htm", "<HTML><BODY>", {}},
    {"html_missing", "document", "html", "<body>no root</body>", {kInvalid}},
    {"eml_from", "document", "eml", "Received: x\r\nFrom: a@b\r\n", {}},
    {"eml_mime", "document", "eml", "MIME-Version: 1.0\r\n", {}},
    {"eml_missing", "document", "eml", "just text", {kInvalid}},
    {"txt_three_nuls", "document", "txt", std::string("ab\0\0\0cd", 7), {}, true},
    {"txt_four_nuls", "document", "txt", std::string("ab\0\0\0\0cd", 8),
     {"text.binary_nul_sequence.observed"}, true},
    {"txt_four_nuls_at_end", "document", "txt", std::string("ab\0\0\0\0", 6),
     {"text.binary_nul_sequence.observed"}, true},
    {"ai_no_rule", "document", "ai", "%!PS-Adobe", {}, true},
};

class SignatureTable : public ::testing::TestWithParam<SignatureCase> {};

// Evidence and notes are compared separately because one input can yield both: four NULs in a txt
// file give the evidence and the no-rule note, while three give only the note.
TEST_P(SignatureTable, FindingsAndNotes)
{
    const SignatureCase& c = GetParam();
    Analysis analysis = FreshAnalysis(c.category, c.extension, 0);
    const uint64_t fileSize = c.fileSize != 0 ? c.fileSize : c.bytes.size();
    AnalyzeBasicSignature(qe_fixtures::AsSpan(c.bytes), fileSize, analysis);

    EXPECT_EQ(EvidenceOf(analysis), c.evidence);
    const std::vector<std::string> expectedNotes =
        c.note ? std::vector<std::string>{kNoRule} : std::vector<std::string>{};
    EXPECT_EQ(analysis.notes, expectedNotes);
    // A bad signature or a missing rule is a result, not an abort, so the status stays complete in
    // every row.
    EXPECT_EQ(analysis.status, "complete");
}

// The generator makes each row name part of the test name, so names must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rules, SignatureTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// A failed signature is one critical header finding whatever the category, and ends the
// check: a GIF that fails its signature is not also told its trailer is missing.
TEST(SignatureChecks, FailureIsOneHeaderFindingAndStopsTheFurtherTest)
{
    struct Row {
        const char* category;
        const char* extension;
        const char* publicCode;
    };
    for (const Row row : {Row{"video", "flv", "video.header.signature_invalid"},
                          Row{"image", "gif", "image.header.signature_invalid"},
                          Row{"document", "rtf", "document.header_corrupt"}}) {
        Analysis analysis = FreshAnalysis(row.category, row.extension, 0);
        // Begins with none of the three signatures. It also lacks the GIF trailer at its end, so a
        // check that went on after the failure would add a second code for gif.
        const std::string bytes = "nothing like it";
        AnalyzeBasicSignature(qe_fixtures::AsSpan(bytes), bytes.size(), analysis);
        ASSERT_EQ(analysis.findings.size(), 1u) << row.extension;
        const Finding& f = analysis.findings[0];
        EXPECT_EQ(f.issueType, "header_corrupt");
        EXPECT_EQ(f.publicCode, row.publicCode);
        EXPECT_EQ(f.confidence, Confidence::High);
        EXPECT_EQ(f.severity, Severity::Critical);
        EXPECT_EQ(f.evidence, std::vector<std::string>{kInvalid});
        EXPECT_TRUE(analysis.notes.empty());
    }
}

// The first four inputs pass their signature and txt has no rule to fail, so the one finding comes
// from the later test. Its weight depends on the format: a lost GIF trailer is data_incomplete
// with high confidence, whereas four NULs in text are content_damaged with low confidence and
// minor severity.
TEST(SignatureChecks, FurtherTestsClassifyAsTheirOwnIssues)
{
    struct Row {
        const char* category;
        const char* extension;
        // A std::string and not a pointer, because the built inputs contain NUL bytes and Zeros(4)
        // consists of nothing else.
        std::string bytes;
        const char* issueType;
        Confidence confidence;
        Severity severity;
    };
    // Bmp(100, 10) declares 100 bytes in a 10-byte file, and Tiff(false, 10, 10) points its IFD at
    // offset 10, the first position past the end. The stream has a sync byte at 0 but none at 188
    // or 204.
    const Row rows[] = {
        {"video", "ts", TransportStream(400, {0}), "content_damaged", Confidence::Medium,
         Severity::Major},
        {"image", "gif", "GIF89a", "data_incomplete", Confidence::High, Severity::Major},
        {"image", "bmp", Bmp(100, 10), "data_incomplete", Confidence::High, Severity::Major},
        {"image", "tif", Tiff(false, 10, 10), "structure_corrupt", Confidence::High,
         Severity::Major},
        {"document", "txt", Zeros(4), "content_damaged", Confidence::Low, Severity::Minor},
    };
    for (const Row& row : rows) {
        Analysis analysis = FreshAnalysis(row.category, row.extension, 0);
        AnalyzeBasicSignature(qe_fixtures::AsSpan(row.bytes), row.bytes.size(), analysis);
        ASSERT_EQ(analysis.findings.size(), 1u) << row.extension;
        EXPECT_EQ(analysis.findings[0].issueType, row.issueType) << row.extension;
        EXPECT_EQ(analysis.findings[0].confidence, row.confidence) << row.extension;
        EXPECT_EQ(analysis.findings[0].severity, row.severity) << row.extension;
    }
}

// A false answer does not mean that the format goes unexamined: txt has no rule, yet its content
// is still tested for NUL runs.
TEST(SignatureChecks, RuleLookup)
{
    EXPECT_TRUE(qe_repair_report::HasSignatureRule("image", "psb"));
    EXPECT_FALSE(qe_repair_report::HasSignatureRule("image", "crw"));
    EXPECT_FALSE(qe_repair_report::HasSignatureRule("document", "txt"));
    // Rules are per category: a video extension under "image" has none.
    EXPECT_FALSE(qe_repair_report::HasSignatureRule("image", "flv"));
    EXPECT_FALSE(qe_repair_report::HasSignatureRule("video", ""));
}

// Whole reports for formats that no probe follows, byte for byte.
struct ReportCase {
    std::string name;
    std::string fileName;
    std::string bytes;
    std::string json;
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class SignatureReport : public ::testing::TestWithParam<ReportCase> {};

TEST_P(SignatureReport, ByteForByte)
{
    const ReportCase& c = GetParam();
    // Stays in scope until the comparison is done. Its destructor then deletes the file, also when
    // the ASSERT below returns early.
    qe_repair_report_tests::TempFolder folder;
    const std::string path = folder.write(c.fileName, c.bytes);
    Analysis analysis;
    ASSERT_EQ(qe_repair_report::AnalyzeFile(path, qe_repair_report::Options{}, analysis), 0);
    EXPECT_EQ(qe_repair_report::ToJson(analysis), c.json);
}

// The txt input is 9 + 4 + 5 = 18 bytes, and the explicit length keeps the NULs and the text after
// them. Damage follows the finding: 6 for one of low confidence and minor severity, 25 for a high
// and critical one, 0 when the issue list is empty. Evidence codes and the no-rule note do not
// appear in the JSON.
INSTANTIATE_TEST_SUITE_P(
    Reports, SignatureReport,
    ::testing::Values(
        ReportCase{"txt_four_nuls", "notes.txt", std::string("line one\n\0\0\0\0tail\n", 18),
                   R"({"schemaVersion":3,"fileType":"document","damagePercent":6,"issues":[)"
                   R"({"code":"content_damaged","dimension":"content","confidence":"low",)"
                   R"("severity":"minor"}]})"},
        ReportCase{"svg_without_root", "picture.svg", "<?xml version=\"1.0\"?><g/>",
                   R"({"schemaVersion":3,"fileType":"image","damagePercent":25,"issues":[)"
                   R"({"code":"header_corrupt","dimension":"header","confidence":"high",)"
                   R"("severity":"critical"}]})"},
        ReportCase{"html_with_doctype", "page.html", "<!DOCTYPE html>\n<title>t</title>\n",
                   R"({"schemaVersion":3,"fileType":"document","damagePercent":0,"issues":[]})"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qe_walk_tests
