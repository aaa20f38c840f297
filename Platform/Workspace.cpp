/*
 * Opens URLs and folders through one function, openUrl(), which passes them to a replaceable
 * handler or, without one, to the desktop.
 */
#include "Workspace.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <mutex>

namespace {

std::mutex g_mutex;
std::function<bool(const QUrl&)> g_handler;

} // namespace

bool Workspace::openUrl(const QUrl& url)
{
    if (url.isEmpty() || !url.isValid())
        return false;
    // Copied under the lock and called outside it, so a handler may itself replace the handler
    // without a deadlock.
    std::function<bool(const QUrl&)> handler;
    {
        std::lock_guard lock(g_mutex);
        handler = g_handler;
    }
    if (handler)
        return handler(url);
    return QDesktopServices::openUrl(url);
}

bool Workspace::openFolder(const QString& path)
{
    if (path.isEmpty())
        return false;
    // Made absolute first: a relative path gives no full file URL.
    return openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

bool Workspace::activateFileViewerSelecting(const QString& path)
{
    if (path.isEmpty())
        return false;
    return openFolder(QFileInfo(path).absolutePath());
}

void Workspace::setOpenHandlerForTesting(std::function<bool(const QUrl&)> handler)
{
    std::lock_guard lock(g_mutex);
    g_handler = std::move(handler);
}
