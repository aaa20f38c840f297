/*
 * Checks how one cloud run stores the handlers that stop its pending work, and when it runs, drops
 * or refuses them. Handlers live in named slots, in a general list or under a preview frame
 * number, and the tests let them write into a shared list so that the order of running can be
 * compared. Pausing raises the generation and keeps the network slots, stopping the preview closes
 * the preview slots, and cancelling runs what is left and makes later registrations run at once.
 * The remaining tests cover the marks of cancelled requests and the two questions asked of the
 * state: whether a reply still counts and whether the run is ready to finish.
 */
#include "Manager/CloudEnhanceTaskContext.h"

#include "Manager/Request/Request.h"
#include "Model/CloudEnhance/CloudEnhanceModel.h"
#include "Model/FileModel.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>

namespace {

using Context = CloudEnhanceTaskContext;
using Operation = Context::Operation;
using Execution = Context::Execution;

// The source is a bare file model with a path; the tests set the run's fields by hand and start no
// real request.
std::shared_ptr<Context> makeContext()
{
    auto source = std::make_shared<FileModel>();
    source->setFilePath(QStringLiteral("/videos/clip.mp4"));
    return Context::create(std::make_shared<CloudEnhanceModel>(source));
}

// Relies on the slots being numbered from 0 without gaps up to operationCount, which lets the
// loops below visit all of them.
Operation operationAt(std::size_t index)
{
    return static_cast<Operation>(index);
}

// Handlers that write their name into one shared list when they run.
struct Recorder {
    QStringList ran;
    // The handler keeps a plain pointer to the recorder, so the recorder must outlive any run that
    // may still call it. The tests declare it before the run for that reason, since locals are
    // destroyed in reverse order. The name is copied, so a temporary string is fine.
    Context::CancellationHandler handler(const QString& name)
    {
        return [this, name] { ran << name; };
    }
};

} // namespace

TEST(CloudEnhanceTaskContextTest, ANewRunStartsInTheCloudWithNothingPending)
{
    const auto context = makeContext();
    ASSERT_TRUE(context->model);
    EXPECT_EQ(context->model->model->filePath(), QStringLiteral("/videos/clip.mp4"));
    EXPECT_EQ(context->execution, Execution::cloud);
    EXPECT_EQ(context->generation, 0);
    EXPECT_EQ(context->previewExpectedFrameCount, 60);
    EXPECT_EQ(context->displayedProgress, 0);
    EXPECT_FALSE(context->isCancelled || context->hasFailed || context->isUploaded || context->exportCreationStarted);
    EXPECT_FALSE(context->networkCheckID.isNull() || context->manualNetworkCheckID.isNull() || context->localRunID.isNull());
    // The network check's ID must differ from the run's two other IDs and from the same ID in
    // another run, or an answer for one could be taken for another's.
    EXPECT_NE(context->networkCheckID, context->manualNetworkCheckID);
    EXPECT_NE(context->networkCheckID, context->localRunID);
    EXPECT_NE(makeContext()->networkCheckID, context->networkCheckID);
    for (std::size_t i = 0; i < Context::operationCount; ++i)
        EXPECT_FALSE(context->hasCancellationHandler(operationAt(i))) << i;
}

// The position of a slot matters beyond its name: a pause and a cancel run the handlers in this
// order. The two lists at the end fix which slots outlive a pause and which are closed once the
// preview stops, so a new slot has to be placed in both respects.
TEST(CloudEnhanceTaskContextTest, SlotsKeepTheirOrderAndKinds)
{
    const QStringList expected = {
        "uploadURL", "upload", "createExport", "createPreview", "networkMonitor", "networkCheck", "manualNetworkCheck",
        "networkDelay", "reconcile", "networkHealthDelay", "networkHealthRequest", "exportPollDelay", "exportPollRequest",
        "exportResumeStatusRequest", "exportStreamRequest", "previewStreamRequest", "exportProgressTimeout",
        "previewProgressTimeout", "exportStatusRequest", "exportRetryRequest", "exportRecoveryDelay",
        "exportRecoveryRequest", "resultDownload",
    };
    // Stops the test on a count mismatch, so that the index into the expected names cannot run
    // past their end.
    ASSERT_EQ(std::size_t(expected.size()), Context::operationCount);
    QStringList network, preview;
    for (std::size_t i = 0; i < Context::operationCount; ++i) {
        EXPECT_EQ(Context::operationName(operationAt(i)), expected[i]) << i;
        if (Context::isNetworkOperation(operationAt(i)))
            network << expected[i];
        if (Context::isPreviewOperation(operationAt(i)))
            preview << expected[i];
    }
    EXPECT_EQ(network, QStringList({"networkMonitor", "networkCheck", "manualNetworkCheck", "networkDelay"}));
    EXPECT_EQ(preview, QStringList({"createPreview", "previewStreamRequest", "previewProgressTimeout"}));
}

// Follows one slot at a time through replacing, clearing and cancelling. Clearing is for work that
// ended by itself, so its handler must not run; cancelling is for work still going, so its handler
// must.
TEST(CloudEnhanceTaskContextTest, SlotHandlersReplaceClearAndCancel)
{
    Recorder r;
    const auto context = makeContext();

    // A second handler in one slot stops the first and is the only one kept.
    context->setCancellationHandler(Operation::upload, r.handler("first"));
    context->setCancellationHandler(Operation::upload, r.handler("second"));
    EXPECT_EQ(r.ran, QStringList({"first"}));

    // Cleared: forgotten without running; an empty slot cancels as no error.
    context->setCancellationHandler(Operation::exportPollDelay, r.handler("cleared"));
    context->clearCancellationHandler(Operation::exportPollDelay);
    context->cancelOperation(Operation::exportPollDelay);
    context->cancelOperation(Operation::reconcile);
    EXPECT_EQ(r.ran, QStringList({"first"}));

    // Cancelling one slot runs its handler once and empties it.
    context->setCancellationHandler(Operation::createExport, r.handler("create"));
    context->cancelOperation(Operation::createExport);
    context->cancelOperation(Operation::createExport);
    EXPECT_FALSE(context->hasCancellationHandler(Operation::createExport));
    EXPECT_EQ(r.ran, QStringList({"first", "create"}));

    // Only the upload slot still holds a handler, so "second" is the single name added. A slot
    // that had kept a cleared or already run handler would show up here.
    context->cancel();
    EXPECT_EQ(r.ran, QStringList({"first", "create", "second"}));
}

// Work can be started just as the run is cancelled, and nobody would cancel again to stop it. So a
// handler that arrives late is run inside the registering call instead of being stored, whichever
// of the three ways it came in.
TEST(CloudEnhanceTaskContextTest, ACancelledRunStopsWhatIsRegisteredAtOnce)
{
    Recorder r;
    const auto context = makeContext();
    context->cancel();
    context->setCancellationHandler(Operation::exportStreamRequest, r.handler("slot"));
    context->addCancellationHandler(r.handler("general"));
    context->setPreviewFrameCancellationHandler(3, r.handler("frame"));
    EXPECT_EQ(r.ran, QStringList({"slot", "general", "frame"}));
    EXPECT_FALSE(context->hasCancellationHandler(Operation::exportStreamRequest));
    // Nothing was stored, so neither a second cancel nor a pause has anything left to run and the
    // count stays at three.
    context->cancel();
    context->pauseCloudRequests();
    EXPECT_EQ(r.ran.size(), 3);
}

// Stopping the preview is narrower than a cancel: the export stream's handler is left in place,
// and the other slots go on accepting new ones.
TEST(CloudEnhanceTaskContextTest, AStoppedPreviewRefusesOnlyThePreviewSlots)
{
    Recorder r;
    const auto context = makeContext();
    context->previewRemoteURL = QUrl(QStringLiteral("https://cdn.example.com/preview"));
    context->setCancellationHandler(Operation::previewStreamRequest, r.handler("stream"));
    context->setPreviewFrameCancellationHandler(7, r.handler("frame7"));
    context->previewDownloadingFrameNumbers = {7};
    context->setCancellationHandler(Operation::exportStreamRequest, r.handler("export"));

    context->stopPreviewRequests();
    // The repeat must add nothing, which shows that the handlers were removed as they ran and not
    // just called.
    context->stopPreviewRequests();
    EXPECT_EQ(r.ran, QStringList({"stream", "frame7"}));
    EXPECT_TRUE(context->isPreviewStopped);
    EXPECT_FALSE(context->previewRemoteURL);
    EXPECT_TRUE(context->previewDownloadingFrameNumbers.isEmpty());

    r.ran.clear();
    // Offers a new handler to every slot. A preview slot runs it at once and stays empty; the
    // others keep it, and a slot already in use first stops its old handler, which is how "export"
    // lands between the preview names.
    for (std::size_t i = 0; i < Context::operationCount; ++i) {
        const Operation operation = operationAt(i);
        context->setCancellationHandler(operation, r.handler(Context::operationName(operation)));
        EXPECT_EQ(context->hasCancellationHandler(operation), !Context::isPreviewOperation(operation)) << i;
    }
    // Frame downloads belong to the preview as well, so a frame registered after the stop is run
    // at once like the preview slots.
    context->setPreviewFrameCancellationHandler(8, r.handler("frame8"));
    // The preview slots ran at once; the old export stream ran when the loop replaced it.
    EXPECT_EQ(r.ran, QStringList({"createPreview", "export", "previewStreamRequest", "previewProgressTimeout", "frame8"}));
    EXPECT_TRUE(context->hasCancellationHandler(Operation::exportStreamRequest));
}

// A pause has to stop the cloud work while leaving the network checks running, since those are
// what can tell when the run may go on.
TEST(CloudEnhanceTaskContextTest, APauseKeepsTheNetworkSlotsAndStopsTheRestInSlotOrder)
{
    Recorder r;
    const auto context = makeContext();
    context->execution = Execution::cloud;
    // Registered backwards, so that the order seen is the slots' own.
    for (std::size_t i = Context::operationCount; i-- > 0;)
        context->setCancellationHandler(operationAt(i), r.handler(Context::operationName(operationAt(i))));
    // Frame handlers are kept apart from the slots and run after them, so "frame2" is expected
    // last although it is not part of the slot order.
    context->setPreviewFrameCancellationHandler(2, r.handler("frame2"));
    context->previewDownloadingFrameNumbers = {2};
    // An export failure still being looked into when the pause comes must not stay open, because
    // the request that would settle it is stopped too.
    context->beginExportFailureCheck();

    context->pauseCloudRequests();

    QStringList expected;
    for (std::size_t i = 0; i < Context::operationCount; ++i) {
        if (!Context::isNetworkOperation(operationAt(i)))
            expected << Context::operationName(operationAt(i));
        EXPECT_EQ(context->hasCancellationHandler(operationAt(i)), Context::isNetworkOperation(operationAt(i))) << i;
    }
    expected << "frame2";
    EXPECT_EQ(r.ran, expected);
    // The pause raises the generation by one, from 0 to 1. Replies carry the generation they were
    // started with, so this one step makes all earlier replies stale, even those whose request
    // could not be stopped in time.
    EXPECT_EQ(context->generation, 1);
    EXPECT_FALSE(context->isResolvingExportFailure());
    EXPECT_TRUE(context->previewDownloadingFrameNumbers.isEmpty());
    // A pause does not change where the run executes. That is a separate step, and without it
    // replies at the new generation are accepted again, as the checks below show.
    EXPECT_EQ(context->execution, Execution::cloud);
    EXPECT_FALSE(context->isCancelled);
    // A reply of a request started before the pause is stale now.
    EXPECT_FALSE(context->acceptsCloudReply(0));
    EXPECT_TRUE(context->acceptsCloudReply(1));

    r.ran.clear();
    // The four network handlers survived the pause and are still owed a stop, so the cancel runs
    // exactly those and does not repeat the others.
    context->cancel();
    EXPECT_EQ(r.ran, QStringList({"networkMonitor", "networkCheck", "manualNetworkCheck", "networkDelay"}));
}

// The handlers are registered in a mixed order to separate the two rules: general ones run first
// in the order they were added, slots follow in slot order, so uploadURL comes before
// resultDownload although it was set later, and frames come last.
TEST(CloudEnhanceTaskContextTest, CancelRunsEveryHandlerOnceInItsOrder)
{
    Recorder r;
    const auto context = makeContext();
    context->addCancellationHandler(r.handler("general1"));
    context->setCancellationHandler(Operation::resultDownload, r.handler("resultDownload"));
    context->setCancellationHandler(Operation::uploadURL, r.handler("uploadURL"));
    context->addCancellationHandler(r.handler("general2"));
    context->setPreviewFrameCancellationHandler(1, r.handler("frame1"));
    // These three fields get values a new run does not have, so that a cancel which reset them
    // would be noticed.
    context->execution = Execution::checkingNetwork;
    context->generation = 4;
    context->hasFailed = true;
    const QUuid check = context->networkCheckID;
    const QUuid manual = context->manualNetworkCheckID;
    const QUuid local = context->localRunID;

    context->cancel();
    context->cancel();

    EXPECT_EQ(r.ran, QStringList({"general1", "general2", "uploadURL", "resultDownload", "frame1"}));
    EXPECT_TRUE(context->isCancelled);
    // The network check and the local run get new IDs, so an answer that carries the old one no
    // longer matches the run. The manual check keeps its ID through a cancel.
    EXPECT_NE(context->networkCheckID, check);
    EXPECT_NE(context->localRunID, local);
    EXPECT_EQ(context->manualNetworkCheckID, manual);
    EXPECT_EQ(context->execution, Execution::checkingNetwork);
    EXPECT_EQ(context->generation, 4);
    EXPECT_TRUE(context->hasFailed);
}

// Qt can finish a reply inside abort(); its completion then clears or re-arms slots, and the
// page may let go of the run, while the run's own call is still running handlers.
TEST(CloudEnhanceTaskContextTest, HandlersMayChangeSlotsAndDropTheRunWhileTheyRun)
{
    Recorder r;
    auto owner = makeContext();
    // Watches the run's lifetime without adding to it, which is how the test can see both that the
    // run outlives its last owner during the cancel and that it goes afterwards.
    std::weak_ptr<Context> weak = owner;
    Context* raw = owner.get();

    // During cancel: one handler clears another slot, one drops the last owner, one registers anew.
    raw->setCancellationHandler(Operation::upload, [&] {
        r.ran << "upload";
        raw->clearCancellationHandler(Operation::createExport);
        // From here the test holds no owner. The run must keep itself alive until its cancel
        // returns, or the rest of that call and the raw pointer used just below would touch a
        // destroyed object.
        owner.reset();
        EXPECT_FALSE(weak.expired());
        raw->setCancellationHandler(Operation::exportPollDelay, r.handler("late"));
    });
    raw->setCancellationHandler(Operation::createExport, r.handler("createExport"));
    raw->cancel();
    // Taken out before running: the cleared handler still ran with the others, and the late one
    // ran at once.
    EXPECT_EQ(r.ran, QStringList({"upload", "late", "createExport"}));
    EXPECT_TRUE(weak.expired());

    // While a slot is being replaced, its old handler re-arms the slot: that one is stopped too,
    // and only the newest is kept.
    r.ran.clear();
    const auto context = makeContext();
    // The chain to follow is: setting "new" takes out and runs "old", "old" puts "rearmed" into
    // the emptied slot, and that must be stopped as well before "new" is stored. Overwriting
    // "rearmed" silently would leave its work running with no way to stop it.
    context->setCancellationHandler(Operation::exportStreamRequest, [&] {
        r.ran << "old";
        context->setCancellationHandler(Operation::exportStreamRequest, r.handler("rearmed"));
    });
    context->setCancellationHandler(Operation::exportStreamRequest, r.handler("new"));
    EXPECT_EQ(r.ran, QStringList({"old", "rearmed"}));
    context->cancelOperation(Operation::exportStreamRequest);
    EXPECT_EQ(r.ran, QStringList({"old", "rearmed", "new"}));

    // A handler run by cancelOperation may re-arm its own slot: the new one stays.
    r.ran.clear();
    context->setCancellationHandler(Operation::networkHealthDelay, [&] {
        r.ran << "tick";
        context->setCancellationHandler(Operation::networkHealthDelay, r.handler("next"));
    });
    // The slot is emptied before its handler runs. Emptying it afterwards would throw away the
    // "next" handler that was just put in.
    context->cancelOperation(Operation::networkHealthDelay);
    EXPECT_EQ(r.ran, QStringList({"tick"}));
    EXPECT_TRUE(context->hasCancellationHandler(Operation::networkHealthDelay));

    // An old handler that cancels the run: the new handler is not kept but run.
    r.ran.clear();
    context->setCancellationHandler(Operation::reconcile, [&] {
        r.ran << "cancels";
        context->cancel();
    });
    // The old handler cancels the run, which also runs "next", left in the health delay slot by
    // the step above. When control returns to this call the run is already cancelled, so storing
    // "after" would leave it with no later cancel to run it.
    context->setCancellationHandler(Operation::reconcile, r.handler("after"));
    EXPECT_EQ(r.ran, QStringList({"cancels", "next", "after"}));
    EXPECT_FALSE(context->hasCancellationHandler(Operation::reconcile));
}

TEST(CloudEnhanceTaskContextTest, ARequestCancelledThroughItsSlotIsMarkedBeforeItsCompletion)
{
    const auto context = makeContext();
    const auto mark = Context::makeCancellationMark();
    bool markedWhenCancelled = false;
    // The request layer still completes a cancelled request; here inside its cancel, as Qt may.
    auto request = std::make_shared<Request::Cancellable>([&] { markedWhenCancelled = mark->isCancelled(); });
    context->setCancellationHandler(Operation::uploadURL, Context::requestCancellationHandler(mark, request));
    EXPECT_FALSE(mark->isCancelled());

    // Replaced by a retry's request: the first is marked, then cancelled.
    const auto retryMark = Context::makeCancellationMark();
    auto retry = std::make_shared<Request::Cancellable>();
    context->setCancellationHandler(Operation::uploadURL, Context::requestCancellationHandler(retryMark, retry));
    EXPECT_TRUE(markedWhenCancelled);
    EXPECT_TRUE(request->isCancelled());
    EXPECT_FALSE(retryMark->isCancelled());

    // A request that ended by itself clears its slot: a later cancel leaves its mark alone.
    context->clearCancellationHandler(Operation::uploadURL);
    context->cancel();
    EXPECT_FALSE(retryMark->isCancelled());
    EXPECT_FALSE(retry->isCancelled());

    // Either part may be missing.
    Context::requestCancellationHandler(nullptr, nullptr)();
}

// A required export decides alone: it must have finished and left a result, either downloaded or
// as a link. The preview counts only when no export is required, so a finished preview cannot end
// a run whose export is still going. With neither required the run is not ready, whatever else is
// set.
TEST(CloudEnhanceTaskContextTest, ReadinessNeedsTheFinishedJobAndItsResult)
{
    const QUrl link(QStringLiteral("https://cdn.example.com/out.mp4"));
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/out.mp4"));
    const struct {
        const char* name;
        bool requiresExport, exportFinished, downloaded, remote, requiresPreview, previewFinished;
        bool ready;
    } rows[] = {
        {"fresh", false, false, false, false, false, false, false},
        {"jobs-not-created-but-finished", false, true, true, true, false, false, false},
        {"export-running", true, false, true, true, false, false, false},
        {"export-finished-no-result", true, true, false, false, false, false, false},
        {"export-finished-remote", true, true, false, true, false, false, true},
        {"export-finished-downloaded", true, true, true, false, false, false, true},
        {"export-wins-over-preview", true, false, false, false, true, true, false},
        {"preview-only-finished", false, false, false, false, true, true, true},
        {"preview-only-running", false, false, false, false, true, false, false},
    };
    for (const auto& row : rows) {
        const auto context = makeContext();
        context->requiresExportJob = row.requiresExport;
        // Being finished is a state of how the export is followed and not a flag of its own. The
        // stream state stands here for an export that is still going.
        context->exportFollowing = row.exportFinished ? CloudEnhanceTaskContext::ExportFollowing::finished : CloudEnhanceTaskContext::ExportFollowing::stream;
        if (row.downloaded)
            context->downloadedResultURL = file;
        if (row.remote)
            context->resultRemoteURL = link;
        context->requiresPreviewJob = row.requiresPreview;
        context->isPreviewFinished = row.previewFinished;
        EXPECT_EQ(context->isReadyToFinish(), row.ready) << row.name;
    }
}

// Every row but the first changes one thing from an accepted reply. The generation is compared for
// equality, so with the run at 2 both 1 and 3 are refused.
TEST(CloudEnhanceTaskContextTest, RepliesAreAcceptedOnlyInTheCloudAtTheirGeneration)
{
    const struct {
        const char* name;
        Execution execution;
        bool cancelled, failed;
        qint64 replyGeneration;
        bool accepted;
    } rows[] = {
        {"current", Execution::cloud, false, false, 2, true},
        {"older-generation", Execution::cloud, false, false, 1, false},
        {"newer-generation", Execution::cloud, false, false, 3, false},
        {"checking-network", Execution::checkingNetwork, false, false, 2, false},
        {"local", Execution::local, false, false, 2, false},
        {"reconciling", Execution::reconciling, false, false, 2, false},
        {"cancelled", Execution::cloud, true, false, 2, false},
        {"failed", Execution::cloud, false, true, 2, false},
    };
    for (const auto& row : rows) {
        const auto context = makeContext();
        context->generation = 2;
        context->execution = row.execution;
        // The flag is set directly instead of calling cancel, so the row tests the flag and none
        // of the other effects of a cancel.
        context->isCancelled = row.cancelled;
        context->hasFailed = row.failed;
        EXPECT_EQ(context->acceptsCloudReply(row.replyGeneration), row.accepted) << row.name;
    }
}
