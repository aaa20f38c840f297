// Where a damaged group's re-encoding starts: the packets before it are written as they are, so
// every picture they show must come before every picture the bridge shows.
#include "PictureBridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/avutil.h>
#include <libavutil/mem.h>
}

namespace {

struct BridgeStart
{
    const char* name;
    std::vector<int64_t> pts; // of one group, in decoding order
    size_t damaged;
    size_t expected;
};
void PrintTo(const BridgeStart& c, std::ostream* os)
{
    *os << c.name;
}

class BridgeStartTest : public ::testing::TestWithParam<BridgeStart>
{
};

constexpr int64_t none = AV_NOPTS_VALUE;

} // namespace

TEST_P(BridgeStartTest, StartsAfterThePicturesShownBeforeTheDamage)
{
    const BridgeStart& c = GetParam();
    EXPECT_EQ(PictureBridge::firstBridged(c.pts, 0, c.damaged, c.pts.size()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Groups, BridgeStartTest,
    ::testing::Values(
        // Without B-frames the damaged picture itself.
        BridgeStart{"in_order", {0, 1, 2, 3, 4, 5}, 3, 3},
        // I0 P4 B2 B1 B3 P8 B6 B5 B7: damage in the second run of B-frames starts at its anchor P8,
        // damage at P8 itself there too.
        BridgeStart{"b_frames_run", {0, 4, 2, 1, 3, 8, 6, 5, 7}, 7, 5},
        BridgeStart{"b_frames_anchor", {0, 4, 2, 1, 3, 8, 6, 5, 7}, 5, 5},
        // Damage in the first run: only the key frame is shown before all of it.
        BridgeStart{"b_frames_first_run", {0, 4, 2, 1, 3, 8, 6, 5, 7}, 2, 1},
        // A picture after the damage shown before one before it (a late picture of another
        // order): nothing before that one is copied.
        BridgeStart{"late_picture_after_the_damage", {0, 1, 2, 3, 4, 5, 1}, 5, 1},
        // A picture of unknown time is never copied ahead of the bridge.
        BridgeStart{"unknown_time", {0, 1, none, 3, 4, 5}, 5, 2},
        BridgeStart{"damage_at_the_key_frame", {0, 1, 2}, 0, 0}));

namespace {

// A damaged picture no other picture refers to is left out alone: told by its slices' headers.
struct UnusedPicture
{
    const char* name;
    AVCodecID codec;
    bool lengthPrefixed; // H.264 framed as in MP4 (four-byte lengths), else start codes
    std::vector<uint8_t> data;
    bool unreferenced;
    int temporalId;
};
void PrintTo(const UnusedPicture& c, std::ostream* os)
{
    *os << c.name;
}

class UnusedPictureTest : public ::testing::TestWithParam<UnusedPicture>
{
};

} // namespace

TEST_P(UnusedPictureTest, ToldByItsSliceHeaders)
{
    const UnusedPicture& c = GetParam();
    AVCodecParameters* par = avcodec_parameters_alloc();
    ASSERT_NE(par, nullptr);
    par->codec_id = c.codec;
    if (c.lengthPrefixed) {
        const uint8_t avcC[] = {1, 0x64, 0, 0x1e, 0xff, 0xe0, 0};
        par->extradata = static_cast<uint8_t*>(av_mallocz(sizeof avcC + AV_INPUT_BUFFER_PADDING_SIZE));
        std::copy(std::begin(avcC), std::end(avcC), par->extradata);
        par->extradata_size = int(sizeof avcC);
    }
    int temporalId = -1;
    EXPECT_EQ(PictureBridge::unreferenced(par, c.data.data(), c.data.size(), &temporalId), c.unreferenced);
    if (c.unreferenced) {
        EXPECT_EQ(temporalId, c.temporalId);
    }
    avcodec_parameters_free(&par);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, UnusedPictureTest,
    ::testing::Values(
        // H.264: a delimiter, then slices with nal_ref_idc 0 (a B-frame no picture refers to).
        UnusedPicture{"avc_unreferenced_b", AV_CODEC_ID_H264, false,
                      {0, 0, 0, 1, 0x09, 0xf0, 0, 0, 1, 0x01, 0x9e, 0x11, 0, 0, 1, 0x01, 0x9e, 0x22}, true, 0},
        UnusedPicture{"avc_referenced_slice_among_them", AV_CODEC_ID_H264, false,
                      {0, 0, 1, 0x01, 0x9e, 0x11, 0, 0, 1, 0x21, 0x9e, 0x22}, false, 0},
        UnusedPicture{"avc_key_frame", AV_CODEC_ID_H264, false, {0, 0, 1, 0x05, 0x88, 0x84}, false, 0},
        // Zeros where the picture began: no slice to read.
        UnusedPicture{"avc_no_slice", AV_CODEC_ID_H264, false, {0, 0, 1, 0, 0, 0, 0, 0}, false, 0},
        UnusedPicture{"avc_lengths_unreferenced", AV_CODEC_ID_H264, true, {0, 0, 0, 3, 0x01, 0x9e, 0x11}, true, 0},
        // A length past the end: the packet cannot be read, so nothing is assumed.
        UnusedPicture{"avc_lengths_cut", AV_CODEC_ID_H264, true, {0, 0, 0, 9, 0x01, 0x9e, 0x11}, false, 0},
        // H.265: TRAIL_N and RASL_N are not referenced in their sub-layer, TRAIL_R is.
        UnusedPicture{"hevc_trail_n", AV_CODEC_ID_HEVC, false, {0, 0, 1, 0x00, 0x01, 0xaf, 0x11}, true, 0},
        UnusedPicture{"hevc_rasl_n_sub_layer_2", AV_CODEC_ID_HEVC, false, {0, 0, 1, 0x10, 0x03, 0xaf, 0x11}, true, 2},
        UnusedPicture{"hevc_trail_r", AV_CODEC_ID_HEVC, false, {0, 0, 1, 0x02, 0x01, 0xaf, 0x11}, false, 0},
        UnusedPicture{"hevc_forbidden_bit", AV_CODEC_ID_HEVC, false, {0, 0, 1, 0x80, 0x01, 0xaf, 0x11}, false, 0}));
