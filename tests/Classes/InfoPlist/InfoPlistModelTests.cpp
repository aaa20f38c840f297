/*
 * Checks the links, raw strings, version and main pid that are read from an Info.json dictionary.
 * Most tests write their own dictionary into a temporary bundle through writeInfo, which then
 * points Bundle at it so that the new values are loaded. The bundle root and the version cache
 * belong to the whole process, so TearDown restores the build's root and clears the cache. The
 * last test has no fixture and reads the build's own dictionary, which works only because of that
 * restoring.
 */
#include "TestPaths.h"
#include "Utilities/InfoPlistModel.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Bundle.h"
#include "Utilities/Utilities.h"

namespace {

// A bundle of our own with the given Info.json body (the text between the braces).
class InfoBundleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(QDir().mkpath(m_root.path() + "/share/mendquill"));
        // A version kept from an earlier test would otherwise hide the one this test writes.
        InfoPlistModel::resetVersionCacheForTesting();
    }
    void TearDown() override
    {
        // The root goes back to the build before m_root is destroyed and its directory removed, so
        // later tests do not read from a path that is gone.
        Bundle::setRootDirectory(QString::fromUtf8(mqBuildRoot()));
        InfoPlistModel::resetVersionCacheForTesting();
    }

    // Takes the JSON members without the outer braces. It may be called several times in a test:
    // each call truncates the file, so nothing of the previous dictionary remains.
    void writeInfo(const QByteArray& members)
    {
        QFile file(m_root.path() + "/share/mendquill/Info.json");
        // ASSERT returns from this helper only. If the open fails, the calling test is marked as
        // failed but goes on with the old root.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("{" + members + "}");
        // The file must be closed before the root is set, or the reload could read it before the
        // buffered bytes reach the disk.
        file.close();
        Bundle::setRootDirectory(m_root.path()); // reloads the dictionary
    }

    QTemporaryDir m_root;
};

struct LinkCase {
    const char* name;
    // The text goes into the file as it stands, so the quotes matter: 1 is a JSON number, while
    // "1" with its quotes is a string.
    const char* linkHasVersion; // JSON text of the member's value; nullptr: absent
    bool versioned;
};

class LinkHasVersionTest : public InfoBundleTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkHasVersionTest, OnlyTheStringOneAddsTheVersionAfterTheQuery)
{
    // Every link here already has a query, so the version can be joined with an ampersand. The
    // different hosts, paths and queries make a getter that reads the wrong key fail.
    QByteArray members = R"("CFBundleShortVersionString": "1.2.0",
        "GuideURL": "https://help.example.invalid/guide?from=app",
        "AboutHomeURL": "https://www.example.invalid/?a=1",
        "SupportURL": "https://help.example.invalid/support?from=app",
        "PrivacyURL": "https://www.example.invalid/privacy?x=y",
        "UserURL": "https://www.example.invalid/user?x=y",
        "TermsURL": "https://www.example.invalid/terms?x=y",
        "AccountGuideURL": "https://www.example.invalid/account?x=y",
        "FacebookURL": "https://facebook.example.invalid/page?x=y")";
    // The added text starts with a comma because it follows the last link. A null pointer leaves
    // the member out altogether, which is a different case from a false value.
    if (GetParam().linkHasVersion)
        members += QByteArray(R"(, "LinkHasVersion": )") + GetParam().linkHasVersion;
    writeInfo(members);

    const QString suffix = GetParam().versioned ? "&v=1.2.0" : "";
    EXPECT_EQ(InfoPlistModel::guideURL().toString(), "https://help.example.invalid/guide?from=app" + suffix);
    EXPECT_EQ(InfoPlistModel::AboutHomeURL().toString(), "https://www.example.invalid/?a=1" + suffix);
    EXPECT_EQ(InfoPlistModel::supportURL().toString(), "https://help.example.invalid/support?from=app" + suffix);
    EXPECT_EQ(InfoPlistModel::PrivacyURL().toString(), "https://www.example.invalid/privacy?x=y" + suffix);
    EXPECT_EQ(InfoPlistModel::UserURL().toString(), "https://www.example.invalid/user?x=y" + suffix);
    EXPECT_EQ(InfoPlistModel::TermsURL().toString(), "https://www.example.invalid/terms?x=y" + suffix);
    EXPECT_EQ(InfoPlistModel::AccountGuideURL().toString(), "https://www.example.invalid/account?x=y" + suffix);
    EXPECT_EQ(InfoPlistModel::facebookURL().toString(), "https://facebook.example.invalid/page?x=y" + suffix);
}

INSTANTIATE_TEST_SUITE_P(Values, LinkHasVersionTest,
                         ::testing::Values(LinkCase{"absent", nullptr, false}, LinkCase{"number1", "1", false},
                                           LinkCase{"booleanTrue", "true", false},
                                           LinkCase{"string0", R"("0")", false},
                                           LinkCase{"string1", R"("1")", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InfoBundleTest, MissingOrNonStringLinkGivesNoUrlWhateverLinkHasVersionSays)
{
    // GuideURL is a number, PrivacyURL is absent and SupportURL is an empty string. LinkHasVersion
    // is on, so this also shows that a bare "&v=1.2.0" is not made into a link.
    writeInfo(R"("CFBundleShortVersionString": "1.2.0", "LinkHasVersion": "1", "GuideURL": 5,
                 "SupportURL": "", "AboutHomeDisplayURL": "www.example.invalid")");
    EXPECT_TRUE(InfoPlistModel::guideURL().isEmpty());
    EXPECT_TRUE(InfoPlistModel::PrivacyURL().isEmpty());
    EXPECT_TRUE(InfoPlistModel::supportURL().isEmpty());
    EXPECT_EQ(InfoPlistModel::aboutHomeDisplayURL(), "www.example.invalid");
}

TEST_F(InfoBundleTest, RawValuesAreStringsOrNothing)
{
    writeInfo(R"("SiteTag": "KWTSoftware", "pid": 42, "lang": "ja")");
    EXPECT_EQ(InfoPlistModel::siteTag(), "KWTSoftware");
    EXPECT_TRUE(InfoPlistModel::isRegionalSiteTag());
    // isNull is stricter than isEmpty: it tells a value that is not there from an empty string, so
    // returning "" would fail.
    EXPECT_TRUE(InfoPlistModel::pid().isNull()) << "a number is not the string it would print as";
    EXPECT_EQ(InfoPlistModel::languageCode(), "ja");
}

// The cache keeps only a version that was found. The first read finds none and keeps nothing, so
// 2.0 is picked up from the next dictionary; from then on 3.0 is ignored until the cache is reset.
TEST_F(InfoBundleTest, VersionIsKeptOnceReadButAMissingOneIsReadAgain)
{
    writeInfo(R"("pid": "1")");
    EXPECT_TRUE(InfoPlistModel::version().isEmpty());
    writeInfo(R"("CFBundleShortVersionString": "2.0")");
    EXPECT_EQ(InfoPlistModel::version(), "2.0");
    writeInfo(R"("CFBundleShortVersionString": "3.0")");
    EXPECT_EQ(InfoPlistModel::version(), "2.0");
}

struct MainPidCase {
    const char* name;
    const char* tag;
    const char* expected; // nullptr: none
};

class MainPidTest : public InfoBundleTest, public ::testing::WithParamInterface<MainPidCase> {};

TEST_P(MainPidTest, LooksUpTheSiteTagInTheTable)
{
    // The tag under test is spliced in as a JSON string. Other has a valid entry in the table and
    // still must give none, so having an entry is not enough: the tag itself must be one the
    // lookup accepts, in the exact case.
    writeInfo(QByteArray(R"("SiteTag": ")") + GetParam().tag + R"(", "mainPid": {"Zorvik": "101", "ZorvikNet": "102",
        "ZorvikNetBing": "103", "KWT": "104", "KWTSoftware": "105", "Other": "106", "Bad": "12a"})");
    const QString pid = Utilities::mainPid();
    if (GetParam().expected)
        EXPECT_EQ(pid, GetParam().expected);
    else
        EXPECT_TRUE(pid.isNull()) << pid.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Tags, MainPidTest,
                         ::testing::Values(MainPidCase{"Zorvik", "Zorvik", "101"},
                                           MainPidCase{"ZorvikNet", "ZorvikNet", "102"},
                                           MainPidCase{"ZorvikNetBing", "ZorvikNetBing", "103"},
                                           MainPidCase{"KWT", "KWT", "104"},
                                           MainPidCase{"KWTSoftware", "KWTSoftware", "105"},
                                           MainPidCase{"unlistedTagWithAnEntry", "Other", nullptr},
                                           MainPidCase{"lowerCase", "kwt", nullptr},
                                           MainPidCase{"empty", "", nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InfoBundleTest, MainPidEntryThatIsNotDecimalTextIsNone)
{
    // Three ways to have no usable entry: the number 104 in place of a string, the text "1x" with
    // a letter in it, and a table that is an array. The valid-looking shape of one entry does not
    // help another, since only the entry of the current tag counts.
    writeInfo(R"("SiteTag": "KWT", "mainPid": {"KWT": 104, "Zorvik": "1x"})");
    EXPECT_TRUE(Utilities::mainPid().isNull());
    writeInfo(R"("SiteTag": "Zorvik", "mainPid": {"KWT": 104, "Zorvik": "1x"})");
    EXPECT_TRUE(Utilities::mainPid().isNull());
    writeInfo(R"("SiteTag": "Zorvik", "mainPid": ["1001"])");
    EXPECT_TRUE(Utilities::mainPid().isNull());
}

TEST(ShippedInfo, LinksArePlaceholdersWithAQuery)
{
    // The shipped dictionary points nowhere real until a build configures its servers.
    for (const QUrl& url : {InfoPlistModel::guideURL(), InfoPlistModel::supportURL(), InfoPlistModel::AboutHomeURL()}) {
        // A link that was not found would have an empty scheme and fail here, so the loop also
        // proves that the three links are present.
        EXPECT_EQ(url.scheme(), "https");
        EXPECT_TRUE(url.host().endsWith(".invalid")) << url.toString().toStdString();
        EXPECT_TRUE(url.hasQuery());
    }
    EXPECT_FALSE(Utilities::mainPid().isEmpty());
}

} // namespace
