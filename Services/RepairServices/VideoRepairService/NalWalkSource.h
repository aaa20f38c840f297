#pragma once
// The video of a file whose container is lost, found by walking its bytes as length-prefixed
// H.264/H.265 NAL units under the parameters of a sample from the same camera. Each unit is
// accepted only when its length fits and its header is one the codec allows; after a bad length
// the walk moves on byte by byte and takes up again only where two units follow each other, or
// where the bytes skipped are whole frames of the sample's sound (an interleaved file stores its
// sound between the pictures), so a header-like run inside the sound is not taken for a unit.
// Access units start at a first slice (or the parameter sets and SEI before one) and are keyframes
// when they hold an IDR (H.264) or IRAP (H.265) picture.
//
// Timestamps count frames at the sample's rate. Units come in decoding order; with B-frames a
// picture is shown after pictures decoded later, so each picture's presentation time follows its
// picture order count (read from the slice header under the sample's parameter sets): within the
// run from one keyframe to the next, pictures are shown in ascending order count. Decoding times
// stay one frame apart and lag the presentation times by the deepest reordering found.
//
// When the sample has AAC sound, the stretches between the picture units are searched for its
// frames (AudioFrameScan) and those found become a second stream, timed by counting samples.
// Where bytes were lost (neither picture nor sound), the clock that fell behind is moved up to
// the other one at the next sound frame or keyframe, so sound and picture stay together.
//
// Once found, the index of units, NALs and sound frames is spooled to a file in the temporary
// folder and read back by place, so what the source holds in memory while the pictures are
// checked and written does not grow with the length of the recording.
#include "IndexSpool.h"
#include "MediaIO.h"

#include <QString>

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct AVCodecParameters;

class NalWalkSource : public MediaIO::PacketSource
{
public:
    // sample: the sample's video parameters, holding avcC/hvcC configuration. The damaged file is
    // mapped read-only for the searches through it (walk, sound), which let go of the pages they
    // passed; packets are read from it by offset, so that nothing of it stays in memory.
    // sampleAudio: the sample's sound parameters, or null; used when AudioFrameScan recognises them.
    // spoolFolder: where the index is spooled (empty: it stays in memory); spoolRecords: how many
    // records of it are gathered before each write.
    NalWalkSource(const QString& damaged, const AVCodecParameters* sample, int frameRateNum, int frameRateDen,
                  const AVCodecParameters* sampleAudio = nullptr, const QString& spoolFolder = QString(),
                  size_t spoolRecords = 4096);
    ~NalWalkSource() override;

    // Whether the sample's configuration gives a NAL length size this walk reads.
    bool sampleUsable() const { return m_lengthSize != 0; }
    bool opened() const { return m_data != nullptr; }
    size_t unitCount() const { return m_unitCount; }
    size_t audioFrameCount() const { return m_audioCount; }
    // Whether the index went to the spool file (false: it is held in memory).
    bool spooled() const { return m_unitSpool && m_unitSpool->onDisk(); }
    // The pictures whose slice headers read under the sample's parameters, and the seconds of the
    // sound frames found: what a rebuild must keep. Counted before the index goes to the spool.
    size_t intactUnitCount() const { return m_intactUnitCount; }
    double soundSeconds() const;
    // Milliseconds the stages of the constructor took, for the service log.
    struct Timings
    {
        qint64 walk = 0;
        qint64 orderCounts = 0;
        qint64 soundSearch = 0;
    };
    const Timings& timings() const { return m_timings; }

    // Stream 0 is the video, stream 1 the sound when frames of it were found.
    int streamCount() const override { return m_audioPar ? 2 : 1; }
    const AVCodecParameters* parameters(int stream) const override;
    int timeBaseNum(int stream) const override { return stream == 1 ? 1 : m_rateDen; }
    int timeBaseDen(int stream) const override { return stream == 1 ? m_audioRate : m_rateNum; }
    bool rewind() override;
    int next(AVPacket* pkt) override;
    // The pictures by their place, for the check's side-by-side decoding (any thread).
    size_t indexedPackets(int stream) const override { return stream == 0 ? m_unitCount : 0; }
    bool isKeyPacket(int stream, size_t index) const override
    {
        return stream == 0 && index < m_keys.size() && m_keys[index];
    }
    int packetAt(int stream, size_t index, AVPacket* pkt) const override;
    bool mayRestartAt(int stream, size_t index) const override
    {
        return stream == 0 && index < m_restartable.size() && m_restartable[index];
    }

    // The walk itself, over bytes in memory; exposed for the fuzz and unit tests.
    struct Nal
    {
        uint64_t offset; // of the NAL header
        uint32_t length;
    };
    struct Unit
    {
        uint32_t firstNal;
        uint32_t nalCount;
        bool key;
    };
    // isSound, when given, tells whether the bytes [from, to) (offsets into data) are whole sound
    // frames.
    using SoundTest = std::function<bool(uint64_t from, uint64_t to)>;
    // passed, when given, is told now and then how far the walk got (it reads nothing before that
    // offset less 256 KiB again) and the end of the farthest bytes it looked at so far.
    using Progress = std::function<void(uint64_t offset, uint64_t farthest)>;
    static void walk(const uint8_t* data, uint64_t size, bool hevc, int lengthSize, std::vector<Nal>* nals,
                     std::vector<Unit>* units, const SoundTest& isSound = {}, const Progress& passed = {});

    // Presentation slots of units in decoding order from their picture order counts: rank within
    // each run that starts at a keyframe or at a repeated count. A run with an unknownOrder count,
    // or one that would hold a picture back more than maxLag slots (damage: deeper than the
    // stream reorders), keeps its decoding order. *delay receives the deepest reordering kept.
    static constexpr int64_t unknownOrder = INT64_MIN;
    static std::vector<int64_t> presentationRanks(const std::vector<int64_t>& orderCounts, const std::vector<bool>& keys,
                                                  int64_t maxLag, int64_t* delay);

private:
    struct AudioFrame
    {
        uint64_t offset;
        uint32_t size;
        int samples;
        int64_t pts; // in samples
    };
    // A unit as the spool keeps it.
    struct UnitRecord
    {
        uint64_t firstNal;
        uint32_t nalCount;
        uint32_t corrupt; // the slice header did not read
        int64_t pts;
        int64_t dts;
    };
    // The NALs as one packet; headBytes: each of them cut to that many bytes.
    bool fillNals(const Nal* nals, uint32_t count, AVPacket* pkt, uint32_t headBytes = UINT32_MAX) const;
    // A unit of the spooled index and its NALs (any thread).
    bool loadUnit(size_t unit, UnitRecord* record, std::vector<Nal>* nals) const;
    // Moves the index found into the spool and lets go of the tables the search built.
    void spool(const QString& folder, size_t records);
    // Drops the mapped pages of [from, to) from the process's memory, so that what it holds does
    // not grow with the file: each search reads the file once, front to back.
    void release(uint64_t from, uint64_t to) const;
    // Reads length bytes at offset into out (any thread); false past the end or on a read error.
    bool readAt(uint64_t offset, uint32_t length, uint8_t* out) const;
    uint64_t unitBegin(size_t unit) const;
    uint64_t unitEnd(size_t unit) const;
    // Also tells per unit whether decoding may start over there (restartable).
    std::vector<int64_t> readOrderCounts(std::vector<bool>* restartable) const;
    void findAudio(const AVCodecParameters* sampleAudio, uint64_t begin, uint64_t end);
    void assignTimes(const std::vector<int64_t>& ranks, int64_t delay, uint64_t begin);

    AVCodecParameters* m_par = nullptr;
    int m_lengthSize = 0;
    bool m_hevc = false;
    int m_rateNum = 25;
    int m_rateDen = 1;
    const uint8_t* m_data = nullptr;
    int m_fd = -1;
    uint64_t m_size = 0;
    std::vector<Nal> m_nals;
    std::vector<Unit> m_units;
    std::vector<bool> m_unreadable; // per unit: the slice header did not read (sent as corrupt)
    std::vector<bool> m_restartable; // per unit: an intra picture or a recovery point
    std::vector<int64_t> m_pts; // per unit, in frames
    std::vector<int64_t> m_dts;
    AVCodecParameters* m_audioPar = nullptr;
    int m_audioRate = 1;
    std::vector<AudioFrame> m_audio;
    // After the search: the index, spooled; in memory only a bit per unit.
    std::unique_ptr<IndexSpool> m_unitSpool;
    std::unique_ptr<IndexSpool> m_nalSpool;
    std::unique_ptr<IndexSpool> m_audioSpool;
    std::vector<bool> m_keys;
    size_t m_unitCount = 0;
    size_t m_intactUnitCount = 0; // pictures whose slice headers read
    int64_t m_soundSamples = 0;   // in the sound frames found
    size_t m_audioCount = 0;
    Timings m_timings;
    size_t m_cursor = 0;
    size_t m_audioCursor = 0;
};
