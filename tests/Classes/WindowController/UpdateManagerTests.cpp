/*
 * Checks that the site tag in the bundle's Info.json decides which of three update servers is
 * asked and how the framework's shared settings are filled. The fixture starts three fake servers,
 * writes their addresses and the tag into a temporary bundle, and only then points Bundle at it
 * and resets the shared settings. The test starts a check, waits for its result and counts the
 * requests at each server.
 */
#include "Manager/UpdateManager.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include <Renovo/VyTConfigManager.h>
#include <Renovo/VyTUpdateManager.h>

#include "../../fakes/FakeHttpServer.h"
#include "Bundle.h"
#include "TestSupport.h"
#include "Utilities/InfoPlistModel.h"

namespace {

struct SiteCase {
    const char* name;
    const char* siteTag;
    int server; // 0 maker's, 1 regional brand's, 2 the framework's own
    bool regional;
};

class UpdateSiteTest : public ::testing::TestWithParam<SiteCase> {
protected:
    void SetUp() override
    {
        for (auto& s : m_servers) {
            ASSERT_TRUE(s.isListening());
            // Each server offers 1.0.0, the bundle's own version, so the check ends as up to date
            // whichever is asked and the request counts alone tell them apart.
            s.setHandler([](const FakeHttp::Request&) {
                return FakeHttp::Response{200, R"({"version": "1.0.0", "url": "https://d.example.com/x", "notes": ""})"};
            });
        }
        ASSERT_TRUE(m_root.isValid());
        QDir().mkpath(m_root.path() + "/share/mendquill");
        QFile f(m_root.path() + "/share/mendquill/Info.json");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One arg() call with all four values fills the markers in a single pass, so a percent
        // sign inside a value is not taken for a marker.
        f.write(QStringLiteral(R"({"SiteTag": "%1", "pid": "1001", "CFBundleShortVersionString": "1.0.0",
            "MakerUpdateServerURL": "%2", "RegionalUpdateServerURL": "%3", "UpdateServerURL": "%4"})")
                    .arg(QString::fromUtf8(GetParam().siteTag), m_servers[0].baseURL(), m_servers[1].baseURL(),
                         m_servers[2].baseURL())
                    .toUtf8());
        // Closing flushes the text, so Bundle finds the complete file.
        f.close();
        Bundle::setRootDirectory(m_root.path());
        VyTConfigManager::shared().resetForTesting();
    }
    void TearDown() override
    {
        Bundle::setRootDirectory(QString::fromUtf8(mqBuildRoot()));
        VyTConfigManager::shared().resetForTesting();
    }

    FakeHttp::Server m_servers[3];
    QTemporaryDir m_root;
};

TEST_P(UpdateSiteTest, CheckReachesTheServerItsSiteTagSelects)
{
    UpdateManager manager;
    EXPECT_EQ(manager.update(), nullptr);
    manager.startCheckUpdate(true);
    ASSERT_NE(manager.update(), nullptr);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return manager.update()->result() != VyTUpdateManager::Result::Pending; }));
    EXPECT_EQ(manager.update()->result(), VyTUpdateManager::Result::UpToDate);
    // For server 1 the counts must be 0, 1, 0, which also catches a second request sent elsewhere.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m_servers[i].requestCount(), i == GetParam().server ? 1 : 0) << "server " << i;
    EXPECT_EQ(VyTConfigManager::shared().isBrellwick(), GetParam().regional);
    EXPECT_EQ(VyTConfigManager::shared().buttonCornerRadius(), 6.0);
    EXPECT_EQ(VyTConfigManager::shared().rightButtonColors().value(0).color(), QColor(48, 133, 255));

    // Every check replaces the framework's manager of the previous one.
    QPointer<VyTUpdateManager> first = manager.update();
    manager.startCheckUpdate(true);
    // A QPointer turns null when its object is destroyed, so the old manager is really deleted by
    // the time the call returns, not just dropped.
    EXPECT_TRUE(first.isNull());
    ASSERT_NE(manager.update(), nullptr);
}

// KWTNet begins like KWT yet goes to the framework's own server: the whole tag counts, not its
// beginning.
INSTANTIATE_TEST_SUITE_P(SiteTags, UpdateSiteTest,
                         ::testing::Values(SiteCase{"KWT", "KWT", 0, true},
                                           SiteCase{"KWTSoftware", "KWTSoftware", 1, true},
                                           SiteCase{"Zorvik", "Zorvik", 2, false},
                                           SiteCase{"KWTNet", "KWTNet", 2, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
