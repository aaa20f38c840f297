// Helper's network answer (its turning pictures, widgets, are in HelperAnimation.cpp).
#include "Helper.h"

#include <atomic>
#include <memory>

#include "Dispatch.h"
#include "NetworkPathMonitor.h"

namespace {

// -1 unknown, 0 unusable, 1 usable; written on the main thread by the monitor.
std::atomic<int> s_network{-1};
std::shared_ptr<NetworkPathMonitor> s_monitor;

void startMonitor()
{
    if (s_monitor)
        s_monitor->cancel();
    s_network = -1;
    s_monitor = std::make_shared<NetworkPathMonitor>(NetworkPathMonitor::makeSource());
    s_monitor->start([](NetworkPathMonitor::Status status) {
        s_network = status == NetworkPathMonitor::Status::satisfied ? 1 : 0;
    });
}

} // namespace

bool Helper::isConnectNetwork()
{
    if (!s_monitor)
        startMonitor();
    return s_network != 0;
}

void Helper::restartNetworkMonitorForTesting()
{
    startMonitor();
}
