/*
 * Holds the state of one cloud run and the handlers that stop its pending work, kept in a general
 * list, an array with one place per operation and a map by preview frame. Stored handlers leave
 * their container before they run, because a handler may call back into the run. A pause raises
 * the generation and spares the network slots, a preview stop touches only preview work, and a
 * cancel empties all three containers. Each of these updates its flag or generation first, so
 * nested calls already meet the new state.
 */
#include "Manager/CloudEnhanceTaskContext.h"

#include <utility>

#include "Manager/Request/Request.h"
#include "Model/CloudEnhance/CloudEnhanceModel.h"
#include "Model/CloudEnhanceResultFiles.h"
#include "Model/ModelHttpHelper.h"

namespace {

using Operation = CloudEnhanceTaskContext::Operation;

// Names are matched to operations by position alone, so a new operation needs its name at the same
// place as in the enum.
constexpr std::array<const char*, CloudEnhanceTaskContext::operationCount> kOperationNames = {
    "uploadURL", "upload", "createExport", "createPreview", "networkMonitor", "networkCheck",
    "manualNetworkCheck", "networkDelay", "reconcile", "networkHealthDelay", "networkHealthRequest",
    "exportPollDelay", "exportPollRequest", "exportResumeStatusRequest", "exportStreamRequest",
    "previewStreamRequest", "exportProgressTimeout", "previewProgressTimeout", "exportStatusRequest",
    "exportRetryRequest", "exportRecoveryDelay", "exportRecoveryRequest", "resultDownload",
};
// Ties the count to the last enumerator: resultDownload is 22, and 22 + 1 = 23. An operation added
// after it would escape this check, so resultDownload has to stay last or be replaced here.
static_assert(static_cast<std::size_t>(Operation::resultDownload) + 1 == CloudEnhanceTaskContext::operationCount);

std::size_t slotIndex(Operation operation)
{
    return static_cast<std::size_t>(operation);
}

// Callers pass a vector of their own rather than a member, so a handler that registers or clears
// something cannot disturb this loop. Empty handlers are skipped because calling an empty
// std::function throws.
void runAll(std::vector<CloudEnhanceTaskContext::CancellationHandler>& handlers)
{
    for (auto& handler : handlers) {
        if (handler)
            handler();
    }
}

} // namespace

// The periodic health slots are not in this group, so a pause stops them along with the cloud
// requests.
bool CloudEnhanceTaskContext::isNetworkOperation(Operation operation)
{
    return operation == Operation::networkMonitor || operation == Operation::networkCheck
        || operation == Operation::manualNetworkCheck || operation == Operation::networkDelay;
}

// stopPreviewRequests() names the same three slots by hand, so a new preview slot has to be added
// in both places.
bool CloudEnhanceTaskContext::isPreviewOperation(Operation operation)
{
    return operation == Operation::createPreview || operation == Operation::previewStreamRequest
        || operation == Operation::previewProgressTimeout;
}

QString CloudEnhanceTaskContext::operationName(Operation operation)
{
    const std::size_t index = slotIndex(operation);
    // An index past the table gives a null string; the handler methods index their array without
    // such a check.
    return index < kOperationNames.size() ? QString::fromLatin1(kOperationNames[index]) : QString();
}

std::shared_ptr<CloudEnhanceTaskContext::CancellationMark> CloudEnhanceTaskContext::makeCancellationMark()
{
    return std::make_shared<CancellationMark>();
}

CloudEnhanceTaskContext::CancellationHandler CloudEnhanceTaskContext::requestCancellationHandler(
    std::shared_ptr<CancellationMark> mark, std::shared_ptr<Request::Cancellable> request)
{
    return [mark = std::move(mark), request = std::move(request)] {
        // Marked first: a reply that Qt finishes inside the cancel must already see it.
        if (mark)
            mark->markCancelled();
        if (request)
            request->cancel();
    };
}

std::shared_ptr<CloudEnhanceTaskContext> CloudEnhanceTaskContext::create(std::shared_ptr<CloudEnhanceModel> model)
{
    // The constructor is private, so std::make_shared cannot reach it. The run must be owned by a
    // shared_ptr for weak_from_this() to yield an owner.
    return std::shared_ptr<CloudEnhanceTaskContext>(new CloudEnhanceTaskContext(std::move(model)));
}

CloudEnhanceTaskContext::CloudEnhanceTaskContext(std::shared_ptr<CloudEnhanceModel> model)
    : model(std::move(model))
{
}

CloudEnhanceTaskContext::~CloudEnhanceTaskContext() = default;

void CloudEnhanceTaskContext::addCancellationHandler(CancellationHandler handler)
{
    if (!handler)
        return;
    if (isCancelled) {
        // The handler may release the last outside reference to the run. Locking the weak pointer
        // gives null where shared_from_this() would throw if no owner is left.
        const auto keepAlive = weak_from_this().lock();
        handler();
        return;
    }
    m_cancellationHandlers.push_back(std::move(handler));
}

void CloudEnhanceTaskContext::setCancellationHandler(Operation operation, CancellationHandler handler)
{
    const auto keepAlive = weak_from_this().lock();
    // Kept as a lambda because it is asked twice: the old handlers run in between and can change
    // both flags.
    const auto refused = [this, operation] { return isCancelled || (isPreviewStopped && isPreviewOperation(operation)); };
    if (refused()) {
        // The operation has usually been started by now, so its handler is run rather than
        // dropped, which would leave nothing to stop it with.
        if (handler)
            handler();
        return;
    }
    CancellationHandler& slot = m_operationCancellationHandlers[slotIndex(operation)];
    // The slot's earlier handler stops first. While it runs it may put yet another handler here
    // (a reply finished inside its cancel that starts over): that one is being replaced as well.
    while (slot) {
        // The slot is emptied before the call, so the old handler may clear or cancel its own slot
        // without destroying the function that is being executed.
        CancellationHandler old = std::exchange(slot, nullptr);
        old();
    }
    // Running the old handler may have ended the run or the preview.
    if (refused()) {
        if (handler)
            handler();
        return;
    }
    // A null handler leaves the slot empty, so passing one amounts to cancelling the operation.
    slot = std::move(handler);
}

void CloudEnhanceTaskContext::clearCancellationHandler(Operation operation)
{
    m_operationCancellationHandlers[slotIndex(operation)] = nullptr;
}

void CloudEnhanceTaskContext::cancelOperation(Operation operation)
{
    // Because the slot is emptied first, a nested cancel of the same operation finds nothing and
    // the handler does not run twice.
    CancellationHandler handler = std::exchange(m_operationCancellationHandlers[slotIndex(operation)], nullptr);
    if (!handler)
        return;
    const auto keepAlive = weak_from_this().lock();
    handler();
}

bool CloudEnhanceTaskContext::hasCancellationHandler(Operation operation) const
{
    return static_cast<bool>(m_operationCancellationHandlers[slotIndex(operation)]);
}

void CloudEnhanceTaskContext::setPreviewFrameCancellationHandler(qint64 frameNumber, CancellationHandler handler)
{
    const auto keepAlive = weak_from_this().lock();
    if (isCancelled || isPreviewStopped) {
        if (handler)
            handler();
        return;
    }
    // The lookup is repeated on each pass because the entry has been erased and the old handler
    // may have registered another one for the same frame.
    for (auto it = m_previewFrameCancellationHandlers.find(frameNumber); it != m_previewFrameCancellationHandlers.end();
         it = m_previewFrameCancellationHandlers.find(frameNumber)) {
        CancellationHandler old = std::move(it->second);
        m_previewFrameCancellationHandlers.erase(it);
        if (old)
            old();
    }
    if (isCancelled || isPreviewStopped) {
        if (handler)
            handler();
        return;
    }
    // Null handlers are not stored, so a frame without one has no entry in the map.
    if (handler)
        m_previewFrameCancellationHandlers[frameNumber] = std::move(handler);
}

void CloudEnhanceTaskContext::clearPreviewFrameCancellationHandler(qint64 frameNumber)
{
    m_previewFrameCancellationHandlers.erase(frameNumber);
}

// Empties the map before any handler runs. The map is sorted by key, so the handlers come back in
// ascending frame order: frames 9, 2 and 5 are stopped as 2, 5, 9.
std::vector<CloudEnhanceTaskContext::CancellationHandler> CloudEnhanceTaskContext::takePreviewFrameHandlers()
{
    std::vector<CancellationHandler> taken;
    taken.reserve(m_previewFrameCancellationHandlers.size());
    for (auto& [frame, handler] : m_previewFrameCancellationHandlers)
        taken.push_back(std::move(handler));
    m_previewFrameCancellationHandlers.clear();
    return taken;
}

void CloudEnhanceTaskContext::pauseCloudRequests()
{
    const auto keepAlive = weak_from_this().lock();
    // Raised before the cancels, so a reply that finishes inside one is already out of date: a
    // request started at generation 0 is refused once this reads 1.
    generation += 1;
    // The cast relies on the enumerators running from 0 without gaps.
    for (std::size_t index = 0; index < operationCount; ++index) {
        const auto operation = static_cast<Operation>(index);
        if (!isNetworkOperation(operation))
            cancelOperation(operation);
    }
    std::vector<CancellationHandler> frames = takePreviewFrameHandlers();
    previewDownloadingFrameNumbers.clear();
    runAll(frames);
    // The request checking the failure was cancelled above, so its answer can no longer end the
    // check; the state returns to stream or polling here.
    endExportFailureCheck();
}

void CloudEnhanceTaskContext::followExportByPolling()
{
    // The guard keeps a late switch to polling from undoing a completion, while either checking
    // state is left for plain polling.
    if (exportFollowing != ExportFollowing::completed && exportFollowing != ExportFollowing::finished)
        exportFollowing = ExportFollowing::polling;
}

void CloudEnhanceTaskContext::beginExportFailureCheck()
{
    // The checking state itself remembers which mode to return to. A second call while a check is
    // under way matches neither branch and changes nothing.
    if (exportFollowing == ExportFollowing::stream)
        exportFollowing = ExportFollowing::checkingStreamFailure;
    else if (exportFollowing == ExportFollowing::polling)
        exportFollowing = ExportFollowing::checkingPollingFailure;
}

void CloudEnhanceTaskContext::endExportFailureCheck()
{
    // If the run was switched to polling during the check, neither branch matches and polling
    // stays.
    if (exportFollowing == ExportFollowing::checkingStreamFailure)
        exportFollowing = ExportFollowing::stream;
    else if (exportFollowing == ExportFollowing::checkingPollingFailure)
        exportFollowing = ExportFollowing::polling;
}

void CloudEnhanceTaskContext::stopPreviewRequests()
{
    if (isPreviewStopped)
        return;
    // Set before the cancels, so a handler that tries to start preview work again is refused and
    // its new operation is stopped at once.
    isPreviewStopped = true;
    const auto keepAlive = weak_from_this().lock();
    cancelOperation(Operation::createPreview);
    cancelOperation(Operation::previewStreamRequest);
    cancelOperation(Operation::previewProgressTimeout);
    std::vector<CancellationHandler> frames = takePreviewFrameHandlers();
    previewDownloadingFrameNumbers.clear();
    previewRemoteURL.reset();
    runAll(frames);
}

void CloudEnhanceTaskContext::cancel()
{
    if (isCancelled)
        return;
    // Set before anything runs, so that whatever a handler registers meanwhile runs at once.
    isCancelled = true;
    const auto keepAlive = weak_from_this().lock();
    networkCheckID = QUuid::createUuid();
    localRunID = QUuid::createUuid();
    // A local job that has already finished is left alone.
    if (localData && !isLocalFinished)
        ModelHttpHelper::stop(localData);
    localProgressDelegate.reset();

    std::vector<CancellationHandler> handlers = std::exchange(m_cancellationHandlers, {});
    for (CancellationHandler& handler : m_operationCancellationHandlers) {
        if (handler)
            handlers.push_back(std::exchange(handler, nullptr));
    }
    // All handlers are gathered before the first one runs, so one that clears another slot cannot
    // keep that slot's handler from running. This differs from a pause, which empties its slots
    // one at a time.
    for (CancellationHandler& handler : takePreviewFrameHandlers())
        handlers.push_back(std::move(handler));
    runAll(handlers);
}

bool CloudEnhanceTaskContext::isReadyToFinish() const
{
    // The export job takes precedence: when both jobs are required, the preview is not waited for.
    if (requiresExportJob)
        return isExportFinished() && (downloadedResultURL.has_value() || resultRemoteURL.has_value());
    if (requiresPreviewJob)
        return isPreviewFinished;
    return false;
}

bool CloudEnhanceTaskContext::acceptsCloudReply(qint64 replyGeneration) const
{
    // cancel() leaves the execution and generation as they were, so comparing those alone would
    // still let replies into a cancelled run.
    return !isCancelled && !hasFailed && execution == Execution::cloud && generation == replyGeneration;
}

qint64 CloudEnhanceTaskContext::expectedResultSize() const
{
    // Without a model the source size is passed as 0.
    return expectedCloudEnhanceResultSize(outputFileSize, model ? model->inputFileSize() : 0);
}
