// The guard of a cloud run's replies is the run's: a reply touches the page and the run only while
// both still exist and the run's context is the one the reply was for, in the cloud, at the
// reply's generation.
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"

void EnhancedFileViewController::performCloudEnhanceUIUpdate(QPointer<EnhancedFileViewController> page,
                                                             std::weak_ptr<CloudEnhanceTaskContext> context, qint64 generation,
                                                             CloudEnhanceUIUpdate update,
                                                             std::shared_ptr<const CloudEnhanceTaskContext::CancellationMark> cancelled)
{
    const CloudEnhanceRun::Handle run = page ? page->m_cloudRun->handle() : CloudEnhanceRun::Handle();
    CloudEnhanceRun::performUpdate(run, std::move(context), generation, [page, update = std::move(update)](CloudEnhanceRun&, const CloudContextPtr& current) {
        if (page && update)
            update(*page, current);
    }, std::move(cancelled));
}

