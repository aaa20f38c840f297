/*
 * Checks that a log call produces one information message through Qt's message handler, and that a
 * JSON file turns the test environment on only with a real true value.
 */
#include <ZoDuzeDod/Helper.h>
#include <ZoDuzeDod/VyLog.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "UserDefaults.h"

namespace {

// Global because a message handler is a plain function pointer and cannot capture anything.
QStringList g_lines;

void capture(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtInfoMsg)
        g_lines << message;
}

TEST(VyLogTest, WriteDataIsOneInformationLinePerCall)
{
    g_lines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    VyLog::shared().writeData(QStringLiteral("accountServerPath : https://a.example"));
    VyLog::shared().writeData(QStringLiteral("two\nlines\r"));
    // Put back before the check, so that later messages are not captured.
    qInstallMessageHandler(previous);
    // The line feed and the carriage return each become a space, so "two\nlines\r" stays one line
    // and ends in a space.
    EXPECT_EQ(g_lines, (QStringList{"accountServerPath : https://a.example", "two lines "}));
}

TEST(HelperTest, OnlyAJsonTrueChoosesTheTestEnvironment)
{
    const QString path = Helper::configPlistPath();
    ASSERT_TRUE(path.endsWith("/ZoDuzeDodConfig.json"));
    QDir().mkpath(QFileInfo(path).path());
    // A null content stands for an absent file. The string "true" and the number 1 do not count as
    // true.
    const struct { const char* content; bool test; } rows[] = {
        {nullptr, false}, {R"({"Account3_0TestEnvironment": true})", true},
        {R"({"Account3_0TestEnvironment": false})", false}, {R"({"Account3_0TestEnvironment": "true"})", false},
        {R"({"Account3_0TestEnvironment": 1})", false}, {"not json", false}};
    for (const auto& row : rows) {
        // Removed before each row, so the absent case does not read an older file.
        QFile::remove(path);
        if (row.content) {
            // The file closes at the end of this block, so its content is written out before the
            // helper reads it.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(row.content);
        }
        EXPECT_EQ(Helper::account3TestEnvironment(), row.test) << (row.content ? row.content : "absent");
    }
    QFile::remove(path);
}

} // namespace
