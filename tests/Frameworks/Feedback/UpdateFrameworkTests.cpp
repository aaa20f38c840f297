/*
 * Runs the update check against a fake HTTP server, from comparing version strings to the request,
 * the parsing of the reply and the window that may follow. The fixture points the shared
 * configuration at that server and records URLs instead of opening them. A test sets a reply,
 * starts a check, waits until the result leaves Pending and then looks at the result, the window
 * and the requests received. Configuration and open handler are shared by the whole process, so
 * SetUp must fill them before a manager starts a check and TearDown must reset them.
 */
#include <Renovo/VyTConfigManager.h>
#include <Renovo/VyTUpdateManager.h>
#include <Renovo/VyTUpdateWindow.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <ZuDizudor/VyTButton.h>

#include "../../fakes/FakeHttpServer.h"
#include "TestSupport.h"
#include "Workspace.h"

#include <optional>

namespace {

struct VersionCase {
    const char* name;
    const char* a;
    const char* b;
    // The sign of a compared with b, or nullopt when the two cannot be compared.
    std::optional<int> expected;
};

class VersionCompareTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionCompareTest, ComparesNumericallyPartByPart)
{
    EXPECT_EQ(VyTUpdateManager::compareVersions(GetParam().a, GetParam().b), GetParam().expected);
    // Swapping the arguments must flip the sign, so 1 becomes -1 and 0 stays 0. A nullopt has no
    // sign to flip, so those rows are checked one way only.
    if (GetParam().expected) {
        EXPECT_EQ(VyTUpdateManager::compareVersions(GetParam().b, GetParam().a), -*GetParam().expected);
    }
}

// Parts compare as numbers, not as text: 1.10 is newer than 1.9 because 10 > 9. A missing part
// counts as 0, so 1.2 equals 1.2.0 while 1.2.1 is newer than 1.2. In the last five rows a letter,
// an empty part, an empty string, a sign or a space gives nullopt rather than a guessed order.
INSTANTIATE_TEST_SUITE_P(
    Versions, VersionCompareTest,
    ::testing::Values(VersionCase{"tenAfterNine", "1.10", "1.9", 1}, VersionCase{"missingPartIsZero", "1.2", "1.2.0", 0},
                      VersionCase{"equal", "2.0.1", "2.0.1", 0}, VersionCase{"patchNewer", "1.2.1", "1.2", 1},
                      VersionCase{"majorWins", "2", "1.99.99", 1}, VersionCase{"leadingZeros", "1.02", "1.2", 0},
                      VersionCase{"letters", "1.2b", "1.2", std::nullopt},
                      VersionCase{"emptyPart", "1..2", "1.2", std::nullopt},
                      VersionCase{"empty", "", "1.0", std::nullopt},
                      VersionCase{"signed", "-1", "1", std::nullopt},
                      VersionCase{"spaces", " 1.2", "1.2", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

class UpdateCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes before the setters so that nothing set by an earlier test carries over
        // into this one.
        VyTConfigManager::shared().resetForTesting();
        VyTConfigManager::shared().setSeverURL(m_server.baseURL());
        VyTConfigManager::shared().setCurrentVersion("1.2.0");
        VyTConfigManager::shared().setProductID("1001");
        // Returning true reports the URL as opened although it is only recorded. The handler
        // captures the fixture, so TearDown has to replace it before the fixture is destroyed.
        Workspace::setOpenHandlerForTesting([this](const QUrl& url) {
            m_opened.append(url);
            return true;
        });
    }
    void TearDown() override
    {
        Workspace::setOpenHandlerForTesting({});
        VyTConfigManager::shared().resetForTesting();
        // topLevelWidgets() returns a list of its own, so closing windows does not disturb the
        // loop.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<VyTUpdateWindow*>(w))
                w->close();
        }
        // Deferred deletes otherwise wait for an event loop. Running them here means a window that
        // deletes itself on closing is gone before the next test looks at the top-level widgets.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void reply(const QByteArray& body, int status = 200)
    {
        // Body and status are captured by value because the server calls the handler after reply()
        // has returned.
        m_server.setHandler([body, status](const FakeHttp::Request&) { return FakeHttp::Response{status, body}; });
    }

    VyTUpdateManager::Result check(VyTUpdateManager& manager, bool automatic)
    {
        manager.startCheckUpdate(automatic);
        // EXPECT is used because ASSERT cannot return from a function with a result. After a
        // timeout the caller gets Pending, which fails its own comparison too.
        EXPECT_TRUE(TestSupport::waitUntil([&] { return manager.result() != VyTUpdateManager::Result::Pending; }));
        return manager.result();
    }

    FakeHttp::Server m_server;
    QList<QUrl> m_opened;
};

TEST_F(UpdateCheckTest, AsksWithProductAndVersionAndANewerReleaseOpensTheWindow)
{
    reply(R"({"version": "1.10.0", "url": "https://download.example.com/Mendquill-1.10.0.tar.gz", "notes": "Faster"})");
    VyTUpdateManager manager;
    // The configured version is 1.2.0 and 10 > 2, so 1.10.0 is newer. This is an automatic check,
    // which shows that a new release opens the window even when the user did not ask.
    EXPECT_EQ(check(manager, true), VyTUpdateManager::Result::NewVersion);
    ASSERT_EQ(m_server.requestCount(), 1);
    const FakeHttp::Request request = m_server.requests().first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/update");
    EXPECT_EQ(request.query.queryItemValue("pid"), "1001");
    EXPECT_EQ(request.query.queryItemValue("version"), "1.2.0");

    VyTUpdateWindow* window = manager.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->offersDownload());
    EXPECT_TRUE(m_opened.isEmpty()) << "nothing opens until the user asks";
    window->downloadButton()->click();
    ASSERT_EQ(m_opened.size(), 1);
    EXPECT_EQ(m_opened.first(), QUrl("https://download.example.com/Mendquill-1.10.0.tar.gz"));
}

struct OutcomeCase {
    const char* name;
    const char* body;
    int status;
    bool automatic;
    VyTUpdateManager::Result result;
    // Whether a window must exist after the check.
    bool window;
};

class UpdateOutcomeTest : public UpdateCheckTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(UpdateOutcomeTest, WindowOnlyForANewReleaseOrWhenTheUserAsked)
{
    reply(GetParam().body, GetParam().status);
    VyTUpdateManager manager;
    EXPECT_EQ(check(manager, GetParam().automatic), GetParam().result);
    EXPECT_EQ(manager.window() != nullptr, GetParam().window);
    if (manager.window()) {
        // No row offers a newer valid release, so a window that does appear only tells the outcome
        // and must not offer a download.
        EXPECT_FALSE(manager.window()->offersDownload());
    }
    EXPECT_TRUE(m_opened.isEmpty());
}

constexpr const char* sameVersion = R"({"version": "1.2", "url": "https://d.example.com/x", "notes": ""})";
constexpr auto Failed = VyTUpdateManager::Result::Failed;
constexpr auto UpToDate = VyTUpdateManager::Result::UpToDate;

// The configured version is 1.2.0, so a reply of 1.2 is equal and 1.1.9 is older; both give
// UpToDate. A status of 500, a body that is not a JSON object, a version that is not a numeric
// string, a plain http URL, a missing member or an extra one all give Failed, even where the
// version is 9.0. The automatic flag then decides the window: these outcomes stay silent in an
// automatic check and are shown in one started by the user.
INSTANTIATE_TEST_SUITE_P(
    Replies, UpdateOutcomeTest,
    ::testing::Values(
        OutcomeCase{"currentAutomaticIsSilent", sameVersion, 200, true, UpToDate, false},
        OutcomeCase{"currentByMenuSaysSo", sameVersion, 200, false, UpToDate, true},
        OutcomeCase{"olderIsCurrent", R"({"version": "1.1.9", "url": "https://d.example.com/x", "notes": ""})", 200,
                    true, UpToDate, false},
        OutcomeCase{"serverErrorAutomaticIsSilent", "{}", 500, true, Failed, false},
        OutcomeCase{"serverErrorByMenuSaysSo", "{}", 500, false, Failed, true},
        OutcomeCase{"notJson", "<html>", 200, true, Failed, false},
        OutcomeCase{"versionNotAString", R"({"version": 2, "url": "https://d.example.com/x", "notes": ""})", 200,
                    true, Failed, false},
        OutcomeCase{"versionNotNumeric", R"({"version": "2.0-beta", "url": "https://d.example.com/x", "notes": ""})",
                    200, true, Failed, false},
        OutcomeCase{"plainHttpDownload", R"({"version": "9.0", "url": "http://d.example.com/x", "notes": ""})", 200,
                    true, Failed, false},
        OutcomeCase{"missingNotes", R"({"version": "9.0", "url": "https://d.example.com/x"})", 200, true, Failed,
                    false},
        OutcomeCase{"extraMember", R"({"version": "9.0", "url": "https://d.example.com/x", "notes": "", "run": "x"})",
                    200, true, Failed, false},
        OutcomeCase{"array", R"(["9.0"])", 200, true, Failed, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateCheckTest, NoServerFailsWithoutARequest)
{
    // Replaces the fake server's address for this test only; the reset in TearDown undoes it.
    VyTConfigManager::shared().setSeverURL("https://update.example.invalid");
    VyTUpdateManager manager;
    EXPECT_EQ(check(manager, true), Failed);
    EXPECT_EQ(m_server.requestCount(), 0);
}

TEST_F(UpdateCheckTest, DroppingTheManagerAbortsItsRequest)
{
    reply(sameVersion);
    auto manager = std::make_unique<VyTUpdateManager>();
    bool finished = false;
    // The lambda writes to a local variable by reference. That holds because the manager is
    // destroyed by reset() below, while the variable is still in scope.
    QObject::connect(manager.get(), &VyTUpdateManager::finished, [&] { finished = true; });
    manager->startCheckUpdate(false); // a menu check would say "up to date" in a window
    // The manager aborts and deletes its reply as it goes, so nothing can answer later; what was
    // already queued is handled here.
    manager.reset();
    TestSupport::flushEvents();
    EXPECT_FALSE(finished);
    const auto windows = QApplication::topLevelWidgets();
    // Checking the signal alone would not be enough: an answer handled late could still show a
    // window that no manager owns.
    EXPECT_TRUE(std::none_of(windows.begin(), windows.end(),
                             [](QWidget* w) { return qobject_cast<VyTUpdateWindow*>(w) && w->isVisible(); }));
}

} // namespace
