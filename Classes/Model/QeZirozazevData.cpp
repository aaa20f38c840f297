/*
 * Deletes the input and output frame folders of a job that allows it.
 */
#include "QeZirozazevData.h"

#include <QFileInfo>
#include <QtDebug>

#include "Utilities/Utilities.h"

void QeZirozazevData::removeTempFile()
{
    if (!needDeleteTempFile())
        return;
    for (const QString& folder : {inpathTemp(), outpathTemp()}) {
        if (folder.isEmpty())
            continue;
        const QFileInfo info(folder);
        // exists() follows links, so a link whose target is gone is noticed only through
        // isSymLink().
        if (info.exists() || info.isSymLink()) {
            removeItemNoFollow(folder);
            qInfo().noquote() << "removed frame folder" << folder;
        }
    }
}
