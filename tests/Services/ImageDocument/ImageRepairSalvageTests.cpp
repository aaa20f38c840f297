// Photos damaged in their pixel data, judged against what a lenient decoder still gets from the
// damaged file: libpng with its checksum checks off, libjpeg decoding past every error. The photos
// are made here by real encoders (zlib for a PNG of one IDAT chunk, Qt's PNG writer for one of
// many, libjpeg baseline and progressive, with and without restart markers) and damaged by fixed
// operators. A success holds every row the lenient decoder gets that is intact in the original,
// exactly, and shows what is lost as missing (empty in a PNG, flat grey in a JPEG), never as
// noise; it opens without a warning. A failure leaves nothing behind.
#include "ImageService.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

using namespace ImageDocumentTests;

namespace {

// Smooth colour with fine texture, as a photo has: no edge falls on a block boundary.
QImage photo(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const int texture = int((quint32(x * 73856093) ^ quint32(y * 19349663) ^ quint32(seed * 83492791)) % 7) - 3;
            line[3 * x] = uchar(std::clamp(int(128 + 90 * std::sin(x / 11.0 + y / 29.0 + seed)) + texture, 0, 255));
            line[3 * x + 1] = uchar(std::clamp(int(128 + 80 * std::cos(y / 13.0 - x / 37.0)) + texture, 0, 255));
            line[3 * x + 2] = uchar(std::clamp(int(120 + 70 * std::sin((x + y) / 19.0 + seed * 2)) - texture, 0, 255));
        }
    }
    return image;
}

// Hard-edged squares on the coding grid, as a drawing or a screenshot has: every block edge a
// sharp break, which no damage made.
QImage squares(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, ((x / 16 + y / 16) % 2) ? qRgb(250, 250, 250) : qRgb((x * 7) % 256, 20, (y * 5) % 256));
    return image;
}

// Black line art on white paper, as a scanned drawing or a page of text has: hard edges anywhere,
// on the block grid and off it, and most blocks blank paper.
QImage drawing(int width, int height, unsigned seed)
{
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 2));
    std::mt19937 random(seed);
    for (int i = 0; i < width * height / 1500; ++i)
        painter.drawLine(int(random() % unsigned(width)), int(random() % unsigned(height)), int(random() % unsigned(width)),
                         int(random() % unsigned(height)));
    // Lines of "text": short strokes, a stroke's width apart, on a baseline every 11 pixels.
    for (int y = 6; y + 8 < height; y += 11)
        for (int x = 4; x + 6 < width; x += 3 + int(random() % 4))
            painter.fillRect(x, y + int(random() % 3), 1 + int(random() % 2), 3 + int(random() % 5), Qt::black);
    painter.end();
    return image;
}

// ---- Encoders -------------------------------------------------------------------------------

QByteArray jpegOf(const QImage& image, bool progressive, int restartRows, bool grey = false)
{
    jpeg_compress_struct c;
    jpeg_error_mgr errors;
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = JDIMENSION(image.width());
    c.image_height = JDIMENSION(image.height());
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    if (grey)
        jpeg_set_colorspace(&c, JCS_GRAYSCALE);
    jpeg_set_quality(&c, 90, TRUE);
    c.optimize_coding = TRUE;
    c.restart_in_rows = restartRows;
    if (progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.constScanLine(int(c.next_scanline)));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    QByteArray out(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return out;
}

void appendChunk(QByteArray& out, const char* type, const QByteArray& data)
{
    const quint32 length = quint32(data.size());
    out.append(char(length >> 24)).append(char(length >> 16)).append(char(length >> 8)).append(char(length));
    const QByteArray body = QByteArray(type, 4) + data;
    out.append(body);
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size())));
    out.append(char(crc >> 24)).append(char(crc >> 16)).append(char(crc >> 8)).append(char(crc));
}

// An RGB PNG of one IDAT chunk written with zlib, rows filtered with Sub, Up and Paeth in turn.
QByteArray pngOneIdat(const QImage& image)
{
    const int stride = image.width() * 3;
    QByteArray raw;
    std::vector<uchar> above(size_t(stride), 0);
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        const int filter = 1 + y % 3 == 3 ? 4 : 1 + y % 3;
        raw.append(char(filter));
        for (int i = 0; i < stride; ++i) {
            const int a = i >= 3 ? row[i - 3] : 0, b = above[size_t(i)], c = i >= 3 ? above[size_t(i - 3)] : 0;
            int predictor = filter == 1 ? a : b;
            if (filter == 4) {
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            raw.append(char(row[i] - predictor));
        }
        std::copy(row, row + stride, above.begin());
    }
    uLongf packedSize = compressBound(uLong(raw.size()));
    QByteArray packed(qsizetype(packedSize), '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.constData()), uLong(raw.size()), 9);
    packed.truncate(qsizetype(packedSize));
    QByteArray header;
    for (const quint32 v : {quint32(image.width()), quint32(image.height())})
        header.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
    header.append(char(8)).append(char(2)).append('\0').append('\0').append('\0');
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    appendChunk(out, "IHDR", header);
    appendChunk(out, "IDAT", packed);
    appendChunk(out, "IEND", {});
    return out;
}

// libpng's own writer at its default compression: Adam7 when asked, one row filter for every row
// when asked (None 0x08, Sub 0x10; 0 leaves libpng's own choice), and a deflate buffer of the
// given memory level (libpng's default is 8; a smaller one gives a tiny picture several deflate
// blocks, as a large photo has at the default).
QByteArray pngByLibpng(const QImage& image, bool interlaced, int filter = 0, int memLevel = 8)
{
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, [](png_structp p, png_bytep data, size_t length) {
        static_cast<QByteArray*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), qsizetype(length));
    }, nullptr);
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8, PNG_COLOR_TYPE_RGB,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_mem_level(png, memLevel);
    if (filter)
        png_set_filter(png, 0, filter);
    png_write_info(png, info);
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < image.height(); ++y)
            png_write_row(png, const_cast<png_bytep>(image.constScanLine(y)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Qt's writer (libpng): its pixel data comes in IDAT chunks of 8 kB.
QByteArray pngByQt(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setCompression(0);
    writer.write(image);
    return bytes;
}

// ---- Lenient decoders: every row they still get, with the rows' pixels as RGB ---------------

struct Rows
{
    int width = 0;
    int height = 0;
    std::vector<std::vector<uchar>> rows; // the rows decoded, from the top; may be fewer than height
};

struct JpegErrors
{
    jpeg_error_mgr base;
    jmp_buf jump;
};

Rows lenientJpeg(const QByteArray& bytes)
{
    static thread_local Rows out;
    out = Rows{};
    jpeg_decompress_struct c;
    JpegErrors errors;
    c.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = [](j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1); };
    errors.base.emit_message = [](j_common_ptr, int) {};
    jpeg_create_decompress(&c);
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&c);
        return out;
    }
    jpeg_mem_src(&c, reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&c, TRUE);
    c.out_color_space = JCS_RGB;
    jpeg_start_decompress(&c);
    out.width = int(c.output_width);
    out.height = int(c.output_height);
    while (c.output_scanline < c.output_height) {
        std::vector<uchar> row(size_t(out.width) * 3);
        JSAMPROW p = row.data();
        jpeg_read_scanlines(&c, &p, 1);
        out.rows.push_back(std::move(row));
    }
    jpeg_abort_decompress(&c);
    jpeg_destroy_decompress(&c);
    return out;
}

// A decode that tolerates nothing: the count of libjpeg's warnings, -1 for a fatal error.
int jpegWarnings(const QByteArray& bytes)
{
    jpeg_decompress_struct c;
    JpegErrors errors;
    c.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = [](j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1); };
    errors.base.emit_message = [](j_common_ptr info, int level) { info->err->num_warnings += level < 0 ? 1 : 0; };
    jpeg_create_decompress(&c);
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&c);
        return -1;
    }
    jpeg_mem_src(&c, reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&c, TRUE);
    jpeg_start_decompress(&c);
    std::vector<uchar> row(size_t(c.output_width) * size_t(c.output_components));
    while (c.output_scanline < c.output_height) {
        JSAMPROW p = row.data();
        jpeg_read_scanlines(&c, &p, 1);
    }
    jpeg_finish_decompress(&c);
    const int warnings = int(errors.base.num_warnings);
    jpeg_destroy_decompress(&c);
    return warnings;
}

struct PngInput
{
    const QByteArray* bytes;
    qsizetype at;
};

// libpng row by row (pass by pass when interlaced, each pass's pixels put in place), checksums
// ignored when lenient; strict, any error ends the decode.
Rows decodePng(const QByteArray& bytes, bool lenient, bool* failed = nullptr)
{
    static thread_local Rows out;
    out = Rows{};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, [](png_structp, png_const_charp) {});
    png_infop info = png_create_info_struct(png);
    PngInput input{&bytes, 0};
    if (failed)
        *failed = true;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return out;
    }
    if (lenient)
        png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_set_read_fn(png, &input, [](png_structp p, png_bytep data, size_t length) {
        auto* in = static_cast<PngInput*>(png_get_io_ptr(p));
        if (in->at + qsizetype(length) > in->bytes->size())
            png_error(p, "cut");
        std::memcpy(data, in->bytes->constData() + in->at, length);
        in->at += qsizetype(length);
    });
    png_read_info(png, info);
    png_set_strip_alpha(png);
    png_set_strip_16(png);
    png_set_palette_to_rgb(png);
    png_set_gray_to_rgb(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    out.width = int(png_get_image_width(png, info));
    out.height = int(png_get_image_height(png, info));
    if (passes > 1)
        out.rows.assign(size_t(out.height), std::vector<uchar>(png_get_rowbytes(png, info), 0));
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < out.height; ++y) {
            if (passes == 1) {
                out.rows.emplace_back(png_get_rowbytes(png, info));
            }
            png_read_row(png, out.rows[size_t(y)].data(), nullptr);
        }
    }
    png_read_end(png, nullptr);
    if (failed)
        *failed = false;
    png_destroy_read_struct(&png, &info, nullptr);
    return out;
}

Rows rowsOf(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    Rows out{rgb.width(), rgb.height(), {}};
    for (int y = 0; y < rgb.height(); ++y)
        out.rows.emplace_back(rgb.constScanLine(y), rgb.constScanLine(y) + rgb.width() * 3);
    return out;
}

// ---- Damage ---------------------------------------------------------------------------------

qsizetype chunkData(const QByteArray& png, const char* type, int nth = 0)
{
    for (qsizetype p = 8; p + 8 <= png.size();) {
        const quint32 length = (quint32(uchar(png[p])) << 24) | (uchar(png[p + 1]) << 16) | (uchar(png[p + 2]) << 8) | uchar(png[p + 3]);
        if (png.mid(p + 4, 4) == type && nth-- == 0)
            return p + 8;
        p += 12 + qsizetype(length);
    }
    return -1;
}

QByteArray wrongCrc(QByteArray png, int nthIdat)
{
    const qsizetype data = chunkData(png, "IDAT", nthIdat);
    const quint32 length = (quint32(uchar(png[data - 8])) << 24) | (uchar(png[data - 7]) << 16) | (uchar(png[data - 6]) << 8) | uchar(png[data - 5]);
    png[data + length] = char(png[data + length] ^ 0x5A);
    return png;
}

QByteArray randomBytes(QByteArray b, qsizetype at, int count, unsigned seed)
{
    std::mt19937 random(seed);
    for (int i = 0; i < count; ++i)
        b[at + i] = char(random() & 0xFF);
    return b;
}

qsizetype jpegScan(const QByteArray& jpeg, int nth)
{
    qsizetype sos = -1;
    for (int i = 0; i <= nth; ++i)
        sos = jpeg.indexOf("\xFF\xDA", sos + 1);
    return sos + 2 + ((uchar(jpeg[sos + 2]) << 8) | uchar(jpeg[sos + 3]));
}

// Where the nth scan's entropy-coded data ends: at the next marker that is not a restart.
qsizetype jpegScanEnd(const QByteArray& jpeg, int nth)
{
    for (qsizetype p = jpegScan(jpeg, nth); p + 1 < jpeg.size(); ++p)
        if (uchar(jpeg[p]) == 0xFF && uchar(jpeg[p + 1]) != 0 && (uchar(jpeg[p + 1]) < 0xD0 || uchar(jpeg[p + 1]) > 0xD7))
            return p;
    return jpeg.size();
}

// Random bytes at a fraction of the nth scan's data; with a false marker among them when asked.
QByteArray damageScan(const QByteArray& jpeg, int nth, double where, bool falseMarker, unsigned seed)
{
    const qsizetype start = jpegScan(jpeg, nth), end = jpegScanEnd(jpeg, nth);
    const qsizetype at = start + qsizetype((end - start) * where);
    QByteArray b = randomBytes(jpeg, at, 24, seed);
    for (qsizetype i = at; i < at + 24; ++i)
        if (uchar(b[i]) == 0xFF)
            b[i] = '\x7F'; // a false marker only where the case puts one
    if (falseMarker)
        b.replace(at + 8, 4, QByteArray("\xFF\xC4\x00\x40", 4));
    return b;
}

// ---- The table ------------------------------------------------------------------------------

struct Fixture
{
    QByteArray damaged;
    QImage original; // what the intact file decodes to
    bool png = false;
};

struct SalvageCase
{
    const char* name;
    std::function<Fixture()> make;
    int code;
    bool fullHeight = true;   // a success keeps the original's height (the lost rows shown missing)
    bool allRows = false;     // a success holds every row of the original
    bool readsOn = false;     // a success also keeps rows after the damage, which the lenient decoder loses
    // Rows just above the first the lenient decoder loses that may be left out: damaged data
    // decodes to noise for a while before anything shows it, and a row is kept only where nothing
    // of the damage can be in it. Every row above them is kept.
    int noiseRows = 0;
};

Fixture pngFixture(const std::function<QByteArray(const QByteArray&)>& damage, bool qtWriter = false)
{
    const QImage picture = photo(96, 80, 1);
    return {damage(qtWriter ? pngByQt(picture) : pngOneIdat(picture)), picture, true};
}

Fixture libpngFixture(const std::function<QByteArray(const QByteArray&)>& damage, bool interlaced, int filter = 0, int memLevel = 8)
{
    const QImage picture = photo(96, 80, 1);
    return {damage(pngByLibpng(picture, interlaced, filter, memLevel)), picture, true};
}

Fixture jpegFixture(const std::function<QByteArray(const QByteArray&)>& damage, bool progressive, int restartRows = 0,
                    const QImage& picture = photo(128, 128, 2), bool grey = false)
{
    const QByteArray intact = jpegOf(picture, progressive, restartRows, grey);
    const Rows rows = lenientJpeg(intact);
    QImage original(rows.width, rows.height, QImage::Format_RGB888);
    for (int y = 0; y < rows.height; ++y)
        std::copy(rows.rows[size_t(y)].begin(), rows.rows[size_t(y)].end(), original.scanLine(y));
    return {damage(intact), original, false};
}

QByteArray cutAt(const QByteArray& b, int percent)
{
    return b.left(b.size() * percent / 100);
}

class ImageSalvageTest : public ::testing::TestWithParam<SalvageCase>
{
};

TEST_P(ImageSalvageTest, KeepsEveryRowALenientDecoderGetsAndShowsTheRestAsMissing)
{
    const SalvageCase& c = GetParam();
    const Fixture f = c.make();
    ImageService s;
    ASSERT_TRUE(s.initialised);
    const QString source = s.userFile(f.png ? QStringLiteral("photo.png") : QStringLiteral("photo.jpg"));
    ASSERT_TRUE(writeFile(source, f.damaged));
    const QSet<QString> before = s.tree();

    const QString out = s.saveFile(f.png ? QStringLiteral("1Temp.png") : QStringLiteral("1TempJpg.jpeg"));
    ASSERT_EQ(s.call(kRepair, {source, out}), QJsonArray{c.code});

    EXPECT_EQ(readFile(source), f.damaged);
    const QSet<QString> added = s.tree() - before;
    if (c.code != 0) {
        EXPECT_TRUE(added.isEmpty()) << "a failed repair left " << added.values().join(' ').toStdString();
        return;
    }
    ASSERT_EQ(added.size(), 1);
    QFile file(s.root() + QLatin1Char('/') + *added.begin());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();

    // The result opens without a fault in a decoder that forgives nothing.
    bool failed = true;
    const Rows got = f.png ? decodePng(written, false, &failed) : lenientJpeg(written);
    if (f.png) {
        ASSERT_FALSE(failed) << "the result does not decode cleanly";
    } else {
        ASSERT_EQ(jpegWarnings(written), 0);
    }

    const Rows original = rowsOf(f.original);
    const Rows lenient = f.png ? decodePng(f.damaged, true) : lenientJpeg(f.damaged);
    ASSERT_EQ(got.width, original.width);
    ASSERT_EQ(int(got.rows.size()), got.height);
    if (c.fullHeight) {
        EXPECT_EQ(got.height, original.height);
    }
    // A lost pixel is empty in a PNG, flat grey in a JPEG.
    const auto isMissing = [&](const uchar* p) {
        const int luma = (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000;
        return f.png ? (p[0] == 0 && p[1] == 0 && p[2] == 0) : std::abs(luma - 128) <= 3;
    };
    std::vector<bool> showsLoss(size_t(got.height) + 1, false);
    for (int y = 0; y < got.height; ++y)
        for (int x = 0; x < got.width; ++x)
            if (isMissing(&got.rows[size_t(y)][size_t(x) * 3]) && got.rows[size_t(y)] != original.rows[size_t(y)])
                showsLoss[size_t(y)] = true;
    int lenientIntact = 0, kept = 0, firstLost = 0;
    while (firstLost < int(lenient.rows.size()) && firstLost < original.height
           && lenient.rows[size_t(firstLost)] == original.rows[size_t(firstLost)])
        ++firstLost;
    for (int y = 0; y < original.height; ++y) {
        const bool intact = y < int(lenient.rows.size()) && lenient.rows[size_t(y)] == original.rows[size_t(y)];
        const bool same = y < got.height && got.rows[size_t(y)] == original.rows[size_t(y)];
        lenientIntact += intact ? 1 : 0;
        kept += same ? 1 : 0;
        EXPECT_TRUE(same || !intact || y >= firstLost - c.noiseRows) << "row " << y << " is intact in the damaged file but not in the result";
        EXPECT_TRUE(same || !c.allRows) << "row " << y << " is not the original's";
        if (same || y >= got.height)
            continue;
        // Each pixel of a row that is not the original's is the original's or missing; a JPEG's
        // colour is shared between two rows, so the row beside a lost one blends the two.
        const bool besideLoss = !f.png && ((y > 0 && showsLoss[size_t(y - 1)]) || showsLoss[size_t(y + 1)]);
        const std::vector<uchar>& row = got.rows[size_t(y)];
        for (int x = 0; x < got.width && !besideLoss; ++x) {
            const uchar* p = &row[size_t(x) * 3];
            ASSERT_TRUE(isMissing(p) || std::equal(p, p + 3, &original.rows[size_t(y)][size_t(x) * 3]))
                << "row " << y << " pixel " << x << " is neither the original's nor missing";
        }
    }
    if (c.readsOn) {
        EXPECT_GT(kept, lenientIntact);
    }
    std::printf("[ rows     ] %s: %d of %d rows kept, the lenient decoder's intact rows %d\n", c.name, kept, original.height,
                lenientIntact);
}

Fixture noPicture()
{
    return {QByteArray(4096, '\0'), photo(8, 8, 0), false};
}

INSTANTIATE_TEST_SUITE_P(
    Damage, ImageSalvageTest,
    ::testing::Values(
        SalvageCase{"png_healthy", [] { return pngFixture([](const QByteArray& b) { return b; }); }, 0, true, true},
        SalvageCase{"png_one_idat_wrong_crc", [] { return pngFixture([](const QByteArray& b) { return wrongCrc(b, 0); }); }, 0, true, true},
        SalvageCase{"png_middle_idat_of_many_wrong_crc", [] { return pngFixture([](const QByteArray& b) { return wrongCrc(b, 1); }, true); },
                    0, true, true},
        SalvageCase{"png_one_byte_flipped_in_idat",
                    [] { return pngFixture([](QByteArray b) { b[chunkData(b, "IDAT") + 3000] ^= 0x24; return b; }); }, 0, true, true},
        SalvageCase{"png_bytes_overwritten_in_idat",
                    [] { return pngFixture([](const QByteArray& b) { return randomBytes(b, chunkData(b, "IDAT") + 6000, 16, 3); }); }, 0, true,
                    false, false, 17},
        // Damage within the first few rows of a picture stored in one IDAT chunk: its noise may
        // begin in any of the rows before its code breaks, so none of them is sure.
        SalvageCase{"png_bytes_overwritten_early_in_idat",
                    [] { return pngFixture([](const QByteArray& b) { return randomBytes(b, chunkData(b, "IDAT") + 900, 16, 4); }); }, -2},
        SalvageCase{"png_cut_at_70_percent", [] { return pngFixture([](const QByteArray& b) { return cutAt(b, 70); }); }, 0},
        // Rows filtered on their own (None) come back after the damage from the next deflate
        // block on; rows filtered against the row above (libpng's own choice for a photo) hang on
        // the lost ones and stay lost.
        SalvageCase{"png_unfiltered_bytes_overwritten_reads_on_after_the_damage",
                    [] { return libpngFixture([](const QByteArray& b) { return randomBytes(b, chunkData(b, "IDAT") + 4400, 16, 5); }, false, PNG_FILTER_NONE, 4); },
                    0, true, false, true, 17},
        SalvageCase{"png_sub_filtered_bytes_overwritten_reads_on_after_the_damage",
                    [] { return libpngFixture([](const QByteArray& b) { return randomBytes(b, chunkData(b, "IDAT") + 7000, 16, 5); }, false, PNG_FILTER_SUB, 4); },
                    0, true, false, true, 17},
        SalvageCase{"png_libpng_filters_bytes_overwritten",
                    [] { return libpngFixture([](const QByteArray& b) { return randomBytes(b, chunkData(b, "IDAT") + 4400, 16, 5); }, false, 0, 4); }, 0,
                    true, false, false, 17},
        // Noise that passes a few row starts as filter types before one shows it: none of its
        // rows is kept (the row above the first bad filter type used to be guessed at by how
        // noisy it looked, and noise that looked like the picture was kept).
        SalvageCase{"png_libpng_filters_noise_passes_row_starts",
                    [] { return libpngFixture([](const QByteArray& b) { return randomBytes(b, chunkData(b, "IDAT") + 8106, 40, 1); }, false, 0, 8); },
                    0, true, false, false, 17},
        SalvageCase{"png_sub_filtered_noise_passes_row_starts",
                    [] { return libpngFixture([](const QByteArray& b) { return randomBytes(b, chunkData(b, "IDAT", 1) + 779, 40, 2); }, false, PNG_FILTER_SUB, 8); },
                    0, true, false, false, 17},
        // The damaged chunk's end, where its CRC says the damage ends, is where the block's codes
        // are read again, before the next block begins.
        SalvageCase{"png_unfiltered_bytes_overwritten_reads_on_where_the_damaged_chunk_ends",
                    [] { return libpngFixture([](const QByteArray& b) { return randomBytes(b, chunkData(b, "IDAT") + 4402, 8, 1); }, false, PNG_FILTER_NONE, 5); },
                    0, true, false, true, 17},
        SalvageCase{"png_interlaced_wrong_crc", [] { return libpngFixture([](const QByteArray& b) { return wrongCrc(b, 0); }, true); }, 0, true, true},
        SalvageCase{"png_interlaced_bytes_overwritten_in_last_pass",
                    [] { return libpngFixture([](const QByteArray& b) { return randomBytes(b, chunkData(b, "IDAT", 1) + 2000, 16, 2); }, true); }, 0,
                    true, false, false, 34},
        // Noise in the last pass that falls back into step a few bytes off: the misplaced filter
        // bytes of a smooth picture's Sub rows pass as filter types for many rows.
        SalvageCase{"png_interlaced_sub_filtered_noise_falls_into_step_shifted",
                    [] { return libpngFixture([](const QByteArray& b) { return randomBytes(b, chunkData(b, "IDAT", 1) + 2345, 40, 3); }, true, PNG_FILTER_SUB, 8); },
                    0, true, false, false, 34},
        SalvageCase{"png_interlaced_cut_at_60_percent", [] { return libpngFixture([](const QByteArray& b) { return cutAt(b, 60); }, true); }, 0},
        SalvageCase{"jpeg_baseline_healthy", [] { return jpegFixture([](const QByteArray& b) { return b; }, false); }, 0, true, true},
        SalvageCase{"jpeg_progressive_healthy", [] { return jpegFixture([](const QByteArray& b) { return b; }, true); }, 0, true, true},
        SalvageCase{"jpeg_sharp_edged_drawing_healthy",
                    [] { return jpegFixture([](const QByteArray& b) { return b; }, false, 0, squares(128, 128)); }, 0, true, true},
        SalvageCase{"jpeg_restarts_healthy", [] { return jpegFixture([](const QByteArray& b) { return b; }, false, 1); }, 0, true, true},
        SalvageCase{"jpeg_baseline_random_bytes_in_scan",
                    [] { return jpegFixture([](const QByteArray& b) { return damageScan(b, 0, 0.55, false, 13); }, false); }, 0, false},
        SalvageCase{"jpeg_baseline_false_marker_in_scan",
                    [] { return jpegFixture([](const QByteArray& b) { return damageScan(b, 0, 0.4, true, 6); }, false); }, 0, false},
        SalvageCase{"jpeg_restarts_random_bytes_in_scan",
                    [] { return jpegFixture([](const QByteArray& b) { return damageScan(b, 0, 0.5, false, 7); }, false, 1); }, 0},
        // The first interval lost: every later one still decodes, so the picture is kept with its
        // first row of units grey.
        SalvageCase{"jpeg_restarts_random_bytes_in_first_interval",
                    [] { return jpegFixture([](const QByteArray& b) { return damageScan(b, 0, 0.01, false, 40); }, false, 1); }, 0},
        SalvageCase{"jpeg_colour_drawing_restarts_random_bytes_in_first_interval",
                    [] { return jpegFixture([](const QByteArray& b) { return damageScan(b, 0, 0.01, false, 40); }, false, 1, drawing(160, 120, 40)); },
                    0},
        // Damage the decoder falls back into step after within its interval, without a fault: the
        // rest of the interval stands off the rows above and below by one DC offset.
        SalvageCase{"jpeg_restarts_random_bytes_read_without_a_fault",
                    [] { return jpegFixture([](const QByteArray& b) { return damageScan(b, 0, 0.17, false, 66); }, false, 1); }, 0},
        SalvageCase{"jpeg_restarts_false_marker_in_scan",
                    [] { return jpegFixture([](const QByteArray& b) { return damageScan(b, 0, 0.3, true, 8); }, false, 1); }, 0},
        SalvageCase{"jpeg_progressive_random_bytes_in_last_scan",
                    [] { return jpegFixture([](const QByteArray& b) { return damageScan(b, 9, 0.5, false, 9); }, true); }, 0, false},
        SalvageCase{"jpeg_progressive_false_marker_in_first_ac_scan",
                    [] { return jpegFixture([](const QByteArray& b) { return damageScan(b, 1, 0.6, true, 10); }, true); }, 0, false},
        SalvageCase{"jpeg_baseline_cut_at_70_percent", [] { return jpegFixture([](const QByteArray& b) { return cutAt(b, 70); }, false); }, 0,
                    false},
        SalvageCase{"jpeg_drawing_healthy",
                    [] { return jpegFixture([](const QByteArray& b) { return b; }, false, 0, drawing(160, 120, 1), true); }, 0, true, true},
        SalvageCase{"jpeg_progressive_drawing_healthy",
                    [] { return jpegFixture([](const QByteArray& b) { return b; }, true, 0, drawing(160, 120, 2)); }, 0, true, true},
        SalvageCase{"jpeg_drawing_random_bytes_in_scan",
                    [] { return jpegFixture([](const QByteArray& b) { return damageScan(b, 0, 0.6, false, 21); }, false, 0, drawing(160, 120, 3), true); },
                    0, false},
        SalvageCase{"jpeg_colour_drawing_random_bytes_in_scan",
                    [] { return jpegFixture([](const QByteArray& b) { return damageScan(b, 0, 0.5, false, 22); }, false, 0, drawing(160, 120, 4)); },
                    0, false},
        SalvageCase{"jpeg_drawing_restarts_random_bytes_in_scan",
                    [] { return jpegFixture([](const QByteArray& b) { return damageScan(b, 0, 0.5, false, 23); }, false, 1, drawing(160, 120, 5), true); },
                    0},
        SalvageCase{"jpeg_progressive_drawing_random_bytes_in_first_scan",
                    [] { return jpegFixture([](const QByteArray& b) { return damageScan(b, 0, 0.5, false, 24); }, true, 0, drawing(160, 120, 6), true); },
                    0},
        SalvageCase{"no_picture_at_all", noPicture, -1}),
    [](const ::testing::TestParamInfo<SalvageCase>& info) { return std::string(info.param.name); });

// The damaged drawing of the table is damage libjpeg decodes without a single warning: found from
// the picture alone.
TEST(ImageSalvageFixtureTest, TheDamagedDrawingDecodesWithoutAWarning)
{
    const QByteArray intact = jpegOf(drawing(160, 120, 3), false, 0, true);
    const QByteArray damaged = damageScan(intact, 0, 0.6, false, 21);
    EXPECT_NE(lenientJpeg(damaged).rows, lenientJpeg(intact).rows);
    EXPECT_EQ(jpegWarnings(damaged), 0);
}

TEST(ImageSalvageFixtureTest, TheRestartFileDamagedWithoutAFaultDecodesWithoutAWarning)
{
    const QByteArray intact = jpegOf(photo(128, 128, 2), false, 1);
    const QByteArray damaged = damageScan(intact, 0, 0.17, false, 66);
    EXPECT_NE(lenientJpeg(damaged).rows, lenientJpeg(intact).rows);
    EXPECT_EQ(jpegWarnings(damaged), 0);
}

// Advanced repair blames the sample only when it was the reason.
TEST(ImageSalvageReasonTest, AFileWithoutAPictureIsNothingRecoveredWhateverTheSample)
{
    ImageService s;
    ASSERT_TRUE(s.initialised);
    const QString sample = s.userFile(QStringLiteral("sample.jpg"));
    ASSERT_TRUE(writeFile(sample, jpegOf(photo(128, 128, 3), false, 0)));
    std::mt19937 random(11);
    QByteArray noise(4096, '\0');
    for (char& b : noise)
        b = char(random() & 0xFF);
    for (const auto& [name, bytes] : {std::pair{"zeros.jpg", QByteArray(4096, '\0')}, std::pair{"noise.jpg", noise},
                                      std::pair{"text.jpg", QByteArray("no picture here\n").repeated(200)}}) {
        const QString source = s.userFile(QString::fromLatin1(name));
        ASSERT_TRUE(writeFile(source, bytes));
        const QSet<QString> before = s.tree();
        EXPECT_EQ(s.call(kAdvanced, {source, sample, s.saveFile(QStringLiteral("1Temp.jpg"))}), QJsonArray{-2}) << name;
        EXPECT_TRUE((s.tree() - before).isEmpty()) << name;
    }
}

} // namespace
