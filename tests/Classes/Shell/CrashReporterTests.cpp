/*
 * Follows a crash report from the signal to the upload. The signal cases install the handlers in a
 * child process, let it die and read the report it leaves behind. The delivery fixture points the
 * shared reporter and log objects at a temporary folder, drops hand-written reports there and
 * starts the reporter against a local HTTP server. The last cases build the log archive directly
 * and unpack it in memory. Reporter, log and services are process-wide, so the fixture sets them
 * before a case and resets them after it.
 */
#include "CrashReporter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <ZoDuzeDod/VyLog.h>
#include <zip.h>

#include "../../fakes/FakeHttpServer.h"
#include "AppDelegate.h"
#include "RecordingServices.h"
#include "TestSupport.h"
#include "Utilities/Utilities.h"
#include "MainWindowControler.h"

#include <csignal>
#include <cstdlib>
#include <map>

namespace {

// A failed open is recorded as a failure but returns only from this helper, so the caller goes on.
// The file is closed when f goes out of scope, so the content is complete once the call returns.
void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Unpacks an archive in memory, keyed by the full entry name including its folder. Bytes that are
// not a zip give an empty map, so callers see missing entries instead of an error.
std::map<std::string, QByteArray> zipEntries(const QByteArray& bytes)
{
    std::map<std::string, QByteArray> entries;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer; bytes keeps ownership and must stay alive until
    // the archive is closed.
    zip_source_t* source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        // A failed open leaves the source with the caller. After a successful one the archive owns
        // it and zip_close releases it, so it is freed by hand only here.
        if (source)
            zip_source_free(source);
        return entries;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(archive, zip_uint64_t(i), 0, &st);
        QByteArray data(qsizetype(st.size), '\0');
        if (zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0)) {
            zip_fread(file, data.data(), st.size);
            zip_fclose(file);
        }
        entries[st.name] = data;
    }
    zip_close(archive);
    return entries;
}

// --- the crash itself ---------------------------------------------------------------------------

struct SignalCase {
    const char* name;
    int signal;
};

class CrashSignalTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(CrashSignalTest, CrashLeavesAReportAndEndsWithTheSameSignal)
{
    QTemporaryDir dir;
    const int signal = GetParam().signal;
    // The statement runs in a child process, so neither the handlers nor the death touch the test
    // process. KilledBySignal also rejects a handler that writes its report and then exits
    // normally: the parent must see the original signal.
    EXPECT_EXIT(
        {
            CrashReporter::installHandlers(dir.path());
            if (signal == SIGABRT)
                std::abort();
            std::raise(signal);
        },
        ::testing::KilledBySignal(signal), "");
    const QStringList reports = QDir(dir.path()).entryList({QStringLiteral("crash-*.crash")}, QDir::Files);
    ASSERT_EQ(reports.size(), 1);
    QFile report(dir.filePath(reports.first()));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QByteArray text = report.readAll();
    // The newline ends the number, so a longer number that starts with the same digits does not
    // match.
    EXPECT_TRUE(text.contains("Signal: " + QByteArray::number(signal) + "\n"));
    EXPECT_TRUE(text.contains("Backtrace:\n"));
    EXPECT_GT(text.count('\n'), 8); // a stack, one frame a line
    // The mask leaves only the read bits of group and others, so the owner's own bits do not
    // affect the check.
    EXPECT_EQ(report.permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
}

// The generator turns each name into the last part of the test's name, so names must be unique and
// hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Signals, CrashSignalTest,
                         ::testing::Values(SignalCase{"segv", SIGSEGV}, SignalCase{"abort", SIGABRT},
                                           SignalCase{"fpe", SIGFPE}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- delivery on the next start -----------------------------------------------------------------

class CrashDeliveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_reports = m_dir.filePath(QStringLiteral("CrashReports"));
        m_logs = m_dir.filePath(QStringLiteral("Logs"));
        QDir().mkpath(m_reports);
        writeFile(m_logs + QStringLiteral("/Mendquill_2024-01-02.log"), "[2024-01-02 10:00:00] [Info   ] [A::b] [1] hello\n");
        writeFile(m_logs + QStringLiteral("/AppOutPut.log"), "printed\n");
        VyLog::shared().setLogPathForTesting(m_logs);
        AppDelegate::setServices(std::make_shared<RecordingServices>());
        CrashReporter& reporter = CrashReporter::sharedManager();
        reporter.setReportDirectory(m_reports);
        // What the main window's controller sets at start-up; each case must stand alone.
        reporter.setAutoSubmitCrashReport(true);
    }
    // The shared objects outlive the fixture while m_dir deletes its folder with it, so the paths
    // are cleared here before they point at nothing.
    void TearDown() override
    {
        CrashReporter& reporter = CrashReporter::sharedManager();
        reporter.setServerURL(QUrl());
        reporter.setReportDirectory(QString());
        reporter.setAutoSubmitCrashReport(false);
        VyLog::shared().setLogPathForTesting(QString());
        AppDelegate::setServices(nullptr);
        Utilities::setCurrentSheet(nullptr);
    }
    // The delivery test compares the uploaded body with this text byte for byte, so both must
    // change together.
    void addReport(const QString& name) { writeFile(m_reports + QLatin1Char('/') + name, "Signal: 11\n"); }
    // Returns true once the reporter has called back, whether or not the reports were accepted,
    // and false if the wait runs out first.
    bool sendAll()
    {
        bool done = false;
        CrashReporter::sharedManager().start([&] { done = true; });
        return TestSupport::waitUntil([&] { return done; }, 20000);
    }

    QTemporaryDir m_dir;
    QString m_reports;
    QString m_logs;
};

TEST_F(CrashDeliveryTest, NextStartDeliversTheReportWithTheZippedLogFolder)
{
    addReport(QStringLiteral("crash-100-1.crash"));
    FakeHttp::Server server([](const FakeHttp::Request&) { return FakeHttp::Response{200, "ok", "text/plain"}; });
    CrashReporter::sharedManager().setServerURL(QUrl(server.baseURL() + QStringLiteral("/crash")));

    // The main window's controller is the delegate and starts the reporter.
    MainWindowControler controller;
    // Both conditions are needed: the server counts the request before the reporter has dealt with
    // the reply, and the report is removed only after that.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.requestCount() == 1 && !QFile::exists(m_reports + "/crash-100-1.crash"); }, 20000));

    const FakeHttp::Request request = server.requests().first();
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.path, QStringLiteral("/crash"));
    const QList<FakeHttp::Part> parts = FakeHttp::multipartParts(request);
    EXPECT_EQ(FakeHttp::partNamed(parts, "report").fileName, QByteArray("crash-100-1.crash"));
    EXPECT_EQ(FakeHttp::partNamed(parts, "report").body, QByteArray("Signal: 11\n"));
    const FakeHttp::Part log = FakeHttp::partNamed(parts, "attachment");
    EXPECT_EQ(log.fileName, QByteArray("Log.zip"));
    const auto entries = zipEntries(log.body);
    ASSERT_TRUE(entries.count("Logs/Mendquill_2024-01-02.log"));
    EXPECT_EQ(entries.at("Logs/Mendquill_2024-01-02.log"), QByteArray("[2024-01-02 10:00:00] [Info   ] [A::b] [1] hello\n"));
    EXPECT_TRUE(entries.count("Logs/AppOutPut.log"));
    EXPECT_FALSE(entries.count("Logs/log2upload.zip")); // the archive is not inside itself
    // The archive stays in the log folder until the next report replaces it.
    EXPECT_TRUE(QFile::exists(m_logs + QStringLiteral("/log2upload.zip")));
}

TEST_F(CrashDeliveryTest, RefusedReportsStayAndOnlyTheNewestFiveAreKept)
{
    // Creates crash-101-1 to crash-107-1, two more than the reporter keeps.
    for (int i = 1; i <= 7; ++i)
        addReport(QStringLiteral("crash-10%1-1.crash").arg(i));
    FakeHttp::Server server([](const FakeHttp::Request&) { return FakeHttp::Response{500, "no", "text/plain"}; });
    CrashReporter::sharedManager().setServerURL(QUrl(server.baseURL()));
    ASSERT_TRUE(sendAll());
    // Five requests for seven reports: the two oldest are never sent, and a refusal neither stops
    // the remaining ones nor causes a retry in the same run.
    EXPECT_EQ(server.requestCount(), 5);
    QStringList names;
    for (const QString& path : CrashReporter::sharedManager().pendingReports())
        names.append(QFileInfo(path).fileName());
    // 101 and 102 are gone, and the rest are listed from oldest to newest.
    EXPECT_EQ(names, QStringList({"crash-103-1.crash", "crash-104-1.crash", "crash-105-1.crash", "crash-106-1.crash",
                                  "crash-107-1.crash"}));
}

// An empty URL still ends in the callback, so a start does not hang. The report stays for a later
// start and no log archive is built.
TEST_F(CrashDeliveryTest, WithoutAServerNothingLeavesTheMachine)
{
    addReport(QStringLiteral("crash-100-1.crash"));
    CrashReporter::sharedManager().setServerURL(QUrl());
    ASSERT_TRUE(sendAll());
    EXPECT_EQ(CrashReporter::sharedManager().pendingReports().size(), 1);
    EXPECT_FALSE(QFile::exists(m_logs + QStringLiteral("/log2upload.zip")));
}

// A folder that does not exist and an empty path both give an attachment that reports itself
// empty.
TEST(CrashAttachmentTest, MissingLogFolderGivesOneEmptyAttachment)
{
    EXPECT_TRUE(MainWindowControler::logArchiveAttachment(QStringLiteral("/nonexistent/Logs")).isEmpty());
    EXPECT_TRUE(MainWindowControler::logArchiveAttachment(QString()).isEmpty());
}

TEST(CrashAttachmentTest, OldArchiveIsReplaced)
{
    QTemporaryDir dir;
    const QString logs = dir.filePath(QStringLiteral("Logs"));
    // The old archive is deliberately not a valid zip, so adding to it could not work; the entries
    // read back below must come from a newly written one.
    writeFile(logs + QStringLiteral("/log2upload.zip"), "stale, not a zip");
    writeFile(logs + QStringLiteral("/Mendquill_2024-01-02.log"), "line\n");
    const CrashReportAttachment attachment = MainWindowControler::logArchiveAttachment(logs);
    EXPECT_EQ(attachment.fileName, QStringLiteral("Log.zip"));
    EXPECT_EQ(attachment.contentType, QStringLiteral("application/octet-stream"));
    const auto entries = zipEntries(attachment.data);
    EXPECT_TRUE(entries.count("Logs/Mendquill_2024-01-02.log"));
    EXPECT_FALSE(entries.count("Logs/log2upload.zip"));
}

} // namespace
