#pragma once
// libav* plumbing shared by the video and audio services: the checked remux that every repair
// writes through, and the input checks. Damaged input is the normal case: a packet that fails to
// decode, decodes to a frame flagged corrupt, or carries an impossible timestamp is dropped with
// the rest of its stream up to the next keyframe, so what is written decodes cleanly. In a source
// that hands out its pictures by place, the drop may end earlier, at a picture inside the group
// from which the decoder confirms the rest of the group whole as it will be written. Where the
// caller asks (WriteOptions::carryDamagedGroups), a damaged group of H.264 or H.265 pictures is
// instead carried over whole as a player shows it: its pictures before the damage as they are, the
// rest encoded again (PictureBridge). Every repair then checks the
// finished file against what its input yields (measure, verifyAgainst) before it is committed;
// pictures the check decoded group by group and the write copied unchanged are then compared with
// what was checked rather than decoded a second time (CheckedPictures).
//
// Runs on the service's worker thread; nothing here keeps state between calls. The check of an
// indexed source runs on threads of its own as well, all joined before writeChecked returns.
#include "FileSource.h"
#include "PacketSource.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class SafeOutput;
struct AVCodecContext;
struct AVCodecParameters;
struct AVFormatContext;
struct AVFrame;
struct AVOutputFormat;
struct AVPacket;

namespace MediaIO {

// The codes every service answers.
enum Code : int {
    Success = 0,
    Unreadable = -1,         // unsupported, unreadable, not a regular file
    NothingRecoverable = -2, // opened, but nothing decodes cleanly
    NotWritable = -3,        // the output cannot be written (or its name is taken)
    UnusableSample = -4,
};

// A regular file (after links) that this process can open for reading.
bool isReadableRegularFile(const QString& path);

// A stream of pictures: not text art a demuxer finds in any text file, not empty.
bool isPictureStream(const AVCodecParameters* par);

// What a player gets from a media file: the pictures of its longest video stream and the seconds
// of its longest sound stream that the decoders hand out, damaged ones included, and how many
// problems came up on the way (read and decode errors, error lines the demuxer or a decoder
// logged, frames flagged corrupt). A repair is measured against what its damaged input yields.
struct Yield
{
    bool opened = false;
    int64_t pictures = 0;
    double soundSeconds = 0;
    int problems = 0;
};
// The picture streams a checked write copied into its output exactly as its check decoded them:
// each picture decoded there by a decoder that started at its group's key frame and saw only the
// pictures written before it in that group, and judged cleanly decoded, then written unchanged in
// that order. Such a stream decodes as the check found, so a second decode of it tells nothing
// new: the result is checked to hold exactly those packets instead (bytes and order, compared by
// a digest), which also catches bytes that changed between the check and the write.
struct CheckedPictures
{
    struct Stream
    {
        int index = -1;           // the stream's place in the written file
        int codecId = 0;          // AVCodecID the check decoded with
        uint64_t configuration = 0; // digest of the decoder configuration (extradata) it used
        uint64_t packets = 0;
        uint64_t digest = 0;      // of the packets' bytes, in order
    };
    std::vector<Stream> streams;
    const Stream* find(int index) const;
};
// soundOnly: pictures are neither decoded nor counted (the audio service keeps only sound).
// checked: picture streams of path listed there are compared with it instead of decoded; one
// whose packets differ counts as a problem. A listed stream whose codec or configuration in the
// file is not the one checked is decoded after all.
Yield measure(const QString& path, bool soundOnly = false, const CheckedPictures& checked = {});
// Whether result decoded without a problem and keeps at least floor's pictures and sound, within
// 2 % (pictures also within one, where a decoder skips a picture leading a key frame whose group
// before it was carried over; sound also within 50 ms, an encoder's priming on a short file);
// *reason, when given, says what fell short, for the service log.
bool keepsAtLeast(const Yield& result, const Yield& floor, QString* reason = nullptr);

// A finished output, checked before it is moved to its final name: Success, or the failure code
// to answer (the output is then removed, never committed). checked: what of it the write copied
// as its check decoded it (empty for any other writer).
using Verify = std::function<int(const QString& partial, const CheckedPictures& checked)>;
// The check every repair makes: the output measured against floor (with checked, see measure).
// An output that does not decode cleanly, holds other pictures than were checked, or keeps less
// than floor is answered NothingRecoverable.
Verify verifyAgainst(const Yield& floor, bool soundOnly = false);

struct WriteOptions
{
    bool audioOnly = false;   // the audio service keeps only sound
    // Video: an unknown or refusing container becomes Matroska ("stem.mkv"). Audio: the name is
    // the client's contract, so a container that refuses the sound is answered Unreadable.
    bool matroskaFallback = true;
    // Run on the finished output before it is committed; none: committed unchecked.
    Verify verify;
    // A damaged group of H.264 or H.265 pictures is carried over whole, as a player shows it (its
    // pictures before the damage unchanged, see PictureBridge), instead of being cut from the
    // damage to the next key frame. For a file whose
    // own index tells its pictures apart; a walk that guessed them keeps only pictures that decode
    // as they were shot.
    bool carryDamagedGroups = false;
};

// Checks src by decoding, then writes what is clean into outPath's container through a partial
// file in temporaryFolder, moved to outPath (or "stem.mkv") only when complete and never over an
// existing file. *written receives the final path on Success.
int writeChecked(PacketSource& src, const QString& outPath, const QString& temporaryFolder,
                 const WriteOptions& options, QString* written);

// Quick repair of one file: writeChecked over the file's own streams.
int repairFile(const QString& source, const QString& outPath, const QString& temporaryFolder,
               const WriteOptions& options, QString* written);

// What every writer of a service's media output is made of (the checked remux above and the sound
// re-encoding), so that all of them name their files, order their index and answer alike.

// Owners of libav objects; each frees its object with the call libav asks for.
struct CodecContextFree
{
    void operator()(AVCodecContext* c) const;
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
struct PacketFree
{
    void operator()(AVPacket* p) const;
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
struct FrameFree
{
    void operator()(AVFrame* f) const;
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
// An output context: closes its file, if one is open, before freeing it.
struct OutputContextFree
{
    void operator()(AVFormatContext* c) const;
};
using OutputContextPtr = std::unique_ptr<AVFormatContext, OutputContextFree>;

// libav's text for an error code, for the service log.
QString avError(int code);

enum class WriteResult {
    Done,
    Refused, // the container does not take the streams
    Empty,   // nothing was written
    Failed,  // libav or the file system failed
};

// A context writing fmt into partial (a file name even when it holds a colon); null when libav
// cannot make one. Add the streams, then startOutput().
OutputContextPtr newOutput(const AVOutputFormat* fmt, const QString& partial);
// Opens oc's file and writes its header; Refused, logged with refusal after the container's name,
// when the container refuses the streams. MP4 and its kin get their index in front, so a player
// can start before the whole file has been read.
WriteResult startOutput(AVFormatContext* oc, const char* refusal, PacketSource::TagLayout tagLayout = {});
// Writes the trailer and closes the file: Done, or Failed.
WriteResult endOutput(AVFormatContext* oc);
// The code a service answers for a write's result; a Done write that passes verify (when given) is
// moved from output to finalPath (never over an existing file) and *written receives finalPath
// when that worked. One that fails it is answered verify's code and removed with output.
int commitOutput(WriteResult result, SafeOutput& output, const QString& finalPath, QString* written,
                 const Verify& verify = {}, const CheckedPictures& checked = {});

} // namespace MediaIO
