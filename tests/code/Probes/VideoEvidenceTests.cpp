/*
 * Feeds plain numbers to the helpers that judge a video stream and compares the results with
 * tables, without opening a media file. The packet counters, the desync verdict, the median, the
 * clamped subtraction and the seek positions are each tested alone; they share only the constants
 * below. Extreme 64-bit values recur because timestamps and durations of damaged files can hold
 * anything, and the arithmetic must not overflow on them. The last test calls the FFmpeg interrupt
 * callback directly with a running and an expired deadline.
 */
#include "VideoEvidence.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MediaProbe.h"

namespace qe_repair_report {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
// Times here are in microseconds.
constexpr int64_t kSecond = 1000000;

struct Packet {
    bool hasPts;
    bool hasDts;
    // Means nothing when hasDts is false. In gap_keeps_previous the middle packet carries 0
    // without a DTS, so 9 is still compared with 10 and counts as the one regression.
    int64_t dts;
    int64_t duration;
    bool keyframe;
};

struct ObserveCase {
    std::string name;
    std::vector<Packet> packets;
    // Either timestamp is enough: a packet with only a PTS or only a DTS counts.
    uint64_t timestamped;
    uint64_t keyframes;
    // Each DTS is compared with the one before it, not with the highest so far: 10, 4, 6 is one
    // regression, because 6 is above 4.
    uint64_t regressions;
    // Strictly below zero; a duration of 0 is not counted.
    uint64_t negativeDurations;
};

class ObserveTest : public ::testing::TestWithParam<ObserveCase> {};

TEST_P(ObserveTest, CountsWhatThePacketsShow)
{
    const ObserveCase& c = GetParam();
    VideoPacketEvidence evidence;
    // Fed in list order, since a regression depends on the DTS seen before.
    for (const Packet& p : c.packets)
        evidence.Observe(p.hasPts, p.hasDts, p.dts, p.duration, p.keyframe);
    EXPECT_EQ(evidence.packets, c.packets.size());
    EXPECT_EQ(evidence.timestampedPackets, c.timestamped);
    EXPECT_EQ(evidence.keyframes, c.keyframes);
    EXPECT_EQ(evidence.dtsRegressions, c.regressions);
    EXPECT_EQ(evidence.negativeDurations, c.negativeDurations);
}

// The limits row needs a comparison, not a difference: kMin - kMax does not fit in 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Packets, ObserveTest,
    ::testing::Values(
        ObserveCase{"rising", {{true, true, 0, 1, true}, {true, true, 1, 1, false}, {true, true, 2, 1, false}}, 3, 1, 0, 0},
        ObserveCase{"equal_dts_is_no_regression", {{true, true, 5, 1, true}, {true, true, 5, 1, false}}, 2, 1, 0, 0},
        ObserveCase{"one_step_back", {{true, true, 10, 1, true}, {true, true, 4, 1, false}, {true, true, 6, 1, false}}, 3, 1, 1, 0},
        // A packet without DTS neither regresses nor replaces the previous one.
        ObserveCase{"gap_keeps_previous", {{true, true, 10, 1, false}, {true, false, 0, 1, false}, {false, true, 9, 1, false}}, 3, 0, 1, 0},
        ObserveCase{"pts_only_counts_as_timestamped", {{true, false, 0, 1, false}}, 1, 0, 0, 0},
        ObserveCase{"no_timestamps", {{false, false, 0, 0, false}, {false, false, 0, 0, false}}, 0, 0, 0, 0},
        ObserveCase{"negative_duration", {{true, true, 0, -1, true}, {true, true, 1, 0, false}}, 2, 1, 0, 1},
        ObserveCase{"limits", {{true, true, kMax, kMin, true}, {true, true, kMin, 0, false}}, 2, 1, 1, 1}),
    [](const auto& info) { return info.param.name; });

struct DesyncCase {
    std::string name;
    std::vector<int64_t> offsets;
    // Zero or less switches the verdict off: even offsets ten seconds apart are then no desync.
    int64_t threshold;
    bool desync;
};

class DesyncTest : public ::testing::TestWithParam<DesyncCase> {};

TEST_P(DesyncTest, JudgesTheOffsets)
{
    EXPECT_EQ(HasAudioVideoDesync(GetParam().offsets, GetParam().threshold), GetParam().desync);
}

// Two ways lead to a desync. Either two offsets lie beyond the threshold, as in two_early, whose
// spread is 0; or the spread exceeds it, as with -600000 and 500000, which are 1100000 apart
// though neither passes a second. Both comparisons are strict. In max_threshold a spread clamped
// to kMax would only equal the threshold, so its full width has to count.
INSTANTIATE_TEST_SUITE_P(
    Offsets, DesyncTest,
    ::testing::Values(
        DesyncCase{"two_late_one_close", {1200000, 1200000, 100000}, kSecond, true},
        DesyncCase{"all_within_a_second", {900000, 800000, 950000}, kSecond, false},
        DesyncCase{"spread_beyond_threshold", {-600000, 500000}, kSecond, true},
        DesyncCase{"spread_exactly_threshold", {0, kSecond}, kSecond, false},
        DesyncCase{"two_early", {-1100000, -1100000}, kSecond, true},
        DesyncCase{"one_late_only", {1100000, 1000000}, kSecond, false},
        DesyncCase{"single_offset", {5 * kSecond}, kSecond, false},
        DesyncCase{"no_offsets", {}, kSecond, false},
        DesyncCase{"zero_threshold", {0, 10 * kSecond}, 0, false},
        DesyncCase{"negative_threshold", {0, 10 * kSecond}, -1, false},
        // Garbage time bases give the i64 limits: the spread must not overflow.
        DesyncCase{"min_and_max", {kMin, kMax}, kSecond, true},
        DesyncCase{"min_twice", {kMin, kMin}, kSecond, true},
        DesyncCase{"max_twice", {kMax, kMax}, kSecond, true},
        DesyncCase{"max_threshold", {kMin, kMax}, kMax, true},
        DesyncCase{"max_threshold_equal_offsets", {0, 0}, kMax, false}),
    [](const auto& info) { return info.param.name; });

struct MedianCase {
    std::string name;
    std::vector<int64_t> values;
    int64_t median;
};

class MedianTest : public ::testing::TestWithParam<MedianCase> {};

TEST_P(MedianTest, TakesTheMiddle)
{
    // A copy, so the shared parameter stays as written even if MedianOf reorders its argument.
    std::vector<int64_t> values = GetParam().values;
    EXPECT_EQ(MedianOf(values), GetParam().median);
}

// An even count takes the mean of the two middle values, cut toward zero: 1, 2, 3, 4 gives 2.5 and
// so 2, while -1 and -2 give -1. For kMin and kMax the sum is -1, and half of it becomes 0.
INSTANTIATE_TEST_SUITE_P(
    Lists, MedianTest,
    ::testing::Values(MedianCase{"empty", {}, 0}, MedianCase{"one", {7}, 7},
                      MedianCase{"odd_unsorted", {9, 1, 5}, 5},
                      MedianCase{"even_mean", {4, 1, 3, 2}, 2},
                      MedianCase{"even_rounds_toward_zero_positive", {1, 2}, 1},
                      MedianCase{"even_rounds_toward_zero_negative", {-1, -2}, -1},
                      MedianCase{"two_max_no_overflow", {kMax, kMax}, kMax},
                      MedianCase{"two_min_no_overflow", {kMin, kMin}, kMin},
                      MedianCase{"min_and_max", {kMin, kMax}, 0}),
    [](const auto& info) { return info.param.name; });

TEST(SaturatingSubtract, ClampsAtTheLimits)
{
    EXPECT_EQ(SaturatingSubtract(5, 7), -2);
    EXPECT_EQ(SaturatingSubtract(kMax, -1), kMax);
    EXPECT_EQ(SaturatingSubtract(kMin, 1), kMin);
    EXPECT_EQ(SaturatingSubtract(kMax, kMin), kMax);
    EXPECT_EQ(SaturatingSubtract(kMin, kMax), kMin);
}

struct TargetCase {
    std::string name;
    int64_t duration;
    uint32_t count;
    // Must hold at least count entries, because the test indexes it up to count - 1.
    std::vector<int64_t> targets;
};

class SampleTargetTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(SampleTargetTest, SpreadsThePositions)
{
    const TargetCase& c = GetParam();
    for (uint32_t index = 0; index < c.count; ++index)
        EXPECT_EQ(SampleTarget(c.duration, index, c.count), c.targets[index]) << index;
}

// The positions divide the duration evenly, but the last one sits at nine tenths instead of the
// very end. For a duration of 7 and three samples, 3.5 and 6.3 become 3 and 6. The huge row
// divides before it multiplies, as kMax * 9 would overflow.
INSTANTIATE_TEST_SUITE_P(
    Durations, SampleTargetTest,
    ::testing::Values(
        TargetCase{"three_of_100s", 100 * kSecond, 3, {0, 50 * kSecond, 90 * kSecond}},
        TargetCase{"two_of_100s", 100 * kSecond, 2, {0, 90 * kSecond}},
        TargetCase{"five_of_100s", 100 * kSecond, 5, {0, 25 * kSecond, 50 * kSecond, 75 * kSecond, 90 * kSecond}},
        TargetCase{"rounds_toward_zero", 7, 3, {0, 3, 6}},
        // A damaged container's duration near the i64 limit: no overflow, the plain ratios.
        TargetCase{"huge", kMax, 3, {0, kMax / 2, kMax / 10 * 9 + (kMax % 10) * 9 / 10}}),
    [](const auto& info) { return info.param.name; });

TEST(ExpectsIndexedRandomAccess, KnowsTheIndexedContainers)
{
    for (const char* extension : {"mp4", "mov", "m4v", "3gp", "3g2", "insv", "avi", "mkv", "webm"})
        EXPECT_TRUE(ExpectsIndexedRandomAccess(extension)) << extension;
    // The match is case-sensitive, so the extension has to be in lower case already.
    for (const char* extension : {"ts", "mpg", "flv", "MP4", "", "png"})
        EXPECT_FALSE(ExpectsIndexedRandomAccess(extension)) << extension;
}

TEST(InterruptFfmpeg, AbortsOnceTheDeadlinePassedAndRemembers)
{
    const auto now = Deadline::Clock::now();
    Deadline future{now, now + std::chrono::hours(1)};
    // The state only points at the deadline, which is why the test can swap in an expired one
    // below and keep the same state.
    FfmpegInterruptState state{&future, false};
    EXPECT_EQ(InterruptFfmpeg(&state), 0);
    EXPECT_FALSE(state.fired);

    Deadline past{now - std::chrono::seconds(2), now - std::chrono::seconds(1)};
    state.deadline = &past;
    // A non-zero result tells FFmpeg to give up the blocking call.
    EXPECT_EQ(InterruptFfmpeg(&state), 1);
    EXPECT_TRUE(state.fired);
    EXPECT_EQ(InterruptFfmpeg(nullptr), 0);
}

}  // namespace
}  // namespace qe_repair_report
