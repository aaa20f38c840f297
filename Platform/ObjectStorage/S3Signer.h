#pragma once
// Signature Version 4 for S3 requests: the canonical request, the string to sign and the
// Authorization header, with the session token signed as "x-amz-security-token". The payload is
// named by its SHA-256 (hex), so a part is hashed from its file and never held in memory.
//
// Pure functions; any thread. The time is the caller's (wall-clock UTC in production).
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

struct S3Credentials {
    QByteArray accessKeyId;
    QByteArray secretAccessKey;
    QByteArray sessionToken; // empty: none
};

namespace S3Signer {

using Headers = QList<QPair<QByteArray, QByteArray>>;

struct Request {
    QByteArray method;
    QString path; // decoded ("/bucket/my key"); encoded here
    QList<QPair<QString, QString>> query; // decoded; a key without value has an empty one
    Headers headers; // "host" included; signed as given
    QByteArray payloadSHA256; // hex, lower case
};

// The headers to add: "x-amz-date", "x-amz-content-sha256", "x-amz-security-token" (with a token)
// and "Authorization".
Headers sign(const Request& request, const S3Credentials& credentials, const QString& region, const QDateTime& utc);

QByteArray canonicalRequest(const Request& request);
QByteArray stringToSign(const QByteArray& canonicalRequest, const QString& region, const QDateTime& utc);
QByteArray signature(const QByteArray& stringToSign, const QByteArray& secretAccessKey, const QString& region, const QDateTime& utc);

// Percent-encodes all but A-Z a-z 0-9 "-._~" (and "/" when keepSlash).
QByteArray uriEncode(const QString& text, bool keepSlash);
QByteArray sha256Hex(const QByteArray& bytes);

} // namespace S3Signer
