/*
 * Hands the URL to Workspace::openUrl and reports nothing back.
 */
#include "URLOpen.h"

#include <QUrl>

#include "Workspace.h"

void URLOpen::open(const QUrl& url)
{
    Workspace::openUrl(url);
}
