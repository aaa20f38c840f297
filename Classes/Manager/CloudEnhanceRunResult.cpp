// The result of a cloud run. With automatic export on and room on the volumes, the file is
// downloaded into the page's cache folder and recorded as the source's enhancement (the page's
// export sheet then saves it); otherwise the run finishes with the result kept on the server (the
// pending result), which the user's export later downloads straight into a folder they choose.
//
// The automatic download's completion passes the reply guard. The manual download starts after
// the run ended, so its callbacks are matched by the download's id and the pending result
// instead. A download whose size differs from the size the service reported is a failed one,
// whichever path it took.
#include "Manager/CloudEnhanceRun.h"
#include "Manager/CloudEnhanceRunSupport.h"

#include <QFile>
#include <QFileInfo>

#include "Manager/API/Api.h"
#include "Manager/CloudEnhancePendingResult.h"
#include "Model/CloudEnhance/CloudEnhanceModel.h"
#include "Model/CloudEnhanceResultFiles.h"
#include "Model/EnhancdModel.h"
#include "Model/FileModel.h"
#include "Model/ModelHttpHelper.h"
#include "Model/QeZirozazevData.h"

using namespace CloudRun;

namespace {

constexpr double kDownloadTimeout = 3600;
// The cache identifier of the cloud mode that results of a cloud run are stored under.
const char* const kCloudModeIdentifier = "Cloud";

// The service's reported size when it gave one above 0.
std::optional<qint64> reportedSize(const CloudEnhanceTaskContext& context)
{
    // Without a size the automatic download has nothing to compare with and accepts a file of any
    // length.
    return context.outputFileSize && *context.outputFileSize > 0 ? context.outputFileSize : std::nullopt;
}

} // namespace

// ---- Deciding and downloading -------------------------------------------------------------------

void CloudEnhanceRun::handleCompletedCloudEnhanceResult(const QUrl& remoteURL, const QString& jobID, const ContextPtr& context)
{
    // Completion can be reported more than once, for example by both the stream and a poll. Once
    // the export is finished, a further report must not start another download.
    if (!isCurrent(context) || context->isExportFinished())
        return;
    cloudLog(QStringLiteral("[result] ready jobID=%1 url=%2").arg(jobID, safeURL(remoteURL)));
    // Stored before the decision below, because finishCloudEnhance builds the pending result from
    // this URL whenever no file was downloaded.
    context->resultRemoteURL = remoteURL;
    context->stopPreviewRequests();
    // The job is complete, so both ways of following it, polling and the stream, are stopped
    // together with the progress timeout.
    context->cancelOperation(Op::exportPollDelay);
    context->cancelOperation(Op::exportPollRequest);
    context->cancelOperation(Op::exportStreamRequest);
    context->cancelOperation(Op::exportProgressTimeout);
    if (!m_settings.autoExport) {
        markCloudEnhanceJobFinished(JobKind::exportJob, context);
        return;
    }
    if (canAutomaticallyDownloadCloudEnhanceResult(context)) {
        downloadCloudEnhanceResult(remoteURL, jobID, context);
        return;
    }
    // Too little room is not a failure of the run: the export is marked finished with the remote
    // URL still set, and the user is told why no file arrived.
    cloudLog(QStringLiteral("[result] too little room for the automatic download; the result stays on the server"));
    markCloudEnhanceJobFinished(JobKind::exportJob, context);
    notice(QString::fromLatin1(noExportSpaceKey));
}

qint64 CloudEnhanceRun::expectedCloudEnhanceResultSize(const ContextPtr& context) const
{
    // The leading :: selects the free function. Without it the name would resolve to this member,
    // which takes a context. A null context is estimated from no reported size and 0.
    return context ? context->expectedResultSize() : ::expectedCloudEnhanceResultSize(std::nullopt, 0);
}

QString CloudEnhanceRun::cloudEnhanceCacheFolder() const
{
    return m_settings.cacheFolder.isEmpty() ? ModelHttpHelper::mccachePath() : m_settings.cacheFolder;
}

bool CloudEnhanceRun::canAutomaticallyDownloadCloudEnhanceResult(const ContextPtr& context) const
{
    if (!context || !context->model)
        return false;
    // With no export folder set, the source's own folder is the one checked for room, along with
    // the cache folder.
    QString exportFolder = m_settings.exportFolder;
    if (exportFolder.isEmpty())
        exportFolder = QFileInfo(context->model->fileURL().toLocalFile()).absolutePath();
    return canStoreCloudEnhanceResult(expectedCloudEnhanceResultSize(context), cloudEnhanceCacheFolder(), exportFolder);
}

QString CloudEnhanceRun::cloudEnhanceResultDestinationURL(const QUrl& remoteURL, const QString& jobID, const ContextPtr& context) const
{
    const QString source = context && context->model ? context->model->fileURL().toLocalFile() : QString();
    return cloudEnhanceResultDestinationPath(cloudEnhanceCacheFolder(), source, remoteURL, jobID);
}

void CloudEnhanceRun::downloadCloudEnhanceResult(const QUrl& remoteURL, const QString& jobID, const ContextPtr& context)
{
    if (!isCurrent(context))
        return;
    context->stopPreviewRequests();
    context->resultRemoteURL = remoteURL;
    const QString destination = cloudEnhanceResultDestinationURL(remoteURL, jobID, context);
    cloudLog(QStringLiteral("[result] downloading jobID=%1 to %2").arg(jobID, QFileInfo(destination).fileName()));
    // The request occupies Op::resultDownload, the slot that the resume after a network loss
    // cancels.
    const GuardedRequest request(m_self, context, Op::resultDownload);
    request.send(Request::downloadCloudEnhanceResult(
        remoteURL, destination, kDownloadTimeout, nullptr, [request](const Api::Result<QString>& result) {
            request.reply([result](CloudEnhanceRun& run, const ContextPtr& context) {
                if (result.isSuccess()) {
                    const QString path = result.value();
                    const std::optional<qint64> expected = reportedSize(*context);
                    const qint64 size = QFileInfo(path).size();
                    // With 1000 bytes reported, a file of 700 is removed and the run finishes with
                    // the result on the server. With no size reported, the same 700 bytes are
                    // accepted.
                    if (!expected || size == *expected) {
                        // The local file takes the place of the remote URL, so the finished run
                        // has a file to install and no pending result to offer.
                        context->resultRemoteURL.reset();
                        context->downloadedResultURL = QUrl::fromLocalFile(path);
                        run.markCloudEnhanceJobFinished(JobKind::exportJob, context);
                        return;
                    }
                    // A body cut short without a length: ours to remove, the result stays on the server.
                    cloudLog(QStringLiteral("[result] downloaded %1 bytes, the service reported %2").arg(size).arg(*expected));
                    QFile::remove(path);
                } else {
                    const Api::NetworkError& error = result.error();
                    if (run.handleCloudEnhanceNetworkError(error, context))
                        return; // decided again once the job's completion is reported after recovery
                    cloudLog(QStringLiteral("[result] download failed: %1").arg(safeText(cloudEnhanceErrorMessage(error))));
                }
                // Reached by a file of the wrong size and by an error that is not a connection
                // loss. resultRemoteURL is still set in both cases, so the run finishes with a
                // pending result the user can export later.
                run.markCloudEnhanceJobFinished(JobKind::exportJob, context);
                run.notice(QString::fromLatin1(exportFailedKey));
            });
        }));
}

// ---- Finishing the run --------------------------------------------------------------------------

void CloudEnhanceRun::finishCloudEnhance(const ContextPtr& context)
{
    // Can be called before all the work is done; until the context reports that it is ready, the
    // call has no effect.
    if (!isCurrent(context) || !context->isReadyToFinish())
        return;
    if (context->cloudData) {
        context->cloudData->setInpathTemp(QString());
        context->cloudData->setOutpathTemp(QString());
    }
    // The shown record need not be the one saved in cloudData at a network loss, so the temporary
    // paths are cleared on both.
    if (const std::shared_ptr<QeZirozazevData>& shown = m_state.job) {
        shown->setInpathTemp(QString());
        shown->setOutpathTemp(QString());
    }
    // The pending result takes the context with it. The manual export still needs its model and
    // reported size after m_context has been released below.
    std::shared_ptr<CloudEnhancePendingResult> pending;
    if (!context->downloadedResultURL && context->resultRemoteURL)
        pending = std::make_shared<CloudEnhancePendingResult>(context, *context->resultRemoteURL,
                                                              jobIDForDownload(context->exportJobID.value_or(QStringLiteral("job"))));
    const std::optional<QUrl> downloaded = context->downloadedResultURL;
    cloudLog(QStringLiteral("[finish] jobID=%1 result=%2")
                 .arg(context->exportJobID.value_or(QStringLiteral("none")), downloaded ? QStringLiteral("downloaded") : QStringLiteral("on the server")));
    // Cancelling and releasing the context ends the cloud work, so a late reply no longer finds a
    // current run to act on.
    context->cancel();
    if (m_context == context)
        m_context.reset();
    noteProgress(100);
    // The output path and resultOnServer are filled in before the phase changes, so code that
    // reacts to the success reads the right values.
    m_state.outputPath = downloaded ? downloaded->toLocalFile() : QString();
    m_state.resultOnServer = !downloaded && pending;
    setPhase(Phase::succeeded);
    if (downloaded) {
        installCloudEnhanceResult(downloaded->toLocalFile(), context, true);
    } else if (pending) {
        // Set before the observer is told, so that a manual export started from that notification
        // already finds its result.
        m_pendingResult = pending;
        showPendingCloudEnhanceResult(pending);
    }
}

// Records a local file as the source's enhancement, for both kinds of download. Only the automatic
// one passes shouldAutoExport as true; a manual export has already written the file where the user
// chose.
void CloudEnhanceRun::installCloudEnhanceResult(const QString& filePath, const ContextPtr& context, bool shouldAutoExport)
{
    if (!context || !context->model || !context->model->model)
        return;
    const std::shared_ptr<FileModel> source = context->model->model;
    source->setEnhancedFilePaths(filePath);
    source->setIsEnhanced(true);
    source->setIsCompleteEnhanced(true);

    const std::shared_ptr<QeZirozazevData> shown = m_state.job;
    // The record on display is reused when there is one, so the page keeps its object; otherwise a
    // new one is made and becomes the job.
    std::shared_ptr<QeZirozazevData> data = shown ? shown : std::make_shared<QeZirozazevData>();
    data->setInpath(source->filePath());
    data->setOutpath(filePath);
    data->setIsPhoto(false);
    setJob(data);
    source->setData(data);

    const QSizeF size = context->model->outputResolution.nsSize();
    const QString cloudMode = QString::fromLatin1(kCloudModeIdentifier);
    QList<std::shared_ptr<EnhancdModel>>& results = source->enhancdModels();
    // Runs from the end so that a removal does not shift entries still to be visited: taking out
    // index 2 of 3 leaves 0 and 1 in place. The reference points into the list and must not be
    // used after removeAt.
    for (qsizetype i = results.size() - 1; i >= 0; --i) {
        const std::shared_ptr<EnhancdModel>& result = results.at(i);
        if (result && result->selectedModel() == source->selectedModel()
            && result->matchesEnhancementResolution(context->model->resolutionIdentifier, size)
            && result->enhancementModeIdentifier() == cloudMode)
            results.removeAt(i);
    }
    // The new record has the same model, resolution and mode as those just removed, so a repeated
    // enhancement replaces its predecessor while results of other settings stay.
    auto record = std::make_shared<EnhancdModel>(source->selectedModel(), filePath, true, size);
    record->setEnhancementModeIdentifier(cloudMode);
    record->setEnhancementResolutionIdentifier(context->model->resolutionIdentifier.value_or(QString()));
    record->setInTempPath(data->inpathTemp());
    record->setOutTempPath(data->outpathTemp());
    results.append(record);

    // Called last, when the source, the job and the list of results already agree.
    m_observer.cloudEnhanceRunResultInstalled(source, shouldAutoExport);
}

// Marks the source as enhanced but not complete, with an empty path, since the file exists only on
// the server. installCloudEnhanceResult sets the path and the complete flag once a manual download
// succeeds.
void CloudEnhanceRun::showPendingCloudEnhanceResult(const std::shared_ptr<CloudEnhancePendingResult>& result)
{
    if (!result || !result->context || !result->context->model || !result->context->model->model)
        return;
    const std::shared_ptr<FileModel> source = result->context->model->model;
    source->setEnhancedFilePaths(QString());
    source->setIsEnhanced(true);
    source->setIsCompleteEnhanced(false);
    m_observer.cloudEnhanceRunResultInstalled(source, false);
}

// ---- Manual export of a pending result ----------------------------------------------------------

void CloudEnhanceRun::dropPendingResult()
{
    // A running download belongs to the result being dropped, so it is stopped too. With its id
    // cleared, a callback that arrives later is ignored and the caller's ended is not called.
    if (m_pendingDownload)
        m_pendingDownload->cancel();
    m_pendingDownload.reset();
    m_state.pendingDownload.reset();
    m_pendingResult.reset();
}

// Returns the id that stopPendingResultDownload expects. It returns nothing when there is no
// pending result or a download is already running, and then neither callback is called.
std::optional<QUuid> CloudEnhanceRun::downloadPendingResult(const QString& destination, std::function<void(double)> progress,
                                                            std::function<void(bool success)> ended)
{
    const std::shared_ptr<CloudEnhancePendingResult> pending = m_pendingResult;
    if (!pending || !pending->context || m_state.pendingDownload)
        return std::nullopt;
    const QUuid id = QUuid::createUuid();
    // Set before the request starts, so that a callback arriving while it is being started already
    // matches.
    m_state.pendingDownload = id;
    const Handle self = m_self;
    // The download's callbacks act only on this very download of this result.
    auto isThisDownload = [self, pending, id] {
        CloudEnhanceRun* run = alive(self);
        return run && run->m_state.pendingDownload == id && run->m_pendingResult == pending;
    };
    // The reported size goes into the request here, whereas the automatic download compares it
    // after the file has arrived.
    auto request = Request::downloadCloudEnhanceResultDirectly(
        pending->remoteURL, destination, reportedSize(*pending->context),
        [isThisDownload, progress](double fraction) {
            if (isThisDownload() && progress)
                progress(fraction);
        },
        [self, pending, isThisDownload, ended](const Api::Result<QString>& result) {
            if (!isThisDownload())
                return;
            CloudEnhanceRun* run = alive(self);
            // The download's state is cleared before ended is called, so the caller can start
            // another attempt from there. After a failure m_pendingResult stays, which makes that
            // attempt possible.
            run->m_pendingDownload.reset();
            run->m_state.pendingDownload.reset();
            if (!result.isSuccess()) {
                cloudLog(QStringLiteral("[export] download failed: %1").arg(safeText(cloudEnhanceErrorMessage(result.error()))));
                if (ended)
                    ended(false);
                return;
            }
            if (ended)
                ended(true);
            // The result is no longer pending once its file is stored. The callback's own pointer
            // keeps it, and the context needed for the install, alive.
            run->m_pendingResult.reset();
            run->installCloudEnhanceResult(result.value(), pending->context, false);
        });
    // The completion may run before the call above returns. The id is then already cleared, and
    // storing the request would keep a finished download as if it were running.
    if (m_state.pendingDownload == id)
        m_pendingDownload = request;
    return id;
}

bool CloudEnhanceRun::stopPendingResultDownload(const QUuid& id)
{
    // An id from an earlier download does not match, so a late stop cannot end the download that
    // followed it.
    if (m_state.pendingDownload != id)
        return false;
    cloudLog(QStringLiteral("[export] the user stopped the download"));
    // The request is taken out and the id cleared before cancelling, so a callback caused by the
    // cancellation finds no match and ended is not called for a stop by the user. The pending
    // result is kept and can be exported again.
    const std::shared_ptr<Request::Cancellable> request = std::exchange(m_pendingDownload, nullptr);
    m_state.pendingDownload.reset();
    if (request)
        request->cancel();
    return true;
}
