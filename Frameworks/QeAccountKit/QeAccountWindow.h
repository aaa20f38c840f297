#pragma once
// The account centre's window. Signed out: e-mail, password and Sign in, with the service's
// error shown in place (the password is cleared after every attempt). Signed in: the user's
// name and e-mail, the links the application registered, and Sign out. Main thread.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QeAcountCenter;

class QeAccountWindow : public QDialog
{
public:
    explicit QeAccountWindow(QeAcountCenter& center, QWidget* parent = nullptr);

    // Shows the page for the current sign-in state.
    void refresh();

private:
    void signIn();

    QeAcountCenter& m_center;
    QStackedWidget* m_pages = nullptr;
    QLineEdit* m_email = nullptr;
    QLineEdit* m_password = nullptr;
    QPushButton* m_signIn = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_accountEmail = nullptr;
};
