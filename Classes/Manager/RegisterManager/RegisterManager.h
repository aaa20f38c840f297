#pragma once
// The account facade. The back end follows the bundle's site tag: the older account module when
// the tag contains "KWT", else the newer account centre. Creating the facade creates that back
// end and installs its status callback: every reported change posts "RegisterChangeNotification"
// on the main queue 1 s (older back end) or 0.5 s (newer) later. Accessors on any thread.
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

class RegisterManager
{
public:
    static RegisterManager& defaultManager();

    // Initialises the signed-in user of the chosen back end (a stored sign-in is restored and
    // refreshed). Called once at launch; later calls do nothing.
    void checkRegisterInfo();

    bool isLogin() const;
    void show();
    // The signed-in user's e-mail; a null string when nobody is signed in.
    QString registeredEmail() const;
    // The newer back end's account values; "" with the older back end.
    QString userID() const;
    QString userToken() const;
    QString stid() const;
    bool usesOlderBackEnd() const { return m_older; }

    // Tests: a facade for another site tag (it takes over that back end's status callback).
    static std::unique_ptr<RegisterManager> createForSiteTag(const QString& siteTag);

private:
    RegisterManager();
    explicit RegisterManager(const QString& siteTag);
    std::atomic<bool> m_older{false};
    std::once_flag m_checked;
};
