// The image service executable on pictures made here and damaged deterministically.
#include "ImageService.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <sys/stat.h>

using namespace ImageDocumentTests;

namespace {

// Each selector is sent as the request's method name, with one path as its argument and one
// boolean expected back. Despite its name, this one is also asked about PNG files below.
const QString kCorrupted = QStringLiteral("isJpegFileCorrupted:withReply:");
const QString kBlackAndWhite = QStringLiteral("isBlackAndWhiteImage:withReply:");

// A picture with detail in every row, so no row of it is plain mid-grey.
QImage picture(int width, int height, int seed)
{
    // The colours depend only on position and seed, so a test can rebuild the same picture later
    // and compare. Pixel (0, 0) with seed 1 is (31, 17, 1). RGB32 carries no alpha that an encoder
    // would have to store or drop.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 7 + seed * 31) % 256, (y * 5 + seed * 17) % 256, ((x + y) * 3 + seed) % 256));
    return image;
}

// The writer fills the byte array through the buffer, so no file is involved. With the same
// format, size and quality, two JPEGs get the same tables, which the advanced repair tests rely
// on.
QByteArray encoded(const QImage& image, const char* format, int quality = 90)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

// Gives a null image when the file cannot be decoded; the tests use that as their measure of a
// readable result. The optional format is what the reader recognised, so it shows which kind of
// file was really written.
QImage read(const QString& path, QByteArray* format = nullptr)
{
    QImageReader reader(path);
    if (format)
        *format = reader.format();
    return reader.read();
}

// Offset of the first byte of compressed picture data, or -1 without a start-of-scan marker. The
// two bytes after the marker are a big-endian length that counts itself: for three colour
// components it is 12, so the result is the marker's offset + 2 + 12. The casts keep a byte above
// 127 from turning negative.
qsizetype scanStart(const QByteArray& jpeg)
{
    const qsizetype sos = jpeg.indexOf("\xFF\xDA");
    return sos < 0 ? -1 : sos + 2 + ((uchar(jpeg[sos + 2]) << 8) | uchar(jpeg[sos + 3]));
}

struct QuickCase
{
    const char* name;
    const char* sourceName;
    // A function rather than the bytes themselves, so a picture is encoded when its case runs and
    // not when the cases are registered.
    std::function<QByteArray()> bytes;
    const char* outName;       // in the save folder
    int code;
    const char* writtenName;   // what must appear in the save folder; nullptr for nothing
    QByteArray writtenFormat;
    int height;                // expected height of what was written; 0: less than the source's 96
};

class ImageQuickRepairTest : public ::testing::TestWithParam<QuickCase>
{
};

TEST_P(ImageQuickRepairTest, WritesWhatDecodesAndNothingElse)
{
    const QuickCase& c = GetParam();
    ImageService s;
    ASSERT_TRUE(s.initialised);
    const QString source = s.userFile(c.sourceName);
    ASSERT_TRUE(writeFile(source, c.bytes()));
    const QByteArray before = digest(source);
    // Taken after the source is written, so the source belongs to both listings and only what the
    // service adds shows up.
    const QSet<QString> treeBefore = s.tree();

    // The reply is compared as a whole array. A service that dies or stays silent gives an empty
    // array, which differs from each expected code.
    EXPECT_EQ(s.call(kRepair, {source, s.saveFile(c.outName)}), QJsonArray{c.code});

    EXPECT_EQ(digest(source), before);
    // The listing covers the temporary folder as well, so a leftover working file fails the case
    // just as a stray output would. Comparing whole sets catches both missing and extra entries.
    QSet<QString> expected = treeBefore;
    if (c.writtenName)
        expected.insert(QStringLiteral("ImageRepairDataTmp/") + c.writtenName);
    EXPECT_EQ(s.tree(), expected);
    if (!c.writtenName)
        return;
    QByteArray format;
    const QImage out = read(s.saveFile(c.writtenName), &format);
    ASSERT_FALSE(out.isNull());
    EXPECT_EQ(format, c.writtenFormat);
    EXPECT_EQ(out.width(), 128);
    // Only the truncated photo has height 0. How many rows survive the cut depends on the encoder,
    // so a range is checked instead of a number.
    if (c.height > 0) {
        EXPECT_EQ(out.height(), c.height);
    } else {
        // The upper part: the photo's own rows, none of the grey filler after the cut.
        EXPECT_GT(out.height(), 16);
        EXPECT_LT(out.height(), 96);
        // Must use the same size and seed as jpeg(), since that is the picture the truncated
        // source was made from.
        const QImage original = picture(128, 96, 1);
        qint64 difference = 0;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) {
                const QRgb a = out.pixel(x, y), b = original.pixel(x, y);
                difference += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
            }
        // JPEG is lossy, so the rows are compared by their mean difference per channel. With 64
        // rows there are 128 * 64 * 3 = 24576 channel values, and their differences must add up to
        // less than 196608.
        EXPECT_LT(difference / (qint64(out.width()) * out.height() * 3), 8);
    }
}

QByteArray jpeg()
{
    return encoded(picture(128, 96, 1), "jpeg");
}

// The HEIC and ARW cases hold the bytes of a healthy JPEG, so their refusal can only come from the
// name; the SVG named .jpg shows that content counts too. The cut right after the header leaves
// valid tables but no picture data. The noise takes values 0 to 250 only, so it has no 0xFF byte
// and thus no JPEG marker.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageQuickRepairTest,
    ::testing::Values(
        QuickCase{"truncated_jpeg", "photo.jpg", [] { const QByteArray j = jpeg(); return j.left(j.size() * 6 / 10); },
                  "1TempJpg.jpeg", 0, "1TempJpg.jpeg", "jpeg", 0},
        QuickCase{"intact_jpeg", "photo.JPG", jpeg, "1TempJpg.jpeg", 0, "1TempJpg.jpeg", "jpeg", 96},
        QuickCase{"png", "shot.png", [] { return encoded(picture(128, 96, 2), "png"); }, "1Temp.png", 0, "1Temp.png", "png", 96},
        QuickCase{"webp", "pic.webp", [] { return encoded(picture(128, 96, 3), "webp"); }, "1Temp.webp", 0, "1Temp.webp", "webp", 96},
        QuickCase{"svg_refused", "logo.svg",
                  [] { return QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='128' height='96'><rect width='9' height='9'/></svg>"); },
                  "1Temp.svg", -1, nullptr, {}, 0},
        QuickCase{"svg_content_named_jpg", "logo.jpg",
                  [] { return QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='128' height='96'><rect width='9' height='9'/></svg>"); },
                  "1TempJpg.jpeg", -1, nullptr, {}, 0},
        QuickCase{"heic_refused", "phone.heic", jpeg, "1Temp.heic", -1, nullptr, {}, 0},
        QuickCase{"arw_refused", "camera.arw", jpeg, "1Temp.arw", -1, nullptr, {}, 0},
        QuickCase{"cut_inside_header", "photo.jpg", [] { return jpeg().left(100); }, "1TempJpg.jpeg", -1, nullptr, {}, 0},
        QuickCase{"cut_right_after_header", "photo.jpg", [] { const QByteArray j = jpeg(); return j.left(scanStart(j)); },
                  "1TempJpg.jpeg", -1, nullptr, {}, 0},
        QuickCase{"noise", "photo.jpg", [] { QByteArray b(4096, '\0'); for (int i = 0; i < b.size(); ++i) b[i] = char((i * 131 + 7) % 251); return b; },
                  "1TempJpg.jpeg", -1, nullptr, {}, 0},
        QuickCase{"empty", "photo.jpg", [] { return QByteArray(); }, "1TempJpg.jpeg", -1, nullptr, {}, 0}),
    [](const ::testing::TestParamInfo<QuickCase>& info) { return std::string(info.param.name); });

TEST(ImageRepairServiceTest, AHealthyGifComesBackAsTheSameGif)
{
    ImageService s;
    ASSERT_TRUE(s.initialised);
    // Qt reads GIF but has no GIF writer; the GIF is kept as written, never flattened to a PNG.
    const QByteArray gif = QByteArray::fromBase64("R0lGODlhAgACAPAAAP8AAAAA/yH5BAAAAAAALAAAAAACAAIAAAIChFEAOw==");
    const QString source = s.userFile("anim.gif");
    ASSERT_TRUE(writeFile(source, gif));
    // Makes sure the reader accepts the GIF to begin with, so that a later failure points at the
    // service.
    ASSERT_FALSE(read(source).isNull());
    EXPECT_EQ(s.call(kRepair, {source, s.saveFile("7Temp.gif")}), QJsonArray{0});
    QByteArray format;
    EXPECT_FALSE(read(s.saveFile("7Temp.gif"), &format).isNull());
    EXPECT_EQ(format, "gif");
    // Equal bytes are a stronger demand than equal format: a re-encoded GIF would pass the checks
    // above and fail here.
    EXPECT_EQ(readFile(s.saveFile("7Temp.gif")), gif);
    EXPECT_FALSE(QFile::exists(s.saveFile("7Temp.png")));
}

TEST(ImageRepairServiceTest, NeverWritesOverAnExistingFile)
{
    ImageService s;
    ASSERT_TRUE(s.initialised);
    const QString source = s.userFile("photo.jpg");
    ASSERT_TRUE(writeFile(source, jpeg()));
    const QString out = s.saveFile("1TempJpg.jpeg");
    ASSERT_TRUE(writeFile(out, "someone else's file"));
    EXPECT_EQ(s.call(kRepair, {source, out}), QJsonArray{-3});
    EXPECT_EQ(readFile(out), "someone else's file");
    // Nor over the source itself.
    const QByteArray before = digest(source);
    // With the source as its own output path, the existing-file rule has to protect the user's
    // only copy.
    EXPECT_EQ(s.call(kRepair, {source, source}), QJsonArray{-3});
    EXPECT_EQ(digest(source), before);
    // Hidden entries are included because a refused repair must not leave a working file under a
    // dot name either.
    EXPECT_TRUE(QDir(s.temporaryFolder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST(ImageRepairServiceTest, APhotoThatMayNotBeReadIsToldApart)
{
    // Permission bits do not stop root, so the repair would succeed and the expected code would
    // never appear.
    if (::geteuid() == 0)
        GTEST_SKIP() << "every file is readable to root";
    ImageService s;
    ASSERT_TRUE(s.initialised);
    const QString source = s.userFile("locked.jpg");
    ASSERT_TRUE(writeFile(source, jpeg()));
    // Removing all permission bits does not hinder the cleanup, since deleting a file needs rights
    // on its folder, not on the file.
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0), 0);
    const QSet<QString> before = s.tree();
    EXPECT_EQ(s.call(kRepair, {source, s.saveFile("1TempJpg.jpeg")}), QJsonArray{-5});
    EXPECT_EQ(s.tree(), before);
}

TEST(ImageRepairServiceTest, AFifoIsRefusedWithoutBlocking)
{
    ImageService s;
    ASSERT_TRUE(s.initialised);
    const QString fifo = s.userFile("pipe.jpg");
    // Opening a FIFO for reading normally waits for a writer, and none comes here. A service that
    // blocked would run into the answer limit and return an empty array instead of -1.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(s.call(kRepair, {fifo, s.saveFile("1TempJpg.jpeg")}), QJsonArray{-1});
    // False here does not mean the file is healthy: a path that cannot be judged is not reported
    // as corrupted, as with the missing file in the corruption test.
    EXPECT_EQ(s.call(kCorrupted, {fifo}), QJsonArray{false});
}

// Advanced repair: a photo whose header was destroyed, rebuilt with the header of another photo of
// the same size from the same encoder.
struct HeaderDamage
{
    const char* name;
    // Changes the bytes in place and keeps their number, so the scan data stays intact at its old
    // offset.
    std::function<void(QByteArray&)> damage;
};

class ImageAdvancedRepairTest : public ::testing::TestWithParam<HeaderDamage>
{
};

TEST_P(ImageAdvancedRepairTest, TakesTheSamplesHeaderAndKeepsTheScan)
{
    ImageService s;
    ASSERT_TRUE(s.initialised);
    // The sample below has another seed. Its scan therefore differs, and a service that merely
    // copied the sample could not produce the bytes expected here.
    const QByteArray intact = encoded(picture(128, 96, 4), "jpeg");
    QByteArray damaged = intact;
    GetParam().damage(damaged);
    const QString source = s.userFile("broken.jpg");
    const QString sample = s.userFile("sample.JPG");
    ASSERT_TRUE(writeFile(source, damaged));
    ASSERT_TRUE(writeFile(sample, encoded(picture(128, 96, 9), "jpeg")));
    // If the reader could still decode the damaged file, the case would prove nothing about
    // rebuilding a header.
    QImageReader check(source);
    ASSERT_TRUE(check.read().isNull()) << "the damage must defeat the reader";
    const QSet<QString> treeBefore = s.tree();

    EXPECT_EQ(s.call(kAdvanced, {source, sample, s.saveFile("3Temp.JPG")}), QJsonArray{0});

    // Same encoder, same size: the tables match, so the rebuilt file is the photo as it was.
    EXPECT_EQ(readFile(s.saveFile("3Temp.JPG")), intact);
    EXPECT_EQ(readFile(source), damaged);
    EXPECT_EQ(s.tree(), treeBefore + QSet<QString>{"ImageRepairDataTmp/3Temp.JPG"});
}

// The first case keeps the two-byte start marker and the 14 bytes of the start-of-scan segment (2
// of marker, 12 of length and content) and clears what lies between. The second leaves nothing but
// scan data, with no marker to find it by. The third sets the first segment's length to 0xFFF0, or
// 65520, so a reader that trusts it skips far past the segment's real end.
INSTANTIATE_TEST_SUITE_P(
    Damage, ImageAdvancedRepairTest,
    ::testing::Values(HeaderDamage{"tables_zeroed", [](QByteArray& b) { std::fill(b.begin() + 2, b.begin() + scanStart(b) - 14, '\0'); }},
                      HeaderDamage{"whole_header_zeroed", [](QByteArray& b) { std::fill(b.begin(), b.begin() + scanStart(b), '\0'); }},
                      HeaderDamage{"segment_length_broken", [](QByteArray& b) { b[4] = char(0xFF); b[5] = char(0xF0); }}),
    [](const ::testing::TestParamInfo<HeaderDamage>& info) { return std::string(info.param.name); });

TEST(ImageRepairServiceTest, AdvancedRepairRefusesAnUnusableSample)
{
    ImageService s;
    ASSERT_TRUE(s.initialised);
    QByteArray damaged = jpeg();
    // Clears the start marker and the first segments, so the source needs a sample; the refusals
    // below then come from the sample.
    std::fill(damaged.begin(), damaged.begin() + 40, '\0');
    const QString source = s.userFile("broken.jpg");
    ASSERT_TRUE(writeFile(source, damaged));
    const QString png = s.userFile("sample.png");
    ASSERT_TRUE(writeFile(png, encoded(picture(128, 96, 2), "png")));
    const QString cut = s.userFile("cut.jpg");
    ASSERT_TRUE(writeFile(cut, jpeg().left(60)));
    const QSet<QString> treeBefore = s.tree();
    EXPECT_EQ(s.call(kAdvanced, {source, png, s.saveFile("3Temp.png")}), QJsonArray{-4});
    EXPECT_EQ(s.call(kAdvanced, {source, cut, s.saveFile("4Temp.jpg")}), QJsonArray{-4});
    EXPECT_EQ(s.call(kAdvanced, {source, s.userFile("missing.jpg"), s.saveFile("5Temp.jpg")}), QJsonArray{-4});
    // Source and sample are both unusable here, and the source's code wins: -1, not the -4 that
    // the same PNG earned above.
    EXPECT_EQ(s.call(kAdvanced, {s.userFile("missing.jpg"), png, s.saveFile("6Temp.jpg")}), QJsonArray{-1});
    EXPECT_EQ(s.tree(), treeBefore);
}

TEST(ImageRepairServiceTest, CorruptedMeansAReaderErrorOrNoEndOfImage)
{
    ImageService s;
    ASSERT_TRUE(s.initialised);
    const QByteArray j = jpeg();
    // Padding after the end marker is harmless, so the marker need not be the last two bytes.
    // Cutting just those two bytes off leaves the picture data complete, yet counts as corrupted.
    // An end marker straight after the header does not make up for the missing scan.
    const struct
    {
        const char* name;
        QByteArray bytes;
        bool corrupted;
    } cases[] = {
        {"intact.jpg", j, false},
        {"padded.jpg", j + QByteArray(16, '\0'), false},
        {"truncated.jpg", j.left(j.size() - 200), true},
        {"no_eoi.jpg", j.left(j.size() - 2), true},
        {"header_only.jpg", j.left(scanStart(j)) + "\xFF\xD9", true},
        {"intact.png", encoded(picture(16, 16, 1), "png"), false},
        {"truncated.png", encoded(picture(64, 64, 1), "png").left(300), true},
        {"noise.jpg", QByteArray(512, 'x'), true},
    };
    for (const auto& c : cases) {
        const QString path = s.userFile(c.name);
        ASSERT_TRUE(writeFile(path, c.bytes));
        EXPECT_EQ(s.call(kCorrupted, {path}), QJsonArray{c.corrupted}) << c.name;
    }
    // A missing file gives false, so false alone is no proof that a readable picture exists.
    EXPECT_EQ(s.call(kCorrupted, {s.userFile("missing.jpg")}), QJsonArray{false});
}

// Black and white: at most 0.5 % of the pixels with channels more than 16 apart.
TEST(ImageRepairServiceTest, BlackAndWhiteCountsColouredPixels)
{
    ImageService s;
    ASSERT_TRUE(s.initialised);
    // The base grey runs up to 239, so adding 16 ends at 255 and never wraps. The first
    // colouredPixels pixels are then overwritten row by row: number 50 is (50, 0) and number 9999
    // is (99, 99). More than 10000 would fall outside the picture, and spread may be at most 155.
    auto greyWithColour = [](int colouredPixels, int spread) {
        QImage image(100, 100, QImage::Format_RGB32); // 10 000 pixels: 50 is 0.5 %
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                image.setPixel(x, y, qRgb((x + y) % 240, (x + y) % 240 + 16, (x + y) % 240 + 8)); // 16 apart: still grey
        for (int i = 0; i < colouredPixels; ++i)
            image.setPixel(i % 100, i / 100, qRgb(100, 100 + spread, 100));
        return image;
    };
    // Both limits are tested from each side. 50 of 10000 pixels is exactly 0.5 % and passes, 51
    // does not; a spread of 17 counts as coloured, while 16 does not even when it covers the whole
    // picture.
    const struct
    {
        const char* name;
        QImage image;
        bool blackAndWhite;
    } cases[] = {
        {"grey_tints.png", greyWithColour(0, 0), true},
        {"half_percent.png", greyWithColour(50, 17), true},
        {"over_half_percent.png", greyWithColour(51, 17), false},
        {"many_barely_grey.png", greyWithColour(10000, 16), true},
        {"colour.png", picture(64, 64, 5), false},
        {"grayscale8.png", QImage(32, 32, QImage::Format_Grayscale8), true},
    };
    for (const auto& c : cases) {
        // The cases are const, so a copy is filled. A new QImage has undefined pixels, and the
        // 8-bit grey one needs a value before it is encoded.
        QImage image = c.image;
        if (image.format() == QImage::Format_Grayscale8)
            image.fill(90);
        const QString path = s.userFile(c.name);
        // PNG keeps each channel value exact; a lossy format could push a spread of 16 or 17
        // across the limit.
        ASSERT_TRUE(writeFile(path, encoded(image, "png")));
        EXPECT_EQ(s.call(kBlackAndWhite, {path}), QJsonArray{c.blackAndWhite}) << c.name;
    }
    const QString broken = s.userFile("broken.png");
    ASSERT_TRUE(writeFile(broken, "not a picture"));
    EXPECT_EQ(s.call(kBlackAndWhite, {broken}), QJsonArray{false});
    EXPECT_EQ(s.call(kBlackAndWhite, {s.userFile("missing.png")}), QJsonArray{false});
}

} // namespace

namespace {

// Damage anywhere in the header and the start of the scan: the picture is written and reads back,
// or nothing is written.
TEST(ImageRepairServiceTest, AFlippedByteInTheHeaderGivesAPictureOrNothing)
{
    ImageService s;
    ASSERT_TRUE(s.initialised);
    const QByteArray intact = jpeg();
    // Covers the header and the first 64 bytes of the scan, or the whole file if it is shorter.
    const qsizetype end = std::min<qsizetype>(intact.size(), scanStart(intact) + 64);
    int step = 0;
    for (qsizetype at = 0; at < end; at += 7, ++step) {
        QByteArray damaged = intact;
        // XOR with a nonzero value changes the byte whatever it was. At offset 0, 0xFF becomes
        // 0x5A and the start marker is gone.
        damaged[at] = char(damaged[at] ^ 0xA5);
        const QString source = s.userFile(QStringLiteral("flip%1.jpg").arg(step));
        ASSERT_TRUE(writeFile(source, damaged));
        // Each step needs its own output name, because a file left by an earlier success would be
        // answered with -3.
        const QString out = s.saveFile(QStringLiteral("%1TempJpg.jpeg").arg(step));
        const QJsonArray reply = s.call(kRepair, {source, out});
        // Stops the test before the reply is indexed, since an unanswered call gives an empty
        // array.
        ASSERT_EQ(reply.size(), 1) << "offset " << at;
        const int code = reply.at(0).toInt();
        ASSERT_TRUE(code == 0 || code == -1) << "offset " << at << " code " << code;
        // Checks both directions: success without a file and failure with one are equally wrong.
        EXPECT_EQ(code == 0, QFile::exists(out)) << "offset " << at;
        if (code == 0) {
            EXPECT_FALSE(read(out).isNull()) << "offset " << at;
        }
        // Only an answer is required, not its value, because some flips leave a readable photo and
        // others do not. It also shows that the service survived the file.
        ASSERT_EQ(s.call(kCorrupted, {source}).size(), 1);
    }
    // Checked once after the loop, so it covers working files from successful and refused repairs
    // alike.
    EXPECT_TRUE(QDir(s.temporaryFolder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

} // namespace
