// GIF, TIFF and WebP through the image service, each made in the test by its own library (giflib,
// libtiff, libwebp), damaged by a fixed operator and judged against the original and against what
// the format's lenient decoder still gets from the damaged bytes: the reply, the format and
// extension kept, every whole frame (with its delay and the loop count) or row exactly, a healthy
// twin unchanged, and nothing left behind by a failure.
#include "ProcessStatus.h"
#include "ImageService.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>

#include <gif_lib.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <vector>

using namespace ImageDocumentTests;

namespace {

// ---- GIF, written by giflib ----------------------------------------------------------------

int appendToArray(GifFileType* gif, const GifByteType* bytes, int length)
{
    // giflib calls this for every piece it writes, and UserData is the array handed to EGifOpen.
    // The full length goes back because giflib takes a smaller number as a failed write.
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(bytes), length);
    return length;
}

struct MadeGif
{
    QByteArray bytes;
    // Sizes are taken after a frame's last line, when giflib has flushed that frame's compressed
    // data and its closing zero block. A cut at or beyond frameEnds[i] therefore leaves frames 0
    // to i whole.
    std::vector<qsizetype> frameEnds; // the file's size once each frame was written
};

// frames pictures of 48 x 32 over a 16-colour palette, frame i shown for 10 + i hundredths, looping
// three times; one frame makes a still picture without the loop block.
MadeGif makeGif(int frames, int width = 48, int height = 32)
{
    // giflib holds the address of made.bytes until EGifCloseFile, so the array must stay in place
    // through the whole function.
    MadeGif made;
    int error = 0;
    GifFileType* gif = EGifOpen(&made.bytes, appendToArray, &error);
    GifColorType colours[16];
    for (int i = 0; i < 16; ++i)
        colours[i] = {GifByteType(i * 16), GifByteType(255 - i * 16), GifByteType((i * 80) % 256)};
    ColorMapObject* map = GifMakeMapObject(16, colours);
    // Delays and the loop block are GIF89a extensions. The version must be chosen before the
    // screen descriptor, since that call writes the header with it.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, width, height, 4, 0, map);
    if (frames > 1) {
        // The loop block's data is a 1, then the count in two bytes with the low one first, so {1,
        // 3, 0} means 3. readGif puts the same two bytes together again.
        const GifByteType loop[3] = {1, 3, 0};
        EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
        EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
        EGifPutExtensionBlock(gif, 3, loop);
        EGifPutExtensionTrailer(gif);
    }
    std::vector<GifPixelType> line(size_t(width), 0);
    for (int f = 0; f < frames; ++f) {
        // 0x04 sets disposal method 1 (leave the frame in place) with no transparent colour. The
        // delay is the next two bytes, low first, so frame 3 gets 13, 0, which is 13 hundredths of
        // a second. A single byte is filled in, which holds for up to 246 frames.
        const GifByteType control[4] = {0x04, GifByteType(10 + f), 0, 0};
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
        EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
        // The remainder by 16 keeps every index inside the palette, and the f * 5 term makes
        // neighbouring frames differ, so a frame kept in the wrong place would show. At x = 3, y =
        // 1 frame 0 gets (7 + 3 + 0 + 3) % 16 = 13 and frame 1 gets 18 % 16 = 2.
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                line[size_t(x)] = GifPixelType(((x / 3) * 7 + y * 3 + f * 5 + (x * y) % 5) % 16);
            EGifPutLine(gif, line.data(), width);
        }
        made.frameEnds.push_back(made.bytes.size());
    }
    // Closing writes the trailer byte, so the finished file is longer than the last entry of
    // frameEnds.
    EGifCloseFile(gif, &error);
    // giflib made its own copy of the palette for the screen descriptor, so this one is still the
    // caller's to free.
    GifFreeMapObject(map);
    return made;
}

struct GifFrame
{
    // Palette indices, one byte a pixel, not colours.
    QByteArray pixels;
    // Hundredths of a second; -1 stays when the frame has no graphics control block.
    int delay = -1;
};

struct GifRead
{
    bool ok = false;
    std::vector<GifFrame> frames;
    // -1 stays when no loop block was found, which keeps a file without one apart from a file that
    // says 0.
    int loops = -1;
};

int readFromArray(GifFileType* gif, GifByteType* bytes, int length)
{
    auto* source = static_cast<QByteArray*>(gif->UserData);
    // Near the end fewer bytes are left than giflib asks for. The short count, and 0 once the
    // array is empty, is how it learns that the data ran out.
    const int n = std::min<int>(length, int(source->size()));
    std::memcpy(bytes, source->constData(), size_t(n));
    // What was read is taken off the front, so the array is its own read position and ends up
    // empty. That is why readGif takes its bytes by value.
    source->remove(0, n);
    return n;
}

// The whole file as giflib reads it, strictly: every frame's pixels, delay and the loop count.
GifRead readGif(QByteArray bytes)
{
    GifRead r;
    int error = 0;
    GifFileType* gif = DGifOpen(&bytes, readFromArray, &error);
    if (!gif)
        return r;
    // One error anywhere makes DGifSlurp fail. The loop below then does not run, and the caller
    // gets ok false with no frames, even if some could be read.
    r.ok = DGifSlurp(gif) == GIF_OK;
    for (int i = 0; r.ok && i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        GifFrame frame;
        // RasterBits belongs to gif and goes away with DGifCloseFile, so the pixels are copied
        // here.
        frame.pixels = QByteArray(reinterpret_cast<const char*>(image.RasterBits), image.ImageDesc.Width * image.ImageDesc.Height);
        GraphicsControlBlock control;
        if (DGifSavedExtensionToGCB(gif, i, &control) == GIF_OK)
            frame.delay = control.DelayTime;
        // giflib stores the application name and the data after it as two extension blocks in a
        // row, attached to the frame that follows them. The loop stops one short of the end
        // because it looks at block e + 1. Data of 1, 3, 0 gives 3 | 0 << 8 = 3.
        for (int e = 0; e + 1 < image.ExtensionBlockCount; ++e)
            if (image.ExtensionBlocks[e].Function == APPLICATION_EXT_FUNC_CODE && image.ExtensionBlocks[e + 1].ByteCount >= 3)
                r.loops = image.ExtensionBlocks[e + 1].Bytes[1] | image.ExtensionBlocks[e + 1].Bytes[2] << 8;
        r.frames.push_back(frame);
    }
    DGifCloseFile(gif, &error);
    return r;
}

// ---- TIFF, written by libtiff --------------------------------------------------------------

// 40 x 300 RGB, one row a strip as scanners write them (or libtiff's own strips of about 8 kB when
// rowsPerStrip is 0); compression 1 (none) or LZW.
QByteArray makeTiff(const QString& folder, uint16_t compression, int seed = 0, uint32_t rowsPerStrip = 1, uint16_t predictor = 0)
{
    // The picture goes through a file in the scratch folder because TIFFOpen works on paths. The
    // same name is used at every call, so two calls must not overlap in one folder.
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/made.tif"));
    TIFF* tif = TIFFOpen(path.constData(), "w");
    const int width = 40, height = 300;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    // TIFFDefaultStripSize works from the width, depth and samples already set, so it has to
    // follow them. A row is 40 * 3 = 120 bytes, so 8192 / 120 gives 68 rows a strip and 300 rows
    // make five strips.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip ? rowsPerStrip : TIFFDefaultStripSize(tif, 0));
    // The predictor tag belongs to the codec, so it can be set only after the compression that
    // supports it. 0 leaves it out.
    if (predictor)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, predictor);
    std::vector<uint8_t> row(size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        // Written anew each row: libtiff takes the differences of a predictor in place.
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = uint8_t((i * 5 + size_t(y) * 3 + size_t(seed) * 11 + (i * y) % 7) % 256);
        TIFFWriteScanline(tif, row.data(), uint32_t(y), 0);
    }
    // libtiff writes the directory on closing, after the strips. The file must be read back after
    // this call, and it is also why a cut at the end of such a file takes the directory first.
    TIFFClose(tif);
    const QByteArray bytes = readFile(folder + QStringLiteral("/made.tif"));
    QFile::remove(folder + QStringLiteral("/made.tif"));
    return bytes;
}

struct TiffRead
{
    bool ok = false;
    int width = 0;
    int height = 0;
    std::vector<QByteArray> rows;
};

// Installed by readTiff as the error handler of one open file. Warnings do not come here, so they
// leave the count alone.
int countTiffError(TIFF*, void* counter, const char*, const char*, va_list)
{
    ++*static_cast<int*>(counter);
    // A result other than 0 tells libtiff that the error was dealt with, so its global handler
    // stays quiet.
    return 1;
}

// Every row as libtiff reads it; ok only when nothing at all was reported as an error.
TiffRead readTiff(const QString& path)
{
    TiffRead r;
    int errors = 0;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    // The handler is part of the open options so that errors found while opening, before any TIFF
    // handle exists, are counted as well.
    TIFFOpenOptionsSetErrorHandlerExtR(options, countTiffError, &errors);
    TIFF* tif = TIFFOpenExt(QFile::encodeName(path).constData(), "r", options);
    // When the file does not open, ok stays false, the sizes stay 0 and there are no rows.
    if (tif) {
        uint32_t width = 0, height = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
        r.width = int(width);
        r.height = int(height);
        // One buffer serves every row. After a failed read it may still hold the row before or a
        // part of this one, and it is pushed all the same, so rows has one entry for each line and
        // its contents count only together with ok.
        QByteArray row(TIFFScanlineSize(tif), '\0');
        for (uint32_t y = 0; y < height; ++y) {
            TIFFReadScanline(tif, row.data(), y, 0);
            r.rows.push_back(row);
        }
        TIFFClose(tif);
        // Taken after TIFFClose, so an error reported while closing counts too.
        r.ok = errors == 0;
    }
    TIFFOpenOptionsFree(options);
    return r;
}

// Rows of strips that lie whole before the cut: what a lenient reader gets with the directory.
int stripsBefore(const QString& folder, const QByteArray& original, qsizetype cut)
{
    // The strip table is read from the undamaged original, because the cut file has lost its
    // directory. The cut is then only a number to compare with.
    const QString path = folder + QStringLiteral("/probe.tif");
    writeFile(path, original);
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    uint32_t height = 0, rowsPerStrip = 0;
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    int rows = 0;
    // A strip counts when its last byte lies before the cut; one that the cut runs through adds
    // nothing here, unlike in rowsBefore. The last strip may be short: with 300 rows in strips of
    // 68 it holds 300 - 4 * 68 = 28, which is what the minimum gives.
    for (uint32_t s = 0; s < TIFFNumberOfStrips(tif); ++s)
        if (TIFFGetStrileOffset(tif, s) + TIFFGetStrileByteCount(tif, s) <= quint64(cut))
            rows += int(std::min(rowsPerStrip, height - s * rowsPerStrip));
    TIFFClose(tif);
    QFile::remove(path);
    return rows;
}

// ---- WebP, written by libwebp --------------------------------------------------------------

std::vector<uint8_t> webpPicture(int width, int height, int seed)
{
    // Tightly packed RGB, three bytes a pixel and no padding, so callers pass width * 3 as the
    // stride.
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
            // All three channels depend on the seed, which makes the frames of an animation
            // differ. At x = 10, y = 2 and seed 1 the pixel is 40 + 2 + 30 = 72, then 4 + 9 = 13,
            // then (10 ^ 2) + 1 = 9.
            p[0] = uint8_t((x * 4 + y + seed * 30) % 256);
            p[1] = uint8_t((y * 2 + seed * 9) % 256);
            p[2] = uint8_t(((x ^ y) + seed) % 256);
        }
    return rgb;
}

// Both encoders allocate the output themselves and report its size. It is copied into the array
// and then given back with WebPFree. The number 80 is the quality of the lossy form; the lossless
// form takes none.
QByteArray makeWebp(bool lossless, int width = 40, int height = 300)
{
    const std::vector<uint8_t> rgb = webpPicture(width, height, 1);
    uint8_t* out = nullptr;
    const size_t size = lossless ? WebPEncodeLosslessRGB(rgb.data(), width, height, width * 3, &out)
                                 : WebPEncodeRGB(rgb.data(), width, height, width * 3, 80, &out);
    QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(size));
    WebPFree(out);
    return bytes;
}

// Six frames of 32 x 24, frame i shown for 50 + 10 i ms, looping twice.
QByteArray makeAnimatedWebp()
{
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    options.anim_params.loop_count = 2;
    // With mixing off and lossless set in the config, every frame is stored lossless, so the
    // decoded canvases can be compared exactly.
    options.allow_mixed = 0;
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(32, 24, &options);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    // libwebp takes the time at which a frame starts, not how long it lasts, so the durations are
    // added up: the six frames start at 0, 50, 110, 180, 260 and 350 ms.
    int timestamp = 0;
    for (int f = 0; f < 6; ++f) {
        const std::vector<uint8_t> rgb = webpPicture(32, 24, f + 2);
        WebPPicture picture;
        WebPPictureInit(&picture);
        picture.width = 32;
        picture.height = 24;
        // Set before the import so that the pixels are kept as ARGB. Without it they would be
        // converted to YUV, which loses colour before the lossless encoder sees them.
        picture.use_argb = 1;
        WebPPictureImportRGB(&picture, rgb.data(), 32 * 3);
        WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
        WebPPictureFree(&picture);
        timestamp += 50 + 10 * f;
    }
    // An add without a picture marks the end, here at 450 ms. The last frame's length of 100 ms
    // comes from this, as no later frame sets it.
    WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
    WebPData data;
    WebPDataInit(&data);
    WebPAnimEncoderAssemble(encoder, &data);
    // The bytes are copied before the assembled data is cleared and the encoder deleted.
    QByteArray bytes(reinterpret_cast<const char*>(data.bytes), qsizetype(data.size));
    WebPDataClear(&data);
    WebPAnimEncoderDelete(encoder);
    return bytes;
}

struct WebpRows
{
    int width = 0;
    int height = 0;
    int rows = 0; // rows given
    QByteArray rgba;
};

// What libwebp's incremental decoder gives from bytes, as far as they go.
WebpRows incrementalRows(const QByteArray& bytes)
{
    WebpRows r;
    // With no buffer given the decoder allocates its own, which WebPIDelete frees; the rows are
    // copied out before that.
    WebPIDecoder* decoder = WebPINewRGB(MODE_RGBA, nullptr, 0, 0);
    // The status is not looked at: for a cut file the decoder says that it waits for more data,
    // and this is the expected case. What matters is how many rows it has finished.
    WebPIUpdate(decoder, reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    int stride = 0;
    // Null comes back while the header is not yet complete, and then rows, width and height stay
    // 0. Otherwise the rows done so far are copied from the top, in four bytes a pixel.
    if (const uint8_t* rgba = WebPIDecGetRGB(decoder, &r.rows, &r.width, &r.height, &stride))
        r.rgba = QByteArray(reinterpret_cast<const char*>(rgba), qsizetype(stride) * r.rows);
    WebPIDelete(decoder);
    return r;
}

struct WebpFrames
{
    // -1 means that the decoder refused the file, while 0 would mean that it opened and gave no
    // frame.
    int frames = -1;
    int loops = -1;
    std::vector<int> timestamps;
    std::vector<QByteArray> canvases;
};

WebpFrames animationOf(const QByteArray& bytes)
{
    WebpFrames r;
    // WebPData only points at the bytes, so the array must outlive the decoder.
    const WebPData data{reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())};
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    WebPAnimInfo info;
    // Deleting a null decoder is allowed, so one branch serves both failures.
    if (!decoder || !WebPAnimDecoderGetInfo(decoder, &info)) {
        WebPAnimDecoderDelete(decoder);
        return r;
    }
    r.loops = int(info.loop_count);
    r.frames = 0;
    // A frame that does not decode ends the loop, and the ones before it stay in the result. The
    // count is of frames decoded, not of frames declared.
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        uint8_t* canvas = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder, &canvas, &timestamp))
            break;
        ++r.frames;
        // The time here is when the frame ends: for the file from makeAnimatedWebp that gives 50,
        // 110, 180, 260, 350 and 450. Equal times in two files therefore mean equal durations as
        // well.
        r.timestamps.push_back(timestamp);
        // The canvas belongs to the decoder, which draws the next frame over it, so it has to be
        // copied at each step. It is the full composed picture, not the frame's own rectangle.
        r.canvases.emplace_back(reinterpret_cast<const char*>(canvas), qsizetype(info.canvas_width) * info.canvas_height * 4);
    }
    WebPAnimDecoderDelete(decoder);
    return r;
}

// ---- animated PNG, deflated by zlib ----------------------------------------------------------

QByteArray bytesOf(std::initializer_list<int> values)
{
    // Only the low eight bits of each value are kept. be32 relies on this when it passes shifted
    // numbers without masking them: 300 becomes 0, 0, 1, 44.
    QByteArray b;
    for (int v : values)
        b += char(v);
    return b;
}

QByteArray be32(quint32 v)
{
    return bytesOf({int(v >> 24), int(v >> 16), int(v >> 8), int(v)});
}

QByteArray pngChunk(const char* type, const QByteArray& payload)
{
    // The checksum covers the type and the payload, while the length in front counts the payload
    // alone. An empty chunk such as IEND is therefore 12 bytes long with a length of 0.
    const QByteArray body = QByteArray(type, 4) + payload;
    return be32(quint32(payload.size())) + body
        + be32(quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))));
}

struct MadeApng
{
    QByteArray bytes;
    std::vector<qsizetype> frameEnds; // after each frame's data chunk
};

// frames RGB pictures of 32 x 24, the first one also the default picture, frame i shown for
// (5 + i) hundredths, played twice.
MadeApng makeApng(int frames)
{
    MadeApng made;
    made.bytes = QByteArray("\x89PNG\r\n\x1a\n", 8);
    // The last five bytes are depth 8, colour type 2 (RGB), then compression, filter and interlace
    // 0. The explicit length is needed because a plain string would stop at the first zero.
    made.bytes += pngChunk("IHDR", be32(32) + be32(24) + QByteArray("\x08\x02\x00\x00\x00", 5));
    // The frame count and the number of plays must come before the first IDAT, or readers take the
    // file for a still PNG.
    made.bytes += pngChunk("acTL", be32(quint32(frames)) + be32(2));
    // One counter numbers the fcTL and fdAT chunks together, and IDAT takes no number. So frame 0
    // uses 0, frame 1 uses 1 and 2, and six frames end at 10.
    quint32 sequence = 0;
    for (int f = 0; f < frames; ++f) {
        QByteArray rows;
        for (int y = 0; y < 24; ++y) {
            // Each PNG row opens with its filter byte, 0 for none. A row is 1 + 32 * 3 = 97 bytes
            // and a frame 24 * 97 = 2328 before compression.
            rows += '\0';
            for (int x = 0; x < 32 * 3; ++x)
                rows += char((x * 7 + y * 5 + f * 40 + (x * y) % 11) % 256);
        }
        // compressBound gives the most that zlib can need. compress2 then changes size to what it
        // used, and the array is cut down to that, so no padding ends up in the chunk.
        uLongf size = compressBound(uLong(rows.size()));
        QByteArray deflated(qsizetype(size), '\0');
        compress2(reinterpret_cast<Bytef*>(deflated.data()), &size, reinterpret_cast<const Bytef*>(rows.constData()), uLong(rows.size()), 9);
        deflated.resize(qsizetype(size));
        // After the sequence number come width, height and the x and y offsets, then the delay as
        // a fraction in 16-bit halves: frame 2 has 7 / 100 of a second. The two last zeros leave
        // the frame in place and replace what was there.
        made.bytes += pngChunk("fcTL", be32(sequence++) + be32(32) + be32(24) + be32(0) + be32(0)
                                           + bytesOf({0, 5 + f, 0, 100, 0, 0}));
        // The first frame goes into IDAT, so a reader that knows nothing of animation shows it as
        // the picture. Later ones go into fdAT, whose data starts with a sequence number.
        made.bytes += f == 0 ? pngChunk("IDAT", deflated) : pngChunk("fdAT", be32(sequence++) + deflated);
        made.frameEnds.push_back(made.bytes.size());
    }
    made.bytes += pngChunk("IEND", {});
    return made;
}

struct ApngRead
{
    int declared = -1;
    int plays = -1;
    bool ended = false;
    std::vector<QByteArray> frames; // each frame's control and data chunks, as written
};

ApngRead readApng(const QByteArray& b)
{
    ApngRead r;
    // The 8-byte signature is skipped, and 12 bytes is the smallest chunk there is, so a shorter
    // rest ends the walk.
    for (qsizetype at = 8; at + 12 <= b.size();) {
        const qsizetype length = qsizetype(quint32(uchar(b[at])) << 24 | uchar(b[at + 1]) << 16 | uchar(b[at + 2]) << 8 | uchar(b[at + 3]));
        const QByteArray type = b.mid(at + 4, 4);
        // mid stops at the end of the array, so a chunk that claims more than is left comes back
        // short and differs from the original's.
        const QByteArray whole = b.mid(at, length + 12);
        if (type == "acTL") {
            // The payload starts at at + 8 and its two numbers are big-endian, so the low bytes
            // sit at 11 and 15. Reading just those is enough for values below 256.
            r.declared = uchar(b[at + 11]);
            r.plays = uchar(b[at + 15]);
        } else if (type == "fcTL") {
            // A control chunk opens a new frame and the data chunks after it are joined to it.
            // Data before the first fcTL is passed over, as it would be a default picture outside
            // the animation.
            r.frames.push_back(whole);
        } else if ((type == "IDAT" || type == "fdAT") && !r.frames.empty()) {
            r.frames.back() += whole;
        } else if (type == "IEND") {
            // True only when nothing follows the end chunk, so bytes left after it would show as
            // well.
            r.ended = at + length + 12 == b.size();
        }
        at += length + 12;
    }
    return r;
}

// ---- the table ------------------------------------------------------------------------------
quint32 le(const QByteArray& b, qsizetype at, int bytes)
{
    quint32 v = 0;
    // Goes from the highest byte down, so 0x2C 0x01 gives 1 * 256 + 44 = 300. Nothing checks the
    // range: at + bytes must lie inside the array.
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | uchar(b[at + i]);
    return v;
}

void putLe(QByteArray& b, qsizetype at, int bytes, quint32 v)
{
    // The reverse of le: 300 in two bytes is written as 0x2C 0x01. Bits that do not fit in the
    // given bytes are dropped.
    for (int i = 0; i < bytes; ++i)
        b[at + i] = char(v >> (8 * i));
}

// The entry of tag in the first directory of a little-endian TIFF, or -1.
qsizetype entryOf(const QByteArray& tiff, quint32 tag)
{
    // Bytes 4 to 7 of the header hold the offset of the first directory. It starts with a 2-byte
    // entry count, then 12 bytes an entry: tag (2), type (2), number of values (4) and the value
    // or its offset (4).
    const qsizetype ifd = le(tiff, 4, 4);
    for (quint32 e = 0; e < le(tiff, ifd, 2); ++e)
        if (le(tiff, ifd + 2 + e * 12, 2) == tag)
            return ifd + 2 + e * 12;
    return -1;
}

// The rows libtiff reads, row by row, from the bytes before the cut alone: each strip's byte count
// set to what lies before the cut, so that its own codecs decode a cut strip until its data runs
// out. The lenient decoder's yield for a file cut at `cut` whose directory is known.
int rowsBefore(const QString& folder, const QByteArray& original, qsizetype cut)
{
    // The patch keeps the file's full length and changes only the byte counts, so the directory
    // behind the strips stays readable while the codecs never see data beyond the cut.
    QByteArray patched = original;
    const qsizetype offsets = entryOf(patched, TIFFTAG_STRIPOFFSETS), counts = entryOf(patched, TIFFTAG_STRIPBYTECOUNTS);
    // The number of values in the byte count entry is the number of strips. Both entries must
    // exist, as a result of -1 is not handled here.
    const quint32 strips = le(patched, counts + 4, 4);
    // Type 3 is a 2-byte SHORT; anything else is taken as a 4-byte LONG. The two tables may differ
    // in this, so each has its own size.
    const int size = le(patched, counts + 2, 2) == 3 ? 2 : 4;
    const int offsetSize = le(patched, offsets + 2, 2) == 3 ? 2 : 4;
    // Values that fit in four bytes stand in the entry itself, 8 bytes in; longer ones stand
    // elsewhere and the entry holds their offset. One LONG (4 bytes) is inside, five SHORTs (10
    // bytes) are not.
    const qsizetype countsAt = strips * size <= 4 ? counts + 8 : le(patched, counts + 8, 4);
    const qsizetype offsetsAt = strips * offsetSize <= 4 ? offsets + 8 : le(patched, offsets + 8, 4);
    for (quint32 i = 0; i < strips; ++i) {
        const qsizetype offset = le(patched, offsetsAt + i * offsetSize, offsetSize);
        const qsizetype count = le(patched, countsAt + i * size, size);
        // For a strip at offset 8 with 1000 bytes, a cut at 508 leaves 500. A cut before the strip
        // gives a negative number, held at 0, and a cut behind it gives no more than the old
        // count.
        putLe(patched, countsAt + i * size, size, quint32(std::clamp<qsizetype>(cut - offset, 0, count)));
    }
    const QString path = folder + QStringLiteral("/probe.tif");
    writeFile(path, patched);
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    uint32_t height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    QByteArray row(TIFFScanlineSize(tif), '\0');
    const QString originalPath = folder + QStringLiteral("/probe-original.tif");
    writeFile(originalPath, original);
    // The rows to compare with come from the unpatched file, so it needs a second scratch file
    // next to the patched one.
    const TiffRead want = readTiff(originalPath);
    int rows = 0;
    // A row counts when libtiff reports it read and it also equals the original. The comparison
    // keeps out a row whose data ran out halfway. Rows are taken in order because compressed
    // strips can be decoded only from their start.
    for (uint32_t y = 0; y < height; ++y)
        rows += TIFFReadScanline(tif, row.data(), y, 0) == 1 && row == want.rows[y];
    TIFFClose(tif);
    QFile::remove(path);
    QFile::remove(originalPath);
    return rows;
}

// A one-strip TIFF of libtiff's laid out with its directory first, as many scanners and cameras
// write it: header, directory, the values it points to, then the strip.
QByteArray directoryFirst(const QByteArray& tiff)
{
    const qsizetype ifd = le(tiff, 4, 4);
    const quint32 entries = le(tiff, ifd, 2);
    // The entry count, the entries and the 4-byte offset of the next directory.
    const qsizetype directorySize = 2 + entries * 12 + 4;
    // Bytes for one value of each TIFF field type from 1 to 12, looked up by the type number; 3
    // (SHORT) takes 2 and 5 (RATIONAL) takes 8. Entry 0 only fills the place.
    static const int typeSize[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    QByteArray out = tiff.left(8);
    // The header now says that the directory starts right behind it, at byte 8.
    putLe(out, 4, 4, 8);
    QByteArray directory = tiff.mid(ifd, directorySize), values;
    // A next-directory offset of 0 makes this the last directory.
    putLe(directory, directorySize - 4, 4, 0);
    for (quint32 e = 0; e < entries; ++e) {
        const qsizetype entry = 2 + e * 12;
        // Values of up to four bytes travel inside the entry and need no change. The three bit
        // depths of an RGB picture are SHORTs, 6 bytes in all, so they have to be moved and their
        // offset rewritten.
        const qsizetype bytes = qsizetype(le(directory, entry + 4, 4)) * typeSize[le(directory, entry + 2, 2)];
        if (bytes > 4) {
            // The new offset uses the size of values before this one is appended, so the two
            // statements must stay in this order.
            putLe(directory, entry + 8, 4, quint32(8 + directorySize + values.size()));
            values += tiff.mid(le(tiff, ifd + entry + 8, 4), bytes);
        }
    }
    const qsizetype strip = 8 + directorySize + values.size();
    // entryOf counts from the start of the file while directory starts at ifd, so ifd is taken
    // off. What remains is the entry's place inside the copied directory.
    const qsizetype offsets = 2 + (entryOf(tiff, TIFFTAG_STRIPOFFSETS) - ifd - 2);
    // Reads the offset and the byte count straight from their entries, which works because there
    // is one strip. With several, the entries would hold offsets of tables instead.
    const qsizetype from = le(tiff, ifd + offsets + 8, 4), count = le(tiff, entryOf(tiff, TIFFTAG_STRIPBYTECOUNTS) + 8, 4);
    putLe(directory, offsets + 8, 4, quint32(strip));
    return out + directory + values + tiff.mid(from, count);
}

// Whole-number division rounds down: 60 percent of 4097 bytes is 2458.
QByteArray cut(const QByteArray& b, int percent)
{
    return b.left(b.size() * percent / 100);
}

enum class Format { Gif, Tiff, Webp, AnimatedWebp, AnimatedPng };

// The fields are filled by position in the cases, so their order matters. A case that expects a
// failure leaves original empty, because the test returns before it would be used.
struct Fixture
{
    QByteArray damaged;
    QByteArray original; // the healthy twin
    // Its presence also picks the call: with a sample the test asks for the advanced repair and
    // passes the sample as the second argument.
    QByteArray sample;   // empty for a quick repair
    int units = 0;       // of a success: the frames or rows the result must hold exactly
};

struct FormatCase
{
    const char* name;
    Format format;
    const char* sourceName;
    const char* outName; // as the application asks for it
    // Gets the service's root folder for its scratch files and removes them before it returns.
    std::function<Fixture(const QString& scratch)> make;
    // The single number expected in the reply. 0 leads on to the checks of the result; any other
    // value leads to the check that no file was added.
    int code;
    // Compared with the suffix of the file that appears, which need not be that of outName: a TIFF
    // asked for as 1TempJpg.jpeg is expected as tif.
    const char* writtenSuffix = "";
};

class ImageFormatRepairTest : public ::testing::TestWithParam<FormatCase>
{
};

Fixture gifCut(int frames, int percent)
{
    const MadeGif made = makeGif(frames);
    const QByteArray damaged = cut(made.bytes, percent);
    int whole = 0;
    // A frame counts when its last byte is inside the damaged file. The one that the cut runs
    // through does not, even if some of its lines could be decoded.
    for (qsizetype end : made.frameEnds)
        whole += end <= damaged.size();
    return {damaged, made.bytes, {}, whole};
}

// Damaged and original are the same bytes here, and that equality is what makes the test demand an
// unchanged result.
Fixture healthy(const QByteArray& bytes, int units)
{
    return {bytes, bytes, {}, units};
}

TEST_P(ImageFormatRepairTest, KeepsTheFormatAndEveryFrameAndRowThatSurvives)
{
    const FormatCase& c = GetParam();
    ImageService s;
    ASSERT_TRUE(s.initialised);
    // Made before the tree is listed, so scratch files of the fixture cannot be taken for
    // something the repair wrote.
    const Fixture f = c.make(s.root());
    const QString source = s.userFile(c.sourceName);
    ASSERT_TRUE(writeFile(source, f.damaged));
    QJsonArray args{source};
    if (!f.sample.isEmpty()) {
        // The sample takes the source's extension whatever its content is, so the JPEG sample
        // arrives as sample.tif and must be told by its bytes.
        const QString sample = s.userFile(QStringLiteral("sample.") + QFileInfo(source).suffix());
        ASSERT_TRUE(writeFile(sample, f.sample));
        args.append(sample);
    }
    args.append(s.saveFile(c.outName));
    // Listed once the source and the sample are in place, so the difference after the call is
    // exactly what the service added.
    const QSet<QString> before = s.tree();

    EXPECT_EQ(s.call(f.sample.isEmpty() ? kRepair : kAdvanced, args), QJsonArray{c.code});

    // The user's own file must not change, whether the repair succeeds or fails.
    EXPECT_EQ(readFile(source), f.damaged);
    const QSet<QString> added = s.tree() - before;
    if (c.code != 0) {
        EXPECT_TRUE(added.isEmpty()) << "a failed repair left " << added.values().join(' ').toStdString();
        return;
    }
    // Exactly one new file also rules out temporary files left next to the result.
    ASSERT_EQ(added.size(), 1);
    // The path comes from the file that appeared and not from outName, because the service may
    // change the extension.
    const QString written = s.root() + QLatin1Char('/') + *added.begin();
    EXPECT_EQ(QFileInfo(written).suffix(), QString::fromLatin1(c.writtenSuffix));
    const QByteArray out = readFile(written);
    if (f.damaged == f.original) {
        EXPECT_EQ(out, f.original) << "a healthy file comes back unchanged";
    }

    switch (c.format) {
    case Format::Gif: {
        const GifRead got = readGif(out);
        const GifRead want = readGif(f.original);
        ASSERT_TRUE(got.ok) << "giflib does not read the result whole";
        // An assertion that ends the test, since the loop below indexes got.frames up to units.
        ASSERT_EQ(int(got.frames.size()), f.units);
        EXPECT_EQ(got.loops, want.loops);
        for (int i = 0; i < f.units; ++i) {
            EXPECT_EQ(got.frames[size_t(i)].pixels, want.frames[size_t(i)].pixels) << "frame " << i;
            EXPECT_EQ(got.frames[size_t(i)].delay, want.frames[size_t(i)].delay) << "frame " << i;
        }
        break;
    }
    case Format::Tiff: {
        const TiffRead got = readTiff(written);
        // Written only after the added files were worked out, so it does not disturb that count.
        const QString originalPath = s.root() + QStringLiteral("/original.tif");
        writeFile(originalPath, f.original);
        const TiffRead want = readTiff(originalPath);
        ASSERT_TRUE(got.ok) << "libtiff reports errors in the result";
        ASSERT_EQ(got.width, want.width);
        ASSERT_EQ(got.height, want.height);
        // Every row must be either the original's or all zeros. The two cannot overlap: in row y
        // the first two samples of the source differ by 5 + y % 7, so none of its rows is all zero
        // and the sum cannot count a row twice.
        int same = 0, empty = 0;
        for (int y = 0; y < got.height; ++y) {
            same += got.rows[size_t(y)] == want.rows[size_t(y)];
            empty += got.rows[size_t(y)] == QByteArray(got.rows[size_t(y)].size(), '\0');
        }
        EXPECT_EQ(same, f.units) << "rows of the original kept";
        EXPECT_EQ(same + empty, got.height) << "every other row is empty";
        break;
    }
    case Format::Webp: {
        int width = 0, height = 0;
        // Unlike the incremental decoder this one needs a whole file, so it returns null for a
        // result that is still cut.
        uint8_t* rgba = WebPDecodeRGBA(reinterpret_cast<const uint8_t*>(out.constData()), size_t(out.size()), &width, &height);
        ASSERT_NE(rgba, nullptr) << "libwebp does not decode the result";
        const WebpRows lenient = incrementalRows(f.damaged);
        const WebpRows whole = incrementalRows(f.original);
        EXPECT_EQ(width, whole.width);
        EXPECT_EQ(height, whole.height);
        // For a cut file units came from the same decoder; for the healthy one it is the full 300
        // rows.
        EXPECT_EQ(lenient.rows, f.units) << "the lenient decoder's yield";
        const qsizetype kept = qsizetype(width) * 4 * lenient.rows;
        // The kept rows must match what the cut file gave and also what the whole file gives,
        // exactly and even for a lossy source. So the result has to store the decoded pixels
        // without a further loss.
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(rgba), kept), lenient.rgba);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(rgba), kept), whole.rgba.left(kept));
        // All four bytes of a lost pixel are 0, the alpha too, so lost rows are transparent and
        // not black. With nothing lost this part is empty and the comparison holds by itself.
        const QByteArray rest(reinterpret_cast<const char*>(rgba) + kept, qsizetype(width) * height * 4 - kept);
        EXPECT_EQ(rest, QByteArray(rest.size(), '\0')) << "lost rows are empty";
        WebPFree(rgba);
        break;
    }
    case Format::AnimatedPng: {
        const ApngRead got = readApng(out);
        const ApngRead want = readApng(f.original);
        EXPECT_TRUE(got.ended) << "the result ends with its end chunk";
        // The declared count has to be lowered to the frames that are left, or a player would wait
        // for ones that do not exist.
        EXPECT_EQ(got.declared, f.units);
        EXPECT_EQ(got.plays, want.plays);
        ASSERT_EQ(int(got.frames.size()), f.units);
        for (int i = 0; i < f.units; ++i)
            EXPECT_EQ(got.frames[size_t(i)], want.frames[size_t(i)]) << "frame " << i;
        QBuffer buffer;
        // QBuffer ignores setData while it is open, so the data goes in first.
        buffer.setData(out);
        buffer.open(QIODevice::ReadOnly);
        EXPECT_FALSE(QImageReader(&buffer).read().isNull()) << "the default picture opens";
        break;
    }
    case Format::AnimatedWebp: {
        const WebpFrames got = animationOf(out);
        const WebpFrames want = animationOf(f.original);
        // A refused file gives -1 and fails here, before any frame is indexed.
        ASSERT_EQ(got.frames, f.units);
        EXPECT_EQ(got.loops, want.loops);
        for (int i = 0; i < f.units; ++i) {
            EXPECT_EQ(got.timestamps[size_t(i)], want.timestamps[size_t(i)]) << "frame " << i;
            EXPECT_EQ(got.canvases[size_t(i)], want.canvases[size_t(i)]) << "frame " << i;
        }
        break;
    }
    }
}

// Becomes part of the test's name, for which googletest accepts letters, digits and underscores;
// the names in the table must also differ from each other.
std::string caseName(const ::testing::TestParamInfo<FormatCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageFormatRepairTest,
    ::testing::Values(
        FormatCase{"gif_animation_healthy", Format::Gif, "anim.gif", "1Temp.gif",
                   [](const QString&) { return healthy(makeGif(10).bytes, 10); }, 0, "gif"},
        FormatCase{"gif_animation_cut_at_60", Format::Gif, "anim.gif", "1Temp.gif",
                   [](const QString&) { return gifCut(10, 60); }, 0, "gif"},
        FormatCase{"gif_animation_advanced_cut_at_60", Format::Gif, "anim.gif", "1Temp.gif",
                   [](const QString&) {
                       // The sample is a two-frame GIF with the same size and palette, so it has
                       // fewer frames than the damaged file and cannot supply the ones that were
                       // cut off.
                       Fixture f = gifCut(10, 60);
                       f.sample = makeGif(2).bytes;
                       return f;
                   }, 0, "gif"},
        // A GIF named as a JPEG is asked for a JPEG result; it stays a GIF, under the GIF's name.
        FormatCase{"gif_named_jpg_cut_at_60", Format::Gif, "anim.jpg", "1TempJpg.jpeg",
                   [](const QString&) { return gifCut(10, 60); }, 0, "gif"},
        FormatCase{"gif_cut_in_the_screen_descriptor", Format::Gif, "anim.gif", "1Temp.gif",
                   [](const QString&) { return Fixture{makeGif(10).bytes.left(10), {}, {}, 0}; }, -2},
        FormatCase{"tiff_healthy", Format::Tiff, "scan.tif", "1TempJpg.jpeg",
                   [](const QString& scratch) { return healthy(makeTiff(scratch, COMPRESSION_NONE), 300); }, 0, "tif"},
        // libtiff writes the directory after the strips: a cut takes it, and only a sample from
        // the same writer says how the strips are laid out. The file cannot be read as it is,
        // yet it is not empty of a picture: the advanced repair is the one to try.
        FormatCase{"tiff_cut_at_70_quick", Format::Tiff, "scan.tif", "1TempJpg.jpeg",
                   [](const QString& scratch) { return Fixture{cut(makeTiff(scratch, COMPRESSION_NONE), 70), {}, {}, 0}; }, -1},
        FormatCase{"tiff_cut_at_70_with_its_twin", Format::Tiff, "scan.tiff", "1Temp.tiff",
                   [](const QString& scratch) {
                       // The original serves as the sample too, the best case for the advanced
                       // repair: the layout of the strips matches exactly. The expected rows are
                       // worked out from the original's strip table.
                       const QByteArray original = makeTiff(scratch, COMPRESSION_NONE);
                       const QByteArray damaged = cut(original, 70);
                       return Fixture{damaged, original, original, stripsBefore(scratch, original, damaged.size())};
                   }, 0, "tiff"},
        // Strips of many rows: every strip before the cut kept, and the rows the cut one holds whole.
        FormatCase{"tiff_default_strips_cut_at_70_with_its_twin", Format::Tiff, "scan.tiff", "1Temp.tiff",
                   [](const QString& scratch) {
                       // The two zeros are seed 0 and libtiff's default strip height, so the cut
                       // falls inside a strip of many rows.
                       const QByteArray original = makeTiff(scratch, COMPRESSION_NONE, 0, 0);
                       const QByteArray damaged = cut(original, 70);
                       return Fixture{damaged, original, original, rowsBefore(scratch, original, damaged.size())};
                   }, 0, "tiff"},
        // One strip for the whole picture, as FFmpeg writes it: the cut strip decodes as far as
        // its data goes, code by code, and keeps every row it holds whole.
        FormatCase{"tiff_one_lzw_strip_cut_at_60_with_its_twin", Format::Tiff, "scan.tif", "1Temp.tif",
                   [](const QString& scratch) {
                       const QByteArray original = makeTiff(scratch, COMPRESSION_LZW, 0, 300);
                       const QByteArray damaged = cut(original, 60);
                       return Fixture{damaged, original, original, rowsBefore(scratch, original, damaged.size())};
                   }, 0, "tif"},
        FormatCase{"tiff_one_deflate_strip_with_differences_cut_at_70_with_its_twin", Format::Tiff, "scan.tif", "1Temp.tif",
                   [](const QString& scratch) {
                       const QByteArray original = makeTiff(scratch, COMPRESSION_ADOBE_DEFLATE, 0, 300, PREDICTOR_HORIZONTAL);
                       const QByteArray damaged = cut(original, 70);
                       return Fixture{damaged, original, original, rowsBefore(scratch, original, damaged.size())};
                   }, 0, "tif"},
        // The directory first and the cut after it: the quick repair needs no sample.
        FormatCase{"tiff_directory_first_one_packbits_strip_cut_at_70", Format::Tiff, "scan.tif", "1Temp.tif",
                   [](const QString& scratch) {
                       // At 70 percent the cut falls in the strip, behind the directory and its
                       // values, so the file still tells how its rows are stored.
                       const QByteArray original = directoryFirst(makeTiff(scratch, COMPRESSION_PACKBITS, 0, 300));
                       const QByteArray damaged = cut(original, 70);
                       return Fixture{damaged, original, {}, rowsBefore(scratch, original, damaged.size())};
                   }, 0, "tif"},
        FormatCase{"tiff_directory_first_one_lzw_strip_with_differences_cut_at_65", Format::Tiff, "scan.tif", "1Temp.tif",
                   [](const QString& scratch) {
                       const QByteArray original = directoryFirst(makeTiff(scratch, COMPRESSION_LZW, 0, 300, PREDICTOR_HORIZONTAL));
                       const QByteArray damaged = cut(original, 65);
                       return Fixture{damaged, original, {}, rowsBefore(scratch, original, damaged.size())};
                   }, 0, "tif"},
        FormatCase{"tiff_cut_at_70_with_another_scan", Format::Tiff, "scan.tiff", "1Temp.tiff",
                   [](const QString& scratch) {
                       // The other scan has seed 3, so its samples are shifted by 33 while its
                       // uncompressed strips have the same sizes. Rows copied from the sample
                       // instead of the damaged file would not match the original.
                       const QByteArray original = makeTiff(scratch, COMPRESSION_NONE);
                       const QByteArray damaged = cut(original, 70);
                       return Fixture{damaged, original, makeTiff(scratch, COMPRESSION_NONE, 3),
                                      stripsBefore(scratch, original, damaged.size())};
                   }, 0, "tiff"},
        FormatCase{"tiff_cut_at_70_with_a_jpeg_sample", Format::Tiff, "scan.tif", "1Temp.jpg",
                   [](const QString& scratch) {
                       return Fixture{cut(makeTiff(scratch, COMPRESSION_NONE), 70), {}, QByteArray("\xFF\xD8\xFF\xE0 not a tiff"), 0};
                   }, -4},
        // No picture at all under a TIFF's name: nothing to recover, whatever the sample.
        FormatCase{"tiff_named_zeros_with_its_twin", Format::Tiff, "scan.tif", "1Temp.tif",
                   [](const QString& scratch) { return Fixture{QByteArray(4096, '\0'), {}, makeTiff(scratch, COMPRESSION_NONE), 0}; }, -2},
        FormatCase{"tiff_first_directory_offset_damaged", Format::Tiff, "scan.tif", "1TempJpg.jpeg",
                   [](const QString& scratch) {
                       // Bytes 4 to 7 become the offset 0x7FFF3713, far past the end of the file.
                       // Strips and directory are untouched, so all 300 rows are expected back
                       // once the directory is found.
                       const QByteArray original = makeTiff(scratch, COMPRESSION_LZW);
                       QByteArray damaged = original;
                       damaged.replace(4, 4, QByteArray("\x13\x37\xFF\x7F", 4));
                       return Fixture{damaged, original, {}, 300};
                   }, 0, "tif"},
        // The bit depth's entry lost its type: libtiff reads the strips as one bit a sample, and
        // the twin lends the depth the directory lacks.
        FormatCase{"tiff_bit_depth_entry_damaged_with_its_twin", Format::Tiff, "scan.tif", "1Temp.tif",
                   [](const QString& scratch) {
                       const QByteArray original = makeTiff(scratch, COMPRESSION_NONE);
                       QByteArray damaged = original;
                       // The third entry (index 2) starts at ifd + 2 + 2 * 12: its tag takes two
                       // bytes and its type the next two. The check that it is the bit depth
                       // guards against a directory in another order, where the zeros would hit
                       // some other entry.
                       const qsizetype ifd = qsizetype(uchar(original[4]) | uchar(original[5]) << 8 | uchar(original[6]) << 16 | uchar(original[7]) << 24);
                       EXPECT_EQ(uchar(damaged[ifd + 2 + 2 * 12]) | uchar(damaged[ifd + 3 + 2 * 12]) << 8, TIFFTAG_BITSPERSAMPLE);
                       damaged[ifd + 4 + 2 * 12] = 0;
                       damaged[ifd + 5 + 2 * 12] = 0;
                       return Fixture{damaged, original, original, 300};
                   }, 0, "tif"},
        // Garbage inside the LZW data of one strip: that strip is lost, every other one kept.
        FormatCase{"tiff_lzw_strip_garbled", Format::Tiff, "scan.tif", "1TempJpg.jpeg",
                   [](const QString& scratch) {
                       const QByteArray original = makeTiff(scratch, COMPRESSION_LZW);
                       const QString path = scratch + QStringLiteral("/probe.tif");
                       writeFile(path, original);
                       TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
                       // With one row a strip, strip 150 is row 150. Its first two bytes are left
                       // alone and the twelve after them overwritten, so one row is lost and 299
                       // are expected.
                       const qsizetype at = qsizetype(TIFFGetStrileOffset(tif, 150)) + 2;
                       TIFFClose(tif);
                       QFile::remove(path);
                       QByteArray damaged = original;
                       for (int i = 0; i < 12; ++i)
                           damaged[at + i] = char(0xFF);
                       return Fixture{damaged, original, {}, 299};
                   }, 0, "tif"},
        FormatCase{"webp_lossy_healthy", Format::Webp, "photo.webp", "1Temp.webp",
                   [](const QString&) { return healthy(makeWebp(false), 300); }, 0, "webp"},
        FormatCase{"webp_lossy_cut_at_70", Format::Webp, "photo.webp", "1Temp.webp",
                   [](const QString&) {
                       // How many rows survive depends on what the encoder made of the picture, so
                       // the expected number is asked of libwebp's own incremental decoder and not
                       // written down.
                       const QByteArray original = makeWebp(false);
                       const QByteArray damaged = cut(original, 70);
                       return Fixture{damaged, original, {}, incrementalRows(damaged).rows};
                   }, 0, "webp"},
        FormatCase{"webp_lossless_cut_at_70", Format::Webp, "photo.webp", "1Temp.webp",
                   [](const QString&) {
                       const QByteArray original = makeWebp(true);
                       const QByteArray damaged = cut(original, 70);
                       return Fixture{damaged, original, {}, incrementalRows(damaged).rows};
                   }, 0, "webp"},
        FormatCase{"webp_cut_in_its_header", Format::Webp, "photo.webp", "1Temp.webp",
                   [](const QString&) { return Fixture{makeWebp(false).left(24), {}, {}, 0}; }, -2},
        FormatCase{"apng_healthy", Format::AnimatedPng, "anim.png", "1Temp.png",
                   [](const QString&) { return healthy(makeApng(6).bytes, 6); }, 0, "png"},
        FormatCase{"apng_cut_at_60", Format::AnimatedPng, "anim.png", "1Temp.png",
                   [](const QString&) {
                       const MadeApng made = makeApng(6);
                       const QByteArray damaged = cut(made.bytes, 60);
                       int whole = 0;
                       // The frame that was cut loses its control chunk as well, so the count
                       // covers frames whose data chunk ends before the cut.
                       for (qsizetype end : made.frameEnds)
                           whole += end <= damaged.size();
                       return Fixture{damaged, made.bytes, {}, whole};
                   }, 0, "png"},
        FormatCase{"webp_animation_healthy", Format::AnimatedWebp, "anim.webp", "1Temp.webp",
                   [](const QString&) { return healthy(makeAnimatedWebp(), 6); }, 0, "webp"},
        FormatCase{"webp_animation_cut_at_60", Format::AnimatedWebp, "anim.webp", "1Temp.webp",
                   [](const QString&) {
                       const QByteArray original = makeAnimatedWebp();
                       const QByteArray damaged = cut(original, 60);
                       // Whole frame chunks before the cut, as the container lays them out.
                       WebPDemuxState state;
                       const WebPData data{reinterpret_cast<const uint8_t*>(damaged.constData()), size_t(damaged.size())};
                       // The partial form accepts a file that stops early, where WebPDemux would
                       // return null. A frame that has been started is still listed, but its
                       // complete flag is 0, so adding up the flags counts the whole ones.
                       WebPDemuxer* demux = WebPDemuxPartial(&data, &state);
                       int whole = 0;
                       WebPIterator it;
                       // Frames are numbered from 1. The call gives 0 when not even one frame can
                       // be found, and whole then stays 0.
                       if (WebPDemuxGetFrame(demux, 1, &it)) {
                           do
                               whole += it.complete;
                           while (WebPDemuxNextFrame(&it));
                           WebPDemuxReleaseIterator(&it);
                       }
                       WebPDemuxDelete(demux);
                       return Fixture{damaged, original, {}, whole};
                   }, 0, "webp"}),
    caseName);

// A still GIF cut inside its only frame keeps the lines it decodes; the rest take colour 0.
TEST(ImageFormatRepair, AStillGifCutInsideItsFrameKeepsTheLinesThatDecode)
{
    ImageService s;
    ASSERT_TRUE(s.initialised);
    // At 64 x 400 the frame is 25600 pixels, long enough for the cut to leave well over a hundred
    // lines to decode.
    const MadeGif made = makeGif(1, 64, 400);
    const QByteArray damaged = cut(made.bytes, 70);
    const QString source = s.userFile(QStringLiteral("still.gif"));
    ASSERT_TRUE(writeFile(source, damaged));
    ASSERT_EQ(s.call(kRepair, {source, s.saveFile(QStringLiteral("1Temp.gif"))}), QJsonArray{0});
    const GifRead got = readGif(readFile(s.saveFile(QStringLiteral("1Temp.gif"))));
    const GifRead want = readGif(made.bytes);
    ASSERT_TRUE(got.ok);
    ASSERT_EQ(got.frames.size(), 1u);
    const QByteArray& pixels = got.frames[0].pixels;
    ASSERT_EQ(pixels.size(), want.frames[0].pixels.size());
    qsizetype same = 0;
    // Adds up the pixels that match without a break from the top left corner.
    while (same < pixels.size() && pixels[same] == want.frames[0].pixels[same])
        ++same;
    // Only whole lines count: 10000 matching pixels would make 156 lines, as 156 * 64 = 9984.
    const int rows = int(same / 64);
    EXPECT_GT(rows, 100);
    EXPECT_LT(rows, 400);
    // The line right after the matching ones may be partly decoded, so it is left out; everything
    // below it must be colour 0.
    EXPECT_EQ(pixels.mid(rows * 64 + 64), QByteArray(pixels.size() - rows * 64 - 64, '\0'));
}

// A cut WebP rewritten from its rows keeps the colour profile that came before them, and a JPEG
// under a TIFF's name is still told by its content.
TEST(ImageFormatRepair, ACutWebpKeepsItsProfileAndAMisnamedJpegIsToldByContent)
{
    ImageService s;
    ASSERT_TRUE(s.initialised);
    const QByteArray plain = makeWebp(false);
    // Any bytes will do, since the container stores the chunk without looking inside it.
    const QByteArray profile("a colour profile's bytes");
    WebPData image{reinterpret_cast<const uint8_t*>(plain.constData()), size_t(plain.size())};
    // The 1 makes the muxer copy the image, and the same holds for the profile set below.
    WebPMux* mux = WebPMuxCreate(&image, 1);
    const WebPData profileData{reinterpret_cast<const uint8_t*>(profile.constData()), size_t(profile.size())};
    WebPMuxSetChunk(mux, "ICCP", &profileData, 1);
    WebPData assembled;
    WebPMuxAssemble(mux, &assembled);
    const QByteArray withProfile(reinterpret_cast<const char*>(assembled.bytes), qsizetype(assembled.size));
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    // The profile chunk stands before the image data in the container, so a cut at 70 percent
    // takes image data and leaves the profile whole.
    ASSERT_TRUE(writeFile(s.userFile(QStringLiteral("photo.webp")), cut(withProfile, 70)));
    ASSERT_EQ(s.call(kRepair, {s.userFile(QStringLiteral("photo.webp")), s.saveFile(QStringLiteral("1Temp.webp"))}), QJsonArray{0});
    const QByteArray out = readFile(s.saveFile(QStringLiteral("1Temp.webp")));
    const WebPData outData{reinterpret_cast<const uint8_t*>(out.constData()), size_t(out.size())};
    // Gives null for a file that is not complete, so this also shows that the result is a whole
    // container.
    WebPDemuxer* demux = WebPDemux(&outData);
    ASSERT_NE(demux, nullptr);
    WebPChunkIterator chunk;
    ASSERT_TRUE(WebPDemuxGetChunk(demux, "ICCP", 1, &chunk));
    // The chunk points into out and is not a copy, so it is compared while out and the demuxer
    // still exist.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(chunk.chunk.bytes), qsizetype(chunk.chunk.size)), profile);
    WebPDemuxReleaseChunkIterator(&chunk);
    WebPDemuxDelete(demux);

    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImage picture(32, 24, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(&buffer, "jpeg"));
    // A healthy JPEG under a TIFF's name. The 0 in the reply shows that it was not refused for
    // failing to be a TIFF.
    ASSERT_TRUE(writeFile(s.userFile(QStringLiteral("scan.tif")), jpeg));
    EXPECT_EQ(s.call(kRepair, {s.userFile(QStringLiteral("scan.tif")), s.saveFile(QStringLiteral("2TempJpg.jpeg"))}), QJsonArray{0});
}

// A WebP declaring 12096 x 14836 pixels in 696 bytes is refused before anything of that size is
// reserved: the service's address space grows by far less than the picture would need.
TEST(ImageFormatRepair, AWebpDeclaringMorePixelsThanItsBytesHoldIsRefusedBeforeAnyReservation)
{
    const QByteArray kept = readFile(QString::fromUtf8(mqSourceRoot()) + QStringLiteral("/tests/fixtures/kept/reserve-696b.webp"));
    // The case rests on this very file, so another size ends the test before anything is measured.
    ASSERT_EQ(kept.size(), 696);
    ImageService s;
    ASSERT_TRUE(s.initialised);
    // A first repair makes the worker's own buffers, so what follows measures the file alone.
    ASSERT_TRUE(writeFile(s.userFile(QStringLiteral("warm.webp")), makeWebp(true, 16, 16)));
    ASSERT_EQ(s.call(kRepair, {s.userFile(QStringLiteral("warm.webp")), s.saveFile(QStringLiteral("1Temp.webp"))}), QJsonArray{0});
    // VmPeak is the largest address space the process has had and never goes down. Memory that was
    // reserved and given back, or never touched, therefore still shows, which the resident size
    // would not tell.
    const qint64 peakBefore = ProcessStatus::kib("VmPeak", s.pid());
    ASSERT_GT(peakBefore, 0);
    ASSERT_TRUE(writeFile(s.userFile(QStringLiteral("reserve.webp")), kept));
    EXPECT_EQ(s.call(kRepair, {s.userFile(QStringLiteral("reserve.webp")), s.saveFile(QStringLiteral("2Temp.webp"))}), QJsonArray{-2});
    // The advanced repair gets a healthy WebP as its sample and must refuse as well, so both ways
    // are covered by the one measurement below.
    EXPECT_EQ(s.call(kAdvanced, {s.userFile(QStringLiteral("reserve.webp")), s.userFile(QStringLiteral("warm.webp")),
                                 s.saveFile(QStringLiteral("3Temp.webp"))}),
              QJsonArray{-2});
    // At four bytes a pixel the declared picture would take 12096 * 14836 * 4 = 717825024 bytes,
    // about 685 MiB. The limit of 64 MiB is far below that and still leaves room for the ordinary
    // growth of two calls.
    EXPECT_LT(ProcessStatus::kib("VmPeak", s.pid()) - peakBefore, 64 * 1024) << "KiB reserved for the declared picture";
    EXPECT_FALSE(QFileInfo::exists(s.saveFile(QStringLiteral("2Temp.webp"))));
}

} // namespace
