#pragma once
// One job for the local AI engine. Created and filled by the enhancement pages; the engine client
// reads it and a stop request marks it (and its preview job) as stopped from any thread.
#include <QString>

#include <atomic>
#include <memory>

class ModelHttpHelperProgress;

class QeZirozazevData
{
public:
    bool isPhoto = true;
    QString sid; // the engine's job id
    QString inputPath;
    QString outputPath;
    QString inputFramesPath;
    QString outputFramesPath;
    qint64 outputWidth = 0;
    qint64 outputHeight = 0;
    qint64 scale = 0;
    qint64 modelType = 0;
    bool faceRefinement = false;
    double zoomOutValue = 0;
    std::atomic<bool> isStop{false};
    std::atomic<bool> isClean{false};
    std::shared_ptr<QeZirozazevData> previewData;
    std::weak_ptr<ModelHttpHelperProgress> delegate;
};
