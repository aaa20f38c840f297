#pragma once
// One enhancement result of a file, kept in FileModel::enhancdModels by the enhancement pages.
#include <QSize>
#include <QString>

#include <optional>

#include "Model/CloudEnhance/CloudEnhanceVideoSize.h"

class EnhancdModel
{
public:
    EnhancdModel() = default;
    EnhancdModel(qint32 selectedModel, const QString& path, bool isEnhanced, QSize size)
        : selectedModel(selectedModel), filePath(path), isEnhanced(isEnhanced), size(size)
    {
    }

    qint32 selectedModel = 0;
    QString filePath;
    bool isEnhanced = false;
    QSize size;
    QString tempInputPath;
    QString tempOutputPath;
    QString modeIdentifier;
    QString resolutionIdentifier;

    // Whether this result fits the output size chosen now: by the size preset's identifier when
    // both sides have one, else by the pixel sizes after rounding.
    bool matchesEnhancementResolution(const std::optional<QString>& identifier, QSizeF chosen) const
    {
        if (identifier && !resolutionIdentifier.isEmpty())
            return *identifier == resolutionIdentifier;
        return CloudEnhanceVideoSize(QSizeF(size)) == CloudEnhanceVideoSize(chosen);
    }
};
