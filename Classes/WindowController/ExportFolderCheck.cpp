/*
 * Runs the folder checks in a fixed order, stops at the first failure with that failure's alert
 * and answers whether the folder passed.
 */
#include "ExportFolderCheck.h"

#include "Utilities/Localization.h"
#include "WindowController/AlertWindowController.h"

#include <QFileInfo>
#include <QLabel> // the alert header's inline accessors return its labels

bool acceptExportFolder(const QString& folder, const ExportFolderCheck& check)
{
    // Answers false in every case, so a check can show its alert and fail in one return statement.
    const auto refuse = [](const char* key) {
        AlertWindowController::alertWithMiddleMessage(localizedString(key), localizedString("OK"), QString(), 6)
            ->beginSheetCompletionHandler(nullptr);
        return false;
    };
    const QFileInfo info(folder);
    // Has to come before the permission test, whose default also rejects a path that is no folder
    // and would show the permission alert instead.
    if (check.notFolderAlert && !info.isDir())
        return refuse("Unable to export the file to this path. Please select a valid export path.");
    const bool writable = check.writable ? check.writable(folder) : info.isDir() && info.isReadable() && info.isWritable();
    if (!writable)
        return refuse("No read and write permissions on the disk. Please select another disk and try again.");
    if (check.hasRoom && !check.hasRoom(folder))
        return refuse("Failed to export files due to unsufficient disk space. Please free up your disk or choose another disk.");
    return true;
}
