#pragma once

// Clips and pictures as ordinary tools write them, made with FFmpeg's libraries in the test:
// H.264 (libx264, the veryfast preset with its B-frames) or
// MPEG-2 with optional AAC sound in any muxer, and WebP pictures, still or animated, through
// the libwebp encoders. Every writer returns false when FFmpeg refuses or lacks the encoder.

#include <string>

namespace qe_repair_report_tests {

struct ClipSpec {
    std::string muxer = "mpegts";        // FFmpeg's short muxer name: mpegts, mp4, matroska...
    std::string videoEncoder = "libx264"; // or "mpeg2video"
    bool withAac = false;
    int seconds = 5;
    int framesPerSecond = 25;
    int keyframeInterval = 0;  // pictures from one key frame to the next; 0: the encoder's own
};

bool WriteEncodedClip(const std::string& path, const ClipSpec& recipe);

struct WebpSpec {
    int frames = 1;         // 1: a still picture through "libwebp"; more: "libwebp_anim"
    bool lossless = false;
};

bool WriteWebp(const std::string& path, const WebpSpec& recipe);

}  // namespace qe_repair_report_tests
