// The sound of a video joined from frames: the source clip's AAC copied, any other sound encoded
// to AAC, cut where the pictures end.
#include "MediaService.h"
#include "SoundFixtures.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

using namespace MediaFixtures;

namespace {

struct JoinSoundCase
{
    const char* name;
    const char* muxer;
    const char* extension;
    const char* encoder;
};

std::ostream& operator<<(std::ostream& os, const JoinSoundCase& c)
{
    return os << c.name;
}

class FrameJoinSoundTest : public ::testing::TestWithParam<JoinSoundCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        for (const char* d : {"in", "frames", "out", "tmp", "logs"})
            QDir().mkpath(m_root.filePath(d));
        m_service = std::make_unique<Service>("VideoRepairService");
        ASSERT_EQ(m_service->call("initVideoRepairSDKLog:filePath:logPath:tempPath:withReply:",
                                  {"/res", path("in/clip"), path("logs"), path("tmp")}),
                  QJsonArray{0});
    }

    QString path(const QString& rel) const { return m_root.filePath(rel); }

    QTemporaryDir m_root;
    std::unique_ptr<Service> m_service;
};

} // namespace

TEST_P(FrameJoinSoundTest, SoundComesOutAsAacUpToTheLastPicture)
{
    const JoinSoundCase& c = GetParam();
    const QString source = path(QStringLiteral("in/clip.") + c.extension);
    ASSERT_TRUE(SoundFixtures::writeClipWithSound(source, c.muxer, c.encoder, 2));
    const QByteArray sourceBytes = readAll(source);
    // 30 pictures at the clip's 25 per second: 1.2 s of the clip's 2 s of sound belong to them.
    constexpr int pictures = 30;
    for (int i = 1; i <= pictures; ++i) {
        QImage image(160, 120, QImage::Format_RGB32);
        image.fill(QColor(8 * i, 90, 160));
        ASSERT_TRUE(image.save(path(QStringLiteral("frames/%1.jpg").arg(i))));
    }

    const QString out = path("out/joined.mp4");
    EXPECT_EQ(m_service->call("picToVideo:isAPPStore:inDir:outPath:withReply:", {source, false, path("frames"), out}),
              (QJsonArray{0, 1, 1}));
    const DecodeReport r = decodeAll(out);
    EXPECT_EQ(r.problems, 0) << r.messages.join("\n").toStdString();
    EXPECT_EQ(r.videoFrames, pictures);
    const SoundFixtures::Sound sound = SoundFixtures::soundOf(out);
    EXPECT_EQ(sound.streams, 1);
    EXPECT_EQ(sound.codec, QStringLiteral("aac"));
    EXPECT_EQ(sound.channels, 2);
    EXPECT_NEAR(sound.seconds, 1.2, 0.1);
    EXPECT_EQ(readAll(source), sourceBytes);
}

INSTANTIATE_TEST_SUITE_P(Sources, FrameJoinSoundTest,
                         ::testing::Values(JoinSoundCase{"mp3_in_matroska", "matroska", "mkv", "libmp3lame"},
                                           JoinSoundCase{"pcm_in_mov", "mov", "mov", "pcm_s16le"},
                                           JoinSoundCase{"vorbis_in_matroska", "matroska", "mkv", "libvorbis"},
                                           JoinSoundCase{"aac_in_mp4_copied", "mp4", "mp4", "aac"}),
                         [](const auto& info) { return std::string(info.param.name); });
