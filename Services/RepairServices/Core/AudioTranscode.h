#pragma once
// Re-encoding of sound for the video and audio services, for when a container cannot carry the
// source's codec (MP3 or PCM into .m4a, AAC into .wav...) or a joined video wants AAC. Damaged
// sound is the normal input: a packet that fails to decode, or decodes to a frame flagged corrupt,
// is dropped and the sound around it closes up, so what is written decodes cleanly. Output
// timestamps come from a running sample count and only go forward.
//
// Streams packet by packet: memory stays at a few frames whatever the file's length. Runs on the
// service's worker thread; nothing is shared between calls.
#include "MediaIO.h"

#include <QString>

#include <cstdint>
#include <memory>

struct AVCodecParameters;
struct AVFormatContext;
struct AVOutputFormat;
struct AVPacket;

namespace AudioTranscode {

// Whether fmt carries the codec as it is in a file that players read. False when the container
// refuses it, and for the PCM containers (WAV) with sound they only describe, not play (AAC, Vorbis).
// True also when the container cannot tell: its header then decides (see headerAccepts()).
bool containerKeeps(const AVOutputFormat* fmt, int codecId);

// Whether fmt writes a header for these streams copied as they are (nothing reaches the disk).
bool headerAccepts(const AVOutputFormat* fmt, const AVCodecParameters* const* streams, int count);

// One source sound stream decoded, resampled to what the encoder takes and encoded into one new
// stream of an output file.
class StreamEncoder
{
public:
    struct Options
    {
        // Encode to AAC whatever the container's own default codec is (it must take AAC).
        bool preferAac = false;
        // The first sound kept starts at its source time (seconds from 0) instead of at 0, so it
        // stays in step with pictures that start at 0.
        bool keepSourceStart = false;
    };

    // Adds the output stream to oc (before its header is written). Null when the source cannot be
    // decoded or no encoder fits the container.
    static std::unique_ptr<StreamEncoder> create(const AVCodecParameters* source, int sourceTimeBaseNum,
                                                 int sourceTimeBaseDen, AVFormatContext* oc, const Options& options);
    ~StreamEncoder();
    StreamEncoder(const StreamEncoder&) = delete;
    StreamEncoder& operator=(const StreamEncoder&) = delete;

    // Index of the new stream in the output.
    int outputStream() const;
    // The codec written.
    int codecId() const;

    // Takes one packet of the source stream (timestamps in its time base); a packet that does not
    // decode is dropped. Negative only when writing into the output failed.
    int push(const AVPacket* packet);
    // Drains the decoder, the resampler and the encoder into the output. Call once, before the
    // trailer; negative when writing failed.
    int finish();
    // Output after this many seconds (from 0) is dropped; no limit unless set.
    void setMaxSeconds(double seconds);
    // The limit is reached: later packets are ignored.
    bool full() const;
    // Sample frames handed to the encoder so far.
    int64_t samplesWritten() const;

private:
    StreamEncoder();
    struct Private;
    std::unique_ptr<Private> d;
};

// Writes every sound stream of src that decodes, re-encoded into outPath's container (its own
// codec: PCM for WAV, MP3 for .mp3, AAC for MP4...), through a partial file in temporaryFolder
// moved to outPath only when complete and never over an existing file. A container that takes
// one stream only gets the first that decodes. MediaIO's codes; *written receives outPath on
// Success. verify, when given, checks the finished file before it is moved (see commitOutput).
int transcodeFile(MediaIO::PacketSource& src, const QString& outPath, const QString& temporaryFolder,
                  QString* written, const MediaIO::Verify& verify = {});

} // namespace AudioTranscode
