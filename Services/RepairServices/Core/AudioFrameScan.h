#pragma once
// Finds the sound frames of a file whose container is lost, in the stretches of its media data
// that hold no picture units. An MP4 or MOV camera file interleaves its tracks in chunks, so what
// lies between two runs of H.264/H.265 units is, when undamaged, a run of whole sound frames
// packed back to back with no framing of their own. Raw AAC frames carry no sync word or length:
// a frame is recognised by decoding it with the sample's configuration, and its length is what the
// decoder consumed. A stretch is taken from its start for as long as frames decode; a frame is
// kept only when its end is known (the next frame decoded after it, or the stretch ended exactly
// with it), so damage costs at most the frames around it.
//
// Runs on the job's thread; keeps no state between calls.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class SpanReader;
struct AVCodecParameters;

namespace AudioFrameScan {

struct Range
{
    uint64_t begin; // offsets into the file's bytes
    uint64_t end;
};

struct Frame
{
    uint64_t offset;
    uint32_t size;
    int samples; // per channel, at the stream's sample rate
};

// Whether the sample's sound is a codec whose frames can be recognised this way (AAC with its
// configuration in the container).
bool recognisable(const AVCodecParameters* sample);

// Frames of one stream share their length and rate: a search holds what it keeps to those of the
// first frame it kept (0: none kept yet).
struct Pace
{
    int frameLength = 0;
    int sampleRate = 0;
    bool operator==(const Pace&) const = default;
};

// The frames found in the ranges, in file order. Each range is decoded on its own, from its start;
// all they share is the pace. file holds the whole file; a range reaching past its end is not
// searched. searched, when given, is told of each range once it is done with.
using Searched = std::function<void(const Range&)>;
std::vector<Frame> find(const SpanReader& file, const std::vector<Range>& ranges, const AVCodecParameters* sample,
                        const Searched& searched = {});

// The same search with the ranges shared out among up to `threads` threads, a decoder each, and
// the same result. searched is then called from those threads, with the share (below threads)
// whose range it was: each share's calls come from one thread, in file order. leastShare: the
// fewest bytes of ranges worth a thread of their own.
using SearchedIn = std::function<void(unsigned share, const Range&)>;
std::vector<Frame> findSideBySide(const SpanReader& file, const std::vector<Range>& ranges,
                                  const AVCodecParameters* sample, unsigned threads, const SearchedIn& searched = {},
                                  uint64_t leastShare = 1u << 20);

// The same search with one decoder kept open across many calls (opening one costs more than
// decoding the few frames between two pictures). One thread at a time.
class Scanner
{
public:
    explicit Scanner(const AVCodecParameters* sample);
    ~Scanner();
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    // pace: the pace to hold the frames to from the start, and on return the one held to at the
    // end. seen, when given, receives the paces of every frame decoded that fitted but for its pace
    // (kept or not), each once.
    std::vector<Frame> find(const SpanReader& file, const std::vector<Range>& ranges, const Searched& searched = {},
                            Pace* pace = nullptr, std::vector<Pace>* seen = nullptr);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace AudioFrameScan
