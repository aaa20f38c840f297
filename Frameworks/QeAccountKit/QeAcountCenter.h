#pragma once
// Stand-in for the maker's account centre: signs a user in against the account service (the
// protocol of AccountServiceClient, with the client id and secret, brand, pid and computer id),
// keeps the sign-in in the secret store between runs, refreshes it, and signs out.
// Thread: accessors on any thread; the status callback runs on the thread that changed the state.
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include <AccountStandIn/AccountServiceClient.h>

class QeAcountCenter : public AccountServiceClient
{
public:
    static QeAcountCenter& shareUser();

    // Settings made once at set-up.
    void setServerPath(const QString& value);
    QString serverPath() const override;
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
    void clickLink(int type) override;
    QList<AccountWindowLink> windowLinks() const override;
    AccountWindowStyle windowStyle() const override;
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

private:
    QeAcountCenter();
    QJsonObject loginFields() const override;
    QString secretService() const override;

    struct Settings;
    std::unique_ptr<Settings> m_settings; // guarded by m_settingsMutex
    mutable std::mutex m_settingsMutex;
};
