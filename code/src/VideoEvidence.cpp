/*
 * Gathers packet counters for a video stream and does the overflow-proof arithmetic for comparing
 * timestamps. Observe compares each packet with the one before, so packets must be passed in the
 * order they are read; the free functions keep no state.
 */
#include "VideoEvidence.h"

#include <algorithm>
#include <limits>

namespace qe_repair_report {

void VideoPacketEvidence::Observe(bool hasPts, bool hasDts, int64_t dts, int64_t duration,
                                  bool keyframe)
{
    ++packets;
    if (hasPts || hasDts)
        ++timestampedPackets;
    if (keyframe)
        ++keyframes;
    if (duration < 0)
        ++negativeDurations;
    if (hasDts) {
        if (hasPreviousDts && previousDts > dts)
            ++dtsRegressions;
        // The reference moves even after a step back, so the timestamps 10, 5, 7 count one
        // regression, not two. A packet without a DTS leaves it alone.
        hasPreviousDts = true;
        previousDts = dts;
    }
}

bool HasAudioVideoDesync(const std::vector<int64_t>& offsets, int64_t threshold)
{
    if (threshold <= 0 || offsets.size() < 2)
        return false;
    const auto [smallest, largest] = std::minmax_element(offsets.begin(), offsets.end());
    // largest >= smallest, so the unsigned difference is exact even across the whole i64 range.
    const uint64_t spread = static_cast<uint64_t>(*largest) - static_cast<uint64_t>(*smallest);
    if (spread > static_cast<uint64_t>(threshold))
        return true;
    // Catches a steady shift that the spread misses: with threshold 100, offsets 150 and 160
    // differ by only 10, yet both lie above.
    int above = 0;
    int below = 0;
    for (const int64_t offset : offsets) {
        if (offset > threshold)
            ++above;
        // -threshold cannot overflow: threshold is positive.
        if (offset < -threshold)
            ++below;
    }
    return above >= 2 || below >= 2;
}

int64_t MedianOf(std::vector<int64_t>& values)
{
    if (values.empty())
        return 0;
    const size_t middle = values.size() / 2;
    // Leaves nothing larger before the middle, so the lower middle value is the maximum of that
    // front part. For 4, 1, 3, 2 the two are 3 and 2, and the result is 2.
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle),
                     values.end());
    const int64_t upper = values[middle];
    if (values.size() % 2 != 0)
        return upper;
    const int64_t lower =
        *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle));
    // 128-bit sum: no overflow; integer division rounds toward zero.
    return static_cast<int64_t>((static_cast<__int128>(lower) + upper) / 2);
}

int64_t SaturatingSubtract(int64_t a, int64_t b)
{
    int64_t result = 0;
    if (!__builtin_sub_overflow(a, b, &result))
        return result;
    // Subtracting a negative number can only overflow upwards, and a positive one only downwards.
    return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

}  // namespace qe_repair_report
