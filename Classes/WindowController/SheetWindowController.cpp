#include "WindowController/SheetWindowController.h"

#include <QCloseEvent>

#include "Dispatch.h"
#include "Utilities/Utilities.h"

SheetWindowController::SheetWindowController()
    : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint)
{
}

SheetWindowController::~SheetWindowController() = default;

void SheetWindowController::beginSheetCompletionHandler(CompletionHandler handler)
{
    if (m_presented)
        return;
    m_presented = true;
    m_completion = std::move(handler);
    // The platform's own return code is not used: the response is what the actions set.
    Utilities::beginSheet(this, [this](int) {
        const CompletionHandler completion = std::move(m_completion);
        m_completion = nullptr;
        if (completion)
            completion(m_response);
        deleteLater();
    });
}

void SheetWindowController::closeSheetWindow()
{
    if (m_closing)
        return;
    m_closing = true;
    if (m_presented) {
        // The sheet below (or the main window) becomes the top again before the completion runs,
        // so a follow-up sheet attaches where this one was.
        Utilities::setCurrentSheet(parentWidget());
        done(int(m_response));
    } else {
        // Never presented: nothing to report, and the sheet stack is not ours to change.
        hide();
        deleteLater();
    }
}

void SheetWindowController::closeOnMainThread()
{
    if (DispatchQueue::isMainThread())
        closeSheetWindow();
    else
        DispatchQueue::main().sync([this] { closeSheetWindow(); });
}

void SheetWindowController::rightButtonAction()
{
    if (m_closing)
        return;
    m_response = 1;
    closeOnMainThread();
}

void SheetWindowController::leftButtonAction()
{
    if (m_closing)
        return;
    m_response = -1;
    closeOnMainThread();
}

void SheetWindowController::closeAction()
{
    if (m_closing)
        return;
    closeOnMainThread();
}

void SheetWindowController::reject()
{
    closeAction();
}

void SheetWindowController::closeEvent(QCloseEvent* event)
{
    if (m_closing) {
        event->accept();
        return;
    }
    // The window manager's close is the close control: the completion still runs with 0.
    event->ignore();
    closeAction();
}
