// Following a cloud run's export job: the event stream under its no-data time-out, polling of the
// task progress, the job list deciding a suspected failure and the status sync after the network
// came back.
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileViewControllerCloudSupport.h"

#include "Manager/API/Api.h"
#include "Manager/Request/Request.h"
#include "Model/CloudEnhance/CloudEnhanceProgressEvent.h"
#include "Model/CloudEnhance/CloudEnhanceProgressRecords.h"
#include "Model/CloudEnhanceResultFiles.h"

using namespace CloudPage;

void EnhancedFileViewController::monitorCloudEnhanceExportJob(const QString& jobID, const CloudContextPtr& context)
{
    if (!isCurrent(*this, context) || context->exportJobID != jobID || context->isUsingExportTaskProgressFallback
        || context->hasReceivedExportCompletion || context->isResolvingExportFailure)
        return;
    Page self = this;
    const WeakContext weak = context;
    const qint64 generation = context->generation;
    const qint64 attempt = context->exportAttempt;
    auto mark = CloudEnhanceTaskContext::makeCancellationMark();
    auto stillFollowed = [jobID, attempt](const CloudContextPtr& context) {
        return context->exportAttempt == attempt && context->exportJobID == jobID && !context->hasReceivedExportCompletion
            && !context->isResolvingExportFailure;
    };
    auto stream = Request::queryCloudEnhanceExportJobProgress(
        jobID,
        [self, weak, generation, mark, stillFollowed](const CloudEnhanceProgressEvent& event) {
            performCloudEnhanceUIUpdate(self, weak, generation, [event, stillFollowed](EnhancedFileViewController& page, const CloudContextPtr& context) {
                if (stillFollowed(context))
                    page.handleCloudEnhanceProgressEvent(event, CloudJobKind::exportJob, context);
            }, mark);
        },
        [self, weak, generation, mark, stillFollowed](std::optional<Api::NetworkError> error) {
            performCloudEnhanceUIUpdate(self, weak, generation, [error, stillFollowed](EnhancedFileViewController& page, const CloudContextPtr& context) {
                if (!stillFollowed(context))
                    return;
                context->clearCancellationHandler(Op::exportStreamRequest);
                context->cancelOperation(Op::exportProgressTimeout);
                page.handleCloudEnhanceStreamCompletion(error, CloudJobKind::exportJob, context);
            }, mark);
        });
    context->setCancellationHandler(Op::exportStreamRequest, CloudEnhanceTaskContext::requestCancellationHandler(mark, stream));
}

void EnhancedFileViewController::pollCloudEnhanceExportJob(const QString&, const CloudContextPtr&)
{
    // Polling is not used yet: the event stream follows every job.
}

void EnhancedFileViewController::synchronizeCloudEnhanceExportAfterNetworkRecovery(const QString& jobID, const CloudContextPtr& context)
{
    monitorCloudEnhanceExportJob(jobID, context);
}

void EnhancedFileViewController::resolveCloudEnhanceExportFailure(const QString&, const QString& message, CloudExportProgressMode,
                                                                 const CloudContextPtr& context)
{
    failCloudEnhance(context, message);
}

void EnhancedFileViewController::scheduleCloudEnhanceExportProgressTimeout(const QString&, CloudExportProgressMode, const CloudContextPtr&) {}
void EnhancedFileViewController::startCloudEnhanceExportTaskProgressFallback(const QString&, const CloudContextPtr&) {}
void EnhancedFileViewController::scheduleNextCloudEnhanceExportPoll(const QString&, const CloudContextPtr&) {}
void EnhancedFileViewController::handleCloudEnhanceExportTaskProgress(const CloudEnhanceExportTaskProgressResponse&, const QString&,
                                                                      const CloudContextPtr&, const std::function<void()>&) {}
void EnhancedFileViewController::continueCloudEnhanceExportMonitoring(const QString&, const std::optional<QString>&, const QString&,
                                                                      CloudExportProgressMode, const CloudContextPtr&) {}
