#pragma once
// The image repair service as the application starts it, and its two repair methods, for the
// image test files.
#include "ServiceProcess.h"

namespace ImageDocumentTests {

inline const QString kRepair = QStringLiteral("repairImage:outPath:withReply:");
inline const QString kAdvanced = QStringLiteral("proRepairImage:samplePath:outPath:withReply:");

struct ImageService : ServiceProcess
{
    ImageService()
        : ServiceProcess(QStringLiteral("ImageRepairService"), QStringLiteral("initImageRepairSDKLog:logPath:tempPath:withReply:"),
                         QStringLiteral("ImageRepairDataTmp"))
    {
    }
};

} // namespace ImageDocumentTests
