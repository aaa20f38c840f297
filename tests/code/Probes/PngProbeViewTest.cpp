/*
 * Builds small PNG byte strings from chunks, writes each to a temporary file and asks
 * PngProbeExtents which part of it to show and whether it is animated. An acTL chunk ahead of IDAT
 * makes the file an animation, and such a file is cut before the first chunk that does not fit,
 * unless an fcTL came earlier. In the other cases the view covers the whole file. The same chunk
 * constants form the input and, through Size, the expected cut, so the two stay in step.
 */
#include "PngProbeView.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ByteBuilder.h"
#include "../common/TempFolder.h"
#include "RepairReport.h"

namespace qe_repair_report {
namespace {

using qe_fixtures::Concat;
using qe_fixtures::PngChunk;
using qe_repair_report_tests::TempFolder;

// The first 8 bytes are the PNG signature; one case below drops them with substr(8) to get a bare
// second IHDR chunk.
const std::string kHead = Concat({qe_fixtures::kPngSignature, PngChunk("IHDR", qe_fixtures::IhdrData())});
const std::string kAnimation = PngChunk("acTL", qe_fixtures::Bytes().be32(2).be32(0).str());
const std::string kFrameControl = PngChunk("fcTL", std::string(26, '\0'));
const std::string kText = PngChunk("tEXt", "Comment\\0hello");
// Not real compressed data: the expectations rest on the order and length of the chunks, not on
// pixels.
const std::string kData = PngChunk("IDAT", "pixels");
const std::string kEnd = PngChunk("IEND");
// A chunk header declaring far more data than any of these files holds (the length a fuzzer
// found: "_PRO").
const std::string kBroken = qe_fixtures::Bytes().be32(0x5F50524F).raw("iCCP").raw("profile").str();

struct PngCase {
    std::string name;
    std::string bytes;
    bool animated;
    uint64_t shown;  // 0: the whole file
};

class PngExtents : public ::testing::TestWithParam<PngCase> {
protected:
    TempFolder m_folder;
};

TEST_P(PngExtents, CutOnlyAnAnimationHeaderThatRunsPastTheEnd)
{
    const PngCase& c = GetParam();
    const BinaryFile file = OpenUtf8Binary(m_folder.write("picture.png", c.bytes));
    ASSERT_TRUE(file.isOpen());
    const PngProbeView view = PngProbeExtents(file);
    EXPECT_EQ(view.animated, c.animated);
    // 0 can stand for the whole file because no case expects an empty view.
    const uint64_t shown = c.shown == 0 ? c.bytes.size() : c.shown;
    EXPECT_EQ(view.extents, (std::vector<FileExtent>{{0, shown}}));
}

uint64_t Size(std::initializer_list<std::string_view> parts)
{
    uint64_t size = 0;
    for (std::string_view part : parts)
        size += part.size();
    return size;
}

// In animation_image_data_cut the IDAT chunk has 12 bytes of framing and 6 of payload, 18 in all;
// 13 are left, too few for the length it declares, so the view ends before it. The "_PR" tails are
// shorter than a four-byte length field.
INSTANTIATE_TEST_SUITE_P(
    Files, PngExtents,
    ::testing::Values(
        PngCase{"still", Concat({kHead, kData, kEnd}), false, 0},
        PngCase{"animation", Concat({kHead, kAnimation, kFrameControl, kData, kEnd}), true, 0},
        PngCase{"animation_default_image_first",
                Concat({kHead, kAnimation, kData, kFrameControl, kEnd}), true, 0},
        PngCase{"animation_broken_before_frame_control",
                Concat({kHead, kAnimation, kText, kBroken}), true, Size({kHead, kAnimation, kText})},
        PngCase{"animation_broken_after_default_image",
                Concat({kHead, kAnimation, kData, kBroken}), true, Size({kHead, kAnimation, kData})},
        PngCase{"animation_image_data_cut",
                Concat({kHead, kAnimation, kData.substr(0, kData.size() - 5)}), true,
                Size({kHead, kAnimation})},
        PngCase{"animation_ends_in_part_of_a_length", Concat({kHead, kAnimation, "_PR"}), true,
                Size({kHead, kAnimation})},
        PngCase{"animation_broken_after_frame_control",
                Concat({kHead, kAnimation, kFrameControl, kBroken}), true, 0},
        // Without acTL before IDAT the file goes to the still-image demuxers, which read
        // chunks only as far as the file goes.
        PngCase{"still_broken", Concat({kHead, kText, kBroken}), false, 0},
        PngCase{"still_ends_in_part_of_a_length", Concat({kHead, kData, "_PR"}), false, 0},
        PngCase{"animation_control_after_image_data", Concat({kHead, kData, kAnimation, kBroken}),
                false, 0},
        PngCase{"second_header_instead_of_animation_control",
                Concat({kHead, kText, kHead.substr(8), kData, kBroken}), false, 0},
        PngCase{"not_a_png", Concat({"GIF89a", kAnimation, kBroken}), false, 0},
        PngCase{"signature_only", qe_fixtures::kPngSignature, false, 0}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qe_repair_report
