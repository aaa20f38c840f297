// A cloud run's progress on the page: the export job's progress events and the end of its stream,
// and the one percentage the user sees, which never goes down within a run.
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"

#include <QLabel>

#include <algorithm>

#include "Manager/API/Api.h"
#include "Model/CloudEnhance/CloudEnhanceProgressEvent.h"
#include "Model/CloudEnhanceProgressSnapshot.h"
#include "Model/CloudEnhanceResultFiles.h"
#include "Utilities/QeLog.h"
#include "ViewController/EnhancedFileViewController/CloudVideoEnhancingView.h"

namespace {

using Operation = CloudEnhanceTaskContext::Operation;

const QString kFailureMessage = QStringLiteral("Enhancement failed. Please try again.");

} // namespace

void EnhancedFileViewController::handleCloudEnhanceProgressEvent(const CloudEnhanceProgressEvent& event, CloudJobKind kind,
                                                                 const CloudContextPtr& context)
{
    if (!context)
        return;
    QString decodeError;
    const std::optional<CloudEnhanceProgressSnapshot> snapshot = CloudEnhanceProgressSnapshot::fromEvent(event, &decodeError);
    if (!snapshot) {
        QeCloudEnhanceLogInfo(QStringLiteral("Ignored an invalid progress event: %1").arg(decodeError));
        return;
    }
    if (snapshot->isHeartbeat())
        return;
    const std::optional<QString>& expectedJobID = context->exportJobID;
    if (!snapshot->belongsToJob(expectedJobID)) {
        QeCloudEnhanceLogInfo(QStringLiteral("Ignored a progress event of job %1 while following job %2")
                                  .arg(*snapshot->jobID, *expectedJobID));
        return;
    }
    if (snapshot->outputFileSize && *snapshot->outputFileSize > 0)
        context->outputFileSize = snapshot->outputFileSize;

    const bool exportWithJob = kind == CloudJobKind::exportJob && expectedJobID.has_value();
    if (snapshot->isFailed()) {
        const QString reason = nonemptyCloudEnhanceText(snapshot->message).value_or(kFailureMessage);
        if (exportWithJob)
            resolveCloudEnhanceExportFailure(*expectedJobID, reason, CloudExportProgressMode::serverSentEvents, context);
        else
            failCloudEnhance(context, reason);
        return;
    }
    if (snapshot->progress)
        setCloudEnhanceJobProgress(*snapshot->progress, kind, context);
    if (!snapshot->isCompleted())
        return;
    if (!exportWithJob) {
        markCloudEnhanceJobFinished(kind, context);
        return;
    }
    // The job id is copied: the calls below may end the run and clear the context's fields.
    const QString jobID = *expectedJobID;
    if (!snapshot->resultURL || !isUsableCloudEnhanceResultURL(*snapshot->resultURL)) {
        resolveCloudEnhanceExportFailure(jobID, QStringLiteral("The progress stream reported completion without a valid result link"),
                                         CloudExportProgressMode::serverSentEvents, context);
        return;
    }
    context->hasReceivedExportCompletion = true;
    context->cancelOperation(Operation::exportStreamRequest);
    context->cancelOperation(Operation::exportProgressTimeout);
    handleCompletedCloudEnhanceResult(*snapshot->resultURL, jobIDForDownload(jobID), context);
}

void EnhancedFileViewController::setCloudEnhanceJobProgress(qint64 progress, CloudJobKind kind, const CloudContextPtr& context)
{
    if (!context)
        return;
    qint64& stored = kind == CloudJobKind::exportJob ? context->exportProgress : context->previewProgress;
    stored = mergedCloudEnhanceJobProgress(stored, progress);
    updateCloudEnhanceProgress(cloudEnhanceDisplayedJobPercentage(context->exportProgress, context->requiresExportJob));
}

void EnhancedFileViewController::markCloudEnhanceJobFinished(CloudJobKind kind, const CloudContextPtr& context)
{
    if (!context || m_cloudEnhanceTaskContext != context || context->isCancelled || context->hasFailed)
        return;
    if (context->isReadyToFinish()) {
        finishCloudEnhance(context);
        return;
    }
    if (context->isExportFinished)
        return;
    context->isExportFinished = true;
    context->exportProgress = 100;
    context->cancelOperation(Operation::exportPollDelay);
    context->cancelOperation(Operation::exportPollRequest);
    context->cancelOperation(Operation::exportStreamRequest);
    context->cancelOperation(Operation::exportProgressTimeout);
    if (context->isReadyToFinish())
        finishCloudEnhance(context);
    else
        setCloudEnhanceJobProgress(context->exportProgress, kind, context);
}

void EnhancedFileViewController::handleCloudEnhanceStreamCompletion(const std::optional<Api::NetworkError>& error, CloudJobKind kind,
                                                                    const CloudContextPtr& context)
{
    Q_UNUSED(kind);
    if (!context || context->isExportFinished || context->hasReceivedExportCompletion)
        return;
    if (error) {
        if (handleCloudEnhanceNetworkError(*error, context) || !context->exportJobID)
            return;
        resolveCloudEnhanceExportFailure(*context->exportJobID, cloudEnhanceErrorMessage(*error),
                                         CloudExportProgressMode::serverSentEvents, context);
        return;
    }
    if (!context->exportJobID)
        return;
    resolveCloudEnhanceExportFailure(*context->exportJobID, QStringLiteral("The progress stream ended without a completed status"),
                                     CloudExportProgressMode::serverSentEvents, context);
}

void EnhancedFileViewController::updateCloudEnhanceProgress(qint64 percent)
{
    qint64 shown = std::clamp<qint64>(percent, 0, 100);
    if (m_cloudEnhanceTaskContext) {
        shown = shownCloudEnhancePercentage(m_cloudEnhanceTaskContext->displayedProgress, percent);
        m_cloudEnhanceTaskContext->displayedProgress = shown;
    }
    if (m_enhanceProgress)
        m_enhanceProgress->setText(QString::number(shown) + QLatin1Char('%'));
    if (m_cloudVideoEnhancingView)
        m_cloudVideoEnhancingView->updateProgress(shown);
}
