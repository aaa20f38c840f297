#pragma once
// The import progress sheet. For now only the process-wide count of files that an enhancement
// import refused as too large (kept in Utilities, where the import counts them), which the sheet
// reads to explain the refusals.
#include <QtGlobal>

class ImportWindowController
{
public:
    // Adds count to Utilities' counter; nothing else happens. Any thread.
    static void setOversizeFileCount(qint32 count);
    static qint32 oversizeFileCount();
};
