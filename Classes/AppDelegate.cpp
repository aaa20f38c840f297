/*
 * Drives the application from launch to exit by calling the shared ShellServices object in a set
 * order and moving slow work onto the global dispatch queue. applicationDidFinishLaunching()
 * schedules delayedStart() one second later, which leads either to an update check or to the
 * install offer. The Quit item, the quit event and log-out requests meet in handleQuitEvent(), and
 * m_exitConfirmed, set by terminate(), lets later quit requests through. At the end
 * applicationWillTerminate() starts the clean-up whose semaphore waitForBackgroundWork() waits on,
 * and finishProcess() then ends the process.
 */
#include "AppDelegate.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLabel> // AlertWindowController.h converts QPointer<QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QSessionManager>
#include <QSvgRenderer>
#include <QTimer>
#include <QUrl>

#include <QeAdvertiseTracking/BuyVidFetcher.h>
#include <QeDataAnalysis/VyGALogManager.h>
#include <ZoDuzeDod/Helper.h>
#include <ZoDuzeDod/VyLog.h>

#include "Bundle.h"
#include "Dispatch.h"
#include "Manager/FeedbackManager.h"
#include "Manager/GA/FirstLaunchRetention.h"
#include "Manager/GA/GABuriedManager.h"
#include "Manager/RegisterManager/RegisterManager.h"
#include "Manager/RepairFileManager.h"
#include "Manager/UpdateManager.h"
#include "Model/ModelHttpHelper.h"
#include "NotificationCenter.h"
#include "Paths.h"
#include "ServerAddress.h"
#include "UserDefaults.h"
#include "Utilities/InfoPlistModel.h"
#include "Utilities/Localization.h"
#include "Utilities/QeLog.h"
#include "Utilities/QeLogSetup.h"
#include "Utilities/URLOpen.h"
#include "Utilities/Utilities.h"
#include "CustomUI/View/NavigationItemView.h"
#include "WindowController/AboutWindowController.h"
#include "WindowController/AlertWindowController.h"
#include "WindowController/DiskFullAlertPresenter.h"
#include "MainWindowControler.h"
#include "Workspace.h"

#include <climits>
#include <cstdio>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

AppDelegate* s_current = nullptr;
// Empty means the default folder; see applicationsDirectory().
QString s_applicationsDirectory;

// Copies a folder tree. Links are copied as links (never followed) and file modes are kept;
// anything that is neither a folder, a file nor a link fails the copy.
bool copyTree(const QString& source, const QString& destination)
{
    if (!QDir().mkpath(destination))
        return false;
    // System makes the iterator report broken links and special files too, so a broken link is
    // copied and a socket or device fails the copy instead of being skipped silently.
    QDirIterator it(source, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // The path below source is kept under destination: with source /a/App, the entry
        // /a/App/bin/x goes to destination/bin/x.
        const QString target = destination + QLatin1Char('/') + QDir(source).relativeFilePath(path);
        // Links are tested first because isDir() and isFile() look through a link at what it
        // points to, which would copy the contents instead of the link.
        if (info.isSymLink()) {
            // The link's own text, so relative links stay relative in the copy.
            char text[PATH_MAX];
            // readlink() adds no terminating zero, so one byte of the buffer is held back for the
            // one written below.
            const ssize_t n = ::readlink(QFile::encodeName(path).constData(), text, sizeof text - 1);
            if (n < 0)
                return false;
            text[n] = '\0';
            if (::symlink(text, QFile::encodeName(target).constData()) != 0)
                return false;
        } else if (info.isDir()) {
            if (!QDir().mkpath(target))
                return false;
        } else if (info.isFile()) {
            // QFile::copy() refuses to overwrite, so a file already at the target fails the whole
            // copy; the caller clears the destination first.
            if (!QFile::copy(path, target) || !QFile::setPermissions(target, info.permissions()))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

bool pathExists(const QString& path)
{
    // exists() follows links and answers false for a dangling one. The second test still reports
    // it, because the name is taken all the same.
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

} // namespace

// --- the delegate -----------------------------------------------------------------------------

AppDelegate::AppDelegate(QObject* parent)
    : QObject(parent)
{
    // A delegate made while another is current registers nothing and gets no disk-full alert, so
    // there is one alert presenter per current delegate.
    if (!s_current) {
        s_current = this;
        ShellApplication::setCurrent(this);
        // The current delegate alone tells the user of a full disk: one alert per report.
        m_diskFullAlert = std::make_unique<DiskFullAlertPresenter>();
    }
}

AppDelegate::~AppDelegate()
{
    // The observers live in the process-wide centre, so they are taken out here by the ids that
    // addObserver() returned.
    for (quint64 observer : m_observers)
        NotificationCenter::defaultCenter().removeObserver(observer);
    // qApp is null when the application object was destroyed before the delegate.
    if (qApp)
        qApp->removeEventFilter(this);
    // Destroying a delegate that never became current must leave the current one registered.
    if (s_current == this) {
        s_current = nullptr;
        ShellApplication::setCurrent(nullptr);
    }
}

AppDelegate* AppDelegate::current()
{
    return s_current;
}

// Background tasks capture this pointer rather than the reference from services(), so the object
// they use stays alive even if setServices() swaps it while they run.
std::shared_ptr<ShellServices> AppDelegate::sharedServices()
{
    return ShellServices::shared();
}

ShellServices& AppDelegate::services()
{
    return *ShellServices::shared();
}

void AppDelegate::setServices(std::shared_ptr<ShellServices> services)
{
    ShellServices::setShared(std::move(services));
}

MainWindowControler* AppDelegate::mainWindowController() const
{
    return m_mainWindowController;
}

void AppDelegate::setMainWindowController(MainWindowControler* controller)
{
    m_mainWindowController = controller;
}

QAction* AppDelegate::registerMenuBtn() const { return m_registerMenuBtn; }
QAction* AppDelegate::updateMenuBtn() const { return m_updateMenuBtn; }
QAction* AppDelegate::privacyMenuBtn() const { return m_privacyMenuBtn; }
QAction* AppDelegate::useMenuBtn() const { return m_useMenuBtn; }
QAction* AppDelegate::quitMenuBtn() const { return m_quitMenuBtn; }

// Builds both menus and keeps the items that are changed or read later. Call it before
// applicationDidFinishLaunching(), which relabels or hides some of these items and silently passes
// over those that do not exist yet.
void AppDelegate::installMenu(QMainWindow& window)
{
    QMenuBar* bar = window.menuBar();
    QMenu* app = bar->addMenu(Utilities::bundelName().isEmpty() ? QStringLiteral("Mendquill") : Utilities::bundelName());
    QAction* about = app->addAction(localizedString("About"), this, &AppDelegate::aboutMenuAction);
    about->setObjectName(QStringLiteral("aboutMenuBtn"));
    m_updateMenuBtn = app->addAction(localizedString("Check for Updates"), this, &AppDelegate::checkUpdateAction);
    m_updateMenuBtn->setObjectName(QStringLiteral("updateMenuBtn"));
    // This is the label for a user who is not logged in; launch may change it to "Register", and
    // registerDidChange() switches it to follow the login state.
    m_registerMenuBtn = app->addAction(localizedString("Log in"), this, &AppDelegate::registerAction);
    m_registerMenuBtn->setObjectName(QStringLiteral("registerMenuBtn"));
    app->addSeparator();
    m_privacyMenuBtn = app->addAction(localizedString("Privacy Policy"), this, &AppDelegate::openPrivacyUrl);
    m_privacyMenuBtn->setObjectName(QStringLiteral("privacyMenuBtn"));
    m_useMenuBtn = app->addAction(localizedString("Terms of Use"), this, &AppDelegate::openUseUrl);
    m_useMenuBtn->setObjectName(QStringLiteral("useMenuBtn"));
    app->addSeparator();
    m_quitMenuBtn = app->addAction(localizedString("Quit"), this, &AppDelegate::terminalAction);
    m_quitMenuBtn->setObjectName(QStringLiteral("quitMenuBtn"));
    m_quitMenuBtn->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // With application scope Ctrl+Q works from any of the application's windows, not just the one
    // that holds this menu bar.
    m_quitMenuBtn->setShortcutContext(Qt::ApplicationShortcut);
    m_quitMenuBtn->setMenuRole(QAction::QuitRole);

    QMenu* help = bar->addMenu(localizedString("Help"));
    // An item whose only action opens a link is disabled while the build's address for it is a
    // placeholder: it would lead nowhere.
    auto linkItem = [this, help](const char* title, void (AppDelegate::*action)(), const char* name, const QUrl& url) {
        QAction* item = help->addAction(localizedString(title), this, action);
        item->setObjectName(QLatin1String(name));
        item->setEnabled(!ServerAddress::isPlaceholder(url));
    };
    linkItem("Help", &AppDelegate::helpAction, "helpMenuBtn", InfoPlistModel::guideURL());
    // Support opens the same address as Help, so the two items are enabled or disabled together.
    linkItem("Support", &AppDelegate::supportAction, "supportMenuBtn", InfoPlistModel::guideURL());
    help->addAction(localizedString("Feedback"), this, &AppDelegate::feedbackAction)->setObjectName(QStringLiteral("feedbackMenuBtn"));
    help->addAction(localizedString("Open Log"), this, &AppDelegate::openLogAction)->setObjectName(QStringLiteral("openLogMenuBtn"));
    linkItem("Share to Facebook", &AppDelegate::shareToFacebookAction, "shareMenuBtn", InfoPlistModel::facebookURL());
}

QIcon AppDelegate::applicationIcon()
{
    QIcon icon;
    QSvgRenderer renderer(Bundle::resourceDirectory() + QStringLiteral("/Images/AppIcon.svg"));
    // A missing or unreadable SVG gives a null icon, not an error.
    if (!renderer.isValid())
        return icon;
    // Drawn here rather than left to an icon-engine plugin, which a machine may lack.
    for (int side : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(side, side);
        // A new pixmap has undefined contents, so it is cleared before the drawing goes over it.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        // The painter has to let go of the pixmap before the icon takes its copy.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void AppDelegate::applicationWillFinishLaunching()
{
    QGuiApplication::setWindowIcon(applicationIcon());
    ShellServices& s = services();
    s.initApplicationGALog();
    // Seconds with a fraction: 1500 ms since the epoch is passed as 1.5.
    s.setAppLaunchTime(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    // The services pointer is captured by value on the main thread, so the task works on the
    // services that were current at launch. With no log folder the streams stay where they are.
    DispatchQueue::global().async([services = sharedServices()] {
        const QString folder = VyLog::shared().logPath();
        if (!folder.isEmpty())
            services->redirectStandardStreams(folder + QStringLiteral("/AppOutPut.log"));
    });
}

// Runs the launch steps on the main thread and hands file removal and unpacking to the global
// queue. One services pointer is taken at the top and shared by every task and callback started
// here, so they all work on the same object.
void AppDelegate::applicationDidFinishLaunching()
{
    const std::shared_ptr<ShellServices> shared = sharedServices();
    ShellServices& s = *shared;

    s.installConsoleLogger();

    // The site tag picks one of two variants. With the tag the menu item reads "Register", no
    // login observer is added and an identifier is fetched below; without it the item follows the
    // login state.
    const bool regional = s.siteTag().contains(QLatin1String("KWT"));
    if (regional) {
        if (m_registerMenuBtn)
            m_registerMenuBtn->setText(localizedString("Register"));
    } else {
        m_observers.push_back(NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("RegisterChangeNotification"),
            [self = QPointer<AppDelegate>(this)](const QString&, const QVariantMap&, const void*) {
                // The notification can arrive on any thread and after the delegate has gone, hence
                // the guarded pointer.
                if (!self)
                    return;
                if (DispatchQueue::isMainThread())
                    self->registerDidChange();
                else
                    DispatchQueue::main().async([self] {
                        if (self)
                            self->registerDidChange();
                    });
            }));
    }

    // Leaving the active state counts once, whether the application goes inactive, hidden or
    // suspended.
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this, wasActive = qApp->applicationState() == Qt::ApplicationActive](Qt::ApplicationState state) mutable {
                if (state == Qt::ApplicationActive)
                    appDidBecomeActive();
                else if (wasActive)
                    appDidResignActive();
                wasActive = state == Qt::ApplicationActive;
            });

    const QString logFolder = VyLog::shared().logPath();
    // Installed before the start line below, so that line can reach the file as well.
    if (!logFolder.isEmpty())
        s.installFileLogger(logFolder);
    QeLogInfo(QStringLiteral("==================== %1 %2 started ====================")
                  .arg(Utilities::bundelName(), InfoPlistModel::version()));

    DispatchQueue::global().async([shared] { shared->unzipQezirozazev(); });
    // Both calls run on the main thread and return before the removal of temporary files is
    // queued.
    s.stopAllEngineJobs();
    s.killWebsocket();
    DispatchQueue::global().async([shared] { shared->removeAllTempFile(); });
    // A large tree may be left there; it goes off the main thread.
    DispatchQueue::global().async([shared] { shared->removeLeftoverRuntimeRoot(); });

    // The flag keeps a second call from connecting the log-out handler twice, which would ask the
    // user twice.
    if (!m_quitHandlerInstalled) {
        m_quitHandlerInstalled = true;
        qApp->installEventFilter(this);
#ifndef QT_NO_SESSIONMANAGER
        // Log-out asks the application to agree first: refuse, then let the user decide.
        connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
            // Once the user has confirmed, log-out is no longer held up.
            if (m_exitConfirmed)
                return;
            manager.cancel();
            QTimer::singleShot(0, this, &AppDelegate::handleQuitEvent);
        }, Qt::DirectConnection);
#endif
    }

    s.removeCommonFolder();

    // The items are hidden but not destroyed, so their accessors keep returning them.
    if (m_privacyMenuBtn)
        m_privacyMenuBtn->setVisible(false);
    if (m_useMenuBtn)
        m_useMenuBtn->setVisible(false);

    if (regional) {
        s.fetchAdid({QStringLiteral("zorvik-file-repair-mac")}, InfoPlistModel::makerUpdateServerURL(),
                    [shared](const QString& adid) {
                        // An empty result stores nothing, so neither the identifier nor the source
                        // type is changed.
                        if (adid.isEmpty())
                            return;
                        // The identifier tracks this installation: it stays out of the log.
                        QeLogInfo(QStringLiteral("Advertising identifier received"));
                        shared->setCrossEndId(adid);
                        shared->setSourceType(0);
                    });
    }

    s.startGA();
    // Opens the pair that applicationWillTerminate() completes with the "Close" event.
    s.asyncGALog(QStringLiteral("CrashRate"), QStringLiteral("Start"), QStringLiteral("Null"));

    UserDefaults& group = UserDefaults::suite(QStringLiteral("group.com.Mendcraft"));
    group.setValue(QStringLiteral("SharedKey"), QStringLiteral("Hello, World!"));
    group.synchronize();

    delay(0.1, DispatchQueue::global(), [shared] { shared->killAllServer(); });
    s.checkRegisterInfo();
    // The guarded pointer drops the delayed start if the delegate is destroyed within that second.
    delay(1.0, [self = QPointer<AppDelegate>(this)] {
        if (self)
            self->delayedStart();
    });
    s.preventSleep();
}

// Records whether this is a first launch, then chooses between the update check and the install
// offer. The two are never started together: from a disk image the check waits until the user
// declines to install.
void AppDelegate::delayedStart()
{
    const std::shared_ptr<ShellServices> shared = sharedServices();
    shared->firstLaunchApp(false, [shared](bool first) {
        // The flag is stored before the other launch steps, so those that ask for it see this
        // launch's value.
        shared->setFirstLaunch(first);
        shared->handleAppLaunchWithFirstInstall(first);
        shared->updateDimension();
        if (first)
            shared->firstLaunchGa();
    });
    if (!shared->isStartedFromDmg()) {
        startAutomaticUpdateCheck();
        return;
    }
    offerInstall();
}

// Creates the UpdateManager that checkUpdateAction() needs, so the menu item does nothing until
// this has run. The flag true marks the check as automatic; the menu passes false.
void AppDelegate::startAutomaticUpdateCheck()
{
    m_update = std::make_unique<UpdateManager>();
    services().startCheckUpdate(*m_update, true);
}

void AppDelegate::offerInstall()
{
    QString message = localizedString(
        "%@ must be installed in the \"Applications\" directory so as to work properly, please reinstall it.");
    // The translated text carries %@ where the name belongs; QString's own arg() would not
    // recognise that marker.
    message.replace(QStringLiteral("%@"), Utilities::bundelName());
    AlertWindowController* alert = AlertWindowController::alertWithMiddleMessage(
        message, localizedString("Install"), localizedString("Cancel"), 0);
    alert->beginSheetCompletionHandler([self = QPointer<AppDelegate>(this)](qint64 response) {
        if (!self)
            return;
        // Only response 1 installs. Every other response counts as declining, and the update check
        // held back in delayedStart() starts now.
        if (response != 1)
            self->startAutomaticUpdateCheck();
        else
            self->installApplication(Bundle::rootDirectory());
    });
}

QString AppDelegate::applicationsDirectory()
{
    return s_applicationsDirectory.isEmpty() ? QStringLiteral("/Applications") : s_applicationsDirectory;
}

void AppDelegate::setApplicationsDirectoryForTesting(const QString& path)
{
    s_applicationsDirectory = path;
}

// Copies to a ".partial" folder, moves the old copy to ".old", renames the new one into place and
// then deletes the old one. For a source /mnt/Mendquill the target is /Applications/Mendquill,
// with /Applications/Mendquill.partial and /Applications/Mendquill.old used on the way.
bool AppDelegate::installApplication(const QString& sourceRoot)
{
    // The canonical path is free of links and is empty when the folder does not exist.
    const QString source = QFileInfo(sourceRoot).canonicalFilePath();
    if (source.isEmpty()) {
        QeLogError(QStringLiteral("Install: the application folder %1 is missing").arg(sourceRoot));
        return false;
    }
    const QString target = applicationsDirectory() + QLatin1Char('/') + QFileInfo(source).fileName();
    // A missing target has an empty canonical path, which cannot equal the source, so a first
    // installation passes. When both are the same folder, going on would move the running
    // application aside.
    if (QFileInfo(target).canonicalFilePath() == source) {
        QeLogError(QStringLiteral("Install: already running from %1").arg(target));
        return false;
    }
    // The old copy stays until the new one is whole, so a failed copy leaves a working
    // application behind.
    const QString partial = target + QStringLiteral(".partial");
    // Remains of an interrupted attempt would make copyTree() fail on the first file that already
    // exists.
    removeItemNoFollow(partial);
    if (!copyTree(source, partial)) {
        removeItemNoFollow(partial);
        QeLogError(QStringLiteral("Install: copying %1 to %2 failed").arg(source, partial));
        return false;
    }
    const QString old = target + QStringLiteral(".old");
    const bool hadOld = pathExists(target);
    if (hadOld) {
        // rename() cannot replace a folder that has contents, so an earlier ".old" has to go
        // first.
        removeItemNoFollow(old);
        if (::rename(QFile::encodeName(target).constData(), QFile::encodeName(old).constData()) != 0) {
            removeItemNoFollow(partial);
            QeLogError(QStringLiteral("Install: cannot move the old copy %1 aside").arg(target));
            return false;
        }
    }
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) != 0) {
        // Puts the old copy back under its own name, so the user still has an application at the
        // target.
        if (hadOld)
            ::rename(QFile::encodeName(old).constData(), QFile::encodeName(target).constData());
        removeItemNoFollow(partial);
        QeLogError(QStringLiteral("Install: cannot put the new copy at %1").arg(target));
        return false;
    }
    if (hadOld)
        removeItemNoFollow(old);
    // The new copy is started before this process begins to quit. terminate() skips the question
    // to the main window, since the user has already agreed to the installation.
    services().startDetached(target + QStringLiteral("/bin/Mendquill"));
    terminate();
    return true;
}

// Without a main window the request is dropped, because there is nobody to ask. If the window
// agrees at once the application ends here; otherwise it stays open, and a later terminate() is
// needed to end it.
void AppDelegate::handleQuitEvent()
{
    if (!m_mainWindowController) {
        QeLogInfo(QStringLiteral("Quit request ignored: there is no main window"));
        return;
    }
    if (m_mainWindowController->isWindowShouldClose())
        terminate();
}

void AppDelegate::terminate()
{
    // Set first, because ending the application can send a quit event through eventFilter(), which
    // would swallow it while the flag is still false.
    m_exitConfirmed = true;
    services().terminate(0);
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qApp && event->type() == QEvent::Quit && !m_exitConfirmed) {
        handleQuitEvent();
        // Returning true stops the event, so Qt does not quit on its own; the answer comes through
        // handleQuitEvent().
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// Runs the closing steps on the main thread, which waits only for the analytics event, for at most
// two seconds. The removal of temporary files goes on in the background, and
// waitForBackgroundWork() picks it up later.
void AppDelegate::applicationWillTerminate()
{
    const std::shared_ptr<ShellServices> shared = sharedServices();
    shared->stopAllEngineJobs();
    m_removalDone = std::make_shared<DispatchSemaphore>(0);
    // The task holds its own reference to the semaphore, so it can signal even if the delegate is
    // gone by then.
    DispatchQueue::global().async([shared, done = m_removalDone] {
        shared->removeAllTempFile();
        done->signal();
    });
    shared->cleanEnvironment();
    shared->killWebsocket();
    // Cancelled before the closing event is queued, so that event is not among those cancelled.
    shared->cancelAllGA();
    // The closing event is sent synchronously, but a slow network must not hold the exit.
    auto sent = std::make_shared<DispatchSemaphore>(0);
    DispatchQueue::global().async([shared, sent] {
        shared->syncGALog(QStringLiteral("CrashRate"), QStringLiteral("Close"), QStringLiteral("Null"));
        sent->signal();
    });
    if (!sent->wait(std::chrono::seconds(2)))
        QeLogWarning(QStringLiteral("The closing analytics event did not finish within 2 s"));
    UserDefaults::standard().synchronize();
}

bool AppDelegate::waitForBackgroundWork(std::chrono::milliseconds limit)
{
    // Both waits draw on one deadline. With a limit of 3000 ms and a removal that takes 1200 ms,
    // the repair queue gets the remaining 1800 ms.
    const DispatchTime deadline = DispatchClock::current().now() + limit;
    auto remaining = [deadline] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - DispatchClock::current().now());
        // Once the deadline has passed the wait is zero, never negative.
        return std::max(left, std::chrono::milliseconds(0));
    };
    bool ok = true;
    // Null until applicationWillTerminate() has run; then there is no removal to wait for.
    if (m_removalDone)
        ok = m_removalDone->wait(remaining());
    if (DispatchQueue* queue = services().repairQueue()) {
        // The queue is serial: the marker runs once everything queued before it has ended.
        auto drained = std::make_shared<DispatchSemaphore>(0);
        queue->async([drained] { drained->signal(); });
        // The wait stands before "&& ok" so that it runs even when the removal has already timed
        // out.
        ok = drained->wait(remaining()) && ok;
    }
    return ok;
}

// The result of the wait is not used: finished or timed out, the process ends with the given code.
void AppDelegate::finishProcess(int code, std::chrono::milliseconds limit)
{
    QeLog::shutdown();
    waitForBackgroundWork(limit);
    // _exit() skips the flushing of C streams that a normal exit does, so they are written out
    // here. It also runs no static destructors, which busy threads might still depend on.
    std::fflush(nullptr);
    // Threads still busy (a repair step, a removal) are not joined: joining could hold the
    // process for minutes, and the next launch cleans up what they leave.
    ::_exit(code);
}

// --- notifications ----------------------------------------------------------------------------

void AppDelegate::registerDidChange()
{
    delay(0.1, [self = QPointer<AppDelegate>(this)] {
        if (!self || !self->m_registerMenuBtn)
            return;
        self->m_registerMenuBtn->setText(services().isLogin() ? localizedString("Account Center")
                                                              : localizedString("Log in"));
    });
}

void AppDelegate::appDidBecomeActive()
{
    QeLogInfo(QStringLiteral("Application became active"));
}

void AppDelegate::appDidResignActive()
{
    QeLogInfo(QStringLiteral("Application resigned active"));
    // Transient panels (the health report) close when the user switches away.
    NotificationCenter::defaultCenter().post(QStringLiteral("NSApplicationDidResignActiveNotification"));
}

// --- menu -------------------------------------------------------------------------------------

void AppDelegate::aboutMenuAction() { services().showAbout(); }
void AppDelegate::feedbackAction() { services().showFeedBack(); }

void AppDelegate::openLogAction()
{
    // With no log folder the menu item does nothing.
    const QString folder = VyLog::shared().logPath();
    if (!folder.isEmpty())
        services().openFolder(folder);
}

void AppDelegate::openPrivacyUrl() { services().openUrl(InfoPlistModel::PrivacyURL()); }
void AppDelegate::openUseUrl() { services().openUrl(InfoPlistModel::UserURL()); }

void AppDelegate::registerAction()
{
    NavigationItemView::setActionNameType(0);
    services().registerShowOtherGa();
    services().showRegister();
}

void AppDelegate::checkUpdateAction()
{
    // Null until startAutomaticUpdateCheck() has run, for example in the first second after launch
    // or while the install offer is open.
    if (m_update)
        services().startCheckUpdate(*m_update, false);
}

void AppDelegate::shareToFacebookAction() { services().openUrl(InfoPlistModel::facebookURL()); }
void AppDelegate::helpAction() { services().openUrl(InfoPlistModel::guideURL()); }
void AppDelegate::supportAction() { services().openUrl(InfoPlistModel::guideURL()); }
void AppDelegate::terminalAction() { handleQuitEvent(); }
