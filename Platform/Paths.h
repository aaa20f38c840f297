#pragma once
// Well-known folders. The temporary folder is private to the user: <private root>/T, where the
// private root is a 0700 folder owned by us on disk under the user's cache folder, whose parent is
// owned by us and writable by nobody else. Folders are created on demand.
//
// Large work (repairs of multi-gigabyte videos, frames split for enhancement, unpacked model
// packages) lands in the temporary folder, so it never goes under $XDG_RUNTIME_DIR: on a desktop
// that is a memory-backed folder limited to a small share of memory.
#include <QString>

class Paths {
public:
    // $XDG_CACHE_HOME/mendquill (~/.cache/mendquill without it) when that folder is usable, else
    // a fresh private folder in the system's temporary folder; empty only if even that fails.
    static QString privateRoot();
    static QString temporaryDirectory(); // privateRoot + "/T", created 0700; empty on failure
    static QString homeDirectory();
    static QString documentsDirectory(); // home + "/Documents" (not created)
    static QString applicationSupportDirectory();
    static QString cachesDirectory();

    // Our data folder: $XDG_DATA_HOME/mendquill (an absolute $XDG_DATA_HOME only), else
    // ~/.local/share/mendquill; made 0700 with its parents, an existing one tightened to 0700.
    // Refused (empty, logged) when it is a link or not ours.
    static QString dataDirectory();

    // The folder `name` in our data folder. Earlier versions kept it in a second data folder named
    // after the application (<data home>/<appFolder>/<name>): that one is taken in the first time
    // it is asked for in a process, by moveFolderIfOurs with `knownNames`, and the old application
    // folder is removed once empty. Not created; empty when the data folder is unusable.
    static QString dataSubdirectory(const QString& name, const QString& appFolder, const QStringList& knownNames);

    // Moves the folder `from` to `to` by one rename when it is recognisably ours: a real folder
    // (not a link) owned by us, every entry of which is a real file or folder owned by us whose name
    // matches one of `knownNames` (wildcards allowed), with at least one entry. `to` must not exist
    // or be an empty folder; nothing is ever replaced, copied or deleted, so anything else (a
    // foreign entry, a non-empty `to`, another file system) leaves both as they are. The moved
    // folder is made 0700. True when it was moved. Any thread.
    static bool moveFolderIfOurs(const QString& from, const QString& to, const QStringList& knownNames);

    // Empties the temporary folder: it is renamed aside in one step (the next temporaryDirectory()
    // makes a fresh one) and then removed, links as links (never followed), so nothing outside it
    // is touched; folders set aside by an earlier interrupted removal go too. True when nothing of
    // it is left. Start-up and quit do the same in its two steps below.
    static bool emptyTemporaryDirectory();
    // The first step alone: the temporary folder renamed aside (quick). True when it was, or
    // there was none.
    static bool setTemporaryDirectoryAside();
    // The second step: every folder set aside removed (may take a while). True when none is left.
    static bool removeTemporaryDirectoriesSetAside();

    // Earlier builds kept the private root at $XDG_RUNTIME_DIR/mendquill. At start-up that folder
    // is removed when it is plainly one of ours: a real folder (not a link) owned by us, mode 0700,
    // in a runtime folder that nobody else can write into, holding a real 0700 "T" folder of ours
    // and nothing but folders beside it. Links inside are removed, never followed. Anything else
    // there is kept. True when a leftover root was removed. Any thread; may take a while.
    static bool removeLeftoverRuntimeRoot();

    // Tests: the private root to use instead (still created 0700); empty restores the default.
    static void setPrivateRootForTesting(const QString& path);
};
