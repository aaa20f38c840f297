#pragma once
// A sheet's life, shared by the application's message sheets: presented once with
// beginSheetCompletionHandler() on the top of the sheet stack (Utilities), ended by the right
// action (response 1), the left action (-1), or the close control, Escape or the window manager's
// close (0). The completion gets the response after the sheet is gone, so it may present a
// follow-up sheet on the same parent; the controller deletes itself once the completion has run.
// A subclass builds its own look and wires its buttons to the actions.
//
// Main thread. An action called from another thread closes the sheet on the main thread and
// waits for it.
#include <QDialog>

#include <functional>

class SheetWindowController : public QDialog {
    Q_OBJECT
public:
    using CompletionHandler = std::function<void(qint64 response)>;

    ~SheetWindowController() override;

    qint64 response() const { return m_response; }

    // Presents the sheet on the top of the sheet stack; handler (may be empty) gets the response.
    // Only the first call counts.
    void beginSheetCompletionHandler(CompletionHandler handler);
    // Resets the top of the sheet stack to this sheet's parent and ends the sheet with the
    // response. A sheet that was never presented is just closed and reports nothing.
    void closeSheetWindow();

public slots:
    // Only the first action counts: a late second one changes neither response nor state.
    virtual void rightButtonAction();
    virtual void leftButtonAction();
    void closeAction();
    // Escape: the same path as the close control.
    void reject() override;

protected:
    SheetWindowController();
    bool isClosing() const { return m_closing; }
    void closeEvent(QCloseEvent* event) override;

private:
    void closeOnMainThread();

    qint64 m_response = 0;
    bool m_presented = false;
    bool m_closing = false;
    CompletionHandler m_completion;
};
