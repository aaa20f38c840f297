#pragma once
// Payloads of the two progress event streams, read from an event's data text. Read strictly like
// every reply (CloudEnhanceJsonReader): only "type" is required, and unlike the task-progress
// poll the export stream spells its keys in snake case, sends "coins_cost" as a number and
// accepts "output_file_size" only as an integer. Derived addresses are absent, never an error.
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <utility>

struct CloudEnhanceJobProgressEnvelope {
    struct StageProgress {
        std::optional<double> currentSliceProgress;
        std::optional<qint64> totalSlices;
        static std::optional<StageProgress> fromJson(const QJsonObject& object, QString* error, const QString& prefix = {});
    };
    struct JobProgress {
        std::optional<qint64> coinsCost;
        std::optional<QString> finalResultURL;
        std::optional<qint64> outputFileSize;
        std::optional<QString> jobID;
        std::optional<QString> message;
        std::optional<double> overallProgress;
        std::optional<QString> stage;
        std::optional<StageProgress> stageProgress;
        std::optional<QString> updatedAt;

        // The trimmed final address; absent when blank or not a URL.
        std::optional<QUrl> resultURL() const;
        static std::optional<JobProgress> fromJson(const QJsonObject& object, QString* error, const QString& prefix = {});
    };

    std::optional<JobProgress> data;
    std::optional<QString> jobID;
    std::optional<qint64> timestamp;
    QString type;
    std::optional<QString> userID;
    static std::optional<CloudEnhanceJobProgressEnvelope> fromJson(const QJsonObject& object, QString* error, const QString& prefix = {});
};

struct CloudEnhancePreviewProgressEnvelope {
    struct PreviewProgress {
        std::optional<qint64> currentFrame;
        std::optional<QString> decodedURLString;
        std::optional<QString> enhancedURLString;
        std::optional<QStringList> decodedURLStrings;
        std::optional<QStringList> enhancedURLStrings;
        std::optional<qint64> expiresAt;
        std::optional<QString> jobID;
        std::optional<QString> message;
        std::optional<double> progress;
        std::optional<QString> status;
        std::optional<qint64> totalFrames;

        // (decoded, enhanced) when both texts parse as URLs, untrimmed.
        std::optional<std::pair<QUrl, QUrl>> frameURLs() const;
        // Both lists present, non-empty, of one length, every element a URL; order kept.
        std::optional<std::pair<QList<QUrl>, QList<QUrl>>> signedFrameURLs() const;
        static std::optional<PreviewProgress> fromJson(const QJsonObject& object, QString* error, const QString& prefix = {});
    };

    std::optional<PreviewProgress> data;
    std::optional<qint64> timestamp;
    QString type;
    static std::optional<CloudEnhancePreviewProgressEnvelope> fromJson(const QJsonObject& object, QString* error, const QString& prefix = {});
};
