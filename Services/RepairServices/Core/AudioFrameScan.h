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

// The frames found in the ranges, in file order. file holds the whole file; a range reaching past
// its end is not searched. searched, when given, is told of each range once it is done with.
using Searched = std::function<void(const Range&)>;
std::vector<Frame> find(const SpanReader& file, const std::vector<Range>& ranges, const AVCodecParameters* sample,
                        const Searched& searched = {});

// The same search with one decoder kept open across many calls (opening one costs more than
// decoding the few frames between two pictures). One thread at a time.
class Scanner
{
public:
    explicit Scanner(const AVCodecParameters* sample);
    ~Scanner();
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    std::vector<Frame> find(const SpanReader& file, const std::vector<Range>& ranges, const Searched& searched = {});

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace AudioFrameScan
