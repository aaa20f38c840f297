#include "Model/RepairFailureCause.h"

#include "Utilities/Localization.h"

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
