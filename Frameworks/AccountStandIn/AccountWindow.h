#pragma once
// The account modules' window. Signed out: e-mail, password and Sign in, with the service's
// error shown in place (the password is cleared after every attempt). Signed in: the user's
// name and e-mail, the module's links, and Sign out. The module gives the look (its style) and
// the texts come from the translation catalogue. Main thread.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class VyTButton;
class AccountServiceClient;

class AccountWindow : public QDialog
{
    Q_OBJECT
public:
    explicit AccountWindow(AccountServiceClient& account, QWidget* parent = nullptr);

    // Shows the page for the current sign-in state.
    void refresh();

protected:
    void changeEvent(QEvent* event) override;

private:
    void signIn();
    void applyStyle();

    AccountServiceClient& m_account;
    QStackedWidget* m_pages = nullptr;
    QLabel* m_productImage = nullptr;
    QLabel* m_title = nullptr;
    QLineEdit* m_email = nullptr;
    QLineEdit* m_password = nullptr;
    VyTButton* m_signIn = nullptr;
    VyTButton* m_signOut = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_accountEmail = nullptr;
    QList<QPushButton*> m_links;
};
