// The guard of a cloud run's replies: a reply touches the page and the run only while both still
// exist and the run is the page's current one, in the cloud, at the reply's generation.
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"

#include "Dispatch.h"
#include "Manager/CloudEnhanceRunRules.h"

void EnhancedFileViewController::performCloudEnhanceUIUpdate(QPointer<EnhancedFileViewController> page,
                                                             std::weak_ptr<CloudEnhanceTaskContext> context, qint64 generation,
                                                             CloudEnhanceUIUpdate update,
                                                             std::shared_ptr<const CloudEnhanceTaskContext::CancellationMark> cancelled)
{
    // Everything is decided when the block runs on the main thread, not when it was posted: the
    // run may be replaced, paused or cancelled meanwhile.
    auto apply = [page = std::move(page), context = std::move(context), generation, update = std::move(update),
                  cancelled = std::move(cancelled)] {
        EnhancedFileViewController* self = page.data();
        const std::shared_ptr<CloudEnhanceTaskContext> run = context.lock();
        if (!self || !run || !CloudEnhanceRunRules::acceptsReply(self->m_cloudEnhanceTaskContext.get(), *run, generation, cancelled.get()))
            return;
        if (update)
            update(*self, run);
    };
    if (DispatchQueue::isMainThread())
        apply();
    else
        DispatchQueue::main().async(std::move(apply));
}

void EnhancedFileViewController::setCloudEnhanceTaskContext(CloudContextPtr context)
{
    m_cloudEnhanceTaskContext = std::move(context);
}
