#pragma once
// Stand-in for the maker's older account module. It starts signed out; this build has no sign-in
// service for it, so only tests sign a user in (the StandInAccountManager seam). The module
// reports its own analytics and manual sign-ins as notifications on the NotificationCenter.
// Accessors on any thread; windows on the main thread.
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>

#include <AccountStandIn/StandInAccountManager.h>

class KM_Customization;

// Posted with the category, action and label of an event the module wants reported.
inline const QString KM_USERMOD_EVENTTRACKING_NOTIFICATION = QStringLiteral("KM_USERMOD_EVENTTRACKING_NOTIFICATION");
inline const QString KM_USERMOD_EVENTTRACKING_CATAGORY = QStringLiteral("KM_USERMOD_EVENTTRACKING_CATAGORY");
inline const QString KM_USERMOD_EVENTTRACKING_USERINFOKEY_ACTION = QStringLiteral("KM_USERMOD_EVENTTRACKING_USERINFOKEY_ACTION");
inline const QString KM_USERMOD_EVENTTRACKING_USERINFOKEY_LABEL = QStringLiteral("KM_USERMOD_EVENTTRACKING_USERINFOKEY_LABEL");
// Posted after the user signed in by hand.
inline const QString KM_USERMOD_USER_DID_LOGIN_MANUAL_NOTIFICATION = QStringLiteral("KM_USERMOD_USER_DID_LOGIN_MANUAL_NOTIFICATION");

class KM_User : public StandInAccountManager
{
public:
    static KM_User& shareUser();

    void setServerPath(const QString& value);
    QString serverPath() const;
    void setProduct_name(const QString& value);
    QString product_name() const;
    void setPid(const QString& value);
    QString pid() const;
    void setComputerID(const QString& value);
    QString computerID() const;
    void setLoginWindow_UICustomization(std::shared_ptr<KM_Customization> value);
    void setAccountCenterWindow_UICustomization(std::shared_ptr<KM_Customization> value);
    std::shared_ptr<KM_Customization> loginWindow_UICustomization() const;

    // "email" of the signed-in user; empty when nobody is signed in.
    QVariantMap userInfo() const;
    void initializeUser() {}

    // Observes "loginStatus": called with the new and the old value on every change, on the
    // thread that changed it.
    using LoginStatusObserver = std::function<void(int newValue, int oldValue)>;
    void observeLoginStatus(LoginStatusObserver observer);

    void showLoginWindow();
    void showAccountCenterWindow();

private:
    KM_User();
    struct Settings;
    std::unique_ptr<Settings> m_settings;
    mutable std::mutex m_settingsMutex;
};
