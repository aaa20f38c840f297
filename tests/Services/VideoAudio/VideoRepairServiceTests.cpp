// The video service's repairs and probes, driven over its wire format on clips made here.
#include "MediaService.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

extern "C" {
#include <libavformat/avformat.h>
}

#include <csignal>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace MediaFixtures;

namespace {

const QString saveName = QStringLiteral("1700000000.123456");
const char* const repairVideo = "repairVideo:outPath:withReply:";
const char* const proRepairVideo = "proRepairVideo:samplePath:outPath:withReply:";

// Clips are made once: encoding is the slow part of these tests.
const QByteArray& clip(bool indexFirst, int seconds = 2)
{
    static QTemporaryDir dir;
    static std::map<std::pair<bool, int>, QByteArray> made;
    auto& bytes = made[{indexFirst, seconds}];
    if (bytes.isEmpty()) {
        const QString path = dir.filePath(QStringLiteral("clip-%1-%2.mp4").arg(indexFirst).arg(seconds));
        if (writeClip(path, indexFirst, seconds))
            bytes = readAll(path);
    }
    return bytes;
}

class VideoServiceTest : public ::testing::Test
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
    QString source() const { return path("in/holiday.mp4"); }
    QString outPath(const QString& ext = "mp4") const { return path("save/" + saveName + "Temp." + ext); }
    QStringList saved() const
    {
        QStringList out;
        for (const QString& name : QDir(path("save")).entryList(QDir::Files | QDir::Hidden))
            if (name.contains(saveName))
                out.append(path("save/" + name));
        return out;
    }
    // Every file the test or the service made, less the service's own log.
    QStringList tree() const
    {
        QStringList t = treeOf(m_root.path());
        t.removeIf([](const QString& p) { return p.startsWith("logs/"); });
        return t;
    }

    QTemporaryDir m_root;
    std::unique_ptr<Service> m_service;
};

enum class Damage { None, TruncatedIndexFirst, ZeroedMidData };

struct QuickCase
{
    const char* name;
    Damage damage;
    int minVideoFrames;
};

QByteArray damaged(Damage d)
{
    QByteArray b = clip(true);
    switch (d) {
    case Damage::None:
        break;
    case Damage::TruncatedIndexFirst:
        b.truncate(b.size() * 6 / 10);
        break;
    case Damage::ZeroedMidData:
        for (qsizetype i = b.size() / 2; i < b.size() / 2 + 1500; ++i)
            b[i] = 0;
        break;
    }
    return b;
}

class QuickVideoRepairTest : public VideoServiceTest, public ::testing::WithParamInterface<QuickCase>
{
};

} // namespace

TEST_P(QuickVideoRepairTest, WritesOnlyWhatDecodesCleanlyUnderTheSaveName)
{
    const QByteArray bytes = damaged(GetParam().damage);
    ASSERT_FALSE(bytes.isEmpty());
    ASSERT_TRUE(writeAll(source(), bytes));

    EXPECT_EQ(m_service->call(repairVideo, {source(), outPath()}), QJsonArray{0});

    ASSERT_EQ(saved(), QStringList{outPath()});
    const DecodeReport r = decodeAll(outPath());
    EXPECT_TRUE(r.opened);
    EXPECT_EQ(r.problems, 0) << r.messages.join("\n").toStdString();
    EXPECT_GE(r.videoFrames, GetParam().minVideoFrames);
    EXPECT_GT(r.audioFrames, 0);
    // The index sits in front of the media data.
    const QByteArray out = readAll(outPath());
    EXPECT_LT(out.indexOf("moov"), out.indexOf("mdat"));
    EXPECT_EQ(readAll(source()), bytes);
    EXPECT_EQ(tree(), (QStringList{"in/holiday.mp4", "save/" + saveName + "Temp.mp4"}));
}

INSTANTIATE_TEST_SUITE_P(Damages, QuickVideoRepairTest,
                         ::testing::Values(QuickCase{"intact", Damage::None, 50},
                                           QuickCase{"truncated_index_in_front", Damage::TruncatedIndexFirst, 10},
                                           QuickCase{"zeroed_mid_data", Damage::ZeroedMidData, 20}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VideoServiceTest, UnknownContainerBecomesMatroskaUnderTheStem)
{
    ASSERT_TRUE(writeAll(source(), clip(true)));
    EXPECT_EQ(m_service->call(repairVideo, {source(), outPath("rsv")}), QJsonArray{0});
    const QString mkv = path("save/" + saveName + "Temp.mkv");
    ASSERT_EQ(saved(), QStringList{mkv});
    const DecodeReport r = decodeAll(mkv);
    EXPECT_EQ(r.problems, 0);
    EXPECT_EQ(r.videoFrames, 50);
}

TEST_F(VideoServiceTest, NeverWritesOverAnExistingFile)
{
    ASSERT_TRUE(writeAll(source(), clip(true)));
    ASSERT_TRUE(writeAll(outPath(), "the user's own file"));
    EXPECT_EQ(m_service->call(repairVideo, {source(), outPath()}), QJsonArray{-3});
    EXPECT_EQ(readAll(outPath()), QByteArray("the user's own file"));
    // Nor over the source itself.
    EXPECT_EQ(m_service->call(repairVideo, {source(), source()}), QJsonArray{-3});
    EXPECT_EQ(readAll(source()), clip(true));
    EXPECT_EQ(tree(), (QStringList{"in/holiday.mp4", "save/" + saveName + "Temp.mp4"}));
}

TEST_F(VideoServiceTest, TextAndFoldersAreUnreadableAndWriteNothing)
{
    ASSERT_TRUE(writeAll(path("in/notes.txt"), "Dear diary, the holiday was lovely.\n"));
    EXPECT_EQ(m_service->call(repairVideo, {path("in/notes.txt"), outPath("txt")}), QJsonArray{-1});
    EXPECT_EQ(m_service->call(repairVideo, {path("in"), outPath()}), QJsonArray{-1});
    EXPECT_EQ(m_service->call(repairVideo, {path("in/missing.mp4"), outPath()}), QJsonArray{-1});
    EXPECT_EQ(m_service->call(proRepairVideo, {path("in/notes.txt"), path("in/notes.txt"), outPath("txt")}), QJsonArray{-4});
    EXPECT_EQ(tree(), QStringList{"in/notes.txt"});
}

TEST_F(VideoServiceTest, ClipCutBeforeItsIndexFailsQuickAndIsRebuiltFromASample)
{
    QByteArray bytes = clip(false);
    const qsizetype moov = bytes.lastIndexOf("moov");
    ASSERT_GT(moov, 8);
    bytes.truncate(moov - 4);
    ASSERT_TRUE(writeAll(source(), bytes));
    ASSERT_TRUE(writeAll(path("in/sample.mp4"), clip(true)));

    EXPECT_EQ(m_service->call(repairVideo, {source(), outPath()}), QJsonArray{-1});
    EXPECT_TRUE(saved().isEmpty());

    // A sample that is no H.264/H.265 video cannot help.
    ASSERT_TRUE(writeAll(path("in/sample.txt"), "not a video"));
    EXPECT_EQ(m_service->call(proRepairVideo, {source(), path("in/sample.txt"), outPath()}), QJsonArray{-4});

    EXPECT_EQ(m_service->call(proRepairVideo, {source(), path("in/sample.mp4"), outPath()}), QJsonArray{0});
    ASSERT_EQ(saved(), QStringList{outPath()});
    const DecodeReport r = decodeAll(outPath());
    EXPECT_EQ(r.problems, 0) << r.messages.join("\n").toStdString();
    EXPECT_EQ(r.videoFrames, 50);
    EXPECT_EQ(readAll(source()), bytes);
}

namespace {

// A clip whose index was lost rebuilt from a sample: pictures in the order they were shot, and
// the sound found between them.
struct WalkCase
{
    const char* name;
    const char* encoder;
    bool zeroedMidData; // a stretch of the media data wiped as well
};

class AdvancedVideoRepairTest : public VideoServiceTest, public ::testing::WithParamInterface<WalkCase>
{
};

// Clips for the walk, made once per encoder: the uncut file and a sample made the same way.
const QString& walkClip(const char* encoder, bool sample)
{
    static QTemporaryDir dir;
    static std::map<std::pair<std::string, bool>, QString> made;
    QString& path = made[{encoder, sample}];
    if (path.isEmpty()) {
        const QString p = dir.filePath(QStringLiteral("%1-%2.mp4").arg(QLatin1String(encoder)).arg(sample));
        if (writeClip(p, sample, 2, 160, 120, encoder))
            path = p;
    }
    return path;
}

} // namespace

TEST_P(AdvancedVideoRepairTest, ShowsPicturesInOrderAndKeepsTheSound)
{
    const QString whole = walkClip(GetParam().encoder, false);
    const QString sample = walkClip(GetParam().encoder, true);
    ASSERT_FALSE(whole.isEmpty());
    ASSERT_FALSE(sample.isEmpty());
    QByteArray bytes = readAll(whole);
    const qsizetype moov = bytes.lastIndexOf("moov");
    ASSERT_GT(moov, 8);
    bytes.truncate(moov - 4);
    if (GetParam().zeroedMidData) {
        for (qsizetype i = bytes.size() / 2; i < bytes.size() / 2 + 1500; ++i)
            bytes[i] = 0;
    }
    ASSERT_TRUE(writeAll(source(), bytes));

    EXPECT_EQ(m_service->call(proRepairVideo, {source(), sample, outPath()}), QJsonArray{0});
    ASSERT_EQ(saved(), QStringList{outPath()});
    const DecodeReport r = decodeAll(outPath());
    EXPECT_EQ(r.problems, 0) << r.messages.join("\n").toStdString();
    EXPECT_GT(r.audioFrames, 0);

    // Every picture comes out later than the one before, and they are the clip's pictures in the
    // order a player shows the clip (the damaged case loses some, never reorders).
    const QList<Picture> shown = pictures(whole);
    const QList<Picture> got = pictures(outPath());
    ASSERT_EQ(shown.size(), 50);
    ASSERT_GE(got.size(), GetParam().zeroedMidData ? 20 : 48);
    for (qsizetype i = 1; i < got.size(); ++i)
        EXPECT_GT(got[i].time, got[i - 1].time) << i;
    qsizetype at = 0;
    for (const Picture& p : got) {
        while (at < shown.size() && shown[at].digest != p.digest)
            ++at;
        ASSERT_LT(at, shown.size()) << "a picture out of order or not from the clip";
        ++at;
    }
    if (!GetParam().zeroedMidData) {
        EXPECT_EQ(got.size(), shown.size());
        // Every sound frame between the pictures was found (the clip hides its encoder's
        // priming frame, the rebuilt file keeps it).
        EXPECT_GE(r.audioFrames, decodeAll(whole).audioFrames);
    }

    // Both start with the clip: sound and picture also end together, at the clip's rate.
    const double pictureSpan = got.last().time - got.first().time + 1.0 / 25;
    EXPECT_NEAR(audioSpan(outPath()), pictureSpan, 0.1);
    EXPECT_NEAR(pictureSpan, 2.0, GetParam().zeroedMidData ? 0.3 : 0.01);
    EXPECT_EQ(readAll(source()), bytes);
}

INSTANTIATE_TEST_SUITE_P(Codecs, AdvancedVideoRepairTest,
                         ::testing::Values(WalkCase{"h264_cut_before_index", "libx264", false},
                                           WalkCase{"h264_cut_and_zeroed", "libx264", true},
                                           WalkCase{"h265_cut_before_index", "libx265", false},
                                           WalkCase{"h265_cut_and_zeroed", "libx265", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the demuxer finds the n-th sound packet of a whole file.
qint64 soundPacketPosition(const QString& path, int n)
{
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return -1;
    qint64 pos = -1;
    AVPacket* pkt = av_packet_alloc();
    while (pos < 0 && av_read_frame(fmt, pkt) >= 0) {
        if (fmt->streams[pkt->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && --n < 0)
            pos = pkt->pos;
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return pos;
}

// Sound right after a picture whose first bytes read as a long unit: the walk must not take it
// and skip the pictures inside its length.
TEST_F(VideoServiceTest, SoundThatLooksLikeALongUnitIsNotWalkedAsOne)
{
    // Pictures large enough that such a length still fits in what follows.
    const QString whole = path("in/whole.mp4");
    ASSERT_TRUE(writeClip(whole, false, 6, 640, 480));
    ASSERT_TRUE(writeClip(path("in/sample.mp4"), true, 1, 640, 480));
    const qint64 at = soundPacketPosition(whole, 10);
    QByteArray bytes = readAll(whole);
    bytes.truncate(bytes.lastIndexOf("moov") - 4);
    ASSERT_GT(at, 0);
    // A length of 264 KiB and a header of a non-key slice, in place of a sound frame's first bytes.
    const char fake[] = {0x00, 0x04, 0x20, 0x00, 0x41};
    ASSERT_GT(bytes.size() - at, 0x42000 + 65536);
    bytes.replace(at, 5, QByteArray(fake, 5));
    ASSERT_TRUE(writeAll(source(), bytes));

    EXPECT_EQ(m_service->call(proRepairVideo, {source(), path("in/sample.mp4"), outPath()}), QJsonArray{0});
    const DecodeReport r = decodeAll(outPath());
    EXPECT_EQ(r.problems, 0) << r.messages.join("\n").toStdString();
    EXPECT_EQ(r.videoFrames, 150);
    // Only the damaged sound frame is missing.
    EXPECT_GE(r.audioFrames, decodeAll(whole).audioFrames - 1);
}

TEST_F(VideoServiceTest, AdvancedRepairOfAFileThatOpensIsTheQuickRepair)
{
    const QByteArray bytes = damaged(Damage::TruncatedIndexFirst);
    ASSERT_TRUE(writeAll(source(), bytes));
    EXPECT_EQ(m_service->call(proRepairVideo, {source(), path("in/no-sample.mp4"), outPath()}), QJsonArray{0});
    ASSERT_EQ(saved(), QStringList{outPath()});
    EXPECT_EQ(decodeAll(outPath()).problems, 0);
}

// The service is stopped while its output is still a partial file in its temporary folder.
struct StopCase
{
    const char* name;
    bool advanced;        // rebuilt from a sample rather than remuxed
    bool closeConnection; // else killed
};

class InterruptedRepairTest : public VideoServiceTest, public ::testing::WithParamInterface<StopCase>
{
protected:
    // Whether the service holds a file of its temporary folder open: its partial output, while
    // the repair is under way and the file is not finished.
    bool holdsPartial() const
    {
        const QByteArray folder = QFile::encodeName(QDir(path("tmp")).canonicalPath()) + '/';
        const QString fds = QStringLiteral("/proc/%1/fd").arg(m_service->pid());
        for (const QString& fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            char target[4096];
            const ssize_t n = ::readlink(QFile::encodeName(fds + '/' + fd).constData(), target, sizeof target);
            if (n > 0 && QByteArray(target, int(n)).startsWith(folder))
                return true;
        }
        return false;
    }

    // Starts the repair and freezes the service (SIGSTOP) while its partial output is open, so
    // what the test does next meets an unfinished file however slowly this thread runs. /proc
    // cannot be watched, so it is looked at again and again. A repair that ends between the
    // look and the stop is let finish, its output cleared, and asked again.
    bool startAndFreezeWhileWriting(const QString& method, const QJsonArray& request)
    {
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (attempt > 0) {
                m_service = std::make_unique<Service>("VideoRepairService");
                if (m_service->call("initVideoRepairSDKLog:filePath:logPath:tempPath:withReply:",
                                    {"/res", source(), path("logs"), path("tmp")})
                    != QJsonArray{0})
                    return false;
            }
            if (!m_service->send(method, request))
                return false;
            bool seen = false;
            for (int round = 0; round < 300000 && !(seen = holdsPartial()); ++round)
                ::usleep(100);
            if (!seen)
                return false;
            ::kill(m_service->pid(), SIGSTOP);
            if (holdsPartial())
                return true;
            ::kill(m_service->pid(), SIGCONT);
            m_service->closeConnection();
            if (!m_service->exitsWithin(60000))
                return false;
            for (const QString& file : saved())
                QFile::remove(file);
        }
        return false;
    }
};

TEST_P(InterruptedRepairTest, LeavesNothingBehind)
{
    QByteArray bytes = clip(!GetParam().advanced, 10);
    ASSERT_FALSE(bytes.isEmpty());
    if (GetParam().advanced) {
        bytes.truncate(bytes.lastIndexOf("moov") - 4);
        ASSERT_TRUE(writeAll(path("in/sample.mp4"), clip(true)));
    }
    ASSERT_TRUE(writeAll(source(), bytes));
    const QJsonArray request = GetParam().advanced ? QJsonArray{source(), path("in/sample.mp4"), outPath()}
                                                   : QJsonArray{source(), outPath()};
    ASSERT_TRUE(startAndFreezeWhileWriting(GetParam().advanced ? proRepairVideo : repairVideo, request));
    if (GetParam().closeConnection) {
        m_service->closeConnection();
        ::kill(m_service->pid(), SIGCONT);
        EXPECT_TRUE(m_service->exitsWithin(60000));
    } else {
        m_service->kill();
    }
    // Whether it ended with its connection or was killed, its partial file is gone with it.
    EXPECT_TRUE(QDir(path("tmp")).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << QDir(path("tmp")).entryList(QDir::Files | QDir::Hidden).join(", ").toStdString();
    EXPECT_TRUE(saved().isEmpty());
    EXPECT_EQ(readAll(source()), bytes);

    // The next service repairs the file as if nothing had happened.
    Service next("VideoRepairService");
    ASSERT_EQ(next.call("initVideoRepairSDKLog:filePath:logPath:tempPath:withReply:", {"/res", source(), path("logs"), path("tmp")}), QJsonArray{0});
    EXPECT_EQ(next.call(GetParam().advanced ? proRepairVideo : repairVideo, request), QJsonArray{0});
    EXPECT_EQ(saved(), QStringList{outPath()});
    EXPECT_TRUE(QDir(path("tmp")).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Stops, InterruptedRepairTest,
                         ::testing::Values(StopCase{"quick_killed", false, false}, StopCase{"quick_connection_closed", false, true},
                                           StopCase{"advanced_killed", true, false},
                                           StopCase{"advanced_connection_closed", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The temporary folder on another file system than the save folder: the finished file is copied
// next to its final name first, and still appears there only complete.
TEST_F(VideoServiceTest, WritesAcrossFileSystems)
{
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/mq-video-test-XXXXXX"));
    struct stat a {}, b {};
    if (!elsewhere.isValid() || ::stat("/dev/shm", &a) != 0 || ::stat(QFile::encodeName(path("save")).constData(), &b) != 0
        || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system to write through";
    Service other("VideoRepairService");
    ASSERT_EQ(other.call("initVideoRepairSDKLog:filePath:logPath:tempPath:withReply:", {"/res", source(), path("logs"), elsewhere.path()}),
              QJsonArray{0});
    ASSERT_TRUE(writeAll(source(), clip(true)));
    EXPECT_EQ(other.call(repairVideo, {source(), outPath()}), QJsonArray{0});
    ASSERT_EQ(saved(), QStringList{outPath()});
    EXPECT_EQ(decodeAll(outPath()).videoFrames, 50);
    // Taken names stay untouched here too.
    EXPECT_EQ(other.call(repairVideo, {source(), outPath()}), QJsonArray{-3});
    EXPECT_EQ(tree(), (QStringList{"in/holiday.mp4", "save/" + saveName + "Temp.mp4"}));
    EXPECT_TRUE(QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// A named partial a killed writer left (an older service, or a writer that could not make an
// unnamed one) is cleared by the next service that writes into the folder.
TEST_F(VideoServiceTest, ClearsAPartialADeadWriterLeft)
{
    pid_t dead = ::fork();
    ASSERT_GE(dead, 0);
    if (dead == 0)
        ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const QString leftover = path(QStringLiteral("tmp/mq-partial-%1-AbCdEf").arg(dead));
    ASSERT_TRUE(writeAll(leftover, "half a video"));
    const QString ours = path(QStringLiteral("tmp/mq-partial-%1-GhIjKl").arg(::getpid()));
    ASSERT_TRUE(writeAll(ours, "a live writer's"));
    ASSERT_TRUE(writeAll(source(), clip(true)));
    EXPECT_EQ(m_service->call(repairVideo, {source(), outPath()}), QJsonArray{0});
    EXPECT_FALSE(QFile::exists(leftover));
    EXPECT_TRUE(QFile::exists(ours));
}

TEST_F(VideoServiceTest, ProbesAnswerTechnicalValues)
{
    ASSERT_TRUE(writeAll(source(), clip(true)));
    ASSERT_TRUE(writeAll(path("in/notes.txt"), "no video here"));
    EXPECT_EQ(m_service->call("videIsGood:isAPPStore:withReply:", {source(), false}), QJsonArray{0});
    EXPECT_EQ(m_service->call("videIsGood:isAPPStore:withReply:", {path("in/notes.txt"), false}), QJsonArray{-1});

    const QJsonObject info = m_service->call("getVideoInfo:isAPPStore:withReply:", {source(), false}).at(0).toObject();
    EXPECT_EQ(info.value("width").toInt(), 160);
    EXPECT_EQ(info.value("height").toInt(), 120);
    EXPECT_NEAR(info.value("duration").toDouble(), 2.0, 0.1);
    EXPECT_EQ(m_service->call("getVideoInfo:isAPPStore:withReply:", {path("in/notes.txt"), false}), QJsonArray{QJsonObject()});
    EXPECT_NEAR(m_service->call("getVideoDuration:isAPPStore:withReply:", {source(), false}).at(0).toDouble(), 2.0, 0.1);

    const QJsonArray meta = m_service->call("getVideoMetaData:isAPPStore:withReply:", {source(), false});
    ASSERT_EQ(meta.size(), 2);
    EXPECT_EQ(meta.at(0), 0);
    const QJsonObject m = meta.at(1).toObject();
    EXPECT_EQ(m.value("videoCodec").toString(), "h264");
    EXPECT_EQ(m.value("audioCodec").toString(), "aac");
    // No path, name or tag leaves the service.
    const QByteArray text = QJsonDocument(m).toJson();
    EXPECT_FALSE(text.contains("holiday"));
    EXPECT_FALSE(text.contains("Lavf"));
    EXPECT_EQ(m_service->call("getVideoMetaData:isAPPStore:withReply:", {path("in/notes.txt"), false}).at(0), -1);
    EXPECT_EQ(tree(), (QStringList{"in/holiday.mp4", "in/notes.txt"}));
}

TEST_F(VideoServiceTest, FramesOutAndBackIn)
{
    ASSERT_TRUE(writeAll(source(), clip(true)));
    // The clip's edit list hides a frame or so of its 50: every frame a player shows comes out.
    const int shown = decodeAll(source()).videoFrames;
    ASSERT_GE(shown, 48);
    const QString frames = path("frames");
    EXPECT_EQ(m_service->call("videoTopic:isAPPStore:outDir:len:withReply:", {source(), false, frames, 0}), QJsonArray{0});
    EXPECT_EQ(QDir(frames).entryList(QDir::Files).size(), shown);
    for (int i = 1; i <= shown; ++i)
        EXPECT_EQ(QImage(frames + QStringLiteral("/%1.jpg").arg(i)).size(), QSize(160, 120)) << i;

    // A name already taken is never replaced.
    const QByteArray first = readAll(frames + "/1.jpg");
    EXPECT_EQ(m_service->call("videoTopic:isAPPStore:outDir:len:withReply:", {source(), false, frames, 3}), QJsonArray{-3});
    EXPECT_EQ(readAll(frames + "/1.jpg"), first);

    const QString three = path("three");
    EXPECT_EQ(m_service->call("videoTopic:isAPPStore:outDir:len:withReply:", {source(), false, three, 3}), QJsonArray{0});
    EXPECT_EQ(QDir(three).entryList(QDir::Files), (QStringList{"1.jpg", "2.jpg", "3.jpg"}));

    const QString joined = path("out/joined.mp4");
    QDir().mkpath(path("out"));
    EXPECT_EQ(m_service->call("picToVideo:isAPPStore:inDir:outPath:withReply:", {source(), false, frames, joined}), (QJsonArray{0, 1, 1}));
    DecodeReport r = decodeAll(joined);
    EXPECT_EQ(r.problems, 0) << r.messages.join("\n").toStdString();
    EXPECT_EQ(r.videoFrames, shown);
    EXPECT_GT(r.audioFrames, 0);
    EXPECT_EQ(QSize(r.width, r.height), QSize(160, 120));
    EXPECT_NEAR(m_service->call("getVideoDuration:isAPPStore:withReply:", {joined, false}).at(0).toDouble(), 2.0, 0.15);

    // Its own earlier output is replaced; anybody else's file is not.
    EXPECT_EQ(m_service->call("picToVideo:isAPPStore:inDir:outPath:withReply:", {source(), false, three, joined}), (QJsonArray{0, 1, 1}));
    EXPECT_EQ(decodeAll(joined).videoFrames, 3);
    ASSERT_TRUE(writeAll(path("out/mine.mp4"), "someone's file"));
    EXPECT_EQ(m_service->call("picToVideo:isAPPStore:inDir:outPath:withReply:", {source(), false, three, path("out/mine.mp4")}).at(0), -3);
    EXPECT_EQ(readAll(path("out/mine.mp4")), QByteArray("someone's file"));
    EXPECT_EQ(readAll(source()), clip(true));
}

TEST_F(VideoServiceTest, JoinsOddSizedFramesUpToTheFirstGapAtAnEvenSize)
{
    ASSERT_TRUE(writeAll(source(), clip(true)));
    const QString frames = path("frames");
    QDir().mkpath(frames);
    for (int i : {1, 2, 3, 5}) {
        QImage image(95, 63, QImage::Format_RGB32);
        image.fill(QColor(40 * i, 100, 200));
        ASSERT_TRUE(image.save(frames + QStringLiteral("/%1.jpg").arg(i)));
    }
    const QString out = path("joined");
    EXPECT_EQ(m_service->call("picToVideo:isAPPStore:inDir:outPath:withReply:", {source(), false, frames, out}), (QJsonArray{0, 1, 1}));
    const DecodeReport r = decodeAll(out);
    EXPECT_EQ(r.problems, 0);
    EXPECT_EQ(r.videoFrames, 3);
    EXPECT_EQ(QSize(r.width, r.height), QSize(94, 62));
    EXPECT_TRUE(readAll(out).mid(4, 4) == "ftyp");
    // A saved result, not a private partial: the mode any program of the user's would give it.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(out).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

    EXPECT_EQ(m_service->call("picToVideo:isAPPStore:inDir:outPath:withReply:", {source(), false, path("none"), path("never.mp4")}), (QJsonArray{-1, 0, 1}));
    EXPECT_FALSE(QFile::exists(path("never.mp4")));
}
