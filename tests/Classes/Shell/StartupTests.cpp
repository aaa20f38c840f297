/*
 * Takes the application delegate through launch, delayed start, menu actions, installation from a
 * disk image and quit, and compares the service calls it makes with the expected ones. Time is a
 * manual clock that moves only when a test advances it, so delays are checked to the millisecond,
 * while background work is waited for. Clock, services, bundle root and current sheet are
 * process-wide, so the fixture sets them before the delegate exists and puts them back after it is
 * gone. The last tests use the real services on a throwaway private folder, to see what cleaning
 * removes and what it must leave.
 */
#include "AppDelegate.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>

#include <ZoDuzeDod/VyLog.h>
#include <ZuDizudor/VyTButton.h>
#include <sys/stat.h>

#include "Bundle.h"
#include "Dispatch.h"
#include "NotificationCenter.h"
#include "OtherRunningCopy.h"
#include "Paths.h"
#include "RecordingServices.h"
#include "ShellServices.h"
#include "TestSupport.h"
#include "UserDefaults.h"
#include "Utilities/Utilities.h"
#include "WindowController/AlertWindowController.h"
#include "MainWindowControler.h"
#include "WindowController/TitleBarlessWindow.h"

namespace {

using namespace std::chrono_literals;

void flush() { TestSupport::flushEvents(); }

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_clock = std::make_shared<ManualClock>();
        // Comes before the delegate is built, so that none of its delays can land on the real
        // clock.
        DispatchClock::setCurrent(m_clock);
        m_services = std::make_shared<RecordingServices>();
        AppDelegate::setServices(m_services);
        Utilities::setCurrentSheet(nullptr);
        m_delegate = std::make_unique<AppDelegate>();
        m_controller = std::make_unique<MainWindowControler>();
        // The menu is installed but nothing is launched yet, which leaves each test room to change
        // the recorder's answers first.
        m_delegate->installMenu(*m_controller->window());
        m_controller->window()->show();
    }
    void TearDown() override
    {
        // An open sheet is closed while its window and the delegate still exist; the flush then
        // delivers what closing it posted.
        if (auto* alert = qobject_cast<AlertWindowController*>(Utilities::currentSheet()))
            alert->closeAction();
        flush();
        m_controller.reset();
        m_delegate.reset();
        flush();
        Utilities::setCurrentSheet(nullptr);
        // Only after the delegate and controller are destroyed, since they may still call the
        // services on their way out.
        AppDelegate::setServices(nullptr);
        AppDelegate::setApplicationsDirectoryForTesting(QString());
        // Some tests point the bundle at their own tree, which must not leak into the next test.
        Bundle::setRootDirectory(QString::fromUtf8(mqBuildRoot()));
        DispatchClock::setCurrent(nullptr);
    }

    // Runs both launch callbacks and the events they post. Delayed steps stay pending, because the
    // clock has not moved.
    void launch()
    {
        m_delegate->applicationWillFinishLaunching();
        m_delegate->applicationDidFinishLaunching();
        flush();
    }
    // Moves the clock, then handles the events which the blocks that fell due have posted.
    void advance(std::chrono::milliseconds step)
    {
        m_clock->advance(step);
        flush();
    }

    std::shared_ptr<ManualClock> m_clock;
    std::shared_ptr<RecordingServices> m_services;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<MainWindowControler> m_controller;
};

TEST_F(StartupTest, LaunchRunsItsStepsInOrderAndTheDelayedStartOneSecondLater)
{
    launch();
    // Only these names have a fixed order. Background calls may fall anywhere between them, so
    // they are filtered out here and waited for separately.
    const QStringList mainThread = {"initApplicationGALog", "setAppLaunchTime", "installConsoleLogger",
                                    "installFileLogger", "stopAllEngineJobs", "killWebsocket", "removeCommonFolder",
                                    "startGA", "asyncGALog", "checkRegisterInfo", "preventSleep"};
    const QString logs = VyLog::shared().logPath();
    EXPECT_EQ(m_services->only(mainThread),
              QStringList({"initApplicationGALog", "setAppLaunchTime", "installConsoleLogger",
                           QStringLiteral("installFileLogger(%1)").arg(logs), "stopAllEngineJobs", "killWebsocket",
                           "removeCommonFolder", "startGA", "asyncGALog(CrashRate,Start,Null)", "checkRegisterInfo",
                           "preventSleep"}));
    // Background work of the launch, in any order.
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        return m_services->has(QStringLiteral("redirectStandardStreams(%1/AppOutPut.log)").arg(logs))
            && m_services->has("unzipQezirozazev") && m_services->has("removeAllTempFile")
            && m_services->has("removeLeftoverRuntimeRoot");
    }));
    EXPECT_FALSE(m_services->has("fetchAdid")); // not the regional flavour
    EXPECT_FALSE(m_delegate->privacyMenuBtn()->isVisible());
    EXPECT_FALSE(m_delegate->useMenuBtn()->isVisible());
    EXPECT_EQ(UserDefaults::suite(QStringLiteral("group.com.Mendcraft")).stringForKey(QStringLiteral("SharedKey")),
              QStringLiteral("Hello, World!"));

    // The service kill waits 0.1 s, the delayed start 1 s, both on the dispatch clock.
    advance(99ms);
    // 99 ms after the launch, one short of the 100 ms delay.
    EXPECT_FALSE(m_services->has("killAllServer"));
    advance(1ms);
    // At 100 ms the kill falls due, but it may run on another thread, so it is waited for and not
    // checked at once.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return m_services->has("killAllServer"); }));
    advance(899ms);
    // 100 + 899 = 999 ms after the launch, one short of the delayed start.
    EXPECT_FALSE(m_services->has("firstLaunchApp(false)"));
    // The update manager does not exist until the delayed start makes it.
    EXPECT_EQ(m_delegate->update(), nullptr);
    advance(1ms);
    // The recorder answers the first-launch question at once with true, so the whole chain is
    // complete as soon as the clock reaches 1000 ms.
    EXPECT_EQ(m_services->only({"firstLaunchApp", "setFirstLaunch", "handleAppLaunchWithFirstInstall",
                                "updateDimension", "firstLaunchGa", "startCheckUpdate"}),
              QStringList({"firstLaunchApp(false)", "setFirstLaunch(true)", "handleAppLaunchWithFirstInstall(true)",
                           "updateDimension", "firstLaunchGa", "startCheckUpdate(true)"}));
    EXPECT_NE(m_delegate->update(), nullptr);

    // The menu's check asks with NO.
    m_delegate->updateMenuBtn()->trigger();
    // The argument tells the two checks apart: true for the automatic one, false for the one asked
    // for in the menu.
    EXPECT_TRUE(m_services->has("startCheckUpdate(false)"));
}

TEST_F(StartupTest, WindowShowsTheApplicationsIcon)
{
    // Clears the application-wide icon, so one set by an earlier test cannot make this pass
    // without the launch setting it.
    QGuiApplication::setWindowIcon(QIcon());
    launch();
    const QIcon icon = m_controller->window()->windowIcon();
    ASSERT_FALSE(icon.isNull());
    for (int side : {16, 32, 64, 256}) {
        const QImage image = icon.pixmap(side, side).toImage();
        ASSERT_EQ(image.size(), QSize(side, side)) << side;
        // The bundle's own picture: a blue face with a white mark.
        const QColor face = image.pixelColor(side / 4, side / 4);
        EXPECT_EQ(face.alpha(), 255) << side;
        // Asks for clearly more blue than red instead of an exact colour, which leaves room for
        // scaling.
        EXPECT_GT(face.blue(), face.red() + 80) << side;
        EXPECT_EQ(image, AppDelegate::applicationIcon().pixmap(side, side).toImage()) << side;
    }
}

TEST_F(StartupTest, LaterLaunchSendsNoFirstLaunchEvent)
{
    // Read only when the delayed start asks, so it has to be set before the clock reaches 1000 ms.
    m_services->firstLaunch = false;
    launch();
    advance(1000ms);
    EXPECT_TRUE(m_services->has("setFirstLaunch(false)"));
    EXPECT_FALSE(m_services->has("firstLaunchGa"));
}

TEST_F(StartupTest, MenuCheckBeforeTheDelayedStartDoesNothing)
{
    // There was no launch, so there is no update manager yet and the action must return without
    // asking for a check.
    m_delegate->checkUpdateAction();
    EXPECT_FALSE(m_services->has("startCheckUpdate(false)"));
}

TEST_F(StartupTest, TerminationRunsItsStepsInOrder)
{
    m_delegate->applicationWillTerminate();
    // removeAllTempFile is left out of the ordered list because it runs in the background; it is
    // waited for below.
    EXPECT_EQ(m_services->only({"stopAllEngineJobs", "cleanEnvironment", "killWebsocket", "cancelAllGA", "syncGALog"}),
              QStringList({"stopAllEngineJobs", "cleanEnvironment", "killWebsocket", "cancelAllGA",
                           "syncGALog(CrashRate,Close,Null)"}));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return m_services->has("removeAllTempFile"); }));
    // True means that the background work ended within the 3 seconds allowed.
    EXPECT_TRUE(m_delegate->waitForBackgroundWork(3000ms));
}

// --- the account item --------------------------------------------------------------------------

struct TagCase {
    const char* name;
    const char* tag;
    bool regional;
};

// StartupTest already derives from the test base class, so only the parameter interface is added;
// TestWithParam would bring in that base a second time.
class SiteTagTest : public StartupTest, public ::testing::WithParamInterface<TagCase> {};

TEST_P(SiteTagTest, AccountItemFollowsTheFlavour)
{
    // The tag decides during the launch whether the advertising id is fetched, so it is set
    // before.
    m_services->tag = QString::fromLatin1(GetParam().tag);
    m_services->login = true;
    launch();
    QAction* item = m_delegate->registerMenuBtn();
    if (GetParam().regional) {
        EXPECT_EQ(item->text(), QStringLiteral("Register"));
        EXPECT_TRUE(m_services->has(QStringLiteral("fetchAdid(zorvik-file-repair-mac,https://update.maker.invalid)")));
        ASSERT_TRUE(m_services->adidCompletion);
        // Plays the server's answer by hand; the id must be passed on before the source type.
        m_services->adidCompletion(QStringLiteral("ad-123"));
        EXPECT_EQ(m_services->only({"setCrossEndId", "setSourceType"}),
                  QStringList({"setCrossEndId(ad-123)", "setSourceType(0)"}));
    } else {
        // The user is logged in already, yet the item keeps its first text until a register change
        // is announced.
        EXPECT_EQ(item->text(), QStringLiteral("Log in"));
        EXPECT_FALSE(m_services->has(QStringLiteral("fetchAdid(zorvik-file-repair-mac,https://update.maker.invalid)")));
    }

    // The item follows the announcement 100 ms later: still the old text at 99 ms, the new one at
    // 100 ms. In the regional flavour it reads Register throughout.
    NotificationCenter::defaultCenter().post(QStringLiteral("RegisterChangeNotification"));
    flush();
    advance(99ms);
    EXPECT_EQ(item->text(), GetParam().regional ? QStringLiteral("Register") : QStringLiteral("Log in"));
    advance(1ms);
    EXPECT_EQ(item->text(), GetParam().regional ? QStringLiteral("Register") : QStringLiteral("Account Center"));

    // Logging out takes the same path back: nothing changes until the next announcement and its
    // delay.
    m_services->login = false;
    NotificationCenter::defaultCenter().post(QStringLiteral("RegisterChangeNotification"));
    advance(100ms);
    EXPECT_EQ(item->text(), GetParam().regional ? QStringLiteral("Register") : QStringLiteral("Log in"));
}

// Two tags of each kind, a short one and a longer one that begins with it, so a longer tag must
// get the same treatment as its short form.
INSTANTIATE_TEST_SUITE_P(Tags, SiteTagTest,
                         ::testing::Values(TagCase{"KWT", "KWT", true}, TagCase{"KWTSoftware", "KWTSoftware", true},
                                           TagCase{"Zorvik", "Zorvik", false}, TagCase{"ZorvikNet", "ZorvikNet", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartupTest, EmptyAdvertisingAnswerIsDropped)
{
    m_services->tag = QStringLiteral("KWT");
    launch();
    ASSERT_TRUE(m_services->adidCompletion);
    m_services->adidCompletion(QString());
    // The completion has run by now, so an answer that was passed on would already be in the list.
    EXPECT_FALSE(m_services->has("setSourceType(0)"));
}

TEST_F(StartupTest, MenuActionsReachTheirTargets)
{
    // The actions are called directly and without a launch, so they must not depend on anything
    // the launch sets up.
    m_delegate->registerAction();
    EXPECT_EQ(m_services->only({"registerShowOtherGa", "showRegister"}), QStringList({"registerShowOtherGa", "showRegister"}));
    m_delegate->feedbackAction();
    m_delegate->aboutMenuAction();
    m_delegate->openLogAction();
    EXPECT_TRUE(m_services->has("showFeedBack"));
    EXPECT_TRUE(m_services->has("showAbout"));
    EXPECT_TRUE(m_services->has(QStringLiteral("openFolder(%1)").arg(VyLog::shared().logPath())));
    m_delegate->helpAction();
    m_delegate->supportAction();
    EXPECT_EQ(m_services->only({"openUrl"}).size(), 2);
    EXPECT_TRUE(m_services->only({"openUrl"}).first().contains(QStringLiteral("guide")));
    // Help and support must open the very same address, so the first and the last of the two
    // entries are equal.
    EXPECT_EQ(m_services->only({"openUrl"}).first(), m_services->only({"openUrl"}).last());
}

// --- started from a disk image -----------------------------------------------------------------

class InstallTest : public StartupTest {
protected:
    // Builds two small trees: image/Mendquill with a program, an Info.json and a link, and
    // Applications/Mendquill holding only old-marker, which shows later whether the old copy is
    // still there.
    void SetUp() override
    {
        StartupTest::SetUp();
        // Makes the delayed start offer the installation; it has to follow the base SetUp, which
        // creates the recorder.
        m_services->dmg = true;
        ASSERT_TRUE(m_dir.isValid());
        m_source = m_dir.filePath(QStringLiteral("image/Mendquill"));
        m_apps = m_dir.filePath(QStringLiteral("Applications"));
        write(m_source + QStringLiteral("/bin/Mendquill"), "new program");
        // The execute bit is set so that the test can see whether copying keeps it.
        QFile::setPermissions(m_source + QStringLiteral("/bin/Mendquill"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        write(m_source + QStringLiteral("/share/mendquill/Info.json"), "{}");
        // A relative link: read from bin, ../share is the share folder of whichever tree holds the
        // link.
        QFile::link(QStringLiteral("../share"), m_source + QStringLiteral("/bin/share-link"));
        write(m_apps + QStringLiteral("/Mendquill/old-marker"), "old");
        // Sends the installation into the temporary folder and away from the real Applications
        // folder; the base TearDown resets it.
        AppDelegate::setApplicationsDirectoryForTesting(m_apps);
    }
    static void write(const QString& path, const QByteArray& data)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        // A failed assertion leaves only this helper; the calling SetUp goes on, though the test
        // is marked as failed.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    // Launches and runs the delayed start, which shows the offer. Null if no sheet is open or it
    // is of another kind, so callers check it first.
    AlertWindowController* installSheet()
    {
        launch();
        advance(1000ms);
        return qobject_cast<AlertWindowController*>(Utilities::currentSheet());
    }
    QString target() const { return m_apps + QStringLiteral("/Mendquill"); }

    QTemporaryDir m_dir;
    QString m_source;
    QString m_apps;
};

TEST_F(InstallTest, OfferIsShownInsteadOfTheUpdateCheckAndCancelStartsIt)
{
    AlertWindowController* sheet = installSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->middleLabel()->text().contains(
        QStringLiteral("must be installed in the \"Applications\" directory so as to work properly")));
    // The message comes from a format, and its %@ must have been replaced.
    EXPECT_FALSE(sheet->middleLabel()->text().contains(QStringLiteral("%@")));
    EXPECT_EQ(sheet->rightButton()->text(), QStringLiteral("Install"));
    EXPECT_EQ(sheet->leftButton()->text(), QStringLiteral("Cancel"));
    EXPECT_FALSE(m_services->has("startCheckUpdate(true)"));
    // Declining must resume the start where the offer held it up, with the update manager made and
    // the automatic check asked for.
    sheet->leftButtonAction();
    flush();
    EXPECT_TRUE(m_services->has("startCheckUpdate(true)"));
    EXPECT_NE(m_delegate->update(), nullptr);
}

TEST_F(InstallTest, InstallReplacesTheOldCopyStartsTheNewOneAndQuits)
{
    // The install button takes the running bundle as its source, so the bundle has to point at the
    // image tree.
    Bundle::setRootDirectory(m_source);
    AlertWindowController* sheet = installSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->rightButtonAction();
    flush();
    // The old folder must be replaced as a whole; copying over it would leave this file behind.
    EXPECT_FALSE(QFile::exists(target() + QStringLiteral("/old-marker")));
    QFile program(target() + QStringLiteral("/bin/Mendquill"));
    ASSERT_TRUE(program.open(QIODevice::ReadOnly));
    EXPECT_EQ(program.readAll(), QByteArray("new program"));
    EXPECT_TRUE(program.permissions() & QFile::ExeOwner);
    // symLinkTarget gives an absolute path. The copied ../share therefore resolves inside the new
    // copy, while a link rewritten to the source's path would give the image's folder.
    EXPECT_EQ(QFile::symLinkTarget(target() + QStringLiteral("/bin/share-link")), target() + QStringLiteral("/share"));
    EXPECT_EQ(QFileInfo(target() + QStringLiteral("/bin/share-link")).symLinkTarget(), target() + QStringLiteral("/share"));
    // The names used while copying and swapping, .partial and .old, must both be gone after a
    // success.
    EXPECT_FALSE(QFileInfo::exists(target() + QStringLiteral(".partial")));
    EXPECT_FALSE(QFileInfo::exists(target() + QStringLiteral(".old")));
    // The new copy is started before the old one quits; the other way round nothing would be left
    // to start it.
    EXPECT_EQ(m_services->only({"startDetached", "terminate"}),
              QStringList({QStringLiteral("startDetached(%1/bin/Mendquill)").arg(target()), "terminate(0)"}));
    EXPECT_FALSE(m_services->has("startCheckUpdate(true)"));
    EXPECT_TRUE(QFile::exists(m_source + QStringLiteral("/bin/Mendquill"))); // the source is untouched
}

TEST_F(InstallTest, FailedCopyKeepsTheOldCopyAndLeavesNoPartialOne)
{
    // Something that is neither a file, a folder nor a link cannot be copied.
    ASSERT_EQ(::mkfifo(QFile::encodeName(m_source + QStringLiteral("/share/pipe")).constData(), 0600), 0);
    // Called directly, without launch or sheet, so the result of the copy itself can be checked.
    EXPECT_FALSE(m_delegate->installApplication(m_source));
    // The old copy may only give way once the new one is complete, so a copy that breaks off must
    // leave it in place.
    EXPECT_TRUE(QFile::exists(target() + QStringLiteral("/old-marker")));
    EXPECT_FALSE(QFileInfo::exists(target() + QStringLiteral(".partial")));
    // After a failure the running application stays open and no program is started.
    EXPECT_FALSE(m_services->has("terminate(0)"));
    EXPECT_EQ(m_services->only({"startDetached"}), QStringList());
}

TEST_F(InstallTest, InstallWithoutOldCopy)
{
    // With no old folder there is nothing to set aside, and that must not count as a failure.
    QDir(target()).removeRecursively();
    EXPECT_TRUE(m_delegate->installApplication(m_source));
    EXPECT_TRUE(QFile::exists(target() + QStringLiteral("/bin/Mendquill")));
}

} // namespace

namespace {

// What start-up and quit call: the engine's frames, the enhancer's preview frames and every other
// leftover of the temporary folder go; a link inside is removed, never followed.
TEST(TemporaryCleanup, RemovesEverythingInTheTemporaryFolderAndNothingOutside)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Comes before any path is asked for, so the cleaning below works on the throwaway folder and
    // not on the user's own.
    Paths::setPrivateRootForTesting(dir.filePath(QStringLiteral("private")));
    const QString temporary = Paths::temporaryDirectory();
    ASSERT_FALSE(temporary.isEmpty());
    const QString outside = dir.filePath(QStringLiteral("outside.txt"));
    for (const QString& path : {temporary + QStringLiteral("/mccache/1.png"), temporary + QStringLiteral("/MendaloftTemp/job/1.png"),
                                temporary + QStringLiteral("/service/partial"), outside}) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("frame");
    }
    // Deleting through this link would destroy outside.txt, which the check at the end would
    // notice.
    ASSERT_TRUE(QFile::link(outside, temporary + QStringLiteral("/mccache/link")));

    // The real service, not the recorder, since the files themselves are checked.
    ShellServices().removeAllTempFile();

    // Only the locks by which running copies know of each other stay.
    EXPECT_EQ(QDir(Paths::privateRoot()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              QStringList({QStringLiteral("cleaning.lock"), QStringLiteral("running.lock")}));
    EXPECT_TRUE(QFileInfo(outside).isFile());
    Paths::setPrivateRootForTesting(QString());
}

// Start-up and quit leave the temporary folder and the repair save folders alone while another
// copy of the application runs (a child process here); once it has quit they are emptied.
TEST(TemporaryCleanup, AnotherRunningCopysWorkStaysUntilItQuits)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // This process gives up its own place among the running copies before the private root
    // changes, and again at the end.
    RunningCopies::leaveForTesting();
    Paths::setPrivateRootForTesting(dir.filePath(QStringLiteral("private")));
    TestSupport::OtherRunningCopy other;
    ASSERT_TRUE(other.start(QStringLiteral("frame.png")));
    // Cleaning must not begin before the child has reported that it is up, or it would find no
    // other copy.
    ASSERT_EQ(other.report(), 'S');
    // The child writes this file, while the repaired clip below is made here; both must outlast
    // the cleaning as long as the child runs.
    const QString frame = Paths::temporaryDirectory() + QStringLiteral("/work/frame.png");
    const QString repaired = Paths::privateRoot() + QStringLiteral("/VideoRepairDataTmp/clip_Repaired.mp4");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(repaired).absolutePath()));
    ASSERT_TRUE(QFile(repaired).open(QIODevice::WriteOnly));

    ShellServices services;
    services.removeAllTempFile();
    services.removeCommonFolder();
    services.cleanEnvironment();
    EXPECT_TRUE(QFileInfo::exists(frame));
    EXPECT_TRUE(QFileInfo::exists(repaired));

    other.quit();
    EXPECT_EQ(other.report(), 'q');
    // The report only announces the end. The process has to be gone before cleaning again, or it
    // could still count as running.
    other.waitForEnd();
    // The same services object now cleans, so whether another copy runs is looked up at each call
    // and not remembered.
    services.removeAllTempFile();
    services.cleanEnvironment();
    EXPECT_FALSE(QFileInfo::exists(frame));
    EXPECT_FALSE(QFileInfo::exists(repaired));
    RunningCopies::leaveForTesting();
    Paths::setPrivateRootForTesting(QString());
}

} // namespace
