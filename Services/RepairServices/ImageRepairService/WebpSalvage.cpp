#include "WebpSalvage.h"

#include "ImageRepair.h"

#include <QByteArray>
#include <QDebug>

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace WebpSalvage {

namespace {

// One decoded picture or canvas may take at most this much memory (RGBA); a repair holds about
// three such buffers at once (the decoder's, the encoder's and the check's).
constexpr quint64 kMaxPictureBytes = 256ULL * 1024 * 1024;
// A lossy frame codes every 16x16 macroblock in its first partition, and even a flat one takes a
// few bits; a file declaring more macroblocks than this per byte cannot hold the picture it
// claims, whatever is lost.
constexpr quint64 kMaxMacroblocksPerByte = 64;
constexpr int kMaxFrames = 100000;

quint32 le32(const char* p)
{
    const auto* u = reinterpret_cast<const uchar*>(p);
    return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}

void putLe32(char* p, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = char(v >> (8 * i));
}

struct Chunk
{
    QByteArray fourcc;
    qsizetype offset = 0; // of its header
    qsizetype span = 0;   // header, payload and padding
    bool complete = false;
};

// The chunks after the RIFF header, as far as they are there; the last may be cut.
struct Riff
{
    std::vector<Chunk> chunks;
    bool consistent = false; // the RIFF size names the file's end, and every chunk is whole
};

Riff walk(const QByteArray& data)
{
    Riff r;
    const qsizetype n = data.size();
    qsizetype at = 12;
    while (at + 8 <= n && r.chunks.size() < size_t(kMaxFrames) + 16) {
        const quint32 size = le32(data.constData() + at + 4);
        const qsizetype span = 8 + qsizetype(size) + (size & 1);
        Chunk c{data.mid(at, 4), at, span, at + 8 + qsizetype(size) <= n};
        r.chunks.push_back(c);
        if (!c.complete)
            break;
        at += span;
    }
    const quint64 riffEnd = quint64(le32(data.constData() + 4)) + 8;
    r.consistent = at == n && riffEnd == quint64(n) && !r.chunks.empty() && r.chunks.back().complete;
    return r;
}

// Checked before any buffer is made: the declared picture must fit the limits, and a lossy one
// the bytes that are meant to hold it.
bool plausible(const WebPBitstreamFeatures& f, qsizetype bytes)
{
    const quint64 pixels = quint64(f.width) * quint64(f.height);
    if (f.width <= 0 || f.height <= 0 || pixels * 4 > kMaxPictureBytes) {
        qInfo() << "the WebP declares" << f.width << "x" << f.height << "pixels, more than a repair may decode";
        return false;
    }
    if (f.format == 1 && !f.has_animation) {
        const quint64 macroblocks = quint64((f.width + 15) / 16) * quint64((f.height + 15) / 16);
        if (macroblocks > quint64(bytes) * kMaxMacroblocksPerByte) {
            qInfo() << "the WebP declares" << f.width << "x" << f.height << "pixels, more than its" << bytes << "bytes can hold";
            return false;
        }
    }
    return true;
}

struct IncrementalDeleter
{
    void operator()(WebPIDecoder* d) const { WebPIDelete(d); }
};

// The rows libwebp decodes from a still picture, read as far as the data allows, into rgba (the
// picture's size, four bytes a pixel); the rows after them are left empty. Returns the rows.
int decodeRows(const QByteArray& data, int width, int height, std::vector<uint8_t>* rgba, bool* whole)
{
    const size_t stride = size_t(width) * 4;
    rgba->assign(stride * size_t(height), 0);
    std::unique_ptr<WebPIDecoder, IncrementalDeleter> decoder(WebPINewRGB(MODE_RGBA, rgba->data(), rgba->size(), int(stride)));
    if (!decoder)
        return 0;
    const VP8StatusCode status = WebPIUpdate(decoder.get(), reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size()));
    *whole = status == VP8_STATUS_OK;
    int lastRow = 0, w = 0, h = 0, s = 0;
    if (!WebPIDecGetRGB(decoder.get(), &lastRow, &w, &h, &s) || w != width || h != height)
        return 0;
    lastRow = std::clamp(lastRow, 0, height);
    // The decoder may have started rows after the last whole one (a lossy picture is filtered a
    // few rows behind); they are not the file's yet.
    std::memset(rgba->data() + stride * size_t(lastRow), 0, stride * size_t(height - lastRow));
    return lastRow;
}

QByteArray encodeLossless(const std::vector<uint8_t>& rgba, int width, int height)
{
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture))
        return {};
    config.lossless = 1;
    config.exact = 1; // the colour under a transparent pixel is the file's too
    config.method = 4;
    picture.use_argb = 1;
    picture.width = width;
    picture.height = height;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    QByteArray out;
    if (WebPPictureImportRGBA(&picture, rgba.data(), width * 4) && WebPEncode(&config, &picture))
        out = QByteArray(reinterpret_cast<const char*>(writer.mem), qsizetype(writer.size));
    WebPPictureFree(&picture);
    WebPMemoryWriterClear(&writer);
    return out;
}

// The colour profile and metadata chunks that survive whole go with the rewritten picture: a
// picture shown without its profile shows other colours.
QByteArray withMetadata(const QByteArray& encoded, const QByteArray& data)
{
    const Riff riff = walk(data);
    WebPData image{reinterpret_cast<const uint8_t*>(encoded.constData()), size_t(encoded.size())};
    WebPMux* mux = nullptr;
    for (const Chunk& c : riff.chunks) {
        if (!c.complete || (c.fourcc != "ICCP" && c.fourcc != "EXIF" && c.fourcc != "XMP "))
            continue;
        if (!mux && !(mux = WebPMuxCreate(&image, 1)))
            return encoded;
        const WebPData payload{reinterpret_cast<const uint8_t*>(data.constData() + c.offset + 8), size_t(le32(data.constData() + c.offset + 4))};
        WebPMuxSetChunk(mux, c.fourcc.constData(), &payload, 1);
    }
    if (!mux)
        return encoded;
    WebPData assembled;
    WebPDataInit(&assembled);
    QByteArray out = encoded;
    if (WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK)
        out = QByteArray(reinterpret_cast<const char*>(assembled.bytes), qsizetype(assembled.size));
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    return out;
}

int repairStill(const QByteArray& data, const WebPBitstreamFeatures& features, QByteArray* out)
{
    std::vector<uint8_t> rgba;
    bool whole = false;
    const int rows = decodeRows(data, features.width, features.height, &rgba, &whole);
    if (rows <= 0) {
        qInfo() << "no row of the WebP decodes";
        return ImageRepair::NothingRecovered;
    }
    if (whole && walk(data).consistent) {
        *out = data;
        return ImageRepair::Success;
    }
    qInfo() << "the WebP breaks off; keeping the" << rows << "of" << features.height << "rows it decodes";
    const QByteArray encoded = withMetadata(encodeLossless(rgba, features.width, features.height), data);
    int w = 0, h = 0;
    uint8_t* check = encoded.isEmpty() ? nullptr
                                       : WebPDecodeRGBA(reinterpret_cast<const uint8_t*>(encoded.constData()), size_t(encoded.size()), &w, &h);
    const bool same = check && w == features.width && h == features.height && std::memcmp(check, rgba.data(), rgba.size()) == 0;
    WebPFree(check);
    if (!same) {
        qInfo() << "the rewritten WebP does not decode to the rows the file holds";
        return ImageRepair::NothingRecovered;
    }
    *out = encoded;
    return ImageRepair::Success;
}

struct AnimDeleter
{
    void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

// How many frames of an animation decode, from the first; -1 when it does not open at all.
int decodableFrames(const QByteArray& data, bool* all)
{
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        return -1;
    options.color_mode = MODE_RGBA;
    const WebPData webp{reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size())};
    std::unique_ptr<WebPAnimDecoder, AnimDeleter> decoder(WebPAnimDecoderNew(&webp, &options));
    WebPAnimInfo info;
    if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info))
        return -1;
    int frames = 0;
    while (WebPAnimDecoderHasMoreFrames(decoder.get())) {
        uint8_t* canvas = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp))
            break;
        ++frames;
    }
    *all = frames == int(info.frame_count);
    return frames;
}

// The animation's chunks up to its first frames: every whole chunk before the first frame, the
// first `frames` frames as written, and nothing after them; the extended header no longer
// announces metadata that was left behind.
QByteArray keepFrames(const QByteArray& data, const Riff& riff, int frames)
{
    QByteArray out = data.left(12);
    int kept = 0;
    bool icc = false, exif = false, xmp = false;
    for (const Chunk& c : riff.chunks) {
        if (!c.complete || (c.fourcc == "ANMF" && kept == frames))
            break;
        if (c.fourcc == "ANMF")
            ++kept;
        icc = icc || c.fourcc == "ICCP";
        exif = exif || c.fourcc == "EXIF";
        xmp = xmp || c.fourcc == "XMP ";
        out += data.mid(c.offset, std::min(c.span, data.size() - c.offset));
        if (c.span & 1)
            out += '\0';
    }
    if (out.size() < 12 + 18 || out.mid(12, 4) != "VP8X")
        return {};
    char& flags = out[20];
    if (!icc)
        flags = char(flags & ~0x20);
    if (!exif)
        flags = char(flags & ~0x08);
    if (!xmp)
        flags = char(flags & ~0x04);
    putLe32(out.data() + 4, quint32(out.size() - 8));
    return out;
}

int repairAnimation(const QByteArray& data, const WebPBitstreamFeatures& features, QByteArray* out)
{
    if (!plausible(features, data.size()))
        return ImageRepair::NothingRecovered;
    const Riff riff = walk(data);
    bool all = false;
    if (riff.consistent && decodableFrames(data, &all) > 0 && all) {
        *out = data;
        return ImageRepair::Success;
    }
    int frames = 0;
    for (const Chunk& c : riff.chunks)
        frames += c.complete && c.fourcc == "ANMF";
    // A frame that is there whole may still not decode; the animation then ends before it.
    for (int attempt = 0; attempt < 2 && frames > 0; ++attempt) {
        const QByteArray kept = keepFrames(data, riff, frames);
        if (kept.isEmpty())
            break;
        const int decoded = decodableFrames(kept, &all);
        if (decoded == frames && all) {
            qInfo() << "keeping the" << frames << "whole frames of the WebP animation";
            *out = kept;
            return ImageRepair::Success;
        }
        frames = decoded;
    }
    qInfo() << "no frame of the WebP animation decodes";
    return ImageRepair::NothingRecovered;
}

} // namespace

int repair(const QByteArray& data, QByteArray* out)
{
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size()), &features) != VP8_STATUS_OK) {
        qInfo() << "the WebP's header does not read";
        return ImageRepair::NothingRecovered;
    }
    if (features.has_animation)
        return repairAnimation(data, features, out);
    if (!plausible(features, data.size()))
        return ImageRepair::NothingRecovered;
    return repairStill(data, features, out);
}

} // namespace WebpSalvage
