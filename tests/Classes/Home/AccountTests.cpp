// The title bar's account button and the account panel's rows.
#include "HomeTestSupport.h"
#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>

#include <AccountStandIn/AccountWindow.h>
#include <QeAccountKit/QeAcountCenter.h>
#include <ZuDizudor/VyTButton.h>

#include "../../fakes/FakeHttpServer.h"
#include "Bundle.h"
#include "SecretStore.h"
#include "UserDefaults.h"
#include "WindowController/AccountMenuPanelController.h"
#include "Workspace.h"

namespace {

using namespace HomeTest;

// Every test starts signed out and with opened addresses recorded in `opened`. The account centre,
// the open handler, the bundle root and the account configuration file outlive a single test, so
// TearDown puts each of them back; a test that changes further shared state has to restore it too.
class AccountTest : public HomeFixture
{
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        // The account centre is one shared object, so an account left by an earlier test in the
        // same process would turn the signed-out tests into signed-in ones.
        QeAcountCenter::shareUser().signOut();
        // The handler captures this fixture and records the address, which lets a test check the
        // exact link without a browser starting.
        Workspace::setOpenHandlerForTesting([this](const QUrl& url) {
            opened << url;
            return true;
        });
    }
    void TearDown() override
    {
        // Drops the lambda that holds `this`; left installed, it would append to a list that is
        // destroyed together with the fixture.
        Workspace::setOpenHandlerForTesting({});
        QeAcountCenter::shareUser().signOut();
        // Undoes useAccountSites(), whose root is a temporary directory that is deleted with the
        // fixture.
        Bundle::setRootDirectory(QString::fromUtf8(mqBuildRoot()));
        // Removes what useTestEnvironment() wrote, since a leftover true would send a later test
        // to the test site.
        QFile::remove(MainViewController::accountConfigPath());
        // Closes titled dialogs such as the account window, so that none is still up when the next
        // test starts. Dialogs without a title are left alone, because a null and an empty title
        // compare equal here.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->inherits("QDialog") && w->windowTitle() != QString())
                w->close();
        }
        HomeFixture::TearDown();
    }

    // Hands a finished user straight to the account centre, with no window and no server involved.
    // The one argument serves as both token and stid, so a test can predict the link from the
    // string it passes.
    void signIn(const QString& token)
    {
        StandInAccountManager::User user;
        user.email = QStringLiteral("ada@example.com");
        user.token = token;
        user.stid = token; // the member-centre link carries the account's stid
        user.firstName = QStringLiteral("Ada");
        QeAcountCenter::shareUser().signIn(user);
    }

    // A bundle whose information dictionary names the two account sites.
    void useAccountSites(const QString& production, const QString& test)
    {
        const QString share = m_bundle.filePath("share/mendquill");
        ASSERT_TRUE(QDir().mkpath(share));
        // Starts from the built Info.json so that its other keys survive, then sets only the two
        // addresses. If that file cannot be opened, the empty bytes parse to an empty object and
        // the new file holds just these two keys.
        QJsonObject info = QJsonDocument::fromJson([&] {
                               QFile f(QString::fromUtf8(mqBuildRoot()) + "/share/mendquill/Info.json");
                               return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
                           }()).object();
        info.insert("AccountSiteURL", production);
        info.insert("AccountSiteTestURL", test);
        QFile out(share + "/Info.json");
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(info).toJson());
        // Closing writes out the buffered data before the bundle root is pointed at this
        // directory; the other way round, a reader could meet an incomplete file.
        out.close();
        Bundle::setRootDirectory(m_bundle.path());
    }

    // Takes a JSON value instead of a bool so that a test can also write the string "true".
    // Opening for writing truncates, so a second call replaces the first value, and the file is
    // closed when the function returns.
    void useTestEnvironment(const QJsonValue& value)
    {
        QDir().mkpath(QFileInfo(MainViewController::accountConfigPath()).path());
        QFile f(MainViewController::accountConfigPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(QJsonObject{{"Account3_0TestEnvironment", value}}).toJson());
    }

    // Addresses in the order they were opened. The size tells how many openings took place, so a
    // test also notices one too many.
    QList<QUrl> opened;
    QTemporaryDir m_bundle;
};

TEST_F(AccountTest, SignedOutOpensTheSignInWindowInsteadOfThePanel)
{
    // The counter belongs to the shared account centre and may already include windows shown by
    // earlier tests, so the check compares with the value before the click instead of with 1.
    const int shown = QeAcountCenter::shareUser().windowShownCount();
    main->registerButton()->click();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return QeAcountCenter::shareUser().windowShownCount() == shown + 1; }));
    EXPECT_FALSE(main->accountMenuPanelController()->isShown());
}

// A new user signs in from the title bar through the real window against an account service
// on this machine, then signs out there.
TEST_F(AccountTest, SigningInFromTheTitleBarThroughTheAccountWindow)
{
    // Only the login path gets a JSON body; a request to another path gets a default response.
    FakeHttp::Server server([](const FakeHttp::Request& request) {
        FakeHttp::Response r;
        if (request.path == "/api/v1/login")
            r.body = R"({"uid":"u-1","access_token":"tok-title-bar","first_name":"Ada","email":"ada@example.com"})";
        return r;
    });
    QeAcountCenter& center = QeAcountCenter::shareUser();
    // Installed before the first click, so that the token from the login goes into a store that
    // belongs to this test.
    center.setSecretStore(std::make_shared<InMemorySecretStore>());

    main->registerButton()->click(); // the first use sets the account centre up with the shipped host
    ASSERT_TRUE(TestSupport::waitUntil([&] { return center.window() && center.window()->isVisible(); }));
    AccountWindow* window = center.window();
    EXPECT_EQ(window->windowTitle(), "Sign In");
    // The text is already there before anything has been typed or sent from the window.
    EXPECT_EQ(window->findChild<QLabel*>("error")->text(), AccountServiceClient::unreachableText());
    // Read after the click, because only then is the shipped host in place. The local server's
    // address follows for the same reason: set before the first use, it could be replaced by the
    // shipped one. The saved value goes back on the shared centre at the end.
    const QString shippedServer = center.serverPath();
    center.setServerPath(server.baseURL());
    window->findChild<QLineEdit*>("email")->setText("ada@example.com");
    window->findChild<QLineEdit*>("password")->setText("right");
    window->findChild<QAbstractButton*>("signIn")->click();
    // Login goes over HTTP and finishes some time after the click, so the state is polled. On
    // failure the window's own error text is printed, which tells why the login did not succeed.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return center.isLogin(); })) << window->findChild<QLabel*>("error")->text().toStdString();
    EXPECT_EQ(window->windowTitle(), "Account Center");

    // The same button that opened the window while signed out now opens and closes the panel.
    main->registerButton()->click();
    EXPECT_TRUE(main->accountMenuPanelController()->isShown());
    EXPECT_EQ(main->accountMenuPanelController()->panel()->findChild<QLabel*>("name")->text(), "Ada");
    main->registerButton()->click(); // closes the panel again
    EXPECT_FALSE(main->accountMenuPanelController()->isShown());

    window->findChild<QAbstractButton*>("signOut")->click();
    EXPECT_FALSE(center.isLogin());
    EXPECT_EQ(window->windowTitle(), "Sign In");
    center.setServerPath(shippedServer);
}

TEST_F(AccountTest, SignedInTogglesThePanelAndMyAccountShowsTheAccountCentre)
{
    signIn(QStringLiteral("token"));
    const int shown = QeAcountCenter::shareUser().windowShownCount();
    main->registerButton()->click();
    AccountMenuPanelController* panel = main->accountMenuPanelController();
    ASSERT_TRUE(panel->isShown());
    EXPECT_EQ(panel->panel()->findChild<QLabel*>("name")->text(), "Ada");
    EXPECT_EQ(panel->panel()->findChild<QLabel*>("email")->text(), "ada@example.com");
    // Opening the panel must not bring up the account window as well, so the count still has its
    // old value here.
    EXPECT_EQ(QeAcountCenter::shareUser().windowShownCount(), shown);

    // The panel is already hidden when the click returns, whereas the window may appear later and
    // is waited for.
    panel->panel()->findChild<QAbstractButton*>("myAccountRow")->click();
    EXPECT_FALSE(panel->isShown());
    EXPECT_EQ(NavigationItemView::actionNameType(), 1u);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return QeAcountCenter::shareUser().windowShownCount() == shown + 1; }));
    EXPECT_EQ(eventCount("Click_Account"), 1);
}

TEST_F(AccountTest, MembershipCenterOpensTheEncodedAddressOfTheChosenSite)
{
    useAccountSites("https://account.example.com/", "https://account-test.example.com");
    // These characters would change the link if left as they are: & would start a second parameter
    // and # a new fragment. Each is percent-encoded, + as %2B and é as its two UTF-8 bytes,
    // %C3%A9. The site's trailing slash does not lead to a double slash before the #.
    signIn(QStringLiteral("a+b&c=d/#é"));
    main->openMemberCenter();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().toString(QUrl::FullyEncoded),
              "https://account.example.com/#/cusCenter?stid=a%2Bb%26c%3Dd%2F%23%C3%A9");

    // Written after the first opening, which had no configuration file and went to production. The
    // next call already follows the new value, so the setting is not fixed at the first use.
    useTestEnvironment(true);
    main->openMemberCenter();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.last().host(), "account-test.example.com");

    // Only a real boolean chooses the test site.
    useTestEnvironment(QStringLiteral("true"));
    main->openMemberCenter();
    ASSERT_EQ(opened.size(), 3);
    EXPECT_EQ(opened.last().host(), "account.example.com");
}

// Covers the whole way from the title bar through the panel's row, where the test above calls
// openMemberCenter() directly.
TEST_F(AccountTest, MembershipCenterRowOfThePanelOpensTheSite)
{
    useAccountSites("https://account.example.com", "https://account-test.example.com");
    signIn(QStringLiteral("t1"));
    main->registerButton()->click();
    main->accountMenuPanelController()->panel()->findChild<QAbstractButton*>("memberCenterRow")->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().toString(), "https://account.example.com/#/cusCenter?stid=t1");
}

struct NoSiteCase
{
    const char* name;
    // Null leaves the bundle as built, while an empty string writes both keys with an empty value;
    // these are two separate cases.
    const char* site;
    // Must not be null, because the test reads its first character. An empty string means no
    // sign-in.
    const char* token;
};

// The fixture already is a Google Test class, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class MemberCenterNoSiteTest : public AccountTest, public ::testing::WithParamInterface<NoSiteCase> {};

// Nothing configured, no token, or an address we may not send a token to: only a log line.
TEST_P(MemberCenterNoSiteTest, OnlyLogs)
{
    const NoSiteCase& c = GetParam();
    // Both keys get the same address, so the outcome does not depend on which of the two sites is
    // chosen.
    if (c.site)
        useAccountSites(QString::fromUtf8(c.site), QString::fromUtf8(c.site));
    if (*c.token)
        signIn(QString::fromUtf8(c.token));
    main->openMemberCenter();
    EXPECT_TRUE(opened.isEmpty());
}

// The name becomes part of the test's name, so it has to be unique within the suite and made of
// letters, digits or underscores. Plain HTTP is refused here for a remote host, while the address
// table below accepts it for 127.0.0.1.
INSTANTIATE_TEST_SUITE_P(
    Sites, MemberCenterNoSiteTest,
    ::testing::Values(NoSiteCase{"keysAbsent", nullptr, "t"}, NoSiteCase{"emptyHost", "", "t"},
                      NoSiteCase{"onlySlashes", "///", "t"}, NoSiteCase{"placeholderHost", "https://account.mendquill.invalid", "t"},
                      NoSiteCase{"signedOut", "https://account.example.com", ""},
                      NoSiteCase{"plainHttpElsewhere", "http://account.example.com", "t"},
                      NoSiteCase{"userInfo", "https://me:pw@account.example.com", "t"}),
    [](const auto& info) { return std::string(info.param.name); });

struct UrlCase
{
    const char* name;
    const char* site;
    const char* token;
    const char* expected; // empty: no address
};

// Needs no window or account, since the address is built by a static function from its two
// arguments alone.
class MemberCenterUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(MemberCenterUrlTest, Builds)
{
    const UrlCase& c = GetParam();
    // An invalid result is an empty QUrl, which turns into an empty string and so matches an empty
    // `expected`.
    EXPECT_EQ(MainViewController::memberCenterURL(QString::fromUtf8(c.site), QString::fromUtf8(c.token)).toString(QUrl::FullyEncoded),
              QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, MemberCenterUrlTest,
    ::testing::Values(UrlCase{"plain", "https://a.example.com", "abc", "https://a.example.com/#/cusCenter?stid=abc"},
                      UrlCase{"slashesTrimmed", "//https://a.example.com//", "abc", "https://a.example.com/#/cusCenter?stid=abc"},
                      UrlCase{"trailingSlashes", "https://a.example.com///", "abc", "https://a.example.com/#/cusCenter?stid=abc"},
                      UrlCase{"withPath", "https://a.example.com/center/", "x y", "https://a.example.com/center/#/cusCenter?stid=x%20y"},
                      UrlCase{"loopbackHttp", "http://127.0.0.1:8080", "t", "http://127.0.0.1:8080/#/cusCenter?stid=t"},
                      UrlCase{"noToken", "https://a.example.com", "", ""},
                      UrlCase{"notAUrl", "account site", "t", ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
