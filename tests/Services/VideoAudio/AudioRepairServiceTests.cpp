// The audio service's repairs, driven over its wire format on sound files made here.
#include "MediaFixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

using namespace MediaFixtures;

namespace {

const QString saveName = QStringLiteral("1700000000.654321");

class AudioServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        for (const char* d : {"in", "save", "tmp", "logs"})
            QDir().mkpath(m_root.filePath(d));
        m_service = std::make_unique<Service>("AudioRepairService");
        ASSERT_EQ(m_service->call("initAudioRepairSDKLog:logPath:tempPath:withReply:", {"/res", path("logs"), path("tmp")}), QJsonArray{0});
    }

    QString path(const QString& rel) const { return m_root.filePath(rel); }
    QString outPath(const QString& ext) const { return path("save/" + saveName + "Temp." + ext); }
    QStringList tree() const
    {
        QStringList t = treeOf(m_root.path());
        t.removeIf([](const QString& p) { return p.startsWith("logs/"); });
        return t;
    }

    QTemporaryDir m_root;
    std::unique_ptr<Service> m_service;
};

} // namespace

TEST_F(AudioServiceTest, CutAacKeepsEveryWholeFrame)
{
    ASSERT_TRUE(writeAdts(path("in/voice.aac")));
    QByteArray bytes = readAll(path("in/voice.aac"));
    bytes.truncate(bytes.size() * 7 / 10 + 3); // mid-frame
    ASSERT_TRUE(writeAll(path("in/voice.aac"), bytes));

    EXPECT_EQ(m_service->call("repairAudio:outPath:withReply:", {path("in/voice.aac"), outPath("aac")}), QJsonArray{0});
    const DecodeReport r = decodeAll(outPath("aac"));
    EXPECT_EQ(r.problems, 0) << r.messages.join("\n").toStdString();
    EXPECT_GT(r.audioFrames, 50);
    EXPECT_EQ(readAll(path("in/voice.aac")), bytes);
    EXPECT_EQ(tree(), (QStringList{"in/voice.aac", "save/" + saveName + "Temp.aac"}));
}

TEST_F(AudioServiceTest, NothingAudibleIsRefusedAndWritesNothing)
{
    ASSERT_TRUE(writeAll(path("in/notes.txt"), "Dear diary, the holiday was lovely.\n"));
    EXPECT_EQ(m_service->call("repairAudio:outPath:withReply:", {path("in/notes.txt"), outPath("txt")}), QJsonArray{-1});
    EXPECT_EQ(m_service->call("repairAudio:outPath:withReply:", {path("in/missing.mp3"), outPath("mp3")}), QJsonArray{-1});
    EXPECT_EQ(m_service->call("proRepairAudio:samplePath:outPath:withReply:", {path("in/notes.txt"), path("in/notes.txt"), outPath("txt")}), QJsonArray{-4});
    EXPECT_EQ(tree(), QStringList{"in/notes.txt"});
}

TEST_F(AudioServiceTest, HeaderlessWavTakesTheSamplesFormat)
{
    ASSERT_TRUE(writeWav(path("in/sample.wav"), 1, false));
    ASSERT_TRUE(writeWav(path("in/lost.wav"), 2, true));
    QByteArray bytes = readAll(path("in/lost.wav"));
    bytes.append("\x01\x02\x03", 3); // not a whole sample frame
    ASSERT_TRUE(writeAll(path("in/lost.wav"), bytes));

    EXPECT_EQ(m_service->call("proRepairAudio:samplePath:outPath:withReply:",
                              {path("in/lost.wav"), path("in/sample.wav"), outPath("wav")}),
              QJsonArray{0});
    const QByteArray out = readAll(outPath("wav"));
    EXPECT_EQ(out.left(44).mid(12), readAll(path("in/sample.wav")).left(44).mid(12).left(24) + out.mid(36, 8));
    EXPECT_EQ(out.size(), 44 + bytes.size() - 3);
    const DecodeReport r = decodeAll(outPath("wav"));
    EXPECT_EQ(r.problems, 0);
    EXPECT_GT(r.audioFrames, 0);
    EXPECT_EQ(readAll(path("in/lost.wav")), bytes);

    // Written once: a second repair to the same name is refused, the first output kept.
    EXPECT_EQ(m_service->call("proRepairAudio:samplePath:outPath:withReply:",
                              {path("in/lost.wav"), path("in/sample.wav"), outPath("wav")}),
              QJsonArray{-3});
    EXPECT_EQ(readAll(outPath("wav")), out);
}
