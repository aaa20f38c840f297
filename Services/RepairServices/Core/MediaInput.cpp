#include "MediaInput.h"

#include "SourceFile.h"

#include <QByteArray>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

namespace MediaIO {
namespace {

std::atomic<OpenedHook> g_openedHook{nullptr};

// The size of the file protocol's own buffer: reads come in the sizes libav is used to.
constexpr int kBufferSize = 32768;

// The descriptor and the place the demuxer reads at; pread keeps the descriptor's own offset out
// of it.
struct Reader
{
    int fd = -1;
    int64_t position = 0;
};

int readPacket(void* opaque, uint8_t* buffer, int size)
{
    auto* reader = static_cast<Reader*>(opaque);
    if (size <= 0)
        return 0;
    for (;;) {
        const ssize_t n = ::pread(reader->fd, buffer, size_t(size), off_t(reader->position));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return AVERROR(errno);
        if (n == 0)
            return AVERROR_EOF;
        reader->position += n;
        return int(n);
    }
}

int64_t seek(void* opaque, int64_t offset, int whence)
{
    auto* reader = static_cast<Reader*>(opaque);
    // Asked afresh each time: a recording still being written grows, as it does for the file
    // protocol.
    const int64_t size = SourceFile::size(reader->fd);
    int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return size >= 0 ? size : AVERROR(EIO);
    case SEEK_SET:
        break;
    case SEEK_CUR:
        base = reader->position;
        break;
    case SEEK_END:
        if (size < 0)
            return AVERROR(EIO);
        base = size;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (offset < -base || offset > std::numeric_limits<int64_t>::max() - base)
        return AVERROR(EINVAL);
    reader->position = base + offset;
    return reader->position;
}

void freeReader(AVIOContext* pb)
{
    if (!pb)
        return;
    auto* reader = static_cast<Reader*>(pb->opaque);
    av_freep(&pb->buffer);
    avio_context_free(&pb);
    if (reader) {
        ::close(reader->fd);
        delete reader;
    }
}

} // namespace

int openChecked(const QString& path)
{
    const int fd = SourceFile::openReadOnly(path);
    if (fd >= 0) {
        if (const OpenedHook hook = g_openedHook.load())
            hook(path);
    }
    return fd;
}

int openInput(AVFormatContext** fmt, const QString& path)
{
    *fmt = nullptr;
    const int fd = openChecked(path);
    if (fd < 0)
        return AVERROR(EINVAL);
    const int r = openInput(fmt, fd, path);
    ::close(fd);
    return r;
}

int openInput(AVFormatContext** fmt, int fd, const QString& name)
{
    *fmt = nullptr;
    // The reader's own descriptor: it lives as long as the context, whatever the caller does
    // with fd.
    const int own = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (own < 0)
        return AVERROR(EINVAL);
    auto* reader = new Reader{own, 0};
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    AVIOContext* pb = buffer ? avio_alloc_context(buffer, kBufferSize, 0, reader, readPacket, nullptr, seek) : nullptr;
    AVFormatContext* ctx = pb ? avformat_alloc_context() : nullptr;
    if (!ctx) {
        if (pb) {
            freeReader(pb);
        } else {
            av_free(buffer);
            ::close(own);
            delete reader;
        }
        return AVERROR(ENOMEM);
    }
    ctx->pb = pb;
    // "file:" keeps a name with a colon from reading as a protocol in the extension guess.
    const QByteArray url = "file:" + QFile::encodeName(name);
    // On failure the context is freed, but a reader of our own is left to us.
    const int r = avformat_open_input(&ctx, url.constData(), nullptr, nullptr);
    if (r < 0) {
        freeReader(pb);
        return r;
    }
    *fmt = ctx;
    return 0;
}

InputPtr openInput(const QString& path)
{
    AVFormatContext* fmt = nullptr;
    openInput(&fmt, path);
    return InputPtr(fmt);
}

void closeInput(AVFormatContext** fmt)
{
    if (!fmt || !*fmt)
        return;
    AVIOContext* pb = (*fmt)->pb;
    const bool ours = ((*fmt)->flags & AVFMT_FLAG_CUSTOM_IO) && pb && pb->read_packet == readPacket;
    avformat_close_input(fmt);
    if (ours)
        freeReader(pb);
}

void InputClose::operator()(AVFormatContext* c) const
{
    closeInput(&c);
}

void setOpenedHookForTesting(OpenedHook hook)
{
    g_openedHook = hook;
}

} // namespace MediaIO
