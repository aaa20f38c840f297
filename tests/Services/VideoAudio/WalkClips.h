#pragma once
// Clips for the advanced video repair made in the test: H.264 or H.265 at a chosen preset, profile
// and key frame distance, with AAC sound interleaved as a camera does, their index at the end (so
// a cut loses it, unless asked for in front). And what a repaired file must hold: the pictures whose bytes lie in a stretch
// of the original.
#include <QByteArray>
#include <QList>
#include <QString>

namespace WalkClips {

struct Spec
{
    const char* encoder = "libx264"; // or "libx265"
    const char* preset = "veryfast";
    const char* profile = nullptr; // "baseline": no B-frames
    int width = 320;
    int height = 240;
    int seconds = 8;
    int keyint = 150; // pictures from one key frame to the next (25 a second)
    bool lossless = false;
    // H.264 only: the key frames after the first are intra pictures that later pictures may see
    // past (not IDR), so all the pictures form one group that starts at the first.
    bool openGop = false;
    // One picture of noise: coded without loss, far larger than every picture before it.
    int burstPicture = -1;
    // The index before the media data, as a phone that finished its clip writes it.
    bool indexInFront = false;
    // The container: "mpegts" makes a camcorder's transport stream, parameter sets in the stream.
    const char* muxer = "mp4";
};

bool write(const QString& path, const Spec& recipe);

// The source's pictures whose coded bytes lie wholly inside [from, to) of the file and that are
// shown at shownFrom (seconds) or later, in the order a player shows them: the luma digests (as
// MediaFixtures::pictures gives them).
QList<QByteArray> picturesWithin(const QString& path, qint64 from, qint64 to, double shownFrom = -1);

struct KeyFrame
{
    qint64 offset = -1; // -1: none
    double time = 0;    // when it is shown, in seconds
};
// The first key frame whose bytes begin at or after offset.
KeyFrame nextKeyFrame(const QString& path, qint64 offset);

} // namespace WalkClips
