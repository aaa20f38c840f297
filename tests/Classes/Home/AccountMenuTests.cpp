// The account menu: its panel over the main window, the clicks that close it, and its card.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include "../../fakes/FakeHttpServer.h"
#include "CustomUI/Text/ElidingLabel.h"
#include "TestSupport.h"
#include "WindowController/AccountMenuButton.h"
#include "WindowController/AccountMenuCardView.h"
#include "WindowController/AccountMenuPanel.h"
#include "WindowController/AccountMenuPanelController.h"

namespace {

void flush() { TestSupport::flushEvents(4); }

// A click as the window system delivers it: to the window first, then to the widget under it.
void clickAt(QWidget* widget, Qt::MouseButton button, QPoint local = {})
{
    // The native window handle exists once the window has been created for showing, so the
    // widget's window must have been shown before this call.
    QWidget* top = widget->window();
    // A null point is (0, 0), so an explicit top-left corner also means the centre.
    if (local.isNull())
        local = widget->rect().center();
    // Clicking the QWindow sends the press through Qt's normal routing, where a filter can take it
    // before a widget does. The widget overload of mouseClick would skip the window. The point is
    // therefore mapped to window coordinates.
    QTest::mouseClick(top->windowHandle(), button, {}, widget->mapTo(top, local));
    flush();
}

QPalette paletteWithWindow(const QColor& color)
{
    QPalette palette;
    // Only the Window role is set, so a test that turns the card dark or light does it through
    // this background colour alone.
    palette.setColor(QPalette::Window, color);
    return palette;
}

// The card's top-right corner from the parent's top-right corner.
QPoint cardCornerInset(const AccountMenuPanelController& controller, const QWidget& parent)
{
    const QRect frame = parent.frameGeometry();
    // The card's position is relative to the panel, so adding the panel's position gives screen
    // coordinates.
    const QRect card(controller.panel()->pos() + controller.cardView()->pos(), controller.cardView()->size());
    // Uses x + width because QRect::right() is one less than the true edge. For a parent spanning
    // x 100 to 1100 from y 200, a card ending at x 1075 with its top at 240 gives (25, 40).
    return {frame.x() + frame.width() - (card.x() + card.width()), card.y() - frame.y()};
}

// Puts the menu's controller over a frameless window with an account button that toggles it and
// another button to click beside it. The controller is declared after the parent window, so it is
// destroyed first, while the window and source button still exist.
class AccountMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Frameless, like the main window, so that its frame is the geometry set here.
        parent.setWindowFlag(Qt::FramelessWindowHint);
        parent.setGeometry(100, 200, 1000, 700);
        accountButton = new QPushButton(QStringLiteral("Account"), &parent);
        accountButton->setGeometry(900, 5, 40, 24);
        otherButton = new QPushButton(QStringLiteral("Other"), &parent);
        otherButton->setGeometry(20, 300, 80, 24);
        QObject::connect(accountButton, &QPushButton::clicked, [this] { toggle(); });
        parent.show();
        flush();
        // Records whether the menu is still up at the moment the block runs, not just that it ran.
        controller.onMyAccount = [this] {
            ++myAccount;
            shownWhenRun = controller.isShown();
        };
        controller.onMemberCenter = [this] { ++memberCenter; };
    }

    // Opens the menu when hidden and closes it when shown, so tests must keep track of the state
    // they are in before each call.
    void toggle(const QString& name = QStringLiteral("Ann"))
    {
        controller.toggleRelativeToWindow(&parent, accountButton, name, QStringLiteral("ann@example.com"), {});
        flush();
    }

    QWidget parent;
    QPushButton* accountButton = nullptr;
    QPushButton* otherButton = nullptr;
    AccountMenuPanelController controller;
    int myAccount = 0;
    int memberCenter = 0;
    // Starts true so that a block that never runs can't pass the check for false.
    bool shownWhenRun = true;
};

TEST_F(AccountMenuTest, DropsBelowTheTopRightCornerAndFollowsTheWindow)
{
    toggle();
    ASSERT_TRUE(controller.isShown());
    // The parent's right edge is 1100 and the card ends 25 before it, at 1075. The panel ends at
    // 797 + 298 = 1095, so it reaches 20 past the card on the right; its top at 232 is 8 above the
    // card's top at 240.
    EXPECT_EQ(controller.panel()->pos(), QPoint(797, 232));
    EXPECT_EQ(controller.panel()->size(), QSize(298, 219));
    EXPECT_EQ(cardCornerInset(controller, parent), QPoint(25, 40));
    EXPECT_EQ(controller.cardView()->displayNameLabel()->text(), "Ann");
    EXPECT_EQ(controller.cardView()->emailLabel()->text(), "ann@example.com");

    toggle();
    EXPECT_FALSE(controller.isShown());
    // Closing also drops the link to the window, unlike the hiding done while the application is
    // inactive.
    EXPECT_EQ(controller.parentWindow(), nullptr);
    toggle();
    ASSERT_TRUE(controller.isShown());
    EXPECT_EQ(controller.panel()->pos(), QPoint(797, 232));

    // The right edge moves from 1100 to 900 while the window's origin stays put, so following
    // moves alone would leave the card behind.
    parent.resize(800, 600);
    flush();
    EXPECT_EQ(cardCornerInset(controller, parent), QPoint(25, 40));
    parent.move(300, 150);
    flush();
    EXPECT_EQ(cardCornerInset(controller, parent), QPoint(25, 40));
}

TEST_F(AccountMenuTest, ToggleWithoutAWindowWhileHiddenChangesNothing)
{
    controller.toggleRelativeToWindow(nullptr, accountButton, "Ann", "", "");
    flush();
    EXPECT_FALSE(controller.isShown());
    EXPECT_EQ(controller.parentWindow(), nullptr);
    EXPECT_EQ(controller.sourceView(), nullptr);
    // The name passed in was "Ann", so an empty one shows that the card isn't filled when there is
    // no window.
    EXPECT_EQ(controller.cardView()->displayName(), "");
}

struct NameCase {
    const char* displayName;
    const char* email;
    const char* shown;
};

class AccountMenuNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(AccountMenuNameTest, ChoosesTheNameOnTheCard)
{
    // The table holds plain C strings, which are read as UTF-8 for both the inputs and the
    // expected name.
    const NameCase& c = GetParam();
    EXPECT_EQ(AccountMenuPanelController::nameToShow(QString::fromUtf8(c.displayName), QString::fromUtf8(c.email)),
              QString::fromUtf8(c.shown));
}

INSTANTIATE_TEST_SUITE_P(Names, AccountMenuNameTest,
                         ::testing::Values(NameCase{"  Ann Lee \n", "ann@example.com", "Ann Lee"},
                                           NameCase{"   ", "ann@example.com", "ann"},
                                           NameCase{"", "@@bob@example.com", "bob"},
                                           NameCase{"", "no-at-sign", "no-at-sign"},
                                           NameCase{"\t", "@", "My Account"},
                                           NameCase{"", "", "My Account"}));

TEST_F(AccountMenuTest, ALeftClickOnARowClosesThenRunsItsBlockOnce)
{
    toggle();
    AccountMenuButton* row = controller.cardView()->myAccountButton();
    // Watches the real button's signal, to tell a click handled by the button from one the
    // controller handled in its place.
    QSignalSpy rowClicks(row, &QAbstractButton::clicked);
    // On the title: the row's icon and title never take the click themselves.
    const QPoint onTitle = row->menuTitleLabel()->geometry().center();
    // A null child means that the row itself is hit at this point, although the title is drawn
    // there.
    EXPECT_EQ(row->childAt(onTitle), nullptr);
    clickAt(row, Qt::LeftButton, onTitle);
    EXPECT_FALSE(controller.isShown());
    EXPECT_EQ(myAccount, 1);
    // The panel was already gone when the block ran, so a block may open another window without
    // the menu lying over it.
    EXPECT_FALSE(shownWhenRun);
    EXPECT_EQ(rowClicks.count(), 0); // swallowed: the button never saw the press

    toggle();
    clickAt(controller.cardView()->memberCenterButton(), Qt::LeftButton);
    EXPECT_FALSE(controller.isShown());
    EXPECT_EQ(memberCenter, 1);
    // The first row's count is unchanged, so the second click ran its own block and no other.
    EXPECT_EQ(myAccount, 1);

    // Without a block the row only closes the panel.
    controller.onMemberCenter = nullptr;
    toggle();
    clickAt(controller.cardView()->memberCenterButton(), Qt::LeftButton);
    EXPECT_FALSE(controller.isShown());
}

TEST_F(AccountMenuTest, RightClicksAndClicksBesideTheRowsKeepItOpen)
{
    toggle();
    clickAt(controller.cardView()->myAccountButton(), Qt::RightButton);
    EXPECT_TRUE(controller.isShown());
    // The point is in the card's coordinates, on a part with no row.
    clickAt(controller.cardView(), Qt::LeftButton, {150, 30}); // the header
    EXPECT_TRUE(controller.isShown());
    EXPECT_EQ(myAccount, 0);
}

TEST_F(AccountMenuTest, TheAccountButtonClosesItOnce)
{
    toggle();
    // The button's clicked signal also calls toggle(). If the press closed the menu and the click
    // then toggled it, the menu would be open again here.
    clickAt(accountButton, Qt::LeftButton);
    EXPECT_FALSE(controller.isShown());
    // With the menu closed, the button has to receive its click as usual, so nothing from the
    // previous press may linger.
    clickAt(accountButton, Qt::LeftButton);
    EXPECT_TRUE(controller.isShown());
}

TEST_F(AccountMenuTest, AClickElsewhereClosesItAndReachesItsTarget)
{
    // A second top-level window, since a click in another window of the application has to close
    // the menu too.
    QWidget another;
    another.setGeometry(10, 10, 200, 100);
    auto* anotherButton = new QPushButton(QStringLiteral("Go"), &another);
    anotherButton->setGeometry(10, 10, 80, 24);
    another.show();
    flush();

    QSignalSpy otherClicks(otherButton, &QAbstractButton::clicked);
    QSignalSpy anotherClicks(anotherButton, &QAbstractButton::clicked);
    for (QPushButton* target : {otherButton, anotherButton}) {
        SCOPED_TRACE(target->text().toStdString());
        toggle();
        // toggle() would close a menu left open by the previous pass, so the open state is
        // confirmed before each click.
        ASSERT_TRUE(controller.isShown());
        clickAt(target, Qt::LeftButton);
        EXPECT_FALSE(controller.isShown());
    }
    // Each button was clicked once with the menu open; a count of 1 shows that the closing press
    // was passed on and not repeated.
    EXPECT_EQ(otherClicks.count(), 1);
    EXPECT_EQ(anotherClicks.count(), 1);

    toggle();
    clickAt(otherButton, Qt::RightButton);
    EXPECT_FALSE(controller.isShown());

    // The shadow's margin around the card is not the card.
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
        toggle();
        // The panel is 219 high, so y 214 is five above its lower edge, beneath the card. The
        // point is inside the panel's window but must count as outside the menu.
        clickAt(controller.panel(), button, {150, 214});
        EXPECT_FALSE(controller.isShown());
    }
}

TEST_F(AccountMenuTest, StaysOutOfSightWhileTheApplicationIsInactive)
{
    toggle();
    // Emitting the signal directly avoids depending on a real change of focus between
    // applications.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(controller.panel()->isVisible());
    // The parent window is kept while the panel is hidden, so the menu counts as suspended, not
    // closed, and can come back on activation.
    EXPECT_EQ(controller.parentWindow(), &parent);
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    flush();
    EXPECT_TRUE(controller.isShown());
    EXPECT_EQ(controller.panel()->pos(), QPoint(797, 232));
}

TEST_F(AccountMenuTest, HoverShowsAndEveryClosingClearsIt)
{
    toggle();
    AccountMenuButton* row = controller.cardView()->myAccountButton();
    // The events are built by hand and sent at once, so the result doesn't depend on where the
    // real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QEvent leave(QEvent::Leave);

    QApplication::sendEvent(row, &enter);
    EXPECT_TRUE(row->isHovered());
    EXPECT_EQ(row->backgroundColor(), QColor(236, 236, 243));
    QApplication::sendEvent(row, &leave);
    EXPECT_FALSE(row->isHovered());
    // An alpha of 0 means that the row paints no background of its own.
    EXPECT_EQ(row->backgroundColor().alpha(), 0);

    QApplication::sendEvent(row, &enter);
    // No Leave event is sent before this, so closing has to clear the hover itself; otherwise the
    // row would still look hovered at the next opening.
    toggle(); // closes
    EXPECT_FALSE(row->isHovered());
    EXPECT_EQ(row->backgroundColor().alpha(), 0);
    toggle();
    EXPECT_FALSE(controller.cardView()->myAccountButton()->isHovered());
    EXPECT_FALSE(controller.cardView()->memberCenterButton()->isHovered());
}

QColor behindTheName(AccountMenuCardView* card)
{
    const QRect label = card->displayNameLabel()->geometry();
    // Samples 3 pixels inside the label's right edge at mid-height. A short name such as "Ann"
    // ends well before that, so the pixel is the card's background and not a letter.
    return card->grab().toImage().pixelColor(label.right() - 3, label.center().y());
}

TEST_F(AccountMenuTest, TheCardFollowsTheParentsPalette)
{
    AccountMenuCardView* card = controller.cardView();
    // Set before the menu opens, so this covers reading the palette at opening; the later change
    // while shown covers following it live.
    parent.setPalette(paletteWithWindow(Qt::white));
    toggle();
    EXPECT_FALSE(card->isDark());
    EXPECT_EQ(behindTheName(card), QColor(Qt::white));

    parent.setPalette(paletteWithWindow(QColor(30, 30, 36))); // flipped while shown
    flush();
    EXPECT_TRUE(card->isDark());
    // The parent's colour is (30, 30, 36) but the card shows (32, 35, 55): the parent's palette
    // decides between light and dark, and the card brings its own colours.
    EXPECT_EQ(behindTheName(card), QColor(32, 35, 55));
    EXPECT_TRUE(card->myAccountButton()->isUsingDarkAppearance());
    EXPECT_EQ(card->displayNameLabel()->palette().color(QPalette::WindowText), QColor(251, 251, 252));

    toggle();
    // Changed while the menu is closed, so the next opening must not reuse the dark look from
    // before. The card turns white, not the parent's (246, 246, 250).
    parent.setPalette(paletteWithWindow(QColor(246, 246, 250)));
    toggle();
    EXPECT_FALSE(card->isDark());
    EXPECT_EQ(behindTheName(card), QColor(Qt::white));
    EXPECT_FALSE(card->memberCenterButton()->isUsingDarkAppearance());
}

TEST_F(AccountMenuTest, TheCardFollowsTheApplicationsAppearance)
{
    // The application palette is shared by the whole test process, so it is saved here and put
    // back before the test ends.
    const QPalette original = QApplication::palette();
    toggle();
    // This fatal check comes before the palette is changed, and the checks after it are non-fatal,
    // so a failed check can't skip the restoring.
    ASSERT_FALSE(controller.cardView()->isDark());
    QApplication::setPalette(paletteWithWindow(QColor(30, 30, 36)));
    flush();
    EXPECT_TRUE(controller.cardView()->isDark());
    QApplication::setPalette(original);
    flush();
    EXPECT_FALSE(controller.cardView()->isDark());
}

TEST_F(AccountMenuTest, ALongNameEndsInAnEllipsisOnOneLine)
{
    // Eighty wide letters are far more than 190 points can hold, whatever the usual font.
    const QString longName = QString(80, QLatin1Char('W'));
    toggle(longName);
    ElidingLabel* label = controller.cardView()->displayNameLabel();
    // text() keeps the full name; only displayedText() is shortened, so the two must be compared
    // separately.
    EXPECT_EQ(label->text(), longName);
    EXPECT_TRUE(label->displayedText().endsWith(QChar(0x2026)));
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->displayedText()), 190);
    EXPECT_EQ(label->width(), 190);
}

// Encodes a small picture of one colour. PNG is lossless, so the colour can be compared exactly
// after the download.
QByteArray png(const QColor& color)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

FakeHttp::Response pictureResponse(const FakeHttp::Request& request)
{
    FakeHttp::Response response;
    response.contentType = "image/png";
    if (request.path == "/red.png") {
        response.body = png(Qt::red);
    } else if (request.path == "/slow.png") {
        response.body = png(Qt::green);
        // The answer is held back until the test calls releaseHeld(), which lets a later download
        // finish first.
        response.hold = true;
    } else if (request.path == "/blue.png") {
        response.body = png(Qt::blue);
    } else {
        // Any other path gives a 404 with an HTML body, so the failure has neither a good status
        // nor a readable picture.
        response.status = 404;
        response.contentType = "text/html";
        response.body = "<html>not here</html>";
    }
    return response;
}

struct AvatarCase {
    const char* name;
    const char* address; // %1 is the fake server's port
    // Whether a request is expected to reach the fake server at all; when false, the default
    // picture must stay.
    bool sent;
};

class AccountMenuAvatarTest : public ::testing::TestWithParam<AvatarCase> {};

TEST_P(AccountMenuAvatarTest, LoadsOnlyWebAddressesWeMayContact)
{
    const AvatarCase& c = GetParam();
    FakeHttp::Server server(pictureResponse);
    AccountMenuCardView card;
    // The port is known only once the server is running, so it is filled in here. An address
    // without %1, such as the blank one, is unchanged.
    card.updateAvatar(QString::fromUtf8(c.address).replace(QLatin1String("%1"), QString::number(server.port())));
    // Loading doesn't finish inside the call, so the default picture still shows right after it,
    // even for an address that will succeed.
    ASSERT_TRUE(card.isShowingDefaultAvatar());
    if (c.sent) {
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !card.isShowingDefaultAvatar(); }));
        EXPECT_EQ(card.avatarImage().pixelColor(1, 1), QColor(Qt::red));
        ASSERT_EQ(server.requestCount(), 1);
        EXPECT_EQ(server.requests().first().path, "/red.png");
    } else {
        flush();
        // The refused addresses name the fake server's own port where they have one, so a request
        // sent by mistake could show up in this count.
        EXPECT_EQ(server.requestCount(), 0);
        EXPECT_TRUE(card.isShowingDefaultAvatar());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, AccountMenuAvatarTest,
    ::testing::Values(AvatarCase{"spaces", "  http://127.0.0.1:%1/red.png \n", true},
                      AvatarCase{"capitals", "HTTP://127.0.0.1:%1/red.png", true},
                      AvatarCase{"ftp", "ftp://127.0.0.1:%1/red.png", false},
                      AvatarCase{"noScheme", "127.0.0.1:%1/red.png", false},
                      AvatarCase{"httpElsewhere", "http://localhost:%1/red.png", false},
                      AvatarCase{"blank", "   ", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AccountMenuAvatar, AReplacedDownloadNeverShowsAndAFailureKeepsTheDefault)
{
    FakeHttp::Server server(pictureResponse);
    AccountMenuCardView card;
    const QString base = server.baseURL();
    card.updateAvatar(base + "/slow.png");
    // Waits until the first request has arrived, so the second address replaces a download that is
    // really under way.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.requestCount() == 1; }));
    card.updateAvatar(base + "/blue.png");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !card.isShowingDefaultAvatar(); }));
    // The green picture is released after the blue one is showing, so a late answer that was still
    // accepted would turn the pixel green.
    server.releaseHeld();
    flush();
    EXPECT_EQ(card.avatarImage().pixelColor(1, 1), QColor(Qt::blue));

    card.updateAvatar(base + "/missing.png");
    // Checked before any answer can be handled: the blue picture is dropped as soon as a new
    // address is set, not when its download ends.
    EXPECT_TRUE(card.isShowingDefaultAvatar());
    // The fake answers in order: once a later picture has arrived, so has the 404.
    AccountMenuCardView later;
    later.updateAvatar(base + "/red.png");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !later.isShowingDefaultAvatar(); }));
    // The request did go out, so the default picture below comes from the failed answer and not
    // from an address that was refused.
    EXPECT_EQ(server.requestsTo("/missing.png").size(), 1);
    EXPECT_TRUE(card.isShowingDefaultAvatar());
    // The failed address is still remembered; a failure affects the picture, not the stored
    // address.
    EXPECT_EQ(card.avatarURLString(), base + "/missing.png");
}

} // namespace
