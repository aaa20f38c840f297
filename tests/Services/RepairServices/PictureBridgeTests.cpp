// Where a damaged group's re-encoding starts: the packets before it are written as they are, so
// every picture they show must come before every picture the bridge shows.
#include "PictureBridge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/avutil.h>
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
