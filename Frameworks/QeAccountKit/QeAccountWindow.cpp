/*
 * Builds a dialog with two stacked pages, the sign-in form and the account details, and switches
 * between them by the centre's login status. The constructor only creates and connects the
 * widgets; refresh() sets the title, page and texts, so it has to run before the window shows the
 * right state. signIn() passes the typed values to the centre, whose callback shows the error or
 * calls refresh(). The centre is held by reference and must outlive the window.
 */
#include "QeAccountWindow.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "QeAcountCenter.h"
#include "ServerAddress.h"

QeAccountWindow::QeAccountWindow(QeAcountCenter& center, QWidget* parent)
    : QDialog(parent)
    , m_center(center)
{
    setObjectName(QStringLiteral("QeAccountWindow"));
    m_pages = new QStackedWidget(this);

    auto* signInPage = new QWidget;
    auto* form = new QFormLayout(signInPage);
    m_email = new QLineEdit;
    m_email->setObjectName(QStringLiteral("email"));
    m_password = new QLineEdit;
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_error = new QLabel;
    m_error->setObjectName(QStringLiteral("error"));
    m_error->setWordWrap(true);
    m_signIn = new QPushButton(QStringLiteral("Sign in"));
    m_signIn->setObjectName(QStringLiteral("signIn"));
    // As the dialog's default button it is also clicked by Enter in either field.
    m_signIn->setDefault(true);
    form->addRow(QStringLiteral("E-mail"), m_email);
    form->addRow(QStringLiteral("Password"), m_password);
    form->addRow(m_error);
    form->addRow(m_signIn);
    connect(m_signIn, &QPushButton::clicked, this, [this] { signIn(); });

    auto* accountPage = new QWidget;
    auto* column = new QVBoxLayout(accountPage);
    m_name = new QLabel;
    m_name->setObjectName(QStringLiteral("name"));
    m_accountEmail = new QLabel;
    m_accountEmail->setObjectName(QStringLiteral("accountEmail"));
    column->addWidget(m_name);
    column->addWidget(m_accountEmail);
    auto* links = new QHBoxLayout;
    // The numbers are the link types clickLink() passes on. They skip 2, so the row index cannot
    // stand in for them.
    const struct { int type; const char* title; const char* name; } rows[] = {
        {0, "Terms", "termsLink"}, {1, "Privacy", "privacyLink"},
        {3, "Account guide", "guideLink"}, {4, "Feedback", "feedbackLink"}};
    for (const auto& row : rows) {
        auto* link = new QPushButton(QString::fromLatin1(row.title));
        link->setObjectName(QString::fromLatin1(row.name));
        link->setFlat(true);
        // Copied because the click comes long after the loop, when row and the table no longer
        // exist.
        const int type = row.type;
        connect(link, &QPushButton::clicked, this, [this, type] { m_center.clickLink(type); });
        links->addWidget(link);
    }
    column->addLayout(links);
    auto* signOut = new QPushButton(QStringLiteral("Sign out"));
    signOut->setObjectName(QStringLiteral("signOut"));
    connect(signOut, &QPushButton::clicked, this, [this] {
        // Log out first: refresh() picks the page from the login status.
        m_center.logout();
        refresh();
    });
    column->addWidget(signOut);

    // The order sets the page numbers refresh() relies on: 0 for sign-in, 1 for the account.
    m_pages->addWidget(signInPage);
    m_pages->addWidget(accountPage);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
}

void QeAccountWindow::refresh()
{
    const bool signedIn = m_center.loginStatus() == 1;
    setWindowTitle(signedIn ? QStringLiteral("Account Center") : QStringLiteral("Sign In"));
    m_pages->setCurrentIndex(signedIn ? 1 : 0);
    if (signedIn) {
        m_name->setText(m_center.name());
        m_accountEmail->setText(m_center.email());
    } else {
        m_signIn->setEnabled(true);
        // With a placeholder address the message appears before any attempt; otherwise the label
        // keeps the text it has.
        if (ServerAddress::isPlaceholder(QUrl(m_center.serverPath())))
            m_error->setText(QeAcountCenter::unreachableText());
    }
}

void QeAccountWindow::signIn()
{
    const QString email = m_email->text().trimmed();
    // Taken before the field is cleared, and not trimmed like the e-mail, since spaces can be part
    // of a password.
    const QString password = m_password->text();
    m_password->clear();
    if (email.isEmpty() || password.isEmpty()) {
        m_error->setText(QStringLiteral("Enter your e-mail address and password."));
        return;
    }
    m_error->clear();
    // Stays disabled until the answer comes, so a second click cannot start another login
    // meanwhile.
    m_signIn->setEnabled(false);
    // The answer may come after the window is destroyed; the QPointer is then null and the
    // callback returns.
    QPointer<QeAccountWindow> self = this;
    m_center.login(email, password, [self](const QString& error) {
        if (!self)
            return;
        self->m_signIn->setEnabled(true);
        // An empty error means success: it clears the label, and refresh() then moves to the
        // account page.
        self->m_error->setText(error);
        if (error.isEmpty())
            self->refresh();
    });
}
