#pragma once
// Where the two images of one preview frame were stored.
#include <QString>

struct CloudEnhancePreviewFrameDownloadResult {
    qint64 frameNumber = 0;
    QString decodedFile;
    QString enhancedFile;
};
