#include "WindowController/ImportWindowController.h"

#include "Utilities/Utilities.h"

void ImportWindowController::setOversizeFileCount(qint32 count)
{
    Utilities::setOversizeFileCount(count);
}

qint32 ImportWindowController::oversizeFileCount()
{
    return Utilities::oversizeFileCount();
}
