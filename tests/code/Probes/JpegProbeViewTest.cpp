/*
 * Checks that long comment segments in a JPEG header are left out of what the decoder is given,
 * and that leaving them out does not change the verdict. The first suite joins hand-made segments
 * into files and compares the byte ranges from JpegProbeExtents with offsets worked out from the
 * parts. The second encodes a real picture, damages it, and writes it twice, once with megabytes
 * of comments after SOI. Both copies go through AnalyzeWithFfmpeg and their results must agree.
 */
#include "JpegProbeView.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include "ByteBuilder.h"
#include "../common/TempFolder.h"
#include "MediaProbe.h"
#include "MediaFixtures.h"
#include "RepairReport.h"

namespace qe_repair_report {
namespace {

using qe_fixtures::Concat;
using qe_fixtures::JpegMarker;
using qe_fixtures::JpegSegment;
using qe_fixtures::MinimalJpeg;
using qe_repair_report_tests::TempFolder;

// The segment length field has 16 bits and counts its own two bytes, so payload can be at most
// 65535 - 2 = 65533.
std::string Comment(size_t payload) { return JpegSegment(0xFE, std::string(payload, 'c')); }

const std::string kSoi = JpegMarker(0xD8);
// The payloads of kTable and kApp are filler. These files are only cut into extents by the tests
// here, not decoded.
const std::string kTable = JpegSegment(0xDB, std::string(65, 'q'));
const std::string kApp = JpegSegment(0xE1, "Exif-ish");
// Everything from SOF0 on, as MinimalJpeg writes it.
const std::string kFrame = MinimalJpeg().substr(2);

struct ExtentCase {
    std::string name;
    std::string bytes;
    // A case cannot ask for a result with no extents, since an empty list already has a meaning.
    std::vector<FileExtent> expected;  // empty: the whole file
};

// An extent is an offset and a length, not a start and an end. For an empty file this gives one
// extent {0, 0}, not an empty list.
std::vector<FileExtent> Whole(const std::string& bytes) { return {{0, bytes.size()}}; }

class JpegExtents : public ::testing::TestWithParam<ExtentCase> {
protected:
    TempFolder m_folder;
};

TEST_P(JpegExtents, LeaveOutOnlyLongCommentsOfAnIntactHeader)
{
    const ExtentCase& c = GetParam();
    const BinaryFile file = OpenUtf8Binary(m_folder.write("picture.jpg", c.bytes));
    ASSERT_TRUE(file.isOpen());
    const std::vector<FileExtent> expected = c.expected.empty() ? Whole(c.bytes) : c.expected;
    EXPECT_EQ(JpegProbeExtents(file), expected);
}

// Adding up the parts in front of a segment gives its offset in the joined file, so the expected
// extents follow the segment sizes without fixed numbers.
uint64_t Size(std::initializer_list<std::string_view> parts)
{
    uint64_t size = 0;
    for (std::string_view part : parts)
        size += part.size();
    return size;
}

// One byte over the limit, the shortest comment that must go. The case at the limit itself uses
// kLongestKeptJpegComment and expects the whole file.
const std::string kLong = Comment(kLongestKeptJpegComment + 1);
const std::string kLonger = Comment(65533);

// Adjacent long comments leave no empty extent between them, and a comment at the end of the file
// leaves no empty extent after it. In the cases that expect the whole file, the long comment is
// kept because the header around it is not intact, the comment is incomplete, or the scan has
// already begun.
INSTANTIATE_TEST_SUITE_P(
    Files, JpegExtents,
    ::testing::Values(
        ExtentCase{"no_comment", MinimalJpeg(kTable), {}},
        ExtentCase{"comment_at_the_kept_limit",
                   MinimalJpeg(Comment(kLongestKeptJpegComment)), {}},
        ExtentCase{"long_comment_after_start",
                   Concat({kSoi, kLong, kFrame}),
                   {{0, 2}, {Size({kSoi, kLong}), kFrame.size()}}},
        ExtentCase{"long_comments_between_segments",
                   Concat({kSoi, kTable, kLong, kApp, kLonger, kLonger, kFrame}),
                   {{0, Size({kSoi, kTable})},
                    {Size({kSoi, kTable, kLong}), kApp.size()},
                    {Size({kSoi, kTable, kLong, kApp, kLonger, kLonger}), kFrame.size()}}},
        ExtentCase{"long_comment_ends_the_file", Concat({kSoi, kTable, kLong}),
                   {{0, Size({kSoi, kTable})}}},
        // After the first scan the file is shown as it is.
        ExtentCase{"long_comment_after_the_scan", Concat({MinimalJpeg(), kLong}), {}},
        ExtentCase{"comment_cut_short", Concat({kSoi, kLong}).substr(0, 200), {}},
        ExtentCase{"comment_declared_past_the_end",
                   Concat({kSoi, qe_fixtures::Bytes().u8(0xFF).u8(0xFE).be16(0xFFFF).str(),
                           kFrame}),
                   {}},
        ExtentCase{"not_a_jpeg", Concat({"\x89PNG\r\n\x1a\n", kLong}), {}},
        ExtentCase{"junk_before_the_comment", Concat({kSoi, std::string(3, '\0'), kLong, kFrame}),
                   {}},
        ExtentCase{"fill_byte_before_the_comment", Concat({kSoi, "\xFF", kLong, kFrame}), {}},
        ExtentCase{"restart_marker_in_the_header", Concat({kSoi, JpegMarker(0xD0), kLong, kFrame}),
                   {}},
        // Damage after a long comment stays in the view, for the decoder to find.
        ExtentCase{"junk_after_a_long_comment", Concat({kSoi, kLong, "\x12\x34junk", kFrame}),
                   {{0, 2}, {Size({kSoi, kLong}), Size({"\x12\x34junk", kFrame})}}},
        ExtentCase{"empty", "", {}},
        ExtentCase{"start_of_image_only", kSoi, {}}),
    [](const auto& info) { return info.param.name; });

// The probe through the view against the probe of the same picture without its comments: the
// verdict is the same whatever the damage, and the comments are never read.
struct DamageCase {
    std::string name;
    // Applied to the picture (SOI to EOI, without the comments).
    std::string (*damage)(std::string picture);
};

class CommentedJpeg : public ::testing::TestWithParam<DamageCase> {
protected:
    // Damaged pictures make FFmpeg log errors, which would bury the test output.
    static void SetUpTestSuite() { av_log_set_level(AV_LOG_QUIET); }

    // Starts from the same fields for both files, so a difference in the results can only come
    // from the bytes. The 30 second deadline is meant to be out of reach, because a probe cut off
    // by time would make the comparison meaningless.
    Analysis Probe(const std::string& path)
    {
        Analysis analysis;
        analysis.fileType = "image";
        analysis.extension = "jpg";
        analysis.level = 1;
        const auto now = Deadline::Clock::now();
        AnalyzeWithFfmpeg(path, Options{}, Deadline{now, now + std::chrono::seconds(30)},
                          analysis);
        return analysis;
    }
    TempFolder m_folder;
};

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST_P(CommentedJpeg, GetsTheVerdictOfThePictureAlone)
{
    const std::string source = m_folder / "source.jpg";
    ASSERT_TRUE(MediaFixtures::WriteImage(source, "mjpeg", 64, 48));
    const std::string picture = GetParam().damage(Slurp(source));
    // The substr(2) below throws when the picture is shorter than its SOI marker.
    ASSERT_GE(picture.size(), 2u);

    // Four MiB of comments right after SOI, as some tools leave behind.
    std::string comments;
    // 64 segments of 4 + 65533 bytes make 4194368 bytes, just over 4 MiB.
    for (int i = 0; i < 64; ++i)
        comments += Comment(65533);
    const std::string alone = m_folder.write("alone.jpg", picture);
    const std::string commented =
        m_folder.write("commented.jpg", Concat({picture.substr(0, 2), comments, picture.substr(2)}));

    const Analysis expected = Probe(alone);
    const Analysis got = Probe(commented);
    // The evidence codes are compared as one flat list in order. How they are grouped into
    // findings is not compared.
    std::vector<std::string> expectedEvidence;
    std::vector<std::string> gotEvidence;
    for (const Finding& finding : expected.findings)
        expectedEvidence.insert(expectedEvidence.end(), finding.evidence.begin(), finding.evidence.end());
    for (const Finding& finding : got.findings)
        gotEvidence.insert(gotEvidence.end(), finding.evidence.begin(), finding.evidence.end());
    EXPECT_EQ(gotEvidence, expectedEvidence);
    EXPECT_EQ(got.notes, expected.notes);
    EXPECT_EQ(got.level, expected.level);
    EXPECT_EQ(got.sampleCount, expected.sampleCount);
    EXPECT_EQ(got.decodedSampleCount, expected.decodedSampleCount);
    // The commented file is larger than its comments, so a probe that read it through would exceed
    // this bound.
    EXPECT_LT(got.bytesRead, comments.size());
}

INSTANTIATE_TEST_SUITE_P(
    Damage, CommentedJpeg,
    ::testing::Values(
        DamageCase{"intact", [](std::string p) { return p; }},
        DamageCase{"cut_in_the_scan", [](std::string p) { return p.substr(0, p.size() * 7 / 10); }},
        DamageCase{"end_missing", [](std::string p) { return p.substr(0, p.size() - 2); }},
        DamageCase{"scan_zeroed",
                   [](std::string p) {
                       // The last SOS marker starts the scan. For three components its segment
                       // takes 2 + 12 = 14 bytes, so starting at 20 keeps the scan header and the
                       // first six coded bytes, and stopping two bytes early keeps EOI.
                       const size_t scan = p.rfind(std::string("\xFF\xDA", 2));
                       for (size_t i = scan + 20; i < p.size() - 2; ++i)
                           p[i] = '\0';
                       return p;
                   }},
        DamageCase{"frame_header_flipped",
                   [](std::string p) {
                       const size_t frame = p.find(std::string("\xFF\xC0", 2));
                       // After the marker, the length and the precision byte, offset 5 is the high
                       // byte of the height. Flipping it turns 48 (0x0030) into 0xFF30 = 65328
                       // rows, far more than the scan holds.
                       p[frame + 5] = static_cast<char>(p[frame + 5] ^ 0xFF);
                       return p;
                   }}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qe_repair_report
