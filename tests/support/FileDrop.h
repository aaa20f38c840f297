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

} // namespace TestSupport
