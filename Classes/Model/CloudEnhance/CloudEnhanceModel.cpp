/*
 * Wraps a source video's FileModel and turns it into the request records of the cloud service. The
 * upload name, content type, output size and duration are fixed or defaulted at construction,
 * while file name, path, input size and byte count are read from the source at each call. The
 * object key starts empty and is filled by applySTSObjectKey(), which has to run before the
 * upload, export and preview requests are built, since each copies the key as it stands.
 */
#include "CloudEnhanceModel.h"

#include <QFileInfo>
#include <QUuid>

const QString CloudEnhanceModel::defaultAIModel = QStringLiteral("tarnwisp_op_vid_general_denoise_vensr_x2");
const QString CloudEnhanceModel::defaultAIPreviewModel = QStringLiteral("preview_tarnwisp_op_vid_general_denoise_vensr_x2");

namespace {

QString extensionOf(const std::shared_ptr<FileModel>& model)
{
    // Only the part after the last dot counts, in its original case; a null model gives an empty
    // text.
    return model ? QFileInfo(model->filePath()).suffix() : QString();
}

QString makeUUIDName(const std::shared_ptr<FileModel>& model)
{
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString extension = extensionOf(model);
    // The dot is added only with an extension, so a file named "clip" yields a bare UUID and
    // "clip.MOV" yields the UUID followed by ".MOV".
    return extension.isEmpty() ? uuid : uuid + QLatin1Char('.') + extension;
}

} // namespace

// The later initialisers read the member `model`, not the parameter, which has been moved from.
// This works because `model` is declared first in the class and so is initialised first; moving
// its declaration below uuidName would break it.
CloudEnhanceModel::CloudEnhanceModel(std::shared_ptr<FileModel> fileModel, std::optional<QString> thumbnailKey,
                                     std::optional<QSizeF> output, std::optional<QString> identifier,
                                     const QString& mode, std::optional<QString> type)
    : FileModel()
    , model(std::move(fileModel))
    , uuidName(makeUUIDName(model))
    , thumbnailObjectKey(std::move(thumbnailKey))
    , outputResolution(output.value_or(model ? model->size() : QSizeF()))
    , resolutionIdentifier(std::move(identifier))
    , outputMode(mode)
    , contentType(type ? *type : contentTypeForExtension(extensionOf(model)))
    , videoDuration(model ? model->enhanceDuration() : 0)
{
}

QString CloudEnhanceModel::contentTypeForExtension(const QString& extension)
{
    static const QList<QPair<QStringList, QString>> table{
        {{QStringLiteral("mp4"), QStringLiteral("m4v")}, QStringLiteral("video/mp4")},
        {{QStringLiteral("mov")}, QStringLiteral("video/quicktime")},
        {{QStringLiteral("avi")}, QStringLiteral("video/x-msvideo")},
        {{QStringLiteral("mkv")}, QStringLiteral("video/x-matroska")},
        {{QStringLiteral("flv")}, QStringLiteral("video/x-flv")},
        {{QStringLiteral("wmv")}, QStringLiteral("video/x-ms-wmv")},
        {{QStringLiteral("mpeg"), QStringLiteral("mpg")}, QStringLiteral("video/mpeg")},
        {{QStringLiteral("webm")}, QStringLiteral("video/webm")},
    };
    // The table holds lower-case extensions only, so the lookup needs this to match "MOV" or
    // "Mp4".
    const QString lower = extension.toLower();
    for (const auto& row : table) {
        if (row.first.contains(lower))
            return row.second;
    }
    return QStringLiteral("application/octet-stream");
}

QUrl CloudEnhanceModel::fileURL() const
{
    return QUrl::fromLocalFile(model ? model->filePath() : QString());
}

QString CloudEnhanceModel::originalFileName() const
{
    return QFileInfo(model ? model->filePath() : QString()).fileName();
}

CloudEnhanceVideoSize CloudEnhanceModel::inputResolution() const
{
    return CloudEnhanceVideoSize(model ? model->size() : QSizeF());
}

qint64 CloudEnhanceModel::inputFileSize() const
{
    if (!model)
        return 0;
    // A count of zero is taken as unknown, and the disk is asked instead. A file that no longer
    // exists gives 0.
    if (model->bytes() > 0)
        return model->bytes();
    const QFileInfo info(model->filePath());
    return info.exists() ? std::max<qint64>(0, info.size()) : 0;
}

CloudEnhanceSTSTokenRequest CloudEnhanceModel::stsTokenRequest() const
{
    // The size travels as text here, while the upload URL request carries it as a number.
    return {uuidName, QString::number(inputFileSize()), objectKey};
}

CloudEnhanceUploadURLRequest CloudEnhanceModel::uploadURLRequest() const
{
    return {objectKey, contentType, inputFileSize(), uploadURLExpiresInSeconds};
}

CloudEnhanceCreateExportJobRequest CloudEnhanceModel::createExportJobRequest() const
{
    CloudEnhanceCreateExportJobRequest request;
    // The job is named after the user's file, not after the UUID upload name.
    request.job.name = originalFileName();
    request.job.scope = QStringLiteral("video-process");
    request.job.description = QStringLiteral("general_enhancer视频增强");
    auto& p = request.job.params.videoProcess;
    p.videoObjectKey = objectKey;
    p.thumbnailObjectKey = thumbnailObjectKey;
    p.videoDuration = videoDuration;
    p.aiModel = aiModel;
    const CloudEnhanceVideoSize input = inputResolution();
    p.inputWidth = input.width;
    p.inputHeight = input.height;
    p.inputFileSize = inputFileSize();
    // The output mode goes only into the export request; the preview request sends the size
    // without it.
    p.outputResolution = {outputResolution.width, outputResolution.height, outputMode};
    return request;
}

CloudEnhanceCreatePreviewJobRequest CloudEnhanceModel::createPreviewJobRequest() const
{
    return {objectKey, aiPreviewModel, inputResolution(), outputResolution, previewFrames, previewStartAt};
}

void CloudEnhanceModel::applySTSObjectKey(const QString& key)
{
    objectKey = key.trimmed();
}

bool CloudEnhanceModel::matchesResolution(const QString& identifier, QSizeF size) const
{
    // An identifier given at construction decides alone and the size is ignored, so two choices of
    // equal size but different identifiers stay distinct. Sizes are compared only when there is no
    // identifier.
    if (resolutionIdentifier)
        return identifier == *resolutionIdentifier;
    return outputResolution.matches(size);
}
