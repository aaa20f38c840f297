/*
 * Drives the sheet that asks for a file format with key and mouse events, and checks its answer,
 * its recorded events and its log lines. The fixture installs a manual clock and a message handler
 * before it creates the sheet, then counts completions and keeps the last response. Submitting
 * text answers 0 and records one upload, while closing or Escape answers 1 and records none.
 * Recorded events and captured lines are shared by the whole process, so they are cleared before
 * each sheet test.
 */
#include "ViewController/AddFileViewController/SubmitFormatWindowController.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QTest>

#include <QeDataAnalysis/VyGALogManager.h>
#include <ZuDizudor/VyTButton.h>

#include "Dispatch.h"
#include "CustomUI/Text/GAReportTextField.h"
#include "TestSupport.h"

namespace {

using namespace std::chrono_literals;

// These are globals because a Qt message handler is a plain function pointer and cannot carry a
// fixture with it.
QStringList g_infoLines;
QtMessageHandler g_previous = nullptr;

void captureInfo(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtInfoMsg)
        g_infoLines << message;
    // Messages are passed on, so installing the capture does not hide warnings from the handler
    // that was there before.
    if (g_previous)
        g_previous(type, context, message);
}

class FormatSheet : public ::testing::Test
{
protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // QPointer becomes null when the sheet is destroyed, which is how TearDown knows whether it
    // still has to delete it.
    QPointer<SubmitFormatWindowController> sheet;
    int completions = 0;
    // The start value is neither of the expected answers, 0 and 1, so a handler that never ran
    // cannot look like one that did.
    qint64 response = -99;

    void SetUp() override
    {
        // The manual clock must be current before the sheet is created, so that the open time
        // depends on advance and not on real time.
        DispatchClock::setCurrent(clock);
        VyGALogManager::shared().clearRecordedEvents();
        g_infoLines.clear();
        g_previous = qInstallMessageHandler(captureInfo);
        sheet = SubmitFormatWindowController::importWindowController();
        sheet->beginSheetCompletionHandler([this](qint64 r) {
            ++completions;
            response = r;
        });
        TestSupport::flushEvents();
    }
    void TearDown() override
    {
        qInstallMessageHandler(g_previous);
        if (sheet)
            delete sheet.data();
        // Pending events run while the manual clock is still current; it is taken away only after
        // them.
        TestSupport::flushEvents();
        DispatchClock::setCurrent(nullptr);
    }

    QList<VyGALogEvent> uploads() const
    {
        QList<VyGALogEvent> out;
        for (const auto& e : VyGALogManager::shared().recordedEvents()) {
            if (e.category == QLatin1String("RepairFormatUpload") && e.action == QLatin1String("FormatUpload_success"))
                out << e;
        }
        return out;
    }
};

TEST_F(FormatSheet, SubmitRecordsTheTrimmedTextAndTheOpenTimeAndLogsIt)
{
    EXPECT_EQ(sheet->titleLabel()->text(), "What file format do you need to repair?");
    EXPECT_FALSE(sheet->startBtn()->isEnabled());
    EXPECT_FALSE(sheet->warningLabel()->isHidden());
    QTest::keyClicks(sheet->inputLabel(), "  rar, psd  ");
    EXPECT_TRUE(sheet->startBtn()->isEnabled());
    EXPECT_TRUE(sheet->warningLabel()->isHidden());
    clock->advance(3250ms);
    QTest::mouseClick(sheet->startBtn(), Qt::LeftButton);
    // The completion need not arrive before mouseClick returns, so the test waits for it. The 3250
    // ms advanced above appear in the label as "3.25 s".
    ASSERT_TRUE(TestSupport::waitUntil([&] { return completions == 1; }));
    EXPECT_EQ(response, 0);
    ASSERT_EQ(uploads().size(), 1);
    EXPECT_EQ(uploads()[0].kind, VyGALogEvent::Kind::GA4);
    EXPECT_EQ(uploads()[0].labels, (std::optional<QStringList>{{"rar, psd", "3.25 s"}}));
    EXPECT_TRUE(g_infoLines.contains("rar, psd"));
}

TEST_F(FormatSheet, DeletingEverythingDisablesSubmitAndShowsTheHintAgain)
{
    QTest::keyClicks(sheet->inputLabel(), "ab");
    for (int i = 0; i < 2; ++i)
        QTest::keyClick(sheet->inputLabel(), Qt::Key_Backspace);
    EXPECT_FALSE(sheet->startBtn()->isEnabled());
    EXPECT_FALSE(sheet->warningLabel()->isHidden());
}

TEST_F(FormatSheet, WhiteSpaceOnlyKeepsTheSheetOpen)
{
    QTest::keyClicks(sheet->inputLabel(), "   ");
    // Spaces are enough to enable the button, so the refusal happens on submit, after trimming
    // leaves nothing.
    EXPECT_TRUE(sheet->startBtn()->isEnabled());
    QTest::mouseClick(sheet->startBtn(), Qt::LeftButton);
    TestSupport::flushEvents();
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(uploads().isEmpty());
    EXPECT_TRUE(sheet->isVisible());
}

TEST_F(FormatSheet, CloseAndEscapeRecordNothingAndAnswerOne)
{
    for (bool escape : {false, true}) {
        SCOPED_TRACE(escape);
        if (escape) {
            // The first pass ended the sheet made by SetUp, so the second needs a new one. Without
            // the reset, the old count of 1 would satisfy the wait before Escape had any effect.
            completions = 0;
            sheet = SubmitFormatWindowController::importWindowController();
            sheet->beginSheetCompletionHandler([this](qint64 r) {
                ++completions;
                response = r;
            });
            TestSupport::flushEvents();
        }
        QTest::keyClicks(sheet->inputLabel(), "psd");
        if (escape)
            QTest::keyClick(sheet, Qt::Key_Escape);
        else
            QTest::mouseClick(sheet->closeBtn(), Qt::LeftButton);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return completions == 1; }));
        EXPECT_EQ(response, 1);
        EXPECT_TRUE(uploads().isEmpty());
        TestSupport::flushEvents();
    }
}

TEST(GAReportTextField, EveryPressRecordsTheInputStart)
{
    // This test has no fixture, so it must drop events left by earlier tests itself.
    VyGALogManager::shared().clearRecordedEvents();
    GAReportTextField field;
    field.show();
    QTest::mouseClick(&field, Qt::LeftButton);
    QTest::mouseClick(&field, Qt::LeftButton);
    int starts = 0;
    for (const auto& e : VyGALogManager::shared().recordedEvents())
        starts += e.action == QLatin1String("FormatInput_Start") && e.label == QLatin1String("Null");
    EXPECT_EQ(starts, 2);
}

} // namespace
