#pragma once
// One enhancement result of a file, kept in FileModel::enhancdModels by the enhancement pages.
#include <QSize>
#include <QString>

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
};
