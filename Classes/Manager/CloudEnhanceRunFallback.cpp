// The local fallback of a cloud run whose network stayed down: the same video is enhanced by the
// local engine (quality mode, twice the size, the general model) in a folder of its own under the
// frame cache; once it is made, the server is asked once, briefly, whether the cloud job finished
// meanwhile, and a finished cloud result with a usable link replaces the local one only when it
// downloads in time and in full. Also where the source file and the shown job stand while the
// run executes in the cloud or locally.
//
// Engine reports carry the run id they were started with; the reconciliation's replies carry the
// generation. A manual re-check that moves the run back to the cloud changes both, so late
// callbacks change nothing. Everything here runs on the main thread except the engine's presence
// check and unpacking.
#include "Manager/CloudEnhanceRun.h"
#include "Manager/CloudEnhanceRunSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cmath>

#include "Manager/API/Api.h"
#include "Manager/CloudEnhanceLocalProgressDelegate.h"
#include "Manager/LocalEnhanceRun.h"
#include "Model/CloudEnhance/CloudEnhanceModel.h"
#include "Model/CloudEnhance/CloudEnhanceProgressRecords.h"
#include "Model/CloudEnhanceResultFiles.h"
#include "Model/EnhancePageTraits.h"
#include "Model/FileModel.h"
#include "Model/ImageSizeSelectItem.h"
#include "Model/ModelHttpHelper.h"
#include "Model/QeZirozazevData.h"
#include "Utilities/Utilities.h"

using namespace CloudRun;

namespace {

// Both texts are turned into QString with fromLatin1, so they must stay within Latin-1; other
// characters would come out garbled on the page.
const char* const kNoModel = "Unable to built the AI model due to network error. Please check your network connection and try again later.";
const char* const kNoSpace = "Enhancement failed due to insufficient disk space. Please free up your disk or try again";

constexpr double kFreeSpaceFactor = 4.5;
// The share on display stops at 99 while the engine runs: reports of 99.7 and of 100 both show 99,
// since the end report and not the figure decides that the video is made.
constexpr qint64 kLocalDisplayCap = 99;
// The local video is already finished when this query goes out, so the time-out is also the
// longest the user waits for an answer that may not come.
constexpr int kReconcileStatusTimeoutSeconds = 5;
constexpr double kReconcileDownloadTimeoutSeconds = 30;

// Gives the bare id in upper case, without braces, so it can serve as a folder name. The same id
// yields the same name on each call, which lets the space check and the launch speak of one
// folder.
QString runFolderName(const QUuid& runID)
{
    return runID.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

QString CloudEnhanceRun::cloudEnhanceFallbackFolder(const QUuid& runID)
{
    // Builds the path only and creates nothing: the space check asks for it before the folder
    // exists, and the launch makes the folder later.
    return ModelHttpHelper::mccachePath() + QStringLiteral("/CloudEnhanceFallback/") + runFolderName(runID);
}

// ---- Start ---------------------------------------------------------------------------------------

void CloudEnhanceRun::startCloudEnhanceLocalFallback(const ContextPtr& context)
{
    // The fallback starts from the network check and from no other state. A second call for the
    // same context finds execution at local and returns, so two engines are not started for one
    // run.
    if (!context || m_context != context || context->execution != Execution::checkingNetwork || context->isCancelled)
        return;
    context->execution = Execution::local;
    // These slots belong to the watch on the network. Left running, a delayed check could still
    // act on a run that has already gone local.
    for (Op slot : {Op::networkCheck, Op::networkDelay, Op::networkMonitor})
        context->cancelOperation(slot);
    cloudLog(QStringLiteral("[fallback] the network stayed down; enhancing locally in quality mode at twice the size jobID=%1")
                 .arg(context->exportJobID.value_or(QStringLiteral("none"))));
    setPhase(Phase::local);

    // A missing model ends the run at once, whereas a missing engine gets one attempt at unpacking
    // further down.
    if (!ModelHttpHelper::videoModIsExists()) {
        failCloudEnhance(context, QString::fromLatin1(kNoModel));
        return;
    }
    // The run id names the folder the engine writes into: its volume must hold 4.5 times the source.
    const QUuid runID = QUuid::createUuid();
    // Stored before the background work starts, because the unpacking result and each engine
    // report are compared with it. A new id per start tells this local run from an earlier one of
    // the same context.
    context->localRunID = runID;
    // A source of 200 MB asks for 900 MB free. The product is taken in double because the factor
    // is not whole, and exactly the needed amount still passes, as the test below is a strict
    // less-than.
    const double needed = double(context->model->inputFileSize()) * kFreeSpaceFactor;
    if (double(Utilities::freeDiskSpaceForPath(cloudEnhanceFallbackFolder(runID))) < needed) {
        failCloudEnhance(context, QString::fromLatin1(kNoSpace));
        return;
    }

    // The work below can outlast both the run and its context, so it takes a handle and a weak
    // pointer instead of this and the shared pointer, and looks both up again on the main thread.
    const Handle self = m_self;
    const WeakContext weak = context;
    // Unpacking may take long enough to freeze the page, hence the global queue. Its outcome is
    // not taken from the unpacking call: the second presence check decides.
    DispatchQueue::global().async([self, weak, runID] {
        bool present = ModelHttpHelper::qezirozazevIsExists();
        if (!present) {
            ModelHttpHelper::unzipQezirozazev();
            present = ModelHttpHelper::qezirozazevIsExists();
        }
        DispatchQueue::main().async([self, weak, runID, present] {
            CloudEnhanceRun* run = alive(self);
            const ContextPtr context = weak.lock();
            // While the engine was being unpacked the run may have been cancelled, failed, moved
            // back to the cloud or started locally anew. The id comparison catches the last case,
            // in which execution reads local again.
            if (!run || !context || run->m_context != context || context->execution != Execution::local || context->localRunID != runID
                || context->isCancelled || context->hasFailed)
                return;
            if (present)
                run->launchCloudEnhanceLocalFallback(context, runID);
            else
                run->failCloudEnhance(context, QString::fromLatin1(failedKey));
        });
    });
}

// ---- Launch --------------------------------------------------------------------------------------

void CloudEnhanceRun::launchCloudEnhanceLocalFallback(const ContextPtr& context, const QUuid& runID)
{
    const QString folder = cloudEnhanceFallbackFolder(runID);
    // mkpath also succeeds for a folder that is already there, so an existing folder is no error.
    // The engine gets a path inside it and must not be started without it.
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        failCloudEnhance(context, QStringLiteral("The folder of the local run could not be made."));
        return;
    }
    const std::shared_ptr<FileModel> file = context->model->model;
    auto job = std::make_shared<QeZirozazevData>();
    // bounded gives 0 to 2147483645, so the sum lies between 2 and 2147483647: never 0 or 1, and
    // still within a signed 32-bit integer.
    job->setSid(qint64(QRandomGenerator::global()->bounded(2147483646)) + 2);
    job->setInpath(file ? file->filePath() : QString());
    // The name passes through videoExtensionCheck and may differ from the original one afterwards.
    // Read the output path from the job, as the code below does, rather than building it again.
    job->setOutpath(ModelHttpHelper::videoExtensionCheck(folder + QLatin1Char('/') + context->model->originalFileName()));
    const QSizeF size = file ? file->size() : QSizeF();
    // Rounds up before doubling, so the result is even: 1079.5 becomes 1080 and then 2160. A side
    // that is zero, negative or not finite gives 0, as does the default QSizeF used when there is
    // no file, whose sides are -1.
    const auto twice = [](double side) { return std::isfinite(side) && side > 0 ? 2 * qint64(std::ceil(side)) : 0; };
    job->setWidth(twice(size.width()));
    job->setHeight(twice(size.height()));
    // Has to agree with the doubled width and height above and with the size item that
    // applyCloudEnhanceExecutionUI shows for a local run.
    job->setScale(2);
    // The general model on video, as the page's own local run asks the engine for it.
    job->setType(enhanceEngineModel(generalEnhanceModel, false).type);
    job->setInPicZoomOutValue(0);
    job->setIsPhoto(false);
    job->setNeedStop(false);
    job->setNeedDeleteTempFile(false);
    // Must be set before applyCloudEnhanceExecutionUI below, which takes the shown job from
    // context->localData.
    context->localData = job;
    context->isLocalFinished = false;

    auto delegate = CloudEnhanceLocalProgressDelegate::create();
    const Handle self = m_self;
    const WeakContext weak = context;
    // The context holds this delegate, so the callback takes the context weakly; a shared pointer
    // here could keep the context alive through its own delegate.
    delegate->onProgress = [self, weak, runID](bool end, qint64 code, double progress) {
        CloudEnhanceRun* run = alive(self);
        const ContextPtr context = weak.lock();
        if (run && context)
            run->handleCloudEnhanceLocalProgress(context, runID, end, code, progress);
    };
    context->localProgressDelegate = delegate;

    // Done before the engine starts, so the page already shows the local job and its size when the
    // first report arrives.
    applyCloudEnhanceExecutionUI(context, false);
    cloudLog(QStringLiteral("[fallback] local run started sid=%1 size=%2x%3").arg(job->sid()).arg(job->width()).arg(job->height()));
    ModelHttpHelper::asynStartVideo(job, delegate);
}

void CloudEnhanceRun::handleCloudEnhanceLocalProgress(const ContextPtr& context, const QUuid& runID, bool end, qint64 code, double progress)
{
    // Besides reports of an older run, this drops any that follow a successful end report, because
    // the reconciliation has moved execution on from local by then.
    if (m_context != context || context->execution != Execution::local || context->localRunID != runID || context->isCancelled
        || context->hasFailed)
        return;
    // The end report counts for its code alone; its progress figure is not shown. The finished
    // flag is set first because the reconciliation judges the whole context.
    if (end) {
        context->isLocalFinished = true;
        reconcileCloudEnhanceFallbackResult(context, code);
        return;
    }
    // The page also shows the engine's frames on every report, even one without a usable figure.
    if (std::isfinite(progress))
        noteProgress(std::min<qint64>(qint64(std::trunc(std::clamp(progress, 0.0, 100.0))), kLocalDisplayCap));
    m_observer.cloudEnhanceRunProgressed(m_state);
}

// ---- Reconciliation ------------------------------------------------------------------------------

void CloudEnhanceRun::reconcileCloudEnhanceFallbackResult(const ContextPtr& context, qint64 resultCode)
{
    using CloudEnhanceRunRules::FallbackEnd;
    const FallbackEnd ending = CloudEnhanceRunRules::fallbackEnd(*context, resultCode);
    if (ending == FallbackEnd::failed || ending == FallbackEnd::noOutput) {
        // An engine failure keeps the engine's own code. A run that ended without an output file
        // gets -1 instead, so the engine's code is not passed on for a video that is not there.
        completeCloudEnhanceLocalFallback(context, ending == FallbackEnd::failed ? resultCode : -1);
        return;
    }
    // The local video exists: from now on nothing may drop it, a re-check included.
    context->execution = Execution::reconciling;
    setPhase(Phase::reconciling);
    // Here the server has nothing to add, so the run ends with code 0 and no request is sent.
    if (ending == FallbackEnd::keepLocal) {
        completeCloudEnhanceLocalFallback(context, 0);
        return;
    }
    const Handle self = m_self;
    const WeakContext weak = context;
    const qint64 generation = context->generation;
    // Dereferenced without a test: this relies on fallbackEnd choosing one of the endings above
    // for a context that has no export job id. Keep that in mind when changing the rule.
    const QString queried = *context->exportJobID;
    // Shared by the cancellation handler and the reply check, so a reply already on its way when
    // the slot is cancelled is still ignored.
    auto mark = CloudEnhanceTaskContext::makeCancellationMark();
    // Returns the context only while the reply still concerns this reconciliation, otherwise null.
    // The shared pointer it returns keeps the context alive for the rest of the reply, and a
    // non-null answer also means that alive(self) gives a run.
    auto applies = [self, weak, generation, mark]() -> ContextPtr {
        CloudEnhanceRun* run = alive(self);
        const ContextPtr context = weak.lock();
        if (mark->isCancelled() || !run || !context || run->m_context != context || context->execution != Execution::reconciling
            || context->generation != generation || context->isCancelled || context->hasFailed)
            return nullptr;
        return context;
    };
    auto request = Request::queryCloudEnhanceExportTaskProgress(
        queried, kReconcileStatusTimeoutSeconds, [self, applies, queried](const Api::Result<CloudEnhanceExportTaskProgressResponse>& result) {
            const ContextPtr context = applies();
            if (!context)
                return;
            // The request is over, so its handler leaves the slot before the reply leads to a
            // download or to the end of the run.
            context->clearCancellationHandler(Op::reconcile);
            CloudEnhanceRun* run = alive(self);
            // There is no second try: a failed query, like an unusable answer below, ends the run
            // with the local video and code 0, because a good result is already at hand.
            if (!result.isSuccess()) {
                cloudLog(QStringLiteral("[fallback] status query failed; the local result stays"));
                run->completeCloudEnhanceLocalFallback(context, 0);
                return;
            }
            const CloudEnhanceExportTaskProgressResponse& reply = result.value();
            const std::optional<QUrl> url = reply.resultURL();
            // The link is dereferenced further down without its own test, so this rule must refuse
            // a reply that carries no link.
            if (!CloudEnhanceRunRules::reconciliationTakesCloudResult(reply, queried)) {
                cloudLog(QStringLiteral("[fallback] no usable cloud result (status=%1); the local result stays").arg(safeText(reply.status)));
                run->completeCloudEnhanceLocalFallback(context, 0);
                return;
            }
            // Set before the install step, which reads it back as the byte count the downloaded
            // file has to match.
            context->outputFileSize = reply.outputFileSize;
            run->installCloudEnhanceFallbackCloudResult(*url, queried, context);
        });
    context->setCancellationHandler(Op::reconcile, CloudEnhanceTaskContext::requestCancellationHandler(mark, request));
}

// ---- End with the local result -------------------------------------------------------------------

void CloudEnhanceRun::completeCloudEnhanceLocalFallback(const ContextPtr& context, qint64 resultCode)
{
    // The common end for each local outcome: an engine failure, a missing output and a kept result
    // differ only in the code, with 0 for a kept one.
    if (!context || m_context != context || context->isCancelled)
        return;
    const std::shared_ptr<QeZirozazevData> job = context->localData;
    const std::shared_ptr<FileModel> file = context->model->model;
    setJob(job);
    if (file) {
        file->setData(job);
        file->setEnhancedFilePaths(job ? job->outpath() : QString());
    }
    cloudLog(QStringLiteral("[fallback] ends with the local result code=%1").arg(resultCode));
    // The state is filled in before endRun closes the run. endRun gets an empty message even after
    // an engine failure, so the code set here is what tells the outcomes apart.
    m_state.errorCode = resultCode;
    m_state.outputPath = job ? job->outpath() : QString();
    // The fallback made the whole video.
    if (file && job && LocalEnhanceRun::succeeded(*job, resultCode, false))
        m_state.record = LocalEnhanceRun::recordResult(*file, *job, false, true, m_settings.fallbackModeIdentifier);
    endRun(context, Phase::localEnded, QString());
}

// ---- Where the run executes ----------------------------------------------------------------------

void CloudEnhanceRun::applyCloudEnhanceExecutionUI(const ContextPtr& context, bool useCloud)
{
    if (!context)
        return;
    const std::shared_ptr<FileModel> file = context->model->model;
    if (file)
        file->setSelectedModel(generalEnhanceModel);
    // Works in both directions: going to the cloud brings back the size the user had chosen and
    // the cloud job, going local shows twice the source size and the local job.
    if (useCloud) {
        if (file)
            file->setSizeItem(context->originalSizeItem);
        setJob(context->cloudData);
    } else {
        if (file) {
            const QSizeF size = file->size();
            // A new item is made instead of changing the current one, because originalSizeItem has
            // to stay intact for a return to the cloud. A 1280x720 source shows as 2560x1440.
            auto twice = std::make_shared<ImageSizeSelectItem>();
            twice->setSize(QSizeF(size.width() * 2, size.height() * 2));
            twice->setValue(2);
            file->setSizeItem(twice);
        }
        setJob(context->localData);
    }
    if (file) {
        // These lines read m_state.job and so must follow setJob. The enhanced flags are cleared
        // because the job now shown has not been completed on the page yet.
        file->setData(m_state.job);
        file->setIsEnhanced(false);
        file->setIsCompleteEnhanced(false);
        file->setEnhancedFilePaths(m_state.job ? m_state.job->outpath() : QString());
    }
    m_state.phase = useCloud ? Phase::cloud : Phase::local;
    // Shows the context's last figure again, so a change of place does not lose the percentage.
    // The observer is called last, once phase, job and progress agree.
    noteProgress(context->displayedProgress);
    m_observer.cloudEnhanceRunExecutionChanged(m_state, context);
}

// ---- The cloud result wins -----------------------------------------------------------------------

void CloudEnhanceRun::installCloudEnhanceFallbackCloudResult(const QUrl& remoteURL, const QString& jobID, const ContextPtr& context)
{
    cloudLog(QStringLiteral("[fallback] the cloud job finished jobID=%1 url=%2").arg(jobID, safeURL(remoteURL)));
    const QString safeJobID = jobIDForDownload(jobID);
    // Lack of room does not bring back the local result: the run still ends as a cloud run, with
    // the link kept in place of a file.
    if (!canAutomaticallyDownloadCloudEnhanceResult(context)) {
        // No room for the download: the result stays on the server until the user exports it.
        context->resultRemoteURL = remoteURL;
        context->exportFollowing = CloudEnhanceTaskContext::ExportFollowing::finished;
        context->requiresExportJob = true;
        context->requiresPreviewJob = false;
        applyCloudEnhanceExecutionUI(context, true);
        finishCloudEnhance(context);
        notice(QString::fromLatin1(noExportSpaceKey));
        return;
    }
    const QString destination = cloudEnhanceResultDestinationURL(remoteURL, safeJobID, context);
    // Without a place to store the file there is nothing to download to, so the local video is
    // kept.
    if (destination.isEmpty()) {
        completeCloudEnhanceLocalFallback(context, 0);
        return;
    }
    const Handle self = m_self;
    const WeakContext weak = context;
    const qint64 generation = context->generation;
    // Copied now, so the comparison after the download uses the size that came with this link even
    // if the context's field changes meanwhile.
    const std::optional<qint64> reported = context->outputFileSize;
    auto mark = CloudEnhanceTaskContext::makeCancellationMark();
    auto request = Request::downloadCloudEnhanceResult(
        remoteURL, destination, kReconcileDownloadTimeoutSeconds, {},
        [self, weak, generation, mark, reported](const Api::Result<QString>& result) {
            CloudEnhanceRun* run = alive(self);
            const ContextPtr context = weak.lock();
            // The same conditions as for the status reply, with a mark of its own: a re-check or a
            // cancel during the download must not let the file replace anything.
            if (mark->isCancelled() || !run || !context || run->m_context != context || context->execution != Execution::reconciling
                || context->generation != generation || context->isCancelled || context->hasFailed)
                return;
            context->clearCancellationHandler(Op::resultDownload);
            if (!result.isSuccess()) {
                cloudLog(QStringLiteral("[fallback] the cloud result did not download: %1; the local result stays")
                             .arg(safeText(cloudEnhanceErrorMessage(result.error()))));
                run->completeCloudEnhanceLocalFallback(context, 0);
                return;
            }
            // A body cut short on a connection closed without a length is no result.
            const qint64 size = QFileInfo(result.value()).size();
            // With 10485760 bytes reported and 8388608 on disk, the file is removed and the local
            // result stays. When the server gave no size, or 0, there is nothing to compare with
            // and the download is accepted as it is.
            if (reported && *reported > 0 && size != *reported) {
                cloudLog(QStringLiteral("[fallback] the cloud result has %1 bytes, %2 expected; the local result stays").arg(size).arg(*reported));
                QFile::remove(result.value());
                run->completeCloudEnhanceLocalFallback(context, 0);
                return;
            }
            context->downloadedResultURL = QUrl::fromLocalFile(result.value());
            context->exportFollowing = CloudEnhanceTaskContext::ExportFollowing::finished;
            // If the cloud preview never finished, its temporary paths are emptied, so the
            // finished job does not point at preview files that were not completed.
            if (!context->isPreviewFinished && context->cloudData) {
                context->cloudData->setInpathTemp(QString());
                context->cloudData->setOutpathTemp(QString());
            }
            // The cloud job has to be the shown one again before the run is finished as a cloud
            // run; the branch without room keeps the same order.
            run->applyCloudEnhanceExecutionUI(context, true);
            run->finishCloudEnhance(context);
        });
    context->setCancellationHandler(Op::resultDownload, CloudEnhanceTaskContext::requestCancellationHandler(mark, request));
}
