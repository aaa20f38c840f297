#include "GifRepair.h"

#include "ImageRepair.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDebug>

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace GifRepair {

namespace {

// A frame of more pixels than this is no picture a GIF encoder writes; giflib would still try to
// decode it line by line, so it is refused before any line is asked for.
constexpr qint64 kMaxFramePixels = 1LL << 28;
// Lines of a cut still picture are kept in memory for its rewrite: at most this many bytes.
constexpr qint64 kMaxKeptPixels = 64LL * 1024 * 1024;
constexpr int kMaxFrames = 100000;

// Where the blocks of a GIF lie, walked from its header: what the bytes hold whole, before any
// pixel is decoded.
struct Layout
{
    qsizetype headerEnd = 0;              // after the screen descriptor and global palette
    std::vector<qsizetype> frameEnds;     // after each frame's last data sub-block
    qsizetype firstCodeSize = -1;         // where the first frame's LZW code size byte is
    int firstTransparent = -1;            // the first frame's transparent index, or -1
    bool trailer = false;
};

Layout walk(const QByteArray& bytes)
{
    Layout l;
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype n = bytes.size();
    if (n < 13)
        return l;
    qsizetype at = 13;
    if (p[10] & 0x80)
        at += 3 * (qsizetype(1) << ((p[10] & 7) + 1));
    if (at > n)
        return l;
    l.headerEnd = at;
    const auto skipSubBlocks = [&](qsizetype& pos) {
        while (pos < n) {
            const int length = p[pos++];
            if (length == 0)
                return true;
            pos += length;
        }
        return false;
    };
    int transparent = -1;
    while (at < n && l.frameEnds.size() < size_t(kMaxFrames)) {
        const uchar tag = p[at];
        if (tag == 0x3B) {
            l.trailer = true;
            break;
        }
        if (tag == 0x21) {
            if (at + 2 > n)
                break;
            // The graphic control block of the frame that follows names its transparent colour.
            if (p[at + 1] == 0xF9 && at + 7 <= n && p[at + 2] == 4)
                transparent = (p[at + 3] & 1) ? p[at + 6] : -1;
            at += 2;
            if (!skipSubBlocks(at))
                break;
            continue;
        }
        if (tag == 0x2C) {
            if (at + 10 > n)
                break;
            const uchar flags = p[at + 9];
            at += 10;
            if (flags & 0x80)
                at += 3 * (qsizetype(1) << ((flags & 7) + 1));
            if (at >= n)
                break;
            if (l.frameEnds.empty()) {
                l.firstCodeSize = at;
                l.firstTransparent = transparent;
            }
            ++at;
            if (!skipSubBlocks(at))
                break;
            l.frameEnds.push_back(at);
            transparent = -1;
            continue;
        }
        break; // a block no GIF has: the rest is damage
    }
    return l;
}

struct MemoryReader
{
    const QByteArray* bytes;
    qsizetype at = 0;
};

int readMemory(GifFileType* gif, GifByteType* buffer, int length)
{
    auto* r = static_cast<MemoryReader*>(gif->UserData);
    const qsizetype n = std::clamp<qsizetype>(r->bytes->size() - r->at, 0, length);
    std::memcpy(buffer, r->bytes->constData() + r->at, size_t(n));
    r->at += n;
    return int(n);
}

// What giflib decodes from a GIF, going on as long as it can: a digest of every whole frame's
// lines, and the lines of the first frame when that one breaks off.
struct Decoded
{
    std::vector<QByteArray> frameDigests;
    bool reachedTrailer = false;
    int firstWidth = 0;
    int firstHeight = 0;
    std::vector<QByteArray> firstLines; // the first frame's lines as decoded, in stream order
};

Decoded decode(const QByteArray& bytes)
{
    Decoded d;
    MemoryReader reader{&bytes};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, readMemory, &error);
    if (!gif)
        return d;
    std::vector<GifPixelType> line;
    while (int(d.frameDigests.size()) < kMaxFrames) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR)
            break;
        if (type == TERMINATE_RECORD_TYPE) {
            d.reachedTrailer = true;
            break;
        }
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
                break;
            bool ok = true;
            while (block && ok)
                ok = DGifGetExtensionNext(gif, &block) != GIF_ERROR;
            if (!ok)
                break;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) == GIF_ERROR)
            break;
        const int width = gif->Image.Width, height = gif->Image.Height;
        if (width <= 0 || height <= 0 || qint64(width) * height > kMaxFramePixels)
            break;
        const bool first = d.frameDigests.empty();
        const bool keepLines = first && qint64(width) * height <= kMaxKeptPixels;
        if (first) {
            d.firstWidth = width;
            d.firstHeight = height;
        }
        line.assign(size_t(width), 0);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        bool whole = true;
        for (int y = 0; y < height && whole; ++y) {
            whole = DGifGetLine(gif, line.data(), width) != GIF_ERROR;
            if (!whole)
                break;
            const QByteArray bytesOfLine(reinterpret_cast<const char*>(line.data()), width);
            hash.addData(bytesOfLine);
            if (keepLines)
                d.firstLines.push_back(bytesOfLine);
        }
        if (!whole)
            break;
        d.frameDigests.push_back(hash.result());
        // A first frame that came whole needs no rewrite; its lines are not kept.
        std::vector<QByteArray>().swap(d.firstLines);
    }
    DGifCloseFile(gif, &error);
    return d;
}

struct MemoryWriter
{
    QByteArray bytes;
};

int writeMemory(GifFileType* gif, const GifByteType* buffer, int length)
{
    static_cast<MemoryWriter*>(gif->UserData)->bytes.append(reinterpret_cast<const char*>(buffer), length);
    return length;
}

// The LZW data (code size byte and sub-blocks) of lines encoded by giflib, with codes of codeSize
// bits: giflib writes a whole file, whose image data is cut out of it.
QByteArray encodeLines(const std::vector<QByteArray>& lines, int width, int codeSize)
{
    MemoryWriter writer;
    int error = 0;
    GifFileType* gif = EGifOpen(&writer, writeMemory, &error);
    if (!gif)
        return {};
    const int bits = std::clamp(codeSize, 1, 8);
    ColorMapObject* map = GifMakeMapObject(1 << bits, nullptr);
    bool ok = map && EGifPutScreenDesc(gif, width, int(lines.size()), bits, 0, map) != GIF_ERROR
        && EGifPutImageDesc(gif, 0, 0, width, int(lines.size()), false, nullptr) != GIF_ERROR;
    for (size_t y = 0; ok && y < lines.size(); ++y) {
        QByteArray copy = lines[y];
        ok = EGifPutLine(gif, reinterpret_cast<GifPixelType*>(copy.data()), width) != GIF_ERROR;
    }
    GifFreeMapObject(map);
    ok = EGifCloseFile(gif, &error) != GIF_ERROR && ok;
    if (!ok)
        return {};
    // Header, screen descriptor, the palette of 2^bits colours and the image descriptor come first;
    // the trailer last.
    const qsizetype start = 13 + 3 * (qsizetype(1) << bits) + 10;
    if (writer.bytes.size() < start + 2 || !writer.bytes.endsWith('\x3B'))
        return {};
    return writer.bytes.mid(start, writer.bytes.size() - start - 1);
}

// A still picture cut inside its only frame: the rows it decodes, the rest in its transparent
// colour (or colour 0), under the file's own header, palette and frame descriptor.
QByteArray rewriteCutStill(const QByteArray& data, const Layout& l, const Decoded& d, std::vector<QByteArray>* expected)
{
    if (l.firstCodeSize < 0 || d.firstLines.empty() || d.firstWidth <= 0)
        return {};
    const int codeSize = uchar(data[l.firstCodeSize]);
    if (codeSize < 2 || codeSize > 8)
        return {};
    const char fill = char(l.firstTransparent >= 0 ? l.firstTransparent : 0);
    *expected = d.firstLines;
    expected->resize(size_t(d.firstHeight), QByteArray(d.firstWidth, fill));
    const QByteArray pixels = encodeLines(*expected, d.firstWidth, codeSize);
    if (pixels.isEmpty())
        return {};
    return data.left(l.firstCodeSize) + pixels + '\x3B';
}

} // namespace

int repair(const QByteArray& data, QByteArray* out)
{
    const Layout layout = walk(data);
    const Decoded original = decode(data);
    const size_t whole = std::min(layout.frameEnds.size(), original.frameDigests.size());
    if (whole == 0) {
        std::vector<QByteArray> expected;
        const QByteArray rewritten = rewriteCutStill(data, layout, original, &expected);
        if (rewritten.isEmpty()) {
            qInfo() << "no frame of the GIF decodes";
            return ImageRepair::NothingRecovered;
        }
        const Decoded check = decode(rewritten);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (const QByteArray& line : expected)
            hash.addData(line);
        if (!check.reachedTrailer || check.frameDigests.size() != 1 || check.frameDigests[0] != hash.result()) {
            qInfo() << "the rewritten GIF does not decode to the rows the file holds";
            return ImageRepair::NothingRecovered;
        }
        qInfo() << "the GIF's only frame breaks off; keeping the" << original.firstLines.size() << "of"
                << original.firstHeight << "lines it holds";
        *out = rewritten;
        return ImageRepair::Success;
    }
    if (layout.trailer && original.reachedTrailer && whole == layout.frameEnds.size()) {
        *out = data;
        return ImageRepair::Success;
    }
    // The frames before the damage, as written, and the trailer the cut took away.
    const QByteArray kept = data.left(layout.frameEnds[whole - 1]) + '\x3B';
    const Decoded check = decode(kept);
    if (!check.reachedTrailer || check.frameDigests.size() != whole
        || !std::equal(check.frameDigests.begin(), check.frameDigests.end(), original.frameDigests.begin())) {
        qInfo() << "the GIF's kept frames do not decode as they did";
        return ImageRepair::NothingRecovered;
    }
    qInfo() << "keeping the" << whole << "whole frames of the GIF";
    *out = kept;
    return ImageRepair::Success;
}

} // namespace GifRepair
