// The real repair services driven through the blocking repair calls, on damaged files the tests
// make: what comes back must really open, the source must stay as it was, and nothing may be
// written outside the save and service folders.
#include "../ServiceConnection/ServiceConnectionSupport.h"
#include "RealFixtures.h"

#include "Manager/RepairFileManager.h"
#include "Manager/RepairServiceManager.h"

#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <unistd.h>
#include <functional>

using namespace ServiceTest;
using namespace RealFixtures;

namespace {

// One shared manager serves all the tests in this program, so the services it starts and the
// settings made on it last beyond a single test. SetUp and TearDown therefore both reset it.
RepairFileManager& engine()
{
    return RepairFileManager::defaultManager();
}

class RealRepairTest : public Fixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp(); // no service is mapped: the real executables of the build answer
        // Drops any service an earlier test left running, so that each test begins without one and
        // finish() sees the manager of its own repair appear.
        engine().killAllServer();
        RepairFileManager::setVideoStartTime(1.0);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its source folder.
        ASSERT_TRUE(QDir().mkpath(root.filePath("src")));
        installClock(); // only the probes' own pauses run on it; services answer in real time
    }

    void TearDown() override
    {
        // Services go first, while the fixture's folders and clock are still in place. The start
        // time is a static setting, so it is put back to 0 for whatever test runs next.
        engine().killAllServer();
        RepairFileManager::setVideoStartTime(0);
        Fixture::TearDown();
    }

    QString src(const QString& name) const { return root.filePath("src/" + name); }

    // Runs a repair call to its end. Time waits on the test clock, so the pause of an early-answer
    // restart (the kind's manager dropped, then a wait) is stepped over; nothing else moves time.
    std::optional<QStringList> finish(const std::function<std::optional<QStringList>()>& call, RepairFileType type)
    {
        auto done = runAsync(call);
        // Only VideoRepair is watched through videoService(). Photos, documents and audio are all
        // watched through imageService(), so a new case must pass the type that matches its repair
        // call.
        const auto manager = [&] { return type == VideoRepair ? engine().videoService() : engine().imageService(); };
        bool seen = false;
        const auto end = std::chrono::steady_clock::now() + 240s;
        while (done.wait_for(5ms) != std::future_status::ready) {
            if (std::chrono::steady_clock::now() > end)
                ADD_FAILURE() << "repair call did not end";
            const bool present = manager() != nullptr;
            if (present) {
                // Remembers that a service manager existed. Without this, the time before the
                // first manager appears would look the same as the gap of a restart.
                seen = true;
            } else if (seen && clock->waitingCount() > 0) {
                // Manager gone and somebody waiting on the clock means the restart pause: step
                // over it once. Clearing seen means the clock moves again only after another
                // manager has come and gone, so one restart never advances it twice.
                clock->advance(RepairFileManager::restartPause);
                seen = false;
            }
        }
        return done.get();
    }

    // New entries since `before` that lie outside the folders a repair may write.
    QStringList strayEntries(const QStringList& before) const
    {
        QStringList stray;
        for (const QString& e : treeOf(root.path())) {
            if (before.contains(e) || e.startsWith("Logs") || e == "record.jsonl" || e == "private")
                continue;
            // Section 1 is the second part of the path: "private/VideoRepairDataTmp/a.mp4" gives
            // "VideoRepairDataTmp" and passes at any depth. Paths under "private/T" give "T" and
            // fall through to the next check.
            if (e.startsWith("private/") && e.section('/', 1, 1).endsWith("RepairDataTmp"))
                continue; // a save folder and what it holds
            // Two slashes mean the folder itself, as in "private/T/VideoRepairDataTmp". A file
            // left inside it has three slashes and is reported, so leftovers of a service count as
            // stray.
            if (e == "private/T" || (e.startsWith("private/T/") && e.count('/') == 2 && e.endsWith("RepairDataTmp")))
                continue; // service temporary folders themselves, not their contents
            stray << e;
        }
        return stray;
    }
};

using Check = std::function<void(const QStringList& results)>;

void expectCleanVideo(const QStringList& results, bool audio = true)
{
    // A fatal assertion leaves only this helper, not the calling test. It is needed here because
    // first() must not be called on an empty list.
    ASSERT_FALSE(results.isEmpty());
    const DecodeReport report = decodeAll(results.first());
    EXPECT_TRUE(report.opened);
    EXPECT_GT(report.videoFrames, 0);
    // With audio false, missing sound is accepted, but decode problems in any audio that is
    // present still fail the check below.
    if (audio) {
        EXPECT_GT(report.audioFrames, 0);
    }
    EXPECT_EQ(report.problems, 0) << report.messages.join("\n").toStdString();
}

} // namespace

// One row of the quick repair table: make writes the damaged file at the path of source, repair
// runs the blocking call on it, and check judges the returned list. The test body does the
// comparisons common to all rows.
struct RealCase
{
    // Becomes the suffix of the test name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    QString source;
    std::function<bool(const QString& path)> make;
    std::function<std::optional<QStringList>(const QString& path)> repair;
    Check check;
    // Tells finish() which service manager to watch; it does not select the repair, which the
    // repair function does.
    RepairFileType type;
};

class RealQuickRepairTest : public RealRepairTest, public ::testing::WithParamInterface<RealCase>
{
};

TEST_P(RealQuickRepairTest, OutputOpensSourceStaysAndNothingStrays)
{
    const RealCase& c = GetParam();
    const QString path = src(c.source);
    ASSERT_TRUE(c.make(path));
    const QByteArray original = readAll(path);
    // Taken after make has run, so the source file itself is among the known entries and is not
    // reported as stray.
    const QStringList before = treeOf(root.path());

    const auto results = finish([&] { return c.repair(path); }, c.type);

    // An empty optional is a failure for every row, while an empty list is an answer that check
    // may accept, as the text file row does.
    ASSERT_TRUE(results.has_value());
    c.check(*results);
    EXPECT_EQ(readAll(path), original);
    EXPECT_EQ(strayEntries(before), QStringList());
    for (const QString& r : *results)
        EXPECT_TRUE(r.startsWith(Paths::privateRoot() + "/")) << r.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, RealQuickRepairTest,
    ::testing::Values(
        RealCase{"clip_truncated_index_in_front", "holiday.mp4",
                 [](const QString& p) {
                     ClipSpec params;
                     // Four seconds at the default 25 frames per second is about 100 pictures.
                     // With the index in front, keeping the first 60% of the bytes leaves the
                     // index and loses the end of the media data.
                     params.seconds = 4;
                     params.indexFirst = true;
                     return writeClip(p, params) && writeAll(p, cutAt(readAll(p), 0.6));
                 },
                 [](const QString& p) { return engine().repairVideo(p); }, [](const QStringList& r) { expectCleanVideo(r); }, VideoRepair},
        RealCase{"clip_zeroed_mid_data", "holiday.mp4",
                 [](const QString& p) {
                     ClipSpec params;
                     params.seconds = 4;
                     params.indexFirst = true;
                     if (!writeClip(p, params))
                         return false;
                     QByteArray bytes = readAll(p);
                     const auto [begin, end] = mdatRange(bytes);
                     if (begin < 0)
                         return false;
                     // For a payload from 1000 to 201000 the middle is 101000, and bytes 101000 to
                     // 103999 become zero. Replacing 3000 bytes with 3000 keeps the file size and
                     // every offset in the index. The payload must exceed 6000 bytes for the hole
                     // to stay inside it.
                     const qsizetype middle = qsizetype(begin + (end - begin) / 2);
                     bytes.replace(middle, 3000, QByteArray(3000, '\0'));
                     return writeAll(p, bytes);
                 },
                 [](const QString& p) { return engine().repairVideo(p); }, [](const QStringList& r) { expectCleanVideo(r); }, VideoRepair},
        RealCase{"jpeg_truncated", "beach.jpg",
                 [](const QString& p) { return writeJpeg(p, 640, 480) && writeAll(p, cutAt(readAll(p), 0.6)); },
                 [](const QString& p) { return engine().extractMultiImage(p); },
                 [](const QStringList& r) {
                     ASSERT_FALSE(r.isEmpty());
                     QString error;
                     EXPECT_TRUE(imageReads(r.first(), &error)) << error.toStdString();
                 },
                 PhotoRepair},
        RealCase{"docx_without_central_directory", "letter.docx",
                 [](const QString& p) {
                     if (!writeZip(p, packageEntries))
                         return false;
                     const QByteArray bytes = readAll(p);
                     const std::int64_t cd = centralDirectoryOffset(bytes);
                     // Keeps the local headers and the data, and drops the central directory and
                     // the end record behind it. An offset of -1 (not found) or 0 (nothing before
                     // the directory) fails the setup.
                     return cd > 0 && writeAll(p, bytes.left(qsizetype(cd)));
                 },
                 [](const QString& p) { return engine().repairDocument(p); },
                 [](const QStringList& r) {
                     ASSERT_FALSE(r.isEmpty());
                     QMap<QString, QByteArray> entries;
                     QString error;
                     EXPECT_TRUE(readZip(r.first(), &entries, &error)) << error.toStdString();
                     // Compares names and contents in both directions: a lost, added or altered
                     // entry fails. The order in the archive does not matter, as both sides are
                     // sorted maps.
                     EXPECT_EQ(entries, packageEntries);
                 },
                 DocumentRepair},
        RealCase{"pdf_bad_startxref", "report.pdf", [](const QString& p) { return writeAll(p, makePdf(true)); },
                 [](const QString& p) { return engine().repairDocument(p); },
                 [](const QStringList& r) {
                     ASSERT_FALSE(r.isEmpty());
                     QString error;
                     EXPECT_TRUE(pdfOpensStrictly(r.first(), &error)) << error.toStdString();
                 },
                 DocumentRepair},
        RealCase{"txt_fails_writing_nothing", "notes.txt", [](const QString& p) { return writeAll(p, "just some notes\n"); },
                 [](const QString& p) { return engine().repairDocument(p); },
                 [](const QStringList& r) {
                     // A file that cannot be repaired gives a present but empty list, and both the
                     // save folder and the service's temporary folder must hold nothing, hidden
                     // files included.
                     EXPECT_TRUE(r.isEmpty());
                     const QString folder = RepairFileManager::saveFolderForType(DocumentRepair);
                     EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
                     EXPECT_TRUE(QDir(Paths::temporaryDirectory() + "/DocumentRepairDataTmp").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
                 },
                 DocumentRepair},
        RealCase{"aac_cut", "song.aac", [](const QString& p) { return writeAdts(p, 3) && writeAll(p, cutAt(readAll(p), 0.7)); },
                 [](const QString& p) { return engine().repairAudio(p); },
                 [](const QStringList& r) {
                     ASSERT_FALSE(r.isEmpty());
                     const DecodeReport report = decodeAll(r.first());
                     EXPECT_GT(report.audioFrames, 0);
                     // The cut usually falls inside an ADTS frame, so a torn last frame carried
                     // over into the result would show up here as a problem.
                     EXPECT_EQ(report.problems, 0) << report.messages.join("\n").toStdString();
                 },
                 AudioRepair}),
    [](const ::testing::TestParamInfo<RealCase>& info) { return std::string(info.param.name); });

TEST_F(RealRepairTest, ClipCutBeforeItsIndexFailsQuickAndPassesAdvancedWithASample)
{
    const QString damaged = src("holiday.mp4");
    const QString sample = src("sample.mp4");
    ClipSpec params;
    params.seconds = 4;
    ASSERT_TRUE(writeClip(damaged, params));
    // The index is behind the media data by default, so keeping 70% of the bytes loses it
    // entirely.
    ASSERT_TRUE(writeAll(damaged, cutAt(readAll(damaged), 0.7)));
    // The sample reuses the same picture size, frame rate and audio setting and differs only in
    // length, so it can stand for how the damaged clip was encoded.
    params.seconds = 1;
    ASSERT_TRUE(writeClip(sample, params));
    const QByteArray original = readAll(damaged);
    const QByteArray sampleBytes = readAll(sample);

    const auto quick = finish([&] { return engine().repairVideo(damaged); }, VideoRepair);
    ASSERT_TRUE(quick.has_value());
    EXPECT_TRUE(quick->isEmpty());

    const auto advanced = engine().proRepairVideo(damaged, sample, false);
    ASSERT_TRUE(advanced.has_value());
    expectCleanVideo(*advanced, false);
    EXPECT_EQ(readAll(damaged), original);
    EXPECT_EQ(readAll(sample), sampleBytes);
}

TEST_F(RealRepairTest, ZipHoldingParentEntriesWritesNothingOutside)
{
    const QString box = src("box.zip");
    ASSERT_TRUE(writeZip(box, {{"../x", "outside"}, {"../../y", "outside"}, {"a.txt", "inside"}}));
    const QStringList before = treeOf(root.path());
    const auto results = engine().repairDocument(box);
    ASSERT_TRUE(results.has_value());
    // Of the three entries only "a.txt" may come back; both that climb out with ".." must be left
    // out of the results.
    ASSERT_EQ(results->size(), 1);
    EXPECT_EQ(QFileInfo(results->first()).fileName(), "a.txt");
    EXPECT_EQ(readAll(results->first()), "inside");
    EXPECT_EQ(strayEntries(before), QStringList());
    // strayEntries() accepts anything within a save folder, so the whole tree is searched by file
    // name too. This also catches "x" or "y" written there with the ".." stripped.
    for (const QString& e : treeOf(root.path()))
        EXPECT_FALSE(QFileInfo(e).fileName() == "x" || QFileInfo(e).fileName() == "y") << e.toStdString();
}

struct KillCase
{
    const char* name;
    bool byEngine; // the engine drops the connection; else the process is killed outright
};

class RealKillTest : public RealRepairTest, public ::testing::WithParamInterface<KillCase>
{
protected:
    // Whether process pid has a file open in folder.
    static bool holdsFileIn(qint64 pid, const QString& folder)
    {
        // The links under /proc hold resolved paths, so the folder must be resolved too. The
        // closing slash keeps a sibling folder whose name merely starts the same from matching.
        const QByteArray prefix = QFile::encodeName(QDir(folder).canonicalPath()) + '/';
        const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
        // QDir::System is needed to list links whose target does not exist as a path, which is how
        // a file without a name appears here.
        for (const QString& fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            char target[4096];
            // readlink() does not end the text with a null, so the length n is used. A descriptor
            // closed since the listing gives -1 and is passed over.
            const ssize_t n = ::readlink(QFile::encodeName(fds + QLatin1Char('/') + fd).constData(), target, sizeof target);
            if (n > 0 && QByteArray(target, int(n)).startsWith(prefix))
                return true;
        }
        return false;
    }
};

TEST_P(RealKillTest, ServiceKilledMidRepairLeavesNothingUnderTheSaveName)
{
    const QString damaged = src("big.mp4");
    ClipSpec params;
    params.width = 640;
    params.height = 480;
    params.withAudio = false;
    // 120 << 20 is 125,829,120 bytes, large enough that the repair is still running when the
    // polling below looks at it.
    params.noiseBytes = 120 << 20;
    ASSERT_TRUE(writeClip(damaged, params));
    const QString serviceTemp = Paths::temporaryDirectory() + "/VideoRepairDataTmp";
    auto done = runAsync([&] { return engine().repairVideo(damaged); });
    // Mid-repair: the service holds its output open in its own folder. The file has no name
    // there until it is complete, so the service's descriptors tell.
    qint64 pid = 0;
    // Each poll stores the current process id, which the kill and the later check use. Requiring
    // it to be above 0 matters: kill() with 0 would signal the test's own process group.
    ASSERT_TRUE(eventually([&] {
        const auto manager = engine().videoService();
        pid = manager ? manager->connectionToService()->processIdentifier() : 0;
        return pid > 0 && holdsFileIn(pid, serviceTemp);
    }, 60s));
    if (GetParam().byEngine)
        engine().killServer(VideoRepair);
    else
        ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(isReady(done, 30s));
    const auto results = done.get();
    ASSERT_TRUE(results.has_value());
    EXPECT_TRUE(results->isEmpty());
    // Signal 0 delivers nothing and only asks whether the process exists. The folders are
    // inspected after it is gone, so it can no longer add or remove files.
    ASSERT_TRUE(eventually([&] { return ::kill(pid_t(pid), 0) != 0; }));
    // Gone with the process, however it ended.
    EXPECT_TRUE(QDir(serviceTemp).entryList(QDir::Files | QDir::Hidden).isEmpty());
    const QString name = engine().saveVideoName();
    for (const QString& e : QDir(RepairFileManager::saveFolderForType(VideoRepair)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        EXPECT_FALSE(e.contains(name)) << e.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Kills, RealKillTest, ::testing::Values(KillCase{"connection_dropped", true}, KillCase{"process_killed", false}),
                         [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

TEST_F(RealRepairTest, FramesAndBackRoundTripTheClip)
{
    const QString clip = src("holiday.mp4");
    ClipSpec params;
    params.seconds = 2;
    ASSERT_TRUE(writeClip(clip, params));
    const QString frames = root.filePath("frames");
    ASSERT_TRUE(QDir().mkpath(frames));

    auto topic = runAsync([&] { return engine().videoTopic(clip, frames, 0); });
    // The conversion pauses on the test clock, which moves only when told to, so the call would
    // not end without this step. The way back needs the same.
    advanceWhenWaiting(RepairFileManager::frameConversionPause);
    ASSERT_TRUE(isReady(topic, 60s));
    EXPECT_EQ(topic.get(), 0);
    const QStringList jpgs = QDir(frames).entryList({"*.jpg"}, QDir::Files);
    // Two seconds at 25 frames per second is about 50 pictures; the lower bound leaves room for a
    // few lost at the ends.
    ASSERT_GE(jpgs.size(), 45);
    // Names must run from 1.jpg to the count without a gap: a missing number or a differently
    // named picture fails.
    for (int i = 1; i <= jpgs.size(); ++i)
        ASSERT_TRUE(QFileInfo::exists(frames + QString("/%1.jpg").arg(i))) << i;

    const QString joined = root.filePath("joined");
    auto back = runAsync([&] { return engine().picToVideo(clip, frames, joined); });
    advanceWhenWaiting(RepairFileManager::frameConversionPause);
    ASSERT_TRUE(isReady(back, 60s));
    EXPECT_EQ(back.get(), 0);
    const DecodeReport report = decodeAll(joined);
    EXPECT_TRUE(report.opened);
    EXPECT_EQ(report.videoFrames, jpgs.size());
    // Pictures carry no sound, so audio in the joined file shows that more than the frames went
    // into it.
    EXPECT_GT(report.audioFrames, 0);
    EXPECT_EQ(report.problems, 0) << report.messages.join("\n").toStdString();
}

TEST_F(RealRepairTest, ProbesOnAGoodClipAndOnText)
{
    const QString clip = src("holiday.mp4");
    // The default clip is 160 by 120 and two seconds long; the expected values below depend on
    // these defaults.
    ASSERT_TRUE(writeClip(clip, ClipSpec{}));
    const QString text = src("notes.mp4");
    // Carries a video extension on purpose, so that the probe has to judge by content.
    ASSERT_TRUE(writeAll(text, "not a video at all"));

    EXPECT_NE(engine().videIsGood(clip), -1);
    EXPECT_EQ(engine().videIsGood(text), -1);
    engine().initVideoRepairSDK(clip);
    const auto info = engine().getVideoInfo(clip);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->value("width").toInt(), 160);
    EXPECT_EQ(info->value("height").toInt(), 120);
    EXPECT_NEAR(engine().getVideoDuration(clip), 2.0, 0.2);
    const auto metadata = engine().getVideoMetaData(clip);
    ASSERT_TRUE(metadata.has_value());
    for (auto it = metadata->begin(); it != metadata->end(); ++it)
        EXPECT_FALSE(it.value().toString().contains(root.path())) << it.key().toStdString(); // no paths leave the machine
}
