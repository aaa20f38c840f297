/*
 * Runs the sign-in code against a local fake HTTP service, a secret store held in memory and a
 * clock that moves only when told to, then checks the facade, the account window, the requests
 * sent and the notifications posted. Credentials go from the window's fields to the service, and
 * its JSON answer fills the session that the facade reads and the store keeps. The subjects are
 * shared singletons, so tests that install a clock or an open handler remove it again at the end.
 * Delayed work needs a fixed order: flush events so that it gets scheduled, advance the clock,
 * then flush again so that it runs.
 */
#include "Manager/RegisterManager/RegisterManager.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <AccountStandIn/AccountWindow.h>
#include <ZuDizudor/VyTButton.h>
#include <Kestmod/KM_User.h>
#include <QeAccountKit/QeAcountCenter.h>
#include <QeDataAnalysis/VyGALogManager.h>
#include <QeFeedback/VyFConfigManager.h>
#include <QeFeedback/VyFFeedback.h>
#include <QeFeedback/VyFFeedbackWindow.h>

#include "../../fakes/FakeHttpServer.h"
#include "Bundle.h"
#include "Dispatch.h"
#include "Manager/RegisterManager/AccountManager.h"
#include "Manager/RegisterManager/QeNewAccountManager.h"
#include "Manager/Request/QeVideoInfoUploader.h"
#include "NotificationCenter.h"
#include "SecretStore.h"
#include "TestSupport.h"
#include "Utilities/InfoPlistModel.h"
#include "Workspace.h"

namespace {

// Both values are unusual enough that finding their bytes in a log line or a file points to a leak
// and not to a coincidence.
const QByteArray kToken = "tok-7f3a9c-secret";
const QByteArray kPassword = "pa55-w0rd-secret";

// The account service of the protocol documented with QeAcountCenter.
FakeHttp::Response accountService(const FakeHttp::Request& request, int& userStatus)
{
    FakeHttp::Response r;
    if (request.path == "/api/v1/login") {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        // Any other password is answered with 401 and no JSON body.
        if (body.value("password").toString().toUtf8() != kPassword) {
            r.status = 401;
            return r;
        }
        // The email is echoed from the request, so the address seen later in the facade is the one
        // typed into the window.
        r.body = QJsonDocument(QJsonObject{{"uid", "u-42"}, {"access_token", QString::fromUtf8(kToken)},
                                           {"stid", "st-9"}, {"first_name", "Ada"}, {"last_name", "Lovelace"},
                                           {"username", "ada"}, {"head_pic", ""}, {"email", body.value("email")}})
                     .toJson();
    } else if (request.path == "/api/v1/user") {
        // userStatus is read at each request, so a test can change it after the handler is
        // installed. A missing or different token gives 401 whatever that status is.
        r.status = request.headers.value("authorization") == "Bearer " + kToken ? userStatus : 401;
        // The last name differs from the one in the login answer, which lets a test tell a
        // refreshed profile from the signed-in one. The body is set for a 401 too.
        r.body = R"({"uid":"u-42","first_name":"Ada","last_name":"King","email":"ada@example.com"})";
    }
    // Paths without a branch, such as logout, get the default response; the server still records
    // the request.
    return r;
}

// Every log line written while it lives (VyLog and QeLog both end in Qt's message handler).
class LogCapture
{
public:
    // The line list is set before the handler is installed, so the first message already has
    // somewhere to go. The statics serve one capture at a time, so do not nest two.
    LogCapture() { s_lines = &m_lines; s_previous = qInstallMessageHandler(capture); }
    // The reverse order: the earlier handler is back in place before the list pointer is cleared.
    ~LogCapture() { qInstallMessageHandler(s_previous); s_lines = nullptr; }
    bool anyContains(const QByteArray& secret) const
    {
        return std::any_of(m_lines.begin(), m_lines.end(), [&](const QString& line) { return line.contains(QString::fromUtf8(secret)); });
    }
    int size() const { return int(m_lines.size()); }

private:
    // Qt takes a plain function pointer, which cannot carry an object, so the handler is static
    // and reaches the current capture through s_lines.
    static void capture(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (s_lines)
            s_lines->append(message);
        // Messages are passed on, so they still show up in the test output while they are being
        // captured.
        if (s_previous)
            s_previous(type, context, message);
    }
    static inline QStringList* s_lines = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
    QStringList m_lines;
};

// Connects the shared account centre to a fake service, store and clock for one test and counts
// the change notifications. It is meant for the newer back end; tests of the older one set up
// their own surroundings.
class AccountFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock = std::make_shared<ManualClock>();
        // Installed before the first call into the account centre, so that delays started from
        // here on are measured by the test clock.
        DispatchClock::setCurrent(clock);
        store = std::make_shared<InMemorySecretStore>();
        QeAcountCenter& center = QeAcountCenter::shareUser();
        // A session left behind by an earlier test ends before the new store is attached.
        center.signOut();
        center.setSecretStore(store);
        server.setHandler([this](const FakeHttp::Request& request) { return accountService(request, userStatus); });
        // A facade on the older back end would not reflect the account centre, and the tests below
        // would compare the wrong session. A fatal failure in SetUp keeps the test body from
        // running.
        ASSERT_FALSE(RegisterManager::defaultManager().usesOlderBackEnd()); // the test bundle's tag
        center.setServerPath(server.baseURL());
        observer = NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("RegisterChangeNotification"),
            [this](const QString&, const QVariantMap&, const void*) { ++posts; });
        // Events queued by the reset run now, and what they post is dropped from the count on the
        // next line.
        TestSupport::flushEvents();
        posts = 0;
    }
    void TearDown() override
    {
        // Removed first, so the sign-out below is not counted and the callback, which captures
        // this fixture, does not outlive it.
        NotificationCenter::defaultCenter().removeObserver(observer);
        QeAcountCenter::shareUser().signOut();
        if (AccountWindow* window = QeAcountCenter::shareUser().window())
            window->close();
        DispatchClock::setCurrent(nullptr);
    }
    // Advances the test clock by the notification delay and runs what became due.
    void afterDelay(int ms = 500)
    {
        // Work still waiting in the event queue must run first, so that its delay is counted from
        // the present time; otherwise the advance below would pass before the delay had begun.
        TestSupport::flushEvents();
        clock->advance(std::chrono::milliseconds(ms));
        TestSupport::flushEvents();
    }
    void signInThroughWindow(const QByteArray& password)
    {
        QeAcountCenter::shareUser().show();
        AccountWindow* window = QeAcountCenter::shareUser().window();
        // A fatal check ends only this helper, not the test that called it.
        ASSERT_TRUE(window);
        window->findChild<QLineEdit*>("email")->setText("ada@example.com");
        window->findChild<QLineEdit*>("password")->setText(QString::fromUtf8(password));
        window->findChild<QAbstractButton*>("signIn")->click();
        // The field is emptied by the click itself, before the answer has been waited for.
        EXPECT_TRUE(window->findChild<QLineEdit*>("password")->text().isEmpty());
        const int before = server.requestCount();
        // Both conditions are needed: an enabled button alone could belong to the time before the
        // attempt, and a counted request alone does not mean that its answer has been handled.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return window->findChild<QAbstractButton*>("signIn")->isEnabled() && server.requestCount() > before; }));
    }

    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<InMemorySecretStore> store;
    FakeHttp::Server server;
    // Status of the profile path for a request with the right token; set it to 401 to simulate a
    // session that has ended.
    int userStatus = 200;
    // Number of RegisterChangeNotification posts since SetUp. It keeps adding up within a test, so
    // later expectations are totals.
    int posts = 0;
    NotificationCenter::Observer observer{};
};

TEST_F(AccountFixture, SigningInThroughTheWindowFillsTheFacadeAndPostsOnceHalfASecondLater)
{
    LogCapture log;
    signInThroughWindow(kPassword);
    RegisterManager& manager = RegisterManager::defaultManager();
    EXPECT_TRUE(manager.isLogin());
    EXPECT_EQ(manager.userToken(), QString::fromUtf8(kToken));
    EXPECT_EQ(manager.userID(), "u-42");
    EXPECT_EQ(manager.stid(), "st-9");
    EXPECT_EQ(manager.registeredEmail(), "ada@example.com");
    EXPECT_EQ(QeNewAccountManager::shared().name(), "Ada Lovelace");
    const QJsonObject sent = QJsonDocument::fromJson(server.requestsTo("/api/v1/login").first().body).object();
    // The brand is sent as text, "1", and not as a number; toString() would give an empty string
    // for a JSON number.
    EXPECT_EQ(sent.value("brand_id").toString(), "1");
    EXPECT_TRUE(sent.contains("client_id") && sent.contains("client_secret") && sent.contains("computer_id"));

    TestSupport::flushEvents();
    // One millisecond short of the delay. With the single millisecond below, 499 + 1 = 500, the
    // post is pinned to exactly half a second.
    clock->advance(std::chrono::milliseconds(499));
    TestSupport::flushEvents();
    EXPECT_EQ(posts, 0);
    afterDelay(1);
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(QeAcountCenter::shareUser().window()->windowTitle(), "Account Center");
    EXPECT_EQ(QeAcountCenter::shareUser().window()->findChild<QLabel*>("name")->text(), "Ada Lovelace");

    // Kept in the secret store, and nowhere under the home folder.
    TestSupport::waitUntil([&] { return store->entries().contains("session"); });
    EXPECT_TRUE(store->entries().value("session").contains(kToken));
    // Walks the whole home folder, hidden files included, so the running time depends on what is
    // stored there.
    QDirIterator files(QDir::homePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        // Files of 8 MiB (8388608 bytes) or more are left out because each file is read into
        // memory whole; unreadable files are passed over.
        if (file.size() < 8 * 1024 * 1024 && file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            EXPECT_FALSE(bytes.contains(kToken) || bytes.contains(kPassword)) << file.fileName().toStdString();
        }
    }

    // Sign out: the service is told, the store forgets, one notification.
    QeAcountCenter::shareUser().window()->findChild<QAbstractButton*>("signOut")->click();
    // The local state is gone as soon as the click returns, while the request to the service takes
    // a moment and is waited for below.
    EXPECT_FALSE(manager.isLogin());
    EXPECT_EQ(manager.userToken(), "");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.requestsTo("/api/v1/logout").size() == 1; }));
    // The logout request still carries the old token, although the facade already answers with an
    // empty one.
    EXPECT_EQ(server.requestsTo("/api/v1/logout").first().headers.value("authorization"), "Bearer " + kToken);
    afterDelay();
    EXPECT_EQ(posts, 2);
    EXPECT_FALSE(store->entries().contains("session"));
    // Shows that the capture really received lines; without it, the check that no secret appears
    // would also pass on an empty list.
    EXPECT_GT(log.size(), 0); // the status lines
    EXPECT_FALSE(log.anyContains(kToken) || log.anyContains(kPassword));
}

TEST_F(AccountFixture, FailedSignInsShowTheirErrorAndPostNothing)
{
    // Each row may install its own server behaviour, which stays until another row replaces it;
    // the first keeps the handler from SetUp. An answer cut after five bytes counts as a service
    // that cannot be reached, whereas a complete answer with status 500, or with a number as
    // token, asks the user to try again.
    const struct { const char* name; std::function<void()> arrange; QByteArray password; const char* error; } rows[] = {
        {"wrong password", [] {}, "nope", "not correct"},
        {"server error", [this] { server.setHandler([](const FakeHttp::Request&) { FakeHttp::Response r; r.status = 500; return r; }); }, kPassword, "try again"},
        {"cut body", [this] { server.setHandler([](const FakeHttp::Request&) { FakeHttp::Response r; r.body = R"({"access_token":"abcdefgh"})"; r.cutAfter = 5; return r; }); }, kPassword, "cannot be reached"},
        {"token not a text", [this] { server.setHandler([](const FakeHttp::Request&) { FakeHttp::Response r; r.body = R"({"access_token":5})"; return r; }); }, kPassword, "try again"},
    };
    for (const auto& row : rows) {
        row.arrange();
        signInThroughWindow(row.password);
        AccountWindow* window = QeAcountCenter::shareUser().window();
        EXPECT_TRUE(window->findChild<QLabel*>("error")->text().contains(row.error)) << row.name;
        EXPECT_FALSE(RegisterManager::defaultManager().isLogin()) << row.name;
        // The full delay passes before the count is checked, so a wrongly scheduled post would
        // show up here and not in a later row.
        afterDelay();
        EXPECT_EQ(posts, 0) << row.name;
    }
}

TEST_F(AccountFixture, StalledServiceEndsAfterThirtySecondsAndAPlaceholderSendsNothing)
{
    // The request is accepted but never answered, so the timeout alone can end it.
    server.setHandler([](const FakeHttp::Request&) { FakeHttp::Response r; r.stall = true; return r; });
    // An unset value means that the callback has not run yet, which a plain string could not tell
    // apart from an empty text.
    std::optional<QString> error;
    QeAcountCenter::shareUser().login("ada@example.com", QString::fromUtf8(kPassword), [&](const QString& e) { error = e; });
    // The clock moves only after the request has arrived, so the attempt is under way when the
    // thirty seconds begin to pass. No real time is spent waiting for them.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.requestCount() == 1; }));
    clock->advance(std::chrono::seconds(30));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return error.has_value(); }));
    EXPECT_EQ(*error, QeAcountCenter::unreachableText());

    // Names under .invalid are reserved and never resolve. The window shows the error as soon as
    // it opens, without an attempt to sign in.
    QeAcountCenter::shareUser().setServerPath("https://account-api.mendquill.invalid");
    QeAcountCenter::shareUser().show();
    EXPECT_EQ(QeAcountCenter::shareUser().window()->findChild<QLabel*>("error")->text(), QeAcountCenter::unreachableText());
    // Cleared so that the wait below cannot be satisfied by the error of the first attempt.
    error.reset();
    QeAcountCenter::shareUser().login("ada@example.com", QString::fromUtf8(kPassword), [&](const QString& e) { error = e; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return error.has_value(); }));
    EXPECT_EQ(*error, QeAcountCenter::unreachableText());
    // Still the one request from the stalled attempt.
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(AccountFixture, InitializeUserRestoresAndRefreshesAndA401EndsTheSignIn)
{
    // Imitates what an earlier run left in the store. There is no last name, so the full name
    // checked below can come only from the service's profile answer.
    const QByteArray stored = QJsonDocument(QJsonObject{{"uid", "u-42"}, {"access_token", QString::fromUtf8(kToken)},
                                                        {"first_name", "Ada"}, {"email", "ada@example.com"}})
                                  .toJson(QJsonDocument::Compact);
    store->write("session", stored, {});
    QeAcountCenter::shareUser().initializeUser();
    // Restoring asks for the profile by itself; no call to refresh() is needed.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.requestsTo("/api/v1/user").size() == 1; }));
    EXPECT_EQ(server.requestsTo("/api/v1/user").first().headers.value("authorization"), "Bearer " + kToken);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QeNewAccountManager::shared().name() == "Ada King"; }));
    EXPECT_TRUE(RegisterManager::defaultManager().isLogin());
    afterDelay();
    // The restored session and the refreshed name together cause one notification, not two.
    EXPECT_EQ(posts, 1);

    // The handler is already installed and reads this member at each request, so the next refresh
    // is refused.
    userStatus = 401;
    QeAcountCenter::shareUser().refresh();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !RegisterManager::defaultManager().isLogin(); }));
    afterDelay();
    EXPECT_EQ(posts, 2);
    TestSupport::flushEvents();
    // The refused token is also removed from the store, so a later run does not bring the ended
    // session back.
    EXPECT_FALSE(store->entries().contains("session"));

    // Without a secret service nothing is restored.
    store->setAvailable(false);
    QeAcountCenter::shareUser().initializeUser();
    afterDelay();
    EXPECT_FALSE(RegisterManager::defaultManager().isLogin());
}

TEST_F(AccountFixture, WithoutASecretServiceTheSignInLivesInMemoryOnly)
{
    store->setAvailable(false);
    // The missing store does not make the sign-in fail: the facade answers as usual, and only the
    // saved copy is absent.
    signInThroughWindow(kPassword);
    EXPECT_TRUE(RegisterManager::defaultManager().isLogin());
    EXPECT_EQ(RegisterManager::defaultManager().userToken(), QString::fromUtf8(kToken));
    TestSupport::flushEvents();
    EXPECT_TRUE(store->entries().isEmpty());
    // The next run finds nothing to restore.
    QeAcountCenter::shareUser().signOut();
    QeAcountCenter::shareUser().initializeUser();
    TestSupport::flushEvents();
    EXPECT_FALSE(RegisterManager::defaultManager().isLogin());
    // With nothing restored there is no token to check, so the service is not asked for a profile.
    EXPECT_TRUE(server.requestsTo("/api/v1/user").isEmpty());
}

TEST_F(AccountFixture, TwoReportsCloseTogetherPostTwiceAndTheSeamStillWorks)
{
    // The session is handed over directly, without window or password. It changes at 0 ms and
    // again at 100 ms, so the posts are due at 500 and 600 ms: one after 100 + 400, the second
    // after another 100. The second change neither cancels nor postpones the first post.
    QeAcountCenter::shareUser().signIn({"ann@example.com", "tok-1", "Ann", "Lee", "ann", "", "u-1", "st-1"});
    afterDelay(100);
    QeAcountCenter::shareUser().signOut();
    afterDelay(400);
    EXPECT_EQ(posts, 1);
    afterDelay(100);
    EXPECT_EQ(posts, 2);
}

TEST(QeNewAccountManagerTest, NamesIdentifiersAndOverrides)
{
    // The clock is never advanced in this test, so the delayed notifications of the many sign-ins
    // do not run in between.
    auto clock = std::make_shared<ManualClock>();
    DispatchClock::setCurrent(clock);
    auto& center = QeAcountCenter::shareUser();
    // First and last name are joined by a space, one alone stands without a space, and the user
    // name is used only when both are empty. With nothing set, the name is empty.
    const struct { const char* first; const char* last; const char* user; const char* name; } names[] = {
        {"First", "Last", "user1", "First Last"}, {"", "Last", "user1", "Last"},
        {"First", "", "", "First"}, {"", "", "user1", "user1"}, {"", "", "", ""}};
    for (const auto& row : names) {
        center.signIn({"a@b.c", "t", row.first, row.last, row.user, "", "", ""});
        EXPECT_EQ(QeNewAccountManager::shared().name(), QString(row.name)) << row.name;
    }
    center.signOut();

    QTemporaryDir dir;
    const QString uuid = "0F8E5D2C-1B3A-4C5D-9E8F-A1B2C3D4E5F6";
    const QString machine = dir.filePath("machine-id");
    QFile m(machine);
    ASSERT_TRUE(m.open(QIODevice::WriteOnly));
    // The form of a Linux machine-id: 32 hexadecimal digits and a line end.
    m.write("0123456789abcdef0123456789abcdef\n");
    m.close();
    // Without a UserID file the identifier is derived from the machine id and the bundle name. Its
    // 36 characters match a UUID in text form, 32 digits and 4 hyphens, and another bundle name
    // gives another result.
    const QString platform = QeNewAccountManager::macUUID(dir.filePath("absent"), machine, "com.quennard.Mendquill");
    EXPECT_EQ(platform.size(), 36);
    EXPECT_NE(platform, QeNewAccountManager::macUUID(dir.filePath("absent"), machine, "other.bundle"));
    // A stored identifier counts only if its line is complete: the same 36 characters are accepted
    // with a line end and ignored without one. An empty file is ignored too, and both cases fall
    // back to the derived value.
    const struct { QString text; QString expected; } files[] = {
        {uuid, platform}, {uuid + "\n", uuid}, {"", platform}};
    for (const auto& row : files) {
        QFile f(dir.filePath("UserID"));
        // The rows share one file, so it is truncated; otherwise the rest of a longer row would
        // remain behind a shorter one.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(row.text.toUtf8());
        f.close();
        EXPECT_EQ(QeNewAccountManager::macUUID(f.fileName(), machine, "com.quennard.Mendquill"), row.expected);
    }
    // With neither a UserID file nor a machine id there is nothing to derive from, and the result
    // is empty.
    EXPECT_EQ(QeNewAccountManager::macUUID(dir.filePath("absent"), dir.filePath("absent"), "k"), QString(""));

    // Only lightMode exists at the start. The dotted path is applied below each of the two modes,
    // so darkMode is created along the way, and the neighbouring "keep" entry shows that objects
    // are extended and not replaced.
    QJsonObject root{{"lightMode", QJsonObject{{"titleBarStyle", QJsonObject{{"logoImageName", "old"}, {"keep", 1}}}}}};
    QeNewAccountManager::setOverrideValue("mw_titleImage", "titleBarStyle.logoImageName", root);
    for (const char* mode : {"lightMode", "darkMode"})
        EXPECT_EQ(root.value(mode).toObject().value("titleBarStyle").toObject().value("logoImageName").toString(), "mw_titleImage") << mode;
    EXPECT_EQ(root.value("lightMode").toObject().value("titleBarStyle").toObject().value("keep").toInt(), 1);
    // An invalid QVariant removes the entry. The check uses contains(), because reading a missing
    // key would look the same as an empty text.
    QeNewAccountManager::setOverrideValue(QVariant(), "titleBarStyle.logoImageName", root);
    for (const char* mode : {"lightMode", "darkMode"})
        EXPECT_FALSE(root.value(mode).toObject().value("titleBarStyle").toObject().contains("logoImageName")) << mode;
    DispatchClock::setCurrent(nullptr);
}

TEST(AccountManagerTest, SiteTagChoosesTheBackEndAndTheOlderOneAnswersForItself)
{
    // createForSiteTag() makes a facade for a given tag, so both back ends can be tested in one
    // process, whatever tag the bundle itself has.
    const struct { const char* tag; bool older; } tags[] = {
        {"KWT", true}, {"KWTSoftware", true}, {"Zorvik", false}, {"ZorvikNet", false}, {"", false}};
    for (const auto& row : tags)
        EXPECT_EQ(RegisterManager::createForSiteTag(row.tag)->usesOlderBackEnd(), row.older) << row.tag;

    auto clock = std::make_shared<ManualClock>();
    DispatchClock::setCurrent(clock);
    auto facade = RegisterManager::createForSiteTag("KWT");
    int posts = 0;
    const auto observer = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("RegisterChangeNotification"), [&](const QString&, const QVariantMap&, const void*) { ++posts; });
    // Both back ends are signed in with different addresses, so an answer taken from the wrong one
    // would be noticed.
    QeAcountCenter::shareUser().signIn({"new@example.com", "tok-n", "", "", "", "", "u-n", "st-n"});
    KM_User::shareUser().signIn({"old@example.com", "tok-o", "", "", "", "", "", ""});
    EXPECT_TRUE(facade->isLogin());
    EXPECT_EQ(facade->registeredEmail(), "old@example.com");
    // The older back end was given a token, yet the facade does not hand it out; user ID and stid
    // are empty as well.
    EXPECT_EQ(facade->userToken(), "");
    EXPECT_EQ(facade->userID(), "");
    EXPECT_EQ(facade->stid(), "");
    QeAcountCenter::shareUser().signOut();
    TestSupport::flushEvents();
    // At 999 ms the newer back end's half second is over and the older one's full second is not,
    // so the count taken next separates the two. The last millisecond then adds exactly one post.
    clock->advance(std::chrono::milliseconds(999));
    TestSupport::flushEvents();
    const int before = posts; // the newer back end's own facade posted for its two changes
    clock->advance(std::chrono::milliseconds(1));
    TestSupport::flushEvents();
    EXPECT_EQ(posts, before + 1);
    KM_User::shareUser().signOut();
    EXPECT_FALSE(facade->isLogin());
    NotificationCenter::defaultCenter().removeObserver(observer);
    DispatchClock::setCurrent(nullptr);
}

TEST(AccountManagerTest, HiddenConfigurationChoosesTheTestHost)
{
    QTemporaryDir logs;
    QDir().mkpath(logs.filePath("com.quennard.Kestmod"));
    const QString production = InfoPlistModel::stringForKey("AccountServerURL");
    const QString regional = InfoPlistModel::stringForKey("AccountRegionalServerURL");
    const QString test = InfoPlistModel::stringForKey("AccountTestServerURL");
    // Without this check, an absent entry would let the comparisons below pass by matching one
    // empty text with another.
    ASSERT_FALSE(production.isEmpty() || regional.isEmpty() || test.isEmpty());
    // The presence of the key isTest selects the test host, not its value: both false and "no" do
    // so, and the regional flag then has no effect. Without the key, or with content that is not
    // an object, the flag chooses between the regional and the production host.
    const struct { const char* name; const char* content; bool regional; QString expected; } rows[] = {
        {"absent", nullptr, false, production},
        {"absent regional", nullptr, true, regional},
        {"isTest false", R"({"isTest": false})", false, test},
        {"isTest among others", R"({"a": 1, "isTest": "no"})", true, test},
        {"empty", "{}", false, production},
        {"not an object", "[1]", false, production},
        {"other keys", R"({"a": 1})", false, production},
    };
    for (const auto& row : rows) {
        const QString path = logs.filePath("com.quennard.Kestmod/.config.json");
        // Removed before each row, so that a row without content really runs without a file.
        QFile::remove(path);
        if (row.content) {
            // The file object ends with this block, which writes its buffer out before
            // serverPath() reads the file.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(row.content);
        }
        EXPECT_EQ(AccountManager::serverPath(row.regional, logs.path()), row.expected) << row.name;
    }
}

TEST(AccountManagerTest, AnalyticsBridgesSendOnlyWithACategory)
{
    auto& recorder = VyGALogManager::shared();
    recorder.clearRecordedEvents();
    // Obtained before the first notification is posted, so that the older bridge exists by then.
    AccountManager& older = AccountManager::shared();
    const struct { const char* category; int sent; } rows[] = {{"Login", 1}, {"", 0}};
    for (const auto& row : rows) {
        recorder.clearRecordedEvents();
        NotificationCenter::defaultCenter().post(KM_USERMOD_EVENTTRACKING_NOTIFICATION,
                                                 {{KM_USERMOD_EVENTTRACKING_CATAGORY, row.category},
                                                  {KM_USERMOD_EVENTTRACKING_USERINFOKEY_ACTION, "Act"},
                                                  {KM_USERMOD_EVENTTRACKING_USERINFOKEY_LABEL, "Lab"}});
        QeNewAccountManager::shared(); // installs the newer bridge
        QeAcountCenter::shareUser().reportGa("event", "Account", 0, row.category, "Act", QStringList{"l"});
        const auto events = recorder.recordedEvents();
        // Each row goes through both bridges once, so a category gives 2 * 1 = 2 events and an
        // empty one 2 * 0 = 0.
        ASSERT_EQ(events.size(), 2 * row.sent) << row.category;
        if (row.sent) {
            // The two bridges report differently: the notification becomes a plain event with one
            // label, the direct call a core function event with a list of labels.
            EXPECT_EQ(events[0].kind, VyGALogEvent::Kind::Plain);
            EXPECT_EQ(events[0].label, "Lab");
            EXPECT_EQ(events[1].kind, VyGALogEvent::Kind::CoreFunc);
            EXPECT_EQ(events[1].labels, std::optional<QStringList>(QStringList{"l"}));
        }
    }
    recorder.clearRecordedEvents();
    // Carries no user information; the action and the label below are supplied by the receiver.
    NotificationCenter::defaultCenter().post(KM_USERMOD_USER_DID_LOGIN_MANUAL_NOTIFICATION);
    ASSERT_EQ(recorder.recordedEvents().size(), 1);
    EXPECT_EQ(recorder.recordedEvents()[0].action, "MyAccount_popup");
    EXPECT_EQ(recorder.recordedEvents()[0].label, "Automatic");
    older.observeValueForKeyPath("other", 1, 0); // other keys are ignored
}

TEST(QeNewAccountManagerTest, DefaultUIWritesTheOverrideBackAndSkipsAFileThatIsNotAnObject)
{
    QTemporaryDir bundle;
    const QString share = bundle.filePath("share/mendquill");
    ASSERT_TRUE(QDir().mkpath(share));
    // Copied before the root directory is switched, because the resource path is looked up under
    // the current root. Afterwards the information file is found in the temporary bundle as well.
    QFile::copy(Bundle::pathForResource("Info", "json"), share + "/Info.json");
    const QString file = share + "/QeAccountUIOverride.json";
    // Kept so that the root can be put back at the end; later tests read their resources from it.
    const QString buildRoot = Bundle::rootDirectory();
    Bundle::setRootDirectory(bundle.path());
    // Only a JSON object is extended. An array is valid JSON but has no place for the keys, so it
    // must stay as it is byte for byte, just like text that is not JSON.
    const struct { const char* name; QByteArray content; bool written; } rows[] = {
        {"object", R"({"lightMode": {"other": 1}})", true},
        {"array", "[1, 2]", false},
        {"garbage", "not json", false},
    };
    for (const auto& row : rows) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(row.content);
        // Closed before the call, so that the content has reached the disk when it is read; the
        // same object is opened again afterwards for the result.
        f.close();
        QeNewAccountManager::shared().setupDefaultUI();
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray after = f.readAll();
        f.close();
        if (!row.written) {
            EXPECT_EQ(after, row.content) << row.name;
            continue;
        }
        const QJsonObject root = QJsonDocument::fromJson(after).object();
        for (const char* mode : {"lightMode", "darkMode"}) {
            const QJsonObject m = root.value(mode).toObject();
            EXPECT_EQ(m.value("titleBarStyle").toObject().value("logoImageName").toString(), "mw_titleImage") << mode;
            EXPECT_EQ(m.value("userCenterStyle").toObject().value("content").toObject().value("productIconName").toString(),
                      "mw_titleImage1") << mode;
        }
        // An entry that the overrides do not touch survives the rewriting.
        EXPECT_EQ(root.value("lightMode").toObject().value("other").toInt(), 1);
    }
    Bundle::setRootDirectory(buildRoot);
}

TEST(QeNewAccountManagerTest, LinkTypesOpenTheirPages)
{
    QList<QUrl> opened;
    // Takes the place of opening a page: the address is noted, and true reports success to the
    // caller.
    Workspace::setOpenHandlerForTesting([&](const QUrl& url) { opened << url; return true; });
    QeNewAccountManager::shared();
    // An empty address stands for a type that opens no page, as with 2, 5 and -1. Type 4 is left
    // out here because it opens a window and is checked separately below.
    const struct { int type; QUrl expected; } rows[] = {
        {0, InfoPlistModel::TermsURL()}, {1, InfoPlistModel::PrivacyURL()}, {2, QUrl()},
        {3, InfoPlistModel::AccountGuideURL()}, {5, QUrl()}, {-1, QUrl()}};
    for (const auto& row : rows) {
        opened.clear();
        QeAcountCenter::shareUser().clickLink(row.type);
        if (row.expected.isEmpty()) {
            EXPECT_TRUE(opened.isEmpty()) << row.type;
        } else {
            // Fatal, because first() on an empty list is not allowed.
            ASSERT_EQ(opened.size(), 1) << row.type;
            EXPECT_EQ(opened.first(), row.expected) << row.type;
        }
    }
    // Type 4 opens the feedback window (in a build with a feedback server) and no page.
    FakeHttp::Server feedback;
    // Only the address of this server is needed, so that a feedback server counts as configured.
    // The setting is emptied again right after the click, and the window stays open.
    VyFConfigManager::shared().setServerURL(feedback.baseURL());
    opened.clear();
    QeAcountCenter::shareUser().clickLink(4);
    VyFConfigManager::shared().setServerURL(QString());
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_NE(VyFFeedback::currentWindow(), nullptr);
    EXPECT_TRUE(VyFFeedback::currentWindow()->isVisible());
    VyFFeedback::currentWindow()->close();
    // Deferred deletions normally wait until control returns to an event loop. Sending them by
    // hand carries out what closing the window has scheduled while the local server still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The handler refers to the local list of addresses, so it must be gone before this function
    // returns.
    Workspace::setOpenHandlerForTesting({});
}

TEST(QeVideoInfoUploaderTest, EmptyCompletesAtOnceOtherwiseAnError)
{
    // Needed beside the error, because an unset error looks the same before the call and after a
    // success.
    bool called = false;
    std::optional<AppError> received;
    QeVideoInfoUploader::uploadVideoInfo({}, [&](const std::optional<AppError>& e) {
        called = true;
        received = e;
    });
    // Checked without waiting: for empty information the callback has to run before
    // uploadVideoInfo() returns.
    EXPECT_TRUE(called);
    EXPECT_FALSE(received);

    called = false;
    QeVideoInfoUploader::uploadVideoInfo({{"codec", "h264"}}, [&](const std::optional<AppError>& e) {
        called = true;
        received = e;
    });
    // With content the answer may come later. The callback writes to local variables, so the test
    // waits for it before leaving.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return called; }));
    EXPECT_TRUE(received);
}

} // namespace

// The older module signs in through the same window and protocol as the account centre, styled by
// its customisation; with a "KWT" facade the change is posted 1 s later, and the manual sign-in
// reaches the analytics bridge.
TEST(AccountManagerTest, OlderModuleSignsInThroughTheAccountWindow)
{
    auto clock = std::make_shared<ManualClock>();
    DispatchClock::setCurrent(clock);
    LogCapture log;
    FakeHttp::Server server;
    int userStatus = 200;
    server.setHandler([&](const FakeHttp::Request& request) { return accountService(request, userStatus); });
    // Created before the sign-in, so that it is there to report the change; the tag selects the
    // older back end with its delay of one second.
    auto facade = RegisterManager::createForSiteTag("KWT");
    KM_User& user = KM_User::shareUser();
    auto store = std::make_shared<InMemorySecretStore>();
    user.setSecretStore(store);
    user.setServerPath(server.baseURL());
    int posts = 0;
    const auto observer = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("RegisterChangeNotification"), [&](const QString&, const QVariantMap&, const void*) { ++posts; });
    VyGALogManager::shared().clearRecordedEvents();

    AccountManager::shared().show();
    AccountWindow* window = user.window();
    ASSERT_TRUE(window);
    // Styled by the customisation AccountManager built: the theme colour, a 16 px radius.
    auto* signIn = window->findChild<VyTButton*>("signIn");
    ASSERT_TRUE(signIn);
    EXPECT_EQ(signIn->cornerRadius(), 16);
    EXPECT_EQ(signIn->buttonStateColor(VyTButtonState::Normal).color(), QColor(48, 133, 255));
    QList<QUrl> opened;
    Workspace::setOpenHandlerForTesting([&](const QUrl& url) { opened << url; return true; });
    ASSERT_TRUE(window->findChild<QPushButton*>("link0"));
    window->findChild<QPushButton*>("link0")->click();
    // In this window the first link leads to the support page, unlike type 0 in the account
    // centre, which opens the terms.
    EXPECT_EQ(opened, QList<QUrl>{InfoPlistModel::supportURL()});
    Workspace::setOpenHandlerForTesting(nullptr);

    // The failure comes first, on the same window, so the second row also shows that a successful
    // sign-in clears the error text.
    const struct { const char* name; QByteArray password; bool signedIn; } rows[] = {
        {"wrong password", "nope", false}, {"right password", kPassword, true}};
    for (const auto& row : rows) {
        window->findChild<QLineEdit*>("email")->setText("old@example.com");
        window->findChild<QLineEdit*>("password")->setText(QString::fromUtf8(row.password));
        // Taken before the click, so the wait below cannot be met by requests of an earlier row.
        const int before = server.requestCount();
        signIn->click();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return signIn->isEnabled() && server.requestCount() > before; })) << row.name;
        TestSupport::flushEvents();
        EXPECT_EQ(facade->isLogin(), row.signedIn) << row.name;
        EXPECT_EQ(window->findChild<QLabel*>("error")->text().isEmpty(), row.signedIn) << row.name;
        // 999 + 1 ms makes up the full second: no post before it, and then one after a success and
        // none after a failure.
        clock->advance(std::chrono::milliseconds(999));
        TestSupport::flushEvents();
        EXPECT_EQ(posts, 0) << row.name;
        clock->advance(std::chrono::milliseconds(1));
        TestSupport::flushEvents();
        EXPECT_EQ(posts, row.signedIn ? 1 : 0) << row.name;
    }
    EXPECT_EQ(facade->registeredEmail(), "old@example.com");
    EXPECT_EQ(facade->userToken(), ""); // the older module's token stays inside it
    EXPECT_EQ(window->windowTitle(), "Account Center");
    // The login request of the older module identifies the product by pid and does not send the
    // client secret that the account centre includes.
    const QJsonObject sent = QJsonDocument::fromJson(server.requestsTo("/api/v1/login").last().body).object();
    EXPECT_FALSE(sent.value("pid").toString().isEmpty());
    EXPECT_FALSE(sent.contains("client_secret"));
    const auto events = VyGALogManager::shared().recordedEvents();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const VyGALogEvent& e) { return e.action == "MyAccount_popup"; }));
    // The session reaches the store with a delay, so the test waits for it before it goes on to
    // sign out.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return store->entries().contains("session"); }));

    // A later run restores it from the store; Sign out ends it with one notification.
    user.signOut();
    // Lets the notification of this sign-out go out before the counter is set to zero, so it is
    // not added to the two expected below.
    clock->advance(std::chrono::seconds(1));
    TestSupport::flushEvents();
    posts = 0;
    user.initializeUser();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return facade->isLogin() && server.requestsTo("/api/v1/user").size() == 1; }));
    user.show();
    window->findChild<QAbstractButton*>("signOut")->click();
    EXPECT_FALSE(facade->isLogin());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.requestsTo("/api/v1/logout").size() == 1; }));
    // The clock has stood still since the restore, so this one second makes both posts due, first
    // the restore and then the sign-out.
    clock->advance(std::chrono::seconds(1));
    TestSupport::flushEvents();
    EXPECT_EQ(posts, 2); // restored, then signed out
    EXPECT_FALSE(store->entries().contains("session"));

    EXPECT_GT(log.size(), 0);
    // Covers the whole test, including the refused attempt and the restored session, because the
    // capture was created before the first request.
    EXPECT_FALSE(log.anyContains(kToken) || log.anyContains(kPassword));
    window->close();
    NotificationCenter::defaultCenter().removeObserver(observer);
    DispatchClock::setCurrent(nullptr);
}
