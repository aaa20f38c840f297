#pragma once
// The feedback window: an e-mail field, a message and Submit. Submit is on only while the e-mail
// looks like one and the message is not blank. Submitting POSTs {pid, email, message, version}
// as JSON to the server's "/feedback"; the window then shows whether it arrived and keeps the
// texts when it did not. Main thread.

#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QNetworkReply;
class QPlainTextEdit;
class VyTButton;

class VyFFeedbackWindow : public QDialog {
    Q_OBJECT
public:
    enum class State { Editing, Sending, Succeeded, Failed };

    explicit VyFFeedbackWindow(QWidget* parent = nullptr);
    ~VyFFeedbackWindow() override;

    State state() const { return m_state; }
    QLineEdit* emailField() const { return m_email; }
    QPlainTextEdit* messageField() const { return m_message; }
    VyTButton* submitButton() const { return m_submit; }
    QLabel* statusLabel() const { return m_status; }

    static bool looksLikeEmail(const QString& text);

signals:
    void stateChanged(VyFFeedbackWindow::State state);

public slots:
    void submit();

private:
    void updateSubmitEnabled();
    void setState(State state);
    void finished();

    QLineEdit* m_email = nullptr;
    QPlainTextEdit* m_message = nullptr;
    VyTButton* m_submit = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_statusIcon = nullptr;
    QNetworkAccessManager* m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    State m_state = State::Editing;
};
