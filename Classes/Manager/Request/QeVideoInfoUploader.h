#pragma once
// Upload of a video's metadata to the maker's web service.
#include <QVariantMap>

#include <functional>
#include <optional>

#include "Model/AppError.h"

class QeVideoInfoUploader
{
public:
    using Completion = std::function<void(const std::optional<AppError>& error)>;

    // An empty dictionary completes at once, on the caller's thread, with no error and sends
    // nothing. The upload service is not part of this build: any other dictionary completes on
    // the main queue with an error.
    static void uploadVideoInfo(const QVariantMap& info, Completion completion);
};
