/*
 * Covers a log line from its formatting to the file it ends up in. Formatter cases pass hand-built
 * spdlog messages to QeUILogFormatter and check level names, columns and line ends, while a table
 * of signatures checks how function names are cut out. The logger cases install real loggers on
 * temporary folders, write through QeLogInfo, QeLogError and qWarning, and read the files back.
 * Pruning is checked on a folder of made-up files, and redirection on the process's own standard
 * streams. Loggers are process-wide, so a test that installs them must also see them removed.
 */
#include "Utilities/QeUILogFormatter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <spdlog/details/log_msg.h>

#include "Utilities/QeLog.h"
#include "Utilities/QeLogSetup.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The log_msg holds views of the function name and text, not copies, so the arguments must outlive
// it. The callers pass string literals, which do.
spdlog::details::log_msg message(spdlog::level::level_enum level, const char* function, int line,
                                 std::string_view text)
{
    return spdlog::details::log_msg(spdlog::source_loc{"f.cpp", line, function}, "Mendquill", level,
                                    spdlog::string_view_t(text.data(), text.size()));
}

// A file that cannot be opened reads as empty, so a contains check on it fails instead of
// crashing.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// --- level names ------------------------------------------------------------------------------

struct LevelCase {
    const char* name;
    spdlog::level::level_enum level;
    // Includes the trailing spaces: the padding is part of what is compared.
    const char* expected;
};

class LevelNameTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LevelNameTest, NamesAndPadsTheLevelToSevenCharacters)
{
    QeUILogFormatter formatter;
    const std::string line = formatter.formatLogMessage(message(GetParam().level, "A::b", 7, "text"));
    // For the info case this is "] [Info   ] [A::b] [7] text", which checks the order of the
    // columns as well as the name.
    const std::string bracket = std::string("] [") + GetParam().expected + "] [A::b] [7] text";
    EXPECT_NE(line.find(bracket), std::string::npos) << line;
    EXPECT_EQ(std::string(QeUILogFormatter::levelName(GetParam().level)).size(), 7u);
    // The date has a fixed width, so the function column starts at the same place on every line.
    EXPECT_EQ(line.find("[A::b]"), std::string("[2024-01-01 00:00:00] [Warning] ").size());
}

// Seven spdlog levels share five names: critical is written as Error, and trace and off both
// become Verbose.
INSTANTIATE_TEST_SUITE_P(Levels, LevelNameTest,
                         ::testing::Values(LevelCase{"error", spdlog::level::err, "Error  "},
                                           LevelCase{"critical", spdlog::level::critical, "Error  "},
                                           LevelCase{"warning", spdlog::level::warn, "Warning"},
                                           LevelCase{"info", spdlog::level::info, "Info   "},
                                           LevelCase{"debug", spdlog::level::debug, "Debug  "},
                                           LevelCase{"trace", spdlog::level::trace, "Verbose"},
                                           LevelCase{"off", spdlog::level::off, "Verbose"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LogFormatTest, LineHasTheDateLevelFunctionLineAndMessage)
{
    QeUILogFormatter formatter;
    const std::string line = formatter.formatLogMessage(message(spdlog::level::info, "AppDelegate::x", 42, "hello"));
    // The pattern is anchored at both ends, so extra text before the date or after the message
    // fails the test, as does a level without its padding.
    const QRegularExpression shape(QStringLiteral(
        "^\\[\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\] \\[Info   \\] \\[AppDelegate::x\\] \\[42\\] hello$"));
    EXPECT_TRUE(shape.match(QString::fromStdString(line)).hasMatch()) << line;
}

// Line breaks inside the message pass through unchanged, "\r\n" included, and format adds a single
// newline after the last line.
TEST(LogFormatTest, MultiLineMessageIsKeptWholeAndEndsOnce)
{
    QeUILogFormatter formatter;
    spdlog::memory_buf_t out;
    formatter.format(message(spdlog::level::err, "F", 1, "first\nsecond\r\nthird"), out);
    const std::string line(out.data(), out.size());
    EXPECT_NE(line.find("] first\nsecond\r\nthird\n"), std::string::npos);
    EXPECT_EQ(line.back(), '\n');
    // "third\n" is six characters long. Finding it exactly six from the end shows that one newline
    // was added; a second one would move it to size - 7.
    EXPECT_EQ(line.find("third\n"), line.size() - 6);
}

TEST(LogFormatTest, DateFormatterIsMadeOnFirstUseAndCanBeReplaced)
{
    QeUILogFormatter formatter;
    EXPECT_EQ(formatter.dateFormatter(), "%Y-%m-%d %H:%M:%S");
    formatter.setDateFormatter("%Y");
    const std::string line = formatter.formatLogMessage(message(spdlog::level::info, "F", 1, "x"));
    // With "%Y" the date column shrinks to four digits and the bracket closes right after them, so
    // the replacement is used for the next line.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\[\\d{4}\\] ")).match(QString::fromStdString(line)).hasMatch());
}

// --- function names ---------------------------------------------------------------------------

struct FunctionCase {
    const char* name;
    const char* signature;
    const char* expected;
};

class FunctionNameTest : public ::testing::TestWithParam<FunctionCase> {};

TEST_P(FunctionNameTest, KeepsTheQualifiedNameOnly)
{
    EXPECT_EQ(QeLog::functionName(GetParam().signature), GetParam().expected);
}

// The harder rows show why cutting at the first parenthesis is not enough. In
// "std::function<void(int)> A::B::make(int, char)" that parenthesis belongs to the return type,
// and in "operator()" it is part of the name. A lambda is reported as its enclosing function, the
// anonymous namespace is dropped, and an empty signature stays empty.
INSTANTIATE_TEST_SUITE_P(
    Signatures, FunctionNameTest,
    ::testing::Values(
        FunctionCase{"member", "void AppDelegate::applicationDidFinishLaunching()", "AppDelegate::applicationDidFinishLaunching"},
        FunctionCase{"templateReturn", "std::function<void(int)> A::B::make(int, char)", "A::B::make"},
        FunctionCase{"lambda", "AppDelegate::registerDidChange()::<lambda()>", "AppDelegate::registerDidChange"},
        FunctionCase{"free", "int main(int, char**)", "main"},
        FunctionCase{"static", "static QString Utilities::bundelName()", "Utilities::bundelName"},
        FunctionCase{"referenceConst", "const QString& X::y() const", "X::y"},
        FunctionCase{"pointer", "QWidget* X::window()", "X::window"},
        FunctionCase{"templateTail", "T* ns::f(T) [with T = int]", "ns::f"},
        FunctionCase{"callOperator", "void Probe::operator()(int)", "Probe::operator()"},
        FunctionCase{"constructor", "AppDelegate::AppDelegate(QObject*)", "AppDelegate::AppDelegate"},
        FunctionCase{"anonymousNamespace", "void {anonymous}::Probe::run()", "Probe::run"},
        FunctionCase{"empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// --- loggers ----------------------------------------------------------------------------------

class LogProbe
{
public:
    // The class and method names are part of the expected output, "LogProbe::emitLines", so
    // renaming either one breaks the file logger test.
    void emitLines()
    {
        QeLogInfo(QStringLiteral("probe line"));
        QeLogError(QStringLiteral("two\nlines"));
    }
};

class LoggerTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT ends the test early, so no logger is carried over into the next
    // test.
    void TearDown() override { QeLog::removeLoggers(); }
};

TEST_F(LoggerTest, FileLoggerWritesTheCallersFunctionIntoTodaysFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QeLog::installFileLogger(dir.path()));
    LogProbe().emitLines();
    const QStringList files = QDir(dir.path()).entryList({QStringLiteral("Mendquill_*.log")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Mendquill_\\d{4}-\\d{2}-\\d{2}\\.log$")).match(files[0]).hasMatch());
    // The file is read while the logger is still installed, so the lines must already have been
    // flushed, not held back until it is removed.
    const QString text = QString::fromUtf8(readAll(dir.filePath(files[0])));
    EXPECT_TRUE(text.contains(QStringLiteral("] [Info   ] [LogProbe::emitLines] [")));
    EXPECT_TRUE(text.contains(QStringLiteral("] [Error  ] [LogProbe::emitLines] ["))) << text.toStdString();
    // The second line of the message follows directly, without a date or level of its own.
    EXPECT_TRUE(text.contains(QStringLiteral("] two\nlines\n")));
}

TEST_F(LoggerTest, QtMessagesTakeTheSameFormat)
{
    QTemporaryDir dir;
    QeLog::installConsoleLogger();
    ASSERT_TRUE(QeLog::installFileLogger(dir.path()));
    qWarning("from qt %d", 5);
    const QStringList files = QDir(dir.path()).entryList({QStringLiteral("Mendquill_*.log")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    // The function and line columns are left unchecked because Qt fills in that context only in
    // some build configurations.
    EXPECT_TRUE(readAll(dir.filePath(files[0])).contains("] [Warning] ["));
    EXPECT_TRUE(readAll(dir.filePath(files[0])).contains("] from qt 5\n"));
}

TEST(LogPruneTest, KeepsTheSevenNewestDailyFilesAndTouchesNothingElse)
{
    QTemporaryDir dir;
    auto touch = [&](const QString& name) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    };
    // The day is padded to two digits, so 1 becomes "01" and the names sort in date order.
    for (int day = 1; day <= 10; ++day)
        touch(QStringLiteral("Mendquill_2020-01-%1.log").arg(day, 2, 10, QLatin1Char('0')));
    // Each name misses the daily pattern in one way: no date, an extra ending or another prefix.
    // "Other_2019-01-01.log" is older than all the daily files and must still stay.
    const QStringList others = {QStringLiteral("AppOutPut.log"), QStringLiteral("Mendquill_old.log"),
                                QStringLiteral("Mendquill_2020-01-01.log.bak"), QStringLiteral("VideoRepairService.log"),
                                QStringLiteral("Other_2019-01-01.log")};
    for (const QString& name : others)
        touch(name);

    QeLog::pruneLogFolder(dir.path(), 7);
    for (int day = 1; day <= 10; ++day) {
        const QString name = QStringLiteral("Mendquill_2020-01-%1.log").arg(day, 2, 10, QLatin1Char('0'));
        // Ten files with seven kept means days 1 to 3 are deleted and days 4 to 10 remain.
        EXPECT_EQ(QFile::exists(dir.filePath(name)), day > 3) << name.toStdString();
    }
    for (const QString& name : others)
        EXPECT_TRUE(QFile::exists(dir.filePath(name))) << name.toStdString();

    // Installing the file logger adds today's file and still keeps seven.
    ASSERT_TRUE(QeLog::installFileLogger(dir.path()));
    // This test has no fixture to do it, so the logger is removed by hand before the folder is
    // counted.
    QeLog::removeLoggers();
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("Mendquill_\?\?\?\?-\?\?-\?\?.log")}, QDir::Files).size(), 7);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("Mendquill_2020-01-04.log"))));
    for (const QString& name : others)
        EXPECT_TRUE(QFile::exists(dir.filePath(name)));
}

// The console logger writes to the standard error the process had before the redirection, so
// its lines are not doubled into "AppOutPut.log"; printf output lands in that file.
TEST_F(LoggerTest, RedirectionSendsPrintfToTheFileAndKeepsTheConsoleApart)
{
    QTemporaryDir dir;
    const QString consolePath = dir.filePath(QStringLiteral("console.txt"));
    const QString outputPath = dir.filePath(QStringLiteral("AppOutPut.log"));
    // Empties the buffers first, so that earlier test output does not end up in the redirected
    // file.
    std::fflush(stdout);
    std::fflush(stderr);
    // The test replaces descriptors 1 and 2 of the whole test process; these copies are the only
    // way back to the real streams.
    const int savedOut = ::dup(STDOUT_FILENO);
    const int savedErr = ::dup(STDERR_FILENO);
    ASSERT_GE(savedOut, 0);
    ASSERT_GE(savedErr, 0);

    // Stand-in for the terminal: what standard error is when the application starts.
    const int console = ::open(QFile::encodeName(consolePath).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(console, 0);
    ::dup2(console, STDERR_FILENO);
    ::close(console);
    // Has to come after standard error points at console.txt and before the redirection, since it
    // keeps whatever standard error is at this moment.
    QeLog::preserveConsole();

    // The result is only stored here. An ASSERT at this point would return with the streams still
    // redirected, and the output of later tests would go to the file.
    const bool redirected = QeLog::redirectStandardStreams(outputPath);
    QeLog::installConsoleLogger();
    std::printf("printed by printf\n");
    std::fprintf(stderr, "printed to stderr\n");
    QeLogInfo(QStringLiteral("console line"));
    // Text still in the stdio buffers would go to the restored streams instead of the file, so it
    // is flushed before they are switched back.
    std::fflush(stdout);
    std::fflush(stderr);
    QeLog::removeLoggers();
    ::dup2(savedOut, STDOUT_FILENO);
    ::dup2(savedErr, STDERR_FILENO);
    ::close(savedOut);
    ::close(savedErr);

    ASSERT_TRUE(redirected);
    const QByteArray output = readAll(outputPath);
    EXPECT_TRUE(output.contains("printed by printf\n"));
    EXPECT_TRUE(output.contains("printed to stderr\n"));
    // The same line is looked for in both files: it must be missing here and present in
    // console.txt, which shows that it is not written twice.
    EXPECT_FALSE(output.contains("console line"));
    EXPECT_TRUE(readAll(consolePath).contains("] console line\n"));
    EXPECT_EQ(QFile::permissions(outputPath) & (QFile::ReadGroup | QFile::ReadOther), 0);
}

// A path in a folder that does not exist and an empty path are both answered with false, not with
// an exception.
TEST(LogRedirectTest, UnopenableFileLeavesTheStreamsAlone)
{
    EXPECT_FALSE(QeLog::redirectStandardStreams(QStringLiteral("/nonexistent-folder/AppOutPut.log")));
    EXPECT_FALSE(QeLog::redirectStandardStreams(QString()));
}

} // namespace
