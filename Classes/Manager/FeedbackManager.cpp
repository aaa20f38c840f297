#include "FeedbackManager.h"

#include <QDebug>

#include <mutex>

namespace {

std::mutex g_observerMutex;
std::function<void(const QString&)> g_observer;

} // namespace

void FeedbackManager::reportServiceCrashed(const QString& serviceName)
{
    qWarning().noquote() << "repair service crashed:" << serviceName;
    std::function<void(const QString&)> observer;
    {
        std::lock_guard lock(g_observerMutex);
        observer = g_observer;
    }
    if (observer)
        observer(serviceName);
}

void FeedbackManager::setCrashReportObserverForTesting(std::function<void(const QString& serviceName)> observer)
{
    std::lock_guard lock(g_observerMutex);
    g_observer = std::move(observer);
}
