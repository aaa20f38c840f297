#pragma once
// The core both account stand-ins (the older account module and the account centre) share: the
// signed-in user's values under one lock and the change handlers. Each starts signed out;
// AccountServiceClient signs in against the account service, and tests sign a user in directly
// (signIn/signOut). Thread-safe; change handlers run on the thread that changed the state.
#include <QString>

#include <functional>
#include <mutex>
#include <vector>

class StandInAccountManager
{
public:
    struct User
    {
        QString email;
        QString token;
        QString firstName;
        QString lastName;
        QString userName;
        QString headPic;
        QString uid;
        QString stid;
    };

    bool isLogin() const;
    QString email() const;
    QString token() const;
    // First and last name joined by a space, else either, else the user name, else "".
    QString name() const;
    QString head_pic() const;

    // The closed frameworks' login status: 1 signed in, 0 not.
    int loginStatus() const;
    // The signed-in user's values; an empty record when nobody is signed in.
    User user() const;

    void signIn(const User& user);
    void signOut();

    // How often the account window was asked for.
    int windowShownCount() const;

    using ChangeHandler = std::function<void(bool isLogin)>;
    quint64 addChangeHandler(ChangeHandler handler);
    void removeChangeHandler(quint64 id);

protected:
    StandInAccountManager() = default;
    ~StandInAccountManager() = default;
    // Replaces the signed-in user's values without a status change (a refresh); false, and
    // nothing changed, when nobody is signed in.
    bool updateUser(const User& user);
    void countWindowShown();

private:
    void notify(bool isLogin);

    mutable std::mutex m_mutex;
    bool m_isLogin = false;
    User m_user;
    int m_windowShownCount = 0;
    quint64 m_nextHandler = 1;
    std::vector<std::pair<quint64, ChangeHandler>> m_handlers;
};
