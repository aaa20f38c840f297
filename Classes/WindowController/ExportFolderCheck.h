#pragma once
// The checks every export folder passes before anything is written there, each failure with its
// own alert as a sheet.
#include <QString>

#include <functional>

// What an export folder must offer, checked in this order, each failure with its own alert.
struct ExportFolderCheck
{
    // A path that is no folder gets the invalid-path alert; otherwise it fails the permission
    // check (unless writable answers for it).
    bool notFolderAlert = false;
    // Replaces the permission check, which asks for a folder we may read and write.
    std::function<bool(const QString& folder)> writable;
    // Room on the folder's volume for what goes there; empty: not checked.
    std::function<bool(const QString& folder)> hasRoom;
};

// Checks the folder and shows the first failure's alert as a sheet (false); true when it passed.
// Main thread.
bool acceptExportFolder(const QString& folder, const ExportFolderCheck& check);
