#pragma once
// What both account modules share beyond the stand-in core: signing in against the account
// service, keeping the sign-in in the secret store between runs, refreshing and ending it, and
// the sign-in window. Each module says where its service is, what it sends with a sign-in, where
// its sign-in is kept and how its window looks.
//
// Protocol (ours; every request through URLSession, JSON bodies):
//   POST <serverPath>/api/v1/login   {"email","password"} plus the module's own fields
//        (the account centre: "client_id","client_secret","brand_id","pid","computer_id")
//        -> 200 {"uid","access_token","stid","first_name","last_name","username","head_pic","email"}
//        -> 401 wrong e-mail or password
//   GET  <serverPath>/api/v1/user    Authorization: Bearer <token> -> 200 the same fields but the
//        token; 401 ends the sign-in
//   POST <serverPath>/api/v1/logout  Authorization: Bearer <token>
// The token, the password and the client secret reach no log line, no URL and no settings file;
// the sign-in is kept in the secret store, or in memory for the run when there is none.
//
// Thread: accessors on any thread; login, logout, refresh, initializeUser and show on the main
// thread.
#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

#include <ZuDizudor/VyTColor.h>

#include "StandInAccountManager.h"

class AccountWindow;
class SecretStore;

// How a module's sign-in window looks; invalid colours keep the window's own.
struct AccountWindowStyle
{
    VyTColor tint;       // the Sign in button and the busy text
    VyTColor linkColor;  // the links under the account
    double buttonCornerRadius = 6;
    QString productImage; // an image of the bundle's Images folder beside the form; "" for none
};

struct AccountWindowLink
{
    int type = 0;
    QString title;
};

class AccountServiceClient : public StandInAccountManager
{
public:
    virtual QString serverPath() const = 0;

    // Restores a stored sign-in, then refreshes it with the service.
    void initializeUser();
    // done gets "" on success, else the text to show.
    void login(const QString& email, const QString& password, std::function<void(const QString& error)> done);
    void refresh();
    void logout();
    // The sign-in window when signed out, the account page when signed in. The window is the
    // account window's own library's (AccountWindow.cpp), which installs it when loaded; without
    // it the request is only counted.
    void show();
    AccountWindow* window() const;
    using WindowPresenter = std::function<void(AccountServiceClient& client, QPointer<AccountWindow>& window)>;
    static void setWindowPresenter(WindowPresenter presenter);

    // Where sign-ins are kept; the desktop's secret service unless a test sets another.
    void setSecretStore(std::shared_ptr<SecretStore> store);

    // The window's look, its links and what a click on one does.
    virtual AccountWindowStyle windowStyle() const { return {}; }
    virtual QList<AccountWindowLink> windowLinks() const { return {}; }
    virtual void clickLink(int type) { (void)type; }
    // After a sign-in the user made in the window.
    virtual void didSignInManually() {}

    // The text shown when the service cannot be reached.
    static QString unreachableText();

protected:
    AccountServiceClient() = default;
    ~AccountServiceClient() = default;
    // The module's fields of a sign-in request besides the e-mail and the password.
    virtual QJsonObject loginFields() const = 0;
    // The secret-store service the module keeps its sign-in under.
    virtual QString secretService() const = 0;

private:
    std::shared_ptr<SecretStore> secretStore();
    void storeSignIn(const User& user);
    void forgetSignIn();

    std::mutex m_storeMutex;
    std::shared_ptr<SecretStore> m_store; // guarded by m_storeMutex
    QPointer<AccountWindow> m_window;     // main thread only
};
