/*
 * Repairs the files of one tool in turn on the engine's repair queue and lets the main thread
 * stop, restart or extend that work. A start sets the kind's running flag and queues a loop over a
 * snapshot; each file is then claimed, checked for disk space, handed to the blocking service call
 * and recorded as files or no files. Stops and loop meet through the engine's mutex, a stop
 * counter and a replaceable wait object, so a stop reaches a call before, during or after its wait
 * begins. The advanced repair works on the model that the quick repair left behind and puts its
 * outcome back on the same view model.
 */
#include "Manager/RepairLoop.h"

#include <QFileInfo>
#include <QStringList>
#include <QtDebug>

#include <chrono>

#include "Dispatch.h"
#include "Interface/RepairReportAnalysisResult.h"
#include "Manager/GA/GABuriedManager.h"
#include "Manager/RepairFileDelegate.h"
#include "Manager/RepairFileManager.h"
#include "Manager/RepairKindTraits.h"
#include "Manager/RepairServiceClient.h"
#include "Model/FileModel.h"
#include "Model/FileViewModel.h"
#include "Model/RepairFailureCause.h"
#include "Model/RepairedFileModel.h"
#include "Model/RepairedFileViewModel.h"
#include "Model/RepairStatus.h"
#include "Utilities/Localization.h"
#include "Utilities/Utilities.h"

namespace {

using namespace std::chrono_literals;

// The source's own analysis found damage (a healthy source's result is judged by the analyzer alone).
bool sourceIsDamaged(const std::shared_ptr<FileViewModel>& viewModel)
{
    const auto analysis = viewModel->sourceRepairAnalysisResult();
    return analysis && analysis->damagePercent() > 0;
}

// The stop count that the loop saw when it handed the current file to a blocking call; only set
// on the thread running that call. A call whose wait object is made after a later stop starts
// stopped.
thread_local std::optional<quint64> t_handedOverStopGeneration;

// Ties the noted stop count to one scope. Without the reset, a later call on the same thread would
// be compared with an old count and could start out stopped.
class HandOver
{
public:
    explicit HandOver(quint64 generation) { t_handedOverStopGeneration = generation; }
    ~HandOver() { t_handedOverStopGeneration.reset(); }
    HandOver(const HandOver&) = delete;
    HandOver& operator=(const HandOver&) = delete;
};

// Asked again after a repair as well as before one, since the source can disappear while the
// service works.
bool sourceExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

// A service may answer success for a path it never wrote: only files that are there count.
QStringList existingPaths(const std::optional<QStringList>& paths)
{
    QStringList kept;
    // No answer and an empty answer both come out as an empty list, so the callers need a single
    // test for "no output".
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

double secondsSince(DispatchTime start)
{
    return std::chrono::duration<double>(DispatchClock::current().now() - start).count();
}

// Nobody else holds this semaphore, so the wait runs its full second on the dispatch clock.
void pauseOneSecond()
{
    DispatchSemaphore(0).wait(1s);
}

} // namespace

// What one run of the loop carries from file to file.
struct RepairLoop::Run
{
    RepairFileType kind;
    const RepairKindTraits& traits;
    // Shared with the main thread: a stop clears its running flag while the loop still holds this
    // reference.
    RepairFileManager::KindRecord& record;
    GABuriedManager& ga;
    QString mode; // "Normal_ListSingle" or "Normal_ListAll"
    // Counts the whole snapshot, including files the loop passes over. With 3 files of which one
    // was already finished, 2 successes do not make the run a full success.
    qsizetype fileCount;
    qint64 successCount = 0;
};

// The statistics of one file: the labels its events carry, taken once when the loop reaches it,
// and the time taken so far on each event.
struct RepairLoop::FileEvent
{
    GABuriedManager& ga;
    QString mode;
    QString name;
    QString extension;
    QString size;
    QString dimensions; // empty when the kind does not read it or it is unknown
    QString duration;
    DispatchTime start;
    QString word; // the outcome in "repaired": successful, failed or stopped
    QString detail;

    // Measured at the moment of the call, in seconds with two decimals: 1.234 s gives "1.23".
    QString elapsed() const { return QString::asprintf("%.2f", secondsSince(start)); }
    void started() const { ga.startRepairFileGa({normal(), mode, extension, size}); }
    void triggered() const { ga.triggerRepairGA({name, extension, size, dimensions, duration}); }
    // Sends word and detail as they stand, so the outcome must be recorded before this is called.
    void repaired() const
    {
        ga.repairedGA({name, extension, size, dimensions, duration, word, detail, elapsed(), QStringLiteral("fast")});
    }
    void result(const QString& outcome, const QString& code) const
    {
        ga.repairFileResultGa({normal(), mode, extension, size, outcome, code, elapsed()});
    }
    // Sends the result event but not the "repaired" one; repairOne() sends that afterwards with
    // the word set here.
    void stopped()
    {
        word = QStringLiteral("stopped");
        result(QStringLiteral("Stop"), QStringLiteral("Null"));
    }
    static QString normal() { return QStringLiteral("Normal"); }
};

RepairLoop::RepairLoop(RepairFileManager& engine) : m_engine(engine)
{
}

// ---- Wait objects of the running call ------------------------------------------------------

std::shared_ptr<DispatchSemaphore> RepairLoop::beginRepairCall()
{
    auto wait = std::make_shared<DispatchSemaphore>(0);
    bool stoppedAlready = false;
    {
        std::lock_guard lock(m_engine.m_engineMutex);
        // Example: the loop claims a file at count 4 and a stop raises it to 5 before the wait
        // object exists. 4 differs from 5, so this call starts stopped. On a thread that handed
        // nothing over the optional is empty, and the call starts normally.
        stoppedAlready = t_handedOverStopGeneration && *t_handedOverStopGeneration != m_engine.m_repairStopGeneration;
        // A call stopped before it began is not the running one: the next stop is not its.
        if (!stoppedAlready)
            m_engine.m_repairSemaphore = wait;
    }
    // The signal is stored in the semaphore, so a later wait on it returns at once instead of
    // running to its time limit.
    if (stoppedAlready)
        wait->signal();
    return wait;
}

bool RepairLoop::repairCallStopped(const std::shared_ptr<DispatchSemaphore>& wait) const
{
    // Identity is the test: a stop puts another object in the engine's slot. The caller's shared
    // pointer keeps the old object alive, so a new one cannot reuse its address and look the same.
    // After replaceRepairSemaphoreIf() the caller must go on with the object returned there.
    return m_engine.repairSemaphore() != wait;
}

std::shared_ptr<DispatchSemaphore> RepairLoop::replaceRepairSemaphoreIf(const std::shared_ptr<DispatchSemaphore>& expected)
{
    // The comparison and the swap share one lock. Otherwise a stop landing between them would have
    // its fresh object overwritten, and the second attempt would run on as if nobody had stopped
    // it.
    std::lock_guard lock(m_engine.m_engineMutex);
    if (m_engine.m_repairSemaphore != expected)
        return nullptr;
    m_engine.m_repairSemaphore = std::make_shared<DispatchSemaphore>(0);
    return m_engine.m_repairSemaphore;
}

void RepairLoop::stopRunningRepairCallLocked(std::shared_ptr<DispatchSemaphore>* signalAfterUnlock)
{
    // Two marks for two moments: the raised count catches a file that was claimed but has no wait
    // object yet, and the exchange catches a call already waiting. The old object goes back to the
    // caller, which signals it once the mutex is free.
    ++m_engine.m_repairStopGeneration;
    *signalAfterUnlock = std::exchange(m_engine.m_repairSemaphore, std::make_shared<DispatchSemaphore>(0));
}

// ---- Starts --------------------------------------------------------------------------------

void RepairLoop::startRepair()
{
    const RepairFileType kind = Utilities::currentFunction();
    const RepairFileManager::KindRecord* record = m_engine.record(kind);
    if (!record)
        return;
    // Both are reset before the loop is queued, because run() reads the single flag for its mode
    // and finishRun() uses it to choose how the run ends.
    m_engine.m_isSingleMendcraft = false;
    m_engine.m_fileRepairingModels.clear();
    // The snapshot fixes the files of this run; one added later needs another start. The reply
    // drops the service connection when the loop ends.
    queue(kind, record->viewModels.snapshot(), [this, kind] { m_engine.killServer(kind); });
}

void RepairLoop::startRepair(const std::shared_ptr<FileViewModel>& viewModel)
{
    m_engine.m_isSingleMendcraft = true;
    m_engine.m_fileRepairingModels.append(viewModel);
    // The empty reply leaves the connection open at the end of this loop, unlike a run over the
    // whole list.
    queue(Utilities::currentFunction(), {viewModel}, {});
}

void RepairLoop::contiuneSingleRepair()
{
    // Takes the files still waiting in the single queue. Those already stopped or finished are
    // passed over by repairOne().
    queue(Utilities::currentFunction(), m_engine.m_fileRepairingModels.snapshot(),
          [] { qInfo("queued single repairs carried on"); });
}

void RepairLoop::queue(RepairFileType kind, const QList<std::shared_ptr<FileViewModel>>& files, Reply reply)
{
    RepairFileManager::KindRecord* record = m_engine.record(kind);
    if (!record)
        return;
    // Set before the loop is queued, as claim() refuses files without it. A stop that arrives
    // while the loop still waits its turn clears the flag again, and the loop then marks its
    // waiting files as stopped.
    record->running = true;
    m_engine.repairQueue().async([this, kind, files, reply = std::move(reply)] { run(kind, files, reply); });
}

// ---- The loop ------------------------------------------------------------------------------

void RepairLoop::run(RepairFileType kind, const QList<std::shared_ptr<FileViewModel>>& files, const Reply& reply)
{
    Run run{kind,
            repairKindTraitsOrAudio(kind),
            m_engine.recordOf(kind),
            GABuriedManager::defaultManager(),
            m_engine.m_isSingleMendcraft ? QStringLiteral("Normal_ListSingle") : QStringLiteral("Normal_ListAll"),
            files.size()};
    run.ga.startRepairAllFileGa({FileEvent::normal(), run.mode, QString::number(run.fileCount)});
    for (const auto& viewModel : files) {
        // Holds the loop between files while the alert is up; a repair already under way is not
        // interrupted. The flag is read once a second, so the loop can go on up to about a second
        // after it clears.
        while (m_engine.m_isTriggerStopAllAlert)
            pauseOneSecond();
        if (viewModel && repairOne(run, viewModel) == Next::EndLoop)
            break;
    }
    // Reached after an early end too, so the reply and the closing statistics are not skipped.
    finishRun(run, reply);
}

RepairLoop::Next RepairLoop::repairOne(Run& run, const std::shared_ptr<FileViewModel>& viewModel)
{
    const QString filePath = viewModel->filePath();
    const QFileInfo info(filePath);
    const QString unknown = localizedString("Unknown");
    // Gives an empty label when the kind does not read the value or when the text is the localised
    // "Unknown", so that display word does not get into the statistics.
    const auto labelOf = [&](bool wanted, const QString& text) { return !wanted || text == unknown ? QString() : text; };
    FileEvent event{run.ga, run.mode, info.fileName(), info.suffix(), viewModel->fileSizeFormat2(),
                    labelOf(run.traits.readsDimensions, viewModel->dimensions()),
                    labelOf(run.traits.readsDuration, viewModel->duration()), DispatchClock::current().now(), {}, {}};

    event.started();
    // Stopping a single file sets this flag and queues another loop, which takes over the
    // remaining files.
    if (m_engine.m_isRestartServer)
        return Next::EndLoop;
    // This lets a restart queue the whole list again: files already dealt with are passed over,
    // and the run carries on with the waiting ones.
    if (RepairStatus::isStoppedOrFinished(viewModel->status()))
        return Next::NextFile;
    // A card removed while the loop ran took its source model with it: nothing to repair.
    const std::shared_ptr<FileModel> source = viewModel->model();
    if (!source) {
        leaveSingleQueue(viewModel);
        return Next::NextFile;
    }
    event.triggered();

    quint64 generation = 0;
    switch (claim(run, viewModel, &generation)) {
    case Claim::Skipped:
        return Next::NextFile;
    case Claim::NotRunning:
        event.word = QStringLiteral("stopped");
        event.repaired();
        event.result(QStringLiteral("Stop"), QStringLiteral("Null"));
        return Next::NextFile;
    case Claim::Claimed:
        break;
    }
    if (const auto next = checkSpace(run, viewModel, *source, event))
        return *next;

    // Blocks this thread until the service answers, the time limit passes or a stop wakes the
    // call.
    const QStringList paths = existingPaths(call(run, viewModel, generation));
    auto result = RepairedFileModel::create();
    result->setFileType(run.kind);
    result->setRepairedFiles({});
    result->setFilePath(filePath);
    // Attached before the outcome is known and for failures too, since advanceRepair() finds the
    // file to work on through this model.
    viewModel->setRepairedModel(result);
    if (paths.isEmpty())
        recordNoFiles(run, viewModel, source, result, event);
    else
        recordFiles(run, viewModel, paths, result, event);
    event.repaired();
    finishFile(run, viewModel, result);
    return Next::NextFile;
}

RepairLoop::Claim RepairLoop::claim(Run& run, const std::shared_ptr<FileViewModel>& viewModel, quint64* generation)
{
    // The running flag and the status change in one step with the stops, so a stop either finds
    // the file running (and marks it stopped) or the loop finds the flag cleared.
    std::lock_guard lock(m_engine.m_engineMutex);
    // After a stop of the whole kind, the files left in the snapshot come through here one by one
    // and are marked stopped instead of repaired.
    if (!run.record.running) {
        viewModel->setRepairing(false);
        viewModel->setStatus(RepairStatus::Stopped);
        return Claim::NotRunning;
    }
    // Repeats the test in repairOne() under the lock, because a stop of this very file may have
    // come between the two.
    if (RepairStatus::isStoppedOrFinished(viewModel->status()))
        return Claim::Skipped;
    // The stop count is read under the same lock as this change. A stop that comes later, even
    // during the source analysis before the service call, therefore shows as a different count.
    viewModel->setStatus(RepairStatus::QuickRunning);
    *generation = m_engine.m_repairStopGeneration;
    return Claim::Claimed;
}

std::optional<RepairLoop::Next> RepairLoop::checkSpace(Run& run, const std::shared_ptr<FileViewModel>& viewModel,
                                                       const FileModel& source, const FileEvent& event)
{
    // The service writes (and unpacks an archive) into the kind's save folder: its volume is the
    // one that must have room, whichever volume holds anything else.
    const QString folder = RepairServiceClient::makeSaveFolder(run.kind);
    const bool fits = Utilities::diskSpaceEnough(folder, source.bytes());
    // The archive test matters just for a zip that passed the first test. When the plain size
    // already does not fit, this stays true, so the case is handled as an ordinary full disk.
    const bool archiveFits = !fits || !run.traits.checksZipSpace || event.extension.toLower() != QLatin1String("zip")
                             || Utilities::diskSpaceEnoughZipSize(folder, source.bytes());
    if (fits && archiveFits)
        return std::nullopt;
    // One report per run for files that do not fit; an archive that cannot be unpacked ends the
    // loop and reports every time.
    const bool reportNow = fits || !m_engine.m_isNoSpaceEnough.exchange(true);
    if (reportNow)
        m_engine.reportDiskFull(run.kind);
    viewModel->setStatus(RepairStatus::Stopped);
    viewModel->setRepairing(false);
    leaveSingleQueue(viewModel);
    if (fits) {
        // Clearing the flag makes finishRun() tell the delegate of a whole-list run that it
        // stopped, not that all is done.
        run.record.running = false;
        return Next::EndLoop;
    }
    return Next::NextFile;
}

std::optional<QStringList> RepairLoop::call(Run& run, const std::shared_ptr<FileViewModel>& viewModel, quint64 generation)
{
    m_engine.prepareSourceRepairAnalysisForModel(viewModel);
    viewModel->setNormalRepairDamagePercent(std::nullopt);
    viewModel->setRepairFailureCode(0);
    // A stop sets this back to false, which is one of the signs recordNoFiles() uses to tell a
    // stop from a failure.
    viewModel->setRepairing(true);
    // Must stay in scope during quickRepair() and on this thread, as beginRepairCall() reads the
    // count from thread-local storage.
    HandOver handOver(generation);
    return m_engine.client().quickRepair(run.kind, viewModel->filePath());
}

void RepairLoop::recordNoFiles(Run& run, const std::shared_ptr<FileViewModel>& viewModel, const std::shared_ptr<FileModel>& source,
                               const std::shared_ptr<RepairedFileModel>& result, FileEvent& event)
{
    bool failed = false;
    // The cause first: the card reads it when the failure status reaches it.
    const qint64 code = m_engine.client().lastFailureCode();
    {
        std::lock_guard lock(m_engine.m_engineMutex);
        // A stopped call and a failed one both come back without files. It is a failure when no
        // restart is pending, the kind still runs and the file is still marked as repairing; the
        // lock keeps a stop from slipping in between this verdict and the status set from it.
        failed = !m_engine.m_isRestartServer && run.record.running && viewModel->repairing();
        viewModel->setRepairFailureCode(failed ? RepairFailureCause::causeForFile(code, viewModel->filePath()) : 0);
        viewModel->setStatus(failed ? RepairStatus::QuickFailure : RepairStatus::Stopped);
    }
    if (failed) {
        const QString error = run.ga.repairErrorCode();
        event.result(QStringLiteral("Fail"), error);
        event.word = QStringLiteral("failed");
        event.detail = error;
    } else {
        event.stopped();
    }
    result->setFixResult(FixResult::QuickNone);
    // An advanced repair later changes the fix result but leaves this first one, from which
    // keepQuickResults() learns whether there are quick files to go back to.
    result->setFirstFixResult(FixResult::QuickNone);
    // The source itself starts an advanced repair from here.
    if (sourceExists(result->filePath()))
        result->addRepairedFile(source);
    else
        m_engine.m_lostFileModels.append(viewModel);
}

void RepairLoop::recordFiles(Run& run, const std::shared_ptr<FileViewModel>& viewModel, const QStringList& paths,
                             const std::shared_ptr<RepairedFileModel>& result, FileEvent& event)
{
    result->setFixResult(FixResult::QuickFiles);
    result->setFirstFixResult(FixResult::QuickFiles);
    for (const QString& path : paths) {
        auto output = FileModel::create(path, run.kind);
        if (run.traits.keepsDeviceModel)
            output->setDeviceModel(viewModel->deviceModel());
        result->addRepairedFile(output);
    }
    // Measured after the outputs were added, because it takes the list from the result.
    viewModel->setNormalRepairDamagePercent(
        m_engine.damagePercentForFirstRepairedFileInFiles(result->repairedFiles(), viewModel->fileType(), sourceIsDamaged(viewModel)));
    // Judged from the first output alone. Without a verdict the view model keeps the value it had.
    if (const auto blackAndWhite = m_engine.resultIsBlackAndWhite(run.kind, paths.first()))
        viewModel->setIsWhileAndBlack(*blackAndWhite);
    if (run.kind == VideoRepair)
        m_engine.keepVideoMetaData(viewModel, paths.first());
    event.result(QStringLiteral("Success"), QString());
    ++run.successCount;
    if (sourceExists(result->filePath())) {
        run.record.repaired.append(result);
        m_engine.addRuntimeRepairedModel(result);
        viewModel->setStatus(RepairStatus::QuickSuccess);
    } else {
        viewModel->setStatus(RepairStatus::QuickFailure);
    }
    event.word = QStringLiteral("successful");
}

void RepairLoop::finishFile(Run& run, const std::shared_ptr<FileViewModel>& viewModel, const std::shared_ptr<RepairedFileModel>& result)
{
    // Done before finishRun() looks at the queue, for an empty queue is what ends a single repair
    // run.
    leaveSingleQueue(viewModel);
    // A stopped file does not lower the count of files left and is not announced as finished to
    // the delegate.
    if (run.record.running && viewModel->status() != RepairStatus::Stopped) {
        if (sourceExists(result->filePath()))
            m_engine.m_repairFailedModels.append(result);
        RepairFileManager::decrementCount(run.record.count);
        if (const auto delegate = m_engine.delegateOf(run.kind))
            delegate->repairFileFinished(result);
    }
    viewModel->setRepairing(false);
}

void RepairLoop::finishRun(Run& run, const Reply& reply)
{
    // Runs before the delegate hears of the end, so in a whole-list run the connection is already
    // dropped by then.
    if (reply)
        reply();
    bool finished = false;
    const auto delegate = m_engine.delegateOf(run.kind);
    if (m_engine.m_isSingleMendcraft) {
        // Entries still in the queue belong to loops queued behind this one; the loop that empties
        // it announces the end.
        if (m_engine.m_fileRepairingModels.isEmpty()) {
            if (delegate)
                delegate->repairFileAllDone();
            m_engine.m_isSingleMendcraft = false;
            finished = true;
        }
    } else if (!m_engine.m_isRestartServer) {
        if (delegate) {
            if (run.record.running)
                delegate->repairFileAllDone();
            else
                delegate->repairFileStop();
        }
        finished = true;
    }
    // A loop that a restart or queued single repairs carry on leaves the busy flags to the
    // loop that really ends the run.
    if (finished) {
        m_engine.m_isNoSpaceEnough = false;
        run.record.running = false;
        Utilities::setIsFixing(false);
    }
    // With 5 files, 5 successes give the first text, 0 the second and 2 the third. Equality is
    // tested first, so an empty run (0 of 0) counts as a success.
    const QString outcome = run.successCount == run.fileCount ? QStringLiteral("Success")
                            : run.successCount == 0           ? QStringLiteral("Fail")
                                                              : QStringLiteral("Partialuccess");
    run.ga.repairAllFileResultGa({outcome, QString::number(run.fileCount)});
}

void RepairLoop::leaveSingleQueue(const std::shared_ptr<FileViewModel>& viewModel)
{
    if (m_engine.m_isSingleMendcraft)
        m_engine.m_fileRepairingModels.removeOne(viewModel);
}

// ---- Stops ---------------------------------------------------------------------------------

void RepairLoop::stopRepair()
{
    const RepairFileType kind = repairKindTraitsOrAudio(Utilities::currentFunction()).kind;
    RepairFileManager::KindRecord& record = m_engine.recordOf(kind);
    std::shared_ptr<DispatchSemaphore> wait;
    {
        // Counter, running flag and statuses change under one lock, so claim() sees the state
        // before the stop or after it, not a mixture.
        std::lock_guard lock(m_engine.m_engineMutex);
        stopRunningRepairCallLocked(&wait);
        record.running = false;
        for (const auto& viewModel : record.viewModels.snapshot()) {
            if (!viewModel)
                continue;
            // Finished files keep their status; just their progress display is brought to its end.
            if (viewModel->isRepairFinished()) {
                viewModel->finishRepairProgressPresentationImmediately();
                continue;
            }
            const quint64 status = viewModel->status();
            if (status == RepairStatus::Waiting || status == RepairStatus::QuickRunning || status == RepairStatus::AdvancedRunning) {
                viewModel->setStatus(RepairStatus::Stopped);
                viewModel->setRepairing(false);
            }
        }
    }
    // Signalled after unlocking, because the woken thread soon needs the same mutex to record its
    // outcome.
    if (wait)
        wait->signal();
    // Takes the engine's mutex itself, so it has to stay outside the locked block.
    m_engine.killServer(kind);
}

void RepairLoop::stopRepair(const std::shared_ptr<FileViewModel>& viewModel)
{
    if (!viewModel)
        return;
    if (viewModel->isRepairFinished()) {
        viewModel->finishRepairProgressPresentationImmediately();
        return;
    }
    std::shared_ptr<DispatchSemaphore> wait;
    quint64 remembered = 0;
    {
        std::lock_guard lock(m_engine.m_engineMutex);
        stopRunningRepairCallLocked(&wait);
        // Read before it is overwritten: the former status decides below which work is carried on.
        remembered = viewModel->status();
        viewModel->setStatus(RepairStatus::Stopped);
        viewModel->setRepairing(false);
        // Set before the wait is signalled, so the woken loop ends at its next file.
        m_engine.m_isRestartServer = true;
    }
    if (wait)
        wait->signal();
    m_engine.killServer(repairKindTraitsOrAudio(Utilities::currentFunction()).kind);
    // Runs after the interrupted loop and before the loop queued below.
    m_engine.repairQueue().async([this] { m_engine.m_isRestartServer = false; });
    // An advanced repair is not part of the list loop. Stopping one therefore restarts nothing
    // unless single repairs are queued or in progress.
    if (remembered == RepairStatus::AdvancedRunning) {
        if (!m_engine.m_fileRepairingModels.isEmpty() || m_engine.m_isSingleMendcraft)
            contiuneSingleRepair();
    } else if (m_engine.m_isSingleMendcraft) {
        contiuneSingleRepair();
    } else {
        startRepair();
    }
}

// ---- Advanced repair -----------------------------------------------------------------------

bool RepairLoop::advanceRepair(const std::shared_ptr<FileViewModel>& viewModel, const QString& sampleFilePath)
{
    if (!viewModel)
        return false;
    quint64 generation = 0;
    {
        // Status and stop count are taken in one step, as in claim(), so a stop during the
        // preparation below still ends the call.
        std::lock_guard lock(m_engine.m_engineMutex);
        viewModel->setStatus(RepairStatus::AdvancedRunning);
        generation = m_engine.m_repairStopGeneration;
    }
    m_engine.prepareSourceRepairAnalysisForModel(viewModel);
    viewModel->setAdvancedRepairDamagePercent(std::nullopt);
    viewModel->setRepairFailureCode(0);
    // A call that ends before it asks the service (disk full, source gone) has no code of its own.
    m_engine.client().resetLastFailureCode();
    if (const auto delegate = m_engine.currentFileDelegate())
        delegate->proRepairFileStart(viewModel);

    // The outcome may be gone when its quick repair was stopped: that is a repair without output.
    const std::shared_ptr<RepairedFileModel> model = viewModel->repairedModel();
    RepairedFileModelList* current = m_engine.currentRepairedFiles();
    qsizetype formerIndex = -1;
    ProRepairFiles files;
    if (model) {
        if (current) {
            // The model leaves the repaired list while its files may change. The index, -1 when it
            // was not listed, lets a failed attempt put it back in its place.
            formerIndex = current->indexOf(model);
            if (formerIndex >= 0)
                current->removeOne(model);
        }
        const auto wrapper = std::make_shared<RepairedFileViewModel>(model);
        HandOver handOver(generation);
        files = startProRepair(wrapper, sampleFilePath, false);
    }

    // No model, no request sent and an answer without files all count as failure here.
    const bool answer = model && files && !files->isEmpty();
    if (answer)
        takeAdvancedFiles(viewModel, model, *files, current);
    else
        keepQuickResults(viewModel, model, current, formerIndex);
    if (const auto delegate = m_engine.currentFileDelegate())
        delegate->proRepairFileFinished(viewModel);
    return answer;
}

void RepairLoop::takeAdvancedFiles(const std::shared_ptr<FileViewModel>& viewModel, const std::shared_ptr<RepairedFileModel>& model,
                                   const QList<std::shared_ptr<FileModel>>& files, RepairedFileModelList* current)
{
    // Read before the fix result is overwritten below. If the quick repair gave files,
    // recordFiles() has already judged the colours.
    if (model->fixResult() == FixResult::QuickNone) {
        if (const auto blackAndWhite = m_engine.resultIsBlackAndWhite(viewModel->fileType(), files.first()->filePath()))
            viewModel->setIsWhileAndBlack(*blackAndWhite);
    }
    model->setFixResult(FixResult::AdvancedFiles);
    model->setAdvanceRepairedFiles(files);
    viewModel->setAdvancedRepairDamagePercent(
        m_engine.damagePercentForFirstRepairedFileInFiles(model->advanceRepairedFiles(), viewModel->fileType(), sourceIsDamaged(viewModel)));
    viewModel->setStatus(RepairStatus::AdvancedSuccess);
    // The model now offers new files, so an earlier export no longer counts for it.
    model->setIsExportSuccess(false);
    if (current)
        current->append(model);
    m_engine.addRuntimeRepairedModel(model);
}

void RepairLoop::keepQuickResults(const std::shared_ptr<FileViewModel>& viewModel, const std::shared_ptr<RepairedFileModel>& model,
                                  RepairedFileModelList* current, qsizetype formerIndex)
{
    if (model) {
        // The quick results are still good: they stay listed, exportable and guarded by the
        // quit warning.
        if (model->firstFixResult() == FixResult::QuickFiles) {
            model->setFixResult(FixResult::QuickFiles);
            if (current && formerIndex >= 0 && !current->contains(model)) {
                QList<std::shared_ptr<RepairedFileModel>> items = current->snapshot();
                // The list may have become shorter meanwhile: with a former index of 4 and 2
                // entries left, the model goes in at 2, the end.
                items.insert(std::min(formerIndex, items.size()), model);
                current->replaceAll(items);
            }
        } else {
            model->setFixResult(FixResult::AdvancedNone);
        }
    }
    bool stopped = false;
    {
        std::lock_guard lock(m_engine.m_engineMutex);
        // A stop during the call has already set the status; writing the failure over it would
        // show a stopped file as failed.
        stopped = viewModel->status() == RepairStatus::Stopped;
        if (!stopped) {
            viewModel->setRepairFailureCode(RepairFailureCause::causeForFile(m_engine.client().lastFailureCode(), viewModel->filePath()));
            viewModel->setStatus(RepairStatus::AdvancedFailure);
        }
    }
    if (stopped)
        m_engine.currentUnrepairedFilesCountAdd();
}

RepairLoop::ProRepairFiles RepairLoop::startProRepair(const std::shared_ptr<RepairedFileViewModel>& viewModel,
                                                      const QString& refFilePath, bool isSuccessProFix)
{
    const auto model = viewModel ? viewModel->model() : nullptr;
    const auto files = model ? model->repairedFiles() : QList<std::shared_ptr<FileModel>>();
    // The first entry supplies the kind. After a quick repair without output that entry is the
    // source itself, added by recordNoFiles().
    if (files.isEmpty() || !files.first())
        return std::nullopt;
    const RepairFileType kind = repairKindTraitsOrAudio(files.first()->fileType()).kind;
    RepairFileManager::KindRecord& record = m_engine.recordOf(kind);
    record.running = true;
    ProRepairFiles result = startProRepairOfKind(kind, viewModel, refFilePath, isSuccessProFix);
    // Must follow the call, which clears the flag itself when the service has answered. The kind
    // goes on counting as running while single repairs are still queued.
    record.running = !m_engine.m_fileRepairingModels.isEmpty();
    return result;
}

RepairLoop::ProRepairFiles RepairLoop::startProRepairOfKind(RepairFileType kind, const std::shared_ptr<RepairedFileViewModel>& viewModel,
                                                            const QString& refFilePath, bool isSuccessProFix)
{
    const auto model = viewModel ? viewModel->model() : nullptr;
    const auto files = model ? model->repairedFiles() : QList<std::shared_ptr<FileModel>>();
    if (files.isEmpty() || !files.first())
        return std::nullopt;
    // The size of the first listed file stands for the room needed, on the volume of the save
    // folder.
    if (!Utilities::diskSpaceEnough(RepairServiceClient::makeSaveFolder(kind), files.first()->bytes())) {
        m_engine.reportDiskFull(kind);
        return std::nullopt;
    }
    // The service gets the damaged source, not the quick repair's output.
    const QString source = viewModel->filePath();
    if (!sourceExists(source))
        return std::nullopt;
    const std::optional<QStringList> returned = m_engine.client().proRepair(source, refFilePath, isSuccessProFix, kind);
    // From here on the caller gets a list, even an empty one; no value means that an earlier check
    // ended the repair before the client was called.
    QList<std::shared_ptr<FileModel>> outputs;
    for (const QString& path : existingPaths(returned))
        outputs << FileModel::create(path, kind);
    m_engine.recordOf(kind).running = false;
    return outputs;
}
