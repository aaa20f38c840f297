/*
 * Turns a failure code into what the user is told. text and sampleCanHelp judge the code alone,
 * while causeForFile also asks the file system, to tell Unreadable from NoPermission.
 */
#include "Model/RepairFailureCause.h"

#include "Utilities/Localization.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

QString RepairFailureCause::text(qint64 code)
{
    switch (code) {
    case Unreadable: return localizedString("The file cannot be read");
    case NothingRecoverable: return localizedString("Nothing recoverable was found in the file");
    case NotWritable: return localizedString("The repaired file could not be saved");
    case UnusableSample: return localizedString("The sample file does not match this file");
    case NoPermission: return localizedString("No permission to read");
    default: return QString();
    }
}

bool RepairFailureCause::sampleCanHelp(qint64 code)
{
    return code != NoPermission;
}

qint64 RepairFailureCause::causeForFile(qint64 code, const QString& path)
{
    // A missing file must keep its code: faccessat fails for it too and would make it
    // NoPermission.
    if (code != Unreadable || path.isEmpty() || !QFileInfo::exists(path))
        return code;
    // AT_EACCESS tests the effective user and group, as opening the file does.
    const bool mayRead = ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), R_OK, AT_EACCESS) == 0;
    return mayRead ? code : NoPermission;
}
