#pragma once
// The newer account back end: a thin adapter over the account centre (QeAcountCenter). Its
// set-up hands the centre the account service's settings, the links and the analytics bridge,
// and turns every status report into loginStatusChangedBlock on the main queue. Accessors on any
// thread; show() from any thread (the window opens on the main thread).
#include <QJsonObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <mutex>

class QeNewAccountManager
{
public:
    static QeNewAccountManager& shared();

    void initializeUser();
    void login();
    bool isLogin() const;
    QString email() const;
    QString userID() const;
    QString userToken() const;
    QString stid() const;
    // First and last name joined by one blank, else the one given, else the user name, else "".
    QString name() const;
    QString head_pic() const; // "" when the account has none
    // Performs showWC on the main thread without waiting.
    void show();
    void showWC();

    void initDefaultSetup();
    void setupDefaultUI();
    void cbsURL();
    void gaReport();
    void addObserver() {}
    void eventTracking(const QVariantMap&) {}

    using StatusChangedBlock = std::function<void(bool isLogin, int loginStatus)>;
    void setLoginStatusChangedBlock(StatusChangedBlock block);
    StatusChangedBlock loginStatusChangedBlock() const;

    // The machine's identifier: the text of <Application Support>/quennard/UserID cut to 36
    // characters when it is longer than 36, else the platform UUID (from the systemd machine id,
    // keyed by the bundle identifier), "" when neither can be read.
    static QString macUUID();
    static QString macUUID(const QString& userIdFile, const QString& machineIdFile, const QString& key);
    // Stores value under the dotted key path in both appearances ("lightMode", "darkMode") of
    // root, creating the levels on the way; an invalid value removes the key.
    static void setOverrideValue(const QVariant& value, const QString& keyPath, QJsonObject& root);
    // Opens a link of the account window: 0 terms, 1 privacy, 3 account guide, 4 feedback.
    static void openLink(int type);

private:
    QeNewAccountManager();
    mutable std::mutex m_mutex;
    StatusChangedBlock m_loginStatusChangedBlock;
};
