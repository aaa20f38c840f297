/*
 * Runs ModelHttpHelper against real files, processes and a loopback HTTP server, with the home,
 * private and settings folders moved into temporary directories. The base fixture makes those
 * moves and undoes the process-wide ones; PackageTest adds a hand-driven clock, a fake server and
 * generated archives whose MD5 digests are registered as the expected ones. Downloads are
 * asynchronous: a test starts one, a RecordingListener collects the reports, and the test waits
 * until the last report is marked as the end before it checks codes and folders. The server
 * handler reads the fixture's members at each request, so a test must set its failures before it
 * starts the download.
 */
#include "Model/ModelHttpHelper.h"

#include <gtest/gtest.h>

#include <zip.h>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QCryptographicHash>
#include <QTemporaryDir>

#include <ZuDizudor/VyFileDownloader.h>

#include "../../fakes/FakeHttpServer.h"
#include "Bundle.h"
#include "Dispatch.h"
#include "Model/EnhancdModel.h"
#include "Model/GeneralProgress.h"
#include "Model/QeZirozazevData.h"
#include "Paths.h"
#include "TestSupport.h"
#include "URLSession.h"
#include "UserDefaults.h"

namespace {

// One member of a test archive. The name is a borrowed pointer, so whatever it points into must
// outlive the writeZip call; the bytes are held by the entry itself.
struct ZipEntry
{
    const char* name;
    QByteArray bytes;
    quint32 mode; // full st_mode, 0 for none
};

// Builds an archive at path, replacing one already there. Adding an entry merely registers its
// source; libzip reads the bytes and writes the file in zip_close, so success is known only from
// that last call.
bool writeZip(const QString& path, const QList<ZipEntry>& entries)
{
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    QList<QByteArray> keep; // sources reference the bytes until zip_close
    for (const ZipEntry& e : entries) {
        // Growing the list may move the QByteArray handles but not the heap data they own, so
        // pointers given to libzip for earlier entries stay valid.
        keep.append(e.bytes);
        // The closing 0 tells libzip not to free the buffer, because keep owns it.
        zip_source_t* source = zip_source_buffer(archive, keep.last().constData(),
                                                 zip_uint64_t(keep.last().size()), 0);
        // Without the overwrite flag libzip refuses a repeated name with a negative index, so a
        // list with duplicate names makes writeZip answer false.
        const zip_int64_t index = zip_file_add(archive, e.name, source, ZIP_FL_ENC_UTF_8);
        if (index < 0)
            return false;
        // Unix archives carry st_mode in the upper 16 bits of the external attributes. A regular
        // file with 0755 is 0x81ED, stored as 0x81ED0000. File type and permissions travel
        // together, which is how an entry can be a link.
        if (e.mode)
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                             zip_uint32_t(e.mode) << 16);
    }
    return zip_close(archive) == 0;
}

class ModelHttpHelperTest : public ::testing::Test
{
protected:
    // Both variables are set because an XDG_DATA_HOME inherited from the caller's environment
    // would otherwise win over HOME and lead the tests to the real data folder.
    void SetUp() override
    {
        m_oldHome = qEnvironmentVariable("HOME");
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
        // The folder named root does not exist yet; QTemporaryDir has made just its parent.
        Paths::setPrivateRootForTesting(privateRoot.path() + "/root");
        UserDefaults::setStorageDirectory(settings.path());
    }
    // The environment and the roots belong to the process, not to the fixture, so they are put
    // back here for the tests that follow. The temporary folders disappear afterwards, when the
    // fixture's members are destroyed.
    void TearDown() override
    {
        qputenv("HOME", m_oldHome.toUtf8());
        qunsetenv("XDG_DATA_HOME");
        Paths::setPrivateRootForTesting(QString());
        Bundle::setRootDirectory(TestSupport::buildRoot());
    }
    QTemporaryDir home;
    QTemporaryDir privateRoot;
    QTemporaryDir settings;
    QTemporaryDir bundle;
    QString m_oldHome;
};

// Unpacks an archive that mixes ordinary entries with two that climb out of the target and one
// symbolic link. Seen from the data folder, both climbing names end in its parent: one goes up
// directly, the other enters DML and then goes up twice.
TEST_F(ModelHttpHelperTest, UnpacksEngineKeepingModesAndRefusingEscapes)
{
    const QString share = bundle.path() + "/share/mendquill";
    ASSERT_TRUE(QDir().mkpath(share));
    ASSERT_TRUE(writeZip(share + "/DML.zip",
                         {{"DML/", {}, S_IFDIR | 0755},
                          {"DML/qezirozazev", "#!/bin/sh\n", S_IFREG | 0755},
                          {"DML/readme.txt", "hello", S_IFREG | 0644},
                          {"../escaped.txt", "bad", S_IFREG | 0644},
                          {"DML/../../escaped2.txt", "bad", S_IFREG | 0644},
                          {"DML/link", "/etc/passwd", S_IFLNK | 0777}}));
    Bundle::setRootDirectory(bundle.path());

    // The answer is still true: a refused entry is left out and does not fail the whole unpacking.
    EXPECT_TRUE(ModelHttpHelper::unzipQezirozazev());
    const QString data = ModelHttpHelper::dataPath();
    EXPECT_EQ(data, home.path() + "/.local/share/mendquill");
    const QFileInfo engine(data + "/DML/qezirozazev");
    ASSERT_TRUE(engine.isFile());
    // The execute bit has to survive, since the engine is started as a program; the text file
    // beside it shows that the bit comes from the entry and is not given to everything.
    EXPECT_TRUE(engine.isExecutable());
    EXPECT_FALSE(QFileInfo(data + "/DML/readme.txt").isExecutable());
    EXPECT_FALSE(QFileInfo::exists(data + "/DML/link"));
    // The parent of the data folder is checked because that is where both climbing names would
    // land.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(data).absolutePath() + "/escaped.txt"));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(data).absolutePath() + "/escaped2.txt"));
    // Every call unpacks again over what is there.
    EXPECT_TRUE(ModelHttpHelper::unzipQezirozazev());
}

// Covers two separate failures: a bundle without the archive, then an ordinary file standing where
// the data folder belongs.
TEST_F(ModelHttpHelperTest, UnpackFailsWithoutArchiveOrWhenDataFolderIsAFile)
{
    Bundle::setRootDirectory(bundle.path());
    EXPECT_FALSE(ModelHttpHelper::unzipQezirozazev()); // no DML.zip
    const QString data = ModelHttpHelper::dataPath();
    // Asking for dataPath has already created the folder, so it must go before a file can take its
    // name. rmpath also removes parents that become empty, which is why the parent is made again
    // next.
    QDir().rmpath(data);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(data).absolutePath()));
    QFile file(data);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(ModelHttpHelper::unzipQezirozazev());
}

// Links are planted at two depths, one inside the temporary tree and one in place of the cache
// folder. Removal has to delete the link itself; following it would empty the folder it points to,
// which keep.txt would reveal.
TEST_F(ModelHttpHelperTest, TempFoldersAreRemovedWithoutFollowingLinks)
{
    const QString tmp = Paths::temporaryDirectory();
    ASSERT_FALSE(tmp.isEmpty());
    QTemporaryDir precious;
    ASSERT_TRUE(QFile(precious.path() + "/keep.txt").open(QIODevice::WriteOnly));
    ASSERT_TRUE(QDir().mkpath(tmp + "/MendaloftTemp/outPath1"));
    ASSERT_TRUE(QFile::link(precious.path(), tmp + "/MendaloftTemp/outPath1/link"));
    ASSERT_TRUE(QFile::link(precious.path(), tmp + "/mccache")); // the cache itself a link
    ModelHttpHelper::removeAllTempFile();
    ModelHttpHelper::removeMccache();
    EXPECT_FALSE(QFileInfo::exists(tmp + "/MendaloftTemp"));
    // isSymLink looks at the link itself. exists would follow it and also answer false for a
    // leftover link whose target had vanished.
    EXPECT_FALSE(QFileInfo(tmp + "/mccache").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(precious.path() + "/keep.txt"));
    ModelHttpHelper::removeAllTempFile(); // nothing there: fine
}

TEST_F(ModelHttpHelperTest, KillWebsocketKillsOnlyTheServerThisProcessStarted)
{
    // A process that is not our child (started detached) keeps running.
    qint64 detached = 0;
    ASSERT_TRUE(QProcess::startDetached(QStringLiteral("sleep"), {QStringLiteral("30")}, QString(), &detached));
    ModelHttpHelper::setWebsocketProcessId(detached);
    // -1 means that the callback has not come yet; afterwards the value is 1 for killed and 0 for
    // left alone.
    std::atomic<int> outcome{-1};
    ModelHttpHelper::killWebsocket([&](bool killed) { outcome = killed ? 1 : 0; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return outcome != -1; }));
    EXPECT_EQ(outcome, 0);
    // Signal 0 delivers nothing and just tests whether the process can be signalled, so a result
    // of 0 means it is still there.
    EXPECT_EQ(::kill(pid_t(detached), 0), 0) << "a process we did not start was killed";
    ::kill(pid_t(detached), SIGKILL); // our own test process, by its id

    // Started through a QProcess object, this one is a direct child of the test process, unlike
    // the detached one above.
    QProcess server;
    server.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(server.waitForStarted());
    ModelHttpHelper::setWebsocketProcessId(server.processId());
    ModelHttpHelper::killWebsocket();
    // The command would sleep for 30 seconds, so an end within 5 seconds can come only from the
    // kill.
    EXPECT_TRUE(server.waitForFinished(5000));
    // QProcess reports a process ended by a signal as CrashExit; one that left by itself would
    // give NormalExit.
    EXPECT_EQ(server.exitStatus(), QProcess::CrashExit);
}

// Keeps the reports in order of arrival, so that tests can ask for the last one, look for a
// certain percentage or count them.
class RecordingListener : public GeneralProgress
{
public:
    bool progress(bool end, qint64 code, qint64 percent, quint64 type) override
    {
        calls.append({end, code, percent, type});
        return true;
    }
    // The transfer handed over once the package client decided to start or hold it.
    void downloadObj(const std::shared_ptr<VyFileDownloader>& d) override { downloaders.append(d); }
    void downloadObjPhoto(const std::shared_ptr<VyFileDownloader>& d) override { downloaders.append(d); }
    // Shared ownership keeps a transfer alive here, so its state can be examined whatever the
    // client does with its own reference.
    QList<std::shared_ptr<VyFileDownloader>> downloaders;
    struct Call
    {
        bool end;
        qint64 code;
        qint64 percent;
        quint64 type;
    };
    QList<Call> calls;
};

// Creates five of the six photo entries, expects a refusal, then adds the sixth. Names ending in
// .zip are made as folders here and still count, so the check is about presence and not about kind
// or content.
TEST_F(ModelHttpHelperTest, PackagesNeedEveryEntry)
{
    const QString mds = ModelHttpHelper::dataPath() + "/mds";
    EXPECT_FALSE(ModelHttpHelper::photoModIsExists());
    ASSERT_TRUE(QDir().mkpath(mds));
    for (const char* entry : {"KX_DENOISINGx4", "KX_DEOLDIFY.zip", "KX_FACE_DETECTOR",
                              "KX_FACE_ENHANCEMENT", "KX_FACE_ENHANCEMENT.zip"})
        ASSERT_TRUE(QDir().mkpath(mds + "/" + entry));
    EXPECT_FALSE(ModelHttpHelper::photoModIsExists());
    ASSERT_TRUE(QDir().mkpath(mds + "/KX_GENERALx4"));
    EXPECT_TRUE(ModelHttpHelper::photoModIsExists());
    // A complete photo set does not satisfy the video check, which needs other names such as
    // KX_ANIMEx4.
    EXPECT_FALSE(ModelHttpHelper::videoModIsExists());

    EXPECT_FALSE(ModelHttpHelper::photoDownloadFileIsExists());
    // Opening for writing creates an empty file, and the temporary QFile closes it at once. Even
    // an empty partial file counts as present.
    ASSERT_TRUE(QFile(ModelHttpHelper::dataPath() + "/.mds_photo_mac.zip.download").open(QIODevice::WriteOnly));
    EXPECT_TRUE(ModelHttpHelper::photoDownloadFileIsExists());
}

// dataPath creates the folder when asked and answers an empty string if it cannot. The paths and
// checks built on it must pass that on: the engine path becomes empty rather than
// "/DML/qezirozazev" at the file system root.
TEST_F(ModelHttpHelperTest, DataFolderIsMadeOrAnswersEmpty)
{
    const QString data = ModelHttpHelper::dataPath();
    ASSERT_FALSE(data.isEmpty());
    EXPECT_TRUE(QFileInfo(data).isDir());
    EXPECT_EQ(ModelHttpHelper::qezirozazevPath(), data + "/DML/qezirozazev");
    ASSERT_TRUE(QDir(data).removeRecursively());
    QFile file(data); // a file where the folder goes
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(ModelHttpHelper::dataPath().isEmpty());
    EXPECT_TRUE(ModelHttpHelper::qezirozazevPath().isEmpty());
    EXPECT_FALSE(ModelHttpHelper::photoModIsExists());
    EXPECT_FALSE(ModelHttpHelper::qezirozazevIsExists());
}

// Already being a folder counts as success, and missing parents are made on the way. A file at the
// path, a file in place of a parent, and an empty path all give false.
TEST_F(ModelHttpHelperTest, CreatDirAnswersForFoldersOnly)
{
    const QString base = home.path() + "/c";
    QDir().mkpath(base + "/folder");
    QFile(base + "/file").open(QIODevice::WriteOnly);
    const struct
    {
        const char* path;
        bool made;
    } rows[] = {{"/folder", true}, {"/new/with/parents", true}, {"/file", false}, {"/file/below", false}};
    for (const auto& row : rows)
        EXPECT_EQ(ModelHttpHelper::creatDir(base + row.path), row.made) << row.path;
    EXPECT_FALSE(ModelHttpHelper::creatDir(QString()));
}

// The day is passed in, so the change of year can be tested without waiting: 2026-12-31 plus one
// day must give the prefix 2027-01-01, with month and day padded to two digits.
TEST_F(ModelHttpHelperTest, LogNamesFollowTheDay)
{
    const QDate beforeMidnight(2026, 12, 31);
    const QString a = ModelHttpHelper::logPath("webSocketsHelper.log", beforeMidnight);
    const QString b = ModelHttpHelper::logPath("webSocketsHelper.log", beforeMidnight.addDays(1));
    EXPECT_TRUE(a.endsWith("/2026-12-31webSocketsHelper.log")) << a.toStdString();
    EXPECT_TRUE(b.endsWith("/2027-01-01webSocketsHelper.log")) << b.toStdString();
    EXPECT_EQ(QFileInfo(ModelHttpHelper::HelperLog2Path()).fileName(),
              QDate::currentDate().toString("yyyy-MM-dd") + "webSocketsHelper2.log");
}

// rmvb and dvr-ms turn into mkv, vro and xvid into mp4. The upper-case rows show that case does
// not matter, and a path with another extension or with none comes back unchanged.
TEST_F(ModelHttpHelperTest, VideoExtensionsTheJoinCannotWrite)
{
    const struct
    {
        const char* in;
        const char* out;
    } rows[] = {{"/v/a.RMVB", "/v/a.mkv"}, {"/v/a.dvr-ms", "/v/a.mkv"}, {"/v/a.VRO", "/v/a.mp4"},
                {"/v/a.xvid", "/v/a.mp4"}, {"/v/a.mov", "/v/a.mov"},   {"/v/noext", "/v/noext"}};
    for (const auto& row : rows)
        EXPECT_EQ(ModelHttpHelper::videoExtensionCheck(row.in), row.out) << row.in;
}

// A new job deletes its folders by default. The first pass removes both, so the second has to
// create them again before it can show that they stay when deletion is switched off.
TEST_F(ModelHttpHelperTest, JobRemovesItsFramesOnlyWhenAskedTo)
{
    for (const bool remove : {true, false}) {
        QeZirozazevData job;
        EXPECT_TRUE(job.needDeleteTempFile());
        job.setNeedDeleteTempFile(remove);
        job.setInpathTemp(home.path() + "/in");
        job.setOutpathTemp(home.path() + "/out");
        QDir().mkpath(job.inpathTemp());
        QDir().mkpath(job.outpathTemp());
        job.removeTempFile();
        EXPECT_EQ(QFileInfo::exists(job.inpathTemp()), !remove);
        EXPECT_EQ(QFileInfo::exists(job.outpathTemp()), !remove);
        EXPECT_FALSE(job.inpathTemp().isEmpty()); // the paths stay in the record
    }
}

// The four constructor arguments come back unchanged, while the mode starts as "quality" and the
// temporary paths and the resolution start empty until someone sets them.
TEST_F(ModelHttpHelperTest, EnhancementRecordStartsInQualityMode)
{
    const EnhancdModel record(3, "/o.png", true, QSizeF(640, 480));
    EXPECT_EQ(record.selectedModel(), 3);
    EXPECT_EQ(record.outFilePath(), "/o.png");
    EXPECT_TRUE(record.isEnhanced());
    EXPECT_EQ(record.size(), QSizeF(640, 480));
    EXPECT_EQ(record.enhancementModeIdentifier(), "quality");
    EXPECT_TRUE(record.inTempPath().isEmpty());
    EXPECT_TRUE(record.outTempPath().isEmpty());
    EXPECT_TRUE(record.enhancementResolutionIdentifier().isEmpty());
}

} // namespace

// ---- Model packages over loopback ------------------------------------------------------------

namespace {

// The six names the photo check asks for, the same ones that PackagesNeedEveryEntry creates by
// hand. A change to the required set has to be made in both places.
const QStringList kPhotoEntries = {"KX_DENOISINGx4", "KX_DEOLDIFY.zip", "KX_FACE_DETECTOR", "KX_FACE_ENHANCEMENT",
                                   "KX_FACE_ENHANCEMENT.zip", "KX_GENERALx4"};
// KX_DEOLDIFY.zip and KX_FACE_DETECTOR are also in the photo list, so the two packages overlap
// once both are installed in the same folder.
const QStringList kVideoEntries = {"KX_ANIMEx4", "KX_ANIMEx4.zip", "KX_DEOLDIFY.zip", "KX_FACE_DETECTOR",
                                   "KX_FACE_DETECTOR.zip", "KX_FAST2x2", "KX_FAST2x2.zip", "KX_FAST2x4",
                                   "KX_FAST2x4.zip", "KX_FAST_FACE", "KX_FAST_FACE.zip"};

// A package archive: every entry under top ("mds" or "mds 2"); folders hold a manifest.
QByteArray packageBytes(const QString& folder, const QString& top, const QStringList& entries)
{
    QList<ZipEntry> zip;
    QList<QByteArray> names; // zip entries point into these
    for (const QString& entry : entries) {
        // An entry ending in .zip becomes a plain file, such as mds/KX_DEOLDIFY.zip. Others become
        // folders by holding one file, such as mds/KX_GENERALx4/manifest.json, with no entry for
        // the folder itself.
        names.append((top + "/" + entry + (entry.endsWith(".zip") ? "" : "/manifest.json")).toUtf8());
        zip.append({names.last().constData(), QByteArray("{\"model\": \"") + entry.toUtf8() + "\"}", S_IFREG | 0644});
    }
    // The same file name serves each call and is overwritten, so the bytes are read back before
    // returning. A failed write gives empty bytes.
    const QString path = folder + "/made.zip";
    if (!writeZip(path, zip))
        return {};
    return FakeHttp::readAllOf(path);
}

// Gives lower-case hexadecimal text, the form in which the digests are handed to the helper.
QByteArray md5(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

// Adds everything a package download needs without a network: two valid archives, their digests, a
// loopback server and a clock that moves only when told to.
class PackageTest : public ModelHttpHelperTest
{
protected:
    // The base part runs first, so the helper already works in the temporary folders when the
    // server address and digests are set.
    void SetUp() override
    {
        ModelHttpHelperTest::SetUp();
        DispatchClock::setCurrent(clock);
        photo = packageBytes(bundle.path(), "mds", kPhotoEntries);
        video = packageBytes(bundle.path(), "mds 2", kVideoEntries);
        // Registered once for the untouched archives. A test that later changes photo or video
        // without registering again will see a digest mismatch.
        ModelHttpHelper::setPackageDigestsForTesting(md5(photo), md5(video));
        UserDefaults::standard().setValue(QStringLiteral("ModelDownloadBaseURL"), server.baseURL() + "/");
        // The handler captures the fixture and looks at its members at request time. A path that
        // does not end in the photo archive's name is answered with the video archive.
        server.setHandler([this](const FakeHttp::Request& request) {
            const QByteArray& whole = request.path.endsWith("mds_photo_mac.zip") ? photo : video;
            FakeHttp::Response reply = FakeHttp::fileReply(request, whole, honourRange);
            // The n-th failure alters the n-th answer and later answers go out unaltered. With one
            // failure, the first attempt goes wrong and a second attempt gets a good reply.
            if (answers < int(failures.size()))
                failures[answers](reply);
            ++answers;
            return reply;
        });
    }
    // The helper's download state is static and outlives a test, so both kinds are cancelled and
    // their flags cleared. Events are flushed before and after, while the server, listener
    // settings and manual clock are still in place; the base part comes last.
    void TearDown() override
    {
        TestSupport::flushEvents();
        for (quint64 kind : {0u, 1u})
            ModelHttpHelper::cancelDownload(kind);
        ModelHttpHelper::setIsDownloadingPhotoModel(false);
        ModelHttpHelper::setIsDownloadingVideoModel(false);
        TestSupport::flushEvents();
        ModelHttpHelper::setPackageDigestsForTesting({}, {});
        UserDefaults::standard().removeObject(QStringLiteral("ModelDownloadBaseURL"));
        DispatchClock::setCurrent(nullptr);
        ModelHttpHelperTest::TearDown();
    }

    // Starts the kind's download with listener and waits for its end report.
    RecordingListener::Call download(quint64 kind, const std::shared_ptr<RecordingListener>& listener)
    {
        // Old reports are dropped first, or the end report of an earlier attempt would satisfy the
        // wait at once.
        listener->calls.clear();
        if (kind == 0)
            ModelHttpHelper::downloadMds_photo_mac(listener);
        else
            ModelHttpHelper::downloadMds_video_mac(listener);
        const bool ended = TestSupport::waitUntil([&] { return !listener->calls.isEmpty() && listener->calls.last().end; }, 20000);
        EXPECT_TRUE(ended);
        // An empty Call has code 0, which looks like success, so it is the expectation above that
        // records a timeout.
        return ended ? listener->calls.last() : RecordingListener::Call{};
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    FakeHttp::Server server;
    QByteArray photo;
    QByteArray video;
    bool honourRange = true;
    // Each function may change status, body, cut point, chunks or stalling of one reply before it
    // is sent.
    std::vector<std::function<void(FakeHttp::Response&)>> failures; // applied to the first answers
    int answers = 0;
};

// One row of the download table: what the server does wrong and how the first and second attempts
// must end. A secondCode of 1 means that no second attempt is made, so 1 cannot be used as an
// expected result there.
struct DownloadCase
{
    const char* name;
    quint64 kind;
    std::vector<std::function<void(FakeHttp::Response&)>> failures;
    qint64 firstCode;  // the first attempt's end code
    qint64 secondCode; // a second attempt's (or none: 1)
};

class PackageDownloadTest : public PackageTest, public ::testing::WithParamInterface<DownloadCase>
{
};

// Runs one or two attempts and then compares the installed state with the code of the last one.
// For the cut transfer that is -1005 first and 0 second, so the package must be there in the end.
TEST_P(PackageDownloadTest, EndsAndInstalls)
{
    const DownloadCase& c = GetParam();
    failures = c.failures;
    auto listener = std::make_shared<RecordingListener>();
    const RecordingListener::Call first = download(c.kind, listener);
    EXPECT_EQ(first.code, c.firstCode) << c.name;
    // The reported type is the reverse of the kind used to start and cancel: photo is kind 0 but
    // reports 1, video is kind 1 but reports 0.
    EXPECT_EQ(first.type, c.kind == 0 ? 1u : 0u) << c.name;
    // The downloading flag must already be down when the end is reported, so that a listener can
    // start again straight away.
    EXPECT_FALSE(c.kind == 0 ? ModelHttpHelper::isDownloadingPhotoModel() : ModelHttpHelper::isDownloadingVideoModel());
    if (c.secondCode != 1) {
        EXPECT_EQ(download(c.kind, listener).code, c.secondCode) << c.name;
    }
    const bool installed = c.kind == 0 ? ModelHttpHelper::photoModIsExists() : ModelHttpHelper::videoModIsExists();
    EXPECT_EQ(installed, (c.secondCode == 1 ? c.firstCode : c.secondCode) == 0) << c.name;
    if (installed) {
        // After a successful installation the archive is deleted; the unpacked entries are what
        // remains.
        EXPECT_FALSE(QFileInfo::exists(ModelHttpHelper::dataPath() + (c.kind == 0 ? "/mds_photo_mac.zip" : "/mds_video_mac.zip")));
    }
}

// The flipped bit in the middle leaves the length right, so only the digest can tell, giving
// -10101. Success on the second attempt shows that the spoiled bytes were not used again.
INSTANTIATE_TEST_SUITE_P(
    Loopback, PackageDownloadTest,
    ::testing::Values(DownloadCase{"photo", 0, {}, 0, 1}, DownloadCase{"video", 1, {}, 0, 1},
                      DownloadCase{"cut-then-resumed", 0, {[](FakeHttp::Response& r) { r.cutAfter = 100; }}, -1005, 0},
                      DownloadCase{"not-found", 1, {[](FakeHttp::Response& r) { r.status = 404; }}, 404, 0},
                      DownloadCase{"wrong-bytes-fetched-anew", 0, {[](FakeHttp::Response& r) { r.body[r.body.size() / 2] ^= 1; }}, -10101, 0}),
    [](const ::testing::TestParamInfo<DownloadCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so the hyphens
        // are replaced.
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// Starts from a partial file of 100 bytes, so the helper must ask for "bytes=100-". The server
// first sends just the rest, then in the second pass ignores the range and sends the whole
// archive.
TEST_F(PackageTest, ResumesWithARangeAndRestartsWhenTheServerIgnoresIt)
{
    for (const bool honour : {true, false}) {
        honourRange = honour;
        const QString partial = ModelHttpHelper::dataPath() + "/.mds_photo_mac.zip.download";
        QFile file(partial);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // In the second pass the partial file is filled with x. Keeping any of it would spoil the
        // digest, so success proves that the helper started over.
        file.write(honour ? photo.left(100) : QByteArray(100, 'x'));
        file.close();
        const int before = server.requestCount();
        auto listener = std::make_shared<RecordingListener>();
        EXPECT_EQ(download(0, listener).code, 0) << honour;
        // One request has to be enough in both passes: an ignored range is handled within the same
        // reply, without asking again.
        ASSERT_EQ(server.requestCount(), before + 1);
        EXPECT_EQ(server.requests().last().headers.value("range"), "bytes=100-");
        EXPECT_TRUE(ModelHttpHelper::photoModIsExists()) << honour;
        // Clears the installed entries, so that the check in the next pass cannot be met by the
        // result of this one.
        QDir(ModelHttpHelper::dataPath() + "/mds").removeRecursively();
    }
}

// With 50 of 200 bytes received, 50 * 99 / 200 is 24.75. The listener gets the whole number 24,
// while downloadProgress keeps the fraction.
TEST_F(PackageTest, ProgressIsScaledTo99AndTruncated)
{
    // The digest registered in SetUp still belongs to the full archive, so this shortened one
    // arrives completely and then fails with -10101.
    photo = photo.left(200);
    // The reply is split so that the transfer rests at 50 bytes until pushChunk lets the remainder
    // go.
    failures = {[](FakeHttp::Response& r) { r.chunks = {r.body.left(50), r.body.mid(50)}; }};
    auto listener = std::make_shared<RecordingListener>();
    ModelHttpHelper::downloadMds_photo_mac(listener);
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return std::any_of(listener->calls.begin(), listener->calls.end(), [](const auto& call) { return call.percent == 24; });
    }));
    EXPECT_EQ(ModelHttpHelper::downloadProgress(0), 50.f * 99 / 200);
    server.pushChunk();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !listener->calls.isEmpty() && listener->calls.last().end; }));
    EXPECT_EQ(listener->calls.last().code, -10101) << "200 bytes of the package are no package";
}

// Brackets the limit from both sides: after 59 seconds without data the download is still running,
// and at 61 seconds it has ended with -1001. The manual clock makes this take no real minute.
TEST_F(PackageTest, StalledDownloadEndsAfterAMinute)
{
    failures = {[](FakeHttp::Response& r) { r.stall = true; }};
    auto listener = std::make_shared<RecordingListener>();
    ModelHttpHelper::downloadMds_video_mac(listener);
    // Time is moved only once the request has reached the server, so the seconds count against a
    // running transfer.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.requestCount() == 1; }));
    clock->advance(std::chrono::seconds(59));
    TestSupport::flushEvents();
    EXPECT_TRUE(ModelHttpHelper::isDownloadingVideoModel());
    clock->advance(std::chrono::seconds(2));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !listener->calls.isEmpty() && listener->calls.last().end; }));
    EXPECT_EQ(listener->calls.last().code, -1001);
}

// Walks one listener through a pause before the start, a resume that completes, and a cancelled
// second download. The request count shows at each step whether anything really went out.
TEST_F(PackageTest, PauseResumeAndCancel)
{
    auto listener = std::make_shared<RecordingListener>();
    // Paused before its transfer began: it stays suspended, and a second pause changes nothing.
    ModelHttpHelper::downloadMds_photo_mac(listener);
    ModelHttpHelper::pauseDownload(0);
    ModelHttpHelper::pauseDownload(0);
    EXPECT_TRUE(ModelHttpHelper::isDownloadPaused(0));
    // Once the client handed its transfer over, it has decided: held, with no request sent.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !listener->downloaders.isEmpty(); }));
    EXPECT_EQ(listener->downloaders.last()->state(), VyFileDownloader::State::Suspended);
    EXPECT_EQ(URLSession::runningTaskCount(), 0);
    EXPECT_EQ(server.requestCount(), 0);
    ModelHttpHelper::resumeDownload(0);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !listener->calls.isEmpty() && listener->calls.last().end; }));
    EXPECT_EQ(listener->calls.last().code, 0);
    EXPECT_EQ(server.requestCount(), 1);

    failures = {[](FakeHttp::Response& r) { r.stall = true; }};
    // The photo download has already used up answer 0. Without this reset the stall would be
    // skipped and the video would simply arrive.
    answers = 0;
    ModelHttpHelper::resumeDownload(1); // nothing running: nothing happens
    ModelHttpHelper::downloadMds_video_mac(listener);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.requestCount() == 2; }));
    ModelHttpHelper::cancelDownload(1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return listener->calls.last().end; }));
    EXPECT_EQ(listener->calls.last().code, -1);
    EXPECT_EQ(listener->calls.last().percent, 0);
    EXPECT_FALSE(ModelHttpHelper::isDownloadingVideoModel());
}

// A finished archive under its final name, with the right digest, goes straight to installation.
// The listener still gets an opening report at 0 percent and an end report, so callers need no
// special case.
TEST_F(PackageTest, ArchiveAlreadyThereInstallsWithoutADownload)
{
    QFile archive(ModelHttpHelper::dataPath() + "/mds_photo_mac.zip");
    ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
    archive.write(photo);
    archive.close();
    auto listener = std::make_shared<RecordingListener>();
    EXPECT_EQ(download(0, listener).code, 0);
    EXPECT_EQ(server.requestCount(), 0);
    ASSERT_EQ(listener->calls.size(), 2);
    EXPECT_EQ(listener->calls.first().end, false);
    EXPECT_EQ(listener->calls.first().percent, 0);
}

// Installation must be all or nothing: a refused package may neither add to the model folder nor
// remove what it holds. The file named old marks the earlier content.
TEST_F(PackageTest, BadPackagesLeaveTheModelFolderAsItWas)
{
    const QString mds = ModelHttpHelper::dataPath() + "/mds";
    ASSERT_TRUE(QDir().mkpath(mds + "/KX_GENERALx4"));
    ASSERT_TRUE(QFile(mds + "/KX_GENERALx4/old").open(QIODevice::WriteOnly));
    // The first row has the video entries under "mds" where "mds 2" is expected, the second lacks
    // KX_DENOISINGx4, and the third has a zip signature with no archive behind it.
    const struct
    {
        const char* name;
        quint64 kind;
        QByteArray bytes;
    } rows[] = {
        {"video-without-mds-2", 1, packageBytes(bundle.path(), "mds", kVideoEntries)},
        {"photo-missing-an-entry", 0, packageBytes(bundle.path(), "mds", kPhotoEntries.mid(1))},
        {"not-a-zip", 0, QByteArray("PK\x03\x04 cut short")},
    };
    for (const auto& row : rows) {
        const QString archive = ModelHttpHelper::dataPath() + (row.kind == 0 ? "/mds_photo_mac.zip" : "/mds_video_mac.zip");
        QFile file(archive);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(row.bytes);
        file.close();
        // The digests are set to match the bad bytes, so the refusal has to come from looking at
        // the contents and not from the digest check.
        ModelHttpHelper::setPackageDigestsForTesting(md5(row.bytes), md5(row.bytes));
        EXPECT_FALSE(row.kind == 0 ? ModelHttpHelper::unzipPhoto() : ModelHttpHelper::unzipVideo()) << row.name;
        EXPECT_TRUE(QFileInfo::exists(archive)) << row.name << ": kept for the next attempt";
        EXPECT_EQ(QDir(mds).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"KX_GENERALx4"}) << row.name;
        EXPECT_TRUE(QFileInfo::exists(mds + "/KX_GENERALx4/old")) << row.name;
        // Hidden folders are listed too, so a staging folder left behind by the failed unpacking
        // would show up here.
        EXPECT_EQ(QDir(ModelHttpHelper::dataPath()).entryList(QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"mds"}) << row.name;
    }
}

// With the server address removed and the video archive placed in the bundle's downloads/extra
// folder, the ordinary download call has to install from there. The archive still matches the
// digest registered in SetUp.
TEST_F(PackageTest, BundleCopyInstallsOffline)
{
    UserDefaults::standard().removeObject(QStringLiteral("ModelDownloadBaseURL"));
    const QString extra = bundle.path() + "/share/mendquill/downloads/extra";
    ASSERT_TRUE(QDir().mkpath(extra));
    QFile copy(extra + "/mds_video_mac.zip");
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(video);
    copy.close();
    Bundle::setRootDirectory(bundle.path());
    auto listener = std::make_shared<RecordingListener>();
    EXPECT_EQ(download(1, listener).code, 0);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(ModelHttpHelper::videoModIsExists());
}

} // namespace
