#pragma once
// Copies that never replace: the user's files and earlier exports are never overwritten. A file
// is written to a private temporary name beside its destination and then linked into place,
// which fails when the name exists by then (no check-then-write race); a folder is copied into a
// folder that this call creates, which fails when one exists. On failure nothing is left at the
// destination. Any thread.
#include <QString>

class FileManager
{
public:
    // 0 on success, else an errno-style code (EEXIST when the destination exists).
    static int copyItem(const QString& source, const QString& destination);
    // Renames without replacing: EEXIST when the destination exists.
    static int moveItemNoReplace(const QString& source, const QString& destination);
    static bool fileExists(const QString& path);
};
