#pragma once
// Read-only look at one media file through libavformat/libavcodec: container metadata, the first
// video stream's geometry, the duration, the first frame and embedded cover art. Also the EXIF
// camera model of a still image (libexif).
//
// Only regular files are opened (a FIFO or a device would block inside the kernel where no
// interrupt reaches), and every libav call runs under an interrupt deadline, so a stalled or
// damaged file returns empty answers instead of hanging the caller. Damaged input is normal:
// every getter answers "unknown" (empty, 0, null image) rather than failing.
//
// Not thread-affine: create, use and destroy one instance on one thread; separate instances may
// be used on separate threads at the same time.

#include <QImage>
#include <QSize>
#include <QString>

#include <chrono>
#include <memory>

class MediaAsset
{
public:
    // The deadline covers opening and probing as well as every later decode.
    explicit MediaAsset(const QString& path,
                        std::chrono::milliseconds deadline = std::chrono::seconds(10));
    ~MediaAsset();
    MediaAsset(const MediaAsset&) = delete;
    MediaAsset& operator=(const MediaAsset&) = delete;

    // The container could be opened and its streams probed.
    bool isOpen() const;

    // Value of the last container metadata entry whose key is "model" or ends in ".model"
    // (case-insensitive), e.g. "com.apple.quicktime.model"; empty when there is none.
    QString metadataModel() const;

    bool hasVideoTrack() const;
    // Coded size of the first video stream, before any rotation; empty without a video stream.
    QSize videoNaturalSize() const;
    // Clockwise display rotation of the first video stream in degrees (0, 90, 180, 270).
    int videoRotation() const;

    // The first audio stream decodes at least one frame (within the deadline and a packet cap).
    bool hasDecodableAudio();
    // Length of the media in seconds; 0 when unknown.
    double durationSeconds() const;

    // The first decodable frame of the first video stream, unrotated; null when none decodes.
    QImage imageAtTimeZero();

    // The first attached picture (cover art) decoded as an image; null when there is none or it
    // cannot be decoded.
    QImage artwork() const;

    // EXIF "Model" tag of a still image (JPEG, TIFF-based raw, ...); empty when absent. Reads only
    // regular files.
    static QString exifCameraModel(const QString& path);

    // True when path names a regular file (after following symbolic links).
    static bool isRegularFile(const QString& path);

private:
    struct Members;
    std::unique_ptr<Members> m;
};
