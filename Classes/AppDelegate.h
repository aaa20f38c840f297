#pragma once
// The root of the application process: what runs, in which order and on which queue when the
// application starts and ends, the application menu and the quit gate that every way of quitting
// passes through (the window's close, Quit, the application's quit event and the desktop's
// log-out request). Main thread.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtContainerFwd>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "ShellApplication.h"
#include "ShellServices.h"

class DiskFullAlertPresenter;
class DispatchQueue;
class DispatchSemaphore;
class MainWindowControler;
class QAction;
class QIcon;
class QMainWindow;
class QMenuBar;
class QUrl;
class UpdateManager;

class AppDelegate : public QObject, public ShellApplication
{
    Q_OBJECT

public:
    // The first delegate made is the process's current one until it is destroyed.
    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;
    static AppDelegate* current();

    static ShellServices& services();
    static std::shared_ptr<ShellServices> sharedServices();
    // Tests: nullptr restores the real services.
    static void setServices(std::shared_ptr<ShellServices> services);

    MainWindowControler* mainWindowController() const;
    void setMainWindowController(MainWindowControler* controller) override;
    UpdateManager* update() const { return m_update.get(); }
    QAction* registerMenuBtn() const;
    QAction* updateMenuBtn() const;
    QAction* privacyMenuBtn() const;
    QAction* useMenuBtn() const;
    QAction* quitMenuBtn() const;

    // The application's icon (the bundle's "AppIcon"), drawn at the sizes desktops ask for; every
    // window shows it from applicationWillFinishLaunching() on.
    static QIcon applicationIcon();

    // The application menu on the window's menu bar.
    void installMenu(QMainWindow& window);

    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
    bool applicationSupportsSecureRestorableState() const { return true; }

    // The quit gate: asks the main window, which answers with a sheet.
    void handleQuitEvent();
    // Ends the event loop with code 0 after the user confirmed; later quit requests pass.
    void terminate() override;
    bool isExitConfirmed() const { return m_exitConfirmed; }

    // After the event loop: flushes the log, gives background work at most the limit, then ends
    // the process without joining threads that may still be busy.
    [[noreturn]] void finishProcess(int code, std::chrono::milliseconds limit = std::chrono::seconds(3));
    // True when the termination's background removal and the repair queue ended within limit.
    bool waitForBackgroundWork(std::chrono::milliseconds limit);

    // The folder the install offer copies the application into, "/Applications" by default.
    static QString applicationsDirectory();
    static void setApplicationsDirectoryForTesting(const QString& path);
    // The install path of the offer: copies the application tree from source next to the target,
    // replaces the old copy only once the copy is whole, and starts the copy. False, with an old
    // copy kept, when anything fails.
    bool installApplication(const QString& sourceRoot);

public slots:
    void aboutMenuAction();
    void feedbackAction();
    void openLogAction();
    void openPrivacyUrl();
    void openUseUrl();
    void registerAction();
    void checkUpdateAction();
    void shareToFacebookAction();
    void helpAction();
    void supportAction();
    void terminalAction();

    void registerDidChange();
    void appDidBecomeActive();
    void appDidResignActive();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void delayedStart();
    void startAutomaticUpdateCheck();
    void offerInstall();

    QPointer<MainWindowControler> m_mainWindowController;
    std::unique_ptr<UpdateManager> m_update;
    QPointer<QAction> m_registerMenuBtn;
    QPointer<QAction> m_updateMenuBtn;
    QPointer<QAction> m_privacyMenuBtn;
    QPointer<QAction> m_useMenuBtn;
    QPointer<QAction> m_quitMenuBtn;
    bool m_exitConfirmed = false;
    bool m_quitHandlerInstalled = false;
    quint64 m_registerObserver = 0;
    std::vector<quint64> m_observers;
    std::shared_ptr<DispatchSemaphore> m_removalDone;
    std::unique_ptr<DiskFullAlertPresenter> m_diskFullAlert;
};
