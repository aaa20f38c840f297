#pragma once
// What a failed repair tells the user: the cause named by the code the repair service failed
// with. Every service answers the same codes; a code without a cause of its own (0: the repair
// was not answered, or any unknown code) has no text, and the card and report then say only that
// the repair failed. Pure; any thread.
#include <QString>

namespace RepairFailureCause {

enum Code : qint64 {
    Unreadable = -1,         // the file (or its format) could not be read
    NothingRecoverable = -2, // read, but nothing in it could be recovered
    NotWritable = -3,        // the repaired file could not be written
    UnusableSample = -4,     // the sample file does not match the damaged one
    NoPermission = -5,       // the user may not read the file (the photo and document services; see causeForFile)
};

// The localized cause, or an empty text.
QString text(qint64 code);

// Whether a sample could change the outcome: no sample lets the user read a file they may not.
bool sampleCanHelp(qint64 code);

// The cause to show for a failed repair of path: a file the service could not read counts as
// NoPermission when it is there but the user may not read it (it was readable when added: its
// rights changed, or its disk went away under a link). Reads the file system.
qint64 causeForFile(qint64 code, const QString& path);

} // namespace RepairFailureCause
