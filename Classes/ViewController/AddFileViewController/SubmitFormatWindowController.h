#pragma once
// The small sheet in which the user names the file formats the application should learn. What is
// typed goes only into one analytics event (with the time the sheet was open) and one log line;
// nothing is stored or sent anywhere else. The opener's block gets 0 after Submit and 1 after the
// close button (also Escape and the window manager's close). Main thread.
#include "DispatchClock.h"
#include "WindowController/SheetWindowController.h"

class GAReportTextField;
class QLabel;
class VyTButton;
class VyTView;

class SubmitFormatWindowController : public SheetWindowController
{
    Q_OBJECT
public:
    static SubmitFormatWindowController* importWindowController();
    ~SubmitFormatWindowController() override;

    bool hasReportedDuration() const { return m_hasReportedDuration; }

    // Views, for the openers' tests.
    QLabel* titleLabel() const { return m_titleLabel; }
    QLabel* warningLabel() const { return m_warningLabel; }
    GAReportTextField* inputLabel() const { return m_inputLabel; }
    VyTButton* startBtn() const { return m_startBtn; }
    VyTButton* closeBtn() const { return m_closeBtn; }

public slots:
    void onClickStartBtn();
    void closeBtnAction();
    void controlTextDidChange();
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    SubmitFormatWindowController();
    void windowDidLoad();

    DispatchTime m_openTimestamp{};
    bool m_hasReportedDuration = false;

    VyTView* m_inputMainView = nullptr;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_warningLabel = nullptr;
    GAReportTextField* m_inputLabel = nullptr;
    VyTView* m_boxView = nullptr;
    VyTButton* m_startBtn = nullptr;
    VyTButton* m_closeBtn = nullptr;
};
