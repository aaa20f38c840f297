#pragma once
// One output file of a service job, written under a private name in the service temporary folder
// and moved to its final name only when complete, so a reader never sees a half-written file under
// a name it searches for. The move never replaces an existing file (a user's file, the source, an
// earlier result). Partial files of this process are listed process-wide and removed when the
// connection closes; those of a killed process are removed by the next process that writes into
// the same folder.
//
// An unnamed partial (Mode::Unnamed) has no name at all until it is complete: it lives only as
// long as this object and the process, so a service killed mid-job leaves nothing behind, and a
// writer reopening it by partialPath() can never bring a removed file back. Where the file system
// cannot make one, a named partial is made instead.
//
// Owned by the job that makes it, on the worker thread; removeAllPartials() may run on any thread.
#include <QString>

class SafeOutput
{
public:
    enum class Commit { Done, Exists, Failed };
    enum class Mode { Named, Unnamed };

    // Creates the partial file (mode 0600) at once; isOpen() tells whether that worked.
    explicit SafeOutput(const QString& temporaryFolder, Mode mode = Mode::Named);
    ~SafeOutput(); // removes the partial file unless committed
    SafeOutput(const SafeOutput&) = delete;
    SafeOutput& operator=(const SafeOutput&) = delete;

    bool isOpen() const { return !m_partial.isEmpty(); }
    // Where the writer writes (an unnamed partial: a /proc/self/fd path to reopen it by); empty
    // when the file could not be made.
    QString partialPath() const { return m_partial; }

    // Moves the partial file to finalPath; Exists when something is already there (nothing moved).
    Commit commit(const QString& finalPath);
    // As commit(), but replaces finalPath when it is a regular file this service wrote there
    // itself earlier (recorded in the temporary folder); any other file there still gives Exists.
    Commit commitReplacingOwn(const QString& finalPath);

    // Whether finalPath can take a result at all: an absolute name in an existing folder, with
    // nothing there yet or a regular file (which commit() then refuses, or commitReplacingOwn()
    // replaces when it is this service's own). A FIFO, a device, a folder or a symbolic link
    // there (a loop included) is no file to write, nor a name to write a file beside.
    static bool isFileName(const QString& finalPath);

    // Removes every partial file of this process; called when the service ends.
    static void removeAllPartials();

private:
    Commit moveInto(const QString& finalPath, bool replace);
    // The target is on another file system: copies the partial into the target's folder first.
    Commit stageInto(const QString& targetDir, const QByteArray& target, bool mayReplace, bool replace);

    void release(); // forgets an unnamed partial: closes it, the system frees it

    QString m_folder;
    QString m_partial;
    int m_fd = -1; // the unnamed partial, or -1
};
