#pragma once
// Salvage of ZIP-based files (Office, OpenDocument, EPUB, plain ZIP) from their local headers
// alone: the central directory at the end is what damage and truncation take first. Each entry
// counts only when its data inflates and matches its CRC-32 and size, so nothing half-read is
// passed on. Reads through a descriptor with pread; never maps the user's file.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <vector>

namespace ZipSalvage {

struct Entry
{
    QByteArray rawName;      // as stored
    QString name;            // decoded: UTF-8 when flagged or valid, else Latin-1
    quint16 flags = 0;
    quint16 method = 0;      // 0 stored, 8 deflated
    quint16 dosTime = 0;
    quint16 dosDate = 0;
    quint32 crc = 0;
    qint64 headerOffset = 0;
    qint64 dataOffset = 0;
    qint64 compressedSize = 0;
    qint64 uncompressedSize = 0;
    qint64 descriptorSize = 0; // data descriptor after the data, when the header deferred its sizes
    bool isLink = false;       // a symbolic link, as its extra field or the central directory says

    bool isDirectory() const { return name.endsWith(QLatin1Char('/')); }
    qint64 end() const { return dataOffset + compressedSize + descriptorSize; }
};

// Every entry of the file behind fd, in file order, whose data checks out; duplicates of a name
// already found are left out. Stops at the caps that keep a crafted file from running for ever.
// Entries whose header reads but whose data does not check out go to damaged, when given, for
// whatever can be salvaged of them; their sizes and CRC are as the header gave them.
std::vector<Entry> scan(int fd, std::vector<Entry>* damaged = nullptr);

// As much of a damaged entry's data as inflates before the damage, at most maxSize bytes. The
// end of it may be what the damage decoded to: the caller keeps only what it can check.
QByteArray inflatePrefix(int fd, const Entry& entry, qint64 maxSize);

// Streams one checked entry's uncompressed data.
class EntryReader
{
public:
    EntryReader(int fd, const Entry& entry);
    ~EntryReader();
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;

    // Up to size bytes; 0 at the end (when the CRC and size matched), -1 on a read, inflate or
    // CRC error.
    qint64 read(char* out, qint64 size);

private:
    struct Private;
    Private* d;
};

// A name safe to create below a folder: relative, no ".." component (with "/" or "\" as
// separator), no NUL; "." and empty components dropped. Empty when unsafe.
QString safeRelativePath(const QString& name);

} // namespace ZipSalvage
