// Following a cloud run's export job is the run's (CloudEnhanceRunMonitor.cpp); the page's
// methods of the same names forward to it.
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"

// Passes the steps of following an export job on to m_cloudRun. Each method hands over its
// arguments unchanged, and the page adds no check, state or timer of its own. A change to polling,
// timeouts or failure handling therefore belongs in the run. The job id and the context travel
// together through the calls, and m_cloudRun must exist before the first of them, since it is used
// without a test.
void EnhancedFileViewController::monitorCloudEnhanceExportJob(const QString& jobID, const CloudContextPtr& context)
{
    m_cloudRun->monitorExportJob(jobID, context);
}
void EnhancedFileViewController::scheduleCloudEnhanceExportProgressTimeout(const QString& jobID, CloudExportProgressMode progressMode,
                                                                           const CloudContextPtr& context)
{
    m_cloudRun->scheduleExportProgressTimeout(jobID, progressMode, context);
}
// Nothing is returned to the caller, here or in the other forwards, so whatever comes of a step
// has to show through the run.
void EnhancedFileViewController::startCloudEnhanceExportTaskProgressFallback(const QString& jobID, const CloudContextPtr& context)
{
    m_cloudRun->startExportTaskProgressFallback(jobID, context);
}
void EnhancedFileViewController::pollCloudEnhanceExportJob(const QString& jobID, const CloudContextPtr& context) { m_cloudRun->pollExportJob(jobID, context); }
void EnhancedFileViewController::scheduleNextCloudEnhanceExportPoll(const QString& jobID, const CloudContextPtr& context)
{
    m_cloudRun->scheduleNextExportPoll(jobID, context);
}
// The reply goes on together with the job id the caller expected, and continueMonitoring is handed
// over without being called here.
void EnhancedFileViewController::handleCloudEnhanceExportTaskProgress(const CloudEnhanceExportTaskProgressResponse& response,
                                                                      const QString& expectedJobID, const CloudContextPtr& context,
                                                                      const std::function<void()>& continueMonitoring)
{
    m_cloudRun->handleExportTaskProgress(response, expectedJobID, context, continueMonitoring);
}
void EnhancedFileViewController::synchronizeCloudEnhanceExportAfterNetworkRecovery(const QString& jobID, const CloudContextPtr& context)
{
    m_cloudRun->synchronizeExportAfterNetworkRecovery(jobID, context);
}
void EnhancedFileViewController::resolveCloudEnhanceExportFailure(const QString& jobID, const QString& message,
                                                                 CloudExportProgressMode progressMode, const CloudContextPtr& context)
{
    m_cloudRun->resolveExportFailure(jobID, message, progressMode, context);
}
// The status stays optional on its way through, so a missing status remains distinct from an empty
// one.
void EnhancedFileViewController::continueCloudEnhanceExportMonitoring(const QString& jobID, const std::optional<QString>& status,
                                                                      const QString& reason, CloudExportProgressMode progressMode,
                                                                      const CloudContextPtr& context)
{
    m_cloudRun->continueExportMonitoring(jobID, status, reason, progressMode, context);
}
