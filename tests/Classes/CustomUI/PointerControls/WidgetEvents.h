#pragma once
// Enter and leave events sent straight to a widget, as the window system would deliver them.
#include <QApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QWidget>

inline void sendEnter(QWidget* w, QPoint local = {1, 1})
{
    QEnterEvent enter(local, local, w->mapToGlobal(local));
    QApplication::sendEvent(w, &enter);
}

inline void sendLeave(QWidget* w)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w, &leave);
}
