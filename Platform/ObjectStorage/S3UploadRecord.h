#pragma once
// What a resumable multipart upload remembers between runs: one JSON file per (bucket, key,
// file) in the record folder, naming the upload id and the ETags of the parts already stored,
// with the file's size and modification time so that a changed file is never continued (old and
// new content would mix). Never a credential. Files are 0600, written beside their place and
// renamed over it.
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
    // save() and QFile::remove() on a thread of their own, one after another in the order asked:
    // an upload records each part on the main thread, where a write or rename can wait a good
    // part of a second behind the gigabytes the disk is taking meanwhile.
    void saveLater(const QString& path) const;
    static void removeLater(const QString& path);
    // Returns once every write asked for so far is done.
    static void waitForPendingWrites();
    // The same file, unchanged since the record was made, cut the same way.
    bool describes(const QString& path, qint64 size, const QDateTime& modified, qint64 partSize) const;

    // Removes records last written longer ago than `age`; answers how many went.
    static int prune(const QString& directory, std::chrono::hours age, const QDateTime& now = QDateTime::currentDateTimeUtc());
};
