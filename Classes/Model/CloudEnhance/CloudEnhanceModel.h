#pragma once
// One video enhanced in the cloud: names its upload, carries the AI model identifiers and the
// output choice, and builds the service's request records from its values of the moment. Made
// and changed on the main thread by the cloud flow; never saved.
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

#include "CloudEnhanceRecords.h"
#include "CloudEnhanceVideoSize.h"
#include "Model/FileModel.h"

class CloudEnhanceModel : public FileModel
{
    Q_OBJECT
public:
    static const QString defaultAIModel;
    static const QString defaultAIPreviewModel;

    explicit CloudEnhanceModel(std::shared_ptr<FileModel> fileModel,
                               std::optional<QString> thumbnailObjectKey = std::nullopt,
                               std::optional<QSizeF> outputResolution = std::nullopt,
                               std::optional<QString> resolutionIdentifier = std::nullopt,
                               const QString& outputMode = QStringLiteral("pad"),
                               std::optional<QString> contentType = std::nullopt);

    const std::shared_ptr<FileModel> model;
    const QString uuidName;
    QString objectKey;
    std::optional<QString> thumbnailObjectKey;
    QString aiModel = defaultAIModel;
    QString aiPreviewModel = defaultAIPreviewModel;
    qint64 uploadURLExpiresInSeconds = 3600;
    CloudEnhanceVideoSize outputResolution;
    const std::optional<QString> resolutionIdentifier;
    QString outputMode;
    qint64 previewFrames = 60;
    qint64 previewStartAt = 0;
    QString contentType;
    double videoDuration = 0;

    QUrl fileURL() const;
    QString originalFileName() const;
    CloudEnhanceVideoSize inputResolution() const;
    // The model's byte count, else the file's size on disk; 0 when neither is known.
    qint64 inputFileSize() const;

    CloudEnhanceSTSTokenRequest stsTokenRequest() const;
    CloudEnhanceUploadURLRequest uploadURLRequest() const;
    CloudEnhanceCreateExportJobRequest createExportJobRequest() const;
    CloudEnhanceCreatePreviewJobRequest createPreviewJobRequest() const;

    // Keeps the service's key, trimmed: the client never composes one.
    void applySTSObjectKey(const QString& key);
    bool matchesResolution(const QString& identifier, QSizeF size) const;

    // "video/quicktime" for "MOV" and so on; "application/octet-stream" for the rest.
    static QString contentTypeForExtension(const QString& extension);
};
