#pragma once
// The sound of an MP4/M4A file whose index is lost (a recording cut short before the index at its
// end was written), found by walking its media data for whole AAC frames under the configuration
// of a sample from the same device (AudioFrameScan). A sound-only file stores its frames back to
// back in the media data box, so they follow one another from its start to the cut; timestamps
// count samples from 0.
//
// The file is mapped read-only; packets are copied out of the mapping. Runs on the job's thread.
#include "AudioFrameScan.h"
#include "MediaIO.h"

#include <QFile>
#include <QString>

#include <vector>

class SoundWalkSource : public MediaIO::PacketSource
{
public:
    // sample: the sample's sound parameters (AAC with its configuration).
    SoundWalkSource(const QString& damaged, const AVCodecParameters* sample);
    ~SoundWalkSource() override;
    SoundWalkSource(const SoundWalkSource&) = delete;
    SoundWalkSource& operator=(const SoundWalkSource&) = delete;

    bool opened() const { return m_data != nullptr; }
    size_t frameCount() const { return m_frames.size(); }
    // Seconds of the frames found: what a rebuild must keep.
    double seconds() const;

    int streamCount() const override { return m_par ? 1 : 0; }
    const AVCodecParameters* parameters(int stream) const override;
    int timeBaseNum(int stream) const override;
    int timeBaseDen(int stream) const override;
    bool rewind() override;
    int next(AVPacket* pkt) override;

    // Where the media data of an MP4 family file lies: the payload of its top-level "mdat" box,
    // cut at the end of the bytes; the whole of them when no such box is found.
    static AudioFrameScan::Range mediaData(const uint8_t* data, uint64_t size);

private:
    QFile m_file;
    const uint8_t* m_data = nullptr;
    uint64_t m_size = 0;
    AVCodecParameters* m_par = nullptr;
    std::vector<AudioFrameScan::Frame> m_frames;
    std::vector<int64_t> m_pts;
    size_t m_cursor = 0;
};
