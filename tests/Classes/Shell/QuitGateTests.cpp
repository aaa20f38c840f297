/*
 * Checks what stands between a request to quit and the end of the program. The fixture builds a
 * delegate, a controller and a visible window on top of recording services, so calls such as
 * terminate(0) are noted as strings and the test process lives on. A quit request opens a sheet,
 * Utilities::currentSheet() tells which one is on top, and the tests press its buttons and read
 * the recorded calls. Pending events are flushed between these steps. The sheet, the enhancing
 * flag, the page types, the services and the clock are process-wide, so they are set before a case
 * and cleared after it.
 */
#include "MainWindowControler.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include <ZuDizudor/VyTButton.h>

#include "AppDelegate.h"
#include "Dispatch.h"
#include "RecordingServices.h"
#include "TestSupport.h"
#include "Utilities/Utilities.h"
#include "WindowController/AlertWindowController.h"
#include "WindowController/ExitProgramAlertWindowController.h"
#include "WindowController/TitleBarlessWindow.h"

#include <functional>
#include <memory>

namespace {

// These are compared with the sheets' texts character by character. kExit is the one question with
// a second line, kExitSub; kEnhance and kColor are expected with an empty one.
const char* kUnsaved = "You have unsaved repaired files. Exit anyway?";
const char* kExit = "Exit Program?";
const char* kExitSub = "The repair may be interrupted and the repaired files will not be saved if you exit.";
const char* kEnhance = "There are files waiting to be enhanced. Are you sure you want to close the program?";
const char* kColor = "There are files waiting to be colored. Are you sure you want to close the program?";

// Lets queued events run, so that a sheet has opened or closed before the next check looks at it.
void flush() { TestSupport::flushEvents(); }

class QuitGateTest : public ::testing::Test {
protected:
    // The clock and the services are replaced before the delegate and controller are built, so
    // their constructors already see the test versions. The menu comes last because it needs the
    // controller's window.
    void SetUp() override
    {
        m_clock = std::make_shared<ManualClock>();
        DispatchClock::setCurrent(m_clock);
        m_services = std::make_shared<RecordingServices>();
        AppDelegate::setServices(m_services);
        Utilities::setCurrentSheet(nullptr);
        Utilities::setIsEnhancing(false);
        Utilities::setImagePageType(0);
        Utilities::setVideoPageType(0);
        m_delegate = std::make_unique<AppDelegate>();
        m_controller = std::make_unique<MainWindowControler>();
        m_delegate->installMenu(*m_controller->window());
        m_controller->window()->show();
    }
    void TearDown() override
    {
        // Close what a test left open before the window goes.
        while (QWidget* sheet = Utilities::currentSheet()) {
            // The main window can itself be the current sheet, which means that nothing is open
            // above it.
            if (sheet == m_controller->window())
                break;
            if (auto* exitSheet = qobject_cast<ExitProgramAlertWindowController*>(sheet))
                exitSheet->closeAction();
            else if (auto* alert = qobject_cast<AlertWindowController*>(sheet))
                alert->closeAction();
            else
                break;
            // The loop ends only if closing a sheet changes currentSheet(), so the close must be
            // processed before the next round. A sheet of another type leaves the loop at once, as
            // it would otherwise turn forever.
            flush();
        }
        // Reverse of the building order: the controller goes while the delegate still exists, and
        // the services are removed only after both are gone.
        m_controller.reset();
        m_delegate.reset();
        flush();
        Utilities::setCurrentSheet(nullptr);
        Utilities::setIsEnhancing(false);
        Utilities::setImagePageType(0);
        Utilities::setVideoPageType(0);
        AppDelegate::setServices(nullptr);
        DispatchClock::setCurrent(nullptr);
    }

    // Treats the main window as no sheet, so a null result means that nothing lies above it.
    QWidget* topSheet() const
    {
        QWidget* top = Utilities::currentSheet();
        return top == m_controller->window() ? nullptr : top;
    }
    // Null when nothing is open and also when the open sheet is of another kind, so a non-null
    // check in a test proves the type too.
    ExitProgramAlertWindowController* exitSheet() const
    {
        return qobject_cast<ExitProgramAlertWindowController*>(topSheet());
    }
    AlertWindowController* alertSheet() const { return qobject_cast<AlertWindowController*>(topSheet()); }

    std::shared_ptr<ManualClock> m_clock;
    std::shared_ptr<RecordingServices> m_services;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<MainWindowControler> m_controller;
};

// Building the controller is enough for all of this: it registers its window, becomes the
// delegate's controller and the crash reporter's delegate, and turns automatic sending on without
// asking for user details.
TEST_F(QuitGateTest, WindowSetUpRegistersTheMainWindowAndTheDelegatesController)
{
    EXPECT_EQ(Utilities::mainWindow(), m_controller->window());
    EXPECT_EQ(m_delegate->mainWindowController(), m_controller.get());
    TitleBarlessWindow* window = m_controller->window();
    EXPECT_TRUE(window->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(window->topOffset(), 8);
    // The control's own origin is mapped to window coordinates, so it must start at or below the 8
    // pixel top offset wherever it is nested.
    EXPECT_GE(window->closeControl()->mapTo(window, QPoint(0, 0)).y(), 8);
    EXPECT_TRUE(window->acceptsFirstResponder());
    EXPECT_TRUE(window->canBecomeKeyWindow());
    EXPECT_EQ(CrashReporter::sharedManager().delegate(), m_controller.get());
    EXPECT_TRUE(CrashReporter::sharedManager().autoSubmitCrashReport());
    EXPECT_FALSE(CrashReporter::sharedManager().askUserDetails());
    EXPECT_EQ(m_delegate->quitMenuBtn()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
}

TEST_F(QuitGateTest, EnhancedFileFlagStoresAnyNonZeroAsYes)
{
    MainWindowControler::setIsEnhancedFile(7);
    EXPECT_TRUE(MainWindowControler::getIsEnhancedFile());
    // The flag is static and survives the test, so ending with 0 also leaves it cleared for the
    // tests that follow.
    MainWindowControler::setIsEnhancedFile(0);
    EXPECT_FALSE(MainWindowControler::getIsEnhancedFile());
}

// --- every way of quitting meets the same gate ------------------------------------------------

struct QuitPath {
    const char* name;
    std::function<void(QuitGateTest&, AppDelegate&, MainWindowControler&)> request;
    // True for the two ways that close the window itself; the menu and the quit event must not
    // record titleBarCloseGa.
    bool reportsTitleBarClose;
};

// Uses WithParamInterface because QuitGateTest already derives from testing::Test; TestWithParam
// would bring in a second Test base.
class QuitPathTest : public QuitGateTest, public ::testing::WithParamInterface<QuitPath> {
protected:
    void request() { GetParam().request(*this, *m_delegate, *m_controller); flush(); }
};

// Goes through both answers in one run. The first request is declined and the program stays open;
// the second must ask again, since declining is not remembered, and is then confirmed.
TEST_P(QuitPathTest, UnexportedFilesAskFirstContinueKeepsRunningExitAnywayQuits)
{
    m_services->unexported = true;
    request();
    AlertWindowController* alert = alertSheet();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->messageTextField()->text(), QString::fromLatin1(kUnsaved));
    EXPECT_EQ(alert->rightButton()->text(), QStringLiteral("Continue Processing"));
    EXPECT_EQ(alert->leftButton()->text(), QStringLiteral("Exit Anyway"));
    EXPECT_EQ(alert->alertStyle(), 4u);
    // Compares two flags, so the record must be present for window closes and absent for the other
    // paths.
    EXPECT_EQ(m_services->has("titleBarCloseGa"), GetParam().reportsTitleBarClose);

    alert->rightButtonAction(); // Continue Processing
    flush();
    EXPECT_EQ(topSheet(), nullptr);
    EXPECT_TRUE(m_controller->window()->isVisible());
    EXPECT_FALSE(m_services->has("terminate(0)"));

    request();
    alert = alertSheet();
    ASSERT_NE(alert, nullptr);
    alert->leftButtonAction(); // Exit Anyway
    flush();
    // The filtered list must match exactly, so exitGa comes before terminate and each is recorded
    // once, even though the first request was declined.
    EXPECT_EQ(m_services->only({"exitGa", "terminate"}), QStringList({"exitGa", "terminate(0)"}));
    EXPECT_TRUE(m_delegate->isExitConfirmed());
    EXPECT_EQ(topSheet(), nullptr); // no second sheet
}

// With nothing unexported the exit sheet takes the place of the alert. Opening it ends nothing;
// terminate(0) is recorded only after the Exit button is clicked.
TEST_P(QuitPathTest, WithoutUnexportedFilesTheExitSheetAsks)
{
    request();
    ExitProgramAlertWindowController* sheet = exitSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), QString::fromLatin1(kExit));
    EXPECT_TRUE(m_controller->window()->isVisible());
    EXPECT_FALSE(m_services->has("terminate(0)"));
    sheet->exitBtn()->click();
    flush();
    EXPECT_EQ(m_services->only({"exitGa", "terminate"}), QStringList({"exitGa", "terminate(0)"}));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, QuitPathTest,
    ::testing::Values(
        QuitPath{"closeControl", [](QuitGateTest&, AppDelegate&, MainWindowControler& c) { c.window()->closeControl()->click(); }, true},
        QuitPath{"windowManagerClose", [](QuitGateTest&, AppDelegate&, MainWindowControler& c) { c.window()->close(); }, true},
        QuitPath{"quitMenu", [](QuitGateTest&, AppDelegate& d, MainWindowControler&) { d.quitMenuBtn()->trigger(); }, false},
        QuitPath{"quitEvent",
                 [](QuitGateTest&, AppDelegate& d, MainWindowControler&) {
                     d.applicationDidFinishLaunching(); // installs the quit handler
                     // Qt takes ownership of a posted event, so it has to be allocated with new.
                     // It is delivered by the flush in request().
                     QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit));
                 },
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- which question the exit sheet asks ---------------------------------------------------------

struct MessageCase {
    const char* name;
    bool enhancing;
    // In the table below, photo and video page types of 1 lead to the enhance question and 2 to
    // the color question, but only while enhancing is true.
    qint64 photo;
    qint64 video;
    const char* message;
    const char* sub;
};

class ExitMessageTest : public QuitGateTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(ExitMessageTest, MessageFollowsTheRunningEnhancement)
{
    const MessageCase& c = GetParam();
    Utilities::setIsEnhancing(c.enhancing);
    Utilities::setImagePageType(c.photo);
    Utilities::setVideoPageType(c.video);
    // The immediate answer is false, which keeps the window open; the decision is left to the
    // sheet that opens.
    EXPECT_FALSE(m_controller->isWindowShouldClose());
    flush();
    ExitProgramAlertWindowController* sheet = exitSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->messageTextField()->text(), QString::fromLatin1(c.message));
    EXPECT_EQ(sheet->subTextField()->text(), QString::fromLatin1(c.sub));
    EXPECT_EQ(sheet->windowTitle(), QString::fromLatin1(c.message));
    EXPECT_EQ(sheet->contactBtn()->text(), QStringLiteral("Feedback"));
    EXPECT_EQ(sheet->exitBtn()->text(), QStringLiteral("Exit"));
    EXPECT_EQ(sheet->contactViewLabel()->text(), QStringLiteral("Contact Technical Support"));
    EXPECT_EQ(sheet->exitViewLabel()->text(), QStringLiteral("Exit the Program"));
    // Keyboard focus starts on Exit, not on Feedback.
    EXPECT_EQ(sheet->focusWidget(), sheet->exitBtn());
    EXPECT_EQ(sheet->parentWidget(), m_controller->window());
}

// The page types count only during an enhancement: (false, 1, 2) still gives the plain exit
// question. With (true, 1, 2) the photo page asks for enhance and the video page for color, and
// color wins.
INSTANTIATE_TEST_SUITE_P(
    Table, ExitMessageTest,
    ::testing::Values(MessageCase{"idle", false, 0, 0, kExit, kExitSub},
                      MessageCase{"idleOnEnhancePages", false, 1, 2, kExit, kExitSub},
                      MessageCase{"enhancingPhoto", true, 1, 0, kEnhance, ""},
                      MessageCase{"enhancingVideo", true, 0, 1, kEnhance, ""},
                      MessageCase{"colorizingPhoto", true, 2, 0, kColor, ""},
                      MessageCase{"colorizingVideo", true, 0, 2, kColor, ""},
                      MessageCase{"colorWinsOverEnhance", true, 1, 2, kColor, ""},
                      // Nothing used to be shown here, which left the window impossible to close.
                      MessageCase{"enhancingOnRepairPages", true, 0, 0, kExit, kExitSub}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QuitGateTest, FeedbackOpensFeedbackAndKeepsRunning)
{
    m_controller->isWindowShouldClose();
    flush();
    ExitProgramAlertWindowController* sheet = exitSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->contactBtn()->click();
    flush();
    EXPECT_TRUE(m_services->has("showFeedBack"));
    // This record may come later than the sheet's closing, so it is waited for, while showFeedBack
    // must be there right after the flush.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return m_services->has("clickFeedbackFromExit"); }));
    EXPECT_FALSE(m_services->has("terminate(0)"));
    EXPECT_FALSE(m_services->has("exitGa"));
    EXPECT_EQ(topSheet(), nullptr);
}

TEST_F(QuitGateTest, OwnCloseControlOfTheSheetDoesNothingElse)
{
    m_controller->isWindowShouldClose();
    flush();
    ExitProgramAlertWindowController* sheet = exitSheet();
    ASSERT_NE(sheet, nullptr);
    // The response is 0 as long as no button has been pressed.
    EXPECT_EQ(sheet->response(), 0);
    sheet->closeControl()->click();
    flush();
    EXPECT_EQ(topSheet(), nullptr);
    // Closing the sheet by its own control counts as no answer: neither feedback nor exit is
    // recorded.
    EXPECT_EQ(m_services->only({"showFeedBack", "exitGa", "terminate", "clickFeedbackFromExit"}), QStringList());
}

// A second request does not reuse the open sheet. The new one gets the first as its parent, and
// closing it makes the first the current sheet again, which TearDown relies on when it closes
// sheets one by one.
TEST_F(QuitGateTest, SecondQuitStacksASheetOnTheFirst)
{
    m_delegate->terminalAction();
    flush();
    ExitProgramAlertWindowController* first = exitSheet();
    ASSERT_NE(first, nullptr);
    m_delegate->terminalAction();
    flush();
    ExitProgramAlertWindowController* second = exitSheet();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->parentWidget(), first);
    second->closeAction();
    flush();
    EXPECT_EQ(exitSheet(), first);
}

// Only the delegate's link is cleared; the controller and its window still exist. Without that
// link a quit request neither opens a sheet nor terminates.
TEST_F(QuitGateTest, QuitWithoutMainWindowIsIgnored)
{
    m_delegate->setMainWindowController(nullptr);
    m_delegate->terminalAction();
    flush();
    EXPECT_EQ(topSheet(), nullptr);
    EXPECT_FALSE(m_services->has("terminate(0)"));
}

} // namespace
