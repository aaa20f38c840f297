#include "FileSource.h"

#include "MediaIOInternal.h"
#include "MediaInput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
}

namespace MediaIO {

struct FileSource::Private
{
    QString path;
    int fd = -1; // the file as it was checked: every rewind reads it again, never the name
    AVFormatContext* fmt = nullptr;
    int readErrors = 0;
    // Per stream: whether the packet read last from a stream of pictures cut apart by the
    // demuxer's parser came out of a part of the file marked damaged (see carryDamageMark).
    std::vector<bool> damageMarked;

    ~Private()
    {
        close();
        if (fd >= 0)
            ::close(fd);
    }

    void close()
    {
        closeInput(&fmt);
    }

    bool open()
    {
        close();
        readErrors = 0;
        // Read-only through the descriptor; nothing here can write to the source.
        if (openInput(&fmt, fd, path) < 0)
            return false;
        avformat_find_stream_info(fmt, nullptr);
        damageMarked.assign(fmt->nb_streams, false);
        return true;
    }

    // In a transport or program stream, the pictures are cut apart by the demuxer's parser, which
    // hands out a picture once it has found the start of the next one; the damage mark of the part
    // of the file it was reading then (a hole found there) lands on the picture before, whole
    // itself, and the damaged picture after it goes unmarked. The mark is moved on to the picture
    // it belongs to; the picture it came on is judged by decoding it. Even so the mark may be on a
    // whole picture: the demuxer marks the part it was reading when the hole is found, which is
    // the whole one before it when the hole starts where a picture does. H.264's decoder (on one
    // thread, see checkInOrder) finds a picture cut short itself, so its pictures are all judged
    // by decoding them; H.265's may decode one cut short without a word, so its marks are kept.
    void carryDamageMark(AVPacket* pkt)
    {
        const auto si = size_t(pkt->stream_index);
        if (si >= damageMarked.size() || !av_match_name(fmt->iformat->name, "mpegts,mpeg"))
            return;
        const AVCodecParameters* par = fmt->streams[si]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO
            || (par->codec_id != AV_CODEC_ID_H264 && par->codec_id != AV_CODEC_ID_HEVC))
            return;
        const bool marked = (pkt->flags & AV_PKT_FLAG_CORRUPT) != 0 && par->codec_id == AV_CODEC_ID_HEVC;
        if (damageMarked[si])
            pkt->flags |= AV_PKT_FLAG_CORRUPT;
        else
            pkt->flags &= ~AV_PKT_FLAG_CORRUPT;
        damageMarked[si] = marked;
    }
};

FileSource::FileSource(const QString& path)
    : d(std::make_unique<Private>())
{
    d->path = path;
    d->fd = openChecked(path);
    d->open();
}

FileSource::~FileSource()
{
    d->close();
}

bool FileSource::isOpen() const
{
    return d->fmt != nullptr;
}

bool FileSource::hasVideo() const
{
    if (!d->fmt)
        return false;
    for (unsigned i = 0; i < d->fmt->nb_streams; ++i) {
        const AVStream* st = d->fmt->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)
            && isMediaStream(st->codecpar, false))
            return true;
    }
    return false;
}

int FileSource::streamCount() const
{
    return d->fmt ? int(d->fmt->nb_streams) : 0;
}

const AVCodecParameters* FileSource::parameters(int stream) const
{
    return d->fmt->streams[stream]->codecpar;
}

int FileSource::timeBaseNum(int stream) const
{
    return d->fmt->streams[stream]->time_base.num;
}

int FileSource::timeBaseDen(int stream) const
{
    return d->fmt->streams[stream]->time_base.den;
}

const AVDictionary* FileSource::tags(int stream) const
{
    if (!d->fmt || stream >= int(d->fmt->nb_streams))
        return nullptr;
    return stream < 0 ? d->fmt->metadata : d->fmt->streams[stream]->metadata;
}

PacketSource::TagLayout FileSource::tagLayout() const
{
    TagLayout layout;
    if (!d->fmt || !d->fmt->iformat || !av_match_name(d->fmt->iformat->name, "mp3") || d->fd < 0)
        return layout;
    unsigned char head[4] = {};
    const bool v2 = ::pread(d->fd, head, sizeof head, 0) == ssize_t(sizeof head) && std::memcmp(head, "ID3", 3) == 0;
    // The writer knows versions 3 and 4; a 2.2 tag's frames are rewritten as 2.3's.
    if (v2)
        layout.id3v2Version = head[3] >= 4 ? 4 : 3;
    struct stat st{};
    unsigned char tail[3] = {};
    layout.id3v1 = ::fstat(d->fd, &st) == 0 && st.st_size >= 128
                   && ::pread(d->fd, tail, sizeof tail, st.st_size - 128) == ssize_t(sizeof tail)
                   && std::memcmp(tail, "TAG", 3) == 0;
    // A file with neither keeps whatever tags came from elsewhere (an APE tag) the writer's way.
    if (!v2)
        layout.id3v2Version = layout.id3v1 ? 0 : -1;
    return layout;
}

bool FileSource::rewind()
{
    const int before = streamCount();
    return d->open() && streamCount() == before;
}

// A cut PCM file ends in a packet the demuxer could only partly read, which it flags corrupt;
// the whole samples in it are as good as any before them (a decoder plays them), so the packet is
// cut to whole sample frames and kept.
static void keepWholeSamples(const AVFormatContext* fmt, AVPacket* pkt)
{
    if (!(pkt->flags & AV_PKT_FLAG_CORRUPT) || pkt->stream_index < 0 || unsigned(pkt->stream_index) >= fmt->nb_streams)
        return;
    const AVCodecParameters* par = fmt->streams[pkt->stream_index]->codecpar;
    const bool pcm = par->codec_id >= AV_CODEC_ID_FIRST_AUDIO && par->codec_id < AV_CODEC_ID_ADPCM_IMA_QT;
    if (!pcm || par->block_align <= 0)
        return;
    const int whole = pkt->size - pkt->size % par->block_align;
    if (whole <= 0)
        return;
    av_shrink_packet(pkt, whole);
    pkt->flags &= ~AV_PKT_FLAG_CORRUPT;
}

int FileSource::next(AVPacket* pkt)
{
    if (!d->fmt)
        return AVERROR_EOF;
    for (;;) {
        const int r = av_read_frame(d->fmt, pkt);
        if (r >= 0) {
            d->readErrors = 0;
            keepWholeSamples(d->fmt, pkt);
            d->carryDamageMark(pkt);
            return 0;
        }
        if (r == AVERROR_EOF || ++d->readErrors > maxReadErrors)
            return AVERROR_EOF;
        if (avio_feof(d->fmt->pb))
            return AVERROR_EOF;
    }
}

} // namespace MediaIO
