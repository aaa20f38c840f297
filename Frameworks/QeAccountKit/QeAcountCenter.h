#pragma once
// Stand-in for the maker's account centre: signs a user in against the account service, keeps
// the sign-in in the secret store between runs, refreshes it, and signs out.
//
// Protocol (ours; every request through URLSession, JSON bodies):
//   POST <serverPath>/api/v1/login   {"email","password","client_id","client_secret","brand_id",
//                                     "pid","computer_id"}
//        -> 200 {"uid","access_token","stid","first_name","last_name","username","head_pic","email"}
//        -> 401 wrong e-mail or password
//   GET  <serverPath>/api/v1/user    Authorization: Bearer <token> -> 200 the same fields but the
//        token; 401 ends the sign-in
//   POST <serverPath>/api/v1/logout  Authorization: Bearer <token>
// The token, the password and the client secret reach no log line, no URL and no settings file;
// the sign-in is kept in the secret store, or in memory for the run when there is none.
//
// Thread: accessors on any thread; login, logout, refresh, initializeUser and show on the main
// thread. The status callback runs on the thread that changed the state.
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include <AccountStandIn/StandInAccountManager.h>

class QeAccountWindow;
class SecretStore;

class QeAcountCenter : public StandInAccountManager
{
public:
    static QeAcountCenter& shareUser();

    // Settings made once at set-up.
    void setServerPath(const QString& value);
    QString serverPath() const;
    void setProduct_name(const QString& value);
    QString product_name() const;
    void setPid(const QString& value);
    QString pid() const;
    void setBrand_id(const QString& value);
    QString brand_id() const;
    void setClient_id(const QString& value);
    QString client_id() const;
    void setClient_secret(const QString& value);
    bool hasClientSecret() const; // the secret itself is never handed back
    void setCacheScope(const QString& value);
    QString cacheScope() const;
    void setGoogleRedirectUrL(const QString& value);
    QString googleRedirectUrL() const;
    void setIsOldFunctionDiff(bool value);
    bool isOldFunctionDiff() const;
    void setIsTestEnvironment(bool value);
    bool isTestEnvironment() const;
    void setComputerID(const QString& value);

    // Links of the account window: 0 terms, 1 privacy, 3 account guide, 4 feedback.
    using LinkHandler = std::function<void(int type, const QVariant& parameter)>;
    void setClickCbsUrl(LinkHandler handler);
    void clickLink(int type);
    // The account window's own analytics events, handed to the application.
    using GaBridge = std::function<void(const QString& eventType, const QString& name, qint64 step,
                                        const QString& category, const QString& action,
                                        const std::optional<QStringList>& labels)>;
    void setGaReport(GaBridge bridge);
    void reportGa(const QString& eventType, const QString& name, qint64 step, const QString& category,
                  const QString& action, const std::optional<QStringList>& labels);
    // Called with (signed in, login status) on every change.
    using StatusCallback = std::function<void(bool isLogin, int loginStatus)>;
    void setLoginStatusCallback(StatusCallback callback);

    // "uid", "access_token", "stid", "first_name", "last_name", "username", "head_pic", "email";
    // empty when nobody is signed in.
    QVariantMap userInfo() const;
    QString getUserEmail() const;

    // Restores a stored sign-in, then refreshes it with the service.
    void initializeUser();
    // done gets "" on success, else the text to show.
    void login(const QString& email, const QString& password, std::function<void(const QString& error)> done);
    void refresh();
    void logout();
    // The sign-in window when signed out, the account centre when signed in.
    void show();
    QeAccountWindow* window() const;

    // Where sign-ins are kept; the desktop's secret service unless a test sets another.
    void setSecretStore(std::shared_ptr<SecretStore> store);

    // The text shown when the service cannot be reached.
    static QString unreachableText();

private:
    QeAcountCenter();
    std::shared_ptr<SecretStore> secretStore();
    void storeSignIn(const User& user);
    void forgetSignIn();
    QByteArray bearer(const QString& token) const;

    struct Settings;
    std::unique_ptr<Settings> m_settings; // guarded by m_settingsMutex
    mutable std::mutex m_settingsMutex;
    QPointer<QeAccountWindow> m_window; // main thread only
};
