#pragma once
// What a resumable multipart upload remembers between runs: one JSON file per (bucket, key,
// file) in the record folder, naming the upload id and the ETags of the parts already stored,
// with the file's size and modification time so that a changed file is never continued (old and
// new content would mix). Never a credential. Files are 0600, written whole (QSaveFile).
#include <QDateTime>
#include <QMap>
#include <QString>

#include <chrono>
#include <optional>

struct S3UploadRecord {
    QString bucket;
    QString key;
    QString uploadId;
    QString filePath;
    qint64 fileSize = 0;
    qint64 modifiedMs = 0; // the file's modification time, ms since the epoch
    qint64 partSize = 0;
    QMap<int, QString> etags; // part number -> ETag, as the server sent it

    // The record's file inside `directory` for this upload.
    static QString pathFor(const QString& directory, const QString& bucket, const QString& key, const QString& filePath);
    // Nothing for a missing or unreadable record, or one of another shape.
    static std::optional<S3UploadRecord> load(const QString& path);
    bool save(const QString& path) const;
    // The same file, unchanged since the record was made, cut the same way.
    bool describes(const QString& path, qint64 size, const QDateTime& modified, qint64 partSize) const;

    // Removes records last written longer ago than `age`; answers how many went.
    static int prune(const QString& directory, std::chrono::hours age, const QDateTime& now = QDateTime::currentDateTimeUtc());
};
