#pragma once
// Copies and moves that never replace: the user's files and earlier exports are never
// overwritten, and a failure never leaves a partial file under a final name.
//
// copyItem writes a file into the destination's folder without a name (see PartialFile), checks
// every write, flushes it to disk and only then links it under the destination's name, so a copy
// killed mid-way leaves nothing in the user's folder. Where the file system cannot make an unnamed
// file it writes a hidden partial name instead, which the next copy into that folder removes if
// its writer died. The bytes are copied by the kernel where the file system allows it, else
// through a 1 MiB buffer. A folder is built in a hidden partial folder beside the destination
// (regular files and folders only: links and special files are skipped) and moved in whole. Any
// failure removes what the call made and returns the errno.
//
// moveItem renames without replacing (renameat2 with RENAME_NOREPLACE). Where the file system
// refuses that flag it reserves the final name exclusively (an empty file, or an empty folder for
// a folder) and renames over its own reservation, so a name taken meanwhile is still refused.
//
// Any thread; no state besides the test seam.
#include <QString>

#include <functional>

class FileManager
{
public:
    // 0 on success, else an errno code (EEXIST when the destination exists, ENOENT when the
    // source is missing or is a link).
    static int copyItem(const QString& source, const QString& destination);
    // 0 on success, else an errno code (EEXIST when the destination exists).
    static int moveItem(const QString& source, const QString& destination);
    static bool fileExists(const QString& path);
    // Copies the rest of the open regular file `in` into `out`, checking every write; destination
    // names the copy's final path for the write seam. 0 or an errno; flushing is the caller's.
    static int copyContents(int in, int out, const QString& destination);

    // Tests: called before each write step of a copy with the destination's final path and the
    // bytes already written to it; a non-zero answer fails that step with that errno. Empty
    // restores.
    using WriteSeam = std::function<int(const QString& destination, qint64 offset)>;
    static void setWriteSeamForTesting(WriteSeam seam);
};
