// Compound file checks through AnalyzeFile: sound .doc, .xls, .ppt, .hwp and .cfb files from the
// builder, then the same files with their header, DIFAT, FAT and directory damaged.

#include <atomic>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "DocumentFixtures.h"
#include "DocumentTestSupport.h"

namespace qe_repair_report_tests {
namespace {

using Counts = std::map<std::string, uint64_t>;
using Facts = std::map<std::string, bool>;

// A disk that fails one read: the one at this offset (0: none).
std::atomic<uint64_t> g_failingOffset{0};

// Stands in for pread. Only a read that starts exactly at the chosen offset fails, with EIO; the
// others go to the real call. Using 0 for "none" costs nothing here, since the header comes first
// and no sector starts at 0.
ssize_t FailOneOffset(int fd, void* buffer, size_t length, off_t offset)
{
    if (g_failingOffset != 0 && static_cast<uint64_t>(offset) == g_failingOffset) {
        errno = EIO;
        return -1;
    }
    return ::pread(fd, buffer, length, offset);
}

// What a case hands to the test: the file's content and, for read failures, the offset whose read
// must fail.
struct CfbFixture {
    std::string bytes;
    uint64_t failingOffset = 0;
};

// One row of the table below. The file is made by a function, so it is built when its test runs
// and not while the table is being initialised. In expected, the first list holds the evidence,
// and the last two hold the counts and facts.
struct CfbCase {
    const char* name;
    const char* extension;
    std::function<CfbFixture()> make;
    Expected expected;
};

// GoogleTest finds this by name and prints the case's name in its messages instead of the raw
// bytes of the struct.
void PrintTo(const CfbCase& c, std::ostream* out)
{
    *out << c.name;
}

// The builder is captured by value, because the temporary passed in is gone by the time the test
// calls the function.
std::function<CfbFixture()> Sound(CfbBuilder builder)
{
    return [builder] { return CfbFixture{builder.build().bytes}; };
}

// The layout describes the sound file and the edit changes a copy of its bytes, so offsets taken
// from the layout stay valid however many fields one edit overwrites.
std::function<CfbFixture()> Damaged(CfbBuilder builder,
                                    std::function<void(std::string&, const CfbLayout&)> edit)
{
    return [builder, edit] {
        const CfbLayout layout = builder.build();
        std::string bytes = layout.bytes;
        edit(bytes, layout);
        return CfbFixture{bytes};
    };
}

// The read of one sector fails.
std::function<CfbFixture()> FailingSector(CfbBuilder builder,
                                          std::function<uint32_t(const CfbLayout&)> sector)
{
    // The bytes stay sound; only the read at the sector's offset is made to fail. This tells a
    // failed read apart from damaged content.
    return [builder, sector] {
        const CfbLayout layout = builder.build();
        return CfbFixture{layout.bytes, layout.sectorOffset(sector(layout))};
    };
}

// Adds the streams in the order given, each with a name and a size; a size of 0 makes an empty
// stream.
CfbBuilder Streams(std::initializer_list<std::pair<std::u16string, uint64_t>> streams)
{
    CfbBuilder builder;
    for (const auto& [name, size] : streams)
        builder.stream(name, size);
    return builder;
}

// Gives the file offset of the first directory entry with this exact name. The cases add to it: 64
// for the name length, 66 for the type, 116 for the start sector and 120 for the stream size. An
// unknown name throws, so a misspelt one stops the test instead of damaging some other place.
uint64_t EntryOffsetOf(const CfbLayout& layout, std::u16string_view name)
{
    for (size_t i = 0; i < layout.entries.size(); ++i) {
        if (layout.entries[i].name == name)
            return layout.entryOffsets[i];
    }
    throw std::runtime_error("no such entry");
}

// DocBuilder's three streams are WordDocument, 1Table and the summary information, and none of
// them is empty.
const Counts kDocCounts = {{"streamCount", 3}, {"nonEmptyStreamCount", 3}};
const Facts kDocFacts = {
    {"contentPresent", true}, {"mainDocumentStreamPresent", true}, {"tableStreamPresent", true}};
// Shared by the sound .hwp and the one without its BodyText storage: losing the storage changes
// facts but no count.
const Counts kHwpCounts = {
    {"streamCount", 5}, {"nonEmptyStreamCount", 5}, {"sectionStreamCount", 2}};

// The expectations follow how far the reader gets. Damage to the header, DIFAT, FAT or directory
// chain gives one finding and no counts or facts. Damage to a single entry or stream gives a
// finding next to the counts and facts of what could still be read.
const CfbCase kCfbCases[] = {
    // Sound files.
    {"doc_sound", "doc", Sound(DocBuilder()), {{}, {}, kDocCounts, kDocFacts}},
    {"doc_4096_byte_sectors", "doc", Sound(DocBuilder(12)), {{}, {}, kDocCounts, kDocFacts}},
    {"doc_with_one_difat_sector", "doc", Sound(DocBuilder().minFatSectors(120)),
     {{}, {}, kDocCounts, kDocFacts}},
    {"doc_with_two_difat_sectors", "doc", Sound(DocBuilder().minFatSectors(300)),
     {{}, {}, kDocCounts, kDocFacts}},
    {"doc_directory_over_two_sectors", "doc", Sound(DocBuilder().entriesPerDirectorySector(2)),
     {{}, {}, kDocCounts, kDocFacts}},
    {"xls_workbook", "xls", Sound(Streams({{u"Workbook", 6000}, {u"\x05SummaryInformation", 0}})),
     {{}, {},
      {{"streamCount", 2}, {"nonEmptyStreamCount", 1}},
      {{"contentPresent", true}, {"workbookStreamPresent", true}}}},
    {"xls_book", "xls", Sound(Streams({{u"Book", 100}})),
     {{}, {},
      {{"streamCount", 1}, {"nonEmptyStreamCount", 1}},
      {{"contentPresent", true}, {"workbookStreamPresent", true}}}},
    {"ppt_sound", "ppt",
     Sound(Streams({{u"PowerPoint Document", 9000}, {u"Pictures", 300}, {u"Current User", 60}})),
     {{}, {},
      {{"streamCount", 3}, {"nonEmptyStreamCount", 3}},
      {{"contentPresent", true}, {"powerPointDocumentStreamPresent", true},
       {"picturesStreamPresent", true}}}},
    {"ppt_without_document_stream", "ppt", Sound(Streams({{u"Current User", 60}})),
     {{}, {},
      {{"streamCount", 1}, {"nonEmptyStreamCount", 1}},
      {{"contentPresent", false}, {"powerPointDocumentStreamPresent", false},
       {"picturesStreamPresent", false}}}},
    {"cfb_with_data", "cfb", Sound(Streams({{u"Contents", 10}, {u"Empty", 0}})),
     {{}, {}, {{"streamCount", 2}, {"nonEmptyStreamCount", 1}}, {{"contentPresent", true}}}},
    {"cfb_only_empty_streams", "cfb", Sound(Streams({{u"Empty", 0}})),
     {{}, {}, {{"streamCount", 1}, {"nonEmptyStreamCount", 0}}, {{"contentPresent", false}}}},
    {"hwp_sound", "hwp", Sound(HwpBuilder()),
     {{}, {}, kHwpCounts,
      {{"contentPresent", true}, {"fileHeaderStreamPresent", true},
       {"docInfoStreamPresent", true}, {"bodyTextStoragePresent", true},
       {"previewPresent", true}}}},
    {"hwp_without_body_text_storage", "hwp", Sound(HwpBuilder(false)),
     {{}, {}, kHwpCounts,
      {{"contentPresent", false}, {"fileHeaderStreamPresent", true},
       {"docInfoStreamPresent", true}, {"bodyTextStoragePresent", false},
       {"previewPresent", true}}}},
    {"hwp_preview_image_storage", "hwp",
     Sound(CfbBuilder().storage(u"BodyText").storage(u"PrvImage")),
     {{}, {},
      {{"streamCount", 0}, {"nonEmptyStreamCount", 0}, {"sectionStreamCount", 0}},
      {{"contentPresent", false}, {"fileHeaderStreamPresent", false},
       {"docInfoStreamPresent", false}, {"bodyTextStoragePresent", true},
       {"previewPresent", true}}}},
    // Only names of single-byte characters are recognised; this one reads as nameless.
    {"doc_non_ascii_stream_name", "doc",
     Sound(Streams({{u"W\u043erdDocument", 5000}, {u"1Table", 100}})),
     {{}, {},
      {{"streamCount", 2}, {"nonEmptyStreamCount", 2}},
      {{"contentPresent", false}, {"mainDocumentStreamPresent", false},
       {"tableStreamPresent", true}}}},

    // Header.
    {"not_a_compound_file", "doc", [] { return CfbFixture{"{\\rtf1 a text document}"}; },
     {{"cfb.signature.invalid"}, {}, {}, {}}},
    {"header_truncated_at_300", "doc",
     [] { return CfbFixture{DocBuilder().build().bytes.substr(0, 300)}; },
     {{"cfb.header.truncated"}, {}, {}, {}}},
    {"sector_shift_10", "doc",
     Damaged(DocBuilder(), [](std::string& bytes, const CfbLayout&) { PutLe16(bytes, 30, 10); }),
     {{"cfb.header.parameters_invalid"}, {}, {}, {}}},
    {"byte_order_mark_wrong", "xls",
     Damaged(DocBuilder(),
             [](std::string& bytes, const CfbLayout&) { PutLe16(bytes, 28, 0xFEFF); }),
     {{"cfb.header.parameters_invalid"}, {}, {}, {}}},

    // DIFAT and FAT sector list.
    {"header_fat_sector_past_end", "doc",
     Damaged(DocBuilder(),
             [](std::string& bytes, const CfbLayout&) { PutLe32(bytes, 76, 100000); }),
     {{"cfb.difat.fat_sector_out_of_range"}, {}, {}, {}}},
    // Numbers the capped FAT does not need are still checked.
    {"surplus_fat_sector_past_end", "doc",
     Damaged(DocBuilder().minFatSectors(120),
             [](std::string& bytes, const CfbLayout&) { PutLe32(bytes, 76 + 4 * 100, 0xFFFFFF); }),
     {{"cfb.difat.fat_sector_out_of_range"}, {}, {}, {}}},
    {"difat_entry_past_end", "doc",
     Damaged(DocBuilder().minFatSectors(120),
             [](std::string& bytes, const CfbLayout& layout) {
                 // The header has room for 109 FAT sector numbers, (512 - 76) / 4, so with 120 of
                 // them the last 11 sit in the DIFAT sector. Byte 8 is its third number, the 112th
                 // overall, and so one that is in use.
                 PutLe32(bytes, layout.sectorOffset(layout.difatSectors[0]) + 8, 0xFFFFFF);
             }),
     {{"cfb.difat.fat_sector_out_of_range"}, {}, {}, {}}},
    {"difat_start_past_end", "doc",
     Damaged(DocBuilder().minFatSectors(120),
             [](std::string& bytes, const CfbLayout&) { PutLe32(bytes, 68, 0x100000); }),
     {{"cfb.difat.chain_invalid"}, {}, {}, {}}},
    {"difat_chain_loops_back", "doc",
     Damaged(DocBuilder().minFatSectors(300),
             [](std::string& bytes, const CfbLayout& layout) {
                 // The 300 FAT sectors need two DIFAT sectors, as each holds 127 numbers and a
                 // link at byte 508. The announced count is raised from 2 to 3 so that the second
                 // sector's link is followed, back to the first. With the count left at 2 the walk
                 // would end before that link.
                 PutLe32(bytes, 72, 3);
                 PutLe32(bytes, layout.sectorOffset(layout.difatSectors[1]) + 508,
                         layout.difatSectors[0]);
             }),
     {{"cfb.difat.chain_invalid"}, {}, {}, {}}},
    {"difat_sector_links_to_itself", "doc",
     Damaged(DocBuilder().minFatSectors(120),
             [](std::string& bytes, const CfbLayout& layout) {
                 // The shortest loop. The count goes from 1 to 2, since otherwise the link to
                 // itself would not be followed.
                 PutLe32(bytes, 72, 2);
                 PutLe32(bytes, layout.sectorOffset(layout.difatSectors[0]) + 508,
                         layout.difatSectors[0]);
             }),
     {{"cfb.difat.chain_invalid"}, {}, {}, {}}},
    // The header's DIFAT sector count ends the chain; whatever link the last sector holds.
    {"difat_last_link_free", "doc",
     Damaged(DocBuilder().minFatSectors(120),
             [](std::string& bytes, const CfbLayout& layout) {
                 // The count stays at 1, so the walk is over before this link matters and the file
                 // is still reported as sound.
                 PutLe32(bytes, layout.sectorOffset(layout.difatSectors[0]) + 508, kCfbFree);
             }),
     {{}, {}, kDocCounts, kDocFacts}},
    {"difat_read_fails", "doc",
     FailingSector(DocBuilder().minFatSectors(120),
                   [](const CfbLayout& layout) { return layout.difatSectors[0]; }),
     {{"cfb.difat.read_failed"}, {}, {}, {}}},
    {"fat_sector_count_above_list", "doc",
     Damaged(DocBuilder(),
             [](std::string& bytes, const CfbLayout& layout) {
                 // The header announces one FAT sector more than its list names. The listed
                 // numbers themselves are all good, so only the comparison of the two can find
                 // this.
                 PutLe32(bytes, 44, static_cast<uint32_t>(layout.fatSectors.size() + 1));
             }),
     {{"cfb.fat.sector_count_mismatch"}, {}, {}, {}}},
    {"difat_chain_shorter_than_announced", "doc",
     Damaged(DocBuilder().minFatSectors(120),
             [](std::string& bytes, const CfbLayout&) { PutLe32(bytes, 44, 200); }),
     {{"cfb.fat.sector_count_mismatch"}, {}, {}, {}}},
    // A FAT that cannot be read leaves the directory with nothing to follow.
    {"fat_read_fails", "doc",
     FailingSector(DocBuilder(), [](const CfbLayout& layout) { return layout.fatSectors[0]; }),
     {{"cfb.directory_sector.out_of_range"}, {}, {}, {}}},

    // Directory chain.
    {"directory_start_end_of_chain", "doc",
     Damaged(DocBuilder(),
             [](std::string& bytes, const CfbLayout&) { PutLe32(bytes, 48, kCfbEnd); }),
     {{"cfb.directory_sector.out_of_range"}, {}, {}, {}}},
    {"directory_start_past_fat", "doc",
     Damaged(DocBuilder(),
             [](std::string& bytes, const CfbLayout&) { PutLe32(bytes, 48, 0x10000); }),
     {{"cfb.directory_sector.out_of_range"}, {}, {}, {}}},
    {"directory_chain_loops_back", "doc",
     Damaged(DocBuilder().entriesPerDirectorySector(2),
             [](std::string& bytes, const CfbLayout& layout) {
                 // Two entries per sector spread the root and the three streams over two directory
                 // sectors. The second one's FAT entry, which should end the chain, now leads back
                 // to the first.
                 PutLe32(bytes, layout.fatEntryOffset(layout.directorySectors[1]),
                         layout.directorySectors[0]);
             }),
     {{"cfb.directory.chain_invalid"}, {}, {}, {}}},
    {"directory_sector_links_to_itself", "hwp",
     Damaged(HwpBuilder(),
             [](std::string& bytes, const CfbLayout& layout) {
                 // One sector is enough for a loop: its own FAT entry names it as its successor.
                 PutLe32(bytes, layout.fatEntryOffset(layout.directorySectors[0]),
                         layout.directorySectors[0]);
             }),
     {{"cfb.directory.chain_invalid"}, {}, {}, {}}},
    {"directory_next_sector_past_end", "doc",
     Damaged(DocBuilder(),
             [](std::string& bytes, const CfbLayout& layout) {
                 // 0xFFFFF0 is an ordinary sector number and not one of the special marks, but
                 // with 512-byte sectors it would start about 8 GiB into the file, far past its
                 // end.
                 PutLe32(bytes, layout.fatEntryOffset(layout.directorySectors[0]), 0xFFFFF0);
             }),
     {{"cfb.directory.chain_invalid"}, {}, {}, {}}},
    {"directory_read_fails", "doc",
     FailingSector(DocBuilder(),
                   [](const CfbLayout& layout) { return layout.directorySectors[0]; }),
     {{"cfb.directory.read_failed"}, {}, {}, {}}},

    // Directory entries.
    {"entry_name_length_odd", "doc",
     Damaged(DocBuilder(),
             [](std::string& bytes, const CfbLayout& layout) {
                 // The length is in bytes and includes the closing null: "1Table" takes 7 x 2 =
                 // 14. An odd number can't be a UTF-16 length, so the name is not read and the
                 // table stream counts as absent, yet the entry is still counted as a stream.
                 PutLe16(bytes, EntryOffsetOf(layout, u"1Table") + 64, 13);
             }),
     {{"cfb.directory.entry_invalid"}, {}, kDocCounts,
      {{"contentPresent", true}, {"mainDocumentStreamPresent", true},
       {"tableStreamPresent", false}}}},
    {"entry_name_length_66", "doc",
     Damaged(DocBuilder(),
             [](std::string& bytes, const CfbLayout& layout) {
                 // The name field holds 64 bytes, so 66 is the first even length that doesn't fit.
                 // Without its name the main document is not recognised, which also turns
                 // contentPresent false.
                 PutLe16(bytes, EntryOffsetOf(layout, u"WordDocument") + 64, 66);
             }),
     {{"cfb.directory.entry_invalid"}, {}, kDocCounts,
      {{"contentPresent", false}, {"mainDocumentStreamPresent", false},
       {"tableStreamPresent", true}}}},
    {"entry_type_7", "doc",
     Damaged(DocBuilder(),
             [](std::string& bytes, const CfbLayout& layout) {
                 // An entry of unknown type is not counted, so both counts drop from 3 to 2. The
                 // facts stay, as none of them rests on the summary stream.
                 bytes.at(EntryOffsetOf(layout, u"\x05SummaryInformation") + 66) = 7;
             }),
     {{"cfb.directory.entry_invalid"}, {}, {{"streamCount", 2}, {"nonEmptyStreamCount", 2}},
      kDocFacts}},
    {"root_entry_missing", "doc",
     Damaged(DocBuilder(),
             [](std::string& bytes, const CfbLayout& layout) {
                 // Entry 0 is turned from the root into a plain storage. The reader reports this
                 // and still goes through the other entries, so counts and facts are complete.
                 bytes.at(layout.entryOffsets[0] + 66) = 1;
             }),
     {{"cfb.root_storage.missing"}, {}, kDocCounts, kDocFacts}},

    // Streams: below the cutoff they live in the mini stream and are not checked.
    {"large_stream_starts_past_end", "doc",
     Damaged(DocBuilder(),
             [](std::string& bytes, const CfbLayout& layout) {
                 // WordDocument is larger than the cutoff, so its start sector is checked against
                 // the file. The stream still counts as present, because the facts rest on names
                 // and sizes and not on reachable data.
                 PutLe32(bytes, EntryOffsetOf(layout, u"WordDocument") + 116, 0xFFFFF0);
             }),
     {{"cfb.stream.start_sector_out_of_range"}, {}, kDocCounts, kDocFacts}},
    {"small_stream_starts_past_end", "doc",
     Damaged(DocBuilder(),
             [](std::string& bytes, const CfbLayout& layout) {
                 // The same number as in the case above, but on a stream below the cutoff, gives
                 // no finding.
                 PutLe32(bytes, EntryOffsetOf(layout, u"\x05SummaryInformation") + 116, 0xFFFFF0);
             }),
     {{}, {}, kDocCounts, kDocFacts}},
    {"stream_at_cutoff_starts_past_end", "doc",
     Damaged(DocBuilder(),
             [](std::string& bytes, const CfbLayout& layout) {
                 // Pins the boundary: a size of exactly 4,096, equal to the cutoff, already counts
                 // as large, so the start sector that was ignored in the previous case is now
                 // reported.
                 const uint64_t entry = EntryOffsetOf(layout, u"\x05SummaryInformation");
                 PutLe32(bytes, entry + 116, 0xFFFFF0);
                 PutLe64(bytes, entry + 120, 4096);
             }),
     {{"cfb.stream.start_sector_out_of_range"}, {}, kDocCounts, kDocFacts}},
    {"raised_cutoff_spares_large_stream", "doc",
     Damaged(DocBuilder(),
             [](std::string& bytes, const CfbLayout& layout) {
                 // The cutoff is read from the header and not fixed in the reader. Raised to 8,192
                 // it lies above WordDocument's size, so that stream passes as a small one and its
                 // bad start is not checked.
                 PutLe32(bytes, 56, 8192);
                 PutLe32(bytes, EntryOffsetOf(layout, u"WordDocument") + 116, 0xFFFFF0);
             }),
     {{}, {}, kDocCounts, kDocFacts}},
    {"empty_stream_starts_past_end", "doc",
     Damaged(DocBuilder(),
             [](std::string& bytes, const CfbLayout& layout) {
                 // A stream of size 0 owns no sectors, so its start is ignored. It leaves the
                 // non-empty count, 3 to 2, while the facts still call the main document present.
                 const uint64_t entry = EntryOffsetOf(layout, u"WordDocument");
                 PutLe32(bytes, entry + 116, 0xFFFFF0);
                 PutLe64(bytes, entry + 120, 0);
             }),
     {{}, {}, {{"streamCount", 3}, {"nonEmptyStreamCount", 2}}, kDocFacts}},
};

// Runs each row with the replaced read function. The function and its offset are global state, so
// they are put in place and taken back around each test.
class CompoundFile : public ::testing::TestWithParam<CfbCase> {
protected:
    void SetUp() override { qe_repair_report::testing::SetPreadFunction(&FailOneOffset); }
    void TearDown() override
    {
        // Cleared along with the hook, so that a later test does not inherit a failing read.
        g_failingOffset = 0;
        qe_repair_report::testing::SetPreadFunction(nullptr);
    }
};

// Damage shows up as evidence and not in the status: even a file whose header is wrong, or whose
// read fails, ends as "complete".
TEST_P(CompoundFile, ReportsTheExpectedEvidence)
{
    const CfbCase& c = GetParam();
    const CfbFixture fixture = c.make();
    // Has to be set before the analysis, which does the reads. For sound and damaged files it is 0
    // and no read is made to fail.
    g_failingOffset = fixture.failingOffset;
    const TempFolder folder;
    const qe_repair_report::Analysis analysis = AnalyzeBytes(folder, c.extension, fixture.bytes);
    EXPECT_EQ(analysis.status, "complete");
    ExpectAnalysis(analysis, c.expected);
}

// The names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CompoundFile, ::testing::ValuesIn(kCfbCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The deadline has run out before the analysis starts. The outcome must be "partial" with just the
// timeout note, and nothing half-gathered may leak into findings, counts or facts.
TEST(CompoundFileChecks, DeadlineStopsTheWalkWithoutResults)
{
    const TempFolder folder;
    const qe_repair_report::Deadline passed = qe_repair_report::Deadline::FromNow(0);
    // The second file has 120 FAT sectors and so a DIFAT sector as well, which adds a step at
    // which the deadline can be noticed.
    for (const CfbBuilder& builder : {DocBuilder(), DocBuilder().minFatSectors(120)}) {
        const qe_repair_report::Analysis analysis =
            AnalyzeBytes(folder, "doc", builder.build().bytes, &passed);
        EXPECT_EQ(analysis.status, "partial");
        EXPECT_EQ(analysis.notes, std::vector<std::string>{"analysis.timeout"});
        EXPECT_TRUE(analysis.findings.empty());
        EXPECT_TRUE(analysis.counts.empty());
        EXPECT_TRUE(analysis.facts.empty());
    }
}

// Sector n of a file with 4,096-byte sectors starts at (n + 1) * 4,096: damage placed there is
// found, the same bytes at (n + 1) * 512 are not looked at.
TEST(CompoundFileChecks, ReadsLargeSectorsAtTheirOwnOffsets)
{
    // The argument is the sector shift: 1 << 12 = 4,096.
    const CfbLayout layout = DocBuilder(12).build();
    ASSERT_EQ(layout.sectorSize, 4096u);
    const TempFolder folder;

    std::string bytes = layout.bytes;
    PutLe32(bytes, EntryOffsetOf(layout, u"WordDocument") + 116, 0xFFFFF0);
    EXPECT_EQ(EvidenceOf(AnalyzeBytes(folder, "doc", bytes)),
              std::vector<std::string>{"cfb.stream.start_sector_out_of_range"});

    // Starts again from the sound bytes, so the damage of the first half can't cause a finding
    // here.
    bytes = layout.bytes;
    // Where the directory would be if sectors had 512 bytes. For sector 1 that is (1 + 1) * 512 =
    // 1,024, while its real place is 8,192.
    const uint64_t wrongPlace = (uint64_t{layout.directorySectors[0]} + 1) * 512;
    ASSERT_LT(wrongPlace, 4096u);  // inside the header sector, which holds nothing there
    // Byte 66 would be the type of the first entry there, and 9 is no valid type. A reader that
    // used the wrong sector size would therefore report something, and the empty evidence shows
    // that it didn't look here.
    bytes.at(wrongPlace + 66) = 9;
    EXPECT_TRUE(EvidenceOf(AnalyzeBytes(folder, "doc", bytes)).empty());
}

}  // namespace
}  // namespace qe_repair_report_tests
