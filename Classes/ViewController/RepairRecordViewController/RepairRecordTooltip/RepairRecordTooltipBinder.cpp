/*
 * Turns enter and leave events on one view into delayed shows and immediate hides of the shared
 * tooltip panel. Entering queues a work item that checks the view again when it fires; leaving,
 * hiding or destroying the view cancels that item and asks the presenter to hide.
 */
#include "ViewController/RepairRecordViewController/RepairRecordTooltip/RepairRecordTooltipBinder.h"

#include <QEvent>
#include <QWidget>

#include "DispatchQueue.h"
#include "DispatchWorkItem.h"
#include "ViewController/RepairRecordViewController/RepairRecordTooltip/RepairRecordTooltipPresenter.h"

RepairRecordTooltipBinder::RepairRecordTooltipBinder(QWidget* view, const QString& text, QObject* parent)
    : QObject(parent), m_sourceView(view), m_text(text)
{
    if (view) {
        view->installEventFilter(this);
        connect(view, &QObject::destroyed, this, &RepairRecordTooltipBinder::stopShowing);
    }
}

RepairRecordTooltipBinder::~RepairRecordTooltipBinder()
{
    // Must happen here: the presenter matches this binder against a QPointer, which is cleared
    // once the QObject base is destroyed.
    invalidate();
}

void RepairRecordTooltipBinder::mouseEntered()
{
    if (m_text.isEmpty() || !m_sourceView || m_sourceView->isHidden())
        return;
    // Entering again restarts the wait: entries at 0 and 200 ms give a show at 550 ms.
    cancelPendingShow();
    QPointer<RepairRecordTooltipBinder> self(this);
    QPointer<QWidget> view(m_sourceView);
    m_showWorkItem = DispatchWorkItem::create([self, view] {
        if (!self)
            return;
        // Cleared before the checks, so hasPendingShow turns false even when nothing is shown.
        self->m_showWorkItem.reset();
        // The view must still be on screen: a row deleted or a page hidden meanwhile shows nothing.
        if (!view || self->m_text.isEmpty() || !view->isVisible())
            return;
        RepairRecordTooltipPresenter::shared().show(self, view);
    });
    m_showWorkItem->asyncAfter(DispatchQueue::main(), std::chrono::milliseconds(showDelayMs));
}

void RepairRecordTooltipBinder::mouseExited()
{
    stopShowing();
}

void RepairRecordTooltipBinder::invalidate()
{
    if (m_sourceView)
        m_sourceView->removeEventFilter(this);
    stopShowing();
}

void RepairRecordTooltipBinder::cancelPendingShow()
{
    if (m_showWorkItem) {
        m_showWorkItem->cancel();
        m_showWorkItem.reset();
    }
}

void RepairRecordTooltipBinder::stopShowing()
{
    cancelPendingShow();
    RepairRecordTooltipPresenter::shared().hide(this);
}

bool RepairRecordTooltipBinder::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_sourceView) {
        switch (event->type()) {
        case QEvent::Enter:
            mouseEntered();
            break;
        case QEvent::Leave:
        case QEvent::Hide:
        case QEvent::ParentChange:
            stopShowing();
            break;
        default:
            break;
        }
    }
    // The event is passed on, so the view still handles it itself.
    return QObject::eventFilter(watched, event);
}
