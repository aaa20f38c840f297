/*
 * Keeps the progress of an upload as a small JSON file, so that a later run can tell which parts
 * are stored. pathFor gives each upload its file, load accepts a record whole or not at all, and
 * describes decides whether it still fits the file on disk. saveLater and removeLater share one
 * writer thread, which keeps their order; waitForPendingWrites must come before a load that has to
 * see their effect.
 */
#include "ObjectStorage/S3UploadRecord.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Shared by pathFor and prune, so the clean-up finds exactly the names made here.
constexpr auto kSuffix = ".s3upload.json";

// One thread, so the writes land in the order asked. Kept for the life of the process: a write
// still pending at exit only costs its parts being sent again.
QThreadPool& recordWriter()
{
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

} // namespace

// The part size is not in the name, so a run with another size finds the same file and describes
// turns it down. Hashing also keeps slashes in a key out of the file name.
QString S3UploadRecord::pathFor(const QString& directory, const QString& bucket, const QString& key, const QString& filePath)
{
    // NUL cannot occur in any of the three, so the joined text names one upload only.
    const QByteArray identity = bucket.toUtf8() + '\0' + key.toUtf8() + '\0' + filePath.toUtf8();
    return QDir(directory).filePath(QString::fromLatin1(QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex()) + QLatin1String(kSuffix));
}

std::optional<S3UploadRecord> S3UploadRecord::load(const QString& path)
{
    QFile file(path);
    // The size is checked before reading, so an oversized file is not loaded into memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 4 * 1024 * 1024)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject o = document.object();
    // Types are checked first because toString and toInteger quietly give an empty or zero value
    // for a wrong type.
    for (const char* key : {"bucket", "key", "uploadId", "filePath"}) {
        if (!o.value(QLatin1String(key)).isString())
            return std::nullopt;
    }
    for (const char* key : {"fileSize", "modifiedMs", "partSize"}) {
        if (!o.value(QLatin1String(key)).isDouble())
            return std::nullopt;
    }
    if (!o.value(QLatin1String("etags")).isObject())
        return std::nullopt;
    S3UploadRecord r;
    r.bucket = o.value(QLatin1String("bucket")).toString();
    r.key = o.value(QLatin1String("key")).toString();
    r.uploadId = o.value(QLatin1String("uploadId")).toString();
    r.filePath = o.value(QLatin1String("filePath")).toString();
    r.fileSize = o.value(QLatin1String("fileSize")).toInteger();
    r.modifiedMs = o.value(QLatin1String("modifiedMs")).toInteger();
    r.partSize = o.value(QLatin1String("partSize")).toInteger();
    const QJsonObject etags = o.value(QLatin1String("etags")).toObject();
    for (auto it = etags.begin(); it != etags.end(); ++it) {
        bool ok = false;
        const int number = it.key().toInt(&ok);
        // One bad entry, such as part "0" or "x", discards the whole record; the upload then
        // starts anew.
        if (!ok || number < 1 || !it.value().isString())
            return std::nullopt;
        r.etags.insert(number, it.value().toString());
    }
    // Without an id no part can be addressed, and the part size is a divisor. A fractional size
    // such as 1.5 has become 0 by now and is refused too.
    if (r.uploadId.isEmpty() || r.partSize <= 0)
        return std::nullopt;
    return r;
}

bool S3UploadRecord::save(const QString& path) const
{
    QJsonObject etagObject;
    for (auto it = etags.begin(); it != etags.end(); ++it)
        etagObject.insert(QString::number(it.key()), it.value());
    const QJsonObject o{
        {"bucket", bucket}, {"key", key}, {"uploadId", uploadId}, {"filePath", filePath},
        {"fileSize", fileSize}, {"modifiedMs", modifiedMs}, {"partSize", partSize}, {"etags", etagObject},
    };
    // Written beside its place and renamed over it, so a reader sees the old record or the new
    // one. Not forced to the disk: a sync waits behind the gigabytes the storage is writing
    // meanwhile, and a record lost to a power cut only costs the parts sent again.
    const QByteArray bytes = QJsonDocument(o).toJson(QJsonDocument::Compact);
    const QByteArray temporary = QFile::encodeName(path + QStringLiteral(".partial"));
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qsizetype written = 0;
    // A write may take only some of the bytes, so the loop goes on from where it stopped and
    // repeats a call interrupted by a signal.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    const bool closed = ::close(fd) == 0;
    // The order matters: the rename is tried only after all bytes are written and the close
    // succeeded. On failure the previous record at path stays as it was.
    if (written != bytes.size() || !closed || ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

// Copies the record into the job, so the caller may go on adding ETags while this state waits to
// be written. A failed save is not reported.
void S3UploadRecord::saveLater(const QString& path) const
{
    recordWriter().start([record = *this, path] { record.save(path); });
}

// Runs behind the saves already queued; removed directly, the file could be brought back by a late
// save.
void S3UploadRecord::removeLater(const QString& path)
{
    recordWriter().start([path] { QFile::remove(path); });
}

// Blocks the calling thread until the queue is empty.
void S3UploadRecord::waitForPendingWrites()
{
    recordWriter().waitForDone();
}

// Size and modification time stand in for comparing contents. The part size must match because it
// fixes which bytes a part number means.
bool S3UploadRecord::describes(const QString& path, qint64 size, const QDateTime& modified, qint64 cut) const
{
    return filePath == path && fileSize == size && modifiedMs == modified.toMSecsSinceEpoch() && partSize == cut;
}

// Deletes records last written before now minus age; 48 hours puts the limit 172800 seconds back.
// Each save renews the time, so an upload that still stores parts stays young. Files that could
// not be deleted are not counted.
int S3UploadRecord::prune(const QString& directory, std::chrono::hours age, const QDateTime& now)
{
    int removed = 0;
    const QDateTime limit = now.addSecs(-std::chrono::duration_cast<std::chrono::seconds>(age).count());
    const QFileInfoList entries = QDir(directory).entryInfoList({QStringLiteral("*") + QLatin1String(kSuffix)}, QDir::Files | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        if (entry.lastModified().toUTC() < limit && QFile::remove(entry.filePath()))
            ++removed;
    }
    return removed;
}
