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

// One request of the run under one slot of its context, and the guard of its replies. It holds the
// run, the context and its generation when the request was sent, the request's cancellation mark
// (its cancellation handler shares it) and, when given, the request's own test of whether a
// context still wants its answer (the job it asked about, the attempt it belongs to). Every
// reply passes CloudEnhanceRun::performUpdate and then that test before it runs.
//
//     const GuardedRequest request(m_self, context, Op::exportPollRequest);
//     request.send(Request::query...(jobID, [request](const Result& result) {
//         request.reply([result](CloudEnhanceRun& run, const ContextPtr& context) { ... });
//     }));
class GuardedRequest
{
public:
    using StillWanted = std::function<bool(const CloudEnhanceTaskContext& context)>;

    GuardedRequest(Handle run, const ContextPtr& context, Op slot, StillWanted stillWanted = {})
        : m_run(std::move(run)), m_context(context), m_generation(context->generation), m_slot(slot),
          m_stillWanted(std::move(stillWanted))
    {
    }

    // The answer that ends the request: once the checks pass, the slot is freed, then `apply` runs.
    // A late answer of an earlier request in the same slot fails the checks and leaves the slot
    // to the request that holds it now.
    void reply(CloudEnhanceRun::Update apply) const { deliver(std::move(apply), true); }
    // A report while the request goes on (upload progress, a stream event): the slot stays.
    void report(CloudEnhanceRun::Update apply) const { deliver(std::move(apply), false); }

    // Registers the sent request under the slot: its cancellation sets the mark first, so its
    // replies drop themselves instead of reading the cancel as a failure. A request that already
    // answered inside the call is registered all the same; cancelling it later does nothing.
    void send(std::shared_ptr<Request::Cancellable> request) const
    {
        if (const ContextPtr context = m_context.lock())
            context->setCancellationHandler(m_slot, CloudEnhanceTaskContext::requestCancellationHandler(m_mark, std::move(request)));
    }

private:
    void deliver(CloudEnhanceRun::Update apply, bool ends) const
    {
        CloudEnhanceRun::performUpdate(
            m_run, m_context, m_generation,
            [apply = std::move(apply), stillWanted = m_stillWanted, slot = m_slot, ends](CloudEnhanceRun& run, const ContextPtr& context) {
                if (stillWanted && !stillWanted(*context))
                    return;
                if (ends)
                    context->clearCancellationHandler(slot);
                apply(run, context);
            },
            m_mark);
    }

    Handle m_run;
    WeakContext m_context;
    qint64 m_generation;
    Op m_slot;
    StillWanted m_stillWanted;
    std::shared_ptr<CloudEnhanceTaskContext::CancellationMark> m_mark = CloudEnhanceTaskContext::makeCancellationMark();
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
