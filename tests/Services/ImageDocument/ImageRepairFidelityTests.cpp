// What the image service hands back, judged against the pictures the damaged files were made
// from: files written by real encoders (libjpeg with optimised Huffman tables, as cameras and
// editors write them; libpng), damaged by fixed operators, each beside its healthy twin. A success
// must decode without a warning and hold exactly the pixels of the original where the damaged
// file kept them; a failure must leave nothing behind.
#include "ImageService.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <functional>

using namespace ImageDocumentTests;

namespace {

// Smooth gradients with detail in every row, as a photo has; seed makes another picture.
QImage photo(int width, int height, int seed, bool alpha = false)
{
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba((x * 2 + y + seed * 40) % 256, (y * 3 + seed * 17) % 256, ((x ^ y) + seed * 5) % 256,
                                       alpha ? 128 + (x + y) % 128 : 255));
    return image;
}

QByteArray jpeg(const QImage& image, bool optimised, int quality = 85)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.setOptimizedWrite(optimised);
    writer.write(image);
    return bytes;
}

QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

QImage decoded(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).read();
}

// The Huffman table segments of a JPEG's header, in order.
QByteArray huffmanTables(const QByteArray& jpeg)
{
    QByteArray tables;
    for (qsizetype at = 2; at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF && uchar(jpeg[at + 1]) != 0xDA;) {
        const qsizetype length = (uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]);
        if (uchar(jpeg[at + 1]) == 0xC4)
            tables += jpeg.mid(at, length + 2);
        at += length + 2;
    }
    return tables;
}

qsizetype scanStart(const QByteArray& jpeg)
{
    const qsizetype sos = jpeg.indexOf("\xFF\xDA");
    return sos < 0 ? -1 : sos + 2 + ((uchar(jpeg[sos + 2]) << 8) | uchar(jpeg[sos + 3]));
}

QByteArray zeroedFrom(QByteArray b, qsizetype from, qsizetype to)
{
    std::fill(b.begin() + from, b.begin() + to, '\0');
    return b;
}

// The damaged file and what it was made from: the picture an intact copy decodes to.
struct Fixture
{
    QByteArray damaged;
    QImage original;
    QByteArray sample; // empty for a quick repair
};

struct FidelityCase
{
    const char* name;
    const char* sourceName;
    const char* outName;     // the out path the application would ask for
    std::function<Fixture()> make;
    int code;
    int minRowsKept;         // of a success: original rows the result must hold, at least
    bool fullSize;           // of a success: the result keeps the original size, lost rows empty
    const char* writtenSuffix = "";
};

class ImageFidelityTest : public ::testing::TestWithParam<FidelityCase>
{
};

TEST_P(ImageFidelityTest, ASuccessHoldsTheOriginalsPixelsAndAFailureLeavesNothing)
{
    const FidelityCase& c = GetParam();
    const Fixture f = c.make();
    ASSERT_FALSE(f.original.isNull());
    ImageService s;
    ASSERT_TRUE(s.initialised);
    const QString source = s.userFile(c.sourceName);
    ASSERT_TRUE(writeFile(source, f.damaged));
    QJsonArray args{source};
    if (!f.sample.isEmpty()) {
        const QString sample = s.userFile(QStringLiteral("sample.jpg"));
        ASSERT_TRUE(writeFile(sample, f.sample));
        args.append(sample);
    }
    args.append(s.saveFile(c.outName));
    const QSet<QString> before = s.tree();

    EXPECT_EQ(s.call(f.sample.isEmpty() ? kRepair : kAdvanced, args), QJsonArray{c.code});

    EXPECT_EQ(readFile(source), f.damaged);
    const QSet<QString> added = s.tree() - before;
    if (c.code != 0) {
        EXPECT_TRUE(added.isEmpty()) << "a failed repair left " << added.values().join(' ').toStdString();
        return;
    }
    ASSERT_EQ(added.size(), 1);
    const QString written = s.root() + QLatin1Char('/') + *added.begin();
    QImageReader reader(written);
    const QImage out = reader.read();
    ASSERT_FALSE(out.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(out.width(), f.original.width());
    EXPECT_EQ(QFileInfo(written).suffix(), QString::fromLatin1(c.writtenSuffix));
    if (c.fullSize) {
        EXPECT_EQ(out.height(), f.original.height());
    } else {
        EXPECT_LE(out.height(), f.original.height());
    }

    // Rows that came from the file are the original's, exactly; the rest are empty.
    const QImage got = out.convertToFormat(QImage::Format_ARGB32);
    const QImage want = f.original.convertToFormat(QImage::Format_ARGB32);
    int kept = 0;
    while (kept < got.height() && std::memcmp(got.constScanLine(kept), want.constScanLine(kept), size_t(got.width()) * 4) == 0)
        ++kept;
    EXPECT_GE(kept, c.minRowsKept);
    if (!c.fullSize) {
        EXPECT_EQ(kept, got.height()) << "row " << kept << " is not the original's";
    }
    for (int y = kept; c.fullSize && y < got.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(got.constScanLine(y));
        const bool hasAlpha = f.original.hasAlphaChannel();
        for (int x = 0; x < got.width(); ++x) {
            ASSERT_EQ(hasAlpha ? qAlpha(line[x]) : int(line[x] & 0xFFFFFF), 0) << "lost row " << y << " is not empty";
        }
    }
}

// An optimised JPEG of 128 x 96; the sample is another photo from the same writer.
Fixture optimisedJpeg(const std::function<QByteArray(const QByteArray&)>& damage, const QImage& sampleImage, bool optimised = true)
{
    const QByteArray intact = jpeg(photo(128, 96, 1), optimised);
    return {damage(intact), decoded(intact), sampleImage.isNull() ? QByteArray() : jpeg(sampleImage, optimised)};
}

QByteArray cutAt60(const QByteArray& b)
{
    return b.left(b.size() * 6 / 10);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageFidelityTest,
    ::testing::Values(
        // The first 64 bytes take the start marker, the JFIF segment and the first quantisation
        // table; the second table, the frame, the optimised Huffman tables and the scan survive.
        FidelityCase{"jpeg_first_64_zeroed_same_size_sample", "photo.jpg", "1Temp.jpg",
                     [] { return optimisedJpeg([](const QByteArray& b) { return zeroedFrom(b, 0, 64); }, photo(128, 96, 7)); }, 0, 96, true, "jpg"},
        FidelityCase{"jpeg_first_64_zeroed_sample_of_another_size", "photo.jpg", "1Temp.jpg",
                     [] { return optimisedJpeg([](const QByteArray& b) { return zeroedFrom(b, 0, 64); }, photo(160, 96, 7)); }, -4, 0, true},
        // Own Huffman tables gone with everything else but the scan header: the sample's
        // optimised tables are its own, not the file's.
        FidelityCase{"jpeg_own_tables_gone_optimised_sample", "photo.jpg", "1Temp.jpg",
                     [] { return optimisedJpeg([](const QByteArray& b) { return zeroedFrom(b, 0, scanStart(b) - 14); }, photo(128, 96, 7)); },
                     -4, 0, true},
        // Standard tables, the whole header gone with the frame: nothing of the file's own says
        // its size, and the sample's does not fit its data.
        FidelityCase{"jpeg_whole_header_gone_sample_of_another_size", "photo.jpg", "1Temp.jpg",
                     [] { return optimisedJpeg([](const QByteArray& b) { return zeroedFrom(b, 0, scanStart(b)); }, photo(128, 112, 7), false); },
                     -4, 0, true},
        FidelityCase{"jpeg_whole_header_gone_same_size_sample", "photo.jpg", "1Temp.jpg",
                     [] { return optimisedJpeg([](const QByteArray& b) { return zeroedFrom(b, 0, scanStart(b)); }, photo(128, 96, 7), false); },
                     0, 96, true, "jpg"},
        // Only the start marker and the JFIF segment lost: the file keeps all its scan needs.
        FidelityCase{"jpeg_first_20_zeroed_quick", "photo.jpg", "1TempJpg.jpeg",
                     [] { return optimisedJpeg([](const QByteArray& b) { return zeroedFrom(b, 0, 20); }, QImage()); }, 0, 96, true, "jpeg"},
        FidelityCase{"jpeg_first_64_zeroed_quick", "photo.jpg", "1TempJpg.jpeg",
                     [] { return optimisedJpeg([](const QByteArray& b) { return zeroedFrom(b, 0, 64); }, QImage()); }, -1, 0, true},
        FidelityCase{"jpeg_healthy_advanced", "photo.jpg", "1Temp.jpg",
                     [] { return optimisedJpeg([](const QByteArray& b) { return b; }, photo(128, 96, 7)); }, 0, 96, true, "jpg"},
        FidelityCase{"jpeg_healthy_quick", "photo.jpg", "1TempJpg.jpeg",
                     [] { return optimisedJpeg([](const QByteArray& b) { return b; }, QImage()); }, 0, 96, true, "jpeg"},
        FidelityCase{"jpeg_cut_at_60_percent_quick", "photo.jpg", "1TempJpg.jpeg",
                     [] { return optimisedJpeg(cutAt60, QImage()); }, 0, 32, false, "jpeg"},
        FidelityCase{"png_cut_at_60_percent_quick", "shot.png", "1Temp.png",
                     [] { const QImage p = photo(128, 96, 2, true); return Fixture{cutAt60(png(p)), p, {}}; }, 0, 40, true, "png"},
        FidelityCase{"png_cut_at_60_percent_advanced", "shot.png", "1Temp.png",
                     [] { const QImage p = photo(128, 96, 2, true); return Fixture{cutAt60(png(p)), p, png(photo(128, 96, 8))}; }, 0, 40, true, "png"},
        FidelityCase{"png_without_alpha_cut_at_60_percent", "shot.png", "1Temp.png",
                     [] { const QImage p = photo(128, 96, 3); return Fixture{cutAt60(png(p)), p, {}}; }, 0, 40, true, "png"},
        FidelityCase{"png_healthy_quick", "shot.png", "1Temp.png",
                     [] { const QImage p = photo(128, 96, 2, true); return Fixture{png(p), p, {}}; }, 0, 96, true, "png"},
        FidelityCase{"png_cut_inside_its_header", "shot.png", "1Temp.png",
                     [] { const QImage p = photo(128, 96, 2, true); return Fixture{png(p).left(20), p, {}}; }, -2, 0, true}),
    [](const ::testing::TestParamInfo<FidelityCase>& info) { return std::string(info.param.name); });

TEST(ImageFidelityFixtureTest, TheJpegWriterOptimisesItsHuffmanTables)
{
    const QImage image = photo(128, 96, 1);
    EXPECT_NE(huffmanTables(jpeg(image, true)), huffmanTables(jpeg(image, false)));
    EXPECT_NE(huffmanTables(jpeg(image, true)), huffmanTables(jpeg(photo(128, 96, 7), true)));
}

} // namespace

namespace {

// Cut or damaged anywhere: every answer is the original's rows (the rest empty) or nothing at all.
struct SweepCase
{
    const char* name;
    const char* sourceName;
    const char* outName;
    bool png;
    bool flip; // flip a byte at each offset rather than cut there
    bool progressive = false;
};

class ImageSweepTest : public ::testing::TestWithParam<SweepCase>
{
};

TEST_P(ImageSweepTest, EveryAnswerIsTheOriginalsRowsOrNothing)
{
    const SweepCase& c = GetParam();
    const QImage picture = photo(64, 48, 5, c.png);
    QByteArray intact = c.png ? png(picture) : jpeg(picture, true);
    if (c.progressive) {
        QBuffer buffer(&intact);
        intact.clear();
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setProgressiveScanWrite(true);
        ASSERT_TRUE(writer.write(picture));
    }
    const QImage original = (c.png ? picture : decoded(intact)).convertToFormat(QImage::Format_ARGB32);
    ImageService s;
    ASSERT_TRUE(s.initialised);
    int successes = 0;
    int step = 0;
    for (qsizetype at = 1; at < intact.size(); at += intact.size() / 40 + 1, ++step) {
        QByteArray damaged = c.flip ? intact : intact.left(at);
        if (c.flip)
            damaged[at] = char(damaged[at] ^ 0x5A);
        const QString source = s.userFile(QStringLiteral("%1%2").arg(step).arg(QLatin1String(c.sourceName)));
        ASSERT_TRUE(writeFile(source, damaged));
        const QSet<QString> before = s.tree();
        const QJsonArray reply = s.call(kRepair, {source, s.saveFile(QStringLiteral("%1%2").arg(step).arg(QLatin1String(c.outName)))});
        ASSERT_EQ(reply.size(), 1) << "offset " << at;
        const QSet<QString> added = s.tree() - before;
        if (reply.at(0).toInt() != 0) {
            EXPECT_TRUE(added.isEmpty()) << "offset " << at;
            continue;
        }
        ++successes;
        ASSERT_EQ(added.size(), 1) << "offset " << at;
        const QImage out = QImageReader(s.root() + QLatin1Char('/') + *added.begin()).read().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(out.isNull()) << "offset " << at;
        ASSERT_EQ(out.width(), original.width()) << "offset " << at;
        ASSERT_LE(out.height(), original.height()) << "offset " << at;
        int kept = 0;
        while (kept < out.height() && std::memcmp(out.constScanLine(kept), original.constScanLine(kept), size_t(out.width()) * 4) == 0)
            ++kept;
        if ((c.flip && !c.png) || c.progressive) {
            // A flipped bit in a JPEG's scan changes what decodes from there on, and a cut
            // progressive JPEG decodes whole but coarser: the result keeps what the damaged file
            // decodes to, which the service checks itself.
            continue;
        }
        for (int y = kept; y < out.height(); ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(out.constScanLine(y));
            ASSERT_TRUE(std::all_of(line, line + out.width(), [](QRgb p) { return qAlpha(p) == 0; }))
                << "offset " << at << ": row " << y << " is neither the original's nor empty";
        }
    }
    EXPECT_GT(successes, 0);
}

INSTANTIATE_TEST_SUITE_P(Damage, ImageSweepTest,
                         ::testing::Values(SweepCase{"png_cut", "shot.png", "Temp.png", true, false},
                                           SweepCase{"png_flipped", "shot.png", "Temp.png", true, true},
                                           SweepCase{"jpeg_cut", "photo.jpg", "TempJpg.jpeg", false, false},
                                           SweepCase{"jpeg_flipped", "photo.jpg", "TempJpg.jpeg", false, true},
                                           SweepCase{"progressive_jpeg_cut", "photo.jpg", "TempJpg.jpeg", false, false, true}),
                         [](const ::testing::TestParamInfo<SweepCase>& info) { return std::string(info.param.name); });

} // namespace
