/*
 * Watches reachability through a replaceable source and passes each known state to the caller's
 * callback on the main queue. A monitor gets its source when it is built, from the installed
 * factory or else the system one. start() queues the source's start, and each report is queued
 * once more before delivery. Both steps check a cancel flag shared with the monitor, so a report
 * already queued is dropped after cancel() or destruction.
 */
#include "NetworkPathMonitor.h"

#include <QNetworkInformation>

#include <mutex>
#include <optional>

#include "Dispatch.h"

namespace {

// Guards s_factory, which any thread may replace or read.
std::mutex s_factoryMutex;
NetworkPathMonitor::SourceFactory s_factory;

// Unknown says nothing about the path: no report rather than a guess.
std::optional<NetworkPathMonitor::Status> statusOf(QNetworkInformation::Reachability reachability)
{
    switch (reachability) {
    case QNetworkInformation::Reachability::Unknown: return std::nullopt;
    case QNetworkInformation::Reachability::Disconnected:
    // Local means that only nearby devices can be reached, which is of no use to a caller wanting
    // the wider network.
    case QNetworkInformation::Reachability::Local: return NetworkPathMonitor::Status::unsatisfied;
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Online: return NetworkPathMonitor::Status::satisfied;
    }
    return std::nullopt;
}

// The process's one back end, loaded on first use (main thread). Loading reads the system bus
// and GIO's modules: a tenth of a second or more on a busy machine.
QNetworkInformation* loadBackend()
{
    // An instance that is already loaded is reused; if both loads fail, the result is null and the
    // next call tries again.
    if (QNetworkInformation* info = QNetworkInformation::instance())
        return info;
    if (!QNetworkInformation::loadBackendByName(QStringLiteral("networkmanager")))
        QNetworkInformation::loadBackendByName(QStringLiteral("glib"));
    return QNetworkInformation::instance();
}

class SystemSource final : public NetworkPathMonitor::Source {
public:
    void start(std::function<void(NetworkPathMonitor::Status)> report) override
    {
        QNetworkInformation* info = loadBackend();
        if (!info)
            return;
        // Owns the connection below. A second start() replaces the object and so drops the earlier
        // connection.
        m_context = std::make_unique<QObject>();
        QObject::connect(info, &QNetworkInformation::reachabilityChanged, m_context.get(), [report](QNetworkInformation::Reachability r) {
            if (const auto status = statusOf(r))
                report(*status);
        });
        // Read after connecting, so no change can slip between the two; the signal alone would not
        // give the current state.
        if (const auto status = statusOf(info->reachability()))
            report(*status);
    }
    void stop() override { m_context.reset(); }

private:
    std::unique_ptr<QObject> m_context; // main thread; its death drops the connection
};

} // namespace

std::shared_ptr<NetworkPathMonitor::Source> NetworkPathMonitor::makeSource()
{
    {
        std::lock_guard lock(s_factoryMutex);
        // The factory runs with the lock held, so it must not call back into the functions here
        // that take the same mutex.
        if (s_factory)
            return s_factory();
    }
    return std::make_shared<SystemSource>();
}

void NetworkPathMonitor::prepareSystemSource()
{
    {
        std::lock_guard lock(s_factoryMutex);
        if (s_factory)
            return;
    }
    // The lock is already released here, so a slow load does not hold up other threads creating
    // monitors.
    if (DispatchQueue::isMainThread())
        loadBackend();
}

void NetworkPathMonitor::setSourceFactory(SourceFactory factory)
{
    std::lock_guard lock(s_factoryMutex);
    s_factory = std::move(factory);
}

NetworkPathMonitor::NetworkPathMonitor(std::shared_ptr<Source> source)
    : m_source(std::move(source))
{
}

NetworkPathMonitor::~NetworkPathMonitor()
{
    cancel();
}

void NetworkPathMonitor::start(std::function<void(Status)> onUpdate)
{
    // Cancelling is final: a cancelled monitor cannot be started again.
    if (!m_source || *m_cancelled)
        return;
    // Held weakly, so a destroyed monitor counts as cancelled. The lambdas capture no pointer to
    // the monitor itself.
    std::weak_ptr<bool> cancelled = m_cancelled;
    auto source = m_source;
    // Reports go through the main queue, so even the first one arrives after start() returns.
    DispatchQueue::main().async([source, cancelled, onUpdate] {
        if (auto c = cancelled.lock(); !c || *c)
            return;
        source->start([cancelled, onUpdate](Status status) {
            DispatchQueue::main().async([cancelled, onUpdate, status] {
                if (auto c = cancelled.lock(); c && !*c)
                    onUpdate(status);
            });
        });
    });
}

void NetworkPathMonitor::cancel()
{
    if (*m_cancelled)
        return;
    *m_cancelled = true;
    if (m_source) {
        // The copy keeps the source alive until the queued stop has run, even when the destructor
        // made this call.
        auto source = m_source;
        if (DispatchQueue::isMainThread())
            source->stop();
        else
            DispatchQueue::main().async([source] { source->stop(); });
    }
}
