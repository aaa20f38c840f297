#include "ViewController/EntranceViewController/ClickSequenceGuard.h"

#include <QCoreApplication>
#include <QEvent>

ClickSequenceGuard::ClickSequenceGuard(QObject* parent)
    : QObject(parent)
{
}

ClickSequenceGuard::~ClickSequenceGuard()
{
    disarm();
}

void ClickSequenceGuard::arm()
{
    m_state = State::WaitingForDoubleClick;
    if (!m_installed && QCoreApplication::instance()) {
        QCoreApplication::instance()->installEventFilter(this);
        m_installed = true;
    }
}

void ClickSequenceGuard::disarm()
{
    m_state = State::Idle;
    if (m_installed && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    m_installed = false;
}

bool ClickSequenceGuard::eventFilter(QObject* watched, QEvent* event)
{
    // The window sees every mouse event before the widget under the pointer does, and a press
    // reaches the window even for the second click of a double click; only deliveries to
    // widgets count.
    if (!watched->isWidgetType())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
        if (m_state == State::WaitingForDoubleClick) {
            m_state = State::WaitingForRelease;
            return true;
        }
        return m_state == State::WaitingForRelease;
    case QEvent::MouseButtonRelease:
        if (m_state == State::WaitingForRelease) {
            disarm();
            return true;
        }
        return false;
    case QEvent::MouseButtonPress:
        disarm();
        return false;
    default:
        return false;
    }
}
