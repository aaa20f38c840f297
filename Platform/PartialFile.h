#pragma once
// A file (or folder) written inside the folder where it will end up, which takes its final name
// only once complete and never takes a name that is already there.
//
// A file is made without any name (O_TMPFILE) and linked into place through /proc/self/fd, so a
// writer killed mid-way leaves nothing behind: the system frees the file with the process. Where
// the file system cannot make an unnamed file (and always for a folder) the partial is a hidden
// ".mendquill-partial-XXXXXX-<tag>" held under an exclusive lock (flock) while it is written. The
// tag is 16 hex digits of a digest of the six random letters, the folder's device and inode and
// the writer's user, so a name a user gave a file of their own never carries a matching one. A
// killed writer's lock goes with it, and the next partial made in that folder removes the
// leftover. Only entries of exactly that pattern with the tag of their folder, owned by this user
// and locked by nobody, are ever removed: never a user's file, never a partial another writer is
// still filling.
//
// Owned by one thread at a time; removeLeftovers() may run on any thread.
#include <QString>

class PartialFile
{
public:
    enum class Kind { File, Folder };

    // Makes the partial in folder (a file 0600, a folder 0700) after removing the leftovers there.
    explicit PartialFile(const QString& folder, Kind kind = Kind::File);
    ~PartialFile(); // removes the partial unless committed
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    // 0 once the partial exists, else the errno of making it.
    int error() const { return m_error; }
    bool isUnnamed() const { return m_unnamed; }
    // A file: open read-write at offset 0. A folder: the open folder. -1 when none.
    int fd() const { return m_fd; }
    // Where a folder is filled or a file reopened: its hidden name, or /proc/self/fd/N.
    QString path() const { return m_path; }

    // Gives the partial finalPath, which must be in the partial's folder, never replacing
    // anything there (EEXIST). 0 or an errno; after 0 the object holds nothing. Flushing the
    // data first is the writer's job.
    int commit(const QString& finalPath);
    // As commit(), but a file at finalPath is replaced: only for a file the caller knows it wrote.
    int commitReplacing(const QString& finalPath);

    // ".mendquill-partial-", six letters or digits, '-' and 16 lowercase hex digits (the tag is
    // checked only against a folder, by removeLeftovers()).
    static bool isPartialName(const QString& fileName);
    // Removes the partials in folder whose writer is gone (see above).
    static void removeLeftovers(const QString& folder);

    // Tests: false makes every file partial a named one, as on a file system without O_TMPFILE.
    static void setUnnamedAllowedForTesting(bool allowed);

private:
    void makeUnnamed(const QByteArray& folder);
    void makeNamed(const QByteArray& folder);
    void forget(); // closes the descriptor (and drops the lock) without removing anything

    Kind m_kind;
    QString m_path;
    int m_fd = -1;
    int m_error = 0;
    bool m_unnamed = false;
};
