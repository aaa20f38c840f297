#pragma once

// Small media files made with FFmpeg's own encoders and muxers, so the probe tests need no
// committed binaries. Every writer returns false (and leaves what it wrote) when FFmpeg refuses.

#include <cstdint>
#include <string>

namespace qe_repair_report_tests {

struct VideoSpec {
    std::string muxer = "mp4";  // FFmpeg's short muxer name: mp4, matroska, avi, mpegts, m4v...
    int seconds = 4;
    int framesPerSecond = 25;
    int keyframeInterval = 25;
    bool indexInFront = false;  // mp4: the movie box before the media data ("faststart")
    bool withAudio = false;     // a PCM track beside the video (not for mp4)
};

bool WriteVideo(const std::string& path, const VideoSpec& params);

// One still image: "png" or "mjpeg" (a baseline JPEG), 32 x 24 unless told.
bool WriteImage(const std::string& path, const std::string& encoder, int width = 32,
                int height = 24);

// A Matroska file whose only picture is cover art attached to a PCM audio track.
bool WriteCoverArtOnly(const std::string& path);

// Cuts the file to keep bytes.
bool TruncateFile(const std::string& path, uint64_t keep);

}  // namespace qe_repair_report_tests
