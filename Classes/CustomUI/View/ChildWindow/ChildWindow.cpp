/*
 * Keeps a parentless pop-up placed relative to another window by filtering that window's events.
 * Attaching records the offset and installs the filter; move and resize events then reposition the
 * pop-up, a hide event hides it, and detaching removes the filter.
 */
#include "ChildWindow.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

ChildWindow::ChildWindow(QWidget* popup, QObject* parent) : QObject(parent), m_popup(popup)
{
    Q_ASSERT(popup && !popup->parent());
    popup->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    popup->setAttribute(Qt::WA_ShowWithoutActivating);
}

ChildWindow::~ChildWindow()
{
    detach();
    delete m_popup;
}

void ChildWindow::attach(QWidget* parentWindow, const QPoint& globalTopLeft)
{
    QWidget* top = parentWindow ? parentWindow->window() : nullptr;
    // Attaching again to the same window keeps the filter already installed; a different window
    // gets it only after the old one has lost it.
    if (m_parentWindow != top) {
        if (m_parentWindow)
            m_parentWindow->removeEventFilter(this);
        m_parentWindow = top;
        if (top)
            top->installEventFilter(this);
    }
    m_popup->move(globalTopLeft);
    if (top) {
        m_offset = globalTopLeft - top->pos();
        // winId() forces the native windows into being; before that windowHandle() can be null and
        // no transient parent could be set.
        m_popup->winId();
        top->winId();
        if (QWindow* handle = m_popup->windowHandle())
            handle->setTransientParent(top->windowHandle());
    }
    m_popup->show();
    m_popup->raise();
}

void ChildWindow::detach()
{
    if (m_parentWindow)
        m_parentWindow->removeEventFilter(this);
    m_parentWindow = nullptr;
    if (m_popup)
        m_popup->hide();
}

void ChildWindow::follow()
{
    if (!m_parentWindow || !m_popup->isVisible())
        return;
    // Without a placement block, a parent at (100, 100) with offset (30, 50) that moves to (200,
    // 100) takes the pop-up to (230, 150).
    m_popup->move(m_placement ? m_placement() : m_parentWindow->pos() + m_offset);
}

bool ChildWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_parentWindow) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            follow();
            break;
        case QEvent::Hide:
            // A pop-up never outlives its parent's presence on screen.
            m_popup->hide();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
