// The guard every reply of a cloud run passes before it touches the page or the run: the run's
// own, driven without a page; the page's guard hands its replies to it.
#include "TestSupport.h"
#include "CloudRunObserverRecorder.h"

#include "Model/CloudEnhance/CloudEnhanceModel.h"
#include "Model/FileModel.h"
#include "Manager/CloudEnhanceRun.h"
#include "Manager/CloudEnhanceRunSupport.h"
#include "Manager/CloudEnhanceTaskContext.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <functional>
#include <memory>
#include <thread>

namespace {

using Context = CloudEnhanceTaskContext;
using Execution = Context::Execution;

// Built directly, without starting a run, so no request goes out. A fresh context is in the cloud,
// neither cancelled nor failed, and so passes the guard as it stands; each row then spoils one
// thing.
std::shared_ptr<Context> makeContext()
{
    auto source = std::make_shared<FileModel>();
    source->setFilePath(QStringLiteral("/videos/clip.mp4"));
    return Context::create(std::make_shared<CloudEnhanceModel>(source));
}

} // namespace

// A reply names its run by a handle, its context by a weak pointer and the generation it was sent
// at. It is applied only if the run still exists, the context is still the run's own and in the
// cloud, neither cancelled nor failed, and the generation is unchanged.
TEST(CloudEnhanceUIGuardTest, AReplyIsAppliedOnlyToThePagesCurrentRunInTheCloudAtItsGeneration)
{
    const struct {
        const char* name;
        std::function<void(CloudEnhanceRun& run, std::shared_ptr<Context>& context)> change;
        bool applied;
    } rows[] = {
        {"current", [](auto&, auto&) {}, true},
        {"replaced-by-a-new-run", [](auto& run, auto&) { CloudEnhanceRunSteps{run}.setContext(makeContext()); }, false},
        {"run-dropped-by-the-page", [](auto& run, auto&) { CloudEnhanceRunSteps{run}.setContext(nullptr); }, false},
        {"cancelled", [](auto&, auto& context) { context->cancel(); }, false},
        {"failed", [](auto&, auto& context) { context->hasFailed = true; }, false},
        {"checking-network", [](auto&, auto& context) { context->execution = Execution::checkingNetwork; }, false},
        {"local", [](auto&, auto& context) { context->execution = Execution::local; }, false},
        {"reconciling", [](auto&, auto& context) { context->execution = Execution::reconciling; }, false},
        // Paused: the run is still the page's current one, yet the reply is of an earlier generation.
        {"paused", [](auto&, auto& context) { context->pauseCloudRequests(); }, false},
        {"paused-and-resumed", [](auto&, auto& context) {
             // Afterwards the context is the same one and in the cloud again, so the generation is
             // all that tells this old reply from a current one.
             context->pauseCloudRequests();
             context->execution = Execution::checkingNetwork;
             context->execution = Execution::cloud;
             context->generation += 1;
         }, false},
        {"run-gone", [](auto& run, auto& context) {
             // Both the run's hold and the local one are dropped, so that the reply is left with a
             // weak pointer to a context nobody here keeps.
             CloudEnhanceRunSteps{run}.setContext(nullptr);
             context.reset();
         }, false},
    };
    for (const auto& row : rows) {
        CloudRunTest::ObserverRecorder page;
        CloudEnhanceRun run(page);
        auto context = makeContext();
        CloudEnhanceRunSteps{run}.setContext(context);
        // The generation and the weak pointer are taken before the change, as a request would take
        // them when it is sent. Read afterwards, the generation would match and the paused rows
        // would prove nothing.
        const qint64 generation = context->generation;
        const std::weak_ptr<Context> weak = context;
        row.change(run, context);
        int applied = 0;
        // Called on the main thread, the update runs before performUpdate returns, so the count
        // can be read straight away without flushing events.
        CloudEnhanceRun::performUpdate(run.handle(), weak, generation, [&](CloudEnhanceRun& on, const std::shared_ptr<Context>& current) {
            EXPECT_EQ(&on, &run);
            EXPECT_EQ(current, run.context());
            ++applied;
        });
        EXPECT_EQ(applied, row.applied ? 1 : 0) << row.name;
    }
    // The page's guard is the run's: the same row through the page.
    EnhancedFileViewController page;
    const auto context = makeContext();
    // The context is put into the page's own run, so the page and its run must agree on which one
    // is current.
    CloudEnhanceRunSteps{page.cloudRun()}.setContext(context);
    EXPECT_EQ(page.cloudRun().context(), context);
    int applied = 0;
    EnhancedFileViewController::performCloudEnhanceUIUpdate(&page, context, context->generation,
                                                            [&](EnhancedFileViewController& on, const std::shared_ptr<Context>& current) {
                                                                EXPECT_EQ(&on, &page);
                                                                EXPECT_EQ(current, page.cloudEnhanceTaskContext());
                                                                ++applied;
                                                            });
    EXPECT_EQ(applied, 1);
    // Page, context and generation stay the same; the failed flag alone now keeps the second
    // update out, and the count remains 1.
    context->hasFailed = true;
    EnhancedFileViewController::performCloudEnhanceUIUpdate(&page, context, context->generation,
                                                            [&](EnhancedFileViewController&, const std::shared_ptr<Context>&) { ++applied; });
    EXPECT_EQ(applied, 1);
}

TEST(CloudEnhanceUIGuardTest, ARequestCancelledThroughItsSlotIsDroppedAndAGonePageHearsNothing)
{
    CloudRunTest::ObserverRecorder observer;
    auto run = std::make_unique<CloudEnhanceRun>(observer);
    const auto context = makeContext();
    CloudEnhanceRunSteps{*run}.setContext(context);
    int applied = 0;
    const auto count = [&](CloudEnhanceRun&, const std::shared_ptr<Context>&) { ++applied; };

    // The request of a slot that was replaced by a retry (the run itself goes on).
    const auto mark = Context::makeCancellationMark();
    // The handler sets the mark when it is run. Putting another handler into the same slot runs
    // the old one, so the next line marks this request as cancelled while the context itself is
    // not.
    context->setCancellationHandler(Context::Operation::uploadURL, Context::requestCancellationHandler(mark, nullptr));
    context->setCancellationHandler(Context::Operation::uploadURL, [] {});
    CloudEnhanceRun::performUpdate(run->handle(), context, context->generation, count, mark);
    EXPECT_EQ(applied, 0);
    // The same context and generation with a fresh mark get through, which shows that the mark
    // alone stopped the reply before.
    CloudEnhanceRun::performUpdate(run->handle(), context, context->generation, count, Context::makeCancellationMark());
    EXPECT_EQ(applied, 1);

    // The handle outlives the run it names. The context is still held here and unchanged, so the
    // missing run is the only reason left for dropping the reply.
    const CloudEnhanceRun::Handle gone = run->handle();
    run.reset();
    CloudEnhanceRun::performUpdate(gone, context, context->generation, count);
    EXPECT_EQ(applied, 1);

    // A page that is gone hears nothing either.
    auto page = std::make_unique<EnhancedFileViewController>();
    CloudEnhanceRunSteps{page->cloudRun()}.setContext(context);
    // A QPointer turns null when its object is destroyed, so the guard is handed a null page and
    // not a dangling one. It must be taken before the reset.
    QPointer<EnhancedFileViewController> gonePage = page.get();
    page.reset();
    EnhancedFileViewController::performCloudEnhanceUIUpdate(gonePage, context, context->generation,
                                                            [&](EnhancedFileViewController&, const std::shared_ptr<Context>&) { ++applied; });
    EXPECT_EQ(applied, 1);
}

// The update is posted to the main thread and the guard asks its questions there, when it runs.
// Deciding on the worker would let a cancellation slip in between the decision and the update.
TEST(CloudEnhanceUIGuardTest, AReplyFromAnotherThreadIsDecidedWhenItRunsOnTheMainThread)
{
    for (const bool cancelBeforeItRuns : {false, true}) {
        CloudRunTest::ObserverRecorder observer;
        CloudEnhanceRun run(observer);
        const auto context = makeContext();
        CloudEnhanceRunSteps{run}.setContext(context);
        const CloudEnhanceRun::Handle handle = run.handle();
        const std::weak_ptr<Context> weak = context;
        // Read on the main thread, so the worker carries a plain number and does not touch the
        // context's fields.
        const qint64 generation = context->generation;
        int applied = 0;
        bool onMainThread = false;
        std::thread worker([&] {
            CloudEnhanceRun::performUpdate(handle, weak, generation, [&](CloudEnhanceRun&, const std::shared_ptr<Context>&) {
                onMainThread = QThread::currentThread() == qApp->thread();
                ++applied;
            });
        });
        // Joining before the count is read also keeps the plain int free of a data race, and
        // proves that the worker has finished posting.
        worker.join();
        // Posted, not run on the worker.
        EXPECT_EQ(applied, 0);
        // The cancellation falls between the posting and the running, the gap in which a decision
        // made too early would go wrong.
        if (cancelBeforeItRuns)
            context->cancel();
        // Runs what was posted; until then nothing can be applied.
        TestSupport::flushEvents();
        EXPECT_EQ(applied, cancelBeforeItRuns ? 0 : 1) << cancelBeforeItRuns;
        if (!cancelBeforeItRuns) {
            EXPECT_TRUE(onMainThread);
        }
    }
}

namespace {

// Each request of a run names its slot once: its answer frees the slot only when it passes the
// guard and the request's own test, so a late answer of an earlier request leaves the slot to the
// request that holds it now; a report while the request goes on keeps it.
TEST(CloudEnhanceUIGuardTest, ARequestsAnswerFreesItsSlotOnlyWhileItIsStillTheOneWanted)
{
    using CloudRun::GuardedRequest;
    using Op = Context::Operation;
    CloudRunTest::ObserverRecorder observer;
    CloudEnhanceRun run(observer);
    const auto context = makeContext();
    CloudEnhanceRunSteps{run}.setContext(context);
    // Builds the request's own test, asked in addition to the guard. The attempt is captured by
    // value, so each request keeps the number it was sent with while the context's number moves
    // on.
    const auto wantedAt = [](qint64 attempt) { return [attempt](const Context& c) { return c.exportAttempt == attempt; }; };
    QStringList applied;
    // The text is captured by value because the callable outlives this call; the list is shared by
    // reference, so the order of what got through can be checked at the end.
    const auto note = [&](const QString& what) { return [&applied, what](CloudEnhanceRun&, const std::shared_ptr<Context>&) { applied << what; }; };

    const GuardedRequest first(run.handle(), context, Op::exportPollRequest, wantedAt(0));
    auto firstRequest = std::make_shared<Request::Cancellable>();
    // Sending fills the slot with a handler that cancels this request. A report leaves that
    // handler in place, since the request is still going on and must remain cancellable.
    first.send(firstRequest);
    first.report(note("first report"));
    EXPECT_TRUE(context->hasCancellationHandler(Op::exportPollRequest)) << "a report keeps the slot";

    // A new attempt sends a second request under the same slot; the first one's handler runs.
    context->exportAttempt = 1;
    const GuardedRequest second(run.handle(), context, Op::exportPollRequest, wantedAt(1));
    auto secondRequest = std::make_shared<Request::Cancellable>();
    // The attempt was raised first, so the first request's test for 0 already fails when the
    // second takes over the slot.
    second.send(secondRequest);
    EXPECT_TRUE(firstRequest->isCancelled());
    // The attempt is now 1 and this request wants 0, so its answer is neither applied nor allowed
    // to free the slot. Freeing it would leave the second request running with nothing able to
    // cancel it.
    first.reply(note("first answer"));
    EXPECT_TRUE(context->hasCancellationHandler(Op::exportPollRequest)) << "the late answer leaves the second request's slot";

    second.reply(note("second answer"));
    EXPECT_FALSE(context->hasCancellationHandler(Op::exportPollRequest));
    // The answer emptied the slot, so cancelling the run finds no handler there for the second
    // request.
    context->cancel();
    EXPECT_FALSE(secondRequest->isCancelled()) << "an answered request is not cancelled with the run";
    // The first request's answer is missing and everything else stands in order: what was dropped
    // left no trace.
    EXPECT_EQ(applied, (QStringList{"first report", "second answer"}));
}

} // namespace
