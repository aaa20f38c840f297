#pragma once
// The request bodies the cloud enhancement service takes and the replies it gives back. Request
// records only write JSON (absent optional members are left out); replies only read it, strictly
// (CloudEnhanceJsonReader): fromJson answers nothing and sets *error to the first failure.
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>

#include "CloudEnhanceVideoSize.h"

struct CloudEnhanceSTSTokenRequest {
    QString fileName;
    QString fileSize; // decimal digits: the service takes the size as text here
    QString objectKey;
    QJsonObject toJson() const;
};

struct CloudEnhanceSTSTokenResponse {
    QString accessKeyId;
    QString accessKeySecret;
    QString securityToken;
    QString expiration;
    QString expiresAt;
    QString region;
    QString endpoint;
    QString bucket;
    QString objectKey;

    // endpoint trimmed; "https://" put in front unless it starts with "https://" or "http://".
    std::optional<QUrl> endpointURL() const;
    static std::optional<CloudEnhanceSTSTokenResponse> fromJson(const QJsonObject& object, QString* error, const QString& prefix = {});
};

struct CloudEnhanceUploadURLRequest {
    QString objectKey;
    QString contentType;
    qint64 fileSize = 0;
    qint64 expiresInSeconds = 0;
    QJsonObject toJson() const;
};

struct CloudEnhanceUploadURLResponse {
    QString uploadURL;
    QString objectKey;
    QString bucket;
    QString expiresAt;
    QMap<QString, QString> headers;
    std::optional<QString> thumbnail;

    std::optional<QUrl> signedURL() const;
    static std::optional<CloudEnhanceUploadURLResponse> fromJson(const QJsonObject& object, QString* error, const QString& prefix = {});
};

struct CloudEnhanceCreateExportJobRequest {
    struct OutputResolution {
        qint64 width = 0;
        qint64 height = 0;
        QString mode;
    };
    struct VideoProcess {
        QString videoObjectKey;
        std::optional<QString> thumbnailObjectKey;
        double videoDuration = 0;
        QString aiModel;
        qint64 inputWidth = 0;
        qint64 inputHeight = 0;
        qint64 inputFileSize = 0;
        OutputResolution outputResolution;
    };
    struct Params {
        VideoProcess videoProcess;
    };
    struct Job {
        QString name;
        QString scope;
        QString description;
        Params params;
    };
    Job job;
    // JSON has no NaN or infinity: the typed call refuses such a duration before writing.
    QJsonObject toJson() const;
};

struct CloudEnhanceCreateExportJobResponse {
    QString jobID;
    static std::optional<CloudEnhanceCreateExportJobResponse> fromJson(const QJsonObject& object, QString* error, const QString& prefix = {});
};

struct CloudEnhanceCreatePreviewJobRequest {
    QString videoObjectKey;
    QString aiModel;
    CloudEnhanceVideoSize originalVideoSize;
    CloudEnhanceVideoSize outputVideoSize;
    qint64 previewFrames = 0;
    qint64 previewStartAt = 0;
    QJsonObject toJson() const;
};

struct CloudEnhanceRetryExportJobRequest {
    QString recordID;
    QJsonObject toJson() const;
};

struct CloudEnhanceRetryExportJobResponse {
    QString newJobID;
    QString newRecordID;
    std::optional<QString> message;
    static std::optional<CloudEnhanceRetryExportJobResponse> fromJson(const QJsonObject& object, QString* error, const QString& prefix = {});
};

struct CloudEnhanceCancelExportJobRequest {
    QString jobID;
    QJsonObject toJson() const;
};

struct CloudEnhanceCancelExportJobResponse {
    bool success = false;
    std::optional<QString> message;
    std::optional<QString> refundStatus;
    std::optional<QString> refundAmount;
    static std::optional<CloudEnhanceCancelExportJobResponse> fromJson(const QJsonObject& object, QString* error, const QString& prefix = {});
};

struct CloudEnhanceExportJobListResponse {
    struct Record {
        QString recordID;
        QString jobID;
        QString status;
        std::optional<QString> errorMessage;
        std::optional<qint64> retryCount;
        std::optional<QString> inputObjectKey;
        std::optional<QString> originalRecordID;

        bool isFailed() const; // status, trimmed, is "failed" in any case
        static std::optional<Record> fromJson(const QJsonObject& object, QString* error, const QString& prefix = {});
    };
    QList<Record> records;
    static std::optional<CloudEnhanceExportJobListResponse> fromJson(const QJsonObject& object, QString* error, const QString& prefix = {});
};
