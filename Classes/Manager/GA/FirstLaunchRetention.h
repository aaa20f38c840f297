#pragma once
// Remembers when this installation was first launched, classes the user as new or returning and
// sends one retention event on each of the first seven days of use and on the thirtieth day.
// All state lives in the standard user defaults; class operations only. Runs wherever the shell's
// first-launch completion runs (a main-queue work item); touches only the defaults and the
// analytics facade.
#include <QDateTime>
#include <QString>

#include <optional>

class FirstLaunchRetention
{
public:
    FirstLaunchRetention() = delete;

    // The flag says whether the base library reports this launch as the first after installation.
    static void handleAppLaunchWithFirstInstall(bool firstInstall);
    static void handleAppLaunchWithFirstInstall(bool firstInstall, const QDateTime& now);

    // The stored first-launch moment; nothing when absent or unreadable.
    static std::optional<QDateTime> firstLaunchDate();
    static bool isWithinFirstLaunch24Hours();
    static bool isWithinFirstLaunch24Hours(const QDateTime& now);
    // 1 new user, 2 returning user, 0 when never set.
    static qint64 userType();
    static bool isNewUser();
    static bool isNewUser(const QDateTime& now);

    // The user-defaults key of a day's sent flag: "fl_sent_d1" to "fl_sent_d7", "fl_sent_d30".
    static QString sentKeyForDay(qint64 dayNumber);
};
