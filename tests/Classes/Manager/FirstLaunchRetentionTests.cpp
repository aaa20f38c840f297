/*
 * Tests which launches report a retention event, which day label they carry and how the stored
 * user type follows. Launch times are passed in as offsets from one fixed instant, so counting
 * days needs no waiting; the shell services test uses the real clock instead. State passes from
 * launch to launch through UserDefaults, which holds the date, the type and the sent flags, and
 * results are read back from the shared analytics log. The fixture gives each test its own
 * settings directory and an emptied log, and installAt replays the installation that later
 * launches are counted from.
 */
#include "Manager/GA/FirstLaunchRetention.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTemporaryDir>

#include <QeDataAnalysis/VyGALogManager.h>

#include "AppDelegate.h"
#include "UserDefaults.h"

namespace {

constexpr qint64 kDay = 86400;
constexpr qint64 kHour = 3600;

// The time of day is 22:13:20 UTC, so the relaunch two hours later falls on the next calendar date
// and still belongs to day one: days are counted in blocks of 24 hours from this instant, not by
// date.
const QDateTime kFirstLaunch = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);

class FirstLaunchRetentionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so no test goes on without a
        // usable temporary directory.
        ASSERT_TRUE(m_settings.isValid());
        UserDefaults::setStorageDirectory(m_settings.path());
        // The log is one object for the whole process and would otherwise still hold the events of
        // earlier tests.
        VyGALogManager::shared().clearRecordedEvents();
    }
    // Returns the label lists of the launch events in sending order. An event without labels adds
    // an empty list, so it still counts as an entry instead of vanishing.
    static QList<QStringList> retentionLabels()
    {
        QList<QStringList> labels;
        for (const VyGALogEvent& event : VyGALogManager::shared().recordedEvents()) {
            if (event.category == QLatin1String("Global") && event.action == QLatin1String("Launch"))
                labels.append(event.labels.value_or(QStringList()));
        }
        return labels;
    }
    static void installAt(const QDateTime& when)
    {
        // Stores the date and sends D1; the log is then emptied so that tests see just the later
        // launches. The flag for D1 stays set, which is why another launch on day one reports
        // nothing.
        FirstLaunchRetention::handleAppLaunchWithFirstInstall(true, when);
        VyGALogManager::shared().clearRecordedEvents();
    }
    QTemporaryDir m_settings;
};

TEST_F(FirstLaunchRetentionTest, FreshInstallationKeepsTheDateAndSendsDayOneOnce)
{
    FirstLaunchRetention::handleAppLaunchWithFirstInstall(true, kFirstLaunch);

    ASSERT_TRUE(FirstLaunchRetention::firstLaunchDate().has_value());
    EXPECT_EQ(FirstLaunchRetention::firstLaunchDate()->toSecsSinceEpoch(), kFirstLaunch.toSecsSinceEpoch());
    EXPECT_EQ(FirstLaunchRetention::userType(), 1);
    EXPECT_TRUE(UserDefaults::standard().boolForKey(QStringLiteral("fl_sent_d1")));
    const QList<VyGALogEvent> events = VyGALogManager::shared().recordedEvents();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].kind, VyGALogEvent::Kind::CoreFunc);
    EXPECT_EQ(events[0].eventType, QStringLiteral("CoreFuncEvent"));
    EXPECT_EQ(events[0].name, QStringLiteral("Retention"));
    EXPECT_EQ(events[0].step, 0);
    EXPECT_EQ(events[0].category, QStringLiteral("Global"));
    EXPECT_EQ(events[0].action, QStringLiteral("Launch"));
    EXPECT_EQ(events[0].labels, QStringList({"New_Start", "D1"}));

    // A relaunch the same day reports nothing more.
    VyGALogManager::shared().clearRecordedEvents();
    FirstLaunchRetention::handleAppLaunchWithFirstInstall(false, kFirstLaunch.addSecs(2 * kHour));
    EXPECT_TRUE(retentionLabels().isEmpty());
    EXPECT_EQ(FirstLaunchRetention::userType(), 1);
}

struct LaterLaunchCase
{
    const char* name;
    // Negative when the clock was set back to before the first launch.
    qint64 secondsAfterFirstLaunch;
    QStringList expectedLabels; // empty: nothing is sent
    qint64 expectedUserType;
};

class LaterLaunchTest : public FirstLaunchRetentionTest, public ::testing::WithParamInterface<LaterLaunchCase>
{
};

TEST_P(LaterLaunchTest, SendsOnlyOnTheCountedDays)
{
    installAt(kFirstLaunch);
    const LaterLaunchCase& c = GetParam();
    FirstLaunchRetention::handleAppLaunchWithFirstInstall(false, kFirstLaunch.addSecs(c.secondsAfterFirstLaunch));
    const QList<QStringList> labels = retentionLabels();
    if (c.expectedLabels.isEmpty()) {
        EXPECT_TRUE(labels.isEmpty());
    } else {
        ASSERT_EQ(labels.size(), 1);
        EXPECT_EQ(labels[0], c.expectedLabels);
    }
    EXPECT_EQ(FirstLaunchRetention::userType(), c.expectedUserType);
    // The first-launch date never moves on a later launch.
    EXPECT_EQ(FirstLaunchRetention::firstLaunchDate()->toSecsSinceEpoch(), kFirstLaunch.toSecsSinceEpoch());
}

// The expected days fit seconds / 86400, rounded down, plus 1. 86340 gives day 1, already sent by
// installAt; 86460 gives day 2; 604799 gives 6 + 1 = D7, while 604800 gives day 8, which is not
// reported. Day 30 is reported, its neighbours 29 and 31 are not. In these rows the user type
// becomes 2 exactly when an event is sent and otherwise stays 1.
INSTANTIATE_TEST_SUITE_P(
    Days, LaterLaunchTest,
    ::testing::Values(LaterLaunchCase{"one-minute-before-a-day", kDay - 60, {}, 1},
                      LaterLaunchCase{"one-minute-after-a-day", kDay + 60, {"Old_Start", "D2"}, 2},
                      LaterLaunchCase{"last-second-of-day-seven", 7 * kDay - 1, {"Old_Start", "D7"}, 2},
                      LaterLaunchCase{"exactly-seven-days", 7 * kDay, {}, 1},
                      LaterLaunchCase{"day-twenty-nine", 28 * kDay + kHour, {}, 1},
                      LaterLaunchCase{"day-thirty", 29 * kDay + 12 * kHour, {"Old_Start", "D30"}, 2},
                      LaterLaunchCase{"day-thirty-one", 30 * kDay, {}, 1},
                      LaterLaunchCase{"clock-set-back", -kHour, {}, 1}),
    [](const ::testing::TestParamInfo<LaterLaunchCase>& info) {
        // GoogleTest accepts letters, digits and underscores in the name of a parameterised test,
        // so "day-thirty" has to become "day_thirty". The names must also stay unique within the
        // suite.
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == '-')
                ch = '_';
        return name;
    });

TEST_F(FirstLaunchRetentionTest, EachDayIsSentOnceAndMissedDaysAreNotCaughtUp)
{
    installAt(kFirstLaunch);
    const auto retention = [](bool first, const QDateTime& when) {
        FirstLaunchRetention::handleAppLaunchWithFirstInstall(first, when);
    };
    // The log is not cleared between these calls, so the final comparison covers the order as well
    // as the number of events. Exactly 5 days after the first launch is already day 6.
    retention(false, kFirstLaunch.addSecs(2 * kDay + kHour));        // D3
    retention(false, kFirstLaunch.addSecs(2 * kDay + 5 * kHour));    // D3 again: nothing
    retention(false, kFirstLaunch.addSecs(5 * kDay));                // D6 (D4 and D5 skipped)
    retention(false, kFirstLaunch.addSecs(29 * kDay + 12 * kHour));  // D30
    retention(false, kFirstLaunch.addSecs(29 * kDay + 20 * kHour));  // D30 again: nothing
    EXPECT_EQ(retentionLabels(), QList<QStringList>({{"Old_Start", "D3"}, {"Old_Start", "D6"}, {"Old_Start", "D30"}}));
}

TEST_F(FirstLaunchRetentionTest, ReinstallationStartsOverButDoesNotResendADay)
{
    installAt(kFirstLaunch);
    FirstLaunchRetention::handleAppLaunchWithFirstInstall(false, kFirstLaunch.addSecs(kDay + kHour)); // D2, type 2
    VyGALogManager::shared().clearRecordedEvents();

    // The second installation moves the stored date, so days are counted from here, but the sent
    // flags survive it. Ten days after the old date is therefore day one again, and it stays
    // silent.
    const QDateTime reinstalled = kFirstLaunch.addSecs(10 * kDay);
    FirstLaunchRetention::handleAppLaunchWithFirstInstall(true, reinstalled);
    EXPECT_EQ(FirstLaunchRetention::firstLaunchDate()->toSecsSinceEpoch(), reinstalled.toSecsSinceEpoch());
    EXPECT_EQ(FirstLaunchRetention::userType(), 1);
    EXPECT_TRUE(retentionLabels().isEmpty()); // fl_sent_d1 was already set

    // Day 2 of the new count was sent for the old one: nothing either.
    FirstLaunchRetention::handleAppLaunchWithFirstInstall(false, reinstalled.addSecs(kDay + kHour));
    EXPECT_TRUE(retentionLabels().isEmpty());
    // Day 3 was never sent.
    FirstLaunchRetention::handleAppLaunchWithFirstInstall(false, reinstalled.addSecs(2 * kDay + kHour));
    EXPECT_EQ(retentionLabels(), QList<QStringList>({{"Old_Start", "D3"}}));
}

TEST_F(FirstLaunchRetentionTest, MissingOrUnreadableDateCountsAsAFirstLaunch)
{
    // A value that cannot be read as a date must act like no date at all: no first launch, type 0
    // and no new user.
    UserDefaults::standard().setValue(QStringLiteral("fl_first_launch_date"), QStringLiteral("not a date"));
    EXPECT_FALSE(FirstLaunchRetention::firstLaunchDate().has_value());
    EXPECT_EQ(FirstLaunchRetention::userType(), 0);
    EXPECT_FALSE(FirstLaunchRetention::isNewUser(kFirstLaunch));

    // The date is stored although the caller says this is no first installation, so later launches
    // have something to count from.
    FirstLaunchRetention::handleAppLaunchWithFirstInstall(false, kFirstLaunch);
    ASSERT_TRUE(FirstLaunchRetention::firstLaunchDate().has_value());
    EXPECT_EQ(FirstLaunchRetention::firstLaunchDate()->toSecsSinceEpoch(), kFirstLaunch.toSecsSinceEpoch());
    EXPECT_EQ(FirstLaunchRetention::userType(), 1);
    // The label follows what the base library reported, not the missing date.
    EXPECT_EQ(retentionLabels(), QList<QStringList>({{"Old_Start", "D1"}}));
}

TEST_F(FirstLaunchRetentionTest, NewUserOnlyOfTypeOneWithinTheFirstDay)
{
    installAt(kFirstLaunch);
    // The first day includes its start and excludes its end: 86399 seconds is inside, 86400 is
    // outside.
    EXPECT_TRUE(FirstLaunchRetention::isNewUser(kFirstLaunch.addSecs(kDay - 1)));
    EXPECT_FALSE(FirstLaunchRetention::isNewUser(kFirstLaunch.addSecs(kDay)));
    EXPECT_FALSE(FirstLaunchRetention::isNewUser(kFirstLaunch.addSecs(-1))); // clock set back
    EXPECT_FALSE(FirstLaunchRetention::isWithinFirstLaunch24Hours(kFirstLaunch.addSecs(-1)));

    // Changing the type by hand separates the two conditions: one hour after the launch the time
    // window still holds, yet type 2 is no longer a new user.
    UserDefaults::standard().setValue(QStringLiteral("fl_user_type"), 2);
    EXPECT_TRUE(FirstLaunchRetention::isWithinFirstLaunch24Hours(kFirstLaunch.addSecs(kHour)));
    EXPECT_FALSE(FirstLaunchRetention::isNewUser(kFirstLaunch.addSecs(kHour)));
}

TEST_F(FirstLaunchRetentionTest, DateSurvivesTheSettingsFile)
{
    installAt(kFirstLaunch);
    UserDefaults::setStorageDirectory(m_settings.path()); // reopens the file
    ASSERT_TRUE(FirstLaunchRetention::firstLaunchDate().has_value());
    EXPECT_EQ(FirstLaunchRetention::firstLaunchDate()->toSecsSinceEpoch(), kFirstLaunch.toSecsSinceEpoch());
    EXPECT_EQ(FirstLaunchRetention::userType(), 1);
}

// The shell's real services hand the launch and attribution calls to the analytics code.
TEST_F(FirstLaunchRetentionTest, ShellServicesReachRetentionAndTheAnalyticsLibrary)
{
    ShellServices services;
    // This call takes no time, so the date stored is the current one, and isNewUser without an
    // argument is asked moments later, well inside the first day.
    services.handleAppLaunchWithFirstInstall(true);
    EXPECT_EQ(retentionLabels(), QList<QStringList>({{"New_Start", "D1"}}));
    EXPECT_TRUE(FirstLaunchRetention::isNewUser());

    services.setCrossEndId(QStringLiteral("ad-123"));
    services.setSourceType(0);
    EXPECT_EQ(VyGALogManager::shared().crossEndId(), QStringLiteral("ad-123"));
    EXPECT_EQ(VyGALogManager::shared().sourceType(), 0);
    // SetUp empties the recorded events but does not touch these two values, so they are put back
    // by hand for the tests that follow in the same process.
    VyGALogManager::shared().setCrossEndId(QString());
    VyGALogManager::shared().setSourceType(-1);
}

} // namespace
