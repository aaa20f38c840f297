#pragma once
// The rest of the application's one entry to the video-information upload (Request::
// uploadVideoInfo): the completion learns only whether it failed. No state, no instances.
#include <QVariantMap>

#include <functional>
#include <optional>

#include "Model/AppError.h"

class QeVideoInfoUploader
{
public:
    using Completion = std::function<void(const std::optional<AppError>& error)>;

    // The completion runs once: with nothing on success (the reply's object is dropped), with the
    // failure as Api::NetworkError::toAppError on failure. An empty map, a value JSON cannot carry
    // and a refused seal complete inside the call, on the calling thread; a sent upload completes
    // on the main queue. Any thread.
    static void uploadVideoInfo(const QVariantMap& info, Completion completion);

    QeVideoInfoUploader() = delete;
};
