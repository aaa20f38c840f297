#pragma once
// The video of a file whose container is lost, found by walking its bytes as length-prefixed
// H.264/H.265 NAL units under the parameters of a sample from the same camera. Each unit is
// accepted only when its length fits and its header is one the codec allows; after a bad length
// the walk moves on byte by byte and takes up again only where two units follow each other.
// Access units start at a first slice (or the parameter sets and SEI before one) and are keyframes
// when they hold an IDR (H.264) or IRAP (H.265) picture. Timestamps count frames at the sample's
// rate.
#include "MediaIO.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

struct AVCodecParameters;

class NalWalkSource : public MediaIO::PacketSource
{
public:
    // sample: the sample's video parameters, holding avcC/hvcC configuration. The damaged file is
    // mapped read-only for the source's life.
    NalWalkSource(const QString& damaged, const AVCodecParameters* sample, int frameRateNum, int frameRateDen);
    ~NalWalkSource() override;

    // Whether the sample's configuration gives a NAL length size this walk reads.
    bool sampleUsable() const { return m_lengthSize != 0; }
    bool opened() const { return m_data != nullptr; }
    size_t unitCount() const { return m_units.size(); }

    int streamCount() const override { return 1; }
    const AVCodecParameters* parameters(int stream) const override;
    int timeBaseNum(int) const override { return m_rateDen; }
    int timeBaseDen(int) const override { return m_rateNum; }
    bool rewind() override;
    int next(AVPacket* pkt) override;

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
    static void walk(const uint8_t* data, uint64_t size, bool hevc, int lengthSize, std::vector<Nal>* nals,
                     std::vector<Unit>* units);

private:
    AVCodecParameters* m_par = nullptr;
    int m_lengthSize = 0;
    bool m_hevc = false;
    int m_rateNum = 25;
    int m_rateDen = 1;
    const uint8_t* m_data = nullptr;
    uint64_t m_size = 0;
    std::vector<Nal> m_nals;
    std::vector<Unit> m_units;
    size_t m_cursor = 0;
};
