#pragma once
// The import progress sheet. For now only its process-wide count of files that an enhancement
// import refused as too large, which the sheet reads to explain the refusals.
#include <QtGlobal>

class ImportWindowController
{
public:
    // Adds count to the counter; nothing else happens. Any thread.
    static void setOversizeFileCount(qint32 count);
    static qint32 oversizeFileCount();
};
