// The real engine on tiny pictures, with the model packages this build ships: what it reads, that
// it beats a plain enlargement, that frames keep their names and that it never writes over a file.
#include "EngineProcesses.h"
#include "EngineFixtures.h"
#include "Enhancer.h"
#include "HeifFile.h"
#include "ModelStore.h"
#include "NoiseLevel.h"
#include "PictureFile.h"
#include "RealFixtures.h"
#include "TestSupport.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>

using namespace EngineProcesses;

namespace {

// Qt reads TGA (version 2, with its footer) but does not write it: an uncompressed true-colour
// TGA, bottom row first.
QByteArray tga(const QImage& image)
{
    // The pixel loop counts on three bytes a pixel in red, green, blue order, so the picture is
    // converted first, whatever format it came in.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    // The header is 18 bytes and starts as zeros. The fields left at zero matter too: no colour
    // map, no picture name, and a descriptor whose origin is the bottom left corner, which is why
    // the rows are written from the last to the first.
    QByteArray bytes(18, '\0');
    bytes[2] = 2;
    // Both sides are stored as 16 bits, low byte first: a width of 300 becomes 44 and 1. A side
    // above 65535 would not fit.
    bytes[12] = char(rgb.width() & 0xff);
    bytes[13] = char(rgb.width() >> 8);
    bytes[14] = char(rgb.height() & 0xff);
    bytes[15] = char(rgb.height() >> 8);
    bytes[16] = 24;
    for (int y = rgb.height() - 1; y >= 0; --y) {
        // Each row is fetched by its number because QImage pads rows to a multiple of four bytes,
        // and that padding must not end up in the file.
        const uchar* row = rgb.constScanLine(y);
        for (int x = 0; x < rgb.width(); ++x) {
            // TGA stores blue first, so the three bytes are appended in reverse.
            bytes.append(char(row[3 * x + 2]));
            bytes.append(char(row[3 * x + 1]));
            bytes.append(char(row[3 * x]));
        }
    }
    // The footer takes 26 bytes: two 32-bit offsets left at zero (no extension or developer area),
    // the 17 characters of the signature and a closing zero. The version 2 signature is what lets
    // a reader recognise a format that has no magic number at its start.
    bytes.append(QByteArray(8, '\0'));
    bytes.append("TRUEVISION-XFILE.", 17);
    bytes.append('\0');
    return bytes;
}

// Turns a Qt picture into the blue, green, red order that OpenCV's reading, writing and drawing
// use. The result owns its pixels, so it may outlive the picture it came from.
cv::Mat toMat(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    // This header borrows the pixels of rgb without copying them; they are just read, which makes
    // the const_cast harmless. The row length must be passed because of QImage's padding: a row of
    // 37 pixels has 111 bytes of colour but takes 112.
    cv::Mat m(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()), size_t(rgb.bytesPerLine()));
    cv::Mat bgr;
    cv::cvtColor(m, bgr, cv::COLOR_RGB2BGR);
    return bgr;
}

// Checks the choices made before any network runs, as plain tables of input and expected answer,
// so no model package is needed here.
TEST(EngineModels, ModelNamesSelectFoldersAndTargetsSelectPasses)
{
    struct Folder {
        const char* identifier;
        int scale;
        const char* folder; // empty: refused
    };
    // The scale changes the folder just for KX_FAST: 2 gives KX_FAST2x2 and 4 gives KX_FAST2x4.
    // KX_FAST_FACE begins with the same letters and must not be taken for it. The last two rows
    // show that a name which climbs out of the folder and one in the wrong case are both refused.
    const Folder folders[] = {
        {"KX_DEOLDIFY", 2, ""}, {"KX_DENOISING", 2, "KX_DENOISINGx4"}, {"KX_FACE_DETECTOR", 2, ""},
        {"KX_FACE_ENHANCEMENT", 4, "KX_FACE_ENHANCEMENT"}, {"KX_GENERAL", 4, "KX_GENERALx4"}, {"KX_ANIME", 2, "KX_ANIMEx4"},
        {"KX_FAST_FACE", 2, "KX_FAST_FACE"}, {"KX_FAST", 2, "KX_FAST2x2"}, {"KX_FAST", 4, "KX_FAST2x4"},
        {"../mds", 2, ""}, {"kx_general", 2, ""},
    };
    for (const Folder& f : folders)
        EXPECT_EQ(ModelStore::folderFor(QLatin1String(f.identifier), f.scale), QLatin1String(f.folder)) << f.identifier << " " << f.scale;

    struct Passes {
        int input, target, factor;
        bool speed;
        int passes;
    };
    // A pass multiplies both sides by the factor, and passes are added until the target is
    // reached: 64 to 128 takes one, while 129 takes two because 128 falls one pixel short. The
    // count stops at two (64 to 1024 would need four) and at one for speed. A target no larger
    // than the input takes none.
    const Passes passes[] = {
        {64, 64, 2, false, 0}, {64, 100, 2, false, 1}, {64, 128, 2, false, 1}, {64, 129, 2, false, 2},
        {64, 256, 2, false, 2}, {64, 1024, 2, false, 2}, {64, 256, 2, true, 1}, {64, 256, 4, false, 1}, {64, 48, 2, false, 0},
    };
    for (const Passes& p : passes)
        EXPECT_EQ(Enhancer::passesFor(cv::Size(p.input, p.input), cv::Size(p.target, p.target), p.factor, p.speed), p.passes)
            << p.input << "->" << p.target << " x" << p.factor << (p.speed ? " speed" : "");
    // The length is cut into as few tiles as the limit allows, then the share is rounded up to an
    // even number. For 129 that is two tiles of 64.5, so 66; for 1000 it is eight tiles of 125, so
    // 126. An empty length still gives the smallest tile, 2, and not zero.
    struct Tiles {
        int length, tile;
    };
    // Equal tiles of at most 128, in whole multiples of 2.
    const Tiles tiles[] = {{0, 2}, {1, 2}, {5, 6}, {64, 64}, {127, 128}, {128, 128}, {129, 66}, {180, 90}, {320, 108},
        {384, 128}, {1000, 126}, {1001, 126}, {1025, 114}, {2000, 126}};
    for (const Tiles& t : tiles)
        EXPECT_EQ(Enhancer::tileLength(t.length), t.tile) << t.length;
    // What counts is the size the passes produce as well as the target. Here two doublings land
    // exactly on 192 MP and are accepted. In the next case one more pixel of width forces another
    // doubling, although the target itself has hardly grown.
    EXPECT_TRUE(Enhancer::fits(cv::Size(4000, 3000), cv::Size(16000, 12000), 2, false));
    EXPECT_FALSE(Enhancer::fits(cv::Size(8000, 6000), cv::Size(16001, 12000), 2, false)) << "a second pass would make 768 MP";
    // Two passes from 64 pixels make just 256, so this refusal has to come from the target, which
    // would be 3600 MP.
    EXPECT_FALSE(Enhancer::fits(cv::Size(64, 64), cv::Size(60000, 60000), 2, false));
}

// GoogleTest builds a new fixture for each test, so each gets its own temporary folder and a
// freshly unpacked set of models. A test may therefore damage the models or leave files behind
// without touching the others.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_models = m_dir.filePath(QStringLiteral("mds"));
        // The package comes from the build tree, so it has to be built before these tests run. A
        // failed assertion in SetUp keeps the test body from running, which spares a row of
        // misleading failures.
        ASSERT_TRUE(unpackPackage(TestSupport::buildRoot() + QStringLiteral("/share/mendquill/downloads/extra/mds_photo_mac.zip"), m_models)) << "the build's photo package";
    }

    // Builds the command line for one photo. The scale stays at 2 even where a test wants four
    // times the size; width and height set the target. The list is returned by value, so a caller
    // can append further options such as a log file.
    QStringList photoArgs(const QString& model, const QString& in, const QString& out, int width, int height, int zoomOut = 0) const
    {
        return {QStringLiteral("--type"), QStringLiteral("photo"), QStringLiteral("--in"), in, QStringLiteral("--out"), out,
            QStringLiteral("--model"), model, QStringLiteral("--width"), QString::number(width), QStringLiteral("--height"),
            QString::number(height), QStringLiteral("--scale"), QStringLiteral("2"), QStringLiteral("--zoom-out"),
            QString::number(zoomOut), QStringLiteral("--models"), m_models};
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Deletes the folder with all pictures, logs and models when the fixture is destroyed.
    QTemporaryDir m_dir;
    QString m_models;
};

TEST_F(EngineTest, ReadsEveryPhotoTypeTheAppOffers)
{
    const QImage picture = scene(64);
    for (const char* type : {"jpg", "jpeg", "jfif", "png", "webp", "tif", "tga", "bmp"}) {
        SCOPED_TRACE(type);
        const QString file = path(QStringLiteral("photo.") + QLatin1String(type));
        // A .jfif file holds ordinary JPEG data, so the writer is asked for jpg while the file
        // keeps its own ending. The reader is thus tested on the name as a user would have it.
        const QByteArray format = QByteArray(type) == "jfif" ? QByteArray("jpg") : QByteArray(type);
        if (format == "tga") {
            ASSERT_TRUE(RealFixtures::writeAll(file, tga(picture)));
        } else {
            QImageWriter writer(file, format);
            ASSERT_TRUE(writer.write(picture)) << writer.errorString().toStdString();
        }
        const cv::Mat read = PictureFile::read(file);
        ASSERT_FALSE(read.empty());
        EXPECT_EQ(read.cols, 64);
        EXPECT_EQ(read.rows, 64);
    }
    // Three files that are named like pictures but hold none. The pipe is the awkward one: opening
    // a FIFO for reading normally blocks until somebody writes to it, so a reader that just opened
    // the path would hang the test instead of failing it.
    for (const char* bad : {"empty", "text", "fifo"}) {
        SCOPED_TRACE(bad);
        const QString file = path(QLatin1String(bad) + QStringLiteral(".png"));
        if (QByteArray(bad) == "fifo")
            ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        else
            RealFixtures::writeAll(file, QByteArray(bad) == "text" ? QByteArray("not a picture") : QByteArray());
        // An empty matrix is how a failed read is reported, so there is no exception to expect
        // here.
        EXPECT_TRUE(PictureFile::read(file).empty());
    }
}

TEST_F(EngineTest, EnlargementsBeatBicubicAndLeaveTheInputAsItWas)
{
    struct Row {
        const char* name;
        const char* model;
        int factor;
        int zoomOut;
        double overBicubic; // least gain in dB (GANs invent detail: within 1 dB is enough)
    };
    // The networks trained for likeness must gain at least half a decibel. The speed row merely
    // has to do better than bicubic, and the GAN row may fall up to one decibel behind it.
    const Row rows[] = {
        {"general-x2", "KX_GENERAL", 2, 0, 0.5},
        {"general-x4", "KX_GENERAL", 4, 0, 0.5},
        {"general-x4-speed", "KX_GENERAL", 4, 2, 0.0},
        {"denoising-x2", "KX_DENOISING", 2, 0, 0.5},
        {"gan-x4", "KX_FACE_ENHANCEMENT", 4, 0, -1.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A 64-pixel photo enlarged, against the scene it was shrunk from.
        const int small = 64;
        const int size = small * row.factor;
        // The scene is drawn at the final size first and the input is made from it, so there is an
        // exact answer to measure against.
        const cv::Mat truth = toMat(scene(size));
        cv::Mat input;
        // Area averaging makes each input pixel the mean of the block it covers, 2 x 2 pixels for
        // twice the size and 4 x 4 for four times. This avoids aliasing and keeps input and truth
        // aligned; a shift would cost both enlargements decibels.
        cv::resize(truth, input, cv::Size(small, small), 0, 0, cv::INTER_AREA);
        const QString in = path(QStringLiteral("in-%1.png").arg(QLatin1String(row.name)));
        const QString out = path(QStringLiteral("out-%1.png").arg(QLatin1String(row.name)));
        ASSERT_EQ(PictureFile::write(input, in, m_dir.path()), PictureFile::Written::Done);
        // The bytes are kept before the run, since comparing decoded pixels afterwards would miss
        // a file that had been written again with the same picture.
        const QByteArray before = RealFixtures::readAll(in);

        const EngineRun run = runEngine(photoArgs(QLatin1String(row.model), in, out, size, size, row.zoomOut));
        // The run has to succeed before its output is read; otherwise the failure would show up as
        // an empty picture without the engine's own lines to explain it.
        ASSERT_EQ(run.endCode, 0) << run.lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(run.lines.contains(QStringLiteral("file_count 1")));
        EXPECT_TRUE(run.lines.contains(QStringLiteral("progress 100")));
        const cv::Mat result = PictureFile::read(out);
        // PSNR needs two pictures of equal size, so a wrong size must stop the test here.
        ASSERT_EQ(result.size(), truth.size());
        cv::Mat bicubic;
        cv::resize(input, bicubic, truth.size(), 0, 0, cv::INTER_CUBIC);
        // Both figures are taken against the same truth, so their difference does not depend on
        // how hard the scene is. With 30.0 dB for the engine and 29.2 for bicubic the gain is 0.8,
        // enough for a row that asks for 0.5.
        const double gain = cv::PSNR(result, truth) - cv::PSNR(bicubic, truth);
        std::printf("%s: %+.2f dB over bicubic\n", row.name, gain);
        EXPECT_GT(gain, row.overBicubic);
        EXPECT_EQ(RealFixtures::readAll(in), before);
    }
}

TEST_F(EngineTest, PicturesOfAnySizeAreTiledWhole)
{
    // Sizes that are no multiple of the tile or its alignment, each two tiles long one way: every
    // pixel of the result comes from a tile (a gap would stay black, a misplaced tile would lose
    // to bicubic by far).
    ModelStore::Model model = ModelStore::load(m_models, QStringLiteral("KX_GENERAL"), 2);
    // The network is loaded into the test process and used directly, so the tiling is tested
    // without the executable, its options or its files in between.
    ASSERT_EQ(model.status, ModelStore::Status::Ready) << model.error.toStdString();
    const cv::Mat scenery = toMat(scene(300));
    for (const cv::Size size : {cv::Size(37, 150), cv::Size(148, 21)}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        // Both cuts fit the 300-pixel scene: 74 x 300 and 296 x 42. The clone gives the cut its
        // own unbroken memory instead of a view into the scene.
        const cv::Mat truth = scenery(cv::Rect(0, 0, size.width * 2, size.height * 2)).clone();
        cv::Mat input, bicubic;
        cv::resize(truth, input, size, 0, 0, cv::INTER_AREA);
        const cv::Mat result = Enhancer::enlarge(model.network, input, {});
        ASSERT_EQ(result.size(), truth.size());
        cv::resize(input, bicubic, truth.size(), 0, 0, cv::INTER_CUBIC);
        EXPECT_GT(cv::PSNR(result, truth), cv::PSNR(bicubic, truth));
    }
}

TEST(EnhancerSplit, ThreadsGoToTilesTwoAtATime)
{
    // A row with four numbers uses the engine's own default for the threads a tile gets; a fifth
    // number replaces it.
    struct Row {
        int threads, tiles, sideBySide, each;
        int asked = Enhancer::kThreadsPerTile; // threads a tile, as the caller asks
    };
    // The results follow one sum: threads divided by threads asked gives the tiles side by side,
    // limited by the tiles there are and at least one; the threads are then divided among those.
    // For 8 threads, 3 tiles and 1 asked, 8 is cut to 3 tiles, and 8 / 3 gives each of them 2
    // threads.
    const Row rows[] = {
        {8, 64, 4, 2}, // a photo: four tiles' working memory, every thread busy
        {8, 3, 3, 2},  // fewer tiles than pairs of threads
        {8, 1, 1, 8},  // one tile takes every thread
        {3, 64, 1, 3}, // an odd thread is not left idle
        {1, 64, 1, 1},
        {16, 64, 8, 2},
        {0, 0, 1, 1}, // nothing sensible asked: one tile on one thread
        {8, 24, 8, 1, 1}, // small video frames: one on every thread
        {8, 3, 3, 2, 1},  // fewer frames than threads: the threads shared out among them
        {8, 1, 1, 8, 1},
        {8, 64, 8, 1, 0}, // nothing sensible asked: one thread a tile
    };
    for (const Row& r : rows) {
        const Enhancer::Split split = Enhancer::splitFor(r.threads, r.tiles, r.asked);
        EXPECT_EQ(split.tiles, r.sideBySide) << r.threads << " threads, " << r.tiles << " tiles";
        EXPECT_EQ(split.threadsPerTile, r.each) << r.threads << " threads, " << r.tiles << " tiles";
    }
}

TEST_F(EngineTest, ThreadsPerTileDoNotChangeThePicture)
{
    // Four tiles, run one at a time on one thread, side by side on two each, and all on one tile
    // at a time on three: oneDNN shares each layer out differently, the sums stay the same.
    ModelStore::Model model = ModelStore::load(m_models, QStringLiteral("KX_GENERAL"), 2);
    ASSERT_EQ(model.status, ModelStore::Status::Ready) << model.error.toStdString();
    cv::Mat input;
    // Both sides exceed 128, so the picture is cut in two each way. The scene is squeezed out of
    // proportion, which does no harm because the results are compared with each other and not with
    // the scene.
    cv::resize(toMat(scene(300)), input, cv::Size(150, 130), 0, 0, cv::INTER_AREA);
    const cv::Mat alone = Enhancer::enlarge(model.network, input, {}, 1);
    for (const int threads : {8, 3}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const cv::Mat shared = Enhancer::enlarge(model.network, input, {}, threads);
        ASSERT_EQ(shared.size(), alone.size());
        // This norm is the largest difference of any single value. An average would hide one bad
        // tile or a seam among thousands of matching pixels.
        EXPECT_LE(cv::norm(shared, alone, cv::NORM_INF), 1.0); // a float difference may round a value the other way
    }
}

TEST_F(EngineTest, FrameFolderKeepsFrameNamesAndSkipsAnythingElse)
{
    const QString in = path(QStringLiteral("in"));
    const QString out = path(QStringLiteral("out"));
    QDir().mkpath(in);
    QDir().mkpath(out);
    const QImage frame = scene(32);
    // All five files get JPEG data, 3.png included, so what sets them apart is the name. Only 1, 2
    // and 10 are a number with the ending .jpg; cover.jpg has no number and 3.png has the wrong
    // ending.
    for (const char* name : {"1.jpg", "2.jpg", "10.jpg", "cover.jpg", "3.png"})
        ASSERT_TRUE(frame.save(QDir(in).filePath(QLatin1String(name)), "JPG"));
    // The link carries a name that would be accepted and points to a good frame, so being a link
    // is the one reason to skip it.
    QFile::link(QDir(in).filePath(QStringLiteral("1.jpg")), QDir(in).filePath(QStringLiteral("4.jpg")));
    const EngineRun run = runEngine({QStringLiteral("--type"), QStringLiteral("video"), QStringLiteral("--in"), in, QStringLiteral("--out"), out,
        QStringLiteral("--model"), QStringLiteral("KX_GENERAL"), QStringLiteral("--width"), QStringLiteral("64"), QStringLiteral("--height"),
        QStringLiteral("64"), QStringLiteral("--models"), m_models});
    ASSERT_EQ(run.endCode, 0) << run.lines.join(QLatin1Char('\n')).toStdString();
    // The first count is the frames found and the second those finished; both must leave out the
    // three files that were skipped.
    EXPECT_TRUE(run.lines.contains(QStringLiteral("file_count 3")));
    EXPECT_TRUE(run.lines.contains(QStringLiteral("file_end_count 3")));
    // The list is sorted as text, so 10.jpg comes before 2.jpg. Comparing the whole list also
    // catches a frame that was renamed or a file that should not be there.
    EXPECT_EQ(QDir(out).entryList(QDir::Files, QDir::Name), (QStringList {QStringLiteral("1.jpg"), QStringLiteral("10.jpg"), QStringLiteral("2.jpg")}));
    EXPECT_EQ(QImage(QDir(out).filePath(QStringLiteral("10.jpg"))).size(), QSize(64, 64));
}

TEST_F(EngineTest, EndsWithACodeAndWritesNothingWhenItCannotRun)
{
    const QString in = path(QStringLiteral("in.png"));
    // This input is good, so the rows that use it fail for the one reason their name gives.
    ASSERT_TRUE(scene(16).save(in));
    const QString taken = path(QStringLiteral("taken.png"));
    RealFixtures::writeAll(taken, "the user's file");
    const QString text = path(QStringLiteral("notes.png"));
    RealFixtures::writeAll(text, "not a picture");
    // The default size is twice the 16-pixel input, an ordinary request; the too-large row alone
    // replaces it.
    struct Row {
        const char* name;
        const char* model;
        QString in;
        QString out;
        int code;
        int size = 32;
    };
    // The codes tell the causes apart: 771 for a model name that is refused, 772 for an input that
    // cannot be read, 773 for an output that already exists, 774 for an output that cannot be
    // written and 776 for a request that is out of bounds.
    const Row rows[] = {
        {"too-large", "KX_GENERAL", in, path(QStringLiteral("g.png")), 776, 60000},
        {"colorization", "KX_DEOLDIFY", in, path(QStringLiteral("a.png")), 771},
        {"face-detector", "KX_FACE_DETECTOR", in, path(QStringLiteral("b.png")), 771},
        {"unknown-model", "../KX_GENERALx4", in, path(QStringLiteral("c.png")), 771},
        {"unreadable-input", "KX_GENERAL", text, path(QStringLiteral("d.png")), 772},
        {"missing-input", "KX_GENERAL", path(QStringLiteral("none.png")), path(QStringLiteral("e.png")), 772},
        {"taken-output", "KX_GENERAL", in, taken, 773},
        {"no-output-folder", "KX_GENERAL", in, path(QStringLiteral("none/f.png")), 774},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const EngineRun run = runEngine(photoArgs(QLatin1String(row.model), row.in, row.out, row.size, row.size));
        EXPECT_EQ(run.endCode, row.code) << run.lines.join(QLatin1Char('\n')).toStdString();
        // The taken file existed before the run, so its absence cannot be asked for; its content
        // is compared after the loop instead.
        if (row.out != taken) {
            EXPECT_FALSE(QFileInfo::exists(row.out));
        }
    }
    EXPECT_EQ(RealFixtures::readAll(taken), QByteArray("the user's file"));
}

TEST_F(EngineTest, DamagedModelFolderEndsWithACode)
{
    // KX_GENERAL at scale 2 is served from this folder, and the weights for twice the size are the
    // file damaged below. Damage to a file the run does not load would prove nothing.
    const QString general = QDir(m_models).filePath(QStringLiteral("KX_GENERALx4"));
    const QString manifest = QDir(general).filePath(QStringLiteral("manifest.json"));
    const QByteArray good = RealFixtures::readAll(manifest);
    const QString weights = QDir(general).filePath(QStringLiteral("scale2.0x_model.bin"));
    const QByteArray goodWeights = RealFixtures::readAll(weights);
    QByteArray flipped = goodWeights;
    // One bit changes in the middle and the length stays the same, so a check of the size alone
    // would let this row through.
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x40);
    struct Row {
        const char* name;
        QByteArray manifest;
        QByteArray weights;
    };
    QByteArray climbing = good;
    // The weights path is pointed at another model's file outside the folder. The replacement
    // depends on the exact spacing in the manifest, so the assertion after it makes sure it took
    // place; otherwise the row would run an undamaged folder.
    climbing.replace("\"bin\": \"scale2.0x_model.bin\"", "\"bin\": \"../KX_DENOISINGx4/noise1_scale2.0x_model.bin\"");
    ASSERT_NE(climbing, good);
    const Row rows[] = {
        {"manifest-cut", good.left(good.size() / 2), goodWeights},
        {"manifest-missing", QByteArray(), goodWeights},
        {"weights-flipped", good, flipped},
        {"weights-cut", good, goodWeights.left(goodWeights.size() - 100)},
        {"weights-outside-folder", climbing, goodWeights},
    };
    const QString in = path(QStringLiteral("in.png"));
    ASSERT_TRUE(scene(16).save(in));
    // Both files are put back for each row, so damage from one row does not carry over into the
    // next. An empty manifest in the table means that the file is left out altogether.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(manifest);
        if (!row.manifest.isEmpty())
            RealFixtures::writeAll(manifest, row.manifest);
        QFile::remove(weights);
        RealFixtures::writeAll(weights, row.weights);
        const QString out = path(QStringLiteral("out-%1.png").arg(QLatin1String(row.name)));
        EXPECT_EQ(runEngine(photoArgs(QStringLiteral("KX_GENERAL"), in, out, 32, 32)).endCode, 775);
        EXPECT_FALSE(QFileInfo::exists(out));
    }
}

TEST(EngineNoise, DenoisingLevelFollowsTheJpegQualityAndTheNoise)
{
    const cv::Mat clean = toMat(scene(64));
    // The ending picks the codec, and the quality has no bearing on PNG, hence the 0 passed there.
    // The byte array copies the buffer, which is gone once the lambda returns.
    auto encoded = [](const cv::Mat& picture, const char* ext, int quality) {
        std::vector<uchar> bytes;
        cv::imencode(ext, picture, bytes, {cv::IMWRITE_JPEG_QUALITY, quality});
        return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    };
    for (const int quality : {15, 50, 90}) {
        SCOPED_TRACE(quality);
        // A quality is turned into whole-number quantization tables when a JPEG is written, so it
        // can be worked back just approximately; a few steps of leeway allow for that rounding.
        EXPECT_NEAR(NoiseLevel::jpegQuality(encoded(clean, ".jpg", quality)), quality, 3);
    }
    EXPECT_EQ(NoiseLevel::jpegQuality(encoded(clean, ".png", 0)), -1);
    // The length is given because the data contains a zero byte, which would end an ordinary
    // string. The last two bytes announce a segment of 255 bytes with nothing behind them, so the
    // parser has to check the end of the data itself.
    EXPECT_EQ(NoiseLevel::jpegQuality(QByteArray("\xff\xd8\xff\xdb\x00\xff", 6)), -1) << "a table cut short";

    // The noise is centred on zero, so about half of it is negative and needs a signed type; in
    // eight unsigned bits that half would be cut to zero and the picture would merely get
    // brighter.
    cv::Mat grain(clean.size(), CV_16SC3);
    cv::randn(grain, cv::Scalar::all(0), cv::Scalar::all(12));
    cv::Mat noisy;
    // The two inputs differ in type, so the result type must be named. Sums are clamped to 0..255:
    // 250 plus 12 becomes 255 and does not wrap round to 6.
    cv::add(clean, grain, noisy, cv::noArray(), CV_8UC3);
    struct Row {
        const char* name;
        QByteArray bytes;
        cv::Mat picture;
        int least, most;
    };
    const QByteArray q15 = encoded(clean, ".jpg", 15);
    // Bytes and picture are passed as a pair because the level depends on both. The quality-15 row
    // decodes its own bytes, so the picture shows the damage its tables suggest. Where the exact
    // level is not the point, the row gives a range.
    const Row rows[] = {
        {"clean PNG", encoded(clean, ".png", 0), clean, NoiseLevel::kNone, NoiseLevel::kNone},
        {"quality-95 JPEG", encoded(clean, ".jpg", 95), clean, 0, 0},
        {"quality-15 JPEG", q15, cv::imdecode(std::vector<uchar>(q15.begin(), q15.end()), cv::IMREAD_COLOR), 2, 3},
        {"grainy PNG", encoded(noisy, ".png", 0), noisy, 1, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int level = NoiseLevel::levelFor(row.bytes, row.picture);
        EXPECT_GE(level, row.least);
        EXPECT_LE(level, row.most);
    }
}

TEST_F(EngineTest, DenoisingModelTakesTheLevelItsInputNeeds)
{
    const cv::Mat clean = toMat(scene(64));
    const QString png = path(QStringLiteral("clean.png")), jpeg = path(QStringLiteral("q15.jpg"));
    ASSERT_TRUE(cv::imwrite(png.toStdString(), clean));
    ASSERT_TRUE(cv::imwrite(jpeg.toStdString(), clean, {cv::IMWRITE_JPEG_QUALITY, 15}));
    // The same scene is stored twice, once without loss and once heavily compressed, so the file
    // alone accounts for the different level.
    for (const auto& [in, said] : {std::pair {png, "denoising level -1"}, std::pair {jpeg, "denoising level 3"}}) {
        SCOPED_TRACE(said);
        const QString log = path(QFileInfo(in).fileName() + QStringLiteral(".log"));
        // Each input has its own log, so a line written by the first run cannot satisfy the check
        // on the second.
        const EngineRun run = runEngine(photoArgs(QStringLiteral("KX_DENOISING"), in, in + QStringLiteral(".out.png"), 128, 128)
            << QStringLiteral("--log") << log);
        EXPECT_EQ(run.endCode, 0);
        EXPECT_TRUE(RealFixtures::readAll(log).contains(said)) << RealFixtures::readAll(log).toStdString();
    }
}

TEST_F(EngineTest, TransparencyIsKeptWithoutADarkFringeAndGreyStaysGrey)
{
    // A red disc on a fully transparent ground whose stored colour is black, as many programs save
    // it: an enlargement that let that black into the disc would darken its rim.
    const int small = 32;
    // OpenCV's order is blue, green, red, alpha, so the disc is red at 230. It is drawn without
    // smoothing, which leaves the input's alpha at 0 or 255; any half-transparent rim in the
    // result comes from the enlargement.
    cv::Mat rgba(small, small, CV_8UC4, cv::Scalar(0, 0, 0, 0));
    cv::circle(rgba, {small / 2, small / 2}, 10, cv::Scalar(40, 40, 230, 255), cv::FILLED, cv::LINE_8);
    const QString in = path(QStringLiteral("disc.png"));
    ASSERT_TRUE(cv::imwrite(in.toStdString(), rgba));
    for (const char* type : {"png", "webp", "tiff", "jpg"}) {
        SCOPED_TRACE(type);
        const QString out = path(QStringLiteral("disc-out.") + QLatin1String(type));
        const QString log = path(QStringLiteral("disc-%1.log").arg(QLatin1String(type)));
        const EngineRun run = runEngine(photoArgs(QStringLiteral("KX_GENERAL"), in, out, small * 2, small * 2) << QStringLiteral("--log") << log);
        ASSERT_EQ(run.endCode, 0) << run.lines.join(QLatin1Char('\n')).toStdString();
        const cv::Mat result = PictureFile::read(out);
        ASSERT_EQ(result.size(), cv::Size(small * 2, small * 2));
        const bool jpeg = QByteArray(type) == "jpg";
        // JPEG has no alpha channel, so three channels must come back there and four from the
        // other formats. The pixel loop relies on this count to step through a row.
        ASSERT_EQ(result.channels(), jpeg ? 3 : 4);
        int shown = 0;
        for (int y = 0; y < result.rows; ++y)
            for (int x = 0; x < result.cols; ++x) {
                const uchar* p = result.ptr<uchar>(y) + x * result.channels();
                if (jpeg) {
                    // Laid on white: the ground is white, the rim a blend of red and white (JPEG's own
                    // ringing takes a little off), never dark.
                    EXPECT_GE(p[2], 170) << x << "," << y;
                    continue;
                }
                // A pixel this faint adds next to nothing to what is seen, so its stored colour is
                // not judged.
                if (p[3] < 32)
                    continue;
                ++shown;
                // Every pixel that shows at all keeps the disc's red.
                EXPECT_GE(p[2], 200) << x << "," << y << " alpha " << int(p[3]);
                EXPECT_LE(p[1], 80) << x << "," << y << " alpha " << int(p[3]);
            }
        if (jpeg) {
            EXPECT_TRUE(RealFixtures::readAll(log).contains("laid on white"));
        } else {
            // A disc of radius 10 becomes one of radius 20, about 1257 pixels. Without this count
            // a result that had lost the disc would pass, since the loop would have found nothing
            // to check.
            EXPECT_GT(shown, 1000);
            // The corner has to stay fully transparent and the centre fully opaque, so the alpha
            // channel cannot have been flattened or faded as a whole.
            EXPECT_EQ(result.at<cv::Vec4b>(0, 0)[3], 0);
            EXPECT_EQ(result.at<cv::Vec4b>(small, small)[3], 255);
        }
    }

    // Grey in, grey out: no channel drifts from the others.
    cv::Mat grey;
    cv::cvtColor(toMat(scene(small)), grey, cv::COLOR_BGR2GRAY);
    const QString greyIn = path(QStringLiteral("grey.png")), greyOut = path(QStringLiteral("grey-out.png"));
    ASSERT_TRUE(cv::imwrite(greyIn.toStdString(), grey));
    ASSERT_EQ(runEngine(photoArgs(QStringLiteral("KX_GENERAL"), greyIn, greyOut, small * 2, small * 2)).endCode, 0);
    const cv::Mat result = PictureFile::read(greyOut);
    // The input has one channel, but the picture read back has three, so equal channels are what
    // shows that it is still grey.
    ASSERT_EQ(result.channels(), 3);
    std::vector<cv::Mat> planes;
    cv::split(result, planes);
    // Comparing planes marks each pixel that differs, and the marks are counted. Blue equal to
    // green and green equal to red leaves nothing to drift; the match has to be exact.
    EXPECT_EQ(cv::countNonZero(planes[0] != planes[1]) + cv::countNonZero(planes[1] != planes[2]), 0);
}

TEST_F(EngineTest, HeicIsWrittenWithTheSystemLibraryAndAnUnknownFormatIsRefusedBeforeTheRun)
{
    const QString in = path(QStringLiteral("in.png"));
    ASSERT_TRUE(scene(16).save(in));
    // Debian 12's libheif writes HEIC where it is installed; without it HEIC is refused like any
    // format no writer knows.
    const QString heic = path(QStringLiteral("out.heic"));
    const EngineRun written = runEngine(photoArgs(QStringLiteral("KX_GENERAL"), in, heic, 32, 32));
    if (HeifFile::available()) {
        ASSERT_EQ(written.endCode, 0) << written.lines.join(QLatin1Char('\n')).toStdString();
        const QByteArray bytes = RealFixtures::readAll(heic);
        // The first four bytes are the length of the box; its type and the main brand follow. This
        // tells real HEIC from another format saved under that name.
        EXPECT_EQ(bytes.mid(4, 8), QByteArray("ftypheic"));
    } else {
        EXPECT_EQ(written.endCode, 774);
        EXPECT_FALSE(QFileInfo::exists(heic));
    }
    const QString unknown = path(QStringLiteral("out.xyz"));
    const EngineRun refused = runEngine(photoArgs(QStringLiteral("KX_GENERAL"), in, unknown, 32, 32));
    EXPECT_EQ(refused.endCode, 774);
    // The final progress line is printed by a run that has finished enlarging, so its absence
    // shows that the format was checked before the long work began.
    EXPECT_FALSE(refused.lines.contains(QStringLiteral("progress 100"))) << "refused only after enlarging";
    EXPECT_FALSE(QFileInfo::exists(unknown));
}

// The server hands the engine the user's paths on its standard input, not on its command line,
// which every local user can read.
TEST_F(EngineTest, PathsOnStandardInput)
{
    const QString in = path(QStringLiteral("in.png"));
    ASSERT_TRUE(scene(16).save(in));
    // The list leaves out the input and output options and says instead that the paths come on
    // standard input; the rest is an ordinary request.
    QStringList onStdin {QStringLiteral("--type"), QStringLiteral("photo"), QStringLiteral("--paths"), QStringLiteral("stdin"),
        QStringLiteral("--model"), QStringLiteral("KX_GENERAL"), QStringLiteral("--width"), QStringLiteral("32"),
        QStringLiteral("--height"), QStringLiteral("32"), QStringLiteral("--models"), m_models};
    auto paths = [](const QString& in, const QString& out) {
        return QJsonDocument(QJsonObject {{QStringLiteral("in"), in}, {QStringLiteral("out"), out}}).toJson();
    };
    struct Row {
        const char* name;
        QStringList extra;
        QByteArray input;
        QString out;
        int code;
    };
    // The rows after the first break the agreement in one way each, and all end with 776. Giving a
    // path both ways is refused even though the paths are good, so neither source quietly wins
    // over the other. The last row closes standard input without sending anything.
    const Row rows[] = {
        {"paths", {}, paths(in, path(QStringLiteral("a.png"))), path(QStringLiteral("a.png")), 0},
        {"not-json", {}, "in.png a.png", path(QStringLiteral("b.png")), 776},
        {"output-missing", {}, QJsonDocument(QJsonObject {{QStringLiteral("in"), in}}).toJson(), {}, 776},
        {"path-not-text", {}, R"({"in": 1, "out": 2})", {}, 776},
        {"also-on-the-command-line", {QStringLiteral("--in"), in}, paths(in, path(QStringLiteral("c.png"))), path(QStringLiteral("c.png")), 776},
        {"nothing", {}, {}, {}, 776},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The sum makes a new list, so one row's extra options do not reach the next.
        const EngineRun run = runEngine(onStdin + row.extra, row.input);
        EXPECT_EQ(run.endCode, row.code) << run.lines.join(QLatin1Char('\n')).toStdString();
        if (!row.out.isEmpty()) {
            // Loading a file that does not exist gives a null picture of width 0, so one
            // comparison covers both outcomes: 32 when the run succeeds and 0 when nothing was
            // written.
            EXPECT_EQ(QImage(row.out).width(), row.code == 0 ? 32 : 0);
        }
    }
}

} // namespace
