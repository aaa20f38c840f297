/*
 * Wraps the caller's completion in a lambda that narrows the Api::Result to an optional error;
 * with an empty completion the upload still goes out.
 */
#include "Manager/Request/QeVideoInfoUploader.h"

#include "Manager/Request/Request.h"

void QeVideoInfoUploader::uploadVideoInfo(const QVariantMap& info, Completion completion)
{
    Request::uploadVideoInfo(info, [completion = std::move(completion)](const Api::Result<QVariantMap>& result) {
        if (!completion)
            return;
        if (result.isSuccess())
            completion(std::nullopt);
        else
            completion(result.error().toAppError());
    });
}
