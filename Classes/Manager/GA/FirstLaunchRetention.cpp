/*
 * Works out which 24-hour day since the first launch the present one falls on and sends a
 * retention event for the days that count. The launch handler writes the first-launch moment, the
 * user type and one sent flag per day to the user defaults; the query functions only read them
 * back. Each overload without a time passes the current UTC time to its twin, so that a fixed
 * moment can be fed in instead.
 */
#include "Manager/GA/FirstLaunchRetention.h"

#include "Manager/GA/GABuriedManager.h"
#include "UserDefaults.h"

namespace {
const QString kFirstLaunchDateKey = QStringLiteral("fl_first_launch_date");
const QString kUserTypeKey = QStringLiteral("fl_user_type");
constexpr qint64 kSecondsPerDay = 86400;
constexpr qint64 kNewUser = 1;
constexpr qint64 kReturningUser = 2;
} // namespace

QString FirstLaunchRetention::sentKeyForDay(qint64 dayNumber)
{
    return QStringLiteral("fl_sent_d%1").arg(dayNumber);
}

std::optional<QDateTime> FirstLaunchRetention::firstLaunchDate()
{
    const QVariant stored = UserDefaults::standard().value(kFirstLaunchDateKey);
    if (!stored.isValid())
        return std::nullopt;
    const QDateTime date = stored.toDateTime();
    if (!date.isValid())
        return std::nullopt;
    return date;
}

qint64 FirstLaunchRetention::userType()
{
    return UserDefaults::standard().integerForKey(kUserTypeKey);
}

bool FirstLaunchRetention::isWithinFirstLaunch24Hours()
{
    return isWithinFirstLaunch24Hours(QDateTime::currentDateTimeUtc());
}

bool FirstLaunchRetention::isWithinFirstLaunch24Hours(const QDateTime& now)
{
    const std::optional<QDateTime> date = firstLaunchDate();
    if (!date)
        return false;
    const qint64 elapsedMs = date->msecsTo(now);
    // The range is half open: 0 ms is inside, 86,400,000 ms is not, and a clock set before the
    // first launch gives false.
    return elapsedMs >= 0 && elapsedMs < kSecondsPerDay * 1000;
}

bool FirstLaunchRetention::isNewUser()
{
    return isNewUser(QDateTime::currentDateTimeUtc());
}

bool FirstLaunchRetention::isNewUser(const QDateTime& now)
{
    // The stored type changes only when a later day's event is sent, so it can stay 1 for weeks;
    // the time window is what ends the new state after 24 hours.
    return userType() == kNewUser && isWithinFirstLaunch24Hours(now);
}

void FirstLaunchRetention::handleAppLaunchWithFirstInstall(bool firstInstall)
{
    handleAppLaunchWithFirstInstall(firstInstall, QDateTime::currentDateTimeUtc());
}

void FirstLaunchRetention::handleAppLaunchWithFirstInstall(bool firstInstall, const QDateTime& now)
{
    UserDefaults& defaults = UserDefaults::standard();
    std::optional<QDateTime> date = firstLaunchDate();
    // A reinstallation starts the count over; day flags already set stay set, so those days are
    // not reported twice.
    if (firstInstall || !date) {
        date = now;
        defaults.setValue(kFirstLaunchDateKey, now);
        defaults.setValue(kUserTypeKey, kNewUser);
        defaults.synchronize();
    }

    const qint64 elapsedMs = date->msecsTo(now);
    if (elapsedMs < 0)
        return; // the clock went back before the first launch
    // Whole days elapsed: 23 hours give 0 (D1), 25 hours give 1 (D2), and 29 stands for D30.
    const qint64 dayIndex = elapsedMs / (kSecondsPerDay * 1000);
    if (!(dayIndex < 7 || dayIndex == 29))
        return;

    const QString key = sentKeyForDay(dayIndex + 1);
    if (defaults.boolForKey(key))
        return;
    if (dayIndex != 0)
        defaults.setValue(kUserTypeKey, kReturningUser);
    // Set before the event goes out; a second launch on the same day stops at the check above.
    defaults.setValue(key, true);
    defaults.synchronize();

    GABuriedManager::defaultManager().userRetentionGa(
        {firstInstall ? QStringLiteral("New_Start") : QStringLiteral("Old_Start"),
         QStringLiteral("D%1").arg(dayIndex + 1)});
}
