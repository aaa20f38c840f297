#pragma once
// Hands links, files and folders to the desktop (QDesktopServices). GUI process only.
#include <QString>

#include <functional>

class QUrl;

class Workspace {
public:
    static bool openUrl(const QUrl& url); // false for an empty or invalid URL, or when refused
    static bool openFolder(const QString& path);
    // The desktop has no portable "select this file" request: opens the folder holding it.
    static bool activateFileViewerSelecting(const QString& path);
    // Tests: every open goes to the handler instead of the desktop; an empty handler restores it.
    static void setOpenHandlerForTesting(std::function<bool(const QUrl&)> handler);
};
