#pragma once
// Stand-in for the maker's older account module. It signs in against the account service
// (AccountServiceClient's protocol, sending its pid, computer id and product name), keeps the
// sign-in in the secret store between runs and shows the shared account window, styled by its
// login window's customisation. It reports manual sign-ins (and would report its own analytics)
// as notifications on the NotificationCenter. Accessors on any thread; windows on the main thread.
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>

#include <AccountStandIn/AccountServiceClient.h>

class KM_Customization;

// Posted with the category, action and label of an event the module wants reported.
inline const QString KM_USERMOD_EVENTTRACKING_NOTIFICATION = QStringLiteral("KM_USERMOD_EVENTTRACKING_NOTIFICATION");
inline const QString KM_USERMOD_EVENTTRACKING_CATAGORY = QStringLiteral("KM_USERMOD_EVENTTRACKING_CATAGORY");
inline const QString KM_USERMOD_EVENTTRACKING_USERINFOKEY_ACTION = QStringLiteral("KM_USERMOD_EVENTTRACKING_USERINFOKEY_ACTION");
inline const QString KM_USERMOD_EVENTTRACKING_USERINFOKEY_LABEL = QStringLiteral("KM_USERMOD_EVENTTRACKING_USERINFOKEY_LABEL");
// Posted after the user signed in by hand.
inline const QString KM_USERMOD_USER_DID_LOGIN_MANUAL_NOTIFICATION = QStringLiteral("KM_USERMOD_USER_DID_LOGIN_MANUAL_NOTIFICATION");

class KM_User : public AccountServiceClient
{
public:
    static KM_User& shareUser();

    void setServerPath(const QString& value);
    QString serverPath() const override;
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

    // Observes "loginStatus": called with the new and the old value on every change, on the
    // thread that changed it.
    using LoginStatusObserver = std::function<void(int newValue, int oldValue)>;
    void observeLoginStatus(LoginStatusObserver observer);

    // Both open the account window on the page for the current state.
    void showLoginWindow();
    void showAccountCenterWindow();

    AccountWindowStyle windowStyle() const override;
    // One link, "Contact us", when the customisation names where it goes.
    QList<AccountWindowLink> windowLinks() const override;
    void clickLink(int type) override;
    void didSignInManually() override;

private:
    KM_User();
    QJsonObject loginFields() const override;
    QString secretService() const override;
    struct Settings;
    std::unique_ptr<Settings> m_settings;
    mutable std::mutex m_settingsMutex;
};
