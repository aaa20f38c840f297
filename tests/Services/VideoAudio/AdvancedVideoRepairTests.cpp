// The advanced video repair of clips cut before their index, made here as cameras make them: every
// picture whose bytes survived comes back, with its sound, and nothing that decodes with an error.
#include "MediaFixtures.h"
#include "MediaService.h"
#include "WalkClips.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <map>

using namespace MediaFixtures;

namespace {

const char* const proRepairVideo = "proRepairVideo:samplePath:outPath:withReply:";

struct ClipCase
{
    const char* name;
    WalkClips::Spec recipe;
};
void PrintTo(const ClipCase& c, std::ostream* os)
{
    *os << c.name;
}

// Clips are made once per case: encoding is the slow part.
struct MadeClip
{
    QString whole;
    QString sample;
};
const MadeClip& made(const ClipCase& c)
{
    static QTemporaryDir dir;
    static std::map<std::string, MadeClip> clips;
    MadeClip& m = clips[c.name];
    if (m.whole.isEmpty()) {
        WalkClips::Spec sample = c.recipe;
        sample.seconds = 2;
        sample.burstPicture = -1;
        const QString whole = dir.filePath(QStringLiteral("%1.mp4").arg(QLatin1String(c.name)));
        const QString samplePath = dir.filePath(QStringLiteral("%1-sample.mp4").arg(QLatin1String(c.name)));
        if (WalkClips::write(whole, c.recipe) && WalkClips::write(samplePath, sample))
            m = MadeClip{whole, samplePath};
    }
    return m;
}

class AdvancedRepairOfCutClipsTest : public ::testing::TestWithParam<ClipCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        for (const char* d : {"in", "save", "tmp", "logs"})
            QDir().mkpath(m_root.filePath(d));
        m_service = std::make_unique<Service>("VideoRepairService");
        ASSERT_EQ(m_service->call("initVideoRepairSDKLog:filePath:logPath:tempPath:withReply:",
                                  {"/res", source(), path("logs"), path("tmp")}),
                  QJsonArray{0});
    }
    QString path(const QString& rel) const { return m_root.filePath(rel); }
    QString source() const { return path("in/clip.mp4"); }
    QString output() const { return path("save/1700000000.123456Temp.mp4"); }

    // Repairs bytes with the case's sample; the output's pictures (checked to decode cleanly).
    QList<Picture> repair(const QByteArray& bytes, const QString& sample)
    {
        EXPECT_TRUE(writeAll(source(), bytes));
        EXPECT_EQ(m_service->call(proRepairVideo, {source(), sample, output()}), QJsonArray{0});
        const DecodeReport r = decodeAll(output());
        EXPECT_EQ(r.problems, 0) << r.messages.join("\n").toStdString();
        EXPECT_GT(r.audioFrames, 0);
        EXPECT_EQ(readAll(source()), bytes);
        return pictures(output());
    }

    QTemporaryDir m_root;
    std::unique_ptr<Service> m_service;
};

// Whether every digest of expected is among got, in the same order.
bool inOrder(const QList<QByteArray>& expected, const QList<Picture>& got)
{
    qsizetype at = 0;
    for (const QByteArray& digest : expected) {
        while (at < got.size() && got[at].digest != digest)
            ++at;
        if (at == got.size())
            return false;
        ++at;
    }
    return true;
}

} // namespace

TEST_P(AdvancedRepairOfCutClipsTest, KeepsEveryPictureBeforeTheCutWithItsSound)
{
    const MadeClip& clip = made(GetParam());
    ASSERT_FALSE(clip.whole.isEmpty());
    QByteArray bytes = readAll(clip.whole);
    const qint64 cut = bytes.size() * 9 / 10;
    ASSERT_LT(cut, bytes.lastIndexOf("moov"));
    bytes.truncate(cut);
    const QList<QByteArray> expected = WalkClips::picturesWithin(clip.whole, 0, cut);
    ASSERT_GT(expected.size(), 0);

    const QList<Picture> got = repair(bytes, clip.sample);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(inOrder(expected, got));
    ASSERT_FALSE(got.isEmpty());
    for (qsizetype i = 1; i < got.size(); ++i)
        EXPECT_GT(got[i].time, got[i - 1].time) << i;
    const double pictureSpan = got.last().time - got.first().time + 1.0 / 25;
    EXPECT_NEAR(audioSpan(output()), pictureSpan, 0.1);
}

// The index is spooled in pieces: written a few records at a time, across many pieces, it reads
// back as when it fits in one, and the result is the same file.
TEST_P(AdvancedRepairOfCutClipsTest, GivesTheSameFileWhenItsIndexIsSpooledInSmallPieces)
{
    const MadeClip& clip = made(GetParam());
    ASSERT_FALSE(clip.whole.isEmpty());
    QByteArray bytes = readAll(clip.whole);
    bytes.truncate(bytes.size() * 9 / 10);
    repair(bytes, clip.sample);
    const QByteArray whole = readAll(output());
    ASSERT_FALSE(whole.isEmpty());
    ASSERT_TRUE(QFile::remove(output()));

    qputenv("MENDQUILL_INDEX_SPOOL_RECORDS", "3");
    m_service = std::make_unique<Service>("VideoRepairService");
    qunsetenv("MENDQUILL_INDEX_SPOOL_RECORDS");
    ASSERT_EQ(m_service->call("initVideoRepairSDKLog:filePath:logPath:tempPath:withReply:",
                              {"/res", source(), path("logs"), path("tmp")}),
              QJsonArray{0});
    repair(bytes, clip.sample);
    EXPECT_TRUE(readAll(output()) == whole);
    // The spool leaves nothing behind in the temporary folder.
    EXPECT_TRUE(QDir(path("tmp")).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST_P(AdvancedRepairOfCutClipsTest, AfterAZeroedStretchResumesAtTheNextKeyFrame)
{
    const MadeClip& clip = made(GetParam());
    ASSERT_FALSE(clip.whole.isEmpty());
    QByteArray bytes = readAll(clip.whole);
    const qint64 cut = bytes.size() * 9 / 10;
    bytes.truncate(cut);
    // 16 KiB wiped early in the first group of pictures: the second key frame lies after it.
    const qint64 damage = bytes.size() / 5;
    const qint64 damageEnd = damage + (16 << 10);
    for (qint64 i = damage; i < damageEnd; ++i)
        bytes[i] = 0;
    const WalkClips::KeyFrame key = WalkClips::nextKeyFrame(clip.whole, damageEnd);
    ASSERT_GT(key.offset, damageEnd);
    ASSERT_LT(key.offset, cut);
    const QList<QByteArray> before = WalkClips::picturesWithin(clip.whole, 0, damage);
    // From the key frame on as shown: pictures stored after it but shown before it may refer to
    // pictures lost with the damage (an open group of pictures).
    const QList<QByteArray> after = WalkClips::picturesWithin(clip.whole, key.offset, cut, key.time);

    const QList<Picture> got = repair(bytes, clip.sample);
    EXPECT_TRUE(inOrder(before + after, got));
    EXPECT_GE(got.size(), before.size() + after.size());
}

namespace {

// The clip cut at 90 % with 16 KiB zeroed at a fifth of what is left; *damage: where.
QByteArray cutAndZeroed(const MadeClip& clip, qint64* damage)
{
    QByteArray bytes = readAll(clip.whole);
    bytes.truncate(bytes.size() * 9 / 10);
    *damage = bytes.size() / 5;
    for (qint64 i = *damage; i < *damage + (16 << 10); ++i)
        bytes[i] = 0;
    return bytes;
}

// Every picture of got is one of the source's (by its digest): a picture kept after damage that
// still referred to one lost with it would differ.
void expectOnlySourcePictures(const QString& whole, qint64 end, const QList<Picture>& got)
{
    const QList<QByteArray> source = WalkClips::picturesWithin(whole, 0, end);
    const QSet<QByteArray> known(source.begin(), source.end());
    for (qsizetype i = 0; i < got.size(); ++i)
        EXPECT_TRUE(known.contains(got[i].digest)) << "picture " << i << " at " << got[i].time << " s";
}

} // namespace

TEST_P(AdvancedRepairOfCutClipsTest, AfterAZeroedStretchShowsOnlyPicturesOfTheSource)
{
    const MadeClip& clip = made(GetParam());
    ASSERT_FALSE(clip.whole.isEmpty());
    qint64 damage = 0;
    const QByteArray bytes = cutAndZeroed(clip, &damage);
    expectOnlySourcePictures(clip.whole, bytes.size(), repair(bytes, clip.sample));
}

namespace {

WalkClips::Spec recipe(const char* encoder, const char* preset, const char* profile = nullptr)
{
    WalkClips::Spec s;
    s.encoder = encoder;
    s.preset = preset;
    s.profile = profile;
    return s;
}

} // namespace

// Key frames after the first that are intra pictures but not IDR make one group of all the
// pictures: after damage inside it, the pictures from the next intra picture on come back, and
// none that still refers to the lost ones. (A player may leave out the first few of them, where
// its count of the pictures' order starts again after the gap.)
TEST_F(AdvancedRepairOfCutClipsTest, AfterDamageInsideTheOnlyGroupResumesAtTheNextIntraPicture)
{
    WalkClips::Spec openGop = recipe("libx264", "veryfast");
    openGop.openGop = true;
    const MadeClip& clip = made(ClipCase{"h264_open_gop", openGop});
    ASSERT_FALSE(clip.whole.isEmpty());
    qint64 damage = 0;
    const QByteArray bytes = cutAndZeroed(clip, &damage);
    const WalkClips::KeyFrame intra = WalkClips::nextKeyFrame(clip.whole, damage + (16 << 10));
    ASSERT_GT(intra.offset, damage);
    const QList<QByteArray> before = WalkClips::picturesWithin(clip.whole, 0, damage);
    const QList<QByteArray> after = WalkClips::picturesWithin(clip.whole, intra.offset, bytes.size(), intra.time);

    const QList<Picture> got = repair(bytes, clip.sample);
    EXPECT_TRUE(inOrder(before + after.mid(8), got));
    EXPECT_GE(got.size(), before.size() + after.size() - 8);
    expectOnlySourcePictures(clip.whole, bytes.size(), got);
}

INSTANTIATE_TEST_SUITE_P(Encoders, AdvancedRepairOfCutClipsTest,
                         ::testing::Values(ClipCase{"h264_veryfast", recipe("libx264", "veryfast")},
                                           ClipCase{"h264_medium", recipe("libx264", "medium")},
                                           ClipCase{"h264_baseline", recipe("libx264", "veryfast", "baseline")},
                                           ClipCase{"h265", recipe("libx265", "ultrafast")}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// A picture far larger than every one before it (the first of a scene, here noise coded without
// loss), stored between its neighbours and their sound: it is a picture, not a misread length.
WalkClips::Spec burst()
{
    WalkClips::Spec s;
    s.width = 640;
    s.height = 480;
    s.seconds = 3;
    s.keyint = 25;
    s.lossless = true;
    s.burstPicture = 20;
    return s;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(LargePicture, AdvancedRepairOfCutClipsTest,
                         ::testing::Values(ClipCase{"h264_burst", burst()}),
                         [](const auto& info) { return std::string(info.param.name); });
