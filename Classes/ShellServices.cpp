#include "ShellServices.h"

#include <QCoreApplication>
#include <QLabel> // AlertWindowController.h converts QPointer<QLabel>
#include <QProcess>
#include <QUrl>

#include <QeAdvertiseTracking/BuyVidFetcher.h>
#include <QeDataAnalysis/VyGALogManager.h>
#include <ZoDuzeDod/Helper.h>

#include <mutex>

#include "Manager/FeedbackManager.h"
#include "Manager/GA/FirstLaunchRetention.h"
#include "Manager/GA/GABuriedManager.h"
#include "Manager/RegisterManager/RegisterManager.h"
#include "Manager/RepairFileManager.h"
#include "Manager/UpdateManager.h"
#include "Model/ModelHttpHelper.h"
#include "Paths.h"
#include "RunningCopies.h"
#include "Utilities/InfoPlistModel.h"
#include "Utilities/Localization.h"
#include "Utilities/QeLog.h"
#include "Utilities/QeLogSetup.h"
#include "Utilities/URLOpen.h"
#include "Utilities/Utilities.h"
#include "WindowController/AboutWindowController.h"
#include "WindowController/AlertWindowController.h"
#include "Workspace.h"

namespace {
std::mutex s_servicesMutex;
std::shared_ptr<ShellServices> s_services;

// A plain message with one OK button, for what this build cannot do.
void showNotAvailable(const QString& message)
{
    AlertWindowController::alertWithMiddleMessage(message, localizedString("OK"), QString(), 1)
        ->beginSheetCompletionHandler({});
}
} // namespace

std::shared_ptr<ShellServices> ShellServices::shared()
{
    std::lock_guard lock(s_servicesMutex);
    if (!s_services)
        s_services = std::make_shared<ShellServices>();
    return s_services;
}

void ShellServices::setShared(std::shared_ptr<ShellServices> services)
{
    std::lock_guard lock(s_servicesMutex);
    s_services = std::move(services);
}

ShellServices::~ShellServices() = default;

void ShellServices::redirectStandardStreams(const QString& filePath)
{
    if (!QeLog::redirectStandardStreams(filePath))
        QeLogError(QStringLiteral("Cannot redirect the standard streams to %1").arg(filePath));
}
void ShellServices::installConsoleLogger() { QeLog::installConsoleLogger(); }
void ShellServices::installFileLogger(const QString& folder) { QeLog::installFileLogger(folder); }
QString ShellServices::siteTag() { return InfoPlistModel::siteTag(); }

void ShellServices::initApplicationGALog() { GABuriedManager::defaultManager().initApplicationGALog(); }
void ShellServices::setAppLaunchTime(double seconds) { GABuriedManager::defaultManager().setAppLaunchTime(seconds); }
void ShellServices::startGA() { GABuriedManager::defaultManager().startGA(); }
void ShellServices::asyncGALog(const QString& c, const QString& a, const QString& l) { VyAsyncGALog(c, a, l); }
void ShellServices::syncGALog(const QString& c, const QString& a, const QString& l) { VySyncGALog(c, a, l); }
void ShellServices::setFirstLaunch(bool first) { GABuriedManager::defaultManager().setFirstLaunch(first); }
void ShellServices::handleAppLaunchWithFirstInstall(bool first) { FirstLaunchRetention::handleAppLaunchWithFirstInstall(first); }
void ShellServices::updateDimension() { GABuriedManager::defaultManager().updateDimension(); }
void ShellServices::firstLaunchGa() { GABuriedManager::defaultManager().firstLaunchGa(); }
void ShellServices::cancelAllGA() { GABuriedManager::defaultManager().cancelAll(); }
void ShellServices::registerShowOtherGa() { GABuriedManager::defaultManager().registerShowOtherGa(); }
void ShellServices::titleBarCloseGa() { GABuriedManager::defaultManager().titleBarCloseGa(); }
void ShellServices::exitGa() { GABuriedManager::defaultManager().exitGa(); }
void ShellServices::clickFeedbackFromExit() { GABuriedManager::defaultManager().clickFeedbackFromExit(); }
void ShellServices::setCrossEndId(const QString& identifier) { VyGALogManager::shared().setCrossEndId(identifier); }
void ShellServices::setSourceType(int type) { VyGALogManager::shared().setSourceType(type); }

void ShellServices::unzipQezirozazev() { ModelHttpHelper::unzipQezirozazev(); }
void ShellServices::stopAllEngineJobs() { ModelHttpHelper::stop(nullptr); }
void ShellServices::killWebsocket() { ModelHttpHelper::killWebsocket(); }
void ShellServices::removeAllTempFile()
{
    // Preview frames, the engine's frames, service work folders and downloads left there are of
    // no use to a next run, but they may be the work of another copy still running. Only the
    // quick rename is done holding the lock alone, so a copy starting meanwhile (or this copy's
    // own start-up on its main thread) does not wait for a large tree to go.
    if (RunningCopies::cleanIfAlone([] { Paths::setTemporaryDirectoryAside(); }))
        Paths::removeTemporaryDirectoriesSetAside();
}
void ShellServices::removeLeftoverRuntimeRoot() { Paths::removeLeftoverRuntimeRoot(); }

// The save folders may hold another running copy's repaired files, not yet saved.
void ShellServices::removeCommonFolder()
{
    RunningCopies::cleanIfAlone([] { RepairFileManager::defaultManager().removeCommonFolder(); });
}
void ShellServices::killAllServer() { RepairFileManager::defaultManager().killAllServer(); }
void ShellServices::cleanEnvironment()
{
    ShellServices::removeCommonFolder();
    ShellServices::killAllServer();
}
bool ShellServices::hasUnexportedRepairedFiles() { return RepairFileManager::defaultManager().hasUnexportedRepairedFiles(); }
DispatchQueue* ShellServices::repairQueue() { return &RepairFileManager::defaultManager().repairQueue(); }

void ShellServices::checkRegisterInfo() { RegisterManager::defaultManager().checkRegisterInfo(); }
bool ShellServices::isLogin() { return RegisterManager::defaultManager().isLogin(); }
void ShellServices::showRegister() { RegisterManager::defaultManager().show(); }

void ShellServices::firstLaunchApp(bool storeBuild, std::function<void(bool)> launchBlock)
{
    Helper::firstLaunchApp(storeBuild, launchBlock);
}
void ShellServices::preventSleep() { Helper::preventSleep(); }
void ShellServices::fetchAdid(const QStringList& packageNames, const QString& serverAddress,
                              std::function<void(const QString&)> completion)
{
    BuyVidFetcher& fetcher = BuyVidFetcher::shared();
    fetcher.setPackageNames(packageNames);
    fetcher.setServerAddress(serverAddress);
    fetcher.fetchAdid(std::move(completion));
}

void ShellServices::startCheckUpdate(UpdateManager& update, bool automatic)
{
    // Asking again later would not help where no server is configured; the check after launch
    // stays silent either way.
    if (!update.startCheckUpdate(automatic) && !automatic)
        showNotAvailable(localizedString("Checking for updates is not available in this version."));
}
void ShellServices::showFeedBack()
{
    // A window whose message could never be sent would only have the user type it in vain.
    if (!FeedbackManager::showFeedBack())
        showNotAvailable(localizedString("Feedback is not available in this version."));
}
void ShellServices::showAbout() { (new AboutWindowController())->beginSheet(); }
void ShellServices::openUrl(const QUrl& url) { URLOpen::open(url); }
void ShellServices::openFolder(const QString& path) { Workspace::openFolder(path); }
bool ShellServices::isStartedFromDmg() { return Utilities::isStartedFromDmg(); }
bool ShellServices::startDetached(const QString& program) { return QProcess::startDetached(program, {}); }
void ShellServices::terminate(int code) { QCoreApplication::exit(code); }
