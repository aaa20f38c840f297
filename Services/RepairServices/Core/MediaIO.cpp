/*
 * Shared helpers for the code that reads, checks and writes media: they decide which streams and
 * decoded frames count, free libav objects, and turn error codes into text. The stream tests work
 * on codec parameters alone, without decoding anything. The file test goes to the file system
 * twice, by name and then by descriptor, and keeps nothing open afterwards.
 */
#include "MediaIO.h"

#include "MediaIOInternal.h"

#include <QByteArray>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

namespace MediaIO {

// Text-art and similar "video" that a demuxer finds in any text file is not a picture.
bool isMediaStream(const AVCodecParameters* par, bool audioOnly)
{
    if (!par || par->codec_id == AV_CODEC_ID_NONE)
        return false;
    switch (par->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
        return true;
    case AVMEDIA_TYPE_VIDEO:
        if (audioOnly)
            return false;
        switch (par->codec_id) {
        case AV_CODEC_ID_ANSI:
        case AV_CODEC_ID_BINTEXT:
        case AV_CODEC_ID_XBIN:
        case AV_CODEC_ID_IDF:
        case AV_CODEC_ID_TEXT:
            return false;
        default:
            // Pictures without a known size are turned away, as with parameters the demuxer could
            // not fill in: 1920x0 fails here.
            return par->width > 0 && par->height > 0;
        }
    case AVMEDIA_TYPE_SUBTITLE:
        return !audioOnly;
    default:
        return false;
    }
}

bool frameIsClean(const AVFrame* f)
{
    return !(f->flags & AV_FRAME_FLAG_CORRUPT) && f->decode_error_flags == 0;
}

void CodecContextFree::operator()(AVCodecContext* c) const
{
    avcodec_free_context(&c);
}

void PacketFree::operator()(AVPacket* p) const
{
    av_packet_free(&p);
}

void FrameFree::operator()(AVFrame* f) const
{
    av_frame_free(&f);
}

void OutputContextFree::operator()(AVFormatContext* c) const
{
    // avformat_free_context does not close pb, so the file has to be closed first or its
    // descriptor would leak.
    if (c->pb)
        avio_closep(&c->pb);
    avformat_free_context(c);
}

QString avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

const CheckedPictures::Stream* CheckedPictures::find(int index) const
{
    const auto it = std::find_if(streams.begin(), streams.end(), [index](const Stream& s) { return s.index == index; });
    // The pointer leads into streams, so it holds only until that vector is changed or destroyed.
    return it == streams.end() ? nullptr : &*it;
}

bool isPictureStream(const AVCodecParameters* par)
{
    return par && par->codec_type == AVMEDIA_TYPE_VIDEO && isMediaStream(par, false);
}

bool isReadableRegularFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // O_NONBLOCK matters if the name became a FIFO after the stat: the open then returns at once
    // instead of waiting for a writer.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    // The name may have changed between the two looks: judge what was opened.
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular;
}

} // namespace MediaIO
