#pragma once
// Shared by the transfer tests: files of known bytes, models and storage credentials.
#include <QDir>
#include <QFile>

#include <memory>

#include "../CloudAPI/CloudAPITestSupport.h"
#include "Model/CloudEnhance/CloudEnhanceModel.h"
#include "Model/FileModel.h"

namespace CloudTransfers {

// Bytes that differ from part to part, so that a misplaced part shows; `seed` varies them.
inline QByteArray patternBytes(qint64 size, int seed = 0)
{
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[qsizetype(i)] = char((i * 131 + i / 4093 + seed * 17) & 0xff);
    return bytes;
}

inline std::unique_ptr<CloudEnhanceModel> modelFor(const QString& path, const QString& contentType = QStringLiteral("video/mp4"))
{
    auto file = std::make_shared<FileModel>();
    file->setFilePath(path);
    return std::make_unique<CloudEnhanceModel>(file, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("pad"), contentType);
}

inline CloudEnhanceSTSTokenResponse storageToken(const QString& endpoint, const QString& bucket, const QString& key, const QString& accessKey = QStringLiteral("S3RVER"))
{
    CloudEnhanceSTSTokenResponse token;
    token.accessKeyId = accessKey;
    token.accessKeySecret = QStringLiteral("S3RVER");
    token.securityToken = QStringLiteral("session-token-value");
    token.endpoint = endpoint;
    token.bucket = bucket;
    token.objectKey = key;
    return token;
}

} // namespace CloudTransfers
