/*
 * Writes small media files into a temporary directory and reads them back through the asset class,
 * comparing geometry, duration, model, artwork and first frame with what was written. Damaged,
 * missing and special files must give empty answers instead of errors or a blocked call.
 */
#include "MediaAsset.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QTemporaryDir>

#include "MediaFixtures.h"

namespace {

class MediaAssetTest : public ::testing::Test
{
protected:
    // A fresh directory for each test, removed with the fixture, so file names can repeat between
    // tests.
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
};

TEST_F(MediaAssetTest, ReadsVideoGeometryModelDurationAndFirstFrame)
{
    MediaFixtures::VideoSpec params;
    // Width and height differ, so a swap caused by the rotation would show in the sizes checked
    // below.
    params.width = 320;
    params.height = 180;
    params.durationSeconds = 2.5;
    params.model = QStringLiteral("Pocket Cam 7");
    params.rotation = 90;
    ASSERT_TRUE(MediaFixtures::writeMp4(path("clip.mp4"), params));

    MediaAsset asset(path("clip.mp4"));
    ASSERT_TRUE(asset.isOpen());
    EXPECT_TRUE(asset.hasVideoTrack());
    EXPECT_EQ(asset.videoNaturalSize(), QSize(320, 180));
    EXPECT_EQ(asset.videoRotation(), 90);
    EXPECT_EQ(asset.metadataModel(), QStringLiteral("Pocket Cam 7"));
    EXPECT_NEAR(asset.durationSeconds(), 2.5, 0.001);
    const QImage frame = asset.imageAtTimeZero();
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.size(), QSize(320, 180)); // unrotated, as coded
    // A video without a cover gives a null image; its first frame does not stand in for one.
    EXPECT_TRUE(asset.artwork().isNull());
}

TEST_F(MediaAssetTest, ReadsCoverArtOfAudio)
{
    // The 40 by 30 cover gives the artwork a size that can be recognised when it is read back.
    ASSERT_TRUE(MediaFixtures::writeM4a(path("song.m4a"), 1.0, MediaFixtures::jpegBytes(40, 30)));
    MediaAsset asset(path("song.m4a"));
    ASSERT_TRUE(asset.isOpen());
    EXPECT_FALSE(asset.hasVideoTrack()); // cover art is not a video track
    EXPECT_EQ(asset.artwork().size(), QSize(40, 30));
    EXPECT_NEAR(asset.durationSeconds(), 1.0, 0.1);
    // Without a video track there is no frame at time zero, even though the file holds a picture.
    EXPECT_TRUE(asset.imageAtTimeZero().isNull());
}

TEST_F(MediaAssetTest, TruncatedVideoAnswersUnknownWithoutFailing)
{
    ASSERT_TRUE(MediaFixtures::writeMp4(path("whole.mp4"), {}));
    QFile whole(path("whole.mp4"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    // Cut inside the first boxes: nothing usable remains.
    ASSERT_TRUE(MediaFixtures::writeAll(path("cut.mp4"), bytes.left(40)));
    MediaAsset asset(path("cut.mp4"));
    EXPECT_FALSE(asset.hasVideoTrack());
    // An unknown duration is exactly 0, so it compares equal without a tolerance.
    EXPECT_EQ(asset.durationSeconds(), 0.0);
    EXPECT_TRUE(asset.imageAtTimeZero().isNull());
    EXPECT_TRUE(asset.metadataModel().isEmpty());
}

TEST_F(MediaAssetTest, OpensOnlyRegularFiles)
{
    const QString fifo = path("pipe.mp4");
    // mkfifo returns 0 on success. Nothing ever writes to the pipe, so a plain blocking open for
    // reading would wait for a writer.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    MediaAsset fromFifo(fifo); // would block forever if opened
    EXPECT_FALSE(fromFifo.isOpen());
    // The static reader takes a path without an asset, so it needs the same check for a regular
    // file.
    EXPECT_TRUE(MediaAsset::exifCameraModel(fifo).isEmpty());

    MediaAsset fromFolder(dir.path());
    EXPECT_FALSE(fromFolder.isOpen());
    MediaAsset missing(path("missing.mp4"));
    EXPECT_FALSE(missing.isOpen());
    // An empty path is answered with false, like a path that is no regular file.
    EXPECT_FALSE(MediaAsset::isRegularFile(QString()));
}

TEST_F(MediaAssetTest, ReadsExifCameraModel)
{
    ASSERT_TRUE(MediaFixtures::writeAll(
        path("photo.jpg"), MediaFixtures::jpegWithExif(64, 48, 6, QStringLiteral("EOS Test"))));
    EXPECT_EQ(MediaAsset::exifCameraModel(path("photo.jpg")), QStringLiteral("EOS Test"));
    ASSERT_TRUE(MediaFixtures::writeAll(path("plain.jpg"), MediaFixtures::jpegBytes(8, 8)));
    // A readable JPEG without a camera model gives an empty string, the same answer as for the
    // pipe above.
    EXPECT_TRUE(MediaAsset::exifCameraModel(path("plain.jpg")).isEmpty());
}

} // namespace
