#pragma once
// Read-only access to the user's file that a repair starts from. The file is never written,
// locked or replaced; only a regular file is read, so a FIFO or a device named as a source cannot
// block or feed a service.
#include <QtGlobal>

class QByteArray;
class QFile;
class QString;

namespace SourceFile {

// A descriptor open for reading (close-on-exec), or -1 when the path is missing, unreadable or not
// a regular file. Opening never waits on a FIFO.
int openReadOnly(const QString& path);

// Opens file (read-only, as openReadOnly) on the descriptor of path; false when path is no
// readable regular file. The QFile closes the descriptor.
bool open(const QString& path, QFile* file);

// The whole file, when it is a regular file of at most maxBytes; false otherwise.
bool readAll(const QString& path, qint64 maxBytes, QByteArray* bytes);

// Reads exactly length bytes at offset, retrying short reads; false at end of file or on error.
bool readAt(int fd, qint64 offset, char* buffer, qint64 length);

// Size of an open regular file, or -1.
qint64 size(int fd);

} // namespace SourceFile
