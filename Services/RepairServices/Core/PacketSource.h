#pragma once
// The packets a checked write reads (see MediaIO.h): the interface every source of the video and
// audio services fills.
#include <cstddef>

struct AVCodecParameters;
struct AVDictionary;
struct AVPacket;

namespace MediaIO {

// Packets in a fixed order, replayable: the checked write reads them twice (check, then write).
class PacketSource
{
public:
    virtual ~PacketSource() = default;
    virtual int streamCount() const = 0;
    virtual const AVCodecParameters* parameters(int stream) const = 0;
    // Time base of the stream's timestamps.
    virtual int timeBaseNum(int stream) const = 0;
    virtual int timeBaseDen(int stream) const = 0;
    // Back to the first packet; false when the source cannot be read again.
    virtual bool rewind() = 0;
    // Fills pkt (stream_index set); 0, or a negative AVERROR (AVERROR_EOF at the end). Errors
    // other than EOF end the source too: what came before is kept.
    virtual int next(AVPacket* pkt) = 0;

    // A source that can also hand out any packet of a stream by its place in that stream (the
    // order next() gives them) lets the check decode the stream's groups of pictures side by side,
    // one decoder each, from one key frame to the next. packetAt() is called from several threads
    // at once. The default: not indexed.
    virtual size_t indexedPackets(int stream) const
    {
        (void)stream;
        return 0;
    }
    virtual bool isKeyPacket(int stream, size_t index) const
    {
        (void)stream;
        (void)index;
        return false;
    }
    virtual int packetAt(int stream, size_t index, AVPacket* pkt) const
    {
        (void)stream;
        (void)index;
        (void)pkt;
        return -1;
    }
    // Whether decoding may start over at this packet, with none before it (an intra picture or a
    // recovery point): after damage inside a group, only from such a packet on are pictures looked
    // for that the decoder confirms whole. The default: any packet may be.
    virtual bool mayRestartAt(int stream, size_t index) const
    {
        (void)stream;
        (void)index;
        return true;
    }
    // The tags a write carries over (title, artist...): the file's own for stream -1, else the
    // stream's. The default: none.
    virtual const AVDictionary* tags(int stream) const
    {
        (void)stream;
        return nullptr;
    }
    // How the file keeps its tags where its kind has more than one way: an MP3's ID3v2 version
    // (0: none) and whether it ends in an ID3v1 tag. A write of the same kind keeps them the same
    // way, so a player that reads only one of them still finds the tags. The default: unknown,
    // the writer's own choice.
    struct TagLayout
    {
        int id3v2Version = -1;
        bool id3v1 = false;
    };
    virtual TagLayout tagLayout() const
    {
        return {};
    }
};

} // namespace MediaIO
