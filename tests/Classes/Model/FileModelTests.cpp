/*
 * Feeds generated media and hand-made files to FileModel::create and checks what comes back for
 * video, image, audio, document and folder inputs. A test writes its input into a temporary
 * directory, passes the path and a kind to create, then reads size, dimensions, duration,
 * thumbnail and device model from the returned object. Parameterised suites run one body over
 * several shapes, lengths and unreadable inputs. The closing tests need no files: they cover the
 * tallies, which are static and so outlive a single test, and the way RepairedFileModel chooses
 * recovery files and a thumbnail from its outputs.
 */
#include "Model/FileModel.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include "MediaFixtures.h"
#include "Model/RepairedFileModel.h"
#include "Utilities/Localization.h"

namespace {

// Goes through the localisation lookup instead of a literal, so the expectations hold in whatever
// language the run resolves.
QString unknownText() { return localizedString("Unknown"); }

class FileModelTest : public ::testing::Test
{
protected:
    // gtest builds a new fixture object for each test, so fixed names such as v.mp4 cannot collide
    // between parameter cases. The directory and its contents are deleted with the fixture.
    QTemporaryDir dir;
    // Only composes a name inside dir and creates nothing, which is why it also serves for the
    // file that must be missing.
    QString path(const QString& name) const { return dir.filePath(name); }
};

// ---- video reader -------------------------------------------------------------------------

struct VideoCase
{
    // Becomes the suffix of the gtest name, so it may hold only letters, digits and underscores
    // and must be unique in its suite.
    const char* name;
    int width;
    int height;
    // Logical size, which may be fractional; the pixel size of the image is this value rounded.
    QSizeF thumbnail;
    QString dimensions;
};

class VideoReaderTest : public FileModelTest, public ::testing::WithParamInterface<VideoCase>
{
};

// Writes a two-second clip with a model tag, then checks that the full geometry and the scaled
// thumbnail geometry are reported separately.
TEST_P(VideoReaderTest, ReadsGeometryThumbnailAndModel)
{
    const VideoCase& c = GetParam();
    MediaFixtures::VideoSpec params;
    params.width = c.width;
    params.height = c.height;
    params.durationSeconds = 2.0;
    params.model = QStringLiteral("Cam A");
    ASSERT_TRUE(MediaFixtures::writeMp4(path("v.mp4"), params));

    const auto model = FileModel::create(path("v.mp4"), VideoRepair);
    EXPECT_EQ(model->fileType(), VideoRepair);
    EXPECT_EQ(model->dimensions(), c.dimensions);
    // Both factors are widened before multiplying, so the product is formed in 64 bits; 1920 by
    // 1080 gives 2073600.
    EXPECT_EQ(model->dimensionsSize(), quint64(c.width) * quint64(c.height));
    EXPECT_EQ(model->size(), QSizeF(c.width, c.height));
    EXPECT_EQ(model->thumbnailSize(), c.thumbnail);
    // toSize rounds to the nearest integer, so the portrait case expects 51 by 90 pixels from a
    // logical 50.625 by 90.
    EXPECT_EQ(model->thumbnail().size(), c.thumbnail.toSize());
    EXPECT_EQ(model->deviceModel(), QStringLiteral("Cam A"));
    EXPECT_EQ(model->duration(), QStringLiteral("00:00:02"));
    EXPECT_DOUBLE_EQ(model->enhanceDuration(), 2.0);
    EXPECT_EQ(model->bytes(), QFileInfo(path("v.mp4")).size());
    // QFileInfo reports 0 for a missing file, so the equality above could hold with nothing
    // written; this rules that out.
    EXPECT_GT(model->bytes(), 0);
}

// Both thumbnails are 90 high with the aspect ratio kept: 1920 * 90 / 1080 = 160 and 1080 * 90 /
// 1920 = 50.625.
INSTANTIATE_TEST_SUITE_P(
    Orientations, VideoReaderTest,
    ::testing::Values(VideoCase{"landscape_1920x1080", 1920, 1080, QSizeF(160, 90), "1920X1080"},
                      VideoCase{"portrait_1080x1920", 1080, 1920, QSizeF(50.625, 90), "1080X1920"}),
    [](const auto& info) { return std::string(info.param.name); });

struct DurationCase
{
    const char* name;
    double seconds;
    const char* text;
};

class VideoDurationTest : public FileModelTest, public ::testing::WithParamInterface<DurationCase>
{
};

// Rounding has to come before the split into hours, minutes and seconds. 59.6 becomes 60 and then
// 00:01:00, whereas splitting first would leave 60 in the seconds field. 3725.4 becomes 3725,
// which is 1 h, 2 min and 5 s.
TEST_P(VideoDurationTest, RoundsToWholeSecondsBeforeSplitting)
{
    MediaFixtures::VideoSpec params;
    params.durationSeconds = GetParam().seconds;
    ASSERT_TRUE(MediaFixtures::writeMp4(path("d.mp4"), params));
    const auto model = FileModel::create(path("d.mp4"), VideoRepair);
    EXPECT_EQ(model->duration(), QString::fromLatin1(GetParam().text));
    // The numeric duration keeps the fraction that the text drops. The tolerance is one
    // millisecond, the tick of the fixture's time base.
    EXPECT_NEAR(model->enhanceDuration(), GetParam().seconds, 0.001);
    EXPECT_EQ(model->deviceModel(), unknownText()); // no model tag written
}

INSTANTIATE_TEST_SUITE_P(Lengths, VideoDurationTest,
                         ::testing::Values(DurationCase{"one_hour_two_minutes", 3725.4, "01:02:05"},
                                           DurationCase{"just_under_a_minute", 59.2, "00:00:59"},
                                           DurationCase{"rounds_up_to_a_minute", 59.6, "00:01:00"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Calls the static formatter directly, without a file. 119.7 rounds to 120 and carries into
// minutes, 3599.5 rounds up to 3600 and carries into hours, and 0.4 rounds down to zero.
TEST(FileModelDurationText, SplitsAfterRounding)
{
    EXPECT_EQ(FileModel::durationText(119.7), QStringLiteral("00:02:00"));
    EXPECT_EQ(FileModel::durationText(3599.5), QStringLiteral("01:00:00"));
    EXPECT_EQ(FileModel::durationText(0.4), QStringLiteral("00:00:00"));
}

// ---- unreadable inputs ----------------------------------------------------------------------

struct UnreadableCase
{
    const char* name;
    RepairFileType kind;
    // True makes a named pipe instead of an empty file. Opening a pipe for reading normally blocks
    // until a writer appears, and none ever does here, so a reader that simply opened the path
    // would hang the test.
    bool fifo;
};

class UnreadableInputTest : public FileModelTest, public ::testing::WithParamInterface<UnreadableCase>
{
};

// Merely returning from create is part of the check, because of the pipe cases. The path must
// survive even though nothing could be read.
TEST_P(UnreadableInputTest, ReturnsWithUnknownsAndZeroBytes)
{
    const QString target = path("input.bin");
    if (GetParam().fifo)
        ASSERT_EQ(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
    else
        ASSERT_TRUE(MediaFixtures::writeAll(target, QByteArray()));
    const auto model = FileModel::create(target, GetParam().kind);
    EXPECT_EQ(model->bytes(), 0);
    EXPECT_TRUE(model->thumbnail().isNull());
    EXPECT_EQ(model->filePath(), target);
    // Dimensions are asserted for video, photo and audio kinds; for documents the value is left
    // open.
    if (GetParam().kind != DocumentRepair) {
        EXPECT_EQ(model->dimensions(), unknownText());
    }
    // Only the two kinds with a time axis are held to the unknown duration text.
    if (GetParam().kind == VideoRepair || GetParam().kind == AudioRepair) {
        EXPECT_EQ(model->duration(), unknownText());
    }
}

// Four kinds crossed with two inputs, an empty file and a pipe, so each reader meets both.
INSTANTIATE_TEST_SUITE_P(
    Inputs, UnreadableInputTest,
    ::testing::Values(UnreadableCase{"zero_byte_video", VideoRepair, false},
                      UnreadableCase{"zero_byte_image", PhotoRepair, false},
                      UnreadableCase{"zero_byte_audio", AudioRepair, false},
                      UnreadableCase{"zero_byte_document", DocumentRepair, false},
                      UnreadableCase{"fifo_video", VideoRepair, true},
                      UnreadableCase{"fifo_image", PhotoRepair, true},
                      UnreadableCase{"fifo_audio", AudioRepair, true},
                      UnreadableCase{"fifo_document", DocumentRepair, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- image reader ---------------------------------------------------------------------------

TEST_F(FileModelTest, ImageWithQuarterTurnOrientationReportsDisplayedSize)
{
    // EXIF orientation 6 means the picture is shown after a quarter turn, so pixels stored as 4000
    // by 3000 are displayed as 3000 by 4000.
    ASSERT_TRUE(MediaFixtures::writeAll(
        path("p.jpg"), MediaFixtures::jpegWithExif(4000, 3000, 6, QStringLiteral("Model X"))));
    const auto model = FileModel::create(path("p.jpg"), PhotoRepair);
    EXPECT_EQ(model->fileType(), PhotoRepair);
    EXPECT_EQ(model->dimensions(), QStringLiteral("3000X4000"));
    EXPECT_EQ(model->dimensionsSize(), 3000ULL * 4000ULL);
    EXPECT_EQ(model->size(), QSizeF(3000, 4000));
    EXPECT_EQ(model->deviceModel(), QStringLiteral("Model X"));
    // The thumbnail keeps the stored orientation and is at most 120 pixels on its long side.
    EXPECT_EQ(model->thumbnail().size(), QSize(120, 90));
    EXPECT_FALSE(model->isEnhanced());
}

TEST_F(FileModelTest, ImageWithoutExifHasEmptyModelAndRawFilesNoThumbnail)
{
    const QByteArray jpeg = MediaFixtures::jpegBytes(200, 100);
    ASSERT_TRUE(MediaFixtures::writeAll(path("plain.jpg"), jpeg));
    const auto plain = FileModel::create(path("plain.jpg"), PhotoRepair);
    EXPECT_TRUE(plain->deviceModel().isEmpty());
    // isEmpty is true for a null string as well, so this second check pins the result to an empty,
    // non-null string.
    EXPECT_FALSE(plain->deviceModel().isNull());
    EXPECT_EQ(plain->dimensions(), QStringLiteral("200X100"));
    // The long side is scaled to 120, so 200 by 100 becomes 120 by 60.
    EXPECT_EQ(plain->thumbnail().size(), QSize(120, 60));

    // The bytes are the same ordinary JPEG as above, so the extension alone suppresses the
    // thumbnail while the dimensions are still read. Upper and lower case are both covered.
    for (const char* ext : {"CR2", "arw", "cr3"}) {
        const QString raw = path(QStringLiteral("raw.") + QLatin1String(ext));
        ASSERT_TRUE(MediaFixtures::writeAll(raw, jpeg));
        const auto model = FileModel::create(raw, PhotoRepair);
        EXPECT_TRUE(model->thumbnail().isNull()) << ext;
        EXPECT_EQ(model->dimensions(), QStringLiteral("200X100")) << ext;
    }
}

// Undecodable content loses everything derived from the picture, but the byte count still comes
// from the file itself.
TEST_F(FileModelTest, GarbageImageIsUnknown)
{
    ASSERT_TRUE(MediaFixtures::writeAll(path("bad.jpg"), QByteArray(500, 'x')));
    const auto model = FileModel::create(path("bad.jpg"), PhotoRepair);
    EXPECT_EQ(model->dimensions(), unknownText());
    EXPECT_EQ(model->dimensionsSize(), 0u);
    // A default QSizeF is -1 by -1, the invalid size, which differs from 0 by 0.
    EXPECT_EQ(model->size(), QSizeF());
    EXPECT_TRUE(model->thumbnail().isNull());
    EXPECT_EQ(model->bytes(), 500);
}

// ---- audio reader ---------------------------------------------------------------------------

TEST_F(FileModelTest, AudioReadsCoverArtAndDurationAndAnyOtherKindBecomesAudio)
{
    ASSERT_TRUE(MediaFixtures::writeM4a(path("a.m4a"), 3.0, MediaFixtures::jpegBytes(60, 60)));
    // The conversions give the braced list a single element type, without which the loop could not
    // deduce it.
    for (RepairFileType kind : {RepairFileType(AudioRepair), RepairFileType(VideoColor),
                                RepairFileType(PhotoEnhance), RepairFileType(8)}) {
        const auto model = FileModel::create(path("a.m4a"), kind);
        // The model reports the audio kind, not the kind that was passed in.
        EXPECT_EQ(model->fileType(), AudioRepair) << kind;
        EXPECT_EQ(model->thumbnail().size(), QSize(60, 60)) << kind;
        // The writer emits whole audio frames and so runs slightly past 3 s; rounding brings the
        // text back to three seconds.
        EXPECT_EQ(model->duration(), QStringLiteral("00:00:03")) << kind;
        EXPECT_EQ(model->dimensions(), unknownText());
        EXPECT_TRUE(model->deviceModel().isEmpty());
        EXPECT_EQ(model->dimensionsSize(), 0u);
        // For audio the numeric duration stays zero although the text above is filled.
        EXPECT_EQ(model->enhanceDuration(), 0.0);
    }
}

// ---- document reader ------------------------------------------------------------------------

qint64 ownSize(const QString& p)
{
    // lstat describes a link itself and not its target. The structure starts zeroed, so a failed
    // call yields size 0.
    struct stat st {};
    ::lstat(QFile::encodeName(p).constData(), &st);
    return st.st_size;
}

TEST_F(FileModelTest, FolderSumSkipsOnlyTopLevelDsStoreAndFollowsNoLinks)
{
    const QString root = path("Docs");
    ASSERT_TRUE(QDir().mkpath(root + "/sub"));
    ASSERT_TRUE(MediaFixtures::writeAll(root + "/.DS_Store", QByteArray(6148, 0)));
    ASSERT_TRUE(MediaFixtures::writeAll(root + "/a.txt", QByteArray(1000, 'a')));
    ASSERT_TRUE(MediaFixtures::writeAll(root + "/sub/.DS_Store", QByteArray(300, 0)));
    ASSERT_TRUE(MediaFixtures::writeAll(path("outside.bin"), QByteArray(50000, 'o')));
    // Following this link would add the target's 50000 bytes to the sum.
    ASSERT_TRUE(QFile::link(path("outside.bin"), root + "/sub/link.bin"));
    ASSERT_TRUE(QFile::link(dir.path(), root + "/sub/loop")); // a walk following links would loop

    const auto model = FileModel::create(root, DocumentRepair);
    // Counts a.txt, the nested .DS_Store, and the own sizes of the subfolder and both links. The
    // 6148 bytes at the top level and the root's own size are absent. The own sizes are measured
    // because they depend on the file system.
    const qint64 expected = 1000 + 300 + ownSize(root + "/sub") + ownSize(root + "/sub/link.bin")
                            + ownSize(root + "/sub/loop");
    EXPECT_EQ(model->bytes(), expected);
    EXPECT_EQ(model->fileType(), DocumentRepair);
    EXPECT_EQ(model->currentFileType(), localizedString("Folder"));
    EXPECT_TRUE(model->thumbnail().isNull());
}

TEST_F(FileModelTest, DocumentKeepsExtensionCaseAndMissingPathReadsZero)
{
    ASSERT_TRUE(MediaFixtures::writeAll(path("report.DOCX"), QByteArray(1234, 'd')));
    const auto doc = FileModel::create(path("report.DOCX"), DocumentRepair);
    EXPECT_EQ(doc->currentFileType(), QStringLiteral("DOCX"));
    EXPECT_EQ(doc->bytes(), 1234);
    // 1234 / 1024 is about 1.205, shown with two decimals as 1.21.
    EXPECT_EQ(doc->fileSize(), QStringLiteral("1.21 KB"));

    // The type text is taken from the path, so it is present even when there is no file behind it.
    const auto missing = FileModel::create(path("gone.pdf"), DocumentRepair);
    EXPECT_EQ(missing->bytes(), 0);
    EXPECT_EQ(missing->currentFileType(), QStringLiteral("pdf"));
}

TEST_F(FileModelTest, ModelMadeOnWorkerThreadLivesOnMainThread)
{
    ASSERT_TRUE(MediaFixtures::writeAll(path("x.pdf"), QByteArray(10, 'x')));
    std::shared_ptr<FileModel> model;
    // The lambda captures by reference, which works because wait blocks until it has finished,
    // before model is read or leaves scope.
    QThread* worker = QThread::create([&] { model = FileModel::create(path("x.pdf"), DocumentRepair); });
    worker->start();
    worker->wait();
    delete worker;
    ASSERT_TRUE(model);
    // A QObject belongs to the thread that created it unless it is moved, and queued events need
    // that thread's event loop. The worker is already gone, so create must have placed the model
    // on the application's thread.
    EXPECT_EQ(model->thread(), QCoreApplication::instance()->thread());
    EXPECT_TRUE(model->enhancdModels().isEmpty());
    EXPECT_FALSE(model->isCompleteEnhanced());
}

// ---- tallies and repaired records -----------------------------------------------------------

TEST(FileModelTallies, ColorizeCountsByMediaKindAndOutOfRangeChangesNothing)
{
    // The tallies are shared by the whole process, so counts left by earlier tests have to be
    // cleared first.
    FileModel::reastModelNum(0);
    FileModel video;
    video.setFileType(VideoRepair);
    video.setSelectedModel(0);
    FileModel photo;
    photo.setFileType(PhotoEnhance);
    photo.setSelectedModel(0);
    video.setFileEnhancedNumber();
    video.setFileEnhancedNumber();
    photo.setFileEnhancedNumber();
    // Both objects chose model 0, yet the file kind directs them to different tallies: two calls
    // for video, one for the photo.
    EXPECT_EQ(FileModel::tally(FileModel::QeVideoDataModeTypeDEOLDIFY_Num), 2);
    EXPECT_EQ(FileModel::tally(FileModel::QeZirozazevDataModeTypeDEOLDIFY_Num), 1);
    EXPECT_EQ(video.getEnhancedNumber(), 2);
    EXPECT_EQ(photo.getEnhancedNumber(), 1);

    FileModel odd;
    // Selection 9 maps to no tally, so the call changes nothing and the count reads zero.
    odd.setSelectedModel(9);
    odd.setFileEnhancedNumber();
    EXPECT_EQ(odd.getEnhancedNumber(), 0);
    FileModel fast;
    fast.setSelectedModel(7);
    fast.setFileEnhancedNumber();
    EXPECT_EQ(FileModel::tally(FileModel::QeZirozazevDataModeTypeFAST2_Num), 1);

    FileModel::reastModelNum(42);
    // Walks every index below TallyCount, so the reset is checked for all tallies and not only
    // those raised above.
    for (int t = 0; t < FileModel::TallyCount; ++t)
        EXPECT_EQ(FileModel::tally(FileModel::Tally(t)), 0);
}

// Both lists stay filled throughout; only the result code decides which is returned. 1 selects the
// quick repair, 0 the advanced one, and 2 and 3 give an empty list.
TEST(RepairedFileModelTest, RecoveryFilesFollowTheOutcome)
{
    const auto record = RepairedFileModel::create();
    const auto quick = FileModel::create();
    const auto advanced = FileModel::create();
    record->addRepairedFile(quick);
    record->addAdvanceRepairedFile(advanced);
    record->setFixResult(1);
    EXPECT_EQ(record->recoveryFiles(), QList<std::shared_ptr<FileModel>>{quick});
    record->setFixResult(0);
    EXPECT_EQ(record->recoveryFiles(), QList<std::shared_ptr<FileModel>>{advanced});
    record->setFixResult(2);
    EXPECT_TRUE(record->recoveryFiles().isEmpty());
    record->setFixResult(3);
    EXPECT_TRUE(record->recoveryFiles().isEmpty());
}

TEST(RepairedFileModelTest, ThumbnailIsFirstOutputsOrArchiveIcon)
{
    const auto record = RepairedFileModel::create();
    record->setFilePath(QStringLiteral("/tmp/clip.mp4"));
    EXPECT_TRUE(record->thumbnail().isNull());
    const auto output = FileModel::create();
    QImage small(10, 10, QImage::Format_RGB32);
    small.fill(Qt::red);
    output->setThumbnail(small);
    record->addRepairedFile(output);
    EXPECT_EQ(record->thumbnail(), small);

    record->setFilePath(QStringLiteral("/tmp/archive.ZIP"));
    // The output is still attached, so the change comes from the record's own .ZIP path, matched
    // here in upper case. Only a difference from the output's image is asserted.
    EXPECT_NE(record->thumbnail(), small);
}

} // namespace
