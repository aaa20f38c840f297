#pragma once
#include <QString>
#include <QtContainerFwd>

#include <functional>
#include <memory>

class DispatchQueue;
class QUrl;
class UpdateManager;

// What the shell asks of the rest of the application at launch, at quit and from the menu. The
// default forwards every call to the real managers; tests put a recorder in its place.
class ShellServices
{
public:
    virtual ~ShellServices();

    // The services of the process: the real ones until a test puts others in their place.
    static std::shared_ptr<ShellServices> shared();
    // Tests: nullptr restores the real services.
    static void setShared(std::shared_ptr<ShellServices> services);

    // Logging and configuration.
    virtual void redirectStandardStreams(const QString& filePath);
    virtual void installConsoleLogger();
    virtual void installFileLogger(const QString& folder);
    virtual QString siteTag();

    // Analytics.
    virtual void initApplicationGALog();
    virtual void setAppLaunchTime(double secondsSince1970);
    virtual void startGA();
    virtual void asyncGALog(const QString& category, const QString& action, const QString& label);
    virtual void syncGALog(const QString& category, const QString& action, const QString& label);
    virtual void setFirstLaunch(bool firstLaunch);
    virtual void handleAppLaunchWithFirstInstall(bool firstLaunch);
    virtual void updateDimension();
    virtual void firstLaunchGa();
    virtual void cancelAllGA();
    virtual void registerShowOtherGa();
    virtual void titleBarCloseGa();
    virtual void exitGa();
    virtual void clickFeedbackFromExit();
    virtual void setCrossEndId(const QString& identifier);
    virtual void setSourceType(int type);

    // Local AI engine.
    virtual void unzipQezirozazev();
    virtual void stopAllEngineJobs();
    virtual void killWebsocket();
    // The whole private temporary folder, the engine temporary root in it included; only when no
    // other copy of the application runs (RunningCopies).
    virtual void removeAllTempFile();
    // The private folder earlier builds kept in the runtime folder, when it is plainly ours.
    virtual void removeLeftoverRuntimeRoot();

    // Repair engine. The save folders are removed only when no other copy of the application
    // runs; cleanEnvironment removes them so, then ends this copy's services.
    virtual void removeCommonFolder();
    virtual void killAllServer();
    virtual void cleanEnvironment();
    virtual bool hasUnexportedRepairedFiles();
    // The repair queue, waited for at exit; null: none.
    virtual DispatchQueue* repairQueue();

    // Account.
    virtual void checkRegisterInfo();
    virtual bool isLogin();
    virtual void showRegister();

    // Base library and attribution.
    virtual void firstLaunchApp(bool storeBuild, std::function<void(bool firstLaunch)> launchBlock);
    virtual void preventSleep();
    virtual void fetchAdid(const QStringList& packageNames, const QString& serverAddress,
                           std::function<void(const QString& adid)> completion);

    // Windows, links and the process.
    virtual void startCheckUpdate(UpdateManager& update, bool automatic);
    virtual void showFeedBack();
    virtual void showAbout();
    virtual void openUrl(const QUrl& url);
    virtual void openFolder(const QString& path);
    virtual bool isStartedFromDmg();
    virtual bool startDetached(const QString& program);
    virtual void terminate(int code);
};
