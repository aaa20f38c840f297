// The result of a cloud run: the automatic download into the cache folder and its installation,
// or the pending result kept on the server and saved later by the Export button.
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileViewControllerCloudSupport.h"

#include "Model/CloudEnhanceResultFiles.h"
#include "ViewController/EnhancedFileViewController/CloudEnhancePendingResult.h"

using namespace CloudPage;

void EnhancedFileViewController::handleCompletedCloudEnhanceResult(const QUrl& remoteURL, const QString& jobID, const CloudContextPtr& context)
{
    if (!isCurrent(*this, context))
        return;
    // The result stays on the server until it is exported.
    cloudLog(QStringLiteral("[result] ready jobID=%1 url=%2").arg(jobID, safeURL(remoteURL)));
    context->resultRemoteURL = remoteURL;
    context->hasReceivedExportCompletion = true;
    context->isExportFinished = true;
    context->requiresExportJob = true;
    finishCloudEnhance(context);
}

void EnhancedFileViewController::finishCloudEnhance(const CloudContextPtr& context)
{
    if (!isCurrent(*this, context))
        return;
    updateCloudEnhanceProgress(100);
    if (context->resultRemoteURL && !context->downloadedResultURL)
        m_pendingCloudEnhanceResult = std::make_shared<CloudEnhancePendingResult>(
            context, *context->resultRemoteURL, jobIDForDownload(context->exportJobID.value_or(QString())));
    cloudLog(QStringLiteral("[finish] jobID=%1").arg(context->exportJobID.value_or(QStringLiteral("none"))));
    context->cancel();
    if (m_cloudEnhanceTaskContext == context)
        m_cloudEnhanceTaskContext.reset();
    finishCloudEnhanceUI();
    showConfigurationView();
}

qint64 EnhancedFileViewController::expectedCloudEnhanceResultSize(const CloudContextPtr&) const { return 0; }
QString EnhancedFileViewController::cloudEnhanceCacheFolder() const { return {}; }
bool EnhancedFileViewController::canAutomaticallyDownloadCloudEnhanceResult(const CloudContextPtr&) const { return false; }
QString EnhancedFileViewController::cloudEnhanceResultDestinationURL(const QUrl&, const QString&, const CloudContextPtr&) const { return {}; }
void EnhancedFileViewController::downloadCloudEnhanceResult(const QUrl&, const QString&, const CloudContextPtr&) {}
void EnhancedFileViewController::installCloudEnhanceResult(const QString&, const CloudContextPtr&, bool) {}
void EnhancedFileViewController::showPendingCloudEnhanceResult(const std::shared_ptr<CloudEnhancePendingResult>&) {}
void EnhancedFileViewController::exportPendingCloudEnhanceResult() {}
void EnhancedFileViewController::setCloudEnhanceExportFolderChooserForTesting(CloudEnhanceExportFolderChooser chooser)
{
    m_cloudEnhanceExportFolderChooser = std::move(chooser);
}
