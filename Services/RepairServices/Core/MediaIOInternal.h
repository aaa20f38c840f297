#pragma once
// What the parts of MediaIO share among themselves (the checks, the measure, the write and the
// file source): not for the services, which include MediaIO.h.
#include <QHashFunctions>

#include <cstddef>
#include <cstdint>

struct AVCodecParameters;
struct AVFrame;
struct AVOutputFormat;

namespace MediaIO {

// Consecutive read errors after which a damaged file is taken to end.
constexpr int maxReadErrors = 64;

// Pictures the check decoded are compared with the written file by a digest of each packet
// (its bytes and size), folded in order (see CheckedPictures). The digests are made and compared
// within one run of the service, so the seed only has to be fixed for its lifetime.
constexpr size_t digestSeed = 0x6d656e647175696cULL;

inline uint64_t packetDigest(const uint8_t* data, int size)
{
    const size_t bytes = size > 0 && data ? size_t(size) : 0;
    return uint64_t(qHashBits(data, bytes, digestSeed)) ^ (uint64_t(bytes) * 0x9e3779b97f4a7c15ULL);
}


inline uint64_t foldDigest(uint64_t digest, uint64_t packet)
{
    return (((digest << 7) | (digest >> 57)) ^ packet) * 0x100000001b3ULL;
}


// Bad: left out. Key: a drop ends here. Restart: a drop ends here too (a picture inside a group
// from which what follows of its group was checked as written). Omit: left out without starting
// a drop (nothing written after it needs it). Unjudged: no error, but its group's decoder never
// showed it (a leading picture of an open group, which needs the group before it), so the check
// says nothing of how it decodes where it is written.
enum PacketFlag : unsigned char { Bad = 1, Key = 2, Restart = 4, Omit = 8, Unjudged = 16 };

// Whether par is a stream a repair keeps: sound, pictures (unless audioOnly) and subtitles.
// Text-art and similar "video" that a demuxer finds in any text file is not a picture.
bool isMediaStream(const AVCodecParameters* par, bool audioOnly);

// MP4 and its kin.
bool isMovFamily(const AVOutputFormat* f);

// Whether a decoded frame came out whole.
bool frameIsClean(const AVFrame* f);

} // namespace MediaIO
