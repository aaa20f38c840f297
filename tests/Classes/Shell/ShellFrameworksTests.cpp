/*
 * Runs the real first-launch marker and the real advertising id fetch, the latter against a fake
 * local HTTP server. Both keep state beyond one test, the marker in the user defaults and the
 * address in a shared fetcher, so each test sets what it depends on first.
 */
#include <QeAdvertiseTracking/BuyVidFetcher.h>
#include <ZoDuzeDod/Helper.h>

#include <gtest/gtest.h>

#include "../../fakes/FakeHttpServer.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <optional>

namespace {

TEST(HelperTest, FirstLaunchIsReportedOnceThenRemembered)
{
    // The marker may remain from an earlier run, and then the first call would already report
    // false.
    UserDefaults::standard().removeObject(Helper::firstLaunchMarkerKey());
    // Starts empty, so a block that was not called differs from one called with false.
    std::optional<bool> first;
    Helper::firstLaunchApp(false, [&](bool value) { first = value; });
    EXPECT_EQ(first, true);
    Helper::firstLaunchApp(false, [&](bool value) { first = value; });
    EXPECT_EQ(first, false);
}

struct AdidCase {
    const char* name;
    int status;
    const char* body;
    const char* expected;
};

class AdidTest : public ::testing::TestWithParam<AdidCase> {};

TEST_P(AdidTest, AnswerIsReadStrictly)
{
    const AdidCase& c = GetParam();
    FakeHttp::Server server([&](const FakeHttp::Request&) { return FakeHttp::Response{c.status, c.body}; });
    BuyVidFetcher& fetcher = BuyVidFetcher::shared();
    fetcher.setPackageNames({QStringLiteral("zorvik-file-repair-mac")});
    // The address ends in a slash, yet the path asked below must be /adid with a single one.
    fetcher.setServerAddress(server.baseURL() + QStringLiteral("/"));
    std::optional<QString> adid;
    fetcher.fetchAdid([&](const QString& value) { adid = value; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return adid.has_value(); }, 20000));
    // A refused answer still calls back, with empty text.
    EXPECT_EQ(*adid, QString::fromLatin1(c.expected));
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests().first().method, QByteArray("GET"));
    EXPECT_EQ(server.requests().first().path, QStringLiteral("/adid"));
}

// The serverError case carries the same good body as ok, so only its status 500 can make it fail.
INSTANTIATE_TEST_SUITE_P(Answers, AdidTest,
                         ::testing::Values(AdidCase{"ok", 200, R"({"adid":"ad-1"})", "ad-1"},
                                           AdidCase{"numberNotText", 200, R"({"adid":5})", ""},
                                           AdidCase{"notJson", 200, "adid", ""},
                                           AdidCase{"serverError", 500, R"({"adid":"ad-1"})", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AdidTest, WithoutAServerNothingIsSent)
{
    BuyVidFetcher& fetcher = BuyVidFetcher::shared();
    for (const char* address : {"", "file:///etc", "ftp://example.invalid"}) {
        fetcher.setServerAddress(QString::fromLatin1(address));
        std::optional<QString> adid;
        fetcher.fetchAdid([&](const QString& value) { adid = value; });
        // The callback must come even though no request can be made to a file or ftp address.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return adid.has_value(); }));
        EXPECT_TRUE(adid->isEmpty()) << address;
    }
}

} // namespace
