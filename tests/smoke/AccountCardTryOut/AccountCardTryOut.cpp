// The title bar's account card as a new user meets it, under a display:
//   tests/support/with-xvfb -s "-screen 0 1440x900x24" <build>/bin/AccountCardTryOut <folder for the grabs>
// 1. Signed out, the account button shows the sign-in window; the shipped service cannot be
//    reached, so the window is pointed at an account service on this machine, the e-mail and
//    password are typed and "Sign in" is clicked.
// 2. The account button drops the card: avatar (served by the same local service), name, e-mail,
//    "My Account" and "Membership Center".
// 3. "My Account" closes the card and shows the account window.
// 4. "Membership Center" closes the card; with the shipped placeholder site nothing opens; with a
//    bundle naming a site it asks the desktop to open the member site, a request caught here of
//    which only the site is printed (the address carries the account's token).
// 5. A click elsewhere in the main window closes the card and reaches what was clicked.
// Clicks and keys go to the widgets as a user's would; each step is grabbed from the screen. Exits
// non-zero when a step does not happen.
#include "Bundle.h"
#include "CustomUI/Text/ElidingLabel.h"
#include "FakeHttpServer.h"
#include "PrivateHome.h"
#include "SecretStore.h"
#include "TestPaths.h"
#include "TryOutSupport.h"
#include "Utilities/Utilities.h"
#include "ViewController/MainViewController/MainViewController.h"
#include "WindowController/AccountMenuButton.h"
#include "WindowController/AccountMenuCardView.h"
#include "WindowController/AccountMenuPanel.h"
#include "WindowController/AccountMenuPanelController.h"
#include "WindowController/TitleBarlessWindow.h"
#include "Workspace.h"

#include <AccountStandIn/AccountWindow.h>
#include <QeAccountKit/QeAcountCenter.h>
#include <ZuDizudor/VyTButton.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

using TryOut::fail;
using TryOut::useFolders;
using TryOut::grabScreen;
using TryOut::step;
using TryOut::showWindow;
using TryOut::waitFor;

QString& out = TryOut::outputFolder();

// A click as the window system delivers one: to the window under the pointer, which hands it on
// to the widget there (application filters see the window's delivery first).
void click(QWidget* widget, QPoint at = {})
{
    QWidget* top = widget->window();
    const QPoint inTop = widget->mapTo(top, at.isNull() ? widget->rect().center() : at);
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, inTop);
    QApplication::processEvents();
}

QByteArray avatarPng()
{
    QImage image(96, 96, QImage::Format_ARGB32);
    image.fill(QColor(52, 120, 246));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(255, 214, 170));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRect(30, 14, 36, 36));
    painter.drawEllipse(QRect(14, 56, 68, 60));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/mendquill-tryout-XXXXXX"));
    if (!home.isValid() || argc != 2)
        return 2;
    TestSupport::usePrivateHome(home.path());
    QApplication app(argc, argv);
    useFolders(home.path());
    out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);

    // The account service: a sign-in with the right password, and the avatar it names.
    auto base = std::make_shared<QString>();
    const QByteArray avatar = avatarPng();
    FakeHttp::Server server([base, avatar](const FakeHttp::Request& request) {
        FakeHttp::Response r;
        if (request.path == QLatin1String("/api/v1/login")) {
            if (!request.body.contains("right")) {
                r.status = 401;
                r.body = R"({"message":"Wrong e-mail or password."})";
                return r;
            }
            r.body = QStringLiteral(R"({"uid":"u-1","access_token":"tok-try-out","stid":"st-try-out","first_name":"Ada",)"
                                    R"("last_name":"Lovelace","email":"ada@example.com","head_pic":"%1/avatar.png"})")
                         .arg(*base)
                         .toUtf8();
        } else if (request.path == QLatin1String("/avatar.png")) {
            r.body = avatar;
            r.contentType = "image/png";
        } else {
            r.status = 404;
        }
        return r;
    });
    *base = server.baseURL();
    QeAcountCenter& center = QeAcountCenter::shareUser();
    center.setSecretStore(std::make_shared<InMemorySecretStore>());
    QList<QUrl> opened;
    Workspace::setOpenHandlerForTesting([&opened](const QUrl& url) {
        opened << url;
        return true;
    });

    TitleBarlessWindow window;
    window.setWindowTitle(QStringLiteral("Mendquill"));
    window.resize(1200, 760);
    auto* main = new MainViewController;
    window.setCentralWidget(main->view());
    Utilities::setMainWindow(&window);
    if (!showWindow(&window))
        return fail("the main window shows");
    window.activateWindow();
    grabScreen(QStringLiteral("1-home-signed-out"));

    std::printf("sign in\n");
    click(main->registerButton());
    if (!waitFor([&] { return center.window() && center.window()->isVisible(); }))
        return fail("the account button shows the sign-in window");
    AccountWindow* account = center.window();
    auto* error = account->findChild<QLabel*>(QStringLiteral("error"));
    step(QStringLiteral("window \"%1\", says \"%2\"").arg(account->windowTitle(), error ? error->text() : QString()));
    grabScreen(QStringLiteral("2-sign-in-window"));
    center.setServerPath(server.baseURL());
    auto* email = account->findChild<QLineEdit*>(QStringLiteral("email"));
    auto* password = account->findChild<QLineEdit*>(QStringLiteral("password"));
    auto* signIn = account->findChild<QAbstractButton*>(QStringLiteral("signIn"));
    if (!email || !password || !signIn)
        return fail("the sign-in window has its fields");
    click(email);
    QTest::keyClicks(email, QStringLiteral("ada@example.com"));
    click(password);
    QTest::keyClicks(password, QStringLiteral("right"));
    click(signIn);
    if (!waitFor([&] { return center.isLogin(); }))
        return fail("signing in succeeds");
    waitFor([] { return false; }, 300);
    step(QStringLiteral("signed in; window now \"%1\"").arg(account->windowTitle()));
    grabScreen(QStringLiteral("3-signed-in"));
    account->close();
    waitFor([&] { return !account->isVisible(); }, 3000);

    std::printf("the card\n");
    AccountMenuPanelController* controller = main->accountMenuPanelController();
    const auto openCard = [&] {
        window.activateWindow();
        waitFor([] { return false; }, 200);
        click(main->registerButton());
        return waitFor([&] { return controller->isShown() && controller->panel()->isVisible(); }, 3000);
    };
    if (!openCard())
        return fail("the account button drops the card");
    waitFor([&] { return !server.requestsTo(QStringLiteral("/avatar.png")).isEmpty(); }, 5000);
    waitFor([] { return false; }, 800); // the avatar decodes off the main thread
    QWidget* panel = controller->panel();
    const QRect frame = panel->frameGeometry();
    const QRect parent = window.frameGeometry();
    step(QStringLiteral("card at (%1, %2) %3 x %4; window at (%5, %6) %7 x %8")
             .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
             .arg(parent.x()).arg(parent.y()).arg(parent.width()).arg(parent.height()));
    const auto text = [&](const char* name) {
        auto* label = panel->findChild<QLabel*>(QLatin1String(name));
        return label ? label->text() : QStringLiteral("(none)");
    };
    auto* myAccount = panel->findChild<AccountMenuButton*>(QStringLiteral("myAccountRow"));
    auto* memberCenter = panel->findChild<AccountMenuButton*>(QStringLiteral("memberCenterRow"));
    if (!myAccount || !memberCenter)
        return fail("the card has its two rows");
    auto* picture = panel->findChild<QLabel*>(QStringLiteral("avatar"));
    step(QStringLiteral("name \"%1\", e-mail \"%2\", rows \"%3\" and \"%4\"; avatar requested %5 time(s), shown %6")
             .arg(text("name"), text("email"), myAccount->menuTitleLabel()->text(), memberCenter->menuTitleLabel()->text())
             .arg(server.requestsTo(QStringLiteral("/avatar.png")).size())
             .arg(picture && !picture->pixmap().isNull() && picture->isVisible() ? QStringLiteral("yes") : QStringLiteral("no")));
    grabScreen(QStringLiteral("4-card"));
    QTest::mouseMove(myAccount, myAccount->rect().center());
    waitFor([] { return false; }, 200);
    grabScreen(QStringLiteral("4b-card-hover-my-account"));

    std::printf("My Account\n");
    click(myAccount);
    if (!waitFor([&] { return !controller->isShown(); }, 3000))
        return fail("\"My Account\" closes the card");
    if (!waitFor([&] { return center.window() && center.window()->isVisible(); }, 5000))
        return fail("\"My Account\" shows the account window");
    step(QStringLiteral("card closed; account window \"%1\"").arg(center.window()->windowTitle()));
    grabScreen(QStringLiteral("5-my-account"));
    center.window()->close();
    waitFor([&] { return !center.window() || !center.window()->isVisible(); }, 3000);

    std::printf("Membership Center\n");
    if (!openCard())
        return fail("the account button drops the card again");
    click(memberCenter);
    if (!waitFor([&] { return !controller->isShown(); }, 3000))
        return fail("\"Membership Center\" closes the card");
    waitFor([] { return false; }, 500);
    step(QStringLiteral("with the shipped (placeholder) site: %1 address opened").arg(opened.size()));
    if (!opened.isEmpty())
        return fail("the placeholder site is never opened");
    // A bundle like the built one whose information dictionary names a member site.
    QTemporaryDir bundle;
    if (!TryOut::makeBundleWithInfo(bundle.path(), QStringLiteral("AccountSiteURL"), QStringLiteral("https://account.example.com")))
        return fail("the bundle naming a member site is made");
    Bundle::setRootDirectory(bundle.path());
    if (!openCard())
        return fail("the account button drops the card again");
    memberCenter = controller->panel()->findChild<AccountMenuButton*>(QStringLiteral("memberCenterRow"));
    click(memberCenter);
    if (!waitFor([&] { return !controller->isShown(); }, 3000))
        return fail("\"Membership Center\" closes the card");
    waitFor([&] { return !opened.isEmpty(); }, 3000);
    Bundle::setRootDirectory(QString::fromUtf8(mqBuildRoot()));
    if (opened.isEmpty())
        return fail("\"Membership Center\" asks to open the member site");
    const QUrl site = opened.last();
    step(QStringLiteral("asked to open %1://%2/#%3 (token %4)")
             .arg(site.scheme(), site.host(), site.fragment().section(QLatin1Char('?'), 0, 0),
                  site.fragment().contains(QStringLiteral("stid=")) ? QStringLiteral("given") : QStringLiteral("missing")));
    grabScreen(QStringLiteral("6-membership-center"));

    std::printf("a click elsewhere\n");
    if (!openCard())
        return fail("the account button drops the card a third time");
    grabScreen(QStringLiteral("7-card-again"));
    QWidget* target = window.centralWidget();
    const QPoint where(target->width() / 3, target->height() * 2 / 3);
    QWidget* hit = target->childAt(where);
    int pressesSeen = 0;
    struct Counter : QObject {
        int* count;
        explicit Counter(int* c) : count(c) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::MouseButtonPress)
                ++*count;
            return false;
        }
    } counter(&pressesSeen);
    QWidget* receiver = hit ? hit : target;
    receiver->installEventFilter(&counter);
    click(target, where);
    receiver->removeEventFilter(&counter);
    if (!waitFor([&] { return !controller->isShown(); }, 3000))
        return fail("a click elsewhere closes the card");
    step(QStringLiteral("card closed; the click reached %1 (%2 press)")
             .arg(receiver->objectName().isEmpty() ? QString::fromLatin1(receiver->metaObject()->className()) : receiver->objectName())
             .arg(pressesSeen));
    grabScreen(QStringLiteral("8-closed-by-a-click-elsewhere"));

    Workspace::setOpenHandlerForTesting({});
    center.signOut();
    std::printf("try-out passed\n");
    return 0;
}
