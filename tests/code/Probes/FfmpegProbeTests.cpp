/*
 * Runs the FFmpeg stage of the analysis on small files made on the spot and checks the record it
 * leaves. A typical test writes a file into the fixture's temporary folder, prepares an Analysis
 * with a type, an extension and a starting level, calls AnalyzeWithFfmpeg with a time budget, and
 * then compares level, counters, notes and findings. The cases run from sound videos and pictures
 * through cut, fake and misleading files to budgets too short to finish. Some tests also watch the
 * file's bytes, the process's memory or inotify events, to catch side effects that the record
 * would not show.
 */
#include "MediaProbe.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

#include "../common/TempFolder.h"
#include "ByteBuilder.h"
#include "MediaFixtures.h"

namespace qe_repair_report {
namespace {

using qe_repair_report_tests::TempFolder;
using VideoSpec = MediaFixtures::Mpeg4Spec;

// Start and end come from one clock reading, so they differ by exactly the budget. Zero gives a
// deadline that ends as it starts, and a negative budget gives one that ended before it started.
Deadline BudgetOf(std::chrono::nanoseconds budget)
{
    const auto now = Deadline::Clock::now();
    return Deadline{now, now + budget};
}

Deadline Generous() { return BudgetOf(std::chrono::seconds(30)); }

// The starting level is a parameter because the result depends on it: from 1 a fully decoded file
// is expected to end at 2, while the raw stream that starts at 0 must stay at 0 although its
// sample decodes.
Analysis Fresh(const std::string& fileType, const std::string& extension, int32_t level = 1)
{
    Analysis analysis;
    analysis.fileType = fileType;
    analysis.extension = extension;
    analysis.level = level;
    return analysis;
}

// Flattens the evidence codes into one list, in the order of the findings. A test can compare the
// whole list, which also catches unexpected extra codes, or look for a single code with Has.
std::vector<std::string> EvidenceOf(const Analysis& analysis)
{
    std::vector<std::string> codes;
    for (const Finding& finding : analysis.findings)
        codes.insert(codes.end(), finding.evidence.begin(), finding.evidence.end());
    return codes;
}

// Compares whole entries: a code that merely begins with the text does not count.
bool Has(const std::vector<std::string>& list, const std::string& text)
{
    return std::find(list.begin(), list.end(), text) != list.end();
}

std::string Slurp(const std::string& path)
{
    // Binary mode and the unformatted stream iterators keep each byte, white space and NULs
    // included. A file that cannot be opened yields an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Snapshot of a file's bytes and modification time: the probe must never change either.
struct FileSnapshot {
    // Bytes and time are both taken at construction, so a snapshot has to be made after the file
    // is completely written and before the probe is called.
    explicit FileSnapshot(const std::string& path) : m_path(path), m_bytes(Slurp(path))
    {
        struct stat status {};
        ::stat(path.c_str(), &status);
        m_mtime = status.st_mtim;
    }
    bool Unchanged() const
    {
        struct stat status {};
        ::stat(m_path.c_str(), &status);
        // The bytes alone would not reveal a rewrite with the same content, and seconds alone
        // would miss one made within the same second, hence the nanoseconds.
        return Slurp(m_path) == m_bytes && status.st_mtim.tv_sec == m_mtime.tv_sec &&
               status.st_mtim.tv_nsec == m_mtime.tv_nsec;
    }

private:
    std::string m_path;
    std::string m_bytes;
    timespec m_mtime{};
};

class FfmpegProbe : public ::testing::Test {
protected:
    // The log level is a global of libavutil, so it holds for the whole process and not just for
    // this fixture. Without it the broken files below could fill the test output with FFmpeg's
    // messages.
    static void SetUpTestSuite() { av_log_set_level(AV_LOG_QUIET); }
    // GoogleTest builds a new fixture object for each test, so no test shares this object with
    // another.
    TempFolder m_folder;
};

struct GoodCase {
    std::string name;
    std::string muxer;
    std::string extension;
    bool withAudio;
};

// FfmpegProbe already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base. The other parameterized fixtures
// in this file follow the same pattern.
class GoodVideo : public FfmpegProbe, public ::testing::WithParamInterface<GoodCase> {};

TEST_P(GoodVideo, ReachesContentLevelWithoutFindings)
{
    const GoodCase& c = GetParam();
    const std::string path = m_folder / ("good." + c.extension);
    VideoSpec params;
    params.muxer = c.muxer;
    params.withAudio = c.withAudio;
    ASSERT_TRUE(MediaFixtures::WriteVideo(path, params));
    const FileSnapshot before(path);

    Analysis analysis = Fresh("video", c.extension);
    EXPECT_TRUE(AnalyzeWithFfmpeg(path, Options{}, Generous(), analysis));

    EXPECT_TRUE(analysis.findings.empty()) << ::testing::PrintToString(EvidenceOf(analysis));
    // The level must rise from the 1 set by Fresh to 2. With default options a video of known
    // duration gets three sample positions, and here all three have to decode.
    EXPECT_EQ(analysis.level, 2);
    EXPECT_EQ(analysis.sampleCount, 3);
    EXPECT_EQ(analysis.decodedSampleCount, 3);
    EXPECT_EQ(analysis.videoStreamCount, 1);
    EXPECT_EQ(analysis.audioStreamCount, c.withAudio ? 1 : 0);
    EXPECT_GT(analysis.packetCount, 0u);
    EXPECT_GT(analysis.keyframeCount, 0u);
    EXPECT_EQ(analysis.decodeErrorCount, 0u);
    EXPECT_EQ(analysis.timestampErrorCount, 0u);
    // rfind with position 0 is a prefix test, so a note starting with ffmpeg.sample fails the
    // case. Other notes are tolerated, as the list is not required to be empty.
    for (const std::string& note : analysis.notes)
        EXPECT_EQ(note.rfind("ffmpeg.sample", 0), std::string::npos) << note;
    EXPECT_TRUE(before.Unchanged());
}

// The lambda's result becomes part of the test's name, so case names must be unique and use only
// letters, digits and underscores. The mp4 cases have no audio; the mkv and avi cases do, which
// exercises both values expected for audioStreamCount.
INSTANTIATE_TEST_SUITE_P(Containers, GoodVideo,
                         ::testing::Values(GoodCase{"mp4", "mp4", "mp4", false},
                                           GoodCase{"mp4_index_in_front", "mp4", "mp4", false},
                                           GoodCase{"mkv", "matroska", "mkv", true},
                                           GoodCase{"avi", "avi", "avi", true}),
                         [](const auto& info) { return info.param.name; });

TEST_F(FfmpegProbe, AStreamWithoutDurationIsSampledOnceAtItsStart)
{
    // A raw MPEG-4 elementary stream carries no duration at all.
    const std::string path = m_folder / "raw.mpg";
    VideoSpec params;
    params.muxer = "m4v";
    ASSERT_TRUE(MediaFixtures::WriteVideo(path, params));

    Analysis analysis = Fresh("video", "mpg", 0);
    AnalyzeWithFfmpeg(path, Options{}, Generous(), analysis);

    EXPECT_TRUE(Has(analysis.notes, "ffmpeg.duration.unavailable_sampling_limited"));
    // Without a duration there is no range to spread positions over, so the usual three samples
    // shrink to one at the start. That one decodes, yet the level must stay where Fresh put it.
    EXPECT_EQ(analysis.sampleCount, 1);
    EXPECT_EQ(analysis.decodedSampleCount, 1);
    EXPECT_EQ(analysis.level, 0);
    EXPECT_TRUE(analysis.findings.empty()) << ::testing::PrintToString(EvidenceOf(analysis));
}

TEST_F(FfmpegProbe, CoverArtIsNoVideoStream)
{
    const std::string path = m_folder / "cover.mkv";
    ASSERT_TRUE(MediaFixtures::WriteCoverArtOnly(path));

    Analysis analysis = Fresh("video", "mkv");
    AnalyzeWithFfmpeg(path, Options{}, Generous(), analysis);

    // The whole list is compared, so the missing stream must be the one code reported. The picture
    // stored in the Matroska file must not raise videoStreamCount, and without a video stream no
    // position is sampled.
    EXPECT_EQ(EvidenceOf(analysis), std::vector<std::string>{"ffmpeg.video_stream.missing"});
    EXPECT_EQ(analysis.videoStreamCount, 0);
    EXPECT_EQ(analysis.sampleCount, 0);
}

struct ImageCase {
    std::string name;
    std::string encoder;
    std::string extension;
};

class GoodImage : public FfmpegProbe, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(GoodImage, IsSampledOnceAndReachesContentLevel)
{
    const std::string path = m_folder / ("still." + GetParam().extension);
    ASSERT_TRUE(MediaFixtures::WriteImage(path, GetParam().encoder));

    Options options;
    // Seven sample points are requested so that the expected count of 1 cannot come from the
    // options: a still is sampled once whatever the setting.
    options.samplePoints = 7;
    Analysis analysis = Fresh("image", GetParam().extension);
    AnalyzeWithFfmpeg(path, options, Generous(), analysis);

    EXPECT_EQ(analysis.sampleCount, 1);
    EXPECT_EQ(analysis.decodedSampleCount, 1);
    EXPECT_EQ(analysis.level, 2);
    EXPECT_TRUE(analysis.findings.empty()) << ::testing::PrintToString(EvidenceOf(analysis));
    EXPECT_TRUE(analysis.notes.empty()) << ::testing::PrintToString(analysis.notes);
}

INSTANTIATE_TEST_SUITE_P(Formats, GoodImage,
                         ::testing::Values(ImageCase{"png", "png", "png"},
                                           ImageCase{"jpg", "mjpeg", "jpg"}),
                         [](const auto& info) { return info.param.name; });

// Resets the process's peak resident size to what it holds now; false where Linux does not
// let us (then only the report is checked).
bool ResetPeakResident()
{
    // Writing 5 to clear_refs makes the kernel set VmHWM back to the current resident size.
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    // The stream buffers the digit, so the kernel gets it, and can refuse it, only at the flush.
    // Testing the stream earlier would report success for a write that has not happened yet. A
    // failed open also ends in false.
    clear.flush();
    return static_cast<bool>(clear);
}

// A "VmRSS:" or "VmHWM:" line of /proc/self/status in KiB; -1 when missing.
int64_t ResidentKiB(std::string_view field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The field is passed with its colon and must stand at the start of the line. strtoll then
        // skips the white space and stops at the unit, so "VmRSS:   51200 kB" gives 51200. This
        // works for VmPeak as well.
        if (line.rfind(field, 0) == 0)
            return std::strtoll(line.c_str() + field.size(), nullptr, 10);
    }
    return -1;
}

// A fuzzer's find: a PNG of under 200 bytes whose IHDR declares 128 x 327681 RGB pixels, with
// more IHDR chunks and a six-byte IDAT after it. FFmpeg's PNG decoder used to set up the whole
// 125 MB frame (and clear it) while the probe read the stream information.
const uint8_t kTallPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x80, 0x00, 0x05, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53,
    0xde, 0x00, 0x00, 0x00, 0x06, 0x49, 0x44, 0x41, 0x54, 0x70, 0x69, 0x78, 0x65, 0x6c, 0x73, 0x4f,
    0x25, 0x84, 0xa8, 0x00, 0x00, 0x00, 0x00, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00,
    0x00, 0x00, 0x01, 0x08, 0xda, 0x00, 0x08, 0x00, 0x90, 0x77, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d,
    0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x80, 0x00, 0x01, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
    0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00, 0x06, 0x49, 0x44, 0x41, 0x54, 0x70, 0x69, 0x78,
    0x65, 0x6c, 0x73, 0x4f, 0x25, 0x84, 0xa8, 0x00, 0x00, 0x00, 0x00, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x90, 0x77, 0x1a, 0x0a,
    0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00,
};

// A fuzzer's find: a PNG whose second IHDR passes for an animation control chunk, so FFmpeg's
// animated-PNG demuxer takes it, and whose last chunk declares 1.6 GB ("_PRO"): the demuxer used
// to reserve that much for the chunk before reading it.
const uint8_t kFalseAnimation[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x80, 0x00, 0x01, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53,
    0xde, 0x00, 0x00, 0x00, 0x06, 0x49, 0x44, 0x41, 0x64, 0x61, 0x6d, 0x61, 0x67, 0x65, 0x50, 0x65,
    0x25, 0x84, 0xa8, 0x00, 0x00, 0x00, 0x00, 0x49, 0x08, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00,
    0x00, 0x00, 0x01, 0x08, 0xda, 0x00, 0x08, 0x00, 0x90, 0x77, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d,
    0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x80, 0x00, 0x01, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
    0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00, 0x06, 0x49, 0x44, 0x41, 0x54, 0x70, 0x69, 0x78,
    0x65, 0x6c, 0x73, 0x4f, 0x25, 0x84, 0xa8, 0x00, 0x00, 0x00, 0x00, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0xda, 0x00, 0x08, 0x00, 0x90, 0x77, 0xe7, 0x0a,
    0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x80, 0x00, 0x01, 0x00, 0x01,
    0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00, 0x06, 0x49, 0x44, 0x41,
    0x54, 0x70, 0x49, 0x78, 0x65, 0x6c, 0x73, 0x4f, 0x25, 0x84, 0xa8, 0x00, 0x00, 0x00, 0x00, 0x49,
    0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0xda, 0x00, 0x08, 0x00,
    0x90, 0x77, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x7e, 0x02, 0xff, 0xd8, 0xff, 0xe2, 0x00, 0x1d, 0x43, 0x5f, 0x50, 0x52,
    0x4f, 0x49, 0x46, 0x4c, 0x45, 0x01, 0x00, 0x02, 0x70, 0x31, 0x32, 0x38, 0x63, 0x6f, 0x02, 0x00,
    0x3f, 0x00, 0x12, 0x34, 0xff, 0x00, 0x56, 0x02, 0x70, 0x32, 0x35, 0x36, 0x68, 0x22, 0x4c, 0x45,
    0x00, 0x73, 0x63, 0x72, 0x79, 0x6c, 0x65, 0x73, 0xff, 0xe2, 0x00, 0x1d, 0x49, 0x43, 0x43, 0x5f,
    0x50, 0x52, 0x4f, 0x46, 0x49, 0x4c, 0x45, 0x00, 0x43, 0x5f, 0x50, 0x52, 0x4f, 0x46, 0x49, 0x4c,
    0x45, 0x00, 0x73, 0x63, 0x68, 0x65, 0x6d, 0x61, 0x69, 0x6c, 0x65, 0x2d, 0x62, 0x79, 0x74, 0x73,
    0xff, 0x63, 0x6f, 0x6c, 0x6f, 0x72, 0x79, 0x74, 0x65, 0x6c, 0x65, 0xe2,
};

// A fuzzer's find, rebuilt: a 4.6 KB MP4 whose sample size table declares 23 million entries.
// FFmpeg's MP4 demuxer reserves 92 MB for the sizes (and as much again to read them into) inside
// avformat_open_input before it learns the file holds none of them; the memory is never touched.
std::string MovieDeclaringAHugeSampleTable()
{
    using namespace qe_fixtures;
    const std::string ftyp = IsoBox("ftyp", Bytes().raw("isom").be32(0x200).raw("isommp41").str());
    // One 64 x 64 MPEG-4 visual sample entry, so the demuxer reads on to the sizes.
    const std::string sampleEntry = IsoBox(
        "mp4v", Bytes()
                    .raw(std::string(6, '\0'))
                    .be16(1)  // data reference
                    .raw(std::string(16, '\0'))
                    .be16(64)
                    .be16(64)
                    .be32(0x480000)  // 72 dpi, twice
                    .be32(0x480000)
                    .be32(0)
                    .be16(1)  // frames per sample
                    .raw(std::string(32, '\0'))
                    .be16(24)
                    .be16(0xFFFF)
                    .str());
    // A sample size of 0 in stsz says that each sample has its own 32-bit entry in a table. The
    // box declares 23,000,000 entries, which is 23,000,000 x 4 = 92 MB, and ends right after that
    // count, so not one entry is present.
    const std::string stbl = IsoBox(
        "stbl", Concat({IsoBox("stsd", FullBox(Concat({Bytes().be32(1).str(), sampleEntry}))),
                        IsoBox("stsz", FullBox(Bytes().be32(0).be32(23000000).str()))}));
    const std::string moov =
        IsoBox("moov", IsoBox("trak", IsoBox("mdia", IsoBox("minf", stbl))));
    // The 4500 filler bytes make up nearly the whole file. moov comes before mdat, so a demuxer
    // reading from the front meets the declared table before any media data.
    return Concat({ftyp, moov, IsoBox("mdat", std::string(4500, '\x5a'))});
}

struct TinyFileCase {
    std::string name;
    std::string bytes;
    // The defaults suit the two PNG cases; the MP4 case has to override both the type and the
    // extension.
    std::string fileType = "image";
    std::string extension = "png";
};

// The size is passed along because the data contain NUL bytes, at which a string built from the
// pointer alone would stop.
std::string BytesOf(const uint8_t* data, size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

class TinyFileDeclaringHugeSizes : public FfmpegProbe,
                                   public ::testing::WithParamInterface<TinyFileCase> {};

TEST_P(TinyFileDeclaringHugeSizes, IsReportedWithoutAllocatingThem)
{
    const TinyFileCase& c = GetParam();
    const std::string path = m_folder.write("tiny." + c.extension, c.bytes);
    const FileSnapshot before(path);

    // The reset has to come before the first reading. Otherwise VmHWM could still hold the peak of
    // an earlier test, and the difference below would measure that test and not this probe.
    const bool measured = ResetPeakResident();
    const int64_t residentBefore = ResidentKiB("VmRSS:");
    // The write to clear_refs does not reset VmPeak, so this is the largest address space the
    // process has had so far. The difference taken later counts growth beyond that mark.
    const int64_t virtualPeakBefore = ResidentKiB("VmPeak:");
    Analysis analysis = Fresh(c.fileType, c.extension);
    EXPECT_TRUE(AnalyzeWithFfmpeg(path, Options{}, Generous(), analysis));
    const int64_t residentPeak = ResidentKiB("VmHWM:");
    const int64_t virtualPeak = ResidentKiB("VmPeak:");

    // The values are in KiB, so 64 * 1024 is 64 MiB. The tall PNG's frame would take 128 x 327681
    // x 3 = 125,829,504 bytes, about 120 MiB, and would break the limit once cleared. If the reset
    // failed or a field could not be read, this check is skipped.
    if (measured && residentBefore > 0 && residentPeak > 0) {
        // Any frame the decoder sets up for a file this small stays below 64 MiB.
        EXPECT_LT(residentPeak - residentBefore, 64 * 1024) << "KiB above the resident size before";
    }
    // Reserved, even if never touched: the process's address space must not have grown by
    // anything near what the file declares.
    if (virtualPeakBefore > 0 && virtualPeak > 0) {
        // 1024 * 1024 KiB is 1 GiB. Reserving the 1.6 GB that the false animation declares would
        // exceed it even with no page touched, which the resident check above cannot see.
        EXPECT_LT(virtualPeak - virtualPeakBefore, 1024 * 1024) << "KiB above the virtual peak";
    }
    // The picture cannot be decoded; that is damage or a failed open, never a failed analysis.
    EXPECT_EQ(analysis.decodedSampleCount, 0);
    EXPECT_TRUE(before.Unchanged());
}

INSTANTIATE_TEST_SUITE_P(
    FuzzFinds, TinyFileDeclaringHugeSizes,
    ::testing::Values(TinyFileCase{"tall_frame", BytesOf(kTallPng, sizeof kTallPng)},
                      TinyFileCase{"false_animation_with_a_huge_chunk",
                                   BytesOf(kFalseAnimation, sizeof kFalseAnimation)},
                      TinyFileCase{"movie_declaring_a_huge_sample_table",
                                   MovieDeclaringAHugeSampleTable(), "video", "mp4"}),
    [](const auto& info) { return info.param.name; });

struct LargeImageCase {
    std::string name;
    std::string encoder;
    std::string extension;
    int width;
    int height;
};

class LargeImage : public FfmpegProbe, public ::testing::WithParamInterface<LargeImageCase> {};

// The decoders' pixel limit follows the file's size: real pictures far above the limit any
// small file gets (a 4K UHD frame) still decode.
TEST_P(LargeImage, StillDecodes)
{
    const LargeImageCase& c = GetParam();
    const std::string path = m_folder / ("large." + c.extension);
    ASSERT_TRUE(MediaFixtures::WriteImage(path, c.encoder, c.width, c.height));

    Analysis analysis = Fresh("image", c.extension);
    AnalyzeWithFfmpeg(path, Options{}, Generous(), analysis);

    EXPECT_EQ(analysis.decodedSampleCount, 1);
    EXPECT_EQ(analysis.level, 2);
    EXPECT_TRUE(analysis.findings.empty()) << ::testing::PrintToString(EvidenceOf(analysis));
}

// 7680 x 4320 is 33,177,600 pixels, four times the 8,294,400 of a 3840 x 2160 frame, so a limit
// fixed at 4K UHD would reject both pictures.
INSTANTIATE_TEST_SUITE_P(
    Pictures, LargeImage,
    ::testing::Values(LargeImageCase{"jpeg_8k", "mjpeg", "jpg", 7680, 4320},
                      LargeImageCase{"png_8k", "png", "png", 7680, 4320}),
    [](const auto& info) { return info.param.name; });

TEST_F(FfmpegProbe, TruncatedWithTheIndexInFrontLeavesLatePositionsUndecoded)
{
    const std::string path = m_folder / "cut.mp4";
    VideoSpec params;
    // With the index in front, the cut leaves it whole: the file still opens and its full length
    // is known, and only media data is lost. An index at the end would be cut away, and the test
    // would exercise a failed open instead.
    params.indexInFront = true;
    params.seconds = 8;
    ASSERT_TRUE(MediaFixtures::WriteVideo(path, params));
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // Keeps 40 percent of the file: 100,000 bytes would become 40,000. Multiplying before dividing
    // loses nothing but the final fraction.
    ASSERT_TRUE(MediaFixtures::TruncateFile(path, static_cast<uint64_t>(status.st_size) * 4 / 10));

    Analysis analysis = Fresh("video", "mp4");
    AnalyzeWithFfmpeg(path, Options{}, Generous(), analysis);

    EXPECT_TRUE(Has(EvidenceOf(analysis), "ffmpeg.sample.decode_incomplete"));
    EXPECT_EQ(analysis.sampleCount, 3);
    // Three positions are still planned over the full length, but at least one falls into the
    // missing part. That is enough to hold the level at 1.
    EXPECT_LT(analysis.decodedSampleCount, 3);
    EXPECT_EQ(analysis.level, 1);
}

TEST_F(FfmpegProbe, GarbageInsteadOfAVideoIsNotOpened)
{
    // 4096 equal bytes form no container header, so the mp4 extension alone must not get the file
    // accepted. The failure shows up as a note and no sample is taken.
    const std::string path = m_folder.write("noise.mp4", std::string(4096, '\x5a'));
    Analysis analysis = Fresh("video", "mp4");
    AnalyzeWithFfmpeg(path, Options{}, Generous(), analysis);
    EXPECT_TRUE(Has(analysis.notes, "ffmpeg.demux.open_failed"));
    EXPECT_EQ(analysis.sampleCount, 0);
}

TEST_F(FfmpegProbe, AFifoIsRefusedBeforeFfmpegCouldBlockOnIt)
{
    // Nobody ever writes to this FIFO: opening it for reading would block for ever.
    const std::string path = m_folder / "stuck.mp4";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    Analysis analysis = Fresh("video", "mp4");
    // A refusal still counts as a completed call: the result is true, and the reason is left as
    // the single note. There must be no finding, because a FIFO is not a damaged video.
    EXPECT_TRUE(AnalyzeWithFfmpeg(path, Options{}, Generous(), analysis));
    EXPECT_EQ(analysis.notes, std::vector<std::string>{"ffmpeg.demux.open_failed"});
    EXPECT_TRUE(analysis.findings.empty());
}

struct ShortJxlCase {
    std::string name;
    std::string bytes;
};

class ShortJpegXl : public FfmpegProbe, public ::testing::WithParamInterface<ShortJxlCase> {};

// FFmpeg's JPEG XL decoder never returns on these (a fuzzer found it): the probe must refuse
// them before the decoder sees them, or the analysis ignores its deadline for ever.
TEST_P(ShortJpegXl, IsRefusedInsteadOfHanging)
{
    const std::string path = m_folder.write("short.jxl", GetParam().bytes);
    Analysis analysis = Fresh("image", "jxl", 0);
    EXPECT_TRUE(AnalyzeWithFfmpeg(path, Options{}, Generous(), analysis));
    EXPECT_EQ(analysis.notes, std::vector<std::string>{"ffmpeg.demux.open_failed"});
    EXPECT_TRUE(analysis.findings.empty());
}

// The lengths are spelled out because the strings begin with NUL, and a string built from the bare
// literal would be empty. The last case holds the first 11 bytes of the 12-byte JPEG XL container
// signature.
INSTANTIATE_TEST_SUITE_P(
    Files, ShortJpegXl,
    ::testing::Values(ShortJxlCase{"one_zero", std::string(1, '\0')},
                      ShortJxlCase{"nine_zeros", std::string(9, '\0')},
                      ShortJxlCase{"eleven_zeros", std::string(11, '\0')},
                      ShortJxlCase{"container_signature_cut",
                                   std::string("\0\0\0\x0cJXL \r\n\x87", 11)}),
    [](const ::testing::TestParamInfo<ShortJxlCase>& info) { return info.param.name; });

struct ReferenceCase {
    std::string name;
    std::string text;  // names the file "target.mp4" beside it
};

class ReferencingFile : public FfmpegProbe, public ::testing::WithParamInterface<ReferenceCase> {};

TEST_P(ReferencingFile, NeverOpensTheFileItNames)
{
    VideoSpec params;
    // The target is a sound video, so a probe that followed the reference could decode it and
    // would show up in decodedSampleCount as well as in the inotify events.
    const std::string target = m_folder / "target.mp4";
    ASSERT_TRUE(MediaFixtures::WriteVideo(target, params));
    const std::string list = m_folder.write("list.mp4", GetParam().text);

    // IN_NONBLOCK matters for the good outcome: with no event queued, read returns -1 at once,
    // where a blocking descriptor would hang the test.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch is added after the target is written, so the test's own opens do not count, and
    // before the probe runs, since inotify does not report past events.
    ASSERT_GE(::inotify_add_watch(watch, target.c_str(), IN_OPEN | IN_ACCESS), 0);

    Analysis analysis = Fresh("video", "mp4");
    AnalyzeWithFfmpeg(list, Options{}, Generous(), analysis);

    char events[4096];
    const ssize_t got = ::read(watch, events, sizeof events);
    ::close(watch);
    // Zero or less means that no event was queued. A single event is enough to fail, so one read
    // suffices.
    EXPECT_LE(got, 0) << "the probe opened the file the list names";
    EXPECT_EQ(analysis.decodedSampleCount, 0);
}

// The texts name the target in different ways: as an FFmpeg concat script, as a plain playlist
// entry and as an entry with the file: protocol. All are stored as list.mp4, so content and
// extension disagree.
INSTANTIATE_TEST_SUITE_P(
    Lists, ReferencingFile,
    ::testing::Values(
        ReferenceCase{"concat", "ffconcat version 1.0\nfile target.mp4\nfile target.mp4\n"},
        ReferenceCase{"playlist", "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:4\n"
                                  "#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:4.0,\ntarget.mp4\n"
                                  "#EXT-X-ENDLIST\n"},
        ReferenceCase{"absolute_playlist", "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4.0,\n"
                                           "file:target.mp4\n#EXT-X-ENDLIST\n"}),
    [](const auto& info) { return info.param.name; });

struct SweepCase {
    std::string name;
    std::string muxer;
    std::string extension;
};

class TinyBudget : public FfmpegProbe, public ::testing::WithParamInterface<SweepCase> {};

// A healthy file that runs out of time is cut short, never reported as damaged.
TEST_P(TinyBudget, NeverTurnsIntoAFinding)
{
    const SweepCase& c = GetParam();
    const std::string path = m_folder / ("good." + c.extension);
    VideoSpec params;
    params.muxer = c.muxer;
    // The mp4 case runs without audio, the mkv and ts cases with it, so the budget can also run
    // out while two streams are being read.
    params.withAudio = c.muxer != "mp4";
    ASSERT_TRUE(MediaFixtures::WriteVideo(path, params));

    // Find how long a full probe takes, then sweep budgets from nothing to beyond it.
    const auto started = std::chrono::steady_clock::now();
    Analysis full = Fresh("video", c.extension);
    AnalyzeWithFfmpeg(path, Options{}, Generous(), full);
    const auto fullTime = std::chrono::steady_clock::now() - started;
    // The sweep needs a file that gives no finding when time is plentiful; otherwise a finding
    // under a short budget would prove nothing. Hence the test stops here on failure.
    ASSERT_TRUE(full.findings.empty());
    // About 120 budgets are tried: a full probe of 6 ms gives steps of 100 microseconds up to 12
    // ms. The floor of 20 microseconds limits the number of runs when the probe is fast, and keeps
    // the step above zero, without which the loop would not end.
    const auto step = std::max<std::chrono::nanoseconds>(fullTime / 60, std::chrono::microseconds(20));

    for (std::chrono::nanoseconds budget{0}; budget < fullTime * 2; budget += step) {
        Analysis analysis = Fresh("video", c.extension);
        AnalyzeWithFfmpeg(path, Options{}, BudgetOf(budget), analysis);
        EXPECT_TRUE(analysis.findings.empty())
            << budget.count() << " ns: " << ::testing::PrintToString(EvidenceOf(analysis));
        for (const std::string& note : analysis.notes) {
            // Too few samples to compare audio with video is the one remark a shortened run may
            // leave. Another note, such as a failed open, would blame the file for the lack of
            // time.
            EXPECT_TRUE(note == "ffmpeg.timeline.audio_video_sync_sampling_insufficient")
                << budget.count() << " ns: " << note;
        }
        // A run may stop between taking a sample and decoding it, so the two counters can differ,
        // but only in this direction.
        EXPECT_LE(analysis.decodedSampleCount, analysis.sampleCount);
    }
}

INSTANTIATE_TEST_SUITE_P(Containers, TinyBudget,
                         ::testing::Values(SweepCase{"mp4", "mp4", "mp4"},
                                           SweepCase{"mkv", "matroska", "mkv"},
                                           SweepCase{"ts", "mpegts", "ts"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(FfmpegProbe, ADeadlineAlreadyPassedChangesNothingButTheOpenAttempt)
{
    const std::string path = m_folder / "good.mp4";
    ASSERT_TRUE(MediaFixtures::WriteVideo(path, VideoSpec{}));
    Analysis analysis = Fresh("video", "mp4");
    // The end lies 1 ns before the start, so time is up before the probe begins. The file is
    // sound, and the empty notes show that giving up for lack of time must not be recorded as
    // ffmpeg.demux.open_failed.
    AnalyzeWithFfmpeg(path, Options{}, BudgetOf(std::chrono::nanoseconds(-1)), analysis);
    EXPECT_TRUE(analysis.findings.empty());
    EXPECT_TRUE(analysis.notes.empty()) << ::testing::PrintToString(analysis.notes);
    EXPECT_EQ(analysis.sampleCount, 0);
    EXPECT_EQ(analysis.level, 1);
}

}  // namespace
}  // namespace qe_repair_report
