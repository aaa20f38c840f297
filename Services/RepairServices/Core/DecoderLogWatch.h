#pragma once
// Decoders report some damage only in their log (a picture whose reference is missing decodes
// from a grey stand-in, unflagged). While a check runs, error lines logged by its decoders are
// counted, so the packet being decoded counts as failed. So are the H.264 decoder's notes of a gap
// in the pictures' numbering: pictures were lost there, and the ones after it that refer to them
// decode without an error from copies of older ones.
//
// Any thread: the counts are kept behind one lock for the whole process, per decoder context.
#include "MediaIO.h"

#include <vector>

namespace MediaIO {

class DecoderLogWatch
{
public:
    DecoderLogWatch();
    ~DecoderLogWatch();
    DecoderLogWatch(const DecoderLogWatch&) = delete;
    DecoderLogWatch& operator=(const DecoderLogWatch&) = delete;

    void watch(const void* dec);
    void unwatch(const void* dec);
    // Whether dec logged an error, or a gap in the numbering unless one is expected (a decoder
    // that starts after the group's first picture finds one there), since the last call.
    bool erred(const void* dec, bool gapExpected = false);

private:
    std::vector<const void*> m_watched;
};

// A decoder of its own for one decode, watched while it lives and let go before it is freed, so
// that a decoder made later at the same address on another thread is never counted for it.
class WatchedDecoder
{
public:
    WatchedDecoder(CodecContextPtr dec, DecoderLogWatch& watch)
        : m_dec(std::move(dec))
        , m_watch(watch)
    {
        if (m_dec)
            m_watch.watch(m_dec.get());
    }
    ~WatchedDecoder()
    {
        if (m_dec)
            m_watch.unwatch(m_dec.get());
    }
    WatchedDecoder(const WatchedDecoder&) = delete;
    WatchedDecoder& operator=(const WatchedDecoder&) = delete;
    AVCodecContext* get() const { return m_dec.get(); }

private:
    CodecContextPtr m_dec;
    DecoderLogWatch& m_watch;
};

} // namespace MediaIO
