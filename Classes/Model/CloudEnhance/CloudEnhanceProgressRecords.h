#pragma once
// Replies that report a cloud job's state: the task-progress poll and the preview-job creation.
// Read strictly like every reply (CloudEnhanceJsonReader); the one tolerant member is the
// task reply's output size, which the service sends as a number or as text under two spellings.
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

struct CloudEnhanceExportTaskProgressResponse {
    struct Step {
        std::optional<QString> status;
        std::optional<QString> message;
        std::optional<QString> timestamp;

        bool isActive() const;
        bool isFailed() const;
        std::optional<QString> nonemptyMessage() const;
        static std::optional<Step> fromJson(const QJsonObject& object, QString* error, const QString& prefix = {});
    };
    struct Detail {
        std::optional<qint64> totalSlices;
        std::optional<qint64> completedSlices;
        std::optional<qint64> processingSlices;
        std::optional<qint64> failedSlices;
        std::optional<Step> audioExtract;
        std::optional<Step> videoSlice;
        std::optional<Step> videoMerge;
        std::optional<Step> audioMux;
        std::optional<Step> ossUpload;
        std::optional<QString> processingStartTime;
        std::optional<QString> audioExtractTime;
        std::optional<QString> mergingTime;
        std::optional<QString> muxingTime;
        std::optional<QString> uploadTime;

        // Over the present steps, the last pipeline stage first.
        std::optional<QString> activeMessage() const;
        std::optional<QString> failureMessage() const;
        static std::optional<Detail> fromJson(const QJsonObject& object, QString* error, const QString& prefix = {});
    };

    QString jobID;
    QString status;
    double progressPercentage = 0;
    std::optional<Detail> detail;
    std::optional<QString> errorMessage;
    std::optional<QString> startedAt;
    std::optional<QString> estimatedCompletionTime;
    std::optional<QString> finalResultURL;
    std::optional<QString> coinsCost;
    std::optional<qint64> outputFileSize;

    std::optional<QUrl> resultURL() const;
    std::optional<qint64> coinsCostValue() const;
    static std::optional<CloudEnhanceExportTaskProgressResponse> fromJson(const QJsonObject& object, QString* error, const QString& prefix = {});

    // "+12", "-3", "1048576": an optional sign and decimal digits only, within 64 bits.
    static std::optional<qint64> integerFromText(const QString& text);
};

struct CloudEnhanceCreatePreviewJobResponse {
    QString jobId;
    std::optional<bool> isFree;
    std::optional<QString> coinsCost;
    std::optional<qint64> remainingFree;
    std::optional<QString> status;
    std::optional<qint64> retryCount;
    std::optional<bool> queued;
    static std::optional<CloudEnhanceCreatePreviewJobResponse> fromJson(const QJsonObject& object, QString* error, const QString& prefix = {});
};
