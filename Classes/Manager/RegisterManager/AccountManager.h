#pragma once
// The older account back end: a thin adapter over the older account module (KM_User). Its set-up
// hands the module the server, product and machine, customises the module's windows, and turns
// every "loginStatus" change into loginStatusChangedBlock on the reporting thread. Any thread;
// show() on the main thread.
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>

class KM_Customization;

class AccountManager
{
public:
    static AccountManager& shared();

    void initializeUser();
    void login();
    QString email() const;
    void show();
    static QString macUUID();

    void initDefaultSetup();
    void setupDefaultUI();
    void addObserver();
    // "loginStatus" changed: the lowest byte of the new value is the flag handed on.
    void observeValueForKeyPath(const QString& keyPath, int newValue, int oldValue);
    // The module's analytics event: sent when it names a category.
    void eventTracking(const QVariantMap& userInfo);
    void userDidLoginSuccess();

    // The module's server: its test host when the hidden configuration file in the log folder
    // ("com.quennard.Kestmod/.config.json", an object with at least one entry) holds "isTest",
    // whatever its value; else the regional or the main production host.
    static QString serverPath(bool regional, const QString& logFolder);

    std::shared_ptr<KM_Customization> customization() const;
    using StatusChangedBlock = std::function<void(bool isLogin)>;
    void setLoginStatusChangedBlock(StatusChangedBlock block);
    StatusChangedBlock loginStatusChangedBlock() const;

private:
    AccountManager();
    mutable std::mutex m_mutex;
    std::shared_ptr<KM_Customization> m_customization;
    StatusChangedBlock m_loginStatusChangedBlock;
};
