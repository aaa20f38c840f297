/*
 * Cuts a damaged animated PNG back to its unbroken run of whole leading frames. The bytes are
 * split into chunks, and a survey walks these in file order, inflating each frame's data only to
 * count what comes out and noting where each whole frame ends. The repair then declines, hands the
 * input back as it is, or cuts after the last whole frame, writes the new frame count and closes
 * the file. A cut result goes through the same survey again before it is handed out.
 */
#include "ApngRepair.h"

#include "ImageRepair.h"

#include <QByteArray>
#include <QDebug>

#include <zlib.h>

#include <memory>
#include <vector>

namespace ApngRepair {

namespace {

// Packs the letters in the byte order be32() reads, so a chunk's type field compares directly with
// these constants: "IHDR" gives 0x49484452.
constexpr quint32 tag(const char (&s)[5])
{
    return quint32(uchar(s[0])) << 24 | quint32(uchar(s[1])) << 16 | quint32(uchar(s[2])) << 8 | quint32(uchar(s[3]));
}

constexpr quint32 kIHDR = tag("IHDR"), kacTL = tag("acTL"), kfcTL = tag("fcTL"), kIDAT = tag("IDAT"), kfdAT = tag("fdAT"),
                  kIEND = tag("IEND");
constexpr int kMaxChunks = 1 << 20;

// Does no bounds check: the caller must know that four bytes lie at this offset. Reading through
// uchar keeps bytes above 0x7F from sign-extending into the higher ones.
quint32 be32(const QByteArray& b, qsizetype at)
{
    const auto* p = reinterpret_cast<const uchar*>(b.constData() + at);
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

void putBe32(QByteArray* b, qsizetype at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        (*b)[at + i] = char(v >> (24 - 8 * i));
}

struct Chunk
{
    quint32 type = 0;
    qsizetype offset = 0; // of its length field
    quint32 length = 0;
    bool complete = false;
    qsizetype dataAt() const { return offset + 8; }
    // The 12 bytes are length, type and checksum: an IHDR at offset 8 with 13 data bytes ends at
    // 33.
    qsizetype end() const { return offset + 12 + qsizetype(length); }
};

std::vector<Chunk> chunksOf(const QByteArray& data)
{
    std::vector<Chunk> chunks;
    qsizetype at = 8;
    while (at + 8 <= data.size() && chunks.size() < size_t(kMaxChunks)) {
        Chunk c{be32(data, at + 4), at, be32(data, at), false};
        // An incomplete chunk is still listed, as the last one, so that survey() can tell a break
        // from a clean end. Its data must not be read.
        c.complete = c.length <= 0x7FFFFFFFu && c.end() <= data.size();
        chunks.push_back(c);
        if (!c.complete || c.type == kIEND)
            break;
        at = c.end();
    }
    return chunks;
}

// The inflated size of a frame's pixel data: each row of each interlace pass with its filter byte.
quint64 pixelDataSize(quint64 width, quint64 height, int bitsPerPixel, bool interlaced)
{
    // An empty interlace pass has no filter bytes either, hence 0. Otherwise bits round up to
    // whole bytes: 10 pixels at 1 bit take 2 bytes, 3 with the filter byte.
    const auto rows = [&](quint64 w, quint64 h) { return w == 0 || h == 0 ? 0 : h * (1 + (w * quint64(bitsPerPixel) + 7) / 8); };
    if (!interlaced)
        return rows(width, height);
    static const int start[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
    static const int step[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
    quint64 total = 0;
    for (int p = 0; p < 7; ++p) {
        // The comparison comes first because the unsigned subtraction would wrap. A width of 5 in
        // the second pass (start 4, step 8) gives (5 - 4 + 7) / 8 = 1 column.
        const quint64 w = width > quint64(start[p][0]) ? (width - start[p][0] + step[p][0] - 1) / step[p][0] : 0;
        const quint64 h = height > quint64(start[p][1]) ? (height - start[p][1] + step[p][1] - 1) / step[p][1] : 0;
        total += rows(w, h);
    }
    return total;
}

// Inflates one frame's data as it arrives, counting what comes out, never keeping it.
class FrameInflater
{
public:
    explicit FrameInflater(quint64 expected)
        : m_expected(expected)
    {
        m_ok = inflateInit(&m_stream) == Z_OK;
    }
    ~FrameInflater() { inflateEnd(&m_stream); }
    FrameInflater(const FrameInflater&) = delete;
    FrameInflater& operator=(const FrameInflater&) = delete;

    // The zlib state carries over between calls, so a frame split over several chunks inflates as
    // one stream, provided they are fed in file order.
    void feed(const char* data, qsizetype size)
    {
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        m_stream.avail_in = uInt(size);
        // Stops for good once the output passes the expected size, so an oversized stream costs at
        // most one scratch buffer beyond it. Input after the stream's end is ignored.
        while (m_ok && !m_ended && m_stream.avail_in > 0) {
            m_stream.next_out = m_scratch;
            m_stream.avail_out = sizeof m_scratch;
            const int r = inflate(&m_stream, Z_NO_FLUSH);
            m_out += sizeof m_scratch - m_stream.avail_out;
            if (r == Z_STREAM_END)
                m_ended = true;
            else if (r != Z_OK || m_out > m_expected)
                m_ok = false;
        }
    }
    // A 2x2 picture of 24 bits per pixel must give exactly 2 * (1 + 6) = 14 bytes; a stream that
    // ends properly after 13 is not whole.
    bool whole() const { return m_ok && m_ended && m_out == m_expected; }

private:
    z_stream m_stream{};
    quint64 m_expected;
    quint64 m_out = 0;
    bool m_ok = false;
    bool m_ended = false;
    Bytef m_scratch[16384];
};

struct Animation
{
    qsizetype actl = -1;            // offset of the acTL chunk
    quint32 declaredFrames = 0;
    std::vector<qsizetype> frameEnds; // after the last data chunk of each whole frame, in order
    bool defaultImageWhole = false;   // the IDAT picture, also when it is no frame
    bool reachedEnd = false;          // IEND follows every frame
    int frames = 0;                   // frames the file starts, whole or not
};

Animation survey(const QByteArray& data)
{
    Animation a;
    const std::vector<Chunk> chunks = chunksOf(data);
    // The fields read below reach to data byte 12, so a shorter header cannot be used. The empty
    // result makes repair() decline.
    if (chunks.empty() || chunks[0].type != kIHDR || !chunks[0].complete || chunks[0].length < 13)
        return a;
    const qsizetype ihdr = chunks[0].dataAt();
    const quint32 width = be32(data, ihdr), height = be32(data, ihdr + 4);
    const int depth = uchar(data[ihdr + 8]), colour = uchar(data[ihdr + 9]);
    const bool interlaced = uchar(data[ihdr + 12]) == 1;
    const int channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
    const int bitsPerPixel = channels * depth;
    if (width == 0 || height == 0 || bitsPerPixel == 0)
        return a;

    std::unique_ptr<FrameInflater> frame;   // the frame (or hidden default picture) being read
    bool frameIsAnimation = false;
    bool frameHasIdat = false; // the frame is the default picture too
    qsizetype frameEnd = -1;
    bool sawIdat = false;
    // Judges the open frame and drops it; without one it does nothing, so calling it again is
    // harmless.
    const auto close = [&] {
        if (frame && frame->whole()) {
            if (frameIsAnimation)
                a.frameEnds.push_back(frameEnd);
            if (frameHasIdat)
                a.defaultImageWhole = true;
        }
        frame.reset();
        frameHasIdat = false;
    };
    bool broken = false;
    for (const Chunk& c : chunks) {
        if (!c.complete) {
            broken = true;
            break;
        }
        if (c.type == kacTL && c.length == 8) {
            a.actl = c.offset;
            a.declaredFrames = be32(data, c.dataAt());
        } else if (c.type == kfcTL && c.length >= 26) {
            close();
            // Keeps frameEnds a run without gaps: with two frames started and one whole, the walk
            // stops here, even if later frames are intact.
            if (int(a.frameEnds.size()) < a.frames)
                break; // a frame before this one did not come whole: the animation ends there
            ++a.frames;
            const quint32 w = be32(data, c.dataAt() + 4), h = be32(data, c.dataAt() + 8);
            // A frame may be smaller than the picture, so its size comes from its own control
            // chunk, while depth and interlacing come from the file header.
            frame = std::make_unique<FrameInflater>(pixelDataSize(w, h, bitsPerPixel, interlaced));
            frameIsAnimation = true;
        } else if (c.type == kIDAT) {
            // With no frame control before it, the first IDAT is a default picture outside the
            // animation: it is checked but not counted as a frame.
            if (!sawIdat && !frame) {
                frame = std::make_unique<FrameInflater>(pixelDataSize(width, height, bitsPerPixel, interlaced));
                frameIsAnimation = false;
            }
            sawIdat = true;
            if (frame) {
                frameHasIdat = true;
                frame->feed(data.constData() + c.dataAt(), c.length);
                frameEnd = c.end();
            }
        } else if (c.type == kfdAT && c.length >= 4 && frame && frameIsAnimation && sawIdat) {
            // The first four bytes of an fdAT are its sequence number, not part of the zlib
            // stream.
            frame->feed(data.constData() + c.dataAt() + 4, c.length - 4);
            frameEnd = c.end();
        } else if (c.type == kIEND) {
            close();
            a.reachedEnd = true;
            break;
        }
    }
    // The last frame may have all its data even though the file breaks off after it, so it is
    // still judged here.
    if (broken || !a.reachedEnd)
        close();
    // A frame that broke off ends the animation; the frames after it are not counted.
    if (int(a.frameEnds.size()) < a.frames)
        a.reachedEnd = false;
    return a;
}

QByteArray chunk(const char (&type)[5], const QByteArray& payload)
{
    QByteArray c(4, '\0');
    putBe32(&c, 0, quint32(payload.size()));
    c += QByteArray(type, 4) + payload;
    QByteArray crc(4, '\0');
    // The checksum covers type and payload but not the length field, hence the offset of 4.
    putBe32(&crc, 0, quint32(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(c.constData() + 4), uInt(c.size() - 4))));
    return c + crc;
}

} // namespace

bool isAnimated(const QByteArray& bytes)
{
    if (!bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return false;
    for (const Chunk& c : chunksOf(bytes)) {
        if (c.type == kacTL)
            return true;
        if (c.type == kIDAT)
            return false;
    }
    return false;
}

int repair(const QByteArray& data, QByteArray* out)
{
    const Animation a = survey(data);
    const int whole = int(a.frameEnds.size());
    if (a.actl < 0 || whole == 0 || !a.defaultImageWhole)
        return Declined;
    // The declared count must agree as well: a file whose frames are all whole but miscounted goes
    // on to be rewritten.
    if (a.reachedEnd && whole == a.frames && quint32(whole) == a.declaredFrames) {
        *out = data;
        return ImageRepair::Success;
    }
    QByteArray kept = data.left(a.frameEnds.back());
    // The animation control names the frames that follow; its checksum covers the count.
    QByteArray control = kept.mid(a.actl + 8, 8);
    putBe32(&control, 0, quint32(whole));
    // The old chunk is 8 + 8 + 4 = 20 bytes and so is the new one, so nothing after it moves. Only
    // the count changes; the play count in the other four bytes is carried over.
    kept.replace(a.actl, 20, chunk("acTL", control));
    kept += chunk("IEND", QByteArray());
    const Animation check = survey(kept);
    if (!check.reachedEnd || int(check.frameEnds.size()) != whole || check.declaredFrames != quint32(whole)) {
        qInfo() << "the kept frames of the animated PNG do not read back whole";
        return ImageRepair::NothingRecovered;
    }
    qInfo() << "keeping the" << whole << "whole frames of the animated PNG";
    *out = kept;
    return ImageRepair::Success;
}

} // namespace ApngRepair
