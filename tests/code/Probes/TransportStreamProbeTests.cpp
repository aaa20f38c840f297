// Clips as ordinary tools write them must come out healthy, whatever their key-frame spacing:
// a transport stream has no index, so the probe's seeks land between key frames by design.

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include "../common/TempFolder.h"
#include "AnalysisDriver.h"
#include "EncodedClips.h"
#include "MediaProbe.h"

namespace qe_repair_report {
namespace {

using qe_repair_report_tests::ClipSpec;
using qe_repair_report_tests::TempFolder;

struct ClipCase {
    std::string name;
    std::string extension;
    ClipSpec recipe;
};

std::vector<std::string> EvidenceOf(const Analysis& analysis)
{
    std::vector<std::string> codes;
    for (const Finding& finding : analysis.findings)
        codes.insert(codes.end(), finding.evidence.begin(), finding.evidence.end());
    return codes;
}

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

Analysis Analyze(const std::string& path)
{
    Options options;
    options.timeoutMs = 30000;
    Analysis analysis;
    EXPECT_EQ(AnalyzeFile(path, options, analysis), kDriverOk);
    return analysis;
}

class EncodedClip : public ::testing::TestWithParam<ClipCase> {
protected:
    void SetUp() override
    {
        av_log_set_level(AV_LOG_QUIET);
        m_path = m_folder / ("clip." + GetParam().extension);
        ASSERT_TRUE(qe_repair_report_tests::WriteEncodedClip(m_path, GetParam().recipe));
    }

    // A damaged copy beside the clip, made from its bytes.
    std::string Copy(const std::string& name, std::string bytes)
    {
        return m_folder.write(name + "." + GetParam().extension, bytes);
    }

    TempFolder m_folder;
    std::string m_path;
};

TEST_P(EncodedClip, HasNoFinding)
{
    const Analysis analysis = Analyze(m_path);
    EXPECT_TRUE(analysis.findings.empty()) << ::testing::PrintToString(EvidenceOf(analysis));
    EXPECT_EQ(analysis.damagePercent, 0);
    EXPECT_GE(analysis.decodedSampleCount, 1);
    EXPECT_EQ(analysis.status, "complete");
}

// Damage the container walks see is still found; a position after a seek that met no key frame
// never becomes a random-access failure of a stream without an index.
TEST_P(EncodedClip, DamagedCopiesKeepTheirStructuralFindings)
{
    const std::string bytes = Slurp(m_path);
    ASSERT_GT(bytes.size(), 8192u);
    std::vector<std::string> copies;
    for (const int percent : {10, 50, 90})
        copies.push_back(Copy("cut" + std::to_string(percent),
                              bytes.substr(0, bytes.size() * percent / 100)));
    std::string flipped = bytes;
    for (size_t i = 0; i < 16; ++i)
        flipped[flipped.size() / 2 + i] = static_cast<char>(~flipped[flipped.size() / 2 + i]);
    copies.push_back(Copy("flipped", flipped));
    std::string zeroed = bytes;
    std::fill_n(zeroed.begin() + static_cast<std::ptrdiff_t>(zeroed.size() / 3), 4096, '\0');
    copies.push_back(Copy("zeroed", zeroed));

    const bool walked = GetParam().extension == "mp4" || GetParam().extension == "mkv";
    for (size_t i = 0; i < copies.size(); ++i) {
        const Analysis analysis = Analyze(copies[i]);
        const std::vector<std::string> evidence = EvidenceOf(analysis);
        // The cut copies of the walked containers lose their index or their last element.
        if (walked && i < 3) {
            EXPECT_GT(analysis.damagePercent, 0) << copies[i];
        }
        if (!ExpectsIndexedRandomAccess(GetParam().extension)) {
            EXPECT_EQ(std::count(evidence.begin(), evidence.end(),
                                 "ffmpeg.sample.keyframe_random_access_failed"),
                      0)
                << copies[i];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tools, EncodedClip,
    ::testing::Values(
        // libx264's own key-frame spacing (250 pictures): one key frame in the whole clip.
        ClipCase{"h264_ts", "ts", {"mpegts", "libx264", false}},
        ClipCase{"h264_aac_ts", "ts", {"mpegts", "libx264", true}},
        // Half-second groups, as broadcast streams have them.
        ClipCase{"h264_aac_ts_short_groups", "ts", {"mpegts", "libx264", true, 5, 25, 12}},
        ClipCase{"h264_aac_mp4", "mp4", {"mp4", "libx264", true}},
        ClipCase{"h264_aac_mkv", "mkv", {"matroska", "libx264", true}},
        ClipCase{"mpeg2_ts", "ts", {"mpegts", "mpeg2video", false}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qe_repair_report
