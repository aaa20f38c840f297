/*
 * Passes progress reports on through weak_from_this(), which works only for an object already
 * owned by a shared_ptr, hence create().
 */
#include "Manager/CloudEnhanceLocalProgressDelegate.h"

#include "Dispatch.h"

std::shared_ptr<CloudEnhanceLocalProgressDelegate> CloudEnhanceLocalProgressDelegate::create()
{
    return std::shared_ptr<CloudEnhanceLocalProgressDelegate>(new CloudEnhanceLocalProgressDelegate());
}

bool CloudEnhanceLocalProgressDelegate::MoXingHttpHelperIsEnd(bool end, qint64 code, double progress)
{
    const std::weak_ptr<CloudEnhanceLocalProgressDelegate> weak = weak_from_this();
    DispatchQueue::main().async([weak, end, code, progress] {
        const std::shared_ptr<CloudEnhanceLocalProgressDelegate> self = weak.lock();
        if (!self)
            return;
        // A copy, so the handler may replace or clear onProgress while it runs.
        const Handler handler = self->onProgress;
        if (handler)
            handler(end, code, progress);
    });
    // The engine gets its own flag back without waiting for the handler.
    return end;
}
