#pragma once
// Small helpers shared by the page's cloud-run files (EnhancedFileViewControllerCloud*.cpp).
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "Dispatch.h"
#include "DispatchWorkItem.h"
#include "Manager/CloudEnhanceRunRules.h"
#include "Manager/Request/Request.h"
#include "Utilities/QeLog.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"

namespace CloudPage {

using Op = CloudEnhanceTaskContext::Operation;
using Execution = CloudEnhanceTaskContext::Execution;
using ContextPtr = EnhancedFileViewController::CloudContextPtr;
using WeakContext = std::weak_ptr<CloudEnhanceTaskContext>;
using Page = QPointer<EnhancedFileViewController>;

inline const char* const kFailed = "Enhancement failed. Please try again.";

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

// The page still holds this very run, which is neither cancelled nor failed.
inline bool isCurrent(const EnhancedFileViewController& page, const ContextPtr& context)
{
    return context && page.cloudEnhanceTaskContext() == context && !context->isCancelled && !context->hasFailed;
}

// A timer's own checks when it fires: the page and run still exist, the run is the page's, runs in
// the cloud under the captured generation and is neither cancelled nor failed.
inline ContextPtr timerContext(const Page& page, const WeakContext& weak, qint64 generation)
{
    ContextPtr context = weak.lock();
    if (!page || !context || !CloudEnhanceRunRules::timerApplies(page->cloudEnhanceTaskContext().get(), *context, generation))
        return nullptr;
    return context;
}

} // namespace CloudPage
