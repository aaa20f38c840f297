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

class HandOver
{
public:
    explicit HandOver(quint64 generation) { t_handedOverStopGeneration = generation; }
    ~HandOver() { t_handedOverStopGeneration.reset(); }
    HandOver(const HandOver&) = delete;
    HandOver& operator=(const HandOver&) = delete;
};

bool isStoppedOrFinished(quint64 status)
{
    return status == 2 || status >= 5;
}

bool sourceExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

// A service may answer success for a path it never wrote: only files that are there count.
QStringList existingPaths(const std::optional<QStringList>& paths)
{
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
    DispatchSemaphore(0).wait(1s);
}

} // namespace

struct RepairFileManager::RepairLoopKind
{
    std::atomic<bool>* running;
    std::optional<QStringList> (RepairFileManager::*call)(const QString&);
    RepairedFileModelList* repaired;
    std::atomic<qint64>* count;
    bool dimensions;
    bool duration;
    bool deviceModel;
    bool zipSpaceCheck;
};

std::atomic<bool>& RepairFileManager::runningFlag(RepairFileType kind)
{
    switch (kind) {
    case VideoRepair: return m_repairingVideo;
    case PhotoRepair: return m_repairingImage;
    case DocumentRepair: return m_repairingDocumnet;
    default: return m_repairingAudio;
    }
}

std::shared_ptr<RepairFileDelegate> RepairFileManager::delegateFallingBackToAudio(RepairFileType kind) const
{
    switch (kind) {
    case VideoRepair: return videoDelegate();
    case PhotoRepair: return imageDelegate();
    case DocumentRepair: return documentDelegate();
    default: return audioDelegate();
    }
}

void RepairFileManager::killServiceFallingBackToAudio(RepairFileType kind)
{
    switch (kind) {
    case VideoRepair: killVideoRepairService(); break;
    case PhotoRepair: killImageRepairService(); break;
    case DocumentRepair: killDocumentRepairService(); break;
    default: killAudioRepairService(); break;
    }
}

// ---- Wait objects of the running call ------------------------------------------------------

std::shared_ptr<DispatchSemaphore> RepairFileManager::beginRepairCall()
{
    auto wait = std::make_shared<DispatchSemaphore>(0);
    bool stoppedAlready = false;
    {
        std::lock_guard lock(m_engineMutex);
        stoppedAlready = t_handedOverStopGeneration && *t_handedOverStopGeneration != m_repairStopGeneration;
        // A call stopped before it began is not the running one: the next stop is not its.
        if (!stoppedAlready)
            m_repairSemaphore = wait;
    }
    if (stoppedAlready)
        wait->signal();
    return wait;
}

bool RepairFileManager::repairCallStopped(const std::shared_ptr<DispatchSemaphore>& wait) const
{
    return repairSemaphore() != wait;
}

void RepairFileManager::stopRunningRepairCallLocked(std::shared_ptr<DispatchSemaphore>* signalAfterUnlock)
{
    ++m_repairStopGeneration;
    *signalAfterUnlock = std::exchange(m_repairSemaphore, std::make_shared<DispatchSemaphore>(0));
}

// ---- Starts --------------------------------------------------------------------------------

void RepairFileManager::startRepair()
{
    const RepairFileType kind = NavigationItemView::currentFunction();
    const auto state = kindState(kind);
    if (!state)
        return;
    m_isSingleMendcraft = false;
    m_fileRepairingModels.clear();
    queueRepairLoop(kind, state->viewModels->snapshot(), [this, kind] { killServer(kind); });
}

void RepairFileManager::startRepair(const std::shared_ptr<FileViewModel>& viewModel)
{
    m_isSingleMendcraft = true;
    m_fileRepairingModels.append(viewModel);
    const RepairFileType kind = NavigationItemView::currentFunction();
    if (!kindState(kind))
        return;
    queueRepairLoop(kind, {viewModel}, {});
}

void RepairFileManager::contiuneSingleRepair()
{
    const RepairFileType kind = NavigationItemView::currentFunction();
    if (!kindState(kind))
        return;
    queueRepairLoop(kind, m_fileRepairingModels.snapshot(), [] { qInfo("queued single repairs carried on"); });
}

void RepairFileManager::queueRepairLoop(RepairFileType kind, const QList<std::shared_ptr<FileViewModel>>& files, RepairReply reply)
{
    switch (kind) {
    case VideoRepair: startRepairVideo(files, std::move(reply)); break;
    case PhotoRepair: startRepairImage(files, std::move(reply)); break;
    case DocumentRepair: startRepairDocumet(files, std::move(reply)); break;
    case AudioRepair: startRepairAudio(files, std::move(reply)); break;
    default: break;
    }
}

#define MQ_START_LOOP(name, kind)                                                                  \
    void RepairFileManager::name(const QList<std::shared_ptr<FileViewModel>>& files, RepairReply reply) \
    {                                                                                              \
        runningFlag(kind) = true;                                                                  \
        repairQueue().async([this, files, reply = std::move(reply)] { runRepairLoop(kind, files, reply); }); \
    }
MQ_START_LOOP(startRepairVideo, VideoRepair)
MQ_START_LOOP(startRepairImage, PhotoRepair)
MQ_START_LOOP(startRepairDocumet, DocumentRepair)
MQ_START_LOOP(startRepairAudio, AudioRepair)
#undef MQ_START_LOOP

// ---- The loop ------------------------------------------------------------------------------

void RepairFileManager::runRepairLoop(RepairFileType kind, const QList<std::shared_ptr<FileViewModel>>& files, const RepairReply& reply)
{
    RepairLoopKind k{};
    switch (kind) {
    case VideoRepair: k = {&m_repairingVideo, &RepairFileManager::repairVideo, &m_repairedVideoModels, &m_repairVideoCount, true, true, true, false}; break;
    case PhotoRepair: k = {&m_repairingImage, &RepairFileManager::extractMultiImage, &m_repairedImageModels, &m_repairImageCount, true, false, true, false}; break;
    case DocumentRepair: k = {&m_repairingDocumnet, &RepairFileManager::repairDocument, &m_repairedDocumentModels, &m_repairDocumentCount, false, false, false, true}; break;
    default: k = {&m_repairingAudio, &RepairFileManager::repairAudio, &m_repairedAudioModels, &m_repairAudioCount, false, true, false, false}; break;
    }
    GABuriedManager& ga = GABuriedManager::defaultManager();
    const QString mode = m_isSingleMendcraft ? QStringLiteral("Normal_ListSingle") : QStringLiteral("Normal_ListAll");
    const QString countLabel = QString::number(files.size());
    const QString normal = QStringLiteral("Normal");
    const QString unknown = localizedString("Unknown");
    const QString temporary = Paths::temporaryDirectory();
    qint64 successCount = 0;

    ga.startRepairAllFileGa({normal, mode, countLabel});

    for (const auto& viewModel : files) {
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
        const auto labelOf = [&](bool wanted, const QString& text) { return !wanted || text == unknown ? QString() : text; };
        const QString dimensions = labelOf(k.dimensions, viewModel->dimensions());
        const QString duration = labelOf(k.duration, viewModel->duration());
        const auto elapsed = [&] { return QString::asprintf("%.2f", secondsSince(start)); };

        ga.startRepairFileGa({normal, mode, extension, size});
        if (m_isRestartServer)
            break;
        if (isStoppedOrFinished(viewModel->status()))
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
        bool skipped = false;
        quint64 generation = 0;
        {
            std::lock_guard lock(m_engineMutex);
            running = *k.running;
            if (running && isStoppedOrFinished(viewModel->status())) {
                skipped = true;
            } else if (running) {
                viewModel->setStatus(3);
                generation = m_repairStopGeneration;
            } else {
                viewModel->setRepairing(false);
                viewModel->setStatus(2);
            }
        }
        if (skipped)
            continue;
        if (!running) {
            ga.repairedGA({name, extension, size, dimensions, duration, QStringLiteral("stopped"), QString(), elapsed(), QStringLiteral("fast")});
            ga.repairFileResultGa({normal, mode, extension, size, QStringLiteral("Stop"), QStringLiteral("Null"), elapsed()});
            continue;
        }

        if (!Utilities::diskSpaceEnough(temporary, source->bytes())) {
            if (!m_isNoSpaceEnough.exchange(true))
                showDiskFullAlert();
            viewModel->setStatus(2);
            viewModel->setRepairing(false);
            if (m_isSingleMendcraft)
                m_fileRepairingModels.removeOne(viewModel);
            continue;
        }
        if (k.zipSpaceCheck && extension.toLower() == QLatin1String("zip")
            && !Utilities::diskSpaceEnoughZipSize(temporary, source->bytes())) {
            showDiskFullAlert();
            viewModel->setStatus(2);
            viewModel->setRepairing(false);
            if (m_isSingleMendcraft)
                m_fileRepairingModels.removeOne(viewModel);
            m_repairingDocumnet = false;
            break;
        }

        prepareSourceRepairAnalysisForModel(viewModel);
        viewModel->setNormalRepairDamagePercent(std::nullopt);
        viewModel->setRepairing(true);

        std::optional<QStringList> returned;
        {
            HandOver handOver(generation);
            returned = (this->*k.call)(filePath);
        }
        const QStringList paths = existingPaths(returned);

        auto result = RepairedFileModel::create();
        result->setFileType(kind);
        result->setRepairedFiles({});
        result->setFilePath(filePath);
        viewModel->setRepairedModel(result);

        QString word;
        QString detail;
        if (paths.isEmpty()) {
            bool failed = false;
            {
                std::lock_guard lock(m_engineMutex);
                failed = !m_isRestartServer && *k.running && viewModel->repairing();
                viewModel->setStatus(failed ? 7 : 2);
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
            result->setFixResult(2);
            result->setFirstFixResult(2);
            // The source itself starts an advanced repair from here.
            if (sourceExists(filePath))
                result->addRepairedFile(source);
            else
                m_lostFileModels.append(viewModel);
        } else {
            result->setFixResult(1);
            result->setFirstFixResult(1);
            for (const QString& path : paths) {
                auto output = FileModel::create(path, kind);
                if (k.deviceModel)
                    output->setDeviceModel(viewModel->deviceModel());
                result->addRepairedFile(output);
            }
            viewModel->setNormalRepairDamagePercent(damagePercentForFirstRepairedFileInFiles(result->repairedFiles(), viewModel->fileType()));
            if (kind == PhotoRepair) {
                viewModel->setIsWhileAndBlack(isBlackAndWhiteImage(paths.first()));
            } else if (kind == VideoRepair) {
                viewModel->setIsWhileAndBlack(videoIsWhiteAndBlack(paths.first()));
                viewModel->setVideoMetaData(getVideoMetaData(paths.first()).value_or(QVariantMap()));
            }
            ga.repairFileResultGa({normal, mode, extension, size, QStringLiteral("Success"), QString(), elapsed()});
            ++successCount;
            if (sourceExists(result->filePath())) {
                k.repaired->append(result);
                addRuntimeRepairedModel(result);
                viewModel->setStatus(5);
            } else {
                viewModel->setStatus(7);
            }
            word = QStringLiteral("successful");
        }
        ga.repairedGA({name, extension, size, dimensions, duration, word, detail, elapsed(), QStringLiteral("fast")});
        if (m_isSingleMendcraft)
            m_fileRepairingModels.removeOne(viewModel);
        if (*k.running && viewModel->status() != 2) {
            if (sourceExists(filePath))
                m_repairFailedModels.append(result);
            decrementCount(*k.count);
            if (const auto delegate = delegateFallingBackToAudio(kind))
                delegate->repairFileFinished(result);
        }
        viewModel->setRepairing(false);
    }

    // End of the loop.
    if (reply)
        reply();
    bool finished = false;
    const auto delegate = delegateFallingBackToAudio(kind);
    if (m_isSingleMendcraft) {
        if (m_fileRepairingModels.isEmpty()) {
            if (delegate)
                delegate->repairFileAllDone();
            m_isSingleMendcraft = false;
            finished = true;
        }
    } else if (!m_isRestartServer) {
        if (delegate) {
            if (*k.running)
                delegate->repairFileAllDone();
            else
                delegate->repairFileStop();
        }
        finished = true;
    }
    // A loop that a restart or queued single repairs carry on leaves the busy flags to the
    // loop that really ends the run.
    if (finished) {
        m_isNoSpaceEnough = false;
        *k.running = false;
        Utilities::setIsFixing(false);
    }
    const QString outcome = successCount == files.size() ? QStringLiteral("Success")
                            : successCount == 0          ? QStringLiteral("Fail")
                                                         : QStringLiteral("Partialuccess");
    ga.repairAllFileResultGa({outcome, countLabel});
}

// ---- Stops ---------------------------------------------------------------------------------

void RepairFileManager::stopRepair()
{
    RepairFileType kind = NavigationItemView::currentFunction();
    if (kind != VideoRepair && kind != PhotoRepair && kind != DocumentRepair)
        kind = AudioRepair;
    const auto state = kindState(kind);
    std::shared_ptr<DispatchSemaphore> wait;
    {
        std::lock_guard lock(m_engineMutex);
        stopRunningRepairCallLocked(&wait);
        runningFlag(kind) = false;
        for (const auto& viewModel : state->viewModels->snapshot()) {
            if (!viewModel)
                continue;
            if (viewModel->isRepairFinished()) {
                viewModel->finishRepairProgressPresentationImmediately();
            } else {
                const quint64 status = viewModel->status();
                if (status == 1 || status == 3 || status == 4) {
                    viewModel->setStatus(2);
                    viewModel->setRepairing(false);
                }
            }
        }
    }
    if (wait)
        wait->signal();
    killServiceFallingBackToAudio(kind);
}

void RepairFileManager::stopRepair(const std::shared_ptr<FileViewModel>& viewModel)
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
        std::lock_guard lock(m_engineMutex);
        stopRunningRepairCallLocked(&wait);
        remembered = viewModel->status();
        viewModel->setStatus(2);
        viewModel->setRepairing(false);
        // Set before the wait is signalled, so the woken loop ends at its next file.
        m_isRestartServer = true;
    }
    if (wait)
        wait->signal();
    killServiceFallingBackToAudio(NavigationItemView::currentFunction());
    // Runs after the interrupted loop and before the loop queued below.
    repairQueue().async([this] { m_isRestartServer = false; });
    if (remembered == 4) {
        if (!m_fileRepairingModels.isEmpty() || m_isSingleMendcraft)
            contiuneSingleRepair();
    } else if (m_isSingleMendcraft) {
        contiuneSingleRepair();
    } else {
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
        viewModel->setStatus(4);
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
            formerIndex = current->indexOf(model);
            if (formerIndex >= 0)
                current->removeOne(model);
        }
        const auto wrapper = std::make_shared<RepairedFileViewModel>(model);
        HandOver handOver(generation);
        files = startProRepair(wrapper, sampleFilePath, false);
    }

    bool answer = false;
    if (model && files && !files->isEmpty()) {
        const QString first = files->first()->filePath();
        if (model->fixResult() == 2) {
            if (viewModel->fileType() == VideoRepair)
                viewModel->setIsWhileAndBlack(videoIsWhiteAndBlack(first));
            else if (viewModel->fileType() == PhotoRepair)
                viewModel->setIsWhileAndBlack(isBlackAndWhiteImage(first));
        }
        model->setFixResult(0);
        model->setAdvanceRepairedFiles(*files);
        viewModel->setAdvancedRepairDamagePercent(damagePercentForFirstRepairedFileInFiles(model->advanceRepairedFiles(), viewModel->fileType()));
        viewModel->setStatus(6);
        model->setIsExportSuccess(false);
        if (current)
            current->append(model);
        addRuntimeRepairedModel(model);
        answer = true;
    } else {
        if (model) {
            // The quick results are still good: they stay listed, exportable and guarded by the
            // quit warning.
            if (model->firstFixResult() == 1) {
                model->setFixResult(1);
                if (current && formerIndex >= 0 && !current->contains(model)) {
                    QList<std::shared_ptr<RepairedFileModel>> items = current->snapshot();
                    items.insert(std::min(formerIndex, items.size()), model);
                    current->replaceAll(items);
                }
            } else {
                model->setFixResult(3);
            }
        }
        bool stopped = false;
        {
            std::lock_guard lock(m_engineMutex);
            stopped = viewModel->status() == 2;
            if (!stopped)
                viewModel->setStatus(8);
        }
        if (stopped)
            currentUnrepairedFilesCountAdd();
    }
    if (const auto delegate = currentFileDelegate())
        delegate->proRepairFileFinished(viewModel);
    return answer;
}

RepairFileManager::ProRepairFiles RepairFileManager::startProRepair(const std::shared_ptr<RepairedFileViewModel>& viewModel, const QString& refFilePath, bool isSuccessProFix)
{
    const auto model = viewModel ? viewModel->model() : nullptr;
    const auto files = model ? model->repairedFiles() : QList<std::shared_ptr<FileModel>>();
    if (files.isEmpty() || !files.first())
        return std::nullopt;
    RepairFileType kind = files.first()->fileType();
    if (kind != VideoRepair && kind != PhotoRepair && kind != DocumentRepair)
        kind = AudioRepair;
    runningFlag(kind) = true;
    ProRepairFiles result;
    switch (kind) {
    case VideoRepair: result = startProRepairVideo(viewModel, refFilePath, isSuccessProFix); break;
    case PhotoRepair: result = startProRepairImage(viewModel, refFilePath, isSuccessProFix); break;
    case DocumentRepair: result = startProRepairDocument(viewModel, refFilePath, isSuccessProFix); break;
    default: result = startProRepairAudio(viewModel, refFilePath, isSuccessProFix); break;
    }
    runningFlag(kind) = !m_fileRepairingModels.isEmpty();
    return result;
}

RepairFileManager::ProRepairFiles RepairFileManager::startProRepairVideo(const std::shared_ptr<RepairedFileViewModel>& viewModel, const QString& refFilePath, bool isSuccessProFix)
{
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
    if (files.isEmpty() || !files.first())
        return std::nullopt;
    if (!Utilities::diskSpaceEnough(Paths::temporaryDirectory(), files.first()->bytes())) {
        showDiskFullAlert();
        return std::nullopt;
    }
    const QString source = viewModel->filePath();
    if (!sourceExists(source))
        return std::nullopt;
    std::optional<QStringList> returned;
    switch (kind) {
    case VideoRepair: returned = proRepairVideo(source, refFilePath, isSuccessProFix); break;
    case PhotoRepair: returned = proRepairImage(source, refFilePath, isSuccessProFix); break;
    case DocumentRepair: returned = proRepairDocument(source, refFilePath, isSuccessProFix); break;
    default: returned = proRepairAudio(source, refFilePath, isSuccessProFix); break;
    }
    QList<std::shared_ptr<FileModel>> outputs;
    for (const QString& path : existingPaths(returned))
        outputs << FileModel::create(path, kind);
    runningFlag(kind) = false;
    return outputs;
}
