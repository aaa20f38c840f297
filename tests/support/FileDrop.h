#pragma once

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>

namespace TestSupport {

// What a file manager's drop delivers: the files' addresses entering the widget at its middle,
// then dropped there. whileOver runs between the two, with the files held over the widget.
inline void dropFiles(QWidget* zone, const QStringList& paths, const std::function<void()>& whileOver = {})
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    data.setUrls(urls);
    const QPoint at(zone->width() / 2, zone->height() / 2);
    const Qt::DropActions offered = Qt::CopyAction | Qt::LinkAction | Qt::MoveAction;
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(zone, &enter);
    if (whileOver)
        whileOver();
    QDropEvent dropped(QPointF(at), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(zone, &dropped);
}

// The widget a drag over `at` (in window's coordinates) is offered to, chosen as Qt chooses it:
// the topmost child there, or its nearest parent that takes drops; null when none does.
inline QWidget* dropTargetAt(QWidget* window, const QPoint& at)
{
    QWidget* widget = window->childAt(at);
    if (!widget)
        widget = window;
    while (widget && !widget->isWindow() && !widget->acceptDrops())
        widget = widget->parentWidget();
    return widget && widget->acceptDrops() ? widget : nullptr;
}

struct DropAnswer {
    bool entered = false;  // the drag was taken on entering
    bool dropped = false;  // the drop was accepted
    Qt::DropAction action = Qt::IgnoreAction;  // what the drop answered the source
};

// A drag of the files offering `offered`, entering and dropped at `at` in window's coordinates.
inline DropAnswer dropFilesAt(QWidget* window, const QPoint& at, const QStringList& paths, Qt::DropActions offered)
{
    DropAnswer answer;
    QWidget* target = dropTargetAt(window, at);
    if (!target)
        return answer;
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    data.setUrls(urls);
    const QPoint local = target->mapFrom(window, at);
    QDragEnterEvent enter(local, offered, &data, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QCoreApplication::sendEvent(target, &enter);
    answer.entered = enter.isAccepted() && (offered & enter.dropAction());
    if (!answer.entered)
        return answer;
    QDropEvent dropped(QPointF(local), offered, &data, Qt::LeftButton, Qt::NoModifier);
    dropped.setAccepted(false);
    QCoreApplication::sendEvent(target, &dropped);
    answer.dropped = dropped.isAccepted();
    answer.action = dropped.dropAction();
    return answer;
}

} // namespace TestSupport
