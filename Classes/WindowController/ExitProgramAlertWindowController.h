#pragma once
// The exit sheet: a message, a sub-message, a contact row whose button opens the feedback window
// and an exit row whose button ends the application. Its window title is its message and the exit
// button holds the focus. Made by the factory, presented once with beginSheetCompletionHandler()
// through the sheet stack; the completion gets the response (1 exit, -1 feedback, 0 closed
// otherwise) after the sheet is gone, then the controller deletes itself. Main thread.
#include <QDialog>

#include <functional>

class QLabel;
class QAbstractButton;
class VyTButton;
class VyTView;

class ExitProgramAlertWindowController : public QDialog
{
    Q_OBJECT

public:
    using CompletionHandler = std::function<void(qint64 response)>;

    static ExitProgramAlertWindowController* alertWithMessage(const QString& message, const QString& subMessage,
                                                              const QString& rightButtonTitle,
                                                              const QString& leftButtonTitle);
    ~ExitProgramAlertWindowController() override;

    qint64 response() const { return m_response; }
    void setRightButtonTitle(const QString& title);
    void setLeftButtonTitle(const QString& title);
    void beginSheetCompletionHandler(CompletionHandler handler);
    void closeSheetWindow();

    // Outlets.
    VyTView* backgroundView() const { return m_backgroundView; }
    QLabel* alertImageView() const { return m_alertImageView; }
    QLabel* messageTextField() const { return m_messageTextField; }
    QLabel* subTextField() const { return m_subTextField; }
    VyTView* contactView() const { return m_contactView; }
    QLabel* contactViewIcon() const { return m_contactViewIcon; }
    QLabel* contactViewLabel() const { return m_contactViewLabel; }
    VyTButton* contactBtn() const { return m_contactBtn; }
    VyTView* exitView() const { return m_exitView; }
    QLabel* exitViewIcon() const { return m_exitViewIcon; }
    QLabel* exitViewLabel() const { return m_exitViewLabel; }
    VyTButton* exitBtn() const { return m_exitBtn; }
    QAbstractButton* closeControl() const { return m_closeControl; }

public slots:
    void rightButtonAction();
    void leftButtonAction();
    void closeAction();
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    ExitProgramAlertWindowController();
    void windowDidLoad();
    void closeOnMainThread();

    qint64 m_response = 0;
    VyTView* m_backgroundView = nullptr;
    QLabel* m_alertImageView = nullptr;
    QLabel* m_messageTextField = nullptr;
    QLabel* m_subTextField = nullptr;
    VyTView* m_contactView = nullptr;
    QLabel* m_contactViewIcon = nullptr;
    QLabel* m_contactViewLabel = nullptr;
    VyTButton* m_contactBtn = nullptr;
    VyTView* m_exitView = nullptr;
    QLabel* m_exitViewIcon = nullptr;
    QLabel* m_exitViewLabel = nullptr;
    VyTButton* m_exitBtn = nullptr;
    QAbstractButton* m_closeControl = nullptr;
    bool m_presented = false;
    bool m_closing = false;
    CompletionHandler m_completion;
};
