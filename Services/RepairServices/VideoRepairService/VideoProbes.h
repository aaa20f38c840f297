#pragma once
// What the video service tells about a video, and its conversions between a video and numbered
// JPEG frames. Sources are opened read-only and only when they are regular files; frames and
// joined videos are written complete or not at all (see SafeOutput).
#include <QJsonObject>
#include <QString>

namespace VideoProbes {

// 0 when a first video frame decodes cleanly, else -1.
int isGood(const QString& path);
// "width", "height" (pixels) and "duration" (seconds); empty without a video stream.
QJsonObject info(const QString& path);
// Seconds; 0 when unknown or unreadable.
double duration(const QString& path);
// Technical values only (sizes, rates, codecs): no file name, path or tag leaves the service.
// 0 and *meta filled, or -1.
int metaData(const QString& path, QJsonObject* meta);

// Writes count frames spread over the video (0: every frame) into outDir as "1.jpg", "2.jpg"...
// Never replaces a file there: a name taken gives NotWritable.
int extractFrames(const QString& video, const QString& outDir, int count, const QString& temporaryFolder);

struct JoinResult
{
    int code = -1;
    bool framesReadable = false;
    bool sourceReadable = false;
};
// Joins inDir's "1.jpg", "2.jpg"... up to the first gap into H.264 at the source's frame rate and
// an even size, at constant quality and never at fewer bits per pixel than the source's pictures
// had, with the source's sound (AAC copied untouched, any other codec encoded to AAC);
// MP4 when outPath has no extension. Replaces outPath only when it is this service's own earlier output.
JoinResult joinFrames(const QString& source, const QString& inDir, const QString& outPath,
                      const QString& temporaryFolder);

} // namespace VideoProbes
