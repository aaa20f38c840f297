#include "Manager/Request/QeVideoInfoUploader.h"

#include "Dispatch.h"

void QeVideoInfoUploader::uploadVideoInfo(const QVariantMap& info, Completion completion)
{
    if (info.isEmpty()) {
        if (completion)
            completion(std::nullopt);
        return;
    }
    DispatchQueue::main().async([completion = std::move(completion)] {
        if (!completion)
            return;
        AppError error;
        error.domain = QStringLiteral("com.quennard.Mendcraft.VideoInfoUpload");
        error.code = -1;
        error.message = QStringLiteral("Uploading video information is not available.");
        completion(error);
    });
}
