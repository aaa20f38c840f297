/*
 * Feeds small hand-built MP4, AVI and Matroska files, and some really muxed ones, through the
 * container walkers and checks the findings they lead to. A walk reads the structure of a file and
 * returns what it saw; the matching evaluation turns that into findings on the same Analysis,
 * which also collects notes and the partial mark. Most cases are rows of a table per format,
 * compared with the exact list of evidence. The others check ratings, number decoding, deadlines
 * and truncated files. Evaluation runs even when a walk was cut short, so parts not reached are
 * reported as missing.
 */
#include "ContainerWalks.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ByteBuilder.h"
#include "MediaFixtures.h"
#include "../common/TempFolder.h"
#include "WalkTestSupport.h"

namespace qe_walk_tests {
namespace {

using namespace qe_fixtures;
using MediaFixtures::MediaContainer;
using MediaFixtures::WriteVideoFile;
using qe_repair_report::Deadline;

struct WalkCase {
    std::string name;
    // The complete file content; its length is also the file size given to the walker.
    std::string bytes;
    std::vector<std::string> evidence;  // every finding's evidence, in finding order
    std::vector<std::string> notes = {};
};

// GoogleTest finds this by argument lookup and prints the case name on failure; otherwise it would
// dump the raw object.
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

// Chosen by the test and never guessed from the bytes, so damaged or foreign bytes still reach the
// intended walker.
enum class Family { Iso, Avi, Matroska };

// Walks path as the driver does (walk, then evaluation) and returns the analysis.
Analysis WalkFile(Family family, const std::string& path, uint64_t fileSize,
                  const Deadline& deadline = Generous())
{
    using namespace qe_repair_report;
    // The subtype depends on the family alone, so MOV files are walked as "mp4" and WebM files as
    // "mkv".
    Analysis analysis = FreshAnalysis("video", family == Family::Iso   ? "mp4"
                                               : family == Family::Avi ? "avi"
                                                                       : "mkv");
    // The walk is an argument of the evaluation and so finishes first. Both write to the same
    // record: notes from the walk precede those from the evaluation.
    switch (family) {
    case Family::Iso:
        EvaluateIsoBmff(WalkIsoBmff(path, fileSize, analysis, deadline), analysis);
        break;
    case Family::Avi:
        EvaluateAvi(WalkAvi(path, fileSize, analysis, deadline), analysis);
        break;
    case Family::Matroska:
        EvaluateMatroska(WalkMatroska(path, fileSize, analysis, deadline), analysis);
        break;
    }
    return analysis;
}

Analysis Walk(Family family, const std::string& bytes, const Deadline& deadline = Generous())
{
    // A local, so the folder is still there while the walk reads the file.
    qe_repair_report_tests::TempFolder folder;
    return WalkFile(family, folder.write("file", bytes), bytes.size(), deadline);
}

// Compares whole lists, so an extra finding, a repeated one or a different order fails the case.
// The status must be "complete" even for damaged bytes, because damage is a result and not an
// analysis cut short.
void ExpectCase(Family family, const WalkCase& c)
{
    const Analysis analysis = Walk(family, c.bytes);
    EXPECT_EQ(EvidenceOf(analysis), c.evidence);
    EXPECT_EQ(analysis.notes, c.notes);
    EXPECT_EQ(analysis.status, "complete");
}

// --- ISO base media -------------------------------------------------------------------------

const std::string kFtyp = IsoBox("ftyp", Bytes().raw("isom").be32(0).raw("isom").str());

// Builds the usual path from moov down to stbl. An empty stbl is enough for the sample table to
// count as present, so Moov("") gives no finding of its own. A trak without stbl is reported,
// unless the file also has a moof box.
std::string Moov(std::string_view stblChildren)
{
    return IsoBox("moov", IsoBox("trak", IsoBox("mdia", IsoBox("minf", IsoBox("stbl",
                                                                             stblChildren)))));
}

// The table size is given apart from the declared count, so the two can disagree. For stsz with
// fields {0, 5} and 16 bytes, five entries of 4 bytes need 20, so the table is truncated. With a
// fixed sample size of 512 there is no table, and a count of 1000000 needs no bytes. Two stts
// entries need 16 bytes and two stsc entries 24.
std::string CountedBox(std::string_view type, std::initializer_list<uint32_t> fields,
                       size_t entryBytes)
{
    Bytes body;
    for (const uint32_t f : fields)
        body.be32(f);
    body.fill(entryBytes);
    return IsoBox(type, FullBox(body.str()));
}

// n levels of moov around payload: the innermost box then sits at depth n.
std::string Nested(int n, std::string payload)
{
    // Used with a chunk table that declares 9 entries but holds one. Its truncation is reported
    // only if the walker gets that deep, which shows the limit: 15 levels are walked, 16 are not.
    for (int i = 0; i < n; ++i)
        payload = IsoBox("moov", payload);
    return payload;
}

// A 32-bit size of 0 means the box runs to the end, and 1 means a 64-bit size follows. The header
// is then 16 bytes, so a size of 15 is invalid, as is 7 for the plain 8-byte header. A size near
// 2^64 would wrap if added to the offset unchecked. A box that overruns the file is not counted as
// seen: a cut mdat gives both "missing" and "invalid_size". Evidence follows the evaluation's own
// order, not file positions.
const std::vector<WalkCase> kIsoCases = {
    {"clean", MinimalMp4(), {}},
    {"size_zero_box_runs_to_the_end", Concat({kFtyp, Moov(""), IsoBoxDeclared(0, "mdat", "xyz")}),
     {}},
    {"large_size_box", Concat({kFtyp, Moov(""), IsoLargeBox("mdat", "frames")}), {}},
    {"large_size_15",
     Concat({kFtyp, Moov(""), IsoBox("mdat", "x"), IsoLargeBox("free", "", 15)}),
     {"isobmff.box.invalid_size"}},
    {"large_size_near_2_64",
     Concat({kFtyp, Moov(""), IsoBox("mdat", "x"), IsoLargeBox("free", "", 0xFFFFFFFFFFFFFFF0u)}),
     {"isobmff.box.invalid_size"}},
    {"large_size_cut",
     Concat({kFtyp, Moov(""), IsoBox("mdat", "x"), std::string("\0\0\0\x01" "free\0\0", 10)}),
     {"isobmff.box.invalid_size"}},
    {"size_below_header", Concat({kFtyp, Moov(""), IsoBox("mdat", "x"), IsoBoxDeclared(7, "free")}),
     {"isobmff.box.invalid_size"}},
    {"truncated_mdat_is_not_seen",
     Concat({kFtyp, Moov(""), IsoBoxDeclared(1000, "mdat", "only a little")}),
     {"isobmff.mdat.missing", "isobmff.box.invalid_size"}},
    {"short_tail_ignored", MinimalMp4() + "\0\0\0", {}},
    {"moof_without_moov",
     Concat({kFtyp, IsoBox("moof", IsoBox("traf", "")), IsoBox("mdat", "x")}), {}},
    {"trak_without_stbl_but_moof",
     Concat({kFtyp, IsoBox("moov", IsoBox("trak", IsoBox("mdia", ""))),
             IsoBox("moof", ""), IsoBox("mdat", "x")}),
     {}},
    {"trak_without_stbl",
     Concat({kFtyp, IsoBox("moov", IsoBox("trak", IsoBox("mdia", ""))), IsoBox("mdat", "x")}),
     {"isobmff.sample_table.missing"}},
    {"no_ftyp", Concat({Moov(""), IsoBox("mdat", "x")}), {"isobmff.ftyp.missing"}},
    {"no_moov", Concat({kFtyp, IsoBox("mdat", "x")}), {"isobmff.movie_metadata.missing"}},
    {"garbage", "garbage bytes, not boxes",
     {"isobmff.ftyp.missing", "isobmff.movie_metadata.missing", "isobmff.mdat.missing",
      "isobmff.box.invalid_size", "isobmff.no_valid_boxes"}},
    {"stco_count_exceeds_payload",
     Concat({kFtyp, Moov(ChunkOffsetBox(false, {8, 16}, 3)), IsoBox("mdat", "x")}),
     {"isobmff.sample_table.truncated"}},
    {"co64_offset_beyond_file",
     Concat({kFtyp, Moov(ChunkOffsetBox(true, {8, 1u << 20})), IsoBox("mdat", "x")}),
     {"isobmff.sample_table.invalid_chunk_offset"}},
    {"stco_offset_at_file_size",
     [] {
         // The offset equals the file's size: one byte too far.
         const std::string probe = Concat({kFtyp, Moov(ChunkOffsetBox(false, {0})),
                                           IsoBox("mdat", "x")});
         // The offset field has a fixed width, so this file is exactly as long as the probe and
         // the offset lands on its size.
         return Concat({kFtyp, Moov(ChunkOffsetBox(false, {static_cast<uint32_t>(probe.size())})),
                        IsoBox("mdat", "x")});
     }(),
     {"isobmff.sample_table.invalid_chunk_offset"}},
    {"stsz_table_truncated",
     Concat({kFtyp, Moov(CountedBox("stsz", {0, 5}, 16)), IsoBox("mdat", "x")}),
     {"isobmff.sample_table.truncated"}},
    {"stsz_fixed_size_has_no_table",
     Concat({kFtyp, Moov(CountedBox("stsz", {512, 1000000}, 0)), IsoBox("mdat", "x")}), {}},
    {"stsc_truncated", Concat({kFtyp, Moov(CountedBox("stsc", {2}, 12)), IsoBox("mdat", "x")}),
     {"isobmff.sample_table.truncated"}},
    {"stts_truncated", Concat({kFtyp, Moov(CountedBox("stts", {2}, 8)), IsoBox("mdat", "x")}),
     {"isobmff.sample_table.truncated"}},
    {"ctts_whole", Concat({kFtyp, Moov(CountedBox("ctts", {2}, 16)), IsoBox("mdat", "x")}), {}},
    {"depth_15_is_walked",
     Concat({kFtyp, Nested(15, ChunkOffsetBox(false, {8}, 9)), IsoBox("mdat", "x")}),
     {"isobmff.sample_table.truncated"}},
    {"depth_16_is_not_walked",
     Concat({kFtyp, Nested(16, ChunkOffsetBox(false, {8}, 9)), IsoBox("mdat", "x")}), {}},
};

class IsoWalkTable : public ::testing::TestWithParam<WalkCase> {};
TEST_P(IsoWalkTable, Evidence) { ExpectCase(Family::Iso, GetParam()); }
// The case name becomes part of the test name, so it may hold only letters, digits and underscores
// and must be unique within the table.
INSTANTIATE_TEST_SUITE_P(Iso, IsoWalkTable, ::testing::ValuesIn(kIsoCases),
                         [](const auto& info) { return info.param.name; });

TEST(IsoWalk, FindingsCarryTheirRatings)
{
    // The first four characters, "garb", read as a big-endian size of over a billion in a file of
    // 24 bytes. The first box is thus already invalid and nothing is seen, which brings out all
    // five findings at once.
    const Analysis a = Walk(Family::Iso, "garbage bytes, not boxes");
    struct Row {
        const char* evidence;
        const char* publicCode;
        Severity severity;
    };
    for (const Row row : {Row{"isobmff.ftyp.missing", "video.header.ftyp_missing",
                              Severity::Critical},
                          Row{"isobmff.movie_metadata.missing",
                              "video.container.movie_metadata_missing", Severity::Major},
                          Row{"isobmff.mdat.missing", "video.stream.media_data_missing",
                              Severity::Critical},
                          Row{"isobmff.box.invalid_size", "video.container.box_size_invalid",
                              Severity::Critical},
                          Row{"isobmff.no_valid_boxes", "video.container.boxes_missing",
                              Severity::Critical}}) {
        const Finding* f = FindingWith(a, row.evidence);
        // Ends the test before the pointer is used, and names the evidence that was not found.
        ASSERT_NE(f, nullptr) << row.evidence;
        EXPECT_EQ(f->publicCode, row.publicCode);
        EXPECT_EQ(f->confidence, Confidence::High);
        EXPECT_EQ(f->severity, row.severity);
    }
}

TEST(IsoWalk, UnopenableFileSeesNothing)
{
    Analysis analysis = FreshAnalysis("video", "mp4");
    using namespace qe_repair_report;
    // The size of 1000 is only claimed. Without any bytes there is no box to call invalid, so only
    // the "missing" findings and "no_valid_boxes" appear.
    EvaluateIsoBmff(WalkIsoBmff("/nonexistent/dir/file.mp4", 1000, analysis, Generous()),
                    analysis);
    EXPECT_EQ(EvidenceOf(analysis),
              (std::vector<std::string>{"isobmff.ftyp.missing", "isobmff.movie_metadata.missing",
                                        "isobmff.mdat.missing", "isobmff.no_valid_boxes"}));
}

TEST(IsoWalk, BytesReadCountsTheSpanWalked)
{
    const std::string bytes = Concat({kFtyp, IsoBox("mdat", "0123456789")});
    const Analysis a = Walk(Family::Iso, bytes + "\0\0");  // the 2-byte tail is not walked
    EXPECT_EQ(a.bytesRead, bytes.size());
}

// A co64 that declares four billion entries in a sparse 32 GiB file: the table is read in
// blocks and the walk stops at the deadline instead of reading it all.
TEST(IsoWalk, HugeChunkOffsetTableStopsAtTheDeadline)
{
    qe_repair_report_tests::TempFolder folder;
    // Close to the largest count the 32-bit field can hold, 4294967295.
    constexpr uint64_t kEntries = 4'000'000'000ull;
    // All three boxes use the 64-bit size form with its 16-byte header, and each parent adds 16 to
    // its child. The table takes 32000000000 bytes, co64 is 32000000024, stbl 32000000040 and moov
    // 32000000056.
    const uint64_t co64Size = 16 + 8 + kEntries * 8;  // header, version and count, table
    const std::string co64Head = Bytes().be32(1).raw("co64").be64(co64Size).be32(0).be32(
        static_cast<uint32_t>(kEntries));
    const uint64_t stblSize = 16 + co64Size;
    const std::string stblHead = Bytes().be32(1).raw("stbl").be64(stblSize);
    const uint64_t moovSize = 16 + stblSize;
    const std::string moovHead = Bytes().be32(1).raw("moov").be64(moovSize);
    const std::string mdat = IsoBox("mdat", "x");
    // The mdat goes exactly where moov ends, so the layout is valid and only the deadline can keep
    // the walk from it.
    const uint64_t mdatAt = kFtyp.size() + moovSize;
    const uint64_t fileSize = mdatAt + mdat.size();
    const std::string head = Concat({kFtyp, moovHead, stblHead, co64Head});
    std::string path;
    try {
        // Only the two pieces are written. The gap between them reads as zeros, and a chunk offset
        // of 0 lies inside the file, so no entry gives a finding before time runs out.
        path = folder.writeSparse("huge.mp4", fileSize, {{0, head}, {mdatAt, mdat}});
    } catch (const std::exception&) {
        GTEST_SKIP() << "no sparse 32 GiB file on this file system";
    }
    // Finishing the table within 50 ms would take 640 GB per second, so the timeout does not
    // depend on a slow machine.
    const Analysis a = WalkFile(Family::Iso, path, fileSize, Deadline::FromNow(50));
    EXPECT_EQ(a.status, "partial");
    EXPECT_EQ(a.notes, std::vector<std::string>{"analysis.timeout"});
    // Evaluated from what the walk held when it stopped: ftyp and moov seen, mdat not reached.
    EXPECT_EQ(EvidenceOf(a), std::vector<std::string>{"isobmff.mdat.missing"});
}

// --- AVI ------------------------------------------------------------------------------------

const std::string kHdrl = RiffList("hdrl", RiffChunk("avih", std::string(56, '\0')));
// The payload has five bytes, an odd length, which RIFF pads to an even one. Leaving this list or
// the index out of a file gives exactly the one finding for that part.
const std::string kMovi = RiffList("movi", RiffChunk("00dc", "frame"));
// One zeroed entry of 16 bytes is enough for the index to count as present.
const std::string kIdx1 = RiffChunk("idx1", std::string(16, '\0'));

// Puts the index where it can be found only by descending through n lists. With 11 it is found;
// with 12 the walker stops above it and reports no index.
std::string NestedLists(int n, std::string payload)
{
    for (int i = 0; i < n; ++i)
        payload = RiffList("INFO", payload);
    return payload;
}

// A bad RIFF header ends the matter with one finding; eleven bytes are one short of that header. A
// RIFF size past the file is reported but the walk goes on, while a bad chunk size ends it, so
// movi and index are then missing too. 0xFFFFFFF8 plus the 8 header bytes would wrap to 0 in 32
// bits. Without its pad byte, JUNK makes the walker start one byte late, at "IST"; the 'h' of
// "hdrl" then becomes the top byte of a size of 0x68000000.
const std::vector<WalkCase> kAviCases = {
    {"clean", MinimalAvi(), {}},
    {"rifx_header", Patch(MinimalAvi(), 0, "RIFX"), {"avi.riff.header_invalid"}},
    {"wave_header", Patch(MinimalAvi(), 8, "WAVE"), {"avi.riff.header_invalid"}},
    {"eleven_bytes", MinimalAvi().substr(0, 11), {"avi.riff.header_invalid"}},
    {"riff_size_beyond_file", AviFile(Concat({kHdrl, kMovi, kIdx1}), 100000),
     {"avi.riff.size_out_of_range"}},
    {"riff_size_ffffffff", AviFile(Concat({kHdrl, kMovi, kIdx1}), 0xFFFFFFFFu),
     {"avi.riff.size_out_of_range"}},
    {"riff_size_fffffff8", AviFile(Concat({kHdrl, kMovi, kIdx1}), 0xFFFFFFF8u),
     {"avi.riff.size_out_of_range"}},
    {"riff_size_short_ends_walk_early", AviFile(Concat({kHdrl, kMovi, kIdx1}), 4 + kHdrl.size()),
     {"avi.movi.missing", "avi.index.not_found"}},
    {"odd_chunk_padded", AviFile(Concat({RiffChunk("JUNK", "abc"), kHdrl, kMovi, kIdx1})), {}},
    {"odd_chunk_unpadded",
     AviFile(Concat({Bytes().raw("JUNK").le32(3).raw("abc").str(), kHdrl, kMovi, kIdx1})),
     {"avi.chunk.size_out_of_range", "avi.movi.missing", "avi.index.not_found"}},
    {"movi_size_beyond_end",
     AviFile(Concat({kHdrl, Bytes().raw("LIST").le32(5000).raw("movi00dc").str()})),
     {"avi.chunk.size_out_of_range", "avi.movi.missing", "avi.index.not_found"}},
    {"chunk_size_ffffffff",
     AviFile(Concat({kHdrl, Bytes().raw("JUNK").le32(0xFFFFFFFFu).raw("zz").str()})),
     {"avi.chunk.size_out_of_range", "avi.movi.missing", "avi.index.not_found"}},
    {"indx_instead_of_idx1",
     AviFile(Concat({RiffList("hdrl", RiffList("strl", RiffChunk("indx", "ix"))), kMovi})), {}},
    {"no_index", AviFile(Concat({kHdrl, kMovi})), {"avi.index.not_found"}},
    {"no_movi", AviFile(Concat({kHdrl, kIdx1})), {"avi.movi.missing"}},
    {"list_depth_11_is_walked", AviFile(Concat({NestedLists(11, kIdx1), kMovi})), {}},
    {"list_depth_12_is_not_walked", AviFile(Concat({NestedLists(12, kIdx1), kMovi})),
     {"avi.index.not_found"}},
};

class AviWalkTable : public ::testing::TestWithParam<WalkCase> {};
// Runs once per row of the table above, through the same check as the other two formats.
TEST_P(AviWalkTable, Evidence) { ExpectCase(Family::Avi, GetParam()); }
INSTANTIATE_TEST_SUITE_P(Avi, AviWalkTable, ::testing::ValuesIn(kAviCases),
                         [](const auto& info) { return info.param.name; });

TEST(AviWalk, FindingsCarryTheirRatings)
{
    // The size field is the only damage here, so exactly one finding is expected, rated major and
    // not critical.
    const Analysis a = Walk(Family::Avi, AviFile(Concat({kHdrl, kMovi, kIdx1}), 0xFFFFFFFFu));
    ASSERT_EQ(a.findings.size(), 1u);
    EXPECT_EQ(a.findings[0].publicCode, "video.stream.riff_truncated");
    EXPECT_EQ(a.findings[0].severity, Severity::Major);

    // With only the header list in the file, both movi and index are missing. The index finding
    // has just medium confidence; the missing movi is critical.
    const Analysis b = Walk(Family::Avi, AviFile(kHdrl));
    const Finding* index = FindingWith(b, "avi.index.not_found");
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->confidence, Confidence::Medium);
    const Finding* movi = FindingWith(b, "avi.movi.missing");
    ASSERT_NE(movi, nullptr);
    EXPECT_EQ(movi->severity, Severity::Critical);

    // Four bytes are too few for the header, and their tag is wrong as well. No missing movi or
    // index is reported on top.
    const Analysis c = Walk(Family::Avi, "RIFX");
    ASSERT_EQ(c.findings.size(), 1u);
    EXPECT_EQ(c.findings[0].publicCode, "video.header.riff_invalid");
    EXPECT_EQ(c.findings[0].severity, Severity::Critical);
}

// --- Matroska -------------------------------------------------------------------------------

const std::string kEbml = EbmlElement(kEbmlHeader, EbmlElement(0x4282, "webm"));
// The three children a clean Segment holds in these tests. Without Tracks or Cluster there is a
// finding; without Cues there is only a note, since they are optional.
const std::string kTracksElement = EbmlElement(kTracks, EbmlElement(0xAE, "track"));
const std::string kClusterElement = EbmlElement(kCluster, EbmlElement(0xE7, "\x81"));
const std::string kCuesElement = EbmlElement(kCues, EbmlElement(0xBB, "point"));

// The Cues header (4-byte identifier, 8-byte size) straddles the Segment's declared end; the
// rest of the header follows outside the Segment.
std::string ChildAcrossSegmentEnd()
{
    const std::string cues =
        Concat({EbmlId(kCues), EbmlSize(5, 8), "point"});
    const std::string children = Concat({kTracksElement, kClusterElement, cues});
    // The 6 covers the whole identifier of Cues and two of its eight size bytes. The bytes of the
    // full header do exist in the file, so only a check against the Segment's end can catch this.
    const uint64_t declared = kTracksElement.size() + kClusterElement.size() + 6;
    return Concat({kEbml, EbmlId(kSegment), EbmlSize(declared, 8), children});
}

// An unknown size runs to the end of the parent, which is why that Cluster comes last: children
// after it would be swallowed. An element larger than its parent is not entered, so an oversized
// Segment also loses the Tracks and Cluster inside it. A child that overruns ends the walk, but
// the Tracks before it still count and the Cues after it do not. A first byte of 0x08 announces a
// 5-byte identifier, above the limit of 4, and a zero byte announces no valid length at all.
const std::vector<WalkCase> kMatroskaCases = {
    {"clean", MinimalMatroska(), {}},
    {"no_cues", MinimalMatroska(false), {}, {"matroska.cues.absent_optional"}},
    {"segment_of_unknown_size",
     Concat({kEbml, EbmlId(kSegment), EbmlUnknownSize(8), kTracksElement, kClusterElement,
             kCuesElement}),
     {}},
    {"cluster_of_unknown_size_runs_to_segment_end",
     Concat({kEbml, EbmlElement(kSegment, Concat({kTracksElement, kCuesElement, EbmlId(kCluster),
                                                  EbmlUnknownSize(1), "data"}))}),
     {}},
    {"no_ebml_header", Concat({EbmlElement(kSegment, Concat({kTracksElement, kClusterElement,
                                                              kCuesElement}))}),
     {"matroska.ebml.header_missing"}},
    {"no_tracks", Concat({kEbml, EbmlElement(kSegment, Concat({kClusterElement, kCuesElement}))}),
     {"matroska.segment_or_tracks_missing"}},
    {"no_cluster", Concat({kEbml, EbmlElement(kSegment, Concat({kTracksElement, kCuesElement}))}),
     {"matroska.cluster.missing"}},
    {"identifier_of_length_5", Concat({kEbml, "\x08\x01\x02\x03\x04\x81\x00"}),
     {"matroska.segment_or_tracks_missing", "matroska.cluster.missing",
      "matroska.element.boundary_invalid"},
     {"matroska.cues.absent_optional"}},
    {"zero_byte_identifier", Concat({kEbml, std::string("\x00\x81\x00", 3)}),
     {"matroska.segment_or_tracks_missing", "matroska.cluster.missing",
      "matroska.element.boundary_invalid"},
     {"matroska.cues.absent_optional"}},
    {"segment_larger_than_file",
     Concat({kEbml, EbmlId(kSegment), EbmlSize(1000, 8), kTracksElement, kClusterElement}),
     {"matroska.segment_or_tracks_missing", "matroska.cluster.missing",
      "matroska.element.boundary_invalid"},
     {"matroska.cues.absent_optional"}},
    {"child_larger_than_segment",
     Concat({kEbml, EbmlElement(kSegment, Concat({kTracksElement, EbmlId(kCluster),
                                                  EbmlSize(100), "short"})),
             kCuesElement}),
     {"matroska.cluster.missing", "matroska.element.boundary_invalid"},
     {"matroska.cues.absent_optional"}},
    {"child_header_across_segment_end", ChildAcrossSegmentEnd(),
     {"matroska.element.boundary_invalid"}, {"matroska.cues.absent_optional"}},
};

class MatroskaWalkTable : public ::testing::TestWithParam<WalkCase> {};
TEST_P(MatroskaWalkTable, Evidence) { ExpectCase(Family::Matroska, GetParam()); }
INSTANTIATE_TEST_SUITE_P(Matroska, MatroskaWalkTable, ::testing::ValuesIn(kMatroskaCases),
                         [](const auto& info) { return info.param.name; });

TEST(MatroskaWalk, FindingsCarryTheirRatings)
{
    // Read as EBML, "no" is a 2-byte identifier and "t " a size of 13344, far past the 12 bytes of
    // the file. The boundary finding therefore appears together with the three for missing parts.
    const Analysis a = Walk(Family::Matroska, "not matroska");
    struct Row {
        const char* evidence;
        const char* publicCode;
        Severity severity;
    };
    for (const Row row :
         {Row{"matroska.ebml.header_missing", "video.header.ebml_missing", Severity::Critical},
          Row{"matroska.segment_or_tracks_missing", "video.container.segment_or_tracks_missing",
              Severity::Major},
          Row{"matroska.cluster.missing", "video.stream.cluster_missing", Severity::Critical},
          Row{"matroska.element.boundary_invalid", "video.container.ebml_boundary_invalid",
              Severity::Major}}) {
        const Finding* f = FindingWith(a, row.evidence);
        ASSERT_NE(f, nullptr) << row.evidence;
        EXPECT_EQ(f->publicCode, row.publicCode);
        EXPECT_EQ(f->severity, row.severity);
    }
}

TEST(MatroskaWalk, ReadEbmlVint)
{
    // Holds a single file that is written anew for each row and opened only after that.
    qe_repair_report_tests::TempFolder folder;
    struct Row {
        std::string bytes;
        bool isId;
        bool ok;
        uint64_t value;
        uint32_t length;
        bool unknown;
    };
    // The leading zero bits of the first byte plus one give the length. A size drops the marker
    // bit, so 40 02 is 2; an identifier keeps it, so 1A 45 DF A3 stays 0x1A45DFA3. A size with all
    // value bits set means "unknown", as in 7F FF, but FF as an identifier is an ordinary value.
    // Ending in FE instead of FF makes the 8-byte size a plain number again.
    const Row rows[] = {
        {"\x81", false, true, 1, 1, false},
        {"\xFF", false, true, 127, 1, true},
        {"\x40\x02", false, true, 2, 2, false},
        {"\x7F\xFF", false, true, 0x3FFF, 2, true},
        {"\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF", false, true, 0xFFFFFFFFFFFFFFull, 8, true},
        {"\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFE", false, true, 0xFFFFFFFFFFFFFEull, 8, false},
        {"\x1A\x45\xDF\xA3", true, true, 0x1A45DFA3, 4, false},
        {"\xFF", true, true, 0xFF, 1, false},
        {"\x08\x01\x02\x03\x04", true, false, 0, 0, false},
        {std::string("\x00\x81", 2), false, false, 0, 0, false},
        {"\x40", false, false, 0, 0, false},  // second byte missing
    };
    for (const Row& row : rows) {
        const std::string path = folder.write("vint", row.bytes);
        const qe_repair_report::BinaryFile file = qe_repair_report::OpenUtf8Binary(path);
        uint64_t value = 0;
        uint32_t length = 0;
        bool unknown = false;
        ASSERT_EQ(qe_repair_report::ReadEbmlVint(file, 0, row.isId, value, length, unknown),
                  row.ok)
            << ::testing::PrintToString(row.bytes);
        // For a failed read only the result is checked; the remaining values of such a row are not
        // compared.
        if (!row.ok)
            continue;
        EXPECT_EQ(value, row.value) << ::testing::PrintToString(row.bytes);
        EXPECT_EQ(length, row.length);
        EXPECT_EQ(unknown, row.unknown);
    }
}

// --- deadline and real files ----------------------------------------------------------------

TEST(ContainerWalks, PassedDeadlineStillEvaluates)
{
    // Nothing is read, so a clean file gives the same evidence as one that cannot be opened. The
    // timeout note and the partial status are what mark these findings as unreliable.
    const Analysis iso = Walk(Family::Iso, MinimalMp4(), Expired());
    EXPECT_EQ(iso.notes, std::vector<std::string>{"analysis.timeout"});
    EXPECT_EQ(iso.status, "partial");
    EXPECT_EQ(EvidenceOf(iso),
              (std::vector<std::string>{"isobmff.ftyp.missing", "isobmff.movie_metadata.missing",
                                        "isobmff.mdat.missing", "isobmff.no_valid_boxes"}));

    // Unlike the other two formats, AVI reports no header finding here, only the missing parts.
    const Analysis avi = Walk(Family::Avi, MinimalAvi(), Expired());
    EXPECT_EQ(avi.notes, std::vector<std::string>{"analysis.timeout"});
    EXPECT_EQ(EvidenceOf(avi),
              (std::vector<std::string>{"avi.movi.missing", "avi.index.not_found"}));

    const Analysis mkv = Walk(Family::Matroska, MinimalMatroska(), Expired());
    // The timeout note comes from the walk and the Cues note from the evaluation after it, hence
    // this order.
    EXPECT_EQ(mkv.notes,
              (std::vector<std::string>{"analysis.timeout", "matroska.cues.absent_optional"}));
    EXPECT_EQ(EvidenceOf(mkv),
              (std::vector<std::string>{"matroska.ebml.header_missing",
                                        "matroska.segment_or_tracks_missing",
                                        "matroska.cluster.missing"}));
}

struct RealFile {
    // Serves as file extension and as test name, so it must be unique and free of punctuation.
    const char* name;
    MediaContainer container;
    Family family;
};

void PrintTo(const RealFile& f, std::ostream* os) { *os << f.name; }

class RealFiles : public ::testing::TestWithParam<RealFile> {};

TEST_P(RealFiles, CleanFileGivesNoFindingAndNoNote)
{
    qe_repair_report_tests::TempFolder folder;
    const std::string path = folder / (std::string("clip.") + GetParam().name);
    // Without a written file the size and the walk below would mean nothing, so the test stops
    // here.
    ASSERT_TRUE(WriteVideoFile(path, GetParam().container));
    const uint64_t size = std::filesystem::file_size(path);
    const Analysis analysis = WalkFile(GetParam().family, path, size);
    // Real muxer output must give no finding, which guards against rules that fit only the
    // hand-built files.
    EXPECT_TRUE(analysis.findings.empty()) << ::testing::PrintToString(analysis.findings);
    EXPECT_TRUE(analysis.notes.empty()) << ::testing::PrintToString(analysis.notes);
    EXPECT_GT(analysis.bytesRead, 0u);
}

INSTANTIATE_TEST_SUITE_P(Muxed, RealFiles,
                         ::testing::Values(RealFile{"mp4", MediaContainer::Mp4, Family::Iso},
                                           RealFile{"mov", MediaContainer::Mov, Family::Iso},
                                           RealFile{"avi", MediaContainer::Avi, Family::Avi},
                                           RealFile{"mkv", MediaContainer::Mkv,
                                                    Family::Matroska},
                                           RealFile{"webm", MediaContainer::WebM,
                                                    Family::Matroska}),
                         [](const auto& info) { return std::string(info.param.name); });

// Truncating a real MP4 inside its mdat loses the mdat and flags the box; cutting inside the
// Matroska cluster flags the boundary.
TEST(RealFileDamage, TruncatedInsideTheMedia)
{
    qe_repair_report_tests::TempFolder folder;
    const std::string mp4 = folder / "clip.mp4";
    ASSERT_TRUE(WriteVideoFile(mp4, MediaContainer::Mp4));
    const uint64_t mp4Size = std::filesystem::file_size(mp4);
    // The last box still declares its old length and now runs 10 bytes past the end. The walker is
    // given the reduced size, so it must notice this from the box itself.
    std::filesystem::resize_file(mp4, mp4Size - 10);
    const Analysis a = WalkFile(Family::Iso, mp4, mp4Size - 10);
    EXPECT_NE(FindingWith(a, "isobmff.box.invalid_size"), nullptr);

    const std::string mkv = folder / "clip.mkv";
    ASSERT_TRUE(WriteVideoFile(mkv, MediaContainer::Mkv));
    const uint64_t mkvSize = std::filesystem::file_size(mkv);
    // Half the file is gone while the declared sizes stay, so an element now reaches past the end.
    // Only the boundary finding is checked, as the other findings depend on where the cut falls.
    std::filesystem::resize_file(mkv, mkvSize / 2);
    const Analysis b = WalkFile(Family::Matroska, mkv, mkvSize / 2);
    EXPECT_NE(FindingWith(b, "matroska.element.boundary_invalid"), nullptr);
}

}  // namespace
}  // namespace qe_walk_tests
