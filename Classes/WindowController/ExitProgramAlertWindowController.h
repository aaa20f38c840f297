#pragma once
// The exit sheet: a message, a sub-message, a contact row whose button opens the feedback window
// and an exit row whose button ends the application. Its window title is its message and the exit
// button holds the focus. Made by the factory and presented as a SheetWindowController; the
// completion gets 1 for exit, -1 for feedback (the feedback window opens once the sheet has
// ended) and 0 when closed otherwise. Main thread.
#include <functional>

#include "WindowController/SheetWindowController.h"

class QLabel;
class QAbstractButton;
class VyTButton;
class VyTView;

class ExitProgramAlertWindowController : public SheetWindowController
{
    Q_OBJECT

public:
    static ExitProgramAlertWindowController* alertWithMessage(const QString& message, const QString& subMessage,
                                                              const QString& rightButtonTitle,
                                                              const QString& leftButtonTitle);
    ~ExitProgramAlertWindowController() override;

    void setRightButtonTitle(const QString& title);
    void setLeftButtonTitle(const QString& title);
    // What the feedback button does besides closing the sheet; the sheet's presenter sets it.
    void setFeedbackAction(std::function<void()> action) { m_feedbackAction = std::move(action); }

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
    void leftButtonAction() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    ExitProgramAlertWindowController();
    void windowDidLoad();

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
    std::function<void()> m_feedbackAction;
};
