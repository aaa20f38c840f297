/*
 * Checks the analytics events and the dimension string that GABuriedManager produces, by letting
 * it report to the shared VyGALogManager and reading the recorded events back. Both are shared
 * objects that outlive a single test, so the fixture first resets navigation state, page types,
 * recorded events and the settings directory. A test then sets the state it needs, calls the
 * reporting methods, takes one copy of the events and compares them by index, which makes the
 * order of calls part of the expectation. The mapping from site tag to brand needs none of that
 * state and runs as a separate parameterized suite.
 */
#include "Manager/GA/GABuriedManager.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QScreen>
#include <QWidget>
#include <QTemporaryDir>

#include <QeDataAnalysis/VyGALogManager.h>

#include "Manager/GA/FirstLaunchRetention.h"
#include "Manager/RegisterManager/RegisterManager.h"
#include "UserDefaults.h"
#include "Utilities/Utilities.h"
#include "CustomUI/View/NavigationItemView.h"

namespace {

// "Linux_<ID>_<VERSION_ID>" of the distribution's os-release, read here on its own.
QString expectedSystemName()
{
    // Both parts start as "unknown", so an unreadable file or a missing key still yields a
    // complete name, for example Linux_unknown_unknown.
    QString id = QStringLiteral("unknown"), version = QStringLiteral("unknown");
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile file(QString::fromLatin1(path));
        // The second path is tried only when the first cannot be opened.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QString text = QString::fromUtf8(line).trimmed();
            // Cuts the key off the front and drops the double quotes, so VERSION_ID="22.04"
            // becomes 22.04. The captured text is the current line, and the result is returned by
            // value.
            auto value = [&](const QString& key) { return text.mid(key.size()).remove(QLatin1Char('"')); };
            // The key must stand at the start of the line, which keeps VERSION_ID= out of this
            // branch although it contains ID=.
            if (text.startsWith(QStringLiteral("ID=")))
                id = value(QStringLiteral("ID="));
            else if (text.startsWith(QStringLiteral("VERSION_ID=")))
                version = value(QStringLiteral("VERSION_ID="));
        }
        // Reached once a file has been read, even if it lacked a key: the two files are not
        // merged.
        break;
    }
    return QStringLiteral("Linux_%1_%2").arg(id, version);
}

class GABuriedManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Stored settings go to a directory that is new for each test, so values left by an
        // earlier test or by the user's own settings cannot change the outcome.
        UserDefaults::setStorageDirectory(settings.path());
        VyGALogManager::shared().clearRecordedEvents();
        // Zero for navigation and page types is the starting point that the tests below rely on;
        // they set only what differs from it.
        NavigationItemView::setCurrentFunction(0);
        NavigationItemView::setCurrentNavigationType(0);
        NavigationItemView::setActionNameType(0);
        Utilities::setIsEntryAIExpandPhoto(0);
        Utilities::setImagePageType(0);
        Utilities::setVideoPageType(0);
    }
    // Returns a copy, so call it after the last report of interest; later reports do not appear in
    // it.
    QList<VyGALogEvent> events() const { return VyGALogManager::shared().recordedEvents(); }
    QTemporaryDir settings;
};

TEST_F(GABuriedManagerTest, StartsWithEmptyErrorCodes)
{
    EXPECT_TRUE(GABuriedManager::defaultManager().repairErrorCode().isEmpty());
    // isEmpty() is also true for a null QString, so this separate check is what requires an empty
    // but non-null text.
    EXPECT_FALSE(GABuriedManager::defaultManager().repairErrorCode().isNull());
    EXPECT_TRUE(GABuriedManager::defaultManager().proRepairErrorCode().isEmpty());
}

TEST_F(GABuriedManagerTest, TriggerRepairIsFramedUnderTheCurrentPageName)
{
    NavigationItemView::setCurrentFunction(6);
    GABuriedManager::defaultManager().triggerRepairGA({"pdf", "Quick"});
    const auto recorded = events();
    // A fatal check, because the loop below indexes three entries. One trigger call gives three:
    // the start frame, the event itself and the end frame, all with the same name, category and
    // labels.
    ASSERT_EQ(recorded.size(), 3);
    const QStringList actions = {"CoreFuncStart", "Trigger_Repair", "CoreFuncEnd"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(recorded[i].kind, VyGALogEvent::Kind::CoreFunc);
        EXPECT_EQ(recorded[i].eventType, QStringLiteral("CoreFuncEvent"));
        EXPECT_EQ(recorded[i].name, QStringLiteral("DocumentRepair"));
        EXPECT_EQ(recorded[i].category, QStringLiteral("Repairing"));
        EXPECT_EQ(recorded[i].action, actions[i]);
        EXPECT_EQ(recorded[i].step, 0);
        EXPECT_EQ(recorded[i].labels, QStringList({"pdf", "Quick"}));
    }
}

TEST_F(GABuriedManagerTest, RepairLoopEventsUseTheToolName)
{
    NavigationItemView::setCurrentFunction(1);
    Utilities::setIsEntryAIExpandPhoto(1); // the page name would say AIexpand; the tool name does not
    auto& ga = GABuriedManager::defaultManager();
    ga.startRepairAllFileGa({"3"});
    ga.startRepairFileGa({"jpg"});
    ga.repairFileResultGa({"Success"});
    ga.repairAllFileResultGa({"1", "2"});
    ga.repairedGA({"Fail"});
    const auto recorded = events();
    // Five calls give seven records: the first four write one each, and repairedGA writes its own
    // between two frame records, so 4 + 3 = 7 and its result sits at index 5.
    ASSERT_EQ(recorded.size(), 7);
    EXPECT_EQ(recorded[0].action, QStringLiteral("Trigger_ALL_Repair"));
    EXPECT_EQ(recorded[1].action, QStringLiteral("Trigger_Repair"));
    EXPECT_EQ(recorded[2].action, QStringLiteral("Result_Repair"));
    EXPECT_EQ(recorded[3].action, QStringLiteral("Result_ALL_Repair"));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(recorded[i].category, QStringLiteral("RepairFile"));
        EXPECT_EQ(recorded[i].name, QStringLiteral("PhotoRepair"));
    }
    EXPECT_EQ(recorded[5].category, QStringLiteral("Repaired"));
    EXPECT_EQ(recorded[5].action, QStringLiteral("Result_Repair"));
    // The same state gives two names: the tool name above ignores the AI expand flag, while
    // repairedGA uses the page name, which follows it.
    EXPECT_EQ(recorded[5].name, QStringLiteral("AIexpand"));
}

TEST_F(GABuriedManagerTest, PageNamesFollowNavigationState)
{
    auto& ga = GABuriedManager::defaultManager();
    NavigationItemView::setCurrentFunction(8);
    EXPECT_EQ(ga.coreFuncName(), QStringLiteral("AudioRepair"));
    EXPECT_EQ(ga.repairCoreFuncName(), QStringLiteral("AudioRepair"));
    EXPECT_EQ(ga.coreFuncNameFeedBack(), QStringLiteral("RepairHome"));
    NavigationItemView::setCurrentNavigationType(1);
    EXPECT_EQ(ga.coreFuncNameFeedBack(), QStringLiteral("EnhanceHome"));
    // Function 8 is still set, yet navigation type 2 takes precedence and turns both names into
    // "Other".
    NavigationItemView::setCurrentNavigationType(2);
    EXPECT_EQ(ga.coreFuncName(), QStringLiteral("Other"));
    EXPECT_EQ(ga.coreFuncNameFeedBack(), QStringLiteral("Other"));

    NavigationItemView::setCurrentNavigationType(0);
    NavigationItemView::setCurrentFunction(1);
    // For function 1 the image page type picks the feedback name. The next step depends on this
    // one, since an unknown type returns the name stored here.
    Utilities::setImagePageType(2);
    EXPECT_EQ(ga.coreFuncNameFeedBack(), QStringLiteral("PhotoColorize"));
    Utilities::setImagePageType(3); // unknown page type: the name stored last
    EXPECT_EQ(ga.coreFuncNameFeedBack(), QStringLiteral("PhotoColorize"));
    // The image page type is still 3 here, but function 0 looks at the video page type instead.
    NavigationItemView::setCurrentFunction(0);
    Utilities::setVideoPageType(1);
    EXPECT_EQ(ga.coreFuncNameFeedBack(), QStringLiteral("VideoEnhance"));

    NavigationItemView::setActionNameType(1);
    EXPECT_EQ(ga.coreFuncNameOther(), QStringLiteral("Titlebar"));
    NavigationItemView::setActionNameType(0);
    EXPECT_EQ(ga.coreFuncNameOther(), QStringLiteral("Menu"));
}

TEST_F(GABuriedManagerTest, HomeClicksAndCountedEvents)
{
    auto& ga = GABuriedManager::defaultManager();
    ga.homeClickAudioGa();
    ga.repairHistoryClickGa();
    ga.functionSelectedGA(4);
    ga.functionSelectedGA(4);
    // Selections are counted per function: the two calls with 4 are labelled 1 and 2, and this
    // first call with 9 starts again at 1.
    ga.functionSelectedGA(9);
    const auto recorded = events();
    ASSERT_EQ(recorded.size(), 5);
    EXPECT_EQ(recorded[0].eventType, QStringLiteral("event"));
    EXPECT_EQ(recorded[0].name, QStringLiteral("Repair"));
    EXPECT_EQ(recorded[0].category, QStringLiteral("Home"));
    EXPECT_EQ(recorded[0].action, QStringLiteral("Click_Audio"));
    // The labels are an optional list; a home click leaves it unset, which differs from an empty
    // list.
    EXPECT_FALSE(recorded[0].labels.has_value());
    EXPECT_EQ(recorded[1].eventType, QStringLiteral("CoreFuncEvent"));
    EXPECT_TRUE(recorded[1].name.isEmpty());
    EXPECT_EQ(recorded[1].action, QStringLiteral("Click_HistoryRepair"));
    EXPECT_EQ(recorded[2].kind, VyGALogEvent::Kind::Plain);
    EXPECT_EQ(recorded[2].category, QStringLiteral("PhotoEnhancer"));
    EXPECT_EQ(recorded[2].action, QStringLiteral("PhotoEnh"));
    EXPECT_EQ(recorded[2].label, QStringLiteral("1"));
    EXPECT_EQ(recorded[3].label, QStringLiteral("2"));
    // Function 9 has no category, but its selection is still recorded and counted.
    EXPECT_TRUE(recorded[4].category.isEmpty());
    EXPECT_EQ(recorded[4].label, QStringLiteral("1"));
}

TEST_F(GABuriedManagerTest, ModelDownloadLabel)
{
    auto& ga = GABuriedManager::defaultManager();
    NavigationItemView::setCurrentFunction(1);
    // The start time is now, so the elapsed seconds in the label are 0, or 1 if the clock passes a
    // second boundary before the report. That is why two labels are accepted below.
    ga.setAIModelStartDownloadTime(double(QDateTime::currentSecsSinceEpoch()));
    ga.AIModelDownloadGA(4, 1, 0);
    ga.AIModelDownloadGA(2, 3, -10101);
    const auto recorded = events();
    ASSERT_EQ(recorded.size(), 2);
    EXPECT_EQ(recorded[0].category, QStringLiteral("EnhancerDownload"));
    EXPECT_EQ(recorded[0].action, QStringLiteral("ImageDownLoad"));
    EXPECT_TRUE(recorded[0].label == "1_1_0_1" || recorded[0].label == "1_1_1_1") << recorded[0].label.toStdString();
    // The elapsed seconds in the middle are left open; only the start and the end, which carries
    // the error code, are compared.
    EXPECT_TRUE(recorded[1].label.startsWith("2_3_"));
    EXPECT_TRUE(recorded[1].label.endsWith("_3_-10101"));
}

TEST_F(GABuriedManagerTest, SetUpRunsOnceAndStartReportsSystem)
{
    auto& ga = GABuriedManager::defaultManager();
    ga.initApplicationGALog();
    // Serves as a marker: if the second call set things up again, it would overwrite this name.
    VyGALogManager::shared().setProductName(QStringLiteral("changed"));
    ga.initApplicationGALog(); // a second call does nothing
    EXPECT_EQ(VyGALogManager::shared().productName(), QStringLiteral("changed"));
    // The screen is the one the main window is on, measured in device pixels.
    QWidget window;
    window.resize(320, 200);
    window.show();
    Utilities::setMainWindow(&window);
    ga.startGA();
    // The window lives on this function's stack, so the pointer is taken back before it goes out
    // of scope.
    Utilities::setMainWindow(nullptr);
    const auto recorded = events();
    ASSERT_EQ(recorded.size(), 2);
    EXPECT_EQ(recorded[0].category, QStringLiteral("PCInfo"));
    EXPECT_EQ(recorded[0].action, QStringLiteral("SysOS"));
    EXPECT_EQ(recorded[0].label, expectedSystemName());
    EXPECT_EQ(recorded[1].action, QStringLiteral("ScreenDpi"));
    ASSERT_NE(window.screen(), nullptr);
    // Logical size times the pixel ratio gives device pixels: 1280 x 720 at 1.5 is reported as
    // 1920_1080.
    const QSize pixels = window.screen()->size() * window.screen()->devicePixelRatio();
    EXPECT_EQ(recorded[1].label, QStringLiteral("%1_%2").arg(pixels.width()).arg(pixels.height()));
    // The count runs on across tests, so only the difference is compared.
    const int before = VyGALogManager::shared().cancelCount();
    ga.cancelAll();
    EXPECT_EQ(VyGALogManager::shared().cancelCount(), before + 1);
}

} // namespace

namespace {

TEST_F(GABuriedManagerTest, UpdateDimensionHandsOverFourteenFieldsInOrder)
{
    auto& ga = GABuriedManager::defaultManager();
    ga.updateDimension();
    const QString dimension = VyGALogManager::shared().gaDimension();
    ASSERT_TRUE(dimension.startsWith(QStringLiteral("&cd1=")));
    // Dropping the leading "&" avoids an empty first field, so index i holds dimension i + 1.
    const QStringList fields = dimension.mid(1).split(QLatin1Char('&'));
    ASSERT_EQ(fields.size(), 14) << dimension.toStdString();
    for (int i = 0; i < 14; ++i)
        EXPECT_TRUE(fields[i].startsWith(QStringLiteral("cd%1=").arg(i + 1))) << fields[i].toStdString();
    // The build's information dictionary: version "1", site tag "Zorvik", language "en".
    EXPECT_EQ(fields[0], QStringLiteral("cd1=1"));
    EXPECT_EQ(fields[1], QStringLiteral("cd2=Zorvik"));
    EXPECT_EQ(fields[2], QStringLiteral("cd3=en"));
    EXPECT_EQ(fields[3], QStringLiteral("cd4=Registered"));
    EXPECT_EQ(fields[7], QStringLiteral("cd8=Linux"));
    // "cd10=" is five characters long, and mid(5) leaves the value. It carries no "Linux_" prefix,
    // which is added here for the comparison.
    EXPECT_EQ(QStringLiteral("Linux_") + fields[9].mid(5), expectedSystemName());
    EXPECT_TRUE(fields[10].endsWith(QStringLiteral("GB")));
    EXPECT_EQ(fields[11], QStringLiteral("cd12=Integrated GPU"));
    // toInt() gives 0 for text that is not a number, so this also checks that the field is
    // numeric.
    EXPECT_GT(fields[12].mid(5).toInt(), 0);
    // Nothing stored yet: not a new user.
    EXPECT_EQ(fields[13], QStringLiteral("cd14=Old_Start"));
    // Updating the dimension also passes the registered email on to the log manager.
    EXPECT_EQ(VyGALogManager::shared().email(), RegisterManager::defaultManager().registeredEmail());
}

TEST_F(GABuriedManagerTest, DimensionFollowsTheFirstLaunchState)
{
    FirstLaunchRetention::handleAppLaunchWithFirstInstall(true);
    EXPECT_TRUE(GABuriedManager::defaultManager().gaDimension().endsWith(QStringLiteral("&cd14=New_Start")));
    // Overwrites the stored user type directly. The next call shows the change because
    // gaDimension() reflects the state at the time of the call.
    UserDefaults::standard().setValue(QStringLiteral("fl_user_type"), 2);
    EXPECT_TRUE(GABuriedManager::defaultManager().gaDimension().endsWith(QStringLiteral("&cd14=Old_Start")));
}

struct BrandCase
{
    const char* tag;
    const char* brand; // nullptr: no brand
};

// Adds nothing to the base class; TEST_P needs a class of its own to name the suite.
class BrandTest : public ::testing::TestWithParam<BrandCase>
{
};

TEST_P(BrandTest, ExactSiteTagPicksTheBrand)
{
    // Null, not merely empty, means that there is no brand. The rows include tags that begin with
    // another row's tag and one that differs only in case, so a prefix match or a match ignoring
    // case would fail.
    const QString brand = GABuriedManager::brandForSiteTag(QLatin1String(GetParam().tag));
    if (GetParam().brand)
        EXPECT_EQ(brand, QLatin1String(GetParam().brand));
    else
        EXPECT_TRUE(brand.isNull()) << brand.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Tags, BrandTest,
                         ::testing::Values(BrandCase{"Zorvik", "Zorvik"}, BrandCase{"ZorvikNet", "ZorvikNet"},
                                           BrandCase{"ZorvikNetBing", "ZorvikNetBing"}, BrandCase{"KWT", "Brellwick"},
                                           BrandCase{"KWTSoftware", "KWTSoftware"},
                                           BrandCase{"Zorvik_AppStore", "AppStore"}, BrandCase{"Unknown", nullptr},
                                           BrandCase{"zorvik", nullptr}, BrandCase{"", nullptr}),
                         [](const ::testing::TestParamInfo<BrandCase>& info) {
                             // GoogleTest needs unique, non-empty names made of letters, digits
                             // and underscores. The index makes them unique, as in KWT_3, and the
                             // empty tag gets a word of its own.
                             const std::string tag = info.param.tag;
                             return tag.empty() ? std::string("empty") : tag + "_" + std::to_string(info.index);
                         });

TEST_F(GABuriedManagerTest, RetentionEventIsACoreReport)
{
    GABuriedManager::defaultManager().userRetentionGa({"Old_Start", "D3"});
    const auto recorded = events();
    // A single record: retention is reported without the start and end frames that a repair
    // trigger gets.
    ASSERT_EQ(recorded.size(), 1);
    EXPECT_EQ(recorded[0].eventType, QStringLiteral("CoreFuncEvent"));
    EXPECT_EQ(recorded[0].name, QStringLiteral("Retention"));
    EXPECT_EQ(recorded[0].category, QStringLiteral("Global"));
    EXPECT_EQ(recorded[0].action, QStringLiteral("Launch"));
    EXPECT_EQ(recorded[0].labels, QStringList({"Old_Start", "D3"}));
}

} // namespace
