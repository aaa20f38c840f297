#pragma once
// The files of a cloud enhancement result: the names it is saved under, the size it is expected
// to have and whether the volumes it goes to have room for it. The names come partly from the
// server (the job id, the result link's extension); every name built here is one plain file-name
// component, whatever the server sent.
#include <QString>
#include <QUrl>

#include <optional>

// A job id usable inside a file name: the runs of letters, marks, digits, "-" and "_" joined by
// "_"; "job" when none is left ("a/b c" gives "a_b_c", "///" gives "job").
QString jobIDForDownload(const QString& jobID);

// A result link the application may fetch: https to a real host, or http to this machine. Links
// of other schemes (file:, data:, ftp:...) or plain http elsewhere are no usable result.
bool isUsableCloudEnhanceResultURL(const QUrl& url);

// The extension a result file gets: the link's path extension when it is 1 to 10 ASCII letters or
// digits, else the source file's under the same rule, else "mp4".
QString cloudEnhanceResultExtension(const QUrl& remoteURL, const QString& sourcePath);

// The automatic download's file: <folder>/<source base name>_cloud_enhanced_<jobID>.<extension>.
// jobID is expected in its file-name-safe form; it is made safe again here all the same.
QString cloudEnhanceResultDestinationPath(const QString& folder, const QString& sourcePath, const QUrl& remoteURL,
                                          const QString& jobID);

// The manual export's file in exportFolder: <base>_enhanced.<ext>, or the first of
// <base>_enhanced_1.<ext>, <base>_enhanced_2.<ext>... that does not exist yet.
QString cloudEnhanceExportFilePath(const QString& exportFolder, const QString& sourcePath, const QUrl& remoteURL);

// The bytes a result is expected to take: the size the service reported when above 0, else
// ceil(4.5 x the source size, the source counted as at least 1 byte), capped at the largest
// 64-bit value.
qint64 expectedCloudEnhanceResultSize(std::optional<qint64> outputFileSize, qint64 inputFileSize);

// The number of the volume holding folder (that of its nearest existing ancestor); absent when
// it cannot be read.
std::optional<quint64> cloudEnhanceVolumeID(const QString& folder);

// Whether the volume holding folder has room for copies x bytes. False for bytes or copies of 0 or
// less, an unreadable volume, or a product that overflows a signed 64-bit integer.
bool hasCloudEnhanceDiskSpace(qint64 bytes, qint64 copies, const QString& folder);

// The disk rule of an automatic download into cacheFolder that is then exported to exportFolder:
// on one volume it must hold three copies; on two (or when a volume number cannot be read) the
// cache volume two and the export volume one.
bool canStoreCloudEnhanceResult(qint64 bytes, const QString& cacheFolder, const QString& exportFolder);
