// The quick repair loop, its starts and stops, and the advanced repair with a sample file.
#include "Manager/RepairFileManager.h"

#include <QFileInfo>
#include <QLabel>
#include <QStringList>
#include <QtDebug>

#include <chrono>

#include "Dispatch.h"
#include "Manager/GA/GABuriedManager.h"
#include "Manager/RepairFileDelegate.h"
#include "Model/FileModel.h"
#include "Model/FileViewModel.h"
#include "Model/RepairedFileModel.h"
#include "Model/RepairedFileViewModel.h"
#include "Model/RepairStatus.h"
#include "Manager/RepairKindTraits.h"
#include "Paths.h"
#include "Utilities/Localization.h"
#include "Utilities/Utilities.h"
#include "ViewController/NavigationViewController/NavigationItemView.h"
#include "WindowController/AlertWindowController.h"

namespace {

using namespace std::chrono_literals;

// The stop count that the loop saw when it handed the current file to a blocking call; only set
// on the thread running that call. A call whose wait object is made after a later stop starts
// stopped.
thread_local std::optional<quint64> t_handedOverStopGeneration;

// Marks one blocking call as belonging to a given stop count for the length of a scope. The
// destructor clears the mark however the call ends, so a later call on the same thread is not
// measured against an old count. Copying is deleted because the destructor of a copy would clear
// the mark while the call still runs.
class HandOver
{
public:
    explicit HandOver(quint64 generation) { t_handedOverStopGeneration = generation; }
    ~HandOver() { t_handedOverStopGeneration.reset(); }
    HandOver(const HandOver&) = delete;
    HandOver& operator=(const HandOver&) = delete;
};

bool sourceExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

// A service may answer success for a path it never wrote: only files that are there count.
QStringList existingPaths(const std::optional<QStringList>& paths)
{
    // A missing result and a result whose paths are all gone both come back as an empty list, so
    // callers have one test for "no output". The order is kept, which matters because later steps
    // judge the repair by its first path.
    QStringList kept;
    if (!paths)
        return kept;
    for (const QString& path : *paths) {
        if (QFileInfo::exists(path))
            kept << path;
        else
            qWarning().noquote() << "repair result is missing on disk:" << path;
    }
    return kept;
}

void showDiskFullAlert()
{
    // The repair loop calls this from its own queue, while a window belongs to the main thread.
    // The call returns at once and the repair code does not wait for the user to answer.
    DispatchQueue::main().async([] {
        AlertWindowController* alert = AlertWindowController::alertWithMiddleMessage(
            localizedString("Repair failed due to insufficient disk space. Please free up some disk space and try again."),
            localizedString("OK"), QString(), 0);
        alert->beginSheetCompletionHandler({});
    });
}

double secondsSince(DispatchTime start)
{
    return std::chrono::duration<double>(DispatchClock::current().now() - start).count();
}

void pauseOneSecond()
{
    // Nobody else can reach this semaphore to signal it, so the wait runs for its full second.
    DispatchSemaphore(0).wait(1s);
}

} // namespace

// ---- Wait objects of the running call ------------------------------------------------------

std::shared_ptr<DispatchSemaphore> RepairFileManager::beginRepairCall()
{
    // Each call gets its own semaphore, which serves both to wake it and, by its address, to tell
    // whether it is still the running call.
    auto wait = std::make_shared<DispatchSemaphore>(0);
    bool stoppedAlready = false;
    {
        std::lock_guard lock(m_engineMutex);
        // Example: the loop notes count 4, a stop raises it to 5, and only then does the call
        // arrive here. 4 differs from 5, so the call is treated as stopped. Without a handed over
        // count, the call counts as a fresh one.
        stoppedAlready = t_handedOverStopGeneration && *t_handedOverStopGeneration != m_repairStopGeneration;
        // A call stopped before it began is not the running one: the next stop is not its.
        if (!stoppedAlready)
            m_repairSemaphore = wait;
    }
    // The semaphore keeps the signal until someone waits on it, so the caller's first wait returns
    // immediately although the signal came earlier.
    if (stoppedAlready)
        wait->signal();
    return wait;
}

bool RepairFileManager::repairCallStopped(const std::shared_ptr<DispatchSemaphore>& wait) const
{
    // Compares which object is current, not its count. A stop puts a new semaphore in the member,
    // so the old holder sees a difference even after it has used up its signal. A call that was
    // stopped before it began was never stored and is also reported as stopped.
    return repairSemaphore() != wait;
}

void RepairFileManager::stopRunningRepairCallLocked(std::shared_ptr<DispatchSemaphore>* signalAfterUnlock)
{
    // The caller must hold m_engineMutex, as both stopRepair methods do. The old semaphore is
    // handed back instead of being signalled here, so that the woken thread does not run straight
    // into the mutex its waker still holds. Raising the count catches a call that has been handed
    // a file but has no semaphore yet.
    ++m_repairStopGeneration;
    *signalAfterUnlock = std::exchange(m_repairSemaphore, std::make_shared<DispatchSemaphore>(0));
}

// ---- Starts --------------------------------------------------------------------------------

void RepairFileManager::startRepair()
{
    const RepairFileType kind = NavigationItemView::currentFunction();
    const KindRecord* kindRecord = record(kind);
    if (!kindRecord)
        return;
    // A run over the whole list replaces any queued single repairs. The loop works on a snapshot,
    // so files added to the list afterwards are not part of this run.
    m_isSingleMendcraft = false;
    m_fileRepairingModels.clear();
    queueRepairLoop(kind, kindRecord->viewModels.snapshot(), [this, kind] { killServer(kind); });
}

void RepairFileManager::startRepair(const std::shared_ptr<FileViewModel>& viewModel)
{
    m_isSingleMendcraft = true;
    // The file is listed before its loop is queued, because the end of a single loop looks at this
    // list to decide whether more singles are to come.
    m_fileRepairingModels.append(viewModel);
    const RepairFileType kind = NavigationItemView::currentFunction();
    queueRepairLoop(kind, {viewModel}, {});
}

void RepairFileManager::contiuneSingleRepair()
{
    const RepairFileType kind = NavigationItemView::currentFunction();
    queueRepairLoop(kind, m_fileRepairingModels.snapshot(), [] { qInfo("queued single repairs carried on"); });
}

void RepairFileManager::queueRepairLoop(RepairFileType kind, const QList<std::shared_ptr<FileViewModel>>& files, RepairReply reply)
{
    KindRecord* kindRecord = record(kind);
    if (!kindRecord)
        return;
    // Set here and not inside the loop: a stop that arrives while the loop still waits in the
    // queue clears the flag, and the loop then finds it cleared. Setting it at the start of the
    // loop would undo that stop.
    kindRecord->running = true;
    repairQueue().async([this, kind, files, reply = std::move(reply)] { runRepairLoop(kind, files, reply); });
}

void RepairFileManager::startRepairVideo(const QList<std::shared_ptr<FileViewModel>>& files, RepairReply reply)
{
    // This and the next three starts name the kind themselves, so they do not depend on the
    // navigation item that is selected.
    queueRepairLoop(VideoRepair, files, std::move(reply));
}

void RepairFileManager::startRepairImage(const QList<std::shared_ptr<FileViewModel>>& files, RepairReply reply)
{
    queueRepairLoop(PhotoRepair, files, std::move(reply));
}

void RepairFileManager::startRepairDocumet(const QList<std::shared_ptr<FileViewModel>>& files, RepairReply reply)
{
    queueRepairLoop(DocumentRepair, files, std::move(reply));
}

void RepairFileManager::startRepairAudio(const QList<std::shared_ptr<FileViewModel>>& files, RepairReply reply)
{
    queueRepairLoop(AudioRepair, files, std::move(reply));
}

// ---- The loop ------------------------------------------------------------------------------

void RepairFileManager::runRepairLoop(RepairFileType kind, const QList<std::shared_ptr<FileViewModel>>& files, const RepairReply& reply)
{
    const RepairKindTraits& traits = repairKindTraitsOrAudio(kind);
    KindRecord& kindRecord = recordOf(kind);
    GABuriedManager& ga = GABuriedManager::defaultManager();
    // Taken once, so all reports of this run carry the same label even if another start or stop
    // changes the flag meanwhile.
    const QString mode = m_isSingleMendcraft ? QStringLiteral("Normal_ListSingle") : QStringLiteral("Normal_ListAll");
    const QString countLabel = QString::number(files.size());
    const QString normal = QStringLiteral("Normal");
    const QString unknown = localizedString("Unknown");
    const QString temporary = Paths::temporaryDirectory();
    qint64 successCount = 0;

    ga.startRepairAllFileGa({normal, mode, countLabel});

    for (const auto& viewModel : files) {
        // Holds the run between two files while the flag is set, looking again once a second. A
        // file already in repair is not affected.
        while (m_isTriggerStopAllAlert)
            pauseOneSecond();
        if (!viewModel)
            continue;
        const DispatchTime start = DispatchClock::current().now();
        const QString filePath = viewModel->filePath();
        const QFileInfo info(filePath);
        const QString name = info.fileName();
        const QString extension = info.suffix();
        const QString size = viewModel->fileSizeFormat2();
        // Gives an empty text when the kind does not have this property or the card shows the
        // localized word for unknown, so that word does not reach the reports.
        const auto labelOf = [&](bool wanted, const QString& text) { return !wanted || text == unknown ? QString() : text; };
        const QString dimensions = labelOf(traits.readsDimensions, viewModel->dimensions());
        const QString duration = labelOf(traits.readsDuration, viewModel->duration());
        const auto elapsed = [&] { return QString::asprintf("%.2f", secondsSince(start)); };

        ga.startRepairFileGa({normal, mode, extension, size});
        // Leaves the remaining files untouched, with their status as it is, for the loop that
        // stopRepair queues after this one.
        if (m_isRestartServer)
            break;
        // This is what lets stopRepair start the whole list again after one file was stopped:
        // files that are done or stopped are passed over and only the rest is repaired.
        if (RepairStatus::isStoppedOrFinished(viewModel->status()))
            continue;
        // A card removed while the loop ran took its source model with it: nothing to repair.
        const std::shared_ptr<FileModel> source = viewModel->model();
        if (!source) {
            if (m_isSingleMendcraft)
                m_fileRepairingModels.removeOne(viewModel);
            continue;
        }
        ga.triggerRepairGA({name, extension, size, dimensions, duration});

        // The running flag and the status change in one step with the stops, so a stop either
        // finds the file running (and marks it stopped) or the loop finds the flag cleared.
        bool running = false;
        // Three outcomes leave the locked block: the file was stopped or finished since the check
        // above, the file starts, or the whole run was stopped.
        bool skipped = false;
        quint64 generation = 0;
        {
            std::lock_guard lock(m_engineMutex);
            running = kindRecord.running;
            // The status is read again because the earlier check was made without the lock, and a
            // stop may have come in between.
            if (running && RepairStatus::isStoppedOrFinished(viewModel->status())) {
                skipped = true;
            } else if (running) {
                viewModel->setStatus(RepairStatus::QuickRunning);
                // Read in the same step as the status change. A stop from here on raises the
                // count, so the repair call can tell that it is already outdated when it begins.
                generation = m_repairStopGeneration;
            } else {
                viewModel->setRepairing(false);
                viewModel->setStatus(RepairStatus::Stopped);
            }
        }
        if (skipped)
            continue;
        // Goes on to the next file instead of leaving the loop, so the files still waiting are
        // marked and reported as stopped too.
        if (!running) {
            ga.repairedGA({name, extension, size, dimensions, duration, QStringLiteral("stopped"), QString(), elapsed(), QStringLiteral("fast")});
            ga.repairFileResultGa({normal, mode, extension, size, QStringLiteral("Stop"), QStringLiteral("Null"), elapsed()});
            continue;
        }

        if (!Utilities::diskSpaceEnough(temporary, source->bytes())) {
            // The exchange shows the alert for the first file that does not fit and stays quiet
            // for the others in the run. The loop still tries them, since a smaller file may fit
            // where a large one did not.
            if (!m_isNoSpaceEnough.exchange(true))
                showDiskFullAlert();
            viewModel->setStatus(RepairStatus::Stopped);
            viewModel->setRepairing(false);
            if (m_isSingleMendcraft)
                m_fileRepairingModels.removeOne(viewModel);
            continue;
        }
        if (traits.checksZipSpace && extension.toLower() == QLatin1String("zip")
            && !Utilities::diskSpaceEnoughZipSize(temporary, source->bytes())) {
            showDiskFullAlert();
            viewModel->setStatus(RepairStatus::Stopped);
            viewModel->setRepairing(false);
            if (m_isSingleMendcraft)
                m_fileRepairingModels.removeOne(viewModel);
            // Unlike the check above, this ends the run. With the flag cleared, the end of a list
            // run tells the delegate about a stop and not about completion.
            kindRecord.running = false;
            break;
        }

        prepareSourceRepairAnalysisForModel(viewModel);
        // Clears the figure of an earlier attempt, so it cannot stand beside the new one if this
        // attempt gives no output.
        viewModel->setNormalRepairDamagePercent(std::nullopt);
        // Both stops clear this again, and the code after the call reads it to tell a stop from a
        // failure.
        viewModel->setRepairing(true);

        std::optional<QStringList> returned;
        {
            // The inner braces limit the mark to this one call.
            HandOver handOver(generation);
            returned = quickRepair(kind, filePath);
        }
        const QStringList paths = existingPaths(returned);

        auto result = RepairedFileModel::create();
        result->setFileType(kind);
        // The card gets its result object before the outcome is known, so a failed quick repair
        // also leaves something for advanceRepair to work on. startProRepair refuses a result
        // whose list is still empty.
        result->setRepairedFiles({});
        result->setFilePath(filePath);
        viewModel->setRepairedModel(result);

        QString word;
        QString detail;
        if (paths.isEmpty()) {
            bool failed = false;
            {
                std::lock_guard lock(m_engineMutex);
                // No output counts as a failure only if nobody stopped the file. The running flag
                // alone is not enough: stopping a single file queues a follow-up loop, which may
                // have set the flag again while this loop is still winding down. The restart flag
                // and the card's own repairing flag cover that case. Test and status change share
                // the lock so that no stop falls between them.
                failed = !m_isRestartServer && kindRecord.running && viewModel->repairing();
                viewModel->setStatus(failed ? RepairStatus::QuickFailure : RepairStatus::Stopped);
            }
            if (failed) {
                const QString error = ga.repairErrorCode();
                ga.repairFileResultGa({normal, mode, extension, size, QStringLiteral("Fail"), error, elapsed()});
                word = QStringLiteral("failed");
                detail = error;
            } else {
                ga.repairFileResultGa({normal, mode, extension, size, QStringLiteral("Stop"), QStringLiteral("Null"), elapsed()});
                word = QStringLiteral("stopped");
            }
            result->setFixResult(FixResult::QuickNone);
            result->setFirstFixResult(FixResult::QuickNone);
            // The source itself starts an advanced repair from here.
            if (sourceExists(filePath))
                result->addRepairedFile(source);
            else
                m_lostFileModels.append(viewModel);
        } else {
            result->setFixResult(FixResult::QuickFiles);
            // advanceRepair overwrites the fix result but not this one, and reads it to bring the
            // quick outcome back when the advanced repair gives nothing.
            result->setFirstFixResult(FixResult::QuickFiles);
            for (const QString& path : paths) {
                auto output = FileModel::create(path, kind);
                if (traits.keepsDeviceModel)
                    output->setDeviceModel(viewModel->deviceModel());
                result->addRepairedFile(output);
            }
            viewModel->setNormalRepairDamagePercent(damagePercentForFirstRepairedFileInFiles(result->repairedFiles(), viewModel->fileType()));
            if (kind == PhotoRepair) {
                // Only the first output is examined, and it stands for all outputs of the file.
                viewModel->setIsWhileAndBlack(isBlackAndWhiteImage(paths.first()));
            } else if (kind == VideoRepair) {
                viewModel->setIsWhileAndBlack(videoIsWhiteAndBlack(paths.first()));
                viewModel->setVideoMetaData(getVideoMetaData(paths.first()).value_or(QVariantMap()));
            }
            ga.repairFileResultGa({normal, mode, extension, size, QStringLiteral("Success"), QString(), elapsed()});
            ++successCount;
            if (sourceExists(result->filePath())) {
                kindRecord.repaired.append(result);
                addRuntimeRepairedModel(result);
                viewModel->setStatus(RepairStatus::QuickSuccess);
            } else {
                viewModel->setStatus(RepairStatus::QuickFailure);
            }
            word = QStringLiteral("successful");
        }
        ga.repairedGA({name, extension, size, dimensions, duration, word, detail, elapsed(), QStringLiteral("fast")});
        if (m_isSingleMendcraft)
            m_fileRepairingModels.removeOne(viewModel);
        // A stopped file is neither counted down nor announced. The status is tested as well as
        // the flag, because a follow-up loop may already have set the flag again.
        if (kindRecord.running && viewModel->status() != RepairStatus::Stopped) {
            if (sourceExists(filePath))
                m_repairFailedModels.append(result);
            decrementCount(kindRecord.count);
            if (const auto delegate = delegateOf(kind))
                delegate->repairFileFinished(result);
        }
        viewModel->setRepairing(false);
    }

    // End of the loop.
    if (reply)
        reply();
    // The reply has run by now, so startRepair's server kill comes before the delegate hears that
    // the list is done.
    bool finished = false;
    const auto delegate = delegateOf(kind);
    if (m_isSingleMendcraft) {
        // Only the loop that empties the list ends a series of single repairs. If A and B were
        // started one after the other, A's loop finds B still listed and stays silent, and B's
        // loop reports completion.
        if (m_fileRepairingModels.isEmpty()) {
            if (delegate)
                delegate->repairFileAllDone();
            m_isSingleMendcraft = false;
            finished = true;
        }
    } else if (!m_isRestartServer) {
        if (delegate) {
            // A stop clears the flag during the run, so its value here tells completion from
            // interruption.
            if (kindRecord.running)
                delegate->repairFileAllDone();
            else
                delegate->repairFileStop();
        }
        finished = true;
    }
    // A loop that a restart or queued single repairs carry on leaves the busy flags to the
    // loop that really ends the run.
    if (finished) {
        // Lets the next run show the disk space alert again.
        m_isNoSpaceEnough = false;
        kindRecord.running = false;
        Utilities::setIsFixing(false);
    }
    // With three files, 3 successes give the first word, 0 the second, and 1 or 2 the third. An
    // empty list gives the first, because 0 equals its size and that test comes first.
    const QString outcome = successCount == files.size() ? QStringLiteral("Success")
                            : successCount == 0          ? QStringLiteral("Fail")
                                                         : QStringLiteral("Partialuccess");
    ga.repairAllFileResultGa({outcome, countLabel});
}

// ---- Stops ---------------------------------------------------------------------------------

void RepairFileManager::stopRepair()
{
    const RepairFileType kind = repairKindTraitsOrAudio(NavigationItemView::currentFunction()).kind;
    KindRecord& kindRecord = recordOf(kind);
    std::shared_ptr<DispatchSemaphore> wait;
    {
        std::lock_guard lock(m_engineMutex);
        // The count, the flag and the statuses change under one lock, matching the locked steps of
        // the loop. The loop therefore sees the stop either completely or not at all.
        stopRunningRepairCallLocked(&wait);
        kindRecord.running = false;
        for (const auto& viewModel : kindRecord.viewModels.snapshot()) {
            if (!viewModel)
                continue;
            if (viewModel->isRepairFinished()) {
                // A finished file keeps its result; only its progress display is brought to the
                // end.
                viewModel->finishRepairProgressPresentationImmediately();
            } else {
                const quint64 status = viewModel->status();
                // Other states, such as a failure, already are an outcome and are kept.
                if (status == RepairStatus::Waiting || status == RepairStatus::QuickRunning || status == RepairStatus::AdvancedRunning) {
                    viewModel->setStatus(RepairStatus::Stopped);
                    viewModel->setRepairing(false);
                }
            }
        }
    }
    if (wait)
        wait->signal();
    // The stop is recorded before the server is killed. When the interrupted call then returns
    // without output, the loop finds the flag cleared and reports a stop, not a failure.
    killServer(kind);
}

void RepairFileManager::stopRepair(const std::shared_ptr<FileViewModel>& viewModel)
{
    if (!viewModel)
        return;
    // There is nothing to interrupt for a finished file, so the repair of the other files goes on
    // undisturbed.
    if (viewModel->isRepairFinished()) {
        viewModel->finishRepairProgressPresentationImmediately();
        return;
    }
    std::shared_ptr<DispatchSemaphore> wait;
    quint64 remembered = 0;
    {
        std::lock_guard lock(m_engineMutex);
        stopRunningRepairCallLocked(&wait);
        // Must be read before it is overwritten, since it decides below how the remaining work is
        // resumed.
        remembered = viewModel->status();
        viewModel->setStatus(RepairStatus::Stopped);
        viewModel->setRepairing(false);
        // Set before the wait is signalled, so the woken loop ends at its next file.
        m_isRestartServer = true;
    }
    if (wait)
        wait->signal();
    killServer(repairKindTraitsOrAudio(NavigationItemView::currentFunction()).kind);
    // Runs after the interrupted loop and before the loop queued below.
    repairQueue().async([this] { m_isRestartServer = false; });
    // An advanced repair does not run in the loop, so only queued single repairs need to be taken
    // up again. The whole list is not started.
    if (remembered == RepairStatus::AdvancedRunning) {
        if (!m_fileRepairingModels.isEmpty() || m_isSingleMendcraft)
            contiuneSingleRepair();
    } else if (m_isSingleMendcraft) {
        contiuneSingleRepair();
    } else {
        // Queues the full list again; the loop passes over the file just stopped and those already
        // done.
        startRepair();
    }
}

void RepairFileManager::terminateService()
{
    terminateAllService();
}

// ---- Advanced repair -----------------------------------------------------------------------

bool RepairFileManager::advanceRepair(const std::shared_ptr<FileViewModel>& viewModel, const QString& sampleFilePath)
{
    if (!viewModel)
        return false;
    quint64 generation = 0;
    {
        std::lock_guard lock(m_engineMutex);
        viewModel->setStatus(RepairStatus::AdvancedRunning);
        // Read together with the status change, as in the loop, so a stop during the preparations
        // below still reaches the call.
        generation = m_repairStopGeneration;
    }
    prepareSourceRepairAnalysisForModel(viewModel);
    viewModel->setAdvancedRepairDamagePercent(std::nullopt);
    if (const auto delegate = currentFileDelegate())
        delegate->proRepairFileStart(viewModel);

    // The outcome may be gone when its quick repair was stopped: that is a repair without output.
    const std::shared_ptr<RepairedFileModel> model = viewModel->repairedModel();
    RepairedFileModelList* current = currentRepairedFiles();
    qsizetype formerIndex = -1;
    ProRepairFiles files;
    if (model) {
        if (current) {
            // The result leaves the list while its outcome is open. Its position is remembered so
            // that it can return to the same place if the quick outcome is kept.
            formerIndex = current->indexOf(model);
            if (formerIndex >= 0)
                current->removeOne(model);
        }
        const auto wrapper = std::make_shared<RepairedFileViewModel>(model);
        HandOver handOver(generation);
        files = startProRepair(wrapper, sampleFilePath, false);
    }

    bool answer = false;
    // A repair that was refused gives no list, and one that ran without output gives an empty
    // list. Both take the failure branch.
    if (model && files && !files->isEmpty()) {
        const QString first = files->first()->filePath();
        // If the quick repair had output, the loop has already made this check. Otherwise the
        // advanced output is the first picture there is to judge.
        if (model->fixResult() == FixResult::QuickNone) {
            if (viewModel->fileType() == VideoRepair)
                viewModel->setIsWhileAndBlack(videoIsWhiteAndBlack(first));
            else if (viewModel->fileType() == PhotoRepair)
                viewModel->setIsWhileAndBlack(isBlackAndWhiteImage(first));
        }
        model->setFixResult(FixResult::AdvancedFiles);
        model->setAdvanceRepairedFiles(*files);
        viewModel->setAdvancedRepairDamagePercent(damagePercentForFirstRepairedFileInFiles(model->advanceRepairedFiles(), viewModel->fileType()));
        viewModel->setStatus(RepairStatus::AdvancedSuccess);
        // The new outputs replace the earlier outcome, so an export made before no longer counts.
        model->setIsExportSuccess(false);
        if (current)
            current->append(model);
        addRuntimeRepairedModel(model);
        answer = true;
    } else {
        if (model) {
            // The quick results are still good: they stay listed, exportable and guarded by the
            // quit warning.
            if (model->firstFixResult() == FixResult::QuickFiles) {
                model->setFixResult(FixResult::QuickFiles);
                // The list may have changed during the repair, so the result is put back only if
                // it is not there already.
                if (current && formerIndex >= 0 && !current->contains(model)) {
                    QList<std::shared_ptr<RepairedFileModel>> items = current->snapshot();
                    // The position is capped at the present size. A result taken from index 4 goes
                    // to index 2, the end, if the list has shrunk to two entries.
                    items.insert(std::min(formerIndex, items.size()), model);
                    current->replaceAll(items);
                }
            } else {
                model->setFixResult(FixResult::AdvancedNone);
            }
        }
        bool stopped = false;
        {
            std::lock_guard lock(m_engineMutex);
            // Either stop may have set this status during the repair. It must not be replaced by a
            // failure, so the test and the change share the lock.
            stopped = viewModel->status() == RepairStatus::Stopped;
            if (!stopped)
                viewModel->setStatus(RepairStatus::AdvancedFailure);
        }
        if (stopped)
            currentUnrepairedFilesCountAdd();
    }
    // Announced for success, failure and stop alike, as the counterpart of the start announced
    // above.
    if (const auto delegate = currentFileDelegate())
        delegate->proRepairFileFinished(viewModel);
    return answer;
}

RepairFileManager::ProRepairFiles RepairFileManager::startProRepair(const std::shared_ptr<RepairedFileViewModel>& viewModel, const QString& refFilePath, bool isSuccessProFix)
{
    const auto model = viewModel ? viewModel->model() : nullptr;
    const auto files = model ? model->repairedFiles() : QList<std::shared_ptr<FileModel>>();
    // The first listed file decides the kind. After a failed quick repair this is the source
    // itself.
    if (files.isEmpty() || !files.first())
        return std::nullopt;
    const RepairFileType kind = repairKindTraitsOrAudio(files.first()->fileType()).kind;
    KindRecord& kindRecord = recordOf(kind);
    kindRecord.running = true;
    ProRepairFiles result = startProRepairOfKind(kind, viewModel, refFilePath, isSuccessProFix);
    // Overrides the clearing done by the call above: the flag stays set while single repairs are
    // still queued, because their loop would otherwise mark them as stopped.
    kindRecord.running = !m_fileRepairingModels.isEmpty();
    return result;
}

RepairFileManager::ProRepairFiles RepairFileManager::startProRepairVideo(const std::shared_ptr<RepairedFileViewModel>& viewModel, const QString& refFilePath, bool isSuccessProFix)
{
    // The typed entries go straight to the shared work and leave out startProRepair's handling of
    // the running flag.
    return startProRepairOfKind(VideoRepair, viewModel, refFilePath, isSuccessProFix);
}

RepairFileManager::ProRepairFiles RepairFileManager::startProRepairImage(const std::shared_ptr<RepairedFileViewModel>& viewModel, const QString& refFilePath, bool isSuccessProFix)
{
    return startProRepairOfKind(PhotoRepair, viewModel, refFilePath, isSuccessProFix);
}

RepairFileManager::ProRepairFiles RepairFileManager::startProRepairDocument(const std::shared_ptr<RepairedFileViewModel>& viewModel, const QString& refFilePath, bool isSuccessProFix)
{
    return startProRepairOfKind(DocumentRepair, viewModel, refFilePath, isSuccessProFix);
}

RepairFileManager::ProRepairFiles RepairFileManager::startProRepairAudio(const std::shared_ptr<RepairedFileViewModel>& viewModel, const QString& refFilePath, bool isSuccessProFix)
{
    return startProRepairOfKind(AudioRepair, viewModel, refFilePath, isSuccessProFix);
}

RepairFileManager::ProRepairFiles RepairFileManager::startProRepairOfKind(RepairFileType kind, const std::shared_ptr<RepairedFileViewModel>& viewModel, const QString& refFilePath, bool isSuccessProFix)
{
    const auto model = viewModel ? viewModel->model() : nullptr;
    const auto files = model ? model->repairedFiles() : QList<std::shared_ptr<FileModel>>();
    // Checked here again because the typed entries arrive without passing through startProRepair.
    if (files.isEmpty() || !files.first())
        return std::nullopt;
    if (!Utilities::diskSpaceEnough(Paths::temporaryDirectory(), files.first()->bytes())) {
        showDiskFullAlert();
        return std::nullopt;
    }
    const QString source = viewModel->filePath();
    if (!sourceExists(source))
        return std::nullopt;
    const std::optional<QStringList> returned = proRepair(source, refFilePath, isSuccessProFix, kind);
    QList<std::shared_ptr<FileModel>> outputs;
    for (const QString& path : existingPaths(returned))
        outputs << FileModel::create(path, kind);
    recordOf(kind).running = false;
    // An empty list means that the repair ran but left no file on disk, while the early returns
    // above mean that it did not run.
    return outputs;
}
