// The video and picture probes against the scripted service: fixed values, the start-up gate,
// the black-and-white frame walk, and what a probe answers when the service does not.
#include "RepairCallsTestSupport.h"

#include <QJsonArray>
#include <QVariant>

#include <functional>

using namespace RepairCallsTest;

namespace {

// These request names serve as keys for both the script and the recorded requests. The arguments
// are recorded in the order of the name's parts, so index 2 of this request is the output folder
// and index 3 the length.
const QString videoTopic = QStringLiteral("videoTopic:isAPPStore:outDir:len:withReply:");
const QString picToVideo = QStringLiteral("picToVideo:isAPPStore:inDir:outPath:withReply:");
const QString videIsGood = QStringLiteral("videIsGood:isAPPStore:withReply:");
const QString getVideoInfo = QStringLiteral("getVideoInfo:isAPPStore:withReply:");
const QString getVideoDuration = QStringLiteral("getVideoDuration:isAPPStore:withReply:");
const QString getVideoMetaData = QStringLiteral("getVideoMetaData:isAPPStore:withReply:");
const QString isBlackAndWhite = QStringLiteral("isBlackAndWhiteImage:withReply:");
const QString isJpegFileCorrupted = QStringLiteral("isJpegFileCorrupted:withReply:");

// Keeps "no map" apart from "empty map": the first becomes an invalid QVariant, the second a valid
// one holding an empty map, and the two do not compare equal. The silence table relies on that
// difference.
QVariant fromOptional(const std::optional<QVariantMap>& map)
{
    return map ? QVariant(*map) : QVariant();
}

// Tells whether the engine has let go of the managers of all four kinds, not just the one that a
// probe used.
bool allServicesDropped()
{
    auto& e = engine();
    return !e.videoService() && !e.imageService() && !e.audioService() && !e.documentService();
}

} // namespace

class ProbeTest : public EngineFixture
{
};

// ---- Fixed values ------------------------------------------------------------------------------

TEST_F(ProbeTest, MissingFilesGiveTheirFixedValuesWithoutARequest)
{
    const QString missing = root.filePath("src/gone.mp4");
    // Most missing-file values here are distinct numbers that cannot be mistaken for the no-reply
    // values -1 and 0. The gated probes below answer without a clock advance because SetUp placed
    // the start time far in the past.
    EXPECT_EQ(engine().picToVideo(missing, root.path(), root.filePath("out.mp4")), 953); // at once: no gate
    EXPECT_EQ(engine().videIsGood(missing), 1077);
    EXPECT_EQ(engine().videoTopic(missing, root.path(), 0), 915);
    EXPECT_FALSE(engine().getVideoInfo(missing).has_value());
    EXPECT_EQ(engine().getVideoDuration(missing), 0);
    EXPECT_FALSE(engine().getVideoMetaData(missing).has_value());
    EXPECT_FALSE(engine().videoIsWhiteAndBlack(missing));
    EXPECT_FALSE(engine().isBlackAndWhiteImage(root.filePath("src/gone.jpg")));
    EXPECT_FALSE(engine().isCorruptedImage(root.filePath("src/gone.jpg")));
    EXPECT_TRUE(recorded().isEmpty());
    // The early return must not leave a service loaded either.
    EXPECT_TRUE(allServicesDropped());
}

struct GateCase
{
    const char* name;
    // When false, the start time is set to the present, so the gate still has its time to run.
    bool neverLoaded; // videoStartTime still 0
    bool topic;       // videoTopic, else videIsGood
};

class StartGateTest : public ProbeTest, public ::testing::WithParamInterface<GateCase>
{
};

// A probe made right after start-up waits first and looks at the file afterwards, so even a
// missing video is not reported until the gate has passed.
TEST_P(StartGateTest, MissingVideoIsReportedOnlyAfterTheGateOpens)
{
    // The start time is in seconds with a fraction, hence the division by 1000.0. Zero stands for
    // not loaded yet.
    RepairFileManager::setVideoStartTime(GetParam().neverLoaded ? 0.0 : double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    const QString missing = root.filePath("src/gone.mp4");
    auto done = runAsync([&] { return GetParam().topic ? engine().videoTopic(missing, root.path(), 60) : engine().videIsGood(missing); });
    // The probe must already be parked on the test clock; an advance made before that would not
    // count towards its wait.
    ASSERT_TRUE(eventually([&] { return clock->waitingCount() == 1; }));
    EXPECT_FALSE(isReady(done, 100ms));
    clock->advance(RepairFileManager::videoStartGate);
    ASSERT_TRUE(isReady(done));
    EXPECT_EQ(done.get(), GetParam().topic ? 915 : 1077);
    // In the never-loaded row the start time was 0, so the probe itself must have set it. Without
    // that, later probes would find the gate unstarted again.
    EXPECT_GT(RepairFileManager::videoStartTime(), 0);
    EXPECT_TRUE(recorded().isEmpty());
}

// The never-loaded state is tried with videoTopic alone; the just-loaded state is tried with both
// probes.
INSTANTIATE_TEST_SUITE_P(Gate, StartGateTest,
                         ::testing::Values(GateCase{"videoTopic_just_loaded", false, true}, GateCase{"videIsGood_just_loaded", false, false},
                                           GateCase{"videoTopic_never_loaded", true, true}),
                         [](const ::testing::TestParamInfo<GateCase>& info) { return std::string(info.param.name); });

// Both files exist and have content, so the extension is the one reason for the refusal.
TEST_F(ProbeTest, ExtensionsOutsideTheListsAreRefusedWithoutContactingAService)
{
    EXPECT_FALSE(engine().videoIsWhiteAndBlack(source("song.mp3")));
    EXPECT_FALSE(engine().isBlackAndWhiteImage(source("anim.gif")));
    EXPECT_TRUE(recorded().isEmpty());
}

// ---- Replies -----------------------------------------------------------------------------------

TEST_F(ProbeTest, VideoTopicPassesItsArgumentsWaitsForTheReplyAndDropsTheServices)
{
    // The pause before the conversion runs on the test clock, so the call is made on another
    // thread and stays there until the clock is advanced.
    script({{videoTopic, QJsonObject{{"reply", QJsonArray{0}}}}});
    const QString src = source("clip.mp4");
    auto done = runAsync([&] { return engine().videoTopic(src, root.filePath("frames"), 60); });
    // The one-way wake-ups are read before the pause after them ends: the services are dropped
    // at the end of the call, and one still unread two seconds after its drop is killed unread.
    ASSERT_TRUE(eventually([&] { return recorded("awakeServer").size() == 4; }));
    advanceWhenWaiting(RepairFileManager::frameConversionPause);
    ASSERT_TRUE(isReady(done));
    EXPECT_EQ(done.get(), 0);
    const auto args = recorded(videoTopic).value(0).value("args").toArray();
    // Compares the complete argument list in order, including the store flag, which is sent as
    // false.
    EXPECT_EQ(args, (QJsonArray{src, false, root.filePath("frames"), 60}));
    EXPECT_EQ(recorded("awakeServer").size(), 4);
    EXPECT_TRUE(allServicesDropped());
}

TEST_F(ProbeTest, PicToVideoPassesTheCodeBackUnchanged)
{
    // The reply has three values and the probe returns the first. A negative one shows that codes
    // are handed on as they are and not reduced to success or failure.
    script({{picToVideo, QJsonObject{{"reply", QJsonArray{-2, 1, 0}}}}});
    const QString src = source("clip.mp4");
    auto done = runAsync([&] { return engine().picToVideo(src, root.filePath("frames"), root.filePath("joined")); });
    advanceWhenWaiting(RepairFileManager::frameConversionPause);
    ASSERT_TRUE(isReady(done));
    EXPECT_EQ(done.get(), -2);
    EXPECT_EQ(recorded(picToVideo).value(0).value("args").toArray(), (QJsonArray{src, false, root.filePath("frames"), root.filePath("joined")}));
    EXPECT_TRUE(allServicesDropped());
}

TEST_F(ProbeTest, MetadataOnlyWithCodeZero)
{
    const QString src = source("clip.mp4");
    // The reply carries a usable map next to code 1. The map must still be ignored, since the code
    // decides.
    script({{getVideoMetaData, QJsonObject{{"reply", QJsonArray{1, QJsonObject{{"codec", "h264"}}}}}}});
    EXPECT_FALSE(engine().getVideoMetaData(src).has_value());
    EXPECT_NE(engine().videoService(), nullptr); // kept loaded for the next caller

    script({{getVideoMetaData, QJsonObject{{"reply", QJsonArray{0, QJsonObject{{"codec", "h264"}, {"width", 640}}}}}}});
    const auto metadata = engine().getVideoMetaData(src);
    ASSERT_TRUE(metadata.has_value());
    EXPECT_EQ(metadata->value("codec").toString(), "h264");
    EXPECT_EQ(metadata->value("width").toInt(), 640);
    // Success drops the services while the failure above kept the video service loaded, so a
    // caller cannot assume one state after both.
    EXPECT_TRUE(allServicesDropped());
}

TEST_F(ProbeTest, InfoAndDurationComeFromTheInitialisedService)
{
    const QString src = source("clip.mp4");
    script({{getVideoInfo, QJsonObject{{"reply", QJsonArray{QJsonObject{{"width", 1920}, {"height", 1080}, {"duration", 12.5}}}}}},
            {getVideoDuration, QJsonObject{{"reply", QJsonArray{12.5}}}}});
    // Without a video connection the info probe answers at once, with nothing in it.
    const auto none = engine().getVideoInfo(src);
    // The map is present but empty. A missing file gives nullopt instead, as the fixed-value test
    // shows.
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->isEmpty());

    // Creates the video connection that the info probe relies on but does not open for itself.
    engine().initVideoRepairSDK(src);
    const auto info = engine().getVideoInfo(src);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->value("width").toInt(), 1920);
    EXPECT_EQ(engine().getVideoDuration(src), 12.5);
    // Neither probe drops the service, so several values can be read from one initialised
    // connection.
    EXPECT_NE(engine().videoService(), nullptr);
}

// Repair calls are stopped through this semaphore and may leave signals on it. A probe that waited
// on it would return at once with its no-reply value.
TEST_F(ProbeTest, ALeftoverSignalOnTheRepairSemaphoreDoesNotEndAProbe)
{
    const QString src = source("clip.mp4");
    const QString release = root.filePath("release");
    script({{getVideoDuration, QJsonObject{{"reply", QJsonArray{3.0}}, {"holdUntil", release}}}});
    // Two signals are left, so a probe that used up one of them before waiting would still be
    // woken by the other.
    engine().repairSemaphore()->signal();
    engine().repairSemaphore()->signal();
    auto done = runAsync([&] { return engine().getVideoDuration(src); });
    ASSERT_TRUE(eventually([&] { return recorded(getVideoDuration).size() == 1; }));
    EXPECT_FALSE(isReady(done, 100ms));
    touch(release);
    ASSERT_TRUE(isReady(done));
    // 3.0 can only come from the reply, because 0 is the value for no answer.
    EXPECT_EQ(done.get(), 3.0);
}

TEST_F(ProbeTest, PictureProbesPassTheServiceAnswerAndDropTheImageService)
{
    const QString picture = source("beach.JPG");
    // True is scripted first because false is also what these probes give without an answer; a
    // true result proves that the reply was read.
    script({{isBlackAndWhite, QJsonObject{{"reply", QJsonArray{true}}}}, {isJpegFileCorrupted, QJsonObject{{"reply", QJsonArray{true}}}}});
    EXPECT_TRUE(engine().isBlackAndWhiteImage(picture));
    EXPECT_EQ(engine().imageService(), nullptr);
    EXPECT_TRUE(engine().isCorruptedImage(picture));
    // The image service was dropped after the earlier calls, so these go through a new connection
    // as well as testing the other answer.
    script({{isBlackAndWhite, QJsonObject{{"reply", QJsonArray{false}}}}, {isJpegFileCorrupted, QJsonObject{{"reply", QJsonArray{false}}}}});
    EXPECT_FALSE(engine().isBlackAndWhiteImage(picture));
    EXPECT_FALSE(engine().isCorruptedImage(picture));
    EXPECT_EQ(engine().imageService(), nullptr);
}

// ---- The black-and-white frame walk --------------------------------------------------------------

struct FrameCase
{
    const char* name;
    QString video;
    // Paths with "${arg2}", so the frames land in the folder that the engine named in its request.
    QJsonArray frames;     // written by the frame request
    QStringList colour;    // frames the picture probe calls colour
    bool expected;
    QStringList tested;    // frames asked about, in order
};

class BlackAndWhiteVideoTest : public ProbeTest, public ::testing::WithParamInterface<FrameCase>
{
};

// The engine has the video cut into frames, then asks about 1.jpg, 2.jpg and so on until one is in
// colour. The order and number of the picture requests are checked along with the final answer.
TEST_P(BlackAndWhiteVideoTest, WalksTheNumberedFramesInOrderUntilTheFirstColourOne)
{
    const FrameCase& c = GetParam();
    // The general rule calls any picture grey; the loop below adds exceptions for single frames.
    QJsonObject rules{{videoTopic, QJsonObject{{"reply", QJsonArray{0}}, {"write", c.frames}}}, {isBlackAndWhite, QJsonObject{{"reply", QJsonArray{true}}}}};
    // The key "… ~2.jpg" gives requests about that frame their own answer and leaves the general
    // rule in force for the others.
    for (const QString& frame : c.colour)
        rules[isBlackAndWhite + " ~" + frame] = QJsonObject{{"reply", QJsonArray{false}}};
    script(rules);

    EXPECT_EQ(engine().videoIsWhiteAndBlack(source(c.video)), c.expected);

    const auto topic = recorded(videoTopic);
    ASSERT_EQ(topic.size(), 1);
    const QString folder = topic[0].value("args").toArray().at(2).toString();
    // The frame request asks for a length of 3.
    EXPECT_EQ(topic[0].value("args").toArray().at(3).toInt(), 3);
    EXPECT_EQ(QFileInfo(folder).absolutePath(), Paths::temporaryDirectory() + "/MendaloftTemp");
    EXPECT_TRUE(QFileInfo(folder).fileName().startsWith("outPath"));
    // Collects the file names in the order of the requests, so a skipped, repeated or swapped
    // frame shows up in the comparison.
    QStringList tested;
    for (const QJsonObject& o : recorded(isBlackAndWhite))
        tested << QFileInfo(o.value("args").toArray().at(0).toString()).fileName();
    EXPECT_EQ(tested, c.tested);
    EXPECT_EQ(allServicesDropped(), c.expected); // a NO leaves the services loaded
}

// With no frames nothing speaks against black and white, so the answer is true. In the colour row
// 2.jpg ends the walk and 3.jpg, though written, is not asked about.
INSTANTIATE_TEST_SUITE_P(
    Frames, BlackAndWhiteVideoTest,
    ::testing::Values(FrameCase{"lower_case_mov_no_frames", "clip.mov", {}, {}, true, {}},
                      FrameCase{"three_grey_frames", "clip.MP4", {"${arg2}/1.jpg", "${arg2}/2.jpg", "${arg2}/3.jpg"}, {}, true, {"1.jpg", "2.jpg", "3.jpg"}},
                      FrameCase{"second_frame_colour", "clip.mkv", {"${arg2}/1.jpg", "${arg2}/2.jpg", "${arg2}/3.jpg"}, {"2.jpg"}, false, {"1.jpg", "2.jpg"}}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

// Frames left over from one video would be judged as part of the next if two calls used the same
// folder.
TEST_F(ProbeTest, FrameFoldersAreNeverShared)
{
    script({{videoTopic, QJsonObject{{"reply", QJsonArray{0}}}}});
    const QString src = source("clip.mp4");
    // No frames are scripted, so each round ends with true after a single frame request.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(engine().videoIsWhiteAndBlack(src));
    QSet<QString> folders;
    for (const QJsonObject& o : recorded(videoTopic))
        folders.insert(o.value("args").toArray().at(2).toString());
    // The set removes duplicates, so five entries mean that five different folders were requested.
    EXPECT_EQ(folders.size(), 5);
}

// ---- No answer ---------------------------------------------------------------------------------

struct SilenceCase
{
    const char* name;
    QString method;
    // One signature for every probe; each lambda picks the paths it needs and wraps its result so
    // that numbers, flags and maps can be compared alike.
    std::function<QVariant(const QString& video, const QString& picture, const QString& root)> probe;
    // The type matters as well as the value, so the conversion rows use qint64 to match what their
    // probes return.
    QVariant expected;
    std::chrono::milliseconds pause; // the probe's own pause before its request
    std::chrono::seconds limit;
};

class ProbeSilenceTest : public ProbeTest, public ::testing::WithParamInterface<SilenceCase>
{
protected:
    // Carries one probe through its waits and returns what it answered. With advanceToLimit false
    // the clock moves for the probe's own pause at most, so an answer shows that the end came from
    // the service and not from the limit.
    QVariant run(const QJsonObject& rule, bool advanceToLimit)
    {
        const SilenceCase& c = GetParam();
        script({{c.method, rule}});
        const QString video = source("clip.mp4");
        const QString picture = source("beach.jpg");
        if (c.method == getVideoInfo)
            engine().initVideoRepairSDK(video); // its caller initialises the service first
        auto done = runAsync([&] { return c.probe(video, picture, root.path()); });
        // Probes without a pause are skipped here, since there would be no such wait to advance.
        if (c.pause > 0ms)
            advanceWhenWaiting(c.pause);
        if (advanceToLimit) {
            // The request must be out before the limit is used up, otherwise the advance could hit
            // an earlier wait.
            EXPECT_TRUE(eventually([&] { return recorded(c.method).size() == 1; }));
            advanceWhenWaiting(c.limit);
        }
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(isReady(done));
        return done.get();
    }
};

TEST_P(ProbeSilenceTest, CrashGivesTheNoReplyValueAtOnce)
{
    EXPECT_EQ(run(QJsonObject{{"abort", true}}, false), GetParam().expected);
}

TEST_P(ProbeSilenceTest, SilenceGivesTheNoReplyValueAtTheLimit)
{
    EXPECT_EQ(run(QJsonObject{{"never", true}}, true), GetParam().expected);
}

// A string takes the place of the number, flag or map that the probe reads first. The result has
// to equal the one for silence and not a value converted from text.
TEST_P(ProbeSilenceTest, MalformedReplyCountsAsNoReply)
{
    EXPECT_EQ(run(QJsonObject{{"reply", QJsonArray{"zero", "x", "y"}}}, false), GetParam().expected);
}

// The conversions give -1 without an answer, videIsGood and the duration give 0. Info gives an
// empty map where metadata gives none. The black-and-white walk is silenced at its frame request
// and gives false, although an answered request with no frames gives true; it also uses the short
// probe limit and no pause, unlike a direct videoTopic call.
INSTANTIATE_TEST_SUITE_P(
    Probes, ProbeSilenceTest,
    ::testing::Values(
        SilenceCase{"videoTopic", videoTopic, [](const QString& v, const QString&, const QString& r) { return QVariant(engine().videoTopic(v, r, 0)); }, QVariant(qint64(-1)), RepairFileManager::frameConversionPause, RepairFileManager::frameConversionTimeLimit},
        SilenceCase{"picToVideo", picToVideo, [](const QString& v, const QString&, const QString& r) { return QVariant(engine().picToVideo(v, r, r + "/out.mp4")); }, QVariant(qint64(-1)), RepairFileManager::frameConversionPause, RepairFileManager::frameConversionTimeLimit},
        SilenceCase{"videIsGood", videIsGood, [](const QString& v, const QString&, const QString&) { return QVariant(engine().videIsGood(v)); }, QVariant(qint64(0)), 0ms, RepairFileManager::probeTimeLimit},
        SilenceCase{"getVideoInfo", getVideoInfo, [](const QString& v, const QString&, const QString&) { return fromOptional(engine().getVideoInfo(v)); }, QVariant(QVariantMap()), 0ms, RepairFileManager::probeTimeLimit},
        SilenceCase{"getVideoDuration", getVideoDuration, [](const QString& v, const QString&, const QString&) { return QVariant(engine().getVideoDuration(v)); }, QVariant(0.0), 0ms, RepairFileManager::probeTimeLimit},
        SilenceCase{"getVideoMetaData", getVideoMetaData, [](const QString& v, const QString&, const QString&) { return fromOptional(engine().getVideoMetaData(v)); }, QVariant(), 0ms, RepairFileManager::probeTimeLimit},
        SilenceCase{"videoIsWhiteAndBlack", videoTopic, [](const QString& v, const QString&, const QString&) { return QVariant(engine().videoIsWhiteAndBlack(v)); }, QVariant(false), 0ms, RepairFileManager::probeTimeLimit},
        SilenceCase{"isBlackAndWhiteImage", isBlackAndWhite, [](const QString&, const QString& p, const QString&) { return QVariant(engine().isBlackAndWhiteImage(p)); }, QVariant(false), 0ms, RepairFileManager::probeTimeLimit},
        SilenceCase{"isCorruptedImage", isJpegFileCorrupted, [](const QString&, const QString& p, const QString&) { return QVariant(engine().isCorruptedImage(p)); }, QVariant(false), 0ms, RepairFileManager::probeTimeLimit}),
    [](const ::testing::TestParamInfo<SilenceCase>& info) { return std::string(info.param.name); });
