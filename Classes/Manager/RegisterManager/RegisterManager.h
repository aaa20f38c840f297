#pragma once
// The account facade. The back end follows the bundle's site tag: the older account module when
// the tag contains "KWT", else the newer account centre. Any thread; show() on the main thread.
#include <QString>

#include <atomic>
#include <mutex>

class RegisterManager
{
public:
    static RegisterManager& defaultManager();

    // Initialises the chosen back end and starts posting "RegisterChangeNotification" on the main
    // queue 1 s (older back end) or 0.5 s (newer) after every change of the sign-in state.
    // Called once at launch; later calls do nothing.
    void checkRegisterInfo();

    bool isLogin() const;
    void show();
    // The signed-in user's e-mail; a null string when nobody is signed in.
    QString registeredEmail() const;
    // The newer back end's account token; "" with the older back end.
    QString stid() const;
    bool usesOlderBackEnd() const { return m_older; }

private:
    RegisterManager();
    std::atomic<bool> m_older{false};
    std::once_flag m_checked;
};
