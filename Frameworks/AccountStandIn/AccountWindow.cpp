/*
 * Builds a dialog with two stacked pages, one for signing in and one for the signed-in account,
 * and registers itself as the window the account client opens. The client owns the state:
 * refresh() reads it and picks the page, and the dialog calls it again after a sign-in, a sign-out
 * or a language change. Colours take a separate path through applyStyle(), which runs at
 * construction and on each appearance change. A sign-in travels from the form through the client's
 * login and comes back in a callback that may outlive the dialog.
 */
#include "AccountWindow.h"

#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <ZuDizudor/VyTButton.h>
#include <ZuDizudor/VyTDarkMode.h>

#include "AccountServiceClient.h"
#include "Bundle.h"
#include "ServerAddress.h"

namespace {

// The application's colour of that name, else the fallback (a bundle without the table).
VyTColor tableColor(const char* name, const VyTColor& fallback)
{
    const VyTColor color = VyTDarkMode::colorNamed(QString::fromLatin1(name));
    return color.isValid() ? color : fallback;
}

// Labels draw with WindowText, line edits with Text and buttons with ButtonText; setting all three
// lets one helper serve any of them.
void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

// In dark mode a ".dark.svg" variant is preferred if it exists, otherwise the plain ".svg" is
// used. A missing or unreadable image gives a null pixmap, which applyStyle() takes as a reason to
// hide the label.
QPixmap bundleImage(const QString& name, const QSize& size)
{
    const QString base = Bundle::resourceDirectory() + QStringLiteral("/Images/") + name;
    const QString dark = base + QStringLiteral(".dark.svg");
    const QString path = VyTDarkMode::isDarkMode() && QFile::exists(dark) ? dark : base + QStringLiteral(".svg");
    if (!QFile::exists(path))
        return {};
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};
    // Drawn at double resolution for sharp output on dense screens: a size of 160 by 220 gives 320
    // by 440 pixels, and the ratio of 2 set below makes it lay out as 160 by 220 again.
    QPixmap pixmap(size * 2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    // The painter has to let go of the pixmap before it is changed and returned.
    painter.end();
    pixmap.setDevicePixelRatio(2);
    return pixmap;
}

} // namespace

AccountWindow::AccountWindow(AccountServiceClient& account, QWidget* parent)
    : QDialog(parent)
    , m_account(account)
{
    setObjectName(QStringLiteral("AccountWindow"));
    setMinimumWidth(380);
    setAutoFillBackground(true);
    m_pages = new QStackedWidget(this);

    auto* signInPage = new QWidget;
    auto* form = new QVBoxLayout(signInPage);
    form->setSpacing(10);
    m_title = new QLabel(tr("Sign in to your account"));
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(18);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_email = new QLineEdit;
    m_email->setObjectName(QStringLiteral("email"));
    m_email->setPlaceholderText(tr("E-mail"));
    m_password = new QLineEdit;
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setPlaceholderText(tr("Password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_error = new QLabel;
    m_error->setObjectName(QStringLiteral("error"));
    m_error->setWordWrap(true);
    m_signIn = new VyTButton;
    m_signIn->setObjectName(QStringLiteral("signIn"));
    m_signIn->setText(tr("Sign in"));
    m_signIn->setFixedHeight(34);
    form->addWidget(m_title);
    form->addWidget(m_email);
    form->addWidget(m_password);
    form->addWidget(m_error);
    form->addWidget(m_signIn);
    form->addStretch(1);
    connect(m_signIn, &QAbstractButton::clicked, this, [this] { signIn(); });
    // Return reaches signIn() even while the button is disabled, which is why signIn() checks the
    // button's state itself.
    connect(m_password, &QLineEdit::returnPressed, this, [this] { signIn(); });

    auto* accountPage = new QWidget;
    auto* column = new QVBoxLayout(accountPage);
    column->setSpacing(8);
    m_name = new QLabel;
    m_name->setObjectName(QStringLiteral("name"));
    m_name->setFont(titleFont);
    m_accountEmail = new QLabel;
    m_accountEmail->setObjectName(QStringLiteral("accountEmail"));
    column->addWidget(m_name);
    column->addWidget(m_accountEmail);
    auto* links = new QHBoxLayout;
    // The links are read once, here; the list is a temporary that ends with the loop, so the click
    // handler below captures a copy of the type and not the row.
    for (const AccountWindowLink& row : m_account.windowLinks()) {
        auto* link = new QPushButton(row.title);
        link->setObjectName(QStringLiteral("link%1").arg(row.type));
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        const int type = row.type;
        connect(link, &QPushButton::clicked, this, [this, type] { m_account.clickLink(type); });
        links->addWidget(link);
        m_links.append(link);
    }
    links->addStretch(1);
    column->addLayout(links);
    column->addStretch(1);
    m_signOut = new VyTButton;
    m_signOut->setObjectName(QStringLiteral("signOut"));
    m_signOut->setText(tr("Sign out"));
    m_signOut->setFixedHeight(34);
    connect(m_signOut, &QAbstractButton::clicked, this, [this] {
        // logout() clears the local state before it returns, so refresh() already finds the user
        // signed out and shows the form.
        m_account.logout();
        refresh();
    });
    column->addWidget(m_signOut);

    // The order fixes the indexes refresh() relies on: 0 is the sign-in page, 1 the account page.
    m_pages->addWidget(signInPage);
    m_pages->addWidget(accountPage);
    m_productImage = new QLabel;
    m_productImage->setObjectName(QStringLiteral("productImage"));
    m_productImage->setFixedSize(160, 220);
    m_productImage->setScaledContents(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(20);
    layout->addWidget(m_productImage);
    layout->addWidget(m_pages, 1);
    // With this object as context the connection ends when the dialog is destroyed, although the
    // shared sender lives on.
    connect(&VyTDarkMode::shared(), &VyTDarkMode::appearanceChanged, this, [this](bool) { applyStyle(); });
    applyStyle();
}

// Colours come from the module's style where valid, else from the application's table, else from
// the values written here. It sets everything anew and adds nothing, so it can run any number of
// times.
void AccountWindow::applyStyle()
{
    const AccountWindowStyle style = m_account.windowStyle();
    const VyTColor tint = style.tint.isValid() ? style.tint : VyTColor(QColor(48, 133, 255));
    const VyTColor white(Qt::white);
    // A plain QColor is a fixed value and does not follow a later switch between light and dark,
    // so the whole method has to run again then.
    const QColor text = tableColor("fontColor1", VyTColor(QColor(0x1d, 0x21, 0x29), QColor(0xf2, 0xf3, 0xf5)));
    const QColor secondary = tableColor("fontColor3", VyTColor(QColor(0x86, 0x90, 0x9c), QColor(0x8a, 0x8f, 0x99)));

    // Starting from the current palette keeps the roles that are not set here.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, tableColor("alertBackgroundColor", VyTColor(Qt::white, QColor(0x26, 0x28, 0x2d))));
    palette.setColor(QPalette::WindowText, text);
    setPalette(palette);
    setTextColor(m_title, text);
    setTextColor(m_name, text);
    setTextColor(m_accountEmail, secondary);
    setTextColor(m_error, tableColor("warnErrColor", VyTColor(QColor(0xf5, 0x3f, 0x3f), QColor(0xf7, 0x69, 0x65))));
    // as_const keeps the loop from detaching the list, which a range-for over a non-const Qt
    // container may do.
    for (QPushButton* link : std::as_const(m_links))
        setTextColor(link, style.linkColor.isValid() ? style.linkColor.color() : tint.color());

    m_signIn->setCornerRadius(style.buttonCornerRadius);
    m_signIn->setButtonStateColors({tint, tint, tint, tableColor("fontColor3", VyTColor(Qt::gray))});
    m_signIn->setTitleColors({white});
    m_signOut->setCornerRadius(style.buttonCornerRadius);
    m_signOut->setButtonStateColors({VyTColor(Qt::transparent)});
    m_signOut->setButtonBorderColorWithNormal(tint, tint, tint, tint);
    m_signOut->setTitleColors({tint});

    // An empty image name skips the lookup; the null pixmap then hides the label, and the form
    // gets its width.
    const QPixmap image = style.productImage.isEmpty() ? QPixmap() : bundleImage(style.productImage, m_productImage->size());
    m_productImage->setPixmap(image);
    m_productImage->setVisible(!image.isNull());
}

void AccountWindow::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // Texts set once in the constructor do not follow a new translator, so they are set again
    // here; refresh() renews the window title, which depends on the sign-in state.
    if (event->type() == QEvent::LanguageChange) {
        m_title->setText(tr("Sign in to your account"));
        m_email->setPlaceholderText(tr("E-mail"));
        m_password->setPlaceholderText(tr("Password"));
        m_signIn->setText(tr("Sign in"));
        m_signOut->setText(tr("Sign out"));
        refresh();
    }
}

void AccountWindow::refresh()
{
    // Read once, so the title and the page shown cannot disagree if another thread changes the
    // state in between.
    const bool signedIn = m_account.loginStatus() == 1;
    setWindowTitle(signedIn ? tr("Account Center") : tr("Sign In"));
    m_pages->setCurrentIndex(signedIn ? 1 : 0);
    if (signedIn) {
        m_name->setText(m_account.name());
        m_accountEmail->setText(m_account.email());
    } else {
        m_signIn->setEnabled(true);
        // With a placeholder address the user is told before trying that the service cannot be
        // reached.
        if (ServerAddress::isPlaceholder(QUrl(m_account.serverPath())))
            m_error->setText(AccountServiceClient::unreachableText());
    }
}

void AccountWindow::signIn()
{
    // The disabled button doubles as the mark of a running request, so a second attempt is dropped
    // here before it touches the fields.
    if (!m_signIn->isEnabled())
        return;
    // Spaces around the e-mail are dropped, but the password is taken exactly as typed, since
    // spaces may belong to it.
    const QString email = m_email->text().trimmed();
    const QString password = m_password->text();
    // Cleared before the check below, so the field is emptied even when the attempt stops for lack
    // of an e-mail.
    m_password->clear();
    if (email.isEmpty() || password.isEmpty()) {
        m_error->setText(tr("Enter your e-mail address and password."));
        return;
    }
    m_error->clear();
    m_signIn->setEnabled(false);
    // The answer may come after the dialog is gone; the guarded pointer is then null and the
    // callback touches no widget. The client has already recorded the sign-in by itself.
    QPointer<AccountWindow> self = this;
    m_account.login(email, password, [self](const QString& error) {
        if (!self)
            return;
        self->m_signIn->setEnabled(true);
        // On success the text is empty, which also clears the label.
        self->m_error->setText(error);
        if (error.isEmpty()) {
            // Only sign-ins made through this form get here; one restored by initializeUser() does
            // not.
            self->m_account.didSignInManually();
            self->refresh();
        }
    });
}

namespace {
// The account client opens this window through its presenter, installed when this library loads.
[[maybe_unused]] const bool s_presenterInstalled = [] {
    AccountServiceClient::setWindowPresenter([](AccountServiceClient& client, QPointer<AccountWindow>& window) {
        // The guarded pointer turns null when the dialog is destroyed, so the next request builds
        // a new one; otherwise the existing dialog is reused with what was typed in it.
        if (!window)
            window = new AccountWindow(client);
        // Refreshed before it is shown, so a reused dialog does not first appear with the page of
        // an earlier state.
        window->refresh();
        window->show();
        window->raise();
    });
    return true;
}();
} // namespace

// Defined here because turning the guarded pointer into a plain one needs the complete
// AccountWindow type. Null until the first show, and again once the dialog is destroyed.
AccountWindow* AccountServiceClient::window() const
{
    return m_window;
}
