#pragma once

// Timeline evidence that the media probe gathers per sample position: packet counters of the
// chosen video stream and the audio/video offset test. Plain values, no FFmpeg types, so the
// rules can be tested without a file.

#include <cstdint>
#include <vector>

namespace qe_repair_report {

// Counters of the video packets read at one sample position; all zero at the start.
struct VideoPacketEvidence {
    uint64_t packets = 0;
    uint64_t timestampedPackets = 0;
    uint64_t keyframes = 0;
    uint64_t dtsRegressions = 0;
    uint64_t negativeDurations = 0;
    bool hasPreviousDts = false;
    int64_t previousDts = 0;

    // Counts one packet. A decoding timestamp smaller than the previous one is a regression;
    // equal ones are not (some muxers repeat a DTS for B-frame pairs).
    void Observe(bool hasPts, bool hasDts, int64_t dts, int64_t duration, bool keyframe);
};

// True when the offsets (audio minus video, microseconds, one per position) disagree by more
// than threshold, or at least two of them lie beyond +threshold or below -threshold. False for
// a threshold that is not positive or fewer than two offsets. Safe at the i64 limits, which a
// garbage time base can produce.
bool HasAudioVideoDesync(const std::vector<int64_t>& offsets, int64_t threshold);

// The median of values (the list is reordered). An even count takes the mean of the two middle
// values, rounded toward zero, without overflow. An empty list gives 0.
int64_t MedianOf(std::vector<int64_t>& values);

// a - b, clamped to the i64 range instead of overflowing.
int64_t SaturatingSubtract(int64_t a, int64_t b);

}  // namespace qe_repair_report
