/*
 * Compares two ways of probing a still PNG: a quick one that decodes from bytes already walked,
 * and the one that goes through FFmpeg's demuxer. Each case takes a PNG from the encoder, may
 * alter it, lets AnalyzePng walk it and fill in PngWalkFacts, and then hands copies of the same
 * record to ProbeFramedStillPng and AnalyzeWithFfmpeg. Where the quick path answers, the two
 * records must match. A final test sends a damaged picture through AnalyzeFile as a whole.
 */
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include "../common/TempFolder.h"
#include "AnalysisDriver.h"
#include "AnalysisStages.h"
#include "Crc32.h"
#include "MediaFixtures.h"

namespace qe_repair_report {
namespace {

using qe_repair_report_tests::TempFolder;

Deadline Generous()
{
    const auto now = Deadline::Clock::now();
    return Deadline{now, now + std::chrono::seconds(30)};
}

Analysis Fresh()
{
    Analysis analysis;
    analysis.fileType = "image";
    analysis.extension = "png";
    analysis.level = 1;
    return analysis;
}

std::vector<uint8_t> Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string Be32(uint32_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

std::string Chunk(const std::string& type, const std::string& data)
{
    // The CRC covers type and data but not the length field, and the length counts the data alone.
    // Eight bytes of data thus give a chunk of 4 + 4 + 8 + 4 = 20 bytes.
    const std::string typeAndData = type + data;
    const auto* bytes = reinterpret_cast<const uint8_t*>(typeAndData.data());
    return Be32(static_cast<uint32_t>(data.size())) + typeAndData +
           Be32(Crc32(std::span<const uint8_t>(bytes, typeAndData.size())));
}

// The encoder's file with its first IDAT chunk's data replaced (CRC recomputed), and chunks
// inserted before that IDAT: structurally sound, whatever the data holds.
std::string Rebuilt(const std::vector<uint8_t>& png, const std::string* idatData,
                    const std::string& before = {})
{
    const std::string bytes(png.begin(), png.end());
    const size_t type = bytes.find("IDAT");
    // The length field occupies the four bytes before the type. The input must contain an IDAT
    // chunk, since the positions below are computed from it.
    const size_t start = type - 4;
    const uint32_t length = (uint32_t{png[start]} << 24) | (uint32_t{png[start + 1]} << 16) |
                            (uint32_t{png[start + 2]} << 8) | png[start + 3];
    const std::string data = idatData ? *idatData : bytes.substr(type + 4, length);
    // type + 8 + length steps over the type (4), the data and the CRC (4) and lands on the next
    // chunk. Further IDAT chunks, if there are any, stay as they were.
    return bytes.substr(0, start) + before + Chunk("IDAT", data) + bytes.substr(type + 8 + length);
}

struct Expect {
    bool framedStill;
    bool quick;  // the picture decodes straight from the walked bytes
};

struct PngCase {
    std::string name;
    std::string fileName;
    int width;
    int height;
    // Turns the encoder's file into the case's file.
    std::string (*make)(const std::vector<uint8_t>&);
    Expect expect;
};

std::string AsEncoded(const std::vector<uint8_t>& png) { return {png.begin(), png.end()}; }
std::string GarbagePixels(const std::vector<uint8_t>& png)
{
    // The first two bytes are a valid zlib header. The 0xff after them sets both block type bits,
    // a value deflate reserves, so inflating fails at the first block.
    const std::string garbage = std::string("\x78\x9c", 2) + std::string(40, '\xff');
    return Rebuilt(png, &garbage);
}
std::string CrcMismatchInIdat(const std::vector<uint8_t>& png)
{
    std::string bytes = AsEncoded(png);
    // Offset 10 from the type is byte 6 of the data. One bit flips there while the stored CRC
    // stays, so the two no longer agree.
    bytes[bytes.find("IDAT") + 10] ^= 0x20;
    return bytes;
}
std::string CrcMismatchInText(const std::vector<uint8_t>& png)
{
    std::string body("Comment", 8); // the keyword and its NUL separator
    body.append("a holiday photo");
    std::string text = Chunk("tEXt", body);
    // The last byte of the chunk belongs to its CRC, so the text itself stays intact.
    text[text.size() - 1] ^= 0x01;
    return Rebuilt(png, nullptr, text);
}
std::string Animated(const std::vector<uint8_t>& png)
{
    // acTL holds the frame count, here 1, and the play count, where 0 means endless. Its presence
    // alone must keep the walk from calling the file a still.
    return Rebuilt(png, nullptr, Chunk("acTL", Be32(1) + Be32(0)));
}
std::string TrailingBytes(const std::vector<uint8_t>& png) { return AsEncoded(png) + "tail"; }

// GoogleTest finds this through argument-dependent lookup, so it has to stay in PngCase's
// namespace. Without it a failing case would be printed as raw bytes.
void PrintTo(const PngCase& c, std::ostream* out) { *out << c.name; }

class FramedPng : public ::testing::TestWithParam<PngCase> {
protected:
    static void SetUpTestSuite() { av_log_set_level(AV_LOG_QUIET); }
    TempFolder m_folder;
};

// The quick path answers only for a PNG the walk found framed soundly, and then records exactly
// what the demuxing probe records for it; when it declines, the record is untouched and the
// demuxing probe decides.
TEST_P(FramedPng, QuickPathRecordsWhatTheDemuxingProbeRecords)
{
    const PngCase& c = GetParam();
    const std::string encoded = m_folder / "encoded.png";
    ASSERT_TRUE(MediaFixtures::WriteImage(encoded, "png", c.width, c.height));
    const std::string path = m_folder.write(c.fileName, c.make(Slurp(encoded)));
    const std::vector<uint8_t> file = Slurp(path);

    Analysis walked = Fresh();
    PngWalkFacts facts;
    AnalyzePng(file, file.size(), walked, Generous(), facts);
    EXPECT_EQ(facts.framedStill, c.expect.framedStill);

    // Both probes start from copies of the walked record, so a difference between the results
    // comes from the probes alone.
    Analysis quick = walked;
    const bool answered = ProbeFramedStillPng(path, file, facts, Generous(), quick);
    EXPECT_EQ(answered, c.expect.quick);
    Analysis demuxed = walked;
    AnalyzeWithFfmpeg(path, Options{}, Generous(), demuxed);
    if (!answered) {
        EXPECT_EQ(quick.bytesRead, walked.bytesRead);
        EXPECT_EQ(quick.sampleCount, walked.sampleCount);
        EXPECT_EQ(quick.level, walked.level);
        return;
    }
    const auto record = [](const Analysis& a) {
        std::vector<std::string> evidence;
        for (const Finding& finding : a.findings)
            evidence.insert(evidence.end(), finding.evidence.begin(), finding.evidence.end());
        // bytesRead is compared too, so the quick path has to account for reading just as the
        // demuxing probe does, although it is handed the bytes in memory.
        return std::make_tuple(evidence, a.notes, a.level, a.bytesRead, a.sampleCount,
                               a.decodedSampleCount, a.videoStreamCount, a.audioStreamCount,
                               a.packetCount, a.keyframeCount, a.timestampErrorCount,
                               a.decodeErrorCount);
    };
    EXPECT_EQ(record(quick), record(demuxed));
}

// A CRC mismatch leaves the framing sound in both places, but in pixel data it makes the quick
// path decline. The name with %03d does so too, because FFmpeg's image demuxer can take it as a
// number pattern and not as a literal file name.
INSTANTIATE_TEST_SUITE_P(
    Files, FramedPng,
    ::testing::Values(
        PngCase{"small", "still.png", 32, 24, AsEncoded, {true, true}},
        PngCase{"uhd", "still.png", 3840, 2160, AsEncoded, {true, true}},
        PngCase{"pixel_data_that_does_not_inflate", "still.png", 32, 24, GarbagePixels,
                {true, false}},
        PngCase{"name_read_as_a_numbered_sequence", "still%03d.png", 32, 24, AsEncoded,
                {true, false}},
        PngCase{"crc_mismatch_in_pixel_data", "still.png", 32, 24, CrcMismatchInIdat,
                {true, false}},
        PngCase{"crc_mismatch_in_a_text_chunk", "still.png", 32, 24, CrcMismatchInText,
                {true, true}},
        PngCase{"animation_control", "still.png", 32, 24, Animated, {false, false}},
        PngCase{"bytes_after_iend", "still.png", 32, 24, TrailingBytes, {false, false}}),
    [](const auto& info) { return info.param.name; });

// Through the driver: a sound framing whose pixels do not decode still gets the demuxing
// probe's verdict.
TEST(FramedPngThroughTheDriver, UndecodablePixelsAreStillReported)
{
    av_log_set_level(AV_LOG_QUIET);
    TempFolder folder;
    const std::string encoded = folder / "encoded.png";
    ASSERT_TRUE(MediaFixtures::WriteImage(encoded, "png"));
    const std::string path = folder.write("damaged.png", GarbagePixels(Slurp(encoded)));

    Analysis analysis;
    // The driver returns success although the picture is damaged: the damage belongs in the
    // findings, not in the return code.
    ASSERT_EQ(AnalyzeFile(path, Options{}, analysis), kDriverOk);
    EXPECT_EQ(analysis.decodedSampleCount, 0);
    EXPECT_FALSE(analysis.findings.empty());
}

}  // namespace
}  // namespace qe_repair_report
