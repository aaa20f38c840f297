#include "Model/ModelHttpHelper.h"

#include <gtest/gtest.h>

#include <zip.h>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "Bundle.h"
#include "Model/GeneralProgress.h"
#include "Model/QeZirozazevData.h"
#include "Paths.h"
#include "TestSupport.h"
#include "UserDefaults.h"

namespace {

struct ZipEntry
{
    const char* name;
    QByteArray bytes;
    quint32 mode; // full st_mode, 0 for none
};

bool writeZip(const QString& path, const QList<ZipEntry>& entries)
{
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    QList<QByteArray> keep; // sources reference the bytes until zip_close
    for (const ZipEntry& e : entries) {
        keep.append(e.bytes);
        zip_source_t* source = zip_source_buffer(archive, keep.last().constData(),
                                                 zip_uint64_t(keep.last().size()), 0);
        const zip_int64_t index = zip_file_add(archive, e.name, source, ZIP_FL_ENC_UTF_8);
        if (index < 0)
            return false;
        if (e.mode)
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                             zip_uint32_t(e.mode) << 16);
    }
    return zip_close(archive) == 0;
}

class ModelHttpHelperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_oldHome = qEnvironmentVariable("HOME");
        qputenv("HOME", home.path().toUtf8());
        Paths::setPrivateRootForTesting(privateRoot.path() + "/root");
        UserDefaults::setStorageDirectory(settings.path());
    }
    void TearDown() override
    {
        qputenv("HOME", m_oldHome.toUtf8());
        Paths::setPrivateRootForTesting(QString());
        Bundle::setRootDirectory(TestSupport::buildRoot());
    }
    QTemporaryDir home;
    QTemporaryDir privateRoot;
    QTemporaryDir settings;
    QTemporaryDir bundle;
    QString m_oldHome;
};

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

    EXPECT_TRUE(ModelHttpHelper::unzipQezirozazev());
    const QString data = ModelHttpHelper::dataPath();
    EXPECT_TRUE(data.startsWith(home.path() + "/Documents/.Mendcraft/"));
    const QFileInfo engine(data + "/DML/qezirozazev");
    ASSERT_TRUE(engine.isFile());
    EXPECT_TRUE(engine.isExecutable());
    EXPECT_FALSE(QFileInfo(data + "/DML/readme.txt").isExecutable());
    EXPECT_FALSE(QFileInfo::exists(data + "/DML/link"));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(data).absolutePath() + "/escaped.txt"));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(data).absolutePath() + "/escaped2.txt"));
    // Every call unpacks again over what is there.
    EXPECT_TRUE(ModelHttpHelper::unzipQezirozazev());
}

TEST_F(ModelHttpHelperTest, UnpackFailsWithoutArchiveOrWhenDataFolderIsAFile)
{
    Bundle::setRootDirectory(bundle.path());
    EXPECT_FALSE(ModelHttpHelper::unzipQezirozazev()); // no DML.zip
    const QString data = ModelHttpHelper::dataPath();
    QDir().rmpath(data);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(data).absolutePath()));
    QFile file(data);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(ModelHttpHelper::unzipQezirozazev());
}

TEST_F(ModelHttpHelperTest, StopPostsJobIdAndMarksJobs)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    UserDefaults::standard().setValue(QStringLiteral("AIEngineServerAddress"),
                                      QStringLiteral("127.0.0.1:%1").arg(server.serverPort()));
    auto job = std::make_shared<QeZirozazevData>();
    job->sid = QStringLiteral("job-17");
    job->previewData = std::make_shared<QeZirozazevData>();
    EXPECT_TRUE(ModelHttpHelper::stop(job));
    EXPECT_TRUE(job->isStop);
    EXPECT_TRUE(job->previewData->isStop);

    QByteArray request;
    QTcpSocket* socket = nullptr;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        if (!socket && server.hasPendingConnections())
            socket = server.nextPendingConnection();
        if (socket)
            request += socket->readAll();
        return request.contains("job-17");
    }));
    EXPECT_TRUE(request.startsWith("POST /stop "));
    EXPECT_TRUE(request.contains("{\"sid\":\"job-17\"}"));
    UserDefaults::standard().removeObject(QStringLiteral("AIEngineServerAddress"));
    EXPECT_EQ(ModelHttpHelper::serverAddress(), QStringLiteral("127.0.0.1:17071"));
}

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
    std::atomic<int> outcome{-1};
    ModelHttpHelper::killWebsocket([&](bool killed) { outcome = killed ? 1 : 0; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return outcome != -1; }));
    EXPECT_EQ(outcome, 0);
    EXPECT_EQ(::kill(pid_t(detached), 0), 0) << "a process we did not start was killed";
    ::kill(pid_t(detached), SIGKILL); // our own test process, by its id

    QProcess server;
    server.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(server.waitForStarted());
    ModelHttpHelper::setWebsocketProcessId(server.processId());
    ModelHttpHelper::killWebsocket();
    EXPECT_TRUE(server.waitForFinished(5000));
    EXPECT_EQ(server.exitStatus(), QProcess::CrashExit);
}

class RecordingListener : public GeneralProgress
{
public:
    bool progress(bool end, qint64 code, qint64 percent, quint64 type) override
    {
        calls.append({end, code, percent, type});
        return true;
    }
    struct Call
    {
        bool end;
        qint64 code;
        qint64 percent;
        quint64 type;
    };
    QList<Call> calls;
};

TEST_F(ModelHttpHelperTest, PackageDownloadEndsFailedAndPackagesNeedEveryEntry)
{
    auto listener = std::make_shared<RecordingListener>();
    ModelHttpHelper::downloadMds_video_mac(listener);
    EXPECT_TRUE(ModelHttpHelper::isDownloadingVideoModel());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !listener->calls.isEmpty(); }));
    EXPECT_TRUE(listener->calls.first().end);
    EXPECT_EQ(listener->calls.first().code, -1);
    EXPECT_EQ(listener->calls.first().type, 1u);
    EXPECT_FALSE(ModelHttpHelper::isDownloadingVideoModel());

    const QString mds = ModelHttpHelper::dataPath() + "/mds";
    EXPECT_FALSE(ModelHttpHelper::photoModIsExists());
    ASSERT_TRUE(QDir().mkpath(mds));
    for (const char* entry : {"KX_DENOISINGx4", "KX_DEOLDIFY.zip", "KX_FACE_DETECTOR",
                              "KX_FACE_ENHANCEMENT", "KX_FACE_ENHANCEMENT.zip"})
        ASSERT_TRUE(QDir().mkpath(mds + "/" + entry));
    EXPECT_FALSE(ModelHttpHelper::photoModIsExists());
    ASSERT_TRUE(QDir().mkpath(mds + "/KX_GENERALx4"));
    EXPECT_TRUE(ModelHttpHelper::photoModIsExists());
    EXPECT_FALSE(ModelHttpHelper::videoModIsExists());

    EXPECT_FALSE(ModelHttpHelper::photoDownloadFileIsExists());
    ASSERT_TRUE(QFile(ModelHttpHelper::dataPath() + "/.mds_photo_mac.zip.download").open(QIODevice::WriteOnly));
    EXPECT_TRUE(ModelHttpHelper::photoDownloadFileIsExists());
}

} // namespace
