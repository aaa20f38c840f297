#pragma once
// Well-known folders. The temporary folder is private to the user: <private root>/T, where the
// private root is a 0700 folder owned by us, under $XDG_RUNTIME_DIR or ~/.cache, whose parent is
// owned by us and writable by nobody else. Folders are created on demand.
#include <QString>

class Paths {
public:
    // $XDG_RUNTIME_DIR/mendquill when that folder is usable, else ~/.cache/mendquill-private, else
    // a fresh private folder in the system's temporary folder; empty only if even that fails.
    static QString privateRoot();
    static QString temporaryDirectory(); // privateRoot + "/T", created 0700; empty on failure
    static QString homeDirectory();
    static QString documentsDirectory(); // home + "/Documents" (not created)
    static QString applicationSupportDirectory();
    static QString cachesDirectory();
    // Tests: the private root to use instead (still created 0700); empty restores the default.
    static void setPrivateRootForTesting(const QString& path);
};
