#pragma once
// Small helpers shared by the cloud run's files (CloudEnhanceRun*.cpp).
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "Dispatch.h"
#include "DispatchWorkItem.h"
#include "Manager/CloudEnhanceRun.h"
#include "Manager/CloudEnhanceRunRules.h"
#include "Manager/Request/Request.h"
#include "Utilities/QeLog.h"

namespace CloudRun {

using Op = CloudEnhanceTaskContext::Operation;
using Execution = CloudEnhanceTaskContext::Execution;
using Phase = CloudEnhanceRunState::Phase;
using ContextPtr = CloudEnhanceRun::ContextPtr;
using WeakContext = std::weak_ptr<CloudEnhanceTaskContext>;
using Handle = CloudEnhanceRun::Handle;

inline CloudEnhanceRun* alive(const Handle& handle)
{
    const std::shared_ptr<CloudEnhanceRun*> run = handle.lock();
    return run ? *run : nullptr;
}

inline void cloudLog(const QString& line)
{
    QeCloudEnhanceLogInfo(line);
}

inline QString safeText(const QString& text)
{
    return Request::cloudEnhanceSafeLogText(text);
}

inline QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

inline QString safeURL(const std::optional<QUrl>& url)
{
    return url ? Request::cloudEnhanceSafeLogURL(url->toString()) : QStringLiteral("none");
}

// Runs `block` on the main queue after `delay` on the Dispatch clock, registered under `slot`: a
// cancel of the slot (or of the run) keeps it from running. A zero delay runs on the next turn.
inline void scheduleOnMain(const ContextPtr& context, Op slot, std::chrono::milliseconds delay, std::function<void()> block)
{
    auto item = DispatchWorkItem::create(std::move(block));
    context->setCancellationHandler(slot, [item] { item->cancel(); });
    if (delay.count() <= 0)
        DispatchQueue::main().async([item] { item->perform(); });
    else
        item->asyncAfter(DispatchQueue::main(), delay);
}

// What a request's replies hold: the run, the context and its generation when the request was
// sent, and the request's cancellation mark (its cancellation handler shares it). Each reply's
// update passes CloudEnhanceRun::performUpdate.
struct ReplyGuard
{
    ReplyGuard(Handle run, const ContextPtr& context)
        : run(std::move(run)), context(context), generation(context->generation)
    {
    }

    void update(CloudEnhanceRun::Update apply) const
    {
        CloudEnhanceRun::performUpdate(run, context, generation, std::move(apply), mark);
    }

    // The request under `slot` of the context: its cancellation sets the mark first, so its
    // replies drop themselves instead of reading the cancel as a failure.
    void registerRequest(const ContextPtr& owner, Op slot, std::shared_ptr<Request::Cancellable> request) const
    {
        owner->setCancellationHandler(slot, CloudEnhanceTaskContext::requestCancellationHandler(mark, std::move(request)));
    }

    Handle run;
    WeakContext context;
    qint64 generation;
    std::shared_ptr<CloudEnhanceTaskContext::CancellationMark> mark = CloudEnhanceTaskContext::makeCancellationMark();
};

// A timer's own checks when it fires: the run and context still exist, the context is the run's,
// runs in the cloud under the captured generation and is neither cancelled nor failed.
inline ContextPtr timerContext(const Handle& handle, const WeakContext& weak, qint64 generation)
{
    CloudEnhanceRun* run = alive(handle);
    ContextPtr context = weak.lock();
    if (!run || !context || !CloudEnhanceRunRules::timerApplies(run->context().get(), *context, generation))
        return nullptr;
    return context;
}

} // namespace CloudRun
