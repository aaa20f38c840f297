// ZIP package checks through AnalyzeFile: sound packages of every family, then the same
// packages damaged byte by byte.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DocumentFixtures.h"
#include "DocumentTestSupport.h"

namespace qe_repair_report_tests {
namespace {

using Counts = std::map<std::string, uint64_t>;
using Facts = std::map<std::string, bool>;

// One row of the table below. make is a callable, not finished bytes, so an archive is built when
// its test runs and not while the table is initialized. The braces for expected hold, in order,
// the evidence strings, the notes, the counts and the facts.
struct ZipCase {
    const char* name;
    const char* extension;
    std::function<std::string()> make;
    Expected expected;
};

// Takes the parts by value, so clearing the flags changes a private copy and the caller's list
// stays as it was. Names, contents and order are kept; how the data is packed is the one thing
// that differs from the unwrapped list.
std::vector<ZipPart> Stored(std::vector<ZipPart> parts)
{
    for (ZipPart& part : parts)
        part.deflate = false;
    return parts;
}

// Drops parts by exact, case-sensitive name and keeps the rest in order. A name that matches no
// part is ignored silently, so a misspelt one leaves the package whole and shows up as an
// unexpected test result.
std::vector<ZipPart> Without(std::vector<ZipPart> parts, std::initializer_list<std::string> names)
{
    std::erase_if(parts, [&](const ZipPart& part) {
        return std::find(names.begin(), names.end(), part.name) != names.end();
    });
    return parts;
}

// Applies edit to the bytes of archive and its layout.
std::function<std::string()> Damaged(std::vector<ZipPart> parts,
                                     std::function<void(std::string&, const ZipLayout&)> edit,
                                     std::string comment = {})
{
    // The lambda owns its copies of parts, edit and comment, because it runs long after this
    // function has returned. It builds a new archive on each call, so an edit cannot leak into
    // another call.
    return [parts = std::move(parts), edit = std::move(edit), comment = std::move(comment)] {
        std::string bytes = MakeZip(parts, comment);
        // The layout is taken before the edit, so its offsets describe the undamaged archive. An
        // edit that changes the length must read what it needs first, since the offsets are not
        // recomputed afterwards.
        const ZipLayout layout = ParseZip(bytes);
        edit(bytes, layout);
        return bytes;
    };
}

// Goes through the same build and parse as a damaged case with an edit that does nothing, so a
// sound row and a damaged row over the same parts differ in the edit alone.
std::function<std::string()> Sound(std::vector<ZipPart> parts, std::string comment = {})
{
    return Damaged(std::move(parts), [](std::string&, const ZipLayout&) {}, std::move(comment));
}

void FlipByte(std::string& bytes, uint64_t offset)
{
    // XOR with a nonzero mask is sure to change the byte, whatever it held, which writing a fixed
    // value would not be; a second flip at the same offset restores it. For example the leading
    // 'P' (0x50) becomes 0x0A. at() throws when the offset lies outside the archive, so a wrong
    // offset fails the test and does not touch other memory.
    bytes.at(offset) = static_cast<char>(bytes.at(offset) ^ 0x5A);
}

// These totals also serve the damaged rows whose directory can still be walked to its end: a bad
// local header, CRC or data range adds evidence but removes nothing from the counts.
const Counts kPlainCounts = {
    {"packageEntryCount", 4}, {"fileEntryCount", 3}, {"nonEmptyEntryCount", 2}};
const Facts kPlainFacts = {{"contentPresent", true}};

const Counts kDocxCounts = {{"packageEntryCount", 9}, {"headerPartCount", 2},
                            {"footerPartCount", 1},   {"mediaPartCount", 2},
                            {"embeddedObjectCount", 1}};
const Facts kDocxFacts = {{"contentPresent", true}, {"mainDocumentPartPresent", true}};

const Counts kXlsxCounts = {{"packageEntryCount", 8}, {"worksheetPartCount", 2},
                            {"chartPartCount", 1},    {"mediaPartCount", 1}};
const Facts kXlsxFacts = {
    {"contentPresent", true}, {"workbookPartPresent", true}, {"sharedStringsPartPresent", true}};

const Counts kPptxCounts = {{"packageEntryCount", 8}, {"slidePartCount", 1},
                            {"notesSlidePartCount", 1}, {"mediaPartCount", 1},
                            {"embeddedObjectCount", 1}};
const Facts kPptxFacts = {{"contentPresent", true}, {"presentationPartPresent", true}};

// DocxParts() leads to this note as it stands and to none after Stored() has cleared its deflate
// flags. The docx rows that use those parts and expect no notes therefore go through Stored()
// first.
const std::string kNoteXml = "ooxml.xml_semantic_adapter.unavailable";
// Expected where an end record field holds its all-ones value, which in ZIP says that the real
// number is in a ZIP64 record. Those rows list no counts or facts.
const std::string kNoteZip64 = "zip64.structural_validation_limited";

// The rows copy the constants above while this array is initialized, so those constants must stay
// defined before it. Each row's name becomes part of a test name: it has to be unique and use only
// letters, digits and underscores.
const ZipCase kZipCases[] = {
    // Sound packages.
    {"zip_sound", "zip", Sound(PlainZipParts()), {{}, {}, kPlainCounts, kPlainFacts}},
    {"zip_comment_65535", "zip", Sound(PlainZipParts(), std::string(65535, 'c')),
     {{}, {}, kPlainCounts, kPlainFacts}},
    {"zip_empty_archive", "zip", EmptyZip,
     {{}, {},
      {{"packageEntryCount", 0}, {"fileEntryCount", 0}, {"nonEmptyEntryCount", 0}},
      {{"contentPresent", false}}}},
    {"zip_stored_123456789", "zip",
     Damaged({{"digits.txt", "123456789"}, {"empty.txt", ""}},
             [](std::string& bytes, const ZipLayout& layout) {
                 // The stored CRCs are the reference values, whoever wrote them.
                 PutLe32(bytes, layout.entry("digits.txt").centralOffset + 16, 0xCBF43926);
                 // Offset 16 of a central header is the CRC-32 field. The CRC-32 of no bytes is 0,
                 // and 0xCBF43926 is the well-known check value for the nine digits, so both
                 // entries must pass against constants.
                 PutLe32(bytes, layout.entry("empty.txt").centralOffset + 16, 0);
             }),
     {{}, {},
      {{"packageEntryCount", 2}, {"fileEntryCount", 2}, {"nonEmptyEntryCount", 1}},
      {{"contentPresent", true}}}},
    {"docx_stored", "docx", Sound(Stored(DocxParts())), {{}, {}, kDocxCounts, kDocxFacts}},
    {"docx_deflated_xml", "docx", Sound(DocxParts()), {{}, {kNoteXml}, kDocxCounts, kDocxFacts}},
    {"xlsx_sound", "xlsx", Sound(XlsxParts()), {{}, {}, kXlsxCounts, kXlsxFacts}},
    {"pptx_sound", "pptx", Sound(PptxParts()), {{}, {}, kPptxCounts, kPptxFacts}},
    {"epub_sound", "epub", Sound(EpubParts()),
     {{}, {},
      {{"packageEntryCount", 8}, {"contentDocumentPartCount", 2}, {"mediaPartCount", 2}},
      {{"contentPresent", true}, {"tocPartPresent", true}}}},
    {"pages_sound", "pages", Sound(PagesParts()),
     {{}, {},
      {{"packageEntryCount", 5}, {"contentPartCount", 2}, {"mediaPartCount", 1}},
      {{"contentPresent", true}, {"previewPresent", true}}}},
    {"pages_index_xml_only", "pages", Sound({{"index.xml", "<sl:document/>"}}),
     {{}, {},
      {{"packageEntryCount", 1}, {"contentPartCount", 1}, {"mediaPartCount", 0}},
      {{"contentPresent", true}, {"previewPresent", false}}}},
    {"key_index_apxl", "key", Sound({{"index.apxl", "<key/>"}, {"QuickLook/Preview.pdf", "x"}}),
     {{}, {},
      {{"packageEntryCount", 2}, {"contentPartCount", 1}, {"mediaPartCount", 0}},
      {{"contentPresent", true}, {"previewPresent", true}}}},

    // The container.
    {"not_a_zip", "zip", [] { return std::string("This is plain text, not an archive at all."); },
     {{"zip.local_header.signature_invalid", "zip.central_directory.eocd_missing"}, {}, {}, {}}},
    {"end_record_beyond_comment_window", "zip",
     Damaged(PlainZipParts(), [](std::string& bytes, const ZipLayout&) { bytes += 'x'; },
             std::string(65535, 'c')),
     {{"zip.central_directory.eocd_missing"}, {}, {}, {}}},
    {"truncated_half", "zip",
     Damaged(PlainZipParts(),
             [](std::string& bytes, const ZipLayout&) { bytes.resize(bytes.size() / 2); }),
     {{"zip.central_directory.eocd_missing"}, {}, {}, {}}},
    {"first_bytes_damaged", "zip",
     Damaged(PlainZipParts(), [](std::string& bytes, const ZipLayout&) { FlipByte(bytes, 0); }),
     {{"zip.local_header.signature_invalid", "zip.entry.local_header_invalid"}, {},
      kPlainCounts, kPlainFacts}},
    {"zip64_entry_count", "zip",
     Damaged(PlainZipParts(),
             [](std::string& bytes, const ZipLayout& layout) {
                 // Offset 10 of the end record is the total entry count, and 0xFFFF is its ZIP64
                 // marker. It must not be read as 65535 real entries, which would give a count
                 // mismatch; the row expects the note and no evidence.
                 PutLe16(bytes, layout.endOffset + 10, 0xFFFF);
             }),
     {{}, {kNoteZip64}, {}, {}}},
    {"zip64_directory_offset_and_bad_head", "zip",
     Damaged(PlainZipParts(),
             [](std::string& bytes, const ZipLayout& layout) {
                 // Offset 16 is the directory's start, again set to its ZIP64 marker, so the
                 // package is not judged by its directory.
                 PutLe32(bytes, layout.endOffset + 16, 0xFFFFFFFF);
                 // Turns the 'K' of the first signature (0x4B) into 0x11. The check of the file's
                 // head still reports it, but without the per-entry finding that
                 // first_bytes_damaged also expects, where the directory can be walked.
                 FlipByte(bytes, 1);
             }),
     {{"zip.local_header.signature_invalid"}, {kNoteZip64}, {}, {}}},
    {"zip64_directory_size", "zip",
     Damaged(PlainZipParts(),
             [](std::string& bytes, const ZipLayout& layout) {
                 // Offset 12 is the directory's size. Together with the two rows before it, this
                 // shows that one marked field is enough, whichever of the three it is.
                 PutLe32(bytes, layout.endOffset + 12, 0xFFFFFFFF);
             }),
     {{}, {kNoteZip64}, {}, {}}},
    {"directory_offset_past_end", "zip",
     Damaged(PlainZipParts(),
             [](std::string& bytes, const ZipLayout& layout) {
                 // The size field is left alone, so the claimed range ends 1000 bytes beyond the
                 // real end of the directory, whatever the archive's size. The value is not the
                 // ZIP64 marker, so this is a range error and not a note.
                 PutLe32(bytes, layout.endOffset + 16,
                         static_cast<uint32_t>(layout.directoryOffset + 1000));
             }),
     {{"zip.central_directory.out_of_range"}, {}, {}, {}}},
    {"directory_cut_away", "zip",
     Damaged(PlainZipParts(),
             [](std::string& bytes, const ZipLayout& layout) {
                 // Must be copied before the resize below, which cuts it off. The end record keeps
                 // its old offset and size, yet only its own 22 bytes now follow that offset. Four
                 // central headers take at least 4 * 46 = 184 bytes, so the claimed directory runs
                 // past the end of the file.
                 const std::string end = bytes.substr(layout.endOffset);
                 bytes.resize(layout.directoryOffset);
                 bytes += end;
             }),
     {{"zip.central_directory.out_of_range"}, {}, {}, {}}},
    {"three_claimed_over_two", "zip",
     Damaged({{"a.txt", "alpha"}, {"b.txt", "beta"}},
             [](std::string& bytes, const ZipLayout& layout) {
                 // Offsets 8 and 10 hold the entry count for this disk and for the whole archive.
                 // Both are set to 3, so they agree with each other and the mismatch can only come
                 // from the two entries found. The expected counts follow the entries found, not
                 // the claim.
                 PutLe16(bytes, layout.endOffset + 8, 3);
                 PutLe16(bytes, layout.endOffset + 10, 3);
             }),
     {{"zip.central_directory.entry_count_mismatch"}, {},
      {{"packageEntryCount", 2}, {"fileEntryCount", 2}, {"nonEmptyEntryCount", 2}},
      {{"contentPresent", true}}}},
    {"directory_signature_broken", "zip",
     Damaged(PlainZipParts(),
             [](std::string& bytes, const ZipLayout& layout) {
                 // Breaks the signature of the second central header. The walk stops there and
                 // does not look for the next signature: one entry is counted although the end
                 // record claims four.
                 FlipByte(bytes, layout.entries.at(1).centralOffset);
             }),
     {{"zip.central_directory.entry_count_mismatch"}, {},
      {{"packageEntryCount", 1}, {"fileEntryCount", 1}, {"nonEmptyEntryCount", 1}},
      {{"contentPresent", true}}}},
    {"directory_entry_runs_past_end", "zip",
     Damaged(PlainZipParts(),
             [](std::string& bytes, const ZipLayout& layout) {
                 // Offset 32 is the comment length, and 65535 puts the end of the last entry
                 // beyond the directory. That entry is then not counted: packages go from 4 to 3
                 // and files from 3 to 2, while the non-empty count stays 2 because the last entry
                 // is an empty file.
                 PutLe16(bytes, layout.entries.back().centralOffset + 32, 0xFFFF);
             }),
     {{"zip.central_directory.entry_count_mismatch"}, {},
      {{"packageEntryCount", 3}, {"fileEntryCount", 2}, {"nonEmptyEntryCount", 2}},
      {{"contentPresent", true}}}},

    // Entries.
    {"local_header_points_at_directory", "zip",
     Damaged(PlainZipParts(),
             [](std::string& bytes, const ZipLayout& layout) {
                 // Offset 42 holds where the local header starts. The new target lies inside the
                 // file but carries a central header's signature, so a range check alone would
                 // accept it; the signature has to be compared too.
                 PutLe32(bytes, layout.entry("readme.txt").centralOffset + 42,
                         static_cast<uint32_t>(layout.directoryOffset));
             }),
     {{"zip.entry.local_header_invalid"}, {}, kPlainCounts, kPlainFacts}},
    {"local_header_past_end", "zip",
     Damaged(PlainZipParts(),
             [](std::string& bytes, const ZipLayout& layout) {
                 // Close to the 32-bit limit but not 0xFFFFFFFF, so it counts as a plain offset
                 // far past the end and not as a ZIP64 marker.
                 PutLe32(bytes, layout.entry("readme.txt").centralOffset + 42, 0xFFFFFF00);
             }),
     {{"zip.entry.local_header_invalid"}, {}, kPlainCounts, kPlainFacts}},
    {"entry_data_past_end", "zip",
     Damaged(PlainZipParts(),
             [](std::string& bytes, const ZipLayout& layout) {
                 // Offset 20 is the compressed size. The end of the data has to be computed in
                 // more than 32 bits: with data at offset 100, adding 0xFFFFFFF0 would wrap to 84
                 // and look as if it were in range.
                 PutLe32(bytes, layout.entry("data/values.csv").centralOffset + 20, 0xFFFFFFF0);
             }),
     {{"zip.entry.data_out_of_range"}, {}, kPlainCounts, kPlainFacts}},
    {"local_name_length_past_end", "zip",
     Damaged(PlainZipParts(),
             [](std::string& bytes, const ZipLayout& layout) {
                 // Offsets 26 and 28 of a local header are its name and extra field lengths, and
                 // the data starts after both. With these values it would start 30 + 65535 + 65535
                 // = 131100 bytes after the header. The central header is untouched, so the counts
                 // do not change.
                 PutLe16(bytes, layout.entry("data/values.csv").localOffset + 26, 0xFFFF);
                 PutLe16(bytes, layout.entry("data/values.csv").localOffset + 28, 0xFFFF);
             }),
     {{"zip.entry.data_out_of_range"}, {}, kPlainCounts, kPlainFacts}},
    {"stored_crc_flipped", "zip",
     Damaged(PlainZipParts(),
             [](std::string& bytes, const ZipLayout& layout) {
                 // Damages the recorded CRC and leaves the data intact. The next row does the
                 // reverse, and both must give the same evidence, since a mismatch does not tell
                 // which side is wrong.
                 FlipByte(bytes, layout.entry("readme.txt").centralOffset + 16);
             }),
     {{"zip.entry.crc_mismatch"}, {}, kPlainCounts, kPlainFacts}},
    {"stored_data_flipped", "zip",
     Damaged(PlainZipParts(),
             [](std::string& bytes, const ZipLayout& layout) {
                 FlipByte(bytes, layout.entry("readme.txt").dataOffset + 3);
             }),
     {{"zip.entry.crc_mismatch"}, {}, kPlainCounts, kPlainFacts}},
    {"stored_empty_entry_with_crc", "zip",
     Damaged(PlainZipParts(),
             [](std::string& bytes, const ZipLayout& layout) {
                 // The CRC-32 of no bytes is 0, so 1 is wrong. An entry of length zero must still
                 // be compared and not skipped for having nothing to read.
                 PutLe32(bytes, layout.entry("data/empty.txt").centralOffset + 16, 1);
             }),
     {{"zip.entry.crc_mismatch"}, {}, kPlainCounts, kPlainFacts}},
    // Deflated data is not inflated: its CRC cannot be checked.
    {"deflated_crc_flipped", "zip",
     Damaged(PlainZipParts(),
             [](std::string& bytes, const ZipLayout& layout) {
                 // The same edit as in stored_crc_flipped, aimed at a deflated entry, so the way
                 // the data is packed accounts for the different result.
                 FlipByte(bytes, layout.entry("data/values.csv").centralOffset + 16);
             }),
     {{}, {}, kPlainCounts, kPlainFacts}},
    {"encrypted_stored_crc_flipped", "zip",
     Damaged(PlainZipParts(),
             [](std::string& bytes, const ZipLayout& layout) {
                 const uint64_t central = layout.entry("readme.txt").centralOffset;
                 // Bit 0 of the flags at offset 8 marks an entry as encrypted; the OR keeps the
                 // other flag bits. Only the central copy is changed, so that is the one that must
                 // be consulted. The CRC covers the plain data, which cannot be had without the
                 // key, so the flipped CRC below must raise nothing.
                 bytes.at(central + 8) = static_cast<char>(bytes.at(central + 8) | 1);
                 FlipByte(bytes, central + 16);
             }),
     {{}, {}, kPlainCounts, kPlainFacts}},

    // Office Open XML parts.
    {"docx_empty_package", "docx", EmptyZip,
     {{"ooxml.required_package_part_missing", "ooxml.word.document_part_missing"}, {},
      {{"packageEntryCount", 0}, {"headerPartCount", 0}, {"footerPartCount", 0},
       {"mediaPartCount", 0}, {"embeddedObjectCount", 0}},
      {{"contentPresent", false}, {"mainDocumentPartPresent", false}}}},
    {"docx_without_rels_and_document", "docx",
     Sound(Without(Stored(DocxParts()), {"_rels/.rels", "word/document.xml"})),
     {{"ooxml.required_package_part_missing", "ooxml.word.document_part_missing"}, {},
      {{"packageEntryCount", 7}, {"headerPartCount", 2}, {"footerPartCount", 1},
       {"mediaPartCount", 2}, {"embeddedObjectCount", 1}},
      {{"contentPresent", false}, {"mainDocumentPartPresent", false}}}},
    // Names are bytes: one with a NUL in it is not the part it resembles.
    {"docx_rels_name_with_nul", "docx",
     Damaged(Stored(DocxParts()),
             [](std::string& bytes, const ZipLayout& layout) {
                 // The name starts after the 46 fixed bytes of the central header, and its sixth
                 // byte is the slash, so the name becomes "_rels", NUL, ".rels" with its length
                 // unchanged. The entry still counts towards the nine, but the required part is
                 // missing.
                 bytes.at(layout.entry("_rels/.rels").centralOffset + 46 + 5) = '\0';
             }),
     {{"ooxml.required_package_part_missing"}, {}, kDocxCounts, kDocxFacts}},
    {"docx_stored_document_damaged", "docx",
     Damaged(Stored(DocxParts()),
             [](std::string& bytes, const ZipLayout& layout) {
                 // The part is still found by its name, so mainDocumentPartPresent stays true; the
                 // damage shows in the CRC alone.
                 FlipByte(bytes, layout.entry("word/document.xml").dataOffset);
             }),
     {{"zip.entry.crc_mismatch"}, {}, kDocxCounts, kDocxFacts}},
    {"xlsx_workbook_without_sheets", "xlsx",
     Sound(Without(XlsxParts(), {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"})),
     {{"ooxml.spreadsheet.worksheet_part_missing"}, {},
      {{"packageEntryCount", 6}, {"worksheetPartCount", 0}, {"chartPartCount", 1},
       {"mediaPartCount", 1}},
      {{"contentPresent", false}, {"workbookPartPresent", true},
       {"sharedStringsPartPresent", true}}}},
    {"xlsx_without_workbook_and_sheets", "xlsx",
     Sound(Without(XlsxParts(),
                   {"xl/workbook.xml", "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"})),
     {{}, {},
      {{"packageEntryCount", 5}, {"worksheetPartCount", 0}, {"chartPartCount", 1},
       {"mediaPartCount", 1}},
      {{"contentPresent", false}, {"workbookPartPresent", false},
       {"sharedStringsPartPresent", true}}}},
    {"pptx_only_slide_relationships", "pptx",
     Sound(Without(PptxParts(), {"ppt/slides/slide1.xml"})),
     {{"ooxml.presentation.slide_part_missing"}, {},
      {{"packageEntryCount", 7}, {"slidePartCount", 0}, {"notesSlidePartCount", 1},
       {"mediaPartCount", 1}, {"embeddedObjectCount", 1}},
      {{"contentPresent", false}, {"presentationPartPresent", true}}}},
    {"pptx_without_content_types", "pptx",
     Sound(Without(PptxParts(), {"[Content_Types].xml"})),
     {{"ooxml.required_package_part_missing"}, {},
      {{"packageEntryCount", 7}, {"slidePartCount", 1}, {"notesSlidePartCount", 1},
       {"mediaPartCount", 1}, {"embeddedObjectCount", 1}},
      kPptxFacts}},

    // EPUB and iWork parts.
    {"epub_without_mimetype_and_container", "epub",
     Sound(Without(EpubParts(), {"mimetype", "META-INF/container.xml"})),
     {{"epub.required_part_missing"}, {},
      {{"packageEntryCount", 6}, {"contentDocumentPartCount", 2}, {"mediaPartCount", 2}},
      {{"contentPresent", true}, {"tocPartPresent", true}}}},
    {"epub_empty_package", "epub", EmptyZip,
     {{"epub.required_part_missing"}, {},
      {{"packageEntryCount", 0}, {"contentDocumentPartCount", 0}, {"mediaPartCount", 0}},
      {{"contentPresent", false}, {"tocPartPresent", false}}}},
    {"numbers_without_index", "numbers", Sound({{"Data/image.png", "img"}}),
     {{"iwork.index_part_missing"}, {},
      {{"packageEntryCount", 1}, {"contentPartCount", 0}, {"mediaPartCount", 1}},
      {{"contentPresent", false}, {"previewPresent", false}}}},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ZipCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const ZipCase& c, std::ostream* out)
{
    *out << c.name;
}

class ZipPackage : public ::testing::TestWithParam<ZipCase> {};

TEST_P(ZipPackage, ReportsTheExpectedEvidence)
{
    const ZipCase& c = GetParam();
    const TempFolder folder;
    const qe_repair_report::Analysis analysis = AnalyzeBytes(folder, c.extension, c.make());
    // Damage is a result and not a failure of the analysis: even the row that is no archive at all
    // must end as complete.
    EXPECT_EQ(analysis.status, "complete");
    ExpectAnalysis(analysis, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ZipPackage, ::testing::ValuesIn(kZipCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ZipPackageChecks, NotesAnUnverifiableXmlPartOnce)
{
    const TempFolder folder;
    const qe_repair_report::Analysis analysis =
        AnalyzeBytes(folder, "docx", MakeZip(DocxParts()));
    // Counts the note instead of looking for it, so one repeated for several parts would fail
    // here.
    EXPECT_EQ(std::count(analysis.notes.begin(), analysis.notes.end(),
                         "ooxml.xml_semantic_adapter.unavailable"),
              1);
}

TEST(ZipPackageChecks, DocumentFindingsCarryTheirTypeAndRating)
{
    const TempFolder folder;
    const qe_repair_report::Analysis analysis = AnalyzeBytes(
        folder, "docx", MakeZip(Without(Stored(DocxParts()), {"word/document.xml"})));
    // An ASSERT, because the lines below index findings[0], which would be undefined on an empty
    // list. Removing just the main document, with _rels/.rels kept, leads to exactly one finding.
    ASSERT_EQ(analysis.findings.size(), 1u);
    EXPECT_EQ(analysis.findings[0].issueType, "content_damaged");
    EXPECT_EQ(analysis.findings[0].confidence, qe_repair_report::Confidence::High);
    EXPECT_EQ(analysis.findings[0].severity, qe_repair_report::Severity::Critical);
}

TEST(ZipPackageChecks, CountsTheStoredBytesItChecked)
{
    const TempFolder folder;
    // The first entry is stored and the second deflated. Only the first is read again for its CRC,
    // so the extra is 1000 bytes and not 6000.
    const std::string bytes = MakeZip({{"a.txt", std::string(1000, 'a')},
                                       {"b.txt", std::string(5000, 'b'), true}});
    const qe_repair_report::Analysis analysis = AnalyzeBytes(folder, "zip", bytes);
    // The driver's read of the whole file, then the stored entry's data once more.
    EXPECT_EQ(analysis.bytesRead, bytes.size() + 1000);
}

// A stored entry larger than one read piece is checked across piece boundaries.
TEST(ZipPackageChecks, ChecksALargeStoredEntryInPieces)
{
    // 204817 bytes: the odd 17 leaves a short last piece for a reader that works in whole
    // kilobytes.
    std::string content(200 * 1024 + 17, '\0');
    // The low byte of i * 131 alone would repeat every 256 bytes. Mixing in i >> 9, which changes
    // every 512 bytes, makes neighbouring blocks differ, so pieces read twice or in the wrong
    // order would change the CRC.
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>((i * 131) ^ (i >> 9));
    std::string bytes = MakeZip({{"big.bin", content}});
    const TempFolder folder;
    // The sound archive is checked first, so the mismatch expected below can only come from the
    // flipped byte.
    EXPECT_TRUE(EvidenceOf(AnalyzeBytes(folder, "zip", bytes)).empty());

    const ZipLayout layout = ParseZip(bytes);
    // Byte 153600 of 204817 lies deep in the data, where a check that ended after an early piece
    // would miss it.
    FlipByte(bytes, layout.entry("big.bin").dataOffset + 150 * 1024);
    EXPECT_EQ(EvidenceOf(AnalyzeBytes(folder, "zip", bytes)),
              std::vector<std::string>{"zip.entry.crc_mismatch"});
}

// Once the budget is gone the check stops, and a check that did not finish counts nothing it
// found (even the damaged first header): the package is not judged on part of its directory.
TEST(ZipPackageChecks, DeadlineDuringTheWalkLeavesAPartialReport)
{
    // Given time, these deflated parts would add the XML note and the flip below a signature
    // finding. Both must be absent from the result, which is what makes the empty lists below
    // meaningful.
    std::string bytes = MakeZip(DocxParts());
    FlipByte(bytes, 0);
    const TempFolder folder;
    // A budget of zero has run out by the time the analysis starts. The object is passed by
    // address, so it must outlive the call.
    const qe_repair_report::Deadline passed = qe_repair_report::Deadline::FromNow(0);
    const qe_repair_report::Analysis analysis = AnalyzeBytes(folder, "docx", bytes, &passed);
    EXPECT_EQ(analysis.status, "partial");
    // Compares the whole list, so a note gathered before the stop would fail the test as well.
    EXPECT_EQ(analysis.notes, std::vector<std::string>{"analysis.timeout"});
    EXPECT_TRUE(analysis.findings.empty());
    EXPECT_EQ(analysis.unfinishedStages, std::vector<std::string>{"zip_package"});
    EXPECT_TRUE(analysis.counts.empty());
    EXPECT_TRUE(analysis.facts.empty());
}

}  // namespace
}  // namespace qe_repair_report_tests
