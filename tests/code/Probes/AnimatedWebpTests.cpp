// WebP pictures as libwebp writes them. FFmpeg's WebP decoder reads no animation frames, so an
// animated WebP is judged by its chunks; a still one by its decoder, as before.

#include <algorithm>
#include <cstring>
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

namespace qe_repair_report {
namespace {

using qe_repair_report_tests::TempFolder;
using qe_repair_report_tests::WebpSpec;

// Joins the codes in finding order and keeps repeats, so a comparison with a whole vector, as for
// a still cut in half, also fails on an extra or repeated code.
std::vector<std::string> EvidenceOf(const Analysis& analysis)
{
    std::vector<std::string> codes;
    for (const Finding& finding : analysis.findings)
        codes.insert(codes.end(), finding.evidence.begin(), finding.evidence.end());
    return codes;
}

bool Has(const std::vector<std::string>& list, const std::string& text)
{
    return std::find(list.begin(), list.end(), text) != list.end();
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

// The offset of the first chunk of the given type at the top level, or 0.
size_t FirstChunk(const std::string& bytes, const char* type)
{
    // Skips the RIFF tag, the file size and the WEBP tag, 4 bytes each. A chunk can therefore not
    // start at 0, which leaves 0 free to mean not found.
    size_t offset = 12;
    while (offset + 8 <= bytes.size()) {
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + offset + 4, 4);  // little-endian on every host we build
        if (bytes.compare(offset, 4, type) == 0)
            return offset;
        // A chunk is an 8-byte header and a payload padded to an even length: a 5-byte payload
        // moves the offset by 8 + 5 + 1 = 14.
        offset += 8 + size + (size & 1u);
    }
    return 0;
}

struct WebpCase {
    std::string name;
    WebpSpec recipe;
};

class WebpPicture : public ::testing::TestWithParam<WebpCase> {
protected:
    void SetUp() override
    {
        av_log_set_level(AV_LOG_QUIET);
        m_path = m_folder / "picture.webp";
        // A failed ASSERT in SetUp makes GoogleTest skip the test body, so the tests run only once
        // a picture was written.
        ASSERT_TRUE(qe_repair_report_tests::WriteWebp(m_path, GetParam().recipe));
        m_bytes = Slurp(m_path);
    }
    bool Animated() const { return GetParam().recipe.frames > 1; }

    TempFolder m_folder;
    std::string m_path;
    std::string m_bytes;
};

TEST_P(WebpPicture, HealthyHasNoFinding)
{
    const Analysis analysis = Analyze(m_path);
    EXPECT_TRUE(analysis.findings.empty()) << ::testing::PrintToString(EvidenceOf(analysis));
    if (Animated()) {
        EXPECT_TRUE(Has(analysis.notes, "ffmpeg.decoder.unavailable"));
        EXPECT_EQ(analysis.sampleCount, 0);
    } else {
        EXPECT_EQ(analysis.decodedSampleCount, 1);
        EXPECT_EQ(analysis.level, 2);
    }
}

TEST_P(WebpPicture, CutInHalfIsFound)
{
    // The RIFF header at the front survives the cut and still states the full size, which the
    // halved file no longer reaches.
    const Analysis analysis =
        Analyze(m_folder.write("half.webp", m_bytes.substr(0, m_bytes.size() / 2)));
    const std::vector<std::string> evidence = EvidenceOf(analysis);
    EXPECT_GT(analysis.damagePercent, 0);
    if (Animated()) {
        EXPECT_TRUE(Has(evidence, "webp.riff.size_out_of_range"));
        EXPECT_TRUE(Has(evidence, "webp.chunk.truncated"));
    } else {
        // A still picture is left to its decoder, as before.
        EXPECT_EQ(evidence, std::vector<std::string>{"ffmpeg.sample.decode_incomplete"});
    }
}

// A suite of its own, because the test below needs an ANMF chunk and a still picture has none.
class AnimatedWebp : public WebpPicture {};

// A frame whose length reaches past the file, and a chunk inside a frame that reaches past its
// frame.
TEST_P(AnimatedWebp, BrokenChunkLengthIsFound)
{
    const size_t frame = FirstChunk(m_bytes, "ANMF");
    ASSERT_GT(frame, 0u);

    std::string overlong = m_bytes;
    // The explicit length 4 is needed because the literal starts with a zero byte. Read as
    // little-endian, the bytes give 0x7FFFFF00, just under 2 GiB.
    overlong.replace(frame + 4, 4, "\x00\xFF\xFF\x7F", 4);
    EXPECT_TRUE(Has(EvidenceOf(Analyze(m_folder.write("overlong.webp", overlong))),
                    "webp.chunk.truncated"));

    std::string inner = m_bytes;
    // An ANMF chunk has an 8-byte header and 16 bytes of frame fields; the chunks nested in the
    // frame start after them.
    const size_t firstInFrame = frame + 8 + 16;
    // The new length is 65536, more than the 24576 bytes a 96 x 64 BGRA picture takes
    // uncompressed. The length of the ANMF chunk itself stays as it was.
    inner.replace(firstInFrame + 4, 4, "\x00\x00\x01\x00", 4);
    EXPECT_TRUE(Has(EvidenceOf(Analyze(m_folder.write("inner.webp", inner))),
                    "webp.chunk.truncated"));
}

const WebpCase kAnimations[] = {
    {"two_frames_lossy", {2, false}},
    {"two_frames_lossless", {2, true}},
    {"ten_frames_lossy", {10, false}},
    {"ten_frames_lossless", {10, true}},
};

std::string CaseName(const ::testing::TestParamInfo<WebpCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Stills, WebpPicture,
                         ::testing::Values(WebpCase{"still_lossy", {1, false}},
                                           WebpCase{"still_lossless", {1, true}}),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Animations, WebpPicture, ::testing::ValuesIn(kAnimations), CaseName);
// Deriving from WebpPicture does not bring its tests along: this line runs just the AnimatedWebp
// test, and the line above runs the WebpPicture ones.
INSTANTIATE_TEST_SUITE_P(Animations, AnimatedWebp, ::testing::ValuesIn(kAnimations), CaseName);

}  // namespace
}  // namespace qe_repair_report
