// The guard every reply of a cloud run passes before it touches the page or the run.
#include "TestSupport.h"

#include "Model/CloudEnhance/CloudEnhanceModel.h"
#include "Model/FileModel.h"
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

std::shared_ptr<Context> makeContext()
{
    auto source = std::make_shared<FileModel>();
    source->setFilePath(QStringLiteral("/videos/clip.mp4"));
    return Context::create(std::make_shared<CloudEnhanceModel>(source));
}

} // namespace

TEST(CloudEnhanceUIGuardTest, AReplyIsAppliedOnlyToThePagesCurrentRunInTheCloudAtItsGeneration)
{
    const struct {
        const char* name;
        std::function<void(EnhancedFileViewController& page, std::shared_ptr<Context>& context)> change;
        bool applied;
    } rows[] = {
        {"current", [](auto&, auto&) {}, true},
        {"replaced-by-a-new-run", [](auto& page, auto&) { page.setCloudEnhanceTaskContext(makeContext()); }, false},
        {"run-dropped-by-the-page", [](auto& page, auto&) { page.setCloudEnhanceTaskContext(nullptr); }, false},
        {"cancelled", [](auto&, auto& context) { context->cancel(); }, false},
        {"failed", [](auto&, auto& context) { context->hasFailed = true; }, false},
        {"checking-network", [](auto&, auto& context) { context->execution = Execution::checkingNetwork; }, false},
        {"local", [](auto&, auto& context) { context->execution = Execution::local; }, false},
        {"reconciling", [](auto&, auto& context) { context->execution = Execution::reconciling; }, false},
        // Paused: the run is still the page's current one, yet the reply is of an earlier generation.
        {"paused", [](auto&, auto& context) { context->pauseCloudRequests(); }, false},
        {"paused-and-resumed", [](auto&, auto& context) {
             context->pauseCloudRequests();
             context->execution = Execution::checkingNetwork;
             context->execution = Execution::cloud;
             context->generation += 1;
         }, false},
        {"run-gone", [](auto& page, auto& context) {
             page.setCloudEnhanceTaskContext(nullptr);
             context.reset();
         }, false},
    };
    for (const auto& row : rows) {
        EnhancedFileViewController page;
        auto context = makeContext();
        page.setCloudEnhanceTaskContext(context);
        const qint64 generation = context->generation;
        const std::weak_ptr<Context> weak = context;
        row.change(page, context);
        int applied = 0;
        EnhancedFileViewController::performCloudEnhanceUIUpdate(&page, weak, generation,
                                                                [&](EnhancedFileViewController& on, const std::shared_ptr<Context>& run) {
                                                                    EXPECT_EQ(&on, &page);
                                                                    EXPECT_EQ(run, page.cloudEnhanceTaskContext());
                                                                    ++applied;
                                                                });
        EXPECT_EQ(applied, row.applied ? 1 : 0) << row.name;
    }
}

TEST(CloudEnhanceUIGuardTest, ARequestCancelledThroughItsSlotIsDroppedAndAGonePageHearsNothing)
{
    auto page = std::make_unique<EnhancedFileViewController>();
    const auto context = makeContext();
    page->setCloudEnhanceTaskContext(context);
    int applied = 0;
    const auto count = [&](EnhancedFileViewController&, const std::shared_ptr<Context>&) { ++applied; };

    // The request of a slot that was replaced by a retry (the run itself goes on).
    const auto mark = Context::makeCancellationMark();
    context->setCancellationHandler(Context::Operation::uploadURL, Context::requestCancellationHandler(mark, nullptr));
    context->setCancellationHandler(Context::Operation::uploadURL, [] {});
    EnhancedFileViewController::performCloudEnhanceUIUpdate(page.get(), context, context->generation, count, mark);
    EXPECT_EQ(applied, 0);
    EnhancedFileViewController::performCloudEnhanceUIUpdate(page.get(), context, context->generation, count,
                                                            Context::makeCancellationMark());
    EXPECT_EQ(applied, 1);

    QPointer<EnhancedFileViewController> gone = page.get();
    page.reset();
    EnhancedFileViewController::performCloudEnhanceUIUpdate(gone, context, context->generation, count);
    EXPECT_EQ(applied, 1);
}

TEST(CloudEnhanceUIGuardTest, AReplyFromAnotherThreadIsDecidedWhenItRunsOnTheMainThread)
{
    for (const bool cancelBeforeItRuns : {false, true}) {
        EnhancedFileViewController page;
        const auto context = makeContext();
        page.setCloudEnhanceTaskContext(context);
        QPointer<EnhancedFileViewController> pagePointer = &page;
        const std::weak_ptr<Context> weak = context;
        const qint64 generation = context->generation;
        int applied = 0;
        bool onMainThread = false;
        std::thread worker([&] {
            EnhancedFileViewController::performCloudEnhanceUIUpdate(pagePointer, weak, generation,
                                                                    [&](EnhancedFileViewController&, const std::shared_ptr<Context>&) {
                                                                        onMainThread = QThread::currentThread() == qApp->thread();
                                                                        ++applied;
                                                                    });
        });
        worker.join();
        // Posted, not run on the worker.
        EXPECT_EQ(applied, 0);
        if (cancelBeforeItRuns)
            context->cancel();
        TestSupport::flushEvents();
        EXPECT_EQ(applied, cancelBeforeItRuns ? 0 : 1) << cancelBeforeItRuns;
        if (!cancelBeforeItRuns) {
            EXPECT_TRUE(onMainThread);
        }
    }
}
