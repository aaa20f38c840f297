/*
 * Tests whether the cloud enhancement service can be reached, once on request or as a lasting
 * watch. The single check sends HEAD probes to the job list address and, if it differs in origin,
 * to a given URL; the probes share a counter, and the last one to end reports the combined result.
 * The watch forwards unsatisfied states from a path monitor. Both return a handle that stops the
 * work.
 */
#include "Manager/Request/Request.h"

#include <QList>

#include "NetworkPathMonitor.h"
#include "Utilities/QeLog.h"

namespace Request {

namespace {

// The probe's own limit: a service that says nothing for this long counts as unreachable.
constexpr std::chrono::seconds kProbeTimeout{5};

std::optional<QString> hostOf(const QUrl& url)
{
    return url.host().isEmpty() ? std::nullopt : std::optional<QString>(url.host());
}

std::optional<int> portOf(const QUrl& url)
{
    return url.port() < 0 ? std::nullopt : std::optional<int>(url.port());
}

std::optional<QString> schemeOf(const QUrl& url)
{
    return url.scheme().isEmpty() ? std::nullopt : std::optional<QString>(url.scheme());
}

struct ProbeRun {
    int remaining = 0;
    bool available = true;
    std::function<void(bool)> completion;
};

} // namespace

CancellablePtr checkCloudEnhanceNetwork(const std::optional<QUrl>& url, std::function<void(bool available)> completion)
{
    const ApiCloudEnhance list = ApiCloudEnhance::queryExportJobList();
    URLRequest first;
    first.url = list.requestURL();
    first.method = "HEAD";
    first.headers = list.headers();
    first.idleTimeout = kProbeTimeout;
    first.lifetimeLimit = kProbeTimeout;
    QList<URLRequest> probes{first};
    // One probe covers both addresses when scheme, host and port all match. Ports are compared as
    // written: an explicit 443 against an unstated port is 443 against nullopt, so that URL gets
    // its own probe.
    if (url && (hostOf(*url) != hostOf(first.url) || portOf(*url) != portOf(first.url) || schemeOf(*url) != schemeOf(first.url))) {
        URLRequest second;
        second.url = *url;
        second.method = "HEAD";
        second.idleTimeout = kProbeTimeout;
        second.lifetimeLimit = kProbeTimeout;
        probes.append(second);
    }

    auto run = std::make_shared<ProbeRun>();
    // Set in full before any probe starts: with two probes it runs 2, 1, 0, and completion is
    // called only at 0.
    run->remaining = int(probes.size());
    run->completion = std::move(completion);
    QList<std::shared_ptr<URLSessionDataTask>> tasks;
    for (const URLRequest& probe : probes) {
        auto task = URLSession::dataTask(probe, [run](const URLResponse& response) {
            // An HTTP error status still counts as reachable; a single probe without an answer
            // makes the result false.
            run->available = run->available && response.hasAnswer();
            if (--run->remaining > 0)
                return;
            QeCloudEnhanceLogInfo(QStringLiteral("[networkCheck] available=%1").arg(run->available ? QStringLiteral("true") : QStringLiteral("false")));
            if (auto done = std::move(run->completion))
                done(run->available);
        });
        task->resume();
        tasks.append(task);
    }
    return std::make_shared<Cancellable>([tasks] {
        for (const auto& task : tasks)
            task->cancel();
    });
}

CancellablePtr monitorCloudEnhanceNetwork(std::function<void()> onUnavailable)
{
    auto monitor = std::make_shared<NetworkPathMonitor>();
    monitor->start([onUnavailable](NetworkPathMonitor::Status status) {
        if (status != NetworkPathMonitor::Status::satisfied)
            onUnavailable();
    });
    // The closure owns the monitor, which would otherwise lose its last local reference when this
    // function returns.
    return std::make_shared<Cancellable>([monitor] { monitor->cancel(); });
}

} // namespace Request
