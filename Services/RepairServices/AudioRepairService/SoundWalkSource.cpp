/*
 * Offers the AAC frames left in a damaged MP4's media data as a packet source with one stream. The
 * constructor does all the searching: it maps the file, locates the media data, collects the
 * frames and gives each a start time in samples; next() then copies them out of the mapping in
 * that order. A failed step leaves the parameters null, so that no stream is reported, rewind()
 * refuses and next() ends at once.
 */
#include "SoundWalkSource.h"

#include "SourceFile.h"
#include "SpanReader.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// Top-level boxes walked before the media data is looked for by name instead.
constexpr int maxBoxes = 64;

} // namespace

AudioFrameScan::Range SoundWalkSource::mediaData(const uint8_t* data, uint64_t size)
{
    const SpanReader r(data, size);
    uint64_t pos = 0;
    for (int guard = 0; guard < maxBoxes && r.has(pos, 8); ++guard) {
        uint32_t small = 0;
        r.be32(pos, small);
        uint64_t boxSize = small;
        uint64_t header = 8;
        if (small == 1) {
            if (!r.be64(pos + 8, boxSize))
                break;
            header = 16;
        } else if (small == 0) {
            boxSize = size - pos; // to the end of the file
        }
        // The declared size may reach past a cut file. Comparing with size - pos avoids an
        // overflow in pos + boxSize: a box at 32 claiming 1000 bytes in a file of 500 gives 40 to
        // 500.
        if (r.matches(pos + 4, "mdat", 4))
            return {std::min(pos + header, size), size - pos < boxSize ? size : pos + boxSize};
        if (boxSize < header || boxSize > size - pos)
            break;
        pos += boxSize;
    }
    // A damaged box header: the media data starts after the first "mdat" name.
    if (const std::optional<uint64_t> at = r.find(0, "mdat", 4); at && *at + 4 < size)
        return {*at + 4, size};
    return {0, size};
}

SoundWalkSource::SoundWalkSource(const QString& damaged, const AVCodecParameters* sample)
{
    if (!AudioFrameScan::recognisable(sample) || !SourceFile::open(damaged, &m_file) || m_file.size() <= 0)
        return;
    m_size = uint64_t(m_file.size());
    m_data = m_file.map(0, qint64(m_size));
    if (!m_data)
        return;
    m_frames = AudioFrameScan::find(SpanReader(m_data, m_size), {mediaData(m_data, m_size)}, sample);
    if (m_frames.empty())
        return;
    m_par = avcodec_parameters_alloc();
    if (!m_par || avcodec_parameters_copy(m_par, sample) < 0) {
        avcodec_parameters_free(&m_par);
        m_frames.clear();
        return;
    }
    // The tag belongs to the sample's container; zero lets the output's muxer pick its own.
    m_par->codec_tag = 0;
    m_pts.reserve(m_frames.size());
    int64_t clock = 0;
    for (const AudioFrameScan::Frame& f : m_frames) {
        // Three frames of 1024 samples start at 0, 1024 and 2048.
        m_pts.push_back(clock);
        clock += f.samples;
    }
}

SoundWalkSource::~SoundWalkSource()
{
    avcodec_parameters_free(&m_par);
}

double SoundWalkSource::seconds() const
{
    if (!m_par || m_par->sample_rate <= 0 || m_frames.empty())
        return 0;
    return double(m_pts.back() + m_frames.back().samples) / m_par->sample_rate;
}

const AVCodecParameters* SoundWalkSource::parameters(int stream) const
{
    (void)stream;
    return m_par;
}

int SoundWalkSource::timeBaseNum(int stream) const
{
    (void)stream;
    return 1;
}

int SoundWalkSource::timeBaseDen(int stream) const
{
    (void)stream;
    // One tick is one sample, so the sample counts in m_pts serve as timestamps unchanged.
    return m_par ? m_par->sample_rate : 1;
}

bool SoundWalkSource::rewind()
{
    m_cursor = 0;
    return m_par != nullptr;
}

int SoundWalkSource::next(AVPacket* pkt)
{
    if (!m_par || m_cursor >= m_frames.size())
        return AVERROR_EOF;
    const AudioFrameScan::Frame& f = m_frames[m_cursor];
    if (f.offset > m_size || f.size > m_size - f.offset || av_new_packet(pkt, int(f.size)) < 0)
        return AVERROR_EOF;
    std::memcpy(pkt->data, m_data + f.offset, f.size);
    pkt->stream_index = 0;
    pkt->pts = pkt->dts = m_pts[m_cursor];
    pkt->duration = f.samples;
    pkt->flags |= AV_PKT_FLAG_KEY;
    ++m_cursor;
    return 0;
}
