/*
 * Runs the crash upload end to end against a fake HTTP server and checks the form fields, the zip
 * and what is left on disk; the last test opens the feedback window and reads its settings. The
 * fixture points the process-wide log folder, crash report folder and server address at its own
 * temporary data and sets them again afterwards. Reports are made on worker threads while the test
 * thread serves the requests. Each recorded request is then unpacked in memory and compared with
 * the files the fixture wrote.
 */
#include "Manager/FeedbackManager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <QeFeedback/VyFConfigManager.h>
#include <QeFeedback/VyFFeedback.h>
#include <QeFeedback/VyFFeedbackWindow.h>
#include <ZoDuzeDod/VyLog.h>

#include <zip.h>

#include "../../fakes/FakeHttpServer.h"
#include "TestSupport.h"
#include "Utilities/InfoPlistModel.h"
#include "XPCConnection.h"

#include <atomic>
#include <thread>

namespace {

// The entries list holds the folders as well, while files holds just what has content. The valid
// flag tells bytes that are no zip from a zip that is merely empty.
struct Archive {
    QStringList entries;
    QMap<QString, QByteArray> files;
    bool valid = false;
};

// Unpacks from memory, so no second zip is put on disk where the leftover checks could meet it.
Archive readArchive(const QByteArray& bytes)
{
    Archive archive;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 before the error argument tells libzip not to free the buffer. It reads straight from
    // the caller's bytes, which must therefore outlive the zip handle; they do, as the handle is
    // gone before the return.
    zip_source_t* source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    if (!source)
        return archive;
    // ZIP_CHECKCONS adds stricter consistency checks, so a damaged archive fails here and leaves
    // valid false.
    zip_t* zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!zip) {
        // After a failed open the source still belongs to the caller. After a successful one the
        // archive owns it, and zip_discard releases both.
        zip_source_free(source);
        return archive;
    }
    archive.valid = true;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const QString name = QString::fromUtf8(zip_get_name(zip, zip_uint64_t(i), 0));
        archive.entries.append(name);
        // A zip marks a folder by a trailing slash; it is listed but has no content to read.
        if (name.endsWith('/'))
            continue;
        zip_stat_t st;
        zip_stat_index(zip, zip_uint64_t(i), 0, &st);
        // The size in the zip entry is the unpacked one: "service log\n" gives a buffer of 12
        // bytes.
        QByteArray content(qsizetype(st.size), '\0');
        if (zip_file_t* f = zip_fopen_index(zip, zip_uint64_t(i), 0)) {
            zip_fread(f, content.data(), st.size);
            zip_fclose(f);
        }
        archive.files.insert(name, content);
    }
    zip_discard(zip);
    return archive;
}

// Makes the parent folders first, so a nested path can be given. The file is flushed and closed
// when f goes out of scope, so its content is on disk for the caller's next step.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The settings changed here belong to shared objects and statics, not to the fixture. Without
// TearDown the next test would still use a deleted folder and a closed server.
class CrashUploadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        // A folder name that a shell would have run code from.
        m_logs = m_tmp.path() + QStringLiteral("/we\"ird $(touch PWNED) `touch PWNED2` dir/Logs");
        VyLog::shared().setLogPathForTesting(m_logs);
        // The path must be kept letter for letter, quotes and backticks included, or the logs
        // written next would lie in another folder than the one archived.
        ASSERT_EQ(VyLog::shared().logPath(), m_logs);
        writeFile(m_logs + "/Mendquill.log", "[2025-01-02 10:00:00] [Info   ] started\n");
        writeFile(m_logs + "/services/VideoRepairService.log", "service log\n");

        m_reports = m_tmp.path() + QStringLiteral("/DiagnosticReports");
        XPCConnection::setCrashReportDirectory(m_reports);
        // The three reports tell the selection rules apart. The newest of all belongs to another
        // service, and the newest of the right service is spelled in lower case, so ignoring the
        // name or minding its case would each pick a wrong file.
        writeFile(m_reports + "/VideoRepairService_2025-01-01-100000.crash", "older");
        writeFile(m_reports + "/videorepairservice_2025-01-02-100000.crash", "newest video crash");
        writeFile(m_reports + "/ImageRepairService_2025-01-03-100000.crash", "another service");

        ASSERT_TRUE(m_server.isListening());
        VyFConfigManager::shared().setServerURL(m_server.baseURL());
    }
    void TearDown() override
    {
        VyFConfigManager::shared().setServerURL(QString());
        VyLog::shared().setLogPathForTesting(QString());
        XPCConnection::setCrashReportDirectory(QStringLiteral(""));
    }

    // Reports crashes from worker threads, as the service connection does, while this thread
    // serves the fake server.
    void reportCrashes(int count)
    {
        std::atomic<int> done{0};
        std::vector<std::thread> workers;
        for (int i = 0; i < count; ++i)
            workers.emplace_back([&] {
                FeedbackManager::reportServiceCrashed(QStringLiteral("VideoRepairService"));
                ++done;
            });
        // The wait comes before the joins because the fake server is served by this thread;
        // joining at once would block it. It is an EXPECT so that a timeout still reaches the
        // joins: destroying a joinable std::thread ends the program.
        EXPECT_TRUE(TestSupport::waitUntil([&] { return done.load() == count; }, 30000));
        for (auto& w : workers)
            w.join();
    }

    // Looks at the top level alone, so the log in the services folder is not listed. Hidden files
    // are, so a leftover with a dot name shows up too.
    QStringList logFolderFiles() const
    {
        return QDir(m_logs).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Judges one request by itself, so that retries and parallel uploads can be checked in a loop.
    void expectWholeUpload(const FakeHttp::Request& request)
    {
        EXPECT_EQ(request.path, "/upload");
        const QList<FakeHttp::Part> parts = FakeHttp::multipartParts(request);
        EXPECT_EQ(FakeHttp::partNamed(parts, "subcatalog").body, "VideoRepairService");
        const QByteArray name = FakeHttp::partNamed(parts, "name").body;
        // At least ten digits and nothing else before the suffix: 1234567890.zip passes, Logs.zip
        // does not.
        EXPECT_TRUE(QRegularExpression("^[0-9]{10,}\\.zip$").match(QString::fromUtf8(name)).hasMatch()) << name.constData();
        EXPECT_EQ(FakeHttp::partNamed(parts, "email").body, InfoPlistModel::crashUploadEmail().toUtf8());
        EXPECT_EQ(FakeHttp::partNamed(parts, "productID").body, InfoPlistModel::crashUploadProductID().toUtf8());
        const Archive archive = readArchive(FakeHttp::partNamed(parts, "file").body);
        ASSERT_TRUE(archive.valid);
        EXPECT_TRUE(archive.entries.contains("Logs/"));
        EXPECT_TRUE(archive.entries.contains("Logs/services/"));
        EXPECT_EQ(archive.files.value("Logs/Mendquill.log"), "[2025-01-02 10:00:00] [Info   ] started\n");
        EXPECT_EQ(archive.files.value("Logs/services/VideoRepairService.log"), "service log\n");
        EXPECT_EQ(archive.files.value("Logs/videorepairservice_2025-01-02-100000.crash"), "newest video crash");
        // Folder entries are walked too. The last check looks for the older report's name with its
        // date, so the service's own log, which has no date, passes.
        for (const QString& entry : archive.entries) {
            EXPECT_TRUE(entry.startsWith("Logs/")) << entry.toStdString();
            EXPECT_FALSE(entry.endsWith(".zip")) << "the archive never holds itself: " << entry.toStdString();
            EXPECT_FALSE(entry.contains("ImageRepairService")) << entry.toStdString();
            EXPECT_FALSE(entry.contains("VideoRepairService_2025-01-01")) << entry.toStdString();
        }
    }

    // Members are destroyed in reverse order: the server goes first and the folder last, both
    // after TearDown has moved the shared settings away from them.
    QTemporaryDir m_tmp;
    QString m_logs;
    QString m_reports;
    FakeHttp::Server m_server;
};

TEST_F(CrashUploadTest, NewestReportInAnyLetterCaseIsArchivedWithTheLogsAndItsFieldsArrive)
{
    reportCrashes(1);
    // An ASSERT, since first() must not be called on an empty list.
    ASSERT_EQ(m_server.requestCount(), 1);
    expectWholeUpload(m_server.requests().first());
    // Archive and copy are gone; the logs and the reports themselves are untouched.
    EXPECT_EQ(logFolderFiles(), QStringList{"Mendquill.log"});
    EXPECT_EQ(QDir(m_reports).entryList(QDir::Files).size(), 3);
    // The odd folder name was only ever a name.
    EXPECT_FALSE(QFile::exists(QDir::current().filePath("PWNED")));
    EXPECT_FALSE(QFile::exists(QDir::current().filePath("PWNED2")));
}

// The expected count is one more than the failures, capped at three: 0 gives 1, 2 gives 3 and 1000
// gives 3.
struct RetryCase {
    const char* name;
    int failures; // answers 500 this many times, then 200
    int expectedRequests;
};

class CrashUploadRetryTest : public CrashUploadTest, public ::testing::WithParamInterface<RetryCase> {};

// Every attempt must carry the complete upload, so the archive has to last until the final try,
// and it must go whether or not that try succeeds.
TEST_P(CrashUploadRetryTest, TriesThreeTimesAtMostThenCleansUp)
{
    // The handler lives in the fixture's server, which outlasts this body. Sharing ownership of
    // the counter keeps it alive that long.
    auto remaining = std::make_shared<int>(GetParam().failures);
    m_server.setHandler([remaining](const FakeHttp::Request&) {
        if (*remaining > 0) {
            --*remaining;
            return FakeHttp::Response{500, "down"};
        }
        return FakeHttp::Response{};
    });
    reportCrashes(1);
    EXPECT_EQ(m_server.requestCount(), GetParam().expectedRequests);
    for (const FakeHttp::Request& request : m_server.requests())
        expectWholeUpload(request);
    EXPECT_EQ(logFolderFiles(), QStringList{"Mendquill.log"});
}

INSTANTIATE_TEST_SUITE_P(Servers, CrashUploadRetryTest,
                         ::testing::Values(RetryCase{"failsTwice", 2, 3}, RetryCase{"alwaysFails", 1000, 3},
                                           RetryCase{"acceptsAtOnce", 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Were the two reports to share an archive or a copy, one could overwrite or delete the other's;
// so both uploads must unpack completely.
TEST_F(CrashUploadTest, TwoCrashesInOneSecondMakeTwoWholeUploads)
{
    reportCrashes(2);
    ASSERT_EQ(m_server.requestCount(), 2);
    for (const FakeHttp::Request& request : m_server.requests())
        expectWholeUpload(request);
    EXPECT_EQ(logFolderFiles(), QStringList{"Mendquill.log"});
}

TEST_F(CrashUploadTest, WithoutAMatchingReportTheLogsAloneAreSent)
{
    QDir(m_reports).removeRecursively();
    reportCrashes(1);
    ASSERT_EQ(m_server.requestCount(), 1);
    const Archive archive = readArchive(FakeHttp::partNamed(FakeHttp::multipartParts(m_server.requests().first()), "file").body);
    EXPECT_TRUE(archive.files.contains("Logs/Mendquill.log"));
    // The two files are the logs from SetUp; folders do not count here.
    EXPECT_EQ(archive.files.size(), 2);
}

TEST_F(CrashUploadTest, WithoutAConfiguredServerNothingIsArchivedOrSent)
{
    VyFConfigManager::shared().setServerURL(QString()); // the shipped placeholder
    reportCrashes(1);
    // The fixture's server is still listening, so a count of zero shows that the earlier address
    // is no longer used.
    EXPECT_EQ(m_server.requestCount(), 0);
    EXPECT_EQ(logFolderFiles(), QStringList{"Mendquill.log"});
}

TEST_F(CrashUploadTest, ObserverStillHearsOfEveryCrash)
{
    // Atomic, because the observer may be called on the reporting worker thread.
    std::atomic<int> heard{0};
    FeedbackManager::setCrashReportObserverForTesting([&](const QString& name) {
        if (name == "VideoRepairService")
            ++heard;
    });
    reportCrashes(1);
    // The observer refers to a local variable and must be removed before that goes out of scope.
    FeedbackManager::setCrashReportObserverForTesting(nullptr);
    EXPECT_EQ(heard.load(), 1);
}

TEST(FeedbackWindowConfiguration, ShowFeedBackStylesTheFrameworkAndShowsItsWindow)
{
    // A build with a feedback server (the shipped one names none and gets a message instead).
    FakeHttp::Server server;
    VyFConfigManager::shared().setServerURL(server.baseURL());
    FeedbackManager::showFeedBack();
    // Set before the first check, so that a failing ASSERT cannot leave the address of a closed
    // server behind.
    VyFConfigManager::shared().setServerURL(QString());
    const VyFConfigManager& config = VyFConfigManager::shared();
    EXPECT_EQ(config.productID(), InfoPlistModel::pid());
    EXPECT_FALSE(config.isBrellwick()); // the shipped site tag is international
    EXPECT_EQ(config.productSupportUrl(), InfoPlistModel::supportURL().toString());
    EXPECT_EQ(config.themeColor().color(), QColor(48, 133, 255));
    EXPECT_EQ(config.circleProgressColor().color(), config.themeColor().color());
    EXPECT_EQ(config.buttonCornerRadius(), 6.0);
    EXPECT_EQ(config.errorColor().color(), QColor(239, 70, 66));
    EXPECT_TRUE(config.isVerticalGradient());
    EXPECT_EQ(config.checkBoxImageName(), "CheckOut");
    EXPECT_EQ(config.okImageName(), "FeedbackSuccess");
    EXPECT_EQ(config.exclamationImageName(), "FeedbackFailed");
    EXPECT_EQ(config.waittingImageName(), "Registering");
    ASSERT_EQ(config.submitButtonColors().size(), 4);
    // A tolerance is needed because QColor stores alpha in steps, and 0.4 need not come back
    // exactly.
    EXPECT_NEAR(config.submitButtonColors().at(3).color().alphaF(), 0.4, 0.01);
    EXPECT_EQ(config.rightTitleColors().value(0).color(), QColor(Qt::white));
    EXPECT_EQ(config.leftButtonColors().size(), 4);
    EXPECT_TRUE(bool(config.feedbackDidSubmit()));
    ASSERT_NE(VyFFeedback::currentWindow(), nullptr);
    EXPECT_TRUE(VyFFeedback::currentWindow()->isVisible());
    VyFFeedback::currentWindow()->close();
    // Carries out pending deleteLater calls now. No event loop runs here, so a window that deletes
    // itself on closing would otherwise last into the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
