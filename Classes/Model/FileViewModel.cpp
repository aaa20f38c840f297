/*
 * Turns repair status changes, which may come from other threads, into a paced progress display on
 * the main thread. setStatus stores the value, stamps the time and passes on one of three steps:
 * show at once, begin a run, or complete one. A repeating timer drives a run, and its result lands
 * through a delayed block that checks m_presentationIdentifier and m_pendingResultStatus before it
 * may finish the display. State shared between threads sits behind m_mutex or in atomics, while
 * the file's own details are fetched from the model.
 */
#include "Model/FileViewModel.h"

#include <QPointer>
#include <QtDebug>

#include "Dispatch.h"
#include "Model/FileModel.h"
#include "Model/RepairedFileModel.h"
#include "Model/SharedObject.h"
#include "Utilities/Localization.h"
#include "Utilities/Utilities.h"

namespace {
constexpr auto kTimerInterval = std::chrono::milliseconds(1000);
constexpr double kLongRepair = 1.5;      // seconds: a result later than this jumps to 70 %
constexpr double kMinimumShown = 2.5;    // seconds a quick result keeps the running state
constexpr double kFinishDelay = 1.0;     // seconds from 70 % to 100 %
constexpr quint64 kProgressCap = 95;

// Failures (7 and 8) count as finished just as successes do.
bool isFinished(quint64 status)
{
    return status >= 5 && status <= 8;
}
} // namespace

FileViewModel::FileViewModel(const std::shared_ptr<FileModel>& model)
{
    setModel(model);
    moveToMainThread(this);
}

FileViewModel::~FileViewModel()
{
    invalidateProgressTimer();
}

std::shared_ptr<FileViewModel> FileViewModel::create(const std::shared_ptr<FileModel>& model)
{
    return makeSharedObject<FileViewModel>(model);
}

std::shared_ptr<FileModel> FileViewModel::model() const
{
    std::lock_guard lock(m_mutex);
    return m_model.lock();
}

void FileViewModel::setModel(const std::shared_ptr<FileModel>& model)
{
    // The old binding goes first, otherwise a replaced model would keep driving this object's
    // repairing flag.
    QObject::disconnect(m_repairingBinding);
    {
        // Held only for the assignment: setRepairing below emits a signal, and a directly
        // connected slot calling model() would block on this non-recursive mutex.
        std::lock_guard lock(m_mutex);
        m_model = model;
    }
    if (!model)
        return;
    // Delivered on the thread that sets the model's flag; the connection ends with this object.
    m_repairingBinding = connect(model.get(), &FileModel::repairingChanged, this,
                                 [this](bool value) { setRepairing(value); }, Qt::DirectConnection);
    setRepairing(model->repairing());
}

std::shared_ptr<RepairedFileModel> FileViewModel::repairedModel() const
{
    std::lock_guard lock(m_mutex);
    return m_repairedModel.lock();
}

void FileViewModel::setRepairedModel(const std::shared_ptr<RepairedFileModel>& model)
{
    std::lock_guard lock(m_mutex);
    m_repairedModel = model;
}

RepairFileType FileViewModel::fileType() const
{
    // The shared pointer keeps the model alive from the check to the read; the getters below work
    // the same way.
    const auto m = model();
    return m ? m->fileType() : 0;
}

QString FileViewModel::filePath() const
{
    const auto m = model();
    return m ? m->filePath() : QString();
}

QString FileViewModel::fileSize() const
{
    const auto m = model();
    return m ? m->fileSize() : QString();
}

QString FileViewModel::dimensions() const
{
    const auto m = model();
    return m ? m->dimensions() : QString();
}

QString FileViewModel::duration() const
{
    const auto m = model();
    return m ? m->duration() : QString();
}

QImage FileViewModel::thumbnail() const
{
    const auto m = model();
    return m ? m->thumbnail() : QImage();
}

QString FileViewModel::fileSizeFormat2() const
{
    const auto m = model();
    return Utilities::convertFileSizeToGMB(m ? m->bytes() : 0);
}

QString FileViewModel::deviceModel() const
{
    const auto m = model();
    const QString value = m ? m->deviceModel() : QString();
    return value.isEmpty() ? localizedString("Unknown") : value;
}

void FileViewModel::setRepairing(bool value)
{
    // Stored before the signal, so a slot that reads repairing() sees the new value. The signal
    // goes out even when nothing changed.
    m_repairing = value;
    emit repairingChanged(value);
}

std::shared_ptr<RepairReportAnalysisResult> FileViewModel::sourceRepairAnalysisResult() const
{
    std::lock_guard lock(m_mutex);
    // The lock covers the pointer only; the result object it points to is shared with the caller.
    return m_sourceRepairAnalysisResult;
}

void FileViewModel::setSourceRepairAnalysisResult(std::shared_ptr<RepairReportAnalysisResult> result)
{
    std::lock_guard lock(m_mutex);
    m_sourceRepairAnalysisResult = std::move(result);
}

std::optional<quint64> FileViewModel::normalRepairDamagePercent() const
{
    std::lock_guard lock(m_mutex);
    return m_normalRepairDamagePercent;
}

void FileViewModel::setNormalRepairDamagePercent(std::optional<quint64> value)
{
    std::lock_guard lock(m_mutex);
    m_normalRepairDamagePercent = value;
}

std::optional<quint64> FileViewModel::advancedRepairDamagePercent() const
{
    std::lock_guard lock(m_mutex);
    return m_advancedRepairDamagePercent;
}

void FileViewModel::setAdvancedRepairDamagePercent(std::optional<quint64> value)
{
    std::lock_guard lock(m_mutex);
    m_advancedRepairDamagePercent = value;
}

QString FileViewModel::proFixSamplePath() const
{
    std::lock_guard lock(m_mutex);
    return m_proFixSamplePath;
}

void FileViewModel::setProFixSamplePath(const QString& value)
{
    std::lock_guard lock(m_mutex);
    m_proFixSamplePath = value;
}

QVariantMap FileViewModel::videoMetaData() const
{
    std::lock_guard lock(m_mutex);
    return m_videoMetaData;
}

void FileViewModel::setVideoMetaData(const QVariantMap& value)
{
    std::lock_guard lock(m_mutex);
    m_videoMetaData = value;
}

bool FileViewModel::isRepairFinished() const
{
    // Reads the engine's status, not the displayed one, so this can be true while the card still
    // shows a running repair.
    return isFinished(m_status);
}

double FileViewModel::mediaTime()
{
    return std::chrono::duration<double>(DispatchClock::current().now().time_since_epoch()).count();
}

void FileViewModel::performProgressUpdateOnMainThread(std::function<void()> step)
{
    // On the main thread the step has run by the time this returns; from elsewhere it is queued.
    // The steps capture a raw this, so the QPointer has to drop them once the object is gone.
    if (DispatchQueue::isMainThread()) {
        step();
        return;
    }
    QPointer<FileViewModel> self(this);
    DispatchQueue::main().async([self, step = std::move(step)] {
        if (self)
            step();
    });
}

void FileViewModel::setStatus(quint64 value)
{
    // The exchange stores and compares in one atomic step, so two threads setting the same status
    // start only one presentation.
    if (m_status.exchange(value) == value)
        return;
    // Read on the calling thread before the hop, so a busy main queue does not lengthen the
    // measured repair time.
    const double now = mediaTime();
    if (value <= 2)
        performProgressUpdateOnMainThread([this, value] { updateProgressPresentationImmediatelyForStatus(value); });
    else if (value <= 4)
        performProgressUpdateOnMainThread([this, value, now] { beginRepairProgressPresentationForStatus(value, now); });
    else if (value <= 8)
        performProgressUpdateOnMainThread([this, value, now] { completeRepairProgressPresentationWithStatus(value, now); });
}

void FileViewModel::finishRepairProgressPresentationImmediately()
{
    // Copied once, so the check and the queued step work with the same status.
    const quint64 status = m_status;
    if (!isFinished(status))
        return;
    performProgressUpdateOnMainThread([this, status] {
        ++m_presentationIdentifier; // cancels a scheduled completion
        finishPresentation(status);
    });
}

void FileViewModel::updateProgressPresentationImmediatelyForStatus(quint64 status)
{
    ++m_presentationIdentifier;
    invalidateProgressTimer();
    m_pendingResultStatus = 0;
    m_displayStatus = status;
    // Stopped (2) keeps the percentage and stage it had reached; added and waiting start again
    // from zero.
    if (status <= 1) {
        m_displayProgress = 0;
        m_progressStage = 0;
    }
    emit presentationChanged();
}

void FileViewModel::beginRepairProgressPresentationForStatus(quint64 status, double startTime)
{
    // Outdates a completion still scheduled for the previous run, which would otherwise push the
    // new run to 100.
    ++m_presentationIdentifier;
    invalidateProgressTimer();
    m_repairStartTime = startTime;
    m_pendingResultStatus = 0;
    m_displayStatus = status;
    m_displayProgress = 0;
    m_progressStage = 0;
    emit presentationChanged();
    startProgressTimer();
}

void FileViewModel::completeRepairProgressPresentationWithStatus(quint64 status, double resultTime)
{
    // Already finished, for instance because finishRepairProgressPresentationImmediately ran ahead
    // of this queued step; going on would take the card back from its final stage.
    if (m_displayStatus == status && m_progressStage == 3)
        return;
    m_pendingResultStatus = status;
    const double elapsed = std::max(0.0, resultTime - m_repairStartTime);
    double delay = 0;
    // A result after 12 s with the display at 12 jumps to 70 and reaches 100 one second later; a
    // display already at 80 stays there. The timer stops so that no tick falls into that second.
    if (elapsed > kLongRepair) {
        invalidateProgressTimer();
        if (m_displayProgress <= 69)
            m_displayProgress = 70;
        m_progressStage = 2;
        delay = kFinishDelay;
    } else {
        m_progressStage = 0;
        // Counted from the present moment, not from resultTime: a result at 1.0 s that is handled
        // at 1.2 s waits another 1.3 s. The timer keeps running meanwhile.
        delay = std::max(0.0, kMinimumShown - std::max(0.0, mediaTime() - m_repairStartTime));
    }
    emit presentationChanged();

    // The identifier is not raised here, so two different results within one run are told apart by
    // the pending status alone.
    const quint64 identifier = m_presentationIdentifier;
    QPointer<FileViewModel> self(this);
    DispatchQueue::main().asyncAfter(std::chrono::milliseconds(std::llround(delay * 1000.0)),
                                     [self, identifier, status] {
                                         // Stale when a new presentation began or another result
                                         // was scheduled meanwhile.
                                         if (!self || self->m_presentationIdentifier != identifier
                                             || self->m_pendingResultStatus != status)
                                             return;
                                         self->finishPresentation(status);
                                     });
}

void FileViewModel::finishPresentation(quint64 status)
{
    invalidateProgressTimer();
    m_pendingResultStatus = 0;
    m_displayProgress = 100;
    m_progressStage = 3;
    m_displayStatus = status;
    emit presentationChanged();
}

void FileViewModel::startProgressTimer()
{
    QPointer<FileViewModel> self(this);
    m_progressTimer = std::make_unique<DispatchTimer>(DispatchQueue::main(), kTimerInterval, [self] {
        if (self)
            self->progressTimerFired();
    });
    m_progressTimer->start();
}

void FileViewModel::progressTimerFired()
{
    // At the cap the timer goes on firing without effect until a result or a new status cancels
    // it.
    if (m_displayProgress >= kProgressCap)
        return;
    ++m_displayProgress;
    // 29 is still stage 0, 30 to 69 is stage 1 and 70 upwards is stage 2; stage 3 is set only by
    // finishPresentation.
    m_progressStage = m_displayProgress >= 70 ? 2 : (m_displayProgress >= 30 ? 1 : 0);
    emit presentationChanged();
}

void FileViewModel::invalidateProgressTimer()
{
    // Does nothing when no timer exists, so callers need not check first.
    if (m_progressTimer) {
        m_progressTimer->cancel();
        m_progressTimer.reset();
    }
}
